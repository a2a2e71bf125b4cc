// The cloud import source: which files it takes, the texture window, and, against the
// loopback cloud stand-in, the root and a folder listed, the tile thumbnails, a JPEG
// imported through the service's "source" rendition at the import width, a project taken
// as bytes in new-document mode and a folder chosen for a publish.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "aeris/display/BitmapData.h"
#include "media/skyvault/QKPSDImportViewController.h"
#include "media/skyvault/QKSkyvaultFolderViewController.h"
#include "media/skyvault/QKSkyvaultMediaHandler.h"
#include "media/skyvault/SkyvaultWorld.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/gpustage/NEBSprite3D.h"
#include "neb/gpustage/NEBTexture.h"
#include "neb/net/NEBHTTPMethod.h"
#include "neb/resource/NEBLocale.h"
#include "neb/resource/NEBPrefs.h"
#include "ui/QKADisplayObjectRepresentation.h"
#include "ui/QKATableControl.h"
#include "ui/QKImage.h"

namespace media::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// The source with its browsing steps reachable, as the media manager drives them.
class Source : public QKSkyvaultMediaHandler {
public:
    using QKMediaHandler::historyBack;
    using QKMediaHandler::historyFore;
    using QKMediaHandler::newController;
    using QKSkyvaultMediaHandler::initRendition;
    // Puts a listing in place directly, so the rules can be tested without a server or a sign-in.
    void setRoots(const aeris::Value& roots) { iRootNodes = roots; }
    const std::vector<aeris::Value>& selection() const { return iSelection; }
};

// What the source tells its manager.
class Manager : public neb::NEBObject {
public:
    // Keeps the selectors and the messages in separate lists. Clearing messages makes last()
    // forget what came before, while seen keeps the full order.
    bool takeMessage(const neb::NEBMessagePtr& message) override {
        seen.push_back(message->get_selector());
        messages.push_back(message);
        return true;
    }
    // Searches from the newest message back, so a repeated selector gives its latest message. It
    // returns null when none has arrived, which is what waitForManager() polls for.
    std::shared_ptr<neb::NEBMessage> last(const std::string& selector) const {
        for (auto it = messages.rbegin(); it != messages.rend(); ++it)
            if ((*it)->get_selector() == selector) return *it;
        return nullptr;
    }
    std::vector<std::string> seen;
    std::vector<neb::NEBMessagePtr> messages;
};

// Builds a listing entry with the three fields these tests need: name, isFolder and type.
aeris::Value named(const std::string& name, bool folder = false, const std::string& type = "") {
    return aeris::Value::map({{"name", name}, {"isFolder", folder}, {"type", type}});
}

// Runs without a server: the client is created but never signed in, and listings come from
// setRoots(). The loop and the class state are declared first, so they are destroyed after the
// objects that follow them.
class SkyvaultSourceRules : public ::testing::Test {
protected:
    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    aeris::ClassState::Scope classes;
    std::shared_ptr<neb::NEBLocale> locale = neb::NEBObject::create<neb::NEBLocale>();
    std::shared_ptr<QKSkyvaultFilesystem> client = neb::NEBObject::create<QKSkyvaultFilesystem>();
    std::shared_ptr<Source> source = neb::NEBObject::create<Source>();
};

