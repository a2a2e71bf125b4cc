// The statistics of a pair tree (the 25 views, per-folder records) and the rules of the
// job's state changes.
#include <gtest/gtest.h>

#include <set>

#include "SyncTestUtil.h"
#include "engine/synclib/Statistics.h"
#include "engine/synclib/SyncJob.h"

namespace ts {
namespace {

// One side's state: "" none, "f<len>" a file, "d" a folder, "x" deleted.
CFileState St(const std::string& s, uint32_t t = 1500000000) {
  // Empty text leaves the default-built state, which stands for a side that has no such item.
  CFileState st;
  if (s.empty()) return st;
  if (s == "d") {
    st.SetFolderPresent(CStateTime(t), 0);
  } else if (s == "x") {
    // A deleted item still has its exists flag set; the size of all ones, low 32 bits and high 16
    // bits, is what marks the deletion. The time t is not used here.
    st.SetExists(true);
    st.m_Size = CStateSize(0xFFFFFFFFu, 0xFFFF);
  } else {
    // Other text counts as a file without a look at its first letter, and the digits after it are
    // the length: "f10" gives 10. Text with no digits there makes std::stoul throw.
    st.SetFile(CStateTime(t), static_cast<uint32_t>(std::stoul(s.substr(1))), 0, 0);
  }
  return st;
}

// The rows fill this by position, so the field order is part of the tables: a row that sets tRight
// has to spell out each field before it, defaults included.
struct Pair {
  std::string l, r;
  uint32_t nSys = EA_NO_COPY;
  uint32_t nUser = EA_USESYSTEM;
  ESyncState nState = ESS_ANALYZED_OK;
  bool bExcluded = false;
  const char16_t* szLink = u"";
  // Only the right side's time can be set. The left keeps St's default of 1500000000, so
  // 1500000010 here puts the sides 10 seconds apart and 1500000002 puts them 2 apart.
  uint32_t tRight = 1500000000;
};

// Builds a pair that belongs to no tree, with index 0 as the left side and 1 as the right.
CSyncPairAndAction Make(const Pair& p) {
  CSyncPairAndAction d;
  d.New(0) = St(p.l);
  d.New(1) = St(p.r, p.tRight);
  d.m_nSysAction = p.nSys;
  d.m_nUserAction = p.nUser;
  d.m_nState = p.nState;
  d.m_bExcluded = p.bExcluded;
  d.m_sMoveOtherPath = p.szLink;
  return d;
}

// Asks about each view in turn. Since the whole set is compared, a view that shows an item it
// should not fails a row just as a missing one does.
std::set<int> Views(const CSyncPairAndAction& d) {
  std::set<int> views;
  for (int i = 0; i < kTsViewModes; ++i)
    if (TsItemInView(i, &d)) views.insert(i);
  return views;
}

TEST(StatisticsTest, WhichViewsShowAnItem) {
  struct Row {
    const char* szName;
    Pair pair;
    std::set<int> views;
  };
  // Neighbouring rows differ in one thing, so their sets tell the views apart. Turning a new
  // file's copy round swaps 9 for 10, and a file already on the target swaps 6 for 7. A conflict
  // the user has decided stays in view 2 and also joins 7 and 10, those of the chosen copy. View
  // 23 drops an item once it is synced, failed or excluded.
  const Row rows[] = {
      {"in step", {"f5", "f5"}, {0, 4, 24}},
      {"new to the right", {"f5", "", EA_COPY_LEFT_TO_RIGHT}, {0, 1, 4, 6, 9, 23, 24}},
      {"new to the left", {"", "f5", EA_COPY_RIGHT_TO_LEFT}, {0, 1, 4, 6, 10, 23, 24}},
      {"over on the right", {"f5", "f7", EA_COPY_LEFT_TO_RIGHT}, {0, 1, 4, 7, 9, 23, 24}},
      {"deleted on the right", {"x", "f7", EA_COPY_LEFT_TO_RIGHT}, {0, 1, 4, 8, 11, 23, 24}},
      {"deleted on the left", {"f7", "", EA_COPY_RIGHT_TO_LEFT}, {0, 1, 4, 8, 12, 23, 24}},
      {"move start to the right",
       {"f5", "", EA_COPY_LEFT_TO_RIGHT, EA_USESYSTEM, ESS_ANALYZED_OK, false, u">/b"},
       {0, 1, 4, 13, 23, 24}},
      {"move end", {"", "f5", EA_COPY_RIGHT_TO_LEFT, EA_USESYSTEM, ESS_ANALYZED_OK, false, u"=/a"}, {0, 1, 4, 23, 24}},
      {"conflict", {"f5", "f6", EA_CONFLICT}, {0, 1, 2, 4, 23, 24}},
      {"conflict the user chose", {"f5", "f6", EA_CONFLICT, EA_COPY_RIGHT_TO_LEFT}, {0, 1, 2, 4, 7, 10, 23, 24}},
      {"analysis error", {"f5", "f6", EA_ERROR}, {0, 1, 3, 4, 24}},
      {"failed in the sync", {"f5", "", EA_COPY_LEFT_TO_RIGHT, EA_USESYSTEM, ESS_SYNCED_ERR}, {0, 1, 3, 4, 6, 9, 24}},
      {"excluded", {"f5", "", EA_NO_COPY, EA_USESYSTEM, ESS_ANALYZED_OK, true}, {0, 5, 24}},
      {"times", {"f5", "f5", EA_COPY_TIME_LEFT_TO_RIGHT}, {0, 4, 15, 23, 24}},
      {"times back", {"f5", "f5", EA_COPY_TIME_RIGHT_TO_LEFT}, {0, 4, 16, 23, 24}},
      {"name case", {"f5", "f5", EA_NAME_CASE_LEFT_TO_RIGHT}, {0, 1, 4, 17, 23, 24}},
      {"name case back", {"f5", "f5", EA_NAME_CASE_RIGHT_TO_LEFT}, {0, 1, 4, 18, 23, 24}},
      {"state over", {"f5", "f5", EA_COPY_STATE_LEFT_TO_RIGHT}, {0, 4, 19, 23, 24}},
      {"state back", {"f5", "f5", EA_COPY_STATE_RIGHT_TO_LEFT}, {0, 4, 20, 23, 24}},
      {"state merge", {"f5", "f5", EA_COPY_STATE_MERGE_GENS}, {0, 4, 21, 23, 24}},
      {"same length, times apart",
       {"f5", "f5", EA_NO_COPY, EA_USESYSTEM, ESS_ANALYZED_OK, false, u"", 1500000010},
       {0, 4, 22, 24}},
      {"same length, times near",
       {"f5", "f5", EA_NO_COPY, EA_USESYSTEM, ESS_ANALYZED_OK, false, u"", 1500000002},
       {0, 4, 24}},
      {"carried out", {"f5", "", EA_COPY_LEFT_TO_RIGHT, EA_USESYSTEM, ESS_SYNCED_OK}, {0, 1, 4, 6, 9, 24}},
  };
  for (const Row& r : rows) EXPECT_EQ(Views(Make(r.pair)), r.views) << r.szName;
  // Asked without an item, view 24 alone answers true. It is also the one that, with view 0,
  // appears in each row above.
  for (int i = 0; i < kTsViewModes; ++i) EXPECT_EQ(TsItemInView(i, nullptr), i == 24) << i;
}

TEST(StatisticsTest, FolderRecordsAndViewCounts) {
  CSyncPairsAndActions tree;
  CViewCounts counts{};
  CTreeStats stats;
  // A tree with no items has to give zero totals and leave the counts at zero.
  EXPECT_EQ(TsComputeStats(&tree, counts, 1, stats), CStats());
  EXPECT_EQ(counts, CViewCounts{});

  CVelString sErr;
  // Puts one pair into the tree under a path such as "dir/sub/in.txt": "dir/sub" is the parent,
  // "in.txt" the name. A failed ASSERT in here leaves only the lambda, and the test goes on.
  auto add = [&](const std::string& rel, const Pair& p) {
    const CSyncPairAndAction d = Make(p);
    const size_t cut = rel.rfind('/');
    CPairNode* pParent = cut == std::string::npos
                             ? &tree
                             : tree.ForceCreatePath(test::WideOf(rel.substr(0, cut)), true, true, nullptr, sErr);
    ASSERT_NE(pParent, nullptr);
    // For a name without a slash cut is npos, and npos + 1 wraps to 0, so substr takes the whole
    // name.
    CPairNode* pNode =
        pParent->AddItemCS(test::WideOf(rel.substr(cut + 1)), d.IsFolderOnEitherSide(), true, nullptr, sErr);
    ASSERT_NE(pNode, nullptr) << rel;
    CSyncPairAndAction& to = pNode->GetData();
    // Only the two side states, the actions and the job state are carried over. An exclusion or a
    // link set in p has no effect here.
    for (int n = 0; n < 2; ++n) to.New(n) = d.New(n);
    to.m_nSysAction = d.m_nSysAction;
    to.m_nUserAction = d.m_nUserAction;
    to.m_nState = d.m_nState;
  };
  add("new.txt", {"f10", "", EA_COPY_LEFT_TO_RIGHT});
  add("dir", {"d", "d"});
  add("dir/gone.txt", {"x", "f5", EA_COPY_LEFT_TO_RIGHT});
  add("dir/done.txt", {"f3", "f4", EA_COPY_LEFT_TO_RIGHT, EA_USESYSTEM, ESS_SYNCED_OK});
  add("dir/back.txt", {"f2", "f2", EA_COPY_TIME_RIGHT_TO_LEFT});
  add("dir/sub", {"", "d", EA_COPY_RIGHT_TO_LEFT});
  add("dir/sub/in.txt", {"", "f7", EA_COPY_RIGHT_TO_LEFT});

  // View 24 takes in each item: five files and the two folders "dir" and "dir/sub". The root
  // itself is not counted.
  const CStats& root = TsComputeStats(&tree, counts, 24, stats);
  EXPECT_EQ(root.nFiles, 5u);
  EXPECT_EQ(root.nFolders, 2u);
  // A side without the item sees it by the other side's state.
  EXPECT_EQ(root.present[0], (CStatsCounts{5, 2, 10 + 5 + 3 + 2 + 7}));
  // The sides differ in done.txt alone, 3 bytes on the left and 4 on the right. The right lacks
  // new.txt and still counts its 10.
  EXPECT_EQ(root.present[1], (CStatsCounts{5, 2, 10 + 5 + 4 + 2 + 7}));
  // Right: the new file and the deletion (by the right state); left: the folder, its
  // file and the time copy. The carried-out item adds nothing.
  EXPECT_EQ(root.changes[1], (CStatsCounts{2, 0, 10 + 5}));
  // Two files but 7 bytes: in.txt brings its length, while the time copy of back.txt counts as a
  // file and moves no data.
  EXPECT_EQ(root.changes[0], (CStatsCounts{2, 1, 7}));
  // A folder's record covers what lies below it and not the folder: four files and "sub".
  const CStats& dir = stats.at(tree.FindChild(u"dir", true));
  EXPECT_EQ(dir.nFiles, 4u);
  EXPECT_EQ(dir.nFolders, 1u);
  EXPECT_EQ(dir.changes[1], (CStatsCounts{1, 0, 5}));
  EXPECT_EQ(counts[24].nFiles + counts[24].nFolders, 7u);
  // Work still to do: new.txt, gone.txt, back.txt and in.txt, plus the folder "sub". "dir" has no
  // action, and done.txt is already carried out.
  EXPECT_EQ(counts[23], (CViewCount{4, 1}));
  EXPECT_EQ(counts[8], (CViewCount{1, 0}));

  // Another view fills the records with its items only; the counts keep adding up.
  CViewCounts again{};
  // The same stats object is filled again, so the checks through root and dir have to come before
  // this call. Only gone.txt passes view 8.
  const CStats& deletions = TsComputeStats(&tree, again, 8, stats);
  EXPECT_EQ(deletions.nFiles, 1u);
  EXPECT_EQ(deletions.changes[1], (CStatsCounts{1, 0, 5}));
  EXPECT_EQ(again, counts);
}

TEST(StatisticsTest, StateChangeRules) {
  struct Row {
    int nState, nResult, nNewState, nNewResult;
    const char* szBroken;
  };
  // Each row is a change from one state and result to another, with the text of the rule it
  // breaks, or nullptr where it is allowed. Result 6 is the pause: going from {5,0} to {5,6} is
  // fine, doing it again breaks "!IsPaused()".
  const Row rows[] = {
      {4, 1, 0, 0, nullptr},
      {4, 1, 0, 2, "result == result_null || result == result_ok"},
      {4, 6, 0, 1, "m_result != result_pause"},
      {0, 0, 1, 4, nullptr},
      {0, 0, 3, 0, nullptr},
      {0, 0, 3, 1, "result == result_null || result == result_pause"},
      {3, 0, 4, 1, nullptr},
      {5, 0, 4, 1,
       "m_state == state_not_analyzed || m_state == state_analyze_running || m_state == state_analyze_done"},
      {4, 1, 5, 0, nullptr},
      {5, 0, 6, 1, nullptr},
      {4, 1, 6, 1, "IsAnalyzeRunning() || IsSyncRunning()"},
      {5, 0, 5, 6, nullptr},
      {5, 6, 5, 6, "!IsPaused()"},
      {0, 0, 7, 0, "false"},
  };
  for (const Row& r : rows) {
    const char* szBroken = TsBrokenStateRule(r.nState, r.nResult, r.nNewState, r.nNewResult);
    // EXPECT_STREQ accepts null pointers and treats null as equal only to null, so an allowed
    // change and a broken rule cannot be mixed up.
    EXPECT_STREQ(szBroken, r.szBroken) << r.nState << "," << r.nResult << " -> " << r.nNewState << "," << r.nNewResult;
  }
}

}  // namespace
}  // namespace ts
