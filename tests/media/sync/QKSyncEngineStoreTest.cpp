// The wrapper's store operations on a real sync root: listings, copies over files, moves
// and renames, loads at once, deletions, the root refused, streamed and whole saves
// through a temporary, outside files, and every answer once on the caller's message.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include "aeris/core/ByteArray.h"
#include "convert/QKDataStream.h"
#include "neb/filesystem/NEBFile.h"
#include "neb/filesystem/NEBLocalFileSystem.h"
#include "SyncWrapperWorld.h"
#include "sync/SyncFile.h"

namespace media::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

std::span<const std::uint8_t> bytesOf(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

class SyncWrapperStore : public SyncWrapperWorld {
protected:
    std::vector<std::string> names(const neb::NEBStateMessagePtr& m) {
        std::vector<std::string> out;
        for (const auto& v : m->get_data()["files"].items())
            out.push_back(v.asObject<QKSyncFile>()->path + (v.asObject<QKSyncFile>()->isDirectory ? "/" : ""));
        return out;
    }
    std::vector<std::string> temporaries() {
        std::vector<std::string> out;
        std::error_code e;
        for (const auto& entry : fs::directory_iterator(home() / "sync" / "tmp", e))
            out.push_back(entry.path().filename().string());
        return out;
    }
};

TEST_F(SyncWrapperStore, ListsCopiesAndMoves) {
    put("a.kldx", "A");
    put("Trips/t.kldx", "T");
    fs::create_directories(files() / "Empty");
    auto w = wrapper();
    EXPECT_TRUE(fs::is_directory(home() / "sync"));
    EXPECT_EQ(QKSyncEngine::get_instance(), w);

    auto root = answers->ask("root");
    w->getRootDirectories(root);
    auto empty = answers->ask("empty");
    w->getDirectory(QKSyncFile("/Empty"), empty);
    auto missing = answers->ask("missing");
    w->getDirectory(QKSyncFile("/Nowhere"), missing);
    ASSERT_TRUE(waitFor(3));
    EXPECT_THAT(answers->lines,
                UnorderedElementsAre("root QKSyncEngineStateComplete", "empty QKSyncEngineStateComplete",
                                     "missing QKSyncEngineStateError: Cannot retrieve directory listing"));
    EXPECT_THAT(names(root), UnorderedElementsAre("/a.kldx", "/Trips/", "/Empty/"));
    EXPECT_TRUE(empty->get_data()["files"].empty());
    EXPECT_EQ(root->get_data()["mine"].asString(), "root");
    EXPECT_FALSE(missing->get_data().has("files"));
    EXPECT_THROW(w->getDirectory(QKSyncFile(), answers->ask("bad")), std::exception);

    // A copy over an existing file replaces it; a move to another folder, and a rename.
    answers->lines.clear();
    w->copyTo(QKSyncFile("/Trips/t.kldx"), QKSyncFile("/a.kldx"), answers->ask("copy"));
    ASSERT_TRUE(waitFor(1));
    w->moveTo(QKSyncFile("/a.kldx"), QKSyncFile("/Empty/a.kldx"), answers->ask("move"));
    ASSERT_TRUE(waitFor(2));
    w->moveTo(QKSyncFile("/Empty/a.kldx"), QKSyncFile("/Empty/renamed.kldx"), answers->ask("rename"));
    ASSERT_TRUE(waitFor(3));
    w->copyTo(QKSyncFile("/x/y.kldx"), QKSyncFile("/none.kldx"), answers->ask("copy-missing"));
    ASSERT_TRUE(waitFor(4));
    EXPECT_THAT(answers->lines, ElementsAre("copy QKSyncEngineStateComplete", "move QKSyncEngineStateComplete",
                                            "rename QKSyncEngineStateComplete",
                                            "copy-missing QKSyncEngineStateError: Error copying file"));
    EXPECT_EQ(slurp(files() / "Trips/t.kldx"), "A");
    EXPECT_FALSE(fs::exists(files() / "a.kldx"));
    EXPECT_EQ(slurp(files() / "Empty/renamed.kldx"), "A");
    EXPECT_EQ(w->getNEBFileFromSyncFile(QKSyncFile("/Trips/t.kldx"))->getNativePath(),
              fs::weakly_canonical(files() / "Trips/t.kldx").string());
    EXPECT_EQ(QKSyncEngine::ensurePath("/", "n.kldx"), "/n.kldx");
    EXPECT_EQ(QKSyncEngine::ensurePath("/Work", "n.kldx"), "/Work/n.kldx");
    EXPECT_EQ(QKSyncEngine::ensurePath("/Work/", "n.kldx"), "/Work/n.kldx");
}

TEST_F(SyncWrapperStore, LoadsReadsAndDeletes) {
    put("one.kldx", std::string(70000, 'z'));
    put("empty.kldx", "");
    put("Old/inner/x.kldx", "x");
    auto w = wrapper();
    auto first = answers->ask("load1"), second = answers->ask("load2"), none = answers->ask("load-missing");
    w->loadFile(QKSyncFile("/one.kldx"), first);
    w->loadFile(QKSyncFile("/one.kldx"), second);
    w->loadFile(QKSyncFile("/empty.kldx"), answers->ask("load-empty"));
    w->loadFile(QKSyncFile("/missing.kldx"), none);
    ASSERT_TRUE(waitFor(4));
    EXPECT_THAT(answers->lines, UnorderedElementsAre("load1 QKSyncEngineStateComplete", "load2 QKSyncEngineStateComplete",
                                                     "load-empty QKSyncEngineStateComplete",
                                                     "load-missing QKSyncEngineStateError: Error reading file"));
    auto a = first->get_data()["filedata"].asObject<aeris::ByteArray>();
    auto b = second->get_data()["filedata"].asObject<aeris::ByteArray>();
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->length(), 70000u);
    EXPECT_EQ(b->length(), 70000u);

    auto reader = w->createDataStream(QKSyncFile("/one.kldx"));
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->readUTFBytes(4), "zzzz");
    EXPECT_FALSE(w->createDataStream(QKSyncFile("/Old/")));
    EXPECT_FALSE(w->createDataStream(QKSyncFile("/missing.kldx")));

    // A folder named as a file is deleted as a folder, with all it holds; "/" never is.
    answers->lines.clear();
    w->deleteFile(std::make_shared<QKSyncFile>("/Old"), answers->ask("delete-folder"));
    ASSERT_TRUE(waitFor(1));
    w->deleteFile(std::make_shared<QKSyncFile>("/empty.kldx"), answers->ask("delete-file"));
    ASSERT_TRUE(waitFor(2));
    w->deleteFile(std::make_shared<QKSyncFile>("/"), answers->ask("delete-root"));
    EXPECT_EQ(answers->lines.size(), 3u) << "the root's refusal comes during the call";
    w->deleteFile(nullptr, answers->ask("delete-null"));
    w->createDirectory(QKSyncFile("/"), answers->ask("mkdir-root"));
    w->createDirectory(QKSyncFile("/New"), answers->ask("mkdir"));
    w->createDirectory(QKSyncFile("/New"), answers->ask("mkdir-again"));
    loop->runUntilIdle();
    EXPECT_THAT(answers->lines,
                ElementsAre("delete-folder QKSyncEngineStateComplete", "delete-file QKSyncEngineStateComplete",
                            "delete-root QKSyncEngineStateError: Error deleting directory",
                            "mkdir-root QKSyncEngineStateError: Cannot create ROOT directory.",
                            "mkdir QKSyncEngineStateComplete", "mkdir-again QKSyncEngineStateComplete"));
    EXPECT_FALSE(fs::exists(files() / "Old"));
    EXPECT_TRUE(fs::exists(files() / "one.kldx"));
    EXPECT_TRUE(fs::is_directory(files() / "New"));
    EXPECT_TRUE(answers->answered.back()->get_data()["directory"].asObject<QKSyncFile>()->isDirectory);
}