TEST_F(SkyvaultSourceRules, SupportedFilesByModeAndExtension) {
    struct Case {
        std::string name;
        bool folder;
        int mode;
        bool newDocument;
        bool supported;
    } cases[] = {
        {"layers.psd", false, QKMediaHandler::TRACK_MODE_ALL, false, true},
        {"Shot.Cr2", false, QKMediaHandler::TRACK_MODE_ALL, false, true},
        {"scan.TIFF", false, QKMediaHandler::TRACK_MODE_ALL, false, true},
        {"photo.jpg ", false, QKMediaHandler::TRACK_MODE_ALL, false, true},
        {"anim.gif", false, QKMediaHandler::TRACK_MODE_ALL, false, true},
        {"Trip.kldx", false, QKMediaHandler::TRACK_MODE_ALL, true, true},
        {"Trip.kldx", false, QKMediaHandler::TRACK_MODE_ALL, false, false},
        {"notes.pdf", false, QKMediaHandler::TRACK_MODE_ALL, false, false},
        {"noextension", false, QKMediaHandler::TRACK_MODE_ALL, false, false},
        {"PNG", false, QKMediaHandler::TRACK_MODE_ALL, false, true},  // the whole name is its extension
        {"ends.", false, QKMediaHandler::TRACK_MODE_ALL, false, false},
        {"Pictures", true, QKMediaHandler::TRACK_MODE_FOLDER, false, true},
        {"photo.jpg", false, QKMediaHandler::TRACK_MODE_FOLDER, false, false},
    };
    for (const auto& c : cases) {
        // The rows share one source, so both modes are set each time. Otherwise a row would run
        // with the modes of the row before it.
        source->set_trackMode(c.mode);
        source->set_newDocumentMode(c.newDocument);
        EXPECT_EQ(source->isSupportedFile(named(c.name, c.folder)), c.supported) << c.name << " mode " << c.mode;
    }
    // The two helpers normalise in opposite directions: the extension comes back in upper case,
    // "Cr2" as "CR2", while the content type is trimmed and put in lower case.
    EXPECT_EQ(QKSkyvaultMediaHandler::getExtensionForFile(named("Shot.Cr2")), "CR2");
    EXPECT_EQ(source->getContentTypeForFile(named("a", false, " Image/JPEG ")), "image/jpeg");
    EXPECT_EQ(source->get_type(), "skyvault");
    // Not signed in: not available, the wider sign-in width, and showing it asks for a sign-in.
    EXPECT_FALSE(source->get_available());
    EXPECT_EQ(source->getMinimumUIWidth(), 580);
    auto manager = neb::NEBObject::create<Manager>();
    source->set_target(manager);
    // The loop does not run before the check, so the request for a sign-in reaches the manager
    // within this call, and it is the only message sent.
    source->invokeAgain();
    EXPECT_THAT(manager->seen, ElementsAre(QKMediaHandler::NEEDS_AUTHENTICATION));
}

TEST_F(SkyvaultSourceRules, TheSignInPageOpensOnlyFromItsControlAndOnlyOverHttps) {
    std::vector<std::string> opened;
    // Collects the addresses instead of opening a browser. The handler holds a reference to a
    // local vector, which is why it is removed at the end of the test.
    aeris::URLOpener::setHandler([&](const std::string& url) { opened.push_back(url); });
    const auto tapSignIn = [&] {
        source->takeMessage(std::make_shared<neb::NEBControlMessage>(QKSkyvaultMediaHandler::SIGN_IN_PAGE_SELECTOR,
                                                                     nullptr, false));
    };
    tapSignIn();  // no address set
    locale->addStringTable("\"$$$/private/GoURL/SkyvaultSignIn=http://signin.example/\"\n");
    tapSignIn();
    EXPECT_TRUE(opened.empty());
    // The source was created earlier and is not told of the new locale, so it must look the
    // address up at the moment of the tap.
    locale = neb::NEBObject::create<neb::NEBLocale>();  // a table's first entry for a key stays
    locale->addStringTable("\"$$$/private/GoURL/SkyvaultSignIn=https://signin.example/\"\n");
    // Other messages reaching the source open nothing.
    source->takeMessage(std::make_shared<neb::NEBControlMessage>("mouseUp", nullptr, false));
    EXPECT_TRUE(opened.empty());
    tapSignIn();
    EXPECT_THAT(opened, ElementsAre("https://signin.example/"));
    aeris::URLOpener::setHandler(nullptr);
}

// Arguments are the texture memory in bytes, the first visible index and the number of items. The
// result lists the indexes to release.
TEST_F(SkyvaultSourceRules, TextureWindowAboveTheBudget) {
    constexpr double MB = 1048576;
    // Exactly 150 MB is still within the budget, and one byte more, as in the next call, starts
    // the release.
    EXPECT_TRUE(QKSkyvaultMediaHandler::releasedByTextureBudget(150 * MB, 40, 100).empty());
    // The window holds 21 items. Near the top it begins at 0 instead of running below it, so with
    // 30 items the indexes 21 to 29 go, which makes 9.
    const auto from3 = QKSkyvaultMediaHandler::releasedByTextureBudget(150 * MB + 1, 3, 30);
    EXPECT_EQ(from3.front(), 21);  // the window is 0..20
    EXPECT_EQ(from3.size(), 9u);
    // With item 40 first in view the window runs from 40 - 6 = 34 to 40 + 14 = 54. Of 60 items the
    // 34 before it and the 5 after it are released, so 21 stay.
    const auto from40 = QKSkyvaultMediaHandler::releasedByTextureBudget(200 * MB, 40, 60);
    std::vector<int> expected;
    for (int i = 0; i <= 33; ++i) expected.push_back(i);
    for (int i = 55; i < 60; ++i) expected.push_back(i);
    EXPECT_EQ(from40, expected);
}

