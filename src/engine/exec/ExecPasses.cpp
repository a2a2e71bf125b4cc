#include "engine/exec/ExecPasses.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/base/VelLocalize.h"
#include "engine/base/VelTrace.h"
#include "engine/exec/ExecWorkers.h"
#include "engine/exec/RecycledDb.h"
#include "engine/fs/TsFsFolderOps.h"
#include "engine/io/TsAtomicWrite.h"
#include "engine/io/TsFileOps.h"
#include "engine/io/TsFileToRead.h"
#include "engine/io/TsZipFileStream.h"
#include "engine/synclib/Analysis.h"
#include "engine/synclib/ProgressLog.h"
#include "engine/synclib/SideConnect.h"
#include "engine/synclib/StateFile.h"
#include "engine/synclib/StateRead.h"

namespace ts {

namespace {

bool IsPlainDeletion(const CSyncPairAndAction& d) {
  const uint32_t a = d.GetEffAction();
  if (!d.m_sMoveOtherPath.IsEmpty()) return false;
  return (a == EA_COPY_RIGHT_TO_LEFT && !d.New(1).IsLive() && d.New(0).IsLive()) ||
         (a == EA_COPY_LEFT_TO_RIGHT && !d.New(0).IsLive() && d.New(1).IsLive());
}

bool IsCreation(const CSyncPairAndAction& d) {
  const uint32_t a = d.GetEffAction();
  return (a == EA_COPY_RIGHT_TO_LEFT && !d.New(0).IsLive()) || (a == EA_COPY_LEFT_TO_RIGHT && !d.New(1).IsLive());
}

// The copy puts an item of one kind (a folder, or a file) where the other side holds a live
// item of the other kind.
bool CopyReplacesKind(const CSyncPairAndAction& d, bool bFolderComes) {
  const uint32_t a = d.GetEffAction();
  const auto live = [&](int n, bool bFolder) { return d.New(n).IsLive() && d.New(n).IsFolder() == bFolder; };
  return (a == EA_COPY_RIGHT_TO_LEFT && live(1, bFolderComes) && live(0, !bFolderComes)) ||
         (a == EA_COPY_LEFT_TO_RIGHT && live(0, bFolderComes) && live(1, !bFolderComes));
}

bool FolderReplacesFile(const CSyncPairAndAction& d) { return CopyReplacesKind(d, true); }

// A file from the other side takes the place of a folder.
bool FileComesToFolderName(const CSyncPairAndAction& d) { return CopyReplacesKind(d, false); }

bool IsStateAction(uint32_t a) {
  return a == EA_COPY_STATE_MERGE_GENS || a == EA_COPY_STATE_LEFT_TO_RIGHT || a == EA_COPY_STATE_RIGHT_TO_LEFT;
}

// Items whose work is a transfer or a time copy of their own: nothing else in the tree is
// touched, so they can run beside the job thread.
bool ForWorker(const CSyncPairAndAction& d) {
  // A folder's action reads and records its children, which other workers may be
  // copying: folders stay on the job thread.
  if (d.IsFolderOnEitherSide()) return false;
  const uint32_t a = d.GetEffAction();
  if (a == EA_COPY_TIME_LEFT_TO_RIGHT || a == EA_COPY_TIME_RIGHT_TO_LEFT) return true;
  return (a == EA_COPY_LEFT_TO_RIGHT || a == EA_COPY_RIGHT_TO_LEFT) && d.m_sMoveOtherPath.IsEmpty();
}

bool StopRequested(CExecRun& run, VelTErr& eErr, CVelString& sErr) { return !run.pJob->ShouldStopPause(eErr, sErr); }

CVelString LastOf(const CVelString& sPath) { return sPath.Mid(sPath.ReverseFind(u'/') + 1); }

void SetName(CPairNode* pNode, int nSide, const CVelString& sPath) {
  const CVelString sName = LastOf(sPath);
  pNode->GetData().New(nSide).m_sItemNameFs = sName == pNode->GetName() ? CVelString() : sName;
}

// What one action did: the side it wrote (0, 1), 2 both, -1 nothing, 3 no post step.
struct ActionOutcome {
  int nPost = -1;
  bool bOk = true;
  CPairNode* pOther = nullptr;
};

// The node at the other end of an item's move (its path after the mark), as the tree holds it.
CPairNode* MoveOtherEnd(CExecRun& run, const CVelString& sMoveOtherPath) {
  std::lock_guard<std::mutex> lock(run.shared.backupLock);
  CVelString sLookupErr;
  return run.pJob->GetTreeRead().LookupCS(sMoveOtherPath.Mid(1), true, nullptr, sLookupErr);
}

// Where an item stands on nSide now: below a folder this run has moved away, at the
// folder's new place.
CVelString PathNow(CExecRun& run, const CPairNode* pNode, int nSide) {
  const CVelString sPath = TsGetItemPathFs(pNode, nSide);
  for (const CPairNode* p = pNode->GetParent(); p && p->GetParent(); p = p->GetParent()) {
    const CSyncPairAndAction& f = p->GetData();
    if (f.m_nState != ESS_SYNCED_OK || f.m_sMoveOtherPath.IsEmpty() || f.m_sMoveOtherPath[0] != u'>') continue;
    const CPairNode* pTo = MoveOtherEnd(run, f.m_sMoveOtherPath);
    if (!pTo) break;
    return TsGetItemPathFs(pTo, nSide) + sPath.Mid(TsGetItemPathFs(p, nSide).GetLength());
  }
  return sPath;
}

void RunMove(CExecRun& run, CPairNode* pNode, const CVelString& sRelPath, bool bToRight, ActionOutcome& out,
             CVelString& sDesc, VelTErr& eErr, CVelString& sErr) {
  CSyncPairAndAction& d = pNode->GetData();
  const int nSide = bToRight ? 1 : 0;
  const char16_t cMark = d.m_sMoveOtherPath[0];
  out.pOther = MoveOtherEnd(run, d.m_sMoveOtherPath);
  // An edit its folder took along: the other end goes on by a copy of its own.
  if (cMark == u'=' && out.pOther && out.pOther->GetData().m_sMoveOtherPath.IsEmpty()) {
    sDesc = u"Moved with its folder to " + out.pOther->GetRelPath() + u": " + sRelPath;
    out.pOther = nullptr;
    out.nPost = nSide;
    return;
  }
  if (!out.pOther || out.pOther->GetData().m_sMoveOtherPath.IsEmpty()) {
    out.pOther = nullptr;
    out.bOk = false;
    eErr = VelTErr_General;
    sErr = u"The other end of the move is not found: " + d.m_sMoveOtherPath.Mid(1);
    return;
  }
  CVelString sSrc, sDst;
  CPairNode* pNamed = nullptr;
  const CFileState* pMoved = nullptr;
  if (cMark == u'>') {
    sSrc = PathNow(run, pNode, nSide);
    sDst = TsGetItemPathFs(out.pOther, 1 - nSide);
    pNamed = out.pOther;
    pMoved = &d.New(nSide);
  } else if (cMark == u'<') {
    sSrc = PathNow(run, out.pOther, nSide);
    sDst = TsGetItemPathFs(pNode, 1 - nSide);
    pNamed = pNode;
    pMoved = &out.pOther->GetData().New(nSide);
  } else if (cMark == u'=') {
    sDesc.Format(u"Move File %s <-> %s: already done", TsGetItemPathFs(out.pOther, nSide).GetString(),
                 sRelPath.GetString());
    out.nPost = nSide;
    return;
  } else {
    out.pOther = nullptr;
    out.bOk = false;
    eErr = VelTErr_General;
    sErr = u"The move link cannot be understood: " + d.m_sMoveOtherPath;
    return;
  }
  if (!pMoved->IsFolder()) TsDigestOfTakenFile(run, cMark == u'>' ? pNode : out.pOther, nSide);
  out.bOk = DoFileFolderMove(run, pNode, sSrc, sDst, nSide, sDesc, eErr, sErr, pMoved, pNamed);
  if (out.bOk) {
    SetName(pNamed, nSide, sDst);
    out.nPost = nSide;
  }
}

// The item operation code the progress interface is given.
int ExecItemOperationCode(const CSyncPairAndAction& d) {
  const uint32_t a = d.GetEffAction();
  if (a == EA_NAME_CASE_LEFT_TO_RIGHT || a == EA_NAME_CASE_RIGHT_TO_LEFT || !d.m_sMoveOtherPath.IsEmpty()) return 5;
  if (a == EA_COPY_TIME_LEFT_TO_RIGHT || a == EA_COPY_TIME_RIGHT_TO_LEFT) return 6;
  if (d.IsDeleteByCopy()) return 3;
  return d.IsCopyOverExisting() ? 2 : 1;
}

// The directional actions; the rest are handled by TsExecuteAction itself.
void RunAction(CExecRun& run, CPairNode* pNode, const CVelString& sRelPath, ActionOutcome& out, VelTErr& eErr,
               CVelString& sErr) {
  CSyncJob* pJob = run.pJob;
  CSyncPairAndAction& d = pNode->GetData();
  const uint32_t a = d.GetEffAction();
  CVelString sDesc;
  switch (a) {
    case EA_NAME_CASE_LEFT_TO_RIGHT:
    case EA_NAME_CASE_RIGHT_TO_LEFT: {
      const int nSide = a == EA_NAME_CASE_LEFT_TO_RIGHT ? 1 : 0;
      const CVelString sSrc = TsGetItemPathFs(pNode, nSide);
      const CVelString sDst = TsGetItemPathFs(pNode, 1 - nSide);
      out.bOk = DoFileFolderMove(run, pNode, sSrc, sDst, nSide, sDesc, eErr, sErr);
      sDesc = u"Change Name Case: " + sDesc;
      if (out.bOk) {
        SetName(pNode, nSide, sDst);
        out.nPost = nSide;
        pJob->fwLog(2, nSide == 1 ? 12529 : 12463, sDesc + u"\n");
        // The move is made; without the new times the next run would copy the files back,
        // which costs time but loses nothing.
        VelTErr eTimes;
        CVelString sTimes;
        if (d.IsFolderOnEitherSide() && !TsRecordMovedFolderTimes(run, pNode, nSide, eTimes, sTimes))
          pJob->fwLog(1, 12471, u"Cannot read the moved files' times: " + sTimes + u"\n");
      } else {
        pJob->fwLog(1, 12471, sDesc + u"\n- ERROR: " + sErr + u"\n");
      }
      d.m_bModifiedParent = true;
      return;
    }
    case EA_COPY_TIME_LEFT_TO_RIGHT:
    case EA_COPY_TIME_RIGHT_TO_LEFT: {
      const int nSrc = a == EA_COPY_TIME_LEFT_TO_RIGHT ? 0 : 1;
      if (!d.HasFileOnBothSides() || d.New(0).m_Size != d.New(1).m_Size) {
        out.bOk = false;
        eErr = VelTErr_General;
        sErr = u"SetModTime: file have different length or one of them is deleted";
      } else {
        const CVelString sSrc = TsGetItemPathFs(pNode, nSrc);
        const CVelString sDst = TsGetItemPathFs(pNode, 1 - nSrc);
        sDesc.Format(u"Copy Mod Time of %s to %s", run.Fs(nSrc)->GetResolvedURL(sSrc).GetString(),
                     run.Fs(1 - nSrc)->GetResolvedURL(sDst).GetString());
        out.bOk = TsDoCopyTime(run, pNode, sSrc, sDst, nSrc, 1 - nSrc, eErr, sErr);
      }
      const int nCode = nSrc == 0 ? 0x43 : 0x23;
      if (out.bOk) {
        out.nPost = 1 - nSrc;
        pJob->fwLog(2, 12528 + nCode, sDesc + u"\n");
      } else {
        pJob->fwLog(1, 12533 + nCode, sDesc + u"\n- ERROR: " + sErr + u"\n");
      }
      return;
    }
    case EA_COPY_LEFT_TO_RIGHT:
    case EA_COPY_RIGHT_TO_LEFT: {
      const bool bToRight = a == EA_COPY_LEFT_TO_RIGHT;
      const int nSrc = bToRight ? 0 : 1;
      if (!d.m_sMoveOtherPath.IsEmpty()) {
        RunMove(run, pNode, sRelPath, bToRight, out, sDesc, eErr, sErr);
        const int nCode = bToRight ? 0x41 : 0x21;
        if (out.bOk)
          pJob->fwLog(2, 12664 + nCode, sDesc + u"\n");
        else if (eErr == kTsErrChangedMeanwhile)
          pJob->fwLog(2, 12748, sDesc + u"\n- CONFLICT: " + sErr + u"\n");
        else
          pJob->fwLog(1, 12669 + nCode, sDesc + u"\n- ERROR: " + sErr + u"\n");
        d.m_bModifiedParent = true;
        return;
      }
      int nMsg = 0;
      out.bOk = TsDoFileOper(run, pNode, nSrc, 1 - nSrc, nMsg, sDesc, eErr, sErr);
      if (bToRight) nMsg -= 7;
      if (d.HasUserAction()) sDesc += u" (User Action)";
      if (out.bOk) {
        out.nPost = 1 - nSrc;
        pJob->fwLog(2, 12721 + nMsg, sDesc + u"\n");
      } else if (eErr == kTsErrChangedMeanwhile) {
        pJob->fwLog(2, 12748, sDesc + u"\n- CONFLICT: " + sErr + u"\n");
      } else {
        pJob->fwLog(1, 12736 + nMsg, sDesc + u"\n- ERROR: " + sErr + u"\n");
      }
      return;
    }
    default:
      out.bOk = false;
      eErr = VelTErr_General;
      sErr = u"The action cannot be carried out: " + GetActionStr(a);
      return;
  }
}

// With pCommits the file is put in place at pCommits->Flush, which tells done.
bool WriteStateFileLocal(const CVelString& sLocalPath, const CPairNode* pNode, int nSide, CVelString& sErr,
                         TsDeferredCommits* pCommits = nullptr, TsDeferredCommits::Done done = nullptr) {
  TsZipFileStream out;
  if (!out.Open(sLocalPath, false, sErr)) return false;
  if (!TsPutStateTic(out, pNode, nSide, sErr)) {
    CVelString sIgnored;
    out.Close(true, sIgnored);
    return false;
  }
  return pCommits ? out.CloseInto(*pCommits, std::move(done), sErr) : out.Close(false, sErr);
}

// What the job keeps of a side's state file after writing it.
void RecordStateFileInfo(CSyncJob* pJob, TsFileSys* pFs, int nSide, const CVelString& sFolder,
                         const CVelString& sFinal) {
  TsFileInfo info;
  bool bNotFound = false;
  VelTErr eInfo;
  CVelString sInfo;
  if (pFs->GetInfo(sFinal, info, bNotFound, eInfo, sInfo) && !bNotFound) pJob->StateFileInfo(nSide)[sFolder] = info;
}

void LogStateSaveError(CSyncJob* pJob, const CVelString& sFolder, const CVelString& sErr) {
  pJob->fwLog(1, 12008, u"Save State File " + sFolder + u"\n- ERROR: " + sErr + u"\n");
  ++pJob->m_nSyncErr;
}

}  // namespace

bool TsFolderHasLiveChild(const CPairNode* pNode) {
  for (CPairIter it(const_cast<CPairNode*>(pNode)); it.HasCurrent(); it.Next())
    if (it.GetItem()->HasFileOnEitherSide()) return true;
  return false;
}

std::mutex& ExecItemCallbackMutex() {
  static std::mutex mutex;
  return mutex;
}

namespace {

// Connects a side of this thread again after it was lost: the job's own (with the job's
// waits and tries) or a worker's.
bool ReconnectSide(CExecRun& run, int nSide, const CVelString& sReason, VelTErr& eErr, CVelString& sErr) {
  CSyncJob* pJob = run.pJob;
  if (!run.IsWorker()) {
    if (!TsReconnect(pJob, nSide, u"SYNC", sReason, false, false, eErr, sErr)) return false;
    if (run.pExecProgress) pJob->GetFs(nSide)->SetProgress(run.pExecProgress);
    return true;
  }
  if (!pJob->Opt().m_bReconnect) {
    eErr = VelTErr_General;
    sErr = u"Reconnect not requested by option";
    return false;
  }
  TsFileSys* pFs = run.m_fs[nSide];
  for (int n = 0; n < pJob->Opt().m_nReconnectTries; ++n) {
    pFs->Disconnect();
    if (!pJob->SleepChecked(30, eErr, sErr)) return false;
    if (TsConnectWorkerFs(pJob, nSide, pFs, run.pExecProgress, eErr, sErr)) return true;
  }
  eErr = VelTErr_General;
  sErr = u"Too Many Reconnects";
  return false;
}

bool ExecuteAttempt(CExecRun& run, CPairNode* pNode, const CVelString& sRelPath, bool bMayRetry, bool& bRetry,
                    VelTErr& eErr, CVelString& sErr);

}  // namespace

bool TsExecuteAction(CExecRun& run, CPairNode* pNode, const CVelString& sRelPath, VelTErr& eErr, CVelString& sErr) {
  // An attempt is repeated only after a lost side was connected again.
  for (int nAttempt = 0;; ++nAttempt) {
    bool bRetry = false;
    const bool ok =
        ExecuteAttempt(run, pNode, sRelPath, nAttempt < run.pJob->Opt().m_nReconnectTries, bRetry, eErr, sErr);
    if (bRetry) continue;
    // The item's planned share of the run is done once, whatever its outcome.
    uint64_t& nPlanned = pNode->GetData().m_nByteLen;
    if (run.pExecProgress) run.pExecProgress->ItemDone(static_cast<int64_t>(nPlanned));
    nPlanned = 0;
    return ok;
  }
}

namespace {

bool ExecuteAttempt(CExecRun& run, CPairNode* pNode, const CVelString& sRelPath, bool bMayRetry, bool& bRetry,
                    VelTErr& eErr, CVelString& sErr) {
  CSyncJob* pJob = run.pJob;
  CSyncPairAndAction& d = pNode->GetData();
  if (d.m_nState == ESS_SYNCED_OK) return true;
  VelTrace(u"Execute: path=%s\n", sRelPath.GetString());
  const ESyncState stBefore = d.m_nState;
  d.m_nState = ESS_SYNCING;
  eErr = VelTErr_None;
  sErr.Empty();
  const uint32_t a = d.GetEffAction();
  ActionOutcome out;
  bool bCounts = true;
  bool bChange = true;
  switch (a) {
    case EA_NO_COPY:
      d.m_nState = ESS_SYNCED_OK;
      out.nPost = 3;
      bCounts = false;
      break;
    case EA_COPY_STATE_MERGE_GENS:
      d.m_nState = ESS_SYNCED_OK;
      out.nPost = 2;
      bChange = false;
      pJob->fwLog(3, 12341, u"Sync State Merge: " + sRelPath + u"\n");
      break;
    case EA_COPY_STATE_LEFT_TO_RIGHT:
    case EA_COPY_STATE_RIGHT_TO_LEFT:
      d.m_nState = ESS_SYNCED_OK;
      out.nPost = a == EA_COPY_STATE_LEFT_TO_RIGHT ? 1 : 0;
      bChange = false;
      pJob->fwLog(3, 12341,
                  (a == EA_COPY_STATE_LEFT_TO_RIGHT ? u"Copy State LtoR: " : u"Copy State RtoL: ") + sRelPath + u"\n");
      break;
    case EA_CONFLICT:
      pJob->fwLog(2, 12748, sRelPath + u": unresolved conflict results in No Copy\n");
      run.Bump(pJob->m_nSyncConflicts);
      break;
    case EA_ERROR:
      pJob->fwLog(2, 12757, sRelPath + u": Analyze error: " + d.m_sReason + u"\n");
      run.Bump(pJob->m_nSyncErr);
      break;
    default: {
      // The host sees each item operation start and end (its transfer progress comes
      // through the run's progress object); workers run items at once, so the host's
      // callbacks are taken one at a time.
      CbJobProgress* pItems = pJob->GetProgress();
      const int nOp = ExecItemOperationCode(d);
      const int nSrc = a == EA_COPY_RIGHT_TO_LEFT || a == EA_COPY_TIME_RIGHT_TO_LEFT ? 1 : 0;
      const int64_t nSize = static_cast<int64_t>(d.New(nSrc).m_Size.GetValue());
      if (pItems) {
        std::lock_guard<std::mutex> guard(ExecItemCallbackMutex());
        if (!pItems->cbItemStart(a, nOp, sRelPath, eErr, sErr)) {
          if (sErr.IsEmpty()) sErr = u"stopped by callback";
          out.bOk = false;
          break;
        }
      }
      if (run.pExecProgress) run.pExecProgress->StartItem(sRelPath, nSize);
      RunAction(run, pNode, sRelPath, out, eErr, sErr);
      if (run.pExecProgress)
        run.pExecProgress->EndItem(out.bOk && (a == EA_COPY_LEFT_TO_RIGHT || a == EA_COPY_RIGHT_TO_LEFT));
      if (pItems) {
        // A move from this item ends at its other end: the host hears where it went.
        const bool bMovesAway = !d.m_sMoveOtherPath.IsEmpty() && d.m_sMoveOtherPath[0] == u'>';
        std::lock_guard<std::mutex> guard(ExecItemCallbackMutex());
        pItems->cbItemFinish(a, nOp, bMovesAway ? d.m_sMoveOtherPath.Mid(1) : sRelPath, out.bOk, eErr, sErr);
      }
      if (out.bOk) d.m_nState = ESS_SYNCED_OK;
      // The user changed the destination before the copy could replace it: both versions
      // stay, and the item is this run's conflict (the next analysis sees both changes,
      // but the source's where its copy was kept beside the destination's).
      if (!out.bOk && eErr == kTsErrChangedMeanwhile) {
        d.m_nSysAction = EA_CONFLICT;
        d.m_nUserAction = EA_USESYSTEM;
        d.m_nState = stBefore;
        d.m_sReason = sErr;
        run.Bump(pJob->m_nSyncConflicts);
      }
      break;
    }
  }
  if (out.bOk && out.nPost >= 0 && out.nPost <= 2) {
    // A written item is recorded even when a stop arrives meanwhile. A worker shields
    // only its own sides: the job's stop flag is the other threads' too.
    CbJobProgress* pProgress = run.IsWorker() ? nullptr : pJob->GetProgress();
    if (pProgress) pProgress->SetIgnoreStop(true);
    if (run.pExecProgress) run.pExecProgress->SetIgnoreStop(true);
    VelTErr eRec;
    CVelString sRec;
    bool bRec;
    if (out.nPost == 2) {
      run.Bump(run.shared.nChanges[0]);
      run.Bump(run.shared.nChanges[1]);
      bRec = TsGetNewItemInfo(run, pNode, 0, 1, true, eRec, sRec);
    } else {
      run.Bump(run.shared.nChanges[out.nPost]);
      bRec = TsGetNewItemInfo(run, pNode, 1 - out.nPost, out.nPost, false, eRec, sRec);
    }
    if (run.pExecProgress) run.pExecProgress->SetIgnoreStop(false);
    if (pProgress) pProgress->SetIgnoreStop(false);
    if (!bRec) {
      pJob->fwLog(1, out.nPost == 2 ? 12824 : (out.nPost == 0 ? 12788 : 12804), sRec + u"\n");
      d.m_nState = ESS_SYNCED_ERR;
      eErr = eRec;
      sErr = sRec;
      out.bOk = false;
    }
  }
  if (d.m_nState == ESS_SYNCING) d.m_nState = (a == EA_CONFLICT || a == EA_ERROR) ? stBefore : ESS_SYNCED_ERR;
  if (d.m_nState == ESS_SYNCED_ERR && eErr != VelTErr_Stopped) {
    // A lost side: connected again, the item is tried again.
    int nLost = -1;
    CVelString sPrefix;
    for (int nSide = 0; nSide < 2; ++nSide) {
      if (run.Fs(nSide)->IsConnected()) continue;
      nLost = nSide;
      const CVelString sSide = VelLoadString(nSide == 0 ? 10493 : 10494) + u": " + VelLoadString(10612);
      pJob->fwLog(1, nSide == 0 ? 12931 : 12938, sSide + u"\n");
      sPrefix = sSide + u": " + sPrefix;
    }
    if (nLost >= 0) {
      const CVelString sReason = sPrefix + sErr;
      VelTErr eConn;
      CVelString sConn;
      if (!bMayRetry || !ReconnectSide(run, nLost, sReason, eConn, sConn)) {
        if (!bMayRetry) sConn = u"Too Many Reconnects";
        pJob->fwLog(1, 12954, u"Cannot Reconnect after SYNC disconnect: " + sConn + u"\n");
        d.m_bSkipOnce = true;
        d.m_sReason = sReason;
        run.Bump(pJob->m_nSyncErr);
        eErr = eConn == VelTErr_None ? VelTErr(VelTErr_General) : eConn;
        sErr = u"Cannot Reconnect after SYNC disconnect: " + sConn;
        return false;
      }
      d.m_sReason = u"Reconnected, Retry: " + sReason;
      bRetry = true;
      return true;
    }
  }
  if (d.m_nState == ESS_SYNCED_ERR) {
    d.m_bSkipOnce = true;
    d.m_sReason = sErr;
    run.Bump(pJob->m_nSyncErr);
  } else if (d.m_nState == ESS_SYNCED_OK && bCounts) {
    run.Bump(pJob->m_nSyncOk);
    if (bChange) run.Bump(pJob->m_nChangesOk);
    d.m_bConflictResolved = false;
  }
  if (out.pOther) {
    CSyncPairAndAction& o = out.pOther->GetData();
    if (d.m_nState == ESS_SYNCED_ERR) {
      o.m_nState = ESS_SYNCED_ERR;
      o.m_sReason = u"other: " + d.m_sReason;
      o.m_bSkipOnce = true;
    } else if (FileComesToFolderName(o)) {
      // A file moved to the folder's old name since is still to come there: the name is
      // free now, and the file is copied to it as a new one.
      o.New(o.GetEffAction() == EA_COPY_LEFT_TO_RIGHT ? 1 : 0) = CFileState();
      o.m_sMoveOtherPath.Empty();
      o.m_sReason.Empty();
    } else {
      TsApplyDoneNodeOper(run, out.pOther);
    }
  }
  // A moved folder took its content along: the moves below it are recorded, not made.
  if (d.IsFolderOnEitherSide() && d.HasFileOnEitherSide() && !d.m_sMoveOtherPath.IsEmpty() &&
      d.m_sMoveOtherPath[0] == u'<')
    TsExecChildrenMoves(run, pNode, true, d.m_nState == ESS_SYNCED_OK, d.m_sReason);
  if (d.m_nState == ESS_SYNCED_ERR && VelIsNetworkErrorKind(eErr)) {
    VelTrace(u"Execute: ret ERR on FULL STOP: err=%s\n", sErr.GetString());
    return false;
  }
  if (StopRequested(run, eErr, sErr)) return false;
  eErr = VelTErr_None;
  sErr.Empty();
  return true;
}

}  // namespace

void TsApplyDoneNodeOper(CExecRun& run, CPairNode* pNode) {
  CSyncPairAndAction& d = pNode->GetData();
  const bool bToRight = d.GetEffAction() == EA_COPY_LEFT_TO_RIGHT;
  VelTrace(bToRight ? u"TsApplyDoneNodeOper: node L->R: %s\n" : u"TsApplyDoneNodeOper: node R->L: %s\n",
           pNode->GetRelPath().GetString());
  VelTErr eRec;
  CVelString sRec;
  if (TsGetNewItemInfo(run, pNode, bToRight ? 0 : 1, bToRight ? 1 : 0, false, eRec, sRec)) {
    d.m_nState = ESS_SYNCED_OK;
    d.m_bConflictResolved = false;
    return;
  }
  run.pJob->fwLog(1, bToRight ? 13120 : 13137, sRec + u"\n");
  d.m_nState = ESS_SYNCED_ERR;
  d.m_sReason = sRec;
  d.m_bSkipOnce = true;
}

namespace {

// sFrom: where pNode was before its folder moved (the move's other end, below it).
void ExecChildrenMovesFrom(CExecRun& run, CPairNode* pNode, bool bTop, bool bMoved, const CVelString& sMoveErr,
                           const CVelString& sFrom) {
  CSyncPairAndAction& d = pNode->GetData();
  if (!d.HasFileOnEitherSide()) return;
  // Moved on its own (in from a folder that stays, or renamed in this one): its own move
  // comes after the folder's.
  if (!bTop && !d.m_sMoveOtherPath.IsEmpty() && d.m_sMoveOtherPath[0] == u'<' && !(d.m_sMoveOtherPath.Mid(1) == sFrom))
    return;
  if (!bTop && !d.m_sMoveOtherPath.IsEmpty()) {
    CPairNode* pOther = MoveOtherEnd(run, d.m_sMoveOtherPath);
    VelTrace(u"TsExecChildrenMoves: this=%s other=%s\n", pNode->GetRelPath().GetString(),
             d.m_sMoveOtherPath.GetString());
    if (bMoved) {
      // The old end still holds what the scan saw there.
      if (pOther) TsKeepScanOfMovedChild(run, pNode, pOther->GetData());
      TsApplyDoneNodeOper(run, pNode);
      if (pOther) TsApplyDoneNodeOper(run, pOther);
    } else {
      VelTrace(u"CDoExecChildrenMoves: process ERROR: move_sErr=%s\n", sMoveErr.GetString());
      for (CPairNode* p : {pNode, pOther}) {
        if (!p) continue;
        CSyncPairAndAction& e = p->GetData();
        e.m_nState = ESS_SYNCED_ERR;
        e.m_sReason = u"parent folder: " + sMoveErr;
        e.m_bSkipOnce = true;
      }
    }
  }
  if (pNode->IsTreeFolder())
    for (CPairIter it(pNode); it.HasCurrent(); it.Next())
      ExecChildrenMovesFrom(run, it.GetNode(), false, bMoved, sMoveErr, sFrom + u"/" + it.GetNode()->GetName());
}

}  // namespace

void TsExecChildrenMoves(CExecRun& run, CPairNode* pNode, bool bTop, bool bMoved, const CVelString& sMoveErr) {
  const CVelString& sOther = pNode->GetData().m_sMoveOtherPath;
  ExecChildrenMovesFrom(run, pNode, bTop, bMoved, sMoveErr, sOther.IsEmpty() ? CVelString() : sOther.Mid(1));
}

bool ExecuteDeletesLevel(CExecRun& run, CPairNode* pNode, VelTErr& eErr, CVelString& sErr) {
  CSyncPairAndAction& d = pNode->GetData();
  const CVelString sRelPath = pNode->GetRelPath();
  d.m_bModifiedParent = false;
  d.m_bSkipOnce = false;
  d.m_bPendingDelete = false;
  if (d.m_bExcluded) {
    VelTrace(u"ExecuteDeletesLevel: excluded %s\n", sRelPath.GetString());
    return true;
  }
  for (CPairIter it(pNode); it.HasCurrent(); it.Next())
    if (!ExecuteDeletesLevel(run, it.GetNode(), eErr, sErr)) return false;
  if (d.m_nState == ESS_SYNCED_OK || !pNode->GetParent()) return true;
  const bool bFolder = d.IsFolderOnEitherSide();
  const uint32_t a = d.GetEffAction();
  // A folder goes only after everything in it has gone through its own checks: the
  // one-call removal of a folder with its content is never used.
  const bool bDo = (!bFolder && IsPlainDeletion(d)) ||
                   (bFolder && IsPlainDeletion(d) && !TsFolderHasLiveChild(pNode)) ||
                   (bFolder && FolderReplacesFile(d)) || IsStateAction(a);
  if (!bDo) {
    VelTrace(u"ExecuteDeletesLevel: skipped %s\n", sRelPath.GetString());
    return true;
  }
  if (!TsExecuteAction(run, pNode, sRelPath, eErr, sErr)) {
    VelTrace(u"ExecuteDeletesLevel: t=%d err=%s\n", static_cast<int>(eErr), sErr.GetString());
    return false;
  }
  return true;
}

namespace {

bool IsFolderCreation(const CSyncPairAndAction& d) {
  const uint32_t a = d.GetEffAction();
  return d.IsFolderOnEitherSide() && IsCreation(d) &&
         (a == EA_COPY_LEFT_TO_RIGHT ? d.New(0).IsFolder() : d.New(1).IsFolder());
}

// A file moved out to a folder new on the side, made later in the pass: the folders it
// goes into are made first. One that is another folder's move waits for its turn.
bool MakeFoldersAbove(CExecRun& run, CPairNode* pNode, VelTErr& eErr, CVelString& sErr) {
  std::vector<CPairNode*> above;
  for (CPairNode* p = pNode->GetParent(); p && p->GetParent(); p = p->GetParent()) above.push_back(p);
  for (auto it = above.rbegin(); it != above.rend(); ++it) {
    CSyncPairAndAction& f = (*it)->GetData();
    if (f.m_bExcluded || f.m_bSkipOnce || f.m_nState == ESS_SYNCED_OK || !IsFolderCreation(f)) continue;
    if (!f.m_sMoveOtherPath.IsEmpty()) return true;
    if (!TsExecuteAction(run, *it, (*it)->GetRelPath(), eErr, sErr)) return false;
  }
  return true;
}

// The files moved out of the folder a move leaves, each on its own: made before the
// folder's move, while they still stand at the name they are moved from. sTo: where
// pFolder goes; a move to the same place below it is the folder's own, made by it. One
// to another name below sTop, where the moved folder goes, needs that folder there: it is
// made after the folder's move, from where the file then stands.
bool MoveOutFirst(CExecRun& run, CPairNode* pFolder, const CVelString& sTo, const CVelString& sTop, VelTErr& eErr,
                  CVelString& sErr) {
  for (CPairIter it(pFolder); it.HasCurrent(); it.Next()) {
    CPairNode* pChild = it.GetNode();
    CSyncPairAndAction& c = pChild->GetData();
    const CVelString sChildTo = sTo + u"/" + pChild->GetName();
    if (c.m_bExcluded || c.m_bSkipOnce || c.m_nState == ESS_SYNCED_OK) continue;
    if (c.IsFolderOnEitherSide()) {
      if (!MoveOutFirst(run, pChild, sChildTo, sTop, eErr, sErr)) return false;
      continue;
    }
    const CVelString& sOther = c.m_sMoveOtherPath;
    if (sOther.IsEmpty() || sOther[0] != u'>' || sOther.Mid(1) == sChildTo ||
        sOther.Mid(1, sTop.GetLength() + 1) == sTop + u"/")
      continue;
    CPairNode* pTo = MoveOtherEnd(run, c.m_sMoveOtherPath);
    if (pTo && !MakeFoldersAbove(run, pTo, eErr, sErr)) return false;
    if (!TsExecuteAction(run, pChild, pChild->GetRelPath(), eErr, sErr)) return false;
  }
  return true;
}

}  // namespace

bool TsExecuteCreateLevel(CExecRun& run, CPairNode* pNode, int& nFileOpersToRun, VelTErr& eErr, CVelString& sErr) {
  CSyncPairAndAction& d = pNode->GetData();
  const CVelString sRelPath = pNode->GetRelPath();
  const uint32_t a = d.GetEffAction();
  if (d.m_bExcluded || d.m_nState == ESS_SYNCED_OK || d.m_bSkipOnce || !pNode->GetParent()) {
    // walk the children
  } else if (a == EA_NAME_CASE_LEFT_TO_RIGHT || a == EA_NAME_CASE_RIGHT_TO_LEFT) {
    return TsExecuteAction(run, pNode, sRelPath, eErr, sErr);
  } else if (IsFolderCreation(d)) {
    if (d.m_sMoveOtherPath.IsEmpty() || d.m_sMoveOtherPath[0] == u'<') {
      CPairNode* pFrom = d.m_sMoveOtherPath.IsEmpty() ? nullptr : MoveOtherEnd(run, d.m_sMoveOtherPath);
      if (pFrom && !MoveOutFirst(run, pFrom, sRelPath, sRelPath, eErr, sErr)) return false;
      if (!TsExecuteAction(run, pNode, sRelPath, eErr, sErr)) {
        VelTrace(u"TsExecuteCreateLevel: t=%d err=%s\n", static_cast<int>(eErr), sErr.GetString());
        return false;
      }
    }
  } else if (!d.IsFolderOnEitherSide() && a != EA_NO_COPY) {
    ++nFileOpersToRun;
  }
  if (StopRequested(run, eErr, sErr)) return false;
  for (CPairIter it(pNode); it.HasCurrent(); it.Next())
    if (!TsExecuteCreateLevel(run, it.GetNode(), nFileOpersToRun, eErr, sErr)) return false;
  return true;
}

bool TsCompleteFolderSync(CExecRun& run, CPairNode* pNode, VelTErr& eErr, CVelString& sErr) {
  CSyncJob* pJob = run.pJob;
  CSyncPairAndAction& d = pNode->GetData();
  const CVelString sRelPath = pNode->GetRelPath();
  VelTrace(u"TsCompleteSyncLevel: sRelPathFolder=%s\n", sRelPath.GetString());
  if (!pNode->GetParent() || d.m_bExcluded) return true;
  if (d.m_bPendingDelete) {
    d.m_bPendingDelete = false;
    if (StopRequested(run, eErr, sErr)) return false;
    if (!TsExecuteAction(run, pNode, sRelPath, eErr, sErr)) {
      VelTrace(u"TsCompleteSyncLevel: err=%s\n", sErr.GetString());
      return false;
    }
  }
  const CJobOptions& opt = pJob->Opt();
  const bool bOneWay = opt.m_eJobDirection == 1 || opt.m_eJobDirection == 2;
  const bool bFolders = d.New(0).IsLive() && d.New(1).IsLive() && d.New(0).IsFolder() && d.New(1).IsFolder();
  if (!bOneWay || !bFolders) return true;
  const int nSrc = opt.m_eJobDirection == 1 ? 0 : 1;
  TsFileSys* pSrc = run.Fs(nSrc);
  TsFileSys* pDst = run.Fs(1 - nSrc);
  const CVelString sSrc = TsGetItemPathFs(pNode, nSrc);
  const CVelString sDst = TsGetItemPathFs(pNode, 1 - nSrc);
  VelTErr eOwn;
  CVelString sOwn;
  if (opt.m_bMoveMode_DeleteSourceAfterCopy) {
    if (!opt.m_bMoveMode_DeleteEmptyFolders) return true;
    CVelList<TsFileInfo> list;
    if (pSrc->ListDir(sSrc, list, eOwn, sOwn) && list.IsEmpty()) {
      if (pSrc->DeleteFolder(sSrc, eOwn, sOwn))
        pJob->fwLog(2, 11846, u"Deleted source folder " + pSrc->GetResolvedURL(sSrc) + u"\n");
      else
        pJob->fwLog(1, 11840, u"Deleting source folder: " + pSrc->GetResolvedURL(sSrc) + u": " + sOwn + u"\n");
    }
    return true;
  }
  bool bModified = false;
  for (CPairIter it(pNode); !bModified && it.HasCurrent(); it.Next()) bModified = it.GetItem()->m_bModifiedParent;
  if (!bModified || !pDst->GetBool(kTsPropFolderTimes)) return true;
  pJob->fwLog(3, 11869, u"Close Modified Folder (mod-time, acl): " + sRelPath + u"\n");
  int64_t tMod = 0, tCre = 0;
  if (pSrc->GetFolderModTime(sSrc, tMod, tCre, eOwn, sOwn) && !pDst->SetFolderModTime(sDst, tMod, tCre, eOwn, sOwn))
    pJob->fwLog(1, 11880, u"ERROR: Cannot set folder mod time: " + sOwn + u"\n");
  const uint32_t nAttr = d.New(nSrc).m_nAttributes;
  if (pDst->GetBool(kTsPropSetAttributes) && nAttr != 0xFFFFFFFFu && (nAttr & 0x07) != 0 &&
      !pDst->SetAttributes(sDst, nAttr, eOwn, sOwn)) {
    CVelString sLine;
    sLine.Format(u"ERROR: Cannot set folder attrs: %s: %s\n", sRelPath.GetString(), sOwn.GetString());
    pJob->fwLog(1, 11895, sLine);
  }
  return true;
}

namespace {

bool IsOtherMoveEnd(const CSyncPairAndAction& d) {
  return !d.m_sMoveOtherPath.IsEmpty() && d.m_sMoveOtherPath[0] == u'<';
}

// Whether TsExecuteNode would hand the item to a worker.
bool GoesToWorker(const CExecRun& run, const CPairNode* pNode) {
  const CSyncPairAndAction& d = pNode->GetData();
  return run.pWorkers && pNode->GetParent() && !d.m_bExcluded && !d.m_bSkipOnce && d.m_nState != ESS_SYNCED_OK &&
         !d.IsFolderOnEitherSide() && !IsOtherMoveEnd(d) && ForWorker(d);
}

}  // namespace

bool TsExecuteNode(CExecRun& run, CPairNode* pNode, VelTErr& eErr, CVelString& sErr) {
  CSyncPairAndAction& d = pNode->GetData();
  const CVelString sRelPath = pNode->GetRelPath();
  if (d.m_bExcluded || d.m_bSkipOnce) return true;
  bool ok = true;
  if (d.m_nState == ESS_SYNCED_OK || !pNode->GetParent()) {
    VelTrace(u"TsExecuteNode: already synced %s\n", sRelPath.GetString());
  } else if (d.IsFolderOnEitherSide()) {
    // Finished after its content.
    d.m_bPendingDelete = true;
  } else if (IsOtherMoveEnd(d)) {
    VelTrace(u"TsExecuteNode: skip the other move %s\n", sRelPath.GetString());
  } else if (GoesToWorker(run, pNode)) {
    ok = run.pWorkers->Hand(pNode, sRelPath, eErr, sErr);
  } else {
    ok = TsExecuteAction(run, pNode, sRelPath, eErr, sErr);
  }
  if (ok && pNode->IsTreeFolder()) {
    // The folder's files go to the workers in runs, each run to one worker.
    CExecItemRun files;
    for (CPairIter it(pNode); ok && it.HasCurrent(); it.Next()) {
      CPairNode* pChild = it.GetNode();
      if (!GoesToWorker(run, pChild)) {
        ok = TsExecuteNode(run, pChild, eErr, sErr);
        continue;
      }
      const CSyncPairAndAction& c = pChild->GetData();
      files.Add(pChild, pChild->GetRelPath(), std::max(c.New(0).m_Size.GetValue(), c.New(1).m_Size.GetValue()));
      if (files.IsFull()) ok = run.pWorkers->Hand(files, eErr, sErr);
    }
    if (ok) ok = run.pWorkers ? run.pWorkers->Hand(files, eErr, sErr) : true;
    // With workers a folder's files may still be in transfer: the post pass completes it.
    if (ok && !run.pWorkers) ok = TsCompleteFolderSync(run, pNode, eErr, sErr);
  }
  if (!ok) VelTrace(u"TsExecuteLevel: err=%s\n", sErr.GetString());
  return ok;
}

bool TsExecuteFinalizerLevel(CExecRun& run, CPairNode* pNode, bool bCompleteFolders, VelTErr& eErr, CVelString& sErr) {
  if (!pNode->IsTreeFolder()) return true;
  bool ok = true;
  for (CPairIter it(pNode); ok && it.HasCurrent(); it.Next())
    ok = TsExecuteFinalizerLevel(run, it.GetNode(), bCompleteFolders, eErr, sErr);
  if (ok && bCompleteFolders && !pNode->GetData().m_bSkipOnce) ok = TsCompleteFolderSync(run, pNode, eErr, sErr);
  VelTErr eSave;
  CVelString sSave;
  if (!TsSaveStuffOnSyncLevel(run, pNode, eSave, sSave)) {
    eErr = eSave;
    sErr = sSave;
    return false;
  }
  return ok;
}

bool TsSaveStateFileInFolder(CExecRun& run, CPairNode* pNode, int nSide, VelTErr& eErr, CVelString& sErr) {
  CSyncJob* pJob = run.pJob;
  TsFileSys* pFs = run.Fs(nSide);
  const CVelString sFolder = TsGetItemPathFs(pNode, nSide);
  CVelString sStateFolder = sFolder + u"/";
  sStateFolder += kStateFolderName;
  const CVelString sFinal = sStateFolder + u"/" + kStateFileName;
  const bool bReadOnly = pJob->IsReadOnlySide(nSide);
  auto record = [&] { RecordStateFileInfo(pJob, pFs, nSide, sFolder, sFinal); };
  if (!bReadOnly && pFs->GetBool(kTsPropLocal)) {
    if (!TsCreateFolderPathInFS(pFs, sStateFolder, false, eErr, sErr)) return false;
    if (run.pStateCommits) {
      // Recorded once it is in place, with the post pass's other state files.
      return WriteStateFileLocal(pFs->GetResolvedURL(sFinal), pNode, nSide, sErr, run.pStateCommits,
                                 [pJob, pFs, nSide, sFolder, sFinal](bool bOk, const CVelString& sSaveErr) {
                                   if (bOk)
                                     RecordStateFileInfo(pJob, pFs, nSide, sFolder, sFinal);
                                   else
                                     LogStateSaveError(pJob, sFolder, sSaveErr);
                                 });
    }
    if (!WriteStateFileLocal(pFs->GetResolvedURL(sFinal), pNode, nSide, sErr)) return false;
    record();
    return true;
  }
  // A read-only side keeps its state only in its mirror folder; a remote side gets the
  // mirror copy uploaded, and keeps it (with what the remote state file was before) until
  // the upload is through, so a failed upload still leaves the newer state to the next run.
  CVelString sMirror;
  if (!TsGetMirrorStateFolderPath(false, pFs->GetResolvedURL(sFolder), false, sMirror, eErr, sErr)) return false;
  if (!TsCreateFolderPath(sMirror, false, eErr, sErr)) {
    sErr = u"creating mirror folder: " + sErr;
    return false;
  }
  const CVelString sMirrorFile = sMirror + u"/" + kStateFileName;
  // A read-only side's mirror copy is its state file; another side's is uploaded at once.
  if (bReadOnly && run.pStateCommits) {
    if (WriteStateFileLocal(sMirrorFile, pNode, nSide, sErr, run.pStateCommits,
                            [pJob, sFolder](bool bOk, const CVelString& sSaveErr) {
                              if (!bOk) LogStateSaveError(pJob, sFolder, u"writing mirror file: " + sSaveErr);
                            }))
      return true;
    eErr = VelTErr_General;
    sErr = u"writing mirror file: " + sErr;
    return false;
  }
  if (!WriteStateFileLocal(sMirrorFile, pNode, nSide, sErr)) {
    eErr = VelTErr_General;
    sErr = u"writing mirror file: " + sErr;
    return false;
  }
  if (bReadOnly) return true;
  const CVelString sInfoFile = TsStateInfoPath(sMirrorFile);
  const auto it = pJob->StateFileInfo(nSide).find(sFolder);
  const TsFileInfo before = it == pJob->StateFileInfo(nSide).end() ? TsFileInfo() : it->second;
  if (!TsWriteFileFromString(sInfoFile, RfUnicodeToUtf8(before.Dump()), eErr, sErr)) {
    sErr = u"cannot write state file info: " + sErr;
    return false;
  }
  if (!TsTempFolderReady(run, nSide, sStateFolder, eErr, sErr)) return false;
  TsFileToRead src(sMirrorFile);
  if (!TsUseTempDestFile(run.pJob, nSide)) {
    // A side that writes directly (the cloud drive cannot move its state items) replaces
    // the file in one upload.
    if (!pFs->UploadFile(src, sFinal, eErr, sErr)) {
      sErr = u"Cannot upload state file: " + sErr;
      return false;
    }
  } else {
    const CVelString sUpload = sFinal + u".tsi";
    if (!pFs->UploadFile(src, sUpload, eErr, sErr)) {
      sErr = u"Cannot upload state file: " + sErr;
      return false;
    }
    if (!pFs->MoveFile(sUpload, sFinal, eErr, sErr)) return false;
  }
  TsDeleteFileDontCare(sMirrorFile);
  TsDeleteFileDontCare(sInfoFile);
  record();
  return true;
}

bool TsSaveStuffOnSyncLevel(CExecRun& run, CPairNode* pNode, VelTErr& eErr, CVelString& sErr) {
  CSyncJob* pJob = run.pJob;
  CSyncPairAndAction& d = pNode->GetData();
  for (int nSide = 0; nSide < 2; ++nSide) {
    if (!d.m_bEmbeddedStateHere[nSide] || !run.Fs(nSide)) continue;
    const CVelString sPath = TsGetItemPathFs(pNode, nSide);
    VelTrace(u"TsSaveStuffOnSyncLevel: nSide=%d path=%s\n", nSide, sPath.GetString());
    if (!run.Fs(nSide)->IsConnected() && !TsConnectAndSetRoot(pJob, nSide, true, eErr, sErr)) {
      sErr = u"Cannot reconnect on closing: " + sErr;
      return false;
    }
    VelTErr eSave;
    CVelString sSave;
    if (!TsSaveStateFileInFolder(run, pNode, nSide, eSave, sSave)) LogStateSaveError(pJob, sPath, sSave);
  }
  return true;
}

namespace {

// Points the job's sides at the run's progress object for the run and back.
class ExecProgressScope {
 public:
  ExecProgressScope(CSyncJob* pJob, CbExecProgress* pProgress) : m_pJob(pJob) {
    for (int n = 0; n < 2; ++n)
      if (TsFileSys* pFs = pJob->GetFs(n)) m_pOld[n] = pFs->SetProgress(pProgress);
  }
  ~ExecProgressScope() {
    for (int n = 0; n < 2; ++n)
      if (TsFileSys* pFs = m_pJob->GetFs(n)) pFs->SetProgress(m_pOld[n] ? m_pOld[n] : m_pJob->GetProgress());
  }
  ExecProgressScope(const ExecProgressScope&) = delete;
  ExecProgressScope& operator=(const ExecProgressScope&) = delete;

