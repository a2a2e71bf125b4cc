// The synchronisation lock of a folder: its text and installation id, foreign, abandoned
// and live locks of the same job, the wait of an automatic run, the in-sync stamps it
// removes and the state file it compares with the analysis.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>

#include "SyncTestUtil.h"
#include "engine/base/VelThread.h"
#include "engine/fs/TsFileSysLib.h"
#include "engine/io/TsPath.h"
#include "engine/synclib/JobRun.h"
#include "engine/synclib/SideConnect.h"
#include "support/TempDir.h"

namespace ts {
namespace {

namespace fsys = std::filesystem;
using test::U;

// Runs a hook on every job-log line (to change the folder while a run waits).
class HookedProgress : public test::JobLogProgress {
 public:
  void cbLogWLR(int n, const CVelString& s) override {
    test::JobLogProgress::cbLogWLR(n, s);
    if (onLine) onLine(U(s));
  }
  bool cbQuery(int) override { return true; }
  void cbFsLog(int, const CVelString& s) override { log += U(s); }
  std::function<void(const std::u16string&)> onLine;
};

std::string ReadAll(const fsys::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class LockTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(test::InitDriversOnce()); }
  void SetUp() override {
    TsSetWaitSecondMs(0);
    fsys::create_directories(m_dir / "side" / "sub" / "_tsdata_");
    for (CSyncJob* p : {&m_job, &m_twin}) {
      p->SetName(u"job1");
      p->SetProgress(&m_progress);
      p->ApplyDirOption(0, u"file://" + test::WideOf((m_dir / "side").string()));
      VelTErr eErr;
      CVelString sErr;
      ASSERT_TRUE(TsConnectAndSetRoot(p, 0, false, eErr, sErr)) << test::Utf8Of(sErr);
    }
  }
  void TearDown() override {
    for (CSyncJob* p : {&m_job, &m_twin}) UnlockFolders(p);
    TsSetWaitSecondMs(1000);
  }
  fsys::path Tsdata() const { return m_dir / "side" / "sub" / "_tsdata_"; }
  fsys::path LockPath() const { return Tsdata() / "lock.tsl"; }
  bool Lock(CSyncJob& job, bool bCheckState = false) {
    m_eErr = VelTErr_None;
    return TsSetLockFileSync(u"/sub", &job, 0, bCheckState, m_eErr, m_sErr);
  }
  std::string Err() const { return test::Utf8Of(m_sErr); }

