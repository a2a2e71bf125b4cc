/*
 * Checks File against a real filesystem and real environment variables: how paths and URLs
 * translate, what the synchronous calls do to a tree, which error id a refusal carries, and how
 * the Async calls answer through events. The disk tests build their tree in a TempDir, act through
 * File and then look at the outcome mostly with std::filesystem or tmp.read, so File is not its
 * own witness. The application directory is static state and the environment belongs to the
 * process, so both are set through scope objects. The async tests share a fixture whose loop hands
 * out answers while runUntil turns it, and whose log of strings makes their order comparable.
 */
#include "aeris/io/File.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "IoTestSupport.h"
#include "aeris/core/Errors.h"
#include "aeris/core/IOErrorEvent.h"
#include "aeris/core/MainLoop.h"
#include "aeris/io/FileListEvent.h"
#include "support/ErrorId.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using aeris::File;
using lumora::test::runUntil;
using lumora::test::ScopedEnv;
using lumora::test::TempDir;
namespace errorIds = aeris::errorIds;

namespace {

// Directory iteration has no defined order, so the names are sorted before a comparison. The order
// is bytewise, which puts ".dot" ahead of "src".
std::vector<std::string> sortedNames(const std::vector<std::shared_ptr<File>>& files) {
    std::vector<std::string> names;
    for (const auto& f : files) names.push_back(f->name());
    std::sort(names.begin(), names.end());
    return names;
}

// Sets the static application directory that app:/ URLs resolve against and clears it at the end
// of the scope. It clears rather than restores, so a nested scope would leave the outer one with
// an empty path.
class AppDirScope {
public:
    explicit AppDirScope(const fs::path& p) { File::setApplicationDirectoryPath(p); }
    ~AppDirScope() { File::setApplicationDirectoryPath({}); }
};

}  // namespace

// Feeds one string per row to File's constructor. An accepted string must give both spellings, the
// native path and the normalised URL; a refused one must throw from the constructor itself.
TEST(FileLocation, PathsAndUrlsTranslate) {
    AppDirScope app("/opt/lumora");
    struct Case {
        std::string input;
        std::string nativePath;  // empty: refused with 3000
        std::string url;
    };
    // Dots are resolved before anything is compared: in /a/b/../c/./d/ the ".." removes b, the "."
    // and the last slash vanish, and /a/c/d is left. A file URL may name no host or localhost. The
    // escape %2 is cut short and %00 would put a NUL in the path, so both are refused. Under app:/
    // a ".." may cancel a folder of the URL, as in app:/a/../b%20c, but app:/a/../../etc climbs
    // one level above the application directory and is refused.
    const Case cases[] = {
        {"/a/b/../c/./d/", "/a/c/d", "file:///a/c/d"},
        {"/", "/", "file:///"},
        {"file:///tmp/a%20b/%C3%BC", "/tmp/a b/\xC3\xBC", "file:///tmp/a%20b/%C3%BC"},
        {"file://localhost/x", "/x", "file:///x"},
        {"file://elsewhere/x", "", ""},
        {"file:relative", "", ""},
        {"file:///bad%2", "", ""},
        {"file:///nul%00byte", "", ""},
        {"relative/path", "", ""},
        {"app:/", "/opt/lumora", "app:/"},
        {"app:/resource/NEBConfig.xml", "/opt/lumora/resource/NEBConfig.xml", "app:/resource/NEBConfig.xml"},
        {"app:/a/../b%20c", "/opt/lumora/b c", "app:/b%20c"},
        {"app:/../etc/passwd", "", ""},
        {"app:/a/../../etc", "", ""},
    };
    for (const auto& c : cases) {
        // Adds the input to a failure message, as the rows share the same expectations.
        SCOPED_TRACE(c.input);
        if (c.nativePath.empty()) {
            EXPECT_THROWS_ERROR_ID(File f(c.input), aeris::Error, errorIds::ILLEGAL_PATH);
            continue;
        }
        File f(c.input);
        EXPECT_EQ(f.nativePath(), c.nativePath);
        EXPECT_EQ(f.url(), c.url);
        // Round trip: the URL given out must lead back to the same path. For app:/b%20c the escape
        // is decoded again to reach "/opt/lumora/b c".
        EXPECT_EQ(File(f.url()).nativePath(), c.nativePath);
    }
}

