// The editor screen in the running application, in a real window on a private X server:
// the module "model" opened over the application's content view on its own resources and
// theme; xdotool presses the bar buttons through the window system. Each menu in
// portrait and landscape, the edit grid's disabled items, presentation mode and the bars
// coming back, the effects category kept across a restart of the application, and the
// selection's checker outline after Select All, gone after Deselect; the social network's
// photos through the media browser, signed in by chromium against the service's stand-in.
// xwd captures the window (test artifacts); the probes read their colours from the artwork.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <csignal>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "StartupAnswers.h"
#include "aeris/artwork/ArtworkLibrary.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/Date.h"
#include "aeris/core/Event.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/Bitmap.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/Stage.h"
#include "aeris/ext/NativeExtensions.h"
#include "aeris/gpu/GpuStage.h"
#include "aeris/io/Capabilities.h"
#include "aeris/io/File.h"
#include "aeris/io/NativeApplication.h"
#include "aeris/net/NetworkSettings.h"
#include "aeris/net/URLOpener.h"
#include "aeris/window/Window.h"
#include "app/Lumora.h"
#include "app/QKApplication.h"
#include "app/QKModelUIServices.h"
#include "app/QKNativeStartup.h"
#include "editor/app/QKEditorView.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "editor/app/QKModelServices.h"
#include "editor/app/QKSelection.h"
#include "editor/brush/QKBrush.h"
#include "editor/brush/QKBrushPanelButton.h"
#include "editor/brush/QKBrushTool.h"
#include "editor/processor/QKFeatherSelectionProcessor.h"
#include "editor/processor/QKGradientProcessor.h"
#include "editor/processor/QKImageProcessorManager.h"
#include "editor/processor/QKOilPaintProcessor.h"
#include "editor/processor/ShaderReference.h"
#include "editor/ui/QKColorGradationsView.h"
#include "editor/ui/QKGradientEditorView.h"
#include "extension/QKExtensionWrapper.h"
#include "extension/native/ExtensionID.h"
#include "gallery/QKGallerySettingsServices.h"
#include "media/QKMediaCollector.h"
#include "media/QKMediaHandler.h"
#include "media/QKMediaManager.h"
#include "media/QKMediaViewController.h"
#include "media/bor/QKBorMediaHandler.h"
#include "media/device/QKCameraRollMediaHandler.h"
#include "media/facebook/QKCommentFacebookMediaHandler.h"
#include "media/facebook/QKCommentFacebookPanelModule.h"
#include "media/facebook/QKCommentFacebookTable.h"
#include "media/facebook/QKCommentTextEditPanelModule.h"
#include "media/facebook/QKFacebookClient.h"
#include "media/facebook/QKFacebookMediaHandler.h"
#include "media/flickr/QKFlickrClient.h"
#include "media/flickr/QKFlickrMediaHandler.h"
#include "media/google/QKGoogleMediaHandler.h"
#include "media/google/QKGoogleSearchClient.h"
#include "media/skyvault/QKSkyvaultFilesystem.h"
#include "neb/application/NEBFramework.h"
#include "neb/application/NEBModule.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/controls/NEBButton.h"
#include "neb/controls/NEBControl.h"
#include "neb/core/NEBClipboard.h"
#include "neb/core/NEBConfiguration.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBDragMessage.h"
#include "neb/menu/NEBSwitchBar.h"
#include "neb/resource/NEBPrefs.h"
#include "neb/resource/NEBResource.h"
#include "neb/theme/default/ArtworkColour.h"
#include "neb/view/NEBText.h"
#include "neb/view/NEBView.h"
#include "neb/view/NEBViewStack.h"
#include "support/LoopPump.h"
#include "support/Picture.h"
#include "support/PixelWords.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "support/VirtualScreen.h"
#include "support/XWindow.h"
#include "support/engine/NetTestServers.h"
#include "ui/QKACanvasView.h"
#include "ui/QKADisplayObjectRepresentation.h"
#include "ui/QKAImage.h"
#include "ui/QKATableControl.h"
#include "ui/QKBaseContainerView.h"
#include "ui/QKBaseListPanelView.h"
#include "ui/QKBasePanelButton.h"
#include "ui/QKBasePanelModule.h"
#include "ui/QKColorModule.h"
#include "ui/QKColumnListPanel.h"
#include "ui/QKControlBarItem.h"
#include "ui/QKControlBarView.h"
#include "ui/QKImage.h"
#include "ui/QKImageView.h"
#include "ui/QKMediaManagerPanelModule.h"
#include "ui/QKNavigationController.h"
#include "ui/QKPanelView.h"
#include "ui/QKPopup.h"
#include "ui/QKTableControl.h"
#include "ui/QKTextField.h"
#include "ui/QKViewStack.h"
#include "utils/QKImageCache.h"
#include "utils/QKRuntime.h"
#include "utils/QKTempFileBag.h"
#include "utils/QKUtils.h"

namespace {

using app::Lumora;
using app::QKApplication;
using editor::app::QKModel;

constexpr const char* kTitle = "lumora-editor-screen";
constexpr std::uint32_t kLayerColour = 0x3A7BD5;
// The document openEditor makes.
constexpr int kDocWidth = 200, kDocHeight = 300;

// A media source of two pictures on disk, its folder a table grid in a navigation view.
class ScreenMediaSource : public media::QKMediaHandler {
public:
    ScreenMediaSource() {
        iType = "screenStandIn";
        iName = "standin";
        iUIName = "Stand-in";
        iModuleID = "screenStandInModule";
    }
    std::vector<aeris::Value> getChildNodes() override { return items; }
    std::string getContentTypeForFile(const aeris::Value&) override { return "image/png"; }
    std::string getTitleForFile(const aeris::Value& item) override { return item.get("id").asString(); }
    std::string getURLForObject(const aeris::Value& item) override { return item.get("url").asString(); }
    void applyHistory(const media::QKMediaHistoryItem&) override {
        if (auto table = tableControl()) table->updateData();
    }
    void initRendition(const aeris::Value& item, const std::shared_ptr<ui::QKImage>& image,
                       const std::shared_ptr<neb::NEBStateMessage>&) override {
        image->initFromURL(item.get("url").asString());
    }
    void loadData() override {
        if (failWithoutText) error("");
        else if (!iSelection.empty()) loadImageFromObject(iSelection.front(), nullptr);
    }
    using media::QKMediaHandler::getImage;
    using media::QKMediaHandler::tableControl;
    std::vector<aeris::Value> items;
    bool failWithoutText = false;
};

// The same pictures on the GPU grid: a view controller per folder in the browser's canvas.
class GpuScreenMediaSource : public ScreenMediaSource {
public:
    GpuScreenMediaSource() {
        iType = "screenGpuStandIn";
        iUIName = "GPU Stand-in";
        iModuleID.clear();
    }
    bool usesViewControllers() const override { return true; }
    bool isFolder(const aeris::Value&) override { return false; }
    void applyHistory(const media::QKMediaHistoryItem&) override {}
    void initGPURendition(const aeris::Value& item, const std::shared_ptr<ui::QKAImage>& image) override {
        image->initFromURL(item.get("url").asString());
    }
};

constexpr const char* kScreenSourceModule = R"(<resource><moduleResource id="screenStandInModule">
  <module id="screenStandIn" mainObject="screenStandInRefs"><objects>
    <view id="screenStandInMain" width="580" height="430">
      <qknavigationview id="screenStandInNav" width="580" height="430">
        <qktablecontrol id="screenStandInTable" width="580" height="430" selector="tableControl"
                        target="screenStandInRefs"/>
      </qknavigationview>
    </view>
    <referenceDispatcher id="screenStandInRefs">
      <objRef refId="screenStandInMain" refName="mainView"/>
      <objRef refId="screenStandInNav" refName="navigationView"/>
      <objRef refId="screenStandInTable" refName="tableControl"/>
    </referenceDispatcher>
  </objects></module></moduleResource></resource>)";

class ModelScreenXTest : public ::testing::Test {
protected:
    // The services' certificates outlive each test's own TMPDIR: made before the first.
    static void SetUpTestSuite() { ts::test::Pki(); }

    ModelScreenXTest() {
        aeris::File::setApplicationDirectoryPath(lumora::test::applicationDir());
        aeris::File::setApplicationStoragePath(storage_.path());
        aeris::NativeApplication::nativeApplication()->setExitHandler([](int) {});
        // A returning user: no start-up dialog covers the editor.
        app::test::storeStartupAnswersHere();
    }
    ~ModelScreenXTest() override {
        stop();
        aeris::File::setApplicationStoragePath({});
        aeris::File::setApplicationDirectoryPath({});
    }

    // The application on a stage of that size, shown in a window; false when it failed.
    bool start(int width, int height) {
        loop_.emplace(aeris::MainLoop::createVirtual());
        classes_.emplace();
        facade_.emplace(nullptr);
        bag_.emplace(nullptr);
        aeris::ext::NativeExtensions::unregisterExtension(extension::native::kExtensionID);
        aeris::ArtworkLibrary::setInstance(nullptr);
        aeris::Capabilities::Overrides overrides;
        overrides.language = "en_US";
        aeris::Capabilities::setOverrides(overrides);
        // A restart keeps the window and its stage: the display connection stays.
        if (!stage_) stage_ = aeris::Stage::create(width, height);
        while (stage_->numChildren() > 0) stage_->removeChildAt(0);
        std::string error;
        neb::NEBFramework::startupErrorFunction = [&error](const std::string& text) { error = text; };
        Lumora::start(stage_);
        stage_->dispatchEvent(std::make_shared<aeris::Event>(aeris::Event::RESIZE));
        lumora::test::pumpUntil(*loop(), [&error] {
            auto framework = neb::NEBFramework::get_instance();
            return !error.empty() || (framework && framework->get_startupComplete());
        });
        EXPECT_EQ(error, "");
        // Class ids register once per process; their class state went with the last run.
        app::QKModelUIServices::install();
        if (!shown_) openWindow();
        return error.empty() && !shown_->isHeadless() && !windowId_.empty();
    }
    // A window of the stage's size.
    void openWindow() {
        if (shown_) shown_->close();
        aeris::WindowOptions options;
        options.title = kTitle;
        options.softwareRenderer = true;
        options.resizable = false;
        options.highDpi = false;
        shown_ = aeris::Window::open(stage_, options);
        windowId_ = windowOf();
    }
    void stop(bool keepWindow = false) {
        if (model_) closeMenus();
        ui::QKBaseContainerView::killAllTransitions();
        if (model_) model_->deleteModel();
        model_ = nullptr;
        if (shown_ && !keepWindow) {
            shown_->close();
            shown_ = nullptr;
        }
        if (auto application = neb::NEBApplication::get_instance()) application->deleteContainer();
        neb::NEBFramework::startupErrorFunction = nullptr;
        Lumora::resetForTesting();
        QKApplication::resetForTesting();
        app::QKNativeStartup::resetForTesting();
        aeris::Capabilities::clearOverrides();
        aeris::ArtworkLibrary::setInstance(nullptr);
        aeris::ext::NativeExtensions::unregisterExtension(extension::native::kExtensionID);
        bag_.reset();
        facade_.reset();
        classes_.reset();
        loop_.reset();
    }
    aeris::MainLoop* loop() { return loop_->loop().get(); }

    // The editor over the content view: a 200 x 300 document with one layer, a band of
    // colour across its top half.
    void openEditor() {
        model_ = std::dynamic_pointer_cast<QKModel>(neb::NEBModule::createFromResource("model"));
        ASSERT_TRUE(model_) << "the resource \"model\" builds the document model";
        auto container = model_->containerView();
        ASSERT_TRUE(container);
        auto content = QKApplication::get_instance()->get_contentView();
        ASSERT_TRUE(content);
        if (container->get_superview()) container->removeFromSuperview();
        content->addSubview(container);
        container->moveTo(0, 0);
        sizeToStage();
        model_->setSize(200, 300);
        model_->setupModel();
        auto layer = editor::app::QKLayer::createLayerWithSize(200, 300);
        layer->bitmapData()->fillRect(aeris::Rectangle(0, 0, 200, 150), 0xFF000000 | kLayerColour);
        model_->layerManager()->insertLayer(layer, 0);
        model_->layerManager()->doSelectLayer(layer);
        model_->modelDidOpen();
        settle();
    }
    void resize(int width, int height) {
        stage_->setSize(width, height);
        stage_->dispatchEvent(std::make_shared<aeris::Event>(aeris::Event::RESIZE));
        openWindow();
        settle();
        sizeToStage();
        settle();
    }
    // The editor fills the window (the interface zoom is 1 at these sizes).
    void sizeToStage() {
        auto container = model_->containerView();
        container->sizeTo(stage_->stageWidth(), stage_->stageHeight());
        ASSERT_EQ(container->get_width(), stage_->stageWidth());
        ASSERT_EQ(container->get_height(), stage_->stageHeight());
    }
    // Transitions run to their end in frames of 50 ms (each frame draws the window).
    void settle() {
        for (int i = 0; i < 60; ++i) {
            loop()->advance(50);
            shown_->pumpEvents();
            if (!ui::QKBaseContainerView::get_transitionRunning() && i > 1) break;
        }
    }

