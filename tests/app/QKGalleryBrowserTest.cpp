// The project browser: the item order, the navigation history, the store listing (folders,
// names that need care, links and paths that would leave the store), the thumbnail cache,
// the new document's sizes, and the screen itself pressed as a user presses it: folders
// entered and left, thumbnails and the damaged project's picture, a project opened from a
// folder and saved back in place.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "../media/dropbox/DropboxStandIn.h"
#include "GalleryProjects.h"
#include "ShellTestSupport.h"
#include "aeris/core/ByteArray.h"
#include "aeris/core/PostSignal.h"
#include "aeris/display/Bitmap.h"
#include "aeris/display/BitmapData.h"
#include "aeris/gpu/Context3D.h"
#include "aeris/gpu/GpuObjects.h"
#include "aeris/gpu/GpuStage.h"
#include "aeris/net/NetworkSettings.h"
#include "aeris/window/Screen.h"
#include "editor/app/QKProjectFileSink.h"
#include "gallery/QKGallery.h"
#include "gallery/QKGalleryGrid.h"
#include "gallery/QKProjectStore.h"
#include "gallery/QKSyncResourceHandler.h"
#include "media/dropbox/QKDropboxFilesystem.h"
#include "media/sync/QKSyncEngine.h"
#include "media/sync/QKSyncFile.h"
#include "neb/application/NEBModule.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/controls/NEBTextField.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/filedialog/NEBFileDialogHandler.h"
#include "neb/filesystem/NEBFile.h"
#include "neb/gpustage/NEBSprite3D.h"
#include "neb/io/borealis/NEBBorealisClasses.h"
#include "neb/io/borealis/NEBBorealisCore.h"
#include "neb/resource/NEBLocale.h"
#include "neb/resource/NEBResource.h"
#include "neb/view/NEBText.h"
#include "support/LoopPump.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "support/VirtualScreen.h"
#include "ui/QKATableControl.h"
#include "ui/QKAView.h"
#include "ui/QKAlertPanelModule.h"
#include "ui/QKBasePanelModule.h"
#include "ui/QKImage.h"
#include "ui/QKNavigationController.h"
#include "ui/QKNavigationView.h"
#include "ui/QKNumberField.h"
#include "utils/QKContext3D.h"
#include "utils/QKJPEGEncoder.h"
#include "utils/QKUtils.h"

