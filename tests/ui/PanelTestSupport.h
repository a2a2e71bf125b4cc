#pragma once

// A small world for the panel system: a virtual loop at 100 frames a second (10 ms
// steps), a 1024 x 768 stage that the utilities use, the panel artwork, and a container
// view filling the stage with a main view under the panels. Targets and views log the
// messages they take as "name:selector".

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "aeris/artwork/ArtworkLibrary.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "aeris/core/XML.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/Sprite.h"
#include "aeris/display/Stage.h"
#include "neb/application/NEBFramework.h"
#include "neb/controls/NEBControlClasses.h"
#include "neb/core/NEBApplicationInterface.h"
#include "neb/core/NEBClasses.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBMessage.h"
#include "neb/core/NEBWorkspaceInterface.h"
#include "neb/resource/NEBLocale.h"
#include "neb/resource/NEBResource.h"
#include "neb/theme/default/NEBDefaultButtonTheme.h"
#include "neb/theme/default/NEBDefaultDecorTheme.h"
#include "neb/theme/default/NEBDefaultTheme.h"
#include "neb/view/NEBView.h"
#include "neb/view/NEBViewClasses.h"
#include "support/Picture.h"
#include "support/TempDir.h"
#include "ui/QKBaseContainerView.h"
#include "ui/QKBasePanelModule.h"
#include "ui/QKColumnListPanel.h"
#include "ui/QKPanelModule.h"
#include "ui/QKPanelView.h"
#include "ui/QKUIClasses.h"
#include "ui/QKWorkspace.h"
#include "utils/QKRuntime.h"

namespace ui::test {

using Log = std::vector<std::string>;

// A number as the shortest text that tells it ("12", "0.7", "-15").
inline std::string num(double v) {
    std::string s = std::to_string(v);
    s.erase(s.find_last_not_of('0') + 1);
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s == "-0" ? "0" : s;
}

// Logs every message it takes; answers `answer`.
class LogTarget : public neb::NEBMessageHandler {
public:
    bool takeMessage(const neb::NEBMessagePtr& message) override {
        if (log) log->push_back(name + ":" + message->get_selector());
        last = message;
        return answer;
    }
    std::string name;
    Log* log = nullptr;
    bool answer = false;
    neb::NEBMessagePtr last;
};

class LogView : public neb::NEBView {
public:
    bool takeMessage(const neb::NEBMessagePtr& message) override {
        if (log) log->push_back(name + ":" + message->get_selector());
        return false;
    }
    std::string name;
    Log* log = nullptr;
};

// A document model as far as editor panels need one: the container they open in.
class PanelTestModel : public QKPanelModelInterface {
public:
    std::shared_ptr<QKBaseContainerView> get_containerView() const override { return container.lock(); }
    std::weak_ptr<QKBaseContainerView> container;
};

// Fills a column panel with seven effects ("pick" each) when the panel tells it that it
// sets up; the entry named `disabledId` is disabled.
class GridFiller : public neb::NEBMessageHandler {
public:
    bool takeMessage(const neb::NEBMessagePtr& message) override {
        auto grid = std::dynamic_pointer_cast<QKColumnListPanelModule>(message->get_sender());
        if (!grid || message->get_selector() != QKBasePanelModule::SELECTOR_SETUP) return false;
        for (const char* id : {"Blur", "Glow", "Tint", "Sharp", "Noise", "Grain", "Fade"})
            grid->addItem(id, id, "", "pick", nullptr, nullptr, id == disabledId);
        return true;
    }
    std::string disabledId;
};

// The application as far as panel modules need one: a workspace for their (absent)
// windows.
class PanelWorkspace : public neb::NEBView, public neb::NEBWorkspaceInterface {
public:
    bool dispatchChainMessage(const neb::NEBMessagePtr&) override { return false; }
};

class PanelApplication : public neb::NEBApplicationInterface {
public:
    std::shared_ptr<neb::NEBWorkspaceInterface> get_workspace() const override { return workspace; }
    std::shared_ptr<PanelWorkspace> workspace = neb::NEBObject::create<PanelWorkspace>();
};

// What one pixel of a screenshot must be (0xRRGGBB).
struct PixelProbe {
    const char* what;
    int x, y;
    std::uint32_t rgb;
};

template <std::size_t N>
void expectPixels(const lumora::test::Picture& picture, const PixelProbe (&probes)[N]) {
    for (const auto& p : probes) EXPECT_EQ(picture.at(p.x, p.y), p.rgb) << p.what;
}

class PanelWorld : public ::testing::Test {
protected:
    static constexpr double W = 1024, H = 768;

