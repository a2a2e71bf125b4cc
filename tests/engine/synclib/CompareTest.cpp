// One side against its stored state on real trees: incremental analyses from monitor
// changes, a side without a state file, the statistics line and the FAT advice.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "SyncTestUtil.h"
#include "engine/synclib/JobRun.h"
#include "engine/synclib/SideCompare.h"

namespace ts {
namespace {

namespace fsys = std::filesystem;
using test::U;

// A job that watches its sides: the tests put the monitors' changes into its tables.
class WatchingJob : public CSyncJob {
 public:
  bool IncrementalAnalyzeItems(int nSide, CPairNode* pTree, VelTErr& eErr, CVelString& sErr) override {
    const bool ok = TsIncrementalAnalyzeChanges(this, nSide, pTree, m_changes[nSide], eErr, sErr);
    m_changes[nSide].RemoveAll();
    return ok;
  }
  bool FullAnalyzePre(int nSide, VelTErr&, CVelString&) override {
    ++m_nFullPre[nSide];
    m_changes[nSide].RemoveAll();
    return true;
  }
  void Change(int nSide, const char16_t* szPath, int32_t nKind) {
    TsFileChange c;
    c.m_sPath = szPath;
    c.m_nKind = nKind;
    m_changes[nSide].SetAt(c.m_sPath, c);
  }
  CFileChangeTable m_changes[2];
  int m_nFullPre[2] = {0, 0};
};

class CompareTest : public test::LocalRunFixtureT<WatchingJob> {
 protected:
  // Both sides equal and synced at t: a.txt, old.txt, sub/b.txt.
  void SyncedTrees() {
    const std::string sOld = std::to_string(m_t) + ":" + std::to_string(m_t);
    for (const char* side : {"L", "R"}) {
      WriteFile(side, "a.txt", "same", m_t);
      WriteFile(side, "old.txt", "old", m_t);
      WriteFile(side, "sub/b.txt", "same too", m_t);
      WriteState(side, {"a.txt:4:" + sOld, "old.txt:3:" + sOld, "sub:d:" + sOld, "sub/b.txt:8:" + sOld});
    }
  }

  // What a watching job runs after its monitors reported changes.
  bool Incremental() {
    VelTErr eErr;
    m_sErr.Empty();
    m_progress.log.clear();
    if (!ConnectFolders(&m_job, false, nullptr, eErr, m_sErr)) return false;
    m_job.m_state = state_analyze_running;
    CVelString sSummary;
    const bool ok = TsDoAnalyzeActual(&m_job, nullptr, false, false, true, sSummary, eErr, m_sErr);
    m_eErr = eErr;
    m_job.m_state = state_analyze_done;
    return ok;
  }

  uint32_t Action(const char16_t* szPath) {
    const CSyncPairAndAction* d = Pair(szPath);
    return d ? d->m_nSysAction : 0xFFFFu;
  }

  bool Logged(const std::u16string& s) const { return m_progress.log.find(s) != std::u16string::npos; }

