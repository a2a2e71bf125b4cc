/*
 * Checks file attributes, file times, extended attributes and the repair of folder permissions on
 * real objects in a temporary folder. The tests build their objects with std::filesystem and plain
 * system calls, call the engine, and compare its answers with fixed numbers or with the mode bits
 * found afterwards. The repair tests take permissions away with chmod and then probe an item
 * through TsPathExists, which may add owner bits to the folder holding the item. That probe runs
 * inside test::RunAsOrdinaryUser, and the number its callback returns says which check failed, 0
 * meaning that all held.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "IoTestUtil.h"
#include "engine/io/TsFileAttr.h"
#include "support/TempDir.h"

namespace ts {
namespace {

using test::W;

TEST(FileAttributes, WordForEachKindOfObject) {
  lumora::test::TempDir dir;
  dir.write("file", "x");
  std::filesystem::create_directory(dir / "folder");
  std::filesystem::create_symlink(dir / "folder", dir / "link-to-folder");
  std::filesystem::create_symlink(dir / "file", dir / "link-to-file");
  std::filesystem::create_symlink(dir / "missing", dir / "dangling");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  struct Case {
    std::string name;
    // The values add up: 0x80 for a file, 0x10 for a folder, and 0x400 on top for a link, so a
    // link to a folder gives 0x400 + 0x10 = 0x410. A dangling link answers like a link to a file,
    // and a pipe answers like a missing path.
    uint32_t attr;
  } const cases[] = {
      {"file", 0x80},      {"folder", 0x10},          {"link-to-folder", 0x410},    {"link-to-file", 0x480},
      {"dangling", 0x480}, {"pipe", VelAttr_Invalid}, {"missing", VelAttr_Invalid},
  };
  for (const auto& c : cases) EXPECT_EQ(TsGetFileAttributes(W(dir / c.name)), c.attr) << c.name;
  EXPECT_EQ(TsGetFileAttributes(CVelString()), 0x10u);  // the root
  VelTErr eErr;
  CVelString sErr;
  EXPECT_TRUE(TsSetFileAttributes(W(dir / "file"), 0x01, eErr, sErr));
  EXPECT_EQ(test::ModeOf(dir / "file") & 0200, 0200u);  // nothing made read-only
}

TEST(FileAttributes, TimesAreReadAndSet) {
  lumora::test::TempDir dir;
  dir.write("f", "12345");
  const CVelString f = W(dir / "f");
  VelTErr eErr;
  CVelString sErr;
  // Of the three times passed, just the last one takes effect: the access time is given as 2 but
  // reads back below equal to the write time, 1700000000.
  ASSERT_TRUE(VelSetFileTimes(f, CTime(1), CTime(2), CTime(1700000000), eErr, sErr)) << test::U8(sErr);
  // Starts as true so that the false expected below must have been written by the call.
  bool bFolder = true;
  CTime tCreate, tAccess, tWrite;
  int64_t nSize = 0;
  ASSERT_TRUE(VelGetFileTimesEtc(f, bFolder, tCreate, tAccess, tWrite, nSize, eErr, sErr));
  EXPECT_FALSE(bFolder);
  EXPECT_EQ(nSize, 5);
  EXPECT_EQ(tWrite.GetTime(), 1700000000);
  EXPECT_EQ(tAccess.GetTime(), tWrite.GetTime());

  // A zero last-write time sets nothing, whatever the other times say.
  ASSERT_TRUE(VelSetFileTimes(f, CTime(5), CTime(6), CTime(0), eErr, sErr));
  CTime tMod;
  ASSERT_TRUE(TsGetFileModTime(f, tMod, eErr, sErr));
  EXPECT_EQ(tMod.GetTime(), 1700000000);

  // A link's own time, not its target's.
  std::filesystem::create_symlink(dir / "f", dir / "l");
  // The target still has 1700000000, so reading 1600000000 through the link's path shows that the
  // link itself was examined.
  struct timeval tv[2] = {{1600000000, 0}, {1600000000, 0}};
  ASSERT_EQ(::lutimes((dir / "l").c_str(), tv), 0);
  ASSERT_TRUE(TsGetFileModTime(W(dir / "l"), tMod, eErr, sErr));
  EXPECT_EQ(tMod.GetTime(), 1600000000);

  // A failed read also clears its result: tMod held 1600000000 before this call and must be 0
  // after it.
  EXPECT_FALSE(TsGetFileModTime(W(dir / "missing"), tMod, eErr, sErr));
  EXPECT_EQ(tMod.GetTime(), 0);
  EXPECT_NE(test::U8(sErr).find("cannot get mod time of file"), std::string::npos);
  EXPECT_FALSE(VelSetFileTimes(W(dir / "missing"), CTime(0), CTime(0), CTime(5), eErr, sErr));
  EXPECT_EQ(eErr, VelTErr_General);
}

TEST(FileAttributes, ExtendedAttributesAreListedReadAndCopied) {
  lumora::test::TempDir dir;
  dir.write("src", "a");
  dir.write("dst", "b");
  // Not every file system takes user attributes, so one is tried first and the test is skipped if
  // that fails. The probe is removed again because the copied names are counted below.
  if (::setxattr((dir / "src").c_str(), "user.probe", "1", 1, 0) != 0) GTEST_SKIP() << "no user xattrs here";
  ::removexattr((dir / "src").c_str(), "user.probe");
  const CVelString src = W(dir / "src"), dst = W(dir / "dst");
  VelTErr eErr;
  CVelString sErr;
  // The length is passed explicitly because the second byte is zero. Code that treated the value
  // as a C string would keep just the first of the four bytes.
  const CVelStringA binary("a\0b\xff", 4);
  ASSERT_TRUE(TsSetAttr(src, CVelString(u"user.one"), binary, eErr, sErr)) << test::U8(sErr);
  ASSERT_TRUE(TsSetAttr(src, CVelString(u"user.caf\u00e9"), CVelStringA("x"), eErr, sErr));
  // dst was written a moment ago, so finding this old time on it later shows that TsCopyAttr
  // carries the modification time along with the attributes.
  struct timeval tv[2] = {{1500000000, 0}, {1500000000, 0}};
  ASSERT_EQ(::utimes((dir / "src").c_str(), tv), 0);

  ASSERT_TRUE(TsCopyAttr(src, dst, eErr, sErr)) << test::U8(sErr);
  CVelList<CVelString> names;
  ASSERT_TRUE(TsListAttr(dst, names, eErr, sErr));
  EXPECT_EQ(names.GetCount(), 2);
  EXPECT_TRUE(names.Find(CVelString(u"user.caf\u00e9")) != nullptr);
  CVelStringA value;
  ASSERT_TRUE(TsGetAttr(dst, CVelString(u"user.one"), value, eErr, sErr));
  EXPECT_EQ(test::A(value), test::A(binary));
  CTime tMod;
  ASSERT_TRUE(TsGetFileModTime(dst, tMod, eErr, sErr));
  EXPECT_EQ(tMod.GetTime(), 1500000000);

  EXPECT_FALSE(TsGetAttr(dst, CVelString(u"user.none"), value, eErr, sErr));
  EXPECT_NE(test::U8(sErr).find("cannot get attribute " + (dir / "dst").string()), std::string::npos);
}

TEST(PermissionRepair, PathFormatErrors) {
  VelTErr eErr;
  CVelString sErr;
  // A path without a slash names no parent and fails the format check. With a slash the check
  // passes and the call fails later, at lstat, which gives a different message.
  EXPECT_FALSE(TsMakeDirectoryListable(CVelString(u"name"), eErr, sErr));
  EXPECT_EQ(eErr, VelTErr_General);
  EXPECT_EQ(test::U8(sErr), "TsMakeDirectoryListable: wrong path format");
  EXPECT_FALSE(TsMakeDirectoryListable(CVelString(u"/name"), eErr, sErr));
  EXPECT_NE(test::U8(sErr).find("cannot lstat (making listable)"), std::string::npos);
}

TEST(PermissionRepair, ClosedFolderIsOpenedForItsOwnerOnly) {
  lumora::test::TempDir dir;
  const auto box = dir / "box";
  std::filesystem::create_directory(box);
  dir.write("box/item", "x");
  // Sticky, group-readable, but closed to its owner.
  ASSERT_EQ(::chmod(box.c_str(), 01040), 0);
  const CVelString item = W(box / "item");
  // Root passes the permission checks that the mode bits express, so the closed folder would not
  // be closed to it. The repair has to turn 01040 into 01740: owner bits added, sticky and group
  // bits as before.
  int rc = test::RunAsOrdinaryUser(box, [&] {
    if (!TsPathExists(item)) return 1;
    mode_t m = test::ModeOf(box);
    if ((m & 0700) != 0700) return 2;
    if ((m & 01000) == 0) return 3;  // the sticky bit stays
    if ((m & 077) != 040) return 4;  // other users gain nothing
    return 0;
  });
  EXPECT_EQ(rc, 0);
}

// The repair reaches the folder through the path it was given; when that folder is a
// link, the link's target (anyone's folder) must keep its mode.
TEST(PermissionRepair, NeverFollowsALinkAndAddsOnlyOwnerBits) {
  struct Case {
    const char* name;
    bool bThroughLink;
    // Both modes deny the owner the search bit he needs to reach the item. Adding 0700 gives 0600
    // -> 0700 and 0070 -> 0770, while the two link cases must end with the mode they began with.
    mode_t mode;       // of the folder holding the item
    bool bExists;      // what TsPathExists answers as its owner
    mode_t modeAfter;  // of that folder afterwards
  } const cases[] = {
      {"closed folder", false, 0600, true, 0700},
      {"folder open to its group only", false, 0070, true, 0770},
      {"link to a closed folder", true, 0600, false, 0600},
      {"link to a folder open to its group only", true, 0070, false, 0070},
  };
  for (const auto& c : cases) {
    lumora::test::TempDir dir;
    const auto box = dir / "box";
    std::filesystem::create_directories(box / "target");
    dir.write("box/target/item", "x");
    std::filesystem::create_directory_symlink("target", box / "link");
    ASSERT_EQ(::chmod((box / "target").c_str(), c.mode), 0);
    // Through the link, the folder named just before the item is the link and not target. That is
    // where the repair must stop, so the item stays out of reach.
    const CVelString item = W(box / (c.bThroughLink ? "link" : "target") / "item");
    int rc = test::RunAsOrdinaryUser(box, [&] { return TsPathExists(item) == c.bExists ? 0 : 1; });
    EXPECT_EQ(rc, 0) << c.name;
    EXPECT_EQ(test::ModeOf(box / "target"), c.modeAfter) << c.name;
    ::chmod((box / "target").c_str(), 0700);
  }
}

TEST(PermissionRepair, SecondDenialIsNotRepairedAgain) {
  lumora::test::TempDir dir;
  const auto outer = dir / "outer";
  std::filesystem::create_directories(outer / "inner");
  dir.write("outer/inner/item", "x");
  // Two closed folders: one repair opens only the nearer one.
  ASSERT_EQ(::chmod((outer / "inner").c_str(), 0), 0);
  // Closed after inner, since an ordinary owner could not reach inner through an outer folder of
  // mode 0. The clean-up at the end opens them in the reverse order for the same reason.
  ASSERT_EQ(::chmod(outer.c_str(), 0), 0);
  const CVelString item = W(outer / "inner" / "item");
  // The item does exist, so a false answer means that access was still denied after the one
  // repair.
  int rc = test::RunAsOrdinaryUser(outer, [&] { return TsPathExists(item) ? 1 : 0; });
  EXPECT_EQ(rc, 0);
  ::chmod(outer.c_str(), 0700);
  ::chmod((outer / "inner").c_str(), 0700);
}

}  // namespace
}  // namespace ts
