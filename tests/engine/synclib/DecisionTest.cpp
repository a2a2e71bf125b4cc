// Generation lists and the per-item decision, on lists and small trees built in memory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SyncTestUtil.h"
#include "engine/base/CTime.h"
#include "engine/fs/TsFileSysLib.h"
#include "engine/fs/UnixFileSys.h"
#include "engine/synclib/Analysis.h"
#include "engine/synclib/Generations.h"
#include "engine/synclib/SyncJob.h"

namespace ts {
namespace {

using test::U;

CGenList Gens(std::initializer_list<uint32_t> ts) {
  CGenList g;
  for (uint32_t t : ts) g.Add(CStateTime(t));
  return g;
}

std::vector<uint32_t> Vals(const CGenList& g) {
  std::vector<uint32_t> v;
  for (int i = 0; i < g.GetSize(); ++i) v.push_back(g[i].GetValue());
  return v;
}

// The comparison of l with r, and of r with l: the same relation seen from the other side.
void ExpectCompareBothWays(const CGenList& l, const CGenList& r, uint8_t ngL, uint8_t ngR, bool bBogus, int nResult,
                           int nBadWant, const std::string& what) {
  for (int nSwap = 0; nSwap < 2; ++nSwap) {
    uint8_t ng1 = nSwap ? ngR : ngL, ng2 = nSwap ? ngL : ngR;
    const int nWant = nSwap && (nResult == 1 || nResult == -1) ? -nResult : nResult;
    int nBad = -1;
    EXPECT_EQ(CompareGenerations(nSwap ? r : l, nSwap ? l : r, ng1, ng2, bBogus, nBad), nWant)
        << what << (nSwap ? " (swapped)" : "");
    EXPECT_EQ(nBad, nBadWant) << what << (nSwap ? " (swapped)" : "");
  }
}

TEST(Generations, CleanupSortsTrimsAndCollapses) {
  const uint32_t now = static_cast<uint32_t>(CTime::GetCurrentTime().GetTime());
  const uint32_t age = 24 * 2678400u;
  const uint32_t t = now - 1000, old = now - age - 1000;
  struct Case {
    std::vector<uint32_t> in, out;
    bool bOnlyOld;
  } cases[] = {
      {{t, t + 1, t + 50}, {t, t + 50}, false},
      // Close stamps in a chain: each further than two seconds from the last one kept is a
      // version of its own.
      {{t, t + 2, t + 3, t + 5, t + 8}, {t, t + 3, t + 8}, false},
      {{t, t + 3}, {t, t + 3}, false},
      // A clock set back: the list is put in order, then cleaned as one in order.
      {{t, t + 2, t + 10, t - 1}, {t - 1, t + 2, t + 10}, false},
      {{t + 30, t + 10, t + 20}, {t + 10, t + 20, t + 30}, false},
      {{t, t}, {t}, false},
      {{t, now + age + 10}, {t}, false},
      {{old - 50, old - 40, old - 30, old - 20, old - 10, t}, {old - 30, old - 20, old - 10, t}, false},
      {{old - 20, old - 10}, {old - 20, old - 10}, true},
      {{}, {}, true},
  };
  for (const Case& c : cases) {
    CGenList g;
    for (uint32_t v : c.in) g.Add(CStateTime(v));
    EXPECT_EQ(TsCleanupOldGenerations(g, age), c.bOnlyOld) << c.in.size();
    EXPECT_EQ(Vals(g), c.out) << c.in.size();
  }
}

TEST(Generations, CompareTable) {
  const uint32_t a = 1000, b = 2000, c = 3000;
  struct Case {
    CGenList l, r;
    uint8_t ngL, ngR;
    bool bBogus;
    int nResult, nBad;
  } cases[] = {
      {Gens({a, b}), Gens({a, b}), 0, 0, false, 0, 0},
      {Gens({a, b}), Gens({a}), 0, 0, false, 1, 0},
      {Gens({a}), Gens({a, b}), 0, 0, false, -1, 0},
      {Gens({a}), Gens({a}), 1, 0, false, 1, 0},
      {Gens({a}), Gens({a}), 0, 1, false, -1, 0},
      {Gens({a}), Gens({a}), 1, 1, false, 2, 2},
      {Gens({a, b}), Gens({a, c}), 0, 0, false, 2, 2},
      {Gens({a}), Gens({c}), 0, 0, false, 2, 1},
      {Gens({a}), Gens({a + 2}), 0, 0, false, 0, 1},
      {Gens({a}), Gens({}), 0, 1, true, 1, 1},
      {Gens({a}), Gens({}), 0, 1, false, 2, 1},
      {Gens({}), Gens({a}), 1, 0, true, -1, 1},
      {Gens({}), Gens({}), 1, 1, true, 2, 1},
      // One side's stamps each two seconds after the other's, three seconds between versions;
      // the other went on.
      {Gens({a, a + 3, a + 8}), Gens({a + 2, a + 5}), 0, 0, false, 1, 0},
      {Gens({a + 2, a + 5}), Gens({a, a + 3, a + 8}), 0, 0, false, -1, 0},
      // A list merged in a run holds two partners' stamps for one version (a + 3, a + 4)
      // until its state file is read back: the owner's next save (a + 6) is still newer,
      // and the list the same history as either partner's own.
      {Gens({a, a + 3, a + 4}), Gens({a, a + 3, a + 6}), 0, 0, false, -1, 0},
      {Gens({a, a + 3, a + 6}), Gens({a, a + 3, a + 4}), 0, 0, false, 1, 0},
      {Gens({a, a + 3, a + 4}), Gens({a, a + 3}), 0, 0, false, 0, 0},
      {Gens({a, a + 3, a + 4}), Gens({a, a + 4}), 0, 0, false, 0, 1},
      {Gens({a, a + 3, a + 4}), Gens({a, a + 3, a + 6}), 1, 0, false, 2, 2},
      {Gens({a, a + 3, a + 4}), Gens({a, a + 6}), 0, 0, false, 2, 2},
      // A chain of close stamps, walked as the clean-up keeps it (a, a + 3, a + 8).
      {Gens({a, a + 2, a + 3, a + 5, a + 8}), Gens({a, a + 3, a + 8}), 0, 0, false, 0, 0},
      // Two merged pairs in a row, each saved 3 s after the first stamp of the one before, the
      // shorter list lacking both first stamps: one history, and a save on the shorter goes on
      // from both.
      {Gens({a, b, b + 1, b + 3, b + 4, b + 6}), Gens({a, b + 1, b + 4, b + 6}), 0, 0, false, 0, 1},
      {Gens({a, b, b + 1, b + 3, b + 4, b + 6}), Gens({a, b + 1, b + 4, b + 6}), 0, 1, false, -1, 0},
  };
  int i = 0;
  for (const Case& k : cases)
    ExpectCompareBothWays(k.l, k.r, k.ngL, k.ngR, k.bBogus, k.nResult, k.nBad, "case " + std::to_string(i++));
}

// Two stamps of one list within 2 s of each other are one version's: the union a merge
// after a run keeps of two partners' stamps a second or two apart, where the other side
// holds one of them, or the first alone after a cleanup's collapse. Each row is read both
// ways round.
TEST(Generations, CoarseStampsOfOneVersionAgainstForks) {
  const uint32_t a = 1000, b = 2000, c = 3000;
  struct Case {
    const char* what;
    CGenList l, r;
    uint8_t ngL, ngR;
    int nResult, nBad;
  } cases[] = {
      {"merged pair, other went on", Gens({a, b, b + 2}), Gens({a, b + 2, c}), 0, 0, -1, 0},
      {"merged 1 s apart", Gens({a, b + 1, b + 2}), Gens({a, b + 2, c}), 0, 0, -1, 0},
      {"three stamps of one version", Gens({a, b, b + 1, b + 2}), Gens({a, b + 2, c}), 0, 0, -1, 0},
      {"collapse kept the first", Gens({a, b, b + 2}), Gens({a, b, c}), 0, 0, -1, 0},
      {"other saves now", Gens({a, b, b + 2}), Gens({a, b + 2}), 0, 1, -1, 0},
      {"only the shared one", Gens({b, b + 2}), Gens({b + 2, c}), 0, 0, -1, 0},
      {"merged pair alone", Gens({a, b, b + 2}), Gens({a, b + 2}), 0, 0, 0, 1},
      // One list lacks the first stamp of a pair the other holds, and both hold the newest
      // stamp after it: each list holds what the other does, and a save on either goes on
      // from both. Walked from their own first stamps, the two lists kept different stamps
      // of the pair and the newest stamp counted as a version on one only.
      {"newest shared, one lacks the pair's first", Gens({a, b, b + 1, b + 3}), Gens({a, b + 1, b + 3}), 0, 0, 0, 1},
      {"newest shared, the shorter saves", Gens({a, b, b + 1, b + 3}), Gens({a, b + 1, b + 3}), 0, 1, -1, 0},
      // The other list lacks the pair's first stamp and holds a save 3 or 4 s after it, 1 or 2 s
      // after the stamp it kept: a version of its own, whichever stamp of the pair it followed.
      {"save 3 s after the first, the other lacks it", Gens({a, b}), Gens({a, b + 1, b + 3}), 0, 0, -1, 0},
      {"save 3 s after the first, this one saves", Gens({a, b}), Gens({a, b + 1, b + 3}), 1, 0, 2, 2},
      {"save 4 s after the first, the other lacks it", Gens({a, b}), Gens({a, b + 2, b + 4}), 0, 0, -1, 0},
      {"save 4 s after the first, this one saves", Gens({a, b}), Gens({a, b + 2, b + 4}), 1, 0, 2, 2},
      {"three stamps, the other lacks two", Gens({a, b, b + 1, b + 2, b + 4}), Gens({a, b + 2, b + 4}), 0, 0, 0, 1},
      {"three stamps, the other lacks two and saves", Gens({a, b, b + 1, b + 2, b + 4}), Gens({a, b + 2, b + 4}), 0, 1,
       -1, 0},
      {"fork after the pair, one lacks its first", Gens({a, b, b + 1, b + 3}), Gens({a, b + 1, b + 7}), 0, 0, 2, 2},
      // The pair is the one stamp's version as the clean-up leaves it: the same list.
      {"one stamp against its pair", Gens({a}), Gens({a, a + 2}), 0, 0, 0, 0},
      {"equal", Gens({a, b, c}), Gens({a, b, c}), 0, 0, 0, 0},
      {"equal, one merged", Gens({a, b, b + 2, c}), Gens({a, b + 2, c}), 0, 0, 0, 1},
      // Each stamp 2 s after the other side's, 3 s between versions.
      {"offset, one went on", Gens({a, a + 3, a + 6, a + 9}), Gens({a + 2, a + 5, a + 8}), 0, 0, 1, 0},
      {"offset, equal", Gens({a, a + 3, a + 6}), Gens({a + 2, a + 5, a + 8}), 0, 0, 0, 1},
      {"2 s: one version", Gens({a, b}), Gens({a, b + 2, c}), 0, 0, -1, 0},
      {"3 s: a version of its own", Gens({a, b}), Gens({a, b + 3, c}), 0, 0, 2, 2},
      {"3 s: a lost version before", Gens({a, b, b + 3}), Gens({a, b + 3, c}), 0, 0, -1, 0},
      // A save after a shared version on each side: no stamp of one side stands for the
      // other's save.
      {"fork 3 s after", Gens({a, b, b + 3}), Gens({a, b + 2, c}), 0, 0, 2, 2},
      {"fork after a merged pair", Gens({a, b, b + 2, b + 5}), Gens({a, b + 2, c}), 0, 0, 2, 2},
      {"fork, both save now", Gens({a, b, b + 2}), Gens({a, b + 2}), 1, 1, 2, 2},
      {"fork of single stamps", Gens({b}), Gens({b + 3}), 0, 0, 2, 1},
      // A clock set back: the save goes 3 s after the last stamp, 1 s from the other side's
      // stamp of that version.
      {"set back, other merged", Gens({a, b + 2, b + 5}), Gens({a, b, b + 2}), 0, 0, 1, 0},
      {"set back, other coarse", Gens({a, b, b + 3}), Gens({a, b + 2}), 0, 0, 1, 0},
      // A version both stamps of which one list holds (its two partners' stamps, 1-2 s
      // apart) is still one version where the other list holds only its first: that one's
      // next save, 3 s after its last stamp or a second later, is a version of its own.
      {"saved 3 s on, the other went on", Gens({a, b, b + 3}), Gens({a, b, b + 2, c}), 0, 0, 2, 2},
      {"saved 4 s on, the other went on", Gens({a, b, b + 4}), Gens({a, b, b + 2, c}), 0, 0, 2, 2},
      {"stamps 1 s apart, the other went on", Gens({a, b, b + 3}), Gens({a, b, b + 1, c}), 0, 0, 2, 2},
      {"three stamps, the other went on", Gens({a, b, b + 3}), Gens({a, b, b + 1, b + 2, c}), 0, 0, 2, 2},
      {"saved 3 s on, the other saves now", Gens({a, b, b + 3}), Gens({a, b, b + 2}), 0, 1, 2, 2},
      {"saved 4 s on, the other saves now", Gens({a, b, b + 4}), Gens({a, b, b + 2}), 0, 1, 2, 2},
      {"saved 3 s on, the other did not", Gens({a, b, b + 3}), Gens({a, b, b + 2}), 0, 0, 1, 0},
      {"saved 4 s on, the other did not", Gens({a, b, b + 4}), Gens({a, b, b + 1}), 0, 0, 1, 0},
  };
  for (const Case& k : cases) ExpectCompareBothWays(k.l, k.r, k.ngL, k.ngR, false, k.nResult, k.nBad, k.what);
}

TEST(TimeShift, WholeHoursAndRoundingKinds) {
  struct Case {
    uint32_t t1, t2;
    bool bRounding;
    std::vector<int16_t> codes;  // slot 0..3
  } cases[] = {
      {10000 + 3602, 10000, false, {4, 0, 0, 0}},
      {10000 + 3598, 10000, false, {4, 0, 0, 0}},
      {10000 + 3603, 10000, false, {0, 0, 0, 0}},
      {10000, 10000 + 7200, false, {-8, 0, 0, 0}},
      {10002, 10000, false, {0, 0, 0, 0}},
      // The second time on a minute, the first rounded down to it: kind 1 with 0 hours.
      {600 + 3600 + 30, 600, true, {0, 4 + 1, 0, 0}},
      {600 + 30, 600, true, {0, 1, 0, 0}},
      // The first time on a whole day, the second rounded down to the day.
      {86400 * 3, 86400 * 3 + 5000, true, {0, 0, 0, 3}},
  };
  for (const Case& c : cases) {
    CSyncPairAndAction d;
    CTimeShiftCounters counters;
    CheckForTimeShifts(nullptr, u"New-Old", CStateTime(c.t1), CStateTime(c.t2), c.bRounding, d, counters);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(TsGetShiftSlot(d, k), c.codes[k]) << c.t1 << " " << c.t2 << " kind " << k;
  }
  EXPECT_EQ(TsCodeHoursAndType(0, 8000), 0);
  EXPECT_EQ(TsCodeHoursAndType(2, -1), -2);
  int h = 0;
  EXPECT_TRUE(TsIsWholeHourDiff(CStateTime(3601 + 10), CStateTime(10), h));
  EXPECT_EQ(h, 1);
  EXPECT_FALSE(TsIsWholeHourDiff(CStateTime(3595 + 10), CStateTime(10), h));
}

// Stamps with the marks of their versions (0: none, as a state written without them).
CGenList Marked(std::initializer_list<std::pair<uint32_t, uint32_t>> gens) {
  CGenList g;
  for (const auto& [t, nMark] : gens) g.Add(CStateTime(t), nMark);
  return g;
}

std::vector<uint32_t> Marks(const CGenList& g) {
  std::vector<uint32_t> v;
  for (int i = 0; i < g.GetSize(); ++i) v.push_back(g.Mark(i));
  return v;
}

// Runs in the seconds after one stamp give their versions the same next one: the marks keep
// two versions apart, and a list that took in both (a conflict settled) stands for either.
// A missing mark never parts two lists. Each row is read both ways round.
TEST(Generations, MarksKeepVersionsOfOneStampApart) {
  const uint32_t a = 1000, b = 1003;
  const uint32_t m0 = 7, mB = 11, mD = 13, mD2 = 17, mW = 19;
  struct Case {
    const char* what;
    CGenList l, r;
    uint8_t ngL, ngR;
    int nResult, nBad;
  } cases[] = {
      {"one stamp, two versions", Marked({{a, m0}, {b, mB}}), Marked({{a, m0}, {b, mD}}), 0, 0, 2, 2},
      {"one stamp, one version", Marked({{a, m0}, {b, mB}}), Marked({{a, m0}, {b, mB}}), 0, 0, 0, 0},
      {"one side unmarked", Marked({{a, m0}, {b, mB}}), Marked({{a, 0}, {b, 0}}), 0, 0, 0, 0},
      {"a second save after the other's stamp", Marked({{a, m0}, {b, mB}}), Marked({{a, m0}, {b, mD}, {b + 3, mD2}}), 0,
       0, 2, 2},
      {"two versions from the first stamp", Marked({{b, mB}}), Marked({{b, mD}}), 0, 0, 2, 1},
      {"a pair holding the other's mark", Marked({{a, m0}, {b, mB}, {b + 1, mD}}), Marked({{a, m0}, {b + 1, mD}}), 0, 0,
       0, 1},
      {"joined after a conflict, went on", Marked({{a, m0}, {b, 0}, {b + 3, mW}}), Marked({{a, m0}, {b, mB}}), 0, 0, 1,
       0},
      {"joined, the loser's second save", Marked({{a, m0}, {b, 0}, {b + 3, mD2}}),
       Marked({{a, m0}, {b, mD}, {b + 3, mD2}}), 0, 0, 0, 0},
      // A stamp bearing the mark of the version before: that version's bytes written again,
      // which a save elsewhere passes; a save after them is a version all the same.
      {"its bytes written again, a save of the stamp", Marked({{a, m0}, {b, m0}}), Marked({{a, m0}, {b, mD}}), 0, 0, -1,
       0},
      {"its bytes written again, a later save", Marked({{a, m0}, {b, m0}}), Marked({{a, m0}, {b + 3, mD}}), 0, 0, -1,
       0},
      {"its bytes written again, a save to come", Marked({{a, m0}, {b, m0}}), Marked({{a, m0}}), 0, 1, -1, 0},
      {"its bytes written again, then saved", Marked({{a, m0}, {b, m0}, {b + 3, mB}}), Marked({{a, m0}, {b, mD}}), 0, 0,
       2, 2},
      {"its bytes written again, then a save to come", Marked({{a, m0}, {b, m0}}), Marked({{a, m0}, {b, mD}}), 1, 0, 2,
       2},
      // Its last stamp back at the version before (a link pointed elsewhere and back): the
      // other side's save is the newer version.
      {"another version, then back, a save to come", Marked({{a, m0}, {b, mB}, {b + 3, m0}}), Marked({{a, m0}}), 0, 1,
       -1, 0},
      {"another version, then back, a later save", Marked({{a, m0}, {b, mB}, {b + 3, m0}}),
       Marked({{a, m0}, {b + 6, mD}}), 0, 0, -1, 0},
      // A deletion between is no version told from the one back: the fork stands.
      {"deleted, then back, a save to come", Marked({{a, m0}, {b, 0}, {b + 3, m0}}), Marked({{a, m0}}), 0, 1, 2, 2},
      // A deletion's stamp bears no mark: it is no version the bytes written again stand for.
      {"its bytes written again, a deletion of the stamp", Marked({{a, m0}, {b, m0}}), Marked({{a, m0}, {b, 0}}), 0, 0,
       -1, 0},
      {"its bytes written again, a list without marks", Marked({{a, m0}, {b, m0}}), Marked({{a, 0}, {b, 0}}), 0, 0, 0,
       0},
  };
  for (const Case& k : cases) ExpectCompareBothWays(k.l, k.r, k.ngL, k.ngR, false, k.nResult, k.nBad, k.what);

  // Joined, one stamp's two marks become none; a known mark joins an unknown one.
  CGenList l = Marked({{a, m0}, {b, mB}}), r = Marked({{a, 0}, {b, mD}, {b + 3, mD2}});
  uint8_t ngL = 0, ngR = 0;
  MergeGenerations(l, r, ngL, ngR, -1, 0);
  EXPECT_EQ(Marks(l), (std::vector<uint32_t>{m0, 0, mD2}));
  CGenList t = Marked({{a, 0}, {b, mB}}), src = Marked({{a, m0}, {b, mD}});
  bool bChanged = false;
  MergeGenerationsInto(t, src, bChanged);
  EXPECT_EQ(Marks(t), (std::vector<uint32_t>{m0, 0}));
  EXPECT_FALSE(bChanged);
  // A new generation in the seconds after the last stamp goes 3 s on, with its mark.
  CGenList g = Marked({{a, m0}});
  EXPECT_TRUE(TsAddNewGeneration(g, CStateTime(a + 1), mW));
  EXPECT_EQ(Vals(g), (std::vector<uint32_t>{a, a + 3}));
  EXPECT_EQ(Marks(g), (std::vector<uint32_t>{m0, mW}));
  // The clean-up's collapse of one version's stamps joins their marks.
  const uint32_t now = static_cast<uint32_t>(CTime::GetCurrentTime().GetTime());
  CGenList c = Marked({{now - 10, mB}, {now - 9, mD}, {now - 5, mW}});
  TsCleanupOldGenerations(c, 3600);
  EXPECT_EQ(Marks(c), (std::vector<uint32_t>{0, mW}));
}

// One version's mark, whoever's run stamps it; another for another time; none for what holds
// no bytes.
TEST(Generations, VersionMarks) {
  CFileState f;
  f.SetFile(CStateTime(1400000000), 10, 0, 0);
  f.m_nModTimeNs = 500;
  CFileState later = f;
  later.m_nModTimeNs = 501;
  CFileState folder;
  folder.SetFolderPresent(CStateTime(1400000000), 16);
  CFileState gone = f;
  gone.m_Size.SetDeleted();
  EXPECT_NE(TsVersionMark(f), kTsNoMark);
  EXPECT_EQ(TsVersionMark(f), TsVersionMark(CFileState(f)));
  EXPECT_NE(TsVersionMark(f), TsVersionMark(later));
  EXPECT_EQ(TsVersionMark(folder), kTsNoMark);
  EXPECT_EQ(TsVersionMark(gone), kTsNoMark);
}

TEST(Generations, MergeIntoAndAfterAction) {
  CGenList t = Gens({10, 40}), s = Gens({5, 30});
  bool bChanged = false;
  MergeGenerationsInto(t, s, bChanged);
  EXPECT_EQ(Vals(t), (std::vector<uint32_t>{5, 10, 30, 40}));
  EXPECT_TRUE(bChanged);
  CGenList e, s2 = Gens({5});
  bChanged = false;
  MergeGenerationsInto(e, s2, bChanged);
  EXPECT_EQ(Vals(e), std::vector<uint32_t>{5});
  EXPECT_FALSE(bChanged);

  CGenList l = Gens({1, 2}), r = Gens({2, 3});
  uint8_t ngL = 0, ngR = 0;
  MergeGenerations(l, r, ngL, ngR, -1, 0);
  EXPECT_EQ(Vals(l), (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_EQ(Vals(r), (std::vector<uint32_t>{2, 3}));
  // An established list wins over a new item's empty one without a full merge.
  CGenList l2 = Gens({7}), r2;
  ngR = 1;
  MergeGenerations(l2, r2, ngL, ngR, 0, 1);
  EXPECT_EQ(Vals(r2), std::vector<uint32_t>{7});
  EXPECT_EQ(ngR, 0);
}

TEST(Generations, StoredRecordsOfOneItemMerge) {
  CSyncPairAndAction d;
  CFileState live;
  live.SetFile(CStateTime(500), 10, 0, 0);
  CFileState dead = live;
  dead.m_Size.SetDeleted();
  d.Old(0) = live;
  TsSetStateGenerations(d, 0, false, 1, live, Gens({100}));
  // Same level: a deleted record does not replace the live one but brings its history.
  TsSetStateGenerations(d, 0, true, 1, dead, Gens({50}));
  EXPECT_TRUE(d.Old(0).IsLive());
  EXPECT_TRUE(d.Old(0).m_bNeedCopyState);
  EXPECT_EQ(Vals(d.m_gens[0]), (std::vector<uint32_t>{50, 100}));
  // Another level's record replaces the stored state.
  TsSetStateGenerations(d, 0, true, 2, dead, Gens({100}));
  EXPECT_FALSE(d.Old(0).IsLive());
  EXPECT_EQ(d.m_nByteLen, 2u);
}

TEST(TreeInsert, NamesSpellingsAndStoredStatesOnce) {
  test::JobLogProgress progress;
  CSyncJob job;
  job.SetProgress(&progress);
  CSyncPairsAndActions tree;
  CFileState st;
  st.SetFile(CStateTime(1000), 3, 0, 0);
  CVelString sErr;
  // "e" + combining acute: the node takes the composed form, the side keeps its own.
  const CVelString sDecomposed(u"caf\u0065\u0301.txt");
  CPairNode* p = SetNodeCS(sDecomposed, &job, 0, &tree, false, true, 0, st, nullptr, sErr);
  ASSERT_TRUE(p);
  EXPECT_EQ(U(p->GetName()), u"caf\u00e9.txt");
  EXPECT_EQ(U(p->GetData().New(0).m_sItemNameFs), U(sDecomposed));
  EXPECT_EQ(U(GetItemNameFs(p, 1)), u"caf\u00e9.txt");

  // Two names of one side equal but for case in a full scan: the first stays.
  CFileState other;
  other.SetFile(CStateTime(2000), 9, 0, 0);
  CPairNode* pA = SetNodeCS(u"sub/a.txt", &job, 0, &tree, false, true, 0, st, nullptr, sErr);
  EXPECT_FALSE(pA) << "a missing parent in a full scan is an orphan";
  EXPECT_NE(U(sErr).find(u"Orphaned child"), std::u16string::npos);
  pA = SetNodeCS(u"a.txt", &job, 0, &tree, false, true, 0, st, nullptr, sErr);
  EXPECT_EQ(SetNodeCS(u"A.TXT", &job, 0, &tree, false, true, 0, other, nullptr, sErr), pA);
  EXPECT_EQ(pA->GetData().New(0).m_Size, st.m_Size);
  EXPECT_EQ(pA->GetData().m_nState, ESS_ANALYZED_ERR);
  EXPECT_EQ(U(pA->GetData().m_sReason),
            u"Two items on Left side are named the same after normalization and lower-casing: '/A.TXT' vs '/a.txt'");
  EXPECT_NE(progress.log.find(u"Two items on Left side"), std::u16string::npos);
  // An incremental scan overwrites instead.
  SetNodeCS(u"a.txt", &job, 0, &tree, false, false, 0, other, nullptr, sErr);
  EXPECT_EQ(pA->GetData().New(0).m_Size, other.m_Size);

  // A stored state is filled once; the second write only reports it.
  bool bAlready = false;
  CPairNode* pS = SetNodeCS(u"deep/s.txt", nullptr, 1, &tree, true, false, 4, st, &bAlready, sErr);
  ASSERT_TRUE(pS);
  EXPECT_FALSE(bAlready);
  EXPECT_TRUE(pS->GetParent()->GetData().Old(1).IsFolder());
  SetNodeCS(u"deep/s.txt", nullptr, 1, &tree, true, false, 4, other, &bAlready, sErr);
  EXPECT_TRUE(bAlready);
  EXPECT_EQ(pS->GetData().Old(1).m_Size, st.m_Size);
  EXPECT_FALSE(SetNodeCS(u"", &job, 0, &tree, false, true, 0, st, nullptr, sErr));
}

// A side compared with its stored state as the run does, without a file system.
void CompareSide(CPairNode* pRoot, CSyncJob* pJob, int nSide) {
  CTimeShiftCounters counters;
  TsNewOldTimeShifts(pRoot, pJob, nSide, counters);
  TsNewOldMainPass(pRoot, pJob, nSide, counters);
}

// One item on both sides, compared with its stored state and decided.
struct Side {
  enum Kind { kAbsent, kFile, kFolder, kDeleted } kind = kAbsent;
  uint32_t nSize = 0, tMod = 0;
};

struct DecisionCase {
  const char* szName;
  Side oldL, newL, oldR, newR;
  std::vector<uint32_t> gensL, gensR;
  uint32_t nAction;
  const char16_t* szReason;
};

void SetSide(CFileState& st, const Side& s) {
  if (s.kind == Side::kAbsent) return;
  if (s.kind == Side::kFolder) {
    st.SetFolderPresent(CStateTime(s.tMod), 0);
    return;
  }
  st.SetFile(CStateTime(s.tMod), s.nSize, 0, 0);
  if (s.kind == Side::kDeleted) st.m_Size.SetDeleted();
}

// A side as its driver describes it: read cheaply or not, times precise, in whole seconds
// (a cloud drive) or able to shift. Its digests come from one content mark instead of
// files; a mark of 0 cannot be read.
class DescribedFs : public UnixFileSys {
 public:
  enum Kind { kLocal, kPreciseUnread, kShiftProne, kWholeSeconds };
  DescribedFs(Kind kind, uint8_t nContent) : m_kind(kind), m_nContent(nContent) {}
  bool GetBool(int nProp) override {
    if (nProp == kTsPropRandomAccess) return m_kind == kLocal;
    if (nProp == kTsPropSetModTime) return m_kind != kShiftProne;
    return UnixFileSys::GetBool(nProp);
  }
  int64_t GetTimeResolutionNs() override {
    return m_kind == kShiftProne ? kTsCoarseTimeResolutionNs : m_kind == kWholeSeconds ? 1000000000 : 1;
  }
  bool GetFileCrc(const CVelString&, uint8_t digest[16], int64_t& nLength, VelTErr& eErr, CVelString&) override {
    if (m_nContent == 0) {
      eErr = VelTErr_General;
      return false;
    }
    for (int i = 0; i < 16; ++i) digest[i] = 0;
    digest[0] = m_nContent;
    nLength = 10;
    return true;
  }

 private:
  Kind m_kind;
  uint8_t m_nContent;
};

// Unchanged files of one size and history whose times are whole hours apart: a time shift
// only where nothing contradicts it (content read cheaply, or a side whose times can shift).
TEST(Decision, WholeHoursApartIsATimeShiftOnlyWhereNothingContradictsIt) {
  struct Case {
    const char* szName;
    DescribedFs::Kind kindL, kindR;
    uint8_t nContentR;  // the left's content is 1
    uint32_t nAction;
  } cases[] = {
      {"local sides, same content", DescribedFs::kLocal, DescribedFs::kLocal, 1, EA_COPY_TIME_LEFT_TO_RIGHT},
      {"local sides, edited content", DescribedFs::kLocal, DescribedFs::kLocal, 2, EA_CONFLICT},
      {"precise sides not read cheaply", DescribedFs::kPreciseUnread, DescribedFs::kPreciseUnread, 2, EA_CONFLICT},
      {"right side can shift", DescribedFs::kPreciseUnread, DescribedFs::kShiftProne, 2, EA_COPY_TIME_LEFT_TO_RIGHT},
      {"local left, shifting right: content decides", DescribedFs::kLocal, DescribedFs::kShiftProne, 2,
       EA_COPY_TIME_LEFT_TO_RIGHT},
  };
  const Side l{Side::kFile, 10, 36000}, r{Side::kFile, 10, 0};
  test::JobLogProgress progress;
  for (const Case& c : cases) {
    CSyncJob job;
    job.SetProgress(&progress);
    job.FsSlot(0) = std::make_unique<DescribedFs>(c.kindL, 1);
    job.FsSlot(1) = std::make_unique<DescribedFs>(c.kindR, c.nContentR);
    CSyncPairsAndActions tree;
    CVelString sErr;
    CSyncPairAndAction& d = tree.AddItemCS(u"item", false, false, nullptr, sErr)->GetData();
    SetSide(d.Old(0), l);
    SetSide(d.New(0), l);
    SetSide(d.Old(1), r);
    SetSide(d.New(1), r);
    d.m_gens[0].Add(CStateTime(100));
    d.m_gens[1].Add(CStateTime(100));
    CompareSide(&tree, &job, 0);
    CompareSide(&tree, &job, 1);
    TsMergeFolderStates(&tree, &job);
    EXPECT_EQ(U(GetActionStr(d.m_nSysAction)), U(GetActionStr(c.nAction))) << c.szName;
    if (c.nAction == EA_CONFLICT)
      EXPECT_EQ(U(d.m_sReason), u"Conflict: File differs on L and R but generations are the same") << c.szName;
  }
}

// One side saved since the last run, or both, the two alike at a whole second: on the
// unsaved side a killed run's copy, and a save in its second looks just like it; on two
// saved sides two saves of one size in one second. Only the bytes tell, read cheaply on a
// local drive of whole seconds, at a cost on a side that cannot be read so; where they
// cannot be read, one save is passed on and two are both kept.
TEST(Decision, ASaveThatLooksLikeTheOtherSideInItsSecondIsPassedOnUnlessTheBytesAgree) {
  const struct {
    const char* szName;
    uint8_t nOtherContent;  // the saved side's content is 1
    bool bDiffer;
  } cases[] = {{"other bytes", 2, true}, {"the same bytes", 1, false}, {"bytes that cannot be read", 0, true}};
  const struct {
    const char* szName;
    DescribedFs::Kind kind;
  } others[] = {{"a side read at a cost", DescribedFs::kWholeSeconds},
                {"a local drive of whole seconds", DescribedFs::kLocal}};
  test::JobLogProgress progress;
  for (const char* szSaved : {"left", "right", "both"}) {
    for (const auto& other : others) {
      for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.szName) + ", saved on " + szSaved + ", against " + other.szName);
        const bool bBoth = std::string(szSaved) == "both";
        const int nSaved = std::string(szSaved) == "right" ? 1 : 0, nOther = 1 - nSaved;
        CSyncJob job;
        job.SetProgress(&progress);
        job.FsSlot(nSaved) = std::make_unique<DescribedFs>(DescribedFs::kLocal, 1);
        job.FsSlot(nOther) = std::make_unique<DescribedFs>(other.kind, c.nOtherContent);
        CSyncPairsAndActions tree;
        CVelString sErr;
        CSyncPairAndAction& d = tree.AddItemCS(u"item", false, false, nullptr, sErr)->GetData();
        d.Old(nSaved).SetFile(CStateTime(999), 10, 0, 0);
        d.Old(nSaved).m_nModTimeNs = 100000000;
        d.New(nSaved).SetFile(CStateTime(1000), 10, 0, 0);
        d.New(nSaved).m_nModTimeNs = 700000000;
        d.Old(nOther).SetFile(CStateTime(bBoth ? 990 : 1000), 10, 0, 0);
        d.New(nOther).SetFile(CStateTime(1000), 10, 0, 0);
        if (other.kind == DescribedFs::kLocal) d.Old(nOther).m_nModTimeNs = d.New(nOther).m_nModTimeNs = 0;
        d.m_gens[0].Add(CStateTime(100));
        d.m_gens[1].Add(CStateTime(100));
        CompareSide(&tree, &job, 0);
        CompareSide(&tree, &job, 1);
        TsMergeFolderStates(&tree, &job);
        const uint32_t nCopy = nSaved == 0 ? EA_COPY_LEFT_TO_RIGHT : EA_COPY_RIGHT_TO_LEFT;
        const uint32_t nWhenDiffer = bBoth ? static_cast<uint32_t>(EA_CONFLICT) : nCopy;
        if (c.bDiffer) {
          EXPECT_EQ(U(GetActionStr(d.m_nSysAction)), U(GetActionStr(nWhenDiffer)));
        } else {
          EXPECT_NE(U(GetActionStr(d.m_nSysAction)), U(GetActionStr(nCopy)));
          EXPECT_NE(d.m_nSysAction, static_cast<uint32_t>(EA_CONFLICT));
        }
      }
    }
  }
}

// A side that answers as a registered driver does about its digests and times. Its
// files' digests come from one content mark, none where the store has none (an object
// sent in parts) or where the file was saved over since it was listed, and it counts the
// files it is asked to read.
class KindFs : public UnixFileSys {
 public:
  KindFs(TsFileSys* pKind, int nContent, bool bSavedSince = false)
      : m_pKind(pKind), m_nContent(nContent), m_bSavedSince(bSavedSince) {}
  bool GetBool(int nProp) override {
    if (nProp == kTsPropRandomAccess || nProp == kTsPropStoreDigest || nProp == kTsPropSetModTime)
      return m_pKind->GetBool(nProp);
    return UnixFileSys::GetBool(nProp);
  }
  bool GetListedFileCrc(const CVelString&, const TsFileInfo&, uint8_t digest[16], VelTErr& eErr,
                        CVelString& sErr) override {
    ++nReads;
    for (int i = 0; i < 16; ++i) digest[i] = 0;
    // A save since the listing leaves the listed bytes unknown, whatever is there now.
    digest[0] = static_cast<uint8_t>(m_nContent);
    if (m_nContent < 0 || m_bSavedSince) {
      eErr = VelTErr_General;
      sErr = m_bSavedSince ? u"changed after it was listed" : u"no digest";
      return false;
    }
    return true;
  }
  bool DigestWithoutTransfer() { return GetBool(kTsPropRandomAccess) || GetBool(kTsPropStoreDigest); }
  int nReads = 0;

