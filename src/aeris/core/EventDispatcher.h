#pragma once

#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "aeris/core/Errors.h"
#include "aeris/core/Event.h"
#include "aeris/core/ListenerId.h"
#include "aeris/core/Object.h"

namespace aeris {

// Registers listeners and dispatches events to them.
//
// Order: listeners run by priority, highest first; equal priorities in the order they
// were added. Adding a listener that is already registered for the same type and phase
// does nothing (its priority stays as first given).
//
// Changes during a dispatch: each object's listener list is taken when the event reaches
// that object. A listener added meanwhile does not run for this event on this object
// (it may still run on a later object of the flow). A listener removed meanwhile that has
// not run yet still runs for this event, as the runtime does, and never again after it;
// the one exception is a member listener whose object has died, which is skipped. So a
// function listener must not capture a raw pointer to an object that may die during a
// dispatch: capture a std::weak_ptr, or use the member form.
//
// Two ways to listen:
//  - a member function of an object, `addEventListener(type, owner, &Class::method)`,
//    owner given as std::shared_ptr, std::weak_ptr or a raw pointer to an aeris::Object
//    already held by a std::shared_ptr. The registration is (owner, method): removing
//    with the same pair undoes it, adding it twice adds it once. The owner is held
//    weakly; once it has died the listener is skipped and dropped. The method takes
//    `const std::shared_ptr<E>&` for Event or a subclass E (another class of event
//    raises TypeError, as a wrongly typed handler does in the runtime), or nothing.
//  - a std::function, held by the dispatcher; every call adds a new registration and
//    the returned ListenerId removes it.
//
// Capture and bubble: a subclass that lives in a tree (the display list) overrides
// propagationPath(); dispatchEvent then runs the capture phase from the root down, the
// target phase, and, for bubbling events, the bubble phase back up.
//
// Main thread only.
class EventDispatcher : public Object {
public:
    using Listener = std::function<void(const std::shared_ptr<Event>&)>;

    EventDispatcher();
    ~EventDispatcher() override;

    ListenerId addEventListener(const std::string& type, Listener listener, bool useCapture = false, int priority = 0);

    template <class O, class C, class E>
    ListenerId addEventListener(const std::string& type, const std::shared_ptr<O>& owner,
                                void (C::*method)(const std::shared_ptr<E>&), bool useCapture = false,
                                int priority = 0) {
        return addMember(type, std::weak_ptr<O>(owner), method, useCapture, priority);
    }
    template <class O, class C, class E>
    ListenerId addEventListener(const std::string& type, const std::weak_ptr<O>& owner,
                                void (C::*method)(const std::shared_ptr<E>&), bool useCapture = false,
                                int priority = 0) {
        return addMember(type, owner, method, useCapture, priority);
    }
    template <class O, class C, class E>
    ListenerId addEventListener(const std::string& type, O* owner, void (C::*method)(const std::shared_ptr<E>&),
                                bool useCapture = false, int priority = 0) {
        return addMember(type, weakOf(owner), method, useCapture, priority);
    }
    template <class O, class C>
    ListenerId addEventListener(const std::string& type, const std::shared_ptr<O>& owner, void (C::*method)(),
                                bool useCapture = false, int priority = 0) {
        return addMember(type, std::weak_ptr<O>(owner), method, useCapture, priority);
    }
    template <class O, class C>
    ListenerId addEventListener(const std::string& type, const std::weak_ptr<O>& owner, void (C::*method)(),
                                bool useCapture = false, int priority = 0) {
        return addMember(type, owner, method, useCapture, priority);
    }
    template <class O, class C>
    ListenerId addEventListener(const std::string& type, O* owner, void (C::*method)(), bool useCapture = false,
                                int priority = 0) {
        return addMember(type, weakOf(owner), method, useCapture, priority);
    }

    // True when a registration was removed.
    bool removeEventListener(ListenerId id);

    template <class O, class M>
    bool removeEventListener(const std::string& type, const std::shared_ptr<O>& owner, M method,
                             bool useCapture = false) {
        return removeMember(type, std::weak_ptr<void>(owner), keyOf(method), useCapture);
    }
    template <class O, class M>
    bool removeEventListener(const std::string& type, const std::weak_ptr<O>& owner, M method,
                             bool useCapture = false) {
        return removeMember(type, std::weak_ptr<void>(owner), keyOf(method), useCapture);
    }
    template <class O, class M>
    bool removeEventListener(const std::string& type, O* owner, M method, bool useCapture = false) {
        return removeMember(type, identityOf(owner), keyOf(method), useCapture);
    }

    // Runs the event's flow; false when a listener called preventDefault().
    virtual bool dispatchEvent(std::shared_ptr<Event> event);

