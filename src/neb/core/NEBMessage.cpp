#include "neb/core/NEBMessage.h"

#include <algorithm>

#include "neb/core/NEBObject.h"

namespace neb {

namespace {

struct Registration {
    std::string selector;
    std::weak_ptr<NEBObject> target;
};

// cBroadcastArray
std::vector<Registration>& broadcastArray() {
    static std::vector<Registration> registrations;
    return registrations;
}

bool sameTarget(const std::weak_ptr<NEBObject>& held, const NEBObjectPtr& target) {
    return !held.owner_before(target) && !target.owner_before(held) && !held.expired();
}

void forgetDeadTargets() {
    auto& list = broadcastArray();
    list.erase(std::remove_if(list.begin(), list.end(),
                              [](const Registration& r) { return r.target.expired(); }),
               list.end());
}

}  // namespace

NEBMessage::NEBMessage(const std::string& selector, const NEBObjectPtr& sender)
    : iType(TYPE_CORE), iSelector(selector), iSender(sender), iData(Value::map()) {}

NEBMessage::~NEBMessage() = default;

void NEBMessage::registerForBroadcast(const std::string& selector, const NEBObjectPtr& target) {
    forgetDeadTargets();
    broadcastArray().push_back({selector, target});
}

void NEBMessage::unregisterForBroadcast(const std::string& selector, const NEBObjectPtr& target) {
    auto& list = broadcastArray();
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (it->selector == selector && sameTarget(it->target, target)) {
            list.erase(std::next(it).base());
            return;
        }
    }
}

bool NEBMessage::isRegisterForBroadcast(const std::optional<std::string>& selector,
                                        const NEBObjectPtr& target) {
    const auto& list = broadcastArray();
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (sameTarget(it->target, target) && (!selector || it->selector == *selector)) return true;
    }
    return false;
}

void NEBMessage::broadcast(const std::shared_ptr<NEBMessage>& message) {
    std::vector<std::weak_ptr<NEBObject>> snapshot;
    for (const auto& registration : broadcastArray()) {
        if (registration.selector == message->get_selector()) snapshot.push_back(registration.target);
    }
    for (const auto& weak : snapshot) {
        if (auto target = weak.lock()) target->takeMessage(message);
    }
}

}  // namespace neb