// The folder's GPU grid: cells from the listing, unsupported files dimmed, and above the
// budget a fill keeps only the window's representations; scrolled back, they are set up again.
TEST_F(SkyvaultSourceRules, TheFolderGridDimsAndKeepsOnlyTheTextureWindow) {
    constexpr int MB = 1048576;
    // The count is static and is overwritten below to imitate a full cache, so the old value is
    // kept to be put back for later tests.
    const int memoryBefore = neb::NEBTexture::memoryCount;
    std::vector<aeris::Value> listing;
    // Starting at 100 gives every name three digits, p100 to p159, so sorting by name and by index
    // comes to the same order.
    for (int i = 0; i < 60; ++i) listing.push_back(named("p" + std::to_string(100 + i) + ".jpg", false, "image/jpeg"));
    listing[1] = named("p101.pdf", false, "application/pdf");
    listing[2] = named("p102", true);
    source->setRoots(aeris::Value::array(listing));
    // A null collection asks for the controller of the root, which shows the entries given to
    // setRoots(). The cast gives null if another kind of controller comes back.
    auto controller = std::dynamic_pointer_cast<QKSkyvaultFolderViewController>(source->newController(aeris::Value::null()));
    ASSERT_TRUE(controller);
    // 3 columns of 100 px rows (110 with the gap), 3 rows in view.
    auto table = neb::NEBObject::create<ui::QKATableControl>();
    // Three columns take 10 + 3 * 110 = 340 of the 345 px width, and a fourth would not fit. The
    // height of 320 px reaches into the third row, which starts at 220.
    table->set_itemWidth(100);
    table->set_itemHeight(100);
    table->set_itemLeftOffset(10);
    table->set_itemSpace(10);
    table->sizeTo(345, 320);
    controller->setTableControl(table);
    table->set_delegate(controller);
    controller->loadData();
    ASSERT_EQ(controller->get_items().size(), 60u);
    EXPECT_EQ(controller->get_items()[1].get("name").asString(), "p101.pdf");
    // After this refresh all 60 entries have a representation, also those out of view, and the
    // release checks below start from that state.
    table->refreshItems(false, true);
    // Gives -1, which is no valid alpha, when the entry has no representation or the
    // representation has no thumbnail.
    const auto thumbnailAlpha = [&](int i) {
        auto rep = controller->getRepresentation(controller->get_items()[std::size_t(i)]);
        auto thumbnail = rep ? rep->getDisplayState(QKMediaViewController::STATE_THUMBNAIL) : nullptr;
        return thumbnail ? thumbnail->get_alpha() : -1.0;
    };
    EXPECT_EQ(thumbnailAlpha(0), 1.0);
    EXPECT_EQ(thumbnailAlpha(1), QKSkyvaultFolderViewController::UNSUPPORTED_ALPHA);
    EXPECT_EQ(thumbnailAlpha(2), -1.0) << "a folder has no thumbnail";

    // Lists the indexes that still have a representation, which is how a release becomes visible
    // to the test.
    const auto kept = [&] {
        std::vector<int> out;
        for (int i = 0; i < 60; ++i)
            if (controller->getRepresentation(controller->get_items()[std::size_t(i)])) out.push_back(i);
        return out;
    };
    std::vector<int> all(60);
    for (int i = 0; i < 60; ++i) all[std::size_t(i)] = i;
    ASSERT_EQ(kept(), all);
    // The number is set by hand because these cells do not load anything near 150 MB of textures.
    neb::NEBTexture::memoryCount = 150 * MB;
    controller->clearTextureCache();
    EXPECT_EQ(kept(), all) << "at the budget nothing goes";

    // First visible 39: the window is 33..53. The fill of a cell coming into view enforces it.
    neb::NEBTexture::memoryCount = 150 * MB + 1;
    // 13 rows of 110 px are scrolled past, so the first visible item is 13 * 3 = 39.
    table->set_scrollOffset(aeris::Point(0, 13 * 110));
    ASSERT_EQ(table->getIndexOfFirstVisibleItem(), 39);
    // Marks one cell to be filled again. Unlike the direct call above, the release must now come
    // from that fill.
    table->invalidateItem(39);
    table->refreshItems(false, false);
    // Counted from item 39, the window is 39 - 6 = 33 to 39 + 14 = 53.
    std::vector<int> window;
    for (int i = 33; i <= 53; ++i) window.push_back(i);
    EXPECT_EQ(kept(), window);

    // Back at the top, the released cells are set up and filled again.
    neb::NEBTexture::memoryCount = 0;
    // The memory count is set back before scrolling, because fills done above the budget would
    // release cells again.
    table->set_scrollOffset(aeris::Point(0, 0));
    table->refreshItems(false, false);
    // Nine cells are in view, three rows of three.
    for (int i = 0; i < 9; ++i) EXPECT_TRUE(controller->getRepresentation(controller->get_items()[std::size_t(i)])) << i;
    // The dimming has to be applied again on the refill, since the representation that carried it
    // was released.
    EXPECT_EQ(thumbnailAlpha(1), QKSkyvaultFolderViewController::UNSUPPORTED_ALPHA);
    controller->unload();
    // Put back after unload(), so that textures released there cannot shift the restored number.
    neb::NEBTexture::memoryCount = memoryBefore;
}

