#pragma once

#include <memory>
#include <vector>

#include "aeris/core/EventDispatcher.h"
#include "aeris/core/ListenerId.h"

namespace aeris {
class File;
}

namespace sv::sync {

class SyncFile;

// Watches one asynchronous operation of a runtime file: on completion it reports each
// destination changed (in order); on completion, cancel or error it stops listening and
// hands a copy of the event to the dispatcher, when there is one. The watched file holds
// it until then.
class SyncFileChangeNotifier : public std::enable_shared_from_this<SyncFileChangeNotifier> {
public:
    // ArgumentError "Source is null." for a null source. Starts listening at once.
    static std::shared_ptr<SyncFileChangeNotifier> attach(std::shared_ptr<aeris::File> source,
                                                          std::vector<std::shared_ptr<SyncFile>> destination,
                                                          std::shared_ptr<aeris::EventDispatcher> dispatcher = nullptr);

private:
    struct Passkey {};

public:
    SyncFileChangeNotifier(Passkey, std::shared_ptr<aeris::File> source, std::vector<std::shared_ptr<SyncFile>> destination,
                           std::weak_ptr<aeris::EventDispatcher> dispatcher);

private:
    void handle(const std::shared_ptr<aeris::Event>& event, bool complete);
    void removeEventListeners();

    std::shared_ptr<aeris::File> m_source;
    std::vector<std::shared_ptr<SyncFile>> m_destination;
    std::weak_ptr<aeris::EventDispatcher> m_dispatcher;
    std::vector<aeris::ListenerId> m_listeners;
};

}  // namespace sv::sync
