#include "engine/synclib/Generations.h"

#include <algorithm>
#include <vector>

#include "engine/base/CTime.h"
#include "engine/base/VelAssert.h"
#include "engine/base/VelTrace.h"

namespace ts {

namespace {

bool GensMatch(CStateTime a, CStateTime b) {
  const uint32_t x = a.GetValue(), y = b.GetValue();
  return (x > y ? x - y : y - x) <= 2;
}

// One clean-up walk from the first entry up; false when it met a disorder. A stamp within
// two seconds of the last one kept is that version's (a coarse clock's); one further from it
// is a version of its own, even where a chain of close stamps leads there: collapsed in a
// chain, a list lost versions a shorter list of the same file still holds, and read as forked.
bool CleanupPass(CGenList& gens, uint32_t tOld, uint32_t tFuture, int& nKeptOld) {
  nKeptOld = 0;
  // Worked on a copy: a disorder met halfway leaves the list whole for the caller to sort.
  std::vector<CGenList::Gen> kept;
  kept.reserve(static_cast<size_t>(gens.GetSize()));
  for (int i = 0; i < gens.GetSize(); ++i) {
    const CGenList::Gen& g = gens.GenAt(i);
    if (g.t.GetValue() >= tFuture) {
      VelTrace(u"   remove future gen: ix=%d tag=%s\n", i, TsGenToString(g.t).GetString());
      continue;
    }
    if (!kept.empty() && GensMatch(kept.back().t, g.t)) {
      VelTrace(u"   remove DUP gen: ix=%d tag=%s\n", i, TsGenToString(g.t).GetString());
      kept.back().nMark = TsJoinMarks(kept.back().nMark, g.nMark);
      continue;
    }
    if (!kept.empty() && g.t < kept.back().t) {
      VelTrace(u"   BAD order: ix=%d\n", i);
      return false;
    }
    kept.push_back(g);
  }
  // In order, so the old ones lead: the three newest of them stay.
  size_t nOld = 0;
  while (nOld < kept.size() && kept[nOld].t.GetValue() < tOld) ++nOld;
  const size_t nFirst = nOld > 3 ? nOld - 3 : 0;
  for (int i = 0; i < gens.GetSize() && static_cast<size_t>(i) < kept.size() - nFirst; ++i)
    gens.SetGen(i, kept[nFirst + static_cast<size_t>(i)]);
  while (static_cast<size_t>(gens.GetSize()) > kept.size() - nFirst) gens.RemoveAt(gens.GetSize() - 1);
  nKeptOld = static_cast<int>(nOld - nFirst);
  return true;
}

// The index of the first stamp after g[i] further than two seconds from t. A list merged in a
// run (two partners' stamps for one version, a conflict's two sides) holds close stamps until
// its state file is read back; walked one by one, the second of a pair met the other list's
// next version and passed for it.
int NextBeyond(const CGenList& g, int i, CStateTime t) {
  int j = i + 1;
  while (j < g.GetSize() && GensMatch(t, g[j])) ++j;
  return j;
}

// The index of the first stamp after g[i] that the clean-up would keep.
int NextKept(const CGenList& g, int i) { return NextBeyond(g, i, g[i]); }

// Whether the stamps that stand for one version on each side, gl's [i1, e1) and gr's
// [i2, e2), bear marks of two versions: every one marked, and no mark on both sides. Two
// runs in the seconds after one stamp give their versions the same next one.
bool MarksFork(const CGenList& gl, int i1, int e1, const CGenList& gr, int i2, int e2) {
  for (int a = i1; a < e1; ++a)
    if (gl.Mark(a) == kTsNoMark) return false;
  for (int b = i2; b < e2; ++b)
    if (gr.Mark(b) == kTsNoMark) return false;
  for (int a = i1; a < e1; ++a)
    for (int b = i2; b < e2; ++b)
      if (!TsMarksDiffer(gl.Mark(a), gr.Mark(b))) return false;
  return true;
}

// Whether g's stamps from a on, after the common version ending before a, end at that
// version again (the last marked as it is), each a version of its own: its bytes written
// again, or a link pointed elsewhere and back; what it went through it no longer holds. An
// unmarked stamp between (a deletion, a move away and back, a join) stands for no version
// that could be told from it, and keeps the fork.
bool BackAtCommon(const CGenList& g, int a, uint8_t ng) {
  if (ng || a <= 0 || a >= g.GetSize() || g.Mark(a - 1) == kTsNoMark) return false;
  for (int i = a; i < g.GetSize(); ++i)
    if (g.Mark(i) == kTsNoMark) return false;
  return g.Mark(g.GetSize() - 1) == g.Mark(a - 1);
}

// Lists parted after a common version, where one side only came back to that version: the
// other's is the newer version.
int PartedAfter(const CGenList& gl, int a1, uint8_t ngL, const CGenList& gr, int a2, uint8_t ngR, int& nBadness) {
  const bool bAgainL = BackAtCommon(gl, a1, ngL), bAgainR = BackAtCommon(gr, a2, ngR);
  if (bAgainL == bAgainR) {
    nBadness = 2;
    return 2;
  }
  nBadness = 0;
  return bAgainL ? -1 : 1;
}

// Whether g's stamps [i, e), right after the common version ending before a, are that
// version's bytes written again, and o's [j, f), matching them right after o's marked
// stamps of that version, bear none of its mark: a version of its own, a deletion's among
// them (unmarked, it stands for no bytes at all).
bool WrittenAgainAgainstOwn(const CGenList& g, int a, int i, int e, const CGenList& o, int j, int f) {
  if (a <= 0 || j <= 0 || g.Mark(a - 1) == kTsNoMark || o.Mark(j - 1) == kTsNoMark) return false;
  const uint32_t nMark = g.Mark(a - 1);
  for (int k = i; k < e; ++k)
    if (g.Mark(k) != nMark) return false;
  for (int k = j; k < f; ++k)
    if (o.Mark(k) == nMark) return false;
  return true;
}

}  // namespace

bool TsCleanupOldGenerations(CGenList& gens, uint32_t nMaxAge) {
  const uint64_t now = static_cast<uint64_t>(CTime::GetCurrentTime().GetTime());
  const uint32_t tOld = now > nMaxAge ? static_cast<uint32_t>(now - nMaxAge) : 0;
  const uint64_t fut = now + nMaxAge;
  const uint32_t tFuture = fut > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(fut);
  int nKeptOld = 0;
  if (!CleanupPass(gens, tOld, tFuture, nKeptOld)) {
    std::vector<CGenList::Gen> v;
    for (int i = 0; i < gens.GetSize(); ++i) v.push_back(gens.GenAt(i));
    std::stable_sort(v.begin(), v.end(), [](const CGenList::Gen& a, const CGenList::Gen& b) { return a.t < b.t; });
    gens.RemoveAll();
    for (const CGenList::Gen& g : v) gens.AddGen(g.t, g.nMark);
    VelTrace(u"TsCleanupOldGenerations: REORDER to: %s\n", gens.ToString().GetString());
    CleanupPass(gens, tOld, tFuture, nKeptOld);
  }
  return gens.GetSize() <= nKeptOld;
}

bool MergeGenerationsInto(CGenList& target, CGenList& source, bool& bChanged) {
  VelTrace(u"MergeGenerationsInto: gl1=%s gl2=%s\n", target.ToString().GetString(), source.ToString().GetString());
  const int n2 = source.GetSize();
  if (n2 == 0) return true;
  if (target.IsEmpty()) {
    source.Steal(target);
    return true;
  }
  int i1 = 0, i2 = 0;
  while (i1 < target.GetSize() && i2 < n2) {
    if (target[i1] == source[i2]) {
      // A joined mark alone is no new history to write.
      target.SetGen(i1, CGenList::Gen{target[i1], TsJoinMarks(target.Mark(i1), source.Mark(i2))});
      ++i1;
      ++i2;
    } else if (target[i1] < source[i2]) {
      ++i1;
    } else {
      target.InsertAt(i1, source[i2], source.Mark(i2));
      bChanged = true;
      ++i1;
      ++i2;
    }
  }
  for (; i2 < n2; ++i2)
    if (target.AddGen(source[i2], source.Mark(i2))) bChanged = true;
  if (target.GetCapacity() - target.GetSize() >= 2) target.FreeExtra();
  VelTrace(u"MergeGenerationsInto: GLS-merge=%s\n", target.ToString().GetString());
  return true;
}

int CompareGenerations(const CGenList& gl, const CGenList& gr, uint8_t& ngL, uint8_t& ngR, bool bBogusWins,
                       int& nBadness) {
  VelTrace(u"CompareGenerations: ng1=%d gl1=%s\n", ngL, gl.ToString().GetString());
  VelTrace(u"                    ng2=%d gl2=%s\n", ngR, gr.ToString().GetString());
  nBadness = 0;
  if (bBogusWins && !gl.IsEmpty() && gr.IsEmpty() && ngR) {
    nBadness = 1;
    return 1;
  }
  if (bBogusWins && !gr.IsEmpty() && gl.IsEmpty() && ngL) {
    nBadness = 1;
    return -1;
  }
  const int n1 = gl.GetSize(), n2 = gr.GetSize();
  // After a common version both lists go on past the stamps within 2 s of the earlier of its
  // two stamps: the next version is stamped at least 3 s after the stamp its writer held, so
  // none of it lies there. Stepped from its own stamp, a list lacking the version's first
  // stamp took a save 3 s after that one for this version's.
  int i1 = 0, i2 = 0, m1 = -1, m2 = -1, a1 = n1, a2 = n2;
  bool bFuzzyOrHole = false;
  while (i1 < n1 && i2 < n2) {
    if (GensMatch(gl[i1], gr[i2])) {
      if (gl[i1] != gr[i2]) bFuzzyOrHole = true;
      const CStateTime tFirst = gl[i1] < gr[i2] ? gl[i1] : gr[i2];
      const int e1 = NextBeyond(gl, i1, tFirst), e2 = NextBeyond(gr, i2, tFirst);
      // One stamp for two versions: the lists parted here, or before where none is common.
      if (MarksFork(gl, i1, e1, gr, i2, e2)) {
        if (m1 < 0) {
          nBadness = 1;
          return 2;
        }
        return PartedAfter(gl, a1, ngL, gr, a2, ngR, nBadness);
      }
      // A run in the seconds after the common version stamps the bytes written again as
      // another run there stamps its own version: one stamp, yet the lists fork here.
      if (m1 >= 0 && i1 == a1 && i2 == a2 &&
          (WrittenAgainAgainstOwn(gl, a1, i1, e1, gr, i2, e2) || WrittenAgainAgainstOwn(gr, a2, i2, e2, gl, i1, e1)))
        return PartedAfter(gl, a1, ngL, gr, a2, ngR, nBadness);
      m1 = i1;
      m2 = i2;
      i1 = a1 = e1;
      i2 = a2 = e2;
    } else if (gl[i1] < gr[i2]) {
      bFuzzyOrHole = true;
      i1 = NextKept(gl, i1);
    } else {
      bFuzzyOrHole = true;
      i2 = NextKept(gr, i2);
    }
  }
  // Versions beyond the walk, and after the last common one as the walk stepped past it: a
  // stamp the walk counts as a version is one the other side went on to. A pending new
  // generation is one.
  const bool bMoreL = i1 < n1 || ngL, bMoreR = i2 < n2 || ngR;
  const bool bAfterL = a1 < n1 || ngL, bAfterR = a2 < n2 || ngR;
  if (bMoreL) {
    if (m2 < 0) {
      nBadness = 1;
      return 2;
    }
    if (bAfterR) return PartedAfter(gl, a1, ngL, gr, a2, ngR, nBadness);
    return 1;
  }
  if (bMoreR) {
    if (m1 < 0) {
      nBadness = 1;
      return 2;
    }
    if (bAfterL) return PartedAfter(gl, a1, ngL, gr, a2, ngR, nBadness);
    return -1;
  }
  nBadness = bFuzzyOrHole ? 1 : 0;
  return 0;
}

bool MergeGenerations(CGenList& gl, CGenList& gr, uint8_t& ngL, uint8_t& ngR, int nForcedDir, int nWriteTo) {
  VEL_ASSERT_MSG(nWriteTo == 0 || nWriteTo == 1, "nWriteTo", "generations");
  VelTrace(u"MergeGenerations: ng1=%d gl1=%s\n", ngL, gl.ToString().GetString());
  VelTrace(u"nWriteTo=%d:       ng2=%d gl2=%s\n", nWriteTo, ngR, gr.ToString().GetString());
  if (!gl.IsEmpty() && gr.IsEmpty() && ngR && nForcedDir != 1) {
    if (nWriteTo == 1) {
      gr = gl;
      ngR = 0;
    }
    return true;
  }
  if (!gr.IsEmpty() && gl.IsEmpty() && ngL && nForcedDir != 0) {
    if (nWriteTo == 0) {
      gl = gr;
      ngL = 0;
    }
    return true;
  }
  CGenList merged;
  int i1 = 0, i2 = 0;
  while (i1 < gl.GetSize() && i2 < gr.GetSize()) {
    if (gl[i1] == gr[i2]) {
      merged.AddGen(gl[i1], TsJoinMarks(gl.Mark(i1), gr.Mark(i2)));
      ++i1;
      ++i2;
    } else if (gl[i1] < gr[i2]) {
      merged.AddGen(gl[i1], gl.Mark(i1));
      ++i1;
    } else {
      merged.AddGen(gr[i2], gr.Mark(i2));
      ++i2;
    }
  }
  if (i1 < gl.GetSize() && nForcedDir == 1) VelTrace(u"  Reversal of expected RtoL direction observed!!\n");
  if (i2 < gr.GetSize() && nForcedDir == 0) VelTrace(u"  Reversal of expected LtoR direction observed!!\n");
  for (; i1 < gl.GetSize(); ++i1) merged.AddGen(gl[i1], gl.Mark(i1));
  for (; i2 < gr.GetSize(); ++i2) merged.AddGen(gr[i2], gr.Mark(i2));
  merged.Steal(nWriteTo == 0 ? gl : gr);
  return true;
}

bool TsAddNewGeneration(CGenList& gens, CStateTime tag, uint32_t nMark) {
  if (!gens.IsEmpty()) {
    const uint32_t nLast = gens[gens.GetSize() - 1].GetValue();
    if (tag.GetValue() <= nLast + 2u && nLast < 0xFFFFFFFFu - 3u) tag = CStateTime(nLast + 3u);
  }
  VelTrace(u"  AddNewGen: %s mark=%08x\n", TsGenToString(tag).GetString(), nMark);
  return gens.AddGen(tag, nMark);
}

void TsForceNewGeneration(CSyncPairAndAction& d, int nSide) {
  VelTrace(u"TsForceNewGeneration: nSide=%d\n", nSide);
  d.m_bRequestNewGen[nSide] = 1;
  d.m_bRequestNewGen[1 - nSide] = 0;
}

void TsResetNewGeneration(CSyncPairAndAction& d) {
  VelTrace(u"TsResetNewGeneration:\n");
  d.m_bRequestNewGen[0] = d.m_bRequestNewGen[1] = 0;
}

void TsSetStateGenerations(CSyncPairAndAction& d, int nSide, bool bNeedsMerge, uint32_t nLevel, const CFileState& st,
                           CGenList&& gens) {
  if (!bNeedsMerge) {
    d.m_nByteLen = nLevel;
    gens.Steal(d.m_gens[nSide]);
    return;
  }
  TsSetStateGenerations(d, nSide, bNeedsMerge, nLevel, st, static_cast<const CGenList&>(gens));
}

void TsSetStateGenerations(CSyncPairAndAction& d, int nSide, bool bNeedsMerge, uint32_t nLevel, const CFileState& st,
                           const CGenList& gens) {
  CFileState& old = d.Old(nSide);
  const uint32_t nPairLevel = static_cast<uint32_t>(d.m_nByteLen);
  if (!bNeedsMerge) {
    d.m_nByteLen = nLevel;
    d.m_gens[nSide] = gens;
    return;
  }
  VelTrace(u"SetStateGenerations: NeedsMerge: nSide=%d folder=%d: add: fs=[[%s]]\n", nSide, st.IsFolder() ? 1 : 0,
           st.ToString().GetString());
  CGenList src(gens);
  bool bChanged = false;
  if (nLevel == nPairLevel && old.IsLive() && !st.IsLive()) {
    MergeGenerationsInto(d.m_gens[nSide], src, bChanged);
    if (bChanged) old.m_bNeedCopyState = true;
    return;
  }
  d.m_nByteLen = nLevel;
  old.m_bExists = st.m_bExists;
  old.m_bFolder = st.m_bFolder;
  old.m_bLink = st.m_bLink;
  old.m_Size = st.m_Size;
  old.m_ModTime_File = st.m_ModTime_File;
  old.m_ModTime_Accu = st.m_ModTime_Accu;
  old.m_nModTimeNs = st.m_nModTimeNs;
  old.m_nMode = st.m_nMode;
  old.m_nAttributes = st.m_nAttributes;
  old.m_sItemNameFs = st.m_sItemNameFs;
  MergeGenerationsInto(d.m_gens[nSide], src, bChanged);
  if (bChanged) old.m_bNeedCopyState = true;
}

}  // namespace ts