TEST_F(SyncWrapperStore, SavesGoThroughATemporaryAndAnswerOnce) {
    put("p.kldx", "old project");
    auto w = wrapper();
    auto engine = sv::sync::SyncEngine::instance();
    engine->setFileStatusUsingPath("/p.kldx", QKSyncFile::STATUS_SYNCHRONIZED);

    // Three blocks: the project stays whole until the end, one answer at the end.
    auto record = std::make_shared<QKSyncFile>("/p.kldx");
    auto handle = w->startSaveSyncFileStream(record, answers->ask("saveFile"));
    EXPECT_EQ(record->status, QKSyncFile::STATUS_SYNCHRONIZED);
    for (const char* block : {"one-", "two-", "three"}) {
        EXPECT_TRUE(w->progressSaveSyncFileStream(bytesOf(block), handle, answers->ask("saveFile")));
        EXPECT_EQ(slurp(files() / "p.kldx"), "old project");
    }
    EXPECT_EQ(temporaries().size(), 1u);
    auto end = answers->ask("saveFile");
    EXPECT_TRUE(w->completeSaveSyncFileStream(handle, end));
    EXPECT_THAT(answers->lines, ElementsAre("saveFile QKSyncEngineStateComplete"));
    EXPECT_EQ(slurp(files() / "p.kldx"), "one-two-three");
    EXPECT_EQ(end->get_data()["file"].asObject<QKSyncFile>(), record);
    EXPECT_EQ(record->status, QKSyncFile::STATUS_UNSYNCHRONIZED_UPLOAD);
    EXPECT_TRUE(temporaries().empty());

    // A failed block drops the save: the old project stays, nothing is marked.
    answers->lines.clear();
    engine->setFileStatusUsingPath("/p.kldx", QKSyncFile::STATUS_SYNCHRONIZED);
    auto cut = w->startSaveSyncFileStream(std::make_shared<QKSyncFile>("/p.kldx"), answers->ask("saveFile"));
    EXPECT_TRUE(w->progressSaveSyncFileStream(bytesOf("half"), cut, answers->ask("saveFile")));
    fs::remove_all(home() / "sync" / "tmp");  // the temporary's folder goes under the save
    EXPECT_FALSE(w->completeSaveSyncFileStream(cut, answers->ask("saveFile")));
    EXPECT_FALSE(w->progressSaveSyncFileStream(bytesOf("more"), cut, answers->ask("saveFile")));
    EXPECT_EQ(slurp(files() / "p.kldx"), "one-two-three");
    EXPECT_EQ(engine->getFileStatusUsingPath("/p.kldx"), QKSyncFile::STATUS_SYNCHRONIZED);

    // Paths the store refuses: the error, and a closed handle for the later steps.
    auto refused = w->startSaveSyncFileStream(std::make_shared<QKSyncFile>(), answers->ask("saveFile"));
    EXPECT_FALSE(w->progressSaveSyncFileStream(bytesOf("x"), refused, answers->ask("saveFile")));
    EXPECT_FALSE(w->completeSaveSyncFileStream(refused, answers->ask("saveFile")));
    // The first names its cause; the later steps of a dropped or refused save have none.
    ASSERT_EQ(answers->lines.size(), 5u);
    EXPECT_EQ(answers->lines[0], "saveFile QKSyncEngineStateError: Error saving file: No file or folder of that name.");
    for (std::size_t i = 1; i < answers->lines.size(); ++i)
        EXPECT_EQ(answers->lines[i], "saveFile QKSyncEngineStateError: Error saving file");

    // A whole save over a project waiting for its download; a receiver that fails on the
    // answer gets no second one.
    answers->lines.clear();
    engine->setFileStatusUsingPath("/p.kldx", QKSyncFile::STATUS_UNSYNCHRONIZED_DOWNLOAD);
    auto whole = std::make_shared<QKSyncFile>("/p.kldx");
    w->saveSyncFile(whole, bytesOf(""), answers->ask("saveFile"));
    EXPECT_EQ(whole->status, QKSyncFile::STATUS_UNSYNCHRONIZED_CONFLICT);
    EXPECT_EQ(slurp(files() / "p.kldx"), "");
    answers->throwOnAnswer = true;
    w->saveSyncFile(std::make_shared<QKSyncFile>("/new.kldx"), bytesOf("n"), answers->ask("saveFile"));
    answers->throwOnAnswer = false;
    EXPECT_THAT(answers->lines, ElementsAre("saveFile QKSyncEngineStateComplete"));
    EXPECT_EQ(slurp(files() / "new.kldx"), "n");
}

