// Jobs between a local folder and the cloud drive, against the loopback stand-in for its
// service: through the entry point, and as a watched job whose cloud side's changes
// arrive by long poll.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "ApiTestUtil.h"
#include "engine/api/SyncApi.h"
#include "engine/fs/OrvaneServer.h"
#include "engine/net/VelNetSettings.h"
#include "engine/synclib/JobRun.h"
#include "engine/synclib/SyncTestUtil.h"

namespace ts::test {
namespace {

namespace fs2 = std::filesystem;

SL_cbJobStarted g_cloudNoStart = nullptr;
// Items that fail are named in the test's output.
void CloudItemFinish(int, int, const char* szPath, int nError, const char* szMessage) {
  if (nError) ADD_FAILURE() << szPath << ": " << szMessage;
}
SL_cbItemFinish g_cloudItemFinish = &CloudItemFinish;

class CloudJobTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(InitDriversOnce()); }
  void SetUp() override {
    ASSERT_TRUE(server().ok) << server().ServerLog();
    UseTestResolverAndRoots();
    server().UseAsService();
    // A poll without events is held long: a stop must end it, not its time running out.
    server().Control("{\"wipe\": 1, \"hold\": 30}");
    ForgetCache();
    for (const char* s : {"L", "tmp"}) fs2::create_directories(m_dir.path / s);
    m_sLeft = "file://" + (m_dir.path / "L").string();
    m_sRight = server().Url();
    m_sCa = Pki().caPem.string();
  }
  void TearDown() override { ForgetCache(); }
  static OrvaneServer& server() {
    static OrvaneServer s;
    return s;
  }
  SL_JobParams Params() {
    m_conn[0] = SL_Connectoid{m_sLeft.c_str(), "", "", 0, 0, 1};
    m_conn[1] = SL_Connectoid{m_sRight.c_str(), kPlainToken, "", 1, 0, 1};
    m_callbacks.cbJobStarted = &g_cloudNoStart;
    m_callbacks.cbItemFinish = &g_cloudItemFinish;
    SL_JobParams p{};
    p.LeftConnectoid = &m_conn[0];
    p.RightConnectoid = &m_conn[1];
    p.Callbacks = &m_callbacks;
    p.JobName = "cloudtest";
    p.CaBundlePath = m_sCa.c_str();
    p.Analyze = 1;
    p.Sync = 1;
    p.ReconnectCount = 3;
    m_sTemp = (m_dir.path / "tmp").string();
    p.TempFolder = m_sTemp.c_str();
    return p;
  }
  int RunJob() {
    SL_JobParams p = Params();
    const int n = SL_RunJob(&p);
    UseTestResolverAndRoots();  // the run leaves no trusted roots behind
    return n;
  }
  void Put(const std::string& rel, const std::string& text, time_t t) {
    const fs2::path p = m_dir.path / "L" / rel;
    fs2::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    utimbuf tb{t, t};
    ::utime(p.c_str(), &tb);
  }
  std::string Local(const std::string& rel) { return ReadFile(m_dir.path / "L" / rel); }
  std::string Cloud(const std::string& rel) {
    const fs2::path p = server().tree() / rel;
    return fs2::exists(p) ? ReadFile(p) : "(none)";
  }

  NotSystemGroupScope m_group;
  TempFolder m_dir;
  std::string m_sLeft, m_sRight, m_sTemp, m_sCa;
  SL_Connectoid m_conn[2];
  SL_Callbacks m_callbacks{};
};

