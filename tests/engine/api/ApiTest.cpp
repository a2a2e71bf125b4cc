// The job entry points run on real folders, the progress adapter, the job class's
// notices and change tables, and the settings lookup.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "ApiTestUtil.h"
#include "engine/api/GProgress.h"
#include "engine/api/SyncApi.h"
#include "engine/fs/TsInotifyMonitor.h"
#include "engine/fs/UnixFileSys.h"
#include "engine/io/VelProxyInfo.h"
#include "engine/synclib/SyncTestUtil.h"
#include "support/TempDir.h"

namespace ts::test {
namespace {

namespace fsys = std::filesystem;

// What the host heard; the interface gives callbacks no context, so one log at a time.
struct HostLog {
  std::vector<std::string> events;
  std::vector<unsigned> percents;
  std::string changeList;
  int nChangeCount = -1;
  std::function<void()> onStarted, onItemStart;
};
HostLog* g_pLog = nullptr;

void HostStarted() {
  g_pLog->events.push_back("started");
  if (g_pLog->onStarted) g_pLog->onStarted();
}
void HostProgress(unsigned n, const char*) { g_pLog->percents.push_back(n); }
void HostFinished() { g_pLog->events.push_back("finished"); }
void HostItemStart(int nSide, int nOp, const char* szPath) {
  g_pLog->events.push_back("start " + std::to_string(nSide) + " " + std::to_string(nOp) + " " + szPath);
  if (g_pLog->onItemStart) g_pLog->onItemStart();
}
void HostItemProgress(uint64_t, uint64_t, const char*) {}
void HostItemFinish(int nSide, int nOp, const char* szPath, int nError, const char*) {
  g_pLog->events.push_back("finish " + std::to_string(nSide) + " " + std::to_string(nOp) + " " + szPath + " " +
                           std::to_string(nError));
}
void HostChanges(const char* szList, int nCount) {
  g_pLog->events.push_back("changes");
  g_pLog->changeList = szList;
  g_pLog->nChangeCount = nCount;
}

SL_cbJobStarted g_cellStarted = &HostStarted;
SL_cbJobProgress g_cellProgress = &HostProgress;
SL_cbJobFinished g_cellFinished = &HostFinished;
SL_cbItemStart g_cellItemStart = &HostItemStart;
SL_cbItemProgress g_cellItemProgress = &HostItemProgress;
SL_cbItemFinish g_cellItemFinish = &HostItemFinish;
SL_cbListChangedFiles g_cellChanges = &HostChanges;
const SL_Callbacks kAllCallbacks{&g_cellStarted,      &g_cellProgress,   &g_cellFinished, &g_cellItemStart,
                                 &g_cellItemProgress, &g_cellItemFinish, &g_cellChanges};

class ApiJobTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(InitDriversOnce()); }
  void SetUp() override {
    g_pLog = &m_log;
    for (const char* s : {"L", "R", "tmp"}) fsys::create_directories(m_dir / s);
    m_sides[0] = "file://" + (m_dir / "L").string();
    m_sides[1] = "file://" + (m_dir / "R").string();
    m_sTemp = (m_dir / "tmp").string();
  }
  void TearDown() override { g_pLog = nullptr; }

