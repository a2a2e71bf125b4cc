/*
 * Boots the application inside the test process and gives tests handles on its editor. The
 * constructor points the file paths at test folders, start() sets up the process-wide scopes and
 * pumps the loop until the framework reports completion or an error, and openEditor() then lays a
 * document's view over the content view. Tests that need real pixels call showWindow() after
 * start(), because it opens the stage made there, and then steer through xdotool and read colours
 * from window dumps. stop() ends the scopes in reverse order, and the destructor runs it as well.
 */
#pragma once

// The running application with the editor open over its content view, on a virtual
// clock: the module "model" on the application's own resources and theme. Headless by
// default; showWindow() puts the stage in a real window on a private X server for the
// tests that drive it with xdotool and probe screenshots (xwd).

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "aeris/artwork/ArtworkLibrary.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/Event.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/Stage.h"
#include "aeris/ext/NativeExtensions.h"
#include "aeris/io/Capabilities.h"
#include "aeris/io/File.h"
#include "aeris/io/NativeApplication.h"
#include "aeris/window/Window.h"
#include "app/Lumora.h"
#include "app/QKApplication.h"
#include "app/QKModelUIServices.h"
#include "app/QKNativeStartup.h"
#include "app/StartupAnswers.h"
#include "editor/app/QKLayer.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "extension/QKExtensionWrapper.h"
#include "extension/native/ExtensionID.h"
#include "neb/application/NEBFramework.h"
#include "neb/application/NEBModule.h"
#include "neb/view/NEBView.h"
#include "support/LoopPump.h"
#include "support/Picture.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "support/VirtualScreen.h"
#include "support/XWindow.h"
#include "ui/QKBaseContainerView.h"
#include "utils/QKTempFileBag.h"

namespace editor::ui::test {

class EditorScreen : public ::testing::Test {
protected:
    // The title doubles as the lookup key: showWindow() finds the window id by it and capture()
    // picks the window to dump by it.
    static constexpr const char* kTitle = "lumora-editor-panels";

    EditorScreen() {
        aeris::File::setApplicationDirectoryPath(lumora::test::applicationDir());
        aeris::File::setApplicationStoragePath(storage_.path());
        aeris::NativeApplication::nativeApplication()->setExitHandler([](int) {});
        ::app::test::storeStartupAnswersHere();
    }
    ~EditorScreen() override {
        // Harmless after a test has called stop() itself: the model and window are null by then
        // and the optionals are empty. The storage path is cleared in this body, before the member
        // storage_ is destroyed.
        stop();
        aeris::File::setApplicationStoragePath({});
        aeris::File::setApplicationDirectoryPath({});
    }

    // The application on a stage of that size; false when it failed to start.
    bool start(int width, int height) {
        // The loop scope comes first here and is reset last in stop(), so the other scopes begin
        // and end with the virtual clock in place.
        loop_.emplace(aeris::MainLoop::createVirtual());
        classes_.emplace();
        facade_.emplace(nullptr);
        bag_.emplace(nullptr);
        aeris::ext::NativeExtensions::unregisterExtension(extension::native::kExtensionID);
        aeris::ArtworkLibrary::setInstance(nullptr);
        aeris::Capabilities::Overrides overrides;
        overrides.language = "en_US";
        aeris::Capabilities::setOverrides(overrides);
        stage_ = aeris::Stage::create(width, height);
        std::string error;
        neb::NEBFramework::startupErrorFunction = [&error](const std::string& text) { error = text; };
        ::app::Lumora::start(stage_);
        stage_->dispatchEvent(std::make_shared<aeris::Event>(aeris::Event::RESIZE));
        // Either outcome ends the wait, an error text or a completed startup. The framework
        // instance can still be null in early turns, hence the check before it is asked.
        lumora::test::pumpUntil(*loop(), [&error] {
            auto framework = neb::NEBFramework::get_instance();
            return !error.empty() || (framework && framework->get_startupComplete());
        });
        EXPECT_EQ(error, "");
        ::app::QKModelUIServices::install();
        return error.empty();
    }
    void stop() {
        // Children and transitions are ended while the model still exists, since the container
        // view is reached through it.
        if (model_) {
            std::dynamic_pointer_cast<::ui::QKBaseContainerView>(model_->containerView())->forceCloseChildren(nullptr);
            ::ui::QKBaseContainerView::killAllTransitions();
            model_->deleteModel();
        }
        model_ = nullptr;
        if (shown_) shown_->close();
        shown_ = nullptr;
        // The instance may be absent, for example when start() was never called.
        if (auto application = neb::NEBApplication::get_instance()) application->deleteContainer();
        neb::NEBFramework::startupErrorFunction = nullptr;
        ::app::Lumora::resetForTesting();
        ::app::QKApplication::resetForTesting();
        ::app::QKNativeStartup::resetForTesting();
        aeris::Capabilities::clearOverrides();
        aeris::ArtworkLibrary::setInstance(nullptr);
        aeris::ext::NativeExtensions::unregisterExtension(extension::native::kExtensionID);
        bag_.reset();
        facade_.reset();
        classes_.reset();
        loop_.reset();
    }
    // Valid only between start() and stop(); outside them the optional is empty.
    aeris::MainLoop* loop() { return loop_->loop().get(); }

