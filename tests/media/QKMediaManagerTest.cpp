// The media browser in its panel, from the shipped layout (resource/ui/media.xml), over a
// stand-in source whose pictures come from a loopback server: the start source, path
// titles and the path tap, select, OK under the overlay, the reply's bitmap against
// python3-pil's decode, bytes with a content type, errors on the overlay's error page, a
// stalled body cancelled from the overlay, Cancel, folder mode's "Upload" and reply; the
// social sources' empty levels said over their grids.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "HttpTestServer.h"
#include "MediaTestSource.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/core/ByteArray.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/MouseEvent.h"
#include "aeris/display/Sprite.h"
#include "aeris/gpu/GpuStage.h"
#include "aeris/io/File.h"
#include "aeris/text/TextField.h"
#include "media/QKMediaClasses.h"
#include "media/QKMediaCollector.h"
#include "media/QKMediaManager.h"
#include "media/QKMediaViewController.h"
#include "media/QKServiceClient.h"
#include "media/bor/QKBorMediaHandler.h"
#include "media/facebook/QKFacebookMediaHandler.h"
#include "media/flickr/QKFlickrClient.h"
#include "media/flickr/QKFlickrMediaHandler.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/controls/NEBButton.h"
#include "neb/core/NEBClipboard.h"
#include "neb/core/NEBDragMessage.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/gpustage/NEBSprite3D.h"
#include "neb/view/NEBText.h"
#include "neb/view/NEBViewStack.h"
#include "support/LoopPump.h"
#include "ui/PanelTestSupport.h"
#include "ui/QKACanvasView.h"
#include "ui/QKADisplayObjectRepresentation.h"
#include "ui/QKAImage.h"
#include "ui/QKATableControl.h"
#include "ui/QKGalleryPathControl.h"
#include "ui/QKImage.h"
#include "ui/QKMediaManagerPanelModule.h"
#include "ui/QKNavigationController.h"
#include "ui/QKTableControl.h"
#include "ui/theme/QKApplicationTheme.h"
#include "utils/QKContext3D.h"
#include "utils/QKImageCache.h"

namespace media::test {
namespace {

// A source that loads its chosen item from the item's "url" or hands the item's "bytes".
class LoopbackSource : public TestSource {
public:
    void loadData() override {
        if (iSelection.empty()) return;
        const aeris::Value item = iSelection.front();
        if (item.get("bytes").isString()) {
            auto bytes = std::make_shared<aeris::ByteArray>();
            bytes->writeUTFBytes(item.get("bytes").asString());
            loadBinaryDataWithContentType(getContentTypeForFile(item), bytes);
            return;
        }
        loadImageFromObject(item, nullptr);
    }
    bool supportsFolderSelection() override { return folders; }
    // With a module the folders are table grids: one table per folder entered.
    void applyHistory(const QKMediaHistoryItem& item) override {
        TestSource::applyHistory(item);
        if (iModuleID.empty()) return;
        if (iLastHistoryStep == HISTORY_STEP_FORE && item.type == HISTORY_NODE) willTravelIntoFolder();
        if (auto table = tableControl()) table->updateData();
    }
    void initRendition(const aeris::Value& item, const std::shared_ptr<ui::QKImage>& image,
                       const std::shared_ptr<neb::NEBStateMessage>&) override {
        if (item.get("url").isString()) image->initFromURL(item.get("url").asString());
    }
    void setModule(const std::string& id) { iModuleID = id; }
    void onContextLost() override {
        ++contextLosses;
        QKMediaHandler::onContextLost();
    }
    bool usesViewControllers() const override { return gpu; }
    void initGPURendition(const aeris::Value& item, const std::shared_ptr<ui::QKAImage>& image) override {
        if (item.get("url").isString()) image->initFromURL(item.get("url").asString());
    }
    bool gpu = false;
    int contextLosses = 0;
    using QKMediaHandler::ensureClip;
    using QKMediaHandler::getImage;
    using QKMediaHandler::tableControl;
    int stackIndex() const { return iTableControlStackIndex; }
    bool folders = false;
};

// The folders of a source as table grids inside a navigation view.
constexpr const char* kGridModule = R"(<resource><moduleResource id="standInGridModule">
  <module id="standInGrid" mainObject="standInRefs"><objects>
    <view id="standInMain" width="580" height="430">
      <qknavigationview id="standInNav" width="580" height="430">
        <qktablecontrol id="standInTable" width="580" height="430" selector="tableControl" target="standInRefs"/>
      </qknavigationview>
    </view>
    <referenceDispatcher id="standInRefs">
      <objRef refId="standInMain" refName="mainView"/>
      <objRef refId="standInNav" refName="navigationView"/>
      <objRef refId="standInTable" refName="tableControl"/>
    </referenceDispatcher>
  </objects></module></moduleResource></resource>)";

class MediaManagerTest : public ui::test::PanelWorld {
protected:
    MediaManagerTest() {
        // The browser's GPU grids draw on the stage's GPU layer.
        utils::QKContext3D::get_instance()->set_stage(stage);
        QKMediaClasses::define();
        ui::test::buildApplicationTheme();
        for (const char* file : {"artwork-gallery.xml", "artwork-editor.xml", "artwork-media.xml", "media.xml"})
            neb::NEBResource::loadResource(ui::test::readResourceFile(ui::test::uiResource(file)));
        opener = target("opener");
        opener->answer = true;

        source = neb::NEBObject::create<LoopbackSource>();
        source->setType("standin");
        aeris::Value tree = sampleTree();
        aeris::Value(tree.at(1)).set("url", server->url("/photo.jpg"));
        aeris::Value(tree.at(2)).set("url", server->url("/status?code=404"));
        aeris::Value bytes = item("bytes", "image/png");
        bytes.set("bytes", "PNG bytes");
        tree.push(bytes);
        aeris::Value stall = item("stall", "image/jpeg");
        stall.set("url", server->url("/stall.jpg"));
        tree.push(stall);
        aeris::Value refused = item("refused", "image/jpeg");
        refused.set("url", "http://127.0.0.1:" + std::to_string(lumora::test::closedPort()) + "/photo.jpg");
        tree.push(refused);
        source->tree = tree;
        other = neb::NEBObject::create<LoopbackSource>();
        other->setType("other");
        // The browser's collector keeps its pictures there.
        aeris::File::setApplicationStoragePath(storage.path());
    }
    ~MediaManagerTest() override {
        aeris::File::setApplicationStoragePath({});
        utils::QKContext3D::resetForTesting();
    }
    // One server and one set of pictures for the suite: each server costs a second to stop.
    static void SetUpTestSuite() {
        dir = std::make_unique<lumora::test::TempDir>();
        server = std::make_unique<lumora::test::HttpTestServer>();
        const std::string script =
            "import sys\nfrom PIL import Image\n"
            "im = Image.new('RGB', (48, 32))  # 128 colours: the GIF needs no quantizing\n"
            "for y in range(32):\n"
            "    for x in range(48): im.putpixel((x, y), (x // 3 * 15, y // 4 * 30, 90))\n"
            "for ext in ['jpg', 'png', 'gif', 'bmp']:\n"
            "    im.save(sys.argv[1] + '/photo.' + ext)\n"
            "    d = Image.open(sys.argv[1] + '/photo.' + ext).convert('RGB')\n"
            "    open(sys.argv[1] + '/pixels.' + ext, 'wb').write(d.tobytes())\n";
        std::ofstream(dir->path() / "make.py") << script;
        ASSERT_EQ(std::system(("/usr/bin/python3 " + (dir->path() / "make.py").string() + " " + dir->path().string()).c_str()), 0);
        for (const char* ext : {"jpg", "png", "gif", "bmp"})
            server->serve(std::string("/photo.") + ext, readFile(dir->path() / (std::string("photo.") + ext)));
        server->serve("/stall.jpg", readFile(dir->path() / "photo.jpg"), 5);
    }
    static void TearDownTestSuite() {
        server->release(5, 1);
        server->release(5, 2);
        server.reset();
        dir.reset();
    }