 private:
  TsFileSys* m_pKind;
  int m_nContent;
  bool m_bSavedSince;
};

// Files of one size on both sides whose times are apart, as a run killed between its
// copy and its record leaves them (the destination's own time where it stamps one): the
// bytes shown equal, as listed, make one version with one history, on every pair of
// registered kinds of which one cannot set times; bytes that differ, that cannot be shown
// equal, or that were saved over since the listing stay a conflict, as does every pair
// of two sides that set times (one file's time would have to be set), and a large file
// is not fetched from a side that gives no digest short of it. Histories that already
// agree get no generation, so no partner fetches the same bytes again.
TEST(Decision, FilesOnBothSidesShownEqualAreOneVersion) {
  ASSERT_TRUE(test::InitDriversOnce());
  enum History { kNoRecord, kOneHistory, kForked, kDeletedForked };
  struct Case {
    const char* szName;
    uint32_t nSize;
    int nContentR;  // the left's content is 1; -1: the right gives no digest
    History history;
    bool bEqual;
    bool bSavedSinceR = false;
  } cases[] = {
      {"same bytes, no record", 10, 1, kNoRecord, true},
      {"same bytes, one history", 10, 1, kOneHistory, true},
      {"same bytes, forked histories", 10, 1, kForked, true},
      {"same bytes, deleted on both in forked histories", 10, 1, kDeletedForked, true},
      {"different bytes, no record", 10, 2, kNoRecord, false},
      {"different bytes, one history", 10, 2, kOneHistory, false},
      {"different bytes, deleted on both in forked histories", 10, 2, kDeletedForked, false},
      {"no digest on the right", 10, -1, kNoRecord, false},
      {"same bytes now, the right saved over since listed", 10, 1, kNoRecord, false, true},
      {"same bytes, large, no record", 4u << 20, 1, kNoRecord, true},
      {"empty files, no record", 0, 1, kNoRecord, true},
  };
  const uint32_t tL = 1000, tR = 5000;
  test::JobLogProgress progress;
  for (int iL = 0; iL < TsGetFileSysCount(); ++iL) {
    for (int iR = 0; iR < TsGetFileSysCount(); ++iR) {
      for (const Case& c : cases) {
        const std::string sName = test::Utf8Of(TsGetFileSys(iL)->GetText(kTsTextUrlPrefix)) + " <-> " +
                                  test::Utf8Of(TsGetFileSys(iR)->GetText(kTsTextUrlPrefix)) + ": " + c.szName;
        CSyncJob job;
        job.SetProgress(&progress);
        auto pL = std::make_unique<KindFs>(TsGetFileSys(iL), 1);
        auto pR = std::make_unique<KindFs>(TsGetFileSys(iR), c.nContentR, c.bSavedSinceR);
        KindFs* fs[2] = {pL.get(), pR.get()};
        job.FsSlot(0) = std::move(pL);
        job.FsSlot(1) = std::move(pR);
        CSyncPairsAndActions tree;
        CVelString sErr;
        CSyncPairAndAction& d = tree.AddItemCS(u"item", false, false, nullptr, sErr)->GetData();
        SetSide(d.New(0), Side{Side::kFile, c.nSize, tL});
        SetSide(d.New(1), Side{Side::kFile, c.nSize, tR});
        if (c.history == kOneHistory || c.history == kForked) {
          d.Old(0) = d.New(0);
          d.Old(1) = d.New(1);
        } else if (c.history == kDeletedForked) {
          SetSide(d.Old(0), Side{Side::kDeleted, 10, 500});
          SetSide(d.Old(1), Side{Side::kDeleted, 10, 500});
        }
        if (c.history != kNoRecord) {
          d.m_gens[0].Add(CStateTime(100));
          d.m_gens[1].Add(CStateTime(c.history == kOneHistory ? 100 : 200));
        }
        CompareSide(&tree, &job, 0);
        CompareSide(&tree, &job, 1);
        TsMergeFolderStates(&tree, &job);
        const bool bSetsL = fs[0]->GetBool(kTsPropSetModTime), bSetsR = fs[1]->GetBool(kTsPropSetModTime);
        const bool bShowable =
            c.nSize <= (1u << 20) || (fs[0]->DigestWithoutTransfer() && fs[1]->DigestWithoutTransfer());
        if (!c.bEqual || !bShowable || (bSetsL && bSetsR)) {
          EXPECT_EQ(U(GetActionStr(d.m_nSysAction)), U(GetActionStr(EA_CONFLICT))) << sName;
          for (KindFs* p : fs)
            if (!bShowable && !p->DigestWithoutTransfer()) EXPECT_EQ(p->nReads, 0) << sName << ": a large file read";
          continue;
        }
        // No file's time is set: a side that cannot set its own takes the other's in its
        // record; between two such sides the earlier time, the copy's source, is kept.
        const int nSrc = bSetsL != bSetsR ? (bSetsL ? 0 : 1) : (tR < tL ? 1 : 0);
        EXPECT_EQ(U(GetActionStr(d.m_nSysAction)),
                  U(GetActionStr(nSrc == 0 ? EA_COPY_TIME_LEFT_TO_RIGHT : EA_COPY_TIME_RIGHT_TO_LEFT)))
            << sName;
        EXPECT_EQ(d.m_bRequestNewGen[nSrc] != 0, c.history != kOneHistory) << sName << ": the histories' join";
        EXPECT_FALSE(d.m_bRequestNewGen[1 - nSrc]) << sName;
      }
    }
  }
}

// Both sides saved since the last run, of one size and in one second, the right side
// keeping whole seconds: the two look alike there. Bytes that differ, or cannot be read,
// keep both saves, new items too (taken as one, each side would keep its own bytes for good).
TEST(Decision, TwoSavesInOneWholeSecondAreTheSameOnlyIfTheBytesAgree) {
  const struct {
    const char* szName;
    uint8_t nRightContent;  // the left side's content is 1; 0: its read fails
    bool bNew;              // neither side held the item before
    bool bConflict;
  } cases[] = {{"other bytes", 2, false, true},
               {"the same bytes", 1, false, false},
               {"the right side's bytes not to be had", 0, false, true},
               {"new on both sides", 2, true, true},
               {"new on both sides, the same bytes", 1, true, false}};
  test::JobLogProgress progress;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.szName);
    CSyncJob job;
    job.SetProgress(&progress);
    job.FsSlot(0) = std::make_unique<DescribedFs>(DescribedFs::kLocal, 1);
    job.FsSlot(1) = std::make_unique<DescribedFs>(DescribedFs::kWholeSeconds, c.nRightContent);
    CSyncPairsAndActions tree;
    CVelString sErr;
    CSyncPairAndAction& d = tree.AddItemCS(u"item", false, false, nullptr, sErr)->GetData();
    if (!c.bNew) {
      d.Old(0).SetFile(CStateTime(990), 10, 0, 0);
      d.Old(0).m_nModTimeNs = 100000000;
      d.Old(1).SetFile(CStateTime(990), 10, 0, 0);
      d.m_gens[0].Add(CStateTime(100));
      d.m_gens[1].Add(CStateTime(100));
    }
    d.New(0).SetFile(CStateTime(1000), 10, 0, 0);
    d.New(0).m_nModTimeNs = 700000000;
    d.New(1).SetFile(CStateTime(1000), 10, 0, 0);
    CompareSide(&tree, &job, 0);
    CompareSide(&tree, &job, 1);
    TsMergeFolderStates(&tree, &job);
    if (c.bConflict)
      EXPECT_EQ(U(GetActionStr(d.m_nSysAction)), U(GetActionStr(EA_CONFLICT)));
    else
      EXPECT_EQ(U(GetActionStr(d.m_nSysAction)), U(GetActionStr(EA_COPY_STATE_MERGE_GENS)));
  }
}