    std::string windowOf() {
        return lumora::test::xdotoolWindowId(*xdotool_, screen_->display(), kTitle);
    }
    // A press and release at a view's local point, through the window system; the events
    // are handled once `done` holds (a bounded number of turns).
    void click(const std::shared_ptr<neb::NEBView>& view, double x, double y, const std::function<bool()>& done) {
        const aeris::Point p = view->get_displayObject()->localToGlobal(aeris::Point(x, y));
        ASSERT_EQ(lumora::test::xdotool(*xdotool_, screen_->display(),
                                        "mousemove --sync --window " + windowId_ + " " +
                                            std::to_string(static_cast<int>(p.x)) + " " +
                                            std::to_string(static_cast<int>(p.y)) + " click 1"),
                  0);
        for (int turn = 0; turn < 20000 && !done(); ++turn) {
            shown_->pumpEvents();
            loop()->advance(1);
        }
        settle();
    }
    template <class T = neb::NEBView>
    std::shared_ptr<T> object(const std::string& id) {
        return std::dynamic_pointer_cast<T>(model_->containerView()->findViewByID(id));
    }
    // A tap on the media browser's OK; true once the chosen picture has joined the
    // document as one layer more than `before`.
    bool okAddsALayer(std::size_t before) {
        auto ok = object("mediaBrowserOK");
        if (!ok) return false;
        const auto joined = [&] { return model_->layerList().size() > before; };
        click(ok, 60, 17, joined);
        lumora::test::pumpUntil(*loop(), [&] {
            settle();
            return joined();
        }, 20000);
        return model_->layerList().size() == before + 1;
    }
    lumora::test::Picture capture(const std::string& name) {
        shown_->renderNow();
        auto dump = lumora::test::dumpWindow(*xwd_, screen_->display(), kTitle, name);
        EXPECT_TRUE(dump.taken);
        EXPECT_TRUE(dump.picture) << dump.why;
        if (!dump.picture) return lumora::test::Picture{1, 1, std::vector<std::uint32_t>(1)};
        return *dump.picture;
    }
    static int gap(std::uint32_t a, std::uint32_t b) {
        int worst = 0;
        for (int shift : {16, 8, 0})
            worst = std::max(worst,
                             std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
        return worst;
    }
    // The colour at a view's local point.
    static std::uint32_t at(const lumora::test::Picture& shot, const std::shared_ptr<neb::NEBView>& view, double x,
                            double y) {
        const aeris::Point p = view->get_displayObject()->localToGlobal(aeris::Point(x, y));
        if (p.x < 0 || p.y < 0 || p.x >= shot.width || p.y >= shot.height) {
            ADD_FAILURE() << "a probe outside the window: " << p.x << "," << p.y;
            return 0xFFFFFFFF;
        }
        return shot.at(static_cast<int>(p.x), static_cast<int>(p.y)) & 0xFFFFFF;
    }
    // The menu open now, as the model fills it.
    std::shared_ptr<editor::app::QKMenuPanel> menu() {
        return editor::app::QKModelServices::instance()->menuPanel(model_->menuPanelModule());
    }
    static std::string join(const std::vector<std::string>& ids) {
        std::string out;
        for (const auto& id : ids) out += (out.empty() ? "" : " ") + id;
        return out;
    }
    void closeMenus() {
        std::dynamic_pointer_cast<ui::QKBaseContainerView>(model_->containerView())->forceCloseChildren(nullptr);
        settle();
    }

    // The layer as a gradient: red along x, green along y (a flip or a channel swap shows).
    void paintGradient() {
        auto bitmap = model_->layerManager()->currentLayer()->bitmapData();
        for (int y = 0; y < kDocHeight; ++y)
            for (int x = 0; x < kDocWidth; ++x)
                bitmap->row(y)[x] = 0xFF000000u | std::uint32_t(20 + x) << 16 | std::uint32_t(250 - y * 2 / 3) << 8 | 0x50u;
        bitmap->markChanged();
        settle();
    }
    // The largest channel difference between document pixels as the canvas shows them and
    // `want` (document words), over a grid of probes; those an open panel covers are left out.
    int shownGap(const lumora::test::Picture& shot, const std::vector<std::uint32_t>& want) {
        auto canvas = model_->canvasView();
        int most = 0;
        for (int y = 7; y < kDocHeight; y += 23)
            for (int x = 5; x < kDocWidth; x += 19) {
                const aeris::Point p = canvas->get_displayObject()->localToGlobal(
                    canvas->bitmapToViewPoint(aeris::Point(x + 0.5, y + 0.5)));
                if (underPanel(p)) continue;
                const std::uint32_t got = shot.at(static_cast<int>(p.x), static_cast<int>(p.y));
                const std::uint32_t w = want[std::size_t(y) * kDocWidth + std::size_t(x)];
                most = std::max(most, gap(got, w));
            }
        return most;
    }
    // Frames until `done` holds (the effect engine's runs end on its worker).
    bool pumpUntil(const std::function<bool()>& done, int turns = 4000) {
        for (int turn = 0; turn < turns && !done(); ++turn) {
            shown_->pumpEvents();
            loop()->advance(5);
        }
        return done();
    }
    int xdo(const std::string& args) {
        return std::system(("DISPLAY=" + screen_->display() + " " + *xdotool_ + " " + args + " >/dev/null").c_str());
    }
    static aeris::Point global(const std::shared_ptr<neb::NEBView>& view, double x, double y) {
        return view->get_displayObject()->localToGlobal(aeris::Point(x, y));
    }
    int moveTo(const aeris::Point& p) {
        return xdo("mousemove --sync --window " + windowId_ + " " + std::to_string(static_cast<int>(p.x)) + " " +
                   std::to_string(static_cast<int>(p.y)));
    }
    bool underPanel(const aeris::Point& p) {
        auto container = std::dynamic_pointer_cast<ui::QKBaseContainerView>(model_->containerView());
        for (const auto& module : container->get_panelStack()) {
            auto view = module->get_view();
            if (!view) continue;
            const aeris::Point a = global(view, 0, 0), b = global(view, view->get_width(), view->get_height());
            if (p.x >= a.x && p.x < b.x && p.y >= a.y && p.y < b.y) return true;
        }
        return false;
    }
    std::shared_ptr<ui::QKBasePanelModule> panel(const std::string& refID) {
        auto container = std::dynamic_pointer_cast<ui::QKBaseContainerView>(model_->containerView());
        for (const auto& module : container->get_panelStack())
            if (module->get_refID() == refID) return module;
        return nullptr;
    }
    // The editor's add-image step: the media panel over the editor, and the browser it made
    // (its "mediaManager"); nothing when either is missing.
    std::shared_ptr<media::QKMediaManager> openMediaBrowser() {
        model_->takeMessage(std::make_shared<neb::NEBControlMessage>("addImage", nullptr, false));
        settle();
        auto container = std::dynamic_pointer_cast<ui::QKBaseContainerView>(model_->containerView());
        if (!container || container->get_panelStack().empty()) return nullptr;
        auto panel = std::dynamic_pointer_cast<ui::QKMediaManagerPanelModule>(container->get_panelStack().back());
        return panel ? std::dynamic_pointer_cast<media::QKMediaManager>(panel->get_mediaManager()) : nullptr;
    }
    // The slider's panel over a control bar (its item pressed when the panel is not open
    // yet): its view, and its track's ends and row in the view's units.
    struct SliderTrack {
        std::shared_ptr<ui::QKPanelView> view;
        double left = 0, right = 0, y = 0;
        double at(double share) const { return left + (right - left) * share; }
    };
    SliderTrack openSlider(const std::shared_ptr<ui::QKControlBarView>& bar) {
        if (!panel("sliderControl"))
            click(bar, bar->get_scrollPos() + bar->get_itemWidth() / 2, 30, [&] { return panel("sliderControl") != nullptr; });
        auto hud = panel("sliderControl");
        if (!hud || !hud->get_view()) return {};
        auto view = hud->get_view();
        return {view, 30 + 96 + 26, view->get_width() - 30 - 26, view->get_height() / 2};
    }

    bool tools() const { return xvfb_ && xdotool_ && xwd_; }
    // The screen, the application on a 480 x 640 stage and its editor; the failure names
    // what did not come up.
    ::testing::AssertionResult startEditor() {
        showScreen();
        if (screen_->display().empty()) return ::testing::AssertionFailure() << "Xvfb did not start";
        if (!start(480, 640)) return ::testing::AssertionFailure() << "the application did not start";
        openEditor();
        if (!model_) return ::testing::AssertionFailure() << "the editor did not open";
        return ::testing::AssertionSuccess();
    }
    // The current layer's words.
    std::vector<std::uint32_t> layerWords() const {
        return lumora::test::wordsOf(*model_->layerManager()->currentLayer()->bitmapData());
    }
    // The pointer pressed at `from` in `view`, then moved through `stops` with `frames`
    // frames at each; still pressed. Failed where xdotool failed.
    ::testing::AssertionResult pressAndMove(const std::shared_ptr<neb::NEBView>& view, const aeris::Point& from,
                                            const std::vector<aeris::Point>& stops, int frames) {
        if (moveTo(global(view, from.x, from.y)) != 0 || xdo("mousedown 1") != 0)
            return ::testing::AssertionFailure() << "the press failed";
        for (const aeris::Point& p : stops) {
            if (moveTo(global(view, p.x, p.y)) != 0) return ::testing::AssertionFailure() << "a move failed";
            pumpUntil([] { return false; }, frames);
        }
        return ::testing::AssertionSuccess();
    }
    // One server for the process: the window system's connection outlives a test.
    void showScreen() {
        static lumora::test::VirtualScreen screen(*xvfb_, "1100x1100x24");
        screen_ = &screen;
        lumora::test::showOn(env_, *screen_);
    }

    std::optional<std::string> xvfb_ = lumora::test::findProgram("Xvfb");
    std::optional<std::string> xdotool_ = lumora::test::findProgram("xdotool");
    std::optional<std::string> xwd_ = lumora::test::findProgram("xwd");
    const lumora::test::VirtualScreen* screen_ = nullptr;
    lumora::test::EnvGuard env_;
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
    std::shared_ptr<QKModel> model_;
};

struct MenuButton {
    const char* button;
    const char* refID;
    const char* portrait;
    const char* landscape;
};

const MenuButton kMenus[] = {
    {"editorEditButton", "editSelectionListPanel",
     "actionCut actionPaste selectAlpha featherSelection showCursor actionCopy actionClear clearSelection "
     "transformSelection actionExtract actionCopyMerged selectAll invertSelection refineEdge pad",
     "actionCut actionPaste selectAlpha actionCopy actionClear clearSelection actionCopyMerged selectAll "
     "invertSelection featherSelection transformSelection refineEdge showCursor actionExtract pad"},
    {"editorSelectionButton", "selectionListPanel",
     "selectAll clearSelection selectAlpha invertSelection featherSelection sizeSelection transformSelection refineEdge",
     "selectAll clearSelection selectAlpha invertSelection featherSelection sizeSelection transformSelection refineEdge"},
    {"editorAdjustmentsButton", "adjustmentListPanel",
     "blackNWhite editContrast shadowHilite invert editSaturation editTemperature editColorBalance levels autoFix "
     "replaceColor denoise curves",
     "invert levels curves blackNWhite editContrast shadowHilite editSaturation editTemperature editColorBalance "
     "autoFix replaceColor denoise"},
    {"editorEffectsButton", "fxListPanel",
     "oldSepia monitor hdrLook hollow grainyNight softLight sunnyAfternoon moonlight softSkin",
     "oldSepia monitor hdrLook hollow grainyNight softLight sunnyAfternoon moonlight softSkin"},
    // No camera here: a pad in the camera's cell.
    {"editorMoreButton", "otherListPanel",
     "crop editWebText editText render lensflare resize transform gradient pad rotate warp alphaMask toggleGPUMode addImage savePicture",
     "crop editWebText editText render resize transform gradient rotate warp alphaMask lensflare pad toggleGPUMode addImage savePicture"},
};

TEST_F(ModelScreenXTest, MenusBarsAndPresentationModeInARealWindow) {
    if (!tools()) GTEST_SKIP() << "Xvfb, xdotool or xwd is not installed (scripts/setup installs them)";
    ASSERT_TRUE(startEditor());
    auto canvas = object<editor::app::QKEditorView>("editorCanvas");
    ASSERT_TRUE(canvas);
    auto topBar = model_->topBar();
    auto bottomBar = model_->bottomBar();
    const std::uint32_t barColour = neb::test::artworkColour("controlBarTopBackground", "", 60, 20, 0);
    const std::uint32_t panelColour = neb::test::artworkColour("panelBackground", "core", 55, 55, 0);

    {
        SCOPED_TRACE("editor");
        const auto shot = capture("editor-portrait");
        EXPECT_LE(gap(at(shot, topBar, 460, 40), barColour), 24) << "the top bar's band";
        const aeris::Point band = canvas->bitmapToViewPoint(aeris::Point(20, 100));
        EXPECT_LE(gap(at(shot, canvas, band.x, band.y), kLayerColour), 24) << "the layer";
        EXPECT_LE(gap(at(shot, canvas, 40, 300), QKModel::EDITOR_BACK_COLOR), 24) << "the canvas around it";
        EXPECT_EQ(model_->getEmptyContentArea(), aeris::Rectangle(0, 44, 480, 640 - 44 - 134)) << "free area";
    }

    for (bool portrait : {true, false}) {
        if (!portrait) resize(640, 480);
        for (const MenuButton& m : kMenus) {
            SCOPED_TRACE(std::string(m.refID) + (portrait ? " portrait" : " landscape"));
            click(object(m.button), 20, 22, [&] { return menu() && menu()->refID() == m.refID; });
            auto panel = menu();
            ASSERT_TRUE(panel) << "the button opened no menu";
            EXPECT_EQ(panel->refID(), m.refID);
            EXPECT_EQ(join(panel->itemIDs()), portrait ? m.portrait : m.landscape);
            const auto shot = capture(std::string("menu-") + m.refID + (portrait ? "-portrait" : "-landscape"));
            auto module = std::dynamic_pointer_cast<ui::QKBasePanelModule>(panel->module());
            ASSERT_TRUE(module && module->get_view());
            EXPECT_LE(gap(at(shot, module->get_view(), module->get_view()->get_width() / 2, 4), panelColour), 40)
                << "the panel's body";
            if (std::string(m.refID) == "editSelectionListPanel") {
                // Nothing selected, nothing on the clipboard.
                for (const char* id : {"actionPaste", "actionExtract", "clearSelection", "invertSelection",
                                       "featherSelection", "transformSelection", "refineEdge"})
                    EXPECT_TRUE(panel->itemDisabled(id)) << id;
                for (const char* id : {"actionCut", "actionCopy", "actionCopyMerged", "actionClear", "selectAll",
                                       "selectAlpha"})
                    EXPECT_FALSE(panel->itemDisabled(id)) << id;
            }
            closeMenus();
        }
    }

    {
        SCOPED_TRACE("presentation mode");
        click(object("editorHideAllButton"), 22, 22, [&] { return model_->showAllButtonVisible(); });
        EXPECT_TRUE(model_->modal());
        const auto shot = capture("presentation-mode");
        EXPECT_LE(gap(at(shot, canvas, 300, 10), 0x000000), 24) << "the top bar is gone, the canvas black";
        EXPECT_LE(gap(at(shot, canvas, 300, canvas->get_height() - 10), 0x000000), 24) << "the bottom bar is gone";
        EXPECT_TRUE(model_->showAllButtonVisible());
        EXPECT_EQ(model_->showAllButton()->get_displayObject()->alpha(), 1);
        click(model_->showAllButton(), 22, 22, [&] { return !model_->modal(); });
        EXPECT_FALSE(model_->modal());
        const auto back = capture("presentation-mode-left");
        EXPECT_LE(gap(at(back, topBar, 300, 40), barColour), 24) << "the top bar is back";
        EXPECT_LE(gap(at(back, canvas, 100, 300), QKModel::EDITOR_BACK_COLOR), 24) << "the canvas grey again";
        EXPECT_LE(gap(at(back, canvas, 620, 300), QKModel::EDITOR_BACK_COLOR), 24) << "the canvas fills the landscape";
        EXPECT_LE(gap(at(back, topBar, 620, 40), barColour), 24) << "the top bar spans it";
        EXPECT_EQ(bottomBar->get_y(), canvas->get_height() - bottomBar->get_height());
    }
}

TEST_F(ModelScreenXTest, AddImageOpensTheMediaBrowserWhosePictureJoinsTheDocument) {
    if (!tools()) GTEST_SKIP() << "Xvfb, xdotool or xwd is not installed (scripts/setup installs them)";
    ASSERT_TRUE(startEditor());
    const auto pictures = storage_.path() / "pictures";
    std::filesystem::create_directories(pictures);
    ASSERT_EQ(std::system(("/usr/bin/python3 -c \"from PIL import Image; import sys; "
                           "Image.new('RGB', (60, 40), (200, 40, 40)).save(sys.argv[1] + '/a.png'); "
                           "Image.new('RGB', (30, 50), (40, 160, 60)).save(sys.argv[1] + '/b.png')\" " +
                           pictures.string())
                              .c_str()),
              0);
    neb::NEBResource::loadResource(aeris::XML::parse(kScreenSourceModule));
    auto source = neb::NEBObject::create<ScreenMediaSource>();
    for (const char* name : {"a", "b"})
        source->items.push_back(aeris::Value::map(
            {{"id", name}, {"url", "file://" + (pictures / (std::string(name) + ".png")).string()}}));
    // A picture that is not there: its cell stays empty and its load ends on the error page.
    source->items.push_back(aeris::Value::map({{"id", "gone"}, {"url", "file://" + (pictures / "gone.png").string()}}));
    const std::size_t layersBefore = model_->layerList().size();

    auto browser = openMediaBrowser();
    ASSERT_TRUE(browser) << "the media panel opened and made the browser from \"mediaManager\"";
    auto container = std::dynamic_pointer_cast<ui::QKBaseContainerView>(model_->containerView());
    // The cloud source is listed first (not signed in here); the user picks this one.
    if (browser->get_mediaHandler() != source) {
        browser->loadHandler(source);
        settle();
    }
    EXPECT_EQ(browser->get_mediaHandler(), source);
    auto table = source->tableControl();
    ASSERT_TRUE(table);
    EXPECT_EQ(table->get_numberOfCells(), 3);
    auto thumbnail = source->getImage("a");
    ASSERT_TRUE(thumbnail);
    lumora::test::pumpUntil(*loop(), [&] { return thumbnail->get_loaded(); });
    settle();

    // The first cell: its thumbnail, then the selection mark over it (a point of the mark's
    // disc clear of its tick).
    ASSERT_TRUE(table->get_cellCache().count(0));
    const auto cell = table->get_cellCache().at(0)->get_displayObject();
    const aeris::Point probe = cell->localToGlobal(aeris::Point(34, 49));
    const aeris::Point tap = table->get_displayObject()->globalToLocal(probe);
    const auto before = capture("media-browser");
    EXPECT_LE(gap(before.at(int(probe.x), int(probe.y)), 0xC82828), 24) << "the thumbnail of a.png";
    click(table, tap.x, tap.y, [&] { return !source->get_selection().empty(); });
    ASSERT_EQ(source->get_selection().size(), 1u) << "a tap on the cell selects it";
    const auto selected = capture("media-browser-selected");
    EXPECT_LE(gap(selected.at(int(probe.x), int(probe.y)), 0x2F6FB8), 24) << "the selection mark";

    // The path bar shows the source's name in its light title.
    auto path = std::dynamic_pointer_cast<neb::NEBView>(container->findViewByID("mediaBrowserPath"));
    ASSERT_TRUE(path);
    auto brightest = [&](const lumora::test::Picture& shot, const std::shared_ptr<neb::NEBView>& view, double x0,
                         double y0, double x1, double y1) {
        int best = 0;
        for (double y = y0; y < y1; y += 1)
            for (double x = x0; x < x1; x += 1) {
                const std::uint32_t c = at(shot, view, x, y);
                best = std::max(best, int((c >> 16) & 0xFF) + int((c >> 8) & 0xFF) + int(c & 0xFF));
            }
        return best;
    };
    // Its letters (0xC4 a channel at their brightest) on the browser's own dark ground.
    EXPECT_GT(brightest(selected, path, 15, 8, 120, 36), 540) << "the path bar's title";

    // A picture dropped on the collector's strip (what a cell's drag puts on the clipboard):
    // its thumbnail drawn there.
    auto collector = media::QKMediaCollector::instance();
    ASSERT_TRUE(collector && collector->get_collectorView()) << "the browser shows the collector";
    auto strip = collector->get_collectorView();
    auto drop = std::make_shared<neb::NEBDragMessage>(nullptr);
    drop->get_clipboard()->setData(neb::NEBClipboard::FORMAT_TEXT, "token", neb::NEBClipboard::CORE_TYPE_TEXT);
    drop->get_clipboard()->setData("imageInfo", source->items[0]);
    drop->get_clipboard()->setData("target", aeris::Value(std::static_pointer_cast<neb::NEBObject>(source)));
    ASSERT_TRUE(strip->dragMessageDrop(drop));
    lumora::test::pumpUntil(*loop(), [&] { return strip->itemRects().size() == 1; }, 5000);
    settle();
    const auto collected = capture("media-browser-collected");
    EXPECT_LE(gap(at(collected, strip, 10, 20), 0xC82828), 24) << "a.png's thumbnail in the strip";

    // The missing picture: the overlay's error page, then back to the browser.
    auto ok = std::dynamic_pointer_cast<neb::NEBView>(container->findViewByID("mediaBrowserOK"));
    ASSERT_TRUE(ok);
    source->trackCellIndex(2);
    click(ok, 60, 17, [&] { return browser->get_isImporting(); });
    auto errorPage = std::dynamic_pointer_cast<neb::NEBText>(
        browser->get_refDispatcher()->getReference(aeris::Value(std::string("errorText"))));
    ASSERT_TRUE(errorPage);
    lumora::test::pumpUntil(*loop(), [&] { return !errorPage->get_text().empty(); }, 5000);
    settle();
    EXPECT_TRUE(browser->get_isImporting()) << "the error page keeps the overlay";
    const auto failed = capture("media-browser-error");
    EXPECT_GT(brightest(failed, errorPage, 0, 0, 200, 30), 600) << "the error text on the overlay";
    EXPECT_GT(gap(failed.at(int(probe.x), int(probe.y)), 0xC82828), 60) << "the overlay covers the grid";
    auto dismiss = std::dynamic_pointer_cast<neb::NEBView>(
        browser->get_refDispatcher()->getReference(aeris::Value(std::string("infoView"))));
    ASSERT_TRUE(dismiss);
    dismiss = std::dynamic_pointer_cast<neb::NEBView>(dismiss->findViewByID("mediaBrowserDismiss"));
    ASSERT_TRUE(dismiss);
    click(dismiss, 60, 17, [&] { return !browser->get_isImporting(); });
    EXPECT_FALSE(browser->get_isImporting());

    // A load that fails with no text of its own: "Lost Connection" on the error page, OK off.
    source->failWithoutText = true;
    errorPage->set_text("");
    source->trackCellIndex(1);
    click(ok, 60, 17, [&] { return errorPage->get_text() == "Lost Connection"; });
    settle();
    EXPECT_EQ(errorPage->get_text(), "Lost Connection");
    const auto lost = capture("media-browser-lost-connection");
    EXPECT_GT(brightest(lost, errorPage, 0, 0, 200, 30), 600) << "the text on the overlay";
    EXPECT_FALSE(std::dynamic_pointer_cast<neb::NEBControl>(ok)->get_enabled()) << "OK off after the error";
    click(dismiss, 60, 17, [&] { return !browser->get_isImporting(); });
    EXPECT_FALSE(browser->get_isImporting());
    source->failWithoutText = false;

    source->trackCellIndex(0);
    click(ok, 60, 17, [&] { return model_->layerList().size() > layersBefore; });
    EXPECT_EQ(model_->layerList().size(), layersBefore + 1) << "the chosen picture joined as a layer";
    settle();
    EXPECT_TRUE(container->get_panelStack().empty() ||
                !std::dynamic_pointer_cast<ui::QKMediaManagerPanelModule>(container->get_panelStack().back()))
        << "the browser closed";

    // A source on the GPU grid in the same panel: thumbnails drawn as textures where the
    // panel shows, the mark after a click on a cell through the grid's hit test, a lost GPU
    // context drawn again the same, and the tapped picture joining the document.
    auto gpuSource = neb::NEBObject::create<GpuScreenMediaSource>();
    gpuSource->items = {source->items[0], source->items[1]};
    model_->takeMessage(std::make_shared<neb::NEBControlMessage>("addImage", nullptr, false));
    settle();
    auto gpuPanel = std::dynamic_pointer_cast<ui::QKMediaManagerPanelModule>(container->get_panelStack().back());
    ASSERT_TRUE(gpuPanel);
    auto gpuBrowser = std::dynamic_pointer_cast<media::QKMediaManager>(gpuPanel->get_mediaManager());
    ASSERT_TRUE(gpuBrowser);
    gpuBrowser->loadHandler(gpuSource);
    settle();
    ASSERT_EQ(gpuBrowser->get_mediaHandler(), gpuSource);
    auto nav = gpuBrowser->get_navigationController();
    ASSERT_TRUE(nav && nav->get_currentViewController());
    auto level = std::dynamic_pointer_cast<media::QKMediaViewController>(nav->get_currentViewController());
    ASSERT_TRUE(level);
    auto grid = level->tableControl();
    ASSERT_TRUE(grid);
    auto thumbnailOf = [&](std::size_t index) {
        auto rep = level->getRepresentation(level->get_items().at(index));
        return rep ? std::dynamic_pointer_cast<ui::QKAImage>(
                         rep->getDisplayState(media::QKMediaViewController::STATE_THUMBNAIL))
                   : nullptr;
    };
    ASSERT_TRUE(pumpUntil([&] { return thumbnailOf(0) && thumbnailOf(0)->get_loaded() && thumbnailOf(1) &&
                                       thumbnailOf(1)->get_loaded(); }));
    for (int i = 0; i < 10; ++i) settle();  // the thumbnails' fade
    // A cell's thumbnail middle, and a point of the mark's disc clear of its tick.
    auto cellPoint = [&](int index, double dx, double dy) {
        auto node = grid->getPositionForIndex(index);
        return aeris::Point(node->x + 2 + 64 + dx, node->y + 2 + 64 + dy);
    };
    const auto gpuShot = capture("media-browser-gpu");
    const aeris::Point first = cellPoint(0, 0, 0), second = cellPoint(1, 0, 20);
    EXPECT_LE(gap(at(gpuShot, grid, first.x, first.y), 0xC82828), 24) << "a.png's thumbnail on the GPU grid";
    EXPECT_LE(gap(at(gpuShot, grid, second.x, second.y), 0x28A03C), 24) << "b.png's thumbnail";
    const aeris::Point disc = cellPoint(1, 0, -10);
    click(grid, disc.x, disc.y, [&] { return level->canImport(); });
    ASSERT_EQ(level->get_selection(), 1) << "a click on the cell selects it";
    const auto markShot = capture("media-browser-gpu-selected");
    EXPECT_LE(gap(at(markShot, grid, disc.x, disc.y), 0x2F6FB8), 24) << "the selection mark";

    aeris::gpuStages(stage_)[0]->loseContext();
    const auto oldTexture = gpuBrowser->get_textureCache()->getTexture(media::QKMediaManager::DISPLAY_STATE_STROKE);
    ASSERT_TRUE(pumpUntil([&] {
        auto now = gpuBrowser->get_textureCache()->getTexture(media::QKMediaManager::DISPLAY_STATE_STROKE);
        return now && now != oldTexture && thumbnailOf(0) && thumbnailOf(0)->get_loaded() && thumbnailOf(1) &&
               thumbnailOf(1)->get_loaded();
    })) << "the textures made again and the cells set up again";
    for (int i = 0; i < 10; ++i) settle();
    const auto rebuilt = capture("media-browser-gpu-rebuilt");
    int differing = 0;
    const aeris::Point a = grid->get_displayObject()->localToGlobal(aeris::Point(0, 0));
    for (int y = 0; y < int(grid->get_height()); y += 3)
        for (int x = 0; x < int(grid->get_width()); x += 3)
            differing += gap(markShot.at(int(a.x) + x, int(a.y) + y), rebuilt.at(int(a.x) + x, int(a.y) + y)) > 8;
    EXPECT_EQ(differing, 0) << "the grid on screen as before the loss";

    auto gpuOk = std::dynamic_pointer_cast<neb::NEBView>(container->findViewByID("mediaBrowserOK"));
    ASSERT_TRUE(gpuOk);
    ASSERT_TRUE(std::dynamic_pointer_cast<neb::NEBControl>(gpuOk)->get_enabled()) << "OK for the chosen picture";
    ASSERT_EQ(gpuSource->get_selection().size(), 1u);
    auto browserClosed = [&] {
        return container->get_panelStack().empty() ||
               !std::dynamic_pointer_cast<ui::QKMediaManagerPanelModule>(container->get_panelStack().back());
    };
    click(gpuOk, 60, 17, browserClosed);
    EXPECT_TRUE(browserClosed());
    // The chosen b.png waits to be placed over the document (the first picture's placement
    // is still open): green where the browser was.
    const auto placed = capture("media-browser-gpu-placed");
    int green = 0;
    for (int y = 0; y < placed.height; y += 2)
        for (int x = 0; x < placed.width; x += 2) green += gap(placed.at(x, y) & 0xFFFFFF, 0x28A03C) <= 24;
    EXPECT_GT(green, 100) << "the picture chosen on the GPU grid is placed";
}

// The image web search in the running editor, against its stand-in: "Add Image" offers it
// once its host is set; words typed by xdotool search; the type popup, the colour panel and
// the usage-rights panel, chosen by taps, change what is sent; a tapped result's preview
// is imported as a layer; a restart searches with the same choices.
TEST_F(ModelScreenXTest, TheImageSearchTakesTypedWordsAndTappedChoicesAndImportsAResult) {
    if (!tools()) GTEST_SKIP() << "Xvfb, xdotool or xwd is not installed (scripts/setup installs them)";
    const auto& pki = ts::test::Pki();
    lumora::test::TempDir service;
    ts::test::ChildProcess standIn;
    const int port = ts::test::FreePort();
    const std::string sources = lumora::test::sourceDir().string();
    ASSERT_TRUE(
        standIn.Start({"/usr/bin/python3", sources + "/tests/media/google/search_standin.py", std::to_string(port),
                       service.path().string(), pki.Crt("good").string(), pki.Key("good").string()},
                      service.path() / "server.log") &&
        ts::test::WaitForPort(standIn, port))
        << lumora::test::readWholeFile(service.path() / "server.log");
    auto configure = [&](bool on) {
        aeris::NetworkSettings::setCertificateAuthorityFile(on ? pki.caPem.string() : "");
        neb::NEBConfiguration::create(aeris::XML::parse(std::string("<entry name=\"GoogleSearch_host\" value=\"") +
                                                        (on ? "localhost:" + std::to_string(port) : "") + "\"/>"));
    };
    const auto searches = [&] {
        std::vector<std::string> out;
        std::istringstream in(lumora::test::readWholeFile(service.path() / "requests.log"));
        for (std::string line; std::getline(in, line);)
            if (line.rfind("GET /ajax/services/search/images?", 0) == 0 && line.find("&start=0") != std::string::npos)
                out.push_back(line.substr(line.find('?') + 1));
        return out;
    };
    // Until `done` holds, bounded as the loop's pump is by `ms` of real time without a
    // worker's news. Its conditions run the screen's frames, which no news follows: asked
    // again every tenth of a second, not once the bound has passed (20 s once a case).
    const auto settledUntil = [&](const std::function<bool()>& done, double ms) {
        const auto bound = std::chrono::duration<double, std::milli>(ms);
        auto seen = aeris::PostSignal::count();
        auto limit = std::chrono::steady_clock::now() + bound;
        while (!lumora::test::pumpUntil(*loop(), done, 100)) {
            if (const auto now = aeris::PostSignal::count(); now != seen) {
                seen = now;
                limit = std::chrono::steady_clock::now() + bound;
            } else if (std::chrono::steady_clock::now() >= limit) {
                return false;
            }
        }
        return true;
    };
    std::shared_ptr<media::QKGoogleMediaHandler> search;
    std::shared_ptr<ui::QKBaseContainerView> container;
    std::shared_ptr<media::QKMediaManager> browser;
    const auto openSearch = [&] {
        browser = openMediaBrowser();
        ASSERT_TRUE(browser);
        container = std::dynamic_pointer_cast<ui::QKBaseContainerView>(model_->containerView());
        search = std::dynamic_pointer_cast<media::QKGoogleMediaHandler>(
            media::QKMediaHandler::getMediaHandlerForType(media::QKGoogleMediaHandler::TYPE));
        ASSERT_TRUE(search && search->get_available()) << "the search is offered once its host is set";
        if (browser->get_mediaHandler() != search) browser->loadHandler(search);
        EXPECT_TRUE(settledUntil(
            [&] {
                settle();
                return search->get_results().isArray() && !search->get_client()->get_pending();
            },
            20000));
    };
    const auto waitForSearch = [&](std::size_t count) {
        EXPECT_TRUE(settledUntil(
            [&] {
                settle();
                return searches().size() >= count && !search->get_client()->get_pending();
            },
            20000))
            << searches().size();
    };
    const auto part = [&](const char* name) { return std::dynamic_pointer_cast<neb::NEBView>(search->moduleReference(name)); };
    // The stand-in's thumbnails are plain blue: the samples of the canvas under the bar that
    // show them, of those on screen (on the project screen's larger zoom its right part lies
    // outside the window: probed where it is inside).
    const auto blueOnCanvas = [&](const lumora::test::Picture& shot) {
        auto canvas = part("canvasView");
        int blue = 0, samples = 0;
        for (double y = 0; canvas && y < canvas->get_height(); y += 2)
            for (double x = 0; x < canvas->get_width(); x += 2) {
                const aeris::Point p = canvas->get_displayObject()->localToGlobal(aeris::Point(x, y));
                if (p.x < 0 || p.y < 0 || p.x >= shot.width || p.y >= shot.height) continue;
                ++samples;
                blue += gap(shot.at(int(p.x), int(p.y)) & 0xFFFFFF, 0x2878C8) <= 24;
            }
        return std::pair(blue, samples);
    };
    // The stand-in's picture is plain green: whether the preview's middle shows it.
    const auto greenPreview = [&](const lumora::test::Picture& shot) {
        auto image = part("previewImageView");
        if (!image) return false;
        const aeris::Point p =
            image->get_displayObject()->localToGlobal(aeris::Point(image->get_width() / 2, image->get_height() / 2));
        if (p.x < 0 || p.y < 0 || p.x >= shot.width || p.y >= shot.height) return false;
        return gap(shot.at(int(p.x), int(p.y)) & 0xFFFFFF, 0x28A03C) <= 24;
    };
    // The results on the GPU grid: a cell's thumbnail drawn as a texture under the bar, then
    // a click on it through the grid's hit test previews its result.
    const auto clickResult = [&](int index, const char* shotName) {
        auto level = search->currentViewController();
        ASSERT_TRUE(level) << "the results are a view controller's";
        auto grid = level->tableControl();
        ASSERT_TRUE(grid);
        auto thumbnail = [&] {
            auto rep = std::size_t(index) < level->get_items().size()
                           ? level->getRepresentation(level->get_items().at(std::size_t(index)))
                           : nullptr;
            auto image = rep ? std::dynamic_pointer_cast<ui::QKAImage>(
                                   rep->getDisplayState(media::QKMediaViewController::STATE_THUMBNAIL))
                             : nullptr;
            return image && image->get_loaded();
        };
        ASSERT_TRUE(pumpUntil(thumbnail)) << "the cell's thumbnail loads";
        for (int i = 0; i < 10; ++i) settle();  // the thumbnail's fade
        auto node = grid->getPositionForIndex(index);
        ASSERT_TRUE(node);
        const aeris::Point middle(node->x + 2 + 64, node->y + 2 + 64);
        // A picture only where asked.
        if (shotName) {
            const auto [blue, samples] = blueOnCanvas(capture(shotName));
            ASSERT_GT(samples, 0) << "the canvas is on screen";
            EXPECT_GT(blue, samples / 4) << "the results' thumbnails on the GPU grid";
        }
        click(grid, middle.x, middle.y, [&] { return search->get_previewed().isMap(); });
        ASSERT_TRUE(search->get_previewed().isMap()) << "a click on a result previews it";
        EXPECT_EQ(search->get_previewed().get("id").asNumber(),
                  search->get_results().at(std::size_t(index)).get("id").asNumber());
    };
    const auto xdo = [&](const std::string& args) {
        EXPECT_EQ(lumora::test::xdotool(*xdotool_, screen_->display(), args), 0) << args;
    };
    ASSERT_TRUE(startEditor());
    configure(true);
    openSearch();
    ASSERT_EQ(searches().size(), 1u);
    EXPECT_NE(searches()[0].find("q=nature"), std::string::npos);

    // Words typed into the field; the return key searches.
    auto field = std::dynamic_pointer_cast<ui::QKTextField>(part("queryText"));
    ASSERT_TRUE(field);
    // Windows of earlier cases on the shared screen may have the focus.
    xdo("windowraise " + windowId_);
    xdo("windowfocus --sync " + windowId_);
    click(field, 20, 15, [&] { return field->isStageTextEditing(); });
    if (!field->isStageTextEditing()) capture("image-search-focus");
    ASSERT_TRUE(field->isStageTextEditing()) << "the tap focuses the words";
    xdo("key --clearmodifiers ctrl+a BackSpace");
    xdo("type --delay 20 ocean");
    xdo("key Return");
    waitForSearch(2);
    ASSERT_GE(searches().size(), 2u);
    EXPECT_NE(searches().back().find("q=ocean"), std::string::npos) << searches().back();

    // The type popup: pressed, dragged to "Clip art", released.
    auto popup = std::dynamic_pointer_cast<ui::QKPopup>(part("typePopup"));
    ASSERT_TRUE(popup);
    const aeris::Point at = popup->get_displayObject()->localToGlobal(aeris::Point(20, 15));
    xdo("mousemove --sync --window " + windowId_ + " " + std::to_string(int(at.x)) + " " + std::to_string(int(at.y)) +
        " mousedown 1");
    for (int turn = 0; turn < 2000 && !popup->get_menuPanelModule(); ++turn) {
        shown_->pumpEvents();
        loop()->advance(1);
    }
    settle();
    auto list = popup->get_menuPanelModule() ? popup->get_menuPanelModule()->get_listView() : nullptr;
    ASSERT_TRUE(list) << "the popup's list opened";
    const aeris::Point row = list->get_displayObject()->localToGlobal(
        aeris::Point(list->get_width() / 2, (3 + 0.5) * list->get_itemHeight()));
    xdo("mousemove --sync --window " + windowId_ + " " + std::to_string(int(row.x)) + " " + std::to_string(int(row.y)) +
        " mouseup 1");
    waitForSearch(3);
    EXPECT_NE(searches().back().find("&imgtype=clipart"), std::string::npos) << searches().back();

    // The colour panel: red.
    auto colorButton = part("searchPanelButton");
    click(colorButton, 20, 17, [&] { return container->get_panelStack().size() > 1; });
    auto colorPanel = container->get_panelStack().back();
    ASSERT_EQ(colorPanel->get_refID(), media::QKGoogleMediaHandler::COLOR_PANEL);
    auto red = std::dynamic_pointer_cast<neb::NEBView>(colorPanel->get_view()->findViewByID("searchColorRed"));
    ASSERT_TRUE(red);
    click(red, 20, 15, [&] { return searches().size() >= 4; });
    waitForSearch(4);
    EXPECT_NE(searches().back().find("&imgcolor=red"), std::string::npos) << searches().back();

    // The usage-rights panel: all images, then a press outside closes it and searches.
    click(part("usageRightsPanelButton"), 20, 17, [&] { return container->get_panelStack().size() > 1; });
    auto rightsPanel = container->get_panelStack().back();
    ASSERT_EQ(rightsPanel->get_refID(), media::QKGoogleMediaHandler::RIGHTS_PANEL);
    auto all = std::dynamic_pointer_cast<neb::NEBView>(rightsPanel->get_view()->findViewByID("usageRightsAll"));
    ASSERT_TRUE(all);
    click(all, 20, 13, [] { return true; });
    EXPECT_EQ(searches().size(), 4u) << "nothing is sent while the panel is open";
    container->closePanel(rightsPanel);
    settle();
    waitForSearch(5);
    EXPECT_EQ(searches().back().find("as_rights"), std::string::npos) << searches().back();

    // A tapped result opens its preview; OK brings it in as a layer.
    // The end of the grid asked the cursor's next page (the first keeps five of eight).
    EXPECT_TRUE(settledUntil(
        [&] {
            settle();
            return search->get_results().isArray() && search->get_results().size() > 5;
        },
        20000))
        << "the next page joined the grid";
    clickResult(0, "image-search-grid");
    if (HasFatalFailure()) return;
    auto preview = std::dynamic_pointer_cast<ui::QKImageView>(part("previewImageView"));
    EXPECT_TRUE(settledUntil(
        [&] {
            settle();
            return preview->get_image() && preview->get_image()->get_loaded();
        },
        20000));
    // The results and the preview are the chapters of the screen's GPU view stack, shown
    // at once: the preview's picture alone, then the path bar's back brings the results
    // alone again, and a tap previews once more.
    ASSERT_TRUE(std::dynamic_pointer_cast<ui::QKViewStack>(search->moduleReference("viewStack")));
    {
        const auto shot = capture("image-search-preview");
        EXPECT_TRUE(greenPreview(shot)) << "the preview's chapter shows the result's picture";
        const auto [blue, samples] = blueOnCanvas(shot);
        EXPECT_LT(blue, samples / 50) << "the results' chapter is hidden under the preview";
    }
    auto path = std::dynamic_pointer_cast<neb::NEBView>(container->findViewByID("mediaBrowserPath"));
    ASSERT_TRUE(path);
    click(path, 18, 22, [&] { return !search->get_previewed().isMap(); });
    ASSERT_FALSE(search->get_previewed().isMap()) << "the path bar goes back to the results";
    for (int i = 0; i < 10; ++i) settle();  // the grid's level back in place
    {
        const auto shot = capture("image-search-back");
        EXPECT_FALSE(greenPreview(shot)) << "the preview's chapter is hidden";
        const auto [blue, samples] = blueOnCanvas(shot);
        EXPECT_GT(blue, samples / 4) << "the results' chapter shows its thumbnails again at once";
    }
    clickResult(0, nullptr);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(settledUntil(
        [&] {
            settle();
            return preview->get_image() && preview->get_image()->get_loaded();
        },
        20000));
    EXPECT_TRUE(greenPreview(capture("image-search-preview-again"))) << "the preview's chapter again";
    const std::size_t layersBefore = model_->layerList().size();
    ASSERT_TRUE(okAddsALayer(layersBefore)) << "the result joined as a layer: " << model_->layerList().size();

    // A restart searches with the words and the choices of the last close.
    stop(true);
    ASSERT_TRUE(start(480, 640));
    configure(true);
    openEditor();
    const std::size_t before = searches().size();
    openSearch();
    ASSERT_GT(searches().size(), before);
    EXPECT_NE(searches().back().find("q=ocean&safe=active&start=0&imgcolor=red&imgtype=clipart"), std::string::npos)
        << searches().back();
    EXPECT_EQ(searches().back().find("as_rights"), std::string::npos) << searches().back();

    // On the project screen, Web Search opens the browser on the search, and the result
    // previewed there opens as a new project of the picture's size. The project screen is
    // laid out landscape: a window of that shape, so its full-screen browser is all shown.
    stop();
    stage_.reset();
    ASSERT_TRUE(start(1100, 825));
    configure(true);
    auto gallery = QKApplication::get_instance()->get_gallery();
    ASSERT_TRUE(gallery && !QKApplication::get_instance()->get_model());
    gallery->refresh();
    settle();
    container = std::dynamic_pointer_cast<ui::QKBaseContainerView>(gallery->get_containerView());
    ASSERT_TRUE(container);
    auto webSearch = std::dynamic_pointer_cast<neb::NEBView>(container->findViewByID("galleryFromSearchButton"));
    ASSERT_TRUE(webSearch && webSearch->get_visible()) << "the project screen offers the search once it is set up";
    xdo("windowraise " + windowId_);
    click(webSearch, 40, 13, [&] { return !container->get_panelStack().empty(); });
    ASSERT_FALSE(container->get_panelStack().empty()) << "Web Search opens the browser";
    auto galleryPanel = std::dynamic_pointer_cast<ui::QKMediaManagerPanelModule>(container->get_panelStack().back());
    ASSERT_TRUE(galleryPanel);
    browser = std::dynamic_pointer_cast<media::QKMediaManager>(galleryPanel->get_mediaManager());
    ASSERT_TRUE(browser);
    search = std::dynamic_pointer_cast<media::QKGoogleMediaHandler>(
        media::QKMediaHandler::getMediaHandlerForType(media::QKGoogleMediaHandler::TYPE));
    ASSERT_TRUE(search);
    EXPECT_TRUE(settledUntil(
        [&] {
            settle();
            return browser->get_mediaHandler() == search && search->get_results().isArray() &&
                   !search->get_client()->get_pending();
        },
        20000))
        << "the browser starts on the search";
    clickResult(0, "image-search-project-grid");
    if (HasFatalFailure()) return;
    preview = std::dynamic_pointer_cast<ui::QKImageView>(part("previewImageView"));
    EXPECT_TRUE(settledUntil(
        [&] {
            settle();
            return preview->get_image() && preview->get_image()->get_loaded();
        },
        20000));
    auto ok = std::dynamic_pointer_cast<neb::NEBView>(container->findViewByID("mediaBrowserOK"));
    ASSERT_TRUE(ok);
    click(ok, 60, 17, [&] { return QKApplication::get_instance()->get_model() != nullptr; });
    auto project = QKApplication::get_instance()->get_model();
    ASSERT_TRUE(project) << "the result opened as a new project";
    // The fixture's lookups read the editor on show.
    model_ = project;
    EXPECT_EQ(project->width(), 64);
    EXPECT_EQ(project->height(), 48);
    EXPECT_EQ(project->layerManager()->currentLayer()->bitmapData()->getPixel32(32, 24), 0xFF28A03Cu)
        << "the result's picture, opaque";
    // On screen, once the slide to the editor has ended (frames of the runtime's clock):
    // its canvas shows the result's green picture.
    const auto framesUntil = [&](const std::function<bool()>& done) {
        for (int i = 0; i < 100 && !done(); ++i) settle();
        return done();
    };
    EXPECT_TRUE(framesUntil([] { return QKApplication::get_instance()->get_slidePosition() == 0; }));
    settle();
    auto projectCanvas = object<editor::app::QKEditorView>("editorCanvas");
    ASSERT_TRUE(projectCanvas);
    const auto shot = capture("image-search-new-project");
    const aeris::Point centre = projectCanvas->get_displayObject()->localToGlobal(
        projectCanvas->bitmapToViewPoint(aeris::Point(32, 24)));
    EXPECT_LE(gap(shot.at(int(centre.x), int(centre.y)), 0x28A03C), 24) << "the result's picture in the editor";
    // Back to the project screen, where the application lets the document go.
    model_ = nullptr;
    project.reset();
    projectCanvas.reset();
    QKApplication::get_instance()->set_showMode(QKApplication::SHOW_MODE_GALLERY);
    QKApplication::get_instance()->updateShowMode();
    EXPECT_TRUE(framesUntil([] { return !QKApplication::get_instance()->get_model(); }));
    configure(false);
}

// The photo-sharing service's sets and the photo catalogs in the running editor, one
// start for both: "Add Image", the source chosen in the browser, the sign-in through the
// browser (a follower of the service's redirect), a set's photo chosen and OK; then the
// catalogs with the cloud account signed in, a catalog's newest asset chosen and OK.
TEST_F(ModelScreenXTest, PhotoSetsAndCatalogsAreBrowsedAndJoinTheDocument) {
    if (!tools()) GTEST_SKIP() << "Xvfb, xdotool or xwd is not installed (scripts/setup installs them)";
    const auto& pki = ts::test::Pki();
    const std::string sources = lumora::test::sourceDir().string();
    lumora::test::TempDir flickr, bor;
    const int flickrPort = ts::test::FreePort(), borPort = ts::test::FreePort();
    const std::string callback = "http://127.0.0.1:" + std::to_string(ts::test::FreePort()) + "/flickr";
    std::ofstream(flickr.path() / "config.json")
        << R"({"api_key": "k0", "secret": "s0", "token": "t0-screen", "frob": "f0", "callback": ")" << callback << "\"}";
    std::ofstream(bor.path() / "config.json") << R"({"token": "cloud-screen"})";
    ts::test::ChildProcess flickrStandIn, borStandIn;
    ASSERT_TRUE(
        flickrStandIn.Start(
            {"/usr/bin/python3", sources + "/tests/media/flickr/flickr_standin.py", std::to_string(flickrPort),
             flickr.path().string(), pki.Crt("good").string(), pki.Key("good").string()},
            flickr.path() / "server.log") &&
        borStandIn.Start({"/usr/bin/python3", sources + "/tests/media/bor/bor_standin.py", std::to_string(borPort),
                          bor.path().string(), pki.Crt("good").string(), pki.Key("good").string()},
                         bor.path() / "server.log") &&
        ts::test::WaitForPort(flickrStandIn, flickrPort) && ts::test::WaitForPort(borStandIn, borPort))
        << lumora::test::readWholeFile(flickr.path() / "server.log")
        << lumora::test::readWholeFile(bor.path() / "server.log");
    std::vector<pid_t> browsers;
    lumora::test::ScopedEnv caFile("SSL_CERT_FILE", pki.caPem.string());
    aeris::URLOpener::setHandler([&](const std::string& url) {
        browsers.push_back(aeris::URLOpener::spawn(
            {"/usr/bin/python3", "-c",
             "import sys, urllib.request\ntry: urllib.request.urlopen(sys.argv[1], timeout=20).read()\n"
             "except OSError: pass",
             url}));
    });
    auto configure = [&](bool on) {
        aeris::NetworkSettings::setCertificateAuthorityFile(on ? pki.caPem.string() : "");
        const std::string host = on ? "localhost:" + std::to_string(flickrPort) : "";
        for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
                 {"Flickr_apiKey", on ? "k0" : ""}, {"Flickr_secret", on ? "s0" : ""}, {"Flickr_host", host},
                 {"Flickr_photoHost", host}, {"Flickr_callbackURL", on ? callback : ""},
                 {"Bor_server", on ? "https://localhost:" + std::to_string(borPort) : ""}})
            neb::NEBConfiguration::create(aeris::XML::parse("<entry name=\"" + name + "\" value=\"" + value + "\"/>"));
    };
    ASSERT_TRUE(startEditor());
    configure(true);
    auto container = std::dynamic_pointer_cast<ui::QKBaseContainerView>(model_->containerView());
    ASSERT_TRUE(container);

    // Opens the browser on the source; once its items are `count`, taps the first of them.
    auto importFirst = [&](const auto& source, std::size_t folders, std::size_t items) {
        auto children = [&] { return source->getChildNodes(); };
        auto browser = openMediaBrowser();
        ASSERT_TRUE(browser);
        if (browser->get_mediaHandler() != source) browser->loadHandler(source);
        EXPECT_TRUE(lumora::test::pumpUntil(*loop(), [&] {
            settle();
            return children().size() == folders;
        }, 20000)) << source->get_type() << " folders";
        source->trackCellIndex(0);
        EXPECT_TRUE(lumora::test::pumpUntil(*loop(), [&] {
            settle();
            return !source->isHistoryRoot() && children().size() == items;
        }, 20000)) << source->get_type() << " pictures";
        settle();
        if (source->usesViewControllers()) {
            // On the GPU grid: the level's controller set the first picture's cell up.
            auto level = std::dynamic_pointer_cast<media::QKMediaViewController>(
                browser->get_navigationController()->get_currentViewController());
            ASSERT_TRUE(level && !level->get_items().empty()) << source->get_type();
            EXPECT_TRUE(browser->canvasView()->get_visible()) << source->get_type();
            ASSERT_TRUE(level->getRepresentation(level->get_items().front()))
                << source->get_type() << ": the first picture's cell is set up on the GPU grid";
        } else {
            auto table = source->tableControl();
            ASSERT_TRUE(table);
            ASSERT_TRUE(table->get_cellCache().count(0)) << source->get_type() << ": the first picture's cell is drawn";
        }
        EXPECT_FALSE(media::QKServiceClientManager::get_instance()->get_isActive()) << "the sign-in panel closed";
        // Chosen and imported by the grid's and OK's own calls: a pointer sent to the spot
        // where the last test's pointer rests is not seen to move (xdotool's --sync then
        // waits), and the next test taps there.
        source->trackCellIndex(0);
        ASSERT_EQ(source->get_selection().size(), 1u) << source->get_type();
        const std::size_t layersBefore = model_->layerList().size();
        auto ok = std::dynamic_pointer_cast<neb::NEBControl>(container->findViewByID("mediaBrowserOK"));
        ASSERT_TRUE(ok);
        EXPECT_TRUE(ok->get_enabled()) << source->get_type() << ": OK is offered for the chosen picture";
        browser->takeMessage(std::make_shared<neb::NEBControlMessage>("ok", ok, false));
        EXPECT_TRUE(lumora::test::pumpUntil(*loop(), [&] {
            settle();
            return model_->layerList().size() > layersBefore;
        }, 20000));
        EXPECT_EQ(model_->layerList().size(), layersBefore + 1) << source->get_type() << ": the picture joined";
    };

    auto sets = std::dynamic_pointer_cast<media::QKFlickrMediaHandler>(
        media::QKMediaHandler::getMediaHandlerForType(media::QKFlickrMediaHandler::TYPE));
    ASSERT_TRUE(sets) << "the application made the source";
    EXPECT_TRUE(sets->get_available());
    importFirst(sets, 4, 2);
    EXPECT_TRUE(sets->client()->loggedIn());
    const std::string flickrSeen = lumora::test::readWholeFile(flickr.path() / "requests.log");
    EXPECT_NE(flickrSeen.find("GET /65535/5001_a1b2c3.jpg"), std::string::npos) << flickrSeen;
    // Every call of the service was signed as it checks it.
    std::istringstream lines(flickrSeen);
    for (std::string line; std::getline(lines, line);)
        if (line.find("/services/") != std::string::npos) EXPECT_NE(line.find(" sig=ok"), std::string::npos) << line;

    auto cloud = std::dynamic_pointer_cast<media::QKSkyvaultFilesystem>(
        media::QKServiceClientManager::getServiceClient(media::QKSkyvaultFilesystem::CLIENT_ID));
    ASSERT_TRUE(cloud) << "the application's cloud client";
    utils::QKUtils::saveToEncryptedStorage(media::QKSkyvaultFilesystem::PREFERENCE_STORAGE_KEY,
                                           aeris::Value::map({{"accessToken", "cloud-screen"}, {"userId", "u1"}}));
    cloud->readPrefs();
    auto catalogs = std::dynamic_pointer_cast<media::QKBorMediaHandler>(
        media::QKMediaHandler::getMediaHandlerForType(media::QKBorMediaHandler::TYPE));
    ASSERT_TRUE(catalogs) << "the application made the source";
    EXPECT_TRUE(catalogs->get_available());
    importFirst(catalogs, 2, 5);
    const std::string borSeen = lumora::test::readWholeFile(bor.path() / "requests.log");
    EXPECT_NE(borSeen.find("GET /v1.0/renditions/a3/1024\n"), std::string::npos) << borSeen;
    EXPECT_EQ(borSeen.find("evil"), std::string::npos) << borSeen;

    cloud->resetAccessToken();
    aeris::URLOpener::setHandler(nullptr);
    configure(false);
    for (pid_t pid : browsers) {
        if (pid <= 0) continue;
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
}

