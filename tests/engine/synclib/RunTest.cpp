// Whole runs of a job on temporary folders, and the driver's own figures.
#include <gtest/gtest.h>
#include <utime.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "SyncTestUtil.h"
#include "engine/fs/TsFileSysLib.h"
#include "engine/synclib/Analysis.h"
#include "engine/synclib/JobRun.h"
#include "engine/synclib/SideConnect.h"
#include "support/TempDir.h"

namespace ts {
namespace {

namespace fsys = std::filesystem;
using test::U;

using RunTest = test::LocalRunFixture;

// Each item's size and time on both sides equal the entry stored for it, so nothing is left to do,
// and the analysis must end as result_ok with full progress. The one oddity is a filter entry that
// can't be parsed: it has to be reported without making the run fail.
TEST_F(RunTest, IdenticalTreesHaveNoChanges) {
  const int64_t t = CTime::GetCurrentTime().GetTime() - 86400;
  const std::string sGen = std::to_string(t);
  for (const char* side : {"L", "R"}) {
    WriteFile(side, "a.txt", "same", t);
    WriteFile(side, "sub/b.txt", "same too", t);
    // An entry reads path, size, then two times, with d where a folder has no size. The sizes must
    // match the bytes written above: "same" is 4 and "same too" is 8. A wrong number here would
    // turn the file into a change and break the test.
    WriteState(side,
               {"a.txt:4:" + sGen + ":" + sGen, "sub:d:" + sGen + ":" + sGen, "sub/b.txt:8:" + sGen + ":" + sGen});
  }
  m_job.Opt().m_Filter.m_maskExclude.Add(u"isbogus");
  ASSERT_TRUE(Run()) << test::Utf8Of(m_sErr);
  EXPECT_EQ(m_job.GetStoredState(), state_analyze_done);
  EXPECT_EQ(m_job.GetStoredResult(), result_ok);
  EXPECT_EQ(m_job.m_state, state_analyze_done);
  EXPECT_EQ(m_progress.last, u"Analyzed, no changes detected");
  // An empty list has no last element, so this assertion has to stop the test before back() is
  // called below. The loop then allows equal neighbours but no step backwards.
  ASSERT_FALSE(m_progress.percents.empty());
  for (size_t i = 1; i < m_progress.percents.size(); ++i) EXPECT_LE(m_progress.percents[i - 1], m_progress.percents[i]);
  EXPECT_EQ(m_progress.percents.back(), 100);
  // The malformed filter entry is named once.
  const std::u16string sEntry = u"Filter entry ignored, it cannot be understood: isbogus";
  const size_t at = m_progress.log.find(sEntry);
  ASSERT_NE(at, std::u16string::npos);
  // The search resumes one character past the first hit, so a second report of the same entry
  // would be found and fail the test.
  EXPECT_EQ(m_progress.log.find(sEntry, at + 1), std::u16string::npos);
  EXPECT_NE(m_progress.log.find(u"Changes: 0, Conflicts: 0"), std::u16string::npos);
  // An analysis alone takes no locks and leaves no stamps.
  EXPECT_FALSE(fsys::exists(m_dir / "L" / "_tsdata_" / "_insync_v4.tsl"));
  EXPECT_TRUE(m_job.m_lock_list.empty());
}

// No state is written here, so the two sides match each other but have no record of an earlier
// sync. Such items get EA_COPY_STATE_MERGE_GENS instead of EA_NO_COPY, and that pending work is
// why the closing line asks for a sync although no file content differs.
TEST_F(RunTest, FirstRunOfEqualTreesOnlyWritesStates) {
  ASSERT_TRUE(Run()) << test::Utf8Of(m_sErr);
  EXPECT_EQ(m_progress.last, u"Analyzed, click Sync to synchronize");
  EXPECT_EQ(Pair(u"/a.txt")->m_nSysAction, EA_COPY_STATE_MERGE_GENS);
  EXPECT_EQ(Pair(u"/sub")->m_nSysAction, EA_COPY_STATE_MERGE_GENS);
}

// Each file is one case against the state both sides kept after the last sync.
TEST_F(RunTest, ChangesSinceTheLastSyncDecideEachItem) {
  const int64_t t = CTime::GetCurrentTime().GetTime() - 86400;
  const std::string sOld = std::to_string(t) + ":" + std::to_string(t);
  // delboth.txt is listed here but not among the files written below: an entry whose file is
  // missing on both sides is how a deletion on both sides looks. The new files are the opposite
  // case, present on disk without an entry.
  const std::vector<std::string> stored = {"same.txt:4:" + sOld,  "left.txt:4:" + sOld, "right.txt:4:" + sOld,
                                           "both.txt:4:" + sOld,  "dell.txt:4:" + sOld, "delboth.txt:4:" + sOld,
                                           "delchg.txt:4:" + sOld};
  for (const char* side : {"L", "R"}) {
    // Clears what the fixture put into the folders, so only the items listed here take part and
    // the conflict count at the end is exact.
    fsys::remove_all(m_dir / side);
    fsys::create_directories(m_dir / side);
    for (const char* name : {"same.txt", "left.txt", "right.txt", "both.txt", "dell.txt", "delchg.txt"})
      WriteFile(side, name, "orig", t);
    WriteState(side, stored);
  }
  // The edits differ from the stored entry in size as well as in time: "left edit" is 9 bytes
  // against the stored 4. Small time differences thus play no part in this test; the next one
  // covers them.
  WriteFile("L", "left.txt", "left edit", t + 60);
  WriteFile("R", "right.txt", "right edit", t + 60);
  WriteFile("L", "both.txt", "left edit", t + 60);
  WriteFile("R", "both.txt", "right edit!", t + 70);
  fsys::remove(m_dir / "L" / "dell.txt");
  // Gone on the left, while the next line changes it on the right. That makes it a conflict,
  // unlike dell.txt, whose right copy still matches the stored state and so can simply be deleted.
  fsys::remove(m_dir / "L" / "delchg.txt");
  WriteFile("R", "delchg.txt", "changed", t + 60);
  WriteFile("L", "newl.txt", "new", t);
  WriteFile("L", "newboth.txt", "new left", t);
  WriteFile("R", "newboth.txt", "new right side", t);
  ASSERT_TRUE(Run()) << test::Utf8Of(m_sErr);

  struct Case {
    const char16_t* szPath;
    uint32_t nAction;
    const char16_t* szReason;
  } cases[] = {
      {u"/same.txt", EA_NO_COPY, u""},
      {u"/left.txt", EA_COPY_LEFT_TO_RIGHT, u""},
      {u"/right.txt", EA_COPY_RIGHT_TO_LEFT, u""},
      {u"/both.txt", EA_CONFLICT, u"Conflict: File Modified on Both Sides"},
      {u"/dell.txt", EA_COPY_LEFT_TO_RIGHT, u""},
      {u"/delboth.txt", EA_COPY_STATE_MERGE_GENS, u""},
      {u"/delchg.txt", EA_CONFLICT, u"Conflict: File Modified on Both Sides"},
      {u"/newl.txt", EA_COPY_LEFT_TO_RIGHT, u""},
      {u"/newboth.txt", EA_CONFLICT, u"Conflict: New files that differ"},
  };
  for (const Case& c : cases) {
    const CSyncPairAndAction* d = Pair(c.szPath);
    ASSERT_TRUE(d) << test::Utf8Of(c.szPath);
    // Both codes go through GetActionStr so that a mismatch prints the names of the actions
    // instead of two numbers.
    EXPECT_EQ(test::U(GetActionStr(d->m_nSysAction)), test::U(GetActionStr(c.nAction))) << test::Utf8Of(c.szPath);
    EXPECT_EQ(test::U(d->m_sReason), std::u16string(c.szReason)) << test::Utf8Of(c.szPath);
  }
  // The deletion travels as the left side's deleted state.
  EXPECT_TRUE(Pair(u"/dell.txt")->New(0).m_Size.IsDeleted());
  EXPECT_NE(m_progress.log.find(u"Analyze has finished with Conflicts."), std::u16string::npos);
  // Conflicts do not make the run itself fail: Run() returned true above, and the trouble shows
  // only in the stored result. The three conflicts counted below are both.txt, delchg.txt and
  // newboth.txt.
  EXPECT_EQ(m_job.GetStoredResult(), result_problems);
  EXPECT_NE(m_progress.log.find(u"Conflicts: 3,"), std::u16string::npos);
}

// Same-size edits a second after the stored time (a state written without sub-second
// parts): local sides see them, a side treated as FAT keeps its 2 s of slack; edits on
// both sides conflict unless their contents agree.
TEST_F(RunTest, SameSizeEditsWithinTwoSecondsOfTheSync) {
  const int64_t t = CTime::GetCurrentTime().GetTime() - 86400;
  const std::string sOld = std::to_string(t) + ":" + std::to_string(t);
  const struct {
    const char* szCase;
    bool bLeftFat;
    const char *szLeft, *szRight;  // the edits (4 bytes, at t + 1 and t + 2); null: none
    uint32_t nAction;
  } cases[] = {
      {"left edit", false, "left", nullptr, EA_COPY_LEFT_TO_RIGHT},
      {"left edit on FAT", true, "left", nullptr, EA_NO_COPY},
      {"right edit", false, nullptr, "rite", EA_COPY_RIGHT_TO_LEFT},
      {"two edits", false, "left", "rite", EA_CONFLICT},
      {"the same edit twice", false, "edit", "edit", EA_COPY_STATE_MERGE_GENS},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.szCase);
    for (const char* side : {"L", "R"}) {
      // Every case starts again from "orig" at t on both sides, so an edit from the case before
      // cannot leak in.
      fsys::remove_all(m_dir / side);
      fsys::create_directories(m_dir / side);
      WriteFile(side, "a.txt", "orig", t);
      WriteState(side, {"a.txt:4:" + sOld});
    }
    // Assigned in every case, not only in the FAT one, because m_job lives through the loop and
    // would carry the flag over to the cases that follow.
    m_job.Opt().m_Dir[0].m_bFatLike = c.bLeftFat;
    // The replacement texts are 4 bytes, like "orig", so the size gives nothing away. A left edit
    // at t + 1 is a change on a plain side, but lies within the 2 s of slack on a FAT one. In the
    // last case the times differ, t + 1 against t + 2, yet equal bytes on both sides leave only
    // the states to be merged.
    if (c.szLeft) WriteFile("L", "a.txt", c.szLeft, t + 1);
    if (c.szRight) WriteFile("R", "a.txt", c.szRight, t + 2);
    ASSERT_TRUE(Run()) << test::Utf8Of(m_sErr);
    const CSyncPairAndAction* d = Pair(u"/a.txt");
    ASSERT_TRUE(d);
    EXPECT_EQ(test::U(GetActionStr(d->m_nSysAction)), test::U(GetActionStr(c.nAction)));
  }
}

// A side treated as FAT shows some files an hour off against its stored state: shared by
// enough files the shift is no change, else those files are changes.
TEST_F(RunTest, WholeHourShiftsOnAShiftProneSide) {
  // Integer division drops the seconds, so t falls on a whole minute: 1000000030 would become
  // 1000000020.
  const int64_t t = (CTime::GetCurrentTime().GetTime() - 86400) / 60 * 60;
  // 60 of 100 files off by one hour pass as a shift. 3 files off by two hours are too few. 50
  // files off by 25 hours remain changes as well, so a large number of files is not enough by
  // itself.
  struct Case {
    int nShifted, nHours;
    bool bKept;
  } cases[] = {{60, 1, true}, {3, 2, false}, {50, 25, false}};
  for (const Case& c : cases) {
    std::vector<std::string> stored;
    for (const char* side : {"L", "R"}) {
      fsys::remove_all(m_dir / side);
      fsys::create_directories(m_dir / side);
    }
    for (int i = 0; i < 100; ++i) {
      // Starting at 100 keeps the names at one length, f100 to f199. f100 is shifted in every case
      // and f199 in none, since at most 60 files are shifted; the lookups below rely on that.
      const std::string sName = "f" + std::to_string(100 + i) + ".txt";
      stored.push_back(sName + ":1:" + std::to_string(t) + ":" + std::to_string(t));
      WriteFile("L", sName.c_str(), "x", t);
      // Only the right file moves away from the stored time, while the left one keeps t. Whatever
      // is found must therefore come from comparing the right side with its own state.
      WriteFile("R", sName.c_str(), "x", i < c.nShifted ? t + 3600 * c.nHours : t);
    }
    WriteState("L", stored);
    WriteState("R", stored);
    // The log belongs to the fixture and outlives the job made for each case, so it is emptied
    // here. Otherwise the shift line from the first case would still be found in the later ones.
    m_progress.log.clear();
    // A new job per case starts without the tree or options of the one before. It therefore needs
    // its own name, progress sink and folders, and it is run through TsRunWorker directly because
    // the fixture's Run() works on m_job.
    CSyncJob job;
    job.SetName(u"shift");
    job.SetProgress(&m_progress);
    job.ApplyDirOption(0, u"file://" + test::WideOf((m_dir / "L").string()));
    job.ApplyDirOption(1, u"file://" + test::WideOf((m_dir / "R").string()));
    job.Opt().m_Dir[1].m_bFatLike = true;
    VelTErr eErr;
    ASSERT_TRUE(TsRunWorker(&job, nullptr, eErr, m_sErr)) << test::Utf8Of(m_sErr);
    CVelString sErr;
    const CPairNode* pShifted = job.GetTreeRead().LookupCS(u"f100.txt", false, nullptr, sErr);
    const CPairNode* pStill = job.GetTreeRead().LookupCS(u"f199.txt", false, nullptr, sErr);
    ASSERT_TRUE(pShifted && pStill);
    EXPECT_EQ(pShifted->GetData().m_nSysAction, c.bKept ? EA_NO_COPY : EA_COPY_RIGHT_TO_LEFT) << c.nShifted;
    // An accepted shift is recorded in the new state of the right side, so a nonzero code must
    // appear exactly when the file counts as unchanged.
    EXPECT_EQ(pShifted->GetData().New(1).GetTimeShiftCode() != 0, c.bKept);
    EXPECT_EQ(pStill->GetData().m_nSysAction, EA_NO_COPY);
    // The expected line holds the figures of the first case, 1 hour and 60/100, which is also the
    // only case with bKept set. Changing that row means changing this text.
    const bool bLine = m_progress.log.find(
                           u"R: Old-New Time Shift of 1 hours detected for 60% (60/100) of files. "
                           u"Decided: No Change on this side") != std::u16string::npos;
    EXPECT_EQ(bLine, c.bKept) << c.nShifted;
    if (c.nHours == 2) {
      EXPECT_NE(m_progress.log.find(u"New-Old Time Shift of 2 hours at 3 files: drop because not enough files"),
                std::u16string::npos);
    }
  }
}

// A left-to-right job: forced overwrites right-side changes, verified refuses them as
// conflicts; conflicts follow the direction either way.
TEST_F(RunTest, OneWayJobsOnRealTrees) {
  const int64_t t = CTime::GetCurrentTime().GetTime() - 86400;
  const std::string sOld = std::to_string(t) + ":" + std::to_string(t);
  // Both modes run on one m_job, so the trees, the states and the options are set up again in each
  // pass.
  for (bool bVerified : {false, true}) {
    for (const char* side : {"L", "R"}) {
      fsys::remove_all(m_dir / side);
      fsys::create_directories(m_dir / side);
      WriteFile(side, "right.txt", "orig", t);
      WriteFile(side, "both.txt", "orig", t);
      WriteState(side, {"right.txt:4:" + sOld, "both.txt:4:" + sOld});
    }
    WriteFile("R", "right.txt", "right edit", t + 60);
    WriteFile("L", "both.txt", "left edit", t + 60);
    WriteFile("R", "both.txt", "right edit!", t + 70);
    m_job.Opt().m_eJobDirection = 1;
    m_job.Opt().m_bVerifiedMode_1way = bVerified;
    ASSERT_TRUE(Run()) << test::Utf8Of(m_sErr);
    const CSyncPairAndAction* right = Pair(u"/right.txt");
    const CSyncPairAndAction* both = Pair(u"/both.txt");
    ASSERT_TRUE(right && both);
    // right.txt was edited only on the right, against the job's direction. Forced mode puts the
    // unchanged left copy over that edit; verified mode stops with a conflict and gives the
    // direction as its reason.
    EXPECT_EQ(test::U(GetActionStr(right->m_nSysAction)),
              test::U(GetActionStr(bVerified ? EA_CONFLICT : EA_COPY_LEFT_TO_RIGHT)));
    if (bVerified) {
      EXPECT_EQ(test::U(right->m_sReason), u"RightToLeft sync in LeftToRight 1-Way job");
    }
    // This file also changed on the left, so there is something to send in the job's direction,
    // and verified mode copies it just as forced mode does.
    EXPECT_EQ(both->m_nSysAction, EA_COPY_LEFT_TO_RIGHT) << bVerified;
  }
}

// A folder deleted on the right holds an excluded folder on the left: excluded is excluded
// for deletions too, so the folder stays (listed as kept) with the excluded folder in it,
// while its other content still leaves; the engine's own state folder never keeps it.
TEST_F(RunTest, DeletedFolderKeepsItsExcludedContent) {
  const int64_t t = CTime::GetCurrentTime().GetTime() - 86400;
  const std::string sOld = std::to_string(t) + ":" + std::to_string(t);
  for (const char* side : {"L", "R"}) {
    fsys::remove_all(m_dir / side);
    fsys::create_directories(m_dir / side);
    // Both states list d and e, but the folders are created on the left only. Their absence on the
    // right therefore reads as a deletion there, not as something new on the left.
    WriteState(side, {"d:d:" + sOld, "d/f.txt:4:" + sOld, "e:d:" + sOld, "e/g.txt:4:" + sOld});
  }
  fsys::create_directories(m_dir / "L" / "d" / "skip");
  fsys::create_directories(m_dir / "L" / "e" / "_tsdata_");
  // Same size and time as the stored entry, so the left copy counts as untouched. An edited file
  // here would make the deletion of its folder a conflict.
  WriteFile("L", "d/f.txt", "orig", t);
  WriteFile("L", "d/skip/inner.txt", "kept out", t);
  WriteFile("L", "e/g.txt", "orig", t);
  m_job.Opt().m_Filter.m_maskExclude.Add(u"skip");
  ASSERT_TRUE(Run()) << test::Utf8Of(m_sErr);
  const CSyncPairAndAction* d = Pair(u"/d");
  ASSERT_TRUE(d);
  EXPECT_EQ(test::U(GetActionStr(d->m_nSysAction)), test::U(GetActionStr(EA_NO_COPY)));
  EXPECT_EQ(test::U(d->m_sReason), test::U(kTsKeptForExcludedReason));
  // The deletion is expressed as a copy from right to left: the right side's missing state is
  // carried over to the left, which removes the file there. The same holds for /e below.
  EXPECT_EQ(test::U(GetActionStr(Pair(u"/d/f.txt")->m_nSysAction)), test::U(GetActionStr(EA_COPY_RIGHT_TO_LEFT)));
  EXPECT_TRUE(Pair(u"/d/skip")->m_bExcluded);
  EXPECT_EQ(Pair(u"/d/skip/inner.txt"), nullptr) << "the excluded folder is not entered";
  EXPECT_EQ(test::U(GetActionStr(Pair(u"/e")->m_nSysAction)), test::U(GetActionStr(EA_COPY_RIGHT_TO_LEFT)));
}

TEST_F(RunTest, StopAndRefusedSides) {
  m_progress.nStopAfter = 2;
  EXPECT_FALSE(Run());
  // A stopped analysis ends in the same stored state as a finished one; only the result tells the
  // two apart.
  EXPECT_EQ(m_job.GetStoredState(), state_analyze_done);
  EXPECT_EQ(m_job.GetStoredResult(), result_stopped);
  EXPECT_EQ(m_progress.last, u"Analysis Stopped by User");
  // The stop request and the counter that raised it are both reset, so the runs below end for
  // their own reason, a refused pair of folders, and not as stopped.
  m_progress.ClearStop();
  m_progress.nStopAfter = 0;

  m_job.ApplyDirOption(1, m_job.GetDir(0));
  EXPECT_FALSE(Run());
  EXPECT_EQ(U(m_sErr), u"Left and right folders are the same.");
  EXPECT_EQ(m_job.GetStoredResult(), result_failed);

  // The right side now lies inside the left one. This is a separate refusal from the one for
  // identical folders, with its own message.
  m_job.ApplyDirOption(1, m_job.GetDir(0) + u"/sub");
  EXPECT_FALSE(Run());
  EXPECT_NE(U(m_sErr).find(u"Cannot Analyze nested folders."), std::u16string::npos) << test::Utf8Of(m_sErr);
}

// Stands in for the copy passes of a sync. The job takes a plain function pointer, which cannot
// carry data, so the figures to report are static members. They keep their values between runs,
// and each row of the test has to set all three.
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
  // Only the first row earns the stamp. A single conflict or a single error already withholds it,
  // even though the passes returned true, and a stopped or failed run withholds it too.
  const Row rows[] = {
      {0, 0, VelTErr_None, result_ok, true},          {0, 1, VelTErr_None, result_problems, false},
      {1, 0, VelTErr_None, result_problems, false},   {0, 0, VelTErr_Stopped, result_stopped, false},
      {0, 0, VelTErr_DiskFull, result_failed, false},
  };
  for (const Row& r : rows) {
    // Removes the stamps of the row before; without this, the stamp written by the first row would
    // still be there when the later rows expect none.
    for (const char* side : {"L", "R"}) fsys::remove_all(m_dir / side / "_tsdata_");
    ExecScript::nSyncErr = r.nSyncErr;
    ExecScript::nConflicts = r.nConflicts;
    ExecScript::eFail = r.eFail;
    m_job.m_pfnExecute = &ExecScript::Execute;
    // Skips the analysis, so the outcome depends only on what ExecScript reports.
    m_job.bDoAnalyze = false;
    m_job.bDoSync = true;
    // The return value is not checked, because some rows are meant to fail. The stored state and
    // result below show how each run ended.
    Run();
    EXPECT_EQ(m_job.GetStoredState(), state_sync_done);
    EXPECT_EQ(m_job.GetStoredResult(), r.nResult) << r.nSyncErr << r.nConflicts << r.eFail;
    for (const char* side : {"L", "R"}) {
      EXPECT_EQ(fsys::exists(m_dir / side / "_tsdata_" / "_insync_v4.tsl"), r.bStamp) << side << " " << r.nResult;
      // The lock file must be gone after every ending, stopped and failed ones included, or it
      // would still lie there for the next run.
      EXPECT_FALSE(fsys::exists(m_dir / side / "_tsdata_" / "lock.tsl")) << side;
    }
    EXPECT_TRUE(m_job.m_lock_list.empty());
  }
}