TEST_F(SkyvaultSourceRules, FolderModeAnswersTheFolderWithItsFilesOnly) {
    auto manager = neb::NEBObject::create<Manager>();
    source->set_target(manager);
    source->set_trackMode(QKMediaHandler::TRACK_MODE_FOLDER);
    source->setRoots(aeris::Value::array({named("a.png"), named("Trips", true), named("b.psd")}));
    // In folder mode loadData() needs no selection and answers at once: the message is read
    // without running the loop.
    source->loadData();
    auto answer = manager->last(QKMediaHandler::FOLDER_SELECTED);
    ASSERT_TRUE(answer);
    const aeris::Value files = answer->get_data().get("files");
    // Three entries went in and the folder "Trips" is left out, so two files remain in their
    // listed order.
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files.at(0).get("name").asString(), "a.png");
    EXPECT_EQ(files.at(1).get("name").asString(), "b.psd");
    EXPECT_TRUE(answer->get_data().get("folder").isMap());  // the root collection
    // A tap on a file chooses nothing in folder mode.
    source->trackCellIndex(0);
    EXPECT_TRUE(source->selection().empty());
    // An empty folder is still answered, with an empty file list. last() takes the newest message,
    // so if no second answer came, the earlier one with two files would fail the check.
    source->setRoots(aeris::Value::array());
    source->loadData();
    EXPECT_EQ(manager->last(QKMediaHandler::FOLDER_SELECTED)->get_data().get("files").size(), 0u);
}

// Adds a source and its manager to the signed-in client of SkyvaultTest, for tests that need real
// listings, thumbnails and imports.
class SkyvaultSourceServer : public SkyvaultTest {
protected:
    void SetUp() override {
        // A fatal failure in SetUp() keeps GoogleTest from running the test body, so the tests
        // below need not check for the server again.
        ASSERT_TRUE(started);
        // The import width is a preference. 200 is the number that comes back as "?width=200" in
        // the request and as the width of the imported bitmap.
        neb::NEBPrefs::prefsRoot().set("mainPrefs", aeris::Value::map({{"importPixelWidth2", 200}}));
        client = makeClient();
        signInNatively(client);
        source = neb::NEBObject::create<Source>();
        source->set_target(manager);
    }
    // The preferences are shared by the whole process, so the import width must not reach the next
    // test.
    void TearDown() override { neb::NEBPrefs::resetForTesting(); }
    // The manager's messages until `selector` arrives.
    bool waitForManager(const std::string& selector) {
        // Returns at once if the selector has arrived before. A test that waits for the same
        // selector twice must clear manager->messages in between.
        return lumora::test::pumpUntil(*loop.loop(), [&] { return manager->last(selector) != nullptr; });
    }
    std::vector<std::string> listed() {
        std::vector<std::string> names;
        for (const auto& item : source->getChildNodes()) names.push_back(item.get("name").asString());
        return names;
    }
    std::shared_ptr<neb::NEBLocale> locale = neb::NEBObject::create<neb::NEBLocale>();
    std::shared_ptr<QKSkyvaultFilesystem> client;
    std::shared_ptr<Source> source;
    std::shared_ptr<Manager> manager = neb::NEBObject::create<Manager>();
};

