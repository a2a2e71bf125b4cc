// The job object, its options' description, side connection on temporary folders, the
// overlap check, folder locks and reading a side's state file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "SyncTestUtil.h"
#include "engine/base/VelThread.h"
#include "engine/fs/TsFileSysLib.h"
#include "engine/fs/UnixFileSys.h"
#include "engine/io/IoTestUtil.h"
#include "engine/synclib/Generations.h"
#include "engine/synclib/ProgressLog.h"
#include "engine/synclib/SideConnect.h"
#include "engine/synclib/StateRead.h"
#include "support/TempDir.h"

namespace ts {
namespace {

namespace fsys = std::filesystem;
using test::U;

class JobTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(test::InitDriversOnce()); }
  void SetUp() override {
    TsSetWaitSecondMs(0);
    m_job.SetName(u"job1");
    m_job.SetProgress(&m_progress);
  }
  void TearDown() override {
    TsJobRunInfo().bCreateMissingRoot = false;
    TsSetWaitSecondMs(1000);
  }
  void SetSide(int nSide, const fsys::path& p) { m_job.ApplyDirOption(nSide, u"file://" + test::WideOf(p.string())); }
  // Both sides as folders with the engine's own folder, connected.
  void ConnectBothSides() {
    for (const char* side : {"L", "R"}) {
      fsys::create_directories(m_dir / side / "_tsdata_");
      SetSide(*side == 'L' ? 0 : 1, m_dir / side);
    }
    VelTErr eErr;
    CVelString sErr;
    for (int n = 0; n < 2; ++n) ASSERT_TRUE(Connect(n, eErr, sErr)) << test::Utf8Of(sErr);
  }
  bool Connect(int nSide, VelTErr& eErr, CVelString& sErr) {
    return TsConnectAndSetRoot(&m_job, nSide, false, eErr, sErr);
  }
  // A file of ten bytes, its time t0 and nNs.
  static void PutTenBytes(const fsys::path& file, uint32_t t0, long nNs) {
    std::ofstream(file) << "ten bytes!";
    const timespec times[2] = {{static_cast<time_t>(t0), nNs}, {static_cast<time_t>(t0), nNs}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  }
  // A killed run's entry of "/f.bin", written to nWritten: ten bytes of time t0 and 0.1 s on
  // both sides, each side's history the one stamp; st the records logged. The item's node once
  // the log is taken into the left side's records (null if it is not).
  CPairNode* LogTenBytes(int nWritten, uint32_t t0, uint32_t nStamp, CFileState (&st)[2], CSyncPairsAndActions& tree) {
    for (CFileState& one : st) {
      one.SetFile(CStateTime(t0), 10, 0, 0);
      one.SetTimeNsAndMode(100000000, -1);
    }
    const CVelString sFsPath[2] = {u"/f.bin", u"/f.bin"};
    CGenList gens[2];
    for (CGenList& one : gens) one.AddGen(CStateTime(nStamp));
    CProgressLog(&m_job).Record(u"/f.bin", nWritten, st, sFsPath, gens);
    TsApplyProgressLog(&m_job, &tree, 0);
    CVelString sErr;
    return tree.LookupCS(u"f.bin", false, nullptr, sErr);
  }

  lumora::test::TempDir m_dir;
  test::MirrorRootScope m_mirrors{(m_dir / "mirrors").string()};
  test::JobLogProgress m_progress;
  CSyncJob m_job;
};

TEST_F(JobTest, OptionDescriptions) {
  CSyncJob job;
  job.SetName(u"j");
  job.ApplyDirOption(0, u"file:///l");
  job.ApplyDirOption(1, u"file:///r");
  EXPECT_EQ(U(job.DescribeOptions(false)), u"/l <-> /r");
  EXPECT_EQ(U(job.DescribeOptions(true)),
            u"j: /l <-> /r, SavePrevVers, CleanupPrevVers=30d, CleanupOldGens=24m, TmpDest, "
            u"FolderLinksCopy, FileLinksCopy, Reconnect=3, ChangeLimit=30");
  struct Row {
    void (*set)(CJobOptions&);
    const char16_t* szShort;
  };
  const Row rows[] = {
      {[](CJobOptions& o) {
         o.m_eJobDirection = 1;
         o.m_bPropagateDels = false;
       },
       u"/l =NoPropDels=> /r"},
      {[](CJobOptions& o) {
         o.m_eJobDirection = 2;
         o.m_bReadOnlySrc = true;
         o.m_bMoveMode_DeleteSourceAfterCopy = true;
       },
       u"/l <=PropDels= (move) /r, ReadOnlySrc"},
      {[](CJobOptions& o) {
         o.m_eAutoResolveConflicts = 3;
         o.m_nReconnectTries = 5;
         o.m_eFolderLinks = 2;
         o.m_bWaitForLocks = false;
         o.m_sPreAnalyzeProgram = u"rm -rf /";
       },
       u"/l <-> /r, NoWaitForLocks, FolderLinksDrill, Reconnect=5, ResolveConflicts=NewerFileWins, "
       u"PreAnalyzeAction=rm -rf /"},
      {[](CJobOptions& o) {
         o.m_eAutoResolveConflicts = 9;
         o.m_nWaitForLocksMinutes = 90;
         o.m_bUseTmpDestFile = false;
       },
       u"/l <-> /r, DirDest, WaitForLocksMinutes=90, ResolveConflicts=bad-value"},
  };
  for (const Row& r : rows) {
    CSyncJob j;
    j.ApplyDirOption(0, u"file:///l");
    j.ApplyDirOption(1, u"file:///r");
    r.set(j.Opt());
    EXPECT_EQ(U(j.DescribeOptions(false)), r.szShort);
  }
  job.Opt().m_bExcludeHidden = job.Opt().m_bExcludeEmptyFolders = true;
  EXPECT_EQ(U(job.DescribeExclusions()), u"Exclude Hidden, Exclude Empty Folders, ");

  // A side without _tsdata_ by option is read-only even without the record's flag.
  job.Opt().m_bNoTsDataFolder = true;
  EXPECT_TRUE(job.IsReadOnlySide(1));
  EXPECT_FALSE(job.IsReadOnlySide(0));
}

TEST_F(JobTest, ProgressScalingAndStates) {
  m_job.SetProgressStep(20, 60);
  EXPECT_EQ(m_job.ScalePercent(0), 20);
  EXPECT_EQ(m_job.ScalePercent(50), 40);
  EXPECT_EQ(m_job.ScalePercent(150), 60);
  m_job.AnalyzeProgress(50, u"x", true);
  m_job.AnalyzeProgress(50, u"x", true);  // unchanged within a second: dropped
  m_job.AnalyzeProgress(60, u"x", true);
  EXPECT_EQ(m_progress.percents, (std::vector<int>{40, 44}));

  m_job.StoreState(state_analyze_done, result_ok);
  EXPECT_EQ(m_job.GetStoredState(), state_analyze_done);
  m_job.AnnounceState();
  EXPECT_EQ(m_job.m_state, state_analyze_done);
  // A store outside the rules stops the program, naming the rule it breaks.
  EXPECT_DEATH(m_job.StoreState(state_sync_done, result_ok), "IsAnalyzeRunning\\(\\) \\|\\| IsSyncRunning\\(\\)");
  m_job.m_state = state_sync_running;
  m_job.m_result = result_pause;
  EXPECT_DEATH(m_job.StoreState(state_sync_running, result_pause), "!IsPaused");
  EXPECT_DEATH(m_job.StoreState(state_analyze_done, result_ok), "m_state == state_not_analyzed");
  m_job.m_result = result_null;
  m_job.StoreState(state_sync_done, result_ok);
  EXPECT_EQ(m_job.GetStoredState(), state_sync_done);

  VelTErr eErr;
  CVelString sErr;
  EXPECT_TRUE(m_job.SleepChecked(3, eErr, sErr));
  m_progress.RequestStop(u"user");
  EXPECT_FALSE(m_job.SleepChecked(3, eErr, sErr));
  EXPECT_EQ(eErr, VelTErr_Stopped);
}

TEST_F(JobTest, MirrorFolderNames) {
  struct Row {
    std::u16string url;
    std::u16string name;
  };
  std::u16string s199(199, u'a'), s200(200, u'a');
  auto sum = [](const std::u16string& s) {
    uint32_t n = 0;
    for (char16_t c : s) n += c;
    return n;
  };
  const Row rows[] = {
      {u"file:///a/b", u"file-a-b"},
      {u"vesk://host:8/x\\y", u"vesk-host-8-x-y"},
      {s199, s199},
      // 200 characters already count as long: the last 200, "-" and the sum.
      {s200, s200 + u"-" + std::u16string(U(CVelString(std::to_string(sum(s200)).c_str())))},
      {u"b" + s200, s200 + u"-" + std::u16string(U(CVelString(std::to_string(sum(u"b" + s200)).c_str())))},
  };
  for (const Row& r : rows) {
    CVelString sFolder, sErr;
    VelTErr eErr;
    ASSERT_TRUE(TsGetMirrorStateFolderPath(false, CVelString(r.url.c_str()), false, sFolder, eErr, sErr));
    EXPECT_EQ(U(sFolder), U(TsJobRunInfo().sMirrorRoot) + u"/_tsdata_mirrors_/" + r.name);
  }
  CVelString sFolder, sErr;
  VelTErr eErr;
  ASSERT_TRUE(TsGetMirrorStateFolderPath(true, u"x", true, sFolder, eErr, sErr));
  EXPECT_EQ(U(sFolder), U(TsJobRunInfo().sMirrorRoot) + u"/Mirrors");
  TsJobRunInfo().sMirrorRoot.Empty();
  EXPECT_FALSE(TsGetMirrorStateFolderPath(false, u"x", false, sFolder, eErr, sErr));
  EXPECT_EQ(U(sErr), u"tandemsync mirror folder root not defined");
}

TEST_F(JobTest, ConnectRootsAndStateFolder) {
  VelTErr eErr;
  CVelString sErr;
  EXPECT_FALSE(Connect(0, eErr, sErr));
  EXPECT_EQ(U(sErr), u"L: Folder is not specified");

  const fsys::path left = m_dir / "left" / "deep";
  SetSide(0, left);
  EXPECT_FALSE(Connect(0, eErr, sErr));
  EXPECT_NE(U(sErr).find(u"Root folder does not exist: "), std::u16string::npos) << test::Utf8Of(sErr);
  EXPECT_FALSE(fsys::exists(left));

  TsJobRunInfo().bCreateMissingRoot = true;
  ASSERT_TRUE(Connect(0, eErr, sErr)) << test::Utf8Of(sErr);
  EXPECT_TRUE(fsys::is_directory(left));
  EXPECT_NE(m_progress.log.find(u"not found, so we will try to create it"), std::u16string::npos);
  EXPECT_NE(m_progress.log.find(u"Created folder '"), std::u16string::npos);
  EXPECT_TRUE(fsys::is_directory(test::Utf8Of(m_job.m_sMirrorStateFolder[0])));
  EXPECT_FALSE(m_job.IsReadOnlySide(0));

  bool bCreated = false;
  ASSERT_TRUE(CreateStateFolder(&m_job, 0, bCreated, eErr, sErr)) << test::Utf8Of(sErr);
  EXPECT_TRUE(bCreated);
  EXPECT_TRUE(fsys::is_directory(left / "_tsdata_"));
  ASSERT_TRUE(CreateStateFolder(&m_job, 0, bCreated, eErr, sErr));
  EXPECT_FALSE(bCreated);

  // The source of a one-way read-only job gets no state folder.
  m_job.Opt().m_eJobDirection = 2;
  m_job.Opt().m_bReadOnlySrc = true;
  SetSide(1, m_dir / "right");
  fsys::create_directories(m_dir / "right");
  ASSERT_TRUE(Connect(1, eErr, sErr)) << test::Utf8Of(sErr);
  EXPECT_TRUE(m_job.IsReadOnlySide(1));
  ASSERT_TRUE(CreateStateFolder(&m_job, 1, bCreated, eErr, sErr));
  EXPECT_FALSE(fsys::exists(m_dir / "right" / "_tsdata_"));
}

TEST_F(JobTest, OverlappingSidesAreDependent) {
  const std::string d = m_dir.path().string();
  for (const char* sub : {"/a/b/c", "/a/bc", "/x"}) fsys::create_directories(d + sub);
  struct Row {
    std::string l, r;
    const char16_t *szUserL, *szUserR;
    bool bReadOnlyBoth, bDependent;
  };
  const Row rows[] = {
      {"/a/b", "/a/b", u"", u"", false, true},      {"/a/b", "/a/b/c", u"", u"", false, true},
      {"/a/b/c", "/a/b", u"", u"", false, true},    {"/a/b", "/a/bc", u"", u"", false, false},
      {"/a/b", "/x", u"", u"", false, false},       {"/a/b", "/a/b/c", u"", u"", true, false},
      {"/a/b", "/a/b", u"u1", u"U2", false, false}, {"/a/b", "/a/b", u"u1", u"U1", false, true},
  };
  for (const Row& r : rows) {
    TsConnectInfo a, b;
    a.m_sUrl = u"file://" + test::WideOf(d + r.l);
    b.m_sUrl = u"file://" + test::WideOf(d + r.r);
    a.m_sUserID = r.szUserL;
    b.m_sUserID = r.szUserR;
    a.m_bReadOnlySide = b.m_bReadOnlySide = r.bReadOnlyBoth;
    CVelString p1, p2;
    EXPECT_EQ(TsIsDependent(a, b, p1, p2, nullptr), r.bDependent) << r.l << " " << r.r;
    if (r.bDependent) {
      EXPECT_NE(p1[p1.GetLength() - 1], u'/');
    }
  }
}

TEST_F(JobTest, FolderLocks) {
  fsys::create_directories(m_dir / "side" / "_tsdata_");
  SetSide(0, m_dir / "side");
  VelTErr eErr;
  CVelString sErr;
  ASSERT_TRUE(Connect(0, eErr, sErr)) << test::Utf8Of(sErr);
  TsFileSys* pFs = m_job.GetFs(0);
  const fsys::path lockPath = m_dir / "side" / test::Utf8Of(TsLockFilePath(pFs, u"").Mid(1));

  // No lock: the analysis goes on.
  EXPECT_TRUE(TsCheckSetLockFilesAnalyze(u"", &m_job, 0, eErr, sErr)) << test::Utf8Of(sErr);

  // Another job's lock stops a run the user started at once.
  std::ofstream(lockPath) << "By: other.u@h at: 2026.01.01 10:00:00 +0000\nfile:///x\n";
  EXPECT_FALSE(TsCheckSetLockFilesAnalyze(u"", &m_job, 0, eErr, sErr));
  EXPECT_NE(U(sErr).find(u"Another job is Syncing in folder"), std::u16string::npos) << test::Utf8Of(sErr);
  EXPECT_NE(U(sErr).find(u"it was started by: By: other.u@h at: 2026.01.01"), std::u16string::npos)
      << test::Utf8Of(sErr);
  EXPECT_TRUE(m_job.m_bStoppedByLocks);
  EXPECT_EQ(m_progress.log.find(u"waiting for"), std::u16string::npos);

  // An automatic run waits, one line per new minute, up to its limit.
  m_job.m_nAutoStartKind = 1;
  m_job.Opt().m_nWaitForLocksMinutes = 2;
  EXPECT_FALSE(TsCheckSetLockFilesAnalyze(u"", &m_job, 0, eErr, sErr));
  EXPECT_NE(m_progress.log.find(u"** Folder Locked, waiting for 0 min already"), std::u16string::npos);
  EXPECT_NE(m_progress.log.find(u"** Folder Locked, waiting for 1 min already"), std::u16string::npos);
  EXPECT_EQ(m_progress.log.find(u"waiting for 2 min"), std::u16string::npos);
  EXPECT_TRUE(fsys::exists(lockPath));

  // This job's own abandoned lock is removed.
  std::ofstream(lockPath) << test::Utf8Of(TsMakeLockIdentity(&m_job)) << " at: 2026.01.01 10:00:00 +0000\n";
  EXPECT_TRUE(TsCheckSetLockFilesAnalyze(u"", &m_job, 0, eErr, sErr)) << test::Utf8Of(sErr);
  EXPECT_FALSE(fsys::exists(lockPath));

  // Written and found again as a foreign lock by another job.
  m_job.m_sLockIdentity = TsMakeLockIdentity(&m_job);
  ASSERT_TRUE(TsWriteLockFile(u"", pFs, m_job.m_sLockIdentity, eErr, sErr)) << test::Utf8Of(sErr);
  CVelString sText;
  EXPECT_EQ(TsFindLockFile(u"", pFs, u"By: someone.else@h", eErr, sText), 0);
  EXPECT_EQ(sText.Find(m_job.m_sLockIdentity.GetString()), 0);
  ASSERT_TRUE(TsDeleteLockFile(u"", pFs, eErr, sErr));
  EXPECT_EQ(TsFindLockFile(u"", pFs, u"x", eErr, sText), 1);
}

void SetAge(const fsys::path& p, int64_t nSeconds) {
  struct utimbuf t;
  t.actime = t.modtime = static_cast<time_t>(CTime::GetCurrentTime().GetTime() - nSeconds);
  ::utime(p.c_str(), &t);
}

TEST_F(JobTest, StateFileOfASide) {
  fsys::create_directories(m_dir / "side");
  SetSide(0, m_dir / "side");
  VelTErr eErr;
  CVelString sErr;
  ASSERT_TRUE(Connect(0, eErr, sErr)) << test::Utf8Of(sErr);
  m_job.m_state = state_analyze_running;

  // First sync: a soft failure naming the side and the file.
  int nRead = 0;
  EXPECT_FALSE(TsReadStateFile(u"", &m_job, 0, &nRead, eErr, sErr));
  EXPECT_EQ(eErr, VelTErr_None);
  EXPECT_EQ(U(sErr).rfind(u"L: State file does not exist: ", 0), 0u) << test::Utf8Of(sErr);

  fsys::create_directories(m_dir / "side" / "_tsdata_");
  const std::string text =
      "^[a=3|b=9|c=0|1=4|2=1|s=0|]\n[f=1|N:0:|]<\n[f=0|N:1:x|l[h=0|l=3|]a=0|C[t=1400000000|]"
      "t[t=1400000000|]i:0:|z=1|]<>>";
  std::ofstream(m_dir / "side" / "_tsdata_" / "_file_state_v4._ts", std::ios::binary) << text;
  ASSERT_TRUE(TsReadStateFile(u"", &m_job, 0, &nRead, eErr, sErr)) << test::Utf8Of(sErr);
  EXPECT_EQ(nRead, 1);
  CPairNode* p = m_job.GetTreeWrite().LookupCS(u"x", false, nullptr, sErr);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->GetData().Old(0).m_Size.GetValue(), 3u);
  EXPECT_EQ(m_job.StateFileInfo(0).count(CVelString()), 1u);

