/*
 * Ties the outcome of one asynchronous file operation to the items it changes. attach() subscribes
 * to the source's four possible endings, and the first to arrive runs handle(), which reports,
 * unsubscribes and passes the event on, in that order.
 */
#include "sync/SyncFileChangeNotifier.h"

#include "aeris/core/Errors.h"
#include "aeris/core/IOErrorEvent.h"
#include "aeris/core/SecurityErrorEvent.h"
#include "aeris/io/File.h"
#include "sync/SyncFile.h"

namespace sv::sync {

SyncFileChangeNotifier::SyncFileChangeNotifier(Passkey, std::shared_ptr<aeris::File> source,
                                               std::vector<std::shared_ptr<SyncFile>> destination,
                                               std::weak_ptr<aeris::EventDispatcher> dispatcher)
    : m_source(std::move(source)), m_destination(std::move(destination)), m_dispatcher(std::move(dispatcher)) {}

std::shared_ptr<SyncFileChangeNotifier> SyncFileChangeNotifier::attach(
    std::shared_ptr<aeris::File> source, std::vector<std::shared_ptr<SyncFile>> destination,
    std::shared_ptr<aeris::EventDispatcher> dispatcher) {
    if (!source) throw aeris::ArgumentError("Source is null.");
    auto n = std::make_shared<SyncFileChangeNotifier>(Passkey{}, source, std::move(destination), dispatcher);
    // The listeners hold the notifier; removing them at the first answer lets it go.
    const std::pair<const char*, bool> types[] = {{aeris::Event::CANCEL, false},
                                                  {aeris::Event::COMPLETE, true},
                                                  {aeris::IOErrorEvent::IO_ERROR, false},
                                                  {aeris::SecurityErrorEvent::SECURITY_ERROR, false}};
    // Source and notifier hold each other through these listeners until handle() removes them.
    // Only COMPLETE carries true, so a cancel or an error reports no change.
    for (const auto& [type, complete] : types)
        n->m_listeners.push_back(source->addEventListener(
            type, [n, complete = complete](const std::shared_ptr<aeris::Event>& e) { n->handle(e, complete); }));
    return n;
}

void SyncFileChangeNotifier::removeEventListeners() {
    for (auto it = m_listeners.rbegin(); it != m_listeners.rend(); ++it) m_source->removeEventListener(*it);
    m_listeners.clear();
}

void SyncFileChangeNotifier::handle(const std::shared_ptr<aeris::Event>& event, bool complete) {
    // Removing the listeners drops the references that keep this object alive, yet m_dispatcher is
    // read afterwards; this local reference bridges the gap.
    auto keep = shared_from_this();
    // Reported before the event is passed on, so the client has been told by the time the
    // dispatcher's listeners hear of completion.
    if (complete)
        for (const auto& file : m_destination) file->notifyChanged();
    removeEventListeners();
    // Held weakly, so a waiting operation does not keep the dispatcher alive; if it is gone or was
    // never given, the event is not passed on.
    if (auto dispatcher = m_dispatcher.lock()) {
        auto copy = event->clone();
        dispatcher->dispatchEvent(copy);
        if (copy->isDefaultPrevented()) event->preventDefault();
    }
}

}  // namespace sv::sync
