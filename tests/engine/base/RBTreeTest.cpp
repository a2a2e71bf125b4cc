#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "engine/base/CRBLexTree.h"
#include "engine/base/CRBTree.h"
#include "engine/base/VelWide.h"

namespace ts {
namespace {

std::vector<int> Keys(CRBTree<int, int>& tree) {
  std::vector<int> keys;
  for (VelPosition pos = tree.GetHeadPosition(); pos;) keys.push_back(tree.GetNext(pos)->m_key);
  return keys;
}

TEST(RBTree, RepeatedKeysFindTheFirstInOrder) {
  CRBTree<int, char> tree;
  tree.Insert(5, 'a');
  tree.Insert(5, 'b');
  tree.Insert(3, 'c');
  VelPosition first = tree.Find(5);
  ASSERT_NE(first, nullptr);
  VelPosition prev = first;
  tree.GetPrev(prev);
  ASSERT_NE(prev, nullptr);
  EXPECT_EQ(tree.GetKeyAt(prev), 3);  // nothing equal before the one Find returns
  std::vector<int> keys;
  for (VelPosition pos = tree.GetHeadPosition(); pos;) keys.push_back(tree.GetNext(pos)->m_key);
  EXPECT_EQ(keys, (std::vector<int>{3, 5, 5}));
  EXPECT_EQ(tree.Find(4), nullptr);
}

TEST(RBTree, OrderAndBalanceAfterManyInsertsAndDeletes) {
  CRBTree<int, int> tree;
  std::multimap<int, int> model;
  uint32_t seed = 7;
  for (int step = 0; step < 20000; ++step) {
    seed = seed * 1664525u + 1013904223u;
    int key = static_cast<int>((seed >> 10) % 500);
    if ((seed >> 3) % 5 < 2 && !model.empty()) {
      bool removed = tree.RemoveKey(key);
      auto it = model.find(key);
      EXPECT_EQ(removed, it != model.end());
      if (it != model.end()) model.erase(it);
    } else {
      tree.Insert(key, step);
      model.emplace(key, step);
    }
    if (step % 1000 == 0) {
      ASSERT_TRUE(tree.IsValid()) << step;
    }
  }
  ASSERT_TRUE(tree.IsValid());
  std::vector<int> expected;
  for (auto& kv : model) expected.push_back(kv.first);
  EXPECT_EQ(Keys(tree), expected);
  EXPECT_EQ(tree.GetCount(), static_cast<int>(model.size()));

  // Positions of the remaining nodes stay valid while others are removed.
  VelPosition keep = tree.GetTailPosition();
  int keptKey = tree.GetKeyAt(keep);
  while (tree.GetCount() > 1) tree.RemoveAt(tree.GetHeadPosition());
  EXPECT_EQ(tree.GetHeadPosition(), keep);
  EXPECT_EQ(tree.GetKeyAt(keep), keptKey);
  tree.RemoveAll();
  EXPECT_TRUE(tree.IsEmpty());
  EXPECT_TRUE(tree.IsValid());
}

TEST(RBTree, SetAtAndLookup) {
  CRBTree<uint32_t, int> tree;
  tree.SetAt(0xFFFFFFFFu, 1);
  tree.SetAt(1, 2);
  tree.SetAt(0xFFFFFFFFu, 3);  // unsigned order, assigned in place
  EXPECT_EQ(tree.GetCount(), 2);
  int v = 0;
  EXPECT_TRUE(tree.Lookup(0xFFFFFFFFu, v));
  EXPECT_EQ(v, 3);
  VelPosition pos = tree.GetStartPosition();
  uint32_t k;
  tree.GetNextAssoc(pos, k, v);
  EXPECT_EQ(k, 1u);
}

TEST(RBLexTree, NamesOrderWithoutCaseAndMatchAsAsked) {
  CRBLexTree<int> tree(true);
  for (const char16_t* name : {u"beta", u"Alpha", u"alpha", u"\u00c9t\u00e9", u"gamma", u"ALPHA"}) tree.Insert(name, 0);
  std::vector<std::u16string> order;
  for (VelPosition pos = tree.GetHeadPosition(); pos;) {
    const CVelString& k = tree.GetNext(pos)->m_key;
    order.emplace_back(k.GetString());
  }
  EXPECT_EQ(order, (std::vector<std::u16string>{u"ALPHA", u"Alpha", u"alpha", u"beta", u"gamma", u"\u00c9t\u00e9"}));
  ASSERT_TRUE(tree.IsValid());

  struct Case {
    const char16_t* name;
    bool caseSensitive;
    const char16_t* found;  // null: no match
  } cases[] = {
      {u"alpha", true, u"alpha"},  {u"aLPHA", true, nullptr},
      {u"aLPHA", false, u"ALPHA"}, {u"\u00e9T\u00c9", false, u"\u00c9t\u00e9"},
      {u"delta", false, nullptr},
  };
  for (const Case& c : cases) {
    VelPosition pos = tree.Lookup(c.name, c.caseSensitive);
    if (!c.found) {
      EXPECT_EQ(pos, nullptr);
    } else {
      ASSERT_NE(pos, nullptr);
      EXPECT_EQ(std::u16string(tree.GetKeyAt(pos).GetString()), c.found);
    }
  }
}

// Names met in order, as a state file gives a folder's children, go after the last node
// without a descent; a name that does not sort after every name, letter case aside, must
// take the ordinary way. Either way the tree is the one plain inserts make.
TEST(RBLexTree, NamesAfterTheLastGoLastAndOthersAsUsual) {
  const std::vector<std::vector<const char16_t*>> runs = {
      {u"a", u"b", u"c", u"d"},
      {u"item1.dat", u"item10.dat", u"item2.dat", u"item20.dat"},
      {u"ALPHA", u"alpha", u"Beta", u"beta"},  // twins in letter case meet the last
      {u"d", u"c", u"b", u"a"},
      {u"b", u"d", u"a", u"e", u"c", u"\u00c9t\u00e9", u"f"},
  };
  for (const auto& names : runs) {
    CRBLexTree<int> tree(true), plain(true);
    std::vector<std::u16string> seen;
    for (const char16_t* name : names) {
      const bool bAfter = std::all_of(seen.begin(), seen.end(),
                                      [&](const std::u16string& s) { return vel_wcsicmp(name, s.c_str()) > 0; });
      EXPECT_EQ(tree.SortsAfterLast(name), bAfter) << static_cast<int>(seen.size());
      if (bAfter) {
        EXPECT_EQ(tree.Lookup(name, false), nullptr);
        tree.InsertLast(name, 0);
      } else {
        tree.Insert(name, 0);
      }
      plain.Insert(name, 0);
      seen.emplace_back(name);
      ASSERT_TRUE(tree.IsValid());
    }
    std::vector<std::u16string> order, plainOrder;
    for (VelPosition pos = tree.GetHeadPosition(); pos;) order.emplace_back(tree.GetNext(pos)->m_key.GetString());
    for (VelPosition pos = plain.GetHeadPosition(); pos;)
      plainOrder.emplace_back(plain.GetNext(pos)->m_key.GetString());
    EXPECT_EQ(order, plainOrder);
    for (const char16_t* name : names) EXPECT_NE(tree.Lookup(name, true), nullptr);
  }
}

}  // namespace
}  // namespace ts