// The device's photos in the running editor's browser: the library's groups, an album of
// the pictures folder, its thumbnails upright on the grid, and the tag-6 photo chosen
// there joining the document upright.
TEST_F(ModelScreenXTest, ThePhotoLibrarysAlbumInTheMediaBrowserGivesAnUprightLayer) {
    if (!tools()) GTEST_SKIP() << "Xvfb, xdotool or xwd is not installed (scripts/setup installs them)";
    const auto trip = storage_.path() / "Pictures" / "Trip";
    std::filesystem::create_directories(trip);
    // 120 x 60 stored, tagged 6: red on the stored left half, so red lies on top upright.
    ASSERT_EQ(std::system(("/usr/bin/python3 -c \"import sys\nfrom PIL import Image\n"
                           "i = Image.new('RGB', (120, 60), (40, 160, 60))\n"
                           "i.paste((200, 40, 40), (0, 0, 60, 60))\n"
                           "e = Image.Exif(); e[0x0112] = 6; e[0x0132] = '2026:03:01 10:00:00'\n"
                           "i.save(sys.argv[1] + '/turned.jpg', quality=95, exif=e.tobytes())\" '" +
                           trip.string() + "'")
                              .c_str()),
              0);
    env_.set("XDG_PICTURES_DIR", (storage_.path() / "Pictures").c_str());
    ASSERT_TRUE(startEditor());
    const std::size_t layersBefore = model_->layerList().size();
    auto browser = openMediaBrowser();
    ASSERT_TRUE(browser);
    auto container = std::dynamic_pointer_cast<ui::QKBaseContainerView>(model_->containerView());
    auto photos = std::dynamic_pointer_cast<media::QKCameraRollMediaHandler>(
        media::QKMediaHandler::getMediaHandlerForType(media::QKCameraRollMediaHandler::TYPE));
    ASSERT_TRUE(photos) << "the browser offers the device's photos";
    if (browser->get_mediaHandler() != photos) {
        browser->loadHandler(photos);
        settle();
    }
    ASSERT_EQ(browser->get_mediaHandler(), photos);
    ASSERT_TRUE(photos->isBrowsing()) << "the library's own browser, not the picker";
    auto listed = [&](const std::string& title) {
        return lumora::test::pumpUntil(*loop(), [&] {
            settle();
            for (const auto& node : photos->getChildNodes())
                if (node.get("title").asString() == title) return true;
            return false;
        }, 20000);
    };
    ASSERT_TRUE(listed("Albums"));
    auto indexOf = [&](const std::string& title) {
        const auto nodes = photos->getChildNodes();
        for (std::size_t i = 0; i < nodes.size(); ++i)
            if (nodes[i].get("title").asString() == title) return static_cast<int>(i);
        return -1;
    };
    photos->trackCellIndex(indexOf("Albums"));
    ASSERT_TRUE(listed("Trip"));
    photos->trackCellIndex(indexOf("Trip"));
    ASSERT_TRUE(lumora::test::pumpUntil(*loop(), [&] {
        settle();
        return photos->getChildNodes().size() == 1 && photos->pendingThumbnails() == 0 && photos->shownThumbnails() == 1;
    }, 20000)) << "the album's photo and its thumbnail";
    // The album's level on the GPU grid, its cell's thumbnail shown.
    auto album = std::dynamic_pointer_cast<media::QKCameraRollViewController>(
        browser->get_navigationController()->get_currentViewController());
    ASSERT_TRUE(album) << "the album is a level of the GPU grid";
    auto table = album->tableControl();
    ASSERT_TRUE(table);
    auto thumbnail = [&] {
        auto rep = album->get_items().empty() ? nullptr : album->getRepresentation(album->get_items().at(0));
        auto image = rep ? std::dynamic_pointer_cast<ui::QKAImage>(
                               rep->getDisplayState(media::QKMediaViewController::STATE_THUMBNAIL))
                         : nullptr;
        return image && image->get_loaded();
    };
    ASSERT_TRUE(lumora::test::pumpUntil(
        *loop(),
        [&] {
            settle();
            return thumbnail() && table->getPositionForIndex(0);
        },
        20000))
        << "the cell's thumbnail";
    for (int i = 0; i < 10; ++i) settle();  // its fade
    // The thumbnail is upright: red above green in the cell (133 units square, 2 in).
    const auto node = table->getPositionForIndex(0);
    const double zoom = utils::QKRuntime::zoomFactor();
    const aeris::Point upper(node->x / zoom + 2 + 66, node->y / zoom + 2 + 30);
    const aeris::Point lower(node->x / zoom + 2 + 66, node->y / zoom + 2 + 104);
    const auto shot = capture("photo-library-album");
    EXPECT_LE(gap(at(shot, table, upper.x, upper.y), 0xC82828), 40) << "red on top";
    EXPECT_LE(gap(at(shot, table, lower.x, lower.y), 0x28A03C), 40) << "green below";
    std::string path;
    for (const auto& item : *photos->get_history()) path += (path.empty() ? "" : "/") + item.title;
    EXPECT_EQ(path, "Local Photos/Albums/Trip");

    click(table, upper.x, upper.y, [&] { return !photos->get_selection().empty(); });
    ASSERT_EQ(photos->get_selection().size(), 1u);
    ASSERT_TRUE(okAddsALayer(layersBefore)) << "the photo joined as a layer: " << model_->layerList().size();
    auto layer = model_->layerManager()->currentLayer();
    ASSERT_TRUE(layer);
    // Placed upright for its transform: on screen the red half lies above the green one.
    settle();
    const auto placed = capture("photo-library-placed");
    double redY = 0, greenY = 0;
    int reds = 0, greens = 0;
    for (int y = 0; y < placed.height; ++y)
        for (int x = 0; x < placed.width; ++x) {
            const std::uint32_t c = placed.at(x, y) & 0xFFFFFF;
            if (gap(c, 0xC82828) <= 30) redY += y, ++reds;
            else if (gap(c, 0x28A03C) <= 30) greenY += y, ++greens;
        }
    ASSERT_GT(reds, 100);
    ASSERT_GT(greens, 100);
    EXPECT_LT(redY / reds + 10, greenY / greens) << "red lies above green";
}

