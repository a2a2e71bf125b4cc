// The start-up dialogs (agreement and analytics question) on the panel system: their
// layouts of resource/ui/panels.xml opened in a container view by the dialog host,
// answered through their buttons as a user would.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "PanelTestSupport.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/controls/NEBButton.h"
#include "neb/controls/NEBControlClasses.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/theme/default/NEBDefaultButtonTheme.h"
#include "neb/theme/default/NEBDefaultDecorTheme.h"
#include "neb/theme/default/NEBDefaultTheme.h"
#include "neb/view/NEBText.h"
#include "ui/QKContainerDialogHost.h"
#include "ui/QKPanelView.h"
#include "ui/QKWorkspace.h"
#include "utils/QKEulaMessageHandler.h"
#include "utils/QKMetrionWrapper.h"

namespace ui::test {
namespace {

// Fixture for both start-up dialogs. It feeds the real layouts to the resource loader, opens
// dialogs through host in the inherited container, and reads the dialogs' answers from caller,
// which keeps the last message it was sent.
class DialogHostTest : public PanelWorld {
protected:
    DialogHostTest() {
        app = WorkspaceApplication::start();
        // The layouts come from the source tree and not from a copy made for the test, so a button
        // or text id changed in panels.xml must be changed in the tests below as well.
        std::ifstream in(lumora::test::sourceDir() / "resource" / "ui" / "panels.xml");
        std::stringstream text;
        text << in.rdbuf();
        neb::NEBResource::loadResource(aeris::XML::parse(text.str()));
        host = std::make_shared<QKContainerDialogHost>(container);
        caller = target("shell");
    }
    // This body runs before the members and the PanelWorld base are destroyed, so the container
    // and the host still exist while the workspace view is deleted.
    ~DialogHostTest() override { app->workspace->deleteView(); }

    // Gives null when the dialog is not open, when the id is not in its view, or when the view
    // found is not a T. Tests that use the result directly therefore check first that the dialog
    // is open.
    template <class T>
    std::shared_ptr<T> part(const std::string& moduleId, const std::string& id) {
        auto module = host->dialog(moduleId);
        return module ? std::dynamic_pointer_cast<T>(module->get_view()->findViewByID(id)) : nullptr;
    }
    // A press of the button as the user's tap sends it.
    void press(const std::string& moduleId, const std::string& id) {
        auto button = part<neb::NEBButton>(moduleId, id);
        // A failed ASSERT leaves press() but not the test that called it, so the checks after the
        // call still run.
        ASSERT_TRUE(button) << id;
        button->sendMessage();
    }
    // An empty string means that no message has come or that the last one is not a state message.
    // The last message stays until it is replaced or reset, so a test with several rounds has to
    // clear it.
    std::string answer() const {
        auto state = std::dynamic_pointer_cast<neb::NEBStateMessage>(caller->last);
        return state ? state->get_state() : "";
    }