    // The editor over the content view, filling the stage: a 200 x 300 document of one
    // layer, its tools registered with the tool button.
    void openEditor() {
        // A failed ASSERT leaves only this method, so the caller carries on and model_ may be
        // null.
        model_ = std::dynamic_pointer_cast<app::QKModel>(neb::NEBModule::createFromResource("model"));
        ASSERT_TRUE(model_) << "the resource \"model\" builds the document model";
        auto container = model_->containerView();
        ASSERT_TRUE(container);
        auto content = ::app::QKApplication::get_instance()->get_contentView();
        ASSERT_TRUE(content);
        if (container->get_superview()) container->removeFromSuperview();
        content->addSubview(container);
        container->moveTo(0, 0);
        // The whole stage takes touches: the content view may start smaller than a stage
        // that was never shown.
        content->sizeTo(stage_->stageWidth(), stage_->stageHeight());
        container->sizeTo(stage_->stageWidth(), stage_->stageHeight());
        model_->setSize(200, 300);
        model_->setupModel();
        auto layer = app::QKLayer::createLayerWithSize(200, 300);
        // Paints rows 0 to 149 opaque and leaves rows 150 to 299 as the layer was created, so the
        // two halves can be told apart.
        layer->bitmapData()->fillRect(aeris::Rectangle(0, 0, 200, 150), 0xFF3A7BD5);
        model_->layerManager()->insertLayer(layer, 0);
        model_->layerManager()->doSelectLayer(layer);
        model_->modelDidOpen();
        settle();
    }
    // Transitions run to their end in frames of 50 ms.
    void settle() {
        // At most 60 frames, 3000 ms of virtual time. The i > 1 test forces at least three frames
        // (150 ms), so a transition that starts a frame late is not missed.
        for (int i = 0; i < 60; ++i) {
            loop()->advance(50);
            if (shown_) shown_->pumpEvents();
            if (!::ui::QKBaseContainerView::get_transitionRunning() && i > 1) break;
        }
    }
    template <class T = neb::NEBView>
    std::shared_ptr<T> object(const std::string& id) {
        // Null both for an unknown id and for a view of another type.
        return std::dynamic_pointer_cast<T>(model_->containerView()->findViewByID(id));
    }

