// The selection overlay in the running application's editor, in a real window on a
// private X server: after "Select All" the document's edge shows the checker outline (the
// tile's own colours) over the canvas, one view pixel wide, and it is gone half a second
// after "Deselect". xwd captures the window (test artifacts).

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "aeris/artwork/ArtworkLibrary.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/Event.h"
#include "aeris/core/MainLoop.h"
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
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "editor/app/QKSelection.h"
#include "extension/QKExtensionWrapper.h"
#include "extension/QKNEUtils.h"
#include "extension/native/ExtensionID.h"
#include "neb/application/NEBFramework.h"
#include "neb/application/NEBModule.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/theme/default/ArtworkColour.h"
#include "neb/view/NEBView.h"
#include "StartupAnswers.h"
#include "support/LoopPump.h"
#include "support/Picture.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "support/VirtualScreen.h"
#include "ui/QKBaseContainerView.h"
#include "utils/QKTempFileBag.h"

namespace {

// start() gives the window this title and capture() has xwd look the window up by it, so both must
// go on using the one constant.
constexpr const char* kOverlayTitle = "lumora-selection-overlay";
// Colour without alpha: openEditor() adds the opaque alpha byte when it fills the layer, and the
// checks compare it with captured pixels masked to 24 bits.
constexpr std::uint32_t kOverlayLayer = 0x3A7BD5;

// A test points the environment at its X display and sets screen_, then calls start(),
// openEditor() and capture() in that order. The destructor also has to cope with a test that was
// skipped before start().
class SelectionOverlayScreenXTest : public ::testing::Test {
protected:
    // The storage folder and the startup answers are in place before start() launches the
    // application. The exit handler is replaced by one that does nothing.
    SelectionOverlayScreenXTest() {
        aeris::File::setApplicationDirectoryPath(lumora::test::sourceDir());
        aeris::File::setApplicationStoragePath(storage_.path());
        aeris::NativeApplication::nativeApplication()->setExitHandler([](int) {});
        app::test::storeStartupAnswersHere();
    }
    ~SelectionOverlayScreenXTest() override {
        ui::QKBaseContainerView::killAllTransitions();
        // After a skip, model_ and shown_ are still null, hence the checks.
        if (model_) model_->deleteModel();
        model_ = nullptr;
        if (shown_) shown_->close();
        if (auto application = neb::NEBApplication::get_instance()) application->deleteContainer();
        neb::NEBFramework::startupErrorFunction = nullptr;
        app::Lumora::resetForTesting();
        app::QKApplication::resetForTesting();
        app::QKNativeStartup::resetForTesting();
        aeris::Capabilities::clearOverrides();
        aeris::ArtworkLibrary::setInstance(nullptr);
        aeris::ext::NativeExtensions::unregisterExtension(extension::native::kExtensionID);
        extension::QKNEUtils::resetForTesting();
        // The scopes end in the reverse of the order start() entered them, the main loop last. On
        // an optional that was never filled, reset() does nothing.
        bag_.reset();
        facade_.reset();
        classes_.reset();
        loop_.reset();
        aeris::File::setApplicationStoragePath({});
        aeris::File::setApplicationDirectoryPath({});
    }

    // Valid only once start() has filled loop_.
    aeris::MainLoop* loop() { return loop_->loop().get(); }

