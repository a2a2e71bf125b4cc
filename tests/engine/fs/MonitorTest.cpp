// Change notices of the local driver on real folder trees.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "FsTestUtil.h"
#include "engine/fs/TsInotifyMonitor.h"

namespace ts::test {
namespace {

// Checks the change notices of the local driver against a temporary folder tree. SetUp builds /w
// with a subfolder and a file before it starts monitoring, so the first poll finds nothing to
// report. The tests then change the tree directly on disk, and Changes() collects the notices
// waiting since the last poll as "kind path" strings, in order. The kinds appear as plain numbers:
// 0 created, 1 deleted, 2 modified, 3 moved from, 4 moved to, 5 a whole folder, 7 metadata, 9
// overflow. Since a poll uses up what it returns, an extra call to Changes() would swallow the
// next expectation.
class MonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fsys::create_directories(dir.path / "w" / "sub");
    WriteFile(dir.path / "w" / "sub" / "old.txt", "old");
    fs = ConnectLocal(dir.path);
    ASSERT_TRUE(fs->StartMonitoring(u"/w", eErr, sErr)) << Narrow(sErr);
  }
  // "kind path" per change since the last call.
  std::vector<std::string> Changes() {
    CVelList<TsFileChange> list;
    EXPECT_TRUE(fs->GetChangedItems(list, eErr, sErr)) << Narrow(sErr);
    std::vector<std::string> out;
    for (VelPosition pos = list.GetHeadPosition(); pos;) {
      const TsFileChange& c = list.GetNext(pos);
      out.push_back(std::to_string(c.m_nKind) + " " + Narrow(c.m_sPath));
    }
    return out;
  }
  fsys::path W() const { return dir.path / "w"; }
  TempFolder dir;
  std::unique_ptr<UnixFileSys> fs;
  VelTErr eErr;
  CVelString sErr;
};

using Seen = std::vector<std::string>;

TEST_F(MonitorTest, EachChangeIsReportedWithItsKind) {
  EXPECT_EQ(Changes(), Seen{});
  WriteFile(W() / "new.txt", "x");
  // Creating the file and writing its content are two notices, in that order.
  EXPECT_EQ(Changes(), (Seen{"0 /w/new.txt", "2 /w/new.txt"}));
  { std::ofstream(W() / "sub" / "old.txt", std::ios::app) << "more"; }
  EXPECT_EQ(Changes(), Seen{"2 /w/sub/old.txt"});
  fsys::permissions(W() / "new.txt", fsys::perms::owner_read);
  EXPECT_EQ(Changes(), Seen{"7 /w/new.txt"});
  fsys::rename(W() / "new.txt", W() / "sub" / "moved.txt");
  EXPECT_EQ(Changes(), (Seen{"3 /w/new.txt", "4 /w/sub/moved.txt"}));
  fsys::remove(W() / "sub" / "moved.txt");
  EXPECT_EQ(Changes(), Seen{"1 /w/sub/moved.txt"});
}

// Folders made or moved in are watched from then on; a moved folder's content keeps
// being reported under its new name; what leaves the tree is a delete.
TEST_F(MonitorTest, FoldersJoinAndLeaveTheWatchedTree) {
  fsys::create_directory(W() / "made");
  EXPECT_EQ(Changes(), Seen{"5 /w/made"});
  WriteFile(W() / "made" / "f", "1");
  EXPECT_EQ(Changes(), (Seen{"0 /w/made/f", "2 /w/made/f"}));

  fsys::rename(W() / "sub", W() / "renamed");
  EXPECT_EQ(Changes(), (Seen{"3 /w/sub", "4 /w/renamed"}));
  WriteFile(W() / "renamed" / "g", "2");
  EXPECT_EQ(Changes(), (Seen{"0 /w/renamed/g", "2 /w/renamed/g"}));

  fsys::create_directories(dir.path / "outside" / "deep");
  WriteFile(dir.path / "outside" / "deep" / "h", "3");
  fsys::rename(dir.path / "outside", W() / "inside");
  // A folder that arrives with content gives one notice of kind 5 and none for outside/deep/h, so
  // the caller has to look inside it.
  EXPECT_EQ(Changes(), Seen{"5 /w/inside"});
  WriteFile(W() / "inside" / "deep" / "i", "4");
  EXPECT_EQ(Changes(), (Seen{"0 /w/inside/deep/i", "2 /w/inside/deep/i"}));

  fsys::rename(W() / "inside", dir.path / "gone");
  EXPECT_EQ(Changes(), Seen{"1 /w/inside"});
  // An inotify watch follows the folder itself and not its path, so the watches below the moved
  // folder must be gone for this write to stay unreported.
  WriteFile(dir.path / "gone" / "deep" / "j", "5");
  EXPECT_EQ(Changes(), Seen{}) << "nothing outside the tree is reported";
}

// More events than the kernel keeps: one Overflow, and the caller looks at everything.
TEST_F(MonitorTest, ALostQueueIsOneOverflow) {
  // The fallback stays in place when the limit's file can't be opened.
  int nMax = 16384;
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> nMax;
  // The count relies on at least two queued events per file: with a limit of 16384 these are 8292
  // files and 16584 events.
  for (int i = 0; i < nMax / 2 + 100; ++i) WriteFile(W() / ("f" + std::to_string(i)), "");
  const Seen seen = Changes();
  ASSERT_FALSE(seen.empty());
  // An overflow has no path, which leaves just the separating space after the 9.
  EXPECT_EQ(std::count(seen.begin(), seen.end(), std::string("9 ")), 1);
}

TEST(Monitor, StartAndPollErrors) {
  TempFolder dir;
  auto fs = ConnectLocal(dir.path);
  VelTErr eErr;
  CVelString sErr;
  CVelList<TsFileChange> list;
  EXPECT_FALSE(fs->GetChangedItems(list, eErr, sErr));
  EXPECT_FALSE(fs->StartMonitoring(u"/missing", eErr, sErr));
  // A path that climbs above the connection's root is refused, while the empty path below is the
  // root itself.
  EXPECT_FALSE(fs->StartMonitoring(u"/../etc", eErr, sErr));
  ASSERT_TRUE(fs->StartMonitoring(u"", eErr, sErr)) << Narrow(sErr);
  ASSERT_TRUE(fs->StopMonitoring(eErr, sErr));
  EXPECT_FALSE(fs->GetChangedItems(list, eErr, sErr));
}

}  // namespace
}  // namespace ts::test
