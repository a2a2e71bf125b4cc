#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "aeris/core/Object.h"
#include "aeris/core/Value.h"

namespace aeris {
class Timer;
}

namespace neb {

class NEBObject;
using NEBObjectPtr = std::shared_ptr<NEBObject>;

// A message handed to NEBObject::takeMessage: a selector naming what it is about, the
// object that sent it and free data; its kind is told by the type string each message
// class sets. Messages live in std::shared_ptr (make them with std::make_shared) so that
// handlers and timers can keep them.
//
// What the kernel will still deliver stays alive until it has been delivered: a
// broadcast registration owns its target until it is unregistered; a running timer
// message and a pending delayed delivery (holdForDelivery) own the message, its target
// and its sender until the delivery has run or its timer is stopped. releaseHeld, run at
// the framework's end, lets all of it go, so nothing the kernel holds outlives the run.
// The message itself refers to its sender weakly: a message kept by its sender makes
// no cycle.
//
// Main thread only.
class NEBMessage : public aeris::Object {
public:
    static constexpr const char* TYPE_CORE = "NEBMessage";
    static constexpr const char* SELECTOR_IDLE = "idle";

    NEBMessage(const std::string& selector, const NEBObjectPtr& sender);
    ~NEBMessage() override;

    virtual const std::string& get_type() const { return iType; }
    virtual const std::string& get_selector() const { return iSelector; }
    virtual void set_selector(const std::string& selector) { iSelector = selector; }
    virtual NEBObjectPtr get_sender() const { return iSender.lock(); }
    virtual void set_sender(const NEBObjectPtr& sender);
    virtual bool get_stopPropagate() const { return iStopPropagate; }
    virtual void set_stopPropagate(bool stop) { iStopPropagate = stop; }
    // The bag itself (a Value shares its map).
    virtual Value get_data() const { return iData; }
    virtual void set_data(const Value& data) { iData = data; }

    // Appends a registration; the same pair twice receives each broadcast twice.
    static void registerForBroadcast(const std::string& selector, const NEBObjectPtr& target);
    // Removes the last registration of this pair, if any.
    static void unregisterForBroadcast(const std::string& selector, const NEBObjectPtr& target);
    // Whether the target has a registration for the selector, or for any selector when
    // none is given.
    static bool isRegisterForBroadcast(const std::optional<std::string>& selector, const NEBObjectPtr& target);
    // Offers the message to every target registered for its selector, in registration
    // order, whatever they answer. Registrations made or removed during the delivery
    // change later broadcasts only.
    static void broadcast(const std::shared_ptr<NEBMessage>& message);
    // Drops every broadcast registration and every held delivery, stopping their timers:
    // the framework's end (and each test's reset of class-wide state).
    static void releaseHeld();

    std::string className() const override { return "NEBMessage"; }

protected:
    // Keeps this message, its target (deliveryTarget) and its sender alive while `timer`
    // runs to deliver it; holding again for the same timer takes a fresh view of both.
    // The hold ends with releaseDelivery, when the timer is found stopped, when its loop
    // has gone, or with releaseHeld.
    void holdForDelivery(const std::shared_ptr<aeris::Timer>& timer);
    // Ends the hold for `timer`, or every hold of this message when it is null. May drop
    // the last reference to this message: callers keep one while they still use it.
    void releaseDelivery(const aeris::Timer* timer);
    // Takes the current target and sender into the message's holds.
    void refreshDeliveries();
    // The receiver a held delivery keeps alive; none in the base.
    virtual NEBObjectPtr deliveryTarget() const { return nullptr; }

    std::string iType;
    std::string iSelector;
    std::weak_ptr<NEBObject> iSender;
    bool iStopPropagate = false;
    Value iData;
};

using NEBMessagePtr = std::shared_ptr<NEBMessage>;

}  // namespace neb