TEST(Decision, EachSideAgainstItsStoredStateThenMerged) {
  const Side none, f1{Side::kFile, 10, 1000}, f2{Side::kFile, 20, 2000}, f3{Side::kFile, 30, 3000},
      gone{Side::kDeleted, 10, 1000}, dir{Side::kFolder, 0, 500};
  const std::vector<uint32_t> g{100}, g2{100, 200}, empty;
  const DecisionCase cases[] = {
      {"unchanged both", f1, f1, f1, f1, g, g, EA_NO_COPY, u""},
      {"changed left", f1, f2, f1, f1, g, g, EA_COPY_LEFT_TO_RIGHT, u""},
      {"changed right", f1, f1, f1, f2, g, g, EA_COPY_RIGHT_TO_LEFT, u""},
      {"changed both differently", f1, f2, f1, f3, g, g, EA_CONFLICT, u"Conflict: File Modified on Both Sides"},
      {"changed both the same way", f1, f2, f1, f2, g, g, EA_COPY_STATE_MERGE_GENS, u""},
      {"new left only", none, f1, none, none, empty, empty, EA_COPY_LEFT_TO_RIGHT, u""},
      {"new right only", none, none, none, f1, empty, empty, EA_COPY_RIGHT_TO_LEFT, u""},
      {"new both differently", none, f1, none, f2, empty, empty, EA_CONFLICT, u"Conflict: New files that differ"},
      {"new both equal", none, f1, none, f1, empty, empty, EA_COPY_STATE_MERGE_GENS, u""},
      {"deleted left", f1, none, f1, f1, g, g, EA_COPY_LEFT_TO_RIGHT, u""},
      {"deleted right", f1, f1, f1, none, g, g, EA_COPY_RIGHT_TO_LEFT, u""},
      {"deleted left, changed right", f1, none, f1, f2, g, g, EA_CONFLICT, u"Conflict: File Modified on Both Sides"},
      {"deleted both", f1, none, f1, none, g, g, EA_COPY_STATE_MERGE_GENS, u""},
      {"previously deleted both", gone, none, gone, none, g, g, EA_NO_COPY, u""},
      {"previously deleted left, right unchanged and newer", gone, none, f1, f1, g, g2, EA_COPY_RIGHT_TO_LEFT, u""},
      {"right newer by history", f1, f1, f2, f2, g, g2, EA_COPY_RIGHT_TO_LEFT, u""},
      {"same history, different files", f1, f1, f2, f2, g, g, EA_CONFLICT,
       u"Conflict: File differs on L and R but generations are the same"},
      {"deleted left, right absent without history", f1, none, none, none, g, empty, EA_COPY_STATE_LEFT_TO_RIGHT, u""},
      {"file left, folder right, both new", none, f1, none, dir, empty, empty, EA_CONFLICT,
       u"Conflict: New files that differ"},
      {"file turned folder on the left", f1, dir, f1, f1, g, g, EA_COPY_LEFT_TO_RIGHT, u""},
      {"folders unchanged", dir, dir, dir, dir, g, g, EA_NO_COPY, u""},
      {"folders new both", none, dir, none, dir, empty, empty, EA_COPY_STATE_MERGE_GENS, u""},
      {"hour apart, same history", f1, f1, Side{Side::kFile, 10, 1000 + 3601}, Side{Side::kFile, 10, 1000 + 3601}, g, g,
       EA_COPY_TIME_RIGHT_TO_LEFT, u""},
      {"3,595 s apart, same history", f1, f1, Side{Side::kFile, 10, 1000 + 3595}, Side{Side::kFile, 10, 1000 + 3595}, g,
       g, EA_CONFLICT, u"Conflict: File differs on L and R but generations are the same"},
  };
  test::JobLogProgress progress;
  for (const DecisionCase& c : cases) {
    CSyncJob job;
    job.SetProgress(&progress);
    // Sides of whole seconds whose times can shift, their bytes alike where the sizes are:
    // files alike to the second are one version only where the bytes say so.
    for (int n = 0; n < 2; ++n) job.FsSlot(n) = std::make_unique<DescribedFs>(DescribedFs::kShiftProne, 1);
    CSyncPairsAndActions tree;
    const bool bFolder = c.newL.kind == Side::kFolder || c.newR.kind == Side::kFolder;
    CVelString sErr;
    CPairNode* pNode = tree.AddItemCS(u"item", bFolder, false, nullptr, sErr);
    ASSERT_TRUE(pNode);
    CSyncPairAndAction& d = pNode->GetData();
    SetSide(d.Old(0), c.oldL);
    SetSide(d.New(0), c.newL);
    SetSide(d.Old(1), c.oldR);
    SetSide(d.New(1), c.newR);
    for (uint32_t t : c.gensL) d.m_gens[0].Add(CStateTime(t));
    for (uint32_t t : c.gensR) d.m_gens[1].Add(CStateTime(t));
    CompareSide(&tree, &job, 0);
    CompareSide(&tree, &job, 1);
    TsMergeFolderStates(&tree, &job);
    EXPECT_EQ(U(GetActionStr(d.m_nSysAction)), U(GetActionStr(c.nAction))) << c.szName;
    EXPECT_EQ(U(d.m_sReason), std::u16string(c.szReason)) << c.szName;
  }
}