namespace app::test {
namespace {

namespace fs = std::filesystem;

std::shared_ptr<gallery::QKGalleryItem> fileItem(const std::string& name, bool folder, double created) {
    auto item = gallery::QKSyncResourceHandler::createItem("/" + name, name, "file");
    item->file = gallery::QKStoreEntry{"/" + name, name, folder, created, created};
    return item;
}

std::shared_ptr<gallery::QKGalleryItem> handlerItem(const std::string& name, int position) {
    auto item = gallery::QKSyncResourceHandler::createItem(name, name, "resourceHandler");
    item->handlerIndex = position;
    return item;
}

std::vector<std::string> names(const gallery::QKGalleryItemList& list) {
    std::vector<std::string> out;
    for (const auto& item : list) out.push_back(item->name);
    return out;
}

TEST(QKGalleryItemOrder, HandlersThenProjectsNewestFirstThenFolders) {
    const double ten = 36000e3, eleven = 39600e3, nan = std::nan("");
    const struct {
        const char* what;
        gallery::QKGalleryItemList items;
        std::vector<std::string> order;
    } cases[] = {
        {"mixed level",
         {fileItem("Zeta", true, 0), handlerItem("second", 1), fileItem("b", false, ten), fileItem("alpha", true, 0),
          fileItem("A", false, eleven), handlerItem("first", 0)},
         {"first", "second", "A", "b", "alpha", "Zeta"}},
        {"same time by name", {fileItem("Beta", false, ten), fileItem("alpha", false, ten)}, {"alpha", "Beta"}},
        {"no time by name", {fileItem("c", false, nan), fileItem("B", false, eleven)}, {"B", "c"}},
        {"non-ASCII after ASCII", {fileItem("\xC3\xA9t\xC3\xA9", true, 0), fileItem("zoo", true, 0)}, {"zoo", "\xC3\xA9t\xC3\xA9"}},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.what);
        gallery::QKSyncResourceHandler::ensureSortPolicyForItemList(c.items);
        EXPECT_EQ(names(c.items), c.order);
    }
    EXPECT_EQ(gallery::QKSyncResourceHandler::compareItems(*fileItem("x", false, ten), *fileItem("X", false, ten)), 0);
}

// A handler whose pages are recorded as they are applied.
class PageLog : public gallery::QKGalleryResourceHandler {
public:
    PageLog() { set_uiName("Projects"); }
    std::vector<std::string> applied;
    int willBack = 0;

protected:
    void historyWillBack(int) override { ++willBack; }
    void applyHistory(const HistoryItem& item) override { applied.push_back(item.title); }
};

TEST(QKGalleryHistory, BackStepsAndTheirLimits) {
    auto node = fileItem("n", true, 0);
    const struct {
        int steps;
        std::vector<std::string> left;
        std::vector<std::string> applied;
    } cases[] = {
        {-1, {"Projects", "one"}, {"one"}},
        {0, {"Projects"}, {"Projects"}},
        {1, {"Projects", "one"}, {"one"}},
        {2, {"Projects", "one", "two"}, {}},
        {-2, {"Projects", "one", "two"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.steps);
        PageLog log;
        log.historyFore(nullptr, "ignored");
        log.historyFore(node, "one");
        log.historyFore(node, "two");
        log.applied.clear();
        log.historyBack(c.steps);
        EXPECT_EQ(log.getHistoryTitleList(), c.left);
        EXPECT_EQ(log.applied, c.applied);
        EXPECT_EQ(log.lastHistoryStep(), gallery::QKGalleryResourceHandler::HISTORY_STEP_BACK);
        EXPECT_EQ(log.willBack, 1);
    }
    PageLog single;
    single.loadHistory();
    single.historyBack(-1);
    EXPECT_EQ(single.getHistoryTitleList(), std::vector<std::string>{"Projects"});
    EXPECT_EQ(single.applied, std::vector<std::string>{"Projects"});
    EXPECT_TRUE(single.isHistoryRoot());
}

class StoreTest : public ::testing::Test {
protected:
    StoreTest() {
        writeProject(root() / "Beach.kldx", 0xFF2060C0);
        fs::create_directory(root() / "Trips");
        writeProject(root() / "Trips" / "Trip.kldx", 0xFF30A050);
        writeProject(root() / "Trips" / "R&D <\"x\">.kldx", 0xFF30A050);
        writeProject(root() / "Trips" / "\xC3\x9C" "berfahrt.kldx", 0xFF30A050);
        std::ofstream(root() / "notes.txt") << "not a project";
        fs::create_directory(dir_.path() / "outside");
        writeProject(dir_.path() / "outside" / "Hidden.kldx", 0xFF000000);
        fs::create_directory_symlink(dir_.path() / "outside", root() / "Linked");
    }
    fs::path root() const { return dir_.path() / "store"; }

private:
    lumora::test::TempDir dir_;
    bool made_ = fs::create_directory(dir_.path() / "store");

protected:
    std::shared_ptr<gallery::QKLocalProjectStore> store =
        std::make_shared<gallery::QKLocalProjectStore>(root().string());
    gallery::QKSyncResourceHandler handler{store, &gallery::QKGallery::readThumbnail};
};

TEST_F(StoreTest, FoldersAreEnteredAndLeftAndOnlyTheStoreIsListed) {
    std::vector<std::string> errors;
    handler.onError = [&errors](const std::string& folder) { errors.push_back(folder); };
    handler.loadHistory();
    // The text file and the link to a folder outside are not listed.
    EXPECT_EQ(names(handler.getFilesForNode()), (std::vector<std::string>{"Beach", "Trips"}));
    handler.enterFolder(handler.getItemForIndex(1));
    EXPECT_EQ(handler.getCurrentFolder(), "/Trips");
    auto inside = names(handler.getFilesForNode());
    std::sort(inside.begin(), inside.end());
    EXPECT_EQ(inside, (std::vector<std::string>{"R&D <\"x\">", "Trip", "\xC3\x9C" "berfahrt"}));
    handler.onNavigationBack();
    EXPECT_EQ(handler.getCurrentFolder(), "/");
    EXPECT_TRUE(handler.isHistoryRoot());

    // A folder gone since it was listed: the level on show stays, and so does the history.
    auto trips = handler.getItemForIndex(1);
    fs::remove_all(root() / "Trips");
    handler.enterFolder(trips);
    EXPECT_EQ(errors, std::vector<std::string>{"/Trips"});
    EXPECT_EQ(handler.history().size(), 1u);
    EXPECT_EQ(handler.getCurrentFolder(), "/");
    EXPECT_EQ(names(handler.getFilesForNode()), (std::vector<std::string>{"Beach", "Trips"}));

    EXPECT_EQ(store->nativePath("/../outside/Hidden.kldx"), "");
    EXPECT_EQ(store->nativePath("/a/../../x"), "");
    EXPECT_EQ(store->storePath((root() / "Beach.kldx").string()), "/Beach.kldx");
    EXPECT_EQ(store->storePath((root().parent_path() / "outside" / "Hidden.kldx").string()), "");
}

TEST_F(StoreTest, AnItemListOtherThanTheLevelOnShowIsSortedWhenAddedTo) {
    handler.loadHistory();
    gallery::QKGalleryItemList other{fileItem("zz", true, 0)};
    handler.addItemForSyncFileWithItemList(other, gallery::QKStoreEntry{"/aa", "aa", false, 1, 1}, true);
    EXPECT_EQ(names(other), (std::vector<std::string>{"aa", "zz"}));
}

TEST_F(StoreTest, ThumbnailsAreReadAgainOnlyWhenTheFileChanged) {
    int reads = 0;
    gallery::QKThumbnailCache cache([&reads](const std::string& path) {
        ++reads;
        return gallery::QKGallery::readThumbnail(path);
    });
    const std::string beach = (root() / "Beach.kldx").string();
    auto first = cache.get(beach, 1000);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->getPixel32(0, 0), 0xFF2060C0u);
    EXPECT_EQ(cache.get(beach, 1000), first);
    EXPECT_EQ(reads, 1);
    writeProject(root() / "Beach.kldx", 0xFFC03020);
    EXPECT_EQ(cache.get(beach, 2000)->getPixel32(0, 0), 0xFFC03020u);
    EXPECT_EQ(reads, 2);
    // A file that carries none is remembered as such.
    std::ofstream(root() / "Broken.kldx") << "PRVL damaged";
    EXPECT_EQ(cache.get((root() / "Broken.kldx").string(), 5), nullptr);
    EXPECT_EQ(cache.get((root() / "Broken.kldx").string(), 5), nullptr);
    EXPECT_EQ(reads, 3);
}

// New names: the base, then the base with 1, 2, ... appended, the first that neither a
// project nor a folder of the folder carries; letter case counts, gaps are filled.
TEST(QKGalleryNames, TheFirstFreeVariantOfTheBase) {
    const struct {
        std::vector<std::string> present;  // a trailing "/" makes a folder
        const char* base;
        const char* name;
    } cases[] = {
        {{}, "Trip", "Trip.kldx"},
        {{"Trip.kldx"}, "Trip", "Trip1.kldx"},
        {{"Trip.kldx", "Trip1.kldx"}, "Trip", "Trip2.kldx"},
        {{"Untitled.kldx", "Untitled2.kldx"}, "Untitled", "Untitled1.kldx"},
        {{"Untitled1.kldx"}, "Untitled", "Untitled.kldx"},
        {{"Trip.kldx", "Trip1/"}, "Trip", "Trip2.kldx"},
        {{"trip.kldx"}, "Trip", "Trip.kldx"},
        {{}, "a/b", "a_b.kldx"},
        {{}, "..", "Untitled.kldx"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base);
        lumora::test::TempDir dir;
        for (const auto& entry : c.present) {
            if (entry.back() == '/')
                fs::create_directory(dir.path() / entry.substr(0, entry.size() - 1));
            else
                std::ofstream(dir.path() / entry) << "x";
        }
        EXPECT_EQ(fs::path(gallery::QKGallery::freeProjectPathIn(dir.path().string(), c.base)).filename(), c.name);
    }
}

TEST(QKGalleryNewDocument, TypedSidesAndTheScreenPrefill) {
    const struct {
        const char* typed;
        const char* becomes;
    } sides[] = {{"5000", "4096"}, {"3", "10"}, {"10", "10"}, {"4096", "4096"}, {"0", "10"}, {"abc", "abc"}, {"", ""}};
    for (const auto& c : sides) EXPECT_EQ(gallery::QKGallery::clampSideText(c.typed), c.becomes) << c.typed;
    const struct {
        double width, height;
        std::pair<int, int> fields;
    } screens[] = {{2048, 1536, {2048, 1536}}, {768, 1024, {1024, 768}}, {6000, 3000, {4096, 3000}}};
    for (const auto& c : screens) EXPECT_EQ(gallery::QKGallery::prefillSize(c.width, c.height), c.fields) << c.width;
}

// Keeps the data of the answers it is sent (the gallery empties its message after each).
class Answers : public neb::NEBObject {
public:
    bool takeMessage(const neb::NEBMessagePtr& message) override {
        data = message->get_data();
        return true;
    }
    aeris::Value data;
};

class GalleryBrowserTest : public ShellWorld {
protected:
    GalleryBrowserTest() {
        // The gallery's layout, and the conversion pipeline its thumbnails are read through.
        for (const char* resource : {"resource/ui/gallery.xml", "resource/app/convert.xml"}) {
            std::ifstream in(lumora::test::sourceDir() / resource);
            std::stringstream text;
            text << in.rdbuf();
            neb::NEBResource::loadResource(aeris::XML::parse(text.str()));
        }
        const fs::path store = gallery::QKGallery::storeFolder();
        writeProject(store / "Beach.kldx", 0xFF2060C0);
        std::ofstream(store / "Broken.kldx") << "PRVL";
        fs::create_directory(store / "Trips");
        writeProject(store / "Trips" / "Trip.kldx", 0xFF30A050);
        gallery = std::dynamic_pointer_cast<gallery::QKGallery>(neb::NEBModule::createFromResource("gallery"));
        // The answers go to a bystander: what the application does with them is its own test's.
        answers = std::make_shared<neb::NEBStateMessage>("gallery", bystander, "None");
        gallery->setupGallery(content, answers);
        gallery->show();
        settle();
    }
    // Turns of the loop for the thumbnails waiting to be read and the one being read (the
    // file is read in the background).
    void settle() {
        for (int i = 0; i < 2000 && (gallery->grid().waitingThumbnails() > 0 || gallery->grid().isConverting()); ++i) {
            loop->advance(10);
            if (gallery->grid().isConverting()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~GalleryBrowserTest() override {
        gallery->cancelModel();
        gallery->get_containerView()->forceCloseChildren(nullptr);
        loop->advance(2000);
        gallery->get_containerView()->killAllTransitions();
        gallery->get_containerView()->deleteView();
    }
    // A bar's button as placed: an ordinary one, or a GPU one in its bar's canvas.
    std::shared_ptr<neb::NEBView> button(const std::string& id) {
        return std::dynamic_pointer_cast<neb::NEBView>(gallery->get_containerView()->findViewByID(id));
    }
    const std::vector<gallery::QKGalleryCell>& cells() { return gallery->grid().cells(); }
    std::string cellTitle(std::size_t index) { return index < cells().size() ? cells()[index].title : ""; }
    bool backCell() { return !cells().empty() && cells()[0].kind == gallery::QKGalleryCell::Kind::Back; }
    // A GPU button is pressed and released at its middle, as the touch routing does.
    void tap(const std::string& id) {
        if (auto drawn = std::dynamic_pointer_cast<ui::QKAControl>(gallery->get_containerView()->findViewByID(id))) {
            const aeris::Point middle(drawn->get_width() / 2, drawn->get_height() / 2);
            drawn->startMouseTracking(middle, nullptr);
            drawn->endMouseTracking(middle, middle, middle, nullptr);
            return;
        }
        auto pressed = std::dynamic_pointer_cast<neb::NEBButtonBase>(gallery->get_containerView()->findViewByID(id));
        ASSERT_TRUE(pressed) << id;
        pressed->buttonClicked();
    }
    // A touch on the grid at the cell's middle.
    void tapCell(std::size_t index) { ASSERT_TRUE(gallery->grid().tapCell(index)) << index; }
    // The middle pixel of what the cell shows in the state.
    std::uint32_t middleOf(std::size_t index, const char* state) {
        auto picture = gallery->grid().statePicture(index, state);
        return picture ? picture->getPixel32(picture->width() / 2, picture->height() / 2) : 0;
    }

    std::shared_ptr<Answers> bystander = neb::NEBObject::create<Answers>();
    std::shared_ptr<gallery::QKGallery> gallery;
    std::shared_ptr<neb::NEBStateMessage> answers;
};

TEST_F(GalleryBrowserTest, FoldersOpenAndCloseAndAProjectInsideIsSavedInPlace) {
    // Projects before the folder; the damaged one has a picture of its own.
    EXPECT_EQ(cellTitle(2), "Trips");
    EXPECT_EQ(gallery->get_projectNames().size(), 2u);
    EXPECT_FALSE(backCell());
    using States = std::vector<std::string>;
    const std::size_t beach = cellTitle(0) == "Beach" ? 0 : 1, broken = 1 - beach;
    EXPECT_EQ(gallery->grid().shownStates(beach),
              (States{gallery::QKGalleryGrid::STATE_THUMBNAIL, gallery::QKGalleryGrid::STATE_TITLE}));
    EXPECT_EQ(middleOf(beach, gallery::QKGalleryGrid::STATE_THUMBNAIL), 0xFF2060C0u);
    EXPECT_EQ(gallery->grid().shownStates(broken),
              (States{gallery::QKGalleryGrid::STATE_THUMBNAIL, gallery::QKGalleryGrid::STATE_TITLE}));
    EXPECT_NE(middleOf(broken, gallery::QKGalleryGrid::STATE_THUMBNAIL), 0u) << "the damaged project's own picture";
    EXPECT_EQ(gallery->grid().shownStates(2),
              (States{gallery::QKGalleryGrid::STATE_FOLDER, gallery::QKGalleryGrid::STATE_TITLE}));

    tapCell(2);
    settle();
    EXPECT_EQ(gallery->resourceHandler().getCurrentFolder(), "/Trips");
    ASSERT_TRUE(backCell());
    EXPECT_EQ(cellTitle(0), "Back");
    EXPECT_EQ(cellTitle(1), "Trip");
    EXPECT_EQ(gallery->grid().shownStates(0), States{gallery::QKGalleryGrid::STATE_TITLE});
    EXPECT_EQ(middleOf(1, gallery::QKGalleryGrid::STATE_THUMBNAIL), 0xFF30A050u);

    // Opened from the folder, the project stays the save target: two saves, one file.
    const fs::path trip = fs::path(gallery::QKGallery::storeFolder()) / "Trips" / "Trip.kldx";
    gallery->openProjectAt(trip.string());
    EXPECT_EQ(fs::weakly_canonical(gallery->get_currentProjectPath()), fs::weakly_canonical(trip));
    for (int save = 0; save < 2; ++save) {
        auto stream = gallery->startSaveModelStream(false, false, std::string("Beach"));
        ASSERT_FALSE(stream.isNull());
        const std::vector<std::uint8_t> bytes{1, 2, 3};
        EXPECT_TRUE(gallery->progressSaveModelStream(std::make_shared<aeris::ByteArray>(bytes), stream));
        EXPECT_TRUE(gallery->completeSaveModelStream(stream));
    }
    EXPECT_EQ(fs::file_size(trip), 3u);
    EXPECT_EQ(std::distance(fs::directory_iterator(trip.parent_path()), fs::directory_iterator()), 1);
    // A copy lands beside it, on a name of its own.
    auto copy = gallery->startSaveModelStream(true, false, std::string("Trip"));
    ASSERT_FALSE(copy.isNull());
    EXPECT_TRUE(gallery->completeSaveModelStream(copy));
    EXPECT_TRUE(fs::exists(trip.parent_path() / "Trip1.kldx"));

    // Once the editor has closed, a save is a new project.
    gallery->applicationDidCloseEditor();
    EXPECT_EQ(gallery->get_currentProjectPath(), "");
    auto fresh = gallery->startSaveModelStream(false, false, std::nullopt);
    ASSERT_FALSE(fresh.isNull());
    EXPECT_TRUE(gallery->completeSaveModelStream(fresh));
    EXPECT_TRUE(fs::exists(trip.parent_path() / "Untitled.kldx"));
    EXPECT_EQ(fs::file_size(trip), 3u);

    tapCell(0);
    EXPECT_EQ(gallery->resourceHandler().getCurrentFolder(), "/");
    EXPECT_EQ(cellTitle(2), "Trips");
    EXPECT_FALSE(backCell());
}

// Each folder level is a page of the navigation view: entering a folder pushes one, on
// which the grid serves the folder's cells, under the navigation bar with the folder's name
// and its back button; Back (the cell, or the bar's button) pops it and the grid serves the
// level below again, the bar gone. The page sliding out keeps its cells' pictures until its
// slide ends, the one covered takes no taps meanwhile, and a depth entered again reuses its
// page's grid, refilled.
TEST_F(GalleryBrowserTest, EachFolderLevelIsAPageOfTheNavigationView) {
    auto navigation = gallery->navigationView();
    ASSERT_TRUE(navigation);
    auto bar = std::dynamic_pointer_cast<ui::QKANavigationBar>(
        gallery->get_containerView()->findViewByID("galleryNavigationBar"));
    ASSERT_TRUE(bar);
    auto root = gallery->grid().table();
    const double height = navigation->get_height();
    ASSERT_EQ(navigation->get_numberOfViews(), 1u);
    EXPECT_EQ(navigation->viewStack().back(), root);
    EXPECT_FALSE(bar->get_visible());
    // What a grid's cells show: their nodes, each with its pictures.
    auto pictured = [](const std::shared_ptr<ui::QKATableControl>& table) {
        std::size_t n = 0;
        for (const auto& item : table->items())
            n += item->displayObject3D && !item->displayObject3D->get_children().empty();
        return n;
    };
    const std::size_t topCells = cells().size();
    std::shared_ptr<ui::QKATableControl> depthOne;
    for (bool byBar : {false, true}) {
        SCOPED_TRACE(byBar ? "the bar's back button" : "the Back cell");
        ASSERT_EQ(pictured(root), topCells);
        tapCell(2);
        ASSERT_EQ(navigation->get_numberOfViews(), 2u);
        ASSERT_GT(navigation->runningSlides(), 0u);
        EXPECT_EQ(pictured(root), topCells) << "the top level slides out with its pictures";
        EXPECT_FALSE(root->get_enabled()) << "the page covered takes taps while it slides";
        settle();
        loop->advance(1000);
        auto page = gallery->grid().table();
        EXPECT_EQ(navigation->viewStack().back(), page);
        EXPECT_NE(page, root);
        if (depthOne) EXPECT_EQ(page, depthOne) << "the depth's grid made again";
        depthOne = page;
        ASSERT_TRUE(navigation->getCurrentViewController());
        EXPECT_EQ(navigation->getCurrentViewController()->get_title(), "Trips");
        EXPECT_EQ(cellTitle(1), "Trip");
        EXPECT_EQ(page->get_itemCount(), cells().size());
        const std::size_t folderCells = pictured(page);
        EXPECT_EQ(folderCells, cells().size());
        EXPECT_FALSE(root->get_visible()) << "the top level slid out of sight";
        EXPECT_EQ(root->get_itemCount(), 0u) << "its cells given back";
        EXPECT_TRUE(bar->get_visible());
        EXPECT_EQ(bar->get_navigationItem(), navigation);
        EXPECT_EQ(navigation->get_navigationBar(), bar);
        EXPECT_EQ(navigation->get_y(), bar->get_height()) << "the page under the bar";
        EXPECT_EQ(navigation->get_height(), height - bar->get_height());

        if (byBar) {
            // What its back button sends (the artwork and the press: the screen tests).
            ASSERT_EQ(bar->get_target(), gallery);
            gallery->takeMessage(
                std::make_shared<neb::NEBControlMessage>(ui::QKANavigationBar::SELECTOR_NAVIGATION_BACK, bar, false));
        } else {
            tapCell(0);
        }
        EXPECT_EQ(navigation->get_numberOfViews(), 1u);
        EXPECT_EQ(gallery->grid().table(), root);
        EXPECT_EQ(root->get_itemCount(), cells().size());
        EXPECT_EQ(pictured(page), folderCells) << "the folder's page slides out with its pictures";
        loop->advance(1000);
        EXPECT_TRUE(root->get_visible());
        EXPECT_TRUE(root->get_enabled());
        EXPECT_FALSE(page->get_superview()) << "the folder's page went at the end of its slide";
        EXPECT_EQ(page->get_itemCount(), 0u) << "its cells given back";
        EXPECT_EQ(cellTitle(2), "Trips");
        EXPECT_FALSE(bar->get_visible());
        EXPECT_EQ(navigation->get_y(), 0);
        EXPECT_EQ(navigation->get_height(), height);
    }
}

// Two windows on one account: this one opened the Trip, the other saves over it before this
// save starts or while it runs. The other window's version stays, this one goes beside it,
// the alert names both, and this window's next save goes to its own copy without a word.
TEST_F(GalleryBrowserTest, ASaveAfterAnotherWindowsSaveKeepsBoth) {
    const fs::path folder = fs::path(gallery::QKGallery::storeFolder()) / "Trips";
    const fs::path trip = folder / "Trip.kldx", copy = folder / "Trip1.kldx";
    const std::string theirs = "their layer", mine = "my layer", later = "my next layer";
    auto save = [&](const std::string& text, const std::function<void()>& meanwhile) {
        auto stream = gallery->startSaveModelStream(false, false, std::string("Beach"));
        ASSERT_FALSE(stream.isNull());
        if (meanwhile) meanwhile();
        const std::vector<std::uint8_t> bytes(text.begin(), text.end());
        EXPECT_TRUE(gallery->progressSaveModelStream(std::make_shared<aeris::ByteArray>(bytes), stream));
        EXPECT_TRUE(gallery->completeSaveModelStream(stream));
    };
    auto otherWindowSaves = [&] {
        editor::app::QKProjectFileSink other;
        ASSERT_TRUE(other.open(trip.string()));
        ASSERT_TRUE(other.append(std::span<const std::uint8_t>(
            reinterpret_cast<const std::uint8_t*>(theirs.data()), theirs.size())));
        ASSERT_TRUE(other.commit());
    };
    const auto& stack = gallery->get_containerView()->get_panelStack();
    for (const bool during : {false, true}) {
        SCOPED_TRACE(during ? "while this save runs" : "before this save");
        fs::remove(copy);
        gallery->openProjectAt(trip.string());
        if (!during) otherWindowSaves();
        save(mine, during ? std::function<void()>(otherWindowSaves) : nullptr);
        EXPECT_EQ(lumora::test::readWholeFile(trip), theirs);
        EXPECT_EQ(lumora::test::readWholeFile(copy), mine);
        ASSERT_FALSE(stack.empty());
        auto alert = std::dynamic_pointer_cast<ui::QKAlertPanelModule>(stack.back());
        ASSERT_TRUE(alert);
        auto text = std::dynamic_pointer_cast<neb::NEBText>(
            alert->get_refDispatcher()->getReference(aeris::Value(std::string("descriptionText"))));
        ASSERT_TRUE(text);
        EXPECT_EQ(text->get_text(),
                  "\"Trip\" was saved in another window after you opened it. Both are kept: your version is "
                  "\"Trip1\".");
        EXPECT_TRUE(alert->controlMessage(std::make_shared<neb::NEBControlMessage>("OKAlert", alert, false)));
        settle();
        const std::size_t panels = stack.size();
        save(later, nullptr);
        EXPECT_EQ(lumora::test::readWholeFile(copy), later);
        EXPECT_EQ(lumora::test::readWholeFile(trip), theirs);
        EXPECT_EQ(stack.size(), panels);
        gallery->applicationDidCloseEditor();
    }
}

// The open project's folder goes while its save is being written (another window, a
// deletion sync brings, a file manager): the save still lands, in the folder made again or,
// where a file took the folder's name, at the store's top level, and the alert says where.
TEST_F(GalleryBrowserTest, ASaveWhoseFolderGoesWhileItRunsLandsAndSaysWhere) {
    const fs::path store = gallery::QKGallery::storeFolder(), folder = store / "Trips";
    const std::string mine = "my layer";
    const struct {
        const char* what;
        bool duplicate;  // Duplicate's save of a copy beside the project, else Save
        std::function<void()> meanwhile;
        fs::path saved;
        const char* said;
    } rows[] = {
        {"the folder removed", false, [&] { fs::remove_all(folder); }, folder / "Trip.kldx",
         "The folder \"Trips\" was removed after you opened \"Trip\". It is made again, and your version is saved "
         "in it as \"Trip\"."},
        {"the folder of a copy removed", true, [&] { fs::remove_all(folder); }, folder / "Trip.kldx",
         "The folder \"Trips\" was removed after you opened \"Trip\". It is made again, and your version is saved "
         "in it as \"Trip\"."},
        {"a file in the folder's name", false,
         [&] {
             fs::remove_all(folder);
             std::ofstream(folder) << "a file in the folder's name";
         },
         store / "Trip.kldx",
         "The folder \"Trips\" was removed after you opened \"Trip\". Your version is saved at the top level of your "
         "projects as \"Trip\"."},
    };
    const auto& stack = gallery->get_containerView()->get_panelStack();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove_all(folder);
        fs::remove(store / "Trip.kldx");
        fs::create_directory(folder);
        writeProject(folder / "Trip.kldx", 0xFF30A050);
        gallery->openProjectAt((folder / "Trip.kldx").string());
        auto stream = gallery->startSaveModelStream(row.duplicate, false, std::string("Trip"));
        ASSERT_FALSE(stream.isNull());
        row.meanwhile();
        const std::vector<std::uint8_t> bytes(mine.begin(), mine.end());
        EXPECT_TRUE(gallery->progressSaveModelStream(std::make_shared<aeris::ByteArray>(bytes), stream));
        EXPECT_TRUE(gallery->completeSaveModelStream(stream));
        EXPECT_EQ(lumora::test::readWholeFile(row.saved), mine);
        ASSERT_FALSE(stack.empty());
        auto alert = std::dynamic_pointer_cast<ui::QKAlertPanelModule>(stack.back());
        ASSERT_TRUE(alert);
        auto text = std::dynamic_pointer_cast<neb::NEBText>(
            alert->get_refDispatcher()->getReference(aeris::Value(std::string("descriptionText"))));
        ASSERT_TRUE(text);
        EXPECT_EQ(text->get_text(), row.said);
        EXPECT_TRUE(alert->controlMessage(std::make_shared<neb::NEBControlMessage>("OKAlert", alert, false)));
        settle();
        gallery->applicationDidCloseEditor();
    }
    fs::remove(folder);
}

// A new project's name, free when its save began, taken by another window's save before
// this one ends: that file stays, this one takes the next free name, without an alert.
TEST_F(GalleryBrowserTest, ANewProjectWhoseNameAnotherWindowTookMeanwhileTakesTheNext) {
    gallery->applicationDidCloseEditor();
    const fs::path folder = gallery::QKGallery::storeFolder();
    const std::string theirs = "their layer", mine = "my layer";
    const auto& stack = gallery->get_containerView()->get_panelStack();
    const std::size_t panels = stack.size();
    ASSERT_FALSE(fs::exists(folder / "Harbour.kldx"));
    auto stream = gallery->startSaveModelStream(false, false, std::string("Harbour"));
    ASSERT_FALSE(stream.isNull());
    editor::app::QKProjectFileSink other;
    ASSERT_TRUE(other.open((folder / "Harbour.kldx").string()));
    ASSERT_TRUE(other.append(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(theirs.data()), theirs.size())));
    ASSERT_TRUE(other.commit());
    const std::vector<std::uint8_t> bytes(mine.begin(), mine.end());
    EXPECT_TRUE(gallery->progressSaveModelStream(std::make_shared<aeris::ByteArray>(bytes), stream));
    EXPECT_TRUE(gallery->completeSaveModelStream(stream));
    EXPECT_EQ(lumora::test::readWholeFile(folder / "Harbour.kldx"), theirs);
    EXPECT_EQ(lumora::test::readWholeFile(folder / "Harbour1.kldx"), mine);
    settle();
    EXPECT_EQ(stack.size(), panels);
}

// A project arriving in the level on show: the cells after its place slide one slot on
// (mid-way between the two on the clock), keeping what they show, then the new cell grows
// in around its middle; a level of one item, or another level meanwhile, has no slide.
TEST_F(GalleryBrowserTest, AnArrivingProjectHasTheCellsAfterItsPlaceMakeRoom) {
    auto& grid = gallery->grid();
    auto table = grid.table();
    ASSERT_EQ(cells().size(), 3u);
    std::vector<aeris::Point> before;
    for (int slot = 0; slot < 3; ++slot) before.push_back(*table->getPositionForIndex(slot));
    const double step = before[1].x - before[0].x;
    ASSERT_GT(step, 0) << "the three cells share a row";
    const auto node = [&](std::size_t index) {
        // The title's parent is the cell's representation, on the grid's node.
        auto title = grid.stateSprite(index, gallery::QKGalleryGrid::STATE_TITLE);
        auto representation = title ? title->get_parent() : nullptr;
        return representation ? representation->get_parent() : nullptr;
    };
    const fs::path arrived = fs::path(gallery::QKGallery::storeFolder()) / "Arrived.kldx";
    writeProject(arrived, 0xFF30A050);
    const std::string first = cellTitle(0);
    gallery->refresh();
    ASSERT_EQ(cellTitle(0), "Arrived") << "the newest first";
    ASSERT_EQ(cellTitle(1), first);
    EXPECT_EQ(grid.arriving(), std::optional<std::size_t>(0));
    EXPECT_TRUE(grid.shownStates(0).empty()) << "set up once the others made room";
    EXPECT_FALSE(grid.shownStates(1).empty()) << "a sliding cell keeps what it shows";
    loop->advance(120);
    for (int slot = 1; slot < 4; ++slot) {
        const double x = table->getPositionForIndex(slot)->x, from = before[std::size_t(slot - 1)].x;
        EXPECT_GT(x, from) << slot;
        EXPECT_LT(x, from + step) << slot;
    }
    for (int turn = 0; turn < 100 && grid.arriving(); ++turn) loop->advance(20);
    ASSERT_FALSE(grid.arriving());
    ASSERT_TRUE(node(0));
    EXPECT_LT(node(0)->get_scaleX(), 1) << "growing in";
    for (int turn = 0; turn < 100 && node(0)->get_scaleX() < 1; ++turn) loop->advance(20);
    settle();
    EXPECT_EQ(node(0)->get_scaleX(), 1);
    EXPECT_EQ(node(0)->get_alpha(), 1);
    EXPECT_EQ(middleOf(0, gallery::QKGalleryGrid::STATE_THUMBNAIL), 0xFF30A050u);
    for (int slot = 0; slot < 3; ++slot) EXPECT_EQ(table->getPositionForIndex(slot)->x, before[std::size_t(slot)].x) << slot;
    EXPECT_EQ(table->getPositionForIndex(3)->x, before[2].x + step);

    // Another level while the cells make room: the insertion's later steps are dropped.
    writeProject(fs::path(gallery::QKGallery::storeFolder()) / "Late.kldx", 0xFF2060C0);
    gallery->refresh();
    ASSERT_EQ(cellTitle(0), "Late");
    EXPECT_TRUE(grid.arriving());
    tapCell(cells().size() - 1);
    EXPECT_EQ(gallery->resourceHandler().getCurrentFolder(), "/Trips");
    loop->advance(1000);
    EXPECT_FALSE(grid.arriving());
    EXPECT_EQ(cellTitle(1), "Trip");

    // One item in the level: the new cell grows in at once.
    writeProject(fs::path(gallery::QKGallery::storeFolder()) / "Trips" / "Another.kldx", 0xFF2060C0);
    gallery->refresh();
    ASSERT_EQ(cells().size(), 3u);
    EXPECT_FALSE(grid.arriving());
    const std::size_t another = cellTitle(1) == "Another" ? 1 : 2;
    ASSERT_TRUE(node(another));
    EXPECT_LT(node(another)->get_scaleX(), 1);

    // Another client's project on its way down: dimmed once grown in, not at full opacity.
    auto started = std::make_shared<neb::NEBControlMessage>(media::QKSyncEngine::SELECTOR_FILE_STARTED, nullptr, false);
    started->set_data(aeris::Value::map({{"syncFile", aeris::Value(std::make_shared<media::QKSyncFile>("/Trips/Coming.kldx"))}}));
    gallery->syncMessage(started);
    ASSERT_EQ(cells().size(), 4u);
    std::size_t coming = 0;
    while (coming < cells().size() && cellTitle(coming) != "Coming") ++coming;
    ASSERT_LT(coming, cells().size());
    for (int turn = 0; turn < 100 && (grid.arriving() || !node(coming) || node(coming)->get_scaleX() < 1); ++turn)
        loop->advance(20);
    loop->advance(100);
    ASSERT_TRUE(node(coming));
    EXPECT_LT(cells()[coming].alpha, 1);
    EXPECT_EQ(node(coming)->get_alpha(), cells()[coming].alpha);
    // Come down, it is enabled with its thumbnail.
    writeProject(fs::path(gallery::QKGallery::storeFolder()) / "Trips" / "Coming.kldx", 0xFF30A050);
    auto completed = std::make_shared<neb::NEBControlMessage>(media::QKSyncEngine::SELECTOR_FILE_COMPLETED, nullptr, false);
    completed->set_data(started->get_data());
    gallery->syncMessage(completed);
    settle();
    ASSERT_EQ(cellTitle(coming), "Coming");
    EXPECT_EQ(cells()[coming].alpha, 1);
    EXPECT_EQ(middleOf(coming, gallery::QKGalleryGrid::STATE_THUMBNAIL), 0xFF30A050u);
}

// Another client's change of a listed project: its cell reads the new thumbnail without
// the level being listed again.
TEST_F(GalleryBrowserTest, AnUpdatedProjectShowsItsNewThumbnail) {
    const std::size_t beach = cellTitle(0) == "Beach" ? 0 : 1;
    ASSERT_EQ(middleOf(beach, gallery::QKGalleryGrid::STATE_THUMBNAIL), 0xFF2060C0u);
    writeProject(fs::path(gallery::QKGallery::storeFolder()) / "Beach.kldx", 0xFF30A050);
    auto updated = std::make_shared<neb::NEBControlMessage>(media::QKSyncEngine::SELECTOR_FILE_UPDATED, nullptr, false);
    updated->set_data(aeris::Value::map({{"syncFile", aeris::Value(std::make_shared<media::QKSyncFile>("/Beach.kldx"))}}));
    gallery->syncMessage(updated);
    settle();
    EXPECT_EQ(middleOf(beach, gallery::QKGalleryGrid::STATE_THUMBNAIL), 0xFF30A050u);
}

TEST_F(GalleryBrowserTest, AVanishedFolderIsAnAlertAndTheLevelStays) {
    fs::remove_all(fs::path(gallery::QKGallery::storeFolder()) / "Trips");
    tapCell(2);
    const auto& stack = gallery->get_containerView()->get_panelStack();
    ASSERT_FALSE(stack.empty());
    EXPECT_TRUE(std::dynamic_pointer_cast<ui::QKAlertPanelModule>(stack.back()));
    EXPECT_EQ(gallery->resourceHandler().getCurrentFolder(), "/");
    EXPECT_TRUE(gallery->resourceHandler().isHistoryRoot());
}

// The new-document panel over the screen, with the keypad its fields open; the screen's
// size set as the window layer reports it.
class GalleryNewDocumentTest : public GalleryBrowserTest {
protected:
    GalleryNewDocumentTest() {
        for (const char* file : {"gallery-newdocument.xml", "keypad.xml"}) {
            std::ifstream in(lumora::test::sourceDir() / "resource" / "ui" / file);
            std::stringstream text;
            text << in.rdbuf();
            neb::NEBResource::loadResource(aeris::XML::parse(text.str()));
        }
        screenIs(1024, 768);
        // The keypad reads the locale's decimal separator.
        if (auto locale = neb::NEBLocale::get_instance()) locale->setupFormatter();
    }
    ~GalleryNewDocumentTest() override { aeris::Screen::forget(); }
    static void screenIs(double width, double height) {
        aeris::Screen::setMainScreen(aeris::Rectangle(0, 0, width, height), aeris::Rectangle(0, 0, width, height));
    }
    std::shared_ptr<neb::NEBTextField> side(const char* name) {
        auto panel = gallery->newDocumentModule();
        auto refs = panel ? panel->get_refDispatcher() : nullptr;
        return refs ? std::dynamic_pointer_cast<neb::NEBTextField>(refs->getReference(aeris::Value(name))) : nullptr;
    }
    std::size_t panels() { return gallery->get_containerView()->get_panelStack().size(); }
    // The answer's blank document as width x height, or nothing when none came.
    std::optional<std::pair<int, int>> answered() {
        if (answers->get_state() != gallery::QKGallery::STATE_IMAGE_SELECTED) return std::nullopt;
        auto bitmap = bystander->data.get("bitmapData").asObject<aeris::BitmapData>();
        if (!bitmap) return std::nullopt;
        EXPECT_EQ(bitmap->getPixel32(0, 0), 0xFFFFFFFFu);
        EXPECT_EQ(bitmap->getPixel32(bitmap->width() - 1, bitmap->height() - 1), 0xFFFFFFFFu);
        EXPECT_TRUE(bystander->data.get("isBlankDocument").asBool());
        return std::pair{bitmap->width(), bitmap->height()};
    }
    void edited(const char* name) {
        auto message = std::make_shared<neb::NEBControlMessage>(name, side(name == std::string("newDocumentWidth") ? "widthText" : "heightText"), false);
        gallery->controlMessage(message);
    }
};

// New opens the centred panel once, prefilled from the screen; the fields' edits keep the
// sides within 10 and 4096, text that is no number stays and makes nothing on OK; OK makes
// the blank document of the typed size and closes the panel.
TEST_F(GalleryNewDocumentTest, TheTypedSizeIsTheNewDocumentsSize) {
    const struct {
        double screenWidth, screenHeight;
        const char* width;  // typed, or null for the prefill
        const char* height;
        const char* widthShown;  // after the edits
        const char* heightShown;
        std::optional<std::pair<int, int>> made;
    } cases[] = {
        {1920, 1080, nullptr, nullptr, "1920", "1080", std::pair{1920, 1080}},
        {768, 1024, nullptr, nullptr, "1024", "768", std::pair{1024, 768}},
        {5000, 12, nullptr, nullptr, "4096", "12", std::pair{4096, 12}},
        {640, 480, "5000", "3", "4096", "10", std::pair{4096, 10}},
        {640, 480, "10", "4096", "10", "4096", std::pair{10, 4096}},
        {640, 480, "0", "64", "10", "64", std::pair{10, 64}},
        {640, 480, "abc", "20", "abc", "20", std::nullopt},
        {640, 480, "800", "", "800", "", std::nullopt},
        {640, 480, "-5", "600", "-5", "600", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.screenWidth) + " " + (c.width ? c.width : "prefill"));
        screenIs(c.screenWidth, c.screenHeight);
        answers->set_state("None");
        tap("galleryNewButton");
        ASSERT_TRUE(gallery->newDocumentModule());
        EXPECT_EQ(gallery->newDocumentModule()->get_id(), gallery::QKGallery::NEW_DOCUMENT_PANEL_ID);
        tap("galleryNewButton");
        EXPECT_EQ(panels(), 1u) << "a second New while the panel is open";
        if (c.width) {
            side("widthText")->set_text(c.width);
            edited("newDocumentWidth");
            side("heightText")->set_text(c.height);
            edited("newDocumentHeight");
        }
        EXPECT_EQ(side("widthText")->get_text(), c.widthShown);
        EXPECT_EQ(side("heightText")->get_text(), c.heightShown);
        tap("galleryNewDocumentOk");
        EXPECT_EQ(answered(), c.made);
        if (c.made) {
            EXPECT_EQ(panels(), 0u);
            EXPECT_FALSE(gallery->newDocumentModule());
        } else {
            EXPECT_EQ(panels(), 1u) << "the panel stays for the side to be corrected";
            tap("galleryNewDocumentCancel");
        }
        loop->advance(500);
    }
}

// Cancel, and any other closing of the panel, make nothing; New opens it again afterwards.
TEST_F(GalleryNewDocumentTest, CancelOrAnotherClosingMakesNothing) {
    for (bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "Cancel" : "closed by the container");
        answers->set_state("None");
        tap("galleryNewButton");
        ASSERT_TRUE(gallery->newDocumentModule());
        if (cancel) {
            tap("galleryNewDocumentCancel");
        } else {
            gallery->get_containerView()->closePanel(gallery->newDocumentModule());
            loop->advance(500);
        }
        EXPECT_EQ(panels(), 0u);
        EXPECT_FALSE(gallery->newDocumentModule());
        EXPECT_EQ(answers->get_state(), "None");
        loop->advance(500);
    }
    tap("galleryNewButton");
    EXPECT_TRUE(gallery->newDocumentModule()) << "the panel opens again";
}

