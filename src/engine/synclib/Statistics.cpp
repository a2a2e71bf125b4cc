#include "engine/synclib/Statistics.h"

#include "engine/base/VelAssert.h"

namespace ts {

namespace {

// A deleted state counts as no state: a deletion is counted by what it removes.
bool Filled(const CFileState& st) { return st.DoesExist() && !st.m_Size.IsDeleted(); }

bool IsLiveOn(const CSyncPairAndAction& p, int nSide) { return p.New(nSide).IsLive(); }

bool LiveOnEither(const CSyncPairAndAction& p) { return IsLiveOn(p, 0) || IsLiveOn(p, 1); }

bool IsCopy(uint32_t a) { return a == EA_COPY_LEFT_TO_RIGHT || a == EA_COPY_RIGHT_TO_LEFT; }

// The copy carries the item's absence over.
bool IsDeletion(const CSyncPairAndAction& p) {
  const uint32_t a = p.GetEffAction();
  return (a == EA_COPY_RIGHT_TO_LEFT && IsLiveOn(p, 0) && !IsLiveOn(p, 1)) ||
         (a == EA_COPY_LEFT_TO_RIGHT && IsLiveOn(p, 1) && !IsLiveOn(p, 0));
}

bool IsCopyToAbsent(const CSyncPairAndAction& p) {
  const uint32_t a = p.GetEffAction();
  return (a == EA_COPY_RIGHT_TO_LEFT && !IsLiveOn(p, 0)) || (a == EA_COPY_LEFT_TO_RIGHT && !IsLiveOn(p, 1));
}

bool IsCopyOverExisting(const CSyncPairAndAction& p) {
  return IsCopy(p.GetEffAction()) && IsLiveOn(p, 0) && IsLiveOn(p, 1);
}

bool MoveStart(const CSyncPairAndAction& p) { return !p.m_sMoveOtherPath.IsEmpty() && p.m_sMoveOtherPath[0] != u'='; }

uint64_t LengthOf(const CFileState& st) {
  return static_cast<uint64_t>(st.m_Size.GetHigh()) << 32 | static_cast<uint64_t>(st.m_Size.GetLow());
}

}  // namespace

void CStatsCounts::Count(const CFileState& primary, const CFileState& secondary) {
  const CFileState* pSt = Filled(primary) ? &primary : (Filled(secondary) ? &secondary : nullptr);
  if (!pSt) return;
  if (pSt->IsFolder()) {
    ++nFolders;
    return;
  }
  ++nFiles;
  if (pSt->IsLive()) nBytes += LengthOf(*pSt);
}

void CStatsCounts::AddState(const CFileState& primary, const CFileState& secondary) {
  const CFileState* pSt = Filled(primary) ? &primary : &secondary;
  VEL_ASSERT(Filled(*pSt), "statistics");
  if (pSt->IsFolder())
    ++nFolders;
  else
    ++nFiles;
}

CStatsCounts& CStatsCounts::operator+=(const CStatsCounts& o) {
  nFiles += o.nFiles;
  nFolders += o.nFolders;
  nBytes += o.nBytes;
  return *this;
}

void CStats::CountItem(const CSyncPairAndAction& p) {
  if (p.IsFolderOnEitherSide())
    ++nFolders;
  else
    ++nFiles;
}

void CStats::AddPair(const CSyncPairAndAction& p) {
  CountItem(p);
  present[0].Count(p.New(0), p.New(1));
  present[1].Count(p.New(1), p.New(0));
  if (p.m_nState == ESS_SYNCED_OK) return;
  switch (p.GetEffAction()) {
    case EA_COPY_RIGHT_TO_LEFT: changes[0].Count(p.New(1), p.New(0)); break;
    case EA_NAME_CASE_RIGHT_TO_LEFT:
    case EA_COPY_TIME_RIGHT_TO_LEFT:
    case EA_COPY_STATE_RIGHT_TO_LEFT: changes[0].AddState(p.New(1), p.New(0)); break;
    case EA_COPY_LEFT_TO_RIGHT: changes[1].Count(p.New(0), p.New(1)); break;
    case EA_NAME_CASE_LEFT_TO_RIGHT:
    case EA_COPY_TIME_LEFT_TO_RIGHT:
    case EA_COPY_STATE_LEFT_TO_RIGHT: changes[1].AddState(p.New(0), p.New(1)); break;
    default: break;
  }
}

CStats& CStats::operator+=(const CStats& o) {
  VEL_ASSERT(&o != this, "statistics");
  nFiles += o.nFiles;
  nFolders += o.nFolders;
  for (int n = 0; n < 2; ++n) {
    present[n] += o.present[n];
    changes[n] += o.changes[n];
  }
  return *this;
}

bool TsItemInView(int nView, const CSyncPairAndAction* pPair) {
  if (nView == 24) return true;
  if (!pPair) return false;
  const CSyncPairAndAction& p = *pPair;
  const uint32_t a = p.GetEffAction();
  const uint32_t s = p.m_nSysAction;
  const bool bUser = p.m_nUserAction != EA_USESYSTEM;
  const bool bNoLink = p.m_sMoveOtherPath.IsEmpty();
  switch (nView) {
    case 0: return LiveOnEither(p);
    case 1:
      return s == EA_COPY_RIGHT_TO_LEFT || s == EA_COPY_LEFT_TO_RIGHT || s == EA_NAME_CASE_RIGHT_TO_LEFT ||
             s == EA_NAME_CASE_LEFT_TO_RIGHT || s == EA_CONFLICT || s == EA_ERROR || bUser;
    case 2: return s == EA_CONFLICT || (bUser && p.m_nUserAction == EA_CONFLICT);
    case 3:
      return !p.m_bExcluded && (p.m_nState == ESS_ANALYZED_ERR || p.m_nState == ESS_SYNCED_ERR || s == EA_ERROR ||
                                (bUser && p.m_nUserAction == EA_ERROR));
    case 4: return !p.m_bExcluded && LiveOnEither(p);
    case 5: return p.m_bExcluded && LiveOnEither(p);
    case 6: return IsCopyToAbsent(p) && bNoLink;
    case 7: return IsCopyOverExisting(p) && bNoLink;
    case 8: return IsDeletion(p) && bNoLink;
    case 9: return a == EA_COPY_LEFT_TO_RIGHT && !IsDeletion(p) && bNoLink;
    case 10: return a == EA_COPY_RIGHT_TO_LEFT && !IsDeletion(p) && bNoLink;
    case 11: return a == EA_COPY_LEFT_TO_RIGHT && IsDeletion(p) && bNoLink;
    case 12: return a == EA_COPY_RIGHT_TO_LEFT && IsDeletion(p) && bNoLink;
    case 13: return a == EA_COPY_LEFT_TO_RIGHT && MoveStart(p);
    case 14: return a == EA_COPY_RIGHT_TO_LEFT && MoveStart(p);
    case 15: return a == EA_COPY_TIME_LEFT_TO_RIGHT;
    case 16: return a == EA_COPY_TIME_RIGHT_TO_LEFT;
    case 17: return a == EA_NAME_CASE_LEFT_TO_RIGHT;
    case 18: return a == EA_NAME_CASE_RIGHT_TO_LEFT;
    case 19: return a == EA_COPY_STATE_LEFT_TO_RIGHT;
    case 20: return a == EA_COPY_STATE_RIGHT_TO_LEFT;
    case 21: return a == EA_COPY_STATE_MERGE_GENS;
    case 22:
      return IsLiveOn(p, 0) && IsLiveOn(p, 1) && !p.m_bExcluded && !p.IsFolderOnEitherSide() &&
             LengthOf(p.New(0)) == LengthOf(p.New(1)) &&
             TsTimesDiffer(p.New(0).m_ModTime_Accu, p.New(1).m_ModTime_Accu);
    case 23: return p.m_nState == ESS_ANALYZED_OK && a != EA_NO_COPY && a != EA_ERROR;
    default: VEL_ASSERT_MSG(false, "a view mode is 0..24", "statistics"); return false;
  }
}

void TsAddPairToStats(CStats& s, const CSyncPairAndAction& p, CViewCounts& counts, int nView) {
  for (int i = 0; i < kTsViewModes; ++i) {
    if (!TsItemInView(i, &p)) continue;
    if (i == nView) s.AddPair(p);
    if (p.IsFolderOnEitherSide())
      ++counts[static_cast<size_t>(i)].nFolders;
    else
      ++counts[static_cast<size_t>(i)].nFiles;
  }
}

const CStats& TsComputeStats(const CPairNode* pNode, CViewCounts& counts, int nView, CTreeStats& stats) {
  VEL_ASSERT(pNode != nullptr, "statistics");
  VEL_ASSERT(nView >= 0 && nView < kTsViewModes, "statistics");
  CStats& s = stats[pNode];
  s.Clear();
  for (CPairIter it(const_cast<CPairNode*>(pNode)); it.HasCurrent(); it.Next()) {
    const CPairNode* pChild = it.GetNode();
    if (pChild->IsTreeFolder()) s += TsComputeStats(pChild, counts, nView, stats);
    TsAddPairToStats(s, pChild->GetData(), counts, nView);
  }
  return s;
}

const char* TsBrokenStateRule(int nState, int nResult, int nNewState, int nNewResult) {
  constexpr int kNotAnalyzed = 0, kAnalyzeRunning = 3, kAnalyzeDone = 4, kSyncRunning = 5, kSyncDone = 6;
  constexpr int kNull = 0, kOk = 1, kPause = 6;
  switch (nNewState) {
    case kNotAnalyzed:
      if (!(nNewResult == kNull || nNewResult == kOk)) return "result == result_null || result == result_ok";
      if (nResult == kPause) return "m_result != result_pause";
      break;
    case 1:
    case 2: break;
    case kAnalyzeRunning:
    case kSyncRunning:
      if (!(nNewResult == kNull || nNewResult == kPause)) return "result == result_null || result == result_pause";
      break;
    case kAnalyzeDone:
      if (!(nState == kNotAnalyzed || nState == kAnalyzeRunning || nState == kAnalyzeDone))
        return "m_state == state_not_analyzed || m_state == state_analyze_running || m_state == state_analyze_done";
      break;
    case kSyncDone:
      if (!(nState == kAnalyzeRunning || nState == kSyncRunning)) return "IsAnalyzeRunning() || IsSyncRunning()";
      break;
    default: return "false";
  }
  if (nNewResult == kPause && nResult == kPause) return "!IsPaused()";
  return nullptr;
}

}  // namespace ts
