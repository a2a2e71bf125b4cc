#pragma once

// The application object in a world of panels: a QKApplication built from markup with a
// QKWorkspace and a main window whose content view holds a container view, the
// application's panel layouts loaded, and an analytics client that records what reaches
// it. The answers of the start-up dialogs are kept by the application's local store.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "aeris/core/XML.h"
#include "aeris/io/File.h"
#include "aeris/io/NativeApplication.h"
#include "aeris/io/SharedObject.h"
#include "app/QKApplication.h"
#include "app/QKClasses.h"
#include "app/QKLocalAnalytics.h"
#include "neb/application/NEBApplication.h"
#include "neb/application/NEBContainer.h"
#include "neb/controls/NEBButton.h"
#include "neb/core/NEBClasses.h"
#include "neb/filesystem/NEBLocalFileSystem.h"
#include "neb/gpustage/NEBMesh.h"
#include "neb/theme/default/NEBDefaultScrollBarTheme.h"
#include "neb/theme/default/NEBDefaultTextFieldTheme.h"
#include "neb/view/NEBWindow.h"
#include "support/TempDir.h"
#include "ui/PanelTestSupport.h"
#include "utils/QKContext3D.h"
#include "utils/QKEulaMessageHandler.h"
#include "utils/QKMetrionWrapper.h"
#include "utils/QKOrientationLock.h"
#include "utils/TallyscopeClient.h"

namespace app::test {

// Keeps the opt-in value in memory and records pages and events.
class RecordingClient : public utils::TallyscopeClient {
public:
    void setupMetrion() override {}
    void optInWorkflowStart() override {
        optIn_ = static_cast<int>(utils::QKMetrionWrapper::getEulaAndOptInState().get("optInValue").asNumber());
    }
    std::string visitorId() const override { return "test"; }
    int optIn() const override { return optIn_; }
    void track(const std::string& event, const aeris::Value&, bool) override { events.push_back(event); }
    void trackApp(const aeris::Value& props) override { pages.push_back(props.get("pageName").asString()); }
    void restartOptInWorkflowWithValue(int value, bool, int) override { optIn_ = value; }

    std::vector<std::string> pages;
    std::vector<std::string> events;

private:
    int optIn_ = -1;
};

class ShellWorld : public ui::test::PanelWorld {
protected:
    ShellWorld() {
        ui::test::WorkspaceApplication::start();
        neb::NEBObject::create<neb::NEBDefaultTextFieldTheme>();
        neb::NEBObject::create<neb::NEBDefaultScrollBarTheme>();
        neb::NEBResource::loadResource(aeris::XML::parse(
            "<resource><imageResource id='textField' className='textField'/>"
            "<imageResource id='scrollBar' className='scrollBar'/></resource>"));
        std::ifstream in(lumora::test::sourceDir() / "resource" / "ui" / "panels.xml");
        std::stringstream text;
        text << in.rdbuf();
        neb::NEBResource::loadResource(aeris::XML::parse(text.str()));
        aeris::File::setApplicationStoragePath(storage.path());
        neb::NEBResource::loadResource(aeris::XML::parse(
            "<resource><xmlResource id='mainPrefs'><obj subVersion='1' lumora1=''/></xmlResource></resource>"));
        if (!QKApplication::getLocalFilesystem())
            neb::NEBObject::createWithXML<neb::NEBLocalFileSystem>(aeris::XML::parse("<localFileSystem id='localFS'/>"));
        QKClasses::registerQKClasses();
        neb::NEBClasses::consolidateClasses();
        QKLocalAnalytics::install();
        utils::TallyscopeClient::hooks().create = [this](const std::string&, const std::string&, const std::string&,
                                                         bool) {
            client = std::make_shared<RecordingClient>();
            return client;
        };
        aeris::NativeApplication::nativeApplication()->setExitHandler([this](int code) { exitCodes.push_back(code); });
        app = std::dynamic_pointer_cast<QKApplication>(neb::NEBContainer::createFromXML(
            aeris::XML::parse("<qkapplication id='app'><windows><qkworkspace id='ws'/></windows></qkapplication>")));
        // The screen: the panel world's container view in the application's content view.
        content = neb::NEBObject::create<neb::NEBView>();
        content->sizeTo(W, H);
        content->addSubview(container);
        app->set_contentView(content);
        screen = container;
        // The gallery's GPU canvas asks for its context on this stage; the shared quad of an
        // earlier test belonged to that test's context.
        utils::QKContext3D::get_instance()->set_stage(stage);
        neb::NEBGeometryUtils::disposeNormalizedQuad();
    }
    ~ShellWorld() override {
        if (screen) screen->forceCloseChildren(nullptr);
        if (auto workspace = std::dynamic_pointer_cast<neb::NEBView>(app ? app->get_workspace() : nullptr))
            workspace->deleteView();
        aeris::NativeApplication::nativeApplication()->setExitHandler(nullptr);
        utils::QKOrientationLock::resetForTesting();
        utils::QKRuntime::resetForTesting();
        QKApplication::resetForTesting();
        aeris::File::setApplicationStoragePath({});
    }

    std::shared_ptr<ui::QKBasePanelModule> topPanel() const {
        const auto& stack = screen->get_panelStack();
        return stack.empty() ? nullptr : stack.back();
    }
    std::string topPanelId() const {
        auto panel = topPanel();
        return panel ? panel->get_refID() : "";
    }
    // The user presses a button of the top panel.
    void press(const std::string& id) {
        auto panel = topPanel();
        ASSERT_TRUE(panel) << id;
        auto button = std::dynamic_pointer_cast<neb::NEBButton>(panel->get_view()->findViewByID(id));
        ASSERT_TRUE(button) << id;
        button->sendMessage();
        loop->advance(10);
        settle();
    }
    static aeris::Value& answers() {
        return aeris::SharedObject::getLocal(QKLocalAnalytics::STORE_NAME)->data();
    }

    lumora::test::TempDir storage;
    std::shared_ptr<QKApplication> app;
    std::shared_ptr<neb::NEBView> content;
    std::shared_ptr<ui::QKBaseContainerView> screen;
    std::shared_ptr<RecordingClient> client;
    std::vector<int> exitCodes;
};

}  // namespace app::test