  std::ofstream(m_dir / "side" / "_tsdata_" / "_file_state_v4._ts", std::ios::binary) << "^[1=4|]\n[N:0:|]<\n[N:";
  EXPECT_FALSE(TsReadStateFile(u"", &m_job, 0, &nRead, eErr, sErr));
  EXPECT_EQ(eErr, VelTErr_None);
  EXPECT_EQ(U(sErr).rfind(u"cannot parse state file: ", 0), 0u);
}

// A side whose look at one name fails, as a store's answer lost under load does.
class LookFails : public UnixFileSys {
 public:
  explicit LookFails(std::string name) : m_name(std::move(name)) {}
  bool GetInfo(const CVelString& sPath, TsFileInfo& info, bool& bNotFound, VelTErr& eErr, CVelString& sErr) override {
    const std::string path = test::Utf8Of(sPath);
    if (path.size() >= m_name.size() && path.compare(path.size() - m_name.size(), m_name.size(), m_name) == 0) {
      sErr = u"no answer";
      return false;
    }
    return UnixFileSys::GetInfo(sPath, info, bNotFound, eErr, sErr);
  }

 private:
  std::string m_name;
};

// A state file that could not be looked at is the run's error: taken for a first run's
// missing state, every change would be set against an empty history.
TEST_F(JobTest, AStateFileThatCannotBeLookedAtFailsTheRead) {
  const char* const names[] = {"_file_state_v4._ts", "_file_state._ts"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const fsys::path root = m_dir / name / "side";
    fsys::create_directories(root / "_tsdata_");
    std::ofstream(root / "_tsdata_" / "_file_state_v4._ts", std::ios::binary)
        << "^[1=4|]\n[f=1|N:0:|]<\n[f=0|N:1:x|l[h=0|l=3|]a=0|z=1|]<>>";
    CSyncJob job;
    job.SetName(u"job1");
    job.SetProgress(&m_progress);
    job.ApplyDirOption(0, u"file://" + test::WideOf(root.string()));
    job.FsSlot(0) = std::make_unique<LookFails>(name);
    VelTErr eErr;
    CVelString sErr;
    ASSERT_TRUE(TsConnectAndSetRoot(&job, 0, false, eErr, sErr)) << test::Utf8Of(sErr);
    job.m_state = state_analyze_running;
    if (std::string(name) == "_file_state._ts") fsys::remove(root / "_tsdata_" / "_file_state_v4._ts");
    int nRead = 0;
    EXPECT_FALSE(TsReadStateFile(u"", &job, 0, &nRead, eErr, sErr));
    EXPECT_NE(eErr, VelTErr_None);
    EXPECT_EQ(U(sErr), u"Cannot determine state file status: no answer");
  }
}