// The social network's photos in the running editor: "Add Image" offers its source once
// the service is set up; choosing it signs in through chromium (the user's browser) with
// the stand-in of the service; the albums (two pages), a two-page album, and the chosen
// photo joins the document; a restart is still signed in; the comments panel by taps and
// typing; signing out empties the grid and the store.
TEST_F(ModelScreenXTest, TheSocialNetworksPhotosSignInThroughTheBrowserAndJoinTheDocument) {
    if (!tools()) GTEST_SKIP() << "Xvfb, xdotool or xwd is not installed (scripts/setup installs them)";
    const auto& pki = ts::test::Pki();
    lumora::test::TempDir service;
    std::ofstream(service.path() / "config.json") << R"({"app_id": "1357", "token": "EAAscreen-5c1d"})";
    ts::test::ChildProcess standIn;
    const int port = ts::test::FreePort();
    const std::string sources = lumora::test::sourceDir().string();
    ASSERT_TRUE(
        standIn.Start({"/usr/bin/python3", sources + "/tests/media/facebook/facebook_standin.py", std::to_string(port),
                       service.path().string(), pki.Crt("good").string(), pki.Key("good").string()},
                      service.path() / "server.log") &&
        ts::test::WaitForPort(standIn, port));
    lumora::test::TempDir profile;
    std::vector<pid_t> browsers;
    aeris::URLOpener::setHandler([&](const std::string& url) {
        browsers.push_back(aeris::URLOpener::spawn({"/bin/sh", sources + "/tests/media/facebook/chromium_browser.sh",
                                                    pki.Crt("good").string(), profile.path().string(), url}));
    });
    // The settings of a deployment, dropped again at the end (the entries outlive a run).
    auto configure = [&](bool on) {
        aeris::NetworkSettings::setCertificateAuthorityFile(on ? pki.caPem.string() : "");
        const std::string host = on ? "localhost:" + std::to_string(port) : "";
        for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
                 {"Facebook_appID", on ? "1357" : ""}, {"Facebook_graphHost", host}, {"Facebook_webHost", host}})
            neb::NEBConfiguration::create(aeris::XML::parse("<entry name=\"" + name + "\" value=\"" + value + "\"/>"));
    };
    ASSERT_TRUE(startEditor());
    configure(true);

    auto browser = openMediaBrowser();
    ASSERT_TRUE(browser);
    auto container = std::dynamic_pointer_cast<ui::QKBaseContainerView>(model_->containerView());
    auto photos = std::dynamic_pointer_cast<media::QKFacebookMediaHandler>(browser->get_mediaHandler());
    ASSERT_TRUE(photos) << "the service's source is the one offered";
    auto client = photos->client();
    ASSERT_TRUE(client);
    // The sign-in runs in the browser; then the albums come, the second page when the
    // grid reaches the end.
    EXPECT_TRUE(lumora::test::pumpUntil(*loop(), [&] { return client->loggedIn(); }, 20000));
    EXPECT_TRUE(lumora::test::pumpUntil(*loop(), [&] {
        settle();
        return photos->getChildNodes().size() == 2;
    }, 20000));
    ASSERT_EQ(photos->getChildNodes().size(), 2u);
    EXPECT_EQ(client->userName(), "Ann Example");

    // Into the two-page album on the GPU grid; its second page is asked for at once (the
    // first is shorter than three rows).
    photos->trackCellIndex(1);
    EXPECT_TRUE(lumora::test::pumpUntil(*loop(), [&] {
        settle();
        return !photos->isHistoryRoot() && photos->getChildNodes().size() == 3;
    }, 20000)) << "the album's two pages";
    ASSERT_EQ(photos->getChildNodes().size(), 3u);
    auto browserNow = std::dynamic_pointer_cast<media::QKMediaManager>(
        std::dynamic_pointer_cast<ui::QKMediaManagerPanelModule>(container->get_panelStack().back())->get_mediaManager());
    ASSERT_TRUE(browserNow);
    auto album = std::dynamic_pointer_cast<media::QKMediaViewController>(
        browserNow->get_navigationController()->get_currentViewController());
    ASSERT_TRUE(album);
    ASSERT_TRUE(lumora::test::pumpUntil(*loop(), [&] {
        settle();
        return album->get_items().size() == 3;
    }, 20000)) << "the album's level lists both pages";
    auto table = album->tableControl();
    ASSERT_TRUE(table);

    // A click on the first photo's cell chooses it; OK brings it into the document.
    settle();
    auto first = table->getPositionForIndex(0);
    ASSERT_TRUE(first);
    click(table, first->x + table->get_itemWidth() / 2, first->y + table->get_itemHeight() / 3,
          [&] { return !photos->get_selection().empty(); });
    ASSERT_EQ(photos->get_selection().size(), 1u) << "a tap on the photo chooses it";
    const std::size_t layersBefore = model_->layerList().size();
    ASSERT_TRUE(okAddsALayer(layersBefore)) << "the photo joined as a layer: " << model_->layerList().size();
    // The chosen photo's largest rendition, fetched once.
    const std::string seen = lumora::test::readWholeFile(service.path() / "requests.log");
    EXPECT_NE(seen.find("GET /pictures/l1.png\n"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("GET /pictures/l1.png\n"), seen.rfind("GET /pictures/l1.png\n"));

    // A restart finds the session; signing out forgets the account's albums and the store.
    // The comments on the account's photos, opened as the settings' social page opens
    // them, on a tablet's screen held either way: a photo tapped, Comment, a comment typed
    // and shared, Delete and the question's OK, Done, all clicked through the window system
    // where they are drawn. Each start is at the window's size, under the interface zoom
    // that size gives (a short side of 480 units).
    std::shared_ptr<media::QKFacebookClient> again;
    std::shared_ptr<media::QKFacebookMediaHandler> source;
    auto restartAt = [&](int width, int height) {
        stop(true);
        stage_->setSize(width, height);
        ASSERT_TRUE(start(width, height));
        openWindow();
        settle();
        configure(true);
        again = media::QKFacebookClient::shared();
        EXPECT_TRUE(again->loggedIn());
        source = std::dynamic_pointer_cast<media::QKFacebookMediaHandler>(
            media::QKMediaHandler::getMediaHandlerForType(media::QKFacebookMediaHandler::TYPE));
        ASSERT_TRUE(source);
    };
    // A view's bounds in window pixels.
    auto drawn = [](const std::shared_ptr<neb::NEBView>& view) {
        const aeris::Point a = view->get_displayObject()->localToGlobal(aeris::Point(0, 0));
        const aeris::Point b =
            view->get_displayObject()->localToGlobal(aeris::Point(view->get_width(), view->get_height()));
        return aeris::Rectangle(a.x, a.y, b.x - a.x, b.y - a.y);
    };
    auto commentsAt = [&](int width, int height) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        const std::string size = std::to_string(width) + "x" + std::to_string(height);
        const bool portrait = height > width;
        auto& comments = gallery::QKGallerySettingsServices::hooks().socialComments;
        ASSERT_TRUE(comments) << "the application offers the comments";
        auto over = media::QKMediaManager::hooks().currentContainerView();
        ASSERT_TRUE(over);
        comments(over);
        settle();
        ASSERT_FALSE(over->get_panelStack().empty());
        auto commentsPanel =
            std::dynamic_pointer_cast<media::QKCommentFacebookPanelModule>(over->get_panelStack().back());
        ASSERT_TRUE(commentsPanel);
        auto walk = commentsPanel->pictureHandler();
        EXPECT_TRUE(lumora::test::pumpUntil(
            *loop(),
            [&] {
                settle();
                return !walk->progressing() && walk->getChildNodes().size() == 4;
            },
            20000))
            << walk->getChildNodes().size();
        auto inside = [&](const aeris::Rectangle& r) {
            return r.x >= -1 && r.y >= -1 && r.x + r.width <= width + 1 && r.y + r.height <= height + 1;
        };
        auto strip = commentsPanel->pictureTable();
        auto details = commentsPanel->detailTable();
        const aeris::Rectangle stripAt = drawn(strip), detailsAt = drawn(details);
        EXPECT_TRUE(inside(stripAt) && inside(detailsAt))
            << "strip " << stripAt.x << "," << stripAt.y << " " << stripAt.width << "x" << stripAt.height
            << ", details " << detailsAt.x << "," << detailsAt.y << " " << detailsAt.width << "x" << detailsAt.height;
        if (portrait)
            EXPECT_LE(stripAt.y + stripAt.height, detailsAt.y + 1) << "the details lie below the photos";
        else
            EXPECT_LE(stripAt.x + stripAt.width, detailsAt.x + 1) << "the details lie beside the photos";
        EXPECT_GE(strip->get_columnCount(), 1) << "the strip holds a column of photos";
        EXPECT_GE(details->get_columnCount(), 1) << "the comments' cards fit their list";
        ASSERT_TRUE(strip->get_cellCache().count(0)) << "the strip shows a photo";
        auto cell = strip->get_cellCache().at(0);
        const aeris::Point cellFrom = cell->get_displayObject()->localToGlobal(aeris::Point(0, 0));
        const aeris::Point cellTo = cell->get_displayObject()->localToGlobal(
            aeris::Point(media::QKCommentFacebookPanelModule::kPictCellSizeWidth,
                         media::QKCommentFacebookPanelModule::kPictCellSizeHeight));
        const aeris::Rectangle cellAt(cellFrom.x, cellFrom.y, cellTo.x - cellFrom.x, cellTo.y - cellFrom.y);
        ASSERT_TRUE(inside(cellAt) && cellAt.x >= stripAt.x - 1 &&
                    cellAt.x + cellAt.width <= stripAt.x + stripAt.width + 1)
            << "the first photo lies in the strip, in the window: " << cellAt.x << "," << cellAt.y;
        // The thumbnail is drawn where the cell is: it is not the strip's bare background.
        const auto shown = capture("comments-" + size);
        const int bx = static_cast<int>(stripAt.x + stripAt.width - 3),
                  by = static_cast<int>(stripAt.y + stripAt.height - 3);
        int painted = 0;
        for (int y = static_cast<int>(cellAt.y) + 2; y < static_cast<int>(cellAt.y + cellAt.height) - 2; y += 4)
            for (int x = static_cast<int>(cellAt.x) + 2; x < static_cast<int>(cellAt.x + cellAt.width) - 2; x += 4)
                if (x < shown.width && y < shown.height && gap(shown.at(x, y), shown.at(bx, by)) > 24) ++painted;
        EXPECT_GT(painted, 20) << "the photo's cell is drawn";
        const aeris::Point photoAt =
            strip->get_displayObject()->globalToLocal(cell->get_displayObject()->localToGlobal(aeris::Point(40, 40)));
        click(strip, photoAt.x, photoAt.y, [&] { return walk->getSelectedIndex() == 0; });
        ASSERT_EQ(walk->getSelectedIndex(), 0) << "a tap on the photo chooses it";
        capture("comments-photo-chosen-" + size);
        aeris::Value photo = walk->firstSelected();
        // A click at the button's middle, which lies in the window.
        auto press = [&](const std::shared_ptr<neb::NEBButton>& button, const std::function<bool()>& done) {
            ASSERT_TRUE(button && button->get_enabled()) << (button ? button->get_id() : "none");
            ASSERT_TRUE(button->get_visible()) << button->get_id();
            const aeris::Rectangle r = drawn(button);
            ASSERT_TRUE(inside(r)) << button->get_id() << " at " << r.x << "," << r.y << " " << r.width << "x"
                                   << r.height;
            const aeris::Point at(r.x + r.width / 2, r.y + r.height / 2);
            ASSERT_EQ(xdo("mousemove --sync --window " + windowId_ + " " + std::to_string(static_cast<int>(at.x)) +
                          " " + std::to_string(static_cast<int>(at.y)) + " click 1"),
                      0);
            EXPECT_TRUE(lumora::test::pumpUntil(
                *loop(),
                [&] {
                    settle();
                    return done();
                },
                20000))
                << button->get_id();
        };
        auto buttonOf = [](const std::shared_ptr<ui::QKBasePanelModule>& panel, const char* id) {
            return std::dynamic_pointer_cast<neb::NEBButton>(panel->get_view()->findViewByID(id));
        };
        auto settings =
            std::dynamic_pointer_cast<neb::NEBView>(commentsPanel->get_view()->findViewByID("commentFacebookSettings"));
        ASSERT_TRUE(settings);
        EXPECT_TRUE(settings->get_visible() && inside(drawn(settings))) << "Settings lies in the window";
        press(commentsPanel->editButton(), [&] { return commentsPanel->textEditPanel() != nullptr; });
        auto editor = commentsPanel->textEditPanel();
        ASSERT_TRUE(editor) << "Comment opens the editor";
        ASSERT_EQ(xdo("windowfocus --sync " + windowId_), 0);
        ASSERT_EQ(xdo("type --delay 1 'Golden hour'"), 0);
        EXPECT_TRUE(lumora::test::pumpUntil(
            *loop(),
            [&] {
                shown_->pumpEvents();
                return editor->text() == "Golden hour";
            },
            20000))
            << editor->text();
        EXPECT_TRUE(editor->shareButton()->get_enabled()) << "typing enables Share";
        capture("comments-typing-" + size);
        press(editor->shareButton(), [&] { return photo.get("comments").size() == 1; });
        ASSERT_EQ(photo.get("comments").size(), 1u) << "the comment is shown once the network took it";
        EXPECT_EQ(photo.get("comments").at(0).get("message").asString(), "Golden hour");
        EXPECT_FALSE(commentsPanel->textEditPanel());
        capture("comments-posted-" + size);
        press(commentsPanel->deleteButton(), [&] { return commentsPanel->infoPanel() != nullptr; });
        auto question = commentsPanel->infoPanel();
        ASSERT_TRUE(question) << "Delete asks first";
        capture("comments-delete-question-" + size);
        press(buttonOf(question, "galleryInfoDialogOk"), [&] { return photo.get("comments").size() == 0; });
        EXPECT_EQ(photo.get("comments").size(), 0u) << "OK deletes the comment";
        press(buttonOf(commentsPanel, "commentFacebookDone"), [&] {
            const auto& stack = over->get_panelStack();
            return std::find(stack.begin(), stack.end(), commentsPanel) == stack.end();
        });
    };
    restartAt(1024, 768);
    if (HasFatalFailure()) return;
    commentsAt(1024, 768);
    restartAt(768, 1024);
    if (HasFatalFailure()) return;
    commentsAt(768, 1024);
    const std::string asked = lumora::test::readWholeFile(service.path() / "requests.log");
    EXPECT_NE(asked.find("/comments?format=json&access_token=EAAscreen-5c1d&message=Golden%20hour"), std::string::npos)
        << asked;
    EXPECT_NE(asked.find("&method=delete"), std::string::npos) << asked;

    auto reply = std::make_shared<neb::NEBStateMessage>("out", nullptr, "None");
    bool answered = false;
    again->logout(reply);
    EXPECT_TRUE(lumora::test::pumpUntil(*loop(), [&] {
        answered = reply->get_state() == media::QKServiceClient::STATE_COMPLETE;
        return answered;
    }, 20000));
    EXPECT_FALSE(again->loggedIn());
    EXPECT_TRUE(source->getChildNodes().empty());
    EXPECT_TRUE(utils::QKUtils::readFromEncryptedStorage(media::QKFacebookClient::PREFERENCE_STORAGE_KEY).isNull());

    aeris::URLOpener::setHandler(nullptr);
    configure(false);
    for (pid_t pid : browsers) {
        if (pid <= 0) continue;
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
}

