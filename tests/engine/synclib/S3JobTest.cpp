// A job side on the loopback S3 server: the root, "_tsdata_", locks and the state file,
// which is downloaded for reading or taken from the mirror copy of an unfinished sync.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "SyncTestUtil.h"
#include "engine/fs/S3FileSys.h"
#include "engine/fs/TsFileSysLib.h"
#include "engine/net/VelNetSettings.h"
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

}  // namespace
}  // namespace ts
