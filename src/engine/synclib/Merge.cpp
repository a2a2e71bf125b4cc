#include <algorithm>

#include "engine/base/VelLocalize.h"
#include "engine/base/VelTrace.h"
#include "engine/fs/TsFileSys.h"
#include "engine/net/RfComposeUnicode.h"
#include "engine/synclib/Analysis.h"
#include "engine/synclib/Generations.h"
#include "engine/synclib/SyncJob.h"

namespace ts {

namespace {

bool DigestSet(const CMd5Digest& m) {
  for (uint8_t b : m.bytes)
    if (b) return true;
  return false;
}

// 0 when both digests are known: 1 equal, -1 different.
int CompareDigests(const CSyncPairAndAction& d) {
  if (!d.m_pMd5 || !DigestSet(d.m_pMd5[0]) || !DigestSet(d.m_pMd5[1])) return 0;
  return d.m_pMd5[0] == d.m_pMd5[1] ? 1 : -1;
}

// Reads the digests of both files where both sides compute them cheaply (or, with
// bCostly, at all: an S3 store's ETag, a cloud drive's file read); false when one cannot
// be had.
bool ReadDigests(CPairNode* pNode, CSyncJob* pJob, bool bCostly = false) {
  for (int n = 0; n < 2; ++n) {
    TsFileSys* pFs = pJob->GetFs(n);
    if (!pFs || (!bCostly && !pFs->GetBool(kTsPropRandomAccess))) return false;
  }
  for (int n = 0; n < 2; ++n)
    if (!TsSideDigest(pNode, pJob->GetFs(n), n)) return false;
  return true;
}

// A remote side that gives no digest short of the file is read to compare only up to
// this: a larger file would cost its whole transfer, and again if it differed.
constexpr uint64_t kMaxBytesReadToCompare = 1 << 20;

bool SetsTimes(CSyncJob* pJob, int nSide) {
  TsFileSys* pFs = pJob->GetFs(nSide);
  return pFs && pFs->GetBool(kTsPropSetModTime);
}

// Both sides' files, shown to be one version, are recorded so with one history and one
// time, where a side cannot set times (an S3 store, which stamps what arrives): that side
// takes the other's time in its record and no file is touched. Where both sides set
// times, the pair stays a conflict: a time set on a partner's file would go to whatever
// a save put there since the look, and that save would then pass for this version.
// Unless the two histories agree, a generation joins them, so partners that hold either
// see this version ahead.
bool KeptAsOneVersion(CPairNode* pNode, CSyncJob* pJob) {
  CSyncPairAndAction& d = pNode->GetData();
  const CFileState &l = d.New(0), &r = d.New(1);
  const bool bSetsL = SetsTimes(pJob, 0), bSetsR = SetsTimes(pJob, 1);
  // With digests compared throughout, the step after the decision settles equal ones.
  if (pJob->Opt().m_bCompareMD5crc || (bSetsL && bSetsR) || !l.IsLive() || !r.IsLive() || l.IsFolder() ||
      r.IsFolder() || !TsShownToBeOneVersion(pNode, pJob))
    return false;
  int nSrc;
  if (bSetsL != bSetsR)
    nSrc = bSetsL ? 0 : 1;
  else
    nSrc = r.m_ModTime_Accu < l.m_ModTime_Accu ? 1 : 0;
  d.m_nSysAction = nSrc == 0 ? EA_COPY_TIME_LEFT_TO_RIGHT : EA_COPY_TIME_RIGHT_TO_LEFT;
  int nBad = 0;
  const bool bAgree =
      !d.m_gens[0].IsEmpty() &&
      CompareGenerations(d.m_gens[0], d.m_gens[1], d.m_bRequestNewGen[0], d.m_bRequestNewGen[1], false, nBad) == 0 &&
      nBad == 0;
  d.m_bRequestNewGen[nSrc] = !bAgree;
  d.m_bRequestNewGen[1 - nSrc] = 0;
  d.m_sReason = u"The same bytes on both sides: one version";
  pJob->fwLog(2, 7297, pNode->GetRelPath() + u": " + d.m_sReason + u"\n");
  return true;
}

// One side's history runs ahead of the other's: its version came in since the two last
// met, through another partner of a side they share (a hub, whose state every partner
// writes).
int CompareHistories(CSyncPairAndAction& d, int& nBad) {
  return CompareGenerations(d.m_gens[0], d.m_gens[1], d.m_bRequestNewGen[0], d.m_bRequestNewGen[1], false, nBad);
}
bool OneHistoryAhead(CSyncPairAndAction& d) {
  int nBad = 0;
  const int cmp = CompareHistories(d, nBad);
  return cmp == 1 || cmp == -1;
}
// nSide's history, as both sides last recorded theirs, runs ahead of the other's: its
// version came from another partner since these two last met. A change pending on the
// other side does not count.
bool HistoryAheadOn(const CSyncPairAndAction& d, int nSide) {
  uint8_t nNoneL = 0, nNoneR = 0;
  int nBad = 0;
  return CompareGenerations(d.m_gens[0], d.m_gens[1], nNoneL, nNoneR, false, nBad) == (nSide == 0 ? 1 : -1);
}

// A link's size and time say nothing of where it points: two links are one version only
// where both targets can be read and are the same.
bool LinkTargetsAgree(CPairNode* pNode, CSyncJob* pJob) {
  const CSyncPairAndAction& d = pNode->GetData();
  if (!d.New(0).m_bLink || !d.New(1).m_bLink) return false;
  CVelString sTarget[2];
  for (int n = 0; n < 2; ++n) {
    TsFileSys* pFs = pJob->GetFs(n);
    VelTErr eErr;
    CVelString sErr;
    if (!pFs || !pFs->GetLinkInfo(TsGetItemPathFs(pNode, n), sTarget[n], eErr, sErr)) {
      VelTrace(u"Merge: no target of the link %s: %s\n", pNode->GetRelPath().GetString(), sErr.GetString());
      return false;
    }
  }
  return sTarget[0] == sTarget[1];
}

// A link's stored record without the nanoseconds its look now has (a state written before
// they were kept): within the slack its time cannot tell whether it points elsewhere.
bool LinkTimeUndecided(const CSyncPairAndAction& d, CSyncJob* pJob, int n) {
  const CFileState &now = d.New(n), &was = d.Old(n);
  return now.m_bLink && !d.m_bRequestNewGen[n] && was.IsLive() && TsRecordIsLink(was) &&
         was.m_nModTimeNs == kTsNsUnknown && now.m_nModTimeNs != kTsNsUnknown && TsIsPreciseTimeSide(pJob, n);
}

// A link's stored record without any time, as states once kept a link to nothing: its look
// now cannot tell whether it points elsewhere.
bool LinkRecordUntimed(const CSyncPairAndAction& d, int n) {
  const CFileState &now = d.New(n), &was = d.Old(n);
  return now.m_bLink && !d.m_bRequestNewGen[n] && was.IsLive() && TsRecordIsLink(was) && was.m_ModTime_File.IsUnset();
}

bool LaterLink(const CFileState& a, const CFileState& b) {
  const uint32_t nA = a.m_nModTimeNs == kTsNsUnknown ? 0 : a.m_nModTimeNs;
  const uint32_t nB = b.m_nModTimeNs == kTsNsUnknown ? 0 : b.m_nModTimeNs;
  return b.m_ModTime_File < a.m_ModTime_File || (a.m_ModTime_File == b.m_ModTime_File && nA > nB);
}

// Whether a link recorded without its time was made again since its side's state was
// written: a link's own time is when it was made, and the state file's time is after every
// record in it. 1 since, -1 before, 0 where the two times cannot tell (one second on a side
// of whole seconds, or no state file read).
int LinkMadeSinceItsState(CPairNode* pNode, CSyncJob* pJob, int n) {
  if (pJob->IsReadOnlySide(n)) return 0;
  const std::map<CVelString, TsFileInfo>& states = pJob->StateFileInfo(n);
  const CFileState& now = pNode->GetData().New(n);
  for (const CPairNode* p = pNode->GetParent(); p; p = p->GetParent()) {
    const auto it = states.find(p->GetParent() ? p->GetRelPath() : CVelString());
    if (it == states.end()) continue;
    const int64_t nLink = now.m_ModTime_File.GetValue(), nState = it->second.m_nModTime;
    if (nLink != nState) return nLink > nState ? 1 : -1;
    if (now.m_nModTimeNs == kTsNsUnknown || it->second.m_nModTimeNs < 0 ||
        now.m_nModTimeNs == static_cast<uint32_t>(it->second.m_nModTimeNs))
      return 0;
    return now.m_nModTimeNs > static_cast<uint32_t>(it->second.m_nModTimeNs) ? 1 : -1;
  }
  return 0;
}

// Such a link's targets decide: alike, both sides are recorded as they stand, so that its
// time tells from now on; else, where the other side shows no change of its own, this
// side pointed it elsewhere. Both undecided and apart stay a conflict: both are kept. A
// record without any time leaves the link's own: made after its state was written, it was
// pointed since.
bool LinkRecordsToRenew(CPairNode* pNode, CSyncJob* pJob) {
  CSyncPairAndAction& d = pNode->GetData();
  const bool bUntimed[2] = {LinkRecordUntimed(d, 0), LinkRecordUntimed(d, 1)};
  const bool bUndecided[2] = {bUntimed[0] || LinkTimeUndecided(d, pJob, 0),
                              bUntimed[1] || LinkTimeUndecided(d, pJob, 1)};
  if (!bUndecided[0] && !bUndecided[1]) return false;
  if (LinkTargetsAgree(pNode, pJob)) return true;
  const int nSince[2] = {bUntimed[0] ? LinkMadeSinceItsState(pNode, pJob, 0) : 0,
                         bUntimed[1] ? LinkMadeSinceItsState(pNode, pJob, 1) : 0};
  // Against another version the other side brings, a link pointed since is a version too:
  // both are kept, where taken for none it was lost. Maybe so (times that cannot tell) it is
  // one only against another target: against a deletion or another kind it is the copy left
  // unchanged, else every untouched copy would undo them.
  for (int n = 0; n < 2; ++n) {
    if (!bUntimed[n] || nSince[n] < 0 || (nSince[n] == 0 && !d.New(1 - n).m_bLink) ||
        !(d.m_bRequestNewGen[1 - n] || HistoryAheadOn(d, 1 - n)))
      continue;
    VelTrace(u"Merge: a link under a record without its time, maybe pointed since: %s\n",
             pNode->GetRelPath().GetString());
    d.RequestNewGeneration(n);
  }
  if (d.m_bRequestNewGen[0] || d.m_bRequestNewGen[1]) return false;
  // Made since on one side and not on the other, that side pointed it; so too against one
  // whose times cannot tell, made before it (a side of whole seconds, its link made in its
  // state's second). On both, or where nothing tells, both are kept.
  if (bUntimed[0] && bUntimed[1] && !OneHistoryAhead(d)) {
    for (int n = 0; n < 2; ++n)
      if (nSince[n] > 0 || (nSince[n] == 0 && nSince[1 - n] < 0) ||
          (nSince[n] == 0 && nSince[1 - n] > 0 && !LaterLink(d.New(1 - n), d.New(n))))
        d.RequestNewGeneration(n);
    if (d.m_bRequestNewGen[0] || d.m_bRequestNewGen[1])
      VelTrace(u"Merge: a link pointed elsewhere under records without its time: %s\n",
               pNode->GetRelPath().GetString());
    return false;
  }
  if (bUndecided[0] != bUndecided[1] && !d.m_bRequestNewGen[0] && !d.m_bRequestNewGen[1] && !OneHistoryAhead(d) &&
      d.New(bUndecided[0] ? 1 : 0).m_bLink) {
    VelTrace(u"Merge: a link pointed elsewhere under a record without its nanoseconds: %s\n",
             pNode->GetRelPath().GetString());
    d.RequestNewGeneration(bUndecided[0] ? 0 : 1);
  }
  return false;
}

// Two versions alike only within the slack or at a coarse side's whole second: two saves
// of one size in one second look so too. Targets decide for links; bytes for files, read
// even at a cost, and bytes that cannot be had keep both. Digests the run compares anyway
// say it themselves, and why.
bool ContentShowsOneVersion(CPairNode* pNode, CSyncJob* pJob) {
  CSyncPairAndAction& d = pNode->GetData();
  const CFileState& l = d.New(0);
  if (l.m_bLink || d.New(1).m_bLink) return LinkTargetsAgree(pNode, pJob);
  if (l.IsFolder() || !l.IsLive()) return true;
  if (const int nKnown = CompareDigests(d)) return nKnown > 0 || pJob->Opt().m_bCompareMD5crc;
  return ReadDigests(pNode, pJob, true) && CompareDigests(d) > 0;
}

// Both times are known below the second and agree there.
bool SameToTheNanosecond(const CFileState& l, const CFileState& r) {
  const uint32_t nL = l.AccuNs(), nR = r.AccuNs();
  return nL != kTsNsUnknown && nR != kTsNsUnknown && nL != 0 && nR != 0 && TsSameFileState(l, r, true);
}

// Files of one size whose times agree to the nanosecond, where that is not their bytes
// differing: the file system's clock moves in ticks of milliseconds, and two saves in one
// tick (two partners on one machine, or one partner twice) share their time. Bytes that
// can be read cheaply decide.
bool NanosecondsAndBytesAgree(CPairNode* pNode, CSyncJob* pJob, bool& bDiffer) {
  const CSyncPairAndAction& d = pNode->GetData();
  bDiffer = false;
  if (!SameToTheNanosecond(d.New(0), d.New(1))) return false;
  if (d.New(0).IsFolder()) return true;
  if (d.New(0).m_bLink || d.New(1).m_bLink)
    bDiffer = !LinkTargetsAgree(pNode, pJob);
  else
    bDiffer = TsCompareContentCheaply(pNode, pJob) < 0;
  return !bDiffer;
}

// A version another partner brought in is the same as this side's only if the bytes or
// the finest times show it: within a second two saves of one size are common.
bool SameAsAnotherPartners(CPairNode* pNode, CSyncJob* pJob) {
  CSyncPairAndAction& d = pNode->GetData();
  const CFileState &l = d.New(0), &r = d.New(1);
  if (!TsSameFileState(l, r, false) || TsModesDiffer(l, r)) return false;
  if (l.IsFolder() || !l.IsLive()) return true;
  bool bDiffer = false;
  if (NanosecondsAndBytesAgree(pNode, pJob, bDiffer)) return true;
  if (bDiffer) return false;
  // A link's size and time say nothing of where it points: two pointed elsewhere in one second
  // look alike.
  if (l.m_bLink || r.m_bLink) return LinkTargetsAgree(pNode, pJob);
  return TsCompareContentCheaply(pNode, pJob) > 0;
}

// Whether the two current states stand for the same content. Items neither side changed
// keep the 2 s of slack when their times came from the last sync of these two sides (an
// exact mismatch says nothing new); when one side's version came in from elsewhere since,
// SameAsAnotherPartners decides. Once a side changed, times must agree exactly at the
// precision both sides show; where both sides changed, or one did and the other's
// version came from another partner, and they agree only at a whole second or within the
// slack, the bytes decide (the same edit made twice is no conflict), and a change on one
// side is passed on. Permission bits that differ make a changed item differ too.
// Times alike at the coarser tick of the two sides' drives. A time's own trailing zeros
// say nothing of its precision: a copy from a hub of whole seconds lands on the second, and
// read so, it matched a partner's save within that second.
bool SameToBothSidesTick(const CFileState& l, const CFileState& r, CSyncJob* pJob) {
  const int64_t nTick = std::max(pJob->GetFs(0)->GetTimeResolutionNs(), pJob->GetFs(1)->GetTimeResolutionNs());
  const uint32_t nStep = nTick < 1 ? 1u : static_cast<uint32_t>(nTick);
  return l.m_ModTime_Accu == r.m_ModTime_Accu && l.AccuNs() / nStep == r.AccuNs() / nStep;
}

bool SameOnBothSides(CPairNode* pNode, CSyncJob* pJob) {
  CSyncPairAndAction& d = pNode->GetData();
  const CFileState &l = d.New(0), &r = d.New(1);
  // A link and a file are never one version, alike as an empty file's size and time are.
  if (l.m_bLink != r.m_bLink) return false;
  // Two links' targets, as the scan marked them, are their versions, whatever their times.
  const bool bLinkMarks = l.m_bLink && l.m_nLinkMark != kTsNoMark && r.m_nLinkMark != kTsNoMark;
  const bool bLoose = TsSameFileState(l, r, false);
  const bool bChangedL = d.m_bRequestNewGen[0] != 0, bChangedR = d.m_bRequestNewGen[1] != 0;
  if (!bChangedL && !bChangedR) {
    if (OneHistoryAhead(d)) return SameAsAnotherPartners(pNode, pJob);
    if (bLinkMarks) return l.m_nLinkMark == r.m_nLinkMark;
    if (!bLoose) return false;
    // Links pointed elsewhere on two partners in one tick of the clock bear one time and so
    // one mark: their histories agree, and only the targets tell them apart.
    if (l.m_bLink) return LinkTargetsAgree(pNode, pJob);
    // Two partners' saves of one size near in time, each sent to its own hub, meet here
    // with histories forked, or alike within the stamps' slack (runs in one second stamp
    // alike). Times these two sides' last run left agree to the nanosecond where both
    // keep them; others, and any with forked histories, the content decides.
    int nBad = 0;
    const bool bAgree = CompareHistories(d, nBad) == 0 && nBad == 0;
    const bool bFine = TsIsPreciseTimeSide(pJob, 0) && TsIsPreciseTimeSide(pJob, 1) && l.AccuNs() != kTsNsUnknown &&
                       r.AccuNs() != kTsNsUnknown;
    return (bAgree && (!bFine || SameToBothSidesTick(l, r, pJob))) || ContentShowsOneVersion(pNode, pJob);
  }
  // One target pointed at on both sides, or on one where the other's came from another
  // partner, is one version; the targets themselves say so.
  if (bLinkMarks) return l.m_nLinkMark == r.m_nLinkMark && LinkTargetsAgree(pNode, pJob);
  if (!bLoose || TsModesDiffer(l, r)) return false;
  bool bDiffer = false;
  if (NanosecondsAndBytesAgree(pNode, pJob, bDiffer)) return true;
  if (bDiffer) return false;
  const bool bExact = TsSameFileState(l, r, true);
  if (!bChangedL || !bChangedR) {
    const int nChanged = bChangedL ? 0 : 1;
    // Another partner's version, saved near the changed side's and sent here first, its
    // time apart at the precision both show (nanoseconds, or the next whole second): the
    // same bytes saved twice are one version, other bytes of the size a conflict.
    if (!bExact)
      return !l.m_bLink && !r.m_bLink && HistoryAheadOn(d, 1 - nChanged) && ReadDigests(pNode, pJob, true) &&
             CompareDigests(d) > 0;
    // The other side still shows, at its precision, what the changed side held before:
    // the change lies below that precision (a second save within the second), and only
    // the bytes can show it is none.
    const CFileState& before = d.Old(nChanged);
    if (l.m_bLink || r.m_bLink) return LinkTargetsAgree(pNode, pJob);
    if (l.IsFolder() || !l.IsLive()) return true;
    if (before.IsLive() && TsSameFileState(d.New(1 - nChanged), before, true))
      return TsCompareContentCheaply(pNode, pJob) > 0;
    // The other side holds what this one held at neither run's end: a killed run's copy,
    // another partner's version through a hub, or a save in the copy's second. At that
    // precision they all look alike; only the bytes tell, and bytes that cannot be had
    // pass the change on (a copy too many, never a save recorded as sent).
    return ReadDigests(pNode, pJob, true) && CompareDigests(d) > 0;
  }
  // Both saved, on two drives of whole seconds as through a cloud side.
  return ContentShowsOneVersion(pNode, pJob);
}

// Every edit that keeps a file's size is read on both sides to tell it from its bytes
// written again, so only up to this on sides read cheaply.
constexpr uint64_t kMaxBytesReadForSameBytes = 64 << 20;

// nSide's change is its file's bytes written again: the other side still holds the version
// both last recorded, of the size, and the bytes agree (read, on a side of whole seconds,
// as they are now). Its time goes on, but not as a new version that a save elsewhere
// meanwhile would fork from.
bool SameBytesWrittenAgain(CPairNode* pNode, CSyncJob* pJob, int nSide) {
  CSyncPairAndAction& d = pNode->GetData();
  const CFileState &now = d.New(nSide), &was = d.Old(nSide), &other = d.New(1 - nSide);
  if (!d.m_bRequestNewGen[nSide] || d.m_bRequestNewGen[1 - nSide]) return false;
  for (const CFileState* p : {&now, &was, &other})
    if (!p->IsLive() || p->IsFolder() || p->m_bLink) return false;
  if (!(now.m_Size == was.m_Size) || TsModesDiffer(now, was) || TsModesDiffer(now, other) ||
      !TsComposeAlike(GetItemNameFs(pNode, nSide), GetItemNameFsOld(pNode, nSide)))
    return false;
  uint8_t nNone[2] = {0, 0};
  int nBad = 0;
  if (CompareGenerations(d.m_gens[0], d.m_gens[1], nNone[0], nNone[1], false, nBad) != 0 || nBad != 0) return false;
  if (!(now.m_Size == other.m_Size)) return false;
  for (int n = 0; n < 2; ++n) {
    TsFileSys* pFs = pJob->GetFs(n);
    if (!pFs) return false;
    const bool bCheap = pFs->GetBool(kTsPropRandomAccess) || pFs->GetBool(kTsPropStoreDigest);
    if (now.m_Size.GetValue() > (bCheap ? kMaxBytesReadForSameBytes : kMaxBytesReadToCompare)) return false;
  }
  const int nKnown = CompareDigests(d);
  return nKnown != 0 ? nKnown > 0 : ReadDigests(pNode, pJob, true) && CompareDigests(d) > 0;
}

// nSide's change keeps the size, and the other side's deletion, recorded after the version
// nSide holds, took the bytes nSide's file holds now (the digest that run kept of them): a
// program wrote them again. The deletion is the newer word.
bool RewriteUnderADeletion(CPairNode* pNode, CSyncJob* pJob, int nSide) {
  CSyncPairAndAction& d = pNode->GetData();
  const int nOther = 1 - nSide;
  const CFileState &now = d.New(nSide), &was = d.Old(nSide);
  if (!d.m_bRequestNewGen[nSide] || d.m_bRequestNewGen[nOther] || d.New(nOther).IsLive() || !d.m_pStoredMd5 ||
      !d.m_pStoredMd5[nOther].FitsGone(d.Old(nOther)))
    return false;
  for (const CFileState* p : {&now, &was})
    if (!p->IsLive() || p->IsFolder() || p->m_bLink) return false;
  if (!(now.m_Size == was.m_Size) || TsModesDiffer(now, was) ||
      !TsComposeAlike(GetItemNameFs(pNode, nSide), GetItemNameFsOld(pNode, nSide)) || !HistoryAheadOn(d, nOther))
    return false;
  TsFileSys* pFs = pJob->GetFs(nSide);
  if (!pFs || !TsDigestForSameBytes(pFs, now.m_Size.GetValue()) || !TsSideDigest(pNode, pFs, nSide)) return false;
  return d.m_pMd5[nSide] == d.m_pStoredMd5[nOther].md5;
}

uint32_t CopyStateChoice(const CSyncPairAndAction& d) {
  if (!d.m_gens[0].IsEmpty() && d.m_gens[1].IsEmpty()) return EA_COPY_STATE_LEFT_TO_RIGHT;
  if (d.m_gens[0].IsEmpty() && !d.m_gens[1].IsEmpty()) return EA_COPY_STATE_RIGHT_TO_LEFT;
  return EA_COPY_STATE_MERGE_GENS;
}

void Conflict(CSyncPairAndAction& d, CSyncJob* pJob, const CPairNode* pNode, const CVelString& sReason, int nLogId) {
  d.m_nSysAction = EA_CONFLICT;
  TsResetNewGeneration(d);
  if (sReason.IsEmpty()) return;
  d.m_sReason = sReason;
  pJob->fwLog(2, nLogId, pNode->GetRelPath() + u": " + sReason + u"\n");
}

void Decide(CPairNode* pNode, CSyncJob* pJob) {
  CSyncPairAndAction& d = pNode->GetData();
  VelTrace(u">>>Merge: %s\n", pNode->GetRelPath().GetString());
  d.m_bSameBytesAgain = false;
  if (d.m_bExcluded) return;
  if (d.m_nState == ESS_ANALYZED_ERR) {
    d.m_nSysAction = EA_ERROR;
    return;
  }
  const CFileState &newL = d.New(0), &newR = d.New(1), &oldL = d.Old(0), &oldR = d.Old(1);
  if (!newL.DoesExist() && !newR.DoesExist()) return;
  const bool bExL = newL.IsLive(), bExR = newR.IsLive();
  const bool bKnownL = (newL.DoesExist() || oldL.DoesExist()) && (bExL || !d.m_gens[0].IsEmpty());
  const bool bKnownR = (newR.DoesExist() || oldR.DoesExist()) && (bExR || !d.m_gens[1].IsEmpty());
  if (bKnownR && !bKnownL) {
    d.m_nSysAction = bExR ? EA_COPY_RIGHT_TO_LEFT : EA_COPY_STATE_RIGHT_TO_LEFT;
    return;
  }
  if (bKnownL && !bKnownR) {
    d.m_nSysAction = bExL ? EA_COPY_LEFT_TO_RIGHT : EA_COPY_STATE_LEFT_TO_RIGHT;
    return;
  }
  // A folder gone from one side (moved away) whose name the other side gave a file after
  // moving the folder too: the histories are the folder's, ended on both sides, and the
  // file is new there.
  for (int n = 0; n < 2 && !pJob->Opt().IsOneWayDirection(); ++n) {
    const CFileState &now = d.New(n), &was = d.Old(n);
    if (now.IsLive() && !now.IsFolder() && was.IsLive() && was.IsFolder() && !d.New(1 - n).IsLive() &&
        d.m_bRequestNewGen[n]) {
      d.m_nSysAction = n == 0 ? EA_COPY_LEFT_TO_RIGHT : EA_COPY_RIGHT_TO_LEFT;
      return;
    }
  }
  const CJobOptions& o = pJob->Opt();
  const bool bRenewLinks = LinkRecordsToRenew(pNode, pJob);
  const bool bSame = SameOnBothSides(pNode, pJob);
  int nBad = 0;
  const int cmp =
      CompareGenerations(d.m_gens[0], d.m_gens[1], d.m_bRequestNewGen[0], d.m_bRequestNewGen[1], bSame, nBad);
  const bool bNamesDiffer = bExL && bExR && !TsComposeAlike(GetItemNameFs(pNode, 0), GetItemNameFs(pNode, 1));
  const bool bNeedCopy = oldL.m_bNeedCopyState || oldR.m_bNeedCopyState;

  if (bSame && !bNamesDiffer) {
    if (bExL && !newL.IsFolder()) {
      if (o.m_bCompareMD5crc && CompareDigests(d) < 0) {
        Conflict(d, pJob, pNode, u"Same per size and mod time but different per MD5", 7089);
      } else if (cmp == 0 && nBad == 0 && !bNeedCopy) {
        d.m_nSysAction = bRenewLinks ? EA_COPY_STATE_MERGE_GENS : EA_NO_COPY;
      } else if (newL.m_Size == newR.m_Size && newL.GetTimeShiftCode() != 0 && !TsIsShiftProneSide(pJob, 1)) {
        d.m_nSysAction = EA_COPY_TIME_RIGHT_TO_LEFT;
        pJob->fwLog(2, 7107, u"Left New-Old time shift causes CopyTime RtoL: " + pNode->GetRelPath() + u"\n");
      } else if (newL.m_Size == newR.m_Size && newR.GetTimeShiftCode() != 0 && !TsIsShiftProneSide(pJob, 0)) {
        d.m_nSysAction = EA_COPY_TIME_LEFT_TO_RIGHT;
        pJob->fwLog(2, 7112, u"Right New-Old time shift causes CopyTime LtoR: " + pNode->GetRelPath() + u"\n");
      } else {
        d.m_nSysAction = CopyStateChoice(d);
        // Shown alike to the version the other side still holds, at a precision that hides
        // the new time: no version of its own either.
        if (cmp == 1 || cmp == -1) d.m_bSameBytesAgain = SameBytesWrittenAgain(pNode, pJob, cmp == 1 ? 0 : 1);
      }
    } else if (bExL) {
      if (cmp != 0) {
        d.m_nSysAction = CopyStateChoice(d);
      } else if ((!d.m_gens[0].IsEmpty() || !d.m_gens[1].IsEmpty()) && nBad == 0 && !bNeedCopy) {
        d.m_nSysAction = EA_NO_COPY;
      } else {
        d.m_nSysAction = EA_COPY_STATE_MERGE_GENS;
        d.m_bRequestNewGen[0] = d.m_bRequestNewGen[1] = 1;
      }
    } else {
      d.m_nSysAction = cmp == 0 && nBad == 0 ? EA_NO_COPY : CopyStateChoice(d);
    }
    return;
  }

  const bool bNeither = !bExL && !bExR;
  const bool bTwoWay = !o.IsOneWayDirection();
  for (int n = 0; n < 2 && bTwoWay; ++n)
    if (cmp != (n == 0 ? -1 : 1) && RewriteUnderADeletion(pNode, pJob, n)) {
      d.m_nSysAction = n == 0 ? EA_COPY_RIGHT_TO_LEFT : EA_COPY_LEFT_TO_RIGHT;
      d.m_bRequestNewGen[n] = 0;
      d.m_sReason = u"The same bytes written again after their deletion: deleted";
      pJob->fwLog(2, 7298, pNode->GetRelPath() + u": " + d.m_sReason + u"\n");
      return;
    }
  // Stamps only, for telling afterwards why two versions were ordered so.
  pJob->fwLog(3, 7263,
              pNode->GetRelPath() + u": histories left " + d.m_gens[0].ToString() +
                  (d.m_bRequestNewGen[0] ? u" +new" : u"") + u", right " + d.m_gens[1].ToString() +
                  (d.m_bRequestNewGen[1] ? u" +new" : u"") + u"\n");
  int nHours = 0;
  switch (cmp) {
    case -1:
    case 1:
      d.m_nSysAction = cmp == 1 ? (bNeither ? EA_COPY_STATE_LEFT_TO_RIGHT : EA_COPY_LEFT_TO_RIGHT)
                                : (bNeither ? EA_COPY_STATE_RIGHT_TO_LEFT : EA_COPY_RIGHT_TO_LEFT);
      if (!bNeither) d.m_bSameBytesAgain = SameBytesWrittenAgain(pNode, pJob, cmp == 1 ? 0 : 1);
      break;
    case 0:
      if (bNeither) {
        d.m_nSysAction = EA_COPY_STATE_MERGE_GENS;
      } else if (bExL && bExR && !newL.IsFolder() && !newR.IsFolder() && newL.m_Size == newR.m_Size &&
                 TsIsWholeHourDiff(newL.m_ModTime_Accu, newR.m_ModTime_Accu, nHours) &&
                 TsWholeHourShiftHolds(pNode, pJob)) {
        const bool bProneL = TsIsShiftProneSide(pJob, 0), bProneR = TsIsShiftProneSide(pJob, 1);
        bool bToLeft;
        if (bProneL != bProneR)
          bToLeft = bProneL;
        else
          bToLeft = newL.m_ModTime_Accu < newR.m_ModTime_Accu;
        d.m_nSysAction = bToLeft ? EA_COPY_TIME_RIGHT_TO_LEFT : EA_COPY_TIME_LEFT_TO_RIGHT;
        CVelString s;
        s.Format(u"Resolve mis-matched generations as time-shift[%d] %s: ", nHours, bToLeft ? u"RtoL" : u"LtoR");
        pJob->fwLog(2, 7287, s + pNode->GetRelPath() + u"\n");
      } else if (!bTwoWay || !KeptAsOneVersion(pNode, pJob)) {
        Conflict(d, pJob, pNode, bTwoWay ? u"Conflict: File differs on L and R but generations are the same" : u"",
                 7296);
      }
      break;
    default:
      if (bNeither)
        d.m_nSysAction = EA_COPY_STATE_MERGE_GENS;
      else if (!bTwoWay || !KeptAsOneVersion(pNode, pJob))
        Conflict(d, pJob, pNode, bTwoWay ? VelLoadString(nBad == 1 ? 10587 : 10586) : CVelString(),
                 nBad == 1 ? 7318 : 7322);
      break;
  }
  const uint32_t a = d.m_nSysAction;
  if (o.m_bCompareMD5crc && bExL && bExR && a != EA_NO_COPY && a != EA_COPY_STATE_MERGE_GENS &&
      a != EA_COPY_STATE_LEFT_TO_RIGHT && a != EA_COPY_STATE_RIGHT_TO_LEFT && CompareDigests(d) > 0) {
    d.m_nSysAction =
        newL.m_ModTime_Accu < newR.m_ModTime_Accu ? EA_COPY_TIME_RIGHT_TO_LEFT : EA_COPY_TIME_LEFT_TO_RIGHT;
    TsResetNewGeneration(d);
    d.m_sReason = u"Different per generations but the same per MD5";
    pJob->fwLog(2, 7354, pNode->GetRelPath() + u": " + d.m_sReason + u"\n");
  }
}

}  // namespace

bool TsSideDigest(CPairNode* pNode, TsFileSys* pFs, int nSide) {
  CSyncPairAndAction& d = pNode->GetData();
  if (!d.m_pMd5) d.m_pMd5 = std::make_unique<CMd5Digest[]>(2);
  if (DigestSet(d.m_pMd5[nSide])) return true;
  int64_t nLen = 0;
  VelTErr eErr;
  CVelString sErr;
  if (pFs->GetFileCrc(TsGetItemPathFs(pNode, nSide), d.m_pMd5[nSide].bytes, nLen, eErr, sErr)) return true;
  VelTrace(u"Merge: no digest of %s: %s\n", pNode->GetRelPath().GetString(), sErr.GetString());
  d.m_pMd5[nSide] = CMd5Digest();
  return false;
}

bool TsDigestForSameBytes(TsFileSys* pFs, uint64_t nSize) {
  return (pFs->GetBool(kTsPropRandomAccess) || pFs->GetBool(kTsPropStoreDigest)) && nSize <= kMaxBytesReadForSameBytes;
}

bool TsShownToBeOneVersion(CPairNode* pNode, CSyncJob* pJob) {
  CSyncPairAndAction& d = pNode->GetData();
  const CFileState &l = d.New(0), &r = d.New(1);
  if (l.m_bLink || r.m_bLink || !(l.m_Size == r.m_Size)) return false;
  for (int n = 0; n < 2; ++n) {
    TsFileSys* pFs = pJob->GetFs(n);
    if (!pFs) return false;
    if (!pFs->GetBool(kTsPropRandomAccess) && !pFs->GetBool(kTsPropStoreDigest) &&
        l.m_Size.GetValue() > kMaxBytesReadToCompare)
      return false;
  }
  CMd5Digest m[2];
  for (int n = 0; n < 2; ++n) {
    VelTErr eErr;
    CVelString sErr;
    if (!pJob->GetFs(n)->GetListedFileCrc(TsGetItemPathFs(pNode, n), TsListedInfo(d.New(n)), m[n].bytes, eErr, sErr)) {
      VelTrace(u"Merge: no digest of the listed %s: %s\n", pNode->GetRelPath().GetString(), sErr.GetString());
      return false;
    }
  }
  if (!(m[0] == m[1])) return false;
  // The step that records the pair keeps these for a side whose file is near the look, so
  // that a save in the same tick shows at the next run.
  if (!d.m_pMd5) d.m_pMd5 = std::make_unique<CMd5Digest[]>(2);
  d.m_pMd5[0] = m[0];
  d.m_pMd5[1] = m[1];
  return true;
}

// An edit can leave a file's time whole hours off with its size kept (a time set to
// midnight), so only a side whose times can shift makes such a pair a time shift, and
// content that can be read cheaply has the last word.
bool TsWholeHourShiftHolds(CPairNode* pNode, CSyncJob* pJob) {
  const int nContent = TsCompareContentCheaply(pNode, pJob);
  if (nContent != 0) return nContent > 0;
  return TsTimesCanShift(pJob, 0) || TsTimesCanShift(pJob, 1);
}

int TsCompareContentCheaply(CPairNode* pNode, CSyncJob* pJob) {
  CSyncPairAndAction& d = pNode->GetData();
  const int nKnown = CompareDigests(d);
  if (nKnown != 0 || d.New(0).m_bLink || d.New(1).m_bLink) return nKnown;  // nothing to read through a link
  return ReadDigests(pNode, pJob) ? CompareDigests(d) : 0;
}

// A side without a driver tells nothing about its times, so a shift there stays possible.
bool TsTimesCanShift(CSyncJob* pJob, int nSide) { return !pJob->GetFs(nSide) || TsIsShiftProneSide(pJob, nSide); }

void TsMergeFolderStates(CPairNode* pRoot, CSyncJob* pJob) {
  for (CPairIter it(pRoot); it.HasCurrent(); it.Next()) {
    Decide(it.GetNode(), pJob);
    TsMergeFolderStates(it.GetNode(), pJob);
  }
}

TsFileInfo TsListedInfo(const CFileState& st) {
  TsFileInfo fi;
  fi.m_n64Size = static_cast<int64_t>(st.m_Size.GetValue());
  fi.m_nModTime = st.m_ModTime_File.GetValue();
  fi.m_nModTimeNs = st.m_nModTimeNs == kTsNsUnknown ? -1 : static_cast<int32_t>(st.m_nModTimeNs);
  return fi;
}

}  // namespace ts
