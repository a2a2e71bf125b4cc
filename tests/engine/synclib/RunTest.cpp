// Whole runs of a job on temporary folders, and the driver's own figures.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "SyncTestUtil.h"
#include "engine/fs/TsFileSysLib.h"
#include "engine/synclib/JobRun.h"
#include "engine/synclib/SideConnect.h"
#include "support/TempDir.h"

namespace ts {
namespace {

namespace fsys = std::filesystem;
using test::U;

class RunTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(test::InitDriversOnce()); }
  void SetUp() override {
    for (const char* side : {"L", "R"}) {
      fsys::create_directories(m_dir / side / "sub");
      std::ofstream(m_dir / side / "a.txt") << "same";
      std::ofstream(m_dir / side / "sub" / "b.txt") << "same too";
    }
    m_job.SetName(u"run");
    m_job.SetProgress(&m_progress);
    m_job.ApplyDirOption(0, u"file://" + test::WideOf((m_dir / "L").string()));
    m_job.ApplyDirOption(1, u"file://" + test::WideOf((m_dir / "R").string()));
  }

  bool Run() {
    VelTErr eErr;
    m_sErr.Empty();
    return TsRunWorker(&m_job, nullptr, eErr, m_sErr);
  }

  lumora::test::TempDir m_dir;
  test::MirrorRootScope m_mirrors{(m_dir / "mirrors").string()};
  CVelString m_sErr;
  test::JobLogProgress m_progress;
  CSyncJob m_job;
};

TEST_F(RunTest, IdenticalTreesHaveNoChanges) {
  m_job.Opt().m_Filter.m_maskExclude.Add(u"isbogus");
  ASSERT_TRUE(Run()) << test::Utf8Of(m_sErr);
  EXPECT_EQ(m_job.GetStoredState(), state_analyze_done);
  EXPECT_EQ(m_job.GetStoredResult(), result_ok);
  EXPECT_EQ(m_job.m_state, state_analyze_done);
  EXPECT_EQ(m_progress.last, u"Analyzed, no changes detected");
  ASSERT_FALSE(m_progress.percents.empty());
  for (size_t i = 1; i < m_progress.percents.size(); ++i) EXPECT_LE(m_progress.percents[i - 1], m_progress.percents[i]);
  EXPECT_EQ(m_progress.percents.back(), 100);
  // The malformed filter entry is named once.
  const std::u16string sEntry = u"Filter entry ignored, it cannot be understood: isbogus";
  const size_t at = m_progress.log.find(sEntry);
  ASSERT_NE(at, std::u16string::npos);
  EXPECT_EQ(m_progress.log.find(sEntry, at + 1), std::u16string::npos);
  EXPECT_NE(m_progress.log.find(u"Changes: 0, Conflicts: 0"), std::u16string::npos);
  // An analysis alone takes no locks and leaves no stamps.
  EXPECT_FALSE(fsys::exists(m_dir / "L" / "_tsdata_" / "_insync_v4.tsl"));
  EXPECT_TRUE(m_job.m_lock_list.empty());
}

TEST_F(RunTest, StopAndRefusedSides) {
  m_progress.nStopAfter = 2;
  EXPECT_FALSE(Run());
  EXPECT_EQ(m_job.GetStoredState(), state_analyze_done);
  EXPECT_EQ(m_job.GetStoredResult(), result_stopped);
  EXPECT_EQ(m_progress.last, u"Analysis Stopped by User");
  m_progress.ClearStop();
  m_progress.nStopAfter = 0;

  m_job.ApplyDirOption(1, m_job.GetDir(0));
  EXPECT_FALSE(Run());
  EXPECT_EQ(U(m_sErr), u"Left and right folders are the same.");
  EXPECT_EQ(m_job.GetStoredResult(), result_failed);

  m_job.ApplyDirOption(1, m_job.GetDir(0) + u"/sub");
  EXPECT_FALSE(Run());
  EXPECT_NE(U(m_sErr).find(u"Cannot Analyze nested folders."), std::u16string::npos) << test::Utf8Of(m_sErr);
}

struct ExecScript {
  static inline int nSyncErr = 0, nConflicts = 0;
  static inline VelTErr eFail = VelTErr_None;
  static bool Execute(CSyncJob* pJob, VelTErr& eErr, CVelString& sErr) {
    if (eFail != VelTErr_None) {
      eErr = eFail;
      sErr = u"passes failed";
      return false;
    }
    pJob->m_nSyncOk = 2;
    pJob->m_nSyncErr = nSyncErr;
    pJob->m_nSyncConflicts = nConflicts;
    return true;
  }
};