  SL_JobParams Params() {
    for (int i = 0; i < 2; ++i) m_conn[i] = SL_Connectoid{m_sides[i].c_str(), "", "", 0, 0, 0};
    SL_JobParams p{};
    p.JobDirection = 0;
    p.LeftConnectoid = &m_conn[0];
    p.RightConnectoid = &m_conn[1];
    p.Callbacks = &kAllCallbacks;
    p.JobName = "apitest";
    p.TempFolder = m_sTemp.c_str();
    p.Reserved = "";
    p.SavePrevVersion = 1;
    p.Analyze = 1;
    p.Sync = 1;
    p.ReconnectCount = 3;
    return p;
  }
  void Put(const char* side, const std::string& rel, const std::string& text, time_t t = ::time(nullptr) - 86400) {
    const fsys::path p = m_dir / side / rel;
    fsys::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    utimbuf tb{t, t};
    ::utime(p.c_str(), &tb);
  }
  std::string Read(const char* side, const std::string& rel) {
    std::ifstream in(m_dir / side / rel, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  NotSystemGroupScope m_group;
  lumora::test::TempDir m_dir;
  HostLog m_log;
  std::string m_sides[2], m_sTemp;
  SL_Connectoid m_conn[2];
};

TEST(ApiTexts, EveryResultCodeHasItsText) {
  const struct {
    int nCode;
    const char* szText;
  } cases[] = {
      {0, "Returned OK"},
      {4, "Error Initializing Profile Folder, please verify you have access to the location provided"},
      {8, "Invalid Proxy Port provided, Port out of range"},
      {11, "Invalid JobDirection specified"},
      {12, "Left Connectoid provided contains an invalid filesystem schema"},
      {13, "Right Connectoid provided contains an invalid filesystem schema"},
      {14, "There is currently no job running"},
      {16, "Invalid Callbacks provided"},
      {21, "Job Currently Running"},
      {22, "Unknown Error Case Provided"},
      {-1, "Unknown Error Case Provided"},
  };
  for (const auto& c : cases) EXPECT_STREQ(SL_GetReturnCodeText(c.nCode), c.szText) << c.nCode;
  EXPECT_EQ(SL_StopJob(1), SL_NO_JOB);
  SL_SetBandwidthLimit(1, 2);  // no job, no adapter yet: nothing to change
}

// Faults of the record end the run before any callback; each has its code.
TEST_F(ApiJobTest, FaultyRecordsAreRefusedWithTheirCodes) {
  const std::string sMissing = (m_dir / "missing").string();
  const struct {
    const char* szWhat;
    std::function<void(SL_JobParams&)> change;
    int nCode;
  } cases[] = {
      {"direction 3", [](SL_JobParams& p) { p.JobDirection = 3; }, SL_ERR_DIRECTION},
      {"direction -1", [](SL_JobParams& p) { p.JobDirection = -1; }, SL_ERR_DIRECTION},
      {"proxy port 65536", [](SL_JobParams& p) { p.ProxyPort = 65536; }, SL_ERR_PROXY_PORT},
      {"no temporary folder", [&](SL_JobParams& p) { p.TempFolder = sMissing.c_str(); }, SL_ERR_PROFILE_FOLDER},
      {"left scheme", [&](SL_JobParams&) { m_sides[0] = "zz://x"; }, SL_ERR_LEFT_SCHEMA},
      {"right scheme", [&](SL_JobParams&) { m_sides[1] = "zz://x"; }, SL_ERR_RIGHT_SCHEMA},
      {"no callbacks", [](SL_JobParams& p) { p.Callbacks = nullptr; }, SL_ERR_CALLBACKS},
      {"nothing to do", [](SL_JobParams& p) { p.Analyze = p.Sync = 0; }, SL_ERROR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.szWhat);
    SetUp();
    m_log = HostLog();
    SL_JobParams p = Params();
    c.change(p);
    for (int i = 0; i < 2; ++i) m_conn[i].Url = m_sides[i].c_str();
    EXPECT_EQ(SL_RunJob(&p), c.nCode);
    EXPECT_TRUE(m_log.events.empty());
  }
  // The port's upper bound itself is accepted; the run after it works.
  SetUp();
  SL_JobParams p = Params();
  p.ProxyPort = 65535;
  p.ProxyHost = "proxy.invalid";
  EXPECT_EQ(SL_RunJob(&p), SL_OK) << SL_GetReturnCodeText(SL_ERROR);
}

// The host hears the run in order: started, rising percentages, the changed top-level
// items, each item's start and end, finished; a second run while one runs gets 21.
TEST_F(ApiJobTest, CallbacksArriveInOrderAndThePercentageNeverFalls) {
  Put("L", "a.txt", "left a");
  Put("L", "sub/b.txt", "left b");
  Put("R", "c.txt", "right c");
  int nNested = -1;
  m_log.onStarted = [&] {
    SL_JobParams again = Params();
    nNested = SL_RunJob(&again);
  };
  SL_JobParams p = Params();
  ASSERT_EQ(SL_RunJob(&p), SL_OK) << SL_GetReturnCodeText(SL_ERROR);
  EXPECT_EQ(nNested, SL_JOB_RUNNING);
  EXPECT_EQ(Read("R", "sub/b.txt"), "left b");
  EXPECT_EQ(Read("L", "c.txt"), "right c");

  ASSERT_GE(m_log.events.size(), 3u);
  EXPECT_EQ(m_log.events.front(), "started");
  EXPECT_EQ(m_log.events.back(), "finished");
  EXPECT_EQ(m_log.changeList, "a.txt\nc.txt\nsub\n");
  EXPECT_EQ(m_log.nChangeCount, 3);
  const auto itChanges = std::find(m_log.events.begin(), m_log.events.end(), "changes");
  ASSERT_NE(itChanges, m_log.events.end());
  std::vector<std::string> items(itChanges + 1, m_log.events.end() - 1);
  for (const char* s : {"start 1 1 a.txt", "finish 1 1 a.txt 0", "start 0 1 c.txt", "finish 0 1 c.txt 0",
                        "start 1 1 sub/b.txt", "finish 1 1 sub/b.txt 0"})
    EXPECT_NE(std::find(items.begin(), items.end(), s), items.end()) << s;
  for (size_t i = 1; i < m_log.percents.size(); ++i) EXPECT_LE(m_log.percents[i - 1], m_log.percents[i]);
  ASSERT_FALSE(m_log.percents.empty());
  EXPECT_EQ(m_log.percents.back(), 100u);
}

// A stop asked mid-sync ends the run with result 1; unlocking still completes.
TEST_F(ApiJobTest, AStopMidSyncEndsTheRunAndLeavesNoLocks) {
  for (int i = 0; i < 5; ++i) Put("L", "f" + std::to_string(i) + ".txt", std::string(100 + i, 'x'));
  int nStop = -1;
  m_log.onItemStart = [&] {
    if (nStop < 0) nStop = SL_StopJob(1);
  };
  SL_JobParams p = Params();
  EXPECT_EQ(SL_RunJob(&p), SL_ERROR);
  EXPECT_EQ(nStop, SL_OK);
  EXPECT_STRNE(SL_GetReturnCodeText(SL_ERROR), "");
  EXPECT_EQ(m_log.events.back(), "finished");
  EXPECT_FALSE(fsys::exists(m_dir / "L" / "_tsdata_" / "lock.tsl"));
  EXPECT_FALSE(fsys::exists(m_dir / "R" / "_tsdata_" / "lock.tsl"));
  EXPECT_EQ(SL_StopJob(1), SL_NO_JOB);

  // The next run finishes the work.
  m_log = HostLog();
  ASSERT_EQ(SL_RunJob(&p), SL_OK) << SL_GetReturnCodeText(SL_ERROR);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Read("R", "f" + std::to_string(i) + ".txt"), std::string(100 + i, 'x'));
}

// A limit lifted while the run copies holds for the transfer under way: at one byte per
// millisecond the file below would take minutes.
TEST_F(ApiJobTest, ALimitChangedMidRunReachesTheRunningTransfer) {
  Put("L", "big.bin", std::string(256 << 10, 'b'));
  m_log.onItemStart = [] { SL_SetBandwidthLimit(0, 0); };
  SL_JobParams p = Params();
  p.DownloadSpeedLimit = 1;
  p.UploadSpeedLimit = 1;
  ASSERT_EQ(SL_RunJob(&p), SL_OK) << SL_GetReturnCodeText(SL_ERROR);
  EXPECT_EQ(Read("R", "big.bin"), std::string(256 << 10, 'b'));
}

// Conflicts: the right side wins and the left edit is kept beside it; the engine's
// settings object passes the job's notices on by name.
TEST_F(ApiJobTest, ConflictsGoRightAndTheSettingsObjectHearsTheJob) {
  struct Listener : ISettingsListener {
    void OnJobState(const CVelString& s) override { states.push_back(Utf8Of(s)); }
    void OnJobRenamed(const CVelString& sNew, const CVelString&) override { names.push_back(Utf8Of(sNew)); }
    std::vector<std::string> states, names;
  } listener;
  TsGetEngineSettings().m_listeners.Connect(&listener);
  Put("L", "a.txt", "base");
  SL_JobParams p = Params();
  ASSERT_EQ(SL_RunJob(&p), SL_OK) << SL_GetReturnCodeText(SL_ERROR);
  Put("L", "a.txt", "left edit", ::time(nullptr) - 3000);
  Put("R", "a.txt", "right edit", ::time(nullptr) - 2000);
  ASSERT_EQ(SL_RunJob(&p), SL_OK) << SL_GetReturnCodeText(SL_ERROR);
  TsGetEngineSettings().m_listeners.Disconnect(&listener);
  EXPECT_EQ(Read("L", "a.txt"), "right edit");
  bool bKept = false;
  for (const auto& e : fsys::recursive_directory_iterator(m_dir / "L"))
    if (e.is_regular_file() && Read("L", fsys::relative(e.path(), m_dir / "L").string()) == "left edit") bKept = true;
  EXPECT_TRUE(bKept);
  EXPECT_EQ(listener.names, (std::vector<std::string>{"apitest", "apitest"}));
  ASSERT_FALSE(listener.states.empty());
  for (const std::string& s : listener.states) EXPECT_EQ(s, "apitest");
}

// An exception inside a job returns the entry point to idle with result 1 and its text;
// the proxy settings describe each run alone.
TEST_F(ApiJobTest, AFailingHostCallbackAndTheProxyOfEachRun) {
  m_log.onStarted = [] { throw std::runtime_error("host callback failed"); };
  SL_JobParams p = Params();
  p.ProxyHost = "proxy.invalid";
  p.ProxyPort = 8080;
  p.ProxyUserId = "user";
  p.ProxyPassword = "secret";
  EXPECT_EQ(SL_RunJob(&p), SL_ERROR);
  EXPECT_STREQ(SL_GetReturnCodeText(SL_ERROR), "host callback failed");
  EXPECT_TRUE(g_VelProxyInfo.m_bUseProxy_Manual);
  EXPECT_EQ(g_VelProxyInfo.m_nPort, 8080);
  EXPECT_EQ(SL_StopJob(1), SL_NO_JOB);

  m_log = HostLog();
  p = Params();
  EXPECT_EQ(SL_RunJob(&p), SL_OK) << SL_GetReturnCodeText(SL_ERROR);
  EXPECT_FALSE(g_VelProxyInfo.m_bUseProxy_Manual);
  EXPECT_TRUE(g_VelProxyInfo.m_bUseProxy_Auto);
  EXPECT_TRUE(g_VelProxyInfo.m_sUserId.IsEmpty());
  EXPECT_TRUE(g_VelProxyInfo.m_sPasswd.IsEmpty());
}

TEST(ApiFilters, LinesAreMasksAndASingleLineSplitsLikeACommandLine) {
  const struct {
    const char* szText;
    const char16_t* szMasks;
  } cases[] = {
      {"*.tmp *.bak", u"*.tmp|*.bak"},
      {"\"My Photos\" *.bak", u"My Photos|*.bak"},
      {"My Photos\n*.bak\r\n\nMy Photos", u"My Photos|*.bak"},
      {"*.bak *.bak", u"*.bak"},
      {"", u""},
      {nullptr, u""},
  };
  for (const auto& c : cases) {
    CFileMask masks;
    TsAddFilterMasks(masks, c.szText);
    EXPECT_EQ(Utf8Of(masks.GetText()), Utf8Of(c.szMasks)) << (c.szText ? c.szText : "(null)");
  }
}

class AdapterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_pLog = &m_log;
    m_progress.m_callbacks = kAllCallbacks;
    m_progress.m_pJob = &m_job;
    m_job.SetName(u"adapter");
  }
  void TearDown() override { g_pLog = nullptr; }
  CPairNode* Add(const char16_t* szPath, bool bFolder, uint32_t nAction, bool bExcluded = false) {
    CVelString sErr, sPath(szPath);
    const int i = sPath.ReverseFind(u'/');
    CPairNode* pParent = m_job.GetTreeRead().ForceCreatePath(sPath.Left(i < 0 ? 0 : i), true, true, nullptr, sErr);
    CPairNode* p = pParent->AddItemCS(sPath.Mid(i + 1), bFolder, true, nullptr, sErr);
    p->GetData().m_nSysAction = nAction;
    p->GetData().m_bExcluded = bExcluded;
    return p;
  }
  HostLog m_log;
  CSyncJobFromList m_job;
  CGProgress m_progress{0, 0};
};

