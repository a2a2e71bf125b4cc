/*
 * Drives EventDispatcher through its listener list and through the flow of an event along a tree.
 * Small helper classes make the results visible: listeners append their names to a Log, Node
 * supplies the path from a dispatcher to its ancestors, and Watched records the listenersChanged
 * hook. Listeners come in two kinds, functions known only by their ListenerId and methods tied to
 * an object that the dispatcher does not own. Several tests end the life of an owner, a target or
 * the dispatcher itself at a chosen moment, so the order of the reset calls and the number of
 * shared pointers held are part of what they check.
 */
#include "aeris/core/EventDispatcher.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "aeris/core/Errors.h"
#include "aeris/core/Event.h"
#include "aeris/core/EventPhase.h"
#include "aeris/core/TimerEvent.h"
#include "support/ErrorId.h"

namespace aeris {
namespace {

using Log = std::vector<std::string>;

// A listener object that records what reached it.
class Recorder : public Object {
public:
    // The log is kept by reference, so it must be declared before the recorders and outlive them.
    Recorder(std::string name, Log& log) : name_(std::move(name)), log_(log) {}
    void onEvent(const std::shared_ptr<Event>&) { log_.push_back(name_); }
    // Takes a narrower event class than onEvent, so the dispatcher has to check the event's class
    // before calling it.
    void onTimer(const std::shared_ptr<TimerEvent>& e) { log_.push_back(name_ + ":" + e->type()); }
    // A handler may also take no event at all; the ":plain" mark shows in the log that this form
    // was called.
    void onPlain() { log_.push_back(name_ + ":plain"); }

private:
    std::string name_;
    Log& log_;
};

// A dispatcher in a tree, so capture and bubble have somewhere to go.
class Node : public EventDispatcher {
public:
    // Does not own the parent, so a test must hold each ancestor itself or the path ends early.
    std::weak_ptr<Node> parent;

protected:
    // Lists the ancestors from the nearest parent up to the root, without the node itself.
    // Bubbling follows this order and capturing runs it backwards. The shared pointers returned
    // keep the ancestors alive while the path is in use.
    std::vector<std::shared_ptr<EventDispatcher>> propagationPath() override {
        std::vector<std::shared_ptr<EventDispatcher>> path;
        for (auto p = parent.lock(); p; p = p->parent.lock()) path.push_back(p);
        return path;
    }
};

// Counts listenersChanged calls per type.
class Watched : public EventDispatcher {
public:
    std::vector<std::string> changes;

protected:
    void listenersChanged(const std::string& type) override { changes.push_back(type); }
};

TEST(EventDispatcherTest, ListenersRunByPriorityThenAddingOrder) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, int>> added;  // name, priority, in adding order
        Log expected;
    };
    // In the last case b and d share priority 2 and run first in the order they were added, then a
    // and c with priority 1.
    const std::vector<Case> cases = {
        {"equal priorities keep adding order", {{"a", 0}, {"b", 0}, {"c", 0}}, {"a", "b", "c"}},
        {"higher priority first", {{"low", -5}, {"high", 10}, {"mid", 0}}, {"high", "mid", "low"}},
        {"ties inside a priority", {{"a", 1}, {"b", 2}, {"c", 1}, {"d", 2}}, {"b", "d", "a", "c"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto d = std::make_shared<EventDispatcher>();
        Log log;
        for (const auto& [name, priority] : c.added) {
            // The init-capture copies the name, because C++17 does not let a lambda capture a
            // structured binding directly.
            d->addEventListener(
                "ping", [&log, name = name](const EventPtr&) { log.push_back(name); }, false, priority);
        }
        d->dispatchEvent(std::make_shared<Event>("ping"));
        EXPECT_EQ(log, c.expected);
    }
}

TEST(EventDispatcherTest, SameMemberListenerIsAddedOnce) {
    auto d = std::make_shared<EventDispatcher>();
    Log log;
    auto r = std::make_shared<Recorder>("r", log);
    auto other = std::make_shared<Recorder>("other", log);

    // A registration is identified by type, object, method and phase. The priority is not part of
    // it, so adding again returns the existing id and changes nothing.
    const ListenerId first = d->addEventListener("ping", r, &Recorder::onEvent, false, 0);
    // Again, through a different handle to the same object and a different priority.
    const ListenerId again = d->addEventListener("ping", std::weak_ptr<Recorder>(r), &Recorder::onEvent, false, 9);
    // Priority 5 lies between the 0 and the 9 given for r, so the log shows which of the two
    // counts: had 9 taken effect, r would run before other.
    d->addEventListener("ping", other, &Recorder::onEvent, false, 5);
    EXPECT_EQ(first, again);

    d->dispatchEvent(std::make_shared<Event>("ping"));
    EXPECT_EQ(log, (Log{"other", "r"}));  // r kept its first priority

    // Capture and target registrations are separate.
    EXPECT_NE(d->addEventListener("ping", r, &Recorder::onEvent, true), first);
}

TEST(EventDispatcherTest, MemberListenerIsRemovedByObjectAndMethod) {
    auto d = std::make_shared<EventDispatcher>();
    Log log;
    auto r = std::make_shared<Recorder>("r", log);
    d->addEventListener("ping", r, &Recorder::onEvent);
    d->addEventListener("ping", r, &Recorder::onPlain);

    // The phase is part of the match, so asking for the capture registration leaves the other one
    // in place.
    EXPECT_FALSE(d->removeEventListener("ping", r, &Recorder::onEvent, true));  // wrong phase
    // Removal finds the listener by the object's address and method; the kind of pointer passed
    // does not matter.
    EXPECT_TRUE(d->removeEventListener("ping", r.get(), &Recorder::onEvent));
    d->dispatchEvent(std::make_shared<Event>("ping"));
    EXPECT_EQ(log, (Log{"r:plain"}));

    EXPECT_TRUE(d->removeEventListener("ping", r, &Recorder::onPlain));
    EXPECT_FALSE(d->hasEventListener("ping"));
}

TEST(EventDispatcherTest, FunctionListenersAreRemovedById) {
    auto d = std::make_shared<EventDispatcher>();
    int calls = 0;
    // Two function objects cannot be compared, so adding the same lambda twice makes two listeners
    // with ids of their own, and the id is the only way to remove one.
    auto fn = [&calls](const EventPtr&) { ++calls; };
    const ListenerId a = d->addEventListener("ping", fn);
    const ListenerId b = d->addEventListener("ping", fn);
    EXPECT_NE(a, b);

    d->dispatchEvent(std::make_shared<Event>("ping"));
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(d->removeEventListener(a));
    EXPECT_FALSE(d->removeEventListener(a));
    EXPECT_FALSE(d->removeEventListener(ListenerId{}));
    d->dispatchEvent(std::make_shared<Event>("ping"));
    // Two calls from the first dispatch and one from the second, since only b is left.
    EXPECT_EQ(calls, 3);
}

TEST(EventDispatcherTest, ChangesDuringDispatchApplyFromTheNextDispatch) {
    struct Case {
        const char* name;
        Log first;
        Log second;
    };
    // In every case listener "a" runs first and changes the list.
    const std::vector<Case> cases = {
        {"added listener waits for the next dispatch", {"a", "b"}, {"a", "b", "added"}},
        {"removed listener still runs this once", {"a", "b"}, {"a"}},
        {"listener removing itself runs once", {"a", "b"}, {"b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The wording of the case name picks the action below: names starting with "added" or
        // "removed" take the first two branches, any other makes the listener remove itself.
        // Renaming a case can therefore change what it tests.
        const std::string name = c.name;
        auto d = std::make_shared<EventDispatcher>();
        Log log;
        // Captured by reference, because both ids are assigned only after the first listener has
        // been created.
        ListenerId aId, bId;
        bool changed = false;
        aId = d->addEventListener("ping", [&](const EventPtr&) {
            log.push_back("a");
            // Restricts the change to the first dispatch, so the second one only shows its effect.
            if (changed) return;
            changed = true;
            if (name.find("added") == 0)
                d->addEventListener("ping", [&log](const EventPtr&) { log.push_back("added"); });
            else if (name.find("removed") == 0)
                d->removeEventListener(bId);
            else
                d->removeEventListener(aId);
        });
        bId = d->addEventListener("ping", [&log](const EventPtr&) { log.push_back("b"); });

        d->dispatchEvent(std::make_shared<Event>("ping"));
        EXPECT_EQ(log, c.first);
        log.clear();
        d->dispatchEvent(std::make_shared<Event>("ping"));
        EXPECT_EQ(log, c.second);
    }
}

TEST(EventDispatcherTest, MemberListenerOfADeadObjectIsSkippedAndDropped) {
    auto d = std::make_shared<Watched>();
    Log log;
    auto keep = std::make_shared<Recorder>("keep", log);
    auto doomed = std::make_shared<Recorder>("doomed", log);
    std::weak_ptr<Recorder> watch = doomed;

    d->addEventListener("ping", doomed, &Recorder::onEvent);
    d->addEventListener("ping", keep, &Recorder::onEvent);
    doomed.reset();
    // With the test's only strong pointer gone, the object can be alive only if the dispatcher
    // held one.
    EXPECT_TRUE(watch.expired()) << "a member listener must not keep its object alive";
    EXPECT_TRUE(d->hasEventListener("ping"));  // "keep" is alive

    // Adding the two listeners was reported as well; clearing leaves only what the dispatch itself
    // reports.
    d->changes.clear();
    d->dispatchEvent(std::make_shared<Event>("ping"));
    EXPECT_EQ(log, (Log{"keep"}));
    EXPECT_EQ(d->changes, (std::vector<std::string>{"ping"})) << "the dead listener is dropped";

    keep.reset();
    // A listener whose object is gone no longer counts, even though no dispatch has run since to
    // drop it.
    EXPECT_FALSE(d->hasEventListener("ping"));
}

TEST(EventDispatcherTest, ObjectDyingDuringADispatchIsNotCalled) {
    auto d = std::make_shared<EventDispatcher>();
    Log log;
    auto victim = std::make_shared<Recorder>("victim", log);
    // Priority 1 puts this function ahead of the victim's own listener, so the object dies after
    // the dispatch has begun but before its turn. A removed listener still runs this once, but a
    // dead object must not be called.
    d->addEventListener(
        "ping", [&victim](const EventPtr&) { victim.reset(); }, false, 1);
    d->addEventListener("ping", victim, &Recorder::onEvent);
    d->dispatchEvent(std::make_shared<Event>("ping"));
    EXPECT_TRUE(log.empty());
}

TEST(EventDispatcherTest, DestructorCanRemoveItsOwnListeners) {
    auto d = std::make_shared<EventDispatcher>();
    class SelfRemoving : public Object {
    public:
        explicit SelfRemoving(std::shared_ptr<EventDispatcher> d) : d_(std::move(d)) {}
        // By the time a destructor runs, weak pointers to the object have already expired, so the
        // match must work from the raw address and cannot lock the owner first.
        ~SelfRemoving() override { removed = d_->removeEventListener("ping", this, &SelfRemoving::on); }
        void on(const EventPtr&) {}
        std::shared_ptr<EventDispatcher> d_;
        bool removed = false;
    };
    auto obj = std::make_shared<SelfRemoving>(d);
    // A raw pointer is accepted here because a shared_ptr already owns the object.
    d->addEventListener("ping", obj.get(), &SelfRemoving::on);
    EXPECT_TRUE(d->hasEventListener("ping"));
    obj.reset();
    EXPECT_FALSE(d->hasEventListener("ping"));
}

TEST(EventDispatcherTest, RawOwnerMustBeHeldBySharedPtr) {
    auto d = std::make_shared<EventDispatcher>();
    Log log;
    Recorder onStack("stack", log);
    // The dispatcher keeps only a weak reference to the object, and none can be made for one that
    // no shared_ptr owns. The error comes at once, not at the first dispatch.
    EXPECT_THROW(d->addEventListener("ping", &onStack, &Recorder::onEvent), IllegalOperationError);
    EXPECT_THROW(d->addEventListener("ping", EventDispatcher::Listener{}), TypeError);
}

TEST(EventDispatcherTest, WrongEventClassForAHandlerRaisesTypeError) {
    auto d = std::make_shared<EventDispatcher>();
    Log log;
    auto r = std::make_shared<Recorder>("r", log);
    d->addEventListener("timer", r, &Recorder::onTimer);
    d->dispatchEvent(std::make_shared<TimerEvent>(TimerEvent::TIMER));
    EXPECT_EQ(log, (Log{"r:timer"}));
    // The type text matches, so the listener is chosen, but a plain Event cannot become the
    // TimerEvent that onTimer takes. The error reaches the caller of dispatchEvent.
    EXPECT_THROWS_ERROR_ID(d->dispatchEvent(std::make_shared<Event>("timer")), TypeError,
                           aeris::errorIds::TYPE_COERCION_FAILED);
}

TEST(EventDispatcherTest, PreventDefaultOnlyForCancelableEvents) {
    struct Case {
        bool cancelable;
        bool prevent;
        bool result;
    };
    // dispatchEvent returns false only when the event is cancelable and a listener prevented the
    // default; preventDefault on an event that is not cancelable has no effect.
    for (const Case& c : std::vector<Case>{{true, true, false}, {false, true, true}, {true, false, true}}) {
        SCOPED_TRACE(testing::Message() << "cancelable=" << c.cancelable << " prevent=" << c.prevent);
        auto d = std::make_shared<EventDispatcher>();
        d->addEventListener("closing", [&c](const EventPtr& e) {
            if (c.prevent) e->preventDefault();
        });
        auto event = std::make_shared<Event>("closing", false, c.cancelable);
        EXPECT_EQ(d->dispatchEvent(event), c.result);
        EXPECT_EQ(event->isDefaultPrevented(), !c.result);
    }
}

// root <- mid <- leaf, a listener of both phases on each.
class FlowTest : public testing::Test {
protected:
    void SetUp() override {
        // These links own nothing; the fixture's three members keep the nodes alive.
        mid->parent = root;
        leaf->parent = mid;
        for (auto& [name, node] :
             std::vector<std::pair<std::string, std::shared_ptr<Node>>>{{"root", root}, {"mid", mid}, {"leaf", leaf}}) {
            for (bool capture : {true, false}) {
                // The leaf gets a "leaf-capture" listener too, but no expected log contains it:
                // when the leaf is the target, only its listener without capture runs.
                const std::string tag = name + (capture ? "-capture" : "");
                node->addEventListener(
                    "ping",
                    [this, tag](const EventPtr& e) {
                        log.push_back(tag);
                        phases.push_back(e->eventPhase());
                        // The target stays the leaf on each node along the path; only the phase
                        // changes.
                        EXPECT_TRUE(e->target() == leaf) << tag;
                        if (tag == stopAt) e->stopPropagation();
                    },
                    capture);
            }
        }
    }

    std::shared_ptr<Node> root = std::make_shared<Node>();
    std::shared_ptr<Node> mid = std::make_shared<Node>();
    std::shared_ptr<Node> leaf = std::make_shared<Node>();
    Log log;
    std::vector<int> phases;
    // Tag of the listener that is to stop the event. The listeners read it when they run, so it
    // must be set before the dispatch.
    std::string stopAt;
};

TEST_F(FlowTest, CaptureDownTargetThenBubbleUp) {
    leaf->dispatchEvent(std::make_shared<Event>("ping", true));
    EXPECT_EQ(log, (Log{"root-capture", "mid-capture", "leaf", "mid", "root"}));
    // The phases line up with the log entry by entry: two ancestors going down, the target, then
    // the same two going up.
    EXPECT_EQ(phases, (std::vector<int>{EventPhase::CAPTURING_PHASE, EventPhase::CAPTURING_PHASE, EventPhase::AT_TARGET,
                                        EventPhase::BUBBLING_PHASE, EventPhase::BUBBLING_PHASE}));
}

TEST_F(FlowTest, NonBubblingEventStopsAtTheTarget) {
    // The bubbles flag affects only the way up; the ancestors' capture listeners still run.
    leaf->dispatchEvent(std::make_shared<Event>("ping", false));
    EXPECT_EQ(log, (Log{"root-capture", "mid-capture", "leaf"}));
}

TEST_F(FlowTest, StoppingPropagation) {
    struct Case {
        const char* stopAt;
        Log expected;
    };
    const std::vector<Case> cases = {
        {"mid-capture", {"root-capture", "mid-capture"}},
        {"leaf", {"root-capture", "mid-capture", "leaf"}},
        {"mid", {"root-capture", "mid-capture", "leaf", "mid"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stopAt);
        // The fixture is shared by the cases of this test, so the previous case's entries must go
        // first.
        log.clear();
        stopAt = c.stopAt;
        leaf->dispatchEvent(std::make_shared<Event>("ping", true));
        EXPECT_EQ(log, c.expected);
    }
}

TEST(EventDispatcherTest, StopPropagationLetsTheRestOfTheObjectRunButNotImmediate) {
    for (bool immediate : {false, true}) {
        SCOPED_TRACE(immediate ? "stopImmediatePropagation" : "stopPropagation");
        auto parent = std::make_shared<Node>();
        auto child = std::make_shared<Node>();
        child->parent = parent;
        Log log;
        child->addEventListener("ping", [&](const EventPtr& e) {
            log.push_back("first");
            immediate ? e->stopImmediatePropagation() : e->stopPropagation();
        });
        child->addEventListener("ping", [&](const EventPtr&) { log.push_back("second"); });
        // Must stay silent in both rounds, since either call keeps the event from bubbling up to
        // the parent.
        parent->addEventListener("ping", [&](const EventPtr&) { log.push_back("parent"); });
        child->dispatchEvent(std::make_shared<Event>("ping", true));
        EXPECT_EQ(log, (immediate ? Log{"first"} : Log{"first", "second"}));
    }
}

TEST(EventDispatcherTest, WillTriggerLooksAlongThePath) {
    auto parent = std::make_shared<Node>();
    auto child = std::make_shared<Node>();
    child->parent = parent;
    EXPECT_FALSE(child->willTrigger("ping"));
    parent->addEventListener("ping", [](const EventPtr&) {});
    EXPECT_TRUE(child->willTrigger("ping"));
    // willTrigger also asks the nodes from propagationPath, whereas hasEventListener looks at the
    // dispatcher's own list only.
    EXPECT_FALSE(child->hasEventListener("ping"));
}

TEST(EventDispatcherTest, RedispatchedEventIsAFreshClone) {
    auto first = std::make_shared<EventDispatcher>();
    auto second = std::make_shared<EventDispatcher>();
    EventPtr seenByFirst, seenBySecond;
    first->addEventListener("ping", [&](const EventPtr& e) {
        seenByFirst = e;
        // Leaves the first event stopped. If that state carried over into the second dispatch, the
        // listener there would not be reached.
        e->stopImmediatePropagation();
    });
    second->addEventListener("ping", [&](const EventPtr& e) { seenBySecond = e; });

    auto event = std::make_shared<TimerEvent>("ping", true, true);
    first->dispatchEvent(event);
    second->dispatchEvent(event);

    ASSERT_TRUE(seenBySecond);
    // The first dispatch hands out the caller's own object; only an event that has already been
    // dispatched is cloned.
    EXPECT_EQ(seenByFirst, event);
    EXPECT_NE(seenBySecond, event);
    EXPECT_TRUE(std::dynamic_pointer_cast<TimerEvent>(seenBySecond)) << "clone keeps the class";
    EXPECT_TRUE(seenBySecond->bubbles());
    EXPECT_TRUE(seenBySecond->cancelable());
    EXPECT_EQ(seenBySecond->target(), second);
    // The phase can still be read after the dispatch has ended; with no ancestors involved, it is
    // that of the target.
    EXPECT_EQ(seenBySecond->toString(), "[TimerEvent type=\"ping\" bubbles=true cancelable=true eventPhase=2]");
}

TEST(EventDispatcherTest, KeptEventDoesNotKeepItsTargetAlive) {
    auto d = std::make_shared<EventDispatcher>();
    EventPtr kept;
    d->addEventListener("ping", [&kept](const EventPtr& e) { kept = e; });
    d->dispatchEvent(std::make_shared<Event>("ping"));
    ASSERT_EQ(kept->target(), d);
    // Once the dispatch is over there is no current target, while the target itself remains
    // readable as long as it lives.
    EXPECT_EQ(kept->currentTarget(), nullptr);
    // Drops the only owner. The kept event refers to its target weakly, so the target then reads
    // as null.
    d.reset();
    EXPECT_EQ(kept->target(), nullptr);
}

TEST(EventDispatcherTest, DispatcherDroppedByItsOwnListenerFinishesTheDispatch) {
    auto d = std::make_shared<EventDispatcher>();
    std::weak_ptr<EventDispatcher> watch = d;
    int later = 0;
    d->addEventListener("ping", [&d](const EventPtr&) { d.reset(); });
    d->addEventListener("ping", [&later](const EventPtr&) { ++later; });
    // A raw pointer adds no owner, so the first listener's reset drops the last reference held by
    // the test. The dispatch must hold the dispatcher itself until the second listener has run.
    EventDispatcher* raw = d.get();
    raw->dispatchEvent(std::make_shared<Event>("ping"));
    EXPECT_EQ(later, 1);
    // The hold taken for the dispatch must end with it, or the dispatcher would leak.
    EXPECT_TRUE(watch.expired());
}

TEST(EventDispatcherTest, ListenersChangedReportsEachChange) {
    auto d = std::make_shared<Watched>();
    Log log;
    auto r = std::make_shared<Recorder>("r", log);
    d->addEventListener("enterFrame", r, &Recorder::onEvent);
    d->addEventListener("enterFrame", r, &Recorder::onEvent);  // no change
    const ListenerId id = d->addEventListener("resize", [](const EventPtr&) {});
    d->removeEventListener(id);
    d->removeEventListener("enterFrame", r, &Recorder::onEvent);
    // Four reports for five calls: two additions and two removals, each naming the type it
    // touched, with nothing for the repeated addition.
    EXPECT_EQ(d->changes, (std::vector<std::string>{"enterFrame", "resize", "resize", "enterFrame"}));
}

}  // namespace
}  // namespace aeris