// The start-up sweep of save temporaries, in "tmp" and beside the projects (where a store
// on another file system saves): one a crash left goes; one another running instance
// writes right now (it holds the temporary locked) stays; a user's file that merely looks
// like one stays, and so does anything below a hidden folder, inside a project or deeper
// than the store's folders go.
TEST_F(SyncWrapperStore, TheStartRemovesOnlyTemporariesNobodyWrites) {
    enum Kind { Abandoned, Written, Users };
    struct Row {
        std::string path;  // below the sync folder
        Kind kind;
    };
    std::string deep = "files";
    for (int i = 0; i < 40; ++i) deep += "/d";
    const std::vector<Row> rows = {
        {"tmp/.save-0123456789ab", Abandoned},
        {"files/.save-0123456789ab", Abandoned},
        {"files/Trips/.save-fedcba987654", Abandoned},
        {"files/Trips/Old/.save-00aa11bb22cc", Abandoned},
        {"tmp/.save-aaaabbbbcccc", Written},
        {"files/Trips/.save-111122223333", Written},
        {"files/.save-notes.kldx", Users},
        {"files/.save-0123456789ab.kldx", Users},
        {"files/Trips/.save-0123456789AB", Users},
        {"files/Trips/save-0123456789ab", Users},
        {"files/Trips/.save-0123456789a", Users},
        {"files/p.kldx", Users},
        {"files/.hidden/.save-0123456789ab", Users},
        {"files/Trips/q.kldx/.save-0123456789ab", Users},
        {deep + "/.save-0123456789ab", Users},
    };
    const fs::path sync = home() / "sync";
    std::vector<int> writers;
    for (const Row& r : rows) {
        fs::create_directories((sync / r.path).parent_path());
        std::ofstream(sync / r.path, std::ios::binary) << "half a project";
        if (r.kind != Written) continue;
        // Another instance's save in progress, as its openTemporary holds it.
        const int fd = ::open((sync / r.path).c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_EQ(::flock(fd, LOCK_EX), 0) << r.path;
        writers.push_back(fd);
    }
    fs::create_directories(files() / "Trips" / ".save-abcdefabcdef");  // a folder of that name is not a save's
    wrapper();
    for (const Row& r : rows) EXPECT_EQ(fs::exists(sync / r.path), r.kind != Abandoned) << r.path;
    EXPECT_TRUE(fs::is_directory(files() / "Trips" / ".save-abcdefabcdef"));
    for (const int fd : writers) ::close(fd);
}

// A save's own temporary is held against the sweep of another instance for as long as
// the save runs.
TEST_F(SyncWrapperStore, ASaveHoldsItsTemporaryLocked) {
    put("p.kldx", "old project");
    auto w = wrapper();
    auto handle = w->startSaveSyncFileStream(std::make_shared<QKSyncFile>("/p.kldx"), answers->ask("saveFile"));
    EXPECT_TRUE(w->progressSaveSyncFileStream(bytesOf("new"), handle, answers->ask("saveFile")));
    ASSERT_EQ(temporaries().size(), 1u);
    const int fd = ::open((home() / "sync" / "tmp" / temporaries()[0]).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ::close(fd);
    EXPECT_TRUE(w->completeSaveSyncFileStream(handle, answers->ask("saveFile")));
    EXPECT_EQ(slurp(files() / "p.kldx"), "new");
}

TEST_F(SyncWrapperStore, OutsideFilesAreImportedIntoAFolder) {
    std::ofstream(tmp / "outside.kldx") << "outside";
    auto w = wrapper();
    fs::create_directories(files() / "Work");
    auto local = neb::NEBObject::createWithXML<neb::NEBLocalFileSystem>(aeris::XML::parse(R"(<localFileSystem id="localFS"/>)"));
    for (const char* folder : {"/Work", "/Work/"}) {
        auto file = local->getNewFileObject();
        file->setNativePath((tmp / "outside.kldx").string());
        file->set_isDirectory(false);
        w->saveFile(file, folder, answers->ask("moveFileToSync"));
    }
    auto gone = local->getNewFileObject();
    gone->setNativePath((tmp / "absent.kldx").string());
    gone->set_isDirectory(false);
    w->saveFile(gone, "/Work", answers->ask("moveFileToSync"));
    ASSERT_TRUE(waitFor(3));
    EXPECT_THAT(answers->lines, UnorderedElementsAre("moveFileToSync QKSyncEngineStateComplete",
                                                     "moveFileToSync QKSyncEngineStateComplete",
                                                     "moveFileToSync QKSyncEngineStateError"));
    EXPECT_EQ(slurp(files() / "Work/outside.kldx"), "outside");
    EXPECT_EQ(sv::sync::SyncEngine::instance()->getFileStatusUsingPath("/Work/outside.kldx"),
              QKSyncFile::STATUS_UNSYNCHRONIZED_UPLOAD);

    // A write the file-size limit cuts: the file already there stays whole, nothing half
    // written is left, and the answer names the cause.
    std::ofstream(tmp / "big.kldx") << std::string(8192, 'b');
    put("Work/big.kldx", "the old one");
    answers->lines.clear();
    auto big = local->getNewFileObject();
    big->setNativePath((tmp / "big.kldx").string());
    big->set_isDirectory(false);
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 4096;
    ::setrlimit(RLIMIT_FSIZE, &small);
    w->saveFile(big, "/Work", answers->ask("moveFileToSync"));
    const bool answered = waitFor(1);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    ASSERT_TRUE(answered);
    EXPECT_THAT(answers->lines,
                ElementsAre("moveFileToSync QKSyncEngineStateError: Error importing file: The file is larger than this "
                            "process may write (its file-size limit)."));
    EXPECT_EQ(slurp(files() / "Work/big.kldx"), "the old one");
    EXPECT_TRUE(temporaries().empty());
}

}  // namespace
}  // namespace media::test