TEST_F(AdapterTest, PercentagesMapIntoOneRisingFigure) {
  const struct {
    bool bSync;
    int nPercent;
    unsigned nHost;
  } steps[] = {{false, 3, 1}, {false, 100, 50}, {false, 40, 50}, {true, 0, 50},
               {true, 1, 50}, {true, 60, 80},   {true, 100, 100}};
  m_progress.cbJobStarted();
  for (const auto& s : steps) {
    if (s.bSync && !m_progress.m_bSyncPhase) m_progress.cbAnalyzeDone(true);
    m_progress.cbProgress(s.nPercent, u"x");
    EXPECT_EQ(m_log.percents.back(), s.nHost) << s.nPercent;
  }
}

TEST_F(AdapterTest, ItemsReachTheHostOnlyInTheSyncPhaseWithTheirSideAndOperation) {
  VelTErr eErr;
  CVelString sErr;
  EXPECT_TRUE(m_progress.cbItemStart(EA_COPY_LEFT_TO_RIGHT, 1, u"/early", eErr, sErr));
  EXPECT_TRUE(m_log.events.empty());
  m_progress.cbAnalyzeDone(true);
  m_progress.cbItemStart(EA_COPY_TIME_RIGHT_TO_LEFT, 6, u"/t", eErr, sErr);
  m_progress.cbItemFinish(EA_COPY_LEFT_TO_RIGHT, 3, u"/d/x", false, VelTErr_General, u"no");
  EXPECT_EQ(m_log.events, (std::vector<std::string>{"changes", "start 0 0 t", "finish 1 3 d/x 1"}));
}

