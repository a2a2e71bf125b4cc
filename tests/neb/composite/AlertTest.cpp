/*
 * Opens alerts on a started workspace and checks, through simulated clicks and keys, which buttons
 * they offer, what answer reaches the requester and how they are laid out. A button theme with
 * fixed minimum widths makes sizes and click positions computable by hand. Alerts opened through
 * error, info or warning go away with their answer, whereas a test that calls createAlert has to
 * delete the module itself. Parts are looked up by id in the workspace each time, so a lookup also
 * tells whether an alert is still there.
 */
#include "CompositeTestSupport.h"
#include "aeris/display/BitmapData.h"
#include "neb/application/NEBModule.h"
#include "neb/composite/NEBAlert.h"
#include "neb/controls/NEBButton.h"
#include "neb/resource/NEBLocale.h"
#include "neb/resource/NEBStringTableResource.h"
#include "neb/theme/default/NEBDefaultButtonTheme.h"
#include "neb/theme/default/NEBDefaultTheme.h"
#include "neb/view/NEBText.h"

namespace neb::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// Minimum widths by title: "OK" 50, "Cancel" 70, anything else 60.
class TitleWidthButtonTheme : public NEBButtonTheme {
public:
    double calcMinWidth(const ButtonPtr& button, double) override {
        if (button->get_title() == "OK") return 50;
        if (button->get_title() == "Cancel") return 70;
        return 60;
    }
};

class AlertTest : public CompositeWorld {
protected:
    // The theme is not kept here; creating it is enough for the buttons to be measured by it.
    AlertTest() { NEBObject::create<TitleWidthButtonTheme>(); }

    // Null once the alert's module has been deleted.
    std::shared_ptr<NEBAlert> shown() { return inWorkspace<NEBAlert>("alert"); }
    std::shared_ptr<NEBButton> part(const char* id) { return inWorkspace<NEBButton>(id); }
    // Titles of the visible buttons in the order other, cancel, ok, which is left to right on
    // screen. Missing and hidden buttons are skipped.
    std::string buttons() {
        std::string out;
        for (const char* id : {"alertOther", "alertCancel", "alertOk"}) {
            auto b = part(id);
            if (!b || !b->get_visible()) continue;
            if (!out.empty()) out += ", ";
            out += b->get_title();
        }
        return out;
    }
};