// A state file that is there but cannot be read (closed to the job's user) is the run's
// error too: taken for a first run's missing state, every change would be set against an
// empty history.
TEST_F(JobTest, AStateFileThatCannotBeReadFailsTheRead) {
  const char* const names[] = {"_file_state_v4._ts", "_file_state._ts"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const fsys::path root = m_dir / (std::string("closed") + name) / "side";
    fsys::create_directories(root / "_tsdata_");
    std::ofstream(root / "_tsdata_" / name, std::ios::binary)
        << "^[1=4|]\n[f=1|N:0:|]<\n[f=0|N:1:x|l[h=0|l=3|]a=0|z=1|]<>>";
    // The read runs in a child that drops root, so the file is really closed to it.
    const int rc = test::RunAsOrdinaryUser(m_dir.path(), [&]() {
      if (::chmod((root / "_tsdata_" / name).c_str(), 0) != 0) return 10;
      CSyncJob job;
      job.SetName(u"job1");
      job.SetProgress(&m_progress);
      job.ApplyDirOption(0, u"file://" + test::WideOf(root.string()));
      VelTErr eErr;
      CVelString sErr;
      if (!TsConnectAndSetRoot(&job, 0, false, eErr, sErr)) return 11;
      job.m_state = state_analyze_running;
      int nRead = 0;
      if (TsReadStateFile(u"", &job, 0, &nRead, eErr, sErr)) return 1;
      return eErr == VelTErr_None ? 2 : 0;
    });
    EXPECT_EQ(rc, 0) << "1: read; 2: failed as a missing state would";
  }
}

