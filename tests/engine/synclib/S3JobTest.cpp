// A job side on the loopback S3 server: the root, "_tsdata_", locks and the state file,
// which is downloaded for reading or taken from the mirror copy of an unfinished sync.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "SyncTestUtil.h"
#include "engine/fs/S3FileSys.h"
#include "engine/fs/TsFileSysLib.h"
#include "engine/net/VelNetSettings.h"
#include "engine/synclib/JobRun.h"
#include "engine/synclib/SideConnect.h"
#include "engine/synclib/StateRead.h"
#include "support/TempDir.h"
#include "support/engine/NetTestServers.h"

namespace ts {
namespace {

namespace fsys = std::filesystem;
using test::U;

class S3JobTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(test::InitDriversOnce()); }
  void SetUp() override {
    ASSERT_TRUE(test::TheS3TestServer().ok) << test::TheS3TestServer().Log();
    VelNetSettings settings = VelGetNetSettings();
    settings.m_resolverOverrides["s3.lumora.test"] = "127.0.0.1";
    settings.m_nRetryWaitSec = 0;
    VelSetNetSettings(settings);
    TsSetS3Endpoint("s3.lumora.test", ".lumora.test");
    m_job.SetName(u"s3job");
    m_job.SetProgress(&m_progress);
    // A folder of its own per test, so the tests never see each other's files.
    static int s_n = 0;
    m_sFolder = "/photos/job" + std::to_string(::getpid()) + "-" + std::to_string(++s_n);
    TsConnectInfo conn;
    conn.m_sUrl =
        test::WideOf("s3://S3RVER:S3RVER@s3.lumora.test:" + std::to_string(test::TheS3TestServer().port) + m_sFolder);
    conn.m_bHostBasedAddr = false;
    m_job.SetRoot(1, conn);
  }
  void TearDown() override { TsJobRunInfo().bCreateMissingRoot = false; }
  // A fresh right side below the test's folder, connected, and an empty local left side.
  void UseFolder(const std::string& sSub) {
    TsConnectInfo conn = m_job.Opt().m_Dir[1];
    conn.m_sUrl = test::WideOf("s3://S3RVER:S3RVER@s3.lumora.test:" + std::to_string(test::TheS3TestServer().port) +
                               m_sFolder + "/" + sSub);
    m_job.SetRoot(1, conn);
    fsys::remove_all(m_dir / "L");
    fsys::create_directories(m_dir / "L");
    m_job.ApplyDirOption(0, u"file://" + test::WideOf((m_dir / "L").string()));
    TsJobRunInfo().bCreateMissingRoot = true;
    ASSERT_TRUE(TsConnectAndSetRoot(&m_job, 1, false, m_eErr, m_sErr)) << test::Utf8Of(m_sErr);
  }
  bool Run() {
    m_progress.log.clear();
    m_sErr.Empty();
    return TsRunWorker(&m_job, nullptr, m_eErr, m_sErr);
  }
  bool Logged(const std::u16string& s) const { return m_progress.log.find(s) != std::u16string::npos; }
  const CPairNode* Node(const char16_t* szPath) {
    CVelString sErr;
    return m_job.GetTreeRead().LookupCS(szPath, false, nullptr, sErr);
  }
  bool Upload(const CVelString& sPath, const std::string& text) {
    std::ofstream(m_dir / "up", std::ios::binary) << text;
    TsFileToRead src(test::WideOf((m_dir / "up").string()));
    return m_job.GetFs(1)->UploadFile(src, sPath, m_eErr, m_sErr);
  }

  lumora::test::TempDir m_dir;
  test::MirrorRootScope m_mirrors{(m_dir / "mirrors").string()};
  CVelString m_sErr;
  VelTErr m_eErr;
  std::string m_sFolder;
  test::JobLogProgress m_progress;
  CSyncJob m_job;
};

TEST_F(S3JobTest, RootStateFolderAndLocks) {
  // A missing root is refused unless the run may create it.
  EXPECT_FALSE(TsConnectAndSetRoot(&m_job, 1, false, m_eErr, m_sErr));
  EXPECT_NE(U(m_sErr).find(u"Root folder does not exist: "), std::u16string::npos) << test::Utf8Of(m_sErr);
  TsJobRunInfo().bCreateMissingRoot = true;
  ASSERT_TRUE(TsConnectAndSetRoot(&m_job, 1, false, m_eErr, m_sErr)) << test::Utf8Of(m_sErr);
  EXPECT_FALSE(m_job.IsReadOnlySide(1));
  EXPECT_TRUE(fsys::is_directory(test::Utf8Of(m_job.m_sMirrorStateFolder[1])));
  bool bCreated = false;
  ASSERT_TRUE(CreateStateFolder(&m_job, 1, bCreated, m_eErr, m_sErr)) << test::Utf8Of(m_sErr);
  EXPECT_TRUE(bCreated);
  bool bIsFolder = false;
  ASSERT_TRUE(m_job.GetFs(1)->IsFolder(u"/_tsdata_", bIsFolder, m_eErr, m_sErr));
  EXPECT_TRUE(bIsFolder);

  EXPECT_TRUE(TsCheckSetLockFilesAnalyze(u"", &m_job, 1, m_eErr, m_sErr)) << test::Utf8Of(m_sErr);
  ASSERT_TRUE(Upload(TsLockFilePath(m_job.GetFs(1), u""), "By: elsewhere.u@h at: 2026.01.01 10:00:00 +0000\n"));
  EXPECT_FALSE(TsCheckSetLockFilesAnalyze(u"", &m_job, 1, m_eErr, m_sErr));
  EXPECT_NE(U(m_sErr).find(u"it was started by: By: elsewhere.u@h"), std::u16string::npos) << test::Utf8Of(m_sErr);
  ASSERT_TRUE(Upload(TsLockFilePath(m_job.GetFs(1), u""), test::Utf8Of(TsMakeLockIdentity(&m_job)) + " at: 2026\n"));
  EXPECT_TRUE(TsCheckSetLockFilesAnalyze(u"", &m_job, 1, m_eErr, m_sErr)) << test::Utf8Of(m_sErr);
}