    std::shared_ptr<WorkspaceApplication> app;
    std::shared_ptr<QKContainerDialogHost> host;
    std::shared_ptr<LogTarget> caller;
};

TEST_F(DialogHostTest, TheAgreementGrowsAtTheFirstDeclineAndAnswersTheShell) {
    auto eula = utils::QKEulaMessageHandler::instance();
    eula->showDialog(host, std::make_shared<neb::NEBStateMessage>("eula", caller));
    auto panel = host->dialog("eulaPanelModule");
    ASSERT_TRUE(panel);
    settle();
    EXPECT_EQ(container->get_panelStack().back(), panel);
    EXPECT_EQ(panel->get_refID(), "eulaPanelModule");
    EXPECT_EQ(app->workspace->get_modalView(), panel->get_view());
    EXPECT_EQ(part<neb::NEBText>("eulaPanelModule", "eulaDetailText")->get_text(), eula->getDetailText());
    auto notice = part<neb::NEBView>("eulaPanelModule", "eulaActionText");
    auto decline = part<neb::NEBButton>("eulaPanelModule", "eulaDeclineButton");
    EXPECT_FALSE(notice->get_visible());
    // Height and button position are taken before the press, because the growth is checked as a
    // difference and not against fixed layout numbers.
    const double height = panel->get_view()->get_height();
    const double declineY = decline->get_y();

    press("eulaPanelModule", "eulaDeclineButton");
    settle();
    EXPECT_EQ(answer(), "") << "the first decline only shows the notice";
    EXPECT_EQ(panel->get_view()->get_height(), height + utils::QKEulaMessageHandler::EXPAND_HEIGHT);
    // Panel and button move by the same EXPAND_HEIGHT, so the button's distance from the lower
    // edge is unchanged and the room gained lies above it, where the notice goes.
    EXPECT_EQ(decline->get_y(), declineY + utils::QKEulaMessageHandler::EXPAND_HEIGHT)
        << "the answers keep to the bottom";
    EXPECT_LE(notice->get_y() + notice->get_height(), decline->get_y()) << "the notice runs under Decline";
    EXPECT_TRUE(notice->get_visible());
    EXPECT_EQ(decline->get_title(), "Quit App");
    EXPECT_TRUE(eula->isExpanded());

    // The same button now has its second meaning: with the notice already showing, the press sends
    // the declined state instead of growing the panel again.
    press("eulaPanelModule", "eulaDeclineButton");
    EXPECT_EQ(answer(), utils::QKEulaMessageHandler::STATE_DECLINED);
    EXPECT_EQ(host->dialog("eulaPanelModule"), panel) << "it stays open for the shell to quit";

    // Accepting after all closes it.
    press("eulaPanelModule", "eulaAcceptButton");
    settle();
    EXPECT_EQ(answer(), utils::QKEulaMessageHandler::STATE_ACCEPTED);
    EXPECT_FALSE(host->dialog("eulaPanelModule"));
    EXPECT_TRUE(container->get_panelStack().empty());
    EXPECT_FALSE(app->workspace->get_modalView());
}

TEST_F(DialogHostTest, TheAnalyticsQuestionOpensOverTheTopPanelAndClosesDownToIt) {
    definePanel("sheet", 300, 200);
    auto sheet = open("sheet", QKBasePanelModule::POSITION_MODE_CENTER);
    settle();
    auto wrapper = utils::QKMetrionWrapper::instance();
    for (const char* selector : {"yes", "no"}) {
        SCOPED_TRACE(selector);
        // Both rounds share one caller. Without the reset, the completed state from the "yes"
        // round would still be there in the "no" round and break the check for an empty answer
        // after Learn More.
        caller->last = nullptr;
        wrapper->showOptinDialog(host, std::make_shared<neb::NEBStateMessage>("optin", caller));
        auto panel = host->dialog("metrionPanelModule");
        ASSERT_TRUE(panel);
        settle();
        EXPECT_EQ(container->get_panelStack().size(), 2u);
        EXPECT_EQ(app->workspace->get_modalView(), panel->get_view());
        EXPECT_EQ(part<neb::NEBText>("metrionPanelModule", "metrionTitleText")->get_text(), wrapper->getDialogTitle());
        EXPECT_EQ(part<neb::NEBText>("metrionPanelModule", "metrionMessageText")->get_text(), wrapper->getDialogText());

        press("metrionPanelModule", "metrionLearnMoreButton");
        EXPECT_TRUE(host->dialog("metrionPanelModule")) << "learning more keeps it open";
        EXPECT_EQ(answer(), "");

        // The selector is wrapped in a std::string because == on two char pointers compares
        // addresses. Both buttons lead to the same STATE_COMPLETE: the message says that the
        // question is settled, not which answer was given.
        press("metrionPanelModule", std::string(selector) == "yes" ? "metrionYesButton" : "metrionNoButton");
        settle();
        EXPECT_EQ(answer(), utils::QKMetrionWrapper::STATE_COMPLETE);
        EXPECT_FALSE(wrapper->isDialogOpen());
        // An ASSERT, since back() on an empty stack in the next check would be undefined.
        ASSERT_EQ(container->get_panelStack().size(), 1u) << "the panel it opened over stays";
        EXPECT_EQ(container->get_panelStack().back(), sheet);
        EXPECT_FALSE(app->workspace->get_modalView());
    }
}

// The dialog in the application's look: its answers whole inside the panel.
TEST_F(DialogHostTest, TheAgreementPanelShowsItsButtonsWhole) {
    // No message is passed, so there is nobody to answer; this test looks at the drawing and
    // presses nothing.
    utils::QKEulaMessageHandler::instance()->showDialog(host, nullptr);
    settle();
    auto panel = host->dialog("eulaPanelModule");
    ASSERT_TRUE(panel);
    const auto picture = screenshot("eula-dialog.png", 0x202020);
    auto view = panel->get_view();
    for (const char* id : {"eulaDeclineButton", "eulaAcceptButton", "eulaLinkButton"}) {
        SCOPED_TRACE(id);
        auto button = part<neb::NEBButton>("eulaPanelModule", id);
        EXPECT_LE(button->get_y() + button->get_height(), view->get_height());
        // The middle is worked out in the button's own coordinates and converted to global ones,
        // because the picture is read by global position.
        const auto middle =
            button->get_displayObject()->localToGlobal(aeris::Point(button->get_width() / 2, button->get_height() / 2));
        // Counts dark pixels in a window of 61 by 13 around the middle, 793 in all. A pixel is
        // dark when its lowest colour byte is under 0x60 (96); more than 10 are needed, which a
        // button without its title drawn in dark would not reach.
        int dark = 0;
        for (int dy = -6; dy <= 6; ++dy)
            for (int dx = -30; dx <= 30; ++dx)
                dark += (picture.at(static_cast<int>(middle.x) + dx, static_cast<int>(middle.y) + dy) & 0xFF) < 0x60;
        EXPECT_GT(dark, 10) << "the button's title shows";
    }
}

}  // namespace
}  // namespace ui::test