TEST_F(AdapterTest, TheChangeListHoldsTheTopLevelCopiesOnly) {
  Add(u"a", false, EA_COPY_LEFT_TO_RIGHT);
  Add(u"b", false, EA_COPY_RIGHT_TO_LEFT);
  Add(u"c", false, EA_COPY_LEFT_TO_RIGHT, true);
  Add(u"d", true, EA_NO_COPY);
  Add(u"d/e", false, EA_COPY_LEFT_TO_RIGHT);
  Add(u"f", false, EA_CONFLICT);
  Add(u"g", false, EA_COPY_TIME_LEFT_TO_RIGHT);
  CVelString sList;
  int nCount = 0;
  m_progress.CreateListOfChanges(sList, nCount);
  EXPECT_EQ(Utf8Of(sList), "a\nb\n");
  EXPECT_EQ(nCount, 2);
}

TEST_F(AdapterTest, NewSpeedLimitsReachTheJobAtTheNextReport) {
  m_progress.m_nUploadLimit = 10;
  m_progress.m_nDownloadLimit = 20;
  m_progress.cbProgress(5, u"");
  EXPECT_EQ(m_job.Opt().m_nUpSpeedLimit, 10);
  EXPECT_EQ(m_job.Opt().m_nSpeedLimit, 20);
  // A running transfer asks the adapter itself.
  int nDown = 0, nUp = 0;
  ASSERT_TRUE(m_progress.cbSpeedLimits(nDown, nUp));
  EXPECT_EQ(nDown, 20);
  EXPECT_EQ(nUp, 10);
}

