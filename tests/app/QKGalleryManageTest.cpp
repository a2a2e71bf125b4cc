// Managing projects in the gallery: the name rules (cleaning, free names, clashes, the
// file-system probe that never touches the storage's own folders), the selection modes
// (what each mode takes, the tap regions, the publish limit, the info texts), the store
// changes (delete with the folder question, duplicate, move with the clash answers,
// rename, new folders, outside files) checked on disk, and the screen driven as a user
// drives it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "GalleryProjects.h"
#include "ShellTestSupport.h"
#include "aeris/io/AtomicFile.h"
#include "gallery/QKGallery.h"
#include "gallery/QKGalleryEditTextPanelModule.h"
#include "gallery/QKGalleryFolderManagementPanelModule.h"
#include "gallery/QKGalleryGrid.h"
#include "gallery/QKGalleryNames.h"
#include "gallery/QKGalleryTracking.h"
#include "gallery/QKProjectStore.h"
#include "gallery/QKSyncResourceHandler.h"
#include "media/sync/QKSyncEngine.h"
#include "neb/application/NEBModule.h"
#include "neb/controls/NEBButton.h"
#include "neb/controls/NEBTextField.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBMessage.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/resource/NEBLocale.h"
#include "neb/theme/default/NEBThemeClips.h"
#include "neb/view/NEBText.h"
#include "support/FileSizeLimit.h"
#include "support/ImmutableFolder.h"
#include "support/TempDir.h"
#include "ui/QKAButtons.h"
#include "ui/QKAlertPanelModule.h"
#include "ui/QKLabels.h"
#include "ui/QKTextField.h"

