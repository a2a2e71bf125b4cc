// The touch text entry: the native entry's view port at zoom 2, the skin per style, the
// messages it sends for typing, focus, return and the clear button, a password setting
// that reaches a shown entry, and the entry off the stage while hidden or in a transition.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "aeris/artwork/MovieClip.h"
#include "aeris/display/Keyboard.h"
#include "aeris/text/TextField.h"
#include "aeris/text/TextInput.h"
#include "aeris/window/StageText.h"
#include "neb/application/NEBFramework.h"
#include "neb/core/NEBCoreUtils.h"
#include "ui/PanelTestSupport.h"
#include "ui/QKTextField.h"

namespace ui::test {
namespace {

using ::testing::ElementsAre;

// Builds touch text entries from markup on the test stage and compares the geometry, skin,
// messages and stage membership of their native entries with worked-out values. The hooks for zoom
// and operating system read members of the fixture, so a test changes the surroundings by plain
// assignment. field() gives back an entry that is placed, wired to the logging target and drawn,
// and keeps it so that the destructor can delete its view. The log is shared by a whole test, so a
// test clears it before a step whose exact messages matter.
class TextFieldTest : public PanelWorld {
protected:
    TextFieldTest() {
        // The skin's clip is registered before field() builds an entry, because part() later looks
        // for the clip's children in the entry's theme data.
        neb::NEBResource::loadResource(aeris::XML::parse(
            "<resource><imageResource id='mediaTextField' className='mediaTextField'/></resource>"));
        // The lambda captures this and reads the member at every call, so a change in the middle
        // of a test also reaches fields that already exist.
        utils::QKRuntime::hooks().zoomFactor = [this] { return zoom; };
        utils::QKRuntime::hooks().os = [this] { return os; };
    }
    ~TextFieldTest() override {
        for (const auto& f : fields) f->deleteView();
    }

    // The attributes go into the markup as written, after the common ones. The field joins the
    // main view and moves to 50, 60 before it is drawn, and the tests count their expected stage
    // positions from there.
    std::shared_ptr<QKTextField> field(const std::string& id = "name", const std::string& attributes = "",
                                       double height = 40) {
        auto f = std::dynamic_pointer_cast<QKTextField>(neb::NEBCoreUtils::createObjectTree(
            aeris::XML::parse("<qktextfield id='" + id + "' width='200' height='" + num(height) +
                              "' selector='typed' " + attributes + "/>")));
        f->set_target(to);
        mainView->addSubview(f);
        f->moveTo(50, 60);
        f->refreshGraphics();
        fields.push_back(f);
        return f;
    }
    // The name must be that of a movie clip in the skin: anything else makes the cast give null,
    // and the callers use the result directly.
    static std::shared_ptr<aeris::MovieClip> part(const std::shared_ptr<QKTextField>& f, const char* name) {
        auto clip = f->get_themeData().get("clip").asObject<aeris::MovieClip>();
        return std::dynamic_pointer_cast<aeris::MovieClip>(clip->getChildByName(name));
    }
    static double clearWidth(const std::shared_ptr<QKTextField>& f) { return part(f, "clear")->width(); }
    void type(const std::string& text) { aeris::sendTextInput(stage, text); }