TEST_F(S3JobTest, StateFileDownloadedOrTakenFromTheMirror) {
  TsJobRunInfo().bCreateMissingRoot = true;
  ASSERT_TRUE(TsConnectAndSetRoot(&m_job, 1, false, m_eErr, m_sErr)) << test::Utf8Of(m_sErr);
  m_job.m_state = state_analyze_running;
  int nRead = 0;
  EXPECT_FALSE(TsReadStateFile(u"", &m_job, 1, &nRead, m_eErr, m_sErr));
  EXPECT_EQ(m_eErr, VelTErr_None);
  EXPECT_EQ(U(m_sErr).rfind(u"R: State file does not exist: ", 0), 0u) << test::Utf8Of(m_sErr);

  const CVelString sState = u"/_tsdata_/_file_state_v4._ts";
  ASSERT_TRUE(Upload(sState, "^[1=4|]\n[f=1|N:0:|]<\n[f=0|N:6:remote|l[h=0|l=1|]a=0|z=1|]<>>")) << test::Utf8Of(m_sErr);
  ASSERT_TRUE(TsReadStateFile(u"", &m_job, 1, &nRead, m_eErr, m_sErr)) << test::Utf8Of(m_sErr);
  CVelString sErr;
  EXPECT_NE(m_job.GetTreeWrite().LookupCS(u"remote", false, nullptr, sErr), nullptr);

  // A mirror copy with the remote file's information text, written just now, is used.
  TsFileInfo info;
  bool bNotFound = false;
  ASSERT_TRUE(m_job.GetFs(1)->GetInfo(sState, info, bNotFound, m_eErr, m_sErr));
  const std::string mirror = test::Utf8Of(m_job.m_sMirrorStateFolder[1]) + "/_file_state_v4._ts";
  std::ofstream(mirror) << "^[1=4|]\n[f=1|N:0:|]<\n[f=0|N:6:mirror|l[h=0|l=1|]a=0|z=1|]<>>";
  std::ofstream(test::Utf8Of(TsStateInfoPath(test::WideOf(mirror)))) << test::Utf8Of(info.Dump());
  m_job.ResetTree();
  ASSERT_TRUE(TsReadStateFile(u"", &m_job, 1, &nRead, m_eErr, m_sErr)) << test::Utf8Of(m_sErr);
  EXPECT_NE(m_job.GetTreeWrite().LookupCS(u"mirror", false, nullptr, sErr), nullptr);
  EXPECT_EQ(m_job.GetTreeWrite().LookupCS(u"remote", false, nullptr, sErr), nullptr);
  EXPECT_TRUE(fsys::exists(mirror));  // a used mirror copy stays until the upload ends

  // Once the remote file changed, the mirror copy goes and the remote file is read.
  ASSERT_TRUE(Upload(sState, "^[1=4|]\n[f=1|N:0:|]<\n[f=0|N:7:remote2|l[h=0|l=1|]a=0|z=1|]<>>"));
  m_job.ResetTree();
  ASSERT_TRUE(TsReadStateFile(u"", &m_job, 1, &nRead, m_eErr, m_sErr)) << test::Utf8Of(m_sErr);
  EXPECT_NE(m_job.GetTreeWrite().LookupCS(u"remote2", false, nullptr, sErr), nullptr);
  EXPECT_FALSE(fsys::exists(mirror));
}