// The summary lines count the items each view shows: a move once, an excluded new file
// nowhere but in the live and all-nodes counts.
TEST_F(RunTest, TheSummaryCountsWhatTheViewsShow) {
  const int64_t t = CTime::GetCurrentTime().GetTime() - 86400;
  const std::string sOld = std::to_string(t) + ":" + std::to_string(t);
  for (const char* side : {"L", "R"}) {
    fsys::remove_all(m_dir / side);
    fsys::create_directories(m_dir / side);
    WriteFile(side, "keep.txt", "orig", t);
    WriteFile(side, "old.txt", "orig", t);
    // 5 bytes, unlike the 4 of old.txt and the 3 of new.txt, so the new file cannot be taken for
    // gone.txt under another name.
    WriteFile(side, "gone.txt", "gone!", t);
    WriteState(side, {"keep.txt:4:" + sOld, "old.txt:4:" + sOld, "gone.txt:5:" + sOld});
  }
  // A rename keeps content and time, which lets moved.txt be matched with the vanished old.txt.
  fsys::rename(m_dir / "L" / "old.txt", m_dir / "L" / "moved.txt");
  fsys::remove(m_dir / "L" / "gone.txt");
  WriteFile("L", "new.txt", "new", t);
  WriteFile("L", "x.tmp", "excluded", t);
  m_job.Opt().m_Filter.m_maskExclude.Add(u"*.tmp");
  ASSERT_TRUE(Run()) << test::Utf8Of(m_sErr);
  // The four changes are old.txt and moved.txt as the two ends of the move, the deleted gone.txt,
  // and new.txt. The excluded x.tmp is not among them.
  EXPECT_NE(m_progress.log.find(u"Changes: 4, Conflicts: 0, CopyTime: 0, CopyState: 0/0, Errors: 0"),
            std::u16string::npos);
  // Both ends of the move are shown; the root is no item of the tree.
  EXPECT_NE(m_progress.log.find(u"Left to Right: Copy File: 1 Delete File: 1 Rename/Move File/Folder: 2 \n"),
            std::u16string::npos);
  // Seven nodes: keep.txt, old.txt, moved.txt, gone.txt, new.txt, x.tmp and the folder _tsdata_.
  // Names that have left the disk on the left still count.
  EXPECT_NE(m_progress.log.find(u"All Nodes (Live+Dead): 7\n"), std::u16string::npos);
  // Only the new file is new (the automatic-sync check); the excluded file and the state
  // folder show in the excluded view.
  EXPECT_EQ(m_job.m_stats[6], (CViewCount{1, 0}));
  EXPECT_EQ(m_job.m_stats[5], (CViewCount{1, 1}));
  // The same seven nodes split by kind: six files, and _tsdata_ as the one folder.
  EXPECT_EQ(m_job.m_stats[0], (CViewCount{6, 1}));
}