    std::shared_ptr<ui::QKMediaManagerPanelModule> openPanel(const std::string& startType) {
        aeris::Point at;
        auto panel = std::dynamic_pointer_cast<ui::QKMediaManagerPanelModule>(container->openPanel(
            nullptr, "mediaManagerPanelModule", opener, ui::QKBasePanelModule::POSITION_MODE_CENTER, &at, false, "", 0,
            100));
        panel->set_mediaHandlerToStartWith(startType);
        settle();
        panel->finishSetupForManager();
        return panel;
    }
    static std::shared_ptr<QKMediaManager> browser(const std::shared_ptr<ui::QKMediaManagerPanelModule>& panel) {
        return std::dynamic_pointer_cast<QKMediaManager>(panel->get_mediaManager());
    }
    template <class T>
    static std::shared_ptr<T> part(const std::shared_ptr<QKMediaManager>& m, const char* name) {
        return std::dynamic_pointer_cast<T>(m->get_refDispatcher()->getReference(aeris::Value(std::string(name))));
    }
    static bool control(const std::shared_ptr<QKMediaManager>& m, const std::string& selector, aeris::Value data = {}) {
        auto msg = std::make_shared<neb::NEBControlMessage>(selector, nullptr, false);
        if (!data.isUndefined()) msg->set_data(data);
        return m->takeMessage(msg);
    }
    static std::string pathName(const std::shared_ptr<QKMediaManager>& m) {
        auto bar = part<ui::QKGalleryPathControl>(m, "pathControl");
        const aeris::Value& list = bar->get_itemList();
        return list.empty() ? "" : list.at(list.size() - 1).get("name").asString();
    }
    static bool okEnabled(const std::shared_ptr<QKMediaManager>& m) { return part<neb::NEBControl>(m, "okButton")->get_enabled(); }
    static bool overlayShown(const std::shared_ptr<QKMediaManager>& m) {
        return part<neb::NEBView>(m, "infoView")->get_superview() != nullptr;
    }
    bool wait(const std::function<bool()>& done) { return lumora::test::pumpUntil(*loop.loop(), done, 10000); }
    // The largest channel difference from python3-pil's decode of the served file.
    static int worstGap(const aeris::BitmapData& bitmap, const std::string& ext) {
        const std::string oracle = readFile(dir->path() / ("pixels." + ext));
        int worst = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 48; ++x) {
                const std::uint32_t p = bitmap.getPixel(x, y);
                for (int c = 0; c < 3; ++c) {
                    const int ours = static_cast<int>((p >> (16 - 8 * c)) & 0xFF);
                    const int theirs = static_cast<std::uint8_t>(oracle[static_cast<std::size_t>((y * 48 + x) * 3 + c)]);
                    worst = std::max(worst, std::abs(ours - theirs));
                }
            }
        return worst;
    }
    int replies(const std::string& selector) const {
        int n = 0;
        for (const auto& line : log) n += line == "opener:" + selector;
        return n;
    }

    static inline std::unique_ptr<lumora::test::TempDir> dir;
    static inline std::unique_ptr<lumora::test::HttpTestServer> server;
    lumora::test::TempDir storage;
    std::shared_ptr<ui::test::LogTarget> opener;
    std::shared_ptr<LoopbackSource> source;
    std::shared_ptr<LoopbackSource> other;
};