    double zoom = 2;
    std::string os = neb::NEBFramework::OS_LINUX;
    std::shared_ptr<LogTarget> to = target("target");
    std::vector<std::shared_ptr<QKTextField>> fields;
};

// Position and size follow different rules: x and y are offsets in stage units, while width and
// height are interface units times the zoom. At zoom 2 the field at 50, 60 has its one-line port
// at 60, 67 and a port height of 40 * 2 = 80.
TEST_F(TextFieldTest, TheViewPortCentresOneLineAndLeavesTheClearButtonFree) {
    struct Case {
        const char* what;
        const char* attributes;
        const char* os;
        double y;
        double room;  // interface units left free at the right, -1: the clear clip's width + 1
        // A factor, not a length: 1 adds the clear clip's width less 10 to the port, 0 adds
        // nothing.
        double iosGrowth;
    } cases[] = {
        {"single line", "", neb::NEBFramework::OS_LINUX, 7, -1, 0},
        {"multi-line", "multiline='true'", neb::NEBFramework::OS_LINUX, 3, -1, 0},
        {"no clear button", "canDeleteText='false'", neb::NEBFramework::OS_LINUX, 7, 3, 0},
        {"single line on the device", "", neb::NEBFramework::OS_IOS, 7, -1, 1},
        {"multi-line on the device", "multiline='true'", neb::NEBFramework::OS_IOS, 3, -1, 0},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Set before the field is built, so that the entry is laid out for this case's system from
        // the start.
        os = c.os;
        auto f = field("f" + std::to_string(n++), c.attributes);
        auto entry = f->get_stageText();
        EXPECT_EQ(entry->fontSize(), 46) << c.what;
        const aeris::Rectangle port = entry->viewPort();
        const double room = c.room < 0 ? clearWidth(f) + QKTextField::BLACK_BORDER : c.room;
        EXPECT_DOUBLE_EQ(port.x, 50 + 10) << c.what;
        EXPECT_DOUBLE_EQ(port.y, 60 + c.y) << c.what;
        // Without a clear button this is (200 - 3) * 2 = 394. For one line on the device the clear
        // clip's width cancels out: 200 - (clear + 1) + (clear - 10) = 189, times 2 is 378.
        EXPECT_DOUBLE_EQ(port.width, (200 - room) * zoom + c.iosGrowth * (clearWidth(f) - 10) * zoom) << c.what;
        EXPECT_DOUBLE_EQ(port.height, 40 * zoom) << c.what;
        // No refreshGraphics() follows: the move by itself has to carry the port along, from 50 +
        // 10 to 70 + 10.
        f->moveTo(70, 90);
        EXPECT_DOUBLE_EQ(entry->viewPort().x, 80) << c.what << ": the port follows the field";
    }
}

TEST_F(TextFieldTest, TheSkinShowsEachStyleFocusedAndNot) {
    // The text light in every one: each ground the skin draws is dark.
    struct Case {
        const char* id;
        bool hideBackground;
        bool focused;
        bool focus, focusGrey, clear, clearGrey;
        // The blue style uses both special values: hidden without focus, frame 2 with it.
        int normal;  // 0 hidden, else the frame shown
    } cases[] = {
        {"plain", true, false, false, false, false, false, 1},
        {"plain", true, true, true, false, true, false, 1},
        {"plain", false, false, true, false, false, false, 1},
        {"qkgreyField", true, false, false, false, false, false, 1},
        {"qkgreyField", true, true, false, true, false, true, 1},
        {"qkblueField", true, false, true, false, false, false, 0},
        {"qkblueField", true, true, true, false, true, false, 2},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string what = std::string(c.id) + (c.focused ? " focused" : "") + (c.hideBackground ? "" : " back");
        // The number keeps the ids apart, and the styles still differ by the part before it:
        // qkgreyField3 is drawn grey.
        auto f = field(c.id + std::to_string(n++));
        f->set_hideBackground(c.hideBackground);
        // Text is there in every case, so whether a clear clip shows depends on focus alone and
        // not on an empty field.
        f->set_text("abc");
        if (c.focused) f->assignFocus();
        f->refreshGraphics();
        // Focus and clear come in a normal and a grey version. The grey style lights the grey pair
        // when focused, the others the normal pair, so all four are checked to catch both versions
        // showing together.
        EXPECT_EQ(part(f, "focus")->visible(), c.focus) << what;
        EXPECT_EQ(part(f, "focusGrey")->visible(), c.focusGrey) << what;
        EXPECT_EQ(part(f, "clear")->visible(), c.clear) << what;
        EXPECT_EQ(part(f, "clearGrey")->visible(), c.clearGrey) << what;
        EXPECT_EQ(part(f, "normal")->visible() ? part(f, "normal")->currentFrame() : 0, c.normal) << what;
        EXPECT_EQ(f->get_stageText()->color(), 0xFFFFFFu) << what;
        f->set_visible(false);  // the next field takes the focus
    }
}

// Starts from a field where one condition is missing, completes it, then breaks one condition at a
// time. The system is put back before the focus is taken away, so each refusal has a single cause.
TEST_F(TextFieldTest, TheClearButtonHidesWithoutTextFocusOrPermissionAndOnTheDeviceForOneLine) {
    auto f = field();
    f->assignFocus();
    EXPECT_FALSE(f->clearButtonShouldBeVisible()) << "empty";
    f->set_text("x");
    EXPECT_TRUE(f->clearButtonShouldBeVisible());
    // The same field answers differently at once, because the rule asks the hook again and keeps
    // no earlier answer.
    os = neb::NEBFramework::OS_IOS;
    EXPECT_FALSE(f->clearButtonShouldBeVisible()) << "one line on the device";
    os = neb::NEBFramework::OS_LINUX;
    stage->setFocus(nullptr);
    EXPECT_FALSE(f->clearButtonShouldBeVisible()) << "unfocused";
    auto g = field("g", "canDeleteText='false'");
    g->set_text("x");
    g->assignFocus();
    EXPECT_FALSE(g->clearButtonShouldBeVisible()) << "may not delete";
}

// The exact list also fixes the counts: two letters sent as one input give one typed message, and
// losing the focus comes last.
TEST_F(TextFieldTest, TypingFocusAndReturnReachTheTarget) {
    auto f = field();
    auto entry = f->get_stageText();
    stage->setFocus(entry->field());
    type("ab");
    stage->keyDown(aeris::Keyboard::ENTER, 13);
    stage->setFocus(nullptr);
    EXPECT_THAT(log, ElementsAre("target:clickIn", "target:typed", "target:changeReturn", "target:clickOut"));
    EXPECT_EQ(f->get_text(), "ab");

    log.clear();
    f->set_enabled(false);
    // Setting the text from code sends no message, as the list below shows: it holds nothing but
    // the return key.
    f->set_text("");
    stage->setFocus(entry->field());
    type("c");
    stage->keyDown(aeris::Keyboard::ENTER, 13);
    EXPECT_THAT(log, ElementsAre("target:changeReturn")) << "a disabled field only reports the return key";
    EXPECT_EQ(f->get_text(), "") << "and takes no typing";
}

// Touches are given in the field's own coordinates and as a press and release at one point, so
// start, current and previous point are the same.
TEST_F(TextFieldTest, OnlyAShownClearButtonClearsAndRefocusesUnlessTheTargetSkips) {
    auto f = field();
    f->set_text("secret");
    // The middle of the clear clip, which ends 1 unit before the right edge of the 200 wide field.
    const double clearX = 200 - clearWidth(f) / 2 - 1;
    // Hidden (not focused): a touch where it would be leaves the text alone.
    f->startMouseTracking({clearX, 20}, nullptr);
    f->endMouseTracking({clearX, 20}, {clearX, 20}, {clearX, 20}, nullptr);
    EXPECT_EQ(f->get_text(), "secret");
    EXPECT_TRUE(log.empty());

    f->assignFocus();
    ASSERT_TRUE(f->clearButtonIsBeVisible());
    // Drops what taking the focus has sent, so that the clickIn expected below comes from the
    // refocus after the hit.
    log.clear();
    f->startMouseTracking({clearX, 20}, nullptr);
    f->endMouseTracking({clearX, 20}, {clearX, 20}, {clearX, 20}, nullptr);
    EXPECT_EQ(f->get_text(), "");
    // The refocus comes after clearHitEnd, which leaves the target time to forbid it while it
    // handles the hit.
    EXPECT_THAT(log, ElementsAre("target:clearHitStart", "target:clearHitEnd", "target:clickIn"));
    EXPECT_TRUE(f->get_stageText()->hasFocus());

    // A touch on the text itself is no clear hit.
    f->set_text("again");
    // The hit before emptied the field. Drawing it again with its new text brings the skin up to
    // date before the next touches.
    f->refreshGraphics();
    log.clear();
    f->startMouseTracking({20, 20}, nullptr);
    f->endMouseTracking({20, 20}, {20, 20}, {20, 20}, nullptr);
    EXPECT_TRUE(log.empty());

    // The target keeps the focus away while handling the hit.
    f->startMouseTracking({clearX, 20}, nullptr);
    // Set between press and release, in place of a target that sets it from its handler. The text
    // is still cleared; what is missing from the log is the clickIn.
    f->set_skipRefocus(true);
    f->endMouseTracking({clearX, 20}, {clearX, 20}, {clearX, 20}, nullptr);
    EXPECT_THAT(log, ElementsAre("target:clearHitStart", "target:clearHitEnd"));
    EXPECT_EQ(f->get_text(), "");
}

TEST_F(TextFieldTest, APasswordSetLaterReachesTheShownEntryAtOnce) {
    auto f = field();
    f->set_text("hunter2");
    // Shows that the entry starts out readable, so the check after the change cannot pass by
    // itself.
    ASSERT_FALSE(f->get_stageText()->field()->displayAsPassword());
    f->set_displayAsPassword(true);
    EXPECT_TRUE(f->get_stageText()->field()->displayAsPassword());
    // The same setting from the markup, which is there before the entry is first shown.
    auto g = field("g", "displayAsPassword='true'");
    EXPECT_TRUE(g->get_stageText()->displayAsPassword());
}

// Visibility and transition each keep the entry off the stage, and it returns when neither does.
// The second half follows the current field, which is shared by all fields and not kept per field.
TEST_F(TextFieldTest, TheEntryLeavesTheStageWhileHiddenOrInATransition) {
    auto a = field("a");
    auto entry = a->get_stageText();
    EXPECT_EQ(entry->stage(), stage);
    a->set_visible(false);
    EXPECT_EQ(entry->stage(), nullptr);
    a->set_visible(true);
    EXPECT_EQ(entry->stage(), stage);

    auto starts = std::make_shared<neb::NEBControlMessage>(QKBaseContainerView::SELECTOR_TRANSITION_STARTS, nullptr,
                                                           false);
    auto ended = std::make_shared<neb::NEBControlMessage>(QKBaseContainerView::SELECTOR_TRANSITION_ENDED, nullptr,
                                                          false);
    EXPECT_TRUE(a->controlMessage(starts));
    EXPECT_EQ(entry->stage(), nullptr);
    // Hiding and showing would normally put the entry back, as above. Here the running transition
    // wins, and the ended message is what restores it.
    a->set_visible(false);
    a->set_visible(true);
    EXPECT_EQ(entry->stage(), nullptr) << "showing it during the transition keeps it off";
    EXPECT_TRUE(a->controlMessage(ended));
    EXPECT_EQ(entry->stage(), stage);

    // The last prepared field is the current one; cleaning up any field clears it.
    auto b = field("b");
    EXPECT_EQ(QKTextField::currentTextField(), b);
    // Called on a although b is the current one, to show that the cleanup does not ask whose field
    // it clears.
    a->stageTextInputCleanup();
    EXPECT_EQ(QKTextField::currentTextField(), nullptr);
    EXPECT_FALSE(QKTextField::cancelCurrentTextField());
    // Showing b again prepares it anew and makes it current, so there is something to cancel once
    // more, and the cancel takes its entry off the stage.
    b->set_visible(false);
    b->set_visible(true);
    EXPECT_TRUE(QKTextField::cancelCurrentTextField());
    EXPECT_EQ(b->get_stageText()->stage(), nullptr);
}

}  // namespace
}  // namespace ui::test
