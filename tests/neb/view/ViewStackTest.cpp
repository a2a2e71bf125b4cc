/*
 * Checks that a view stack shows one of its chapters at a time and that switching keeps its index,
 * target, transition and focus in step. A switch starts from a direct call or a control command,
 * resolves the chapter, and then hides the old one and shows the new one. A flag on the direct
 * call decides whether the target is told; for a command the sender decides it. Results are read
 * from the chapters' visibility, the current index and the input log.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "InputTestSupport.h"
#include "neb/view/NEBViewAlphaTransition.h"

namespace neb::test {
namespace {

using testing::ElementsAre;
using ViewStackTest = InputWorld;

std::vector<bool> visibility(const std::shared_ptr<NEBViewStack>& stack) {
    std::vector<bool> out;
    for (const auto& chapter : stack->get_subviews()) out.push_back(chapter->get_visible());
    return out;
}

TEST_F(ViewStackTest, CreationShowsExactlyOneChapter) {
    struct Case {
        const char* chapters;
        std::vector<bool> visible;
        int current;
    };
    // The first chapter not marked invisible is chosen, so hiding "a" gives index 1. If all are
    // marked invisible, the first is shown after all.
    const Case cases[] = {
        {R"(<view id="a"/><view id="b"/><view id="c"/>)", {true, false, false}, 0},
        {R"(<view id="a" visible="false"/><view id="b"/><view id="c"/>)", {false, true, false}, 1},
        {R"(<view id="a" visible="false"/><view id="b" visible="false"/>)", {true, false}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chapters);
        auto stack = build<NEBViewStack>(std::string("<viewStack>") + c.chapters + "</viewStack>");
        EXPECT_EQ(visibility(stack), c.visible);
        EXPECT_EQ(stack->get_currentChapterIndex(), c.current);
    }
    // A stack without chapters has index -1 and a null current view, which callers have to expect.
    auto empty = build<NEBViewStack>("<viewStack/>");
    EXPECT_EQ(empty->get_currentChapterIndex(), -1);
    EXPECT_FALSE(empty->get_currentChapterView());
}

// Holds a stack of three chapters next to "bar", its target, and "other", a sender that is not the
// target. Building may write to the input log, so SetUp clears it and the tests can compare the
// whole log.
class ViewStackSwitchTest : public ViewStackTest {
protected:
    void SetUp() override {
        holder = build<NEBView>(R"(
          <view width="300" height="300">
            <recordingView id="bar"/>
            <recordingView id="other"/>
            <viewStack id="stack" target="bar" width="200" height="100" enabled="false">
              <view id="first" width="200" height="100"/>
              <view id="second" width="200" height="100"/>
              <view id="third" width="50" height="50"/>
            </viewStack>
          </view>)");
        stack = find<NEBViewStack>(holder, "stack");
        inputLog().clear();
    }
    // Sends the stack a command as if from the named view; an empty id means no sender. With test
    // set, the message asks whether the command would be taken and must change nothing.
    bool command(const char* selector, const Value& value, const std::string& senderId, bool test = false) {
        auto sender = senderId.empty() ? nullptr : find(holder, senderId);
        auto message = std::make_shared<NEBControlMessage>(selector, sender, test);
        message->get_data().set("value", value);
        return stack->takeMessage(message);
    }
    std::shared_ptr<NEBView> holder;
    std::shared_ptr<NEBViewStack> stack;
};

TEST_F(ViewStackSwitchTest, SwitchingTellsTheTargetOnce) {
    ASSERT_EQ(stack->get_target(), find(holder, "bar"));
    EXPECT_FALSE(stack->get_enabled());
    stack->switchToView(Value(2), NEBViewStack::VIEWSTACK_DO_MSG_TARGET);
    EXPECT_EQ(visibility(stack), (std::vector<bool>{false, false, true}));
    EXPECT_EQ(stack->get_currentChapterIndex(), 2);
    // The value is 0 although chapter 2 was chosen, so the index has to be read from the stack and
    // not from this message.
    EXPECT_THAT(inputLog(), ElementsAre("bar control viwSwitched value 0 from stack"));
    auto third = find(holder, "third");
    EXPECT_EQ(third->get_width(), 200) << "a chapter of another size is sized to the stack";
    EXPECT_EQ(third->get_height(), 100);

    // Text given to switchToView is taken as a chapter's id, unlike the text in a switchView
    // command.
    stack->switchToView(Value("first"), NEBViewStack::VIEWSTACK_DONT_MSG_TARGET);
    EXPECT_EQ(stack->get_currentChapterIndex(), 0);
    EXPECT_EQ(inputLog().size(), 1u);
}

TEST_F(ViewStackSwitchTest, ReferencesThatMatchNothingSwitchNothing) {
    // The first reference does name a chapter, but the current one, so there is nothing to switch
    // and the target is not told. The others are outside 0 to 2, not a whole number, an unknown
    // id, null, or a view that is no chapter.
    const Value references[] = {
        Value(0), Value(-1), Value(3), Value(1.5), Value("nobody"), Value(nullptr), Value(find(holder, "bar"))};
    for (const Value& reference : references) {
        SCOPED_TRACE(reference.asString());
        stack->switchToView(reference, NEBViewStack::VIEWSTACK_DO_MSG_TARGET);
        EXPECT_EQ(stack->get_currentChapterIndex(), 0);
    }
    EXPECT_TRUE(inputLog().empty());
    // getChapter resolves a reference without switching to it, here from the chapter view itself.
    EXPECT_EQ(stack->getChapter(Value(find(holder, "second"))), find(holder, "second"));
}

TEST_F(ViewStackSwitchTest, CommandsAnswerTheTargetOnlyWhenItDidNotAsk) {
    EXPECT_TRUE(command("switchView", Value(1), "bar"));
    EXPECT_EQ(stack->get_currentChapterIndex(), 1);
    EXPECT_TRUE(inputLog().empty()) << "the target drove the switch itself";

    // A command converts its value to a number, so the text "2" means index 2.
    EXPECT_TRUE(command("switchView", Value("2"), "other"));
    EXPECT_EQ(stack->get_currentChapterIndex(), 2);
    EXPECT_THAT(inputLog(), ElementsAre("bar control viwSwitched value 0 from stack"));

    inputLog().clear();
    EXPECT_TRUE(command("switchView", Value(0), "other", true)) << "a test message only asks";
    EXPECT_EQ(stack->get_currentChapterIndex(), 2);
    EXPECT_TRUE(command("switchView", Value("no number"), "bar")) << "text that is no number gives chapter 0";
    EXPECT_EQ(stack->get_currentChapterIndex(), 0);

    // With no chapters there is nothing to switch to, so the stack answers that it would not take
    // the command.
    auto empty = build<NEBViewStack>("<viewStack/>");
    auto message = std::make_shared<NEBControlMessage>("switchView", nullptr, true);
    EXPECT_FALSE(empty->takeMessage(message));
}

TEST_F(ViewStackSwitchTest, NextChapterStepsRoundTheChapters) {
    std::vector<int> seen;
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(command("nextChapter", Value(), "bar"));
        seen.push_back(stack->get_currentChapterIndex());
    }
    // From chapter 0 the steps reach 1 and 2, and the next one wraps round to 0.
    EXPECT_THAT(seen, ElementsAre(1, 2, 0, 1));
}

TEST_F(ViewStackSwitchTest, TheNewChapterFadesInWithTheRegisteredTransition) {
    // The stack finds its transition by the registered name, so this resource must be loaded
    // before the switch.
    NEBResource::loadResource(aeris::XML::parse(
        R"(<resource><xmlResource id="transitions"><transitions>
             <alphaViewTransition transitionName="viewstacktransition" duration="100"/>
           </transitions></xmlResource></resource>)"));
    stack->switchToView(Value(1), NEBViewStack::VIEWSTACK_DONT_MSG_TARGET);
    auto second = find(holder, "second");
    const auto& running = NEBAnimationManager::get_instance()->get_transitionList();
    // The assertion has to stop the test here, because calling front() on an empty list is
    // undefined.
    ASSERT_EQ(running.size(), 1u);
    EXPECT_EQ(running.front()->get_group(), "second");
    EXPECT_EQ(running.front()->get_trigger(), second);
    // The chapter is made visible when the fade starts, not when it ends; at first only its alpha
    // of 0 hides it.
    EXPECT_TRUE(second->get_visible());
    EXPECT_EQ(second->get_alpha(), 0) << "fading in from nothing";
    loop_->advance(100);
    EXPECT_EQ(second->get_alpha(), 1);

    // Leaving a chapter cuts its running transition short.
    stack->switchToView(Value(0), NEBViewStack::VIEWSTACK_DONT_MSG_TARGET);
    stack->switchToView(Value(1), NEBViewStack::VIEWSTACK_DONT_MSG_TARGET);
    // Half of the 100 ms duration has passed, so the chapter is left in the middle of its fade.
    loop_->advance(50);
    stack->switchToView(Value(0), NEBViewStack::VIEWSTACK_DONT_MSG_TARGET);
    EXPECT_FALSE(second->get_visible());
    EXPECT_EQ(second->get_alpha(), 1) << "the cut transition restored the chapter's alpha";
    // A chapter left locked would be passed over by touch routing when it is shown again.
    EXPECT_FALSE(second->get_isLocked());
}

// On leaving a chapter the stack remembers the window's focus view in that chapter's data, and on
// return it focuses that view again if it is still inside the chapter.
TEST_F(ViewStackTest, EachChapterGetsItsFocusBack) {
    start(R"(
      <window id="doc" type="document" x="0" y="0" width="400" height="300">
        <viewStack id="stack" width="200" height="200">
          <view id="one" width="200" height="200"><recordingView id="field" focus="true"/></view>
          <view id="two" width="200" height="200"><recordingView id="other" focus="true"/></view>
        </viewStack>
      </window>)");
    auto doc = find<NEBWindow>(workspace, "doc");
    auto stack = find<NEBViewStack>(workspace, "stack");
    auto field = find(workspace, "field");
    doc->setFocusView(field);
    stack->switchToView(Value(1), NEBViewStack::VIEWSTACK_DONT_MSG_TARGET);
    // Focus moves to the second chapter first, so the check below can pass only if the switch
    // itself restores "field".
    doc->setFocusView(find(workspace, "other"));
    stack->switchToView(Value(0), NEBViewStack::VIEWSTACK_DONT_MSG_TARGET);
    EXPECT_EQ(doc->get_focusView(), field);

    // A remembered view that left its chapter meanwhile is not focused again.
    stack->switchToView(Value(1), NEBViewStack::VIEWSTACK_DONT_MSG_TARGET);
    doc->setFocusView(nullptr);
    field->removeFromSuperview();
    stack->switchToView(Value(0), NEBViewStack::VIEWSTACK_DONT_MSG_TARGET);
    EXPECT_FALSE(doc->get_focusView());
    // The remembered entry is cleared as well, so a later switch cannot bring the removed view
    // back.
    EXPECT_TRUE(find(workspace, "one")->get_data().get("viewStackFormerFocusView").isNull());
}

}  // namespace
}  // namespace neb::test