// A run's progress log written under a file size limit (the writer in a child process, so
// that the limit stays there), or after a killed run left an entry cut: an entry the limit
// cuts goes, and every whole one written after it is read.
TEST_F(JobTest, ProgressLogEntriesAfterACutOneAreRead) {
  ASSERT_NO_FATAL_FAILURE(ConnectBothSides());
  // An item's entry is about as long as its path: "s" short ones, "l" ones of 8 KB.
  const auto pathOf = [](const std::string& name) { return "/" + name + std::string(name[0] == 'l' ? 8192 : 0, 'x'); };
  const auto write = [&](const std::vector<std::string>& names, rlim_t nLimit) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      const rlimit limit{nLimit, nLimit};
      if (nLimit && (::setrlimit(RLIMIT_FSIZE, &limit) != 0 || std::signal(SIGXFSZ, SIG_IGN) == SIG_ERR)) ::_exit(2);
      {
        CProgressLog log(&m_job);
        for (const std::string& name : names) {
          CFileState st[2];
          for (CFileState& one : st) one.SetFile(CStateTime(1400000000), 7, 0, 0);
          const CVelString sPath = test::WideOf(pathOf(name));
          const CVelString sFsPath[2] = {sPath, sPath};
          const CGenList gens[2];
          log.Record(sPath, 2, st, sFsPath, gens);
        }
      }
      ::_exit(0);
    }
    int status = -1;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  const struct {
    const char* szWhat;
    std::vector<std::string> before;  // written by a killed run, its last entry cut
    std::vector<std::string> names;
    rlim_t nLimit;  // bytes; 0 none
    std::vector<std::string> read;
  } rows[] = {
      {"no limit", {}, {"s1", "l2", "s3"}, 0, {"s1", "l2", "s3"}},
      {"one cut by the limit", {}, {"s1", "l2", "s3"}, 4096, {"s1", "s3"}},
      {"two cut in a row", {}, {"s1", "l2", "l3", "s4", "s5"}, 4096, {"s1", "s4", "s5"}},
      {"the first cut", {}, {"l1", "s2"}, 4096, {"s2"}},
      {"after a killed run's cut entry", {"s1", "s2"}, {"s3"}, 0, {"s1", "s3"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.szWhat);
    fsys::remove_all(m_dir / "L" / "_tsdata_");
    fsys::create_directories(m_dir / "L" / "_tsdata_");
    if (!row.before.empty()) {
      ASSERT_EQ(write(row.before, 0), 0);
      for (const auto& e : fsys::directory_iterator(m_dir / "L" / "_tsdata_"))
        fsys::resize_file(e.path(), fsys::file_size(e.path()) - 5);
    }
    ASSERT_EQ(write(row.names, row.nLimit), 0);
    CSyncPairsAndActions tree;
    TsApplyProgressLog(&m_job, &tree, 0);
    std::set<std::string> read;
    for (CPairIter it(&tree); it.HasCurrent(); it.Next()) {
      const std::string sName = test::Utf8Of(it.GetNode()->GetName());
      read.insert(sName == pathOf(sName.substr(0, 2)).substr(1) ? sName.substr(0, 2) : sName.substr(0, 40));
    }
    EXPECT_EQ(read, std::set<std::string>(row.read.begin(), row.read.end()));
  }
}