  lumora::test::TempDir m_dir;
  test::MirrorRootScope m_mirrors{(m_dir / "mirrors").string()};
  HookedProgress m_progress;
  CSyncJob m_job, m_twin;  // one job and a second object of the same job
  VelTErr m_eErr;
  CVelString m_sErr;
};

TEST_F(LockTest, TextNamesTheInstallationAndTheProcess) {
  const std::string sId = test::Utf8Of(TsGetInstallationId());
  EXPECT_TRUE(std::regex_match(sId, std::regex("[0-9a-f]{32}"))) << sId;
  EXPECT_EQ(test::Utf8Of(TsGetInstallationId()), sId);
  std::string sKept = ReadAll(fsys::path(test::Utf8Of(TsGetProfileFolder())) / "installation-id");
  EXPECT_EQ(sKept, sId + "\n");

  ASSERT_TRUE(Lock(m_job)) << Err();
  const std::string sText = ReadAll(LockPath());
  const std::string sHost = test::Utf8Of(TsGetComputerName());
  const std::regex shape("By: job1\\.[^@]*@" +
                         std::regex_replace(sHost, std::regex("[.^$|()\\[\\]{}*+?\\\\]"), "\\$&") + " \\[" + sId +
                         "\\] at: \\d{4}\\.\\d\\d\\.\\d\\d \\d\\d:\\d\\d:\\d\\d [+-]\\d{4} \\(process " +
                         std::to_string(getpid()) + ", run \\d+\\)\n.*/side/sub");
  EXPECT_TRUE(std::regex_match(sText, shape)) << sText;
  ASSERT_EQ(m_job.m_lock_list.size(), 1u);
  EXPECT_EQ(test::Utf8Of(m_job.m_lock_list[0].m_sLockPath), "/sub");
  EXPECT_TRUE(m_job.m_bLocked);
}

// What stands in the folder's lock file decides; the job is started by the user here.
TEST_F(LockTest, ExistingLocks) {
  pid_t dead = fork();
  if (dead == 0) _exit(0);
  ASSERT_GT(dead, 0);
  waitpid(dead, nullptr, 0);
  const std::string sOwnId = test::Utf8Of(TsMakeLockIdentity(&m_job));
  auto ownLock = [&](long nPid) {
    return sOwnId + " at: 2026.01.01 10:00:00 +0000 (process " + std::to_string(nPid) + ")\nfile:///x";
  };
  std::u16string u16 = u"By: other.u@h [0123] at: 2026.01.01 10:00:00 +0000\nfile:///x";
  const std::string sUtf16(reinterpret_cast<const char*>(u16.data()), u16.size() * 2);
  struct Row {
    const char* szName;
    std::string sContent;
    bool bLocked;
    const char* szHolder;  // the lock text named in the refusal
    bool bAbandonedLine;
  };
  const std::vector<Row> rows = {
      {"another job", "By: other.u@h [0123] at: 2026.01.01 10:00:00 +0000\nfile:///x", false,
       "By: other.u@h [0123] at: 2026.01.01 10:00:00 +0000", false},
      {"another installation of this job", "By: job1.u@h [ffff] at: 2026.01.01 10:00:00 +0000\nfile:///x", false,
       "By: job1.u@h [ffff] at: 2026.01.01 10:00:00 +0000", false},
      {"another job, UTF-16", sUtf16, false, "By: other.u@h [0123] at: 2026.01.01 10:00:00 +0000", false},
      {"this job in a live process", ownLock(getppid()), false, "", false},
      {"this job, its process ended", ownLock(dead), true, nullptr, true},
      {"this job, no process named", sOwnId + " at: 2026.01.01 10:00:00 +0000", true, nullptr, true},
      {"unreadable", "garbage without the time", true, nullptr, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.szName);
    UnlockFolders(&m_job);
    m_job.m_bStoppedByLocks = false;
    m_progress.log.clear();
    std::ofstream(LockPath(), std::ios::binary) << r.sContent;
    EXPECT_EQ(Lock(m_job), r.bLocked) << Err();
    if (r.bLocked) {
      EXPECT_EQ(ReadAll(LockPath()).rfind(sOwnId, 0), 0u);
      EXPECT_EQ(m_job.m_lock_list.size(), 1u);
    } else {
      EXPECT_EQ(ReadAll(LockPath()), r.sContent);
      EXPECT_EQ(m_eErr, VelTErr_General);
      EXPECT_NE(Err().find("Another job is Syncing in folder"), std::string::npos) << Err();
      const std::string sHolder =
          *r.szHolder ? r.szHolder : ownLock(getppid()).substr(0, ownLock(getppid()).find('\n'));
      EXPECT_NE(Err().find("it was started by: " + sHolder + "."), std::string::npos) << Err();
      EXPECT_TRUE(m_job.m_bStoppedByLocks);
      EXPECT_TRUE(m_job.m_lock_list.empty());
    }
    EXPECT_EQ(m_progress.log.find(u"Delete abandoned lock file ") != std::u16string::npos, r.bAbandonedLine);
  }
}

// Two runs of the same job in one process: the second waits for the first, whose lock
// carries the same identity and process.
TEST_F(LockTest, SameJobTwiceInOneProcess) {
  ASSERT_TRUE(Lock(m_job)) << Err();
  EXPECT_FALSE(Lock(m_twin));
  EXPECT_NE(Err().find("Another job is Syncing in folder"), std::string::npos) << Err();
  // This run locking the folder again means two of its folders are one.
  EXPECT_FALSE(Lock(m_job));
  EXPECT_NE(Err().find("Error locking folder: Locking the already locked folder: means syncing folder with itself or "
                       "its parent."),
            std::string::npos)
      << Err();
  EXPECT_TRUE(fsys::exists(LockPath()));
  UnlockFolders(&m_job);
  EXPECT_TRUE(Lock(m_twin)) << Err();
}

TEST_F(LockTest, AnAutomaticRunWaitsForTheForeignLockToGo) {
  std::ofstream(LockPath()) << "By: other.u@h [0123] at: 2026.01.01 10:00:00 +0000\nfile:///x";
  m_job.m_nAutoStartKind = 1;
  m_job.Opt().m_nWaitForLocksMinutes = 5;
  int nLines = 0;
  m_progress.onLine = [&](const std::u16string& s) {
    if (s.find(u"** Folder Locked, waiting for ") != std::u16string::npos && ++nLines == 2) fsys::remove(LockPath());
  };
  EXPECT_TRUE(Lock(m_job)) << Err();
  EXPECT_EQ(nLines, 2);
  EXPECT_NE(m_progress.log.find(u"waiting for 1 min already"), std::u16string::npos);
  EXPECT_EQ(ReadAll(LockPath()).rfind(test::Utf8Of(m_job.m_sLockIdentity), 0), 0u);

  // Past its limit it gives up like a run the user started.
  m_progress.onLine = nullptr;
  UnlockFolders(&m_job);
  std::ofstream(LockPath()) << "By: other.u@h [0123] at: 2026.01.01 10:00:00 +0000\nfile:///x";
  m_job.Opt().m_nWaitForLocksMinutes = 1;
  EXPECT_FALSE(Lock(m_job));
  EXPECT_NE(Err().find("Another job is Syncing in folder"), std::string::npos) << Err();
}

TEST_F(LockTest, LockingRemovesTheInSyncStamps) {
  std::ofstream(Tsdata() / "_insync_v4.tsl") << "By: job1.u@h at: 2026";
  std::ofstream(Tsdata() / "_insync.tsl") << "old";
  ASSERT_TRUE(Lock(m_job)) << Err();
  EXPECT_FALSE(fsys::exists(Tsdata() / "_insync_v4.tsl"));
  EXPECT_FALSE(fsys::exists(Tsdata() / "_insync.tsl"));
  // Even a refused lock leaves no stamp: the folder's state is in question.
  std::ofstream(Tsdata() / "_insync_v4.tsl") << "By: job1.u@h at: 2026";
  EXPECT_FALSE(Lock(m_twin));
  EXPECT_FALSE(fsys::exists(Tsdata() / "_insync_v4.tsl"));
}

// The state file against what the analysis read of it.
TEST_F(LockTest, StateFileComparedWithTheAnalysis) {
  const fsys::path state = Tsdata() / "_file_state_v4._ts";
  auto infoOf = [&](const fsys::path& p) {
    TsFileInfo info;
    bool bNotFound = false;
    VelTErr eErr;
    CVelString sErr;
    EXPECT_TRUE(
        m_job.GetFs(0)->GetInfo(u"/sub/_tsdata_/" + test::WideOf(p.filename().string()), info, bNotFound, eErr, sErr));
    return info;
  };
  struct Row {
    const char* szName;
    const char* szStateNow;   // nullptr: no state file
    const char* szStateRead;  // nullptr: the analysis recorded none
    const char* szOldFormat;  // the older state file's content
    bool bOk;
  };
  const Row rows[] = {
      {"neither", nullptr, nullptr, nullptr, true}, {"unchanged", "abc", "abc", nullptr, true},
      {"changed", "abcdef", "abc", nullptr, false}, {"appeared", "abc", nullptr, nullptr, false},
      {"gone", nullptr, "abc", nullptr, false},     {"only the older file, unchanged", nullptr, nullptr, "old", true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.szName);
    UnlockFolders(&m_job);
    fsys::remove(state);
    fsys::remove(Tsdata() / "_file_state._ts");
    m_job.StateFileInfo(0).clear();
    if (r.szStateRead) {
      std::ofstream(state) << r.szStateRead;
      m_job.StateFileInfo(0)[u"/sub"] = infoOf(state);
    }
    if (r.szOldFormat) {
      std::ofstream(Tsdata() / "_file_state._ts") << r.szOldFormat;
      m_job.StateFileInfo(0)[u"/sub"] = infoOf(Tsdata() / "_file_state._ts");
    }
    const bool bSame = r.szStateNow && r.szStateRead && std::string(r.szStateNow) == r.szStateRead;
    if (!bSame) fsys::remove(state);
    if (r.szStateNow && !bSame) std::ofstream(state) << r.szStateNow;
    EXPECT_EQ(Lock(m_job, true), r.bOk) << Err();
    EXPECT_EQ(m_job.m_lock_list.size(), 1u);  // a refused one stays for the unlocking step
    EXPECT_EQ(fsys::exists(LockPath()), r.bOk);
    if (!r.bOk) {
      EXPECT_EQ(m_eErr, VelTErr_General);
      EXPECT_EQ(
          Err().rfind("State file has changed since Analyze, by another Sync. Please Analyze again:\nState file: ", 0),
          0u)
          << Err();
    }
    // Without the check (the analysis of an automatic run has read nothing yet) it passes.
    UnlockFolders(&m_job);
    EXPECT_TRUE(Lock(m_job, false)) << Err();
  }
}

// A lock that cannot be written only matters on a side that receives changes.
TEST_F(LockTest, UnwritableLockOnASideThatReceivesNothing) {
  fsys::create_directory(LockPath());  // nothing can be uploaded over a folder
  for (bool bNothing : {false, true}) {
    SCOPED_TRACE(bNothing);
    m_job.m_bReceivesNothing[0] = bNothing;
    m_progress.log.clear();
    EXPECT_EQ(Lock(m_job), bNothing) << Err();
    EXPECT_TRUE(m_job.m_lock_list.empty());
    if (bNothing) {
      EXPECT_NE(m_progress.log.find(u"Cannot Lock folder at "), std::u16string::npos);
    } else {
      EXPECT_EQ(Err().rfind("Error locking folder: uploading lock file: ", 0), 0u) << Err();
    }
  }
  CSyncJob unconnected;
  unconnected.SetName(u"job1");
  unconnected.SetProgress(&m_progress);
  EXPECT_FALSE(TsSetLockFileSync(u"/sub", &unconnected, 0, true, m_eErr, m_sErr));
  EXPECT_EQ(Err(), "not connected");
}

}  // namespace
}  // namespace ts