// A picture dragged from the folders onto the browser's strip is fetched by its source,
// stored, shown there and kept for the next opening; touches on the strip take nothing off.
TEST_F(MediaManagerTest, TheCollectorStripKeepsDroppedPicturesAcrossOpeningsAndTouches) {
    auto collectorView = [](const std::shared_ptr<QKMediaManager>& m) -> std::shared_ptr<QKMediaCollectorView> {
        auto strip = part<neb::NEBView>(m, "collectorView");
        auto collector = QKMediaCollector::instance();
        if (!strip || !collector || !collector->get_mainView()) return nullptr;
        EXPECT_EQ(collector->get_mainView()->get_superview(), strip) << "shown in the browser's strip";
        return collector->get_collectorView();
    };
    auto drag = [&](const std::string& text, const std::shared_ptr<neb::NEBObject>& target) {
        // What the browser's cells put on a drag's clipboard.
        auto d = std::make_shared<neb::NEBDragMessage>(nullptr);
        d->get_clipboard()->setData(neb::NEBClipboard::FORMAT_TEXT, text, neb::NEBClipboard::CORE_TYPE_TEXT);
        d->get_clipboard()->setData("imageInfo", source->tree.at(1));
        d->get_clipboard()->setData("target", aeris::Value(target));
        return d;
    };
    auto panel = openPanel("standin");
    auto view = collectorView(browser(panel));
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->itemRects().empty());
    EXPECT_FALSE(view->dragMessageAccept(drag("token", std::make_shared<LoopbackSource>()))) << "no source of ours";
    EXPECT_FALSE(view->dragMessageDrop(drag("other", source)));
    ASSERT_TRUE(view->dragMessageAccept(drag("token", source)));
    ASSERT_TRUE(view->dragMessageDrop(drag("token", source)));
    ASSERT_TRUE(wait([&] { return view->itemRects().size() == 1; })) << "the 48 x 32 photo fetched and shown";
    const double h = view->get_height();
    EXPECT_NEAR(view->itemRects()[0].width, h * 1.5, 1e-6) << "its thumbnail (225 x 150) at the strip's height";
    ASSERT_TRUE(view->dragMessageDrop(drag("token", source)));
    ASSERT_TRUE(wait([&] { return view->itemRects().size() == 2; }));
    EXPECT_NEAR(view->itemRects()[1].x, h * 1.5 + QKMediaCollectorView::GAP, 1e-6) << "side by side";
    panel->close();
    settle();
    EXPECT_FALSE(QKMediaCollector::instance()) << "closed with the browser";

    panel = openPanel("standin");
    view = collectorView(browser(panel));
    ASSERT_TRUE(view);
    ASSERT_EQ(view->itemRects().size(), 2u) << "listed again from the storage folder";
    auto storedNames = [&](const char* folder) {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(storage.path() / folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    const auto thumbnails = storedNames(QKMediaCollector::THUMBNAIL_FOLDER);
    ASSERT_EQ(thumbnails.size(), 2u);
    ASSERT_EQ(storedNames(QKMediaCollector::DATA_FOLDER), thumbnails);
    // Touches on the strip: a tap on each thumbnail, a slide from one to the other.
    const auto rects = view->itemRects();
    const aeris::Point first(rects[0].x + 5, rects[0].y + 5), second(rects[1].x + 5, 5);
    for (const auto& [from, to] : {std::pair{first, first}, std::pair{second, second}, std::pair{second, first}}) {
        view->startMouseTracking(from, nullptr);
        view->endMouseTracking(from, to, to, nullptr);
    }
    settle();
    EXPECT_EQ(view->itemRects().size(), 2u) << "a touch on the strip takes nothing off";
    EXPECT_EQ(storedNames(QKMediaCollector::THUMBNAIL_FOLDER), thumbnails);
    EXPECT_EQ(storedNames(QKMediaCollector::DATA_FOLDER), thumbnails);
    panel->close();
    settle();
    panel = openPanel("standin");
    view = collectorView(browser(panel));
    ASSERT_TRUE(view);
    EXPECT_EQ(view->itemRects().size(), 2u) << "both pictures kept for the next opening";
    panel->close();
    settle();
}

// The panel world's workspace with what a drag needs: the views under a point (from the
// container down) and a layer for the drag images.
class DragWorkspace : public ui::test::PanelWorkspace {
public:
    std::vector<neb::NEBObjectPtr> probeTargetsForPoint(const aeris::Point& global) override {
        std::vector<neb::NEBObjectPtr> targets;
        for (auto view = root ? root->findViewForGlobalPoint(global) : nullptr; view; view = view->get_superview())
            targets.push_back(view);
        return targets;
    }
    std::shared_ptr<aeris::Sprite> get_topLayer() const override { return topLayer; }
    std::shared_ptr<neb::NEBView> root;
    std::shared_ptr<aeris::Sprite> topLayer = std::make_shared<aeris::Sprite>();
};

// A cell dragged from a folder onto the strip: the collector takes it and the browser
// imports nothing; dropped elsewhere it snaps back.
TEST_F(MediaManagerTest, ACellDraggedOntoTheStripIsCollectedNotImported) {
    neb::NEBResource::loadResource(aeris::XML::parse(kGridModule));
    source->setModule("standInGridModule");
    auto workspace = neb::NEBObject::create<DragWorkspace>();
    workspace->root = container;
    stage->addChild(workspace->topLayer);
    application->workspace = workspace;
    auto panel = openPanel("standin");
    auto m = browser(panel);
    ASSERT_TRUE(m);
    auto table = source->tableControl();
    ASSERT_TRUE(table);
    EXPECT_TRUE(table->get_canDrag()) << "the collector is there to take a cell";
    auto strip = part<neb::NEBView>(m, "collectorView");
    auto view = QKMediaCollector::instance()->get_collectorView();
    const aeris::Point onStrip = strip->get_displayObject()->localToGlobal(aeris::Point(20, 20));
    const aeris::Point outside = strip->get_displayObject()->localToGlobal(aeris::Point(20, -200));
    auto event = std::make_shared<neb::NEBEventMessage>(
        nullptr, std::make_shared<aeris::MouseEvent>(aeris::MouseEvent::MOUSE_DOWN, true, false, 0, 0));
    auto dragTo = [&](const aeris::Point& end) {
        auto point = [](const aeris::Point& p) { return aeris::Value::map({{"x", p.x}, {"y", p.y}}); };
        const aeris::Point start = table->get_displayObject()->localToGlobal(aeris::Point(100, 100));
        for (auto [selector, at] : {std::pair{ui::QKTableControl::SELECTOR_DRAG_START, start},
                                    std::pair{ui::QKTableControl::SELECTOR_DRAG_CURRENT, end},
                                    std::pair{ui::QKTableControl::SELECTOR_DRAG_END, end}}) {
            auto msg = std::make_shared<neb::NEBControlMessage>(selector, table, false);
            msg->set_data(aeris::Value::map({{"refObject", source->getChildNodes()[1]},
                                             {"cellIndex", 1},
                                             {"globalCurrentPoint", point(at)},
                                             {"eventMsg", aeris::Value(event)}}));
            EXPECT_TRUE(source->controlMessage(msg)) << selector;
        }
    };
    dragTo(outside);
    loop->advance(300);
    dragTo(onStrip);
    ASSERT_TRUE(wait([&] { return view->itemRects().size() == 1; })) << "the dragged photo collected";
    EXPECT_FALSE(m->get_isImporting()) << "not imported into the document";
    EXPECT_EQ(replies(QKMediaManager::MEDIA_SELECTED), 0);
    panel->close();
    settle();
}

// A picture held still on its cell on the GPU grid, then moved onto the strip and let go:
// collected in the editor's browser; a new project's browser neither drags nor chooses it.
TEST_F(MediaManagerTest, APictureHeldOnTheGpuGridIsDraggedOntoTheStripButNotForANewProject) {
    source->gpu = true;
    auto workspace = neb::NEBObject::create<DragWorkspace>();
    workspace->root = container;
    stage->addChild(workspace->topLayer);
    application->workspace = workspace;
    auto panel = openPanel("standin");
    auto m = browser(panel);
    ASSERT_TRUE(m);
    auto root =
        std::dynamic_pointer_cast<QKMediaViewController>(m->get_navigationController()->get_currentViewController());
    ASSERT_TRUE(root);
    auto grid = root->tableControl();
    ASSERT_TRUE(grid);
    settle();
    auto strip = part<neb::NEBView>(m, "collectorView");
    auto view = QKMediaCollector::instance()->get_collectorView();
    auto cell = grid->getPositionForIndex(1);
    ASSERT_TRUE(cell);
    const aeris::Point press(cell->x + grid->get_itemWidth() / 2, cell->y + grid->get_itemHeight() / 2);
    const aeris::Point onStrip =
        grid->get_displayObject()->globalToLocal(strip->get_displayObject()->localToGlobal(aeris::Point(20, 20)));
    auto event = std::make_shared<neb::NEBEventMessage>(
        nullptr, std::make_shared<aeris::MouseEvent>(aeris::MouseEvent::MOUSE_DOWN, true, false, 0, 0));
    for (bool newProject : {true, false}) {
        SCOPED_TRACE(newProject ? "a new project's browser" : "the editor's browser");
        source->set_newDocumentMode(newProject);
        grid->startMouseTracking(press, event);
        loop->advance(ui::QKATableControl::DRAG_DELAY + 10);
        EXPECT_EQ(grid->isDragging(), !newProject);
        EXPECT_EQ(root->get_selection(), newProject ? QKMediaViewController::NO_SELECTION : 1);
        grid->currentMouseTracking(press, onStrip, press, true, event);
        grid->endMouseTracking(press, onStrip, onStrip, event);
        settle();
    }
    ASSERT_TRUE(wait([&] { return view->itemRects().size() == 1; })) << "the editor's drag collected";
    loop->advance(1000);
    settle();
    EXPECT_EQ(view->itemRects().size(), 1u) << "once";
    EXPECT_FALSE(m->get_isImporting()) << "not imported into the document";
    panel->close();
    settle();
}

TEST_F(MediaManagerTest, ChoosingAPictureRepliesItsBitmapAfterTheOverlay) {
    std::vector<std::string> pages;
    QKMediaManager::hooks().trackPage = [&](const std::string& page) { pages.push_back(page); };
    auto panel = openPanel("standin");
    auto m = browser(panel);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->get_mediaHandler(), source) << "the caller's start type, not the first source";
    EXPECT_EQ(m->get_mediaHandlerList().size(), 2u);
    EXPECT_EQ(pathName(m), "Stand-in");
    EXPECT_FALSE(okEnabled(m));

    // Three levels down and back to the root by the path bar.
    source->trackCellIndex(0);
    source->trackCellIndex(0);
    EXPECT_EQ(pathName(m), "tB");
    EXPECT_EQ(part<ui::QKGalleryPathControl>(m, "pathControl")->get_itemList().size(), 3u);
    control(m, "pathControl", aeris::Value::map({{"index", 0.7}}));
    EXPECT_EQ(pathName(m), "Stand-in");

    source->trackCellIndex(1);
    EXPECT_TRUE(okEnabled(m)) << "a selection enables OK";
    source->trackCellIndex(1);
    EXPECT_FALSE(okEnabled(m)) << "and its removal disables it";
    source->trackCellIndex(1);
    control(m, "ok");
    EXPECT_TRUE(m->get_isImporting());
    EXPECT_TRUE(overlayShown(m));
    EXPECT_TRUE(part<neb::NEBControl>(m, "cancelButton")->get_enabled());
    ASSERT_TRUE(wait([&] { return replies(QKMediaManager::MEDIA_SELECTED) == 1; }));
    EXPECT_FALSE(overlayShown(m)) << "the overlay goes before the reply";
    EXPECT_EQ(pages, std::vector<std::string>{"Load Media: standin"});

    const aeris::Value data = opener->last->get_data();
    EXPECT_EQ(data.get("contentType").asString(), "bitmapdata");
    auto bitmap = data.get("bitmapData").asObject<aeris::BitmapData>();
    ASSERT_TRUE(bitmap);
    ASSERT_EQ(bitmap->width(), 48);
    EXPECT_LE(worstGap(*bitmap, "jpg"), 2) << "within 2/255 of python3-pil's decode";

    // The other picture formats, each in a browser opened again.
    for (const char* ext : {"png", "gif", "bmp"}) {
        aeris::Value(source->tree.at(1)).set("url", server->url(std::string("/photo.") + ext));
        log.clear();
        panel = openPanel("standin");
        m = browser(panel);
        ASSERT_TRUE(m) << ext;
        if (source->get_selection().empty()) source->trackCellIndex(1);
        control(m, "ok");
        ASSERT_TRUE(wait([&] { return replies(QKMediaManager::MEDIA_SELECTED) == 1; })) << ext;
        auto picture = opener->last->get_data().get("bitmapData").asObject<aeris::BitmapData>();
        ASSERT_TRUE(picture && picture->width() == 48) << ext;
        EXPECT_LE(worstGap(*picture, ext), 2) << ext;
    }
}