// What the tool manager does with the bar, by hand: a check box on each side of a slider,
// the model's canvas as the target.
std::shared_ptr<ui::QKControlBarView> fillBar(const std::shared_ptr<QKModel>& model) {
    auto bar = std::dynamic_pointer_cast<ui::QKControlBarView>(model->toolSettingsContainer());
    if (!bar) return nullptr;
    bar->set_target(model);
    bar->removeAllItems();
    bar->addControl(aeris::Value("ref"), ui::QKControlBarView::TYPE_CHECKBOX, "one", "One", nullptr,
                    aeris::Value::array({true, true}));
    bar->addControl(aeris::Value("ref"), ui::QKControlBarView::TYPE_SLIDER, "size", "Size", nullptr,
                    aeris::Value::array({50, 0, 100}));
    bar->addControl(aeris::Value("ref"), ui::QKControlBarView::TYPE_CHECKBOX, "two", "Two", nullptr,
                    aeris::Value::array({true, true}));
    bar->calcLayout();
    return bar;
}

TEST_F(ModelScreenXTest, TheToolBarAndTheCanvasThatPansUnderXdotool) {
    if (!tools()) GTEST_SKIP() << "Xvfb, xdotool or xwd is not installed (scripts/setup installs them)";
    ASSERT_TRUE(startEditor());
    auto canvas = object<editor::app::QKEditorView>("editorCanvas");
    ASSERT_TRUE(canvas);
    EXPECT_EQ(model_->canvasView(), canvas) << "the layout's canvas shows the document";
    auto bar = fillBar(model_);
    ASSERT_TRUE(bar) << "the model exposes the layout's tool-options bar";
    EXPECT_EQ(object<ui::QKControlBarView>("controlBarView"), bar);
    const std::uint32_t ground = neb::test::artworkColour("controlBarTopBackground", "", 60, 20, 0);
    const std::uint32_t checked = neb::test::artworkColour("checkboxIcon", "select", 12, 12, ground);

    for (bool portrait : {true, false}) {
        SCOPED_TRACE(portrait ? "portrait" : "landscape");
        if (!portrait) resize(640, 480);
        const double width = portrait ? 480 : 640, height = portrait ? 640 : 480;
        // The bar spans the screen right above the row of buttons, on its ground.
        const aeris::Point corner = bar->get_displayObject()->localToGlobal(aeris::Point(0, 0));
        EXPECT_EQ(corner, aeris::Point(0, height - 134));
        EXPECT_EQ(bar->get_width(), width);
        EXPECT_EQ(bar->get_height(), 90);
        // Three cells of 120, the row centred.
        EXPECT_EQ(bar->get_itemWidth(), 120);
        const double row = (width - 360) / 2;
        EXPECT_EQ(bar->get_scrollPos(), row);
        EXPECT_EQ(model_->getEmptyContentArea(), aeris::Rectangle(0, 44, width, height - 44 - 134)) << "free area";
        const auto shot = capture(std::string("editor-tool-bar-") + (portrait ? "portrait" : "landscape"));
        EXPECT_LE(gap(at(shot, bar, 8, 45), ground), 8) << "the bar's ground left of the row";
        EXPECT_LE(gap(at(shot, bar, width - 8, 45), ground), 8) << "and right of it";
        // The check boxes sit at 40 in their cells, 10 down.
        EXPECT_LE(gap(at(shot, bar, row + 40 + 12, 10 + 12), checked), 8) << "the first check box";
        EXPECT_LE(gap(at(shot, bar, row + 240 + 40 + 12, 10 + 12), checked), 8) << "the last check box";
        // The document as the canvas draws it: the band, the checker from its origin below it.
        const aeris::Point band = canvas->bitmapToViewPoint(aeris::Point(100, 75));
        const aeris::Point grey = canvas->bitmapToViewPoint(aeris::Point(5, 165));
        const aeris::Point white = canvas->bitmapToViewPoint(aeris::Point(15, 165));
        EXPECT_LE(gap(at(shot, canvas, band.x, band.y), kLayerColour), 8) << "the layer";
        EXPECT_LE(gap(at(shot, canvas, grey.x, grey.y), 0xDDDDDD), 8) << "a grey checker cell";
        EXPECT_LE(gap(at(shot, canvas, white.x, white.y), 0xFFFFFF), 8) << "a white one beside it";
    }

    // An alt-drag of (30, -20) through the window system pans the document.
    const aeris::Point before = canvas->get_scrollOffset();
    const aeris::Point edge = canvas->bitmapToViewPoint(aeris::Point(10, 75));
    const aeris::Point from = canvas->get_displayObject()->localToGlobal(canvas->bitmapToViewPoint(aeris::Point(100, 75)));
    auto xdo = [&](const std::string& arguments) { return lumora::test::xdotool(*xdotool_, screen_->display(), arguments); };
    auto moveTo = [&](double x, double y) {
        return xdo("mousemove --sync --window " + windowId_ + " " + std::to_string(static_cast<int>(x)) + " " +
                   std::to_string(static_cast<int>(y)));
    };
    auto pumpUntil = [&](const std::function<bool()>& done) {
        for (int turn = 0; turn < 20000 && !done(); ++turn) {
            shown_->pumpEvents();
            loop()->advance(1);
        }
        return done();
    };
    ASSERT_EQ(moveTo(from.x, from.y), 0);
    ASSERT_EQ(xdo("keydown alt mousedown 1"), 0);
    for (int step = 1; step <= 3; ++step) {
        ASSERT_EQ(moveTo(from.x + 10 * step, from.y - 20 * step / 3.0), 0);
        shown_->pumpEvents();
    }
    const aeris::Point expected(before.x + 30, before.y - 20);
    EXPECT_TRUE(pumpUntil([&] { return canvas->get_scrollOffset() == expected; }))
        << canvas->get_scrollOffset().x << "," << canvas->get_scrollOffset().y;
    ASSERT_EQ(xdo("mouseup 1 keyup alt"), 0);
    pumpUntil([&] { return !canvas->get_stageCacheEnabled(); });
    settle();
    EXPECT_EQ(model_->editorView()->scrollOffset, expected) << "the model sees the pan";
    const auto panned = capture("editor-canvas-panned");
    const aeris::Point band = canvas->bitmapToViewPoint(aeris::Point(100, 75));
    EXPECT_EQ(band.x, edge.x + 90 + 30) << "the document moved with the drag";
    EXPECT_LE(gap(at(panned, canvas, band.x, band.y), kLayerColour), 8) << "the layer where it went";
    EXPECT_LE(gap(at(panned, canvas, edge.x, edge.y), QKModel::EDITOR_BACK_COLOR), 8) << "the canvas where it was";
}