// Workers record their items at once, long entries (past a page) among short ones: each
// entry reaches the log whole, none inside another, and the next run reads them all.
TEST_F(JobTest, ProgressLogEntriesOfWritersAtOnceAreAllRead) {
  ASSERT_NO_FATAL_FAILURE(ConnectBothSides());
  constexpr int kWriters = 4, kEach = 150;
  const auto nameOf = [](int nWriter, int i) {
    return "w" + std::to_string(nWriter) + "-" + std::to_string(i) + std::string(i % 3 == 0 ? 6000 : 0, 'x');
  };
  {
    CProgressLog log(&m_job);
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w)
      writers.emplace_back([&, w] {
        for (int i = 0; i < kEach; ++i) {
          CFileState st[2];
          for (CFileState& one : st) one.SetFile(CStateTime(1400000000), 7, 0, 0);
          const CVelString sPath = test::WideOf("/" + nameOf(w, i));
          const CVelString sFsPath[2] = {sPath, sPath};
          const CGenList gens[2];
          log.Record(sPath, 2, st, sFsPath, gens);
        }
      });
    for (std::thread& t : writers) t.join();
  }
  CSyncPairsAndActions tree;
  TsApplyProgressLog(&m_job, &tree, 0);
  std::set<std::string> read, written;
  for (CPairIter it(&tree); it.HasCurrent(); it.Next()) read.insert(test::Utf8Of(it.GetNode()->GetName()));
  for (int w = 0; w < kWriters; ++w)
    for (int i = 0; i < kEach; ++i) written.insert(nameOf(w, i));
  EXPECT_EQ(read.size(), written.size());
  EXPECT_TRUE(read == written);
}