TEST_F(MediaManagerTest, BytesErrorsAStalledBodyAndCancelEachEndOnce) {
    auto panel = openPanel("standin");
    auto m = browser(panel);
    ASSERT_TRUE(m);

    source->trackCellIndex(4);  // bytes
    control(m, "ok");
    ASSERT_EQ(replies(QKMediaManager::MEDIA_SELECTED), 1);
    aeris::Value data = opener->last->get_data();
    EXPECT_EQ(data.get("contentType").asString(), "image/png");
    EXPECT_TRUE(data.get("byteArray").isObject());
    EXPECT_FALSE(data.has("bitmapData"));

    // Reopened: the second reply carries only its own keys.
    log.clear();
    container->forceCloseChildren(nullptr);
    panel = openPanel("");
    m = browser(panel);
    EXPECT_EQ(m->get_mediaHandler(), source) << "the source shown last in this run";

    source->trackCellIndex(2);  // 404
    control(m, "ok");
    ASSERT_TRUE(wait([&] { return !part<neb::NEBText>(m, "errorText")->get_text().empty(); }));
    EXPECT_EQ(part<neb::NEBText>(m, "errorText")->get_text(), "Image cannot be loaded. Please try again.");
    EXPECT_TRUE(overlayShown(m)) << "the error page stays until dismissed";
    EXPECT_FALSE(okEnabled(m));
    EXPECT_TRUE(part<neb::NEBControl>(m, "cancelButton")->get_enabled()) << "only Cancel is left";
    control(m, "dismissErrorDialog");
    EXPECT_FALSE(overlayShown(m));

    part<neb::NEBText>(m, "errorText")->set_text("");
    source->trackCellIndex(6);  // a connection refused
    control(m, "ok");
    ASSERT_TRUE(wait([&] { return !part<neb::NEBText>(m, "errorText")->get_text().empty(); }));
    EXPECT_TRUE(overlayShown(m));
    control(m, "dismissErrorDialog");

    control(m, "ok");
    control(m, QKMediaHandler::IMAGE_ERROR, aeris::Value::map());
    EXPECT_EQ(part<neb::NEBText>(m, "errorText")->get_text(), "Lost Connection") << "an error without text";
    control(m, "dismissErrorDialog");

    source->trackCellIndex(5);  // a body that stalls
    control(m, "ok");
    control(m, "cancelDownload");
    EXPECT_FALSE(overlayShown(m));
    server->release(5, 1);
    server->release(5, 2);
    loop->runUntilIdle();
    EXPECT_EQ(replies(QKMediaManager::MEDIA_SELECTED), 0) << "a cancelled download answers nothing";

    // A source's alert disables both buttons; its answer sends the follow-up and gives Cancel back.
    auto followUp = target("followUp");
    m->showAlertError("Title", "Text", std::make_shared<neb::NEBStateMessage>("afterAlert", followUp));
    EXPECT_FALSE(okEnabled(m));
    EXPECT_FALSE(part<neb::NEBControl>(m, "cancelButton")->get_enabled());
    auto answered = std::make_shared<neb::NEBStateMessage>(QKMediaHandler::ALERT_ERROR, m);
    answered->set_data(aeris::Value::map(
        {{"remsg", aeris::Value(std::make_shared<neb::NEBStateMessage>("afterAlert", followUp))}}));
    EXPECT_TRUE(answered->send());
    EXPECT_EQ(log.back(), "followUp:afterAlert");
    EXPECT_FALSE(okEnabled(m));
    EXPECT_TRUE(part<neb::NEBControl>(m, "cancelButton")->get_enabled());
    container->forceCloseChildren(panel);

    control(m, "cancel");
    EXPECT_EQ(replies(QKMediaManager::CANCELED), 1);
    EXPECT_FALSE(part<neb::NEBView>(m, "contentView")->get_visible());
    EXPECT_FALSE(opener->last->get_data().has("byteArray"));
}