// Resolves a second path against a base and reads back all the derived parts, then checks parent()
// at the root, for a plain path and under app:/.
TEST(FileLocation, ResolvePathParentNameAndExtension) {
    AppDirScope app("/opt/lumora");
    struct Case {
        std::string base, relative, path, url, name, extension;
    };
    // An absolute path or an app:/ URL replaces the base, and an empty string leaves it as it is.
    // Climbing stops at "/". Unlike the constructor, resolvePath may leave the application
    // directory: app:/resource with "../.." goes from /opt/lumora/resource to /opt, and the URL
    // changes from app: to file: because the result lies outside. The extension is what follows
    // the last dot, so x.tar.gz gives gz.
    const Case cases[] = {
        {"/home/u", "pics/a.kldx", "/home/u/pics/a.kldx", "file:///home/u/pics/a.kldx", "a.kldx", "kldx"},
        {"/home/u", "../v/./b", "/home/v/b", "file:///home/v/b", "b", ""},
        {"/home/u", "/etc/hosts", "/etc/hosts", "file:///etc/hosts", "hosts", ""},
        {"/home/u", "", "/home/u", "file:///home/u", "u", ""},
        {"/", "../..", "/", "file:///", "", ""},
        {"app:/", "resource/x.tar.gz", "/opt/lumora/resource/x.tar.gz", "app:/resource/x.tar.gz", "x.tar.gz", "gz"},
        {"app:/resource", "../..", "/opt", "file:///opt", "opt", ""},
        {"/home/u", "app:/resource", "/opt/lumora/resource", "app:/resource", "resource", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base + " + " + c.relative);
        // The base is a temporary that is gone after this statement, so the resolved File must not
        // depend on it.
        auto f = File(c.base).resolvePath(c.relative);
        EXPECT_EQ(f->nativePath(), c.path);
        EXPECT_EQ(f->url(), c.url);
        EXPECT_EQ(f->name(), c.name);
        EXPECT_EQ(f->extension(), c.extension);
    }
    // The root has no parent and answers with null, which ends a walk upwards; code that calls
    // parent() has to check for it.
    EXPECT_EQ(File("/").parent(), nullptr);
    EXPECT_EQ(File("/home/u/a").parent()->nativePath(), "/home/u");
    // The parent of an app:/ location keeps the app: scheme instead of turning into a file: URL.
    EXPECT_EQ(File("app:/resource/a").parent()->url(), "app:/resource");
    EXPECT_THROWS_ERROR_ID(
        {
            File().exists();
            File().size();
        },
        aeris::Error, errorIds::ILLEGAL_PATH);
}

// Compares what File reports with a tree of known content. A missing path answers exists() with
// false, but asking for its size or dates throws.
TEST(FileFacts, ReportWhatIsOnDisk) {
    TempDir tmp;
    tmp.write("a.txt", "hello");
    fs::create_directory(tmp / "dir");
    File file((tmp / "a.txt").string());
    File dir((tmp / "dir").string());
    File missing((tmp / "missing").string());

    EXPECT_TRUE(file.exists());
    EXPECT_FALSE(file.isDirectory());
    EXPECT_EQ(file.size(), 5);
    EXPECT_TRUE(dir.isDirectory());
    // A folder counts as 0 bytes, whatever size the filesystem keeps for the directory entry
    // itself.
    EXPECT_EQ(dir.size(), 0);
    EXPECT_FALSE(missing.exists());

    // File's dates are milliseconds since the epoch while std::time gives seconds, hence the
    // factor of 1000.
    double now = static_cast<double>(std::time(nullptr)) * 1000;
    // A minute of tolerance covers a slow run and the clock's whole seconds, yet still catches a
    // value given in seconds.
    EXPECT_NEAR(file.modificationDate(), now, 60000);
    // The two dates may differ in precision, so creation may appear up to one second later than
    // modification.
    EXPECT_LE(file.creationDate(), file.modificationDate() + 1000);

    EXPECT_THROWS_ERROR_ID(missing.size(), aeris::Error, errorIds::FILE_NOT_FOUND);
    EXPECT_THROWS_ERROR_ID(missing.modificationDate(), aeris::Error, errorIds::FILE_NOT_FOUND);
    EXPECT_THROWS_ERROR_ID(missing.creationDate(), aeris::Error, errorIds::FILE_NOT_FOUND);
    // No .hidden is written by this test: the leading dot of the name decides, not the disk.
    EXPECT_TRUE(File((tmp / ".hidden").string()).isHidden());
}