// The sides typed on the keypad a field opens: the keypad closes over the panel, which
// stays; a side typed past the limit is put back when the keypad closes.
TEST_F(GalleryNewDocumentTest, SidesTypedOnTheKeypadKeepThePanel) {
    tap("galleryNewButton");
    auto panel = gallery->newDocumentModule();
    ASSERT_TRUE(panel);
    auto type = [&](const char* name, std::vector<std::string> keys) {
        auto field = std::dynamic_pointer_cast<ui::QKNumberField>(side(name));
        ASSERT_TRUE(field) << name;
        field->endMouseTracking({}, {}, {}, nullptr);
        ASSERT_EQ(panels(), 2u) << "the keypad over the panel";
        auto keypad = gallery->get_containerView()->get_panelStack().back();
        keys.push_back(ui::QKNumberKeys::KEY_CLOSE);
        for (const auto& key : keys) {
            auto button = std::dynamic_pointer_cast<neb::NEBButtonBase>(keypad->get_view()->findViewByID(key));
            ASSERT_TRUE(button) << key;
            button->buttonClicked();
        }
        loop->advance(500);
        EXPECT_EQ(panels(), 1u);
        EXPECT_EQ(gallery->newDocumentModule(), panel);
    };
    type("widthText", {"Key8", "Key0", "Key0"});
    type("heightText", {"Key9", "Key9", "Key9", "Key9", "Key9"});
    EXPECT_EQ(side("widthText")->get_text(), "800");
    EXPECT_EQ(side("heightText")->get_text(), "4096");
    tap("galleryNewDocumentOk");
    EXPECT_EQ(answered(), (std::pair{800, 4096}));
}