    // Whether this object has a live listener for the type (either phase).
    bool hasEventListener(const std::string& type) const;
    // Whether dispatching the type here would reach any listener, on this object or
    // along its propagation path.
    virtual bool willTrigger(const std::string& type);

    std::string className() const override { return "EventDispatcher"; }

protected:
    // The ancestors an event passes through, nearest first (parent, grandparent, ...).
    // Empty by default: the event only reaches its target.
    virtual std::vector<std::shared_ptr<EventDispatcher>> propagationPath() { return {}; }

    // Called after the set of listeners for a type changed (added, removed, or dropped
    // because its owner died); the display list uses it to join or leave the frame tick.
    virtual void listenersChanged(const std::string& type) { (void)type; }

private:
    struct MethodKey {
        std::type_index type = typeid(void);
        std::array<unsigned char, 32> bytes{};
        bool operator==(const MethodKey& o) const { return type == o.type && bytes == o.bytes; }
    };
    // Runs the listener; false when its owner has died.
    using Invoker = std::function<bool(const std::shared_ptr<Event>&)>;
    struct Entry;

    template <class M>
    static MethodKey keyOf(M method) {
        static_assert(std::is_member_function_pointer_v<M>);
        static_assert(sizeof(M) <= sizeof(MethodKey::bytes));
        MethodKey key;
        key.type = typeid(M);
        std::memcpy(key.bytes.data(), &method, sizeof(M));
        return key;
    }

    template <class O>
    static std::weak_ptr<O> weakOf(O* owner) {
        static_assert(std::is_base_of_v<Object, O>,
                      "a raw owner must be an aeris::Object; pass a shared_ptr otherwise");
        if (!owner) throw TypeError("listener must not be null.", errorIds::NULL_PARAMETER);
        std::shared_ptr<Object> held = static_cast<Object*>(owner)->weak_from_this().lock();
        if (!held) throw IllegalOperationError("listener owner is not held by a shared_ptr");
        return std::weak_ptr<O>(std::shared_ptr<O>(held, owner));
    }

    // Works on an owner that is being destroyed, so a destructor can remove its listeners.
    template <class O>
    static std::weak_ptr<void> identityOf(O* owner) {
        static_assert(std::is_base_of_v<Object, O>,
                      "a raw owner must be an aeris::Object; pass a shared_ptr otherwise");
        if (!owner) return {};
        return static_cast<Object*>(owner)->weak_from_this();
    }

    template <class E>
    static std::shared_ptr<E> eventAs(const std::shared_ptr<Event>& event) {
        if constexpr (std::is_same_v<E, Event>) {
            return event;
        } else {
            auto typed = std::dynamic_pointer_cast<E>(event);
            if (!typed) throwCoercion(*event);
            return typed;
        }
    }
    [[noreturn]] static void throwCoercion(const Event& event);

    template <class O, class C, class E>
    ListenerId addMember(const std::string& type, const std::weak_ptr<O>& owner,
                         void (C::*method)(const std::shared_ptr<E>&), bool useCapture, int priority) {
        static_assert(std::is_base_of_v<C, O>, "the method must belong to the owner's class");
        static_assert(std::is_base_of_v<Event, E>, "the method must take an event");
        Invoker invoke = [owner, method](const std::shared_ptr<Event>& event) {
            std::shared_ptr<O> self = owner.lock();
            if (!self) return false;
            ((*self).*method)(eventAs<E>(event));
            return true;
        };
        return addEntry(type, std::move(invoke), std::weak_ptr<void>(owner), keyOf(method), useCapture, priority);
    }
    template <class O, class C>
    ListenerId addMember(const std::string& type, const std::weak_ptr<O>& owner, void (C::*method)(), bool useCapture,
                         int priority) {
        static_assert(std::is_base_of_v<C, O>, "the method must belong to the owner's class");
        Invoker invoke = [owner, method](const std::shared_ptr<Event>&) {
            std::shared_ptr<O> self = owner.lock();
            if (!self) return false;
            ((*self).*method)();
            return true;
        };
        return addEntry(type, std::move(invoke), std::weak_ptr<void>(owner), keyOf(method), useCapture, priority);
    }

    ListenerId addEntry(const std::string& type, Invoker invoke, std::weak_ptr<void> owner, const MethodKey& key,
                        bool useCapture, int priority);
    bool removeMember(const std::string& type, const std::weak_ptr<void>& owner, const MethodKey& key, bool useCapture);
    void eraseEntry(const std::shared_ptr<Entry>& entry);
    // Runs this object's listeners of one phase; false once the flow must stop.
    void invokeListeners(const std::shared_ptr<Event>& event, bool capture, int phase);

    std::unordered_map<std::string, std::vector<std::shared_ptr<Entry>>> listeners_;
};

}  // namespace aeris