    // True only when startup reported no error and the window really is on a display; a headless
    // one would leave xwd nothing to capture.
    bool start(int width, int height) {
        loop_.emplace(aeris::MainLoop::createVirtual());
        classes_.emplace();
        facade_.emplace(nullptr);
        bag_.emplace(nullptr);
        // The same clearing as in the destructor, so that startup does not depend on what ran
        // earlier in this process.
        aeris::ext::NativeExtensions::unregisterExtension(extension::native::kExtensionID);
        extension::QKNEUtils::resetForTesting();
        aeris::ArtworkLibrary::setInstance(nullptr);
        aeris::Capabilities::Overrides overrides;
        // Fixed here so that the machine's own locale does not choose the language.
        overrides.language = "en_US";
        aeris::Capabilities::setOverrides(overrides);
        stage_ = aeris::Stage::create(width, height);
        std::string error;
        neb::NEBFramework::startupErrorFunction = [&error](const std::string& text) { error = text; };
        app::Lumora::start(stage_);
        // The window opens only further down, so the stage's size is announced by hand for the
        // startup to lay itself out.
        stage_->dispatchEvent(std::make_shared<aeris::Event>(aeris::Event::RESIZE));
        // Ends on an error as well as on completion, so a failed startup does not use up the whole
        // wait.
        lumora::test::pumpUntil(*loop(), [&error] {
            auto framework = neb::NEBFramework::get_instance();
            return !error.empty() || (framework && framework->get_startupComplete());
        });
        EXPECT_EQ(error, "");
        app::QKModelUIServices::install();
        aeris::WindowOptions options;
        options.title = kOverlayTitle;
        options.softwareRenderer = true;
        options.resizable = false;
        // windowPoint() results index the captured picture unscaled, so one stage unit has to stay
        // one window pixel.
        options.highDpi = false;
        shown_ = aeris::Window::open(stage_, options);
        return error.empty() && !shown_->isHeadless();
    }

    // A 200 x 300 document of one layer, coloured in its top half, in the editor.
    void openEditor() {
        model_ = std::dynamic_pointer_cast<editor::app::QKModel>(neb::NEBModule::createFromResource("model"));
        ASSERT_TRUE(model_);
        auto container = model_->containerView();
        auto content = app::QKApplication::get_instance()->get_contentView();
        ASSERT_TRUE(container && content);
        // The container may already sit in another view; it is taken out before the content view
        // gets it.
        if (container->get_superview()) container->removeFromSuperview();
        content->addSubview(container);
        container->moveTo(0, 0);
        container->sizeTo(stage_->stageWidth(), stage_->stageHeight());
        model_->setSize(200, 300);
        model_->setupModel();
        auto layer = editor::app::QKLayer::createLayerWithSize(200, 300);
        // Only rows 0 to 149 are painted, so checks against kOverlayLayer must read above row 150.
        layer->bitmapData()->fillRect(aeris::Rectangle(0, 0, 200, 150), 0xFF000000 | kOverlayLayer);
        model_->layerManager()->insertLayer(layer, 0);
        model_->layerManager()->doSelectLayer(layer);
        model_->modelDidOpen();
        settle();
    }
    // Each frame moves the loop's virtual time on by 50 ms and then handles the window's events;
    // the default of 10 frames makes 500 ms.
    void settle(int frames = 10) {
        for (int i = 0; i < frames; ++i) {
            loop()->advance(50);
            shown_->pumpEvents();
        }
    }
    lumora::test::Picture capture(const std::string& name) {
        // Draws the present state first, since xwd copies whatever the window shows at that
        // moment.
        shown_->renderNow();
        const std::string dump = (dumps_.path() / "shown.xwd").string();
        EXPECT_TRUE(lumora::test::runAndWait(
            {*xwd_, "-silent", "-display", screen_->display(), "-name", kOverlayTitle, "-out", dump}));
        std::string why;
        auto picture = lumora::test::readWindowDump(dump, why);
        EXPECT_TRUE(picture) << why;
        // The failure is already recorded above; a one-pixel picture lets the function return
        // without dereferencing an empty result.
        if (!picture) return lumora::test::Picture{1, 1, std::vector<std::uint32_t>(1)};
        lumora::test::writePNG(*picture, lumora::test::artifactDir() / (name + ".png"));
        return *picture;
    }
    // Where a document pixel shows in the window.
    aeris::Point windowPoint(double x, double y) {
        auto view = model_->editorView();
        auto sprite = view->selectionSprite;
        // The scroll offset is floored before the scaled position is added: with an offset of 10.6
        // and a zoom of 2, x = 199 gives 10 + 398 = 408.
        const aeris::Point local(std::floor(view->scrollOffset.x) + x * view->zoomFactor,
                                 std::floor(view->scrollOffset.y) + y * view->zoomFactor);
        return sprite->localToGlobal(local);
    }