TEST_F(SkyvaultSourceServer, ListsImportsAndChoosesFolders) {
    // The files are made on the service: a JPEG, a layered file, a file without an extension, and
    // a folder with a PDF and a project. The taps below go by their index in the sorted listing.
    control(R"({"other": [["new", "/b.jpg", "jpeg"], ["new", "/A.psd", "{}"], ["new", "/c", "x"],
                          ["mkdir", "/Trips"], ["new", "/Trips/notes.pdf", "pdf"], ["new", "/Trips/Trip.kldx", "project bytes"]]})");
    EXPECT_TRUE(source->get_available());
    // Signed in, the source needs 470, less than the 580 it asks for while the sign-in is on show.
    EXPECT_EQ(source->getMinimumUIWidth(), 470);
    // With nothing visited yet, a step forward in the history lists the root.
    source->historyFore();
    ASSERT_TRUE(waitForManager(QKMediaHandler::IMPORT_STATE_CHANGED));
    // Sorted by name without regard to case.
    EXPECT_THAT(listed(), ElementsAre("A.psd", "b.jpg", "c", "Trips"));
    // Thumbnails are the service's tiles.
    auto image = neb::NEBObject::create<ui::QKImage>();
    source->initRendition(source->getChildNodes()[1], image);
    // Preparing the image has not asked for a tile yet. The request goes out after load(), so a
    // picture that is never loaded need not cost one.
    EXPECT_THAT(readWholeFile(dir.path() / "requests.log"), Not(HasSubstr("/tile")));
    image->load();
    EXPECT_TRUE(lumora::test::pumpUntil(
        *loop.loop(), [&] { return readWholeFile(dir.path() / "requests.log").find("/tile") != std::string::npos; }));

    // A JPEG through the "source" rendition at the import width.
    source->trackCellIndex(1);
    ASSERT_EQ(source->selection().size(), 1u);
    source->loadData();
    ASSERT_TRUE(waitForManager(QKMediaHandler::IMAGE_LOADED));
    auto bitmap = manager->last(QKMediaHandler::IMAGE_LOADED)->get_data().get("bitmapData").asObject<aeris::BitmapData>();
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->width(), 200);
    EXPECT_EQ(bitmap->height(), 100);
    EXPECT_THAT(readWholeFile(dir.path() / "requests.log"), HasSubstr("?width=200&format=png"));
    // A file the source does not take ignores its tap.
    source->trackCellIndex(2);
    EXPECT_EQ(source->selection().front().get("name").asString(), "b.jpg");

    // Into the folder: listed once, kept when shown again.
    manager->messages.clear();
    source->trackCellIndex(3);
    ASSERT_TRUE(waitForManager(QKMediaHandler::IMPORT_STATE_CHANGED));
    EXPECT_THAT(listed(), ElementsAre("notes.pdf", "Trip.kldx"));
    // Index 1 is Trip.kldx, refused until new-document mode is switched on in the next line.
    EXPECT_FALSE(source->isSupportedFile(source->getChildNodes()[1]));
    source->set_newDocumentMode(true);
    source->trackCellIndex(1);
    source->loadData();
    // A project is delivered as raw bytes under its own selector and not as a decoded bitmap.
    ASSERT_TRUE(waitForManager(QKMediaHandler::BYTEARRAY_LOADED));
    auto bytes = manager->last(QKMediaHandler::BYTEARRAY_LOADED)->get_data().get("byteArray").asObject<aeris::ByteArray>();
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->toString(), "project bytes");

    // Folder mode answers the folder on show with its files.
    source->set_trackMode(QKMediaHandler::TRACK_MODE_FOLDER);
    EXPECT_TRUE(source->canImport());
    source->loadData();
    auto chosen = manager->last(QKMediaHandler::FOLDER_SELECTED);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->get_data().get("folder").get("name").asString(), "Trips");
    // The file list is not reduced to what the source can import: notes.pdf is counted along with
    // the project.
    EXPECT_EQ(chosen->get_data().get("files").size(), 2u);

    // A sign-out forgets the listings.
    client->logout(answers->ask("logout"));
    // The answers still hold the line from the sign-in, so the wait is for one line more than
    // there are.
    waitFor(answers->lines.size() + 1);
    EXPECT_TRUE(source->getChildNodes().empty());
}