// While the job ignores stops (unlocking, saving states) the host's stop waits.
TEST_F(AdapterTest, TheHostsStopWaitsWhileTheJobFinishesUp) {
  VelTErr eErr;
  CVelString sErr;
  m_progress.m_bShouldStop = true;
  m_progress.SetIgnoreStop(true);
  EXPECT_FALSE(m_progress.cbShouldStop(eErr, sErr));
  m_progress.SetIgnoreStop(false);
  EXPECT_TRUE(m_progress.cbShouldStop(eErr, sErr));
  EXPECT_EQ(eErr, VelTErr_Stopped);
}

TEST(JobClass, NoticesGoOutOncePerChangeAndByName) {
  struct JobListener : ISyncJobListener {
    void OnJobState(CSyncJob*) override { ++nStates; }
    int nStates = 0;
  } listener;
  CSyncJobFromList job;
  job.SetName(u"quiet");  // no listener: nothing to call
  job.m_listeners.Connect(&listener);
  job.AnnounceStateGui(3, 0);
  job.AnnounceStateGui(3, 0);
  job.AnnounceStateGui(5, 0);
  EXPECT_EQ(listener.nStates, 2);
  EXPECT_DEATH(job.AnnounceStateGui(4, 1), "m_state == state_not_analyzed");

  struct Named : ISettingsListener {
    void OnJobState(const CVelString&) override { ++n; }
    void OnJobNotice(const CVelString&) override { ++n; }
    int n = 0;
  } named;
  CTandemsyncSettings settings;
  settings.m_listeners.Connect(&named);
  settings.OnJobState(nullptr);
  settings.OnJobNotice(nullptr);
  EXPECT_EQ(named.n, 0);
  settings.OnJobState(&job);
  EXPECT_EQ(named.n, 1);
  EXPECT_EQ(settings.m_proxy.m_nPort, 3128);
}