TEST_F(MediaManagerTest, FoldersAreTableGridsWithThumbnailsAndSelectionMarks) {
    neb::NEBResource::loadResource(aeris::XML::parse(kGridModule));
    source->setModule("standInGridModule");
    auto panel = openPanel("standin");
    auto m = browser(panel);
    ASSERT_TRUE(m);
    auto root = source->tableControl();
    ASSERT_TRUE(root) << "the module's table is the root of the stack";
    EXPECT_EQ(root->get_numberOfCells(), 7);
    EXPECT_EQ(root->get_cellWidth(), 206);

    const aeris::Value photo = source->getChildNodes()[1];
    auto clip = source->ensureClip(photo);
    ASSERT_TRUE(clip);
    auto layer = std::dynamic_pointer_cast<aeris::DisplayObjectContainer>(clip->getChildByName("layer"));
    ASSERT_TRUE(layer && layer->numChildren() == 1);
    auto thumbnail = source->getImage("p1");
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(layer->getChildAt(0), thumbnail->get_displayObject()) << "the cell holds its thumbnail";
    EXPECT_TRUE(wait([&] { return thumbnail->get_loaded(); })) << "loaded from the stand-in";
    auto mark = clip->getChildByName("selectionBorder");
    EXPECT_FALSE(mark->visible());
    source->trackCellIndex(1);
    EXPECT_TRUE(mark->visible()) << "the selection mark";
    source->trackCellIndex(1);
    EXPECT_FALSE(mark->visible());

    source->trackCellIndex(0);  // folder A: a table of its own
    EXPECT_EQ(source->stackIndex(), 1);
    EXPECT_NE(source->tableControl(), root);
    EXPECT_EQ(source->tableControl()->get_numberOfCells(), 2);
    control(m, "pathControl", aeris::Value::map({{"index", 0}}));
    EXPECT_EQ(source->stackIndex(), 0) << "back by the path bar pops the table";
    EXPECT_EQ(source->tableControl(), root);
    source->trackCellIndex(0);
    EXPECT_EQ(source->stackIndex(), 1) << "the table of the folder left is used again";
    neb::NEBMessage::broadcast(std::make_shared<neb::NEBControlMessage>(QKMediaManager::CONTEXT_LOST, nullptr, false));
    EXPECT_EQ(source->contextLosses, 1) << "a lost GPU context reaches the source shown";

    // Reopened in the same run: the folder and its scroll come back; a new run starts at the root.
    source->tableControl()->set_scrollOffset({0, 120});
    container->forceCloseChildren(nullptr);
    panel = openPanel("standin");
    m = browser(panel);
    ASSERT_TRUE(m && source->tableControl());
    EXPECT_EQ(pathName(m), "tA");
    EXPECT_EQ(source->tableControl()->get_scrollOffset().y, 120);
    container->forceCloseChildren(nullptr);
    QKMediaHandler::resetForTesting();
    source = neb::NEBObject::create<LoopbackSource>();
    source->setType("standin");
    source->setModule("standInGridModule");
    panel = openPanel("standin");
    EXPECT_EQ(pathName(browser(panel)), "Stand-in");
}

TEST_F(MediaManagerTest, FolderModeOffersFolderSourcesAndRepliesTheFolder) {
    other->folders = true;
    auto m = std::dynamic_pointer_cast<QKMediaManager>(neb::NEBModule::createFromResource("mediaManager"));
    ASSERT_TRUE(m);
    auto host = neb::NEBObject::create<neb::NEBView>();
    host->sizeTo(760, 540);
    auto reply = std::make_shared<neb::NEBStateMessage>("mediaManager", opener, "None");
    m->setup(host, reply, QKMediaHandler::TRACK_MODE_FOLDER);
    EXPECT_EQ(part<neb::NEBButton>(m, "okButton")->get_title(), "Upload");
    ASSERT_EQ(m->get_mediaHandlerList().size(), 1u);
    EXPECT_EQ(m->get_mediaHandler(), other);
    control(m, QKMediaHandler::FOLDER_SELECTED,
            aeris::Value::map({{"folder", aeris::Value::map({{"id", "f"}})}, {"files", aeris::Value::array()}}));
    EXPECT_EQ(reply->get_state(), QKMediaManager::FOLDER_SELECTED);
    EXPECT_EQ(reply->get_data().get("folder").get("id").asString(), "f");
    EXPECT_FALSE(m->get_mediaHandler()) << "a folder choice closes the source";
    control(m, "cancel");
    EXPECT_EQ(reply->get_state(), QKMediaManager::CANCELED);
    EXPECT_FALSE(reply->get_data().has("folder")) << "a second reply through the message carries only its own keys";
    m->deleteModule();
}