TEST_F(RunTest, AutomaticSyncDecision) {
  struct Row {
    int nDirection, nLimit;
    uint32_t F, C, nNew;
    bool bAllowed;
  };
  // The edges matter most here. 6 of 20 is exactly 30%, not below the limit, and passes only
  // because six items are few enough; 7 of 20 is 35% and is refused. 997 new files of 1000 let 40%
  // through, 996 do not. With no files at all there is no share to compute, and the sync is
  // allowed.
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
    // Starts from zeroed counts and then sets just the three used here: index 0 for the total, 1
    // for the changes and 6 for the new files.
    m_job.m_stats = CViewCounts{};
    m_job.m_stats[0].nFiles = r.F;
    m_job.m_stats[1].nFiles = r.C;
    m_job.m_stats[6].nFiles = r.nNew;
    CVelString sErr;
    EXPECT_EQ(TsAutoSyncAllowed(&m_job, sErr), r.bAllowed) << r.F << " " << r.C << " " << r.nNew;
    // The fixed 30% in the text fits because each refused row uses a limit of 30.
    if (!r.bAllowed) {
      EXPECT_NE(U(sErr).find(u"files have changed, more than a threshold of 30%"), std::u16string::npos);
    }
  }
  // The last row left the limit at 100, so the values are set anew. 250 of 1000 gives the 25% that
  // the log line must show.
  m_job.Opt().m_eJobDirection = 0;
  m_job.Opt().m_iLimitChanges = 30;
  m_job.m_stats[0].nFiles = 1000;
  m_job.m_stats[1].nFiles = 250;
  m_job.m_stats[6].nFiles = 0;
  CVelString sErr;
  ASSERT_TRUE(TsAutoSyncAllowed(&m_job, sErr));
  EXPECT_NE(m_progress.log.find(u"perform Auto Sync: 25% (250 / 1000) < 30%"), std::u16string::npos);
}

