#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "aeris/core/Errors.h"
#include "aeris/io/File.h"
#include "support/TempDir.h"
#include "utils/QKTempFileBag.h"

using utils::QKTempFileBag;
namespace fs = std::filesystem;

TEST(QKTempFileBag, HandsOutFreshNamesInAPrivateFolder) {
    lumora::test::TempDir parent;
    auto bag = QKTempFileBag::create(parent.path().string());
    struct stat st {};
    ASSERT_EQ(::stat(bag->rootPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    auto a = bag->createTempFile();
    auto b = bag->createTempDirectory();
    auto c = bag->createTempFile();
    const auto name = [](const aeris::File& f) { return fs::path(f.nativePath()).filename().string(); };
    const int first = std::stoi(name(*a).substr(3));
    EXPECT_EQ(name(*a).substr(0, 3), "tmp");
    EXPECT_EQ(name(*b), "tmp" + std::to_string(first + 1));
    EXPECT_EQ(name(*c), "tmp" + std::to_string(first + 2));
    EXPECT_TRUE(fs::is_regular_file(a->nativePath()));
    EXPECT_EQ(fs::file_size(a->nativePath()), 0u);
    EXPECT_TRUE(fs::is_directory(b->nativePath()));

    bag->deleteContents();
    EXPECT_FALSE(fs::exists(bag->rootPath()));
    EXPECT_TRUE(fs::exists(bag->createTempFile()->nativePath()));  // the folder comes back
    bag->deleteContents();
}

TEST(QKTempFileBag, AFolderThatCannotBeMadeRaisesAndAMissingBagIsNull) {
    lumora::test::TempDir parent;
    auto bag = QKTempFileBag::create(parent.path().string());
    bag->deleteContents();
    parent.write(fs::path(bag->rootPath()).filename().string(), "a file in the way");
    EXPECT_THROW(bag->createTempFile(), aeris::IOError);
    {
        QKTempFileBag::InstanceScope none(nullptr);
        EXPECT_FALSE(QKTempFileBag::get_instance());
    }
    {
        QKTempFileBag::InstanceScope mine(bag);
        EXPECT_EQ(QKTempFileBag::get_instance(), bag);
    }
}