TEST(Decision, OneWayConflictsCarryNoReasonAndExcludedItemsStay) {
  test::JobLogProgress progress;
  CSyncJob job;
  job.SetProgress(&progress);
  job.Opt().m_eJobDirection = 1;
  CSyncPairsAndActions tree;
  CVelString sErr;
  CPairNode* pDir = tree.AddItemCS(u"dir", true, false, nullptr, sErr);
  CPairNode* pIn = pDir->AddItemCS(u"in", false, false, nullptr, sErr);
  CPairNode* pOut = tree.AddItemCS(u"out", false, false, nullptr, sErr);
  pDir->GetData().m_bExcluded = true;
  pDir->GetData().m_nSysAction = EA_NO_COPY;
  pDir->GetData().New(0).SetFolderPresent(CStateTime(5), 0);
  for (CPairNode* p : {pIn, pOut}) {
    p->GetData().New(0).SetFile(CStateTime(1000), 1, 0, 0);
    p->GetData().New(1).SetFile(CStateTime(2000), 2, 0, 0);
  }
  CompareSide(&tree, &job, 0);
  CompareSide(&tree, &job, 1);
  TsMergeFolderStates(&tree, &job);
  EXPECT_EQ(pDir->GetData().m_nSysAction, EA_NO_COPY);
  // Children of an excluded folder are still decided.
  EXPECT_EQ(pIn->GetData().m_nSysAction, EA_CONFLICT);
  EXPECT_EQ(pOut->GetData().m_nSysAction, EA_CONFLICT);
  EXPECT_TRUE(pOut->GetData().m_sReason.IsEmpty());
  EXPECT_EQ(pOut->GetData().m_bRequestNewGen[0], 0);
}

