// The media browser in its panel, from the shipped layout (resource/ui/media.xml), over a
// stand-in source whose pictures come from a loopback server: the start source, path
// titles and the path tap, select, OK under the overlay, the reply's bitmap against
// python3-pil's decode, bytes with a content type, errors on the overlay's error page, a
// stalled body cancelled from the overlay, Cancel, folder mode's "Upload" and reply.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "HttpTestServer.h"
#include "MediaTestSource.h"
#include "aeris/core/ByteArray.h"
#include "aeris/display/BitmapData.h"
#include "editor/app/QKContext3D.h"
#include "gallery/ui/QKGalleryPathControl.h"
#include "media/QKMediaClasses.h"
#include "media/QKMediaManager.h"
#include "aeris/artwork/MovieClip.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "ui/QKImage.h"
#include "ui/QKTableControl.h"
#include "neb/controls/NEBButton.h"
#include "neb/view/NEBText.h"
#include "neb/view/NEBViewStack.h"
#include "support/LoopPump.h"
#include "ui/PanelTestSupport.h"
#include "ui/QKMediaManagerPanelModule.h"
#include "ui/theme/QKApplicationTheme.h"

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
    void onContextLost() override { ++contextLosses; }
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
        editor::app::QKContext3D::get_instance()->set_stage(stage);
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
    }
    ~MediaManagerTest() override { editor::app::QKContext3D::resetForTesting(); }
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
    std::shared_ptr<ui::test::LogTarget> opener;
    std::shared_ptr<LoopbackSource> source;
    std::shared_ptr<LoopbackSource> other;
};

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

}  // namespace
}  // namespace media::test