    PanelWorld() : loop(aeris::MainLoop::createVirtual()) {
        neb::NEBFramework::defineClasses();
        neb::NEBViewClasses::define();
        QKUIClasses::define();
        neb::NEBClasses::consolidateClasses();
        neb::NEBObject::create<neb::NEBLocale>();
        neb::NEBApplicationInterface::set_instance(application);
        stage = aeris::Stage::create(static_cast<int>(W), static_cast<int>(H));
        utils::QKRuntime::hooks().stage = [this] { return stage; };
        aeris::ArtworkLibrary::setInstance(
            std::make_shared<aeris::ArtworkLibrary>(lumora::test::sourceDir() / "resource" / "artwork"));
        neb::NEBResource::loadResource(
            aeris::XML::parse("<resource><imageResource id='panelClip' className='panelClip'/></resource>"));
        neb::NEBResource::loadResource(aeris::XML::parse(
            "<resource><imageResource id='panelBackground' className='panelBackground'/>"
            "<imageResource id='panelBackgroundW' className='panelBackgroundW'/>"
            "<imageResource id='viewBarBackground' className='viewBarBackground'/>"
            "<imageResource id='viewBarTopBackground' className='viewBarTopBackground'/></resource>"));
        loop->setFrameRate(100);
        loop->advance(5);  // between two frames: each 10 ms from here holds one step

        container = neb::NEBObject::create<QKBaseContainerView>();
        container->sizeTo(W, H);
        stage->addChild(container->get_displayObject());
        mainView = neb::NEBObject::create<neb::NEBView>();
        mainView->sizeTo(W, H);
        container->addSubview(mainView);
        container->set_mainView(mainView);
    }
    ~PanelWorld() override {
        // A panel left open holds its controls, whose target may be its own module.
        if (container) container->forceCloseChildren(nullptr);
        QKBaseContainerView::killAllTransitions();
        // A kept end message holds its record, and the record its target.
        for (const auto& t : targets) t->last = nullptr;
        aeris::ArtworkLibrary::setInstance(nullptr);
        neb::NEBApplicationInterface::set_instance(nullptr);
    }

    // A panel resource `id` of the module class with a w x h panel view; `viewId`
    // defaults to id + "View".
    void definePanel(const std::string& id, double w, double h, const std::string& moduleClass = "qkbasepanelmodule",
                     std::string viewId = "", const std::string& viewAttributes = "") {
        if (viewId.empty()) viewId = id + "View";
        std::string markup = "<resource><moduleResource id='" + id + "'><" + moduleClass + " id='" + id + "' view='" +
                             viewId + "'><objects><qkpanelview id='" + viewId + "' width='" + num(w) + "' height='" +
                             num(h) + "' " + viewAttributes + "/></objects></" + moduleClass +
                             "></moduleResource></resource>";
        neb::NEBResource::loadResource(aeris::XML::parse(markup));
    }

    std::shared_ptr<LogTarget> target(const std::string& name) {
        auto t = neb::NEBObject::create<LogTarget>();
        t->name = name;
        t->log = &log;
        targets.push_back(t);
        return t;
    }

    std::shared_ptr<QKBasePanelModule> open(const std::string& id, int mode, aeris::Point at = {},
                                            const std::shared_ptr<QKBasePanelModule>& parent = nullptr,
                                            double offset = 0, const neb::NEBObjectPtr& to = nullptr) {
        return container->openPanel(parent, id, to, mode, &at, false, "", offset, 100);
    }

    // The container drawn over a plain background, kept as a test artifact.
    lumora::test::Picture screenshot(const std::string& name, std::uint32_t background) {
        auto shot = std::make_shared<aeris::BitmapData>(static_cast<int>(W), static_cast<int>(H), false,
                                                        0xFF000000 | background);
        shot->draw(container->get_displayObject());
        lumora::test::Picture picture;
        picture.width = shot->width();
        picture.height = shot->height();
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x) picture.rgb.push_back(shot->row(y)[x] & 0xFFFFFF);
        const auto artifact = lumora::test::artifactDir() / name;
        EXPECT_TRUE(lumora::test::writePNG(picture, artifact)) << artifact;
        RecordProperty("screenshot", artifact.string());
        return picture;
    }

    // Runs the loop until no transition is left.
    void settle() {
        for (int i = 0; i < 100 && QKBaseContainerView::get_transitionRunning(); ++i) loop->advance(10);
    }

    aeris::MainLoop::Scope loop;
    aeris::ClassState::Scope classState;
    std::shared_ptr<PanelApplication> application = std::make_shared<PanelApplication>();
    std::shared_ptr<aeris::Stage> stage;
    std::shared_ptr<QKBaseContainerView> container;
    std::shared_ptr<neb::NEBView> mainView;
    Log log;
    std::vector<std::shared_ptr<LogTarget>> targets;
};

// An application with a workspace (its cursor images: any artwork serves here), the
// framework's default themes and the clips a panel's buttons and texts draw: what the
// modal panels (alerts, start-up dialogs) need around them.
class WorkspaceApplication : public neb::NEBApplicationInterface {
public:
    WorkspaceApplication() {
        std::string cursors = "<resource>";
        for (const char* id : {"waitCursor", "splitSizeHCursor", "splitSizeVCursor", "crossCursor", "beamCursor",
                               "dragCursor", "dragCursorNone", "dragCursorCopy", "dragCursorLink"}) {
            cursors += "<imageResource id='";
            cursors += id;
            cursors += "' className='panelClip'/>";
        }
        neb::NEBResource::loadResource(aeris::XML::parse(cursors + "</resource>"));
        workspace = neb::NEBObject::create<QKWorkspace>();
    }
    std::shared_ptr<neb::NEBWorkspaceInterface> get_workspace() const override { return workspace; }
    std::shared_ptr<QKWorkspace> workspace;

    // Defines the controls, the default themes and the clips, then makes the application
    // the current one.
    static std::shared_ptr<WorkspaceApplication> start() {
        neb::NEBControlClasses::define();
        neb::NEBClasses::consolidateClasses();
        neb::NEBObject::create<neb::NEBDefaultTheme>();
        neb::NEBObject::create<neb::NEBDefaultButtonTheme>();
        neb::NEBObject::create<neb::NEBDefaultDecorTheme>();
        neb::NEBResource::loadResource(
            aeris::XML::parse("<resource><imageResource id='pushButton' className='pushButton'/>"
                              "<imageResource id='textClip' className='textClip'/></resource>"));
        auto app = std::make_shared<WorkspaceApplication>();
        neb::NEBApplicationInterface::set_instance(app);
        return app;
    }
};

}  // namespace ui::test