TEST(Decision, Md5DecidesBetweenSameLookingFiles) {
  test::JobLogProgress progress;
  CSyncJob job;
  job.SetProgress(&progress);
  job.Opt().m_bCompareMD5crc = true;
  CSyncPairsAndActions tree;
  CVelString sErr;
  CPairNode* pSame = tree.AddItemCS(u"same", false, false, nullptr, sErr);
  CPairNode* pDiff = tree.AddItemCS(u"diff", false, false, nullptr, sErr);
  // Looks equal but the digests differ: conflict. Forked histories but equal digests:
  // only the newer time is copied.
  pSame->GetData().New(0).SetFile(CStateTime(1000), 5, 0, 0);
  pSame->GetData().New(1).SetFile(CStateTime(1000), 5, 0, 0);
  pDiff->GetData().New(0).SetFile(CStateTime(1000), 5, 0, 0);
  pDiff->GetData().New(1).SetFile(CStateTime(9000), 5, 0, 0);
  for (CPairNode* p : {pSame, pDiff}) {
    CSyncPairAndAction& d = p->GetData();
    d.m_pMd5 = std::make_unique<CMd5Digest[]>(2);
    d.m_pMd5[0].bytes[0] = 1;
    d.m_pMd5[1].bytes[0] = p == pSame ? 2 : 1;
  }
  CompareSide(&tree, &job, 0);
  CompareSide(&tree, &job, 1);
  TsMergeFolderStates(&tree, &job);
  EXPECT_EQ(pSame->GetData().m_nSysAction, EA_CONFLICT);
  EXPECT_EQ(U(pSame->GetData().m_sReason), u"Same per size and mod time but different per MD5");
  EXPECT_EQ(pDiff->GetData().m_nSysAction, EA_COPY_TIME_RIGHT_TO_LEFT);
  EXPECT_EQ(U(pDiff->GetData().m_sReason), u"Different per generations but the same per MD5");
}

}  // namespace
}  // namespace ts