// While the keyboard is up the grid is off the screen; it comes back when it went down,
// once however often told.
TEST_F(GalleryBrowserTest, TheGridMakesWayForTheKeyboard) {
    auto table = gallery->grid().table();
    auto parent = table->get_superview();
    ASSERT_TRUE(parent);
    gallery->keyboardComingUp();
    EXPECT_FALSE(table->get_superview());
    gallery->keyboardComingUp();
    gallery->keyboardWentDown();
    EXPECT_EQ(table->get_superview(), parent);
    gallery->keyboardWentDown();
    EXPECT_EQ(std::count(parent->get_subviews().begin(), parent->get_subviews().end(), table), 1);
    EXPECT_EQ(gallery->navigationView()->get_numberOfViews(), 1u) << "back among the pages, not one more";
    auto picture = std::make_shared<aeris::Bitmap>(std::make_shared<aeris::BitmapData>(30, 20, true, 0xFF00FF00));
    auto image = gallery::QKGallery::createImage(picture);
    EXPECT_EQ(image->get_width(), 200);
    EXPECT_EQ(image->get_height(), 200);
    EXPECT_FALSE(image->get_showLoading());
    EXPECT_EQ(image->get_transitionMode(), ui::QKImage::TRANSITION_MODE_ALPHA);
}

