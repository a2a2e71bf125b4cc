/*
 * Keeps two class-wide lists, the broadcast registrations and the deliveries that timers have yet
 * to make, and both own the objects they name. Dropping an entry can therefore run destructors
 * that call back into this code. For that reason entries are moved into a local first, and are
 * released only when the list is consistent again. A message's own link to its sender is weak;
 * only a hold keeps that sender alive.
 */
#include "neb/core/NEBMessage.h"

#include <algorithm>
#include <utility>

#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "aeris/core/Timer.h"
#include "neb/core/NEBObject.h"

namespace neb {

namespace {

struct Registration {
    std::string selector;
    NEBObjectPtr target;
};

// cBroadcastArray
std::vector<Registration>& broadcastArray() {
    // Built on first use, so it exists whenever a caller asks, even during static initialization.
    static std::vector<Registration> registrations;
    return registrations;
}

// One delivery a timer will still make.
struct Hold {
    NEBMessagePtr message;
    NEBObjectPtr target;
    NEBObjectPtr sender;
    // Weak, so a hold does not keep its timer alive; an expired timer marks the hold as over.
    std::weak_ptr<aeris::Timer> timer;
    std::weak_ptr<aeris::MainLoop> loop;
};

std::vector<Hold>& holds() {
    static std::vector<Hold> list;
    return list;
}

// A timer that no longer runs, or whose loop is gone, delivers nothing more.
bool isOver(const Hold& hold) {
    auto timer = hold.timer.lock();
    return !timer || !timer->running() || hold.loop.expired();
}

// Takes the matching entries out before they are dropped: what they release may
// unregister or release in turn while the list is being changed.
template <class T, class Pred>
std::vector<T> takeOut(std::vector<T>& list, Pred pred) {
    std::vector<T> taken;
    // Both halves keep their order: taking B out of A, B, C leaves A, C and returns B.
    auto keep = std::stable_partition(list.begin(), list.end(), [&](const T& item) { return !pred(item); });
    std::move(keep, list.end(), std::back_inserter(taken));
    list.erase(keep, list.end());
    return taken;
}

// A run ends with nothing of the last one held: registrations and pending deliveries go.
const aeris::ClassState::Entry kNEBMessageState(&NEBMessage::releaseHeld);

}  // namespace

NEBMessage::NEBMessage(const std::string& selector, const NEBObjectPtr& sender)
    : iType(TYPE_CORE), iSelector(selector), iSender(sender), iData(Value::map()) {}

NEBMessage::~NEBMessage() = default;

void NEBMessage::set_sender(const NEBObjectPtr& sender) {
    iSender = sender;
    // Pending holds own the old sender, so they have to be switched to the new one.
    refreshDeliveries();
}

void NEBMessage::registerForBroadcast(const std::string& selector, const NEBObjectPtr& target) {
    broadcastArray().push_back({selector, target});
}

void NEBMessage::unregisterForBroadcast(const std::string& selector, const NEBObjectPtr& target) {
    auto& list = broadcastArray();
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (it->selector == selector && it->target == target) {
            // Moved out so that the target is released on return, after the erase; its destructor
            // may unregister other entries.
            Registration removed = std::move(*it);
            // A reverse iterator's base is one past its element, so the base of the next one
            // points at the element itself.
            list.erase(std::next(it).base());
            return;
        }
    }
}

bool NEBMessage::isRegisterForBroadcast(const std::optional<std::string>& selector, const NEBObjectPtr& target) {
    const auto& list = broadcastArray();
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (it->target == target && (!selector || it->selector == *selector)) return true;
    }
    return false;
}

void NEBMessage::broadcast(const std::shared_ptr<NEBMessage>& message) {
    // Owning pointers keep a target alive even if an earlier one unregisters it. The receivers are
    // settled before the first delivery, so a handler that changes the selector does not alter
    // them.
    std::vector<NEBObjectPtr> snapshot;
    for (const auto& registration : broadcastArray()) {
        if (registration.selector == message->get_selector()) snapshot.push_back(registration.target);
    }
    for (const auto& target : snapshot) target->takeMessage(message);
}

void NEBMessage::holdForDelivery(const std::shared_ptr<aeris::Timer>& timer) {
    auto over = takeOut(holds(), isOver);
    auto self = std::static_pointer_cast<NEBMessage>(shared_from_this());
    Hold hold{self, deliveryTarget(), get_sender(), timer, aeris::MainLoop::instance()};
    for (Hold& held : holds()) {
        if (held.message == self && held.timer.lock() == timer) {
            // The swap puts the old entry into the local, which is dropped after the loop has been
            // left.
            std::swap(held, hold);
            return;
        }
    }
    holds().push_back(std::move(hold));
}

void NEBMessage::releaseDelivery(const aeris::Timer* timer) {
    // The result holds what may be the last reference to this message until the function ends, so
    // the message survives while the list is changed.
    auto released = takeOut(holds(), [this, timer](const Hold& hold) {
        return hold.message.get() == this && (!timer || hold.timer.lock().get() == timer);
    });
}

void NEBMessage::refreshDeliveries() {
    // The old ones are dropped only after the list is done with.
    std::vector<NEBObjectPtr> replaced;
    for (Hold& hold : holds()) {
        if (hold.message.get() != this) continue;
        replaced.push_back(std::exchange(hold.target, deliveryTarget()));
        replaced.push_back(std::exchange(hold.sender, get_sender()));
    }
}

void NEBMessage::releaseHeld() {
    // Both lists are emptied before anything is released, and the timers are stopped while their
    // messages are still alive.
    auto registrations = std::exchange(broadcastArray(), {});
    auto released = std::exchange(holds(), {});
    for (const Hold& hold : released) {
        if (auto timer = hold.timer.lock()) timer->stop();
    }
}

}  // namespace neb