TEST_F(ModelScreenXTest, TheEffectsCategoryIsKeptAcrossARestart) {
    if (!tools()) GTEST_SKIP() << "Xvfb, xdotool or xwd is not installed (scripts/setup installs them)";
    ASSERT_TRUE(startEditor());
    click(object("editorEffectsButton"), 20, 22, [&] { return menu() != nullptr; });
    auto panel = menu();
    ASSERT_TRUE(panel);
    auto bar = std::dynamic_pointer_cast<neb::NEBSwitchBar>(panel->reference("switchBar"));
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->get_selectedPartIdx(), 3);
    click(bar, 85 + 40, 14, [&] { return bar->get_selectedPartIdx() == 1; });  // the second part
    EXPECT_EQ(bar->get_selectedPartIdx(), 1);
    EXPECT_EQ(panel->itemIDs().front(), "multiGradientMap");
    EXPECT_EQ(neb::NEBPrefs::prefs().get("fxCategory").asNumber(), 1);
    capture("effects-category-1");
    closeMenus();
    stop(true);

    ASSERT_TRUE(start(480, 640));
    openEditor();
    click(object("editorEffectsButton"), 20, 22, [&] { return menu() != nullptr; });
    panel = menu();
    ASSERT_TRUE(panel);
    bar = std::dynamic_pointer_cast<neb::NEBSwitchBar>(panel->reference("switchBar"));
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->get_selectedPartIdx(), 1);
    EXPECT_EQ(join(panel->itemIDs()),
              "multiGradientMap glass stamp halftonePattern posterize colorize threshold oldPhotoCopy rippple");
    capture("effects-category-after-restart");
    closeMenus();
}

// The selection overlay: after "Select All" the document's edge shows the checker outline
// (the tile's own colours), one view pixel wide; half a second after "Deselect" it is gone.
TEST_F(ModelScreenXTest, SelectAllShowsTheCheckerOutlineAndDeselectRemovesIt) {
    if (!tools()) GTEST_SKIP() << "Xvfb, xdotool or xwd is not installed (scripts/setup installs them)";
    ASSERT_TRUE(startEditor());
    ASSERT_TRUE(model_->selectionDisplay()) << "the editor keeps a selection display";
    // Where a document pixel shows in the window.
    auto shows = [&](const lumora::test::Picture& picture, double x, double y) {
        auto view = model_->editorView();
        const aeris::Point p = view->selectionSprite->localToGlobal(aeris::Point(
            std::floor(view->scrollOffset.x) + x * view->zoomFactor, std::floor(view->scrollOffset.y) + y * view->zoomFactor));
        return picture.at(static_cast<int>(p.x), static_cast<int>(p.y)) & 0xFFFFFF;
    };
    neb::NEBControlMessage::send(model_, "selectAll", nullptr);
    settle();
    ASSERT_FALSE(model_->selection()->empty());
    const auto shot = capture("selection-overlay-select-all");
    const std::uint32_t light = neb::test::artworkColour("selectionChecker", "", 6, 2, 0);
    const std::uint32_t dark = neb::test::artworkColour("selectionChecker", "", 2, 2, 0);
    auto isChecker = [&](std::uint32_t rgb) { return rgb == light || rgb == dark; };
    // The right and bottom edges (the top lies under the bar, the left on the window's edge).
    int onEdge = 0;
    for (int y = 60; y < 280; y += 8) onEdge += isChecker(shows(shot, 199, y));
    for (int x = 20; x < 180; x += 8) onEdge += isChecker(shows(shot, x, 299));
    EXPECT_EQ(onEdge, 28 + 20);
    EXPECT_EQ(shows(shot, 50, 100), kLayerColour);
    EXPECT_EQ(shows(shot, 198, 100), kLayerColour);

    neb::NEBControlMessage::send(model_, "clearSelection", nullptr);
    settle();
    for (int i = 0; i < 12; ++i) {  // the fade runs 500 ms
        loop()->advance(50);
        shown_->pumpEvents();
    }
    ASSERT_TRUE(model_->selection()->empty());
    const auto cleared = capture("selection-overlay-deselected");
    EXPECT_EQ(shows(cleared, 199, 100), kLayerColour);
    EXPECT_EQ(shows(cleared, 100, 299), shows(cleared, 100, 298));
}

