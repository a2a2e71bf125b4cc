#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "aeris/core/Value.h"
#include "neb/core/NEBMessage.h"
#include "neb/core/NEBMessageHandler.h"

namespace gallery {

class QKSubject;

// A message of a subject to its observers: its sender is the subject. Values lie in the
// data record under "val" + key; during a notification "context" holds the context of
// the observer entry being told.
class QKSubjectMessage : public neb::NEBMessage {
public:
    static constexpr const char* TYPE_SUBJECT = "QKSubjectMessage";

    explicit QKSubjectMessage(const std::shared_ptr<QKSubject>& subject, const std::string& selector = "");

    // The sender when it is a subject, else null.
    std::shared_ptr<QKSubject> get_subject() const;
    void setValue(const std::string& key, const aeris::Value& value);
    // Undefined when nothing was stored under the key.
    aeris::Value getValue(const std::string& key) const;
    std::string className() const override { return "QKSubjectMessage"; }
};

// About one property of the subject, named by `key`.
class QKSubjectKeyMessage : public QKSubjectMessage {
public:
    QKSubjectKeyMessage(const std::shared_ptr<QKSubject>& subject, const std::string& key);
    std::string key;
    std::string className() const override { return "QKSubjectKeyMessage"; }
};

// A change of that property: its value before and after.
class QKSubjectKeyChangeMessage : public QKSubjectKeyMessage {
public:
    QKSubjectKeyChangeMessage(const std::shared_ptr<QKSubject>& subject, const std::string& key);
    aeris::Value oldValue = aeris::Value::null();
    aeris::Value newValue = aeris::Value::null();
    std::string className() const override { return "QKSubjectKeyChangeMessage"; }
};

// One registration: every notification (no key) or the changes of one key.
struct QKObserverItem {
    std::weak_ptr<neb::NEBObject> observer;
    std::optional<std::string> key;
    aeris::Value context = aeris::Value::null();
};

// An observable object. Observers are told synchronously, in registration order, once
// per matching entry (no duplicate check); their answers are not looked at. Observers are
// held weakly: one that has gone is passed over. Main thread only.
class QKSubject : public neb::NEBMessageHandler {
public:
    void addObserver(const neb::NEBObjectPtr& observer, const aeris::Value& context = aeris::Value::null());
    void addObserverForKey(const neb::NEBObjectPtr& observer, const std::string& key,
                           const aeris::Value& context = aeris::Value::null());
    // Every entry of the observer, whatever its key; the others keep their order.
    void removeObserver(const neb::NEBObjectPtr& observer);

    // Entries registered for the message's key (not those without a key).
    void notifyObserversForKeyMessage(const std::shared_ptr<QKSubjectKeyChangeMessage>& message);
    // A new subject message of the selector to every entry.
    void notifyObserversForSelector(const std::string& selector);
    void notifiyObservers(const std::shared_ptr<QKSubjectMessage>& message);

    const std::vector<QKObserverItem>& observers() const { return iObserverVec; }
    std::string className() const override { return "QKSubject"; }

    // The by-name read of a public property the key changes report; undefined in the base.
    virtual aeris::Value valueForKey(const std::string& key) const;

protected:
    // The pending change message: a new one replaces any still pending.
    void willChangeValueForKey(const std::string& key);
    // Records the new value and tells the pending message's key observers; the message
    // stays pending. Without one nothing happens.
    void didChangeValueForKey(const std::string& key);
    // Index by index, the length read again before each step: entries added meanwhile to
    // the list given are told too.
    void doNotifyObservers(const std::vector<QKObserverItem>& observers, const std::shared_ptr<QKSubjectMessage>& message);

private:
    std::vector<QKObserverItem> iObserverVec;
    std::shared_ptr<QKSubjectKeyChangeMessage> iSubjectKeyChangeMessage;
};

}  // namespace gallery