TEST_F(RunTest, FiguresOfTheDriver) {
  // A right time only 2 s after the left one is raised to 3 s after it; one already 5 s later is
  // left as it is.
  EXPECT_EQ(TsRightGenerationTag(CStateTime(1000000000), CStateTime(1000000002)).GetValue(), 1000000003u);
  EXPECT_EQ(TsRightGenerationTag(CStateTime(1000000000), CStateTime(1000000005)).GetValue(), 1000000005u);
  EXPECT_EQ(U(TsElapsedText(150)), u"00:02:30");
  EXPECT_EQ(U(TsSpeedText(12000, 150)), u"80");
  // With no time elapsed there is nothing to divide by, so a word replaces the figure. The line
  // above is the ordinary case: 12000 / 150 = 80.
  EXPECT_EQ(U(TsSpeedText(0, 0)), u"Many");
  EXPECT_EQ(U(TsMakeJobLogName(CTime(false, 2026, 3, 4, 5, 6, 7), u"pc", u"job", u"")), u"2026-0304-050607-pc-job.log");
  // A block size of 0 selects a default: 1500 goes up to 2048, which is two blocks of 1024. With
  // an explicit 1024, 100 bytes still take a whole block.
  EXPECT_EQ(TsRoundUpToBlock(1500, 0), 2048);
  EXPECT_EQ(TsRoundUpToBlock(100, 1024), 1024);

  // A 1,500-byte destination replaced by 100 bytes, versions kept, temporary files on.
  m_job.m_state = state_analyze_running;
  CVelString sErr;
  CPairNode* p = m_job.GetTreeWrite().AddItemCS(u"f", false, false, nullptr, sErr);
  p->GetData().New(0).SetFile(CStateTime(1), 100, 0, 0);
  p->GetData().New(1).SetFile(CStateTime(1), 1500, 0, 0);
  // No analysis has run on this hand-made item, so its action is set directly; the space needed
  // depends on the copy direction.
  p->GetData().m_nSysAction = EA_COPY_LEFT_TO_RIGHT;
  CalcRequiredSpace(&m_job);
  // The 100 new bytes take one block of 1024. The 1,500 bytes of the old file give nothing back,
  // since it is kept as a version, so the running figure stays at the peak. The left side is only
  // read and needs no space.
  EXPECT_EQ(m_job.m_space[1].nPeak, 1024);
  EXPECT_EQ(m_job.m_space[1].nRunning, 1024);
  EXPECT_EQ(m_job.m_space[0].nPeak, 0);

  TsRefreshStats(&m_job.GetTreeWrite(), &m_job);
  EXPECT_EQ(m_job.m_stats[0], (CViewCount{1, 0}));
  EXPECT_EQ(m_job.m_stats[1], (CViewCount{1, 0}));
  EXPECT_EQ(m_job.m_stats[9], (CViewCount{1, 0}));
}

}  // namespace
}  // namespace ts

