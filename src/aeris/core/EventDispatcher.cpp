/*
 * Keeps listeners per event type in lists sorted by priority and walks events through them. Both
 * ways of listening meet in addEntry, and removal by id, by owner and method, or after an owner's
 * death ends in eraseEntry. dispatchEvent fixes the ancestor path, then calls invokeListeners on
 * each object in turn, which runs a snapshot of that object's list. The stop and prevent flags
 * travel on the event itself.
 */
#include "aeris/core/EventDispatcher.h"

#include <algorithm>
#include <atomic>

#include "aeris/core/Errors.h"
#include "aeris/core/EventPhase.h"

namespace aeris {

// Shared between the list and dispatch snapshots, so an entry erased in mid-dispatch stays valid
// until the snapshot goes. owner and key only identify a member listener; its invoke holds its own
// weak reference.
struct EventDispatcher::Entry {
    std::string type;
    ListenerId id;
    bool capture = false;
    int priority = 0;
    Invoker invoke;
    bool member = false;
    std::weak_ptr<void> owner;
    MethodKey key;
    bool removed = false;
};

namespace {

// The first id is 1, and one counter serves every dispatcher, so an id issued by another
// dispatcher matches nothing here.
ListenerId nextListenerId() {
    static std::atomic<std::uint64_t> counter{0};
    return ListenerId(++counter);
}

// Compares ownership rather than addresses, so it still works once the owner has expired, as when
// a destructor removes its listeners.
bool sameOwner(const std::weak_ptr<void>& a, const std::weak_ptr<void>& b) {
    return !a.owner_before(b) && !b.owner_before(a);
}

}  // namespace

EventDispatcher::EventDispatcher() = default;
EventDispatcher::~EventDispatcher() = default;

void EventDispatcher::throwCoercion(const Event& event) {
    throw TypeError("Wrong type: cannot convert " + event.toString() + " to the listener's event class.",
                    errorIds::TYPE_COERCION_FAILED);
}

ListenerId EventDispatcher::addEventListener(const std::string& type, Listener listener, bool useCapture,
                                             int priority) {
    if (!listener) throw TypeError("listener must not be null.", errorIds::NULL_PARAMETER);
    Invoker invoke = [listener = std::move(listener)](const std::shared_ptr<Event>& event) {
        listener(event);
        // A function listener has no owner whose death could drop it, so it always reports
        // success.
        return true;
    };
    return addEntry(type, std::move(invoke), {}, MethodKey{}, useCapture, priority);
}

ListenerId EventDispatcher::addEntry(const std::string& type, Invoker invoke, std::weak_ptr<void> owner,
                                     const MethodKey& key, bool useCapture, int priority) {
    // Function listeners arrive with the default key, whose type is void; they skip the duplicate
    // search, so each call adds an entry.
    const bool member = key.type != typeid(void);
    auto& list = listeners_[type];
    if (member) {
        for (const auto& e : list) {
            if (e->member && e->capture == useCapture && e->key == key && sameOwner(e->owner, owner)) return e->id;
        }
    }
    auto entry = std::make_shared<Entry>();
    entry->type = type;
    entry->id = nextListenerId();
    entry->capture = useCapture;
    entry->priority = priority;
    entry->invoke = std::move(invoke);
    entry->member = member;
    entry->owner = std::move(owner);
    entry->key = key;
    // Inserting before the first lower priority keeps equals in the order added: a new 5 put into
    // 10, 5, 0 gives 10, 5, 5, 0.
    auto at = std::find_if(list.begin(), list.end(), [priority](const auto& e) { return e->priority < priority; });
    list.insert(at, entry);
    listenersChanged(type);
    return entry->id;
}

bool EventDispatcher::removeEventListener(ListenerId id) {
    if (!id) return false;
    for (const auto& [type, list] : listeners_) {
        for (const auto& e : list) {
            if (e->id == id) {
                // The erase invalidates the iterators of both loops, so the method must return
                // right after it.
                eraseEntry(e);
                return true;
            }
        }
    }
    return false;
}

// One match is enough, since addEntry refuses a second entry with the same type, phase, method and
// owner.
bool EventDispatcher::removeMember(const std::string& type, const std::weak_ptr<void>& owner, const MethodKey& key,
                                   bool useCapture) {
    auto it = listeners_.find(type);
    if (it == listeners_.end()) return false;
    for (const auto& e : it->second) {
        if (e->member && e->capture == useCapture && e->key == key && sameOwner(e->owner, owner)) {
            eraseEntry(e);
            return true;
        }
    }
    return false;
}

void EventDispatcher::eraseEntry(const std::shared_ptr<Entry>& entry) {
    // A snapshot can bring back an entry a listener already removed, if its owner has died too;
    // listenersChanged must not be called for it twice.
    if (entry->removed) return;
    entry->removed = true;
    // Keep the entry alive past the erase: it may be the caller's own reference.
    std::shared_ptr<Entry> keep = entry;
    const std::string type = keep->type;
    auto it = listeners_.find(type);
    if (it != listeners_.end()) {
        auto& list = it->second;
        list.erase(std::remove(list.begin(), list.end(), keep), list.end());
        if (list.empty()) listeners_.erase(it);
    }
    listenersChanged(type);
}

bool EventDispatcher::hasEventListener(const std::string& type) const {
    auto it = listeners_.find(type);
    if (it == listeners_.end()) return false;
    // Entries of dead owners stay listed until a dispatch reaches them, so they are not counted
    // here.
    return std::any_of(it->second.begin(), it->second.end(),
                       [](const auto& e) { return !e->member || !e->owner.expired(); });
}

bool EventDispatcher::willTrigger(const std::string& type) {
    if (hasEventListener(type)) return true;
    for (const auto& node : propagationPath()) {
        if (node && node->hasEventListener(type)) return true;
    }
    return false;
}

bool EventDispatcher::dispatchEvent(std::shared_ptr<Event> event) {
    if (!event) throw TypeError("event must not be null.", errorIds::NULL_PARAMETER);
    // An event that has been dispatched before goes out as a fresh copy.
    if (event->dispatched_) {
        // From here on the copy is used: the flags of the caller's event neither affect this flow
        // nor change with it.
        event = event->clone();
        if (!event) throw TypeError("clone() of a redispatched event returned null");
    }
    // Held for the whole flow: a listener may drop the last other reference to us.
    std::shared_ptr<Object> self = weak_from_this().lock();
    event->dispatched_ = true;
    event->target_ = self;

    // Taken once and held by shared_ptr, so listeners that rearrange the tree neither change this
    // flow nor destroy its ancestors. With the path parent, root, capture visits root then parent,
    // and bubbling parent then root.
    const auto path = propagationPath();
    for (auto it = path.rbegin(); it != path.rend() && !event->propagationStopped_; ++it) {
        if (*it) (*it)->invokeListeners(event, true, EventPhase::CAPTURING_PHASE);
    }
    // Capture listeners registered on the target itself do not run in this phase.
    if (!event->propagationStopped_) invokeListeners(event, false, EventPhase::AT_TARGET);
    if (event->bubbles_) {
        for (auto it = path.begin(); it != path.end() && !event->propagationStopped_; ++it) {
            if (*it) (*it)->invokeListeners(event, false, EventPhase::BUBBLING_PHASE);
        }
    }
    event->currentTarget_.reset();
    return !event->defaultPrevented_;
}

void EventDispatcher::invokeListeners(const std::shared_ptr<Event>& event, bool capture, int phase) {
    auto it = listeners_.find(event->type_);
    if (it == listeners_.end()) return;
    std::vector<std::shared_ptr<Entry>> snapshot;
    snapshot.reserve(it->second.size());
    for (const auto& e : it->second) {
        if (e->capture == capture) snapshot.push_back(e);
    }
    // Returning before the phase is set means eventPhase_ changes only at objects with listeners
    // to run.
    if (snapshot.empty()) return;

    std::shared_ptr<Object> self = weak_from_this().lock();
    event->eventPhase_ = phase;
    for (const auto& entry : snapshot) {
        if (event->immediatePropagationStopped_) break;
        event->currentTarget_ = self;
        // False means the owner has died. Erasing here is harmless to the loop, which walks the
        // snapshot and not the list.
        if (!entry->invoke(event)) eraseEntry(entry);
    }
}

}  // namespace aeris