// Forty projects reach below the screen: the grid sets up only the cells in view, the
// wheel brings the last row up (never past it), the cells that come into view are set up;
// a folder entered starts at its top.
TEST_F(GalleryBrowserTest, AListLongerThanTheScreenScrollsToItsEnd) {
    for (int i = 0; i < 40; ++i)
        std::ofstream(fs::path(gallery::QKGallery::storeFolder()) / ("P" + std::to_string(i) + ".kldx")) << "x";
    gallery->refresh();
    auto& grid = gallery->grid();
    // The thumbnails of the cells in view are read one at a time, the others not at all.
    const std::size_t waiting = grid.waitingThumbnails();
    EXPECT_EQ(waiting, std::size_t(6 * 4)) << "four rows of six begun in view (the import bar sits below the grid)";
    loop->advance(1);
    EXPECT_EQ(grid.waitingThumbnails(), waiting - 1);
    // Read off the main thread: under way, or answered already where the reader refused the
    // file at once (its thread may finish within the turn).
    const std::vector<std::string> read{gallery::QKGalleryGrid::STATE_THUMBNAIL, gallery::QKGalleryGrid::STATE_TITLE};
    EXPECT_TRUE(grid.isConverting() || grid.shownStates(0) == read) << "the first one is not being read";
    for (int i = 0; i < 2000 && grid.isConverting(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        loop->advance(0);
    }
    EXPECT_EQ(grid.shownStates(0), read);
    EXPECT_EQ(grid.shownStates(1), std::vector<std::string>{gallery::QKGalleryGrid::STATE_TITLE});
    ASSERT_EQ(cells().size(), 43u);
    ASSERT_EQ(cellTitle(42), "Trips");
    const double shown = grid.table()->get_height();
    EXPECT_GT(grid.cellMiddle(42)->y, shown);
    EXPECT_TRUE(grid.shownStates(42).empty()) << "a cell out of view is not set up";
    for (int i = 0; i < 40; ++i) grid.table()->mouseWheel(aeris::Point(0, 0), 0, -1);
    // The last row is inside the grid, at its bottom.
    const double bottom = grid.cellMiddle(42)->y + gallery::QKGalleryGrid::ITEM_HEIGHT / 2;
    EXPECT_LE(bottom, shown);
    EXPECT_GE(bottom, shown - (gallery::QKGalleryGrid::ITEM_HEIGHT + gallery::QKGalleryGrid::ITEM_SPACE));
    EXPECT_EQ(grid.shownStates(42),
              (std::vector<std::string>{gallery::QKGalleryGrid::STATE_FOLDER, gallery::QKGalleryGrid::STATE_TITLE}));
    // A tap drops the thumbnails still waiting: the folder's level waits for its own one.
    EXPECT_GT(grid.waitingThumbnails(), 1u);
    tapCell(42);
    EXPECT_EQ(grid.waitingThumbnails(), 1u);
    EXPECT_EQ(gallery->resourceHandler().getCurrentFolder(), "/Trips");
    EXPECT_EQ(grid.table()->get_scrollOffset().y, 0);
    // Nothing to scroll in the folder.
    grid.table()->mouseWheel(aeris::Point(0, 0), 0, -30);
    EXPECT_EQ(grid.table()->get_scrollOffset().y, 0);
}

// The orientation table on a 3 x 2 picture whose pixels are numbered 1 to 6 row by row.
TEST(QKGalleryOrientation, EachOrientationShowsThePictureUpright) {
    auto picture = std::make_shared<aeris::BitmapData>(3, 2, true, 0);
    for (int i = 0; i < 6; ++i) picture->setPixel32(i % 3, i / 3, 0xFF000000u | std::uint32_t(i + 1));
    const struct {
        int orientation;
        int width;
        std::vector<std::uint32_t> shown;
    } cases[] = {{1, 3, {1, 2, 3, 4, 5, 6}}, {2, 3, {3, 2, 1, 6, 5, 4}}, {3, 3, {6, 5, 4, 3, 2, 1}},
                 {4, 3, {4, 5, 6, 1, 2, 3}}, {5, 2, {1, 4, 2, 5, 3, 6}}, {6, 2, {4, 1, 5, 2, 6, 3}},
                 {7, 2, {6, 3, 5, 2, 4, 1}}, {8, 2, {3, 6, 2, 5, 1, 4}}, {9, 3, {1, 2, 3, 4, 5, 6}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.orientation);
        auto shown = gallery::QKGallery::orientBitmap(picture, c.orientation);
        ASSERT_EQ(shown->width(), c.width);
        std::vector<std::uint32_t> pixels;
        for (int y = 0; y < shown->height(); ++y)
            for (int x = 0; x < shown->width(); ++x) pixels.push_back(shown->getPixel32(x, y) & 0xFFFFFF);
        EXPECT_EQ(pixels, c.shown);
    }
}

// A photo whose EXIF (written by exiftool) says "turn 90 degrees clockwise" opens upright:
// its left half (red) on top.
TEST_F(GalleryBrowserTest, APhotoOpensAsItsOrientationSays) {
    const auto exiftool = lumora::test::findProgram("exiftool");
    if (!exiftool) GTEST_SKIP() << "exiftool is not installed (scripts/setup)";
    auto stored = std::make_shared<aeris::BitmapData>(64, 32, false, 0xFF2040C0);
    stored->fillRect(aeris::Rectangle(0, 0, 32, 32), 0xFFC02020);
    auto jpeg = utils::QKJPEGEncoder(95).encode(stored);
    const fs::path photo = storage.path() / "turned.jpg";
    std::ofstream(photo, std::ios::binary).write(reinterpret_cast<const char*>(jpeg->data()), std::streamsize(jpeg->length()));
    ASSERT_TRUE(lumora::test::runAndWait({*exiftool, "-q", "-n", "-Orientation=6", "-overwrite_original", photo.string()}));
    gallery->loadImageFromURL("file://" + photo.string());
    ASSERT_TRUE(lumora::test::pumpUntil(*loop.loop(), [&] { return !gallery->isReading(); }));
    ASSERT_EQ(answers->get_state(), gallery::QKGallery::STATE_IMAGE_SELECTED);
    auto shown = bystander->data.get("bitmapData").asObject<aeris::BitmapData>();
    ASSERT_TRUE(shown);
    ASSERT_EQ(shown->width(), 32);
    ASSERT_EQ(shown->height(), 64);
    auto near = [](std::uint32_t argb, std::uint32_t want) {
        for (int shift : {0, 8, 16})
            if (std::abs(int((argb >> shift) & 0xFF) - int((want >> shift) & 0xFF)) > 24) return false;
        return true;
    };
    EXPECT_TRUE(near(shown->getPixel32(16, 12), 0xC02020)) << std::hex << shown->getPixel32(16, 12);
    EXPECT_TRUE(near(shown->getPixel32(16, 52), 0x2040C0)) << std::hex << shown->getPixel32(16, 52);
}

// The commands other screens send, and what the application is answered.
// The storage account's buttons show only with a storage server; a new account whose
// service cannot be reached ends in the screen's alert.
// Either way the top bar's buttons fill it from edge to edge, the same space between each
// (no hole where a removed control was), the account buttons one above the other.
TEST_F(GalleryBrowserTest, TheAccountButtonsNeedAStorageServer) {
    EXPECT_FALSE(button("galleryAccountNewButton"));
    EXPECT_FALSE(button("galleryAccountDeleteButton"));
    auto expectSpread = [this](std::vector<std::vector<const char*>> columns) {
        std::vector<std::pair<double, double>> spans;
        for (const auto& column : columns) {
            const auto first = button(column.front());
            ASSERT_TRUE(first) << column.front();
            for (const char* id : column) {
                EXPECT_EQ(button(id)->get_x(), first->get_x()) << id;
                EXPECT_GE(button(id)->get_y(), 0) << id;
                EXPECT_LE(button(id)->get_y() + button(id)->get_height(), 50) << id;
            }
            spans.emplace_back(first->get_x(), first->get_x() + first->get_width());
        }
        EXPECT_EQ(spans.front().first, 8) << "the left margin";
        // The bar as wide as the screen.
        auto topBar =
            std::dynamic_pointer_cast<neb::NEBView>(gallery->get_containerView()->findViewByID("galleryTopBar"));
        ASSERT_TRUE(topBar);
        EXPECT_EQ(topBar->get_width(), gallery->get_containerView()->get_width());
        EXPECT_NEAR(spans.back().second, topBar->get_width() - 8, 1) << "the right margin";
        const double gap = spans[1].first - spans[0].second;
        EXPECT_GT(gap, 4);
        for (std::size_t i = 1; i < spans.size(); ++i) EXPECT_NEAR(spans[i].first - spans[i - 1].second, gap, 1) << i;
    };
    const std::vector<std::vector<const char*>> bar{{"galleryExportButton"}, {"galleryNewButton"}, {"galleryOpenImageButton"},
                                                    {"galleryOpenProjectButton"}, {"galleryCloudButton"}};
    expectSpread(bar);

    neb::NEBBorealisClasses::define();
    std::ifstream in(lumora::test::sourceDir() / "resource/ui/cloudaccount.xml");
    std::stringstream text;
    text << in.rdbuf();
    neb::NEBResource::loadResource(aeris::XML::parse(text.str()));
    neb::NEBBorealisCore::setServerSetting("https://localhost:1/api");
    gallery->setupStorageAccount();
    EXPECT_TRUE(button("galleryAccountNewButton")->get_visible());
    EXPECT_TRUE(button("galleryAccountDeleteButton")->get_visible());
    auto withAccount = bar;
    withAccount.push_back({"galleryAccountNewButton", "galleryAccountDeleteButton"});
    expectSpread(withAccount);
    tap("galleryAccountNewButton");
    const auto& stack = gallery->get_containerView()->get_panelStack();
    EXPECT_TRUE(lumora::test::pumpUntil(*loop.loop(), [&] {
        return !stack.empty() && std::dynamic_pointer_cast<ui::QKAlertPanelModule>(stack.back());
    }));
    neb::NEBBorealisCore::setServerSetting("");
    gallery->setupStorageAccount();
    EXPECT_FALSE(button("galleryAccountNewButton")->get_visible());
    expectSpread(bar);
}

TEST_F(GalleryBrowserTest, CommandsAnswerTheApplicationOrMoveThroughTheLevels) {
    auto send = [this](const char* selector, const aeris::Value& data = aeris::Value::map()) {
        auto message = std::make_shared<neb::NEBControlMessage>(selector, bystander, false);
        message->set_data(data);
        answers->set_state("None");
        return gallery->controlMessage(message);
    };
    {
        std::ifstream in(lumora::test::sourceDir() / "resource/ui/gallery-newdocument.xml");
        std::stringstream text;
        text << in.rdbuf();
        neb::NEBResource::loadResource(aeris::XML::parse(text.str()));
    }
    auto field = [this](const char* name) {
        auto panel = gallery->newDocumentModule();
        auto refs = panel ? panel->get_refDispatcher() : nullptr;
        return refs ? std::dynamic_pointer_cast<neb::NEBTextField>(refs->getReference(aeris::Value(name))) : nullptr;
    };
    EXPECT_TRUE(send("newDocumentOk"));
    EXPECT_EQ(answers->get_state(), "None") << "OK without the panel";
    EXPECT_TRUE(send("newDocumentWorkflow"));
    ASSERT_TRUE(field("widthText"));
    field("widthText")->set_text("3");
    EXPECT_TRUE(send("newDocumentWidth"));
    EXPECT_EQ(field("widthText")->get_text(), "10");
    EXPECT_TRUE(send("newDocumentCancel"));

    // Both selectors open the panel, whose OK answers the application.
    for (const char* selector : {"newDocumentWorkflow", "newBlankImage"}) {
        SCOPED_TRACE(selector);
        EXPECT_TRUE(send(selector));
        EXPECT_EQ(answers->get_state(), "None");
        ASSERT_TRUE(field("heightText"));
        field("widthText")->set_text("10");
        field("heightText")->set_text("20");
        EXPECT_TRUE(send("newDocumentOk"));
        EXPECT_EQ(answers->get_state(), gallery::QKGallery::STATE_IMAGE_SELECTED);
        auto bitmap = bystander->data.get("bitmapData").asObject<aeris::BitmapData>();
        ASSERT_TRUE(bitmap);
        EXPECT_EQ(bitmap->width(), 10);
        EXPECT_EQ(bitmap->height(), 20);
        EXPECT_EQ(bitmap->getPixel32(0, 0), 0xFFFFFFFFu);
    }

    auto picture = std::make_shared<aeris::BitmapData>(4, 4, true, 0xFF102030);
    EXPECT_TRUE(send("QKMediaHandlerImageLoaded", aeris::Value::map({{"bitmapData", aeris::Value(picture)}})));
    EXPECT_EQ(answers->get_state(), gallery::QKGallery::STATE_IMAGE_SELECTED);
    EXPECT_FALSE(bystander->data.get("isBlankDocument").asBool());
    auto bytes = std::make_shared<aeris::ByteArray>(std::vector<std::uint8_t>{1, 2});
    EXPECT_TRUE(send("QKGalleryOpenFromByteArray", aeris::Value::map({{"byteArray", aeris::Value(bytes)}})));
    EXPECT_EQ(answers->get_state(), gallery::QKGallery::STATE_BYTEARRAY_SELECTED);
    EXPECT_EQ(gallery->get_currentProjectPath(), "");
    // Without what it needs a command answers nothing.
    EXPECT_TRUE(send("QKGalleryOpenFromByteArray"));
    EXPECT_EQ(answers->get_state(), "None");

    fs::create_directory(fs::path(gallery::QKGallery::storeFolder()) / "Trips" / "Inner");
    tapCell(2);
    // Back, Trip, Inner.
    tapCell(2);
    ASSERT_EQ(gallery->resourceHandler().getCurrentFolder(), "/Trips/Inner");
    EXPECT_TRUE(send("updatePath1", aeris::Value::map({{"index", 2}})));
    EXPECT_EQ(gallery->resourceHandler().getCurrentFolder(), "/");
    tapCell(2);
    EXPECT_TRUE(send("QKANavigationBack"));
    EXPECT_EQ(gallery->resourceHandler().getCurrentFolder(), "/");
    EXPECT_TRUE(send("QKANavigationBack"));
    EXPECT_EQ(gallery->resourceHandler().history().size(), 1u);
}

// The replies of files read for the gallery: a project opens, a picture opens as a new
// document, anything else is an alert and opens nothing.
TEST_F(GalleryBrowserTest, RepliesOfFilesReadOpenWhatTheyHold) {
    const fs::path project = storage.path() / "Read.kldx";
    writeProject(project, 0xFF2060C0);
    std::ifstream in(project, std::ios::binary);
    const std::string projectBytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto picture = std::make_shared<aeris::BitmapData>(6, 4, false, 0xFF30A050);
    auto jpeg = utils::QKJPEGEncoder(90).encode(picture);
    const std::string jpegBytes(reinterpret_cast<const char*>(jpeg->data()), jpeg->length());
    const struct {
        const char* selector;
        const char* state;
        std::string bytes;
        const char* answered;
        bool alert;
    } cases[] = {
        {"openFile", neb::NEBFile::STATE_COMPLETE, projectBytes, gallery::QKGallery::STATE_BYTEARRAY_SELECTED, false},
        {"openFile", neb::NEBFile::STATE_COMPLETE, jpegBytes, "None", true},
        {"openFile", neb::NEBFile::STATE_PROGRESS, projectBytes, "None", false},
        {"openFile", neb::NEBFile::STATE_ERROR, "", "None", false},
        {"loadFile", neb::NEBFile::STATE_COMPLETE, jpegBytes, gallery::QKGallery::STATE_IMAGE_SELECTED, false},
        {"loadFile", neb::NEBFile::STATE_COMPLETE, projectBytes, "None", true},
        {"loadFile", neb::NEBFile::STATE_COMPLETE, "GIF89a", "None", true},
    };
    auto local = QKApplication::getLocalFilesystem();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.selector) + " " + c.state + " " + std::to_string(c.bytes.size()));
        gallery->get_containerView()->forceCloseChildren(nullptr);
        loop->advance(2000);
        answers->set_state("None");
        auto file = local->getNewFileObject();
        file->set_pathname(local->fromNativePath((storage.path() / "read.bin").string()));
        file->set_filedata(std::make_shared<aeris::ByteArray>(
            std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size())));
        auto reply = std::make_shared<neb::NEBStateMessage>(c.selector, gallery, c.state);
        reply->set_sender(file);
        EXPECT_TRUE(gallery->stateMessage(reply));
        EXPECT_EQ(answers->get_state(), c.answered);
        const auto& stack = gallery->get_containerView()->get_panelStack();
        EXPECT_EQ(!stack.empty() && std::dynamic_pointer_cast<ui::QKAlertPanelModule>(stack.back()), c.alert);
    }
    EXPECT_EQ(bystander->data.get("bitmapData").asObject<aeris::BitmapData>()->width(), 6);
    EXPECT_FALSE(gallery->stateMessage(std::make_shared<neb::NEBStateMessage>("someoneElses", gallery, "None")));
}