namespace ts {
namespace {

// Every combination of what each side did since the last sync, on real trees, decided
// under each job form: two-way; one-way left to right forced, verified, and forced
// without propagating deletions; automatic resolution 1 (left), 2 (right) and 3 (newer
// file) of a job started automatically, each without and with renaming the loser.
TEST_F(RunTest, DecisionTableUnderEachJobForm) {
  // The order matters: the loop below derives the options from these numbers. The automatic forms
  // must stay in pairs, first without and then with renaming, starting at kAuto1. kForms is no
  // form but their count, and gives the length of each row of actions.
  enum Form { kTwoWay, kForced, kVerified, kNoDels, kAuto1, kAuto1R, kAuto2, kAuto2R, kAuto3, kAuto3R, kForms };
  // ANY marks a cell that is not checked; the loop skips the comparison for it.
  constexpr uint32_t N = EA_NO_COPY, LR = EA_COPY_LEFT_TO_RIGHT, RL = EA_COPY_RIGHT_TO_LEFT, C = EA_CONFLICT,
                     M = EA_COPY_STATE_MERGE_GENS, ANY = 0xFFFFu;
  struct Row {
    const char16_t* szPath;
    uint32_t actions[kForms];
    const char16_t* szReason;          // two-way
    const char16_t* szVerifiedReason;  // one-way verified
  };
  // The rows keep only a pointer to this text, so it has to be a named object that lives as long
  // as they do.
  const std::u16string kVertical =
      u"Sync will delete Folder /pd on Left because it is deleted on Right, File /pd/f.txt changed on Left (Vertical "
      u"Conflict)";
  const char16_t* const kAgainst = u"RightToLeft sync in LeftToRight 1-Way job";
  // The columns follow Form. /chgr, edited only on the right, goes right to left in a two-way job,
  // is overwritten when forced and conflicts when verified. The automatic forms leave it alone, as
  // there is no conflict to resolve. In /delchg the left side deleted what the right side changed:
  // resolution 1 carries the deletion over, but with renaming on, the changed file comes back
  // instead.
  const Row rows[] = {
      {u"/same", {N, N, N, N, N, N, N, N, N, N}, u"", u""},
      {u"/chgl", {LR, LR, LR, LR, LR, LR, LR, LR, LR, LR}, u"", u""},
      {u"/timel", {LR, LR, LR, LR, LR, LR, LR, LR, LR, LR}, u"", u""},
      {u"/chgr", {RL, LR, C, LR, RL, RL, RL, RL, RL, RL}, u"", kAgainst},
      {u"/both", {C, LR, LR, LR, LR, LR, RL, RL, RL, RL}, u"Conflict: File Modified on Both Sides", u""},
      {u"/bothsame", {M, M, M, M, M, M, M, M, M, M}, u"", u""},
      {u"/newl", {LR, LR, LR, LR, LR, LR, LR, LR, LR, LR}, u"", u""},
      {u"/newr", {RL, LR, C, N, RL, RL, RL, RL, RL, RL}, u"", kAgainst},
      {u"/newdiff", {C, LR, LR, LR, LR, LR, RL, RL, C, RL}, u"Conflict: New files that differ", u""},
      // Of one size and one second, with other bytes: two new files as any.
      {u"/newdiffsize", {C, LR, LR, LR, LR, LR, RL, RL, C, RL}, u"Conflict: New files that differ", u""},
      {u"/newsame", {M, M, M, M, M, M, M, M, M, M}, u"", u""},
      {u"/dell", {LR, LR, LR, N, LR, LR, LR, LR, LR, LR}, u"", u""},
      {u"/delr", {RL, LR, C, LR, RL, RL, RL, RL, RL, RL}, u"", kAgainst},
      {u"/delboth", {M, M, M, M, M, M, M, M, M, M}, u"", u""},
      {u"/delchg", {C, LR, LR, N, LR, RL, RL, RL, C, RL}, u"Conflict: File Modified on Both Sides", u""},
      {u"/prevdel", {N, N, N, N, N, N, N, N, N, N}, u"", u""},
      // Local sides tell letter case apart: "case" renamed "Case" is a move.
      {u"/case", {LR, LR, LR, N, LR, LR, LR, LR, LR, LR}, u"Rename to /Case", u""},
      {u"/fd", {C, LR, LR, LR, LR, LR, RL, RL, ANY, ANY}, u"Conflict: New files that differ", u""},
      {u"/dir", {N, N, N, N, N, N, N, N, N, N}, u"", u""},
      {u"/dir/in", {N, N, N, N, N, N, N, N, N, N}, u"", u""},
      {u"/newdir", {LR, LR, LR, LR, LR, LR, LR, LR, LR, LR}, u"", u""},
      {u"/newdir/x", {LR, LR, LR, LR, LR, LR, LR, LR, LR, LR}, u"", u""},
      {u"/pd", {C, LR, C, LR, LR, LR, RL, LR, C, LR}, kVertical.c_str(), kAgainst},
      {u"/pd/f.txt",
       {C, LR, C, LR, LR, LR, RL, LR, C, LR},
       kVertical.c_str(),
       u"Parent folder conflict propagated down to children"},
  };

  // Distinct sizes everywhere, so that no new file passes for a moved one.
  int nLen = 1;
  // Each call returns a text one byte longer than the last, starting at 2 bytes. Files that must
  // be equal therefore have to share one stored result; two calls never give the same size.
  auto text = [&nLen](char c) { return std::string(static_cast<size_t>(++nLen), c); };
  const int64_t t = CTime::GetCurrentTime().GetTime() - 86400;
  const std::string sT = std::to_string(t);
  std::vector<std::string> stored;
  // Writes one text to the chosen sides and records it in the state with time t. With a side
  // switched off, the entry remains without its file, which is a deletion there. szStoredName is
  // the name used on the right and in the state while the left gets szPath, which makes a rename
  // on the left. The text is returned so that a caller can write the same bytes again.
  auto both = [&](const char* szPath, int64_t tL, int64_t tR, bool bLeft = true, bool bRight = true,
                  const char* szStoredName = nullptr) {
    const std::string s = text('o');
    if (bLeft) WriteFile("L", szPath, s.c_str(), tL);
    if (bRight) WriteFile("R", szStoredName ? szStoredName : szPath, s.c_str(), tR);
    stored.push_back(std::string(szStoredName ? szStoredName : szPath) + ":" + std::to_string(s.size()) + ":" + sT +
                     ":" + sT);
    return s;
  };
  for (const char* side : {"L", "R"}) {
    fsys::remove_all(m_dir / side);
    for (const char* folder : {"dir", "pd"}) fsys::create_directories(m_dir / side / folder);
  }
  fsys::create_directories(m_dir / "L" / "newdir");
  fsys::create_directories(m_dir / "R" / "fd");
  // pd was made on both sides just above and is listed in the state later, so removing it here is
  // a deletion of the whole folder on the right.
  fsys::remove_all(m_dir / "R" / "pd");
  both("same", t, t);
  both("chgl", t, t);
  WriteFile("L", "chgl", text('e').c_str(), t + 60);
  const std::string sTime = both("timel", t, t);
  // The same bytes under a later time: the time alone is enough to make this a change.
  WriteFile("L", "timel", sTime.c_str(), t + 60);
  both("chgr", t, t);
  WriteFile("R", "chgr", text('e').c_str(), t + 60);
  both("both", t, t);
  WriteFile("L", "both", text('l').c_str(), t + 60);
  // Ten seconds later than the left edit, so the newer-file resolution picks the right side.
  WriteFile("R", "both", text('r').c_str(), t + 70);
  both("bothsame", t, t);
  const std::string sSame = text('s');
  WriteFile("L", "bothsame", sSame.c_str(), t + 60);
  WriteFile("R", "bothsame", sSame.c_str(), t + 60);
  WriteFile("L", "newl", text('n').c_str(), t);
  WriteFile("R", "newr", text('n').c_str(), t);
  WriteFile("L", "newdiff", text('n').c_str(), t);
  // Different sizes but the same time t, which leaves the newer-file resolution with nothing to
  // choose by. That is why kAuto3 keeps the conflict.
  WriteFile("R", "newdiff", text('m').c_str(), t);
  const std::string sOneSize = text('n');
  WriteFile("L", "newdiffsize", sOneSize.c_str(), t);
  // Takes its length from the left text instead of calling text(), which would return a longer
  // one.
  WriteFile("R", "newdiffsize", std::string(sOneSize.size(), 'm').c_str(), t);
  const std::string sNew = text('n');
  WriteFile("L", "newsame", sNew.c_str(), t);
  WriteFile("R", "newsame", sNew.c_str(), t);
  both("dell", t, t, false, true);
  both("delr", t, t, true, false);
  // With both sides switched off no file is written; only the state entry is added.
  both("delboth", t, t, false, false);
  both("delchg", t, t, false, true);
  WriteFile("R", "delchg", text('e').c_str(), t + 60);
  // This entry has an x where the size goes, and no file on either side. It leads to no action,
  // whereas delboth, recorded with a size, still needs its state updated.
  stored.push_back("prevdel:x:" + sT + ":" + sT);
  both("Case", t, t, true, true, "case");
  WriteFile("L", "fd", text('n').c_str(), t);
  stored.push_back("dir:d:" + sT + ":" + sT);
  both("dir/in", t, t);
  WriteFile("L", "newdir/x", text('n').c_str(), t);
  stored.push_back("pd:d:" + sT + ":" + sT);
  both("pd/f.txt", t, t, true, false);
  // Changes a file below a folder that the right side deleted. Neither item conflicts on its own
  // path alone; the clash runs between the folder and its content, which gives the vertical
  // conflict.
  WriteFile("L", "pd/f.txt", text('e').c_str(), t + 60);
  WriteState("L", stored);
  WriteState("R", stored);

  // One set of trees serves all the forms, because an analysis decides without copying or
  // deleting. The options are assigned in full on every pass, since m_job keeps them from the form
  // before.
  for (int form = 0; form < kForms; ++form) {
    SCOPED_TRACE(form);
    CJobOptions& o = m_job.Opt();
    const bool bOneWay = form == kForced || form == kVerified || form == kNoDels;
    o.m_eJobDirection = bOneWay ? 1 : 0;
    o.m_bVerifiedMode_1way = form == kVerified;
    o.m_bPropagateDels = form != kNoDels;
    const bool bAuto = form >= kAuto1;
    m_job.m_nAutoStartKind = bAuto ? 1 : 0;
    // kAuto1 is 4, so forms 4 and 5 give resolution 1, forms 6 and 7 give 2, and forms 8 and 9
    // give 3. Form 7, for example, yields 1 + 3 / 2 = 2, and the odd remainder turns renaming on
    // in the next line.
    o.m_eAutoResolveConflicts = bAuto ? 1 + (form - kAuto1) / 2 : 0;
    o.m_bRenamesLosingFile = bAuto && (form - kAuto1) % 2 == 1;
    ASSERT_TRUE(Run()) << test::Utf8Of(m_sErr);
    for (const Row& r : rows) {
      const CSyncPairAndAction* d = Pair(r.szPath);
      ASSERT_TRUE(d) << test::Utf8Of(r.szPath);
      if (r.actions[form] != ANY) {
        EXPECT_EQ(U(GetActionStr(d->m_nSysAction)), U(GetActionStr(r.actions[form]))) << test::Utf8Of(r.szPath);
      }
      if (form == kTwoWay) {
        EXPECT_EQ(U(d->m_sReason), std::u16string(r.szReason)) << test::Utf8Of(r.szPath);
      }
      if (form == kVerified && r.actions[form] == C) {
        EXPECT_EQ(U(d->m_sReason), std::u16string(r.szVerifiedReason)) << test::Utf8Of(r.szPath);
      }
    }
    // The deletion is held back by marking the item as excluded, with a reason of its own, not by
    // treating it as unchanged.
    if (form == kNoDels) {
      EXPECT_EQ(U(Pair(u"/dell")->m_sReason), u"excluded: do not propagate deletions");
      EXPECT_TRUE(Pair(u"/dell")->m_bExcluded);
    }
    if (form == kAuto3) {
      EXPECT_NE(
          m_progress.log.find(u"Cannot autoresolve the conflict because time is the same on both sides: /newdiff"),
          std::u16string::npos);
    }
    // With renaming on, equal times no longer block the decision: both files can be kept, the left
    // one under its conflict name.
    if (form == kAuto3R) {
      EXPECT_NE(m_progress.log.find(u"Cannot tell the newer by time, the same on both sides: both kept, L's under its "
                                    u"conflict name: /newdiff"),
                std::u16string::npos);
    }
  }
}

// Renames and moves found on real trees: a file renamed into a new folder, a folder
// moved with its files (withdrawn when one of them was deleted instead), and two equal
// new copies of a vanished file, which match neither.
TEST_F(RunTest, RenamesAndMovesOnRealTrees) {
  const int64_t t = CTime::GetCurrentTime().GetTime() - 86400;
  const std::string sT = std::to_string(t);
  for (bool bAlsoDeleted : {false, true}) {
    SCOPED_TRACE(bAlsoDeleted);
    for (const char* side : {"L", "R"}) {
      fsys::remove_all(m_dir / side);
      fsys::create_directories(m_dir / side / "X");
      // The texts name their own lengths, 11 to 14 bytes, matching the sizes in the state. As no
      // two lengths agree, a vanished file can be paired with only one new name, except where
      // copies are made on purpose.
      WriteFile(side, "a.txt", "eleven byte", t);
      WriteFile(side, "X/1.txt", "twelve bytes", t);
      WriteFile(side, "X/2.txt", "thirteen byte", t);
      WriteFile(side, "gone.txt", "fourteen bytes", t);
      WriteState(side, {"a.txt:11:" + sT + ":" + sT, "X:d:" + sT + ":" + sT, "X/1.txt:12:" + sT + ":" + sT,
                        "X/2.txt:13:" + sT + ":" + sT, "gone.txt:14:" + sT + ":" + sT});
    }
    fsys::create_directories(m_dir / "L" / "sub");
    fsys::rename(m_dir / "L" / "a.txt", m_dir / "L" / "sub" / "b.txt");
    fsys::rename(m_dir / "L" / "X", m_dir / "L" / "Y");
    // Deleted after the folder was renamed, so X/2.txt has no counterpart under Y.
    if (bAlsoDeleted) fsys::remove(m_dir / "L" / "Y" / "2.txt");
    // The copy must come before the rename, which takes the source name away. The copy gets a time
    // of its own, so it is set back to t below; c1.txt and c2.txt then fit gone.txt equally well,
    // and neither may be chosen.
    fsys::copy_file(m_dir / "L" / "gone.txt", m_dir / "L" / "c1.txt");
    fsys::rename(m_dir / "L" / "gone.txt", m_dir / "L" / "c2.txt");
    SetTime(m_dir / "L" / "c1.txt", t);
    ASSERT_TRUE(Run()) << test::Utf8Of(m_sErr);

    // The first character tells the role of the other path: < names where an item came from, >
    // where it went, and = the partner of a file that merely travels with its folder.
    EXPECT_EQ(U(Pair(u"/sub/b.txt")->m_sMoveOtherPath), u"</a.txt");
    EXPECT_EQ(U(Pair(u"/sub/b.txt")->m_sReason), u"Rename from /a.txt");
    EXPECT_EQ(U(Pair(u"/a.txt")->m_sMoveOtherPath), u">/sub/b.txt");
    EXPECT_TRUE(Pair(u"/c1.txt")->m_sMoveOtherPath.IsEmpty());
    EXPECT_TRUE(Pair(u"/c2.txt")->m_sMoveOtherPath.IsEmpty());
    if (!bAlsoDeleted) {
      EXPECT_EQ(U(Pair(u"/Y")->m_sMoveOtherPath), u"</X");
      EXPECT_EQ(U(Pair(u"/Y")->m_sReason), u"Rename Folder from /X");
      EXPECT_EQ(U(Pair(u"/X")->m_sMoveOtherPath), u">/Y");
      EXPECT_EQ(U(Pair(u"/X/1.txt")->m_sMoveOtherPath), u"=/Y/1.txt");
      EXPECT_EQ(U(Pair(u"/Y/1.txt")->m_sReason), u"parent folder renamed");
    } else {
      // 2.txt was deleted, not moved: the folder does not move, 1.txt moves alone.
      EXPECT_TRUE(Pair(u"/Y")->m_sMoveOtherPath.IsEmpty());
      // The file now carries its own < mark instead of moving with its folder, because the
      // folder's move was withdrawn.
      EXPECT_EQ(U(Pair(u"/Y/1.txt")->m_sMoveOtherPath), u"</X/1.txt");
      EXPECT_EQ(Pair(u"/X/2.txt")->m_nSysAction, EA_COPY_LEFT_TO_RIGHT);
      EXPECT_TRUE(Pair(u"/X/2.txt")->m_sMoveOtherPath.IsEmpty());
    }
  }
}

}  // namespace
}  // namespace ts