// A source on the GPU grid: its folders as view controllers in the browser's canvas, cells
// from the manager's textures, thumbnails loaded into the cells, taps through the grid's hit
// test, the path bar and the swipe back, the import of the chosen item, and a lost context
// that rebuilds the textures and sets the cells up again.
TEST_F(MediaManagerTest, AGpuSourceShowsItsFoldersOnTheGridAndImportsTheTappedPicture) {
    source->gpu = true;
    auto panel = openPanel("standin");
    auto m = browser(panel);
    ASSERT_TRUE(m);
    ASSERT_EQ(m->get_mediaHandler(), source);
    auto canvas = m->canvasView();
    ASSERT_TRUE(canvas);
    EXPECT_TRUE(canvas->get_visible()) << "the canvas shows for a source on the GPU";
    auto nav = m->get_navigationController();
    ASSERT_TRUE(nav);
    ASSERT_EQ(nav->get_viewControllers().size(), 1u);
    auto root = std::dynamic_pointer_cast<QKMediaViewController>(nav->get_currentViewController());
    ASSERT_TRUE(root);
    auto grid = root->tableControl();
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->get_itemCount(), source->tree.size());
    settle();

    auto states = [&](const std::shared_ptr<QKMediaViewController>& c, std::size_t index) {
        std::vector<std::string> names;
        auto rep = c->getRepresentation(c->get_items().at(index));
        for (const char* name : {QKMediaViewController::STATE_BACKGROUND, QKMediaViewController::STATE_THUMBNAIL,
                                 QKMediaViewController::STATE_STROKE, QKMediaViewController::STATE_TITLE,
                                 QKMediaViewController::STATE_SELECTION, QKMediaViewController::STATE_FOLDER})
            if (rep && rep->getDisplayState(name)) names.push_back(name);
        return names;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(states(root, 0), (V{"defaultBackground", "stroke", "titleClip", "selectionClip", "folderClip"}))
        << "a folder: the folder mark, no thumbnail";
    EXPECT_EQ(states(root, 1), (V{"defaultBackground", "thumbnail", "stroke", "titleClip", "selectionClip"}))
        << "a picture: its thumbnail under the frame";
    auto thumbnail = std::dynamic_pointer_cast<ui::QKAImage>(
        root->getRepresentation(root->get_items().at(1))->getDisplayState(QKMediaViewController::STATE_THUMBNAIL));
    ASSERT_TRUE(thumbnail);
    EXPECT_TRUE(wait([&] { return thumbnail->get_loaded(); })) << "the thumbnail came over HTTP into a texture";
    auto background = [&](const std::shared_ptr<QKMediaViewController>& c, std::size_t index) {
        auto rep = c->getRepresentation(c->get_items().at(index));
        auto sprite = rep ? rep->getDisplayState(QKMediaViewController::STATE_BACKGROUND) : nullptr;
        return sprite ? sprite->get_texture() : nullptr;
    };
    EXPECT_EQ(background(root, 1), m->get_textureCache()->getTexture(QKMediaManager::DISPLAY_STATE_BACKGROUND))
        << "cells share the manager's textures";
    // What the canvas drew into the display list: the thumbnail's middle in the photo's blue.
    auto thumbAt = [&]() -> std::uint32_t {
        settle();
        auto picture = canvas->picture();
        auto at = grid->getPositionForIndex(1);
        if (!picture || !at) return 0;
        return picture->getPixel(int(at->x) + 66, int(at->y) + 66);
    };
    std::uint32_t shown = 0;
    wait([&] { return ((shown = thumbAt()) & 0xFF) < 200; });
    EXPECT_NEAR(int(shown & 0xFF), 90, 12) << std::hex << shown;
    auto pictureCopy = [&] { return canvas->picture() ? canvas->picture()->clone() : nullptr; };
    const auto before = pictureCopy();
    ASSERT_TRUE(before);

    // A tap where the grid shows a cell: through its hit test.
    auto tap = [&](const std::shared_ptr<QKMediaViewController>& c, int index) {
        auto table = c->tableControl();
        auto at = table->getPositionForIndex(index);
        ASSERT_TRUE(at);
        const aeris::Point p(at->x + table->get_itemWidth() / 2, at->y + table->get_itemHeight() / 2);
        ASSERT_EQ(table->getItemIdxForPoint(p), index);
        table->startMouseTracking(p, nullptr);
        table->endMouseTracking(p, p, p, nullptr);
    };
    auto mark = [&](const std::shared_ptr<QKMediaViewController>& c, std::size_t index) {
        auto rep = c->getRepresentation(c->get_items().at(index));
        auto sprite = rep ? rep->getDisplayState(QKMediaViewController::STATE_SELECTION) : nullptr;
        return sprite && sprite->get_visible();
    };
    tap(root, 1);
    EXPECT_TRUE(mark(root, 1));
    EXPECT_TRUE(okEnabled(m)) << "a selection enables OK";
    tap(root, 2);
    EXPECT_FALSE(mark(root, 1)) << "the mark moves";
    EXPECT_TRUE(mark(root, 2));
    tap(root, 2);
    EXPECT_FALSE(mark(root, 2)) << "a second tap deselects";
    EXPECT_FALSE(okEnabled(m));
    tap(root, 3);
    EXPECT_EQ(root->get_selection(), QKMediaViewController::NO_SELECTION) << "an unsupported item takes no tap";

    // Into A, then B: a controller per level, the path bar's titles; back by the path bar
    // and by a swipe.
    tap(root, 0);
    settle();
    ASSERT_EQ(nav->get_viewControllers().size(), 2u);
    auto inA = std::dynamic_pointer_cast<QKMediaViewController>(nav->get_currentViewController());
    ASSERT_TRUE(inA);
    EXPECT_EQ(inA->get_items().size(), 2u);
    EXPECT_EQ(pathName(m), "tA");
    tap(inA, 0);
    settle();
    EXPECT_EQ(nav->get_viewControllers().size(), 3u);
    EXPECT_EQ(part<ui::QKGalleryPathControl>(m, "pathControl")->get_itemList().size(), 3u);
    control(m, "pathControl", aeris::Value::map({{"index", 0}}));
    settle();
    EXPECT_EQ(nav->get_viewControllers().size(), 1u) << "a path tap goes back two levels at once";
    EXPECT_EQ(pathName(m), "Stand-in");
    tap(root, 0);
    settle();
    ASSERT_EQ(nav->get_viewControllers().size(), 2u);
    auto again = std::dynamic_pointer_cast<QKMediaViewController>(nav->get_currentViewController());
    again->tableControlSwipeLeft(*again->tableControl());
    settle();
    EXPECT_EQ(nav->get_viewControllers().size(), 1u) << "a swipe to the left goes one level up";

    // A lost context: new textures under the same keys, the cells on show set up from them,
    // the chosen one with its mark.
    tap(root, 2);
    const auto oldBackground = m->get_textureCache()->getTexture(QKMediaManager::DISPLAY_STATE_BACKGROUND);
    aeris::gpuStages(stage)[0]->loseContext();
    ASSERT_TRUE(wait([&] {
        return m->get_textureCache()->getTexture(QKMediaManager::DISPLAY_STATE_BACKGROUND) != oldBackground;
    })) << "the context came back and the browser heard of the loss";
    settle();
    const auto newBackground = m->get_textureCache()->getTexture(QKMediaManager::DISPLAY_STATE_BACKGROUND);
    ASSERT_TRUE(newBackground);
    EXPECT_NE(newBackground, oldBackground);
    for (const char* key : {QKMediaManager::DISPLAY_STATE_STROKE, QKMediaManager::DISPLAY_STATE_SELECTION,
                            QKMediaManager::DISPLAY_STATE_FOLDER})
        EXPECT_TRUE(m->get_textureCache()->getTexture(key)) << key;
    EXPECT_EQ(source->contextLosses, 1);
    EXPECT_EQ(background(root, 1), newBackground) << "the cell was set up again from the new texture";
    EXPECT_EQ(states(root, 0), (V{"defaultBackground", "stroke", "titleClip", "selectionClip", "folderClip"}));
    EXPECT_TRUE(mark(root, 2)) << "the chosen cell set up again shows its mark";
    EXPECT_FALSE(mark(root, 1));
    tap(root, 2);
    auto reloaded = std::dynamic_pointer_cast<ui::QKAImage>(
        root->getRepresentation(root->get_items().at(1))->getDisplayState(QKMediaViewController::STATE_THUMBNAIL));
    ASSERT_TRUE(reloaded);
    EXPECT_TRUE(wait([&] { return reloaded->get_loaded(); }));
    for (int i = 0; i < 20; ++i) settle();  // the thumbnail's fade
    const auto after = pictureCopy();
    ASSERT_TRUE(after);
    int differing = 0;
    for (int y = 0; y < before->height(); ++y)
        for (int x = 0; x < before->width(); ++x) differing += before->getPixel(x, y) != after->getPixel(x, y);
    EXPECT_EQ(differing, 0) << "the grid drawn again the same";

    // Reopened, the browser is back in the folder left, each level where it was scrolled.
    grid->set_scrollOffset(aeris::Point(0, 120));
    grid->refreshItems(false, false);
    tap(root, 0);
    settle();
    control(m, "cancel");
    panel->close();
    panel = openPanel("standin");
    m = browser(panel);
    ASSERT_TRUE(m);
    nav = m->get_navigationController();
    ASSERT_EQ(nav->get_viewControllers().size(), 2u) << "the folder left";
    EXPECT_EQ(pathName(m), "tA");
    root = std::dynamic_pointer_cast<QKMediaViewController>(nav->get_viewControllers().front());
    ASSERT_TRUE(root && root->tableControl());
    EXPECT_EQ(root->tableControl()->get_scrollOffset().y, 120) << "the root grid scrolled as left";
    control(m, "pathControl", aeris::Value::map({{"index", 0}}));
    settle();
    ASSERT_EQ(nav->get_viewControllers().size(), 1u);
    grid = root->tableControl();
    canvas = m->canvasView();

    // The tapped picture is imported.
    tap(root, 1);
    control(m, "ok");
    ASSERT_TRUE(wait([&] { return replies(QKMediaManager::MEDIA_SELECTED) == 1; }));
    auto bitmap = opener->last->get_data().get("bitmapData").asObject<aeris::BitmapData>();
    ASSERT_TRUE(bitmap && bitmap->width() == 48);
    EXPECT_LE(worstGap(*bitmap, "jpg"), 2);
}