TEST_F(RunTest, SyncEndingsAndStamps) {
  struct Row {
    int nSyncErr, nConflicts;
    int eFail;
    int nResult;
    bool bStamp;
  };
  const Row rows[] = {
      {0, 0, VelTErr_None, result_ok, true},          {0, 1, VelTErr_None, result_problems, false},
      {1, 0, VelTErr_None, result_problems, false},   {0, 0, VelTErr_Stopped, result_stopped, false},
      {0, 0, VelTErr_DiskFull, result_failed, false},
  };
  for (const Row& r : rows) {
    for (const char* side : {"L", "R"}) fsys::remove_all(m_dir / side / "_tsdata_");
    ExecScript::nSyncErr = r.nSyncErr;
    ExecScript::nConflicts = r.nConflicts;
    ExecScript::eFail = r.eFail;
    m_job.m_pfnExecute = &ExecScript::Execute;
    m_job.bDoAnalyze = false;
    m_job.bDoSync = true;
    Run();
    EXPECT_EQ(m_job.GetStoredState(), state_sync_done);
    EXPECT_EQ(m_job.GetStoredResult(), r.nResult) << r.nSyncErr << r.nConflicts << r.eFail;
    for (const char* side : {"L", "R"}) {
      EXPECT_EQ(fsys::exists(m_dir / side / "_tsdata_" / "_insync_v4.tsl"), r.bStamp) << side << " " << r.nResult;
      EXPECT_FALSE(fsys::exists(m_dir / side / "_tsdata_" / "lock.tsl")) << side;
    }
    EXPECT_TRUE(m_job.m_lock_list.empty());
  }
}

TEST_F(RunTest, AutomaticSyncDecision) {
  struct Row {
    int nDirection, nLimit;
    uint32_t F, C, nNew;
    bool bAllowed;
  };
  const Row rows[] = {
      {0, 30, 1000, 250, 0, true},                                                        // 25% < 30%
      {0, 30, 1000, 400, 0, false},                                                       // 40%
      {0, 30, 1000, 400, 997, true},                                                      // nearly all new
      {0, 30, 1000, 400, 996, false}, {0, 30, 20, 6, 0, true},                            // six items or fewer
      {0, 30, 20, 7, 0, false},       {0, 30, 0, 0, 0, true},  {1, 30, 10, 10, 0, true},  // one-way
      {0, 100, 10, 10, 0, true},                                                          // no limit
  };
  for (const Row& r : rows) {
    m_job.Opt().m_eJobDirection = r.nDirection;
    m_job.Opt().m_iLimitChanges = r.nLimit;
    m_job.m_stats = CJobStats();
    m_job.m_stats.pairs[0].n[0] = r.F;
    m_job.m_stats.pairs[1].n[0] = r.C;
    m_job.m_stats.pairs[5].n[0] = r.nNew;
    CVelString sErr;
    EXPECT_EQ(TsAutoSyncAllowed(&m_job, sErr), r.bAllowed) << r.F << " " << r.C << " " << r.nNew;
    if (!r.bAllowed) {
      EXPECT_NE(U(sErr).find(u"files have changed, more than a threshold of 30%"), std::u16string::npos);
    }
  }
  m_job.Opt().m_eJobDirection = 0;
  m_job.Opt().m_iLimitChanges = 30;
  m_job.m_stats.pairs[0].n[0] = 1000;
  m_job.m_stats.pairs[1].n[0] = 250;
  m_job.m_stats.pairs[5].n[0] = 0;
  CVelString sErr;
  ASSERT_TRUE(TsAutoSyncAllowed(&m_job, sErr));
  EXPECT_NE(m_progress.log.find(u"perform Auto Sync: 25% (250 / 1000) < 30%"), std::u16string::npos);
}

TEST_F(RunTest, FiguresOfTheDriver) {
  EXPECT_EQ(TsRightGenerationTag(CStateTime(1000000000), CStateTime(1000000002)).GetValue(), 1000000003u);
  EXPECT_EQ(TsRightGenerationTag(CStateTime(1000000000), CStateTime(1000000005)).GetValue(), 1000000005u);
  EXPECT_EQ(U(TsElapsedText(150)), u"00:02:30");
  EXPECT_EQ(U(TsSpeedText(12000, 150)), u"80");
  EXPECT_EQ(U(TsSpeedText(0, 0)), u"Many");
  EXPECT_EQ(U(TsMakeJobLogName(CTime(false, 2026, 3, 4, 5, 6, 7), u"pc", u"job", u"")), u"2026-0304-050607-pc-job.log");
  EXPECT_EQ(TsRoundUpToBlock(1500, 0), 2048);
  EXPECT_EQ(TsRoundUpToBlock(100, 1024), 1024);

  // A 1,500-byte destination replaced by 100 bytes, versions kept, temporary files on.
  m_job.m_state = state_analyze_running;
  CVelString sErr;
  CPairNode* p = m_job.GetTreeWrite().AddItemCS(u"f", false, false, nullptr, sErr);
  p->GetData().New(0).SetFile(CStateTime(1), 100, 0, 0);
  p->GetData().New(1).SetFile(CStateTime(1), 1500, 0, 0);
  p->GetData().m_nSysAction = EA_COPY_LEFT_TO_RIGHT;
  CalcRequiredSpace(&m_job);
  EXPECT_EQ(m_job.m_space[1].nPeak, 1024);
  EXPECT_EQ(m_job.m_space[1].nRunning, 1024);
  EXPECT_EQ(m_job.m_space[0].nPeak, 0);

  TsRefreshStats(&m_job.GetTreeWrite(), &m_job);
  EXPECT_EQ(m_job.m_stats.pairs[0].Total(), 1u);
  EXPECT_EQ(m_job.m_stats.pairs[1].Total(), 1u);
  EXPECT_EQ(m_job.m_stats.pairs[9].Total(), 1u);
}

}  // namespace
}  // namespace ts