// A project handed over opens from its file, as a tap on its cell does: the answer is its
// path, not a copy of its bytes (which stood beside the decoded layers: 2.6 times the memory
// of the tap). A file that is no project, or none at all, is an alert and opens nothing.
TEST_F(GalleryBrowserTest, AHandedOverProjectOpensFromItsPath) {
    const fs::path project = storage.path() / "Handed.kldx";
    writeProject(project, 0xFF2060C0);
    const fs::path picture = storage.path() / "Handed.png";
    { std::ofstream(picture, std::ios::binary) << "\x89PNG\r\n\x1A\n"; }
    const struct {
        fs::path path;
        const char* answered;
        bool alert;
        const char* says;  // the alert's text, which names the file
    } cases[] = {
        {project, gallery::QKGallery::STATE_PROJECT_PATH_SELECTED, false, ""},
        {picture, "None", true, "\"Handed.png\": Make sure this is a valid file."},
        {storage.path() / "Missing.kldx", "None", true, "\"Missing.kldx\": No file or folder of that name."},
    };
    auto local = QKApplication::getLocalFilesystem();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        gallery->get_containerView()->forceCloseChildren(nullptr);
        loop->advance(2000);
        answers->set_state("None");
        auto file = local->getNewFileObject();
        file->set_pathname(local->fromNativePath(c.path.string()));
        file->set_isDirectory(false);
        gallery->loadFile(file);
        EXPECT_EQ(answers->get_state(), c.answered);
        if (!c.alert) EXPECT_EQ(bystander->data.get("path").stringOr(), c.path.string());
        const auto& stack = gallery->get_containerView()->get_panelStack();
        auto alert = stack.empty() ? nullptr : std::dynamic_pointer_cast<ui::QKAlertPanelModule>(stack.back());
        EXPECT_EQ(bool(alert), c.alert);
        if (alert) {
            auto text = std::dynamic_pointer_cast<neb::NEBText>(
                alert->get_refDispatcher()->getReference(aeris::Value(std::string("descriptionText"))));
            EXPECT_EQ(text ? text->get_text() : "(no text)", c.says);
        }
    }
    EXPECT_EQ(gallery->getCurrentItemTitle(false), "Handed") << "the project's name, for its next save";
}