namespace app::test {
namespace {

namespace fs = std::filesystem;
using Names = gallery::QKGalleryNames;
using Tracking = gallery::QKGalleryTracking;

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Every entry under a folder, as relative paths, sorted.
std::vector<std::string> tree(const fs::path& root) {
    std::vector<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        out.push_back(fs::relative(entry.path(), root).generic_string());
    std::sort(out.begin(), out.end());
    return out;
}

// The coach marks asked for while it lives.
struct CoachMarkLog {
    CoachMarkLog() {
        gallery::QKGalleryTracking::coachMarkHook = [this](const std::string& id) { asked.push_back(id); };
    }
    ~CoachMarkLog() { gallery::QKGalleryTracking::coachMarkHook = nullptr; }
    std::vector<std::string> asked;
};

TEST(QKGalleryNames, TypedNamesAreCleanedAsTheModeSays) {
    const struct {
        const char* typed;
        bool folder;
        const char* clean;
    } cases[] = {
        {"a/b?c", false, "abc"},      {"x:*!\"<>|\\y", false, "xy"}, {"#1 Trip", false, "#1 Trip"},
        {"#1 Trip", true, "1 Trip"},  {"...", false, ""},            {"   ", true, ""},
        {"..x", false, "x"},          {"x.y", false, "x.y"},         {" .x", false, ".x"},
        {"  Sunset  ", false, "Sunset"}, {"../..", true, ""},
        {"Tab\tNew\nLine\x7F", false, "TabNewLine"}, {"\x01\x1F", true, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Names::cleanName(c.typed, c.folder), c.clean) << c.typed;
}

// A project's name leaves room for its extension; a cut never splits a character.
TEST(QKGalleryNames, LongNamesAreCutToAFileNameAtACharacterBoundary) {
    const std::string ascii(300, 'a');
    EXPECT_EQ(Names::cleanName(ascii, true).size(), 255u);
    EXPECT_EQ(Names::cleanName(ascii, false).size(), 250u);
    std::string accents;
    for (int i = 0; i < 130; ++i) accents += "\xC3\xA9";  // 260 bytes of two-byte letters
    const std::string folder = Names::cleanName(accents, true), project = Names::cleanName(accents, false);
    EXPECT_EQ(folder.size(), 254u);
    EXPECT_EQ(project.size(), 250u);
    EXPECT_EQ(Names::cleanName("x" + accents, true).size(), 255u);
    EXPECT_EQ(Names::cleanName(std::string(249, 'b') + " c", false), std::string(249, 'b'));
}

TEST(QKGalleryNames, FreeNamesAndClashes) {
    const struct {
        std::vector<std::string> titles;
        const char* base;
        const char* free;
    } sequences[] = {
        {{"Untitled", "Untitled1"}, "Untitled", "Untitled2"},
        {{"Untitled1"}, "Untitled", "Untitled"},
        {{"Untitled", "Untitled2"}, "Untitled", "Untitled1"},
        {{"untitled"}, "Untitled", "Untitled"},
        {{"Sunset", "Sunset1"}, "Sunset", "Sunset2"},
    };
    for (const auto& c : sequences) EXPECT_EQ(Names::getAvailableFilename(c.titles, c.base), c.free) << c.base;

    const std::vector<Names::Entry> level{{"Photos", true}, {"Sunset", false}};
    const struct {
        const char* name;
        bool available, isFile;
    } clashes[] = {{"photos", false, false}, {"PHOTOS", false, false}, {"sunset", false, true}, {"Beach", true, true}};
    for (const auto& c : clashes) {
        const auto found = Names::isFilenameAvailable(c.name, level);
        EXPECT_EQ(found.available, c.available) << c.name;
        EXPECT_EQ(found.isFile, c.isFile) << c.name;
    }
}

TEST(QKGalleryNames, DonesCancelsAndAlertsOfTheNamePanel) {
    auto locale = neb::NEBObject::create<neb::NEBLocale>();
    int asked = 0;
    auto refuse = [&asked](bool isFile) {
        return [&asked, isFile](const std::string&, bool& answer) {
            ++asked;
            answer = isFile;
            return false;
        };
    };
    auto accept = [&asked](const std::string&, bool&) {
        ++asked;
        return true;
    };
    const struct {
        const char* typed;
        const char* orig;
        Names::Ask ask;
        bool verifyChange, folder;
        const char* selector;
        const char* alertTitle;
        int asks;
    } cases[] = {
        {"photo", "Photo", accept, true, false, Names::EDITING_CANCELED, "", 0},
        {"Photo", "Photo", refuse(true), false, false, Names::ALERT_VERIFICATION, "Duplicate Project Name", 1},
        {"Beach", "Photo", accept, true, false, Names::EDITING_DONE, "", 1},
        {"Trips", "Photo", refuse(false), true, false, Names::ALERT_VERIFICATION, "Duplicate Name", 1},
        {"Trips", "New Folder", refuse(false), false, true, Names::ALERT_VERIFICATION, "Duplicate Folder Name", 1},
        {"Trips", "New Folder", refuse(true), false, true, Names::ALERT_VERIFICATION, "Duplicate Name", 1},
        {"..", "Photo", accept, true, false, Names::ALERT_VERIFICATION, "Empty Project Name", 0},
        {" ", "New Folder", accept, false, true, Names::ALERT_VERIFICATION, "Empty Folder Name", 0},
        // The engine's own folder names, in any case; a project of such a name is a file of
        // its own (with the extension) and syncs.
        {"_tsdata_", "New Folder", accept, false, true, Names::ALERT_VERIFICATION, "Reserved Folder Name", 0},
        {" _TSDATA_MIRRORS_ ", "Trips", accept, true, true, Names::ALERT_VERIFICATION, "Reserved Folder Name", 0},
        {"_SyncApp", "Trips", accept, true, true, Names::ALERT_VERIFICATION, "Reserved Folder Name", 0},
        {"_tsdata_", "Photo", accept, true, false, Names::EDITING_DONE, "", 1},
        {"_tsdata_2", "New Folder", accept, false, true, Names::EDITING_DONE, "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        asked = 0;
        const auto outcome = Names::verifyProjectName(c.typed, c.orig, c.ask, c.verifyChange, c.folder);
        EXPECT_EQ(outcome.selector, c.selector);
        EXPECT_EQ(outcome.alertTitle, c.alertTitle);
        EXPECT_EQ(asked, c.asks);
    }
}

TEST(QKGalleryNames, TheProbeRefusesHostileNamesAndNeverTouchesTheStorage) {
    lumora::test::TempDir storage;
    const fs::path probes = storage.path() / "sync" / "tmp";
    for (const char* folder : {"sync/files/Trips", "documents"}) fs::create_directories(storage.path() / folder);
    std::ofstream(storage.path() / "sync/files/Trips/Trip.kldx") << "trip";
    std::ofstream(storage.path() / "documents/out.png") << "png";
    const auto before = tree(storage.path());
    const struct {
        std::string name;
        bool folder, valid;
    } cases[] = {
        {"a/b", false, false},      {"..", true, false},        {".", true, false},
        {"", true, false},          {std::string("a\0b", 3), false, false},
        {std::string(256, 'x'), true, false},                   {std::string(255, 'x'), true, true},
        {"sync", true, true},       {"documents", true, true},  {"files", false, true},
        {"tmp", true, true},        {"Sunset.kldx", false, true}, {"\xC3\x9C" "ber <R&D>", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.size() > 20 ? std::to_string(c.name.size()) + " bytes" : c.name);
        EXPECT_EQ(Names::isValidFilename(c.name, c.folder, probes), c.valid);
    }
    // Nothing left behind, nothing taken away: the probe folder is all that is new, and empty.
    auto after = tree(storage.path());
    after.erase(std::remove(after.begin(), after.end(), "sync/tmp"), after.end());
    EXPECT_EQ(after, before);
    EXPECT_TRUE(fs::is_empty(probes));
    EXPECT_EQ(contents(storage.path() / "sync/files/Trips/Trip.kldx"), "trip");
}

TEST(QKGalleryNames, TheFolderChooserOrderAndIds) {
    struct Node {
        bool folder;
        const char* name;
        double created;
    };
    std::vector<Node> nodes{{false, "ten", 10}, {true, "b", 0}, {false, "eleven", 11}, {true, "A", 0}, {true, "alpha", 0}};
    std::sort(nodes.begin(), nodes.end(), [](const Node& a, const Node& b) {
        return Names::sortOnCreationDate(a.folder, a.name, a.created, b.folder, b.name, b.created) < 0;
    });
    std::vector<std::string> order;
    for (const auto& n : nodes) order.push_back(n.name);
    EXPECT_EQ(order, (std::vector<std::string>{"A", "alpha", "b", "eleven", "ten"}));
    EXPECT_EQ(Names::sortOnCreationDate(true, "Beta", 0, true, "beta", 0), 0);
    // RFC 1321's "abc"; the same path the same id, the same name elsewhere another.
    EXPECT_EQ(Names::nodeId("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(Names::nodeId("/Trips/Trip.kldx"), Names::nodeId("/Trips/Trip.kldx"));
    EXPECT_NE(Names::nodeId("/Trips/Trip.kldx"), Names::nodeId("/Other/Trip.kldx"));
}

TEST(QKGalleryTracking, InfoTextsPerModeTargetAndSystem) {
    auto locale = neb::NEBObject::create<neb::NEBLocale>();
    const struct {
        int mode;
        const char* selector;
        const char* os;
        bool texts;
        const char* title;
        const char* subtitle;
    } cases[] = {
        {Tracking::TRACK_PUBLISH, "", "NEBOSLinux", true, "Export Project", "Select project(s) to be shared."},
        {Tracking::TRACK_PUBLISH, "publishCameraRoll", "NEBOSIOS", true, "Save to Camera Roll", "Select project(s) to be saved."},
        {Tracking::TRACK_PUBLISH, "publishCameraRoll", "NEBOSAndroid", true, "Save to Gallery", "Select project(s) to be saved."},
        {Tracking::TRACK_PUBLISH, "publishOpenIn", "NEBOSIOS", true, "Share", "Select project to be shared."},
        {Tracking::TRACK_PUBLISH, "publishOpenIn", "NEBOSAndroid", true, "Share", "Select project(s) to be shared."},
        {Tracking::TRACK_PUBLISH, "publishPrinter", "NEBOSLinux", true, "Send to Printer", "Select a project to be printed."},
        {Tracking::TRACK_DUPLICATE, "", "", true, "Duplicate Projects", "Select project(s) to be duplicated."},
        {Tracking::TRACK_MOVE, "", "", true, "Move Projects", "Select project(s) to be moved."},
        {Tracking::TRACK_DELETE, "", "", false, "", ""},
        {Tracking::TRACK_CREATE_FOLDER, "", "", false, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + c.selector + " " + c.os);
        const auto texts = Tracking::infoTexts(c.mode, c.selector, c.os);
        EXPECT_EQ(texts.texts, c.texts);
        EXPECT_EQ(texts.title, c.title);
        EXPECT_EQ(texts.subtitle, c.subtitle);
    }
}

// A store on disk: two projects, a folder with a project inside, and a handler entry.
class TrackingTest : public ::testing::Test {
protected:
    TrackingTest() {
        fs::create_directories(root() / "Trips");
        writeProject(root() / "Sunset.kldx", 0xFFC06020);
        writeProject(root() / "Sunset1.kldx", 0xFF2060C0);
        writeProject(root() / "Trips" / "Trip.kldx", 0xFF30A050);
        handler.loadHistory();
        auto entry = gallery::QKSyncResourceHandler::createItem("cloud", "Cloud", "resourceHandler");
        handler.getFilesForNode().insert(handler.getFilesForNode().begin(), entry);
    }
    fs::path root() const { return dir_.path() / "sync" / "files"; }
    std::size_t indexOf(const std::string& name) {
        const auto& level = handler.getFilesForNode();
        for (std::size_t i = 0; i < level.size(); ++i)
            if (level[i]->name == name) return i;
        ADD_FAILURE() << name;
        return 0;
    }
    // A move of a file over a folder, refused while its source may not change, then made.
    void moveOverAFolder();
    // The moves onto a mounted store folder and back.
    void movesAcross(const std::string& sunset, const std::string& trip, bool bind);
    fs::path dir_path() const { return dir_.path(); }
    Tracking::Tap tapPicture(const std::string& name) { return tracking.trackItem(indexOf(name), std::pair{75.0, 50.0}, 150, 110); }
    std::vector<std::string> enabled() {
        std::vector<std::string> out;
        for (const auto& item : handler.getFilesForNode())
            if (item->enabled) out.push_back(item->name);
        return out;
    }

private:
    std::shared_ptr<neb::NEBLocale> locale_ = neb::NEBObject::create<neb::NEBLocale>();
    lumora::test::TempDir dir_;
    bool made_ = fs::create_directories(dir_.path() / "sync" / "files");

protected:
    std::shared_ptr<gallery::QKLocalProjectStore> store =
        std::make_shared<gallery::QKLocalProjectStore>(root().string());
    gallery::QKSyncResourceHandler handler{store, &gallery::QKGallery::readThumbnail};
    Tracking tracking{handler};
};

// The store's changes refuse what would leave the store, take its root, go inside
// themselves or replace an entry unasked, and change nothing then.
TEST_F(TrackingTest, StoreChangesRefuseWhatIsNotTheirs) {
    fs::create_directory(root().parent_path() / "outside");
    std::ofstream(root().parent_path() / "outside" / "x.kldx") << "outside";
    const auto before = tree(root().parent_path());
    const struct {
        const char* what;
        std::function<std::string()> change;
    } cases[] = {
        {"remove the root", [this] { return store->removeEntry("/"); }},
        {"remove outside", [this] { return store->removeEntry("/../outside"); }},
        {"move outside", [this] { return store->moveEntry("/Sunset.kldx", "/../outside/Sunset.kldx", false); }},
        {"move in from outside", [this] { return store->moveEntry("/../outside/x.kldx", "/x.kldx", false); }},
        {"move over a project", [this] { return store->moveEntry("/Sunset.kldx", "/Sunset1.kldx", false); }},
        {"a folder into itself", [this] { return store->moveEntry("/Trips", "/Trips/Inner", true); }},
        {"copy over a project", [this] { return store->copyEntry("/Sunset.kldx", "/Sunset1.kldx"); }},
        {"copy a folder", [this] { return store->copyEntry("/Trips", "/Trips2"); }},
        {"a folder already there", [this] { return store->createFolder("/Trips"); }},
        {"import over a project", [this] { return store->importFile((root().parent_path() / "outside" / "x.kldx").string(), "/Sunset.kldx"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(c.change().empty());
        EXPECT_EQ(tree(root().parent_path()), before);
    }
}

// A move that replaces an entry of the other kind, or a folder: done, the replaced entry
// is gone; failed (its source in a folder that may not change), the replaced entry is whole.
TEST_F(TrackingTest, AMoveOverAFolderKeepsItUntilTheMoveIsDone) {
    for (const bool without : {false, true}) {
        SCOPED_TRACE(without ? "a file system without an exchange of names" : "an exchange of names");
        aeris::atomicFile::withoutExchangeForTesting(without);
        moveOverAFolder();
        aeris::atomicFile::withoutExchangeForTesting(false);
        if (HasFatalFailure() || IsSkipped()) return;
    }
}

void TrackingTest::moveOverAFolder() {
    fs::remove_all(root() / "Locked");
    fs::remove_all(root() / "Trips");
    fs::create_directories(root() / "Locked");
    std::ofstream(root() / "Locked" / "Trips") << "a file named like the folder";
    fs::create_directories(root() / "Trips");
    std::ofstream(root() / "Trips" / "Kept.kldx") << "kept";
    {
        lumora::test::ImmutableFolder locked(root() / "Locked");
        if (!locked.set()) GTEST_SKIP() << "no folder here can be made unchangeable";
        const auto before = tree(root());
        EXPECT_FALSE(store->moveEntry("/Locked/Trips", "/Trips", true).empty());
        EXPECT_EQ(tree(root()), before) << "the folder the move would replace was lost";
    }
    EXPECT_EQ(store->moveEntry("/Locked/Trips", "/Trips", true), "");
    EXPECT_TRUE(fs::is_regular_file(root() / "Trips"));
    EXPECT_FALSE(fs::exists(root() / "Locked" / "Trips"));
    for (const auto& name : tree(root())) EXPECT_NE(fs::path(name).filename().string().front(), '.') << name;
}

// The gallery's start sweeps the store: a folder a killed move had put aside is back under
// its name, a killed copy's work folder goes, and a folder that is not the store's own (the
// sync client's) keeps what lies in it.
TEST_F(TrackingTest, TheStartPutsBackWhatAKilledMoveLeftAndPassesOthersFoldersBy) {
    fs::rename(root() / "Trips", root() / ".Trips.replaced-0a1b2c");
    fs::create_directories(root() / "Trips2" / ".writing-0a1b2c");
    fs::create_directories(root() / "_engine_");
    std::ofstream(root() / "_engine_" / ".state.tmp-0a1b2c") << "the client's";
    store->sweepKilledWrites([](const std::string& name) { return name == "_engine_"; });
    EXPECT_EQ(tree(root()), (std::vector<std::string>{"Sunset.kldx", "Sunset1.kldx", "Trips", "Trips/Trip.kldx",
                                                      "Trips2", "_engine_", "_engine_/.state.tmp-0a1b2c"}));
}

// A file system of its own over `folder` that only this thread sees (a private mount
// namespace), `size` bytes big, or with `bound` the folder `bound` of the same disk put
// there; undone when it goes. Not mounted where the process may not.
class MountOver {
public:
    MountOver(const fs::path& folder, const char* size, const fs::path& bound = {}) {
        home_ = ::open("/proc/thread-self/ns/mnt", O_RDONLY | O_CLOEXEC);
        cwd_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (home_ < 0 || cwd_ < 0 || ::unshare(CLONE_NEWNS) != 0) return;
        entered_ = true;
        mounted_ = ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                   (bound.empty() ? ::mount("lumora-other", folder.c_str(), "tmpfs", 0, size)
                                  : ::mount(bound.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr)) == 0;
    }
    // Back in the process's mounts, and in the folder it worked in (entering a namespace
    // moves the thread to its root).
    ~MountOver() {
        if (entered_) EXPECT_EQ(::setns(home_, CLONE_NEWNS), 0) << "back in the process's own mounts";
        if (entered_) EXPECT_EQ(::fchdir(cwd_), 0);
        for (int fd : {home_, cwd_})
            if (fd >= 0) ::close(fd);
    }
    bool mounted() const { return mounted_; }

private:
    int home_ = -1, cwd_ = -1;
    bool entered_ = false, mounted_ = false;
};

// Moves onto a store folder mounted from another file system (or bound from elsewhere on
// the store's own disk, where a rename fails as across disks) and back, as the share's MOVE
// makes them: copied whole, then removed, the project (or the folder with its projects) in
// its new place with its bytes and gone from the old; over an entry when asked to replace.
// Onto a disk too small, the move says why and the project stays, nothing left beside.
TEST_F(TrackingTest, AMoveAcrossFileSystemsCopiesWholeThenRemoves) {
    const std::string sunset = contents(root() / "Sunset.kldx"), trip = contents(root() / "Trips" / "Trip.kldx");
    for (const bool bind : {false, true}) {
        SCOPED_TRACE(bind ? "a folder bound from the same disk" : "another file system");
        movesAcross(sunset, trip, bind);
        if (HasFatalFailure() || IsSkipped()) return;
    }
}

void TrackingTest::movesAcross(const std::string& sunset, const std::string& trip, bool bind) {
    fs::create_directories(root() / "Mounted");
    fs::create_directories(root() / "Trips");
    std::ofstream(root() / "Sunset.kldx", std::ios::binary) << sunset;
    std::ofstream(root() / "Trips" / "Trip.kldx", std::ios::binary) << trip;
    // A project of the folder reached through a link (made in a file manager): it moves as a link.
    if (!fs::is_symlink(root() / "Trips" / "Link.kldx"))
        fs::create_symlink("Trip.kldx", root() / "Trips" / "Link.kldx");
    const fs::path bound = dir_path() / "bound";
    if (bind) fs::create_directories(bound);
    MountOver other(root() / "Mounted", "size=4m", bind ? bound : fs::path());
    if (!other.mounted()) GTEST_SKIP() << "no file system can be mounted here";
    std::ofstream(root() / "Mounted" / "Old.kldx") << "the project there before";
    fs::create_directories(root() / "Mounted" / "Trips2");
    std::ofstream(root() / "Mounted" / "Trips2" / "Old.kldx") << "the folder's project there before";
    const struct {
        const char* what;
        const char *from, *to;
        bool replace;
        std::vector<std::pair<const char*, const std::string*>> after;  // store path: its bytes
    } moves[] = {
        {"a project onto the mount", "/Sunset.kldx", "/Mounted/Sunset.kldx", false, {{"Mounted/Sunset.kldx", &sunset}}},
        {"a folder onto the mount",
         "/Trips",
         "/Mounted/Trips",
         false,
         {{"Mounted/Trips/Trip.kldx", &trip}, {"Mounted/Trips/Link.kldx", &trip}}},
        {"within the mount",
         "/Mounted/Sunset.kldx",
         "/Mounted/Trips/Sunset.kldx",
         false,
         {{"Mounted/Trips/Sunset.kldx", &sunset}}},
        {"back to the store's own disk",
         "/Mounted/Trips",
         "/Trips",
         false,
         {{"Trips/Trip.kldx", &trip}, {"Trips/Sunset.kldx", &sunset}}},
        {"over a project on the mount",
         "/Trips/Sunset.kldx",
         "/Mounted/Old.kldx",
         true,
         {{"Mounted/Old.kldx", &sunset}}},
        {"a folder over a folder on the mount",
         "/Trips",
         "/Mounted/Trips2",
         true,
         {{"Mounted/Trips2/Trip.kldx", &trip}}},
    };
    for (const auto& move : moves) {
        SCOPED_TRACE(move.what);
        EXPECT_EQ(store->moveEntry(move.from, move.to, move.replace), "");
        EXPECT_FALSE(fs::exists(fs::symlink_status(root() / fs::path(move.from).relative_path())))
            << "still in its old place";
        for (const auto& [path, bytes] : move.after) EXPECT_EQ(contents(root() / path), *bytes) << path;
        for (const auto& name : tree(root()))
            EXPECT_NE(fs::path(name).filename().string().front(), '.') << name << " was left";
    }
    EXPECT_FALSE(fs::exists(root() / "Mounted" / "Trips2" / "Old.kldx")) << "the replaced folder stayed";
    if (bind) return;
    // A project larger than the mount has room for.
    std::ofstream(root() / "Big.kldx") << std::string(std::size_t(5) << 20, 'b');
    const auto before = tree(root());
    const std::string said = store->moveEntry("/Big.kldx", "/Mounted/Big.kldx", false);
    EXPECT_NE(said.find("Not enough space on the disk"), std::string::npos) << said;
    EXPECT_EQ(tree(root()), before) << "the project left, or a part of it was left on the mount";
}

// A folder whose delete meets a folder inside that may not change: all else goes, each
// project there stays whole, and the error names what stayed.
TEST_F(TrackingTest, AFolderDeleteThatCannotEndNamesWhatStayed) {
    fs::create_directories(root() / "Trips" / "Kept" / "Deeper");
    writeProject(root() / "Trips" / "Kept" / "A.kldx", 0xFF2060C0);
    writeProject(root() / "Trips" / "Kept" / "B.kldx", 0xFF2060C0);
    writeProject(root() / "Trips" / "Old.kldx", 0xFF30A050);
    const std::string kept = lumora::test::readWholeFile(root() / "Trips" / "Kept" / "A.kldx");
    std::string error;
    {
        lumora::test::ImmutableFolder fixed(root() / "Trips" / "Kept");
        if (!fixed.set()) GTEST_SKIP() << "a folder cannot be made unchangeable here";
        error = store->removeEntry("/Trips");
    }
    EXPECT_EQ(error,
              "Error deleting file: No permission for this file or folder. Still there: \"Trips/Kept\", "
              "\"Trips/Kept/A.kldx\", \"Trips/Kept/B.kldx\", \"Trips/Kept/Deeper\".");
    EXPECT_FALSE(fs::exists(root() / "Trips" / "Trip.kldx"));
    EXPECT_FALSE(fs::exists(root() / "Trips" / "Old.kldx"));
    EXPECT_EQ(lumora::test::readWholeFile(root() / "Trips" / "Kept" / "A.kldx"), kept);
    EXPECT_TRUE(fs::is_directory(root() / "Trips" / "Kept" / "Deeper"));
    EXPECT_EQ(store->removeEntry("/Trips"), "");
    EXPECT_FALSE(fs::exists(root() / "Trips"));
}

TEST_F(TrackingTest, EachModeEnablesWhatItTakes) {
    const struct {
        int mode;
        std::vector<std::string> enabled;
    } cases[] = {
        {Tracking::TRACK_NONE, {"Cloud", "Sunset1", "Sunset", "Trips"}},
        {Tracking::TRACK_DELETE, {"Sunset1", "Sunset", "Trips"}},
        {Tracking::TRACK_PUBLISH, {"Sunset1", "Sunset"}},
        {Tracking::TRACK_DUPLICATE, {"Sunset1", "Sunset"}},
        {Tracking::TRACK_MOVE, {"Sunset1", "Sunset"}},
        {Tracking::TRACK_MOVE_EXTERNAL, {}},
        {Tracking::TRACK_CREATE_FOLDER, {"Cloud", "Sunset1", "Sunset", "Trips"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        tracking.setupTrackMode(c.mode);
        auto got = enabled();
        auto want = c.enabled;
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want);
    }
    // A project gone from the disk can be neither opened nor picked.
    fs::remove(root() / "Sunset.kldx");
    tracking.setupTrackMode(Tracking::TRACK_NONE);
    EXPECT_FALSE(handler.getItemForIndex(indexOf("Sunset"))->enabled);
    EXPECT_EQ(tapPicture("Sunset"), Tracking::Tap::NONE);
    EXPECT_EQ(tracking.setupTrackMode(Tracking::TRACK_PUBLISH, true), Tracking::PUBLISH_PANEL);
    EXPECT_EQ(tracking.setupTrackMode(Tracking::TRACK_PUBLISH, false), Tracking::INFO_PANEL);
}

// Delete, Duplicate and Move are offered only while the level holds something they pick.
TEST_F(TrackingTest, ACommandIsOfferedOnlyWithSomethingToPick) {
    const auto whole = handler.getFilesForNode();
    const struct {
        const char* level;
        std::vector<std::string> kept;
        bool deletes, duplicates, moves;
    } cases[] = {
        {"projects and a folder", {"Cloud", "Sunset", "Sunset1", "Trips"}, true, true, true},
        {"a project", {"Sunset"}, true, true, true},
        {"a folder", {"Cloud", "Trips"}, true, false, false},
        {"a handler entry", {"Cloud"}, false, false, false},
        {"nothing", {}, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        auto& level = handler.getFilesForNode();
        level.clear();
        for (const auto& item : whole)
            if (std::find(c.kept.begin(), c.kept.end(), item->name) != c.kept.end()) level.push_back(item);
        EXPECT_EQ(tracking.hasItemsFor(Tracking::TRACK_DELETE), c.deletes);
        EXPECT_EQ(tracking.hasItemsFor(Tracking::TRACK_DUPLICATE), c.duplicates);
        EXPECT_EQ(tracking.hasItemsFor(Tracking::TRACK_MOVE), c.moves);
    }
    // A project listed but gone from the disk is nothing to pick.
    fs::remove(root() / "Sunset.kldx");
    EXPECT_FALSE(tracking.hasItemsFor(Tracking::TRACK_DUPLICATE));
}

TEST_F(TrackingTest, TapsOpenRenameOrTick) {
    tracking.setupTrackMode(Tracking::TRACK_NONE);
    const struct {
        const char* name;
        double x, y;
        Tracking::Tap tap;
    } browsing[] = {
        {"Sunset", 75, 110, Tracking::Tap::OPEN_PROJECT}, {"Sunset", 75, 111, Tracking::Tap::RENAME},
        {"Trips", 10, 20, Tracking::Tap::OPEN_FOLDER},    {"Trips", 10, 130, Tracking::Tap::RENAME},
        {"Sunset", -1, 20, Tracking::Tap::NONE},          {"Cloud", 10, 20, Tracking::Tap::OPEN_HANDLER},
    };
    for (const auto& c : browsing) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.y));
        EXPECT_EQ(tracking.trackItem(indexOf(c.name), std::pair{c.x, c.y}, 150, 110), c.tap);
    }
    EXPECT_EQ(tracking.currentTrackedItem()->name, "Trips");

    tracking.setupTrackMode(Tracking::TRACK_DUPLICATE);
    EXPECT_EQ(tracking.trackItem(indexOf("Sunset"), std::pair{75.0, 130.0}, 150, 110), Tracking::Tap::NONE) << "the title";
    EXPECT_EQ(tapPicture("Trips"), Tracking::Tap::NONE) << "a folder is not duplicated";
    EXPECT_EQ(tapPicture("Sunset"), Tracking::Tap::TOGGLED);
    EXPECT_EQ(tapPicture("Sunset1"), Tracking::Tap::TOGGLED);
    ASSERT_EQ(tracking.selection().size(), 2u);
    EXPECT_EQ(tracking.selection().front()->name, "Sunset1") << "newest first";
    EXPECT_EQ(tapPicture("Sunset"), Tracking::Tap::TOGGLED);
    EXPECT_EQ(tracking.selection().size(), 1u);
    tracking.cancelTrackMode();
    EXPECT_TRUE(tracking.selection().empty());
    EXPECT_FALSE(handler.getItemForIndex(indexOf("Sunset1"))->selected);

    // One project at a time: the newest tap wins.
    tracking.setupTrackMode(Tracking::TRACK_PUBLISH);
    tracking.set_maxFilesToPublish(1);
    tapPicture("Sunset");
    tapPicture("Sunset1");
    ASSERT_EQ(tracking.selection().size(), 1u);
    EXPECT_EQ(tracking.selection().front()->name, "Sunset1");
    EXPECT_FALSE(handler.getItemForIndex(indexOf("Sunset"))->selected);
    tracking.set_maxFilesToPublish(-1);
    tapPicture("Sunset");
    EXPECT_EQ(tracking.selection().size(), 2u);
    tracking.setupTrackMode(Tracking::TRACK_CREATE_FOLDER);
    EXPECT_EQ(tapPicture("Sunset1"), Tracking::Tap::NONE);
}

TEST_F(TrackingTest, DeletingAFolderAsksFirstAndTheAnswerDecides) {
    tracking.setupTrackMode(Tracking::TRACK_DELETE);
    tapPicture("Sunset");
    auto projectsOnly = tracking.deleteRequest();
    EXPECT_FALSE(projectsOnly.askFirst);
    tapPicture("Trips");
    const auto request = tracking.deleteRequest();
    EXPECT_TRUE(request.askFirst);
    EXPECT_EQ(request.folders, 1);
    EXPECT_EQ(request.projectsInFolders, 1);
    // "deleteFolderCancel": only the projects go.
    EXPECT_TRUE(tracking.deleteItems(Tracking::withoutFolders(request.files)).empty());
    EXPECT_FALSE(fs::exists(root() / "Sunset.kldx"));
    EXPECT_TRUE(fs::exists(root() / "Trips" / "Trip.kldx"));
    EXPECT_EQ(tree(root()), (std::vector<std::string>{"Sunset1.kldx", "Trips", "Trips/Trip.kldx"}));
    // "deleteFolderDelete": the folder with what is in it; its item leaves the level.
    EXPECT_TRUE(tracking.deleteItems(request.files).size() == 1) << "the project was gone already";
    EXPECT_EQ(tree(root()), std::vector<std::string>{"Sunset1.kldx"});
    std::vector<std::string> left;
    for (const auto& item : handler.getFilesForNode()) left.push_back(item->name);
    EXPECT_EQ(left, (std::vector<std::string>{"Cloud", "Sunset1"}));
}

TEST_F(TrackingTest, DuplicatesTakeTheNextFreeNameBesideTheirProject) {
    const std::string copy = tracking.duplicateItem(*handler.getItemForIndex(indexOf("Sunset")));
    EXPECT_EQ(copy, "/Sunset2.kldx");
    EXPECT_EQ(contents(root() / "Sunset2.kldx"), contents(root() / "Sunset.kldx"));
    handler.enterFolder(handler.getItemForIndex(indexOf("Trips")));
    EXPECT_EQ(tracking.duplicateItem(*handler.getItemForIndex(0)), "/Trips/Trip1.kldx");
    EXPECT_TRUE(fs::exists(root() / "Trips" / "Trip1.kldx"));
    // Picked on another level: named among its own folder's entries.
    auto trip = handler.getItemForIndex(0);
    handler.onNavigationBack();
    EXPECT_EQ(tracking.duplicateItem(*trip), "/Trips/Trip2.kldx");
    // A name as long as a file name may be: the copy's is shortened to fit its number.
    const std::string longest(250, 'L');
    writeProject(root() / (longest + ".kldx"), 0xFF00FF00);
    handler.loadHistory();
    std::string error;
    EXPECT_EQ(tracking.duplicateItem(*handler.getItemForIndex(indexOf(longest)), &error),
              "/" + longest.substr(0, 249) + ".kldx");
    EXPECT_EQ(error, "");
}

// The store's copies (a Duplicate, a picture or project brought in) over the file-size
// limit: nothing of the copy is left in the folder, the source stays, and the error names
// the cause in the program's words.
TEST_F(TrackingTest, CopiesThatCannotBeWrittenLeaveNothingAndSayWhy) {
    const fs::path outside = root().parent_path() / "outside.kldx";
    fs::copy_file(root() / "Sunset.kldx", outside);
    const std::string source = contents(outside);
    ASSERT_GT(source.size(), 64u);
    const struct {
        const char* what;
        std::function<std::string()> copy;
    } cases[] = {
        {"duplicate",
         [&] {
             std::string error;
             EXPECT_EQ(tracking.duplicateItem(*handler.getItemForIndex(indexOf("Sunset")), &error), "");
             return error;
         }},
        {"copy", [&] { return store->copyEntry("/Sunset.kldx", "/Copy.kldx"); }},
        {"import", [&] { return store->importFile(outside.string(), "/Imported.kldx"); }},
    };
    const auto before = tree(root());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        {
            lumora::test::FileSizeLimit limit(source.size() / 2);
            error = c.copy();
        }
        EXPECT_EQ(error, "Error copying file: The file is larger than this process may write (its file-size limit).");
        EXPECT_EQ(tree(root()), before) << "a part of the copy was left";
        EXPECT_EQ(contents(root() / "Sunset.kldx"), source);
    }
}

TEST_F(TrackingTest, AMoveAsksOncePerClashAndTheAnswersDecide) {
    writeProject(root() / "Trips" / "Sunset.kldx", 0xFF000000);
    const std::string movedA = contents(root() / "Sunset.kldx"), movedB = contents(root() / "Sunset1.kldx");
    const std::string kept = contents(root() / "Trips" / "Sunset.kldx");
    const gallery::QKGalleryItemList both{handler.getItemForIndex(indexOf("Sunset")),
                                          handler.getItemForIndex(indexOf("Sunset1"))};
    EXPECT_FALSE(tracking.prepareMove(both, "/", "/")) << "into its own folder: nothing to do";
    for (bool replace : {false, true}) {
        SCOPED_TRACE(replace);
        auto move = tracking.prepareMove(both, "/", "/Trips");
        ASSERT_TRUE(move);
        ASSERT_EQ(move->duplicates.size(), 1u);
        EXPECT_EQ(move->duplicates.front()->name, "Sunset");
        EXPECT_FALSE(tracking.carryOutMove(*move).empty()) << "not before the clash is answered";
        Tracking::answerClash(*move, replace);
        EXPECT_TRUE(tracking.carryOutMove(*move).empty());
        EXPECT_EQ(contents(root() / "Trips" / "Sunset1.kldx"), movedB);
        EXPECT_EQ(contents(root() / "Trips" / "Sunset.kldx"), replace ? movedA : kept);
        EXPECT_EQ(fs::exists(root() / "Sunset.kldx"), !replace);
        EXPECT_FALSE(fs::exists(root() / "Sunset1.kldx"));
        // Back for the second round.
        fs::rename(root() / "Trips" / "Sunset1.kldx", root() / "Sunset1.kldx");
    }
    // A folder of the project's base name is no clash: the file names differ.
    fs::create_directory(root() / "Other");
    fs::create_directory(root() / "Other" / "Sunset1");
    auto move = tracking.prepareMove({handler.getItemForIndex(indexOf("Sunset1"))}, "/", "/Other");
    ASSERT_TRUE(move);
    EXPECT_TRUE(move->duplicates.empty());
    EXPECT_EQ(Tracking::clashText("Sunset.kldx"),
              "A project named \"Sunset.kldx\" already exists. Either replace it or rename and move it later.");
}

TEST_F(TrackingTest, RenamesNewFoldersAndOutsideFiles) {
    const struct {
        const char* item;
        const char* name;
        bool done;
        std::vector<std::string> after;
    } renames[] = {
        {"Sunset", "Trips", false, {}},
        {"Sunset", "a/b", false, {}},
        {"Sunset", "..", false, {}},
        {"Sunset", "sunset1", false, {}},
        {"Sunset", "Evening", true, {"Evening.kldx", "Sunset1.kldx", "Trips", "Trips/Trip.kldx"}},
        {"Trips", "Journeys", true, {"Evening.kldx", "Journeys", "Journeys/Trip.kldx", "Sunset1.kldx"}},
    };
    for (const auto& c : renames) {
        SCOPED_TRACE(std::string(c.item) + " -> " + c.name);
        const auto before = tree(root());
        const std::string error = tracking.renameItem(*handler.getItemForIndex(indexOf(c.item)), c.name);
        EXPECT_EQ(error.empty(), c.done) << error;
        EXPECT_EQ(tree(root()), c.done ? c.after : before);
        handler.historyInvokeAgain();
    }
    // A folder inside a folder keeps its parent.
    fs::create_directory(root() / "Journeys" / "Old");
    handler.enterFolder(handler.getItemForIndex(indexOf("Journeys")));
    EXPECT_TRUE(tracking.renameItem(*handler.getItemForIndex(indexOf("Old")), "Older").empty());
    EXPECT_TRUE(fs::is_directory(root() / "Journeys" / "Older"));
    EXPECT_TRUE(tracking.createFolder("New Folder").empty());
    EXPECT_TRUE(fs::is_directory(root() / "Journeys" / "New Folder"));
    handler.historyInvokeAgain();
    EXPECT_FALSE(tracking.createFolder("new folder").empty()) << "taken, ignoring case";
    // The engine's own folder names: refused here too, whatever the panel let through.
    EXPECT_FALSE(tracking.createFolder("_TSdata_").empty());
    EXPECT_FALSE(fs::exists(root() / "Journeys" / "_TSdata_"));
    EXPECT_FALSE(tracking.renameItem(*handler.getItemForIndex(indexOf("Older")), "_tsdata_").empty());
    EXPECT_TRUE(fs::is_directory(root() / "Journeys" / "Older"));

    // Files from outside never replace a project: they get a free numbered name.
    lumora::test::TempDir outside;
    std::ofstream(outside.path() / "Sunset1.kldx") << "outside";
    std::ofstream(outside.path() / "Fresh.kldx") << "fresh";
    const auto made = tracking.importFiles({(outside.path() / "Sunset1.kldx").string(), (outside.path() / "Fresh.kldx").string()}, "/");
    EXPECT_EQ(made, (std::vector<std::string>{"/Sunset11.kldx", "/Fresh.kldx"}));
    EXPECT_EQ(contents(root() / "Sunset11.kldx"), "outside");
    EXPECT_NE(contents(root() / "Sunset1.kldx"), "outside");
}

// The screen driven as its buttons are pressed: picked cells ticked and counted, the
// others dimmed; OK carries the mode out; titles rename; questions before folders go and
// before projects are replaced.
class GalleryManageScreenTest : public ShellWorld {
protected:
    GalleryManageScreenTest() {
        // The layouts, and the conversion pipeline the pictures are read through.
        for (const char* file :
             {"resource/ui/gallery.xml", "resource/ui/gallery-names.xml", "resource/app/convert.xml"}) {
            std::ifstream in(lumora::test::sourceDir() / file);
            std::stringstream text;
            text << in.rdbuf();
            neb::NEBResource::loadResource(aeris::XML::parse(text.str()));
        }
        fs::create_directories(store() / "Trips");
        writeProject(store() / "Sunset.kldx", 0xFFC06020);
        writeProject(store() / "Sunset1.kldx", 0xFF2060C0);
        writeProject(store() / "Trips" / "Trip.kldx", 0xFF30A050);
        gallery = std::dynamic_pointer_cast<gallery::QKGallery>(neb::NEBModule::createFromResource("gallery"));
        gallery->setupGallery(content, std::make_shared<neb::NEBStateMessage>("gallery", bystander, "None"));
        gallery->show();
        settle();
    }
    // Turns of the loop until the thumbnails waiting and the one being read (in the
    // background) are in.
    void settle() {
        for (int i = 0; i < 2000 && (gallery->grid().waitingThumbnails() > 0 || gallery->grid().isConverting()); ++i) {
            loop->advance(10);
            if (gallery->grid().isConverting()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // The name panel's picture once its read (in the background) has answered.
    std::shared_ptr<aeris::BitmapData> preview() {
        for (int i = 0; i < 2000 && namePanel() && !namePanel()->previewBitmapData(); ++i) {
            loop->advance(10);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return namePanel() ? namePanel()->previewBitmapData() : nullptr;
    }
    ~GalleryManageScreenTest() override {
        gallery->get_containerView()->forceCloseChildren(nullptr);
        loop->advance(2000);
        gallery->get_containerView()->killAllTransitions();
        gallery->get_containerView()->deleteView();
    }
    fs::path store() const { return gallery::QKGallery::storeFolder(); }
    template <class T = neb::NEBButton>
    std::shared_ptr<T> find(const std::string& id) {
        return std::dynamic_pointer_cast<T>(gallery->get_containerView()->findViewByID(id));
    }
    // The count on a confirm button's badge; -1 for a button without one.
    double numberOn(const std::string& id) {
        auto button = find<ui::QKNumberedButton>(id);
        return button ? button->get_numberValue() : -1;
    }
    // A GPU button is pressed and released at its middle, as the touch routing does.
    void tap(const std::string& id) {
        if (auto drawn = find<ui::QKAButton>(id)) {
            const aeris::Point middle(drawn->get_width() / 2, drawn->get_height() / 2);
            drawn->startMouseTracking(middle, nullptr);
            drawn->endMouseTracking(middle, middle, middle, nullptr);
            return;
        }
        auto pressed = find<neb::NEBButtonBase>(id);
        ASSERT_TRUE(pressed) << id;
        pressed->buttonClicked();
    }
    // The grid's cell of a name on show.
    std::size_t cellIndex(const std::string& name) {
        const auto& cells = gallery->grid().cells();
        for (std::size_t i = 0; i < cells.size(); ++i)
            if (cells[i].kind != gallery::QKGalleryCell::Kind::Back && cells[i].title == name) return i;
        ADD_FAILURE() << name << " is not on show";
        return 0;
    }
    const gallery::QKGalleryCell& cellOf(const std::string& name) { return gallery->grid().cells()[cellIndex(name)]; }
    void tapPicture(const std::string& name) { ASSERT_TRUE(gallery->grid().tapCell(cellIndex(name), false)) << name; }
    void tapTitle(const std::string& name) { ASSERT_TRUE(gallery->grid().tapCell(cellIndex(name), true)) << name; }
    std::vector<std::string> titles() {
        std::vector<std::string> out;
        for (const auto& cell : gallery->grid().cells())
            if (cell.kind != gallery::QKGalleryCell::Kind::Back) out.push_back(cell.title);
        return out;
    }
    // The name panel on show, or null.
    std::shared_ptr<gallery::QKGalleryEditTextPanelModule> namePanel() {
        for (const auto& open : gallery->get_containerView()->get_panelStack())
            if (auto panel = std::dynamic_pointer_cast<gallery::QKGalleryEditTextPanelModule>(open)) return panel;
        return nullptr;
    }
    std::shared_ptr<ui::QKTextField> nameField() {
        auto panel = namePanel();
        return panel ? panel->get_refDispatcher()->get_objects().get("editTextField").asObject<ui::QKTextField>() : nullptr;
    }
    std::string namePanelTitle() {
        auto panel = namePanel();
        auto text = panel ? panel->get_refDispatcher()->get_objects().get("titleText").asObject<neb::NEBText>() : nullptr;
        return text ? text->get_text() : "";
    }
    // The panel's Done or Cancel, as its buttons send them; then its slide.
    void namePanelSends(const char* selector) {
        auto panel = namePanel();
        ASSERT_TRUE(panel) << "no name panel";
        panel->controlMessage(std::make_shared<neb::NEBControlMessage>(selector, panel, false));
        loop->advance(1000);
    }
    void typeName(const std::string& name) {
        auto field = nameField();
        ASSERT_TRUE(field) << "no name panel";
        field->set_text(name);
        namePanelSends(gallery::QKGalleryEditTextPanelModule::EDITING_DONE);
    }
    std::shared_ptr<ui::QKAlertPanelModule> alertOnTop() {
        const auto& stack = gallery->get_containerView()->get_panelStack();
        return stack.empty() ? nullptr : std::dynamic_pointer_cast<ui::QKAlertPanelModule>(stack.back());
    }
    void answer(const char* button) {
        auto alert = alertOnTop();
        ASSERT_TRUE(alert);
        alert->controlMessage(std::make_shared<neb::NEBControlMessage>(button, alert, false));
        loop->advance(1000);
    }
    bool visible(const std::string& id) {
        auto view = find<neb::NEBView>(id);
        return view && view->get_visible();
    }

    std::shared_ptr<neb::NEBObject> bystander = neb::NEBObject::create<neb::NEBObject>();
    std::shared_ptr<gallery::QKGallery> gallery;
};

TEST_F(GalleryManageScreenTest, DuplicateTicksCountsAndDims) {
    // Projects newest first (two written within the file system's clock tick may come in
    // either order), then the folder.
    const auto listed = titles();
    EXPECT_TRUE(listed == (std::vector<std::string>{"Sunset1", "Sunset", "Trips"}) ||
                listed == (std::vector<std::string>{"Sunset", "Sunset1", "Trips"}));
    tap("galleryDuplicateButton");
    EXPECT_TRUE(visible("gallerySelectBar"));
    auto title = find<neb::NEBText>("gallerySelectTitle");
    ASSERT_TRUE(title);
    EXPECT_EQ(title->get_text(), "Duplicate Projects");
    EXPECT_FALSE(visible("galleryTopBar"));
    EXPECT_FALSE(find("gallerySelectOK")->get_enabled());
    EXPECT_FALSE(find<ui::QKAButton>("galleryDeleteButton")->get_enabled());
    EXPECT_TRUE(find<ui::QKAButton>("galleryDuplicateButton")->get_enabled()) << "the same command again leaves";
    EXPECT_DOUBLE_EQ(cellOf("Trips").alpha, 0.3);
    EXPECT_DOUBLE_EQ(cellOf("Sunset").alpha, 1.0);
    // A pick's mark fades in on the clock, and out when the pick is taken back.
    auto mark = [this] { return gallery->grid().markAlpha(cellIndex("Sunset")); };
    ASSERT_TRUE(mark()) << "the cell is not set up";
    EXPECT_EQ(*mark(), 0);
    tapPicture("Sunset");
    loop->advance(1000.0 / 60);
    loop->advance(1000.0 / 60);
    loop->advance(1000.0 / 60);
    EXPECT_GT(*mark(), 0);
    EXPECT_LT(*mark(), 1) << "no fade";
    loop->advance(1000);
    EXPECT_EQ(*mark(), 1);
    tapPicture("Sunset");
    loop->advance(1000);
    EXPECT_EQ(*mark(), 0);
    tapPicture("Sunset");
    tapPicture("Sunset1");
    tapPicture("Trips");
    EXPECT_TRUE(cellOf("Sunset").chosen);
    EXPECT_FALSE(cellOf("Trips").chosen);
    EXPECT_EQ(numberOn("gallerySelectOK"), 2);
    EXPECT_TRUE(find("gallerySelectOK")->get_enabled());
    tap("gallerySelectOK");
    EXPECT_TRUE(fs::exists(store() / "Sunset2.kldx"));
    EXPECT_TRUE(fs::exists(store() / "Sunset11.kldx")) << "the base is the project's own name";
    EXPECT_TRUE(visible("galleryTopBar"));
    EXPECT_EQ(gallery->tracking().trackMode(), gallery::QKGallery::TRACK_NONE);
    // Choosing the command twice enters and leaves.
    tap("galleryMoveButton");
    tap("galleryMoveButton");
    EXPECT_EQ(gallery->tracking().trackMode(), gallery::QKGallery::TRACK_NONE);
    EXPECT_TRUE(find<ui::QKAButton>("galleryDeleteButton")->get_enabled());
}

// Delete, Duplicate and Move are offered as the level listed gives them something to pick.
TEST_F(GalleryManageScreenTest, CommandsWithNothingToPickAreNotOffered) {
    const struct {
        const char* removed;
        bool deletes, duplicates, moves;
    } steps[] = {
        {"", true, true, true},
        {"Sunset.kldx", true, true, true},
        {"Sunset1.kldx", true, false, false},
        {"Trips", false, false, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(std::string("without ") + step.removed);
        if (*step.removed) fs::remove_all(store() / step.removed);
        gallery->refresh();
        loop->advance(1000);
        EXPECT_EQ(find<ui::QKAButton>("galleryDeleteButton")->get_enabled(), step.deletes);
        EXPECT_EQ(find<ui::QKAButton>("galleryDuplicateButton")->get_enabled(), step.duplicates);
        EXPECT_EQ(find<ui::QKAButton>("galleryMoveButton")->get_enabled(), step.moves);
        EXPECT_TRUE(find<ui::QKAButton>("galleryNewFolderButton")->get_enabled());
    }
}

// Titles rename and new folders are named in the name panel: the typed name cleaned (no
// control characters), refused names (too long for a file name, a character a file name
// cannot hold) alert and keep the panel, Cancel and an unchanged name change nothing.
TEST_F(GalleryManageScreenTest, TitlesRenameAndNewFoldersLandInPlace) {
    tapTitle("Sunset");
    loop->advance(1000);
    ASSERT_TRUE(namePanel());
    EXPECT_EQ(namePanelTitle(), "Rename Project");
    ASSERT_TRUE(nameField());
    EXPECT_EQ(nameField()->get_text(), "Sunset");
    EXPECT_TRUE(preview()) << "the project's picture";
    const auto before = tree(store());
    // ".." cleans to nothing (a slash is refused below; the name check's own refusal of it is
    // the probe's table).
    for (const char* refused : {"Trips", ".."}) {
        SCOPED_TRACE(refused);
        typeName(refused);
        EXPECT_TRUE(alertOnTop());
        answer("OKAlert");
        EXPECT_TRUE(namePanel()) << "the panel stays";
        EXPECT_EQ(tree(store()), before);
    }
    namePanelSends(gallery::QKGalleryEditTextPanelModule::EDITING_CANCELED);
    EXPECT_FALSE(namePanel());
    EXPECT_FALSE(gallery->isNaming());
    EXPECT_EQ(tree(store()), before);
    // Unchanged but for case: nothing to do, and the panel goes.
    tapTitle("Sunset");
    loop->advance(1000);
    typeName("SUNSET");
    EXPECT_FALSE(namePanel());
    EXPECT_EQ(tree(store()), before);

    tapTitle("Sunset");
    loop->advance(1000);
    typeName("Au\trora\x7F");
    EXPECT_TRUE(fs::exists(store() / "Aurora.kldx")) << "control characters go";
    EXPECT_FALSE(fs::exists(store() / "Sunset.kldx"));
    EXPECT_FALSE(namePanel());
    EXPECT_TRUE(std::find(titles().begin(), titles().end(), "Aurora") != titles().end());
    // 130 two-byte letters: 260 bytes, more than the 250 that leave room for ".kldx", and a
    // slash: each refused with a word, nothing renamed; 125 of them fit.
    std::string accents;
    for (int i = 0; i < 130; ++i) accents += "\xC3\xA9";
    tapTitle("Aurora");
    loop->advance(1000);
    const auto named = tree(store());
    for (const auto& [typed, title] :
         {std::pair{accents, "Name Too Long"}, std::pair{std::string("Au/rora2"), "Name Not Allowed"}}) {
        typeName(typed);
        ASSERT_TRUE(alertOnTop()) << title;
        EXPECT_EQ(std::dynamic_pointer_cast<neb::NEBText>(
                      alertOnTop()->get_refDispatcher()->getReference(aeris::Value(std::string("titleText"))))
                      ->get_text(),
                  title);
        answer("OKAlert");
        EXPECT_TRUE(namePanel()) << "the panel stays";
        EXPECT_EQ(tree(store()), named);
    }
    typeName(accents.substr(0, 250));
    EXPECT_TRUE(fs::exists(store() / (accents.substr(0, 250) + ".kldx")));
    // A folder renamed stays where it is.
    tapTitle("Trips");
    loop->advance(1000);
    EXPECT_EQ(namePanelTitle(), "Rename Folder");
    typeName("Journeys");
    EXPECT_TRUE(fs::exists(store() / "Journeys" / "Trip.kldx"));
    tap("galleryNewFolderButton");
    loop->advance(1000);
    EXPECT_EQ(namePanelTitle(), "Enter Folder Name");
    ASSERT_TRUE(nameField());
    EXPECT_EQ(nameField()->get_text(), "New Folder");
    // The engine's state folder's name: refused with a message that says why, the panel
    // staying up for another name.
    typeName("_tsdata_");
    ASSERT_TRUE(alertOnTop());
    auto alertText = [this](const char* part) {
        auto text = std::dynamic_pointer_cast<neb::NEBText>(
            alertOnTop()->get_refDispatcher()->getReference(aeris::Value(std::string(part))));
        return text ? text->get_text() : "";
    };
    EXPECT_EQ(alertText("titleText"), "Reserved Folder Name");
    EXPECT_EQ(alertText("descriptionText"),
              "Sync keeps folders named \"_tsdata_\" for its own data. Please choose a different name.");
    answer("OKAlert");
    EXPECT_FALSE(fs::exists(store() / "_tsdata_"));
    ASSERT_TRUE(namePanel());
    nameField()->set_text("New Folder");
    namePanelSends(gallery::QKGalleryEditTextPanelModule::EDITING_DONE);
    EXPECT_TRUE(fs::is_directory(store() / "New Folder")) << "the offered name, unchanged, is taken";
    EXPECT_EQ(titles().back(), "New Folder") << "folders by name after the projects";
    EXPECT_EQ(gallery->tracking().trackMode(), gallery::QKGallery::TRACK_NONE);
}

// The name panel shows the picture its cell shows (the file is not read again for it), or,
// for a project whose cell has not read its picture yet, the picture the converter reads.
TEST_F(GalleryManageScreenTest, TheNamePanelShowsTheCellsPicture) {
    const auto colourOf = [](const std::shared_ptr<aeris::BitmapData>& picture) {
        return picture ? picture->getPixel32(picture->width() / 2, picture->height() / 2) & 0xFFFFFF : 0u;
    };
    ASSERT_TRUE(cellOf("Sunset").thumbnailRead);
    // The file's bytes spoilt since the cell read it, its time kept: the listing still takes
    // it for the same file.
    const auto written = fs::last_write_time(store() / "Sunset.kldx");
    std::ofstream(store() / "Sunset.kldx", std::ios::binary | std::ios::trunc) << "PRVL spoilt";
    fs::last_write_time(store() / "Sunset.kldx", written);
    tapTitle("Sunset");
    loop->advance(1000);
    ASSERT_TRUE(namePanel());
    EXPECT_EQ(colourOf(preview()), 0xC06020u) << "the cell's picture";
    namePanelSends(gallery::QKGalleryEditTextPanelModule::EDITING_CANCELED);

    writeProject(store() / "Dusk.kldx", 0xFF30A050);
    gallery->refresh();
    loop->advance(1000);
    tapTitle("Dusk");
    loop->advance(1000);
    ASSERT_TRUE(namePanel());
    EXPECT_EQ(colourOf(preview()), 0x30A050u) << "read for the panel or by its cell";
    namePanelSends(gallery::QKGalleryEditTextPanelModule::EDITING_CANCELED);
    EXPECT_FALSE(namePanel());
}

// The name panel closed some other way (the back key) renames nothing and leaves the
// screen taking taps; a rename that fails in the store keeps its error alert up (only the
// name panel closes after Done).
TEST_F(GalleryManageScreenTest, ANamePanelClosedOtherwiseOrAFailedRenameLeaveTheScreenWhole) {
    const auto before = tree(store());
    tapTitle("Sunset");
    loop->advance(1000);
    ASSERT_TRUE(namePanel());
    namePanel()->requestClose();
    loop->advance(1000);
    EXPECT_FALSE(namePanel());
    EXPECT_FALSE(gallery->isNaming());
    EXPECT_EQ(tree(store()), before);
    tapTitle("Sunset");
    loop->advance(1000);
    ASSERT_TRUE(namePanel()) << "titles rename again";

    fs::remove(store() / "Sunset.kldx");
    typeName("Dawn");
    EXPECT_FALSE(namePanel());
    EXPECT_TRUE(alertOnTop()) << "the store's refusal is shown";
    loop->advance(1000);
    EXPECT_TRUE(alertOnTop()) << "and stays until answered";
    answer("OKAlert");
    EXPECT_FALSE(fs::exists(store() / "Dawn.kldx"));
}

TEST_F(GalleryManageScreenTest, DeletingAFolderAsksAndMovesAskBeforeReplacing) {
    tap("galleryDeleteButton");
    tapPicture("Sunset1");
    tapPicture("Trips");
    tap("gallerySelectOK");
    ASSERT_TRUE(alertOnTop()) << "a folder in the selection asks first";
    auto alert = alertOnTop();
    alert->controlMessage(std::make_shared<neb::NEBControlMessage>("CancelAlert", alert, false));
    // The file goes at once; its cell fades on the clock, then the level is listed again.
    EXPECT_FALSE(fs::exists(store() / "Sunset1.kldx"));
    loop->advance(80);
    EXPECT_LT(cellOf("Sunset1").alpha, 1.0);
    EXPECT_GT(cellOf("Sunset1").alpha, 0.0);
    loop->advance(1000);
    EXPECT_TRUE(fs::exists(store() / "Trips" / "Trip.kldx"));
    EXPECT_EQ(titles(), (std::vector<std::string>{"Sunset", "Trips"}));

    // Move Sunset into Trips, which holds a Sunset already: the question, then "don't".
    writeProject(store() / "Trips" / "Sunset.kldx", 0xFF000000);
    const std::string kept = contents(store() / "Trips" / "Sunset.kldx");
    CoachMarkLog marks;
    tap("galleryMoveButton");
    tapPicture("Sunset");
    tap("gallerySelectOK");
    ASSERT_TRUE(visible("galleryMoveBar"));
    EXPECT_FALSE(visible("galleryTopBar"));
    // The sync's news redraws the cloud's button: the top bar stays hidden under the move's.
    neb::NEBMessage::broadcast(
        std::make_shared<neb::NEBControlMessage>(media::QKSyncEngine::SELECTOR_ENGINE_STARTED, nullptr, false));
    EXPECT_FALSE(visible("galleryTopBar")) << "the top bar shows with the move's bar";
    EXPECT_FALSE(find<ui::QKAButton>("galleryMoveOK")->get_enabled()) << "the folder the project is in";
    tapPicture("Trips");
    EXPECT_TRUE(find<ui::QKAButton>("galleryMoveOK")->get_enabled());
    EXPECT_EQ(marks.asked, (std::vector<std::string>{"coachMarksMoveFileSameFolder", "coachMarksMoveFile"}));
    // A folder made inside the chooser, which stays in Trips.
    tap("galleryMoveNewFolder");
    loop->advance(1000);
    namePanelSends(gallery::QKGalleryEditTextPanelModule::EDITING_DONE);
    EXPECT_TRUE(fs::is_directory(store() / "Trips" / "New Folder"));
    EXPECT_TRUE(visible("galleryMoveBar"));
    tap("galleryMoveOK");
    ASSERT_TRUE(alertOnTop()) << "the clash asks";
    // Closed by its close request (the back key): the project there stays.
    alertOnTop()->requestClose();
    loop->advance(1000);
    EXPECT_TRUE(fs::exists(store() / "Sunset.kldx"));
    EXPECT_EQ(contents(store() / "Trips" / "Sunset.kldx"), kept);
    EXPECT_FALSE(visible("galleryMoveBar"));
    EXPECT_EQ(gallery->resourceHandler().getCurrentFolder(), "/") << "back where the move started";

    // Again, answered "Replace": the moved project takes the name.
    const std::string moved = contents(store() / "Sunset.kldx");
    tap("galleryMoveButton");
    tapPicture("Sunset");
    tap("gallerySelectOK");
    tapPicture("Trips");
    tap("galleryMoveOK");
    answer("OKAlert");
    EXPECT_FALSE(fs::exists(store() / "Sunset.kldx"));
    EXPECT_EQ(contents(store() / "Trips" / "Sunset.kldx"), moved);
}

// The folder panel of a move: folders first, projects listed but not chosen, OK off where
// the project lies, a folder made inside, Back and the close request going up, OK moving.
TEST_F(GalleryManageScreenTest, TheFolderPanelChoosesTheDestination) {
    using Panel = gallery::QKGalleryFolderManagementPanelModule;
    fs::create_directory(store() / "Archive");
    gallery->refresh();
    tap("galleryMoveButton");
    EXPECT_FALSE(visible("galleryDeleteButton") && find<ui::QKAButton>("galleryDeleteButton")->get_enabled());
    EXPECT_TRUE(visible("gallerySelectFolders"));
    tapPicture("Sunset");
    tap("gallerySelectFolders");
    const auto& stack = gallery->get_containerView()->get_panelStack();
    ASSERT_FALSE(stack.empty());
    auto panel = std::dynamic_pointer_cast<Panel>(stack.back());
    ASSERT_TRUE(panel);
    auto names = [&panel] {
        std::vector<std::string> out;
        for (const auto& node : panel->nodes()) out.push_back(Panel::navigationGetName(node));
        return out;
    };
    ASSERT_EQ(names().size(), 4u);
    EXPECT_EQ(names()[0], "Archive");
    EXPECT_EQ(names()[1], "Trips");
    const std::string tripsId = Panel::navigationGetId(panel->nodes()[1]);
    auto entry = [this](int i) { return find("galleryFolderPanelEntry" + std::to_string(i)); };
    ASSERT_TRUE(entry(2));
    EXPECT_FALSE(entry(2)->get_enabled()) << "a project is not a destination";
    EXPECT_TRUE(entry(1)->get_enabled());
    // Drawn as it is: a project's row in the dimmed face, a folder's in the live one.
    auto face = [](const std::shared_ptr<neb::NEBButton>& b, const char* name) {
        auto shown = neb::themeclips::part(b->get_themeData(), name);
        return shown && shown->visible();
    };
    EXPECT_TRUE(face(entry(2), "disabled")) << "a project's row looks choosable";
    EXPECT_FALSE(face(entry(2), "hilite"));
    EXPECT_TRUE(face(entry(1), "hilite"));
    EXPECT_FALSE(face(entry(1), "disabled"));
    EXPECT_EQ(numberOn("galleryFolderPanelOK"), 1);
    EXPECT_FALSE(find("galleryFolderPanelOK")->get_enabled()) << "the project's own folder";

    CoachMarkLog marks;
    tap("galleryFolderPanelEntry1");
    EXPECT_EQ(panel->currentPath(), "/Trips");
    EXPECT_TRUE(find("galleryFolderPanelOK")->get_enabled());
    EXPECT_EQ(marks.asked, std::vector<std::string>{"coachMarksMoveFile"});
    // A new folder; the same name again, in other letters, is refused.
    find<neb::NEBTextField>("galleryFolderPanelName")->set_text("  Kept  ");
    tap("galleryFolderPanelAdd");
    EXPECT_TRUE(fs::is_directory(store() / "Trips" / "Kept"));
    find<neb::NEBTextField>("galleryFolderPanelName")->set_text("KEPT");
    tap("galleryFolderPanelAdd");
    EXPECT_TRUE(alertOnTop());
    answer("OKAlert");
    EXPECT_FALSE(fs::exists(store() / "Trips" / "KEPT"));
    // Back up, the same ids again; the close request goes up, then (at the top) cancels.
    panel->requestClose();
    EXPECT_EQ(panel->currentPath(), "/");
    EXPECT_EQ(Panel::navigationGetId(panel->nodes()[1]), tripsId);
    tap("galleryFolderPanelEntry1");
    tap("galleryFolderPanelOK");
    loop->advance(1000);
    EXPECT_TRUE(fs::exists(store() / "Trips" / "Sunset.kldx"));
    EXPECT_FALSE(fs::exists(store() / "Sunset.kldx"));
    EXPECT_EQ(gallery->tracking().trackMode(), gallery::QKGallery::TRACK_NONE);
    EXPECT_TRUE(std::none_of(stack.begin(), stack.end(), [](const auto& open) { return std::dynamic_pointer_cast<Panel>(open) != nullptr; }));

    // The chooser starts at the top, whatever level the pick was made on, and ends there.
    tapPicture("Trips");
    tap("galleryMoveButton");
    tapPicture("Trip");
    tap("gallerySelectOK");
    EXPECT_EQ(gallery->resourceHandler().getCurrentFolder(), "/");
    EXPECT_TRUE(find<ui::QKAButton>("galleryMoveOK")->get_enabled()) << "the top is not where Trip lies";
    tap("galleryMoveOK");
    EXPECT_TRUE(fs::exists(store() / "Trip.kldx"));
    EXPECT_EQ(gallery->resourceHandler().getCurrentFolder(), "/Trips") << "back on the level of the pick";
    ASSERT_TRUE(gallery->grid().tapCell(0)) << "Back";
    // The top level takes taps again once it has slid back in.
    loop->advance(1000);

    // Opened again and closed at the top: the move is off, the selection gone.
    tap("galleryMoveButton");
    tapPicture("Sunset1");
    tap("gallerySelectFolders");
    panel = std::dynamic_pointer_cast<Panel>(gallery->get_containerView()->get_panelStack().back());
    ASSERT_TRUE(panel);
    panel->requestClose();
    loop->advance(1000);
    EXPECT_TRUE(gallery->tracking().selection().empty());
    EXPECT_TRUE(fs::exists(store() / "Sunset1.kldx"));
}

}  // namespace
}  // namespace app::test