 private:
  CSyncJob* m_pJob;
  ICopyProgress* m_pOld[2] = {nullptr, nullptr};
};

// The sides' drivers keep the folders they last worked in open while it lives.
class FolderHold {
 public:
  explicit FolderHold(CExecRun& run) : m_run(run) { Hold(true); }
  ~FolderHold() { Hold(false); }
  FolderHold(const FolderHold&) = delete;
  FolderHold& operator=(const FolderHold&) = delete;

 private:
  void Hold(bool b) {
    for (int nSide = 0; nSide < 2; ++nSide)
      if (TsFileSys* pFs = m_run.Fs(nSide)) pFs->HoldFolders(b);
  }
  CExecRun& m_run;
};

int WorkerCount(CSyncJob* pJob, int nFileOpersToRun) {
  const CJobOptions& opt = pJob->Opt();
  if (!opt.m_bSetSyncWorkerThreads || opt.m_nSyncWorkerThreads < 2) return 0;
  int n = opt.m_nSyncWorkerThreads > 64 ? 64 : opt.m_nSyncWorkerThreads;
  if (nFileOpersToRun < n) {
    n = nFileOpersToRun;
    CVelString sLine;
    sLine.Format(u"Start only %d threads, limited by tasks to run\n", n);
    pJob->fwLog(2, 11006, sLine);
  }
  VelTrace(u"TsExecuteAll: === START %d worker threads ===\n", n);
  return n;
}

}  // namespace

bool TsExecuteAll(CSyncJob* pJob, VelTErr& eErr, CVelString& sErr) {
  CExecShared shared;
  return TsExecuteAll(pJob, shared, eErr, sErr);
}

bool TsExecuteAll(CSyncJob* pJob, CExecShared& shared, VelTErr& eErr, CVelString& sErr) {
  CExecRun run(pJob, shared);
  // Where the temporaries and the state file go: the analysis found or made it.
  for (int i = 0; i < 2; ++i)
    if (pJob->m_bStateFolderReady[i]) run.shared.createdTempFolders[i].insert(u"/_tsdata_");
  CProgressLog progressLog(pJob);
  run.shared.pProgressLog = &progressLog;
  struct LogDetach {
    CExecShared& shared;
    ~LogDetach() { shared.pProgressLog = nullptr; }
  } logDetach{run.shared};
  run.shared.limiter[0].SetLimit(static_cast<int64_t>(pJob->Opt().m_nSpeedLimit) * 1024);
  run.shared.limiter[1].SetLimit(static_cast<int64_t>(pJob->Opt().m_nUpSpeedLimit) * 1024);
  CbExecProgress progress(pJob, run.shared);
  progress.RefreshLimits();
  run.pExecProgress = &progress;
  ExecProgressScope progressScope(pJob, &progress);
  CPairNode* pRoot = &pJob->GetTreeRead();
  uint64_t nPlannedBytes = 0;
  uint32_t nOperations = 0;
  TsDoCountBytesOpers(pRoot, nPlannedBytes, nOperations);
  {
    std::lock_guard<std::mutex> lock(run.shared.progressLock);
    run.shared.runProgress.Start(static_cast<int64_t>(nPlannedBytes), run.shared.clock());
  }
  // The names the passes write are made durable once per folder, before the state files
  // that record them are written.
  auto syncBatch = std::make_unique<TsFolderSyncBatch>();
  VelTrace(u"TsExecuteAll: 1. DELETE ITEMS pass\n");
  if (!ExecuteDeletesLevel(run, pRoot, eErr, sErr)) return false;
  VelTrace(u"TsExecuteAll: 2. CREATE and RENAME FOLDERS and CASE RENAMES pass\n");
  int nFileOpersToRun = 0;
  if (!TsExecuteCreateLevel(run, pRoot, nFileOpersToRun, eErr, sErr)) return false;
  VelTrace(u"TsExecuteAll: nFileOpersToRun=%d\n", nFileOpersToRun);
  const int nWorkers = WorkerCount(pJob, nFileOpersToRun);
  std::unique_ptr<CExecWorkers> workers;
  run.shared.bWorkersRunning = nWorkers > 0;
  if (nWorkers > 0) workers = std::make_unique<CExecWorkers>(run, nWorkers);
  run.pWorkers = workers.get();
  VelTrace(u"TsExecuteAll: 3. MAIN pass\n");
  bool bMain = TsExecuteNode(run, pRoot, eErr, sErr);
  if (workers) {
    VelTrace(u"TsExecuteAll: STOP all workers and wait for threads to FINISH\n");
    VelTErr eWorker;
    CVelString sWorker;
    if (!workers->StopAll(eWorker, sWorker) && bMain) {
      bMain = false;
      eErr = eWorker;
      sErr = sWorker;
    }
    workers->HandOverSyncs(*syncBatch);
    run.pWorkers = nullptr;
  }
  run.shared.bWorkersRunning = false;
  // Nothing the passes wrote is recorded until it is on the disk: it is made durable by
  // the state files' first sync, before any of them takes its name. The post pass writes
  // without the batch, each of its own writes durable before its rename.
  TsFolderSyncBatch::CUnsynced written = syncBatch->Release();
  syncBatch.reset();
  CbJobProgress* pProgress = pJob->GetProgress();
  if (pProgress) pProgress->SetIgnoreStop(true);
  progress.SetIgnoreStop(true);
  VelTrace(u"TsExecuteAll: 4. POST pass\n");
  VelTErr ePost;
  CVelString sPost;
  bool bPost;
  {
    // The folders' state files reach the disk together, each whole before its name leads
    // to it: one sync per file system for all, not two per file.
    TsDeferredCommits stateCommits;
    stateCommits.SyncFirst(std::move(written));
    run.pStateCommits = &stateCommits;
    // The pass goes through the tree folder by folder, on this thread alone now.
    FolderHold hold(run);
    bPost = TsExecuteFinalizerLevel(run, pRoot, workers != nullptr, ePost, sPost);
    run.pStateCommits = nullptr;
    CVelString sSyncErr;
    bool bWrittenLost = false;
    if (!stateCommits.Flush(&sSyncErr, &bWrittenLost) && bWrittenLost && bMain) {
      bMain = false;
      eErr = VelTErr_General;
      sErr = sSyncErr;
    }
  }
  if (pJob->Opt().m_bCleanupPrevVersion) {
    for (int nSide = 0; nSide < 2; ++nSide) {
      if (pJob->IsReadOnlySide(nSide) || !run.Fs(nSide) || !run.Fs(nSide)->IsConnected()) continue;
      VelTErr eClean;
      CVelString sClean;
      if (!TsCleanupBackupFolder(run, nSide, pJob->Opt().m_nSaveDays_PrevVersion, eClean, sClean))
        pJob->fwLog(1, 12012, u"Cleaning up saved files: " + sClean + u"\n");
    }
  }
  progress.SetIgnoreStop(false);
  if (pProgress) pProgress->SetIgnoreStop(false);
  // The state files now hold what the log held.
  if (bPost) progressLog.Remove();
  if (!bMain) {
    VelTrace(u"TsExecuteAll: Term Sync Err=%s\n", sErr.GetString());
    return false;
  }
  if (!bPost) {
    eErr = ePost;
    sErr = sPost;
    return false;
  }
  return true;
}

}  // namespace ts