// A multi-file operation of the screen whose second file fails: the first went, the level
// is listed again and an alert names the one that failed.
TEST_F(GalleryBrowserTest, AFailedFileOfAnOperationIsAnAlert) {
    const auto items = gallery->resourceHandler().getFilesForNode();
    ASSERT_GE(items.size(), 2u);
    std::vector<std::string> ran;
    gallery::QKGalleryFileSteps::Operation operation;
    operation.run = [&](const std::shared_ptr<gallery::QKGalleryItem>& item,
                        std::function<void(const std::string&)> done) {
        ran.push_back(item->name);
        done(ran.size() == 2 ? "refused" : "");
    };
    gallery->runFileOperation(gallery::QKGalleryFileSteps::DELETE, {items[0], items[1]}, std::move(operation));
    for (int i = 0; i < 30; ++i) loop->advance(100);
    EXPECT_EQ(ran.size(), 2u);
    const auto& stack = gallery->get_containerView()->get_panelStack();
    EXPECT_TRUE(!stack.empty() && std::dynamic_pointer_cast<ui::QKAlertPanelModule>(stack.back()));
}

// The GPU picture of the grid, and the same picture after the context was lost: the cells
// and their textures are made again.
// A thumbnail keeps its shape on the GPU grid: the Beach's 48 x 32 fitted to 110 x 73.
TEST_F(GalleryBrowserTest, AThumbnailKeepsItsShapeOnTheGrid) {
    for (int i = 0; i < 4; ++i) loop->advance(1000.0 / 60);
    ASSERT_TRUE(utils::QKContext3D::get_instance()->get_context3D()) << "no GPU context";
    auto picture = std::make_shared<aeris::BitmapData>(int(W), int(H), true, 0);
    utils::QKContext3D::get_instance()->get_context3D()->drawToBitmapData(picture);
    int left = picture->width(), right = -1, top = picture->height(), bottom = -1;
    for (int y = 0; y < picture->height(); ++y)
        for (int x = 0; x < picture->width(); ++x)
            if ((picture->row(y)[x] & 0xFFFFFF) == 0x2060C0u) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    ASSERT_GE(right, left) << "no thumbnail drawn";
    EXPECT_NEAR(right - left + 1, 110, 2);
    EXPECT_NEAR(bottom - top + 1, 73, 2);
}

TEST_F(GalleryBrowserTest, ALostContextDrawsTheSameGridAgain) {
    auto frames = [this](int n) {
        for (int i = 0; i < n; ++i) loop->advance(1000.0 / 60);
    };
    auto screen = [] {
        auto picture = std::make_shared<aeris::BitmapData>(int(W), int(H), true, 0);
        utils::QKContext3D::get_instance()->get_context3D()->drawToBitmapData(picture);
        return picture;
    };
    frames(4);
    ASSERT_TRUE(utils::QKContext3D::get_instance()->get_context3D()) << "no GPU context";
    const auto before = screen();
    const std::size_t beach = cellTitle(0) == "Beach" ? 0 : 1;
    const auto middle = *gallery->grid().cellMiddle(beach);
    // The thumbnail's middle: 55 units down the cell, the grid 50 below the screen's top.
    const int x = int(middle.x),
              y = int(50 + middle.y - gallery::QKGalleryGrid::ITEM_HEIGHT / 2 + gallery::QKGalleryGrid::THUMB_SIDE / 2);
    EXPECT_EQ(before->getPixel32(x, y) & 0xFFFFFF, 0x2060C0u);
    aeris::gpuStages(stage)[0]->loseContext();
    frames(6);
    const auto after = screen();
    int differing = 0;
    for (int row = 0; row < after->height(); ++row)
        for (int column = 0; column < after->width(); ++column) {
            const std::uint32_t a = before->row(row)[column], b = after->row(row)[column];
            for (int shift = 0; shift < 32; shift += 8)
                if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 2) {
                    ++differing;
                    break;
                }
        }
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(after->getPixel32(x, y) & 0xFFFFFF, 0x2060C0u);
}

