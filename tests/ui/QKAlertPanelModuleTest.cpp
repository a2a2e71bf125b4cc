/*
 * Drives modal alerts from opening to answer on a fake panel world: showAlert puts an alert on the
 * container's panel stack and makes its view the workspace's modal view, and control messages then
 * stand in for button taps. Answers come back through a state message sent to a logging target, so
 * tests read both the log and that target's last message. Closing takes time, so settle() has to
 * run before the stack or the next alert is looked at, while the end of modality is checked
 * straight after the answer. One test compares rendered pixels.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "PanelTestSupport.h"
#include "aeris/display/TouchEvent.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/controls/NEBButton.h"
#include "neb/controls/NEBControlClasses.h"
#include "neb/core/NEBEventMessage.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/theme/default/NEBDefaultButtonTheme.h"
#include "neb/theme/default/NEBDefaultDecorTheme.h"
#include "neb/theme/default/NEBDefaultTheme.h"
#include "neb/view/NEBText.h"
#include "ui/QKAlertPanelModule.h"
#include "ui/QKWorkspace.h"

namespace ui::test {
namespace {

// Runs the workspace application, which holds the modal view, but loads no alert layout. Tests
// that need a real alert use AlertTest; this fixture alone serves the case where none can be
// built.
class AlertWorld : public PanelWorld {
protected:
    AlertWorld() {
        app = WorkspaceApplication::start();
        // Made-up translations let a test tell a looked-up title from one passed through: OK_TITLE
        // has to show as "Jawohl", while a caller's own "Replace" stays as it is.
        neb::NEBLocale::get_instance()->addStringTable(
            "\"$$$/QKAlertPanelModule/button/title/OK=Jawohl\"\n\"$$$/QKAlertPanelModule/button/title/"
            "Cancel=Abbruch\"\n");
        replyTarget = target("caller");
    }

    // Builds a new message for each alert. The alert's answer is read back as the state of
    // replyTarget->last, and the log shows it as "caller:alertAnswered".
    std::shared_ptr<neb::NEBStateMessage> reply() {
        return std::make_shared<neb::NEBStateMessage>("alertAnswered", replyTarget);
    }

    // Finds a part by the name it has in the layout. The result is null when that object is not a
    // T, so the type asked for must match the layout.
    template <class T>
    std::shared_ptr<T> part(const std::shared_ptr<QKAlertPanelModule>& alert, const char* name) {
        return std::dynamic_pointer_cast<T>(alert->get_refDispatcher()->getReference(aeris::Value(std::string(name))));
    }

    // Sends what a button would send and returns whether the alert handled it. With test set, the
    // alert only reports that the command is enabled and does not act on it.
    static bool tell(const std::shared_ptr<QKAlertPanelModule>& alert, const std::string& selector, bool test = false) {
        return alert->controlMessage(std::make_shared<neb::NEBControlMessage>(selector, alert, test));
    }

    // The body runs before the members are released, so app is still alive when its workspace view
    // is deleted.
    ~AlertWorld() override { app->workspace->deleteView(); }

    std::shared_ptr<WorkspaceApplication> app;
    std::shared_ptr<LogTarget> replyTarget;
};

// Loads the panel layout from the source tree, so the positions, sizes and colours expected below
// depend on that file as well as on the alert's code.
class AlertTest : public AlertWorld {
protected:
    AlertTest() {
        std::ifstream in(lumora::test::sourceDir() / "resource" / "ui" / "panels.xml");
        std::stringstream text;
        text << in.rdbuf();
        neb::NEBResource::loadResource(aeris::XML::parse(text.str()));
    }
};

TEST_F(AlertTest, ButtonsTitlesAndMessageFollowTheArguments) {
    struct Case {
        const char* what;
        std::string message, cancelTitle, okTitle;
        bool twoButtons;
        std::string shownOk, shownCancel;
        // A lone OK button spans 360 units from x 20. With two, each is 170 wide with a gap of 20
        // (170 + 20 + 170 = 360), so OK starts at 20 + 170 + 20 = 210. An empty cancel title
        // selects the single button.
        double okX, okWidth;
    } cases[] = {
        {"title only", "", "", QKAlertPanelModule::OK_TITLE, false, "Jawohl", "", 20, 360},
        {"localised pair", "Saved elsewhere.", QKAlertPanelModule::CANCEL_TITLE, QKAlertPanelModule::OK_TITLE, true,
         "Jawohl", "Abbruch", 210, 170},
        {"own titles kept", "", "Keep", "Replace", true, "Replace", "Keep", 210, 170},
    };
    for (const auto& c : cases) {
        auto alert =
            QKAlertPanelModule::showAlert(nullptr, container, nullptr, "Title", c.message, c.cancelTitle, c.okTitle);
        ASSERT_TRUE(alert) << c.what;
        auto ok = part<neb::NEBButton>(alert, "okButton");
        auto cancel = part<neb::NEBButton>(alert, "cancelButton");
        EXPECT_EQ(part<neb::NEBText>(alert, "titleText")->get_text(), "Title") << c.what;
        EXPECT_EQ(ok->get_title(), c.shownOk) << c.what;
        EXPECT_EQ(cancel->get_visible(), c.twoButtons) << c.what;
        if (c.twoButtons) {
            EXPECT_EQ(cancel->get_title(), c.shownCancel) << c.what;
        }
        EXPECT_EQ(ok->get_x(), c.okX) << c.what;
        EXPECT_EQ(ok->get_width(), c.okWidth) << c.what;
        auto description = part<neb::NEBText>(alert, "descriptionText");
        // Without a message the panel shrinks by exactly the height of the hidden description;
        // with one it keeps its full 170.
        EXPECT_EQ(alert->get_view()->get_height(), c.message.empty() ? 170 - description->get_height() : 170) << c.what;
        EXPECT_EQ(description->get_visible(), !c.message.empty()) << c.what;
        // No reply message was given here, and the answer must still be handled. It also closes
        // this alert, so the next case starts with an empty stack.
        EXPECT_TRUE(tell(alert, "OKAlert")) << c.what;
        settle();
    }
    EXPECT_TRUE(container->get_panelStack().empty());
}

TEST_F(AlertTest, AnswersReachTheCallerAfterModalityEnds) {
    struct Case {
        const char* selector;
        const char* state;
    } cases[] = {
        {"OKAlert", QKAlertPanelModule::RESPONSE_OK},
        {"CancelAlert", QKAlertPanelModule::RESPONSE_CANCEL},
    };
    for (const auto& c : cases) {
        auto alert = QKAlertPanelModule::showAlert(nullptr, container, nullptr, "Replace?", "", "CANCEL_TITLE",
                                                   "OK_TITLE", reply());
        ASSERT_TRUE(alert);
        EXPECT_EQ(app->workspace->get_modalView(), alert->get_view());
        EXPECT_TRUE(tell(alert, c.selector, true)) << "a test message only enables";
        EXPECT_EQ(app->workspace->get_modalView(), alert->get_view());
        // Drops earlier entries, so the comparison below proves that one answer sends exactly one
        // message.
        log.clear();
        EXPECT_TRUE(tell(alert, c.selector));
        EXPECT_EQ(log, Log{"caller:alertAnswered"}) << c.selector;
        EXPECT_EQ(std::dynamic_pointer_cast<neb::NEBStateMessage>(replyTarget->last)->get_state(), c.state);
        EXPECT_FALSE(app->workspace->get_modalView());
        log.clear();
        // Sent before settle(), while the alert is still closing: the command counts as handled,
        // yet the caller must not get a second answer.
        EXPECT_TRUE(tell(alert, c.selector)) << "a second tap while it closes";
        EXPECT_TRUE(log.empty()) << c.selector;
        settle();
    }
}

TEST_F(AlertTest, BackKeyCancelsAndTapOutsideKeepsItOpen) {
    auto alert =
        QKAlertPanelModule::showAlert(nullptr, container, nullptr, "Leave?", "", "CANCEL_TITLE", "OK_TITLE", reply());
    ASSERT_TRUE(alert);
    settle();
    // The alert refuses an ordinary dismissal, but an explicit close request is accepted and
    // answered as Cancel, so the caller still hears back.
    EXPECT_TRUE(alert->get_dontClose());
    EXPECT_TRUE(alert->requestClose());
    EXPECT_EQ(std::dynamic_pointer_cast<neb::NEBStateMessage>(replyTarget->last)->get_state(),
              QKAlertPanelModule::RESPONSE_CANCEL);
    EXPECT_FALSE(app->workspace->get_modalView());
}

// A view under the alert that counts the touches it begins to track.
class TouchCountView : public neb::NEBView {
public:
    void startTouchTracking(aeris::Value touch, const std::shared_ptr<neb::NEBEventMessage>& msg) override {
        // Counts first, then lets the base class track the touch as usual.
        ++touches;
        neb::NEBView::startTouchTracking(touch, msg);
    }
    int touches = 0;
};

TEST_F(AlertTest, InputIsHeldForTheAlertUntilAnswered) {
    auto beneath = neb::NEBObject::create<TouchCountView>();
    // Covers the whole workspace, so the touch at (5, 5) would land on this view if the alert did
    // not hold it.
    beneath->sizeTo(W, H);
    app->workspace->set_width(W);
    app->workspace->set_height(H);
    app->workspace->addSubview(beneath);
    const auto touchEvent = [](const char* type, int id) {
        auto event = std::make_shared<aeris::TouchEvent>(type);
        event->touchPointID = id;
        event->stageX = event->stageY = 5;
        return std::make_shared<neb::NEBEventMessage>(nullptr, event);
    };
    const auto touchAt = [&](int id) {
        return app->workspace->dispatchTouchBeginMessage(touchEvent(aeris::TouchEvent::TOUCH_BEGIN, id));
    };
    auto alert = QKAlertPanelModule::showAlert(nullptr, container, nullptr, "Busy", "", "", "OK_TITLE", reply());
    ASSERT_TRUE(alert);
    settle();
    EXPECT_EQ(app->workspace->get_modalView(), alert->get_view());
    // The workspace reports the touch as handled although no view gets it; the unchanged count on
    // the next line shows that.
    EXPECT_TRUE(touchAt(1)) << "taken and dropped";
    EXPECT_EQ(beneath->touches, 0);
    tell(alert, "OKAlert");
    settle();
    EXPECT_FALSE(app->workspace->get_modalView());
    touchAt(2);
    EXPECT_EQ(beneath->touches, 1) << "answered: touches reach the views again";
    // Ends touch 2, the one the view began to track, so it is not left open when the test
    // finishes.
    app->workspace->dispatchTouchEndMessage(touchEvent(aeris::TouchEvent::TOUCH_END, 2));
}

TEST_F(AlertTest, NestedAlertsHandModalityDownAndCloseWithTheirParent) {
    definePanel("sheet", 300, 200);
    auto sheet = open("sheet", QKBasePanelModule::POSITION_MODE_CENTER);
    auto outer =
        QKAlertPanelModule::showAlert(nullptr, container, sheet, "Outer", "", "CANCEL_TITLE", "OK_TITLE", reply());
    // The third argument is the parent: sheet carries outer, and outer carries inner. The newest
    // alert holds the input, and answering it must hand modality back to outer rather than clear
    // it.
    auto inner = QKAlertPanelModule::showAlert(nullptr, container, outer, "Inner", "", "", "OK_TITLE");
    ASSERT_TRUE(outer && inner);
    settle();
    EXPECT_EQ(app->workspace->get_modalView(), inner->get_view());
    tell(inner, "OKAlert");
    settle();
    EXPECT_EQ(app->workspace->get_modalView(), outer->get_view()) << "the outer alert still holds input";
    EXPECT_EQ(container->get_panelStack().back(), outer);

    // Answering an alert closes whatever opened above its parent, nested alerts too.
    auto again = QKAlertPanelModule::showAlert(nullptr, container, outer, "Again", "", "", "OK_TITLE");
    settle();
    tell(outer, "CancelAlert");
    settle();
    EXPECT_FALSE(app->workspace->get_modalView());
    // Only the sheet remains: it is outer's parent, and closing stops above it.
    ASSERT_EQ(container->get_panelStack().size(), 1u);
    EXPECT_EQ(container->get_panelStack().back(), sheet);
    (void)again;
}

TEST_F(AlertWorld, AnAlertThatCannotBeCreatedOpensNothing) {
    // No layout is registered at all here, while the second attempt finds a module that lacks a
    // view. Both must return null and leave neither a stack entry nor a modal view behind, as a
    // leftover modal view would keep holding input.
    EXPECT_FALSE(QKAlertPanelModule::showAlert(nullptr, container, nullptr, "No layout"));
    // A layout without a panel view.
    neb::NEBResource::loadResource(
        aeris::XML::parse("<resource><moduleResource id='alertPanelModule'><qkalertpanelmodule id='alertPanelModule'/>"
                          "</moduleResource></resource>"));
    EXPECT_FALSE(QKAlertPanelModule::showAlert(nullptr, container, nullptr, "Lost"));
    EXPECT_TRUE(container->get_panelStack().empty());
    EXPECT_FALSE(app->workspace->get_modalView());
}

TEST_F(AlertTest, ScreenshotShowsTheCentredAlert) {
    auto alert = QKAlertPanelModule::showAlert(nullptr, container, nullptr, "Replace the picture?",
                                               "The copy on the device is newer.", "CANCEL_TITLE", "OK_TITLE");
    ASSERT_TRUE(alert);
    settle();
    const auto picture = screenshot("alert.png", 0x204060);
    EXPECT_EQ(alert->get_view()->get_x(), 312);
    EXPECT_EQ(alert->get_view()->get_y(), 299);
    // The alert's corner is at (312, 299), so OK covers x from 312 + 210 = 522 to 692; 560 is
    // inside it and 512 falls in the gap. The first two points lie just outside the panel and must
    // keep the plain backdrop colour.
    const PixelProbe probes[] = {
        {"background left of the alert", 300, 384, 0x204060},
        {"background above the alert", 512, 290, 0x204060},
        {"panel body", 512, 340, 0x2B2F36},
        {"Cancel button face", 360, 428, 0x3D3D3D},
        {"gap between the buttons", 512, 428, 0x2B2F36},
        {"OK button face", 560, 428, 0x3D3D3D},
    };
    expectPixels(picture, probes);
    // The title and the message read at 4.5:1 at least against the body.
    const auto luminance = [](std::uint32_t rgb) {
        // Turns an 8-bit sRGB channel into linear light, as the contrast ratio is defined on
        // linear values.
        const auto channel = [](std::uint32_t v) {
            const double c = v / 255.0;
            return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel((rgb >> 16) & 0xFF) + 0.7152 * channel((rgb >> 8) & 0xFF) +
               0.0722 * channel(rgb & 0xFF);
    };
    for (const char* name : {"titleText", "descriptionText"}) {
        auto text = part<neb::NEBText>(alert, name);
        const auto origin = text->get_displayObject()->localToGlobal(aeris::Point(0, 0));
        double brightest = 0;
        // Scans a 200 by 16 pixel strip from the text's origin and takes the brightest pixel as
        // the text colour, since glyph edges blend into the dark body. If no text were drawn, the
        // strip would hold only body colour and the ratio would be 1.
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 200; ++x)
                brightest = std::max(
                    brightest, luminance(picture.at(static_cast<int>(origin.x) + x, static_cast<int>(origin.y) + y)));
        // The body's luminance is about 0.028, so the text needs at least 4.5 * 0.078 - 0.05, or
        // about 0.30, to pass.
        EXPECT_GE((brightest + 0.05) / (luminance(0x2B2F36) + 0.05), 4.5) << name;
    }
}

}  // namespace
}  // namespace ui::test
