/*
 * Drives buttons and radio groups with mouse and touch input and checks what reaches the theme and
 * the target. Tests of input start a document through startButtons or startWith, send events to
 * the stage and compare the shared inputLog, in which theme refreshes and target messages stand in
 * the order they happened. Starting a document clears that log, so the expected lines begin with
 * the first event. Tests of plain properties build a button from markup without starting a
 * document.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ControlTestSupport.h"

namespace neb::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// Buttons 40 x 20 in a row at y 20: "a" at x 20, "b" at 80, "c" at 140; the target "t".
class ButtonTest : public ControlWorld {
protected:
    // The text in a lands inside the button's own tag, while more holds whole sibling elements.
    // The target comes after the button in the markup, which works because target ids are resolved
    // once the tree is built.
    void startButtons(const std::string& a, const std::string& more = "") {
        startWith("<button id=\"a\" x=\"20\" y=\"20\" width=\"40\" height=\"20\" target=\"t\" selector=\"hit\" " + a +
                  "/>" + more + "<recordingTarget id=\"t\" x=\"0\" y=\"300\" width=\"10\" height=\"10\"/>");
    }
    // Messages of the target only.
    static std::vector<std::string> messages() {
        // The blank in the prefix matters: theme lines start with t as well, and "t " is what
        // separates "t hit ..." from "theme refresh a". Searching backwards from position 0 can
        // match at the start of the line alone.
        std::vector<std::string> out;
        for (const auto& line : inputLog())
            if (line.rfind("t ", 0) == 0) out.push_back(line);
        return out;
    }
};

TEST_F(ButtonTest, AClickRedrawsPressedAndReleasedThenReports) {
    startButtons("");
    stage->mouseDown(30, 30);
    stage->mouseMove(35, 32);  // staying inside redraws nothing
    stage->mouseUp(35, 32);
    // The order is part of the check: the button is redrawn as released before the target hears of
    // the click. A plain push button reports the value false.
    EXPECT_THAT(inputLog(),
                ElementsAre("theme refresh a pressed", "theme refresh a", "t hit controlStateNone value false"));
}

TEST_F(ButtonTest, DraggingOutAndBackDecidesTheClick) {
    // Leaving redraws the button as released and coming back redraws it as pressed. A release
    // outside adds one more refresh but no message. With x 20 and width 40 the button covers x 20
    // to 59, so 60 is already out; with y 20 and height 20 the last row is 39.
    const struct {
        const char* name;
        std::vector<std::pair<double, double>> moves;
        std::vector<std::string> expected;
    } cases[] = {
        {"out and released outside", {{100, 30}}, {"theme refresh a pressed", "theme refresh a", "theme refresh a"}},
        {"out and back",
         {{100, 30}, {30, 30}},
         {"theme refresh a pressed", "theme refresh a", "theme refresh a pressed", "theme refresh a",
          "t hit controlStateNone value false"}},
        // The right and bottom edges are outside.
        {"onto the right edge", {{60, 30}}, {"theme refresh a pressed", "theme refresh a", "theme refresh a"}},
        {"onto the last column",
         {{59, 39}},
         {"theme refresh a pressed", "theme refresh a", "t hit controlStateNone value false"}},
    };
    startButtons("");
    for (const auto& c : cases) {
        // One button serves all the cases, so the lines of the previous case must go before the
        // next press.
        inputLog().clear();
        stage->mouseDown(30, 30);
        for (const auto& [x, y] : c.moves) stage->mouseMove(x, y);
        // The release happens where the last move ended, so each case needs at least one move.
        const auto last = c.moves.back();
        stage->mouseUp(last.first, last.second);
        EXPECT_EQ(inputLog(), c.expected) << c.name;
    }
}

TEST_F(ButtonTest, AContinuingButtonRepeatsWhileHeldInside) {
    startButtons("continues=\"true\"");
    stage->mouseDown(30, 30);
    loop_->advance(500);
    EXPECT_THAT(messages(), IsEmpty());
    loop_->advance(550);  // 1,050 ms: ticks at 600, 700, 800, 900 and 1,000
    stage->mouseUp(30, 30);
    // Five messages for five ticks also shows that the release of a continuing button adds none of
    // its own.
    EXPECT_EQ(messages(), std::vector<std::string>(5, "t hit controlStateNone value false"));

    // Out between two ticks: silent until the pointer is back.
    inputLog().clear();
    stage->mouseDown(30, 30);
    loop_->advance(650);  // one tick
    stage->mouseMove(200, 30);
    // Times count from the second press: the tick at 600 reports, those at 700 and 800 fall
    // outside and are silent, and the one at 900 reports again. The timer thus keeps its rhythm
    // while the pointer is away, which gives two messages.
    loop_->advance(200);  // two ticks outside
    stage->mouseMove(30, 30);
    loop_->advance(100);  // one more inside
    stage->mouseUp(30, 30);
    EXPECT_EQ(messages().size(), 2u);
}

TEST_F(ButtonTest, TogglingFollowsTheType) {
    // The types checkBox and radio toggle whatever the attribute says, even with toggles="false".
    // For push the attribute decides, and without it the button does not toggle.
    const struct {
        const char* attributes;
        bool toggles;
    } cases[] = {{"type=\"checkBox\" toggles=\"false\"", true},
                 {"type=\"radio\"", true},
                 {"type=\"push\" toggles=\"true\"", true},
                 {"type=\"push\"", false},
                 {"type=\"tool\"", false}};
    for (const auto& c : cases) {
        auto button = build<NEBButton>(std::string("<button ") + c.attributes + "/>");
        EXPECT_EQ(button->get_toggles(), c.toggles) << c.attributes;
    }
    startButtons("type=\"checkBox\"");
    stage->mouseDown(30, 30);
    stage->mouseUp(30, 30);
    stage->mouseDown(30, 30);
    stage->mouseUp(30, 30);
    // The value is the state after the click: the first click selects the box, the second clears
    // it.
    EXPECT_THAT(messages(), ElementsAre("t hit controlStateNone value true", "t hit controlStateNone value false"));
}

TEST_F(ButtonTest, ToolAndHoverButtonsGetHoverCalls) {
    // Button b has no type and serves as the contrast: the pointer crosses it, yet it adds no line
    // to the log.
    startButtons("type=\"tool\"", R"(<button id="b" x="80" y="20" width="40" height="20"/>
        <hoverButton id="c" x="140" y="20" width="40" height="20" type="checkBox"/>)");
    auto hover = object<NEBHoverButton>("c");
    // The markup asks for checkBox, but a hover button reports the type tool and still toggles.
    EXPECT_EQ(hover->get_type(), "tool");
    EXPECT_TRUE(hover->get_toggles());
    EXPECT_FALSE(hover->get_wantsFrame());
    stage->mouseMove(30, 30);
    stage->mouseMove(90, 30);
    stage->mouseMove(150, 30);
    // The frame is wanted while the pointer is over the button; before the pointer arrived it was
    // not.
    EXPECT_TRUE(hover->get_wantsFrame());
    stage->mouseMove(300, 300);
    EXPECT_THAT(inputLog(), ElementsAre("theme refresh a", "theme refresh a", "theme refresh c", "theme refresh c",
                                        "theme refresh c", "theme refresh c"));
}

TEST_F(ButtonTest, ADisabledButtonIgnoresThePointer) {
    // A checkBox is used so that a click getting through would show twice, in the log and in the
    // selected state.
    startButtons("enabled=\"false\" type=\"checkBox\"");
    stage->mouseDown(30, 30);
    stage->mouseUp(30, 30);
    auto button = object<NEBButton>("a");
    EXPECT_THAT(inputLog(), IsEmpty());
    EXPECT_FALSE(button->get_selected());
}

TEST_F(ButtonTest, AClickClearsTheMixedLookBeforeReporting) {
    startButtons("");
    auto button = object<NEBButton>("a");
    button->set_multiState(true);
    // Starts as true so that the test also fails when no message arrives and the callback never
    // runs.
    bool mixedWhenReported = true;
    object<RecordingTarget>("t")->onMessage = [&] { mixedWhenReported = button->get_multiState(); };
    stage->mouseDown(30, 30);
    stage->mouseUp(30, 30);
    EXPECT_FALSE(mixedWhenReported);
}

TEST_F(ButtonTest, ATouchClicksLikeTheMouse) {
    startButtons("");
    stage->touchBegin(1, 30, 30);
    stage->touchEnd(1, 30, 30);
    // Exactly one message is expected: a touch must not count a second time as a mouse click.
    EXPECT_THAT(messages(), ElementsAre("t hit controlStateNone value false"));
}

TEST_F(ButtonTest, MinimumWidthIsNeverBelowTheDefault) {
    auto button = build<NEBButton>(R"(<button title="OK"/>)");
    // The theme is asked at the time of the call, so changing minWidth after the button is built
    // takes effect. A theme width of 1 gives way to the default, while 60 is returned as it is.
    buttonTheme->minWidth = 1;
    EXPECT_EQ(button->calcMinWidth(), button->get_defMinWidth());
    buttonTheme->minWidth = 60;
    EXPECT_EQ(button->calcMinWidth(), 60);
}

// Three radio buttons of group "g" at x 20, 80, 140.
constexpr const char* kRadioMarkup = R"(
    <radioGroup id="g" selector="pick" target="t" %GROUP%/>
    <button id="r0" x="20" y="20" width="40" height="20" type="radio" radioGroup="g" selected="true" selector="own" target="t"/>
    <button id="r1" x="80" y="20" width="40" height="20" type="radio" radioGroup="g" selector="own" target="t"/>
    <button id="r2" x="140" y="20" width="40" height="20" type="radio" radioGroup="g" selector="own" target="t"/>
    <recordingTarget id="t" x="0" y="300" width="10" height="10"/>)";

// Puts the attributes in place of the seven characters of %GROUP%. An empty text just removes the
// marker. If the marker were gone from the markup, replace would throw std::out_of_range.
std::string radioMarkup(const std::string& groupAttributes) {
    std::string markup = kRadioMarkup;
    markup.replace(markup.find("%GROUP%"), 7, groupAttributes);
    return markup;
}

TEST_F(ButtonTest, ARadioGroupSelectsTheClickedButtonAndReportsItsIndex) {
    startWith(radioMarkup("selectedItem=\"2\""));
    auto r0 = object<NEBButton>("r0");
    auto group = r0->get_radioGroup();
    // Stops the test here when there is no group, as the following lines dereference it.
    ASSERT_TRUE(group);
    ASSERT_EQ(group->get_buttonList().size(), 3u);
    EXPECT_EQ(group->get_buttonList()[1], object<NEBButton>("r1")) << "the list is in document order";
    // The group's selectedItem is not applied until a click or updateButtons.
    EXPECT_TRUE(r0->get_selected());
    EXPECT_FALSE(object<NEBButton>("r2")->get_selected());

    stage->mouseDown(90, 30);
    stage->mouseUp(90, 30);
    // The clicked button redraws as pressed and then as selected; after that the group refreshes
    // its three buttons in list order and reports index 1. The message carries the group's
    // selector pick, and the buttons' selector own does not appear although they have the same
    // target.
    EXPECT_THAT(inputLog(),
                ElementsAre("theme refresh r1 pressed", "theme refresh r1 selected", "theme refresh r0",
                            "theme refresh r1 selected", "theme refresh r2", "t pick controlStateNone value 1"));
    EXPECT_EQ(group->get_selectedItem(), 1);

    // Code changes nothing until updateButtons.
    group->set_enabled(false);
    group->set_selectedItem(0);
    EXPECT_TRUE(object<NEBButton>("r1")->get_enabled());
    // Applies both pending changes at once: item 0 becomes selected and the buttons take over the
    // group's disabled state.
    group->updateButtons();
    EXPECT_TRUE(r0->get_selected());
    EXPECT_FALSE(object<NEBButton>("r1")->get_enabled());
}

TEST_F(ButtonTest, ADisabledGroupDisablesItsButtons) {
    startWith(radioMarkup("enabled=\"false\""));
    // Unlike selectedItem, the group's enabled attribute reaches the buttons at start, without a
    // call to updateButtons.
    EXPECT_FALSE(object<NEBButton>("r1")->get_enabled());
    stage->mouseDown(90, 30);
    stage->mouseUp(90, 30);
    EXPECT_THAT(inputLog(), IsEmpty());
}

TEST_F(ButtonTest, AGroupNameThatIsNoGroupLeavesTheButtonOnItsOwn) {
    // The id t exists but belongs to the recording target, so the lookup finds an object of the
    // wrong kind. The button then reports with its own selector and target.
    startButtons("radioGroup=\"t\"");
    EXPECT_EQ(object<NEBButton>("a")->get_radioGroup(), nullptr);
    stage->mouseDown(30, 30);
    stage->mouseUp(30, 30);
    EXPECT_THAT(messages(), ElementsAre("t hit controlStateNone value false"));
}

}  // namespace
}  // namespace neb::test
