#include "engine/synclib/Analysis.h"

#include "engine/base/VelLocalize.h"
#include "engine/base/VelTrace.h"
#include "engine/fs/TsFileSys.h"
#include "engine/net/RfComposeUnicode.h"
#include "engine/synclib/SyncJob.h"

namespace ts {

namespace {

// The current state becomes the stored one marked deleted, so the deletion has a state
// to be written.
void MarkDeleted(CFileState& st) {
  st.m_Size.SetDeleted();
  st.m_nAttributes = 0xFFFFFFFFu;
  st.m_ModTime_File = st.m_ModTime_Accu = CStateTime();
  st.m_nModTimeNs = kTsNsUnknown;
  st.m_nMode = CFileState::kModeUnknown;
}

void MakeDeletedCopy(CFileState& n, const CFileState& o) {
  n = o;
  MarkDeleted(n);
}

void Trace(const char16_t* szCase, const CPairNode* pNode) {
  VelTrace(u"%s: %s\n", szCase, pNode->GetRelPath().GetString());
}

// 0 for no link, 1 for a link to a file, 2 for one to a folder.
int LinkKind(const CFileState& st) {
  if (!TsRecordIsLink(st)) return 0;
  if (st.IsFolder() || st.m_nAttributes == 0xFFFFFFFFu) return 1;
  return (st.m_nAttributes & VelAttr_Directory) != 0 ? 2 : 1;
}

// A link's target is all it holds: the mark the scan made of it, against the one its stored
// version bears, tells a change whatever its time says (made again where it pointed; a link
// to nothing, which has no time; pointed elsewhere within a coarse side's slack). 1 changed,
// -1 not, 0 where there is no mark to hold it to and its time decides. A mark of a state
// written before links bore their targets' is another: the link is taken once more, and
// where another side's is the same target, one version.
int LinkChangeByTarget(CPairNode* pNode, CSyncJob* pJob, int nSide) {
  CSyncPairAndAction& d = pNode->GetData();
  const CFileState &n = d.New(nSide), &o = d.Old(nSide);
  CGenList& gens = d.m_gens[nSide];
  if (!n.m_bLink || !TsRecordIsLink(o) || n.m_nLinkMark == kTsNoMark || gens.IsEmpty()) return 0;
  const uint32_t nStored = gens.Mark(gens.GetSize() - 1);
  if (nStored == kTsNoMark) return 0;
  if (nStored == n.m_nLinkMark) return -1;
  // A link to a folder recorded while its kind was marked too: only its target, read again,
  // can bear that mark.
  if (LinkKind(o) == 2) {
    CVelString sTarget, sErr;
    VelTErr eErr;
    TsFileSys* pFs = pJob->GetFs(nSide);
    if (pFs && pFs->GetLinkInfo(TsGetItemPathFs(pNode, nSide), sTarget, eErr, sErr) &&
        nStored == TsFolderLinkMarkOfBefore(sTarget))
      return -1;
  }
  // A version marked by the record's size and time, as links were before their targets
  // marked them, says nothing of the target: the times decide, as they did then. Nor does
  // the mark tell it from another side's record of it, marked by that side's own time: left
  // on, the two histories read as forked at their common version.
  const uint32_t nTimeMark = TsVersionMark(o);
  // Where the link still bears the very time its mark was made of, to the nanosecond, it is
  // the version recorded, and its target that version's mark: a side pointing it elsewhere
  // and back then comes back to that version, as over states of now.
  if (nTimeMark != kTsNoMark && nStored == nTimeMark && n.m_nModTimeNs != kTsNsUnknown &&
      o.m_nModTimeNs != kTsNsUnknown && TsVersionMark(n) == nTimeMark) {
    gens.SetGen(gens.GetSize() - 1, CGenList::Gen{gens[gens.GetSize() - 1], n.m_nLinkMark});
    return -1;
  }
  if (nTimeMark != kTsNoMark && (nStored == nTimeMark || nStored == TsOtherVersionMark(nTimeMark))) {
    gens.SetGen(gens.GetSize() - 1, CGenList::Gen{gens[gens.GetSize() - 1], kTsNoMark});
    return 0;
  }
  return 1;
}

}  // namespace

bool TsSameModTime(const CFileState& a, const CFileState& b, bool bExact) {
  if (!bExact) return TsTimesNearlyEqual(a.m_ModTime_Accu, b.m_ModTime_Accu);
  return a.m_ModTime_Accu == b.m_ModTime_Accu && TsSameSubSecond(a.AccuNs(), b.AccuNs());
}

namespace {

// One side's two looks at a file: where both carry nanoseconds, all of them count.
bool SameNanoseconds(const CFileState& n, const CFileState& o) {
  const uint32_t nN = n.AccuNs(), nO = o.AccuNs();
  return nN == kTsNsUnknown || nO == kTsNsUnknown || nN == nO;
}

// A store that stamps what it takes with its own second and lists each object's digest
// (S3's ETag of an object sent in one piece): that digest costs no request and is of the
// very object listed.
bool ListedDigest(CPairNode* pNode, CSyncJob* pJob, int nSide, CMd5Digest& m) {
  TsFileSys* pFs = pJob->GetFs(nSide);
  if (!pFs || pFs->GetBool(kTsPropSetModTime) || !pFs->GetBool(kTsPropStoreDigest)) return false;
  const CFileState& n = pNode->GetData().New(nSide);
  VelTErr eErr;
  CVelString sErr;
  return pFs->GetListedFileCrc(TsGetItemPathFs(pNode, nSide), TsListedInfo(n), m.bytes, eErr, sErr);
}

// A stored version recorded within a clock tick of its time is the file only while the
// bytes are too: a save in that tick keeps the size and the time. Bytes that cannot be
// read are not shown to be it. Once a look well after that time has found them so, a
// later save shows in the time, and the digest goes, but where the side lists digests.
bool SavedOverInOneTick(CPairNode* pNode, CSyncJob* pJob, int nSide) {
  CSyncPairAndAction& d = pNode->GetData();
  CMd5Digest listed;
  const bool bListed = ListedDigest(pNode, pJob, nSide, listed);
  if (!d.m_pStoredMd5 || !d.m_pStoredMd5[nSide].Fits(d.Old(nSide))) {
    // Listed at its recorded second, the object is the recorded one: its digest tells it
    // from another the store stamps within the slack of that second.
    if (bListed && d.New(nSide).m_ModTime_File == d.Old(nSide).m_ModTime_File)
      d.StoredDigests()[nSide].Take(d.Old(nSide), listed);
    return false;
  }
  CStoredDigest& stored = d.m_pStoredMd5[nSide];
  if (!d.m_pMd5) d.m_pMd5 = std::make_unique<CMd5Digest[]>(2);
  CMd5Digest& now = d.m_pMd5[nSide];
  // Such a store gives a later object a second that may lie within 2 s of this one's.
  if (bListed) {
    now = listed;
    return !(now == stored.md5);
  }
  int64_t nLen = 0;
  VelTErr eErr;
  CVelString sErr;
  if (!pJob->GetFs(nSide)->GetFileCrc(TsGetItemPathFs(pNode, nSide), now.bytes, nLen, eErr, sErr)) {
    VelTrace(u"NewOld: no digest of %s: %s\n", pNode->GetRelPath().GetString(), sErr.GetString());
    now = CMd5Digest();
    return true;
  }
  if (!(now == stored.md5)) return true;
  if (!TsTimeNearLook(stored.time, stored.nNs, pJob->m_nLookStartNs, TsClockNowNs(),
                      !TsIsPreciseTimeSide(pJob, nSide))) {
    stored.bSet = false;
    pJob->m_bStoredDigestsDropped = true;
  }
  return false;
}

}  // namespace

bool TsSameFileState(const CFileState& a, const CFileState& b, bool bExact) {
  if (a.IsFolder() != b.IsFolder() || a.IsLive() != b.IsLive()) return false;
  if (a.IsFolder() || !a.IsLive()) return true;
  return a.m_Size == b.m_Size && TsSameModTime(a, b, bExact);
}

bool TsRecordIsLink(const CFileState& st) {
  return st.m_bLink ||
         (!st.IsFolder() && st.m_nAttributes != 0xFFFFFFFFu && (st.m_nAttributes & VelAttr_ReparsePoint) != 0);
}

bool TsOfStateKind(const TsFileInfo& info, const CFileState& st) {
  if (TsRecordIsLink(st)) return info.IsKnown() && (info.m_dwAttr & VelAttr_ReparsePoint) != 0;
  return info.IsFolder() == st.IsFolder();
}

void TsRecordGone(CSyncPairAndAction& d, int nSide) {
  if (!d.Old(nSide).IsLive()) return;
  MarkDeleted(d.Old(nSide));
  if (d.m_pStoredMd5) d.m_pStoredMd5[nSide] = CStoredDigest();
}

bool TsModesDiffer(const CFileState& a, const CFileState& b) {
  return a.HasMode() && b.HasMode() && a.m_nMode != b.m_nMode;
}

bool TsIsPreciseTimeSide(CSyncJob* pJob, int nSide) {
  TsFileSys* pFs = pJob->GetFs(nSide);
  return pFs && pFs->GetTimeResolutionNs() < 1000000000;
}

const CVelString& GetItemNameFs(const CPairNode* pNode, int nSide) {
  const CVelString& s = pNode->GetData().New(nSide).m_sItemNameFs;
  return s.IsEmpty() ? pNode->GetName() : s;
}

const CVelString& GetItemNameFsOld(const CPairNode* pNode, int nSide) {
  const CVelString& s = pNode->GetData().Old(nSide).m_sItemNameFs;
  return s.IsEmpty() ? pNode->GetName() : s;
}

// Asked of every item a run compares: spellings alike compose alike and need no composing.
bool TsComposeAlike(const CVelString& a, const CVelString& b) {
  return a == b || RfNormalizeNFC(a) == RfNormalizeNFC(b);
}

bool IsExcludedByParent(const CPairNode* pNode) {
  for (const CPairNode* p = pNode; p && p->GetParent(); p = p->GetParent())
    if (p->GetData().m_bExcluded) return true;
  return false;
}

bool TsIsShiftProneSide(CSyncJob* pJob, int nSide) {
  TsFileSys* pFs = pJob->GetFs(nSide);
  if (!pFs) return false;
  return !pFs->GetBool(kTsPropSetModTime) || pFs->GetBool(kTsPropRoundsTimes) || pFs->GetBool(kTsPropFatTimes);
}

void TsFilterOutOldStateItems(CPairNode* pNode, CSyncJob* pJob, int nSide) {
  CSyncPairAndAction& d = pNode->GetData();
  if (pNode->GetParent() && !d.m_bExcluded && d.Old(nSide).DoesExist() && !d.New(nSide).DoesExist()) {
    CVelString sReason;
    if (pJob->EffectiveFilter().IsExcluded(pNode->GetRelPath(), false, d.Old(nSide), CFileState(), sReason)) {
      d.m_bExcluded = true;
      d.m_sReason = sReason;
    }
  }
  for (CPairIter it(pNode); it.HasCurrent(); it.Next()) TsFilterOutOldStateItems(it.GetNode(), pJob, nSide);
}

void CDoPropagateExclusionsDown(CPairNode* pNode) {
  CSyncPairAndAction& d = pNode->GetData();
  const CPairNode* pParent = pNode->GetParent();
  if (pParent && pParent->GetParent() && !d.m_bExcluded &&
      (pParent->GetData().m_bExcluded || pParent->GetData().m_nState == ESS_ANALYZED_ERR)) {
    d.m_bExcluded = true;
    d.m_sReason = VelLoadString(10506);
  }
  for (CPairIter it(pNode); it.HasCurrent(); it.Next()) CDoPropagateExclusionsDown(it.GetNode());
}

void TsNewOldMainPass(CPairNode* pNode, CSyncJob* pJob, int nSide, const CTimeShiftCounters& counters) {
  CSyncPairAndAction& d = pNode->GetData();
  CFileState& n = d.New(nSide);
  const CFileState& o = d.Old(nSide);
  if (pNode->GetParent() && !d.m_bExcluded && (n.DoesExist() || o.DoesExist())) {
    const bool bNewLive = n.DoesExist() && n.IsLive();
    const bool bOldLive = o.DoesExist() && o.IsLive();
    if (bNewLive && !o.DoesExist()) {
      Trace(u"New", pNode);
      d.RequestNewGeneration(nSide);
    } else if (!n.DoesExist() && bOldLive) {
      Trace(u"Delete", pNode);
      MakeDeletedCopy(n, o);
      d.RequestNewGeneration(nSide);
    } else if (!n.DoesExist()) {
      Trace(u"Previously Deleted", pNode);
      MakeDeletedCopy(n, o);
    } else if (n.IsFolder() != o.IsFolder()) {
      Trace(o.IsFolder() ? u"Folder2File" : u"File2Folder", pNode);
      d.RequestNewGeneration(nSide);
    } else if (!bOldLive && bNewLive) {
      Trace(u"Revive", pNode);
      d.RequestNewGeneration(nSide);
    } else if (!bOldLive) {
      Trace(u"remains deleted", pNode);
      d.CopyGensOldToCur(nSide);
    } else if (!bNewLive) {
      Trace(u"Delete-2", pNode);
      MakeDeletedCopy(n, o);
      d.RequestNewGeneration(nSide);
    } else {
      const bool bNameCase = !TsComposeAlike(GetItemNameFs(pNode, nSide), GetItemNameFsOld(pNode, nSide));
      if (n.IsFolder()) {
        if (TsTimesNearlyEqual(n.m_ModTime_File, o.m_ModTime_File) && TsTimesDiffer(n.m_ModTime_Accu, o.m_ModTime_Accu))
          n.m_ModTime_Accu = o.m_ModTime_Accu;
        if (bNameCase) {
          Trace(u"Folder Name Case Changed", pNode);
          d.RequestNewGeneration(nSide);
        } else if (TsModesDiffer(n, o)) {
          Trace(u"Folder Mode Changed", pNode);
          d.RequestNewGeneration(nSide);
        } else {
          d.CopyGensOldToCur(nSide);
        }
      } else if (const int nByTarget = bNameCase ? 0 : LinkChangeByTarget(pNode, pJob, nSide)) {
        // A link whose target came or went changes its kind, not its version.
        Trace(nByTarget > 0 ? u"Change Link Target" : u"No change (the link's target)", pNode);
        if (nByTarget > 0)
          d.RequestNewGeneration(nSide);
        else
          d.CopyGensOldToCur(nSide);
      } else if (LinkKind(n) != 0 && LinkKind(o) != 0 && o.m_ModTime_File.IsUnset()) {
        // States once recorded a dangling link without a time: nothing tells a change, and
        // its partners' records of it have none either. Nor does its kind: the folder it
        // names may have come since; the merge reads its target and its time.
        Trace(u"No change (a link recorded without its time)", pNode);
        n.m_ModTime_Accu = o.m_ModTime_Accu;
        d.CopyGensOldToCur(nSide);
      } else if (LinkKind(n) != LinkKind(o) && LinkKind(o) != 0 && LinkKind(n) != 0 &&
                 TsIsPreciseTimeSide(pJob, nSide) && !o.m_ModTime_File.IsUnset() &&
                 n.m_ModTime_File == o.m_ModTime_File && n.m_nModTimeNs != kTsNsUnknown &&
                 n.m_nModTimeNs == o.m_nModTimeNs) {
        // A link not made again since, to the nanosecond, whose target came or went: where
        // no mark of its target was kept, its unchanged time tells it is the version recorded.
        Trace(u"No change (the link's time, its target came or went)", pNode);
        d.CopyGensOldToCur(nSide);
      } else if (LinkKind(n) != LinkKind(o)) {
        // Every link's size is none and its time may lie within the slack of what it
        // replaced: only its kind shows it is another item.
        Trace(u"Change Link Kind", pNode);
        d.RequestNewGeneration(nSide);
      } else if (const int16_t nShift = TsIsShiftProneSide(pJob, nSide) ? TsConfirmedShift(d, counters) : 0) {
        Trace(u"No change (Old-New time shift)", pNode);
        n.m_ModTime_Accu = o.m_ModTime_Accu;
        // The field is narrower than the code; any non-zero value means confirmed.
        n.SetTimeShiftCode(nShift >= -128 && nShift <= 127 ? static_cast<int8_t>(nShift) : (nShift > 0 ? 127 : -128));
        d.CopyGensOldToCur(nSide);
      } else {
        TsSetShiftSlot(d, 0, 0);
        // A side that keeps exact times shows any edit in them, even one within the
        // second (a time it holds at .000000000 included); only coarse sides need the 2 s
        // of slack.
        const bool bPrecise = TsIsPreciseTimeSide(pJob, nSide);
        if (!TsSameFileState(n, o, bPrecise) || (bPrecise && !SameNanoseconds(n, o))) {
          Trace(u"Change File", pNode);
          d.RequestNewGeneration(nSide);
        } else if (TsModesDiffer(n, o)) {
          Trace(u"Change File Mode", pNode);
          d.RequestNewGeneration(nSide);
        } else if (bNameCase) {
          Trace(u"Case Change File Name", pNode);
          d.RequestNewGeneration(nSide);
        } else if (SavedOverInOneTick(pNode, pJob, nSide)) {
          Trace(u"Change File (its size and time kept)", pNode);
          d.RequestNewGeneration(nSide);
        } else {
          d.CopyGensOldToCur(nSide);
        }
      }
    }
    if (n.IsLive() && d.m_gens[nSide].IsEmpty() && !d.m_bRequestNewGen[nSide]) d.RequestNewGeneration(nSide);
  }
  for (CPairIter it(pNode); it.HasCurrent(); it.Next()) TsNewOldMainPass(it.GetNode(), pJob, nSide, counters);
}

void DiffBetweenFolderStates(CPairNode* pRoot, CSyncJob* pJob, int nSide) {
  if (!pJob->GetFs(nSide)) return;
  CTimeShiftCounters counters;
  TsNewOldTimeShifts(pRoot, pJob, nSide, counters);
  TsNewOldMainPass(pRoot, pJob, nSide, counters);
}

}  // namespace ts
