/*
 * Lets an object tell registered observers about its property changes and about named events. A
 * key change runs in two halves: the old value is read into a pending message, the caller changes
 * the property, then the new value is read and the observers of that key are told. All three
 * notify methods end in one loop that locks each weak reference and hands the message over. The
 * messages carry their sender and a record of prefixed values.
 */
#include "gallery/QKSubject.h"

#include <algorithm>

namespace gallery {

namespace {

// The prefix keeps stored values clear of the record's own entries: a value set under "context"
// lies at "valcontext", beside the observer's "context".
std::string valueName(const std::string& key) { return "val" + key; }

}  // namespace

QKSubjectMessage::QKSubjectMessage(const std::shared_ptr<QKSubject>& subject, const std::string& selector)
    : neb::NEBMessage(selector, subject) {
    iType = TYPE_SUBJECT;
}

std::shared_ptr<QKSubject> QKSubjectMessage::get_subject() const {
    return std::dynamic_pointer_cast<QKSubject>(get_sender());
}

void QKSubjectMessage::setValue(const std::string& key, const aeris::Value& value) { iData.set(valueName(key), value); }

aeris::Value QKSubjectMessage::getValue(const std::string& key) const {
    return iData.has(valueName(key)) ? iData.get(valueName(key)) : aeris::Value::undefined();
}

QKSubjectKeyMessage::QKSubjectKeyMessage(const std::shared_ptr<QKSubject>& subject, const std::string& key)
    : QKSubjectMessage(subject), key(key) {}

QKSubjectKeyChangeMessage::QKSubjectKeyChangeMessage(const std::shared_ptr<QKSubject>& subject, const std::string& key)
    : QKSubjectKeyMessage(subject, key) {}

void QKSubject::addObserver(const neb::NEBObjectPtr& observer, const aeris::Value& context) {
    iObserverVec.push_back({observer, std::nullopt, context});
}

void QKSubject::addObserverForKey(const neb::NEBObjectPtr& observer, const std::string& key,
                                  const aeris::Value& context) {
    iObserverVec.push_back({observer, key, context});
}

void QKSubject::removeObserver(const neb::NEBObjectPtr& observer) {
    std::erase_if(iObserverVec, [&](const QKObserverItem& item) {
        // A gone observer locks to null, so a null argument clears out the entries whose observers
        // no longer exist.
        auto held = item.observer.lock();
        return held == observer;
    });
}

aeris::Value QKSubject::valueForKey(const std::string&) const { return aeris::Value::undefined(); }

void QKSubject::willChangeValueForKey(const std::string& key) {
    iSubjectKeyChangeMessage = std::make_shared<QKSubjectKeyChangeMessage>(sharedAs<QKSubject>(), key);
    // Read here because the property still has its old value; call this before the change is made.
    iSubjectKeyChangeMessage->oldValue = valueForKey(key);
}

void QKSubject::didChangeValueForKey(const std::string& key) {
    if (!iSubjectKeyChangeMessage) return;
    iSubjectKeyChangeMessage->newValue = valueForKey(key);
    notifyObserversForKeyMessage(iSubjectKeyChangeMessage);
}

void QKSubject::notifyObserversForKeyMessage(const std::shared_ptr<QKSubjectKeyChangeMessage>& message) {
    if (!message) return;
    // The matches are copied before anyone is told, so entries added by an observer during the
    // call wait for the next change. The selector notification walks the live list instead.
    std::vector<QKObserverItem> selected;
    for (const auto& item : iObserverVec)
        if (item.key && *item.key == message->key) selected.push_back(item);
    doNotifyObservers(selected, message);
}

void QKSubject::notifyObserversForSelector(const std::string& selector) {
    doNotifyObservers(iObserverVec, std::make_shared<QKSubjectMessage>(sharedAs<QKSubject>(), selector));
}

void QKSubject::notifiyObservers(const std::shared_ptr<QKSubjectMessage>& message) {
    if (message) doNotifyObservers(iObserverVec, message);
}

void QKSubject::doNotifyObservers(const std::vector<QKObserverItem>& observers,
                                  const std::shared_ptr<QKSubjectMessage>& message) {
    for (std::size_t i = 0; i < observers.size(); ++i) {
        // Taken out first: the list may grow (and move) during the call.
        auto observer = observers[i].observer.lock();
        const aeris::Value context = observers[i].context;
        if (!observer) continue;
        auto data = message->get_data();
        data.set("context", context);
        observer->takeMessage(message);
    }
}

}  // namespace gallery