namespace ts {
namespace {

// A small tree of items, each with both sides' stored and current states, run through
// the comparison, the merge and the post-analysis passes.
class PostAnalysis : public ::testing::Test {
 protected:
  void SetUp() override { m_job.SetProgress(&m_progress); }

  CSyncPairAndAction& Add(const char16_t* szPath, Side oldL, Side newL, Side oldR, Side newR,
                          std::vector<uint32_t> gens = {100}) {
    CVelString sErr;
    const CVelString sPath(szPath);
    const int iSlash = sPath.ReverseFind(u'/');
    CPairNode* pParent = iSlash < 0 ? &m_tree : m_tree.LookupCS(sPath.Left(iSlash), false, nullptr, sErr);
    const bool bFolder = newL.kind == Side::kFolder || newR.kind == Side::kFolder || oldL.kind == Side::kFolder ||
                         oldR.kind == Side::kFolder;
    CPairNode* p = pParent->AddItemCS(sPath.Mid(iSlash + 1), bFolder, false, nullptr, sErr);
    CSyncPairAndAction& d = p->GetData();
    SetSide(d.Old(0), oldL);
    SetSide(d.New(0), newL);
    SetSide(d.Old(1), oldR);
    SetSide(d.New(1), newR);
    for (int s = 0; s < 2; ++s)
      for (uint32_t t : gens) d.m_gens[s].Add(CStateTime(t));
    return d;
  }

  void Analyze() {
    CompareSide(&m_tree, &m_job, 0);
    CompareSide(&m_tree, &m_job, 1);
    TsMergeFolderStates(&m_tree, &m_job);
    TsPostAnalysisPasses(&m_tree, &m_job);
  }

  static std::u16string Act(const CSyncPairAndAction& d) { return U(GetActionStr(d.GetEffAction())); }
  static std::u16string Act(uint32_t n) { return U(GetActionStr(n)); }

  const Side none{}, f1{Side::kFile, 10, 1000}, f2{Side::kFile, 20, 2000}, f3{Side::kFile, 30, 3000},
      dir{Side::kFolder, 0, 500};
  test::JobLogProgress m_progress;
  CSyncJob m_job;
  CSyncPairsAndActions m_tree;
};

TEST_F(PostAnalysis, OneWayForcedAndVerified) {
  struct Case {
    bool bVerified;
    uint32_t nChangedRight, nConflict;
    const char16_t* szReason;
  } cases[] = {
      // The left file is the older one, so the forced copy is named as such.
      {false, EA_COPY_LEFT_TO_RIGHT, EA_COPY_LEFT_TO_RIGHT, u"Warning: Older file to replace Newer file"},
      {true, EA_CONFLICT, EA_COPY_LEFT_TO_RIGHT, u"RightToLeft sync in LeftToRight 1-Way job"},
  };
  for (const Case& c : cases) {
    m_tree.Clear();
    m_tree.InitRoot();
    m_job.Opt().m_eJobDirection = 1;
    m_job.Opt().m_bVerifiedMode_1way = c.bVerified;
    CSyncPairAndAction& changed = Add(u"r.txt", f1, f1, f1, f2);
    CSyncPairAndAction& both = Add(u"b.txt", f1, f2, f1, f3);
    Analyze();
    EXPECT_EQ(Act(changed), Act(c.nChangedRight)) << c.bVerified;
    EXPECT_EQ(U(changed.m_sReason), std::u16string(c.szReason));
    EXPECT_EQ(Act(both), Act(c.nConflict));
    EXPECT_FALSE(both.m_bConflictResolved);
    EXPECT_EQ(both.m_bRequestNewGen[0], 1);
  }
}

TEST_F(PostAnalysis, DeletionsNotPropagated) {
  m_job.Opt().m_bPropagateDels = false;
  m_job.Opt().m_eJobDirection = 1;
  CSyncPairAndAction& gone = Add(u"gone.txt", f1, none, f1, f1);
  CSyncPairAndAction& folder = Add(u"d", dir, none, dir, dir);
  CSyncPairAndAction& inner = Add(u"d/in.txt", f1, none, f1, f1);
  Analyze();
  EXPECT_TRUE(gone.m_bExcluded);
  EXPECT_EQ(Act(gone), Act(EA_NO_COPY));
  EXPECT_EQ(U(gone.m_sReason), u"excluded: do not propagate deletions");
  EXPECT_TRUE(folder.m_bExcluded);
  EXPECT_TRUE(inner.m_bExcluded);
  EXPECT_EQ(U(inner.m_sReason), u"excluded: child of excluded");
  EXPECT_NE(m_progress.log.find(u"1-way deletions reverted: 2"), std::u16string::npos);

  // A two-way job propagates deletions all the same.
  m_tree.Clear();
  m_tree.InitRoot();
  m_job.Opt().m_eJobDirection = 0;
  CSyncPairAndAction& gone2 = Add(u"gone.txt", f1, none, f1, f1);
  Analyze();
  EXPECT_EQ(Act(gone2), Act(EA_COPY_LEFT_TO_RIGHT));
  EXPECT_NE(m_progress.log.find(u"Do Not Propagate Deletions in 2-way job is not allowed"), std::u16string::npos);
}

TEST_F(PostAnalysis, VerticalConflictsSpreadDown) {
  CSyncPairAndAction& folder = Add(u"d", dir, dir, dir, none);
  CSyncPairAndAction& edited = Add(u"d/edit.txt", f1, f2, f1, none);
  CSyncPairAndAction& other = Add(u"d/other.txt", f1, f1, f1, none);
  CSyncPairAndAction& never = Add(u"d/never.txt", Side{Side::kDeleted, 1, 1}, none, Side{Side::kDeleted, 1, 1}, none);
  CSyncPairAndAction& up = Add(u"up", dir, dir, dir, dir);
  CSyncPairAndAction& down = Add(u"up/x.txt", f1, f1, f1, f2);
  Analyze();
  const std::u16string sDel =
      u"Sync will delete Folder /d on Left because it is deleted on Right, File /d/edit.txt changed on Left "
      u"(Vertical Conflict)";
  EXPECT_EQ(Act(folder), Act(EA_CONFLICT));
  EXPECT_EQ(U(folder.m_sReason), sDel);
  EXPECT_EQ(Act(edited), Act(EA_CONFLICT));
  EXPECT_EQ(U(edited.m_sReason), sDel);
  EXPECT_EQ(Act(other), Act(EA_CONFLICT));
  EXPECT_EQ(U(other.m_sReason), u"Parent folder conflict propagated down to children");
  EXPECT_EQ(Act(never), Act(EA_COPY_STATE_MERGE_GENS));
  // A folder that stays is no conflict for a child copied either way.
  EXPECT_EQ(Act(up), Act(EA_NO_COPY));
  EXPECT_EQ(Act(down), Act(EA_COPY_RIGHT_TO_LEFT));
}

TEST_F(PostAnalysis, AutomaticResolution) {
  m_job.m_nAutoStartKind = 1;
  struct Case {
    int nMode;
    bool bRenameLoser;
    uint32_t nSameTime, nOneSecond, nEditVsDelete;
  } cases[] = {
      // Without a rule an edit against a deletion still does not stay on one side.
      {0, false, EA_CONFLICT, EA_CONFLICT, EA_CONFLICT},
      {0, true, EA_CONFLICT, EA_CONFLICT, EA_COPY_LEFT_TO_RIGHT},
      {1, false, EA_COPY_LEFT_TO_RIGHT, EA_COPY_LEFT_TO_RIGHT, EA_COPY_LEFT_TO_RIGHT},
      {2, false, EA_COPY_RIGHT_TO_LEFT, EA_COPY_RIGHT_TO_LEFT, EA_COPY_RIGHT_TO_LEFT},
      {2, true, EA_COPY_RIGHT_TO_LEFT, EA_COPY_RIGHT_TO_LEFT, EA_COPY_LEFT_TO_RIGHT},
      {3, false, EA_CONFLICT, EA_COPY_RIGHT_TO_LEFT, EA_CONFLICT},
      // Newer where the times cannot tell: both kept where the loser can go aside.
      {3, true, EA_COPY_RIGHT_TO_LEFT, EA_COPY_RIGHT_TO_LEFT, EA_COPY_LEFT_TO_RIGHT},
  };
  for (const Case& c : cases) {
    m_tree.Clear();
    m_tree.InitRoot();
    m_progress.log.clear();
    m_job.Opt().m_eAutoResolveConflicts = c.nMode;
    m_job.Opt().m_bRenamesLosingFile = c.bRenameLoser;
    CSyncPairAndAction& same = Add(u"same.txt", f1, Side{Side::kFile, 11, 5000}, f1, Side{Side::kFile, 12, 5000});
    CSyncPairAndAction& sec = Add(u"sec.txt", f1, Side{Side::kFile, 11, 5000}, f1, Side{Side::kFile, 12, 5001});
    CSyncPairAndAction& edit = Add(u"edit.txt", f1, f2, f1, none);
    Analyze();
    EXPECT_EQ(Act(same), Act(c.nSameTime)) << c.nMode << c.bRenameLoser;
    EXPECT_EQ(Act(sec), Act(c.nOneSecond)) << c.nMode << c.bRenameLoser;
    EXPECT_EQ(Act(edit), Act(c.nEditVsDelete)) << c.nMode << c.bRenameLoser;
    if (c.nMode == 3) {
      EXPECT_NE(m_progress.log.find(c.bRenameLoser ? u"Cannot tell the newer by time, the same on both sides: both "
                                                     u"kept, L's under its conflict name: /same.txt"
                                                   : u"Cannot autoresolve the conflict because time is the same on "
                                                     u"both sides: /same.txt"),
                std::u16string::npos);
    }
  }
}

TEST_F(PostAnalysis, ResolvedFileReversesTheDeletionOfItsFolders) {
  m_job.m_nAutoStartKind = 1;
  m_job.Opt().m_eAutoResolveConflicts = 2;
  m_job.Opt().m_bRenamesLosingFile = true;
  CSyncPairAndAction& outer = Add(u"a", dir, dir, dir, none);
  CSyncPairAndAction& file = Add(u"a/f.txt", f1, f2, f1, none);
  Analyze();
  EXPECT_EQ(Act(file), Act(EA_COPY_LEFT_TO_RIGHT));
  EXPECT_EQ(Act(outer), Act(EA_COPY_LEFT_TO_RIGHT));
  EXPECT_NE(m_progress.log.find(u"Reverse Parent delete: /a"), std::u16string::npos);
}

TEST_F(PostAnalysis, OlderReplacingNewerIsNamedAndDeletedFolderWithExcludedContentIsKept) {
  CSyncPairAndAction& older =
      Add(u"older.txt", f1, Side{Side::kFile, 11, 1000}, f1, Side{Side::kFile, 10, 1010}, {100});
  // Only the left changed, yet the right file's time is 10 s later.
  older.Old(1) = older.New(1);
  CSyncPairAndAction& near = Add(u"near.txt", f1, Side{Side::kFile, 11, 1000}, f1, f1);
  near.New(1).m_ModTime_Accu = near.Old(1).m_ModTime_Accu = CStateTime(1002);
  CSyncPairAndAction& folder = Add(u"del", dir, none, dir, dir);
  // Excluded and never listed, still there on the right: it keeps its folder.
  CSyncPairAndAction& hidden = Add(u"del/hidden", none, none, dir, dir);
  hidden.m_bExcluded = true;
  hidden.m_bScanned = false;
  CSyncPairAndAction& other = Add(u"gone", dir, none, dir, dir);
  CSyncPairAndAction& state = Add(u"gone/_tsdata_", dir, none, dir, dir);
  state.m_bExcluded = true;
  Analyze();
  EXPECT_EQ(Act(older), Act(EA_COPY_LEFT_TO_RIGHT));
  EXPECT_EQ(U(older.m_sReason), u"Warning: Older file to replace Newer file");
  EXPECT_EQ(Act(near), Act(EA_COPY_LEFT_TO_RIGHT));
  EXPECT_EQ(U(near.m_sReason), u"");
  EXPECT_EQ(Act(folder), Act(EA_NO_COPY));
  EXPECT_EQ(U(folder.m_sReason), U(kTsKeptForExcludedReason));
  EXPECT_EQ(Act(hidden), Act(EA_NO_COPY));
  // The engine's own state folder goes with its folder.
  EXPECT_EQ(Act(other), Act(EA_COPY_LEFT_TO_RIGHT));
}

}  // namespace
}  // namespace ts