// A killed run's copy from one side to the other (each side one others may write, as a
// hub may be either), its history a stamp of the run alone, and the source side's record
// another partner made since, of a save after the version copied: the copy stays behind
// that save, its stamp on the save's, a second from it or well apart, the source on the
// left or on the right.
TEST_F(JobTest, ProgressLogCopyStaysBehindTheSourcesLaterRecord) {
  ASSERT_NO_FATAL_FAILURE(ConnectBothSides());
  const uint32_t t0 = 1400000000;  // the version copied, its first stamp and its time
  const CStateTime tSave(t0 + 3);  // the save after it, of its size in its second
  for (const int nFrom : {0, 1}) {
    for (const uint32_t nCopyStamp : {t0 + 3, t0 + 4, t0 + 40}) {
      SCOPED_TRACE("from side " + std::to_string(nFrom) + ", the copy's stamp " + std::to_string(nCopyStamp - t0) +
                   " s after the version's");
      const int nTo = 1 - nFrom;
      const fsys::path copy = m_dir / (nTo == 0 ? "L" : "R") / "f.bin",
                       source = m_dir / (nFrom == 0 ? "L" : "R") / "f.bin";
      ASSERT_NO_FATAL_FAILURE(PutTenBytes(copy, t0, 100000000));
      ASSERT_NO_FATAL_FAILURE(PutTenBytes(source, t0, 300000000));
      CFileState st[2];
      CSyncPairsAndActions tree;
      CPairNode* pNode = LogTenBytes(nTo, t0, nCopyStamp, st, tree);
      ASSERT_NE(pNode, nullptr);
      CSyncPairAndAction& d = pNode->GetData();
      d.Old(nFrom) = st[nFrom];
      d.Old(nFrom).SetTimeNsAndMode(300000000, -1);
      d.m_gens[nFrom].RemoveAll();
      d.m_gens[nFrom].AddGen(CStateTime(t0));
      d.m_gens[nFrom].AddGen(tSave);
      TsApplyProgressLog(&m_job, &tree, 1);
      uint8_t nNone = 0, nNone2 = 0;
      int nBad = 0;
      EXPECT_EQ(CompareGenerations(d.m_gens[nTo], d.m_gens[nFrom], nNone, nNone2, false, nBad), -1)
          << test::Utf8Of(d.m_gens[nTo].ToString()) << " against " << test::Utf8Of(d.m_gens[nFrom].ToString());
      CProgressLog(&m_job).Remove();
      fsys::remove(copy);
      fsys::remove(source);
    }
  }
}

