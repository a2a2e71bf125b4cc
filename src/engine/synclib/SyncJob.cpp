/*
 * Carries out the services that the steps of a synchronisation run share: the tree and its access
 * checks, the two sides' connections, stop checks, progress, log lines, the stored state and the
 * option texts. Everything the host sees goes through one progress interface, which a dummy stands
 * in for until SetProgress replaces it. Percentages pass from the current step's range to an
 * overall value and then to a high-water mark. State changes are checked against the announced
 * pair and kept aside until the host announces them. Closing a side or clearing the tree also
 * resets flags that describe them, so those steps belong together.
 */
#include "engine/synclib/SyncJob.h"

#include "engine/base/VelAssert.h"
#include "engine/base/VelLocalize.h"
#include "engine/base/VelStringUtil.h"
#include "engine/base/VelThread.h"
#include "engine/base/VelTrace.h"

namespace ts {

// Starting with the dummy lets the methods below call m_pProgress without a null check.
CSyncJob::CSyncJob() : m_pProgress(&TsGetDummyJobProgress()) {}

// The qualified call names the version that runs: a derived class's override is out of reach once
// its own part is destroyed, so such a class must release its own resources in its own destructor.
CSyncJob::~CSyncJob() { CSyncJob::ReleaseJob(); }

void CSyncJob::ReleaseJob() {
  VelTrace(u"CSyncJob::ReleaseJob: %s", m_opt.m_sName.GetString());
  DisconnectFolders();
  m_tree.Clear();
  // Clear is followed by InitRoot here and in ResetTree, so the tree has a fresh root for the next
  // use.
  m_tree.InitRoot();
}

void CSyncJob::SetName(const CVelString& sName) {
  VEL_ASSERT(!sName.IsEmpty(), "sync-job");
  m_opt.m_sName = sName;
}

bool CSyncJob::ResetTree() {
  VelTrace(u"+++CSyncJob::ResetTree\n");
  // Taken before Clear, because the result tells the caller whether there was anything to throw
  // away.
  const bool bNotEmpty = m_tree.GetChildCount() > 0;
  // The space estimate and m_bHaveChanges describe the old tree's decisions. With either one
  // false, UpdateFreeSpaceInfo leaves the required space out of the volume text.
  m_bReqSpaceInfoValid = false;
  m_tree.Clear();
  m_tree.InitRoot();
  m_bHaveChanges = false;
  VelTrace(u"---CSyncJob::ResetTree: bNotEmpty=%d\n", bNotEmpty ? 1 : 0);
  return bNotEmpty;
}

// A caller must be ready for this failure: both error outputs are set and the tree is left
// untouched.
bool CSyncJob::IncrementalAnalyzeItems(int, CPairNode*, VelTErr& eErr, CVelString& sErr) {
  eErr = VelTErr_General;
  sErr = u"IncrementalAnalyzeItems not implemented";
  return false;
}

bool CSyncJob::FullAnalyzePre(int, VelTErr&, CVelString&) { return true; }

void CSyncJob::DisconnectFolders() {
  for (int i = 0; i < 2; ++i) {
    // Cleared even for a side without a file system, since what was known about its state folder
    // holds only for one connection.
    m_bStateFolderReady[i] = false;
    if (!m_fs[i]) continue;
    VelTrace(u"CSyncJob::DisconnectFolders: side=%d descr=%s\n", i, m_opt.m_Dir[i].m_sUrl.GetString());
    m_fs[i]->Disconnect();
    m_fs[i].reset();
  }
}

// The pointer is kept but not owned, so it must outlive its use by the job and its file systems.
// Only file systems present now receive it; one placed in a slot later has to be given it
// separately.
bool CSyncJob::SetProgress(CbJobProgress* pProgress) {
  VEL_ASSERT(pProgress != nullptr, "sync-job");
  m_pProgress = pProgress;
  for (auto& fs : m_fs)
    if (fs) fs->SetProgress(pProgress);
  return true;
}

// Reading is refused only while an analysis is changing the tree; during a sync it is allowed.
// Both getters return the same object, so the difference lies in the check alone.
CSyncPairsAndActions& CSyncJob::GetTreeRead() {
  if (IsAnalyzeRunning()) {
    VelTrace(u"[%s] - Read accesss during Analyze!!!\n", m_opt.m_sName.GetString());
    VEL_ASSERT_MSG(false, "tree read during analysis", "sync-job");
  }
  return m_tree;
}

// Callers must have m_state set to a running state first. The job's own ResetTree and ReleaseJob
// use m_tree directly and so also work between runs.
CSyncPairsAndActions& CSyncJob::GetTreeWrite() {
  if (!IsAnalyzeRunning() && !IsSyncRunning()) {
    VelTrace(u"[%s] - Write accesss outside Analyze!!!\n", m_opt.m_sName.GetString());
    VEL_ASSERT_MSG(false, "tree write outside a run", "sync-job");
  }
  return m_tree;
}

CVelString CSyncJob::GetDir(int nSide) const {
  VEL_ASSERT(nSide >= 0 && nSide <= 1, "sync-job");
  return m_opt.m_Dir[nSide].m_sUrl;
}

bool CSyncJob::SetRoot(int nSide, const TsConnectInfo& conn) {
  VEL_ASSERT(!IsAnalyzeRunning() && !IsSyncRunning(), "sync-job");
  VEL_ASSERT(nSide >= 0 && nSide <= 1, "sync-job");
  // The old file system belongs to the old location, so it is closed before the settings change.
  // None is made here: the slot stays empty until someone fills it.
  if (m_fs[nSide]) {
    m_fs[nSide]->Disconnect();
    m_fs[nSide].reset();
  }
  m_opt.m_Dir[nSide] = conn;
  return true;
}

bool CSyncJob::ApplyDirOption(int nSide, const CVelString& sUrl) {
  // Works on a copy of the side's settings so that only the URL changes and the rest of the
  // connection options survive.
  TsConnectInfo conn = m_opt.m_Dir[nSide];
  conn.m_sUrl = sUrl;
  return SetRoot(nSide, conn);
}

// A side also counts as read-only when the job is told to keep no data folder there, even if its
// own connection allows writing.
bool CSyncJob::IsReadOnlySide(int nSide) const {
  return m_opt.m_Dir[nSide].m_bReadOnlySide || (m_opt.m_bNoTsDataFolder && m_opt.m_nNoTsDataFolderSide == nSide);
}

bool CSyncJob::CallShouldStop(VelTErr& eErr, CVelString& sErr) { return m_pProgress->cbShouldStop(eErr, sErr); }

// Turns the answer round: CallShouldStop gives true for stop, this gives true for go on. Mixing up
// the two would end a run at its first check or ignore a stop.
bool CSyncJob::ShouldStopPause(VelTErr& eErr, CVelString& sErr) {
  if (!CallShouldStop(eErr, sErr)) return true;
  VelTrace(u"CSyncJob::ShouldStopPause: err=%s\n", sErr.GetString());
  return false;
}

// Sleeping in one-second slices means a stop is noticed after about a second at most, plus the
// time of the check. With zero seconds it returns true without asking.
bool CSyncJob::SleepChecked(int nSeconds, VelTErr& eErr, CVelString& sErr) {
  for (int i = 0; i < nSeconds; ++i) {
    TsSleepSec(1);
    if (!ShouldStopPause(eErr, sErr)) return false;
  }
  return true;
}

void CSyncJob::SetProgressStep(int nFrom, int nTo) {
  VEL_ASSERT(nFrom >= 0 && nTo <= 100 && nTo > nFrom, "sync-job");
  m_nStepFrom = nFrom;
  m_nStepTo = nTo;
  // No real percentage is -1, so the first throttled report of the new step always gets through.
  m_nLastPercent = -1;
}

// Maps a step's own percentage into its range, rounding down. With the step 20 to 60, 50 gives 20
// + 40 * 50 / 100 = 40, and 130 is cut to 100 and gives 60. Negative input is not cut.
int CSyncJob::ScalePercent(int nPercent) const {
  const int p = nPercent > 100 ? 100 : nPercent;
  return m_nStepFrom + (m_nStepTo - m_nStepFrom) * p / 100;
}

void CSyncJob::ReportProgress(int nPercent, const CVelString& sText) { m_pProgress->cbProgress(nPercent, sText); }

void CSyncJob::AnalyzeProgress(int nPercent, const CVelString& sText, bool bThrottle) {
  const int nOverall = ScalePercent(nPercent);
  VEL_ASSERT(nOverall <= 100, "sync-job");
  const auto now = std::chrono::steady_clock::now();
  // The comparison uses this step's value, not the high-water mark, so movement below the mark
  // still passes on new text.
  if (bThrottle && nOverall == m_nLastPercent && now - m_lastReport < std::chrono::seconds(1)) return;
  m_nLastPercent = nOverall;
  m_lastReport = now;
  // If 60 was reported and a later step starts at 40, the host gets 60 with the new text until the
  // value passes 60. ResetProgressMark starts a new run from zero.
  if (nOverall > m_nHighWater) m_nHighWater = nOverall;
  ReportProgress(m_nHighWater, sText);
}

// A line is dropped only if both its id and its text equal the last one sent through here. Lines
// from LogWG and LogWLR are not remembered, so one of those in between does not make a repeat pass
// again.
void CSyncJob::fwLog(int nLevel, int nMsgId, const CVelString& sText) {
  std::lock_guard<std::recursive_mutex> lock(m_logLock);
  // Repeats of one call site's line are passed on once.
  if (TsJobRunInfo().bCompressLogLines && nMsgId == m_nLastLogId && sText == m_sLastLog) return;
  m_nLastLogId = nMsgId;
  m_sLastLog = sText;
  m_pProgress->cbLogWLR(nLevel, sText);
}

void CSyncJob::LogWG(int nLevel, const CVelString& sText) {
  std::lock_guard<std::recursive_mutex> lock(m_logLock);
  m_pProgress->cbLogWG(nLevel, sText);
}

void CSyncJob::LogWLR(int nLevel, const CVelString& sText) {
  std::lock_guard<std::recursive_mutex> lock(m_logLock);
  m_pProgress->cbLogWLR(nLevel, sText);
}

// Compares with the announced m_state and m_result, not with the stored pair. Two StoreState calls
// without AnnounceState between them are therefore both checked against the same starting point.
void CSyncJob::CheckStateChange(int nState, int nResult) const {
  const char* szBroken = TsBrokenStateRule(m_state, m_result, nState, nResult);
  if (szBroken) VelAssertFailed(szBroken, "sync-job state change", __FILE__, __LINE__);
}

void CSyncJob::StoreState(int nState, int nResult) {
  VelTrace(u"CSyncJob::StoreState: state: %d, result: %d\n", nState, nResult);
  CheckStateChange(nState, nResult);
  m_nStoredState = nState;
  m_nStoredResult = nResult;
}

void CSyncJob::UpdateFreeSpaceInfo(bool bSetQuantum) {
  if (bSetQuantum) {
    // This is the upper limit; the loop can only lower it, so the result is the smallest value
    // over both sides. A side that is disconnected or cannot tell its space leaves it as it is.
    m_nFreeQuantum = 262144;
    VelTrace(u"CSyncJob::UpdateFreeSpaceInfo: set free quant to %lld bytes\n", static_cast<long long>(m_nFreeQuantum));
  }
  for (int i = 0; i < 2; ++i) {
    TsFileSys* pFs = m_fs[i].get();
    CVelString s;
    if (!pFs) {
      s = u"Disconnected: ";
      s += TsNormalizeUrl(GetDir(i));
    } else {
      s = pFs->GetText(kTsTextStatus);
      if (pFs->GetBool(kTsPropFreeSpace)) {
        int64_t nAvail = 0, nFree = 0, nTotal = 0;
        VelTErr eErr;
        CVelString sErr;
        // A failed query is not passed to the caller; it only shows in the side's text, and the
        // other side is still handled.
        if (!pFs->GetFreeDiskSpace(CVelString(), nAvail, nFree, nTotal, eErr, sErr)) {
          s += u", free space unknown";
        } else {
          s += u", ";
          s += VelLoadString2(10552, RfInt64ToShortStr(nAvail), RfInt64ToShortStr(nTotal));
          // Takes 1% of the free space, but no more than half a percent of the total. With
          // 4,000,000 bytes free of 10,000,000 the choice is 40,000 or 50,000; 40,000 wins and,
          // being under 262144, becomes the quantum. The text above shows the available bytes,
          // while this uses the free ones.
          const int64_t nQuant = nFree / 100 < nTotal / 200 ? nFree / 100 : nTotal / 200;
          if (bSetQuantum && nQuant < m_nFreeQuantum) {
            m_nFreeQuantum = nQuant;
            VelTrace(u"CSyncJob::UpdateFreeSpaceInfo: reduce free quant to %lld bytes\n",
                     static_cast<long long>(nQuant));
          }
        }
      }
    }
    if (m_opt.m_bEstimateRequiredSpace && m_bReqSpaceInfoValid && m_bHaveChanges) {
      s += u", ";
      s += VelLoadString1(10553, RfInt64ToShortStr(m_space[i].nPeak));
    }
    m_sVolumeText[i] = s;
  }
}

namespace {

void AppendFlag(CVelString& s, bool b, const char16_t* szText) {
  if (b) s += szText;
}

CVelString LinkText(const char16_t* szKind, int e) {
  CVelString s(u", ");
  s += szKind;
  s += e == 1 ? u"Copy" : e == 2 ? u"Drill" : u"Ignore";
  return s;
}

}  // namespace

// Builds one line from both sides, the direction and the options. The full form adds the job name
// and several settings the short form leaves out, some of them only while they have their default
// value.
CVelString CSyncJob::DescribeOptions(bool bFull) const {
  const CJobOptions& o = m_opt;
  CVelString sDir;
  if (o.m_eJobDirection == 0) {
    sDir = u"<->";
  } else {
    // The deletion setting is written inside the arrow: left to right with deletions gives
    // "=PropDels=>", right to left without them "<=NoPropDels=".
    sDir.Format(o.m_eJobDirection == 1 ? u"=%s=>" : u"<=%s=", o.m_bPropagateDels ? u"PropDels" : u"NoPropDels");
  }
  AppendFlag(sDir, o.m_bMoveMode_DeleteSourceAfterCopy, u" (move)");
  AppendFlag(sDir, o.m_bMoveMode_DeleteEmptyFolders, u"+(delete-empty-folders)");

  CVelString sSide[2];
  for (int i = 0; i < 2; ++i) {
    CVelString& s = sSide[i];
    s = TsNormalizeUrl(GetDir(i));
    TsFileSys* pFs = m_fs[i].get();
    // A disconnected side shows just its URL, because the resolved address and several flags below
    // need a live file system.
    if (!pFs) continue;
    const CVelString sResolved = pFs->GetResolvedURL(CVelString());
    if (sResolved.CompareNoCase(s.GetString()) != 0) {
      s += u" (";
      s += sResolved;
      s += u")";
    }
    const TsConnectInfo& c = o.m_Dir[i];
    AppendFlag(s, c.m_bFatLike, u" [fat-like]");
    AppendFlag(s, c.m_bDecrypt, u" [decrypt]");
    AppendFlag(s, c.m_bEncrypt, u" [encrypt]");
    AppendFlag(s, c.m_bCompress, u" [compress]");
    AppendFlag(s, c.m_bUncompress, u" [uncompress]");
    AppendFlag(s, c.m_bImplicitMode, u" [implicit]");
    AppendFlag(s, c.m_bActiveMode, u" [active]");
    AppendFlag(s, c.m_bUseMDTM, u" [mdtm]");
    AppendFlag(s, c.m_bPingControl, u" [ping-control]");
    if (pFs->GetBool(131)) s += c.m_bSendCookies ? u" [cookies]" : u" [no-cookies]";
    if (pFs->GetBool(kTsPropTempDestOption)) s += c.m_bUseTempDestFile ? u" [TmpDest]" : u" [DirectDest]";
    if (c.m_nChunkSize != 262144) s.AppendFormat(u" [chunk-size=%d]", c.m_nChunkSize);
    AppendFlag(s, c.m_bHostBasedAddr && pFs->GetBool(122), u" [host-based]");
    AppendFlag(s, !c.m_bUtf8, u" [ansi]");
    AppendFlag(s, c.m_bWinInet && pFs->GetBool(119), u" [wininet]");
    AppendFlag(s, !c.m_bUseProxy, u" [no-proxy]");
    if (!c.m_sAccessPolicy.IsEmpty()) {
      s += u" acp=";
      s += c.m_sAccessPolicy;
    }
    // Only the presence of a key is noted; its content stays out of the text.
    AppendFlag(s, !c.m_sPrivateKey.IsEmpty(), u" [priv-key]");
  }

  CVelString r;
  if (bFull) {
    r = o.m_sName;
    r += u": ";
  }
  r += sSide[0];
  r += u" ";
  r += sDir;
  r += u" ";
  r += sSide[1];
  const bool bOneWay = o.IsOneWayDirection();
  AppendFlag(r, bOneWay && o.m_bReadOnlySrc, u", ReadOnlySrc");
  AppendFlag(r, bOneWay && o.m_bVerifiedMode_1way, u", VerifiedDest");
  AppendFlag(r, o.m_bMoveMode_DeleteEmptyFolders, u", DelEmptyFolders");
  AppendFlag(r, o.m_bConflictOnDiffItemsNoCommonHistory, u", ConflictOnDiffItemsNoCommonHistory");
  AppendFlag(r, o.m_bCompareMD5crc, u", CompareMD5crc");
  if (bFull) {
    AppendFlag(r, o.m_bSavePrevVersion, u", SavePrevVers");
    if (o.m_bCleanupPrevVersion) r.AppendFormat(u", CleanupPrevVers=%dd", o.m_nSaveDays_PrevVersion);
    AppendFlag(r, o.m_bNoSavePrevVersionsLocal, u", NoSavePrevVersionsLocal");
  }
  AppendFlag(r, o.m_bSavePastVersions, u", SavePastVers");
  if (o.m_bCleanupPastVersions) r.AppendFormat(u", bCleanupPastVers=%dd", o.m_nSaveDays_PastVersions);
  if (bFull ? o.m_bCleanupOldGenerations : o.m_nSaveMonths_OldGens != 24)
    r.AppendFormat(u", CleanupOldGens=%dm", o.m_nSaveMonths_OldGens);
  if (bFull)
    r += o.m_bUseTmpDestFile ? u", TmpDest" : u", DirDest";
  else
    AppendFlag(r, !o.m_bUseTmpDestFile, u", DirDest");
  AppendFlag(r, o.m_bSameBeforeSyncAsInAnalyze, u", SameBeforeSyncAsInAnalyze");
  AppendFlag(r, !o.m_bEstimateRequiredSpace, u", NoEstReq");
  AppendFlag(r, !o.m_bCopyLocked, u", NoCopyLocked");
  AppendFlag(r, o.m_bFastPreAnalyze, u", FastPreAnalyze");
  if (!o.m_bWaitForLocks)
    r += u", NoWaitForLocks";
  else if (o.m_nWaitForLocksMinutes != 0)
    r.AppendFormat(u", WaitForLocksMinutes=%d", o.m_nWaitForLocksMinutes);
  AppendFlag(r, o.m_bFastStop, u", FastStop");
  AppendFlag(r, !o.m_bDetectMovesAndRenames, u", NoDetectMovesAndRenames");
  AppendFlag(r, !o.m_bDetectFolderMoves, u", NoDetectFolderMoves");
  if (o.m_bSetSyncWorkerThreads) r.AppendFormat(u", SyncWorkerThreads=%d", o.m_nSyncWorkerThreads);
  if (bFull || o.m_eFolderLinks != 1) r += LinkText(u"FolderLinks", o.m_eFolderLinks);
  if (bFull || o.m_eFileLinks != 1) r += LinkText(u"FileLinks", o.m_eFileLinks);
  if (o.m_bReconnect && (bFull || o.m_nReconnectTries != 3)) r.AppendFormat(u", Reconnect=%d", o.m_nReconnectTries);
  if (o.m_nSpeedLimit) r.AppendFormat(u", SpeedLimit=%d", o.m_nSpeedLimit);
  if (o.m_nUpSpeedLimit) r.AppendFormat(u", UpSpeedLimit=%d", o.m_nUpSpeedLimit);
  AppendFlag(r, o.m_bCopyACL, u", CopyACL");
  AppendFlag(r, o.m_bCopyCreateTime, u", CopyCreateTime");
  // Automatic resolution is listed for two-way jobs only. Values 1 to 4 index the table from zero,
  // so 3 picks "NewerFileWins"; other non-zero values print "bad-value" rather than read past the
  // table.
  if (o.m_eJobDirection == 0 && o.m_eAutoResolveConflicts != 0) {
    static const char16_t* const kResolve[] = {u"LeftToRight", u"RightToLeft", u"NewerFileWins", u"StopSync"};
    r += u", ResolveConflicts=";
    const int n = o.m_eAutoResolveConflicts;
    r += n >= 1 && n <= 4 ? kResolve[n - 1] : u"bad-value";
  }
  if (o.m_atOnStart && o.m_nAutoStartDelay) r.AppendFormat(u", AutoStartDelay=%d", o.m_nAutoStartDelay);
  if (o.m_atOnFileChange && o.m_nOnFileChangeDelay) r.AppendFormat(u", OnFileChangeDelay=%d", o.m_nOnFileChangeDelay);
  if (bFull) r.AppendFormat(u", ChangeLimit=%d", o.m_iLimitChanges);
  AppendFlag(r, o.m_bRenamesLosingFile, u", RenamesLosingFile");
  AppendFlag(r, o.m_bAutoClear, u", AutoClear");
  if (!o.m_sPreAnalyzeProgram.IsEmpty()) r.AppendFormat(u", PreAnalyzeAction=%s", o.m_sPreAnalyzeProgram.GetString());
  if (!o.m_sPostAnalyzeEmailOrProgram.IsEmpty())
    r.AppendFormat(u", PostAnalyzeAction=%s", o.m_sPostAnalyzeEmailOrProgram.GetString());
  if (!o.m_sPostSyncEmailOrProgram.IsEmpty())
    r.AppendFormat(u", PostSyncAction=%s", o.m_sPostSyncEmailOrProgram.GetString());
  return r;
}

CVelString CSyncJob::DescribeExclusions() const {
  CVelString s;
  // The order must match the string ids from 10580 upwards, as the loop index picks both the flag
  // and its text. Each entry ends with a comma and a space, the last one included.
  const bool flags[] = {m_opt.m_bExcludeHidden, m_opt.m_bExcludeSystem, m_opt.m_bExcludeEmptyFolders};
  for (int i = 0; i < 3; ++i) {
    if (!flags[i]) continue;
    s += VelLoadString(10580 + i);
    s += u", ";
  }
  return s;
}

bool TsGetMirrorStateFolderPath(bool bRootOnly, const CVelString& sUrl, bool bOldLayout, CVelString& sFolder,
                                VelTErr& eErr, CVelString& sErr) {
  CVelString sName = sUrl;
  sName.Replace(u"://", u"-");
  sName.Replace(u':', u'-');
  sName.Replace(u'/', u'-');
  sName.Replace(u'\\', u'-');
  // Joins the dashes that neighbouring separators leave: "C:\data" has become "C--data" and turns
  // into "C-data".
  sName.Replace(u"--", u"-");
  // A name of exactly 200 characters already gets the sum. It is added up over the whole name
  // before the cut, so long names that differ only in the lost front part usually still get
  // different folders. The result has at most 211 characters: 200, a dash and up to ten digits.
  if (sName.GetLength() >= 200) {
    uint32_t nSum = 0;
    for (int i = 0; i < sName.GetLength(); ++i) nSum += static_cast<uint16_t>(sName[i]);
    CVelString sLong;
    sLong.Format(u"%s-%u", sName.Right(200).GetString(), nSum);
    VelTrace(u"TsGetMirrorStateFolderPath: long: %s -> %s", sName.GetString(), sLong.GetString());
    sName = sLong;
  }
  const CVelString& sRoot = TsJobRunInfo().sMirrorRoot;
  // Checked even when only the root is wanted. On this failure sFolder keeps whatever the caller
  // had in it.
  if (sRoot.IsEmpty()) {
    sErr = u"tandemsync mirror folder root not defined";
    eErr = VelTErr_General;
    return false;
  }
  sFolder = sRoot;
  sFolder += bOldLayout ? u"/Mirrors" : u"/_tsdata_mirrors_";
  if (!bRootOnly) {
    sFolder += u"/";
    sFolder += sName;
  }
  return true;
}

}  // namespace ts
