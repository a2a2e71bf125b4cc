/*
 * Checks a photo library source from both sides: what it asks of the library facade and which
 * control messages its target gets. In most cases a scripted library only records requests, and
 * the case answers them later with status events carrying JSON, which makes late, stale, foreign
 * and failed answers easy to play. Bitmaps do not travel in the events; the source fetches them
 * from the facade by id when told they are ready, so a case must store the bitmap before sending
 * the status. One case turns bitmaps directly, and the last runs the real library over a folder of
 * generated JPEGs.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "aeris/core/ClassState.h"
#include "aeris/core/JSON.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/BitmapData.h"
#include "aeris/ext/ExtensionContext.h"
#include "aeris/ext/NativeExtensions.h"
#include "aeris/ext/StatusEvent.h"
#include "aeris/net/FileReference.h"
#include "extension/QKCameraRoll.h"
#include "extension/QKDeviceExtensionWrapper.h"
#include "extension/QKExtensionWrapper.h"
#include "extension/native/LumoraExtension.h"
#include "media/device/QKCameraRollMediaHandler.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/resource/NEBLocale.h"
#include "neb/resource/NEBPrefs.h"
#include "support/LoopPump.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "ui/QKImage.h"

namespace media::rolltest {
namespace {

namespace fs = std::filesystem;
using aeris::Value;

constexpr const char* kTestExtension = "test.cameraroll85";
constexpr const char* kAlbums = "com.orvane.lumora.cameraroll.album";

// The library as the source sees it through the facade: what it was asked, and the
// pictures it hands out.
class StandInLibrary : public extension::QKExtensionWrapper {
public:
    std::shared_ptr<aeris::ExtensionContext> context;
    // One entry for each listing asked for: the path of ids below the root, and the index of the
    // first child wanted.
    std::vector<std::pair<std::vector<std::string>, int>> browses;
    std::vector<std::string> thumbnailRequests, imageRequests;
    int cancels = 0;
    std::vector<aeris::Rectangle> picks;
    bool pickerComes = true;
    // Bitmaps ready to be fetched, by photo id.
    std::map<std::string, extension::BitmapDataPtr> thumbnails, images;
    extension::BitmapDataPtr picked;

    std::shared_ptr<aeris::ExtensionContext> getExtensionContext(const std::string& name) override {
        return name == EXT_MODULE_CAMERAROLL ? context : nullptr;
    }
    void CameraRollBrowseImages(const std::vector<std::string>& path, int index) override {
        browses.emplace_back(path, index);
    }
    void CameraRollRequestThumbnail(const std::string& id) override { thumbnailRequests.push_back(id); }
    void CameraRollCancelPendingRequests() override { ++cancels; }
    extension::BitmapDataPtr CameraRollGetThumbnail(const std::string& id) override {
        // Indexing creates a null entry for an unknown id, so that case returns null too. A known
        // bitmap is given away once, and from then on it is the source's to show or dispose.
        return std::exchange(thumbnails[id], nullptr);
    }
    extension::BitmapDataPtr CameraRollGetImage(const std::string& id) override { return std::exchange(images[id], nullptr); }
    void CameraRollRequestImage(const std::string& id, const std::string&) override { imageRequests.push_back(id); }
    bool CameraRollPickImage(const std::optional<aeris::Rectangle>& origin, bool) override {
        // A request without an origin is recorded as an empty rectangle, so the number of picks
        // still counts the calls.
        picks.push_back(origin.value_or(aeris::Rectangle()));
        return pickerComes;
    }
    extension::BitmapDataPtr CameraRollGetPickedImage() override { return std::exchange(picked, nullptr); }
};

// The source with what its grid's cells would do reachable.
class Source : public QKCameraRollMediaHandler {
public:
    using QKMediaHandler::getImage;
    using QKMediaHandler::historyFore;
    using QKMediaHandler::putImage;
    using QKMediaHandler::trackCellIndex;
    // The cell's thumbnail holder, as the grid makes it.
    std::shared_ptr<ui::QKImage> fillCell(const Value& item) {
        auto image = neb::NEBObject::create<ui::QKImage>();
        // The holder is filed under the photo's id before the rendition is started, so that the
        // answer, which names only the id, can find it.
        putImage(item.get("id").asString(), image);
        initRendition(item, image);
        return image;
    }

protected:
    void construct(const aeris::XML& xml) override {
        QKCameraRollMediaHandler::construct(xml);
        // Cleared after the base construct() so that a value set there does not remain.
        iModuleID.clear();  // no layout: the grid's calls are made by the case
    }
};

// The manager's side: every control message, by selector.
class Manager : public neb::NEBMessageHandler {
public:
    // Parallel to data: the same index belongs to the same message.
    std::vector<std::string> selectors;
    std::vector<Value> data;
    bool takeMessage(const neb::NEBMessagePtr& message) override {
        selectors.push_back(message->get_selector());
        data.push_back(message->get_data());
        return true;
    }
    int count(const std::string& selector) const {
        int n = 0;
        // Each comparison adds 0 or 1.
        for (const auto& s : selectors) n += s == selector;
        return n;
    }
    // Searches from the newest message back and gives an empty Value if the selector was never
    // sent. The decrement inside the condition lets the unsigned index stop at 0 without wrapping.
    Value last(const std::string& selector) const {
        for (std::size_t i = selectors.size(); i-- > 0;)
            if (selectors[i] == selector) return data[i];
        return Value();
    }
};

using ::lumora::test::readWholeFile;
// The text is pasted in without escaping, so ids and titles must not contain quotes or
// backslashes.
std::string photo(const std::string& id) { return "{\"id\":\"" + id + "\",\"url\":\"" + id + "\",\"title\":\"\",\"type\":\"photo\"}"; }
// The children are left empty: an album's content comes only with the answer to its own listing.
std::string album(const std::string& id, const std::string& title) {
    return "{\"id\":\"" + id + "\",\"title\":\"" + title + "\",\"kind\":1,\"type\":\"album\",\"children\":[]}";
}
// The range is half open and the result has no brackets: photos(0, 3) gives p0, p1 and p2 joined
// by commas.
std::string photos(int from, int to) {
    std::string out;
    for (int i = from; i < to; ++i) out += (out.empty() ? "" : ",") + photo("p" + std::to_string(i));
    return out;
}
// Anything but an array gives an empty list, so a message without titles compares like one with
// none.
std::vector<std::string> texts(const Value& list) {
    std::vector<std::string> out;
    for (std::size_t i = 0; list.isArray() && i < list.size(); ++i) out.push_back(list.at(i).asString());
    return out;
}
std::vector<std::string> ids(const std::vector<Value>& nodes) {
    std::vector<std::string> out;
    for (const auto& n : nodes) out.push_back(n.get("id").asString());
    return out;
}

// The source is created and connected here but not opened: a case calls setup() itself or goes
// through open() or openTrip(), so it can set preferences or remove the context first.
class CameraRollMediaHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        aeris::ext::NativeExtensions::registerExtension(
            kTestExtension, {nullptr, [](const std::string&, aeris::ext::NativeContext&, aeris::ext::ContextSetup&) { return true; },
                             nullptr});
        // Must follow the registration above and come before setup(), because without a context
        // the source turns to the runtime's file dialog.
        library->context = aeris::ExtensionContext::createExtensionContext(kTestExtension, "cameraroll");
        source->set_target(manager);
    }
    void TearDown() override { aeris::ext::NativeExtensions::unregisterExtension(kTestExtension); }

    void status(const std::string& level, const std::string& code) {
        // The event takes the code before the level, the reverse of this helper's parameters. The
        // level names the kind of answer and the code carries its JSON.
        library->context->dispatchEvent(std::make_shared<aeris::StatusEvent>(aeris::StatusEvent::STATUS, false, false, code, level));
    }
    void open() {
        source->setup(nullptr);
        rootAnswer();
    }
    void rootAnswer() {
        // Guards the back() below, which needs at least one request.
        ASSERT_FALSE(library->browses.empty());
        // The root is asked for with an empty path, starting at index 0.
        EXPECT_EQ(library->browses.back(), (std::pair<std::vector<std::string>, int>{{}, 0}));
        // The three known groups are all titled "x" on purpose: the source must name them by their
        // ids. "/pics" is an ordinary album and keeps the title it comes with.
        status("browseImages",
               "{\"parent\":\"root\",\"kind\":1,\"index\":0,\"root\":[" + album(kAlbums, "x") + "," +
                   album("com.orvane.lumora.cameraroll.event", "x") + "," + album("com.orvane.lumora.cameraroll.faces", "x") +
                   "," + album("/pics", "Pictures") + "]}");
    }
    // Root > Albums (two albums, listed last first) > "Trip" with `count` photos, more to come.
    void openTrip(int count = 64) {
        open();
        // Cell 0 of the root is the Albums group.
        source->trackCellIndex(0);
        status("browseImages", "{\"parent\":\"" + std::string(kAlbums) + "\",\"kind\":2,\"index\":0,\"children\":[" +
                                   album("/pics/Zoo", "Zoo") + "," + album("/pics/Trip", "Trip") + "]}");
        // The albums were sent as Zoo, Trip and are shown in reverse, so cell 0 is now Trip. The
        // library has then seen three listings: the root, Albums and Trip.
        source->trackCellIndex(0);
        status("browseImages", "{\"parent\":\"/pics/Trip\",\"kind\":1,\"index\":0,\"children\":[" + photos(0, count) +
                                   "],\"more\":true}");
    }

    // The order matters: the loop and class state come first and go last, and the library is
    // installed as the facade before the source is created.
    aeris::MainLoop::Scope scope_{aeris::MainLoop::createVirtual()};
    aeris::ClassState::Scope state_;
    std::shared_ptr<neb::NEBLocale> locale_ = neb::NEBObject::create<neb::NEBLocale>();
    std::shared_ptr<StandInLibrary> library = neb::NEBObject::create<StandInLibrary>();
    extension::QKExtensionWrapper::InstanceScope facadeScope_{library};
    std::shared_ptr<Manager> manager = neb::NEBObject::create<Manager>();
    std::shared_ptr<Source> source = neb::NEBObject::create<Source>();
};

// Follows one walk down to an album, through its pages and back to the root, comparing each
// request with the path of the folder being shown.
TEST_F(CameraRollMediaHandlerTest, BrowsesGroupsAlbumsAndPagesOfPhotosByIdPath) {
    EXPECT_EQ(source->get_type(), "cameraroll");
    EXPECT_EQ(source->get_uiName(), "Local Photos");
    EXPECT_EQ(source->get_imageID(), "mediaPhotosClip");
    EXPECT_FALSE(source->canCancelImport());
    open();
    EXPECT_TRUE(source->isBrowsing());
    auto roots = source->getChildNodes();
    ASSERT_EQ(roots.size(), 4u);
    EXPECT_EQ(roots[0].get("title").asString(), "Albums");
    EXPECT_EQ(roots[1].get("title").asString(), "Events");
    EXPECT_EQ(roots[2].get("title").asString(), "Faces");
    EXPECT_EQ(roots[3].get("title").asString(), "Pictures");
    source->trackCellIndex(0);
    // The path consists of ids, not titles, and leaves the root out.
    EXPECT_EQ(library->browses.back(), (std::pair<std::vector<std::string>, int>{{kAlbums}, 0}));
    // A first listing of albums comes last first.
    status("browseImages", "{\"parent\":\"" + std::string(kAlbums) + "\",\"index\":0,\"children\":[" +
                               album("/pics/Zoo", "Zoo") + "," + album("/pics/Trip", "Trip") + "]}");
    EXPECT_EQ(ids(source->getChildNodes()), (std::vector<std::string>{"/pics/Trip", "/pics/Zoo"}));
    source->trackCellIndex(0);
    EXPECT_EQ(library->browses.back(), (std::pair<std::vector<std::string>, int>{{kAlbums, "/pics/Trip"}, 0}));
    // Here the root does appear, under the source's own display name.
    EXPECT_EQ(texts(manager->last(QKMediaHandler::HIERARCHY_CHANGED).get("titles")),
              (std::vector<std::string>{"Local Photos", "Albums", "Trip"}));
    // An answer for another folder, or a page before the first listing, is dropped.
    status("browseImages", "{\"parent\":\"/pics/Zoo\",\"index\":0,\"children\":[" + photos(0, 3) + "]}");
    // Trip is the open folder, so the three photos sent for Zoo must not show up in it.
    EXPECT_TRUE(source->getChildNodes().empty());
    status("browseImages", "{\"parent\":\"/pics/Trip\",\"index\":0,\"children\":[" + photos(0, 64) + "],\"more\":true}");
    auto shown = source->getChildNodes();
    ASSERT_EQ(shown.size(), 64u);
    EXPECT_EQ(shown[0].get("id").asString(), "p0") << "photos keep the library's order";
    EXPECT_TRUE(source->get_moreTableData());

    // Counted from here, so that the next checks see only the page requests.
    const std::size_t asked = library->browses.size();
    source->loadNextPage();
    ASSERT_EQ(library->browses.size(), asked + 1);
    // The next page starts at the number of children already held, here 64.
    EXPECT_EQ(library->browses.back(), (std::pair<std::vector<std::string>, int>{{kAlbums, "/pics/Trip"}, 64}));
    source->loadNextPage();
    EXPECT_EQ(library->browses.size(), asked + 1) << "one page at a time";
    // A stale page (for another length) is dropped; the right one is appended.
    status("browseImages", "{\"parent\":\"/pics/Trip\",\"index\":10,\"children\":[" + photos(10, 20) + "],\"more\":true}");
    // The answer starts at index 10 while 64 children are held; appending it would repeat photos
    // 10 to 19.
    EXPECT_EQ(source->getChildNodes().size(), 64u);
    source->loadNextPage();
    status("browseImages", "{\"parent\":\"/pics/Trip\",\"index\":64,\"children\":[" + photos(64, 70) + "]}");
    // 64 held plus p64 to p69 makes 70. This answer has no "more", which marks the end of the
    // list.
    EXPECT_EQ(source->getChildNodes().size(), 70u);
    EXPECT_FALSE(source->get_moreTableData());
    const std::size_t before = library->browses.size();
    source->loadNextPage();
    EXPECT_EQ(library->browses.size(), before) << "the last page asks for no more";

    // The path bar's root entry goes two levels up at once.
    source->historyBack(0);
    EXPECT_EQ(texts(manager->last(QKMediaHandler::HIERARCHY_CHANGED).get("titles")), std::vector<std::string>{"Local Photos"});
    EXPECT_EQ(library->browses.back(), (std::pair<std::vector<std::string>, int>{{}, 0}));
    EXPECT_TRUE(source->getChildNodes().empty()) << "no stale group to tap before the root answers";
    rootAnswer();
    EXPECT_EQ(source->getChildNodes().size(), 4u);
}

// Answers may come late or for cells that are gone. The source has to match them by id and still
// take each bitmap from the library, since one left there would hold on to its memory.
TEST_F(CameraRollMediaHandlerTest, ThumbnailsReachOnlyTheCellsStillWaitingForThem) {
    openTrip(40);
    auto items = source->getChildNodes();
    auto first = source->fillCell(items[0]);
    auto second = source->fillCell(items[1]);
    EXPECT_EQ(library->thumbnailRequests, (std::vector<std::string>{"p0", "p1"}));
    // Stored before the status is sent, because the source fetches it while handling the event.
    library->thumbnails["p0"] = std::make_shared<aeris::BitmapData>(6, 4, false, 0xFF112233);
    status("thumbnailLoadingComplete", "{\"id\":\"p0\",\"width\":6,\"height\":4,\"orientation\":0}");
    ASSERT_TRUE(first->get_image());
    EXPECT_EQ(first->get_origWidth(), 6);
    // Only p1 is still waiting.
    EXPECT_EQ(source->pendingThumbnails(), 1u);
    // After a cancel, or for a photo never asked for, the thumbnail is taken and disposed.
    source->cancel();
    EXPECT_EQ(source->pendingThumbnails(), 0u);
    for (const char* id : {"p1", "p9"}) {
        // The case keeps its own reference, as the library gives its one away; without it the
        // disposal could not be checked. p1 was asked for and cancelled, p9 was never asked for.
        auto late = std::make_shared<aeris::BitmapData>(6, 4, false, 0xFF445566);
        library->thumbnails[id] = late;
        status("thumbnailLoadingComplete", "{\"id\":\"" + std::string(id) + "\"}");
        EXPECT_TRUE(late->disposed()) << id;
    }
    // This is the holder for p1, whose answer came after the cancel.
    EXPECT_FALSE(second->get_image());
    // A malformed answer changes nothing.
    status("thumbnailLoadingComplete", "{not json");
    // The one thumbnail is p0, shown before the cancel.
    EXPECT_EQ(source->shownThumbnails(), 1u);
}

TEST_F(CameraRollMediaHandlerTest, TextureMemoryOverTheLimitKeepsAWindowOfCells) {
    openTrip(40);
    auto items = source->getChildNodes();
    std::size_t memory = 0;
    // Replaces the memory reading with a local variable, so the case can name any amount without
    // allocating it. The probe is shared by the whole class and refers to that local, so it must
    // be reset before the case returns.
    QKCameraRollMediaHandler::textureMemoryProbe() = [&] { return memory; };
    // Fills and answers all 40 cells one by one, so nothing is left waiting when the trimming
    // starts.
    for (const auto& item : items) {
        source->fillCell(item);
        const std::string id = item.get("id").asString();
        library->thumbnails[id] = std::make_shared<aeris::BitmapData>(4, 4, false, 0xFF000000);
        status("thumbnailLoadingComplete", "{\"id\":\"" + id + "\"}");
    }
    EXPECT_EQ(source->shownThumbnails(), 40u);
    const int cancels = library->cancels;
    struct Case {
        std::size_t memory;
        std::size_t shown;
    };
    // The limit is 150 x 1048576 = 157286400 bytes and still counts as within: exactly that much
    // keeps all 40 thumbnails, and one byte more trims them to 21.
    for (const Case& c : {Case{150u * 1048576u, 40u}, Case{150u * 1048576u + 1, 21u}}) {
        memory = c.memory;
        source->clearTextureCache();
        EXPECT_EQ(source->shownThumbnails(), c.shown) << c.memory;
    }
    // Just one more cancel for the two calls, so the call at the limit itself drops no requests.
    EXPECT_EQ(library->cancels, cancels + 1) << "queued reads are dropped once over the limit";
    // The trimmed cell's holder asks again when the grid fills it anew.
    memory = 0;
    // Emptied so that the check below sees the new request alone. Photo 30 lies outside the 21
    // that were kept.
    library->thumbnailRequests.clear();
    source->fillCell(items[30]);
    EXPECT_EQ(library->thumbnailRequests, std::vector<std::string>{"p30"});
    // Must stay the last step: the lambda refers to a local that ends with this case.
    QKCameraRollMediaHandler::textureMemoryProbe() = nullptr;
}

TEST_F(CameraRollMediaHandlerTest, TheChosenPhotoComesWithinTheImportSizeOnceAndOnlyForItsRequest) {
    openTrip(3);
    // Choosing a cell that holds a photo selects it instead of opening a folder; p1 is the one
    // imported below.
    source->trackCellIndex(1);
    EXPECT_TRUE(source->canImport());
    struct Case {
        Value width;
        int wantW, wantH;
    };
    // Without a preference the limit is 2048: 4000 x 3000 is scaled by 2048 / 4000 = 0.512 to 2048
    // x 1536. With 4096 the photo already fits and keeps its size, so it is never enlarged.
    for (const Case& c : {Case{Value::null(), 2048, 1536}, Case{4096, 4000, 3000}}) {
        // A null width writes an empty map, which leaves the preference unset rather than set to
        // null.
        neb::NEBPrefs::prefsRoot().set("mainPrefs", c.width.isNull() ? Value::map() : Value::map({{"importPixelWidth2", c.width}}));
        library->imageRequests.clear();
        source->loadData();
        EXPECT_EQ(library->imageRequests, std::vector<std::string>{"p1"});
        // Another photo's picture is taken and dropped.
        auto other = std::make_shared<aeris::BitmapData>(10, 10, false, 0xFF000000);
        library->images["p2"] = other;
        status("imageLoadingComplete", "{\"id\":\"p2\"}");
        EXPECT_TRUE(other->disposed());
        library->images["p1"] = std::make_shared<aeris::BitmapData>(4000, 3000, false, 0xFF336699);
        // Taken after the foreign answer, so the next check sees only what p1 brings.
        const int loaded = manager->count(QKMediaHandler::IMAGE_LOADED);
        status("imageLoadingComplete", "{\"id\":\"p1\",\"width\":4000,\"height\":3000}");
        ASSERT_EQ(manager->count(QKMediaHandler::IMAGE_LOADED), loaded + 1);
        auto picture = manager->last(QKMediaHandler::IMAGE_LOADED).get("bitmapData").asObject<aeris::BitmapData>();
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->width(), c.wantW);
        EXPECT_EQ(picture->height(), c.wantH);
    }
    // A cancel between the request and the answer disposes the photo.
    source->loadData();
    source->cancel();
    auto late = std::make_shared<aeris::BitmapData>(8, 8, false, 0xFF000000);
    library->images["p1"] = late;
    status("imageLoadingComplete", "{\"id\":\"p1\"}");
    EXPECT_TRUE(late->disposed());
    // Still the two pictures from the two rounds above; the cancelled one added none.
    EXPECT_EQ(manager->count(QKMediaHandler::IMAGE_LOADED), 2);
    // Failures end the import with an error instead of leaving it waiting.
    struct Failure {
        const char* code;
        const char* text;
    };
    // "Not Found" is replaced by the source's own wording, while "Cannot decode" is passed on as
    // it came. The third answer reports no error, but the library holds no bitmap for p1 any more,
    // so the fetch gives null and that counts as a failure too.
    for (const Failure& f : {Failure{"{\"error\":{\"code\":-1,\"description\":\"Not Found\"}}", "Can't Load File"},
                             Failure{"{\"error\":{\"code\":-7,\"description\":\"Cannot decode\"}}", "Cannot decode"},
                             Failure{"{\"id\":\"p1\"}", "Image cannot be loaded"}}) {
        // Each round needs a new request, as the failure before it ended the last one.
        source->loadData();
        const int errors = manager->count(QKMediaHandler::IMAGE_ERROR);
        status("imageLoadingComplete", f.code);
        ASSERT_EQ(manager->count(QKMediaHandler::IMAGE_ERROR), errors + 1) << f.code;
        // Looks for the text within the message, so wording around it does not matter.
        EXPECT_NE(manager->last(QKMediaHandler::IMAGE_ERROR).get("error").asString().find(f.text), std::string::npos)
            << manager->last(QKMediaHandler::IMAGE_ERROR).get("error").asString();
    }
}

// The same denial is sent first as a thumbnail answer and then as a listing answer. Both concern
// access to the photos, but only the second may open the picker.
TEST_F(CameraRollMediaHandlerTest, ADenialNamesPhotoAccessAndStartsThePickerOnlyFromABrowse) {
    openTrip(3);
    const std::string denied = "{\"error\":{\"code\":-3311,\"description\":\"denied\"}}";
    status("thumbnailLoadingComplete", denied);
    EXPECT_NE(source->get_message().find("photos"), std::string::npos) << source->get_message();
    EXPECT_EQ(source->get_message().find("Location"), std::string::npos);
    EXPECT_TRUE(library->picks.empty()) << "a thumbnail's denial starts no picker";
    // The denial also empties the view: no children are left and the path bar has no titles.
    EXPECT_TRUE(source->getChildNodes().empty());
    EXPECT_EQ(texts(manager->last(QKMediaHandler::HIERARCHY_CHANGED).get("titles")), std::vector<std::string>{});
    // Starts again from the root, so that the next denial answers a listing.
    source->refreshContent();
    rootAnswer();
    status("browseImages", denied);
    ASSERT_EQ(library->picks.size(), 1u);
    // The origin rectangle the source passes for placing the picker.
    EXPECT_EQ(library->picks[0].y, 50);
    EXPECT_EQ(library->picks[0].width, 200);
    // The picker's photo is handed over; its cancel changes nothing.
    library->picked = std::make_shared<aeris::BitmapData>(30, 20, false, 0xFF00FF00);
    status("imagePickerPicked", "");
    // The picker's photo takes the same way to the target as an imported one, as an IMAGE_LOADED
    // message.
    EXPECT_EQ(manager->count(QKMediaHandler::IMAGE_LOADED), 1);
    status("imagePickerCanceled", "");
    EXPECT_EQ(manager->count(QKMediaHandler::IMAGE_LOADED), 1);
    // A root answer clears the message.
    source->refreshContent();
    rootAnswer();
    EXPECT_EQ(source->get_message(), "");
}

TEST_F(CameraRollMediaHandlerTest, ThePreferredPickerReplacesTheBrowser) {
    // The preference is nested: the flag is the "value" entry of a map, not the map itself.
    neb::NEBPrefs::prefsRoot().set("mainPrefs", Value::map({{"nativePhotoBrowser", Value::map({{"value", true}})}}));
    source->setup(nullptr);
    EXPECT_TRUE(source->isPickerMode());
    // In this mode the library is never asked for a listing; setup() goes straight to the picker.
    EXPECT_TRUE(library->browses.empty());
    EXPECT_EQ(library->picks.size(), 1u);
    EXPECT_TRUE(source->getChildNodes().empty());
    library->picked = std::make_shared<aeris::BitmapData>(5000, 100, false, 0xFF00FF00);
    status("imagePickerPicked", "");
    auto picture = manager->last(QKMediaHandler::IMAGE_LOADED).get("bitmapData").asObject<aeris::BitmapData>();
    ASSERT_TRUE(picture);
    // Picker photos are held to the import size as well: 5000 pixels of width come down to the
    // default 2048.
    EXPECT_EQ(picture->width(), 2048);
    source->handlerWillClose();
    // A photo is waiting in the library, so the unchanged count shows that the closed source
    // ignores the event.
    library->picked = std::make_shared<aeris::BitmapData>(5, 5, false, 0xFF00FF00);
    status("imagePickerPicked", "");
    EXPECT_EQ(manager->count(QKMediaHandler::IMAGE_LOADED), 1) << "nothing after close";
}

TEST_F(CameraRollMediaHandlerTest, AProgressShowsOnlyForAFolderListingSlowerThan400ms) {
    open();
    // One wait on each side of 400 ms: after 300 no progress may have started, after 500 exactly
    // one.
    for (double wait : {300.0, 500.0}) {
        const int starts = manager->count(QKMediaHandler::PROGRESS_START);
        const int ends = manager->count(QKMediaHandler::PROGRESS_END);
        source->trackCellIndex(0);
        // Moves the virtual clock, so no real time passes.
        scope_.loop()->advance(wait);
        // The comparison adds 0 for the short wait and 1 for the long one.
        EXPECT_EQ(manager->count(QKMediaHandler::PROGRESS_START), starts + (wait > 400)) << wait;
        status("browseImages", "{\"parent\":\"" + std::string(kAlbums) + "\",\"index\":0,\"children\":[]}");
        // The answer must also clear the delayed start; otherwise a progress could still appear
        // for a listing that is done.
        EXPECT_EQ(source->get_delayedProgressState(), 0);
        // Checked as a lower bound, so further end messages are allowed; the slow round needs at
        // least one.
        EXPECT_GE(manager->count(QKMediaHandler::PROGRESS_END), ends + (wait > 400)) << wait;
        // Back to the root, so that cell 0 is the Albums group again in the next round.
        source->historyBack();
        rootAnswer();
    }
}

// Closing keeps the path but not the listings, so reopening has to ask for each level anew and
// wait for its answer before it can find the next one.
TEST_F(CameraRollMediaHandlerTest, ReopenedTheBrowserListsItsWayBackToTheAlbum) {
    openTrip(5);
    source->close();
    // Forgets the first visit; the requests checked below come from reopening.
    library->browses.clear();
    source->setup(nullptr);
    rootAnswer();
    // The levels above the album are listed again first, one after the other.
    EXPECT_EQ(library->browses.back(), (std::pair<std::vector<std::string>, int>{{kAlbums}, 0}));
    status("browseImages", "{\"parent\":\"" + std::string(kAlbums) + "\",\"index\":0,\"children\":[" +
                               album("/pics/Zoo", "Zoo") + "," + album("/pics/Trip", "Trip") + "]}");
    // Asked without a tap: Trip was found in the fresh Albums listing and the saved path leads on
    // to it.
    EXPECT_EQ(library->browses.back(), (std::pair<std::vector<std::string>, int>{{kAlbums, "/pics/Trip"}, 0}));
    status("browseImages", "{\"parent\":\"/pics/Trip\",\"index\":0,\"children\":[" + photos(0, 5) + "]}");
    EXPECT_EQ(source->getChildNodes().size(), 5u);
    // The current node must be the one in the newly listed tree, since pages and children are
    // added there.
    EXPECT_EQ(source->get_currentNode(), source->findNode({kAlbums, "/pics/Trip"})) << "the live node, not the saved copy";
    // Root, Albums and Trip.
    EXPECT_EQ(source->get_history()->size(), 3u);

    // An album gone meanwhile leaves the levels that are still there.
    source->close();
    source->setup(nullptr);
    rootAnswer();
    // Trip is missing from this answer, so the way back ends at Albums, leaving root and Albums in
    // the history.
    status("browseImages", "{\"parent\":\"" + std::string(kAlbums) + "\",\"index\":0,\"children\":[" +
                               album("/pics/Zoo", "Zoo") + "]}");
    EXPECT_EQ(source->get_history()->size(), 2u);
    EXPECT_EQ(texts(manager->last(QKMediaHandler::HIERARCHY_CHANGED).get("titles")),
              (std::vector<std::string>{"Local Photos", "Albums"}));
}

TEST_F(CameraRollMediaHandlerTest, WithoutTheLibraryTheRuntimesDialogGivesTheUprightPhotoOrNothing) {
    // Without an extension context, setup() takes the file dialog instead of the library or its
    // picker.
    library->context = nullptr;
    lumora::test::TempDir folder;
    // 30 x 20 tagged 3 (a half turn) with a red stored top-left corner; a damaged copy.
    ASSERT_EQ(std::system(("/usr/bin/python3 -c \"import sys\nfrom PIL import Image\n"
                           "i = Image.new('RGB', (30, 20), (40, 90, 160))\n"
                           "for x in range(4):\n for y in range(4): i.putpixel((x, y), (255, 0, 0))\n"
                           "e = Image.Exif(); e[0x0112] = 3\n"
                           "i.save(sys.argv[1] + '/tagged3.jpg', quality=95, exif=e.tobytes())\n"
                           "open(sys.argv[1] + '/damaged.jpg', 'wb').write(open(sys.argv[1] + '/tagged3.jpg', 'rb').read()[:60])\" '" +
                           folder.path().string() + "'")
                              .c_str()),
              0);
    // One answer for each round: a good photo, a cancelled dialog (no path) and a file cut off
    // after 60 bytes.
    std::vector<std::optional<std::string>> answers = {(folder.path() / "tagged3.jpg").string(), std::nullopt,
                                                       (folder.path() / "damaged.jpg").string()};
    int asked = 0;
    // Answers at once in place of a real dialog. The hook is global and refers to locals of this
    // case, so it is removed at the end.
    aeris::FileReference::setDialogHook([&](aeris::FileReference::Dialog kind, const std::string&,
                                            aeris::FileReference::Answer answer) {
        EXPECT_EQ(kind, aeris::FileReference::Dialog::OpenImage);
        answer(answers[static_cast<std::size_t>(asked++)]);
    });
    // The photo; then a cancel and a damaged file hand nothing over.
    for (int round = 0; round < 3; ++round) {
        source->setup(nullptr);
        EXPECT_TRUE(source->isPickerMode());
        // Lets work queued by setup() run first, so that the wait below is not met merely because
        // loading has not begun.
        scope_.loop()->runUntilIdle();
        EXPECT_TRUE(lumora::test::pumpUntil(*scope_.loop(), [&] { return !source->isLoading(); }));
        // The count is 1 in all three rounds: the first adds the photo and the other two add
        // nothing.
        EXPECT_EQ(manager->count(QKMediaHandler::IMAGE_LOADED), 1) << "dialog answer " << asked;
        source->close();
    }
    EXPECT_EQ(asked, 3);
    auto picture = manager->last(QKMediaHandler::IMAGE_LOADED).get("bitmapData").asObject<aeris::BitmapData>();
    ASSERT_TRUE(picture);
    ASSERT_EQ(picture->width(), 30);
    // Half turned: the red corner is shown bottom right.
    EXPECT_GT((picture->getPixel32(28, 18) >> 16) & 0xFF, 200u);
    EXPECT_LT((picture->getPixel32(1, 1) >> 16) & 0xFF, 100u);
    aeris::FileReference::setDialogHook(nullptr);
}

TEST(CameraRollOrientation, TheLibrarysAnglesTurnByQuarters) {
    aeris::MainLoop::Scope scope(aeris::MainLoop::createVirtual());
    struct Case {
        int angle;
        int w, h;
        int redX, redY;  // where the source's top-left pixel lands
    };
    // The source is 3 x 2 with a red pixel at (0, 0). Turned clockwise by 90 it is 2 x 3 with red
    // at the top right (1, 0); by 180 red is at (2, 1); by 270 at the bottom left (0, 2). 45 is no
    // quarter turn, so size and pixel stay where they were.
    for (const Case& c : {Case{90, 2, 3, 1, 0}, Case{180, 3, 2, 2, 1}, Case{270, 2, 3, 0, 2}, Case{45, 3, 2, 0, 0}}) {
        auto source = std::make_shared<aeris::BitmapData>(3, 2, false, 0xFF0000FF);
        source->setPixel32(0, 0, 0xFFFF0000);
        auto turned = QKCameraRollMediaHandler::createBitmapWithCorrectOrientation(c.angle, source);
        // For each angle listed here the result is a new bitmap and the source is disposed, even
        // for 45, where nothing turns. The caller must go on with the returned one.
        ASSERT_NE(turned, source) << c.angle;
        EXPECT_TRUE(source->disposed());
        EXPECT_EQ(turned->width(), c.w) << c.angle;
        EXPECT_EQ(turned->height(), c.h) << c.angle;
        EXPECT_EQ(turned->getPixel32(c.redX, c.redY), 0xFFFF0000u) << c.angle;
    }
    auto same = std::make_shared<aeris::BitmapData>(3, 2, false, 0xFF0000FF);
    // Angle 0 is the exception: the same object comes back and no copy is made.
    EXPECT_EQ(QKCameraRollMediaHandler::createBitmapWithCorrectOrientation(0, same), same);
}

// The real library over a pictures folder: an album of small dated JPEGs, one tagged 6.
TEST(CameraRollLibrary, BrowsesAPicturesFolderAndImportsItsPhotosUpright) {
    aeris::MainLoop::Scope scope(aeris::MainLoop::createVirtual());
    aeris::ClassState::Scope state;
    auto locale = neb::NEBObject::create<neb::NEBLocale>();
    lumora::test::TempDir home;
    // The folder's name becomes the album title looked for further down.
    const fs::path trip = home / "Pictures" / "Trip";
    fs::create_directories(trip);
    // Needs Pillow and exiftool. Three photos of 40 x 20 with a red corner are dated 1 to 3 March
    // 2026, and the second carries tag 6. p3 is a 2400 x 1600 gradient, also tagged 6, and gets no
    // date.
    ASSERT_EQ(std::system(("/usr/bin/python3 -c \"import subprocess, sys\nfrom PIL import Image\n"
                           "for n, (tag, day) in enumerate([(1, 1), (6, 2), (1, 3)]):\n"
                           " i = Image.new('RGB', (40, 20), (40, 90, 160))\n"
                           " for x in range(6):\n  for y in range(6): i.putpixel((x, y), (255, 0, 0))\n"
                           " e = Image.Exif(); e[0x0112] = tag\n"
                           " i.save(sys.argv[1] + '/p%d.jpg' % n, quality=95, exif=e.tobytes())\n"
                           " subprocess.run(['exiftool', '-q', '-overwrite_original', '-DateTimeOriginal=2026:03:0%d 10:00:00' % day,"
                           " sys.argv[1] + '/p%d.jpg' % n], check=True)\n"
                           "g = Image.linear_gradient('L').resize((2400, 1600))\n"
                           "h = Image.linear_gradient('L').rotate(90).resize((2400, 1600))\n"
                           "big = Image.merge('RGB', (g, h, Image.new('L', (2400, 1600), 128)))\n"
                           "e = Image.Exif(); e[0x0112] = 6\n"
                           "big.save(sys.argv[1] + '/p3.jpg', quality=95, exif=e.tobytes())\" '" +
                           trip.string() + "'")
                              .c_str()),
              0);
    // Points the real library at the generated folder instead of the user's own pictures.
    lumora::test::ScopedEnv env("XDG_PICTURES_DIR", (home / "Pictures").string());
    aeris::BitmapData::registerNativeClass();
    extension::native::registerLumoraExtension();
    // Drops what an earlier case may have left in the shared library, so that the new folder is
    // read.
    extension::QKCameraRoll::resetForTesting();
    auto device = extension::QKDeviceExtensionWrapper::create();
    extension::QKExtensionWrapper::InstanceScope facade(device);
    auto manager = neb::NEBObject::create<Manager>();
    auto source = neb::NEBObject::create<Source>();
    source->set_target(manager);
    auto& loop = *scope.loop();
    source->setup(nullptr);
    // Real listings arrive in their own time, so each step from here on waits for a visible result
    // instead of sending an answer.
    ASSERT_TRUE(lumora::test::pumpUntil(loop, [&] { return source->getChildNodes().size() >= 3; }));
    // The days of the events: one for each date taken.
    auto titled = [&](const std::string& title) {
        const auto nodes = source->getChildNodes();
        for (std::size_t i = 0; i < nodes.size(); ++i)
            if (nodes[i].get("title").asString() == title) return static_cast<int>(i);
        return -1;
    };
    source->trackCellIndex(titled("Events"));
    // Waits for a title of the new listing; the mere presence of children could still be the
    // previous one.
    ASSERT_TRUE(lumora::test::pumpUntil(loop, [&] { return titled("2026-03-02") >= 0; }));
    EXPECT_GE(titled("2026-03-01"), 0);
    source->trackCellIndex(titled("2026-03-02"));
    // Only the second photo, the one tagged 6, was taken on that day.
    ASSERT_TRUE(lumora::test::pumpUntil(loop, [&] { return source->getChildNodes().size() == 1; }));
    EXPECT_FALSE(source->isFolder(source->getChildNodes()[0])) << "the day's one photo";
    source->historyBack(0);
    ASSERT_TRUE(lumora::test::pumpUntil(loop, [&] { return titled("Albums") >= 0; }));
    source->trackCellIndex(titled("Albums"));
    ASSERT_TRUE(lumora::test::pumpUntil(loop, [&] {
        auto items = source->getChildNodes();
        // The title is checked along with the size, because the listing left behind might also
        // have a single entry.
        return items.size() == 1 && items[0].get("title").asString() == "Trip";
    }));
    source->trackCellIndex(0);  // Trip
    ASSERT_TRUE(lumora::test::pumpUntil(loop, [&] { return source->getChildNodes().size() == 4; }));
    auto items = source->getChildNodes();
    std::vector<std::shared_ptr<ui::QKImage>> cells;
    for (const auto& item : items) cells.push_back(source->fillCell(item));
    // Nothing pending means each thumbnail asked for has been answered; whether it brought a
    // picture is checked next.
    ASSERT_TRUE(lumora::test::pumpUntil(loop, [&] { return source->pendingThumbnails() == 0; }));
    int turned = 0;
    for (const auto& cell : cells) {
        ASSERT_TRUE(cell->get_image());
        // Adds 1 for each thumbnail taller than wide. All four files are stored wide, so only the
        // two tagged 6, p1 and p3, may count.
        turned += cell->get_origHeight() > cell->get_origWidth();
    }
    EXPECT_EQ(turned, 2) << "the tag-6 thumbnails are upright";
    for (std::size_t i = 0; i < items.size(); ++i) {
        source->trackCellIndex(static_cast<int>(i));
        source->loadData();
        // The count runs on over the whole loop: after photo i there must be i + 1 pictures.
        ASSERT_TRUE(lumora::test::pumpUntil(loop, [&] { return manager->count(QKMediaHandler::IMAGE_LOADED) == int(i) + 1; }));
        auto picture = manager->last(QKMediaHandler::IMAGE_LOADED).get("bitmapData").asObject<aeris::BitmapData>();
        ASSERT_TRUE(picture);
        // The photos are told apart by width, so their order in the album does not matter: 40 is
        // an unturned small one, 20 a turned one, and over 100 the large one.
        if (picture->width() == 40) continue;
        if (picture->width() > 100) {
            // The large photo: upright and within the import size, as python3-pil turns and
            // scales it.
            EXPECT_EQ(picture->height(), 2048);
            // Upright, p3 is 1600 x 2400. Its height is limited to 2048, which gives a width of
            // 1600 x 2048 / 2400 = 1365.3; the tolerance of 1 covers either rounding.
            EXPECT_NEAR(picture->width(), 1365, 1);
            const fs::path reference = home / "reference.raw";
            // The reference is scaled to the size the import chose, so both images match pixel for
            // pixel even if the width was rounded differently.
            ASSERT_EQ(std::system(("/usr/bin/python3 -c \"import sys\nfrom PIL import Image, ImageOps\n"
                                   "i = ImageOps.exif_transpose(Image.open(sys.argv[1])).convert('RGB')\n"
                                   "open(sys.argv[2], 'wb').write(i.resize((int(sys.argv[3]), int(sys.argv[4])), "
                                   "Image.BILINEAR).tobytes())\" '" +
                                   (trip / "p3.jpg").string() + "' '" + reference.string() + "' " +
                                   std::to_string(picture->width()) + " " + std::to_string(picture->height()))
                                      .c_str()),
                      0);
            const std::string raw = readWholeFile(reference);
            // Three bytes per pixel. The check must come before the loop, which reads raw by
            // computed offsets.
            ASSERT_EQ(raw.size(), std::size_t(picture->width()) * picture->height() * 3);
            double sum = 0;
            for (int y = 0; y < picture->height(); ++y)
                for (int x = 0; x < picture->width(); ++x) {
                    // The pixel holds red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7;
                    // the raw file has them as bytes in that order, row by row.
                    const std::uint32_t c = picture->getPixel32(x, y);
                    const auto* p = reinterpret_cast<const unsigned char*>(raw.data()) +
                                    (std::size_t(y) * picture->width() + x) * 3;
                    sum += std::abs(int(c >> 16 & 255) - p[0]) + std::abs(int(c >> 8 & 255) - p[1]) +
                           std::abs(int(c & 255) - p[2]);
                }
            // The mean difference per channel must stay below 4 of 255, which leaves room for
            // different scaling. As red and green are gradients along different axes, a wrong turn
            // or a mirrored image would go far beyond it.
            EXPECT_LT(sum / (3.0 * picture->width() * picture->height()), 4.0);
            continue;
        }
        // Tag 6 turns a quarter clockwise: the stored top-left corner lands top right.
        ASSERT_EQ(picture->width(), 20);
        ASSERT_EQ(picture->height(), 40);
        // 40 x 20 turned clockwise maps (x, y) to (19 - y, x), so stored (1, 1) shows at (18, 1).
        // The red block covers x 14 to 19 and y 0 to 5, which leaves (1, 1) with the background.
        EXPECT_GT((picture->getPixel32(18, 1) >> 16) & 0xFF, 200u);
        EXPECT_LT((picture->getPixel32(1, 1) >> 16) & 0xFF, 100u);
    }
    source->close();
    // Leaves no library state behind that refers to the temporary folder, which is deleted when
    // the case ends.
    extension::QKCameraRoll::resetForTesting();
}

}  // namespace
}  // namespace media::rolltest