// A killed run's record of an item it left on a hub (as a folder it moved there takes the
// item along), stamped with the run's tag on the other side's stamp of the version, a second
// or two after it, or later where the user paused before the run, each side one others may
// write, the hub on the right or on the left; the hub's record made since by another
// partner that found the item there and stamped it again. That partner's history stays on
// the hub and the other side joins it: else that side's next save forked from the partner's
// version, whose untouched file then came back as a conflict copy.
TEST_F(JobTest, ProgressLogKeepsAnotherPartnersLaterRecordOfAnItemTheRunLeft) {
  ASSERT_NO_FATAL_FAILURE(ConnectBothSides());
  const uint32_t t0 = 1400000000;   // the version, its time and the other side's stamp of it
  const CStateTime tFound(t0 + 4);  // the other partner's stamp
  for (const int nHub : {1, 0}) {
    for (const uint32_t nRunStamp : {t0, t0 + 1, t0 + 2, t0 + 3, t0 + 40}) {
      SCOPED_TRACE(std::string(nHub == 1 ? "the hub on the right" : "the hub on the left") + ", the run's stamp " +
                   std::to_string(nRunStamp - t0) + " s after the other side's");
      const int nOther = 1 - nHub;
      CFileState st[2];
      CSyncPairsAndActions tree;
      const fsys::path file = m_dir / (nHub == 1 ? "R" : "L") / "f.bin";
      ASSERT_NO_FATAL_FAILURE(PutTenBytes(file, t0, 100000000));
      CPairNode* pNode = LogTenBytes(nHub, t0, nRunStamp, st, tree);
      ASSERT_NE(pNode, nullptr);
      CSyncPairAndAction& d = pNode->GetData();
      d.Old(0) = st[0];
      d.Old(1) = st[1];
      d.m_gens[nOther].RemoveAll();
      d.m_gens[nOther].AddGen(CStateTime(t0));
      d.m_gens[nHub].RemoveAll();
      d.m_gens[nHub].AddGen(CStateTime(t0));
      d.m_gens[nHub].AddGen(tFound);
      const CGenList partners(d.m_gens[nHub]);
      TsApplyProgressLog(&m_job, &tree, 1);
      uint8_t nNone = 0, nNone2 = 0;
      int nBad = 0;
      const std::string sGens =
          test::Utf8Of(d.m_gens[0].ToString()) + " against " + test::Utf8Of(d.m_gens[1].ToString());
      EXPECT_EQ(CompareGenerations(d.m_gens[0], d.m_gens[1], nNone, nNone2, false, nBad), 0) << sGens;
      const int nCmp = CompareGenerations(partners, d.m_gens[nHub], nNone, nNone2, false, nBad);
      EXPECT_TRUE(nCmp == 0 || nCmp == -1) << "the partner's history " << nCmp << " against " << sGens;
      CProgressLog(&m_job).Remove();
      fsys::remove(file);
    }
  }
}

