/*
 * Drives an undo manager through adding, undoing, redoing, deleting and trimming groups, and
 * compares the exact sequence of calls that reaches a recording target. The target is also
 * registered for the manager's change broadcast, so broadcasts, notifications and undo messages
 * land in one log and their relative order can be checked. A test acts and then calls take(),
 * which hands over the log and empties it; a take() whose result is dropped discards the entries
 * of the preparation. Groups are built first and have no effect until they are added, submitted or
 * pre-submitted.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "aeris/core/ClassState.h"
#include "neb/application/NEBUndoManager.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBMenuItemInterface.h"
#include "neb/resource/NEBLocale.h"

namespace neb {
namespace {

// Every undo message and notification a target receives, as "selector:action=value".
class RecordingTarget : public NEBMessageHandler {
public:
    explicit RecordingTarget(std::vector<std::string>& log) : log_(log) {}
    bool undoMessage(const std::shared_ptr<NEBUndoMessage>& message) override { return note(message); }
    // The flag is not logged, because the action in the entry already tells deleteForward from
    // deleteBackward.
    bool undoDelete(const std::shared_ptr<NEBUndoMessage>& message, bool) override { return note(message); }
    bool controlMessage(const std::shared_ptr<NEBControlMessage>& message) override {
        // The sender is used without a null check, so this selector may only be broadcast by an
        // undo manager. The counter is read during delivery: "changed:doGroup@1" shows that it had
        // already moved when the broadcast went out.
        if (message->get_selector() == NEBUndoManager::SELECTOR_UNDOCHANGED) {
            auto manager = std::dynamic_pointer_cast<NEBUndoManager>(message->get_sender());
            log_.push_back("changed:" + message->get_data().get("type").asString() + "@" +
                           std::to_string(manager->get_stackCounter()));
        } else {
            // The notification a group was created with arrives here, for example as
            // "notify:moved".
            log_.push_back("notify:" + message->get_selector());
        }
        return true;
    }

private:
    // The suffixes are optional: a message without a value for x gives just "b1:deleteBackward",
    // and "(pre)" appears only for the early do, so a pre-submitted message later logs a plain
    // "p:undo=0".
    bool note(const std::shared_ptr<NEBUndoMessage>& message) {
        std::string entry = message->get_selector() + ":" + message->get_action();
        if (message->get_preSubmit() && message->get_isDo()) entry += "(pre)";
        auto value = message->getValue("x");
        if (!value.isUndefined()) entry += "=" + value.asString();
        log_.push_back(entry);
        // Thrown after the entry was logged, so the refused call still shows in the expected
        // lists. The comparison leaves out "(pre)" and the value: "b:do" matches whatever x is.
        if (message->get_selector() + ":" + message->get_action() == failOn) throw std::runtime_error("refused");
        return true;
    }
    // Refers to the fixture's vector, which must outlive the target.
    std::vector<std::string>& log_;

public:
    std::string failOn;  // "selector:action" that raises after it was logged
};

// Acts as the menu item that sends the undo and redo commands, and keeps the last title it was
// given so that the test can read it.
class TitledItem : public NEBObject, public NEBMenuItemInterface {
public:
    void set_checked(bool) override {}
    void set_title(const std::string& title) override { this->title = title; }
    std::string title;
};

class UndoManagerTest : public ::testing::Test {
protected:
    void SetUp() override { NEBMessage::registerForBroadcast(NEBUndoManager::SELECTOR_UNDOCHANGED, target); }

    // A group named `name` with one message for the target that sets x from old to new.
    NEBUndoGroupPtr group(const std::string& name, int oldValue = 0, int newValue = 1,
                          const NEBUndoManagerPtr& owner = nullptr) {
        // A test with its own manager passes it as owner, so that the group is created by the
        // manager it is later added to. The group is returned without being added.
        auto group = (owner ? owner : manager)->createGroup(name);
        group->createMessage(name, target)->setValue("x", oldValue, newValue);
        return group;
    }
    void add(const std::string& name) { manager->addGroup(group(name)); }
    // The vector object itself stays in place and only its contents move out, so the target's
    // reference remains valid.
    std::vector<std::string> take() { return std::exchange(log, {}); }

    // Members are destroyed in reverse order, so being first makes this scope outlive the objects
    // created below it.
    aeris::ClassState::Scope classState;
    std::shared_ptr<NEBLocale> locale = NEBObject::create<NEBLocale>();
    // Must stay above target, which is constructed with a reference to it.
    std::vector<std::string> log;
    std::shared_ptr<RecordingTarget> target = NEBObject::create<RecordingTarget>(log);
    NEBUndoManagerPtr manager = NEBObject::create<NEBUndoManager>();
};

TEST_F(UndoManagerTest, DoUndoRedoSendTheValuesInOrderAndBroadcastTheFinalCounter) {
    EXPECT_FALSE(manager->canUndo());
    EXPECT_FALSE(manager->canRedo());
    EXPECT_TRUE(manager->isSaveState());
    EXPECT_EQ(manager->getUndoString(), "");
    EXPECT_EQ(manager->getRedoString(), "");

    // The second and third arguments name a notification and its receiver. It follows the group's
    // messages on do, undo and redo alike, and precedes the broadcast.
    auto g = manager->createGroup("Move", "moved", target);
    g->createMessage("a", target)->setValue("x", 1, 2);
    g->createMessage("b", target)->setValue("x", 3, 4);
    EXPECT_TRUE(take().empty()) << "nothing happens before the group is added";
    g->submit();
    EXPECT_EQ(take(), (std::vector<std::string>{"a:do=2", "b:do=4", "notify:moved", "changed:doGroup@1"}));
    // Undo walks the messages backwards and sends the old values: b gets 3 before a gets 1.
    manager->undoGroup();
    EXPECT_EQ(take(), (std::vector<std::string>{"b:undo=3", "a:undo=1", "notify:moved", "changed:undoGroup@0"}));
    manager->undoGroup();
    EXPECT_TRUE(take().empty()) << "undo at the bottom is silent";
    manager->redoGroup();
    EXPECT_EQ(take(), (std::vector<std::string>{"a:redo=2", "b:redo=4", "notify:moved", "changed:redoGroup@1"}));
    manager->redoGroup();
    EXPECT_TRUE(take().empty()) << "redo at the top is silent";
}

TEST_F(UndoManagerTest, AddingAfterUndosDeletesTheRedoTailNewestFirstLastMessageFirst) {
    add("A");
    auto b = manager->createGroup("B");
    b->createMessage("b1", target);
    b->createMessage("b2", target);
    manager->addGroup(b);
    add("C");
    // Two undos take the counter from 3 to 1, which leaves B and C as the redo tail.
    manager->undoGroup();
    manager->undoGroup();
    take();
    // The tail goes before D is done: C first, then B with b2 ahead of b1. The stack is then A and
    // D, hence the counter of 2. The messages of B carry no x, so their entries have no value.
    add("D");
    EXPECT_EQ(take(), (std::vector<std::string>{"C:deleteBackward=1", "b2:deleteBackward", "b1:deleteBackward",
                                                "D:do=1", "changed:doGroup@2"}));
    EXPECT_EQ(manager->get_groupStack().size(), 2u);
}

TEST_F(UndoManagerTest, PreSubmittedMessagesAreNotDoneAgainButUndoneAndRedone) {
    auto g = manager->createGroup("Paint", "painted", target);
    g->createMessage("p", target)->setValue("x", 0, 5);
    // Sends the do at once to the messages the group has so far. q is created afterwards and
    // therefore has to wait for addGroup.
    g->preSubmit();
    g->createMessage("q", target)->setValue("x", 0, 6);
    EXPECT_EQ(take(), (std::vector<std::string>{"p:do(pre)=5"}));
    manager->addGroup(g);
    EXPECT_EQ(take(), (std::vector<std::string>{"q:do=6", "notify:painted", "changed:doGroup@1"}));
    manager->undoGroup();
    manager->redoGroup();
    EXPECT_EQ(take(), (std::vector<std::string>{"q:undo=0", "p:undo=0", "notify:painted", "changed:undoGroup@0",
                                                "p:redo=5", "q:redo=6", "notify:painted", "changed:redoGroup@1"}));
}

TEST_F(UndoManagerTest, AGroupWhoseTargetRaisesIsTakenBackWhole) {
    // Builds a group whose first message has already been applied when the group is added, so a
    // rollback has to cover p as well as the messages done by addGroup.
    const auto paint = [&] {
        auto g = manager->createGroup("Paint", "painted", target);
        g->createMessage("p", target)->setValue("x", 0, 5);
        g->preSubmit();
        g->createMessage("a", target)->setValue("x", 0, 1);
        g->createMessage("b", target)->setValue("x", 0, 2);
        g->createMessage("c", target)->setValue("x", 0, 3);
        return g;
    };
    // A failed do: what was applied goes back, and the group is not offered for redo.
    target->failOn = "b:do";
    auto failed = paint();
    // Drops the "p:do(pre)=5" entry that paint() caused.
    take();
    EXPECT_THROW(manager->addGroup(failed), std::runtime_error);
    // b raised, so it is not undone; a and p are, in reverse order. Then the whole group is
    // deleted from the last message to the first, including c, which was never done.
    EXPECT_EQ(take(), (std::vector<std::string>{"a:do=1", "b:do=2", "a:undo=0", "p:undo=0", "c:deleteBackward=3",
                                                "b:deleteBackward=2", "a:deleteBackward=1", "p:deleteBackward=5"}));
    EXPECT_FALSE(manager->canUndo());
    EXPECT_FALSE(manager->canRedo());

    target->failOn.clear();
    manager->addGroup(paint());
    take();
    // One undo or redo on the stack left by the previous case, so the order of the cases matters:
    // the counter runs 1, 1, 0, 0, 1.
    struct Case {
        const char* failOn;
        void (NEBUndoManager::*step)();
        std::vector<std::string> log;
        int counterAfter;
    };
    // A failed step reverses the messages that had succeeded and leaves the counter alone. In the
    // first case c is undone, b raises, and c is redone; in the third, p, a and b are redone, c
    // raises, and b, a and p are undone. Neither sends the notification or the broadcast.
    const Case cases[] = {
        {"b:undo", &NEBUndoManager::undoGroup, {"c:undo=0", "b:undo=0", "c:redo=3"}, 1},
        {"",
         &NEBUndoManager::undoGroup,
         {"c:undo=0", "b:undo=0", "a:undo=0", "p:undo=0", "notify:painted", "changed:undoGroup@0"},
         0},
        {"c:redo",
         &NEBUndoManager::redoGroup,
         {"p:redo=5", "a:redo=1", "b:redo=2", "c:redo=3", "b:undo=0", "a:undo=0", "p:undo=0"},
         0},
        // Redo applies the group once, not its done half again.
        {"",
         &NEBUndoManager::redoGroup,
         {"p:redo=5", "a:redo=1", "b:redo=2", "c:redo=3", "notify:painted", "changed:redoGroup@1"},
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failOn);
        target->failOn = c.failOn;
        // Only a case that names a failing message expects the exception to come through the
        // manager to the caller.
        if (*c.failOn)
            EXPECT_THROW((manager.get()->*c.step)(), std::runtime_error);
        else
            (manager.get()->*c.step)();
        EXPECT_EQ(take(), c.log);
        EXPECT_EQ(manager->get_stackCounter(), c.counterAfter);
        // Unlike a failed do, a failed undo or redo keeps the group on the stack, so the step can
        // be tried again.
        EXPECT_EQ(manager->get_groupStack().size(), 1u);
    }
}

TEST_F(UndoManagerTest, ResetAndDeleteGroupSendDeletesWithoutBroadcasts) {
    add("A");
    add("B");
    add("C");
    manager->setSaveState();
    // Leaves C undone while A and B are done, so that reset has to handle both halves.
    manager->undoGroup();
    take();
    // The undone part is deleted backwards from the newest, then the done part forwards from the
    // oldest. Nothing is undone on the way.
    manager->reset();
    EXPECT_EQ(take(), (std::vector<std::string>{"C:deleteBackward=1", "A:deleteForward=1", "B:deleteForward=1"}))
        << "a deleted message answers its new value";
    EXPECT_TRUE(manager->get_groupStack().empty());
    EXPECT_EQ(manager->get_stackCounter(), 0);
    EXPECT_TRUE(manager->isSaveState()) << "the save mark went with the history";

    add("A");
    add("B");
    add("C");
    take();
    auto top = manager->get_groupStack().back();
    // Passing true shows up as deleteForward in the log. Here the counter drops from 3 to 2
    // together with the length.
    manager->deleteGroup(top, true);
    EXPECT_EQ(manager->get_stackCounter(), 2) << "deleting the top done group lowers the counter";
    // A lies below the counter; removing it leaves one group, so a counter of 2 would point past
    // the end.
    manager->deleteGroup(manager->get_groupStack().front(), true);
    EXPECT_EQ(manager->get_stackCounter(), 1) << "the counter is clamped to the length";
    manager->deleteGroup(top, true);
    EXPECT_EQ(take(), (std::vector<std::string>{"C:deleteForward=1", "A:deleteForward=1"}))
        << "a group no longer on the stack is not deleted twice";
}

TEST_F(UndoManagerTest, TheSaveMarkFollowsTheCounterButUndoDoesNotStopAtIt) {
    struct Step {
        const char* what;
        bool isSaveState;
        bool canUndo;
        bool canRedo;
    };
    add("A");
    add("B");
    add("C");
    manager->setSaveState();
    // The steps build on each other. The mark is first at 3 and the counter goes 3, 2, 3, 0; then
    // the mark moves to 0, and adding D deletes the redo tail and brings the counter to 1.
    const std::vector<std::pair<std::function<void()>, Step>> steps = {
        {[] {}, {"saved", true, true, false}},
        {[&] { manager->undoGroup(); }, {"one undo", false, true, true}},
        {[&] { manager->redoGroup(); }, {"redo to the mark", true, true, false}},
        {[&] {
             manager->undoGroup();
             manager->undoGroup();
             manager->undoGroup();
         },
         {"all undone", false, false, true}},
        {[&] { manager->setSaveState(); }, {"marked at 0", true, false, true}},
        {[&] { add("D"); }, {"new group after a save at 0", false, true, false}},
    };
    for (const auto& [action, expect] : steps) {
        action();
        EXPECT_EQ(manager->isSaveState(), expect.isSaveState) << expect.what;
        EXPECT_EQ(manager->canUndo(), expect.canUndo) << expect.what;
        EXPECT_EQ(manager->canRedo(), expect.canRedo) << expect.what;
    }
}

TEST_F(UndoManagerTest, EachManagerKeepsAtMostItsOwnLimit) {
    // After `added` groups, `kept` remain, and `trimmed` names the removed ones from the oldest
    // on: with a limit of 5 and 7 added, g0 and g1 go.
    struct Case {
        int maxUndos;
        int added;
        std::size_t kept;
        std::vector<std::string> trimmed;
    };
    const std::vector<Case> cases = {
        {20, 25, 20, {"g0", "g1", "g2", "g3", "g4"}},
        {5, 7, 5, {"g0", "g1"}},
        {5, 5, 5, {}},
        {1, 3, 1, {"g0", "g1"}},
    };
    auto other = NEBObject::create<NEBUndoManager>();
    EXPECT_EQ(other->get_maxUndos(), NEBUndoManager::DEFAULT_MAX_UNDOS);
    for (const auto& c : cases) {
        auto owner = NEBObject::create<NEBUndoManager>();
        // A limit equal to the default is not set, so that such a case runs on an unconfigured
        // manager.
        if (c.maxUndos != NEBUndoManager::DEFAULT_MAX_UNDOS) owner->set_maxUndos(c.maxUndos);
        for (int i = 0; i < c.added; ++i) owner->addGroup(group("g" + std::to_string(i), 0, 1, owner));
        std::vector<std::string> trimmed;
        // Only the trimming entries count. The filter also passes over the undo entries that the
        // previous case left in the log.
        for (const auto& entry : take()) {
            if (entry.ends_with(":deleteForward=1")) trimmed.push_back(entry.substr(0, entry.find(':')));
        }
        EXPECT_EQ(owner->get_groupStack().size(), c.kept) << c.maxUndos;
        EXPECT_EQ(trimmed, c.trimmed) << c.maxUndos;
        EXPECT_EQ(owner->isSaveState(), false) << "the history moved on from the start";
        // Runs as often as groups were added, which can be more than were kept; the surplus undos
        // at the bottom do nothing.
        for (int i = 0; i < c.added; ++i) owner->undoGroup();
        EXPECT_EQ(owner->isSaveState(), trimmed.empty()) << "a trimmed group may have been the saved state";
    }
    EXPECT_EQ(other->get_maxUndos(), NEBUndoManager::DEFAULT_MAX_UNDOS) << "limits are not shared";

    auto shrinking = NEBObject::create<NEBUndoManager>();
    for (int i = 0; i < 6; ++i) shrinking->addGroup(group("s", 0, 1, shrinking));
    shrinking->set_maxUndos(3);
    // The seventh group brings the stack from 6 to the limit of 3 in one go, so trimming is not
    // restricted to one group per add.
    shrinking->addGroup(group("s", 0, 1, shrinking));
    EXPECT_EQ(shrinking->get_groupStack().size(), 3u) << "a lowered limit trims down to it at the next add";
}

TEST_F(UndoManagerTest, TheUndoAndRedoCommandsTitleTheMenuItemAndRun) {
    auto item = NEBObject::create<TitledItem>();
    // With test set, the command only answers whether it could run and sets the item's title;
    // otherwise it runs. Propagation stops in either case, even when the answer is false.
    auto command = [&](const char* selector, bool test) {
        auto message = std::make_shared<NEBControlMessage>(selector, item, test);
        bool answer = manager->takeMessage(message);
        EXPECT_TRUE(message->get_stopPropagate());
        return answer;
    };
    EXPECT_FALSE(command(NEBUndoManager::SELECTOR_UNDO, true));
    EXPECT_EQ(item->title, "Can't Undo");
    EXPECT_FALSE(command(NEBUndoManager::SELECTOR_REDO, true));
    EXPECT_EQ(item->title, "Can't Redo");

    add("Set Position");
    EXPECT_TRUE(command(NEBUndoManager::SELECTOR_UNDO, true));
    EXPECT_EQ(item->title, "Undo Set Position");
    take();
    EXPECT_TRUE(command(NEBUndoManager::SELECTOR_UNDO, false));
    // A single undo down to 0 shows that the preceding test call left the stack alone.
    EXPECT_EQ(take(), (std::vector<std::string>{"Set Position:undo=0", "changed:undoGroup@0"}));
    EXPECT_TRUE(command(NEBUndoManager::SELECTOR_REDO, true));
    EXPECT_EQ(item->title, "Redo Set Position");
    EXPECT_TRUE(command(NEBUndoManager::SELECTOR_REDO, false));
    EXPECT_EQ(manager->get_stackCounter(), 1);
    // A selector the manager does not know is answered with false.
    EXPECT_FALSE(manager->takeMessage(std::make_shared<NEBControlMessage>("other", item, false)));
}

}  // namespace
}  // namespace neb