// The old-sepia formula over the layer at an amount.
std::vector<std::uint32_t> sepia(const std::vector<std::uint32_t>& words, double amount) {
    namespace t = editor::processor::test;
    t::Params p;
    p.n["amount"] = amount;
    return t::reference("oldSepiaShader", t::Image{kDocWidth, kDocHeight, words}, p).words;
}

int worst(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
    int most = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        for (int s = 0; s < 32; s += 8) most = std::max(most, std::abs(int((a[i] >> s) & 255) - int((b[i] >> s) & 255)));
    return most;
}

// Old Sepia picked from the effects grid, its slider dragged through the window system:
// the canvas (where no panel covers it) and, after Apply, the layer follow the formula.
// Then the acrylic's slider, rested twice: each rest's GPU preview on the screen, Apply
// the last preview.
TEST_F(ModelScreenXTest, AnEffectsSliderDrivesThePreviewOnScreenApplyKeepsItCancelRestores) {
    if (!tools()) GTEST_SKIP() << "Xvfb, xdotool or xwd is not installed (scripts/setup installs them)";
    ASSERT_TRUE(startEditor());
    paintGradient();
    const auto original = layerWords();
    ASSERT_LE(shownGap(capture("effect-preview-before"), original), 8) << "the canvas shows the layer";

    // Open the effect the way a user does: the effects button, then the first tile.
    auto openEffect = [&](const char* name) -> std::shared_ptr<ui::QKControlBarItem> {
        click(object("editorEffectsButton"), 20, 22, [&] { return menu() != nullptr; });
        auto list = menu();
        EXPECT_TRUE(list) << name;
        if (!list) return nullptr;
        EXPECT_EQ(list->itemIDs().front(), "oldSepia");
        auto grid = std::dynamic_pointer_cast<ui::QKColumnListPanelModule>(list->module());
        EXPECT_TRUE(grid && grid->get_listView());
        if (!grid || !grid->get_listView()) return nullptr;
        const auto cell = grid->get_listView()->getRectForItem(0);
        EXPECT_TRUE(cell);
        if (!cell) return nullptr;
        click(grid->get_listView(), cell->x + cell->width / 2, cell->y + cell->height / 2,
              [&] { return panel("shaderProcessorModule") != nullptr; });
        auto module = panel("shaderProcessorModule");
        EXPECT_TRUE(module) << name << ": the effect's panel opens";
        if (!module) return nullptr;
        auto bar = std::dynamic_pointer_cast<ui::QKControlBarView>(
            module->get_refDispatcher()->getReference(aeris::Value("controlBarView")));
        EXPECT_TRUE(bar && bar->get_contolItemList().size() == 1u) << name;
        return bar && !bar->get_contolItemList().empty() ? bar->get_contolItemList()[0] : nullptr;
    };
    // Until the screen shows the formula at `amount` over `base`.
    auto screenShows = [&](double amount, const std::vector<std::uint32_t>& base, const std::string& name) {
        const auto want = sepia(base, amount);
        int gap = 255;
        for (int i = 0; i < 40 && gap > 8; ++i) {
            pumpUntil([] { return false; }, 20);
            gap = shownGap(capture(name), want);
        }
        return gap;
    };

    auto amount = openEffect("apply");
    ASSERT_TRUE(amount);
    ASSERT_EQ(amount->type, ui::QKControlBarView::TYPE_SLIDER);
    EXPECT_LE(screenShows(amount->value, original, "effect-preview-opened"), 8) << "the first preview on the canvas";

    // The slider's HUD: the item pressed opens it over the bar.
    auto bar = amount->view.lock();
    ASSERT_TRUE(bar);
    const auto track = openSlider(bar);
    ASSERT_TRUE(track.view) << "the slider's panel opens";
    const auto& hudView = track.view;
    const double y = track.y;
    // Pressed near the track's left end, then along it to its left third, near its right end
    // and back to the middle: each rest's preview shows on the screen (a press alone sends
    // nothing until the finger moves), the drag's last value stays.
    const double stops[] = {track.at(0.3), track.at(0.9), track.at(0.55)};
    ASSERT_EQ(moveTo(global(hudView, track.at(0.1), y)), 0);
    ASSERT_EQ(xdo("mousedown 1"), 0);
    int step = 0;
    for (double x : stops) {
        ASSERT_EQ(moveTo(global(hudView, x, y)), 0);
        pumpUntil([&] { return false; }, 40);
        const double value = amount->value;
        EXPECT_LE(screenShows(value, original, "effect-preview-drag-" + std::to_string(step++)), 8)
            << "the preview follows the slider at " << value;
    }
    ASSERT_EQ(xdo("mouseup 1"), 0);
    pumpUntil([&] { return false; }, 200);
    const double last = amount->value;
    EXPECT_GT(last, 0.3) << "the drag moved the slider";
    EXPECT_LT(last, 0.8);
    EXPECT_LE(screenShows(last, original, "effect-preview-released"), 8) << "the last value wins";
    EXPECT_EQ(layerWords(), original) << "the layer waits for Apply";

    // Apply: the layer holds the formula, and the screen shows it without the preview.
    EXPECT_TRUE(neb::NEBControlMessage::send(panel("shaderProcessorModule"), "ApplyFilter", nullptr));
    settle();
    EXPECT_FALSE(panel("shaderProcessorModule"));
    const auto applied = layerWords();
    EXPECT_LE(worst(applied, sepia(original, last)), 2) << "Apply equals the formula";
    EXPECT_LE(shownGap(capture("effect-preview-applied"), applied), 8);

    // Cancel: a preview at another value shows, then the layer comes back unchanged.
    amount = openEffect("cancel");
    ASSERT_TRUE(amount);
    EXPECT_LE(screenShows(amount->value, applied, "effect-preview-reopened"), 8);
    EXPECT_TRUE(neb::NEBControlMessage::send(panel("shaderProcessorModule"), "CancelFilter", nullptr));
    settle();
    EXPECT_FALSE(panel("shaderProcessorModule"));
    EXPECT_EQ(layerWords(), applied) << "Cancel changes nothing";
    EXPECT_LE(shownGap(capture("effect-preview-cancelled"), applied), 8) << "the canvas shows the layer again";

    // Acrylic in the same window: its Jitter slider dragged with rests; after each rest the
    // GL engine's run for that value is on the screen, and Apply makes the layer the last
    // preview byte for byte.
    auto working = [&] { return lumora::test::wordsOf(*model_->layerManager()->workingBitmapData()); };
    auto acrylic = std::dynamic_pointer_cast<editor::processor::QKOilPaintProcessor>(
        editor::processor::QKImageProcessorManager::get_instance()->getProcessorForID("oilPaintProcessor"));
    ASSERT_TRUE(acrylic);
    // The blurred ground fades at the document's border: the probes where the preview is opaque.
    auto brushShows = [&](const std::string& name) {
        int gapShown = 255;
        for (int i = 0; i < 40 && gapShown > 8; ++i) {
            extension::QKExtensionWrapper::get_instance()->asyncJoin();
            pumpUntil([] { return false; }, 20);
            const auto shot = capture(name);
            const auto want = working();
            auto canvas = model_->canvasView();
            gapShown = 0;
            for (int y = 7; y < kDocHeight; y += 23)
                for (int x = 5; x < kDocWidth; x += 19) {
                    const std::uint32_t w = want[std::size_t(y) * kDocWidth + std::size_t(x)];
                    const aeris::Point v = canvas->bitmapToViewPoint(aeris::Point(x + 0.5, y + 0.5));
                    const aeris::Point p = global(canvas, v.x, v.y);
                    if (w >> 24 != 255 || underPanel(p)) continue;
                    gapShown = std::max(gapShown, gap(shot.at(int(p.x), int(p.y)), w));
                }
        }
        return gapShown;
    };
    EXPECT_TRUE(neb::NEBControlMessage::send(model_, "acrylic", nullptr));
    pumpUntil([&] { return panel("acrylicModule") != nullptr; });
    settle();
    auto brushPanel = panel("acrylicModule");
    ASSERT_TRUE(brushPanel) << "the acrylic's panel opens";
    auto brushBar = std::dynamic_pointer_cast<ui::QKControlBarView>(
        brushPanel->get_refDispatcher()->getReference(aeris::Value("controlBarView")));
    ASSERT_TRUE(brushBar && brushBar->get_contolItemList().size() == 3u) << "Jitter, Size and Length";
    auto jitter = brushBar->get_contolItemList()[0];
    EXPECT_LE(brushShows("brush-opened"), 8) << "the first preview on the canvas";
    EXPECT_NE(working(), applied);
    const auto brushTrack = openSlider(brushBar);
    ASSERT_TRUE(brushTrack.view) << "the slider's panel opens";
    const auto& brushHudView = brushTrack.view;
    const double hy = brushTrack.y;
    ASSERT_EQ(moveTo(global(brushHudView, brushTrack.at(0.1), hy)), 0);
    ASSERT_EQ(xdo("mousedown 1"), 0);
    for (double share : {0.8, 0.35}) {
        ASSERT_EQ(moveTo(global(brushHudView, brushTrack.at(share), hy)), 0);
        pumpUntil([&] { return false; }, 40);
        EXPECT_DOUBLE_EQ(acrylic->get_intensity(), jitter->value) << "a run at the rest";
        EXPECT_LE(brushShows("brush-drag-" + std::to_string(int(share * 100))), 8) << share;
    }
    ASSERT_EQ(xdo("mouseup 1"), 0);
    pumpUntil([&] { return false; }, 200);
    EXPECT_DOUBLE_EQ(acrylic->get_intensity(), jitter->value) << "the release's value stays";
    EXPECT_LE(brushShows("brush-released"), 8);
    const auto lastPreview = working();
    EXPECT_EQ(layerWords(), applied) << "the layer waits for Apply";
    EXPECT_TRUE(neb::NEBControlMessage::send(panel("acrylicModule"), "ApplyFilter", nullptr));
    settle();
    EXPECT_FALSE(panel("acrylicModule"));
    EXPECT_EQ(layerWords(), lastPreview) << "Apply is the last preview";
}

// Feather from the selection menu with the slider dragged through the window system: the
// red tint over the unselected part shows the feathered mask, Apply makes the mask that
// blur as one "Feather Selection" step that undoes and redoes to the byte, Cancel changes
// nothing, and the radius is kept for the next time.
TEST_F(ModelScreenXTest, FeatherFromTheSelectionMenuTintsAppliesAndUndoes) {
    if (!tools()) GTEST_SKIP() << "Xvfb, xdotool or xwd is not installed (scripts/setup installs them)";
    ASSERT_TRUE(startEditor());
    paintGradient();
    const auto layer = layerWords();
    auto selection = model_->selection();
    auto mask = selection->bitmapData();
    for (int y = 0; y < kDocHeight; ++y)
        for (int x = 0; x < kDocWidth; ++x) mask->row(y)[x] = x >= 50 && x < 150 && y >= 60 && y < 200 ? ~0u : 0u;
    mask->markChanged();
    selection->update();
    settle();
    ASSERT_FALSE(selection->empty());
    const auto hard = lumora::test::wordsOf(*mask);
    auto undo = model_->undoManager();
    const std::string undoBefore = undo->getUndoString();

    const char* const kFeatherPanel = "featherSelectionModule";  // the panel's id in the container
    auto openFeather = [&]() -> std::shared_ptr<ui::QKControlBarItem> {
        click(object("editorSelectionButton"), 20, 22, [&] { return menu() != nullptr; });
        auto list = menu();
        EXPECT_TRUE(list);
        if (!list) return nullptr;
        const auto ids = list->itemIDs();
        const auto at = std::find(ids.begin(), ids.end(), "featherSelection");
        EXPECT_TRUE(at != ids.end());
        EXPECT_FALSE(list->itemDisabled("featherSelection")) << "a selection can be feathered";
        // A plain list: rows of the list's item height from the top of its scrolled rows.
        auto listModule = std::dynamic_pointer_cast<ui::QKBasePanelModule>(list->module());
        auto rows = std::dynamic_pointer_cast<ui::QKBaseListPanelView>(listModule ? listModule->get_view() : nullptr);
        EXPECT_TRUE(rows && rows->scrollContainer());
        if (!rows || !rows->scrollContainer() || at == ids.end()) return nullptr;
        const double h = rows->get_itemHeight();
        EXPECT_EQ(moveTo(rows->scrollContainer()->localToGlobal(
                      aeris::Point(rows->get_width() / 2, (double(at - ids.begin()) + 0.5) * h))),
                  0);
        EXPECT_EQ(xdo("click 1"), 0);
        pumpUntil([&] { return panel(kFeatherPanel) != nullptr; }, 20000);
        settle();
        auto module = panel(kFeatherPanel);
        EXPECT_TRUE(module) << "the feather panel opens";
        if (!module) return nullptr;
        auto bar = std::dynamic_pointer_cast<ui::QKControlBarView>(
            module->get_refDispatcher()->getReference(aeris::Value("controlBarView")));
        EXPECT_TRUE(bar && bar->get_contolItemList().size() == 1u);
        return bar && !bar->get_contolItemList().empty() ? bar->get_contolItemList()[0] : nullptr;
    };
    // The window's colour at document pixels, against the layer under the tint the
    // feathered mask leaves: red at half opacity where nothing is selected.
    auto shownTint = [&](aeris::BitmapData& feathered, const lumora::test::Picture& shot) {
        auto canvas = model_->canvasView();
        int most = 0;
        for (int y = 40; y < 220; y += 7)
            for (int x = 30; x < 170; x += 11) {
                const aeris::Point v = canvas->bitmapToViewPoint(aeris::Point(x + 0.5, y + 0.5));
                const aeris::Point p = global(canvas, v.x, v.y);
                if (underPanel(p)) continue;
                const double t = 0.5 * (1 - (feathered.row(y)[x] >> 24) / 255.0);
                const std::uint32_t under = layer[std::size_t(y) * kDocWidth + std::size_t(x)];
                std::uint32_t want = 0;
                for (int shift : {16, 8, 0}) {
                    const double c = ((under >> shift) & 255) * (1 - t) + (shift == 16 ? 255 * t : 0);
                    want |= std::uint32_t(std::lround(c)) << shift;
                }
                most = std::max(most, gap(shot.at(int(p.x), int(p.y)), want));
            }
        return most;
    };
    // Frames until the window shows the tint at `radius` (the preview follows the slider a
    // frame or more later).
    auto tintGap = [&](double radius, const std::string& name) {
        auto feathered = mask->clone();
        editor::processor::QKFeatherSelectionProcessor::featherMask(feathered, radius);
        int most = 255;
        for (int i = 0; i < 40 && most > 8; ++i) {
            pumpUntil([] { return false; }, 20);
            most = shownTint(*feathered, capture(name));
        }
        return most;
    };

    auto radius = openFeather();
    ASSERT_TRUE(radius);
    ASSERT_EQ(radius->type, ui::QKControlBarView::TYPE_SLIDER);
    EXPECT_LE(tintGap(radius->value, "feather-opened"), 8) << "the tint at the first radius";

    auto bar = radius->view.lock();
    ASSERT_TRUE(bar);
    const auto track = openSlider(bar);
    ASSERT_TRUE(track.view) << "the slider's panel opens";
    const auto& hudView = track.view;
    const double y = track.y;
    ASSERT_EQ(moveTo(global(hudView, track.at(0.1), y)), 0);
    ASSERT_EQ(xdo("mousedown 1"), 0);
    int step = 0;
    for (double f : {0.6, 0.35}) {
        ASSERT_EQ(moveTo(global(hudView, track.at(f), y)), 0);
        pumpUntil([] { return false; }, 40);
        EXPECT_LE(tintGap(radius->value, "feather-drag-" + std::to_string(step++)), 8)
            << "the tint follows the slider at " << radius->value;
    }
    ASSERT_EQ(xdo("mouseup 1"), 0);
    pumpUntil([] { return false; }, 200);
    const double last = radius->value;
    EXPECT_GT(last, 5) << "the drag moved the slider";
    EXPECT_LT(last, 30);
    EXPECT_EQ(lumora::test::wordsOf(*mask), hard) << "the mask waits for Apply";
    auto hardMask = mask->clone();

    EXPECT_TRUE(neb::NEBControlMessage::send(panel(kFeatherPanel), "ApplyFilter",
                                             nullptr));
    pumpUntil([&] { return !panel(kFeatherPanel); });
    settle();
    editor::processor::QKFeatherSelectionProcessor::featherMask(hardMask, last);
    const auto want = lumora::test::wordsOf(*hardMask);
    mask = selection->bitmapData();
    const auto soft = lumora::test::wordsOf(*mask);
    EXPECT_EQ(soft, want) << "Apply feathers the mask at the slider's radius";
    EXPECT_EQ(layerWords(), layer) << "the layer is untouched";
    EXPECT_NE(undo->getUndoString().find("Feather Selection"), std::string::npos) << undo->getUndoString();
    undo->undoGroup();
    settle();
    EXPECT_EQ(lumora::test::wordsOf(*selection->bitmapData()), hard) << "undo";
    EXPECT_EQ(undo->getUndoString(), undoBefore);
    undo->redoGroup();
    settle();
    EXPECT_EQ(lumora::test::wordsOf(*selection->bitmapData()), soft) << "redo";

    // Cancel: the kept radius, nothing changed.
    radius = openFeather();
    ASSERT_TRUE(radius);
    EXPECT_EQ(radius->value, last) << "the radius is kept";
    EXPECT_TRUE(neb::NEBControlMessage::send(panel(kFeatherPanel), "CancelFilter",
                                             nullptr));
    settle();
    EXPECT_FALSE(panel(kFeatherPanel));
    EXPECT_EQ(lumora::test::wordsOf(*selection->bitmapData()), soft) << "Cancel changes nothing";
    EXPECT_NE(undo->getUndoString().find("Feather Selection"), std::string::npos);
}