TEST_F(JobTest, MirrorCopyContinuation) {
  fsys::create_directories(m_dir / "side" / "_tsdata_");
  SetSide(0, m_dir / "side");
  VelTErr eErr;
  CVelString sErr;
  ASSERT_TRUE(Connect(0, eErr, sErr)) << test::Utf8Of(sErr);
  m_job.m_state = state_analyze_running;
  TsFileSys* pFs = m_job.GetFs(0);
  const CVelString sState = u"/_tsdata_/_file_state_v4._ts";
  std::ofstream(m_dir / "side" / "_tsdata_" / "_file_state_v4._ts") << "^";
  TsFileInfo info;
  bool bNotFound = false;
  ASSERT_TRUE(pFs->GetInfo(sState, info, bNotFound, eErr, sErr));
  const fsys::path mirror = test::Utf8Of(m_job.m_sMirrorStateFolder[0]) + "/_file_state_v4._ts";
  const fsys::path tsi = test::Utf8Of(TsStateInfoPath(test::WideOf(mirror.string())));
  EXPECT_EQ(tsi.filename(), "_file_state_v4.tsi");

  struct Row {
    int64_t nAge;
    bool bSameInfo, bUse, bKept;
  };
  const Row rows[] = {
      {2 * 3600 + 59 * 60, true, true, true},
      {3 * 3600, true, false, true},
      {-600, true, false, true},  // from the future
      {60, false, false, false},
  };
  for (const Row& r : rows) {
    std::ofstream(mirror) << "^";
    std::ofstream(tsi) << (r.bSameInfo ? test::Utf8Of(info.Dump()) : std::string("name=other"));
    SetAge(mirror, r.nAge);
    bool bUse = false;
    ASSERT_TRUE(
        TsIsTempStateFileGoodContinuation(sState, u"disp", test::WideOf(mirror.string()), &m_job, 0, u"", &bUse, sErr))
        << test::Utf8Of(sErr);
    EXPECT_EQ(bUse, r.bUse) << r.nAge;
    EXPECT_EQ(fsys::exists(mirror), r.bKept) << r.nAge;
  }
  EXPECT_NE(m_progress.log.find(u"Not using cached state file"), std::u16string::npos);
}

}  // namespace
}  // namespace ts

namespace ts {
namespace {

// A local side whose volume reports chosen free and total sizes.
class SizedVolume : public UnixFileSys {
 public:
  SizedVolume(int64_t nFree, int64_t nTotal) : m_nFree(nFree), m_nTotal(nTotal) {}
  bool GetFreeDiskSpace(const CVelString&, int64_t& nAvailable, int64_t& nFree, int64_t& nTotal, VelTErr&,
                        CVelString&) override {
    nAvailable = nFree = m_nFree;
    nTotal = m_nTotal;
    return true;
  }

 private:
  int64_t m_nFree, m_nTotal;
};

TEST_F(JobTest, FreeSpaceQuantum) {
  struct Row {
    int64_t nFree, nTotal, nQuantum;
  };
  const Row rows[] = {{10000000, 100000000, 100000}, {1000000000000, 2000000000000, 262144}};
  for (const Row& r : rows) {
    m_job.FsSlot(0) = std::make_unique<SizedVolume>(r.nFree, r.nTotal);
    m_job.UpdateFreeSpaceInfo(true);
    EXPECT_EQ(m_job.m_nFreeQuantum, r.nQuantum) << r.nFree;
    EXPECT_NE(U(m_job.m_sVolumeText[0]).find(u", Free: "), std::u16string::npos)
        << test::Utf8Of(m_job.m_sVolumeText[0]);
    EXPECT_EQ(U(m_job.m_sVolumeText[1]).rfind(u"Disconnected: ", 0), 0u);
  }
}

TEST_F(JobTest, ReconnectGivesUpAndRecovers) {
  const fsys::path root = m_dir / "side";
  fsys::create_directories(root);
  SetSide(0, root);
  VelTErr eErr;
  CVelString sErr;
  ASSERT_TRUE(Connect(0, eErr, sErr)) << test::Utf8Of(sErr);

  m_job.Opt().m_bReconnect = false;
  EXPECT_FALSE(TsReconnect(&m_job, 0, u"LISTDIR", u"lost", true, false, eErr, sErr));
  EXPECT_EQ(U(sErr), u"Reconnect not requested by option");
  EXPECT_EQ(eErr, 3);

  // The root is gone: three attempts, then the job gives up.
  m_job.Opt().m_bReconnect = true;
  fsys::remove_all(root);
  m_progress.log.clear();
  EXPECT_FALSE(TsReconnect(&m_job, 0, u"LISTDIR", u"lost", true, false, eErr, sErr));
  EXPECT_EQ(U(sErr), u"Too Many Reconnects");
  size_t nTries = 0;
  for (size_t at = 0; (at = m_progress.log.find(u"try to reconnect in 1 sec", at)) != std::u16string::npos; ++at)
    ++nTries;
  EXPECT_EQ(nTries, 3u);

  fsys::create_directories(root);
  m_progress.log.clear();
  EXPECT_TRUE(TsReconnect(&m_job, 0, u"LISTDIR", u"lost", false, false, eErr, sErr)) << test::Utf8Of(sErr);
  EXPECT_NE(m_progress.log.find(u"try to reconnect in 30 sec"), std::u16string::npos);
  EXPECT_NE(m_progress.log.find(u"after LISTDIR disconnect"), std::u16string::npos);
  EXPECT_TRUE(m_job.GetFs(0)->IsConnected());
}

}  // namespace
}  // namespace ts