TEST_F(CloudJobTest, TheEntryPointSyncsALocalFolderWithTheCloud) {
  const time_t t = ::time(nullptr) - 86400;
  Put("a.txt", "left a", t);
  Put("docs/b.txt", "left b", t);
  Put("docs/longer.txt", "a longer text", t);
  server().Control("{\"other\": [[\"new\", \"/c.txt\", \"cloud c\"]]}");
  ASSERT_EQ(RunJob(), SL_OK) << SL_GetReturnCodeText(SL_ERROR);
  EXPECT_EQ(Local("c.txt"), "cloud c");
  EXPECT_EQ(Cloud("a.txt"), "left a");
  EXPECT_EQ(Cloud("docs/b.txt"), "left b");
  EXPECT_TRUE(g_OrvaneFileList.IsEmpty()) << "the cache is emptied after the run";

  // Changes on both sides.
  Put("a.txt", "left a, edited", t + 100);
  server().Control("{\"other\": [[\"write\", \"/c.txt\", \"cloud c, edited\"]]}");
  ASSERT_EQ(RunJob(), SL_OK) << SL_GetReturnCodeText(SL_ERROR);
  EXPECT_EQ(Cloud("a.txt"), "left a, edited");
  EXPECT_EQ(Local("c.txt"), "cloud c, edited");

  // Both sides change one file: the cloud's version wins, the local one is kept beside.
  Put("a.txt", "left conflict", t + 200);
  server().Control("{\"other\": [[\"write\", \"/a.txt\", \"cloud conflict\"]]}");
  ASSERT_EQ(RunJob(), SL_OK) << SL_GetReturnCodeText(SL_ERROR);
  EXPECT_EQ(Local("a.txt"), "cloud conflict");
  EXPECT_EQ(Cloud("a.txt"), "cloud conflict");
  bool bKept = false;
  for (const auto& e : fs2::recursive_directory_iterator(m_dir.path / "L"))
    if (e.is_regular_file() && ReadFile(e.path()) == "left conflict") bKept = true;
  EXPECT_TRUE(bKept);

  // A deletion, and a folder renamed: moved on the cloud, nothing uploaded again.
  fs2::remove(m_dir.path / "L" / "docs" / "b.txt");
  fs2::rename(m_dir.path / "L" / "docs", m_dir.path / "L" / "papers");
  server().ClearLog();
  ASSERT_EQ(RunJob(), SL_OK) << SL_GetReturnCodeText(SL_ERROR);
  EXPECT_EQ(Cloud("docs/b.txt"), "(none)");
  EXPECT_EQ(Cloud("papers/b.txt"), "(none)");
  EXPECT_EQ(Cloud("papers/longer.txt"), "a longer text");
  EXPECT_FALSE(fs2::exists(server().tree() / "docs"));
  for (const std::string& r : server().Requests())
    EXPECT_EQ(r.find("POST /api/sync/files?name=longer"), std::string::npos) << r;

  // Nothing left to do.
  server().ClearLog();
  ASSERT_EQ(RunJob(), SL_OK) << SL_GetReturnCodeText(SL_ERROR);
  for (const std::string& r : server().Requests()) {
    EXPECT_EQ(r.find("POST /api/sync/files?name=a.txt"), std::string::npos) << r;
    EXPECT_EQ(r.find("PUT /api/sync/files/"), std::string::npos) << r;
  }
}

// The file is saved again while its upload to the cloud is under way (the upload's bytes
// already sent, the answer held): the cloud ends with the new save, not without the
// file, which every other partner would take for its deletion.
TEST_F(CloudJobTest, AFileSavedAgainDuringItsUploadReachesTheCloudWhole) {
  const struct {
    const char* szHow;
    bool bByRename;
  } rows[] = {{"saved by a rename", true}, {"written in place", false}};
  const time_t t = ::time(nullptr) - 86400;
  int nRow = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.szHow);
    const std::string sName = "f" + std::to_string(++nRow) + ".txt";
    Put(sName, "the first version", t);
    ASSERT_EQ(RunJob(), SL_OK) << SL_GetReturnCodeText(SL_ERROR);
    ASSERT_EQ(Cloud(sName), "the first version");

    Put(sName, "the second version, longer", t + 100);
    server().ClearLog();
    server().Control("{\"upload_hold_of\": \"" + sName + "\"}");
    int nResult = SL_ERROR;
    std::thread job([&] { nResult = RunJob(); });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool bHeld = false;
    while (!bHeld && std::chrono::steady_clock::now() < until) {
      for (const std::string& r : server().Requests()) bHeld = bHeld || r.rfind("PUT /api/sync/files/", 0) == 0;
      if (!bHeld) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const fs2::path file = m_dir.path / "L" / sName;
    const std::string sThird = "the third version, saved while the second went up";
    if (row.bByRename) {
      Put(sName + ".new", sThird, t + 200);
      fs2::rename(m_dir.path / "L" / (sName + ".new"), file);
    } else {
      Put(sName, sThird, t + 200);
    }
    server().Control("{}");
    job.join();
    ASSERT_TRUE(bHeld) << "the upload was never held";
    EXPECT_EQ(nResult, SL_OK) << SL_GetReturnCodeText(SL_ERROR);
    EXPECT_EQ(Cloud(sName), sThird);
    EXPECT_EQ(Local(sName), sThird);
  }
}