    // ---- a real window ----
    bool screenTools() const { return xvfb_ && xdotool_ && xwd_; }
    // One server for the process: the window system's connection outlives a test.
    bool showWindow() {
        // Built on the first call only, from that fixture's xvfb_, so screenTools() must hold
        // before calling.
        static lumora::test::VirtualScreen screen(*xvfb_, "1100x1100x24");
        screen_ = &screen;
        lumora::test::showOn(env_, *screen_);
        if (screen_->display().empty()) return false;
        aeris::WindowOptions options;
        options.title = kTitle;
        options.softwareRenderer = true;
        options.resizable = false;
        // With a fixed size and no high-DPI scaling, stage points serve directly as window pixels
        // in pointerTo() and at().
        options.highDpi = false;
        shown_ = aeris::Window::open(stage_, options);
        windowId_ = lumora::test::xdotoolWindowId(*xdotool_, screen_->display(), kTitle);
        return !shown_->isHeadless() && !windowId_.empty();
    }
    // xdotool with the window's display; true when it succeeded.
    bool xdo(const std::string& args) {
        return lumora::test::xdotool(*xdotool_, screen_->display(), args) == 0;
    }
    aeris::Point stagePoint(const std::shared_ptr<neb::NEBView>& view, double x, double y) {
        return view->get_displayObject()->localToGlobal(aeris::Point(x, y));
    }
    bool pointerTo(const aeris::Point& p) {
        // Fractions are cut as in at(), so (12.9, 7.2) moves to and probes the same pixel (12, 7).
        return xdo("mousemove --sync --window " + windowId_ + " " + std::to_string(static_cast<int>(p.x)) + " " +
                   std::to_string(static_cast<int>(p.y)));
    }
    // Runs the loop in 1-ms turns until `done` holds (bounded); answers `done`.
    bool pumpUntil(const std::function<bool()>& done) {
        // Bounded to 20 seconds of virtual time. The condition is tested before each turn and once
        // more for the result, so it must bear repeated calls.
        for (int turn = 0; turn < 20000 && !done(); ++turn) {
            shown_->pumpEvents();
            loop()->advance(1);
        }
        return done();
    }
    lumora::test::Picture capture(const std::string& name) {
        // Draws the current state first; otherwise the dump could show an older frame.
        shown_->renderNow();
        auto dump = lumora::test::dumpWindow(*xwd_, screen_->display(), kTitle, name);
        EXPECT_TRUE(dump.taken);
        EXPECT_TRUE(dump.picture) << dump.why;
        // A one-pixel picture lets the test go on after the recorded failure, and probes beyond
        // that pixel are then reported by at().
        if (!dump.picture) return lumora::test::Picture{1, 1, std::vector<std::uint32_t>(1)};
        return *dump.picture;
    }
    // The largest difference in one colour channel, ignoring the top byte: 0x3A7BD5 against
    // 0x3C7BD0 differs by 2, 0 and 5, giving 5.
    static int gap(std::uint32_t a, std::uint32_t b) {
        int worst = 0;
        for (int shift : {16, 8, 0})
            worst = std::max(worst,
                             std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
        return worst;
    }
    // The colour at a stage point.
    static std::uint32_t at(const lumora::test::Picture& shot, const aeris::Point& p) {
        // Checked before the cast, which would turn -0.5 into a valid 0.
        if (p.x < 0 || p.y < 0 || p.x >= shot.width || p.y >= shot.height) {
            ADD_FAILURE() << "a probe outside the window: " << p.x << "," << p.y;
            // Real results are masked to 24 bits, so this value equals none of them.
            return 0xFFFFFFFF;
        }
        return shot.at(static_cast<int>(p.x), static_cast<int>(p.y)) & 0xFFFFFF;
    }

    std::optional<std::string> xvfb_ = lumora::test::findProgram("Xvfb");
    std::optional<std::string> xdotool_ = lumora::test::findProgram("xdotool");
    std::optional<std::string> xwd_ = lumora::test::findProgram("xwd");
    // Not owned: it points to the static server in showWindow(), null until then.
    const lumora::test::VirtualScreen* screen_ = nullptr;
    lumora::test::EnvGuard env_;
    // Declared before the two environment scopes, which read these paths when constructed and,
    // being destroyed first, end before the folders do.
    lumora::test::TempDir storage_, platform_, cache_, dumps_;
    lumora::test::ScopedEnv tmp_{"TMPDIR", platform_.path().string()};
    lumora::test::ScopedEnv cacheHome_{"XDG_CACHE_HOME", cache_.path().string()};
    std::optional<aeris::MainLoop::Scope> loop_;
    std::optional<aeris::ClassState::Scope> classes_;
    std::optional<extension::QKExtensionWrapper::InstanceScope> facade_;
    std::optional<utils::QKTempFileBag::InstanceScope> bag_;
    std::shared_ptr<aeris::Stage> stage_;
    std::shared_ptr<aeris::Window> shown_;
    std::string windowId_;
    std::shared_ptr<app::QKModel> model_;
};

}  // namespace editor::ui::test