  const int64_t m_t = CTime::GetCurrentTime().GetTime() - 86400;
  VelTErr m_eErr = VelTErr_None;
};

TEST_F(CompareTest, IncrementalAnalysisTakesTheMonitorChanges) {
  SyncedTrees();
  ASSERT_TRUE(Run()) << test::Utf8Of(m_sErr);
  EXPECT_EQ(m_progress.last, u"Analyzed, no changes detected");
  EXPECT_EQ(m_job.m_nFullPre[0], 1);
  EXPECT_EQ(m_job.m_nFullPre[1], 1);

  WriteFile("L", "a.txt", "left edit", m_t + 60);
  fsys::remove(m_dir / "L" / "old.txt");
  WriteFile("L", "new.txt", "new", m_t);
  fsys::create_directories(m_dir / "L" / "nf");
  WriteFile("L", "nf/c.txt", "in a new folder", m_t);
  // Never reported, so never seen: the analysis looks only where the monitor pointed.
  WriteFile("L", "unseen.txt", "quiet", m_t);
  m_job.Change(0, u"/a.txt", TsChange_Modified);
  m_job.Change(0, u"/old.txt", TsChange_Deleted);
  m_job.Change(0, u"/new.txt", TsChange_Created);
  m_job.Change(0, u"/nf", TsChange_Created);
  m_job.Change(0, u"/sub/b.txt", TsChange_Metadata);
  ASSERT_TRUE(Incremental()) << test::Utf8Of(m_sErr);

  const struct {
    const char16_t* szPath;
    uint32_t nAction;
  } expected[] = {
      {u"/a.txt", EA_COPY_LEFT_TO_RIGHT},
      {u"/old.txt", EA_COPY_LEFT_TO_RIGHT},
      {u"/new.txt", EA_COPY_LEFT_TO_RIGHT},
      {u"/nf", EA_COPY_LEFT_TO_RIGHT},
      {u"/nf/c.txt", EA_COPY_LEFT_TO_RIGHT},
      {u"/sub/b.txt", EA_NO_COPY},
      {u"/sub", EA_NO_COPY},
  };
  for (const auto& e : expected)
    EXPECT_EQ(U(GetActionStr(Action(e.szPath))), U(GetActionStr(e.nAction))) << test::Utf8Of(e.szPath);
  EXPECT_TRUE(Pair(u"/old.txt")->New(0).m_Size.IsDeleted());
  EXPECT_EQ(Pair(u"/unseen.txt"), nullptr);
  EXPECT_TRUE(Logged(u"Change in: " + test::U(test::WideOf((m_dir / "L" / "nf").string()))));
  EXPECT_EQ(m_job.m_nFullPre[0], 1) << "an incremental analysis scans nothing in full";
  // Neither state file changed since it was read, so neither is read again.
  EXPECT_FALSE(Logged(u"State File has changed"));
  EXPECT_EQ(m_job.m_changes[0].GetCount(), 0);

  // Another job synced the right side meanwhile: its state file is read again, and a
  // repeated analysis of the same changes decides the same.
  const std::string sOld = std::to_string(m_t) + ":" + std::to_string(m_t);
  WriteState("R",
             {"a.txt:4:" + sOld, "old.txt:3:" + sOld, "sub:d:" + sOld, "sub/b.txt:8:" + sOld, "gone.txt:1:" + sOld});
  ASSERT_TRUE(Incremental()) << test::Utf8Of(m_sErr);
  EXPECT_TRUE(Logged(u"R: State File has changed, so re-read it: " + test::U(test::WideOf((m_dir / "R").string()))))
      << test::Utf8Of(CVelString(m_progress.log.c_str()));
  for (const auto& e : expected)
    EXPECT_EQ(U(GetActionStr(Action(e.szPath))), U(GetActionStr(e.nAction))) << test::Utf8Of(e.szPath);
  // Known only from the new state, absent on the side: its deletion is state only.
  ASSERT_TRUE(Pair(u"/gone.txt"));
  EXPECT_EQ(Action(u"/gone.txt"), EA_COPY_STATE_RIGHT_TO_LEFT);

  // A change inside a folder lists the folder again: what left it is gone.
  fsys::remove(m_dir / "L" / "nf" / "c.txt");
  m_job.Change(0, u"/nf", TsChange_ChangeInFolder);
  ASSERT_TRUE(Incremental()) << test::Utf8Of(m_sErr);
  const CSyncPairAndAction* c = Pair(u"/nf/c.txt");
  ASSERT_TRUE(c);
  EXPECT_FALSE(c->New(0).DoesExist());
  EXPECT_EQ(c->m_nSysAction, EA_NO_COPY);
  EXPECT_EQ(Action(u"/nf"), EA_COPY_LEFT_TO_RIGHT);
}

TEST_F(CompareTest, IncrementalAnalysisFailures) {
  SyncedTrees();
  ASSERT_TRUE(Run()) << test::Utf8Of(m_sErr);
  const struct {
    const char16_t* szPath;
    int32_t nKind;
    const char16_t* szErr;
  } rows[] = {
      {u"/nope", TsChange_ChangeInFolder, u"Bad change-unknown path: /nope"},
      {u"/nope", TsChange_Unknown, u"Bad change-unknown path: /nope"},
      {u"/a.txt", TsChange_Overflow, u"The file monitor lost track of changes (Overflow), a full analysis is needed"},
      {u"/a.txt", 42, u"The file monitor lost track of changes (Invalid), a full analysis is needed"},
  };
  for (const auto& r : rows) {
    m_job.Change(0, r.szPath, r.nKind);
    EXPECT_FALSE(Incremental());
    EXPECT_EQ(m_eErr, VelTErr_General);
    EXPECT_EQ(U(m_sErr).rfind(u"Error analyzing ", 0), 0u) << test::Utf8Of(m_sErr);
    EXPECT_NE(U(m_sErr).find(r.szErr), std::u16string::npos) << test::Utf8Of(m_sErr);
    m_job.m_changes[0].RemoveAll();
  }

  // A job that watches nothing cannot analyse incrementally.
  CSyncJob plain;
  plain.SetName(u"plain");
  plain.ApplyDirOption(0, m_job.GetDir(0));
  plain.ApplyDirOption(1, m_job.GetDir(1));
  VelTErr eErr;
  CVelString sErr;
  ASSERT_TRUE(ConnectFolders(&plain, false, nullptr, eErr, sErr)) << test::Utf8Of(sErr);
  plain.m_state = state_analyze_running;
  EXPECT_FALSE(TsCompareCurrentAndStoredState(&plain, 0, false, false, eErr, sErr));
  plain.m_state = state_analyze_done;
  EXPECT_EQ(eErr, VelTErr_General);
  EXPECT_EQ(U(sErr), u"IncrementalAnalyzeItems not implemented");
}

// A side without a state file builds a new state, and the job log says so.
TEST_F(CompareTest, SideWithoutStateFileAndTheStatisticsLine) {
  const std::string sOld = std::to_string(m_t) + ":" + std::to_string(m_t);
  WriteFile("L", "a.txt", "same", m_t);
  WriteFile("L", "sub/b.txt", "same too", m_t);
  WriteState("L", {"a.txt:4:" + sOld, "sub:d:" + sOld, "sub/b.txt:8:" + sOld});
  WriteFile("R", "skip.tmp2", "x", m_t);
  fsys::create_directories(m_dir / "R" / "skipdir");
  m_job.Opt().m_Filter.m_maskExclude.Add(u"*.tmp2");
  m_job.Opt().m_Filter.m_maskExclude.Add(u"skipdir");
  ASSERT_TRUE(Run()) << test::Utf8Of(m_sErr);
  EXPECT_TRUE(Logged(u"R: No State File found, New State will be built"));
  EXPECT_FALSE(Logged(u"L: No State File found"));
  // "_tsdata_" counts among the excluded folders.
  EXPECT_TRUE(Logged(u"L: Files: 2 (excluded 0). Folders: 1 (excluded 1)."));
  EXPECT_TRUE(Logged(u"R: Files: 2 (excluded 1). Folders: 1 (excluded 1)."))
      << test::Utf8Of(CVelString(m_progress.log.c_str()));
  EXPECT_TRUE(Logged(u"Times (s): Folder Scan: "));
}

// A genuine local side should never show whole-hour shifts; more than four distinct ones
// bring the advice to treat it as FAT, and on such a side the files count as changes.
TEST_F(CompareTest, FatAdviceOnAGenuineLocalSide) {
  for (bool bFat : {false, true}) {
    std::vector<std::string> stored;
    for (const char* side : {"L", "R"}) {
      fsys::remove_all(m_dir / side);
      fsys::create_directories(m_dir / side);
    }
    for (int h = 1; h <= 5; ++h) {
      const std::string sName = "h" + std::to_string(h) + ".txt";
      stored.push_back(sName + ":1:" + std::to_string(m_t) + ":" + std::to_string(m_t));
      WriteFile("L", sName.c_str(), "x", m_t);
      WriteFile("R", sName.c_str(), "x", m_t + 3600 * h);
    }
    WriteState("L", stored);
    WriteState("R", stored);
    m_progress.log.clear();
    m_job.Opt().m_Dir[1].m_bFatLike = bFat;
    ASSERT_TRUE(Run()) << test::Utf8Of(m_sErr);
    EXPECT_EQ(Logged(u"You have time shift on file system that should not produce them. If time shift comes back after "
                     u"Sync, consider setting FAT option on this file system."),
              !bFat);
    // Each shift is one file of five: too few either way.
    EXPECT_EQ(Action(u"/h1.txt"), EA_COPY_RIGHT_TO_LEFT) << bFat;
  }
}

}  // namespace
}  // namespace ts