// A watched job: another client's change arrives by long poll and is carried over by an
// incremental run; a stop ends the held poll at once.
TEST_F(CloudJobTest, AWatchedJobTakesAnotherClientsChangeAndStopsAHeldPoll) {
  const time_t t = ::time(nullptr) - 86400;
  Put("mine.txt", "local", t);
  VelNetSettings net = VelGetNetSettings();
  CSyncJobFromList job;
  JobLogProgress progress;
  job.SetProgress(&progress);
  SL_JobParams p = Params();
  int nCloudSide = -1;
  ASSERT_EQ(TsSetUpJob(job, p, TsJobExtras(), &nCloudSide), SL_OK);
  EXPECT_EQ(nCloudSide, 1);
  MirrorRootScope mirrors((m_dir.path / "mirrors").string());
  CVelString sErr;
  ASSERT_TRUE(job.StartMonitors(sErr)) << Utf8Of(sErr);
  std::atomic<bool> bNoStop{false};
  ASSERT_TRUE(job.WaitMonitorsStarted(bNoStop));
  EXPECT_TRUE(job.IsSideMonitored(0));
  EXPECT_TRUE(job.IsSideMonitored(1));
  VelTErr eErr;
  ASSERT_TRUE(TsRunWorker(&job, nullptr, eErr, sErr)) << Utf8Of(sErr);
  EXPECT_EQ(Cloud("mine.txt"), "local");

  job.PrepareNextRun(false);
  server().Control("{\"other\": [[\"new\", \"/theirs.txt\", \"from another client\"]]}");
  // Another client's request makes the change; the held poll answers with its event.
  {
    OrvaneFS other;
    int64_t nAvail = 0, nFree = 0, nTotal = 0;
    ASSERT_TRUE(other.ConnectFS(Conn(server(), kPlainToken, ""), nullptr, eErr, sErr)) << Utf8Of(sErr);
    ASSERT_TRUE(other.GetFreeDiskSpaceDirect(nAvail, nFree, nTotal, eErr, sErr)) << Utf8Of(sErr);
  }
  bool bSeen = false;
  for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       !bSeen && std::chrono::steady_clock::now() < end;) {
    job.WaitForChange(1000, bNoStop);
    std::lock_guard<std::mutex> lock(job.m_csChanges[1]);
    bSeen = job.m_changesAccumulated[1].count(u"/theirs.txt") > 0;
  }
  ASSERT_TRUE(bSeen) << Utf8Of(CVelString(progress.log.c_str()));
  ASSERT_TRUE(job.PrepareNextRun(false));
  progress.log.clear();
  ASSERT_TRUE(TsRunWorker(&job, nullptr, eErr, sErr)) << Utf8Of(sErr);
  EXPECT_EQ(Local("theirs.txt"), "from another client");
  EXPECT_NE(progress.log.find(u"Change in: "), std::u16string::npos);

  const auto t0 = std::chrono::steady_clock::now();
  job.WaitMonitorToFinish();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10)) << "the held poll ended at once";
  EXPECT_FALSE(job.IsSideMonitored(1));
  VelSetNetSettings(net);
}

// A poll that fails ends the watch: the job log names the failure, the monitors stop.
TEST_F(CloudJobTest, AFailingPollEndsTheWatch) {
  server().Control("{\"hold\": 0.2}");
  CSyncJobFromList job;
  JobLogProgress progress;
  job.SetProgress(&progress);
  SL_JobParams p = Params();
  ASSERT_EQ(TsSetUpJob(job, p, TsJobExtras(), nullptr), SL_OK);
  CVelString sErr;
  ASSERT_TRUE(job.StartMonitors(sErr)) << Utf8Of(sErr);
  std::atomic<bool> bNoStop{false};
  ASSERT_TRUE(job.WaitMonitorsStarted(bNoStop));
  server().Control("{\"hold\": 0.2, \"answer\": [500, \"{}\", \"application/json\"]}");
  for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       !job.m_bStopMonitors && std::chrono::steady_clock::now() < end;)
    job.WaitForChange(1000, job.m_bStopMonitors);
  ASSERT_TRUE(job.m_bStopMonitors);
  job.WaitMonitorToFinish();
  EXPECT_EQ(Utf8Of(job.m_FSmonitors[1].m_sEndReason), "Device signaled disconnect");
  EXPECT_EQ(Utf8Of(job.m_FSmonitors[0].m_sEndReason), "Was asked to stop");
  EXPECT_NE(progress.log.find(u"getting new changes: "), std::u16string::npos) << Utf8Of(progress.log.c_str());
  EXPECT_NE(progress.log.find(u"File Monitoring has stopped: Device signaled disconnect"), std::u16string::npos);
}

}  // namespace
}  // namespace ts::test