TEST_F(AlertTest, TheThreeKindsShowTheirButtonsAndAnswerOnce) {
    const struct {
        const char* name;
        std::function<void(const NEBObjectPtr&)> open;
        const char* buttons;
        const char* icon;
        // In an alert 400 wide with buttons of 90, OK covers 286 to 376 and Cancel 186 to 276, so
        // 336 and 246 hit their centres; 40 is in the other button at the left.
        double clickX;  // in the alert
        const char* answer;
    } cases[] = {
        {"error", [](const NEBObjectPtr& t) { NEBAlert::error(t, "S", "Could not save"); }, "OK", "errorIcon", 336,
         "answer S responseOk"},
        {"info", [](const NEBObjectPtr& t) { NEBAlert::info(t, "S", "Saved", "", "", "Later"); }, "Later, OK",
         "infoIcon", 246, "answer S responseCancel"},
        {"warning", [](const NEBObjectPtr& t) { NEBAlert::warning(t, "S", "Close?"); }, "Cancel, OK", "warningIcon",
         246, "answer S responseCancel"},
        {"warning with three buttons",
         [](const NEBObjectPtr& t) {
             NEBAlert::warning(t, "S", "Save changes?", "They are lost otherwise.", "Don't Save");
         },
         "Don't Save, Cancel, OK", "warningIcon", 40, "answer S responseOther"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts a new application and clears the log, so the answers checked below belong to this
        // case alone.
        startWindows("");
        c.open(recorder);
        auto alert = shown();
        ASSERT_TRUE(alert);
        EXPECT_TRUE(alert->get_visible());
        EXPECT_TRUE(workspace->get_isModal());
        EXPECT_EQ(buttons(), c.buttons);
        EXPECT_EQ(alert->get_image(), c.icon);
        // The height is taken from the OK button for whichever button is clicked, which relies on
        // the buttons standing in one row.
        const double y = alert->get_y() + part("alertOk")->get_y() + 10;
        click(alert->get_x() + c.clickX, y);
        EXPECT_THAT(answers(), ElementsAre(c.answer));
        EXPECT_FALSE(shown()) << "the module went with the answer";
        EXPECT_FALSE(workspace->get_isModal());
    }
}

// Hidden buttons are no choice: no key answers for them.
TEST_F(AlertTest, KeysPressOnlyTheButtonsShown) {
    startWindows("");
    NEBAlert::error(recorder, "S", "Failed");
    // An error alert shows only OK, so neither Escape nor D, with or without Ctrl, may produce an
    // answer or close it.
    press(aeris::Keyboard::ESCAPE);
    press('D', 'd', true);
    press('D', 'd');
    EXPECT_THAT(answers(), IsEmpty());
    EXPECT_TRUE(shown());
    press(aeris::Keyboard::ENTER);
    EXPECT_THAT(answers(), ElementsAre("answer S responseOk"));

    // The application is not restarted between these alerts, so earlier answers would otherwise
    // still be counted.
    inputLog().clear();
    NEBAlert::warning(recorder, "W", "Save changes?", "", "Don't Save");
    // Ctrl+D presses "Don't Save" when that button is shown.
    press('D', 'd', true);
    EXPECT_THAT(answers(), ElementsAre("answer W responseOther"));
    inputLog().clear();
    NEBAlert::warning(recorder, "W", "Close?");
    press(aeris::Keyboard::ESCAPE);
    EXPECT_THAT(answers(), ElementsAre("answer W responseCancel"));
}

TEST_F(AlertTest, AGivenStateMessageIsUsedUnchanged) {
    startWindows("");
    // Both recorders write to the same log, so it is the selector "mine" in place of "ignored"
    // that proves which message was sent.
    auto other = NEBObject::create<AnswerRecorder>();
    NEBAlert::info(recorder, "ignored", "Done", "", "", "", "OK_TITLE",
                   std::make_shared<NEBStateMessage>("mine", other));
    press(aeris::Keyboard::ENTER);
    EXPECT_THAT(answers(), ElementsAre("answer mine responseOk"));
    // The kept message owns its target, which would keep this recorder alive. The fixture clears
    // only its own recorder.
    other->answers.clear();
}

TEST_F(AlertTest, TitlesAreLocalisedOnlyForTheMarkers) {
    NEBResource::loadResource(
        aeris::XML::parse("<resource><stringTableResource id=\"alertStrings\" className=\"\"/></resource>"));
    startWindows("");
    auto alert = NEBAlert::createAlert();
    alert->setButtonTitle("Other", NEBAlert::CANCEL_TITLE, NEBAlert::OK_TITLE);
    // Compared with the same lookup instead of a fixed word, so the check holds for whatever title
    // the lookup yields.
    EXPECT_EQ(part("alertCancel")->get_title(), NEBLocale::getStringForKey("$$$/NEBAlert/button/title/Cancel=Cancel"));
    EXPECT_EQ(part("alertOk")->get_title(), "OK");
    // Titles other than the markers are shown as given.
    alert->setButtonTitle("", "Not now", "Go");
    EXPECT_EQ(part("alertCancel")->get_title(), "Not now");
    EXPECT_EQ(part("alertOk")->get_title(), "Go");
    alert->get_module()->deleteModule();
}

TEST_F(AlertTest, SizingAndPlacement) {
    startWindows("");
    auto alert = NEBAlert::createAlert();
    alert->setButtonTitle("", NEBAlert::CANCEL_TITLE, NEBAlert::OK_TITLE);
    // Must follow setButtonTitle, since the widths come from the titles. OK and Cancel share the
    // larger minimum, while the other button is measured alone.
    alert->refreshControlSize();
    EXPECT_EQ(part("alertOk")->get_width(), 90) << "OK 50, Cancel 70: both 70 + 20";
    EXPECT_EQ(part("alertCancel")->get_width(), 90);
    EXPECT_EQ(part("alertOther")->get_width(), 80) << "other: its own 60 + 20";

    // 90 + (90 + 10) + (80 + 10) + 48 = 328, hidden buttons included.
    const struct {
        // One widening adds 100. 400 and 328 already fit, 300 becomes 400, and 120 stops at 320
        // after two widenings although 328 is needed.
        double width;
        double expected;
    } widths[] = {{400, 400}, {328, 328}, {300, 400}, {120, 320}};
    for (const auto& w : widths) {
        alert->sizeTo(w.width, 150);
        alert->refreshDialogSize();
        EXPECT_EQ(alert->get_width(), w.expected) << "from " << w.width << ": at most two widenings";
    }

    // A tall text widens as well, sharing the limit of two with the buttons.
    std::string tall;
    for (int i = 0; i < 40; ++i) tall += "line\n";
    alert->get_mainText()->set_text(tall);
    // Hands the new text to the field; until then the measured height would be that of the old
    // text.
    alert->get_mainText()->refreshGraphics();
    alert->sizeTo(300, 150);
    alert->refreshDialogSize();
    // From 300 this is again two steps of 100, even though the buttons alone would have been
    // content with 400.
    EXPECT_EQ(alert->get_width(), 500);
    const double mainH = alert->get_mainText()->getTextHeight();
    EXPECT_EQ(alert->get_mainText()->get_height(), mainH + 20);
    EXPECT_EQ(alert->get_subText()->get_y(), std::floor(alert->get_mainText()->get_y() + mainH + 12));

    // The old alert has to go before the next one is created, because part() finds buttons by ids
    // that both would share.
    alert->get_module()->deleteModule();
    alert = NEBAlert::createAlert();
    alert->sizeTo(400, 200);
    alert->refreshDialogPosition();
    // Centred horizontally: (1024 - 400) / 2 = 312. Vertically the centre, (768 - 200) / 2 = 284,
    // is raised by a tenth of the workspace height.
    EXPECT_EQ(alert->get_x(), 312);
    EXPECT_EQ(alert->get_y(), 207) << "floor(284 - 76.8) in a workspace 768 high";

    alert->setButtonTitle("", NEBAlert::CANCEL_TITLE, NEBAlert::OK_TITLE);
    alert->refreshControlSize();
    alert->sizeTo(400, 150);
    alert->setButtonPosition(part("alertOk"), alert);
    alert->setButtonPosition(part("alertCancel"), alert);
    EXPECT_EQ(part("alertOk")->get_x(), 400 - 90 - 24);
    // Cancel sits left of OK by its own width of 90 and a gap of 10.
    EXPECT_EQ(part("alertCancel")->get_x(), 400 - 90 - 100 - 24);
    alert->get_module()->deleteModule();
}

TEST_F(AlertTest, AMissingModuleOrPartFailsBeforeAnythingShows) {
    startWindows("");
    EXPECT_THROW(NEBAlert::createAlert("noSuchModule"), std::exception);
    NEBResource::loadResource(aeris::XML::parse(
        "<resource><moduleResource id=\"bareAlert\"><module id=\"bareAlert\" mainObject=\"a\"><windows>"
        "<alert id=\"a\" width=\"300\" height=\"100\" initVisible=\"false\"/></windows></module>"
        "</moduleResource></resource>"));
    // This module has an alert but no buttons, so creation succeeds and the first access to a part
    // fails. The workspace must not be left modal by that.
    auto bare = NEBAlert::createAlert("bareAlert");
    EXPECT_THROW(bare->setButtonTitle("", "", "OK_TITLE"), std::exception);
    EXPECT_FALSE(workspace->get_isModal());
    bare->get_module()->deleteModule();
}

// The three kinds on the default button look: the icon's colour at its centre, the OK
// button's back to the right and, for the warning, the Cancel button's beside it.
TEST_F(AlertTest, ScreenshotsShowIconAndButtons) {
    // Created after the fixture's fixed-width button theme, so that the alerts are drawn with the
    // default look.
    NEBObject::create<NEBDefaultTheme>();
    NEBObject::create<NEBDefaultButtonTheme>();
    NEBResource::loadResource(
        aeris::XML::parse("<resource><imageResource id=\"pushButton\" className=\"pushButton\"/></resource>"));
    const struct {
        const char* name;
        std::function<void()> open;
        std::uint32_t icon;
        bool cancelShown;
    } cases[] = {
        {"error", [&] { NEBAlert::error(recorder, "S", "Could not save", "The disk is full."); }, 0xD23A2E, false},
        {"info", [&] { NEBAlert::info(recorder, "S", "Saved"); }, 0x2F6FC6, false},
        {"warning", [&] { NEBAlert::warning(recorder, "S", "Save changes?", "", "Don't Save"); }, 0xE8A317, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startWindows("");
        c.open();
        auto alert = shown();
        ASSERT_TRUE(alert);
        // Starts as opaque black, so a pixel where nothing was drawn reads 0 from getPixel, which
        // leaves out the alpha.
        auto shot = std::make_shared<aeris::BitmapData>(1024, 768, false, 0xFF000000);
        shot->draw(stage);
        const int ax = static_cast<int>(alert->get_x());
        const int ay = static_cast<int>(alert->get_y());
        auto icon = alert->get_icon();
        EXPECT_EQ(shot->getPixel(ax + static_cast<int>(icon->get_x()) + 12, ay + static_cast<int>(icon->get_y()) + 40),
                  c.icon);
        auto ok = part("alertOk");
        // Samples 3 pixels in and 4 down from the button's corner, on its back and clear of the
        // centred title.
        const int okY = ay + static_cast<int>(ok->get_y()) + 4;
        EXPECT_EQ(shot->getPixel(ax + static_cast<int>(ok->get_x()) + 3, okY), 0x2F6FB8u) << "OK has the Return look";
        auto cancel = part("alertCancel");
        const std::uint32_t besideOk = shot->getPixel(ax + static_cast<int>(cancel->get_x()) + 3, okY);
        if (c.cancelShown) {
            EXPECT_EQ(besideOk, 0x3D3D3Du);
        } else {
            EXPECT_EQ(besideOk, 0u) << "a hidden Cancel shows nothing";
        }
        // Answers the alert, which removes it before the next case starts.
        press(aeris::Keyboard::ENTER);
    }
}

}  // namespace
}  // namespace neb::test