// One long sequence over a single tree, in which later steps rely on what earlier ones left, so
// steps can't be reordered or dropped on their own.
TEST(FileOperations, ListCreateDeleteCopyMove) {
    TempDir tmp;
    tmp.write("src/a.txt", "A");
    tmp.write("src/sub/b.txt", "B");
    tmp.write(".dot", "");
    File root(tmp.path().string());

    // A listing gives direct children, files and folders alike: sub appears, the b.txt inside it
    // does not. The next listing shows that dot files are included.
    EXPECT_EQ(sortedNames(root.resolvePath("src")->getDirectoryListing()), (std::vector<std::string>{"a.txt", "sub"}));
    EXPECT_EQ(sortedNames(root.getDirectoryListing()), (std::vector<std::string>{".dot", "src"}));

    // None of the three folders exists yet, so createDirectory has to make the missing parents
    // too.
    root.resolvePath("new/deep/er")->createDirectory();
    root.resolvePath("new/deep/er")->createDirectory();  // already there: nothing happens
    EXPECT_TRUE(fs::is_directory(tmp / "new/deep/er"));

    root.resolvePath("src")->copyTo(*root.resolvePath("copy"));
    EXPECT_EQ(tmp.read("copy/sub/b.txt"), "B");

    // The folder "moved" does not exist before this call; moveTo creates the destination's parent.
    // It also takes a.txt out of copy, which the folder overwrite below depends on.
    root.resolvePath("copy/a.txt")->moveTo(*root.resolvePath("moved/a.txt"));
    EXPECT_FALSE(fs::exists(tmp / "copy/a.txt"));
    EXPECT_EQ(tmp.read("moved/a.txt"), "A");

    // Overwriting replaces a file in place and a folder entirely.
    tmp.write("other.txt", "other");
    // The second argument allows overwriting. Without it an existing destination is refused with
    // DESTINATION_EXISTS.
    root.resolvePath("other.txt")->copyTo(*root.resolvePath("moved/a.txt"), true);
    EXPECT_EQ(tmp.read("moved/a.txt"), "other");
    // By now copy holds just sub, since a.txt was moved away. Finding a.txt there again proves
    // that the content of src took its place.
    root.resolvePath("src")->moveTo(*root.resolvePath("copy"), true);
    EXPECT_FALSE(fs::exists(tmp / "src"));
    EXPECT_TRUE(fs::exists(tmp / "copy/a.txt"));

    root.resolvePath("copy/a.txt")->deleteFile();
    // sub is still inside, so the recursive form is needed; without it a folder that isn't empty
    // is refused.
    root.resolvePath("copy")->deleteDirectory(true);
    EXPECT_FALSE(fs::exists(tmp / "copy"));
    // Removes er alone. Its parents new and new/deep stay, which is why "new" is still expected in
    // the listing below.
    root.resolvePath("new/deep/er")->deleteDirectory();
    EXPECT_FALSE(fs::exists(tmp / "new/deep/er"));

    // Nothing but the content is left behind by the work beside the destination.
    EXPECT_EQ(sortedNames(root.getDirectoryListing()), (std::vector<std::string>{".dot", "moved", "new", "other.txt"}));
}

