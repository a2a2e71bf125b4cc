// The project store record: path rules, copies, and where an item lies.
#include <gtest/gtest.h>

#include "SyncWrapperWorld.h"

namespace media::test {
namespace {

// A path without a leading slash gains one, and a trailing slash makes a folder with an empty
// name. The base name ends at the last dot, so "archive.tar.gz" gives "archive.tar"; with no dot,
// or with the only dot in front, it is empty.
TEST(QKSyncFileRecord, PathsGiveNameBaseNameAndFolder) {
    struct Case {
        std::string given, name, basename, path, basePath;
        bool folder;
    } cases[] = {
        {"/Folder/My picture.kldx", "My picture.kldx", "My picture", "/Folder/My picture.kldx", "/Folder/", false},
        {"picture.kldx", "picture.kldx", "picture", "/picture.kldx", "/", false},
        {"/Folder/", "", "", "/Folder/", "/Folder/", true},
        {"/archive.tar.gz", "archive.tar.gz", "archive.tar", "/archive.tar.gz", "/", false},
        {"/README", "README", "", "/README", "/", false},
        {"/.hidden", ".hidden", "", "/.hidden", "/", false},
    };
    for (const auto& c : cases) {
        QKSyncFile record(c.given);
        EXPECT_EQ(record.name, c.name) << c.given;
        EXPECT_EQ(record.basename, c.basename) << c.given;
        EXPECT_EQ(record.path, c.path) << c.given;
        EXPECT_EQ(record.isDirectory, c.folder) << c.given;
        EXPECT_EQ(record.getBasePath(), c.basePath) << c.given;
    }
    QKSyncFile empty;
    EXPECT_EQ(empty.path, "");
    EXPECT_EQ(empty.name, "");
    EXPECT_FALSE(empty.isDirectory);
    EXPECT_EQ(empty.activity, QKSyncFile::ACTIVITY_NONE);

    // setPath leaves the rest; a copy shares the parent and the dates.
    QKSyncFile record("/a.kldx");
    record.status = QKSyncFile::STATUS_UNSYNCHRONIZED_UPLOAD;
    record.parent = std::make_shared<QKSyncFile>("/");
    auto created = record.creationDate;
    record.setPath("/b/c.kldx");
    EXPECT_EQ(record.status, QKSyncFile::STATUS_UNSYNCHRONIZED_UPLOAD);
    EXPECT_EQ(record.creationDate, created);
    auto copy = record.clone();
    // Comparing shared pointers compares addresses: the copy must point at the same parent object,
    // not at an equal one.
    EXPECT_EQ(copy->parent, record.parent);
    EXPECT_EQ(copy->creationDate, record.creationDate);
    EXPECT_EQ(copy->modificationDate, record.modificationDate);
    EXPECT_EQ(copy->path, "/b/c.kldx");
    // The container comes first, and its trailing slash decides: "/b" reads as a plain file and
    // holds nothing, while "/b/" holds "/b/c.kldx".
    EXPECT_FALSE(QKSyncFile::isNestedFile(QKSyncFile("/b"), record));
    EXPECT_TRUE(QKSyncFile::isNestedFile(QKSyncFile("/b/"), record));
}

class QKSyncFileInStore : public SyncWrapperWorld {};

TEST_F(QKSyncFileInStore, ParentsAndFoldersComeFromTheStore) {
    put("A/B/C/deep.kldx", "x");
    put("top.kldx", "y");
    wrapper();
    auto folderA = std::make_shared<QKSyncFile>("/A");
    auto itemB = std::make_shared<QKSyncFile>("/A/B");
    // "/A/B" has no trailing slash, so the constructor leaves it a file and the flag is set by
    // hand.
    itemB->isDirectory = true;
    EXPECT_TRUE(QKSyncFile::isFileInCurrentFolder(itemB, *folderA));
    EXPECT_TRUE(QKSyncFile::isFileInCurrentFolder(std::make_shared<QKSyncFile>("/top.kldx"), QKSyncFile("/")));
    auto deep = std::make_shared<QKSyncFile>("/A/B/C/deep.kldx");
    // The result is the folder directly inside the given one on the way down to the file. From
    // "/A" to "/A/B/C/deep.kldx" that is "/A/B", not the file's own folder "/A/B/C".
    auto holder = QKSyncFile::getParentDirectoryForFolder(*folderA, deep);
    ASSERT_TRUE(holder);
    EXPECT_EQ(holder->path, "/A/B");
    // A folder that does not lie above the file gives null.
    EXPECT_FALSE(QKSyncFile::getParentDirectoryForFolder(QKSyncFile("/Z"), deep));

    auto gone = sv::sync::SyncFile::create("/gone.kldx");
    auto record = QKSyncFile::createSyncFile(gone);
    EXPECT_EQ(record->name, "gone.kldx");
    EXPECT_FALSE(QKSyncFile::createSyncFile(nullptr));
    // An empty record has no path to look up, and the answer is an exception rather than false.
    EXPECT_THROW(QKSyncFile::exists(QKSyncFile()), std::exception);
}

}  // namespace
}  // namespace media::test