// The slide's picture of the screen: the grid's GPU picture with the display list over it.
TEST_F(GalleryBrowserTest, TheSlidesPictureIsTheScreenAsShown) {
    for (int i = 0; i < 4; ++i) loop->advance(1000.0 / 60);
    auto picture = gallery->screenPicture();
    ASSERT_TRUE(picture) << "no GPU context";
    const std::size_t beach = cellTitle(0) == "Beach" ? 0 : 1;
    const auto middle = *gallery->grid().cellMiddle(beach);
    const int x = int(middle.x),
              y = int(50 + middle.y - gallery::QKGalleryGrid::ITEM_HEIGHT / 2 + gallery::QKGalleryGrid::THUMB_SIDE / 2);
    EXPECT_EQ(picture->getPixel32(x, y) & 0xFFFFFF, 0x2060C0u);
    // Where the display list draws opaquely (the bar's fields and buttons), its pixels.
    auto list = std::make_shared<aeris::BitmapData>(picture->width(), picture->height(), true, 0);
    list->draw(gallery->get_containerView()->get_displayObject());
    int opaque = 0, same = 0;
    for (int row = 0; row < 50; ++row)
        for (int column = 0; column < list->width(); ++column) {
            const std::uint32_t drawn = list->getPixel32(column, row);
            if ((drawn >> 24) != 0xFF) continue;
            ++opaque;
            same += picture->getPixel32(column, row) == drawn;
        }
    EXPECT_GT(opaque, 100);
    EXPECT_EQ(same, opaque);
    auto texture = gallery->createScreenShotTexture();
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->height(), 1024) << "768 high: the power of two above";
    texture->dispose();
}

// Behind the editor none of the screen's canvases draws (a bar's read back into its picture
// would take the back buffer from the editor's); back on show, the grid's and those of the
// bars that show draw again, the bars' first (the grid's picture is the one presented).
TEST_F(GalleryBrowserTest, BehindTheEditorNoCanvasOfTheScreenDraws) {
    const auto container = gallery->get_containerView();
    // In the order they draw, the bars' among themselves sorted: only the grid's place counts.
    auto drawing = [&] {
        std::vector<std::string> ids;
        for (const auto& target : utils::QKContext3D::get_instance()->renderTargets())
            if (auto view = std::dynamic_pointer_cast<neb::NEBView>(target); view && container->contains(view))
                ids.push_back(view->get_id());
        if (!ids.empty()) std::sort(ids.begin(), ids.end() - 1);
        return ids;
    };
    const std::vector<std::string> onShow{"galleryManageCanvas", "galleryTopCanvas", "galleryCanvas"};
    EXPECT_EQ(drawing(), onShow) << "the cloud bar and the move's bar are hidden";
    // The cloud bar in the top bar's place: its canvas draws instead.
    const auto send = [&](const char* selector) {
        gallery->takeMessage(std::make_shared<neb::NEBControlMessage>(selector, nullptr, false));
    };
    send("galleryCloud");
    EXPECT_EQ(drawing(), (std::vector<std::string>{"galleryCloudCanvas", "galleryManageCanvas", "galleryCanvas"}));
    send("galleryCloudClose");
    gallery->applicationDidEndEditorTransition();
    EXPECT_TRUE(drawing().empty());
    gallery->refresh();
    EXPECT_TRUE(drawing().empty()) << "a refresh out of sight";
    gallery->applicationDidCloseEditor();
    EXPECT_EQ(drawing(), onShow);
}

// A row scrolled up past the grid's top is cut there: the bar above shows none of it; the
// rows at the screen's bottom are drawn.
TEST_F(GalleryBrowserTest, CellsScrolledUpAreCutAtTheGridsTop) {
    for (int i = 0; i < 40; ++i)
        std::ofstream(fs::path(gallery::QKGallery::storeFolder()) / ("P" + std::to_string(i) + ".kldx")) << "x";
    gallery->refresh();
    settle();
    auto& grid = gallery->grid();
    grid.table()->mouseWheel(aeris::Point(0, 0), 0, -1);  // a notch: a third of a row up
    settle();
    for (int i = 0; i < 4; ++i) loop->advance(1000.0 / 60);
    auto context = utils::QKContext3D::get_instance()->get_context3D();
    ASSERT_TRUE(context) << "no GPU context";
    auto picture = std::make_shared<aeris::BitmapData>(int(W), int(H), true, 0);
    context->drawToBitmapData(picture);
    // A project without a thumbnail: its card from 10 to 100 units down the cell.
    const double x = grid.cellMiddle(0)->x;
    const double top = 50 + grid.cellMiddle(0)->y - gallery::QKGalleryGrid::ITEM_HEIGHT / 2;
    ASSERT_LT(top, 50);
    const std::uint32_t ground = picture->getPixel32(int(x), 20) & 0xFFFFFF;
    EXPECT_EQ(picture->getPixel32(int(x), 45) & 0xFFFFFF, ground) << "above the grid";
    EXPECT_NE(picture->getPixel32(int(x), int(top) + 70) & 0xFFFFFF, ground) << "the card inside it";
    // The grid's lowest rows, in the screen's last 50 pixels too (the GPU picture reaches
    // the grid's bottom, not only its height from the screen's top).
    const double fifthRow = top + 4 * (gallery::QKGalleryGrid::ITEM_HEIGHT + gallery::QKGalleryGrid::ITEM_SPACE);
    ASSERT_GT(fifthRow + 70, H - 50);
    ASSERT_LT(fifthRow + 70, H);
    EXPECT_NE(picture->getPixel32(int(x), int(fifthRow + 70)) & 0xFFFFFF, ground) << "a card in the last rows";
}

// The dialog's start as the gallery asks for it.
std::optional<std::string> gStart;
void recordStart(neb::NEBFile::BrowseKind, const std::string&, const neb::NEBFilePtr& start, const neb::NEBFileReply&,
                 const std::string&, const neb::NEBFile::BrowseOptions&) {
    gStart = start ? start->getNativePath() : std::string();
}

TEST_F(GalleryBrowserTest, OpenImageStartsInThePicturesFolder) {
    lumora::test::TempDir pictures;
    lumora::test::ScopedEnv env("XDG_PICTURES_DIR", pictures.path().string());
    neb::NEBFile::installBrowseEntry(&recordStart);
    tap("galleryOpenImageButton");
    EXPECT_EQ(gStart, pictures.path().string());
    tap("galleryOpenProjectButton");
    EXPECT_EQ(gStart, "") << "projects from wherever the dialog starts";
    // No such folder: the dialog's own start.
    fs::remove_all(pictures.path());
    tap("galleryOpenImageButton");
    EXPECT_EQ(gStart, "");
    neb::NEBFileDialogHandler::installBrowseEntry();
}


// A picture chosen on the Dropbox volume: the dialog offers every file system for
// pictures, and the picture opens from a private copy of its bytes.
neb::NEBFilePtr gDropboxPick;
bool gPicturesLocalOnly = true;
void pickOnDropbox(neb::NEBFile::BrowseKind, const std::string&, const neb::NEBFilePtr&, const neb::NEBFileReply& reply,
                   const std::string&, const neb::NEBFile::BrowseOptions& options) {
    gPicturesLocalOnly = options.localOnly;
    reply.message->get_data().set("file", aeris::Value(gDropboxPick));
    reply.message->set_state(reply.complete);
    reply.message->sendLater(0);
}

TEST_F(GalleryBrowserTest, APictureOnDropboxOpensFromACopy) {
    auto& standIn = media::test::dropboxStandIn();
    ASSERT_TRUE(standIn.started);
    standIn.reset();
    media::test::DropboxStandIn::configure(standIn.port);
    aeris::NetworkSettings::setCertificateAuthorityFile(ts::test::Pki().caPem.string());
    utils::QKUtils::saveToEncryptedStorage(
        "dropboxUser", aeris::Value::map({{"token", media::test::kToken}, {"secret", media::test::kTokenSecret}}));
    auto dropbox = media::QKDropboxFilesystem::declare();
    ASSERT_TRUE(dropbox && dropbox->isLoggedIn());
    auto folder = dropbox->getNewFileObject();
    folder->set_name(media::test::kFolder);
    gDropboxPick = folder->appendFile("red.png");
    neb::NEBFile::installBrowseEntry(&pickOnDropbox);

    tap("galleryOpenImageButton");
    EXPECT_FALSE(gPicturesLocalOnly);
    for (int turn = 0; turn < 1500 && !bystander->data.get("bitmapData").asObject<aeris::BitmapData>(); ++turn) {
        const auto seen = aeris::PostSignal::count();
        loop->advance(1);
        aeris::PostSignal::waitBeyond(seen, 20);
    }
    auto shown = bystander->data.get("bitmapData").asObject<aeris::BitmapData>();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->width(), 8);
    EXPECT_EQ(shown->height(), 6);
    EXPECT_EQ(shown->getPixel32(4, 3) & 0xFFFFFF, 0xD02020u);
    // The chosen file goes with it (a save offers it back), not the private copy.
    auto source = bystander->data.get("sourceFile").asObject<neb::NEBFile>();
    ASSERT_TRUE(source);
    EXPECT_EQ(source->get_pathname(), "dropbox/My Photos & #1/red.png");
    EXPECT_THAT(standIn.requests(),
                ::testing::ElementsAre("GET /0/files/dropbox/My%20Photos%20%26%20%231/red.png oauth=ok"));

    // A picture the service does not have: the screen's alert, and nothing opens.
    bystander->data = aeris::Value::map();
    gDropboxPick = folder->appendFile("gone.png");
    tap("galleryOpenImageButton");
    const auto& stack = gallery->get_containerView()->get_panelStack();
    for (int turn = 0; turn < 1500 && (stack.empty() || !std::dynamic_pointer_cast<ui::QKAlertPanelModule>(stack.back()));
         ++turn) {
        const auto seen = aeris::PostSignal::count();
        loop->advance(1);
        aeris::PostSignal::waitBeyond(seen, 20);
    }
    EXPECT_TRUE(!stack.empty() && std::dynamic_pointer_cast<ui::QKAlertPanelModule>(stack.back()));
    EXPECT_FALSE(bystander->data.get("bitmapData").asObject<aeris::BitmapData>());

    gDropboxPick = nullptr;
    neb::NEBFileDialogHandler::installBrowseEntry();
    aeris::NetworkSettings::setCertificateAuthorityFile("");
}

}  // namespace
}  // namespace app::test
