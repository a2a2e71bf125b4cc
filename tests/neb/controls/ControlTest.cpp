/*
 * Checks what controls have in common: the enabled attribute, how a target is found and released,
 * and how messages are sent. A send goes from the control to its target, and RecordingTarget logs
 * it and keeps both the message object and a copy of its data. The copy matters because message
 * objects are pooled and used again. The last test covers a button created while no button theme
 * is registered.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ControlTestSupport.h"
#include "neb/core/NEBChainDispatcher.h"
#include "support/ErrorId.h"

namespace neb::test {
namespace {

using testing::ElementsAre;

class ControlTest : public ControlWorld {};

TEST_F(ControlTest, OnlyTheTextTrueEnables) {
    // The comparison is exact and respects case: without the attribute a control is enabled, and a
    // value other than true, such as TRUE or 1, disables it.
    const struct {
        const char* attribute;
        bool enabled;
    } cases[] = {{"", true},
                 {" enabled=\"true\"", true},
                 {" enabled=\"TRUE\"", false},
                 {" enabled=\"1\"", false},
                 {" enabled=\"yes\"", false}};
    for (const auto& c : cases) {
        auto control = build<NEBControl>(std::string("<control") + c.attribute + "/>");
        EXPECT_EQ(control->get_enabled(), c.enabled) << c.attribute;
        // Focus needs both this flag and an enabled control, so with the flag set the result
        // depends on enabled alone.
        control->set_canHaveFocus(true);
        EXPECT_EQ(control->focusEnabled(), c.enabled) << c.attribute;
        EXPECT_FALSE(control->get_isContainer());
    }
}

TEST_F(ControlTest, TargetsResolveInTheTreeAfterItIsBuilt) {
    // The control stands before its target, so the id cannot be resolved while the control itself
    // is being read. The width of 5 tells the two targets apart, which the log could not do as
    // both write t.
    startWith(R"(
      <control id="early" selector="s1" target="t"/>
      <recordingTarget id="t"/>
      <recordingTarget id="t" width="5"/>
      <control id="lonely" selector="s2"/>)");
    auto early = object<NEBControl>("early");
    ASSERT_TRUE(early->get_target());
    // Of two objects with the id, the later one in the document.
    EXPECT_EQ(std::dynamic_pointer_cast<NEBView>(early->get_target())->get_width(), 5);
    EXPECT_TRUE(early->sendMessage());
    EXPECT_THAT(inputLog(), ElementsAre("t s1 controlStateNone value 0"));

    auto lonely = object<NEBControl>("lonely");
    // Without a target attribute there is no target, and sending returns false instead of failing.
    EXPECT_EQ(lonely->get_target(), nullptr);
    EXPECT_FALSE(lonely->sendMessage());
    EXPECT_FALSE(lonely->sendCommitMessage());
}

TEST_F(ControlTest, ATargetSetBeforePostCreateIsReplaced) {
    auto control = build<NEBControl>(R"(<control selector="s"/>)");
    auto target = NEBObject::create<RecordingTarget>();
    control->set_target(target);
    // Looks the target up again from the markup. There is no target attribute, so the result is
    // null and overwrites the object set by hand; a target set in code has to be set after this
    // call.
    control->postCreate();
    EXPECT_EQ(control->get_target(), nullptr);
}

// A target that owns its control (a panel, a dispatcher) must not be kept alive by it
// once the view is deleted.
TEST_F(ControlTest, ADeletedControlLetsGoOfItsTarget) {
    struct Owner : RecordingTarget {
        std::shared_ptr<NEBControl> control;
    };
    // Watches the owner without keeping it alive, so expired tells whether the last shared pointer
    // is gone.
    std::weak_ptr<Owner> watch;
    {
        auto control = build<NEBControl>(R"(<control selector="s"/>)");
        auto owner = NEBObject::create<Owner>();
        owner->control = control;
        control->set_target(owner);
        watch = owner;
        // Breaks the circle of shared pointers, owner to control and control to target. Without it
        // both would survive the end of the block.
        control->deleteView();
        EXPECT_FALSE(control->sendMessage());
    }
    EXPECT_TRUE(watch.expired());
}

TEST_F(ControlTest, StateSendersSetTheTestFlagExceptForCommit) {
    startWith(R"(<control id="c" selector="sel" target="t"/><recordingTarget id="t"/>)");
    auto control = object<NEBControl>("c");
    control->sendStartMessage();
    control->sendCurrentMessage();
    control->sendEndMessage();
    control->sendCommitMessage();
    // A plain send has the state controlStateNone and is marked as a test only because of the
    // argument; commit carries no mark.
    control->sendMessage(true);
    EXPECT_THAT(inputLog(), ElementsAre("t sel controlStateStart test value 0",
                                        "t sel controlStateCurrent test value 0", "t sel controlStateEnd test value 0",
                                        "t sel controlStateCommit value 0", "t sel controlStateNone test value 0"));
    EXPECT_EQ(object<RecordingTarget>("t")->data.back().get("selector").asString(), "sel");
}

TEST_F(ControlTest, ANestedSendGetsItsOwnMessageAndThePoolComesBack) {
    startWith(R"(<control id="outer" selector="a" target="t"/><control id="inner" selector="b" target="t"/>
                 <recordingTarget id="t"/>)");
    auto outer = object<NEBControl>("outer");
    auto inner = object<NEBControl>("inner");
    auto target = object<RecordingTarget>("t");
    // The inner send reaches the same target and calls onMessage again; the flag ends the
    // recursion after one level.
    bool nested = false;
    target->onMessage = [&] {
        if (nested) return;
        nested = true;
        inner->sendMessage();
    };
    outer->sendMessage();
    // The third send should run without the callback, which also refers to locals of this test.
    target->onMessage = nullptr;
    ASSERT_EQ(target->messages.size(), 2u);
    // While the target handles the outer message, that object is in use, so the inner send must
    // get another. Sharing one would change the selector from a to b under the outer handler.
    EXPECT_NE(target->messages[0], target->messages[1]);
    EXPECT_EQ(target->messages[0]->get_selector(), "a") << "the outer message stays intact";
    inner->sendMessage();
    EXPECT_EQ(target->messages[2], target->messages[0]) << "the pooled message is free again";
}

TEST_F(ControlTest, TargetChainReachesTheResponderChain) {
    // No object in the markup has the id targetChain; the word is resolved to the shared chain
    // dispatcher.
    startWith(R"(<control id="c" selector="fromChain" target="targetChain"/>)");
    auto control = object<NEBControl>("c");
    EXPECT_EQ(control->get_target(), NEBChainDispatcher::get_instance());
    // Nobody on the chain handles the selector; the send still reaches the workspace.
    EXPECT_FALSE(control->sendMessage());
}

TEST_F(ControlTest, AButtonWithoutAThemeFailsNamingItself) {
    // The fixture's constructor has already created a button theme, so the registration must be
    // undone before a button is created.
    NEBButtonTheme::resetClassState();
    // Creating the button directly gives the null reference error; building it from markup, as
    // below, must also name the missing theme and the button's id.
    EXPECT_THROWS_ERROR_ID(NEBObject::create<NEBButton>(), aeris::TypeError, aeris::errorIds::NULL_REFERENCE);
    try {
        NEBCoreUtils::createObjectTree(aeris::XML::parse(R"(<button id="lost"/>)"));
        // Reached when nothing was thrown; without this line the test would pass with no check
        // made.
        ADD_FAILURE() << "built without a theme";
    } catch (const aeris::Error& error) {
        EXPECT_THAT(error.what(), testing::HasSubstr("button theme"));
        EXPECT_THAT(error.what(), testing::HasSubstr("lost"));
    }
}

}  // namespace
}  // namespace neb::test