namespace ts {
namespace {

struct ExclusionTree {
  ExclusionTree() {
    CVelString sErr;
    a = root.AddItemCS(u"a", true, false, nullptr, sErr);
    b = a->AddItemCS(u"b", true, false, nullptr, sErr);
    keep = b->AddItemCS(u"keep.txt", false, false, nullptr, sErr);
    side = b->AddItemCS(u"side.txt", false, false, nullptr, sErr);
    onlyExcl = root.AddItemCS(u"onlyexcl", true, false, nullptr, sErr);
    hidden = onlyExcl->AddItemCS(u"x.txt", false, false, nullptr, sErr);
    outer = root.AddItemCS(u"outer", true, false, nullptr, sErr);
    inner = outer->AddItemCS(u"inner", true, false, nullptr, sErr);
    oneSide = root.AddItemCS(u"oneside", true, false, nullptr, sErr);
    other = oneSide->AddItemCS(u"o.txt", false, false, nullptr, sErr);
    for (CPairNode* p : {a, b, onlyExcl, outer, inner}) {
      p->GetData().New(0).SetFolderPresent(CStateTime(5), 0);
      p->GetData().New(1).SetFolderPresent(CStateTime(5), 0);
    }
    oneSide->GetData().New(0).SetFolderPresent(CStateTime(5), 0);
    other->GetData().New(1).SetFile(CStateTime(5), 1, 0, 0);
    for (CPairNode* p : {keep, side, hidden}) {
      p->GetData().New(0).SetFile(CStateTime(5), 1, 0, 0);
      p->GetData().New(1).SetFile(CStateTime(5), 1, 0, 0);
    }
  }
  CSyncPairsAndActions root;
  CPairNode *a, *b, *keep, *side, *onlyExcl, *hidden, *outer, *inner, *oneSide, *other;
};

TEST(Exclusion, IncludedChildReincludesItsFolders) {
  ExclusionTree t;
  t.a->GetData().m_bExcluded = t.b->GetData().m_bExcluded = t.side->GetData().m_bExcluded = true;
  t.a->GetData().m_sReason = t.b->GetData().m_sReason = u"excluded: match x";
  TsIncludeParentsOfIncluded(&t.root);
  EXPECT_FALSE(t.a->GetData().m_bExcluded);
  EXPECT_FALSE(t.b->GetData().m_bExcluded);
  EXPECT_EQ(U(t.a->GetData().m_sReason), u"re-included by child include, was: excluded: match x");
  EXPECT_TRUE(t.side->GetData().m_bExcluded);
}

TEST(Exclusion, EmptyFoldersBottomUp) {
  for (bool bOn : {false, true}) {
    ExclusionTree t;
    t.hidden->GetData().m_bExcluded = true;
    TsProcessEmptyFolders(&t.root, bOn, true);
    EXPECT_EQ(t.onlyExcl->GetData().m_bExcluded, bOn);
    EXPECT_EQ(t.outer->GetData().m_bExcluded, bOn);
    EXPECT_EQ(t.inner->GetData().m_bExcluded, bOn);
    EXPECT_FALSE(t.oneSide->GetData().m_bExcluded);
    EXPECT_FALSE(t.a->GetData().m_bExcluded);
    EXPECT_FALSE(t.root.GetData().m_bExcluded);
    if (bOn) {
      EXPECT_EQ(U(t.onlyExcl->GetData().m_sReason), u"excluded: empty folder");
      EXPECT_EQ(U(t.hidden->GetData().m_sReason), u"excluded: child of excluded");
      EXPECT_EQ(U(t.outer->GetData().m_sReason), u"excluded: empty folder");
      EXPECT_EQ(U(t.inner->GetData().m_sReason), u"excluded: child of excluded");
    }
  }
}

TEST(Exclusion, TwoSidedFilterCountsWhatItExcludes) {
  test::JobLogProgress progress;
  CSyncJob job;
  job.SetProgress(&progress);
  job.EffectiveFilter().m_maskExclude.Add(u"side.txt");
  ExclusionTree t;
  int n = 0;
  TsExcludeItemsBothSides(&t.root, &job, n);
  EXPECT_EQ(n, 1);
  EXPECT_TRUE(t.side->GetData().m_bExcluded);
  EXPECT_FALSE(t.side->GetData().m_sReason.IsEmpty());
  EXPECT_FALSE(t.keep->GetData().m_bExcluded);
}

TEST_F(PostAnalysis, FileRenamesAndMoves) {
  CSyncPairAndAction& a = Add(u"a.txt", f1, none, f1, f1);
  CSyncPairAndAction& b = Add(u"b.txt", none, f1, none, none, {});
  // Two equal new copies of one vanished file: no match on that key.
  Add(u"gone.txt", f2, none, f2, f2);
  CSyncPairAndAction& c1 = Add(u"c1.txt", none, f2, none, none, {});
  CSyncPairAndAction& c2 = Add(u"c2.txt", none, f2, none, none, {});
  // 4 GiB + 10 bytes against 10 bytes at the same time.
  CSyncPairAndAction& small = Add(u"small.txt", f1, f1, f1, none);
  CSyncPairAndAction& big = Add(u"big.bin", none, none, none, f1, {});
  big.New(1).m_Size = CStateSize::FromBytes((uint64_t{1} << 32) + 10);
  // A move under a name that is a file on the other side.
  Add(u"f", none, dir, none, Side{Side::kFile, 5, 5}, {});
  CSyncPairAndAction& under = Add(u"f/m.txt", none, f3, none, none, {});
  CSyncPairAndAction& from = Add(u"m.txt", f3, none, f3, f3);
  Analyze();
  EXPECT_EQ(U(b.m_sMoveOtherPath), u"</a.txt");
  EXPECT_EQ(U(b.m_sReason), u"Rename from /a.txt");
  EXPECT_EQ(U(a.m_sMoveOtherPath), u">/b.txt");
  EXPECT_EQ(U(a.m_sReason), u"Rename to /b.txt");
  EXPECT_TRUE(c1.m_sMoveOtherPath.IsEmpty());
  EXPECT_TRUE(c2.m_sMoveOtherPath.IsEmpty());
  EXPECT_EQ(Act(small), Act(EA_COPY_RIGHT_TO_LEFT));
  EXPECT_TRUE(small.m_sMoveOtherPath.IsEmpty());
  EXPECT_TRUE(big.m_sMoveOtherPath.IsEmpty());
  EXPECT_TRUE(under.m_sMoveOtherPath.IsEmpty());
  EXPECT_TRUE(from.m_sMoveOtherPath.IsEmpty());
}

TEST_F(PostAnalysis, FolderMovesWithItsFiles) {
  m_job.m_bFsMovesFolders[1] = true;
  for (bool bAlsoDeleted : {false, true}) {
    m_tree.Clear();
    m_tree.InitRoot();
    CSyncPairAndAction& x = Add(u"X", dir, none, dir, dir);
    CSyncPairAndAction& x1 = Add(u"X/1.txt", f1, none, f1, f1);
    CSyncPairAndAction& x2 = Add(u"X/2.txt", f2, none, f2, f2);
    CSyncPairAndAction& y = Add(u"Y", none, dir, none, none, {});
    CSyncPairAndAction& y1 = Add(u"Y/1.txt", none, f1, none, none, {});
    if (!bAlsoDeleted) Add(u"Y/2.txt", none, f2, none, none, {});
    Analyze();
    if (!bAlsoDeleted) {
      EXPECT_EQ(U(y.m_sMoveOtherPath), u"</X");
      EXPECT_EQ(U(y.m_sReason), u"Rename Folder from /X");
      EXPECT_EQ(U(x.m_sMoveOtherPath), u">/Y");
      EXPECT_EQ(U(x.m_sReason), u"Rename Folder to /Y");
      EXPECT_EQ(U(x1.m_sMoveOtherPath), u"=/Y/1.txt");
      EXPECT_EQ(U(y1.m_sMoveOtherPath), u"=/X/1.txt");
      EXPECT_EQ(U(y1.m_sReason), u"parent folder renamed");
    } else {
      // 2.txt was deleted, not moved: neither folder moves, 1.txt still moves alone.
      EXPECT_TRUE(x.m_sMoveOtherPath.IsEmpty());
      EXPECT_TRUE(y.m_sMoveOtherPath.IsEmpty());
      EXPECT_EQ(U(y1.m_sMoveOtherPath), u"</X/1.txt");
      EXPECT_TRUE(x2.m_sMoveOtherPath.IsEmpty());
    }
  }
}

// A folder that each side moved to a name of its own: both names stay, each with the
// files, and the run says so; files new on both sides that nothing vanished for are not
// such a move.
TEST_F(PostAnalysis, AFolderMovedToTwoNamesIsKeptTwiceAndSaid) {
  m_job.m_bFsMovesFolders[0] = m_job.m_bFsMovesFolders[1] = true;
  for (bool bMoved : {true, false}) {
    m_tree.Clear();
    m_tree.InitRoot();
    m_progress.log.clear();
    if (bMoved) {
      Add(u"d", dir, none, dir, none);
      Add(u"d/x.txt", f1, none, f1, none);
      Add(u"d/y.txt", f2, none, f2, none);
    }
    Add(u"e", none, none, none, dir, {});
    CSyncPairAndAction& ex = Add(u"e/x.txt", none, none, none, f1, {});
    Add(u"e/y.txt", none, none, none, f2, {});
    Add(u"f", none, dir, none, none, {});
    CSyncPairAndAction& fx = Add(u"f/x.txt", none, f1, none, none, {});
    Add(u"f/y.txt", none, f2, none, none, {});
    Analyze();
    EXPECT_EQ(Act(ex), Act(EA_COPY_RIGHT_TO_LEFT)) << bMoved;
    EXPECT_EQ(Act(fx), Act(EA_COPY_LEFT_TO_RIGHT)) << bMoved;
    EXPECT_TRUE(ex.m_sMoveOtherPath.IsEmpty() && fx.m_sMoveOtherPath.IsEmpty()) << bMoved;
    const std::u16string sSaid = u"Moved to two places, /f on Left and /e on Right: both kept\n";
    const std::u16string& sLog = m_progress.log;
    EXPECT_EQ(sLog.find(sSaid) != std::u16string::npos, bMoved) << bMoved;
    // Once for the pair of folders, not once for each file.
    if (bMoved) EXPECT_EQ(sLog.find(sSaid), sLog.rfind(sSaid));
  }
}

// Items that share size and time pair up by a name that appears once on each end; with
// no content at hand, other ties stay unmatched.
TEST_F(PostAnalysis, TiedItemsPairByName) {
  m_job.m_bFsMovesFolders[1] = true;
  CSyncPairAndAction& x = Add(u"X", dir, none, dir, dir);
  CSyncPairAndAction& x1 = Add(u"X/1.txt", f1, none, f1, f1);
  Add(u"X/2.txt", f1, none, f1, f1);
  CSyncPairAndAction& y = Add(u"Y", none, dir, none, none, {});
  CSyncPairAndAction& y1 = Add(u"Y/1.txt", none, f1, none, none, {});
  Add(u"Y/2.txt", none, f1, none, none, {});
  Add(u"a.txt", f2, none, f2, f2);
  Add(u"b.txt", f2, none, f2, f2);
  CSyncPairAndAction& c = Add(u"c.txt", none, f2, none, none, {});
  Analyze();
  EXPECT_EQ(U(y.m_sMoveOtherPath), u"</X");
  EXPECT_EQ(U(x.m_sMoveOtherPath), u">/Y");
  EXPECT_EQ(U(x1.m_sMoveOtherPath), u"=/Y/1.txt");
  EXPECT_EQ(U(y1.m_sMoveOtherPath), u"=/X/1.txt");
  EXPECT_TRUE(c.m_sMoveOtherPath.IsEmpty());
}

TEST_F(PostAnalysis, CaseChangeBecomesARename) {
  m_job.Opt().m_bDetectMovesAndRenames = false;
  CSyncPairAndAction& d = Add(u"a.txt", f1, f1, f1, f1);
  d.Old(0).m_sItemNameFs = u"A.txt";
  d.Old(1).m_sItemNameFs = u"A.txt";
  d.New(1).m_sItemNameFs = u"A.txt";
  Analyze();
  EXPECT_EQ(Act(d), Act(EA_NAME_CASE_LEFT_TO_RIGHT));
}

// Copies between sides an hour apart: shared by enough files they become time copies,
// but only where the contents are known to agree.
TEST_F(PostAnalysis, LeftRightShiftsTurnCopiesIntoTimeCopies) {
  struct Case {
    int nShifted;
    bool bApproved;
  } cases[] = {{100, true}, {2, false}};
  for (const Case& c : cases) {
    m_tree.Clear();
    m_tree.InitRoot();
    m_progress.log.clear();
    std::vector<CSyncPairAndAction*> items;
    for (int i = 0; i < 100; ++i) {
      CVelString sName;
      sName.Format(u"f%d", i);
      // The left changed only its time (a whole hour) since the last sync.
      const bool bShift = i < c.nShifted;
      items.push_back(&Add(sName.GetString(), f1, Side{Side::kFile, 10, bShift ? 1000u + 3600 : 1000u}, f1, f1));
    }
    // A same-size edit among them: the source's old state differs by more than its time.
    items[5]->Old(0).m_ModTime_File = items[5]->Old(0).m_ModTime_Accu = CStateTime(990);
    Analyze();
    EXPECT_EQ(Act(*items[0]), Act(c.bApproved ? EA_COPY_TIME_LEFT_TO_RIGHT : EA_COPY_LEFT_TO_RIGHT)) << c.nShifted;
    if (c.bApproved) {
      EXPECT_EQ(Act(*items[5]), Act(EA_COPY_LEFT_TO_RIGHT));
    }
    const bool bLine = m_progress.log.find(u"Left-Right Time Shift of 1 hours (type 0) detected for 100 files") !=
                       std::u16string::npos;
    EXPECT_EQ(bLine, c.bApproved);
    if (!c.bApproved) {
      EXPECT_NE(m_progress.log.find(u"Left-Right Time Shift of 1 hours at 2 files: drop because not enough files"),
                std::u16string::npos);
    }
  }
}

// Same-size edits on a precise side whose new times are whole hours from the old (times set
// to midnight): many of them look like a left-right shift, but the copies stay copies
// unless the contents are seen to agree.
TEST_F(PostAnalysis, WholeHourEditsOnPreciseSidesStayCopies) {
  struct Case {
    const char* szName;
    DescribedFs::Kind kind;
    uint8_t nContentR;  // the left's content is 1
    uint32_t nAction;
  } cases[] = {
      {"local sides, same content", DescribedFs::kLocal, 1, EA_COPY_TIME_LEFT_TO_RIGHT},
      {"local sides, edited content", DescribedFs::kLocal, 2, EA_COPY_LEFT_TO_RIGHT},
      {"precise sides not read cheaply", DescribedFs::kPreciseUnread, 2, EA_COPY_LEFT_TO_RIGHT},
  };
  for (const Case& c : cases) {
    m_tree.Clear();
    m_tree.InitRoot();
    m_progress.log.clear();
    m_job.FsSlot(0) = std::make_unique<DescribedFs>(c.kind, 1);
    m_job.FsSlot(1) = std::make_unique<DescribedFs>(c.kind, c.nContentR);
    std::vector<CSyncPairAndAction*> items;
    for (int i = 0; i < 20; ++i) {
      CVelString sName;
      sName.Format(u"f%d", i);
      items.push_back(&Add(sName.GetString(), f1, Side{Side::kFile, 10, 1000u + 3600}, f1, f1));
    }
    Analyze();
    for (const CSyncPairAndAction* d : items) EXPECT_EQ(Act(*d), Act(c.nAction)) << c.szName;
  }
}

TEST(WorkCount, BytesPerOperationAndEmbeddedMarks) {
  CSyncPairsAndActions tree;
  CVelString sErr;
  CPairNode* busy = tree.AddItemCS(u"busy", true, false, nullptr, sErr);
  CPairNode* idle = tree.AddItemCS(u"idle", true, false, nullptr, sErr);
  struct Case {
    const char16_t* szName;
    uint64_t nSize;  // ~0 for a folder, ~1 for a deletion
    uint32_t nAction;
    bool bMove;
    uint64_t nBytes;
  } cases[] = {
      {u"empty", 0, EA_COPY_LEFT_TO_RIGHT, false, 0},
      {u"one", 1, EA_COPY_LEFT_TO_RIGHT, false, 512},
      {u"six", 600, EA_COPY_RIGHT_TO_LEFT, false, 600},
      {u"moved", 600, EA_COPY_LEFT_TO_RIGHT, true, 512},
      {u"dir", ~uint64_t{0}, EA_COPY_LEFT_TO_RIGHT, false, 512},
      {u"del", ~uint64_t{1}, EA_COPY_LEFT_TO_RIGHT, false, 512},
      {u"time", 600, EA_COPY_TIME_LEFT_TO_RIGHT, false, 512},
      {u"same", 600, EA_NO_COPY, false, 0},
  };
  std::vector<CPairNode*> nodes;
  for (const Case& c : cases) {
    CPairNode* p = busy->AddItemCS(c.szName, c.nSize == ~uint64_t{0}, false, nullptr, sErr);
    CSyncPairAndAction& d = p->GetData();
    for (int s = 0; s < 2; ++s) {
      if (c.nSize == ~uint64_t{0}) {
        d.New(s).SetFolderPresent(CStateTime(5), 0);
      } else {
        d.New(s).SetFile(CStateTime(5), static_cast<uint32_t>(c.nSize), 0, 0);
        if (c.nSize == ~uint64_t{1}) d.New(s).m_Size.SetDeleted();
      }
    }
    d.m_nSysAction = c.nAction;
    if (c.bMove) d.m_sMoveOtherPath = u"</x";
    nodes.push_back(p);
  }
  busy->GetData().m_bEmbeddedStateHere[0] = idle->GetData().m_bEmbeddedStateHere[0] = 1;
  tree.GetData().m_bEmbeddedStateHere[0] = 2;
  tree.GetData().m_nSysAction = idle->GetData().m_nSysAction = busy->GetData().m_nSysAction = EA_NO_COPY;
  EXPECT_EQ(ResetEmbeddedForNonNullActions(&tree), 7);
  EXPECT_EQ(busy->GetData().m_bEmbeddedStateHere[0], 1);
  EXPECT_EQ(idle->GetData().m_bEmbeddedStateHere[0], 0);
  EXPECT_EQ(tree.GetData().m_bEmbeddedStateHere[0], 2);
  uint64_t nBytes = 0;
  uint32_t nOps = 0;
  TsDoCountBytesOpers(&tree, nBytes, nOps);
  uint64_t nSum = 0;
  for (size_t i = 0; i < nodes.size(); ++i) {
    EXPECT_EQ(nodes[i]->GetData().m_nByteLen, cases[i].nBytes) << U(CVelString(cases[i].szName)).size();
    nSum += cases[i].nBytes;
  }
  EXPECT_EQ(nBytes, nSum);
  EXPECT_EQ(nOps, 7u);
}

}  // namespace
}  // namespace ts