// Cells keep one clip per file id; items without an id share a single one.
TEST_F(MediaManagerTest, ClipsAreKeptPerFileIdAndItemsWithoutOneShareOne) {
    auto& s = source;
    const aeris::Value a = item("a", "image/png"), b = item("b", "image/png");
    const aeris::Value bare1 = aeris::Value::map({{"title", "x"}}), bare2 = aeris::Value::map({{"title", "y"}});
    auto clipA = s->ensureClip(a);
    ASSERT_TRUE(clipA);
    EXPECT_EQ(s->ensureClip(a), clipA);
    EXPECT_NE(s->ensureClip(b), clipA);
    EXPECT_EQ(s->ensureClip(bare1), s->ensureClip(bare2));
    EXPECT_NE(s->ensureClip(bare1), clipA);
}

// The view controller's own rules over a bare grid: the page asked three rows before the
// end, the base's every item a folder, titles cut to the field, the selection's toggle.
TEST_F(MediaManagerTest, AViewControllerPagesSelectsAndCutsTitlesByItsRules) {
    class Pages : public QKMediaViewController {
    public:
        using QKMediaViewController::QKMediaViewController;
        void loadNextPage() override { asked.push_back(filled); }
        void tableControlFillItemAtIndex(ui::QKATableControl& t, int index, int count,
                                         const neb::NEBDisplayObject3DPtr& node) override {
            filled = index;
            QKMediaViewController::tableControlFillItemAtIndex(t, index, count, node);
        }
        std::string getNameForItem(const aeris::Value& item) override { return item.get("title").asString(); }
        std::vector<int> asked;
        int filled = -1;
    };
    auto panel = openPanel("standin");
    auto m = browser(panel);
    ASSERT_TRUE(m);
    // 3 columns: 2 × 10 + 3 × 100 + 2 × 10 = 340.
    auto table = neb::NEBObject::create<ui::QKATableControl>();
    table->set_itemWidth(100);
    table->set_itemHeight(100);
    table->set_itemLeftOffset(10);
    table->set_itemSpace(10);
    table->sizeTo(345, 2000);
    const struct {
        int count;
        std::vector<int> asked;
    } cases[] = {{12, {3}}, {9, {0}}, {6, {0}}, {2, {0}}};
    for (const auto& c : cases) {
        auto controller = neb::NEBObject::create<Pages>();
        controller->setTableControl(table);
        controller->set_textureCache(m->get_textureCache());
        controller->set_defaultItemClip(m->get_defaultItemClip());
        std::vector<aeris::Value> items;
        for (int i = 0; i < c.count; ++i) items.push_back(item("i" + std::to_string(i), "image/png"));
        table->set_delegate(controller);
        controller->showItems(items);
        table->refreshItems(false, true);
        EXPECT_EQ(controller->asked, c.asked) << c.count << " items";
        // The base's isFolder: every cell a folder, no thumbnail.
        auto rep = controller->getRepresentation(controller->get_items().front());
        ASSERT_TRUE(rep);
        EXPECT_TRUE(rep->getDisplayState(QKMediaViewController::STATE_FOLDER));
        EXPECT_FALSE(rep->getDisplayState(QKMediaViewController::STATE_THUMBNAIL));
        controller->selectIndex(1);
        EXPECT_TRUE(controller->canImport());
        controller->selectIndex(1);
        EXPECT_FALSE(controller->canImport());
        controller->selectIndex(0);
        controller->clearSelection();
        EXPECT_FALSE(controller->canImport());
        controller->unload();
        EXPECT_FALSE(controller->getRepresentation(items.front())) << "unload drops every cell";
    }
    // A title wider than the field is cut before it is drawn.
    auto controller = neb::NEBObject::create<Pages>();
    controller->setTableControl(table);
    controller->set_textureCache(m->get_textureCache());
    controller->set_defaultItemClip(m->get_defaultItemClip());
    aeris::Value wide = item("w", "image/png");
    wide.set("title", std::string(200, 'W'));
    table->set_delegate(controller);
    controller->showItems({wide});
    auto field = std::dynamic_pointer_cast<aeris::TextField>(m->get_defaultItemClip()->getChildByName("itemText"));
    ASSERT_TRUE(field);
    EXPECT_LT(field->text().size(), 200u);
    EXPECT_NE(field->text().find("..."), std::string::npos);
    controller->unload();
}

// One of the application's social sources with its service's answers handed in by the
// test: signed in and offered; a level it would fetch is left for the test to answer.
template <class Source>
class AnsweredSource : public Source {
public:
    bool get_available() const override { return true; }
    void needsAuthentication(const std::shared_ptr<neb::NEBStateMessage>& msg) override {
        msg->set_state(QKMediaHandler::AUTHENTICATED);
        msg->send();
    }
    void applyHistory(const QKMediaHistoryItem& item) override {
        if (this->iLastHistoryStep == QKMediaHandler::HISTORY_STEP_FORE && item.type == QKMediaHandler::HISTORY_NODE)
            this->willTravelIntoFolder();
    }
    // The service's answer to `selector` for the level of `node` (null: the root).
    void answer(const std::string& selector, const std::string& state, aeris::Value data, const aeris::Value& node) {
        data.set("node", node);
        auto msg = std::make_shared<neb::NEBStateMessage>(selector, this->template sharedAs<neb::NEBObject>(), state);
        msg->set_data(data);
        msg->send();
    }
    using Source::historyBack;
    using Source::trackCellIndex;
};

