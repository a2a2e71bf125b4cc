/*
 * Drives a local file system object against a real temporary folder, through both its request
 * calls and its _sync calls. A request carries the recorder as its target; the answer arrives
 * later, while the fixture waits, and run() hands it back. The tests then compare the answer, the
 * NEBFile object and the disk, because an operation can change all three. Failures come as the
 * state fileError in a request and as a thrown aeris::Error in a _sync call.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>

#include "FileSystemTestSupport.h"
#include "aeris/core/ByteArray.h"
#include "aeris/core/Errors.h"
#include "aeris/io/File.h"
#include "neb/filesystem/NEBFile.h"
#include "neb/filesystem/NEBLocalFileSystem.h"
#include "support/TempDir.h"

using namespace neb;
using lumora::test::FileSystemFixtureState;
using lumora::test::TempDir;

namespace {

class LocalFileSystemTest : public ::testing::Test {
protected:
    // Members are destroyed in reverse order: first fs, then the temporary folder, and last the
    // state with its recorder and loop. Keep this order, so that the file system does not outlive
    // what its requests report to.
    FileSystemFixtureState state;
    TempDir dir;
    // The id is also the first part of every pathname: "localFS/var/x" stands for "/var/x".
    std::shared_ptr<NEBLocalFileSystem> fs =
        NEBObject::createWithXML<NEBLocalFileSystem>(aeris::XML::parse(R"(<localFileSystem id="localFS"/>)"));

    // Only builds the object; nothing is created or looked up on disk here. The directory flag is
    // the caller's word and has to match what the test put in the folder.
    NEBFilePtr entry(const std::string& name, bool directory = false) {
        auto file = NEBObject::create<NEBFile>();
        file->set_fileSystem(fs);
        file->set_pathname(fs->fromNativePath((dir / name).string()));
        file->set_isDirectory(directory);
        return file;
    }
    // Runs one request and returns its single final answer.
    lumora::test::FileAnswer run(const std::function<void(NEBFileRequest)>& call) {
        // Answers of earlier requests would otherwise count towards the single one expected below.
        state.recorder->answers.clear();
        call(NEBFileRequest::to(state.recorder, "req"));
        EXPECT_TRUE(state.recorder->answers.empty()) << "answered inside the request call";
        EXPECT_TRUE(state.waitForAnswers(1));
        // One more turn of the loop after the first answer gives a wrongly repeated answer the
        // chance to show up in the count.
        state.loop->advance(1);
        EXPECT_EQ(state.recorder->answers.size(), 1u);
        // After a failed wait an empty answer is returned, so the caller's comparisons fail
        // without reading past the end of the list.
        return state.recorder->answers.empty() ? lumora::test::FileAnswer{} : state.recorder->answers[0];
    }
    // Going through a string_view passes the length along, so content with zero bytes is not cut
    // short.
    static std::shared_ptr<aeris::ByteArray> bytes(const std::string& text) {
        return std::make_shared<aeris::ByteArray>(std::string_view(text));
    }
};

TEST_F(LocalFileSystemTest, NativePathsAndDriveRules) {
    EXPECT_EQ(fs->toNativePath("localFS/var/x"), "/var/x");
    EXPECT_EQ(fs->toNativePath("localFS/"), "/");
    // The path rules follow the os value set on the object, not the machine running the test. With
    // Windows rules the drive comes right after the id and the bare root has no native path.
    fs->set_os(NEBLocalFileSystem::OS_WINDOWS);
    EXPECT_EQ(fs->toNativePath("localFS/C:/x"), "C:/x");
    EXPECT_EQ(fs->toNativePath("localFS/"), "");
    // The checks below use real paths of the host again, so the drive rules must be off by then.
    fs->set_os("NEBOSLinux");
    auto fresh = fs->getNewFileObject();
    EXPECT_TRUE(fresh->get_isDirectory());
    EXPECT_EQ(fresh->getNativePath(), aeris::File::documentsDirectory()->nativePath());
    EXPECT_TRUE(NEBFileSystem::createNebFilesFromNative({dir.path().string()})[0]->get_isDirectory());

    // Relative paths resolve against the folder itself, whole.
    std::filesystem::create_directories(dir / "sub/deeper");
    // The path has no trailing slash, yet "x" resolves to sub/x and not to an x beside sub, as it
    // would with a relative web address.
    auto folder = entry("sub", true);
    auto resolved = folder->resolvePath("deeper/../deeper");
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->getNativePath(), (dir / "sub/deeper").string());
    EXPECT_TRUE(resolved->get_isDirectory());
    EXPECT_EQ(folder->resolvePath("x")->getNativePath(), (dir / "sub/x").string());
    auto root = fs->getNewFileObject();
    root->set_pathname("localFS/");
    EXPECT_FALSE(root->resolvePath("..")) << "never above the root";
}

TEST_F(LocalFileSystemTest, EveryOperationAsyncAndSync) {
    dir.write("kept.txt", "old content");
    dir.write("folder/inner.txt", "x");
    dir.write(".hidden", "h");

    // A missing file is a valid answer to this question, so the request completes and carries
    // false instead of failing.
    auto missing = run([&](auto r) { entry("none")->exists(r); });
    EXPECT_EQ(missing.state, "fileComplete");
    EXPECT_FALSE(missing.data["exists"].asBool());
    EXPECT_TRUE(entry("kept.txt")->exists_sync());

    // The parent "made" does not exist either, so the call has to create both levels.
    auto created = entry("made/deeper", true);
    EXPECT_EQ(run([&](auto r) { created->createDirectory(r); }).state, "fileComplete");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "made/deeper"));

    auto saved = entry("new.bin");
    // The length of 5 is needed because the text starts with a zero byte, at which a plain literal
    // would end.
    saved->set_filedata(bytes(std::string("\0\1two", 5)));
    EXPECT_EQ(run([&](auto r) { saved->saveFile(r); }).state, "fileComplete");
    EXPECT_EQ(dir.read("new.bin"), std::string("\0\1two", 5));
    EXPECT_EQ(saved->get_size(), 5);

    // Content of zero length is still content and gives an empty file. An object with no content
    // at all is an error, which AFailedSaveKeepsTheOldFile covers.
    auto empty = entry("empty.bin");
    empty->set_filedata(bytes(""));
    EXPECT_EQ(run([&](auto r) { empty->saveFile(r); }).state, "fileComplete");
    EXPECT_EQ(dir.read("empty.bin"), "");
    EXPECT_EQ(empty->get_size(), 0);

    auto loaded = entry("kept.txt");
    auto load = run([&](auto r) { loaded->loadFile(r); });
    EXPECT_EQ(load.state, "fileComplete");
    ASSERT_TRUE(loaded->get_filedata());
    EXPECT_EQ(loaded->get_filedata()->toString(), "old content");
    EXPECT_EQ(loaded->get_size(), 11);

    // The NEBFile made in the lambda loses its only reference here as soon as getDirectory
    // returns, before the answer arrives. The request must therefore finish without help from its
    // caller.
    auto listing = run([&](auto r) { entry("folder", true)->getDirectory(r); });
    ASSERT_EQ(listing.data["fileArray"].size(), 1u);
    EXPECT_EQ(listing.data["fileArray"].at(0).asObject<NEBFile>()->get_name(), "inner.txt");
    auto top = NEBObject::create<NEBFile>();
    top->set_fileSystem(fs);
    top->setNativePath(dir.path().string());
    top->set_isDirectory(true);
    std::vector<std::string> names;
    for (auto& file : top->getDirectory_sync()) names.push_back(file->get_name());
    EXPECT_NE(std::find(names.begin(), names.end(), ".hidden"), names.end());

    // Copying onto an existing file is refused with 3011 and leaves the target's content alone;
    // there is no silent overwrite.
    auto copyOnto = run([&](auto r) { entry("new.bin")->copyFile(entry("kept.txt"), r); });
    EXPECT_EQ(copyOnto.state, "fileError");
    EXPECT_EQ(copyOnto.data["errorCode"].asInt(), 3011);
    EXPECT_EQ(dir.read("kept.txt"), "old content");
    EXPECT_EQ(run([&](auto r) { entry("new.bin")->copyFile(entry("copy.bin"), r); }).state, "fileComplete");
    EXPECT_EQ(dir.read("copy.bin"), std::string("\0\1two", 5));

    auto moving = entry("copy.bin");
    EXPECT_EQ(run([&](auto r) { moving->moveFile(entry("moved.bin"), r); }).state, "fileComplete");
    // A move also changes the object it was called on: it now points to the new place and can be
    // used further.
    EXPECT_EQ(moving->getNativePath(), (dir / "moved.bin").string());
    EXPECT_FALSE(std::filesystem::exists(dir / "copy.bin"));

    // The folder still holds inner.txt, so the call without the recursive flag must fail and leave
    // it in place for the next line to delete.
    EXPECT_EQ(run([&](auto r) { entry("folder", true)->deleteDirectory(false, r); }).state, "fileError");
    EXPECT_EQ(run([&](auto r) { entry("folder", true)->deleteDirectory(true, r); }).state, "fileComplete");
    EXPECT_FALSE(std::filesystem::exists(dir / "folder"));
    EXPECT_EQ(run([&](auto r) { entry("moved.bin")->deleteFile(r); }).state, "fileComplete");
    // The line before has already removed the file, and a second deletion reports 3003 instead of
    // passing quietly.
    EXPECT_EQ(run([&](auto r) { entry("moved.bin")->deleteFile(r); }).data["errorCode"].asInt(), 3003);

    EXPECT_TRUE(run([&](auto r) { entry("kept.txt")->isDeletable(r); }).data["isDeletable"].asBool());
    EXPECT_FALSE(entry("nothing-here")->isDeletable_sync());
    EXPECT_THROW(entry("nothing-here")->loadFile_sync(), aeris::Error);
}

TEST_F(LocalFileSystemTest, ABackslashIsPartOfAName) {
    dir.write("inner/back\\slash.txt", "loaded");
    // On a host where only the slash separates folders, this is one odd file name inside inner.
    // Read as a path it would lead from inner over the temporary folder into that folder's parent.
    dir.write("inner/..\\..\\escape", "entry");
    auto folder = entry("inner", true);
    std::map<std::string, NEBFilePtr> listed;
    for (auto& file : folder->getDirectory_sync()) listed[file->get_name()] = file;
    // These checks come before any use of listed[...], since the map's index operator would add a
    // null pointer for a missing name.
    ASSERT_EQ(listed.size(), 2u);
    ASSERT_TRUE(listed.count("..\\..\\escape"));
    ASSERT_TRUE(listed.count("back\\slash.txt"));
    EXPECT_EQ(listed["back\\slash.txt"]->get_path(), folder->get_pathname() + "/");

    auto loaded = listed["back\\slash.txt"];
    EXPECT_EQ(run([&](auto r) { loaded->loadFile(r); }).state, "fileComplete");
    ASSERT_TRUE(loaded->get_filedata());
    EXPECT_EQ(loaded->get_filedata()->toString(), "loaded");

    // A save into the listed entry writes that entry, not a place two folders up.
    auto target = listed["..\\..\\escape"];
    target->set_filedata(bytes("saved"));
    EXPECT_EQ(run([&](auto r) { target->saveFile(r); }).state, "fileComplete");
    EXPECT_EQ(dir.read("inner/..\\..\\escape"), "saved");
    EXPECT_FALSE(std::filesystem::exists(dir.path().parent_path() / "escape"));
    // The folder "inner" must be the only item at the top level, so a stray file one level up
    // would be noticed as well.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST_F(LocalFileSystemTest, AFailedSaveKeepsTheOldFile) {
    dir.write("kept.txt", "old content");
    auto noContent = entry("kept.txt");
    // No file data was set. The save has to find that out before it touches the existing file, or
    // the old content would be lost.
    auto answer = run([&](auto r) { noContent->saveFile(r); });
    EXPECT_EQ(answer.state, "fileError");
    EXPECT_EQ(dir.read("kept.txt"), "old content");
    std::filesystem::create_directory(dir / "adir");
    auto ontoFolder = entry("adir");
    ontoFolder->set_filedata(bytes("x"));
    EXPECT_EQ(run([&](auto r) { ontoFolder->saveFile(r); }).state, "fileError");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "adir"));
    // Unlike createDirectory, a save does not create missing parent folders.
    auto intoMissing = entry("no/such/folder.txt");
    intoMissing->set_filedata(bytes("x"));
    EXPECT_THROW(intoMissing->saveFile_sync(), aeris::Error);
}

TEST_F(LocalFileSystemTest, RequestsWaitForAPendingLoadInOrder) {
    dir.write("a.txt", "a");
    auto loading = entry("a.txt");
    loading->loadFile(NEBFileRequest::to(state.recorder, "load"));
    entry("a.txt")->exists(NEBFileRequest::to(state.recorder, "exists"));
    entry("none.txt")->loadFile(NEBFileRequest::to(state.recorder, "missing"));
    // The _sync call answers at once while the load is pending and does not join the queue: the
    // count below is still 2, the two waiting requests without the running one.
    EXPECT_TRUE(entry("a.txt")->exists_sync());
    EXPECT_EQ(fs->queuedCommands(), 2u);
    ASSERT_TRUE(state.waitForAnswers(3));
    std::vector<std::string> order;
    for (auto& a : state.recorder->answers) order.push_back(a.selector + ":" + a.state);
    // Answers come in the order of the requests, and the failing load is last, so the unlocked
    // state checked next also shows that an error releases the file system.
    EXPECT_EQ(order, (std::vector<std::string>{"load:fileComplete", "exists:fileComplete", "missing:fileError"}));
    EXPECT_FALSE(fs->get_isLocked());
}

}  // namespace
