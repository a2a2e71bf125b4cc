#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "SyncTestUtil.h"
#include "engine/synclib/Analysis.h"
#include "engine/synclib/PairTree.h"

namespace ts {
namespace {

using test::U;

// Builds '/a/b/f' (f a file) and '/a/c'.
struct SmallTree {
  SmallTree() {
    CVelString sErr;
    a = root.AddItemCS(u"a", true, false, nullptr, sErr);
    b = a->AddItemCS(u"b", true, false, nullptr, sErr);
    f = b->AddItemCS(u"f", false, false, nullptr, sErr);
    c = a->AddItemCS(u"c", true, false, nullptr, sErr);
  }
  CSyncPairsAndActions root;
  CPairNode *a, *b, *f, *c;
};

TEST(PairTree, PathsAndSideSpellings) {
  SmallTree t;
  EXPECT_EQ(U(t.root.GetRelPath()), u"");
  EXPECT_EQ(U(t.a->GetRelPath()), u"/a");
  EXPECT_EQ(U(t.f->GetRelPath()), u"/a/b/f");
  EXPECT_EQ(t.f->GetDepthBelow(nullptr), 3);
  EXPECT_EQ(t.f->GetDepthBelow(t.a), 2);

  t.b->GetData().New(1).m_sItemNameFs = u"B";
  EXPECT_EQ(U(TsGetItemPathFs(t.b, 1)), u"/a/B");
  EXPECT_EQ(U(TsGetItemPathFs(t.b, 0)), u"/a/b");
  EXPECT_EQ(U(TsGetItemPathFs(&t.root, 0)), u"");

  // A folder has its (empty) children tree at once; a file has none.
  EXPECT_TRUE(t.c->IsTreeFolder());
  EXPECT_EQ(t.c->GetChildCount(), 0);
  EXPECT_FALSE(t.f->IsTreeFolder());
  EXPECT_TRUE(t.root.IsTreeFolder());
  EXPECT_TRUE(t.root.GetData().New(0).m_Size.IsFolderMark());
  EXPECT_EQ(t.root.GetData().m_bEmbeddedStateHere[1], 2);
}

TEST(PairTree, Lookups) {
  SmallTree t;
  struct Row {
    const char16_t* szPath;
    CPairNode* SmallTree::*pExpected;  // null: not found
    const char16_t* szErr;
  };
  const Row rows[] = {
      {u"a/b/f", &SmallTree::f, u""},
      {u"/a//b", &SmallTree::b, u""},
      {u"A/B/F", &SmallTree::f, u""},  // case ignored
      {u"", nullptr, u"LookupCS: empty name"},
      {u"a/", nullptr, u"LookupCS: empty name"},
      {u"x/y", nullptr, u""},
  };
  for (const Row& r : rows) {
    CVelString sErr;
    CPairNode* pParent = nullptr;
    CPairNode* p = t.root.LookupCS(r.szPath, false, &pParent, sErr);
    EXPECT_EQ(p, r.pExpected ? t.*r.pExpected : nullptr) << test::Narrow(RfUnicodeToUtf8(r.szPath));
    EXPECT_EQ(U(sErr), r.szErr);
  }
  CVelString sErr;
  CPairNode* pParent = nullptr;
  EXPECT_EQ(t.root.LookupCS(u"a/b/missing", false, &pParent, sErr), nullptr);
  EXPECT_EQ(pParent, t.b);  // where the missing item belongs
  EXPECT_EQ(t.root.LookupCS(u"x/b/missing", false, &pParent, sErr), nullptr);
  EXPECT_EQ(pParent, nullptr);
  EXPECT_EQ(t.root.LookupCS(u"A/b", true, nullptr, sErr), nullptr);
}

TEST(PairTree, CaseFlagAndChildOrder) {
  CSyncPairsAndActions root;
  CVelString sErr;
  ASSERT_NE(root.AddItemCS(u"README.txt", false, false, nullptr, sErr), nullptr);
  EXPECT_NE(root.LookupCS(u"Readme.TXT", false, nullptr, sErr), nullptr);
  EXPECT_EQ(root.LookupCS(u"Readme.TXT", true, nullptr, sErr), nullptr);
  // Without the flag a spelling that differs only in case is the same child.
  EXPECT_EQ(root.AddItemCS(u"readme.TXT", false, false, nullptr, sErr), nullptr);
  EXPECT_EQ(U(sErr), u"AddItemCS: child already present");

  CPairNode* pLower = root.AddItemCS(u"abc", false, true, nullptr, sErr);
  CPairNode* pUpper = root.AddItemCS(u"ABC", false, true, nullptr, sErr);
  ASSERT_TRUE(pLower && pUpper);
  root.AddItemCS(u"b", false, true, nullptr, sErr);
  root.AddItemCS(u"Aa", false, true, nullptr, sErr);
  std::vector<std::u16string> names;
  for (CPairIter it(&root); it.HasCurrent(); it.Next()) names.push_back(U(it.GetName()));
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Aa", u"ABC", u"abc", u"b", u"README.txt"}));
  EXPECT_EQ(root.LookupCS(u"abc", false, nullptr, sErr), pUpper);  // first in name order
  EXPECT_EQ(root.LookupCS(u"abc", true, nullptr, sErr), pLower);

  CPairIter empty(pLower);
  EXPECT_FALSE(empty.HasCurrent());
  EXPECT_EQ(U(empty.GetName()), u"");
  EXPECT_EQ(empty.GetItem(), nullptr);
}

// A reader that meets names one after another with a cursor finds the node a search
// finds: the first in name order among spellings that differ in case, whatever order
// the names come in (a server's byte order among them), spellings of other case and names
// not in the tree among them, on a tree whose names fold case and on one whose names do not.
TEST(PairTree, CursorFindsWhatASearchFinds) {
  for (const bool bFold : {true, false}) {
    CSyncPairsAndActions root;
    root.SetNamesFoldCase(bFold);
    CVelString sErr;
    // Past ASCII too: letters that fold, one above U+FFFF and one just below (in the order of
    // UTF-8 bytes, as a server lists keys, these two swap places).
    for (const char16_t* sz :
         {u"abc", u"ABC", u"Aa", u"b", u"README.txt", u"item10.dat", u"item9.dat", u"\u00C9t\u00E9", u"\u00E9t\u00E9",
          u"stra\u00DFe", u"\u0130x", u"ix", u"\U0001F600", u"\uFF21"})
      root.AddItemCS(sz, false, true, nullptr, sErr);
    // The tree's own names, each in three spellings, and names between them.
    std::vector<CVelString> queries;
    for (CPairIter it(&root); it.HasCurrent(); it.Next()) {
      CVelString sUpper = it.GetName(), sLower = it.GetName();
      queries.insert(queries.end(), {it.GetName(), sUpper.MakeUpper(), sLower.MakeLower(), it.GetName() + u"x"});
    }
    queries.push_back(u"0");
    std::vector<std::vector<CVelString>> orders{queries, {queries.rbegin(), queries.rend()}};
    for (size_t i = 0; i + 1 < queries.size(); i += 2) std::swap(queries[i], queries[i + 1]);
    orders.push_back(queries);
    std::sort(queries.begin(), queries.end(),
              [](const CVelString& a, const CVelString& b) { return test::Utf8Of(a) < test::Utf8Of(b); });
    orders.push_back(queries);
    for (const auto& order : orders) {
      VelPosition cursor = nullptr, inOrderCursor = nullptr;
      for (const CVelString& s : order) {
        bool bLast = true;
        EXPECT_EQ(root.FindChildAfter(s, false, bLast, cursor), root.FindChild(s, false)) << bFold << U(s).size();
        EXPECT_FALSE(bLast);
        bool bLastAfter = false, bLastInOrder = false;
        CPairNode* pAfter = root.FindChildAfter(s, true, bLastAfter, inOrderCursor);
        EXPECT_EQ(pAfter, root.FindChildInOrder(s, bLastInOrder)) << bFold << U(s).size();
        EXPECT_EQ(bLastAfter, bLastInOrder);
      }
    }
  }
}

// One side's "readme" and "README" (and two spellings that compose alike) written into a
// tree whose names fold case or not: apart on a case-sensitive pair, one refused node
// where a side folds case; composed twins meet on one node either way.
TEST(PairTree, NamesMeetAsTheSidesTellThemApart) {
  const char16_t kNfc[] = u"caf\u00e9", kNfd[] = u"cafe\u0301";
  const struct {
    bool bFold;
    const char16_t *szA, *szB;
    int nNodes;
    bool bError;
  } cases[] = {
      {false, u"readme", u"README", 2, false},
      {true, u"readme", u"README", 1, true},
      {false, kNfc, kNfd, 1, true},
      {true, kNfc, kNfd, 1, true},
  };
  for (const auto& c : cases) {
    CSyncPairsAndActions root;
    root.SetNamesFoldCase(c.bFold);
    CVelString sErr;
    CFileState st;
    st.SetFile(CStateTime(100), 1, 0, 0x80);
    ASSERT_TRUE(SetNodeCS(c.szA, nullptr, 0, &root, false, true, 0, st, nullptr, sErr));
    CPairNode* p = SetNodeCS(c.szB, nullptr, 0, &root, false, true, 0, st, nullptr, sErr);
    ASSERT_TRUE(p) << U(sErr).size();
    EXPECT_EQ(root.GetChildCount(), c.nNodes) << c.bFold;
    EXPECT_EQ(p->GetData().m_nState == ESS_ANALYZED_ERR, c.bError) << c.bFold;
  }
}

TEST(PairTree, AddAndForceCreate) {
  CSyncPairsAndActions root;
  CVelString sErr;
  struct Row {
    const char16_t* szName;
    const char16_t* szErr;
  };
  root.AddItemCS(u"x", false, false, nullptr, sErr);
  const Row bad[] = {{u"", u"AddItemCS: name is empty"},
                     {u"a/b", u"AddItemCS: name contains '/': a/b"},
                     {u"x", u"AddItemCS: child already present"}};
  for (const Row& r : bad) {
    EXPECT_EQ(root.AddItemCS(r.szName, false, false, nullptr, sErr), nullptr);
    EXPECT_EQ(U(sErr), r.szErr);
  }

  CPairNode* p = root.ForceCreatePath(u"a/b/f", false, false, nullptr, sErr);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(U(p->GetRelPath()), u"/a/b");
  EXPECT_TRUE(p->IsTreeFolder());
  EXPECT_EQ(root.ForceCreatePath(u"f", false, false, nullptr, sErr), &root);
  EXPECT_EQ(root.ForceCreatePath(u"a/b/", true, false, nullptr, sErr), p);
  EXPECT_EQ(root.ForceCreatePath(u"A/B/c", true, false, nullptr, sErr)->GetParent(), p);

  root.Clear();
  root.InitRoot();
  EXPECT_EQ(root.GetChildCount(), 0);
  EXPECT_EQ(root.LookupCS(u"a", false, nullptr, sErr), nullptr);
}

TEST(PairRecord, ActionsStatesAndPredicates) {
  EXPECT_EQ(U(GetStateStr(ESS_ANALYZED_OK)), u"ESS_ANALYZED_OK");
  EXPECT_EQ(U(GetStateStr(ESS_SYNCED_ERR)), u"ESS_SYNCED_ERR");
  EXPECT_EQ(U(GetActionStr(EA_COPY_TIME_LEFT_TO_RIGHT)), u"TIME_LEFT_TO_RIGHT");
  EXPECT_EQ(U(GetActionStr(EA_COPY_STATE_MERGE_GENS)), u"EA_COPY_STATE_MERGE_GENS");

  CSyncPairAndAction p;
  EXPECT_EQ(p.GetEffAction(), static_cast<uint32_t>(EA_NO_COPY));
  p.m_nSysAction = EA_COPY_LEFT_TO_RIGHT;
  p.m_nUserAction = EA_COPY_LEFT_TO_RIGHT;
  EXPECT_FALSE(p.HasUserAction());
  EXPECT_EQ(p.GetEffAction(), static_cast<uint32_t>(EA_COPY_LEFT_TO_RIGHT));

  struct Row {
    bool bLeftLive, bRightLive;
    uint32_t nEff;
    bool bCreateLtoR, bDeleteOnRight, bCopyToAbsent, bOverExisting, bRightLiveAfter;
  };
  const Row rows[] = {
      {true, false, EA_COPY_LEFT_TO_RIGHT, true, false, true, false, true},
      {false, true, EA_COPY_LEFT_TO_RIGHT, false, true, false, false, false},
      {true, true, EA_COPY_LEFT_TO_RIGHT, false, false, false, true, true},
      {true, true, EA_COPY_RIGHT_TO_LEFT, false, false, false, true, true},
      {true, false, EA_NO_COPY, false, false, false, false, false},
  };
  for (const Row& r : rows) {
    CSyncPairAndAction q;
    if (r.bLeftLive) q.New(0).SetFile(CStateTime(1), 1, 0, 0);
    if (r.bRightLive) q.New(1).SetFile(CStateTime(1), 1, 0, 0);
    q.m_nSysAction = r.nEff;
    EXPECT_EQ(q.IsCreateLtoR(), r.bCreateLtoR);
    EXPECT_EQ(q.IsDeleteOnRight(), r.bDeleteOnRight);
    EXPECT_EQ(q.IsDeleteByCopy(), r.bDeleteOnRight);
    EXPECT_EQ(q.IsCopyToAbsent(), r.bCopyToAbsent);
    EXPECT_EQ(q.IsCopyOverExisting(), r.bOverExisting);
    EXPECT_EQ(q.IsLiveAfter(1), r.bRightLiveAfter);
  }

  // Assignment copies the analysis part and resets the scratch members.
  CSyncPairAndAction src, dst;
  src.m_nSysAction = EA_CONFLICT;
  src.m_bExcluded = true;
  src.New(0).SetFile(CStateTime(5), 5, 0, 0);
  src.m_gens[0].Add(CStateTime(5));
  dst.m_sReason = u"old";
  dst.m_nByteLen = 99;
  dst = src;
  EXPECT_EQ(dst.m_nSysAction, static_cast<uint32_t>(EA_CONFLICT));
  EXPECT_TRUE(dst.m_bExcluded);
  EXPECT_TRUE(dst.New(0).IsLive());
  EXPECT_TRUE(dst.m_gens[0].IsEmpty());
  EXPECT_TRUE(dst.m_sReason.IsEmpty());
  EXPECT_EQ(dst.m_nByteLen, 0u);
}

}  // namespace
}  // namespace ts