// A folder moved over a folder bound from elsewhere on the same disk (a rename between the
// two mounts fails though the device is one): copied, put in place, the source gone.
TEST(File, AMoveOverAFolderOfAnotherMountOfTheDiskLands) {
    TempDir tmp;
    tmp.write("store/src/a.txt", "A");
    tmp.write("elsewhere/dst/old.txt", "old");
    fs::create_directories(tmp / "store/Mounted");
    // GTEST_SKIP returns from the function it stands in, which inside the thread would be the
    // lambda. The reason is carried out here and read after join(), so the two threads never touch
    // it at once.
    std::string skipped;
    // unshare changes the namespace of the calling thread, so the rest of the test process keeps
    // its view of the mounts. Making "/" private first stops the bind mount from spreading to
    // other namespaces. The mount goes away with the namespace when the thread ends, so nothing is
    // unmounted by hand.
    std::thread([&] {
        // A private mount namespace for this thread alone.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount((tmp / "elsewhere").c_str(), (tmp / "store/Mounted").c_str(), nullptr, MS_BIND, nullptr) != 0) {
            // Mounting needs privileges that an ordinary account or a container often lacks; the
            // test is then skipped, not failed.
            skipped = "no folder can be bound here";
            return;
        }
        File root((tmp / "store").string());
        // Linux refuses a rename between two mounts with EXDEV even when both show the same
        // filesystem, so comparing device numbers would not predict it. The move has to fall back
        // to copying and deleting.
        EXPECT_NO_THROW(root.resolvePath("src")->moveTo(*root.resolvePath("Mounted/dst"), true));
        EXPECT_FALSE(fs::exists(tmp / "store/src"));
        // These checks must run inside the thread: seen from outside, store/Mounted is an empty
        // folder.
        EXPECT_EQ(tmp.read("store/Mounted/dst/a.txt"), "A");
        // The old folder is replaced, not merged with the new content.
        EXPECT_FALSE(fs::exists(tmp / "store/Mounted/dst/old.txt"));
        // A temporary sibling left over from the copy would show up here next to dst.
        EXPECT_EQ(sortedNames(root.resolvePath("Mounted")->getDirectoryListing()), (std::vector<std::string>{"dst"}));
    }).join();
    if (!skipped.empty()) GTEST_SKIP() << skipped;
}