// A social source's answers: the root's folders and a folder's photos, by name.
struct SocialSource {
    const char* type;
    std::function<std::shared_ptr<QKMediaHandler>()> make;
    std::function<void(QKMediaHandler&, const std::vector<std::string>& folders)> answerRoot;
    std::function<void(QKMediaHandler&, const aeris::Value& folder, const std::vector<std::string>& photos)> answerFolder;
    const char* noFolders;
};

template <class Source>
AnsweredSource<Source>& answered(QKMediaHandler& source) {
    return dynamic_cast<AnsweredSource<Source>&>(source);
}

aeris::Value graphList(const std::vector<std::string>& ids, const char* type) {
    auto data = aeris::Value::array();
    for (const auto& id : ids) data.push(aeris::Value::map({{"id", id}, {"name", id}, {"internalType", type}}));
    return aeris::Value::map({{"result", aeris::Value::map({{"data", data}})}});
}

std::string flickrReply(const std::string& open, const std::string& close, const std::vector<std::string>& ids,
                        const std::string& element) {
    std::string xml = "<rsp stat=\"ok\">" + open;
    for (const auto& id : ids)
        xml += "<" + element + " id=\"" + id + "\" primary=\"1\" secret=\"s\" server=\"1\" farm=\"1\"><title>" + id +
               "</title></" + element + ">";
    return xml + close + "</rsp>";
}

aeris::Value borList(const char* key, const std::vector<std::string>& ids, const std::string& prefix) {
    auto list = aeris::Value::array();
    for (const auto& id : ids) list.push(aeris::Value::map({{"id", prefix + id}, {"name", id}, {"created", "2026"}}));
    return aeris::Value::map({{"json", aeris::Value::map({{key, list}})}});
}

std::vector<SocialSource> socialSources() {
    using Facebook = AnsweredSource<QKFacebookMediaHandler>;
    using Flickr = AnsweredSource<QKFlickrMediaHandler>;
    using Bor = AnsweredSource<QKBorMediaHandler>;
    const std::string done = QKServiceClient::STATE_COMPLETE, flickrDone = QKFlickrClient::STATE_COMPLETE;
    return {
        {QKFacebookMediaHandler::TYPE, [] { return neb::NEBObject::create<Facebook>(); },
         [=](QKMediaHandler& s, const std::vector<std::string>& folders) {
             answered<QKFacebookMediaHandler>(s).answer("getAlbums", done, graphList(folders, "album"), aeris::Value::null());
         },
         [=](QKMediaHandler& s, const aeris::Value& folder, const std::vector<std::string>& photos) {
             answered<QKFacebookMediaHandler>(s).answer("getAlbum", done, graphList(photos, "photo"), folder);
         },
         "No albums available"},
        {QKFlickrMediaHandler::TYPE, [] { return neb::NEBObject::create<Flickr>(); },
         [=](QKMediaHandler& s, const std::vector<std::string>& folders) {
             const auto xml = flickrReply("<photosets>", "</photosets>", folders, "photoset");
             answered<QKFlickrMediaHandler>(s).answer("getList", flickrDone, aeris::Value::map({{"result", xml}}),
                                                      aeris::Value::null());
         },
         [=](QKMediaHandler& s, const aeris::Value& folder, const std::vector<std::string>& photos) {
             const auto xml = flickrReply("<photoset id=\"" + folder.get("id").asString() + "\" page=\"1\" pages=\"1\">",
                                          "</photoset>", photos, "photo");
             answered<QKFlickrMediaHandler>(s).answer("getPhotosForPhotoset", flickrDone,
                                                      aeris::Value::map({{"result", xml}}), folder);
         },
         "No photo sets available"},
        {QKBorMediaHandler::TYPE, [] { return neb::NEBObject::create<Bor>(); },
         [=](QKMediaHandler& s, const std::vector<std::string>& folders) {
             answered<QKBorMediaHandler>(s).answer(QKBorMediaHandler::SELECTOR_STATE_GET_CATALOGS, done,
                                                   borList("catalogs", folders, QKBorMediaHandler::CATALOG_PREFIX),
                                                   aeris::Value::null());
         },
         [=](QKMediaHandler& s, const aeris::Value& folder, const std::vector<std::string>& photos) {
             answered<QKBorMediaHandler>(s).answer(QKBorMediaHandler::SELECTOR_STATE_GET_ASSETS, done,
                                                   borList("assets", photos, "urn:albumcast:asset:"), folder);
         },
         "No catalogs available"},
    };
}

// The social sources say over their grids, in the browser's message, that a level is empty
// and take it away when items come: an empty root, the root answered again with folders,
// an empty folder, back to the root, another empty folder answered again with a photo.
TEST_F(MediaManagerTest, SocialSourcesSayOverTheGridThatALevelIsEmptyUntilItemsCome) {
    for (const auto& c : socialSources()) {
        SCOPED_TRACE(c.type);
        auto s = c.make();
        auto panel = openPanel(c.type);
        auto m = browser(panel);
        ASSERT_TRUE(m);
        m->loadHandlerByType(c.type);  // as a tap on its row of the source list
        ASSERT_EQ(m->get_mediaHandler(), s);
        const auto message = [&] {
            auto text = part<neb::NEBText>(m, "messageText");
            return text && text->get_visible() ? text->get_text() : std::string();
        };
        const auto step = [&] {
            for (int i = 0; i < 10; ++i) loop->advance(10);
        };
        const auto folder = [&] { return s->get_history()->back().node; };
        step();
        EXPECT_EQ(message(), "") << "asked, not answered yet";
        c.answerRoot(*s, {});
        EXPECT_EQ(message(), c.noFolders);
        c.answerRoot(*s, {"A", "B"});
        EXPECT_EQ(message(), "") << "folders after none";

        s->trackCellIndex(0);
        step();
        ASSERT_EQ(s->get_history()->size(), 2u);
        c.answerFolder(*s, folder(), {});
        EXPECT_EQ(message(), "No images available");
        s->historyBack();
        step();
        EXPECT_EQ(message(), "") << "back over the folders";

        s->trackCellIndex(1);
        step();
        ASSERT_EQ(s->get_history()->size(), 2u);
        c.answerFolder(*s, folder(), {});
        EXPECT_EQ(message(), "No images available");
        c.answerFolder(*s, folder(), {"p1"});
        EXPECT_EQ(message(), "") << "a photo after none";

        control(m, "cancel");
        panel->close();
        settle();
        EXPECT_EQ(message(), "") << "the next source starts without it";
    }
}

}  // namespace
}  // namespace media::test