// The curves graph and the brush button under the window system's pointer. Curves from
// the adjustments command: the composite's white end dragged halfway down previews the
// layer through the graph's tables (working bitmap and canvas), Cancel restores it. The
// brush button: a swipe up sizes the current brush (the info window reads the size, the
// inverted tip floats over the workspace) and opens nothing; a tap opens the brush
// panel, a second one closes it.
TEST_F(ModelScreenXTest, TheCurvesGraphAndTheBrushButtonUnderThePointer) {
    if (!tools()) GTEST_SKIP() << "Xvfb, xdotool or xwd is not installed (scripts/setup installs them)";
    ASSERT_TRUE(startEditor());
    paintGradient();
    const auto original = layerWords();

    EXPECT_TRUE(neb::NEBControlMessage::send(model_, "editCurves", nullptr));
    pumpUntil([&] { return panel("curvesModule") != nullptr; });
    settle();
    auto curves = panel("curvesModule");
    ASSERT_TRUE(curves) << "the curves panel opens";
    auto graph = std::dynamic_pointer_cast<editor::ui::QKColorGradationsView>(
        curves->get_refDispatcher()->getReference(aeris::Value("curvesView")));
    ASSERT_TRUE(graph);
    const double w = graph->get_width(), h = graph->get_height();
    const double half = 30 + (h - 60) / 2;
    ASSERT_TRUE(pressAndMove(graph, {w - 40, 40}, {{w - 40, 70}, {w - 40, 100}, {w - 40, half + 10}}, 20));
    ASSERT_EQ(xdo("mouseup 1"), 0);
    pumpUntil([] { return false; }, 60);
    const auto& end = graph->pointArray().back();
    EXPECT_EQ(end.x, 1) << "the end point moves only vertically";
    EXPECT_NEAR(end.y, 0.5, 2.0 / (h - 60));
    // The layer mapped by the graph's tables, composite over each channel.
    const auto table = graph->getLUT(0);
    std::vector<std::uint32_t> want = original;
    for (auto& word : want)
        word = (word & 0xFF000000u) | table[(word >> 16) & 0xFF] << 16 | table[(word >> 8) & 0xFF] << 8 | table[word & 0xFF];
    EXPECT_EQ(lumora::test::wordsOf(*model_->layerManager()->workingBitmapData()), want) << "the preview";
    EXPECT_LE(shownGap(capture("curves-dragged"), want), 8) << "the canvas shows the preview";
    EXPECT_TRUE(neb::NEBControlMessage::send(curves, "CancelFilter", nullptr));
    settle();
    EXPECT_FALSE(panel("curvesModule"));
    EXPECT_EQ(layerWords(), original);

    auto button = object<editor::brush::QKBrushPanelButton>("editorBrushButton");
    ASSERT_TRUE(button) << "the bottom bar holds the brush button";
    auto tool = std::dynamic_pointer_cast<editor::brush::QKBrushTool>(button->get_target());
    ASSERT_TRUE(tool);
    tool->getBrush()->set_size(60);
    tool->getBrush()->buildBrush();
    const double c = button->get_height() / 2;
    ASSERT_TRUE(pressAndMove(button, {c, c}, {{c, c - 10}, {c, c - 30}, {c, c - 40}}, 20));
    EXPECT_TRUE(button->get_swipeMode());
    EXPECT_EQ(tool->getBrush()->get_size(), 20) << "40 points up";
    EXPECT_EQ(model_->canvasView()->get_infoText(), "Size: 20");
    EXPECT_TRUE(button->get_brushPreview() && button->get_brushPreview()->parent()) << "the tip floats";
    ASSERT_EQ(xdo("mouseup 1"), 0);
    pumpUntil([] { return false; }, 40);
    settle();
    EXPECT_FALSE(button->get_swipeMode());
    EXPECT_FALSE(button->get_brushPreview()->parent());
    EXPECT_FALSE(panel("editorBrushButton")) << "a swipe opens no panel";
    EXPECT_EQ(tool->getBrush()->get_size(), 20);
    click(button, c, c, [&] { return panel("editorBrushButton") != nullptr; });
    EXPECT_TRUE(panel("editorBrushButton")) << "a tap opens the brush panel";
    click(button, c + 1, c, [&] { return panel("editorBrushButton") == nullptr; });
    EXPECT_FALSE(panel("editorBrushButton")) << "a second tap closes it";
}

// The gradient under the window system's pointer, in one run of the application: a preset
// tapped in the row; in the stop editor a tap at a quarter of the bar between opaque red
// and clear blue inserts 0xBF003F at 0.75, whose colour the colour panel then sets, a third
// stop dragged off the top goes while one of two stays; on the canvas the end, the start,
// the radial scale and the body dragged (one step each); the Radial button, Apply as one
// "Draw Gradient" step that the canvas shows; the preset still there after a restart.
TEST_F(ModelScreenXTest, TheGradientPanelAndItsCanvasSpotsUnderThePointer) {
    if (!tools()) GTEST_SKIP() << "Xvfb, xdotool or xwd is not installed (scripts/setup installs them)";
    using editor::processor::QKGradientObject;
    using editor::processor::QKGradientProcessor;
    ASSERT_TRUE(startEditor());
    paintGradient();
    const auto original = layerWords();
    EXPECT_TRUE(neb::NEBControlMessage::send(model_, "gradient", nullptr));
    pumpUntil([&] { return panel(QKGradientProcessor::MODULE_ID) != nullptr; });
    settle();
    auto module = panel(QKGradientProcessor::MODULE_ID);
    ASSERT_TRUE(module) << "the gradient's panel opens";
    auto gradient = std::dynamic_pointer_cast<QKGradientProcessor>(
        editor::processor::QKImageProcessorManager::get_instance()->getProcessorForID("gradientProcessor"));
    ASSERT_TRUE(gradient);
    auto refs = module->get_refDispatcher();
    auto reference = [&](const char* name) {
        return std::dynamic_pointer_cast<neb::NEBView>(refs->getReference(aeris::Value(name)));
    };
    auto undo = gradient->get_undoManager();
    auto stepped = [&](std::size_t before) { return [&undo, before] { return undo->get_groupStack().size() > before; }; };
    auto colours = [&] {
        std::vector<std::uint32_t> out;
        for (const auto& stop : gradient->get_stopList()) out.push_back(stop->color);
        return out;
    };

    // A preset of its own at the front of the row, tapped.
    auto preset = std::make_shared<QKGradientObject>();
    preset->startPoint = aeris::Point(0, 0.5);
    preset->endPoint = aeris::Point(1, 0.5);
    preset->stops = {QKGradientProcessor::createStop(0xFF0000, 1, 0), QKGradientProcessor::createStop(0x00FF00, 1, 1)};
    gradient->insertGradientUser(preset, 0);
    settle();
    auto list = reference("listView");
    ASSERT_TRUE(list);
    click(list, 25, 35, stepped(undo->get_groupStack().size()));
    EXPECT_EQ(undo->getUndoString(), "Undo Set Gradient");
    EXPECT_EQ(colours(), (std::vector<std::uint32_t>{0xFF0000, 0x00FF00})) << "the tapped preset is current";

    // The stop editor: opaque red to clear blue, a tap at a quarter of the bar.
    auto redBlue = std::make_shared<QKGradientObject>();
    redBlue->startPoint = aeris::Point(0, 0.5);
    redBlue->endPoint = aeris::Point(1, 0.5);
    redBlue->stops = {QKGradientProcessor::createStop(0xFF0000, 1, 0), QKGradientProcessor::createStop(0x0000FF, 0, 1)};
    gradient->setFromGradient(redBlue);
    auto stack = std::dynamic_pointer_cast<neb::NEBViewStack>(refs->getReference(aeris::Value("viewStack")));
    ASSERT_TRUE(stack);
    click(reference("viewSwitchButton"), 20, 15, [&] { return stack->get_currentChapterIndex() == 1; });
    auto stops = std::dynamic_pointer_cast<editor::ui::QKGradientEditorView>(reference("editorView"));
    ASSERT_TRUE(stops);
    click(stops, stops->stopPosToViewPos(0.25), 30, [&] { return gradient->get_stopList().size() == 3; });
    ASSERT_EQ(gradient->get_stopList().size(), 3u);
    auto inserted = gradient->get_stopList()[1];
    EXPECT_EQ(inserted->position, 0.25);
    EXPECT_EQ(inserted->color, 0xBF003Fu);
    EXPECT_EQ(inserted->alpha, 0.75);
    settle();
    ASSERT_TRUE(stops->get_colorModule()) << "the tap opened the colour panel";
    stops->get_colorModule()->setRGBCompColor(0x336699, true);
    EXPECT_TRUE(neb::NEBControlMessage::send(stops, ui::QKColorModule::COLOR_CHANGED_FINAL_SELECTOR, nullptr));
    EXPECT_EQ(inserted->color, 0x336699u) << "the colour panel sets the stop";
    const double at = stops->stopPosToViewPos(0.25);
    click(stops, at, 20, [&] { return !stops->get_colorModule(); });
    EXPECT_FALSE(stops->get_colorModule()) << "a second tap on the stop closes its panel";
    // The third stop dragged off the top goes; then one of the two left stays.
    for (const std::size_t index : {std::size_t(1), std::size_t(0)}) {
        const double x = stops->stopPosToViewPos(gradient->get_stopList()[index]->position);
        // Not where the pointer is already: a synchronous move there would wait for nothing.
        ASSERT_TRUE(pressAndMove(stops, {x + 1, 22}, {{x + 1, 0}, {x + 1, -30}, {x + 1, -60}}, 6));
        ASSERT_EQ(xdo("mouseup 1"), 0);
        pumpUntil([] { return false; }, 20);
        settle();
        EXPECT_EQ(gradient->get_stopList().size(), 2u) << index;
    }
    if (stops->get_colorModule()) click(stops, stops->stopPosToViewPos(0), 20, [&] { return !stops->get_colorModule(); });
    click(reference("viewSwitchButton"), 20, 15, [&] { return stack->get_currentChapterIndex() == 0; });

    // The canvas spots: the end, the start, the body, then radial and its scale.
    auto canvas = model_->canvasView();
    ASSERT_TRUE(canvas);
    auto drag = [&](const aeris::Point& from, const aeris::Point& by) {
        const aeris::Point v = canvas->bitmapToViewPoint(from);
        const std::size_t before = undo->get_groupStack().size();
        EXPECT_TRUE(pressAndMove(canvas, v, {{v.x + by.x / 2, v.y + by.y / 2}, {v.x + by.x, v.y + by.y}}, 6));
        EXPECT_EQ(xdo("mouseup 1"), 0);
        pumpUntil(stepped(before), 200);
        EXPECT_EQ(undo->get_groupStack().size(), before + 1) << "one step a drag";
        return canvas->viewToBitmapPoint(aeris::Point(v.x + by.x, v.y + by.y));
    };
    const aeris::Point s0 = gradient->get_startPoint(), e0 = gradient->get_endPoint();
    const aeris::Point e1 = drag(e0, {-30, 20});
    EXPECT_NEAR(gradient->get_endPoint().x, e1.x, 1.5);
    EXPECT_NEAR(gradient->get_endPoint().y, e1.y, 1.5);
    EXPECT_EQ(gradient->get_startPoint(), s0);
    const aeris::Point s1 = drag(s0, {25, 30});
    EXPECT_NEAR(gradient->get_startPoint().x, s1.x, 1.5);
    EXPECT_NEAR(gradient->get_startPoint().y, s1.y, 1.5);
    const aeris::Point body((gradient->get_startPoint().x + gradient->get_endPoint().x) / 2 + 3,
                            (gradient->get_startPoint().y + gradient->get_endPoint().y) / 2 + 40);
    const aeris::Point start2 = gradient->get_startPoint(), end2 = gradient->get_endPoint();
    const aeris::Point moved = drag(body, {0, 25});
    EXPECT_NEAR(gradient->get_startPoint().y - start2.y, moved.y - body.y, 1.5) << "the body moves both";
    EXPECT_NEAR(gradient->get_endPoint().y - end2.y, moved.y - body.y, 1.5);
    auto byID = [&](const char* id) { return std::dynamic_pointer_cast<neb::NEBView>(module->get_view()->findViewByID(id)); };
    click(byID("gradientRadialButton"), 30, 15, [&] { return gradient->get_type() == QKGradientProcessor::TYPE_RADIAL; });
    ASSERT_EQ(gradient->get_type(), QKGradientProcessor::TYPE_RADIAL);
    // A small ellipse in the middle of the document, its scale spot 30 px from the start.
    gradient->setPositions(aeris::Point(100, 120), aeris::Point(150, 120), 0.6);
    settle();
    const double scale = gradient->get_yScale();
    const aeris::Point spot = gradient->scalePoint(), start3 = gradient->get_startPoint();
    const aeris::Point outward((spot.x - start3.x) * 0.5, (spot.y - start3.y) * 0.5);
    const double zoom = canvas->get_zoomFactor();
    drag(spot, {outward.x * zoom, outward.y * zoom});
    EXPECT_NEAR(gradient->get_yScale(), scale * 1.5, scale * 0.1) << "the scale spot half as far again";
    EXPECT_TRUE(std::isfinite(gradient->get_yScale()));

    // Apply: one step, and the canvas shows the layer.
    const std::size_t steps = model_->undoManager()->get_groupStack().size();
    auto apply = byID("gradientApplyButton");
    ASSERT_TRUE(apply);
    click(apply, 40, 15, [&] { return panel(QKGradientProcessor::MODULE_ID) == nullptr; });
    EXPECT_FALSE(panel(QKGradientProcessor::MODULE_ID));
    EXPECT_EQ(model_->undoManager()->get_groupStack().size(), steps + 1);
    EXPECT_EQ(model_->undoManager()->getUndoString(), "Undo Draw Gradient");
    EXPECT_NE(layerWords(), original);
    EXPECT_LE(shownGap(capture("gradient-applied"), layerWords()), 8) << "the canvas shows the drawn layer";
    stop(true);

    // A restart reads the stored presets back: the tapped one leads the row.
    ASSERT_TRUE(start(480, 640));
    openEditor();
    auto again = std::dynamic_pointer_cast<QKGradientProcessor>(
        editor::processor::QKImageProcessorManager::get_instance()->getProcessorForID("gradientProcessor"));
    ASSERT_TRUE(again);
    EXPECT_TRUE(neb::NEBControlMessage::send(model_, "gradient", nullptr));
    pumpUntil([&] { return panel(QKGradientProcessor::MODULE_ID) != nullptr; });
    settle();
    ASSERT_FALSE(again->get_gradientList().empty());
    const auto& first = again->get_gradientList().front();
    ASSERT_EQ(first->stops.size(), 2u);
    EXPECT_EQ(first->stops[0]->color, 0xFF0000u);
    EXPECT_EQ(first->stops[1]->color, 0x00FF00u);
    capture("gradient-after-restart");
}

}  // namespace
