/*
 * Checks SyncFile and SyncFileStream against a real temporary store and the sync status the engine
 * records for each path. Paths come first: spelling, refusals, the protected root and one shared
 * object per path. The later tests run operations, blocking and asynchronous, and then read the
 * status back through the file or the engine's config. Bytes placed with tmp.write bypass the sync
 * classes and so mark nothing, which lets a test prepare files without disturbing the statuses it
 * checks. Asynchronous results are seen only after pump has run.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "aeris/core/ByteArray.h"
#include "aeris/core/Errors.h"
#include "aeris/core/IOErrorEvent.h"
#include "aeris/io/FileListEvent.h"
#include "aeris/io/FileMode.h"
#include "sync/SyncConstants.h"
#include "sync/SyncFileStream.h"
#include "SyncWorld.h"

using sv::sync::SyncFile;
using sv::sync::SyncFilePtr;
using sv::sync::SyncFileStream;
namespace Status = sv::sync::SyncFileStatus;
namespace fs = std::filesystem;

namespace {

class SyncFiles : public lumora::test::SyncWorld {
protected:
    void SetUp() override {
        SyncWorld::SetUp();
        initialize();
    }
    // Goes through SyncFileStream and closes it, because the tests want the status change that a
    // stream write reports as well as the bytes. The default mode replaces the content; pass
    // APPEND to keep it.
    void write(const SyncFilePtr& f, const std::string& text, const char* mode = aeris::FileMode::WRITE) {
        auto s = std::make_shared<SyncFileStream>();
        s->openSyncFile(f, mode);
        s->writeUTFBytes(text);
        s->close();
    }
    // Gives "Name: message" for an aeris::Error and an empty string when nothing was thrown, so
    // comparing with an expected text also fails if the call succeeds. Other exception types pass
    // through and fail the test.
    std::string errorOf(const std::function<void()>& f) {
        try {
            f();
        } catch (const aeris::Error& e) {
            return e.name() + ": " + e.what();
        }
        return "";
    }
};

TEST_F(SyncFiles, PathsAreNormalisedAndHostileOnesRefused) {
    // Empty and "." segments and a trailing slash drop out, so "/a/./b//c/" becomes "/a/b/c". A
    // ".." is refused even where it would stay inside: "/a/.." would land on the root and still
    // throws.
    const struct {
        const char* path;
        const char* normal;  // null: refused
    } table[] = {
        {"/", "/"},
        {"/.", "/"},
        {"//", "/"},
        {"/a/./b//c/", "/a/b/c"},
        {"/a.kldx", "/a.kldx"},
        {"/a/..", nullptr},
        {"/../etc/passwd", nullptr},
        {"/a/../../x", nullptr},
        {"a.kldx", nullptr},
        {"", nullptr},
    };
    for (const auto& row : table) {
        if (row.normal) {
            EXPECT_EQ(SyncFile::create(row.path)->path(), row.normal) << row.path;
        } else {
            EXPECT_THROW(SyncFile::create(row.path), aeris::ArgumentError) << row.path;
        }
    }
    // The explicit length of 4 matters: built from a plain C string, the path would end at the NUL
    // and be the valid "/a".
    EXPECT_THROW(SyncFile::create(std::string("/a\0b", 4)), aeris::ArgumentError);
    EXPECT_EQ(errorOf([] { SyncFile::create(""); }), "ArgumentError: Path is empty.");
    EXPECT_EQ(errorOf([] { SyncFile::create("x"); }), "ArgumentError: Path is not rooted in /.");
    // A link inside the store that points out of it.
    fs::create_directories(tmp / "outside");
    // "/link/secret" has nothing wrong in its text, so refusing it takes a look at the file
    // system. The target file does not exist, which must not change the answer.
    fs::create_symlink(tmp / "outside", files() / "link");
    EXPECT_THROW(SyncFile::create("/link/secret"), aeris::ArgumentError);
    // The root guard holds for every spelling of the root: the store stays.
    tmp.write("sync/files/keep.kldx", "k");
    for (const char* root : {"/", "/.", "//", "/./"}) {
        EXPECT_EQ(errorOf([&] { SyncFile::create(root)->deleteDirectory(true); }),
                  "IOError: Cannot delete ROOT directory.");
        EXPECT_EQ(errorOf([&] { SyncFile::create(root)->createDirectory(); }), "IOError: Cannot create ROOT directory.");
    }
    EXPECT_TRUE(fs::exists(files() / "keep.kldx"));
    // resolvePath climbs with ".." but never above the root.
    EXPECT_EQ(SyncFile::create("/a/b")->resolvePath("../c")->path(), "/a/c");
    // From "/a" the first ".." reaches the root and the second would pass it, so this throws
    // instead of stopping at "/x".
    EXPECT_THROW(SyncFile::create("/a")->resolvePath("../../x"), aeris::ArgumentError);
}

TEST_F(SyncFiles, PropertiesAndRegistry) {
    auto root = SyncFile::ROOT();
    EXPECT_EQ(root->parent(), nullptr);
    EXPECT_EQ(root->file()->nativePath(), files().string());
    auto a = SyncFile::create("/dir/archive.tar.kldx");
    // Pointers are compared here, not paths: both spellings must give the same object, so
    // listeners added through one are there through the other.
    EXPECT_EQ(a, SyncFile::create("/dir//archive.tar.kldx"));
    EXPECT_EQ(a->clone(), a);
    // Only the part after the last dot is removed, so "archive.tar.kldx" keeps ".tar", and a name
    // that is all extension gives an empty basename.
    EXPECT_EQ(a->basename(), "archive.tar");
    EXPECT_EQ(SyncFile::create("/.kldx")->basename(), "");
    EXPECT_EQ(SyncFile::create("/plain")->basename(), "plain");
    EXPECT_EQ(a->parent()->path(), "/dir");
    EXPECT_EQ(a->parent()->parent(), root);
    // Nothing was ever written at this path; a file without a recorded change reads as
    // synchronized.
    EXPECT_EQ(a->status(), Status::SYNCHRONIZED);
    EXPECT_EQ(a->toString(), "[SyncFile path=\"/dir/archive.tar.kldx\" status=\"synchronized\" activity=\"none\"]");
}

TEST_F(SyncFiles, WhatEachOperationReports) {
    tmp.write("sync/files/a.kldx", "A");
    tmp.write("outside.bin", "O");
    const aeris::File outside((tmp / "outside.bin").string());
    struct Row {
        const char* name;
        std::function<void()> run;
        std::vector<std::string> marked;  // paths that become unsynchronized_upload
    };
    // Rows depend on their order: the move needs "/d" from the first row and "/b.kldx" from the
    // copy, and the delete needs the "/c.kldx" that copyFrom made. A removed path is marked too,
    // so a move lists both its ends.
    const std::vector<Row> table = {
        {"createDirectory", [] { SyncFile::create("/d")->createDirectory(); }, {"/d"}},
        {"createDirectory again", [] { SyncFile::create("/d")->createDirectory(); }, {}},
        {"copyTo plain file", [&] { SyncFile::create("/a.kldx")->copyTo(aeris::File((tmp / "c1").string())); }, {}},
        {"copyToSyncFile", [] { SyncFile::create("/a.kldx")->copyToSyncFile(SyncFile::create("/b.kldx")); }, {"/b.kldx"}},
        {"copyFrom", [&] { SyncFile::create("/c.kldx")->copyFrom(outside); }, {"/c.kldx"}},
        {"moveToSyncFile", [] { SyncFile::create("/b.kldx")->moveToSyncFile(SyncFile::create("/d/b.kldx")); },
         {"/b.kldx", "/d/b.kldx"}},
        {"deleteFile", [] { SyncFile::create("/c.kldx")->deleteFile(); }, {"/c.kldx"}},
    };
    for (const auto& row : table) {
        // Clears the marks of earlier rows, so that what is collected below comes from this row
        // alone.
        for (const auto& path : engine->config()["fileStatus"].keys())
            engine->setFileStatusUsingPath(path, Status::SYNCHRONIZED, false);
        row.run();
        std::vector<std::string> marked;
        for (const auto& [path, status] : engine->config()["fileStatus"].entries())
            if (status.asString() == Status::UNSYNCHRONIZED_UPLOAD) marked.push_back(path);
        // The vectors are compared in order, so for the move the config must list "/b.kldx" before
        // "/d/b.kldx".
        EXPECT_EQ(marked, row.marked) << row.name;
    }
    EXPECT_TRUE(engine->needsSynchronizing());
}

TEST_F(SyncFiles, AsynchronousOperationsReportOnCompletionOnly) {
    tmp.write("sync/files/a.kldx", "A");
    tmp.write("sync/files/b.kldx", "B");
    auto a = SyncFile::create("/a.kldx");
    std::vector<std::string> heard;
    a->addEventListener(aeris::Event::COMPLETE, [&](const auto&) { heard.push_back("complete"); });
    a->addEventListener(aeris::IOErrorEvent::IO_ERROR, [&](const auto& e) {
        heard.push_back("ioError " + std::static_pointer_cast<aeris::IOErrorEvent>(e)->text());
    });
    auto target = SyncFile::create("/moved.kldx");
    // One operation at a time: a notifier answers the first event its file sends.
    a->copyToSyncFileAsync(SyncFile::create("/b.kldx"));  // exists: refused
    ASSERT_TRUE(pump([&] { return heard.size() == 1; }));
    a->moveToSyncFileAsync(target);
    // Read before pump runs again, so it sees the state between the request and its completion.
    EXPECT_EQ(target->status(), Status::SYNCHRONIZED) << "nothing before completion";
    ASSERT_TRUE(pump([&] { return heard.size() == 2; }));
    EXPECT_EQ(heard[0].rfind("ioError", 0), 0u);
    EXPECT_EQ(heard[1], "complete");
    EXPECT_EQ(target->status(), Status::UNSYNCHRONIZED_UPLOAD);
    // Unlike moveToSyncFile in the table test above, which marks the source as well.
    EXPECT_EQ(a->status(), Status::SYNCHRONIZED) << "an async move reports the destination only";
    EXPECT_EQ(SyncFile::create("/b.kldx")->status(), Status::SYNCHRONIZED);

    heard.clear();
    auto root = SyncFile::ROOT();
    root->addEventListener(aeris::IOErrorEvent::IO_ERROR, [&](const auto& e) {
        heard.push_back(std::static_pointer_cast<aeris::IOErrorEvent>(e)->text());
    });
    root->deleteFileAsync();
    root->deleteDirectoryAsync(true);
    // No pump comes before this check: both refusals must arrive as events during the calls
    // themselves, and deleteFileAsync uses the directory wording too.
    EXPECT_EQ(heard, (std::vector<std::string>{"Cannot delete ROOT directory.", "Cannot delete ROOT directory."}));
    EXPECT_TRUE(fs::exists(files() / "moved.kldx"));
}

TEST_F(SyncFiles, ListingsHoldStoreItemsWithoutTheEnginesFolder) {
    tmp.write("sync/files/a.kldx", "A");
    tmp.write("sync/files/_tsdata_/state", "s");
    fs::create_directories(files() / "folder");
    std::vector<std::string> names;
    for (const auto& f : SyncFile::ROOT()->getDirectoryListing()) names.push_back(f->path());
    // Directory order is not fixed, so both listings are sorted before they are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"/a.kldx", "/folder"}));

    auto root = SyncFile::ROOT();
    std::vector<std::string> listed;
    const auto id = root->addEventListener(aeris::FileListEvent::DIRECTORY_LISTING, [&](const auto& e) {
        for (const auto& f : std::static_pointer_cast<sv::sync::SyncFileListEvent>(e)->files) listed.push_back(f->path());
    });
    root->getDirectoryListingAsync();
    // Waiting for the first entry is enough, since the listener adds a whole listing in one event.
    ASSERT_TRUE(pump([&] { return !listed.empty(); }));
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, names);
    // The last listener gone, listings are no longer passed on.
    root->removeEventListener(id);
    EXPECT_FALSE(root->file()->hasEventListener(aeris::FileListEvent::DIRECTORY_LISTING));
}

TEST_F(SyncFiles, StreamsReportWritesOnceAndReadsNever) {
    auto f = SyncFile::create("/p.kldx");
    write(f, "one");
    EXPECT_EQ(f->status(), Status::UNSYNCHRONIZED_UPLOAD);
    EXPECT_TRUE(engine->needsSynchronizing());

    engine->setFileStatus(f, Status::SYNCHRONIZED);
    auto s = std::make_shared<SyncFileStream>();
    s->openSyncFile(f, aeris::FileMode::READ);
    EXPECT_EQ(s->readUTFBytes(3), "one");
    s->close();
    EXPECT_EQ(f->status(), Status::SYNCHRONIZED);

    // With a download pending, a local write leaves changes on both sides, so the result is a
    // conflict and not a plain upload.
    engine->setFileStatus(f, Status::UNSYNCHRONIZED_DOWNLOAD);
    write(f, "two", aeris::FileMode::APPEND);
    EXPECT_EQ(f->status(), Status::UNSYNCHRONIZED_CONFLICT);
    EXPECT_EQ(tmp.read("sync/files/p.kldx"), "onetwo");

    engine->setFileStatus(f, Status::SYNCHRONIZED);
    auto twice = std::make_shared<SyncFileStream>();
    twice->openSyncFile(f, aeris::FileMode::UPDATE);
    twice->close();
    // Resets what the first close may have reported, so only the second close could change the
    // status now.
    engine->setFileStatus(f, Status::SYNCHRONIZED);
    twice->close();
    EXPECT_EQ(f->status(), Status::SYNCHRONIZED) << "a second close reports nothing";

    auto bad = std::make_shared<SyncFileStream>();
    EXPECT_THROW(bad->openSyncFile(SyncFile::create("/missing/x.kldx"), aeris::FileMode::READ), aeris::Error);
    // A failed open must not leave the stream's own CLOSE listener behind.
    EXPECT_FALSE(bad->hasEventListener(aeris::Event::CLOSE));
    EXPECT_EQ(errorOf([&] { bad->openSyncFile(nullptr, "read"); }), "ArgumentError: File is null.");
    EXPECT_EQ(errorOf([&] { bad->openSyncFile(f, ""); }), "ArgumentError: File mode is null.");
    // File and mode are both valid here, so the refusal is aimed at the inherited open() itself.
    EXPECT_EQ(errorOf([&] { bad->open(*f->file(), "read"); }),
              "IllegalOperationError: DEPRECATED: Please use openSyncFile()");
}

}  // namespace
