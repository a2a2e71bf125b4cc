/*
 * Runs one job from start to finish and keeps its outcome in the CSyncJob object. TsRunWorker is
 * the entry point: it connects both sides, lets DoAnalyze check the folder pair and
 * TsDoAnalyzeActual build and count the tree, then hands over to DoSync if there is something to
 * do. Locks are released and the sides disconnected last, whether the run succeeded or failed.
 * Most decisions rest on the view counts that TsRefreshStats writes and Total reads, so the counts
 * have to be refreshed after the tree changes and before they are consulted.
 */
#include "engine/synclib/JobRun.h"

#include <algorithm>

#include "engine/synclib/Analysis.h"

#include "engine/base/VelAssert.h"
#include "engine/base/VelLocalize.h"
#include "engine/base/VelStringUtil.h"
#include "engine/base/VelTrace.h"
#include "engine/fs/TsFileSysLib.h"
#include "engine/io/TsPath.h"
#include "engine/synclib/FolderScan.h"
#include "engine/synclib/SideCompare.h"
#include "engine/synclib/SideConnect.h"

namespace ts {

namespace {

int64_t NowSeconds() { return CTime::GetCurrentTime().GetTime(); }

// The items view i shows, files and folders.
uint64_t Total(const CSyncJob* pJob, int i) {
  // The figure is as old as the last TsRefreshStats; the tree itself is not looked at.
  const CViewCount& c = pJob->m_stats[static_cast<size_t>(i)];
  return static_cast<uint64_t>(c.nFiles) + c.nFolders;
}

CVelString Num(uint64_t n) {
  CVelString s;
  s.Format(u"%llu", static_cast<unsigned long long>(n));
  return s;
}

// Both sides' "_tsdata_"; a side that cannot have one but receives nothing goes on as a
// read-only side.
bool EnsureStateFolders(CSyncJob* pJob, int nLogId, VelTErr& eErr, CVelString& sErr, bool* pbCreated = nullptr) {
  // Side 0 is handled before side 1. DoSync sets m_bReceivesNothing just before calling this, and
  // that flag decides whether a failure ends the run or only makes the side read-only.
  for (int i = 0; i < 2; ++i) {
    bool bCreated = false;
    CVelString sFolderErr;
    const bool ok = CreateStateFolder(pJob, i, bCreated, eErr, sFolderErr);
    // The flag is only raised, never cleared, so the caller has to start it at false. It is raised
    // even if the other side then fails.
    if (bCreated && pbCreated) *pbCreated = true;
    if (ok) continue;
    if (!pJob->m_bReceivesNothing[i]) {
      sErr = sFolderErr;
      return false;
    }
    pJob->fwLog(1, nLogId, u"Cannot create _tsdata_ folder: " + sFolderErr + u"\n");
    // This changes the job's own options, so the side stays read-only after this call returns.
    pJob->Opt().m_Dir[i].m_bReadOnlySide = true;
  }
  return true;
}

}  // namespace

CStateTime TsNewGenerationTag() {
  const CStateTime t(CTime::GetCurrentTime());
  VelTrace(u"TsNewGenerationTag: %s\n", TsTimeToStrOrNone(t).GetString());
  return t;
}

// Keeps the two sides' tags apart. Generation lists treat stamps within 2 s as one version, so
// changes found on both sides in a quick run would otherwise look like the same history. With left
// at 1000 and now also 1000 the right tag becomes 1003; with now at 1010 it stays 1010.
CStateTime TsRightGenerationTag(CStateTime left, CStateTime now) {
  return TsTimesNearlyEqual(left, now) ? CStateTime(left.GetValue() + 3) : now;
}

// Rounds a non-negative size up to whole blocks; a block size of 0 means 1024. With 1024, a size
// of 1025 gives (1025 + 1023) / 1024 = 2 blocks, so 2048, while 0 stays 0 and 1024 stays 1024.
int64_t TsRoundUpToBlock(int64_t nSize, int64_t nBlock) {
  if (nBlock == 0) nBlock = 1024;
  return (nSize + nBlock - 1) / nBlock * nBlock;
}

namespace {

// Adds one file's effect to the destination side's space figures. Children are visited before
// their parent, and nRunning carries the net growth from file to file, so nPeak ends as the
// highest point reached in that order.
void CalcNode(CPairNode* pNode, CSyncJob* pJob) {
  for (CPairIter it(pNode); it.HasCurrent(); it.Next()) CalcNode(it.GetNode(), pJob);
  const CSyncPairAndAction& d = pNode->GetData();
  // Only this node is left out: its children were already counted by the loop above, so an
  // excluded folder does not hide them.
  if (d.m_bExcluded || d.IsFolderOnEitherSide()) return;
  if (!d.IsCopyToAbsent() && !d.IsCopyOverExisting() && !d.IsDeleteByCopy()) return;
  if (!d.m_sMoveOtherPath.IsEmpty()) return;
  const uint32_t eff = d.GetEffAction();
  VEL_ASSERT(eff == EA_COPY_LEFT_TO_RIGHT || eff == EA_COPY_RIGHT_TO_LEFT, "job-run");
  const int nDst = eff == EA_COPY_LEFT_TO_RIGHT ? 1 : 0;
  const int nSrc = 1 - nDst;
  const CJobOptions& o = pJob->Opt();
  // curr is what the destination holds now and overwrite is what the source will put there, both
  // in whole 1024-byte blocks.
  const int64_t curr = TsRoundUpToBlock(static_cast<int64_t>(d.New(nDst).m_Size.GetValue()), 1024);
  const int64_t overwrite = TsRoundUpToBlock(static_cast<int64_t>(d.New(nSrc).m_Size.GetValue()), 1024);
  const int64_t backup = 0;
  const int64_t before = curr;
  int64_t after = overwrite;
  // With older versions kept, the replaced file stays on the disk beside the new one, so its size
  // still counts afterwards. A copy to an absent item replaces nothing and adds 0.
  if (o.m_bSavePrevVersion || o.m_bSavePastVersions) after += d.IsCopyToAbsent() ? backup : curr;
  // With a temporary file, the old and new contents exist together for a while. Replacing 3072
  // bytes by 5120 then needs 8192 at the worst moment; without it, the larger of before and after,
  // 5120, is enough.
  const int64_t nMax = o.m_bUseTmpDestFile ? overwrite + curr + backup : (before > after ? before : after);
  VelTrace(
      u"CCalcRequiredFreeSpace: %s curr=%lld overwrite=%lld backup=%lld before_sync=%lld after_sync=%lld "
      u"max=%lld\n",
      pNode->GetRelPath().GetString(), static_cast<long long>(curr), static_cast<long long>(overwrite),
      static_cast<long long>(backup), static_cast<long long>(before), static_cast<long long>(after),
      static_cast<long long>(nMax));
  CSyncJob::CSpaceInfo& dst = pJob->m_space[nDst];
  // nMax includes the bytes already on the disk, so before is taken off to leave the extra need.
  // In the example of 3072 replaced by 5120 through a temporary file, the peak is nRunning + 5120,
  // while nRunning itself grows by only 2048.
  const int64_t peak = dst.nRunning + nMax - before;
  if (peak > dst.nPeak) dst.nPeak = peak;
  dst.nRunning += after - before;
  TsFileSys* a = pJob->GetFs(0);
  TsFileSys* b = pJob->GetFs(1);
  // Two sides on the same disk draw on the same free space. Copying the entry after each file
  // keeps one common sum, whichever direction the next file goes; separate sums would each see
  // only part of the need.
  if (a && b && a->GetBool(kTsPropFreeSpace) && b->GetBool(kTsPropFreeSpace) &&
      (a->GetRootUrl() + a->GetExtraInfo()).CompareNoCase((b->GetRootUrl() + b->GetExtraInfo()).GetString()) == 0)
    pJob->m_space[nSrc] = dst;
}

}  // namespace

void CalcRequiredSpace(CSyncJob* pJob) {
  VelTrace(u"CalcRequiredSpace: job %s\n", pJob->Opt().m_sName.GetString());
  // Only the two sums are reset. nTotal and nAvailable, which TsDoAnalyzeActual fills in
  // beforehand, have to survive for its comparison afterwards.
  for (auto& sp : pJob->m_space) sp.nPeak = sp.nRunning = 0;
  CalcNode(&pJob->GetTreeWrite(), pJob);
}

// Clears the view counts before counting again, so results from an earlier state of the tree do
// not add up with the new ones. m_bHaveChanges is not touched; callers derive it from the fresh
// counts.
void TsRefreshStats(CPairNode* pNode, CSyncJob* pJob, int nView) {
  VelTrace(u"+++TsRefreshStats: %s\n", pNode->GetRelPath().GetString());
  pJob->m_stats = CViewCounts{};
  TsComputeStats(pNode, pJob->m_stats, nView, pJob->m_folderStats);
  VelTrace(u"---TsRefreshStats: %s\n", pNode->GetRelPath().GetString());
}

// 3725 seconds give 01:02:05. Hours are not wrapped into days, so 360000 seconds give 100:00:00.
CVelString TsElapsedText(int64_t n) {
  CVelString s;
  s.Format(u"%02d:%02d:%02d", static_cast<int>(n / 3600), static_cast<int>(n / 60 % 60), static_cast<int>(n % 60));
  return s;
}

// The date and time come first with leading zeros, so names sort by time, as in
// 2024-0307-140509-PC-Job.log. The suffix follows the job name directly, so it has to bring its
// own separator.
CVelString TsMakeJobLogName(CTime t, const CVelString& sComputer, const CVelString& sJob, const CVelString& sSuffix) {
  CVelString s;
  s.Format(u"%04d-%02d%02d-%02d%02d%02d-%s-%s%s.log", t.GetYear(), t.GetMonth(), t.GetDay(), t.GetHour(), t.GetMinute(),
           t.GetSecond(), sComputer.GetString(), sJob.GetString(), sSuffix.GetString());
  return s;
}

// A run that took less than a second can measure 0, which must not become a divisor. The division
// drops fractions: 50 files in 60 seconds show as 0.
CVelString TsSpeedText(uint64_t nFiles, int64_t nSeconds) {
  if (nSeconds <= 0) return u"Many";
  return RfInt64ToShortStr(static_cast<int64_t>(nFiles) / nSeconds);
}

// Connects the left side, then the right, and stops at the first failure, naming that side in
// pnSide if the caller wants it. A side already connected stays so; TsRunWorker disconnects
// through TsDoTransactionPost.
bool ConnectFolders(CSyncJob* pJob, bool bQuick, int* pnSide, VelTErr& eErr, CVelString& sErr) {
  for (int i = 0; i < 2; ++i) {
    if (!TsConnectAndSetRoot(pJob, i, bQuick, eErr, sErr)) {
      if (pnSide) *pnSide = i;
      return false;
    }
  }
  return true;
}

// Checks the folder pair before anything is scanned. It expects connected sides, as TsRunWorker
// calls it only after ConnectFolders succeeded.
bool DoAnalyze(CSyncJob* pJob, VelTErr& eErr, CVelString& sErr) {
  VelTrace(u"DoAnalyzeChecks:\n");
  if (pJob->GetDir(0) == pJob->GetDir(1)) {
    sErr = VelLoadString(10566);
    eErr = VelTErr_General;
    return false;
  }
  CVelString p1, p2;
  // The comparison above catches only identical texts; this one also catches folders that depend
  // on each other under different spellings.
  if (TsIsDependent(pJob->Opt().m_Dir[0], pJob->Opt().m_Dir[1], p1, p2, pJob)) {
    CVelString s1 = pJob->GetDir(0), s2 = pJob->GetDir(1);
    // The path found by the check is added to the message only where it differs from the
    // configured one by more than letter case.
    if (p1.CompareNoCase(s1.GetString()) != 0) s1 += u" == " + p1;
    if (p2.CompareNoCase(s2.GetString()) != 0) s2 += u" == " + p2;
    sErr = VelLoadString2(10567, s1, s2);
    eErr = VelTErr_General;
    return false;
  }
  if (pJob->Opt().m_bCompareMD5crc)
    pJob->fwLog(0, 3440,
                u"== MD5 option is checked, so Analyze WILL RUN VERY SLOWLY, as all file bodies have to be read to "
                u"compute their MD5\n");
  // An automatic run (kind 2) gets its state folders here, before the scan. DoSync creates them
  // for the other kinds and skips the step for this one.
  if (pJob->m_nAutoStartKind == 2 && !EnsureStateFolders(pJob, 3441, eErr, sErr)) {
    VelTrace(u"CSyncJob::DoAnalyze: err=%s\n", sErr.GetString());
    return false;
  }
  return true;
}

// Compares each side with its stored state, runs the passes that need both sides, then counts and
// reports. It returns false only when a side's comparison fails. Conflicts, item errors and a full
// disk still return true and show up as result_problems in the stored state.
bool TsDoAnalyzeActual(CSyncJob* pJob, const CFileFilter* pExtraFilter, bool bForSync, bool bFull, bool bCheckLocks,
                       CVelString& sSummary, VelTErr& eErr, CVelString& sErr) {
  VelTrace(u"DoAnalyzeActual: bForSync=%d bReadNew=%d\n", bForSync ? 1 : 0, bFull ? 1 : 0);
  const int64_t tStart = NowSeconds();
  pJob->fwLog(0, 3442,
              VelLoadString5(10591, CVelString(), pJob->Opt().m_sName,
                             pJob->m_sAutoStartText.IsEmpty() ? CVelString(u"User") : pJob->m_sAutoStartText,
                             TsGetComputerName(), u"3.9.0.0") +
                  u"\n");
  pJob->fwLog(0, 3443, pJob->DescribeOptions(true) + u"\n");

  // This is a reference to the job's own filter. It is rebuilt from the options on each analysis,
  // so an extra filter from an earlier run does not pile up.
  CFileFilter& filter = pJob->EffectiveFilter();
  filter = pJob->Opt().m_Filter;
  if (pExtraFilter) filter += *pExtraFilter;
  pJob->fwLog(3, 3444, pJob->DescribeExclusions() + filter.Describe() + u"\n");
  // Each entry no form can understand is named once; the rest of its list still works.
  for (const CVelString& s : filter.GetMalformedEntries())
    pJob->fwLog(2, 3445, u"Filter entry ignored, it cannot be understood: " + s + u"\n");

  // The left tag is taken before the left scan and the right one after it, so a long left scan
  // separates them by itself. TsRightGenerationTag deals with the quick case.
  pJob->m_newGenTag[0] = TsNewGenerationTag();
  pJob->m_nLookStartNs = TsClockNowNs();
  // Cleared before the scans because TsRunWorker reads it afterwards: if it is set by then, a sync
  // goes ahead even without counted changes.
  pJob->m_bStoredDigestsDropped = false;
  pJob->SetProgressStep(1, 47);
  if (!TsCompareCurrentAndStoredState(pJob, 0, bFull, bCheckLocks, eErr, sErr)) {
    sErr = u"Error analyzing " + TsNormalizeUrl(pJob->GetDir(0)) + u": " + sErr;
    return false;
  }
  pJob->m_newGenTag[1] = TsRightGenerationTag(pJob->m_newGenTag[0], TsNewGenerationTag());
  pJob->SetProgressStep(48, 95);
  if (!TsCompareCurrentAndStoredState(pJob, 1, bFull, bCheckLocks, eErr, sErr)) {
    sErr = u"Error analyzing " + TsNormalizeUrl(pJob->GetDir(1)) + u": " + sErr;
    return false;
  }
  pJob->AnalyzeProgress(96, u"Applying Exclude and Include Filters", false);
  int nExcluded = 0;
  // From here on the passes look at both sides, so both comparisons have to be complete.
  // Statistics come after the last pass, since they count what the passes leave in the tree.
  TsExcludeItemsBothSides(&pJob->GetTreeWrite(), pJob, nExcluded);
  if (nExcluded > 0) {
    CVelString sLine;
    sLine.Format(u"Two-side filters excluded %d items\n", nExcluded);
    pJob->fwLog(3, 3470, sLine);
  }
  TsIncludeParentsOfIncluded(&pJob->GetTreeWrite());
  pJob->SetProgressStep(0, 100);
  pJob->AnalyzeProgress(97, VelLoadString(10534), false);
  TsProcessEmptyFolders(&pJob->GetTreeWrite(), pJob->Opt().m_bExcludeEmptyFolders, true);
  VelTrace(u"-----\n");
  VelTrace(u"=== TsMergeFolderStates:\n");
  TsMergeFolderStates(&pJob->GetTreeWrite(), pJob);
  pJob->AnalyzeProgress(98, VelLoadString(10531), false);
  DoPostAnalysisStep(pJob);
  pJob->AnalyzeProgress(99, u"Computing Statistics", false);

  bool bSpaceShort = false;
  for (int i = 0; i < 2; ++i) {
    // The disk figures are stored before CalcRequiredSpace, which keeps them and adds the peak
    // that is compared with them below.
    pJob->m_space[i] = CSyncJob::CSpaceInfo();
    TsFileSys* pFs = pJob->GetFs(i);
    int64_t nAvail = 0, nFree = 0, nTotal = 0;
    VelTErr e;
    CVelString s;
    if (pFs && pFs->GetBool(kTsPropFreeSpace) && pFs->GetFreeDiskSpace(CVelString(), nAvail, nFree, nTotal, e, s)) {
      pJob->m_space[i].nTotal = nTotal;
      pJob->m_space[i].nAvailable = nAvail;
    }
  }
  if (pJob->Opt().m_bEstimateRequiredSpace) {
    pJob->AnalyzeProgress(99, VelLoadString(10532), false);
    CalcRequiredSpace(pJob);
    pJob->m_bReqSpaceInfoValid = true;
    for (int i = 0; i < 2 && !bSpaceShort; ++i) {
      TsFileSys* pFs = pJob->GetFs(i);
      const CSyncJob::CSpaceInfo& sp = pJob->m_space[i];
      const CVelString sDisk = pFs ? pFs->GetRootUrl() + pFs->GetExtraInfo() : CVelString();
      pJob->fwLog(3, 3446,
                  VelLoadString3(10642, sDisk, RfInt64ToShortStr(sp.nPeak), RfInt64ToShortStr(sp.nAvailable)) + u"\n");
      // A side with INT64_MAX as its total or available figure is not checked. Needing exactly the
      // available amount already counts as too little, and the loop ends at the first side that
      // falls short.
      if (pFs && pFs->GetBool(kTsPropFreeSpace) && sp.nTotal != INT64_MAX && sp.nAvailable != INT64_MAX &&
          sp.nPeak > 0 && sp.nPeak >= sp.nAvailable) {
        sErr = VelLoadString3(10641, sDisk, RfInt64ToShortStr(sp.nPeak), RfInt64ToShortStr(sp.nAvailable));
        pJob->fwLog(1, 3447, sErr + u"\n");
        bSpaceShort = true;
      }
    }
  }
  TsRefreshStats(&pJob->GetTreeWrite(), pJob);
  // The numbers pair up with kPairs below: 15 and 16 are time copies, 17 and 18 name case changes,
  // 19 and 20 state copies, odd for left to right and even for right to left.
  const uint64_t C = Total(pJob, 1), K = Total(pJob, 2), T = Total(pJob, 15) + Total(pJob, 16),
                 S = Total(pJob, 19) + Total(pJob, 20), U = Total(pJob, 21), N = Total(pJob, 17) + Total(pJob, 18),
                 E = Total(pJob, 3);
  // View 21 alone is enough to make a sync worthwhile, yet it is left out of the Changed figure in
  // the summary. The closing log line shows it after the slash instead.
  pJob->m_bHaveChanges = C || K || T || S || U || N;
  sSummary.Format(u"Changed=%d Errors=%d Conflicts=%d", static_cast<int>(C + K + T + S + N), static_cast<int>(E),
                  static_cast<int>(K));
  const int64_t nElapsed = NowSeconds() - tStart;
  pJob->AnalyzeProgress(99, TsElapsedText(nElapsed), false);
  // One result is stored, by rank: lack of space, then conflicts, then errors. TsRunWorker empties
  // sErr after a true return, so the log line is what keeps the message.
  if (bSpaceShort) {
    pJob->StoreState(state_analyze_done, result_problems);
    pJob->AnalyzeProgress(100, VelLoadString(10597), false);
  } else if (K > 0) {
    sErr = VelLoadString(10598);
    pJob->fwLog(2, 3448, sErr + u"\n");
    pJob->StoreState(state_analyze_done, result_problems);
    pJob->AnalyzeProgress(100, CVelString(), false);
  } else if (E > 0) {
    sErr = VelLoadString(10599);
    pJob->fwLog(2, 3449, sErr + u"\n");
    pJob->StoreState(state_analyze_done, result_problems);
    pJob->AnalyzeProgress(100, CVelString(), false);
  } else {
    pJob->StoreState(state_analyze_done, result_ok);
    pJob->AnalyzeProgress(100, VelLoadString(pJob->m_bHaveChanges ? 10597 : 10596), false);
  }
  pJob->fwLog(0, 3450, VelLoadString5(10593, Num(C), Num(K), Num(T), Num(S) + u"/" + Num(U), Num(E)) + u"\n");
  for (int k = 0; k < 2; ++k) {
    static const char16_t* const kNames[] = {
        u"Copy File: %d ", u"Delete File: %d ",      u"Rename/Move File/Folder: %d ",
        u"Copy Time: %d ", u"Name Case Change: %d ", u"Copy State: %d "};
    // Each entry is the left-to-right view and the next number is its opposite: for deletes, k = 0
    // reads view 11 and k = 1 reads view 12.
    static const int kPairs[] = {9, 11, 13, 15, 17, 19};
    CVelString sLine(k == 0 ? u"Left to Right: " : u"Right to Left: ");
    bool bAny = false;
    for (int i = 0; i < 6; ++i) {
      const uint64_t n = Total(pJob, kPairs[i] + k);
      if (!n) continue;
      sLine.AppendFormat(kNames[i], static_cast<int>(n));
      bAny = true;
    }
    if (bAny) pJob->fwLog(2, 3451 + k, sLine + u"\n");
  }
  CVelString sNodes;
  sNodes.Format(u"All Nodes (Live+Dead): %d\n", static_cast<int>(Total(pJob, 24)));
  pJob->fwLog(3, 3453, sNodes);
  pJob->fwLog(
      0, 3454,
      VelLoadString3(10594, CVelString(), TsElapsedText(nElapsed), TsSpeedText(Total(pJob, 0), nElapsed)) + u"\n");
  return true;
}

// Decides whether an automatic run may go on to sync without a user looking at the changes.
// One-way jobs and limits above 99 pass at once; otherwise the share of changed items must be
// below the limit, or one of two exceptions must hold. With 100 items, 60 changed, none new and a
// limit of 50, it refuses and fills sErr.
bool TsAutoSyncAllowed(CSyncJob* pJob, CVelString& sErr) {
  const CJobOptions& o = pJob->Opt();
  if (o.IsOneWayDirection() || o.m_iLimitChanges > 99) return true;
  // New items in both directions: the copies to an absent item (a move is not new).
  const uint64_t F = Total(pJob, 0), C = Total(pJob, 1), nNew = Total(pJob, 6);
  // With no items there is nothing to limit, and the division below would have a zero divisor.
  if (F == 0) return true;
  // Fractions are dropped, so 1 change among 200 items counts as 0%.
  const uint64_t P = C * 100 / F;
  CVelString sFraction, sLimit;
  sFraction.Format(u"%d%% (%d / %d)", static_cast<int>(P), static_cast<int>(C), static_cast<int>(F));
  sLimit.Format(u"%d%%", o.m_iLimitChanges);
  if (P < static_cast<uint64_t>(o.m_iLimitChanges)) {
    pJob->fwLog(
        3, 3455,
        u"Fraction of files changed is low enough to perform Auto Sync: " + sFraction + u" < " + sLimit + u"\n");
    return true;
  }
  // Passes when fewer than 4 items are not new: 100 items with 97 new leave 3. The min keeps the
  // unsigned subtraction from wrapping should nNew exceed F.
  if (F - std::min(F, nNew) < 4) {
    pJob->fwLog(3, 3456, u"Most files are new (no overwrites or deletes), so allow automatic sync\n");
    return true;
  }
  // In small jobs a few changes make a large percentage: 6 of 10 is 60%, but still passes here.
  if (C < 7) {
    pJob->fwLog(3, 3457, u"6 or less items changed, so allow automatic sync\n");
    return true;
  }
  sErr = VelLoadString2(10640, sFraction, sLimit);
  return false;
}

// Prepares the sides, runs the execution passes and stores the outcome. Before the passes start, a
// failure is stored as result_no_start. Failed or conflicting items do not make it return false;
// they give result_problems, and only a stop or a terminal error ends in false after the start.
bool DoSync(CSyncJob* pJob, CVelString& sSummary, VelTErr& eErr, CVelString& sErr) {
  VelTrace(u"CSyncJob::DoSync:\n");
  eErr = VelTErr_None;
  const int64_t tStart = NowSeconds();
  auto fail = [&](int nResult) {
    pJob->StoreState(state_sync_done, nResult);
    VelTrace(u"CSyncJob::DoSync: err=%s\n", sErr.GetString());
    return false;
  };
  pJob->SetProgressStep(0, 95);
  pJob->ReportProgress(0, u"Synchronization Started");
  pJob->m_sLockIdentity.Empty();
  // A sync that follows an analysis in the same run reuses its connection; a sync-only run
  // connects here.
  if (!pJob->m_bConnected) {
    if (!ConnectFolders(pJob, false, nullptr, eErr, sErr)) return fail(result_no_start);
    pJob->m_bConnected = true;
  }
  // These sums use the counts already in the job. View 21 enters both, as it concerns both sides.
  // They have to be ready before EnsureStateFolders, which tolerates a failure only on a side that
  // receives nothing.
  const uint64_t toLeft = Total(pJob, 10) + Total(pJob, 14) + Total(pJob, 12) + Total(pJob, 16) + Total(pJob, 18) +
                          Total(pJob, 20) + Total(pJob, 21);
  const uint64_t toRight = Total(pJob, 9) + Total(pJob, 13) + Total(pJob, 11) + Total(pJob, 15) + Total(pJob, 17) +
                           Total(pJob, 19) + Total(pJob, 21);
  pJob->m_bReceivesNothing[0] = toLeft == 0;
  pJob->m_bReceivesNothing[1] = toRight == 0;

  CbJobProgress* pProgress = pJob->GetProgress();
  // Stop requests are held off while folders and locks are set up. Each early return up to the end
  // of the locking has to lift this again.
  pProgress->SetIgnoreStop(true);
  bool bCreated = false;
  if (pJob->m_nAutoStartKind != 2 && !EnsureStateFolders(pJob, 3460, eErr, sErr, &bCreated)) {
    pProgress->SetIgnoreStop(false);
    return fail(result_no_start);
  }
  if (bCreated) pJob->fwLog(2, 3467, u"New _tsdata_ folder(s) created, so rescan all job folders for their ghosts\n");
  pJob->fwLog(0, 3461,
              VelLoadString4(10603, CVelString(), pJob->Opt().m_sName,
                             pJob->m_sAutoStartText.IsEmpty() ? CVelString(u"User") : pJob->m_sAutoStartText,
                             TsGetComputerName()) +
                  u"\n");
  pJob->fwLog(2, 3462, pJob->DescribeOptions(false) + u"\n");
  if (pJob->m_nAutoStartKind == 2 && !TsAutoSyncAllowed(pJob, sErr)) {
    pProgress->SetIgnoreStop(false);
    return fail(result_no_start);
  }
  VelTrace(u"Counted: nNonNullActions=%ld\n", ResetEmbeddedForNonNullActions(&pJob->GetTreeWrite()));
  if (pJob->m_nAutoStartKind != 2) {
    // EnsureStateFolders made the root's state folder on every side that may have one.
    const bool bRootHasState[2] = {!pJob->IsReadOnlySide(0), !pJob->IsReadOnlySide(1)};
    if (!CDoLockEmbeddedStates(&pJob->GetTreeWrite(), pJob, bCreated, bRootHasState, eErr, sErr)) {
      pProgress->SetIgnoreStop(false);
      return fail(result_no_start);
    }
  }
  pProgress->SetIgnoreStop(false);
  // The passes are plugged in through this pointer. Locks taken above stay in m_lock_list for
  // TsRunWorker to release; m_bSyncRan is still false, so they leave no in-sync stamp.
  if (!pJob->m_pfnExecute) {
    sErr = u"the execution passes are not available in this build";
    return fail(result_no_start);
  }
  for (int i = 0; i < 2; ++i) {
    // The map is emptied even for a side that will not load one, so entries of an earlier run do
    // not linger. A failed load is logged and the sync goes on.
    pJob->RecycledMap(i).clear();
    if (!pJob->Opt().m_bCleanupPrevVersion || pJob->IsReadOnlySide(i) || pJob->GetFs(i)->GetBool(kTsPropReadOnly))
      continue;
    VelTErr eLoad;
    CVelString sLoad;
    if (!TsLoadRecycledDB(pJob, i, eLoad, sLoad)) pJob->fwLog(1, 3468, u"Cannot Load Recycle DB: " + sLoad + u"\n");
  }
  uint64_t nBytes = 0;
  uint32_t nOperations = 0;
  TsDoCountBytesOpers(&pJob->GetTreeWrite(), nBytes, nOperations);
  VelTrace(u"Counted: m_nOperations=%d m_nBytes=%lld\n", static_cast<int>(nOperations), static_cast<long long>(nBytes));
  // The counters start at zero before the passes, and m_bSyncRan is set only at this point.
  // UnlockFolders needs both to tell a clean sync from one that never started.
  pJob->m_nSyncOk = pJob->m_nChangesOk = pJob->m_nSyncErr = pJob->m_nSyncConflicts = 0;
  pJob->m_bSyncRan = true;
  const bool ok = pJob->m_pfnExecute(pJob, eErr, sErr);
  pJob->SetProgressStep(0, 100);
  // Stops are held off again from here on; TsRunWorker lifts this once the locks are released and
  // the sides disconnected.
  pProgress->SetIgnoreStop(true);
  // The counts from before the passes no longer fit the tree, and m_bHaveChanges is derived anew
  // from what is left to do.
  TsRefreshStats(&pJob->GetTreeWrite(), pJob);
  pJob->m_bHaveChanges = Total(pJob, 23) >= 1 || Total(pJob, 3) > 0;
  sSummary.Format(u"SyncOk=%d ChangesOk=%d SyncErr=%d Conflicts=%d", pJob->m_nSyncOk, pJob->m_nChangesOk,
                  pJob->m_nSyncErr, pJob->m_nSyncConflicts);
  if (!ok) {
    if (eErr == VelTErr_Stopped) return fail(result_stopped);
    pJob->StoreState(state_sync_done, result_failed);
    pJob->ReportProgress(0, u"Terminal Sync Error");
    VelTrace(u"CSyncJob::DoSync: result_termerror: err=%s\n", sErr.GetString());
    return false;
  }
  // Errors outrank conflicts: with both present, only the error message is logged.
  if (pJob->m_nSyncErr >= 1) {
    pJob->StoreState(state_sync_done, result_problems);
    pJob->fwLog(0, 3463, VelLoadString1(10606, Num(static_cast<uint64_t>(pJob->m_nSyncErr))) + u"\n");
  } else if (pJob->m_nSyncConflicts >= 1) {
    pJob->StoreState(state_sync_done, result_problems);
    pJob->fwLog(0, 3464, VelLoadString1(10607, Num(static_cast<uint64_t>(pJob->m_nSyncConflicts))) + u"\n");
  } else {
    pJob->StoreState(state_sync_done, result_ok);
  }
  const CVelString sElapsed = TsElapsedText(NowSeconds() - tStart);
  pJob->fwLog(
      0, 3465,
      VelLoadString2(10605, Num(static_cast<uint64_t>(pJob->m_nSyncOk)), Num(static_cast<uint64_t>(pJob->m_nSyncErr))) +
          u"\n");
  pJob->fwLog(0, 3466, VelLoadString3(10608, CVelString(), sElapsed, CVelString()) + u"\n");
  pJob->ReportProgress(99, sElapsed);
  pJob->ReportProgress(100, VelLoadString(10613));
  VelTrace(u"CSyncJob::DoSync: ret OK\n");
  return true;
}

// Releases each lock the run took. After a clean sync the lock file is renamed to the in-sync
// stamp; after anything else, including an analysis without a sync, it is deleted. It has to run
// before the sides are disconnected.
void UnlockFolders(CSyncJob* pJob) {
  // Only a sync that ran and stored a clean result leaves in-sync stamps.
  const bool bClean = pJob->m_bSyncRan && pJob->GetStoredState() == state_sync_done &&
                      pJob->GetStoredResult() == result_ok && pJob->m_nSyncOk >= 0 && pJob->m_nSyncConflicts == 0 &&
                      pJob->m_nSyncErr == 0;
  for (const CSyncJob::CLockEntry& e : pJob->m_lock_list) {
    VelTrace(u"Sync unlocking: m_nSide=%d m_sLockPath=%s\n", e.m_nSide, e.m_sLockPath.GetString());
    // Released first, so it happens even for an entry skipped below because it has no side or its
    // side is no longer connected.
    TsReleaseLockText(e.m_sLockText);
    TsFileSys* pFs = e.m_nSide >= 0 ? pJob->GetFs(e.m_nSide) : nullptr;
    if (!pFs || !pFs->IsConnected()) continue;
    const CVelString sLock = TsLockFilePath(pFs, e.m_sLockPath);
    const CVelString sStamp = e.m_sLockPath + u"/_tsdata_/_insync_v4.tsl";
    VelTErr eErr;
    CVelString sErr;
    bool bDelete = !bClean;
    if (bClean) {
      pJob->fwLog(3, 3470, u"Unlocking folder (set insync file) " + pFs->GetResolvedURL(sStamp) + u"\n");
      // Renaming turns the lock into the stamp in one step. If that fails, the lock is deleted
      // instead, so that it does not stay behind.
      if (!pFs->MoveFile(sLock, sStamp, eErr, sErr)) {
        pJob->fwLog(1, 3471, u"Cannot rename lock file to stamp file: " + sErr + u"\n");
        bDelete = true;
      }
    }
    if (bDelete) {
      // A failed delete is logged only after a clean sync; otherwise it passes silently.
      if (pFs->DeleteFile(sLock, eErr, sErr))
        pJob->fwLog(3, 3472, u"Deleted lock file " + pFs->GetResolvedURL(sLock) + u"\n");
      else if (bClean)
        pJob->fwLog(1, 3473, u"Cannot delete lock file: " + sErr + u"\n");
    }
    // The older stamp goes whether or not the sync was clean. A folder without one is no problem,
    // since a failed delete is ignored.
    const CVelString sOld = e.m_sLockPath + u"/_tsdata_/_insync.tsl";
    if (pFs->DeleteFile(sOld, eErr, sErr))
      pJob->fwLog(3, 3474, u"Deleted V3 stamp file " + pFs->GetResolvedURL(sOld) + u"\n");
  }
  // TsRunWorker asserts an empty list at its start, so the entries must not survive this run.
  pJob->m_lock_list.clear();
}

// Logs the final error, if any, and disconnects. It must come after UnlockFolders, which still
// works on the connected sides.
void TsDoTransactionPost(CSyncJob* pJob, bool bRunSync, bool bResult, const CVelString& sErrFinal) {
  if (!bResult) pJob->fwLog(1, 3475, sErrFinal + u"\n");
  VelTrace(u"TsDoTransactionPost: rc_txn=%d bRunSync=%d sErrFinal=%s\n", bResult ? 1 : 0, bRunSync ? 1 : 0,
           bResult ? u"" : sErrFinal.GetString());
  // No job-log file is written by this system's progress host, so nothing is uploaded.
  pJob->DisconnectFolders();
}

// Performs the analysis, the sync or both, as bDoAnalyze and bDoSync ask; at least one must be
// set. The return value is that of the last phase that ran, so a good analysis whose sync is
// skipped still returns true.
bool TsRunWorker(CSyncJob* pJob, const CFileFilter* pExtraFilter, VelTErr& eErr, CVelString& sErr) {
  VEL_ASSERT(pJob->bDoAnalyze || pJob->bDoSync, "job-run");
  VEL_ASSERT(pJob->m_lock_list.empty(), "job-run");
  pJob->m_bLocked = pJob->m_bConnected = pJob->m_bSyncRan = false;
  sErr = u"not run";
  eErr = VelTErr_General;
  CbJobProgress* pProgress = pJob->GetProgress();
  bool bResult = false;
  bool bSync = pJob->bDoSync;
  CVelString sSummary;
  const bool bAnalyzed = pJob->bDoAnalyze;
  if (pJob->bDoAnalyze) {
    // The incremental request holds for one run: it is cleared as soon as it is read, so the next
    // analysis is a full one unless the flag is set again.
    const bool bFull = !pJob->m_bIncrementalNext;
    pJob->m_bIncrementalNext = false;
    pJob->SetProgressStep(0, 100);
    pJob->ResetProgressMark();
    pJob->m_sLockIdentity.Empty();
    pJob->m_state = state_analyze_running;
    // A full analysis starts from an empty tree without remembered state files; an incremental one
    // builds on what the previous analysis left.
    if (bFull) {
      pJob->StateFileInfo(0).clear();
      pJob->StateFileInfo(1).clear();
      pJob->ResetTree();
    }
    bResult = ConnectFolders(pJob, false, nullptr, eErr, sErr);
    if (bResult && bFull) {
      // Names are told apart as both sides tell them: by letter case too, unless one
      // side folds it (then two such names of one folder cannot both be synced).
      bool bFold = false;
      for (int n = 0; n < 2; ++n)
        if (TsFileSys* pFs = pJob->GetFs(n)) bFold = bFold || pFs->FoldsNameCase();
      // Set while the tree is freshly reset, before the scans fill it with names.
      pJob->GetTreeWrite().SetNamesFoldCase(bFold);
    }
    if (bResult) {
      pJob->m_bConnected = true;
      bResult = DoAnalyze(pJob, eErr, sErr) &&
                TsDoAnalyzeActual(pJob, pExtraFilter, pJob->m_nAutoStartKind == 2, bFull, true, sSummary, eErr, sErr);
    }
    // A tree left half compared is dropped, and bSync is cleared below, so nothing is synced from
    // it.
    if (!bResult) {
      pJob->ResetTree();
      VelTErr eStop;
      CVelString sStop;
      // A stop can surface as any failure of a pass; the request itself decides.
      if (eErr == VelTErr_Stopped || pJob->CallShouldStop(eStop, sStop)) {
        eErr = VelTErr_Stopped;
        pJob->AnalyzeProgress(0, VelLoadString(10595), false);
        pJob->StoreState(state_analyze_done, result_stopped);
      } else {
        pJob->StoreState(state_analyze_done, pJob->m_bStoppedByLocks ? result_problems : result_failed);
      }
      bSync = false;
    } else {
      sErr.Empty();
      // With this setting, a single conflict is enough to hold back the whole sync.
      if (bSync && pJob->Opt().m_eAutoResolveConflicts == 4 && Total(pJob, 2) > 0) bSync = false;
      // Skipping the sync here is a success: bResult stays true from the analysis.
      if (bSync && !pJob->m_bHaveChanges && !pJob->m_bStoredDigestsDropped) bSync = false;
    }
  }
  // The host hears of the changes found and may still decline the sync.
  if (bSync && bAnalyzed && !pProgress->cbAnalyzeDone(true)) bSync = false;
  if (bSync) {
    pJob->SetProgressStep(0, 100);
    pJob->m_state = state_sync_running;
    bResult = DoSync(pJob, sSummary, eErr, sErr);
  }
  // A stop request must not interrupt the release of locks and the disconnecting below.
  pProgress->SetIgnoreStop(true);
  // The list is checked as well as the flag, so entries are released even where m_bLocked was not
  // set.
  if (pJob->m_bLocked || !pJob->m_lock_list.empty()) {
    UnlockFolders(pJob);
    pJob->m_bLocked = false;
  }
  TsDoTransactionPost(pJob, bSync, bResult, sErr);
  pProgress->SetIgnoreStop(false);
  pJob->AnnounceState();
  return bResult;
}

}  // namespace ts