// With the fast pre-analysis a remote side whose in-sync stamp is this system's is not
// scanned: its stored state stands for its content. Anything that casts doubt on the
// stamp makes it a full scan.
TEST_F(S3JobTest, FastPreAnalyzeTakesTheStoredStateOrScans) {
  const std::string kState = "^[1=4|]\n[f=1|N:0:|]<\n[f=0|N:6:stored|l[h=0|l=1|]a=0|z=1|]<>>";
  const struct Row {
    const char* szStamp;  // null: none
    bool bOldStamp, bState;
    bool bFast, bRescanLine;
  } rows[] = {
      {"By: s3job.u@h at: 2026.01.01\nfolder", false, true, true, false},
      {"By: s3job.u@h at: 2026.01.01\n", true, true, false, false},
      {"Someone else's file", false, true, false, false},
      {nullptr, false, true, false, false},
      {"By: s3job.u@h at: 2026.01.01", false, false, false, true},
  };
  int n = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(n);
    UseFolder("fast" + std::to_string(++n));
    ASSERT_TRUE(Upload(u"/extra.txt", "on the server only"));
    if (r.szStamp) {
      ASSERT_TRUE(Upload(u"/_tsdata_/_insync_v4.tsl", r.szStamp));
    }
    if (r.bOldStamp) {
      ASSERT_TRUE(Upload(u"/_tsdata_/_insync.tsl", "By: older"));
    }
    if (r.bState) {
      ASSERT_TRUE(Upload(u"/_tsdata_/_file_state_v4._ts", kState));
    }
    m_job.Opt().m_bFastPreAnalyze = true;
    ASSERT_TRUE(Run()) << test::Utf8Of(m_sErr);
    EXPECT_EQ(Logged(u"R: Fast Pre-Analyze detected no changes on server, so skip Full Analyze: By: s3job.u@h at: "
                     u"2026.01.01\n"),
              r.bFast || r.bRescanLine)
        << test::Utf8Of(CVelString(m_progress.log.c_str()));
    EXPECT_EQ(Logged(u"R: Do not scan this side due to Fast Pre Analyze"), r.bFast || r.bRescanLine);
    EXPECT_EQ(Logged(u"R: Scan this destination side, as there is no state file"), r.bRescanLine);
    // Not scanned: the server's extra file stays unseen and the stored item stands.
    EXPECT_EQ(Node(u"/extra.txt") == nullptr, r.bFast);
    const CPairNode* pStored = Node(u"/stored");
    EXPECT_EQ(pStored != nullptr, r.bState);
    if (pStored) {
      EXPECT_EQ(pStored->GetData().New(1).IsLive(), r.bFast);
    }
    // The local side is always scanned.
    EXPECT_FALSE(Logged(u"L: Fast Pre-Analyze"));
  }
}

// The S3 side can show its files an hour off its stored state: shared by enough files the
// shift is no change, else those files are changes from the right.
TEST_F(S3JobTest, WholeHourShiftOnTheS3Side) {
  for (int nShifted : {6, 2}) {
    SCOPED_TRACE(nShifted);
    UseFolder("shift" + std::to_string(nShifted));
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(Upload(test::WideOf("/f" + std::to_string(i) + ".txt"), "x"));
    CVelList<TsFileInfo> list;
    ASSERT_TRUE(m_job.GetFs(1)->ListDir(u"", list, m_eErr, m_sErr)) << test::Utf8Of(m_sErr);
    std::vector<std::string> stored;
    for (VelPosition pos = list.GetHeadPosition(); pos;) {
      const TsFileInfo& info = list.GetNext(pos);
      const std::string sName = test::Utf8Of(info.m_sName);
      if (sName.rfind("f", 0) != 0) continue;
      const int i = sName[1] - '0';
      const int64_t t = info.m_nModTime - (i < nShifted ? 3600 : 0);
      stored.push_back(sName + ":1:" + std::to_string(t) + ":" + std::to_string(t));
      std::ofstream(m_dir / "L" / sName) << "x";
      test::SetFileTime(m_dir / "L" / sName, t);
    }
    ASSERT_EQ(stored.size(), 10u);
    test::WriteStateFile(m_dir / "L" / "_tsdata_" / "_file_state_v4._ts", stored);
    test::WriteStateFile(m_dir / "rstate", stored);
    const std::string state = ::lumora::test::readWholeFile(m_dir / "rstate");
    ASSERT_TRUE(Upload(u"/_tsdata_/_file_state_v4._ts", state));
    ASSERT_TRUE(Run()) << test::Utf8Of(m_sErr);
    const bool bKept = nShifted == 6;
    EXPECT_EQ(Logged(u"R: Old-New Time Shift of 1 hours detected for 60% (6/10) of files. Decided: No Change on this "
                     u"side"),
              bKept)
        << test::Utf8Of(CVelString(m_progress.log.c_str()));
    EXPECT_EQ(m_progress.last, bKept ? u"Analyzed, no changes detected" : u"Analyzed, click Sync to synchronize");
    const CPairNode* pShifted = Node(u"/f0.txt");
    const CPairNode* pStill = Node(u"/f9.txt");
    ASSERT_TRUE(pShifted && pStill);
    EXPECT_EQ(pShifted->GetData().m_nSysAction, bKept ? EA_NO_COPY : EA_COPY_RIGHT_TO_LEFT);
    EXPECT_EQ(pStill->GetData().m_nSysAction, EA_NO_COPY);
  }
}

}  // namespace
}  // namespace ts
