#include "engine/base/VelAssert.h"
#include "engine/base/VelLocalize.h"
#include "engine/base/VelTrace.h"
#include "engine/fs/TsFileSys.h"
#include "engine/synclib/Analysis.h"
#include "engine/synclib/Generations.h"
#include "engine/synclib/SyncJob.h"

namespace ts {

namespace {

template <typename F>
void PreOrder(CPairNode* pNode, F&& f) {
  for (CPairIter it(pNode); it.HasCurrent(); it.Next()) {
    f(it.GetNode());
    PreOrder(it.GetNode(), f);
  }
}

void Log(CSyncJob* pJob, int nLevel, int nId, const CVelString& sPath, const CVelString& sText) {
  pJob->fwLog(nLevel, nId, sPath + u": " + sText + u"\n");
}

bool LiveOn(const CSyncPairAndAction& d, int nSide) { return d.New(nSide).IsLive(); }

// The side a directional copy takes its item from; -1 for any other action.
int CopySource(uint32_t a) { return a == EA_COPY_LEFT_TO_RIGHT ? 0 : a == EA_COPY_RIGHT_TO_LEFT ? 1 : -1; }

// Above 0 when a's accurate time is the later one, below 0 when b's; within one second the
// sub-second parts decide where both sides know them.
int32_t NewerSide(const CFileState& a, const CFileState& b) {
  const int32_t diff = TsTimeDiff(a.m_ModTime_Accu, b.m_ModTime_Accu);
  const uint32_t nA = a.AccuNs(), nB = b.AccuNs();
  if (diff != 0 || nA == kTsNsUnknown || nB == kTsNsUnknown || nA == nB) return diff;
  return nA > nB ? 1 : -1;
}

// A side's item as the newer rule weighs it. A folder on a side that keeps no time of its
// own for it (S3's folders are only their keys' prefix) takes the time the newest of what
// it holds was written there, as a folder's time on a disk moves when an entry comes in:
// one folder weighs alike on every hub.
CFileState TimeForRule(CPairNode* pNode, int nSide) {
  CFileState st = pNode->GetData().New(nSide);
  if (!st.IsFolder() || !st.m_ModTime_Accu.IsUnset()) return st;
  st.m_nModTimeNs = kTsNsUnknown;
  PreOrder(pNode, [&](CPairNode* pInside) {
    const CFileState& c = pInside->GetData().New(nSide);
    if (c.IsLive() && st.m_ModTime_Accu < c.m_ModTime_File) st.m_ModTime_Accu = c.m_ModTime_File;
  });
  return st;
}

void CollectLeftRight(CPairNode* pNode, bool bRounding, CTimeShiftCounters& counters, uint32_t& nFiles) {
  for (CPairIter it(pNode); it.HasCurrent(); it.Next()) CollectLeftRight(it.GetNode(), bRounding, counters, nFiles);
  if (!pNode->GetParent()) return;
  CSyncPairAndAction& d = pNode->GetData();
  for (int k = 0; k < 4; ++k) TsSetShiftSlot(d, k, 0);
  const CFileState &l = d.New(0), &r = d.New(1);
  if (!l.IsLive() || !r.IsLive() || !(l.m_Size == r.m_Size)) return;
  ++nFiles;
  if (d.m_bExcluded || l.IsFolder() || r.IsFolder()) return;
  if (d.m_nSysAction != EA_COPY_LEFT_TO_RIGHT && d.m_nSysAction != EA_COPY_RIGHT_TO_LEFT) return;
  CheckForTimeShifts(pNode, u"Left-Right", l.m_ModTime_Accu, r.m_ModTime_Accu, bRounding, d, counters);
}

// The two contents are known to agree: equal digests, or the copy's source changed
// nothing since the last sync but its time by whole hours on a side whose times can shift
// (on a precise side such a move is an edit).
bool ContentsAgree(CPairNode* pNode, CSyncJob* pJob) {
  const int nContent = TsCompareContentCheaply(pNode, pJob);
  if (nContent != 0) return nContent > 0;
  const CSyncPairAndAction& d = pNode->GetData();
  const int nSrc = d.m_nSysAction == EA_COPY_LEFT_TO_RIGHT ? 0 : 1;
  const CFileState &n = d.New(nSrc), &o = d.Old(nSrc);
  int nHours = 0;
  return o.IsLive() && !o.IsFolder() && o.m_Size == n.m_Size &&
         (TsTimesNearlyEqual(n.m_ModTime_Accu, o.m_ModTime_Accu) ||
          (TsTimesCanShift(pJob, nSrc) && TsIsWholeHourDiff(n.m_ModTime_File, o.m_ModTime_File, nHours)));
}

void SetTimeShiftLeftRight(CPairNode* pNode, CSyncJob* pJob, const CTimeShiftCounters& counters) {
  for (CPairIter it(pNode); it.HasCurrent(); it.Next()) SetTimeShiftLeftRight(it.GetNode(), pJob, counters);
  if (!pNode->GetParent()) return;
  CSyncPairAndAction& d = pNode->GetData();
  if (TsConfirmedShift(d, counters) == 0) return;
  const CVelString sPath = pNode->GetRelPath();
  if (!ContentsAgree(pNode, pJob)) {
    pJob->fwLog(3, 8050, u"Left-Right time shift, but the contents may differ: keep the copy: " + sPath + u"\n");
    return;
  }
  if (d.New(0).GetTimeShiftCode() != 0) {
    d.m_nSysAction = EA_COPY_TIME_RIGHT_TO_LEFT;
    pJob->fwLog(3, 8023, u"Copy time RtoL (L:OldNew + L-R): " + sPath + u"\n");
  } else if (d.New(1).GetTimeShiftCode() != 0) {
    d.m_nSysAction = EA_COPY_TIME_LEFT_TO_RIGHT;
    pJob->fwLog(3, 8029, u"Copy time LtoR (R:OldNew + L-R): " + sPath + u"\n");
  } else if (d.New(0).m_ModTime_Accu >= d.New(1).m_ModTime_Accu) {
    d.m_nSysAction = EA_COPY_TIME_LEFT_TO_RIGHT;
    pJob->fwLog(3, 8041, u"Change Copy File LtoR into Copy Time LtoR based on time: " + sPath + u"\n");
  } else {
    d.m_nSysAction = EA_COPY_TIME_RIGHT_TO_LEFT;
    pJob->fwLog(3, 8046, u"Change Copy File RtoL into Copy Time RtoL based on time: " + sPath + u"\n");
  }
  TsResetNewGeneration(d);
}

void LeftRightTimeShifts(CPairNode* pRoot, CSyncJob* pJob) {
  bool bRounding = false;
  for (int s = 0; s < 2; ++s)
    if (TsFileSys* pFs = pJob->GetFs(s)) bRounding = bRounding || pFs->GetBool(kTsPropRoundsTimes);
  CTimeShiftCounters counters;
  uint32_t nFiles = 0;
  CollectLeftRight(pRoot, bRounding, counters, nFiles);
  uint32_t nThreshold = nFiles == 0 ? 1 : (nFiles - 1) / 4 + 1;
  if (nThreshold < 3) nThreshold = 3;
  bool bAny = false;
  for (auto& [code, count] : counters) {
    const int nHours = code >> 2;
    CVelString s;
    if (nHours >= 24 || nHours <= -24) {
      s.Format(u"Left-Right Time Shift of %d hours at %d files: drop because too many hours\n", nHours,
               static_cast<int>(count));
      pJob->fwLog(3, 7826, s);
      count = 0;
    } else if (count < nThreshold) {
      s.Format(u"Left-Right Time Shift of %d hours at %d files: drop because not enough files\n", nHours,
               static_cast<int>(count));
      pJob->fwLog(3, 7830, s);
      count = 0;
    } else {
      CVelString h, k, n;
      h.Format(u"%d", nHours);
      k.Format(u"%d", code & 3);
      n.Format(u"%d", static_cast<int>(count));
      pJob->fwLog(2, 7835, VelLoadString3(10635, h, k, n) + u"\n");
      bAny = true;
    }
  }
  if (bAny) SetTimeShiftLeftRight(pRoot, pJob, counters);
}

// The two histories joined run past the loser's own: whoever holds the loser's bytes with
// that history takes the winner's as newer. Not so where the two read as one (runs in one
// second stamp two partners' saves alike) or the loser's last stamp is the later: there
// the loser's holders and the winner's would read the same history and differing bytes,
// each side winning where it stands left or right, for good. A deletion holds no bytes,
// and never wins against an edit; but a folder kept against it for what it holds must be
// newer than the deletion, or the deleters' next runs delete it again.
bool JoinedHistoryPassesLoser(const CSyncPairAndAction& d, int nWinningSide) {
  const CGenList& loser = d.m_gens[1 - nWinningSide];
  uint8_t nNone[2] = {0, 0};
  int nBad = 0;
  if (loser.IsEmpty()) return true;
  if (!LiveOn(d, 1 - nWinningSide))
    return !d.New(nWinningSide).IsFolder() ||
           CompareGenerations(d.m_gens[nWinningSide], loser, nNone[0], nNone[1], false, nBad) == 1;
  CGenList joined[2] = {d.m_gens[0], d.m_gens[1]};
  MergeGenerations(joined[0], joined[1], nNone[0], nNone[1], -1, 0);
  return CompareGenerations(joined[0], loser, nNone[0], nNone[1], false, nBad) == 1;
}

}  // namespace

int32_t TsNewerByRule(CPairNode* pNode) { return NewerSide(TimeForRule(pNode, 0), TimeForRule(pNode, 1)); }

void TsResolveConflictNode(CSyncPairAndAction& d, int nWinningSide, bool bUserAction, CSyncJob* pJob,
                           const CVelString& sMessage) {
  VEL_ASSERT_MSG(nWinningSide == 0 || nWinningSide == 1, "nWinningSide", "post-analysis");
  (bUserAction ? d.m_nUserAction : d.m_nSysAction) = nWinningSide == 0 ? EA_COPY_LEFT_TO_RIGHT : EA_COPY_RIGHT_TO_LEFT;
  // Bytes the winner had before are held elsewhere with its history as it stands: a
  // generation added here alone would make every other holder's next change a conflict,
  // unless without one the loser's holders would not follow. New bytes get their
  // generation after both histories (at execution).
  if (d.m_bChangedSinceSync[nWinningSide] || !JoinedHistoryPassesLoser(d, nWinningSide))
    TsForceNewGeneration(d, nWinningSide);
  else
    TsResetNewGeneration(d);
  d.m_bConflictResolved = true;
  if (!sMessage.IsEmpty()) pJob->fwLog(3, 8454, sMessage + u"\n");
}

void TsDoOneWayForcedVerified(CPairNode* pRoot, CSyncJob* pJob, int nDirection, bool bVerified) {
  const bool bLR = nDirection == 1;
  const int nSrc = bLR ? 0 : 1;
  PreOrder(pRoot, [&](CPairNode* pNode) {
    CSyncPairAndAction& d = pNode->GetData();
    const uint32_t eff = d.GetEffAction();
    auto force = [&](uint32_t a) {
      d.m_nSysAction = a;
      TsForceNewGeneration(d, nSrc);
    };
    if (eff == EA_CONFLICT) {
      TsResolveConflictNode(d, nSrc, false, pJob, CVelString());
      d.m_bConflictResolved = false;
    } else if (eff == (bLR ? EA_COPY_RIGHT_TO_LEFT : EA_COPY_LEFT_TO_RIGHT)) {
      if (!bVerified) {
        force(bLR ? EA_COPY_LEFT_TO_RIGHT : EA_COPY_RIGHT_TO_LEFT);
      } else {
        d.m_nSysAction = EA_CONFLICT;
        TsResetNewGeneration(d);
        d.m_sReason = VelLoadString(bLR ? 10588 : 10589);
        Log(pJob, 2, bLR ? 8076 : 8092, pNode->GetRelPath(), d.m_sReason);
      }
    } else if (eff == (bLR ? EA_NAME_CASE_RIGHT_TO_LEFT : EA_NAME_CASE_LEFT_TO_RIGHT)) {
      force(bLR ? EA_NAME_CASE_LEFT_TO_RIGHT : EA_NAME_CASE_RIGHT_TO_LEFT);
    } else if (eff == (bLR ? EA_COPY_TIME_RIGHT_TO_LEFT : EA_COPY_TIME_LEFT_TO_RIGHT)) {
      force(bLR ? EA_COPY_TIME_LEFT_TO_RIGHT : EA_COPY_TIME_RIGHT_TO_LEFT);
    } else if (eff == (bLR ? EA_COPY_STATE_RIGHT_TO_LEFT : EA_COPY_STATE_LEFT_TO_RIGHT)) {
      force(bLR ? EA_COPY_STATE_LEFT_TO_RIGHT : EA_COPY_STATE_RIGHT_TO_LEFT);
    }
  });
}

void TsDoNotPropagateDeletions(CPairNode* pNode, CSyncJob* pJob, int& nCount) {
  for (CPairIter it(pNode); it.HasCurrent(); it.Next()) {
    CPairNode* p = it.GetNode();
    CSyncPairAndAction& d = p->GetData();
    if (d.m_bExcluded) continue;
    if (d.IsDeleteByCopy()) {
      VelTrace(u"CDoNotPropagateDels::DELETE to excluded: %s\n", p->GetRelPath().GetString());
      d.m_nSysAction = EA_NO_COPY;
      d.m_bExcluded = true;
      d.m_sReason = VelLoadString(10519);
      ++nCount;
      TsExcludeChildren(p, true);
      continue;
    }
    TsDoNotPropagateDeletions(p, pJob, nCount);
  }
}

// Something below the folder is still there on the side once the run is through: kept
// there by the run, or sent on from it.
bool KeepsSomethingInside(CPairNode* pNode, int nSide) {
  for (CPairIter it(pNode); it.HasCurrent(); it.Next()) {
    const CSyncPairAndAction& c = it.GetNode()->GetData();
    if (!c.m_bExcluded && c.IsLiveAfter(nSide)) return true;
    if (KeepsSomethingInside(it.GetNode(), nSide)) return true;
  }
  return false;
}

// A file that took a folder's name on one side, where the other side changed what the
// folder holds: copied over the folder it would take the change away (or leave it to be
// sent beneath a file), so the two stand as a file against a folder, for the rule.
void TsFileAgainstChangedFolder(CPairNode* pRoot, CSyncJob* pJob) {
  if (pJob->Opt().IsOneWayDirection()) return;
  PreOrder(pRoot, [&](CPairNode* pNode) {
    CSyncPairAndAction& d = pNode->GetData();
    if (d.m_bExcluded || d.m_nUserAction != EA_USESYSTEM || !LiveOn(d, 0) || !LiveOn(d, 1)) return;
    const int nFile = CopySource(d.GetEffAction()), nFolder = 1 - nFile;
    if (nFile < 0 || !d.New(nFolder).IsFolder() || d.New(1 - nFolder).IsFolder() ||
        !KeepsSomethingInside(pNode, nFolder))
      return;
    d.m_nSysAction = EA_CONFLICT;
    TsResetNewGeneration(d);
    d.m_sReason = nFolder == 0 ? u"A file on Right stands against Folder changed inside on Left"
                               : u"A file on Left stands against Folder changed inside on Right";
    Log(pJob, 2, 8318, pNode->GetRelPath(), d.m_sReason);
  });
}

// A folder on both sides whose names differ in letter case only: its copy takes the name
// across, not what it holds, and a change inside goes its own way.
bool OnlyItsNameCaseCopies(const CPairNode* pFolder) {
  const CSyncPairAndAction& p = pFolder->GetData();
  return LiveOn(p, 0) && LiveOn(p, 1) && p.New(0).IsFolder() && p.New(1).IsFolder() &&
         !TsComposeAlike(GetItemNameFs(pFolder, 0), GetItemNameFs(pFolder, 1));
}

void TsDetectVerticalConflicts(CPairNode* pRoot, CSyncJob* pJob) {
  PreOrder(pRoot, [&](CPairNode* pNode) {
    CPairNode* pParent = pNode->GetParent();
    if (!pParent || !pParent->GetParent()) return;
    CSyncPairAndAction& c = pNode->GetData();
    CSyncPairAndAction& p = pParent->GetData();
    // Where its folder goes, the edit goes too.
    if (c.m_bExcluded || TsWaitsForFolderMove(pJob, pNode)) return;
    const uint32_t pe = p.GetEffAction(), ce = c.GetEffAction();
    const bool bParentFolder = p.IsFolderOnEitherSide() && !OnlyItsNameCaseCopies(pParent);
    const char16_t* szC = nullptr;
    const char16_t* szP = nullptr;
    int nId = 0;
    if (LiveOn(p, 0) && p.IsDeletedAfter(0) && c.IsLiveAfter(0)) {
      szC = szP =
          u"Sync will delete Folder %s on Left because it is deleted on Right, File %s changed on Left (Vertical "
          u"Conflict)";
      nId = 8245;
    } else if (LiveOn(p, 1) && p.IsDeletedAfter(1) && c.IsLiveAfter(1)) {
      szC = szP =
          u"Sync will delete Folder %s on Right because it is deleted on Left, File %s changed on Right (Vertical "
          u"Conflict)";
      nId = 8256;
    } else if (bParentFolder && pe == EA_COPY_LEFT_TO_RIGHT &&
               (ce == EA_COPY_RIGHT_TO_LEFT || ce == EA_COPY_TIME_RIGHT_TO_LEFT)) {
      szC =
          u"Sync will Copy Folder %s from Left to Right, yet its child file %s will Copy from Right to Left (Vertical "
          u"Conflict)";
      szP = u"Sync will Copy Folder %s from Left to Right, File %s is copied Right to Left (Vertical Conflict)";
      nId = 8269;
    } else if (bParentFolder && pe == EA_COPY_RIGHT_TO_LEFT &&
               (ce == EA_COPY_LEFT_TO_RIGHT || ce == EA_COPY_TIME_LEFT_TO_RIGHT)) {
      szC = szP =
          u"Sync will Copy Folder %s from Right to Left, yet its child file %s will Copy from Left to Right (Vertical "
          u"Conflict)";
      nId = 8282;
    } else {
      return;
    }
    const CVelString sP = pParent->GetRelPath(), sC = pNode->GetRelPath();
    c.m_nSysAction = p.m_nSysAction = EA_CONFLICT;
    TsResetNewGeneration(c);
    TsResetNewGeneration(p);
    c.m_sReason.Format(szC, sP.GetString(), sC.GetString());
    p.m_sReason.Format(szP, sP.GetString(), sC.GetString());
    Log(pJob, 2, nId, sC, c.m_sReason);
  });
}

// A deletion of an item in a folder that stands against a file of its name: the file's side
// deleted it with the folder, and whichever wins, the folder's side need not keep it (a
// folder: unless it holds what that side keeps).
bool DeletedFromBesideAFile(CPairNode* pNode) {
  const CSyncPairAndAction& d = pNode->GetData();
  const int nFrom = CopySource(d.GetEffAction());
  if (nFrom < 0 || LiveOn(d, nFrom) || !LiveOn(d, 1 - nFrom)) return false;
  for (const CPairNode* pUp = pNode->GetParent(); pUp && pUp->GetParent(); pUp = pUp->GetParent()) {
    const CSyncPairAndAction& p = pUp->GetData();
    if (LiveOn(p, nFrom))
      return !p.New(nFrom).IsFolder() && p.New(1 - nFrom).IsFolder() && !KeepsSomethingInside(pNode, 1 - nFrom);
  }
  return false;
}

void TsPropagateParentConflicts(CPairNode* pRoot, CSyncJob* pJob) {
  PreOrder(pRoot, [&](CPairNode* pNode) {
    CPairNode* pParent = pNode->GetParent();
    if (!pParent || !pParent->GetParent()) return;
    CSyncPairAndAction& d = pNode->GetData();
    if (pParent->GetData().GetEffAction() != EA_CONFLICT || d.m_bExcluded || d.GetEffAction() == EA_CONFLICT) return;
    if (DeletedFromBesideAFile(pNode)) return;
    TsResetNewGeneration(d);
    if (!LiveOn(d, 0) && !LiveOn(d, 1)) {
      d.m_nSysAction = EA_COPY_STATE_MERGE_GENS;
      return;
    }
    d.m_nSysAction = EA_CONFLICT;
    d.m_sReason = u"Parent folder conflict propagated down to children";
    Log(pJob, 2, 8312, pNode->GetRelPath(), d.m_sReason);
  });
}

// An item inside a folder that stands against a file of its name on the other side, the
// conflict left for the user: it is missing there only because a file holds the name, so
// settling it for the side that has it would put it beneath a file.
bool BelowFileAgainstFolder(const CPairNode* pNode) {
  for (const CPairNode* pUp = pNode->GetParent(); pUp && pUp->GetParent(); pUp = pUp->GetParent()) {
    const CSyncPairAndAction& a = pUp->GetData();
    if (a.GetEffAction() == EA_CONFLICT && LiveOn(a, 0) && LiveOn(a, 1) && a.New(0).IsFolder() != a.New(1).IsFolder())
      return true;
  }
  return false;
}

void TsAutoResolveConflicts(CPairNode* pRoot, CSyncJob* pJob) {
  const CJobOptions& o = pJob->Opt();
  PreOrder(pRoot, [&](CPairNode* pNode) {
    CSyncPairAndAction& d = pNode->GetData();
    if (d.GetEffAction() == EA_CONFLICT) {
      // Built for the conflicts only: every node of an unchanged tree passes here.
      const CVelString sPath = pNode->GetRelPath();
      if (o.m_eAutoResolveConflicts == 1) {
        TsResolveConflictNode(d, 0, false, pJob, u"Autoresolve the conflict: L wins: " + sPath);
      } else if (o.m_eAutoResolveConflicts == 2) {
        TsResolveConflictNode(d, 1, false, pJob, u"Autoresolve the conflict: R wins: " + sPath);
      } else if (o.m_eAutoResolveConflicts == 3 && LiveOn(d, 0) && LiveOn(d, 1)) {
        const int32_t diff = TsNewerByRule(pNode);
        // Times that cannot tell the two apart (one second, a side without nanoseconds)
        // name no winner: both are kept, the other side's under its conflict name, so the
        // run settles and says so once.
        if (diff == 0 && o.m_bRenamesLosingFile) {
          TsResolveConflictNode(d, 1, false, pJob, CVelString());
          pJob->fwLog(
              1, 8355,
              u"Cannot tell the newer by time, the same on both sides: both kept, L's under its conflict name: " +
                  sPath + u"\n");
        } else if (diff == 0)
          pJob->fwLog(1, 8355,
                      u"Cannot autoresolve the conflict because time is the same on both sides: " + sPath + u"\n");
        else if (diff < 0)
          TsResolveConflictNode(d, 1, false, pJob, u"Autoresolve the conflict: R wins: " + sPath);
        else
          TsResolveConflictNode(d, 0, false, pJob, u"Autoresolve the conflict: L wins: " + sPath);
      }
    }
    // A folder that loses to a file of its name goes aside whole (see TsDeleteDest): what
    // it holds goes with it, to come back under the conflict name at the next run.
    const int nWinner = d.GetEffAction() == EA_COPY_LEFT_TO_RIGHT ? 0 : 1;
    if (d.m_bConflictResolved && o.m_bRenamesLosingFile && LiveOn(d, nWinner) && !d.New(nWinner).IsFolder() &&
        LiveOn(d, 1 - nWinner) && d.New(1 - nWinner).IsFolder())
      PreOrder(pNode, [&](CPairNode* pInside) {
        CSyncPairAndAction& c = pInside->GetData();
        // What the winner's side deleted, and the loser's left as it was, stays deleted.
        if (c.m_nUserAction == EA_USESYSTEM && DeletedFromBesideAFile(pInside)) return;
        c.m_nSysAction = EA_NO_COPY;
        c.m_nUserAction = EA_USESYSTEM;
        TsResetNewGeneration(c);
      });
    // An edit against a deletion that the rule leaves (no rule, or newer: a deletion has
    // no time) is settled for the edit below: nothing is lost, and it does not stay on
    // one side for good.
    const bool bEditVsDeletion = !o.IsOneWayDirection() && d.GetEffAction() == EA_CONFLICT &&
                                 LiveOn(d, 0) != LiveOn(d, 1) && !BelowFileAgainstFolder(pNode);
    if (!(d.m_bConflictResolved || bEditVsDeletion) || d.IsFolderOnEitherSide() || !o.m_bRenamesLosingFile) return;
    for (CPairNode* pUp = pNode->GetParent(); pUp && pUp->GetParent(); pUp = pUp->GetParent()) {
      CSyncPairAndAction& a = pUp->GetData();
      // A folder deleted on one side that the rule left as a conflict stays with the edit.
      const bool bLeftDeleted =
          !o.IsOneWayDirection() && a.GetEffAction() == EA_CONFLICT && LiveOn(a, 0) != LiveOn(a, 1);
      if (!a.IsDeleteByCopy() && !bLeftDeleted) continue;
      const int nWinner = bLeftDeleted ? (LiveOn(a, 0) ? 0 : 1) : a.GetEffAction() == EA_COPY_RIGHT_TO_LEFT ? 0 : 1;
      TsResolveConflictNode(a, nWinner, false, pJob, CVelString());
      pJob->fwLog(2, 8407, u"Autoresolve the conflict: Reverse Parent delete: " + pUp->GetRelPath() + u"\n");
    }
    if (!(LiveOn(d, 0) && LiveOn(d, 1)) && (LiveOn(d, 0) || LiveOn(d, 1))) {
      TsResolveConflictNode(d, LiveOn(d, 0) ? 0 : 1, false, pJob, CVelString());
      pJob->fwLog(2, 8423, u"Autoresolve the conflict: Existing vs delete: " + pNode->GetRelPath() + u"\n");
    }
  });
}

// Something excluded stands live on the side below the node (the engine's own state
// folders aside: they go with their folder).
bool HoldsExcludedItem(CPairNode* pNode, int nSide) {
  for (CPairIter it(pNode); it.HasCurrent(); it.Next()) {
    CPairNode* p = it.GetNode();
    const CSyncPairAndAction& d = p->GetData();
    if (d.m_bExcluded && !TsIsEngineDataName(p->GetName()) && d.New(nSide).DoesExist()) return true;
    if (HoldsExcludedItem(p, nSide)) return true;
  }
  return false;
}

void TsScanDeleteFolders(CPairNode* pRoot, CSyncJob* pJob) {
  PreOrder(pRoot, [&](CPairNode* pNode) {
    CSyncPairAndAction& d = pNode->GetData();
    if (d.m_bExcluded || !d.IsFolderOnEitherSide() || d.m_nState == ESS_ANALYZED_ERR) return;
    const uint32_t eff = d.GetEffAction();
    int nSrc;
    if (eff == EA_COPY_RIGHT_TO_LEFT && !LiveOn(d, 1))
      nSrc = 1;
    else if (eff == EA_COPY_LEFT_TO_RIGHT && !LiveOn(d, 0))
      nSrc = 0;
    else
      return;
    // Excluded is excluded for deletions too: the folder stays with what it holds, and
    // is listed as skipped; what it holds that is not excluded is deleted on its own.
    if (!HoldsExcludedItem(pNode, 1 - nSrc)) return;
    d.m_nSysAction = EA_NO_COPY;
    d.m_nUserAction = EA_USESYSTEM;
    TsResetNewGeneration(d);
    d.m_sReason = kTsKeptForExcludedReason;
    Log(pJob, 2, 8870, pNode->GetRelPath(), d.m_sReason);
  });
}

void TsWarnOlderReplacesNewer(CPairNode* pRoot, CSyncJob* pJob) {
  PreOrder(pRoot, [&](CPairNode* pNode) {
    CSyncPairAndAction& d = pNode->GetData();
    if (!LiveOn(d, 0) || !LiveOn(d, 1)) return;
    const uint32_t eff = d.GetEffAction();
    const int32_t diff = TsTimeDiff(d.New(1).m_ModTime_Accu, d.New(0).m_ModTime_Accu);
    if ((eff == EA_COPY_LEFT_TO_RIGHT && diff > 2) || (eff == EA_COPY_RIGHT_TO_LEFT && diff < -2)) {
      d.m_sReason = VelLoadString(10585);
      Log(pJob, 2, eff == EA_COPY_LEFT_TO_RIGHT ? 9496 : 9504, pNode->GetRelPath(), d.m_sReason);
    }
  });
}

void TsPostAnalysisPasses(CPairNode* pRoot, CSyncJob* pJob) {
  VelTrace(u"+++DoPostAnalysisStep\n");
  const CJobOptions& o = pJob->Opt();
  LeftRightTimeShifts(pRoot, pJob);
  if (o.m_eJobDirection != 0) TsDoOneWayForcedVerified(pRoot, pJob, o.m_eJobDirection, o.m_bVerifiedMode_1way);
  if (!o.m_bPropagateDels || o.m_bMoveMode_DeleteSourceAfterCopy) {
    if (!o.IsOneWayDirection()) {
      pJob->fwLog(2, 7885,
                  u"Do Not Propagate Deletions in 2-way job is not allowed and therefore ignored, as Deleteions are "
                  u"always propagated in 2-way jobs\n");
    } else {
      int nCount = 0;
      TsDoNotPropagateDeletions(pRoot, pJob, nCount);
      if (nCount > 0) {
        CVelString s;
        s.Format(u"Do Not Propagate Deletions: 1-way deletions reverted: %d\n", nCount);
        pJob->fwLog(2, 7894, s);
      }
    }
  }
  TsWaitEditsForFolderMoves(pRoot, pJob);
  TsFileAgainstChangedFolder(pRoot, pJob);
  TsDetectVerticalConflicts(pRoot, pJob);
  TsPropagateParentConflicts(pRoot, pJob);
  if (pJob->m_nAutoStartKind != 0 && o.m_eAutoResolveConflicts >= 0 && o.m_eAutoResolveConflicts <= 3)
    TsAutoResolveConflicts(pRoot, pJob);
  TsScanDeleteFolders(pRoot, pJob);
  TsDetectFileFolderRenamesAndMoves(pRoot, pJob);
  TsWarnOlderReplacesNewer(pRoot, pJob);
  VelTrace(u"---DoPostAnalysisStep\n");
}

void DoPostAnalysisStep(CSyncJob* pJob) { TsPostAnalysisPasses(&pJob->GetTreeWrite(), pJob); }

}  // namespace ts