    std::optional<std::string> xvfb_ = lumora::test::findProgram("Xvfb");
    std::optional<std::string> xwd_ = lumora::test::findProgram("xwd");
    const lumora::test::VirtualScreen* screen_ = nullptr;
    lumora::test::EnvGuard env_;
    lumora::test::TempDir storage_, platform_, cache_, dumps_;
    // Members are initialised in declaration order, so platform_ and cache_ must stay declared
    // above the variables that take their paths.
    lumora::test::ScopedEnv tmp_{"TMPDIR", platform_.path().string()};
    lumora::test::ScopedEnv cacheHome_{"XDG_CACHE_HOME", cache_.path().string()};
    std::optional<aeris::MainLoop::Scope> loop_;
    std::optional<aeris::ClassState::Scope> classes_;
    std::optional<extension::QKExtensionWrapper::InstanceScope> facade_;
    std::optional<utils::QKTempFileBag::InstanceScope> bag_;
    std::shared_ptr<aeris::Stage> stage_;
    std::shared_ptr<aeris::Window> shown_;
    std::shared_ptr<editor::app::QKModel> model_;
};

TEST_F(SelectionOverlayScreenXTest, SelectAllShowsTheCheckerOutlineAndDeselectFadesIt) {
    if (!xvfb_ || !xwd_) GTEST_SKIP() << "Xvfb or xwd is not installed (scripts/setup installs them)";
    // Static, so the server outlives the fixture and the window is closed before its display goes
    // away.
    static lumora::test::VirtualScreen screen(*xvfb_, "1100x1100x24");
    screen_ = &screen;
    ASSERT_FALSE(screen_->display().empty()) << "Xvfb did not start";
    // Must come before start(), which opens the window on the display the environment names.
    lumora::test::showOn(env_, *screen_);
    ASSERT_TRUE(start(480, 640));
    openEditor();
    // A failed ASSERT inside openEditor() returns only from that function, so the test checks the
    // model again itself.
    ASSERT_TRUE(model_);
    ASSERT_TRUE(model_->selectionDisplay()) << "the editor keeps a selection display";

    neb::NEBControlMessage::send(model_, "selectAll", nullptr);
    settle();
    ASSERT_FALSE(model_->selection()->empty());
    const auto shot = capture("selection-overlay-select-all");
    // Both expected colours are read from the artwork, so the test holds no copy of them.
    const std::uint32_t light = neb::test::artworkColour("selectionChecker", "", 6, 2, 0);
    const std::uint32_t dark = neb::test::artworkColour("selectionChecker", "", 2, 2, 0);
    // Either colour passes: which square of the pattern falls on a given pixel is left open.
    auto isChecker = [&](std::uint32_t rgb) { return (rgb & 0xFFFFFF) == light || (rgb & 0xFFFFFF) == dark; };
    // Along the document's right and bottom edges (the top lies under the bar, the left
    // on the window's edge): checker pixels; inside: the layer.
    auto shows = [&](const lumora::test::Picture& picture, double x, double y) {
        const aeris::Point p = windowPoint(x, y);
        return picture.at(static_cast<int>(p.x), static_cast<int>(p.y)) & 0xFFFFFF;
    };
    // Column 199 and row 299 are the last of the 200 x 300 document. The loops take 28 samples (y
    // = 60 to 276) and 20 samples (x = 20 to 172), and the sum matches only if every one is a
    // checker colour.
    int onEdge = 0;
    for (int y = 60; y < 280; y += 8) onEdge += isChecker(shows(shot, 199, y));
    for (int x = 20; x < 180; x += 8) onEdge += isChecker(shows(shot, x, 299));
    EXPECT_EQ(onEdge, 28 + 20);
    EXPECT_EQ(shows(shot, 50, 100), kOverlayLayer);
    EXPECT_EQ(shows(shot, 198, 100), kOverlayLayer);  // one view pixel wide

    neb::NEBControlMessage::send(model_, "clearSelection", nullptr);
    // 20 frames of 50 ms make 1000 ms, twice the length of the fade.
    settle(20);  // the fade runs 500 ms
    ASSERT_TRUE(model_->selection()->empty());
    const auto cleared = capture("selection-overlay-deselected");
    EXPECT_EQ(shows(cleared, 199, 100), kOverlayLayer);
    // The bottom half was never painted, so row 299 is compared with its neighbour 298, which lies
    // inside the one-pixel outline, instead of with a fixed colour.
    EXPECT_EQ(shows(cleared, 100, 299), shows(cleared, 100, 298));
}

}  // namespace