// The layers are stored with index 0 for L0 up to 2 for L2, while rows and requests run from the
// highest index down. Row 0 is therefore the layer with index 2.
TEST_F(SkyvaultSourceServer, TheLayeredScreenNamesTheVisibleLayersTopFirst) {
    control(R"({"other": [["new", "/Layers.psd", "{\"width\": 400, \"height\": 200, \"layer\": {\"layers\": [{\"name\": \"L0\", \"visible\": true, \"index\": 0}, {\"name\": \"L1\", \"visible\": true, \"index\": 1}, {\"name\": \"L2\", \"visible\": true, \"index\": 2}]}}"]]})");
    source->historyFore();
    ASSERT_TRUE(waitForManager(QKMediaHandler::IMPORT_STATE_CHANGED));
    ASSERT_EQ(listed(), std::vector<std::string>{"Layers.psd"});
    const auto log = [&] { return readWholeFile(dir.path() / "requests.log"); };
    // Opens the screen and waits for its layers. OK must be off until they arrive, as there is
    // nothing to choose from before that.
    const auto open = [&] {
        source->beginPSDImport(source->getChildNodes()[0]);
        auto screen = source->psdImport();
        EXPECT_FALSE(screen->okEnabled());
        EXPECT_TRUE(lumora::test::pumpUntil(*loop.loop(), [&] { return screen->layers().size() == 3; }));
        return screen;
    };
    auto screen = open();
    std::vector<std::string> rows;
    for (const auto& layer : screen->layers()) rows.push_back(layer.get("name").asString());
    EXPECT_THAT(rows, ElementsAre("L2", "L1", "L0"));
    EXPECT_TRUE(screen->okEnabled());
    EXPECT_EQ(screen->title(), "Preview of Layers.psd");
    EXPECT_TRUE(lumora::test::pumpUntil(*loop.loop(), [&] { return log().find("/tile?layers=[2,1,0]") != std::string::npos; }));

    // The top layer hidden: the next preview names the others, in row order.
    screen->toggleLayer(0);
    EXPECT_FALSE(screen->layers()[0].get("visible").asBool());
    EXPECT_TRUE(lumora::test::pumpUntil(*loop.loop(), [&] { return log().find("/tile?layers=[1,0]") != std::string::npos; }));

    // OK: the chosen composite imported like any picture.
    manager->messages.clear();
    screen->ok();
    // The source lets go of the screen at once. The test's own pointer keeps the object alive
    // until it is replaced.
    EXPECT_FALSE(source->psdImport());
    ASSERT_TRUE(manager->last(QKMediaHandler::IMPORT_START));
    source->loadData();
    ASSERT_TRUE(waitForManager(QKMediaHandler::IMAGE_LOADED));
    auto bitmap = manager->last(QKMediaHandler::IMAGE_LOADED)->get_data().get("bitmapData").asObject<aeris::BitmapData>();
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->width(), 40);
    // Shifting by 16 bits and masking with 0xFF takes the red channel of the pixel.
    EXPECT_EQ((bitmap->getPixel(0, 0) >> 16) & 0xFF, 2u);  // the stand-in's count of the layers named
    EXPECT_THAT(log(), HasSubstr("/preview?layers=[1,0]"));

    // Every layer hidden: an empty list; Cancel goes back without an import.
    screen = open();
    for (int row = 0; row < 3; ++row) screen->toggleLayer(row);
    // With nothing visible the parameter is still sent, as "[]", instead of being left out.
    EXPECT_THAT(screen->getPreviewMethod(screen->layers(), "preview")->getURL(), ::testing::EndsWith("layers=[]"));
    manager->messages.clear();
    screen->cancel();
    EXPECT_FALSE(source->psdImport());
    // The messages were cleared before cancel(), so finding no IMPORT_START here means that
    // cancelling started nothing.
    EXPECT_FALSE(manager->last(QKMediaHandler::IMPORT_START));

    // The longer side becomes 100 and the other keeps the proportion: 400 by 200 gives 100 by 50,
    // and the upright picture gives the reverse.
    EXPECT_EQ(QKPSDImportViewController::checkerSize(400, 200), std::make_pair(100.0, 50.0));
    EXPECT_EQ(QKPSDImportViewController::checkerSize(200, 400), std::make_pair(50.0, 100.0));
}

}  // namespace
}  // namespace media::test