TEST(Settings, LookupsFallBackToOneDefaultEntry) {
  const TsSettingEntry& a = TsGetSetting(u"DisableOrvane");
  EXPECT_FALSE(a.bFlag);
  EXPECT_EQ(&a, &TsGetSetting(u"Other"));
  const TsSettingEntry table[] = {{7, u"DisableOrvane", u"", u"", true}, {0, u"", u"", u"", false}};
  TsSetSettingsTable(table);
  EXPECT_TRUE(TsGetSetting(u"DisableOrvane").bFlag);
  EXPECT_FALSE(TsGetSetting(u"disableorvane").bFlag);
  EXPECT_EQ(&TsGetSetting(u"Absent"), &a);
  TsSetSettingsTable(nullptr);
}

// A driver whose change notices the test hands out.
class ScriptedChanges : public UnixFileSys {
 public:
  bool GetChangedItems(CVelList<TsFileChange>& changes, VelTErr& eErr, CVelString& sErr) override {
    if (bFail) {
      eErr = VelTErr_General;
      sErr = u"gone";
      return false;
    }
    for (const TsFileChange& c : next) changes.AddTail(c);
    next.clear();
    return true;
  }
  std::vector<TsFileChange> next;
  bool bFail = false;
};

TsFileChange Change(int32_t nKind, const char16_t* szPath) {
  TsFileChange c;
  c.m_nKind = nKind;
  c.m_sPath = szPath;
  return c;
}

TEST(ChangeTables, TheEnginesOwnFilesAndFilteredNamesAreDropped) {
  CSyncJobFromList job;
  job.SetName(u"changes");
  job.Opt().m_Filter.m_maskExclude.Add(u"*.bak");
  ScriptedChanges fs;
  const struct {
    const char16_t* szPath;
    bool bKept;
  } cases[] = {
      {u"/_tsdata_/_file_state_v4._ts", false},
      {u"/a/_TSDATA_/lock.tsl", false},
      {u"/0123._tstmp", false},
      {u"/X._TSTMP/y", false},
      {u"/old.bak", false},
      {u"/_tsdata_x", true},
      {u"/a._tstmpz", true},
      {u"/notes.txt", true},
  };
  for (const auto& c : cases) fs.next.push_back(Change(kTsChangeModified, c.szPath));
  // Two changes of one path leave the later one.
  fs.next.push_back(Change(kTsChangeCreated, u"/twice"));
  fs.next.push_back(Change(kTsChangeDeleted, u"/twice"));
  int nAdded = 0;
  VelTErr eErr;
  CVelString sErr;
  ASSERT_TRUE(job.AddToChangedItems(0, &fs, nAdded, eErr, sErr));
  const auto& table = job.m_changesAccumulated[0];
  for (const auto& c : cases) EXPECT_EQ(table.count(c.szPath), c.bKept ? 1u : 0u) << Utf8Of(c.szPath);
  ASSERT_EQ(table.count(u"/twice"), 1u);
  EXPECT_EQ(table.at(u"/twice").m_nKind, kTsChangeDeleted);
  EXPECT_EQ(nAdded, 5);

  fs.bFail = true;
  EXPECT_FALSE(job.AddToChangedItems(0, &fs, nAdded, eErr, sErr));
  EXPECT_EQ(Utf8Of(sErr), "gone");
}

// Changes that name their items allow an incremental run; an overflow or an unknown kind
// asks for a full one.
TEST(ChangeTables, OverflowsAndUnknownKindsAskForAFullAnalysis) {
  const struct {
    int32_t nKind;
    bool bIncremental;
  } cases[] = {{kTsChangeModified, true},
               {kTsChangeMovedTo, true},
               {kTsChangeOverflow, false},
               {kTsChangeUnknown, false},
               {42, false}};
  for (const auto& c : cases) {
    CSyncJobFromList job;
    job.SetName(u"kinds");
    job.m_bFullAnalysis = false;
    ScriptedChanges fs;
    fs.next.push_back(Change(c.nKind, c.nKind == kTsChangeOverflow ? u"" : u"/x"));
    int nAdded = 0;
    VelTErr eErr;
    CVelString sErr;
    ASSERT_TRUE(job.AddToChangedItems(1, &fs, nAdded, eErr, sErr));
    EXPECT_EQ(job.TakeChangesToAnalyze(), c.bIncremental) << c.nKind;
    EXPECT_EQ(job.AccumulatedCount(), 0);
    // A full analysis then drops what was collected.
    EXPECT_TRUE(job.FullAnalyzePre(1, eErr, sErr));
    EXPECT_TRUE(job.m_changesToAnalyze[1].empty());
  }
}

}  // namespace
}  // namespace ts::test