// Runs operations that must be refused, compares their ids, and then checks that the refusals
// changed nothing on disk.
TEST(FileOperations, FailuresCarryTheRuntimeIds) {
    TempDir tmp;
    tmp.write("a.txt", "A");
    tmp.write("b.txt", "B");
    tmp.write("full/x", "x");
    fs::create_directory(tmp / "empty");
    File root(tmp.path().string());
    auto at = [&](const std::string& p) { return root.resolvePath(p); };

    struct Case {
        const char* what;
        // Kept as a callable so that the operation runs inside the expectation below and not while
        // the table is built.
        std::function<void()> op;
        int id;
    };
    // OVERWRITES_CONTAINER covers the cases in which source and destination overlap: a folder put
    // inside itself, a file put over the folder that holds it, and a file copied onto itself. The
    // last two are refused even though overwriting is allowed. createDirectory accepts an existing
    // folder but not an existing file.
    const Case cases[] = {
        {"delete missing file", [&] { at("nope")->deleteFile(); }, errorIds::FILE_NOT_FOUND},
        {"delete folder as file", [&] { at("empty")->deleteFile(); }, errorIds::NOT_A_FILE},
        {"delete file as folder", [&] { at("a.txt")->deleteDirectory(); }, errorIds::NOT_A_DIRECTORY},
        {"delete full folder", [&] { at("full")->deleteDirectory(false); }, errorIds::DIRECTORY_NOT_EMPTY},
        {"list missing", [&] { at("nope")->getDirectoryListing(); }, errorIds::FILE_NOT_FOUND},
        {"list a file", [&] { at("a.txt")->getDirectoryListing(); }, errorIds::NOT_A_DIRECTORY},
        {"copy onto existing", [&] { at("a.txt")->copyTo(*at("b.txt")); }, errorIds::DESTINATION_EXISTS},
        {"move onto existing", [&] { at("a.txt")->moveTo(*at("b.txt")); }, errorIds::DESTINATION_EXISTS},
        {"copy missing", [&] { at("nope")->copyTo(*at("c.txt")); }, errorIds::FILE_NOT_FOUND},
        {"move missing", [&] { at("nope")->moveTo(*at("c.txt")); }, errorIds::FILE_NOT_FOUND},
        {"copy folder into itself", [&] { at("full")->copyTo(*at("full/inner")); }, errorIds::OVERWRITES_CONTAINER},
        {"move folder into itself", [&] { at("full")->moveTo(*at("full/inner")); }, errorIds::OVERWRITES_CONTAINER},
        {"overwrite the source's folder", [&] { at("full/x")->moveTo(*at("full"), true); },
         errorIds::OVERWRITES_CONTAINER},
        {"copy onto itself", [&] { at("a.txt")->copyTo(*at("a.txt"), true); }, errorIds::OVERWRITES_CONTAINER},
        {"create over a file", [&] { at("a.txt")->createDirectory(); }, errorIds::FILE_EXISTS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_THROWS_ERROR_ID(c.op(), aeris::Error, c.id);
    }
    // Every refused operation left the content as it was.
    EXPECT_EQ(tmp.read("a.txt"), "A");
    EXPECT_EQ(tmp.read("b.txt"), "B");
    EXPECT_EQ(tmp.read("full/x"), "x");
    EXPECT_FALSE(fs::exists(tmp / "full/inner"));

    // Root passes over permission bits, so as root these calls would succeed and the expectations
    // would fail.
    if (::geteuid() != 0) {
        // Without the write bit on the folder its entries can be found and read, but none can be
        // added or removed. Deleting x depends on this bit, not on the mode of x itself.
        fs::permissions(tmp / "full", fs::perms::owner_read | fs::perms::owner_exec);
        // The same missing permission has two ids: CANNOT_DELETE for a deletion and ACCESS_DENIED
        // for a creation.
        EXPECT_THROWS_ERROR_ID(at("full/x")->deleteFile(), aeris::Error, errorIds::CANNOT_DELETE);
        EXPECT_THROWS_ERROR_ID(at("full/y")->createDirectory(), aeris::Error, errorIds::ACCESS_DENIED);
        // Gives the write bit back, as full/x could not be removed without it.
        fs::permissions(tmp / "full", fs::perms::owner_all);
    }
}

// A link inside a tree is treated as an entry of its own. Following it would copy foreign content
// or, worse, delete files outside the tree.
TEST(FileOperations, FolderWorkNeverFollowsLinks) {
    TempDir tmp;
    tmp.write("outside/keep.txt", "keep");
    tmp.write("tree/own.txt", "own");
    fs::create_directory_symlink(tmp / "outside", tmp / "tree/link");
    File root(tmp.path().string());

    root.resolvePath("tree")->copyTo(*root.resolvePath("copy"));
    EXPECT_TRUE(fs::is_symlink(tmp / "copy/link"));
    // The link's target is taken over unchanged, so the copied link points to the same outside
    // folder.
    EXPECT_EQ(fs::read_symlink(tmp / "copy/link"), tmp / "outside");

    // Both trees contain a link to outside, so keep.txt has to survive two recursive deletions.
    root.resolvePath("tree")->deleteDirectory(true);
    root.resolvePath("copy")->deleteDirectory(true);
    EXPECT_FALSE(fs::exists(tmp / "tree"));
    EXPECT_EQ(tmp.read("outside/keep.txt"), "keep");
}

TEST(FileOperations, MoveToTrashKeepsARestoreRecord) {
    TempDir tmp;
    // Points the data folder into the temporary tree, so the trash of the user who runs the test
    // is left alone.
    ScopedEnv data("XDG_DATA_HOME", (tmp / "data").string());
    tmp.write("work/pic.kldx", "one");
    File pic((tmp / "work/pic.kldx").string());
    pic.moveToTrash();
    tmp.write("work/pic.kldx", "two");
    // The same object serves again because a File stands for a path, not for the file once found
    // there. The name pic.kldx is already taken in the trash, so the number goes before the
    // extension: "pic 2.kldx".
    pic.moveToTrash();

    EXPECT_FALSE(pic.exists());
    EXPECT_EQ(tmp.read("data/Trash/files/pic.kldx"), "one");
    EXPECT_EQ(tmp.read("data/Trash/files/pic 2.kldx"), "two");
    // The record is named after the file in the trash, but its Path is the original place. That is
    // how "pic 2.kldx" can still be restored as work/pic.kldx.
    std::string info = tmp.read("data/Trash/info/pic 2.kldx.trashinfo");
    // rfind with position 0 can match at the very start alone, so this is a prefix test: the group
    // header comes first and Path follows directly.
    EXPECT_EQ(info.rfind("[Trash Info]\nPath=", 0), 0u);
    EXPECT_NE(info.find("Path=" + (tmp / "work/pic.kldx").string() + "\n"), std::string::npos);
    EXPECT_NE(info.find("\nDeletionDate="), std::string::npos);
    EXPECT_THROWS_ERROR_ID(pic.moveToTrash(), aeris::Error, errorIds::FILE_NOT_FOUND);
}

// The places are looked up from environment variables, all pointed into the temporary tree here.
// Variables are changed between calls, so the answers must follow the current values.
TEST(FilePlaces, FoldersFollowTheEnvironment) {
    TempDir tmp;
    ScopedEnv data("XDG_DATA_HOME", (tmp / "data").string());
    ScopedEnv home("HOME", (tmp / "home").string());
    ScopedEnv config("XDG_CONFIG_HOME", (tmp / "config").string());
    ScopedEnv temp("TMPDIR", tmp.path().string());

    auto storage = File::applicationStorageDirectory();
    EXPECT_EQ(storage->nativePath(), (tmp / "data/lumora").string());
    // Asking for the storage directory also creates it, open to its owner alone. The mask drops
    // bits such as set-group-ID, which a folder may inherit: 02700 & 0777 is 0700.
    EXPECT_EQ(fs::status(tmp / "data/lumora").permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(File::userDirectory()->nativePath(), (tmp / "home").string());
    // Without a user-dirs.dirs the fallback is Documents under the home folder. Once the file is
    // written below, the next call reads it and expands $HOME, so an answer kept from the first
    // call would fail.
    EXPECT_EQ(File::documentsDirectory()->nativePath(), (tmp / "home/Documents").string());
    tmp.write("config/user-dirs.dirs", "# comment\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    EXPECT_EQ(File::documentsDirectory()->nativePath(), (tmp / "home/Dokumente").string());
    EXPECT_EQ(File::getRootDirectories().at(0)->nativePath(), "/");
    EXPECT_EQ(File::userConfigPath(), tmp / "config/lumora");

    // The installation's settings: the folder named, unless the program set its own; a
    // relative name is not taken.
    {
        ScopedEnv system("LUMORA_SYSTEM_CONFIG_DIR", (tmp / "etc").string());
        EXPECT_EQ(File::systemConfigPath(), tmp / "etc");
        EXPECT_EQ(File::systemConfigNamedAside(), "");
        // A path set by the program wins over the environment variable; setting an empty one gives
        // the variable its say again.
        File::setSystemConfigPath(tmp / "own");
        EXPECT_EQ(File::systemConfigPath(), tmp / "own");
        File::setSystemConfigPath({});
        EXPECT_EQ(File::systemConfigPath(), tmp / "etc");
    }
    {
        // A relative folder would depend on the working directory, so the default /etc/lumora is
        // used, and the refused name stays available.
        ScopedEnv system("LUMORA_SYSTEM_CONFIG_DIR", "etc");
        EXPECT_EQ(File::systemConfigPath(), "/etc/lumora");
        // Named, so that the start can say why its folder was not read.
        EXPECT_EQ(File::systemConfigNamedAside(), "etc");
    }

    // Two calls in a row must give two different folders, both directly under TMPDIR and closed to
    // other users.
    auto t1 = File::createTempDirectory();
    auto t2 = File::createTempDirectory();
    EXPECT_NE(t1->nativePath(), t2->nativePath());
    EXPECT_EQ(t1->parent()->nativePath(), tmp.path().string());
    EXPECT_EQ(fs::status(t1->nativePath()).permissions() & fs::perms::all, fs::perms::owner_all);
}

// Fixture for the Async calls: a virtual main loop, a temporary tree and a recorder for the
// events.
class FileAsync : public ::testing::Test {
protected:
    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    TempDir tmp;

    // Records every answer as "type" or "ioError:<id>".
    std::shared_ptr<std::vector<std::string>> record(const std::shared_ptr<File>& f) {
        // The listeners hold the log by shared_ptr, so it stays valid for late events even if the
        // test has let go of it.
        auto log = std::make_shared<std::vector<std::string>>();
        for (const char* type : {aeris::Event::COMPLETE, aeris::Event::CANCEL, aeris::FileListEvent::DIRECTORY_LISTING,
                                 aeris::IOErrorEvent::IO_ERROR}) {
            // One listener per event type, all writing to the same log, so the order between
            // different types is kept.
            f->addEventListener(type, [log](const std::shared_ptr<aeris::Event>& e) {
                if (auto err = std::dynamic_pointer_cast<aeris::IOErrorEvent>(e))
                    log->push_back(e->type() + ":" + std::to_string(err->errorID()));
                else
                    log->push_back(e->type());
            });
        }
        return log;
    }
};

// Starts five operations on one folder without waiting in between. They must take effect in the
// order of the calls, as the copy needs the folder that the fourth call deletes.
TEST_F(FileAsync, AnswersArriveOnTheLoopInOrder) {
    tmp.write("dir/a", "a");
    tmp.write("dir/b", "b");
    auto dir = std::make_shared<File>((tmp / "dir").string());
    auto log = record(dir);

    std::vector<std::string> listed;
    dir->addEventListener(aeris::FileListEvent::DIRECTORY_LISTING, [&](const std::shared_ptr<aeris::Event>& e) {
        listed = sortedNames(std::static_pointer_cast<aeris::FileListEvent>(e)->files);
    });
    dir->getDirectoryListingAsync();
    dir->copyToAsync(std::make_shared<File>((tmp / "copy").string()));
    dir->deleteFileAsync();  // a folder: refused
    dir->deleteDirectoryAsync(true);
    // Accepted at the time of the call although the folder still exists; it fails with 3003 since
    // the deletion ahead of it has run by then.
    dir->getDirectoryListingAsync();  // gone by now
    EXPECT_TRUE(log->empty()) << "nothing is answered inside the calls";

    // Five calls give five answers, failures included, so the count tells when all are in.
    ASSERT_TRUE(runUntil(*loop.loop(), [&] { return log->size() == 5; }));
    EXPECT_EQ(*log,
              (std::vector<std::string>{"directoryListing", "complete", "ioError:3006", "complete", "ioError:3003"}));
    EXPECT_EQ(listed, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(tmp.read("copy/b"), "b");
    EXPECT_FALSE(fs::exists(tmp / "dir"));
}

// Refusals of the async calls arrive as IOErrorEvents and not as exceptions. Two attempts meet an
// existing b and get 3011; the third may overwrite, so b ends up with the content of a.
TEST_F(FileAsync, RefusalsAndMovesAnswerAsEvents) {
    tmp.write("a", "A");
    tmp.write("b", "B");
    auto a = std::make_shared<File>((tmp / "a").string());
    auto log = record(a);
    a->copyToAsync(std::make_shared<File>((tmp / "b").string()));
    a->moveToAsync(std::make_shared<File>((tmp / "b").string()));
    a->moveToAsync(std::make_shared<File>((tmp / "b").string()), true);
    ASSERT_TRUE(runUntil(*loop.loop(), [&] { return log->size() == 3; }));
    EXPECT_EQ(*log, (std::vector<std::string>{"ioError:3011", "ioError:3011", "complete"}));
    EXPECT_EQ(tmp.read("b"), "A");
}

// The block drops the test's one shared_ptr right after the call. The pending work has to keep the
// File and its listeners alive until the answer is delivered.
TEST_F(FileAsync, AFileNobodyHoldsStillAnswers) {
    tmp.write("gone", "x");
    bool completed = false;
    {
        auto f = std::make_shared<File>((tmp / "gone").string());
        f->addEventListener(aeris::Event::COMPLETE, [&](const std::shared_ptr<aeris::Event>&) { completed = true; });
        f->deleteFileAsync();
    }
    ASSERT_TRUE(runUntil(*loop.loop(), [&] { return completed; }));
    EXPECT_FALSE(fs::exists(tmp / "gone"));
}

// Listing a plain file would normally answer with an ioError. After cancel() that answer must not
// appear; "cancel" stands in its place, and an operation started afterwards completes as usual.
TEST_F(FileAsync, CancelDropsPendingAnswers) {
    tmp.write("a", "A");
    auto a = std::make_shared<File>((tmp / "a").string());
    auto log = record(a);
    a->getDirectoryListingAsync();
    a->cancel();
    a->copyToAsync(std::make_shared<File>((tmp / "c").string()));
    ASSERT_TRUE(runUntil(*loop.loop(), [&] { return log->size() == 2; }));
    EXPECT_EQ(*log, (std::vector<std::string>{"cancel", "complete"}));
}
