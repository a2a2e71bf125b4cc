#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "BaseTestUtil.h"
#include "engine/base/CCmdLineArgv.h"
#include "engine/base/CVelArray.h"
#include "engine/base/CVelAutoPtr.h"
#include "engine/base/CVelByteBuffer.h"
#include "engine/base/CVelList.h"
#include "engine/base/CVelMap.h"
#include "engine/base/CVelSimpleArray.h"

namespace ts {
namespace {

using test::U;

TEST(VelMap, GrowsAtTheHighThresholdToTheNextPrime) {
  CVelMap<int, int> map;
  for (int i = 0; i < 38; ++i) map[i] = i;
  EXPECT_EQ(map.GetHashTableSize(), 17u);
  map[38] = 38;  // the 39th entry
  EXPECT_EQ(map.GetHashTableSize(), 53u);
  EXPECT_EQ(map.GetCount(), 39);
}

TEST(VelMap, PickSize) {
  struct Case {
    uint32_t n, bins;
  } cases[] = {{0, 17}, {39, 53}, {100, 163}, {9000000, 13316089}, {10000000, 13333333}};
  for (const Case& c : cases) EXPECT_EQ(VelMapPickSize(c.n, 0.75f), c.bins) << c.n;
}

TEST(VelMap, ShrinksOnlyWhenLargeEnough) {
  // 131 bins: the low threshold is 32; 53 and 17 bins never shrink.
  CVelMap<int, int> map(131);
  for (int i = 0; i < 40; ++i) map.SetAt(i, i);
  EXPECT_EQ(map.GetHashTableSize(), 131u);
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(map.RemoveKey(i));
  EXPECT_EQ(map.GetHashTableSize(), 131u);  // 32 entries: not below the threshold
  EXPECT_TRUE(map.RemoveKey(8));
  EXPECT_EQ(map.GetHashTableSize(), 41u);  // 31 / 0.75 = 41
  for (int i = 9; i < 40; ++i) EXPECT_TRUE(map.RemoveKey(i));
  EXPECT_TRUE(map.IsEmpty());
  EXPECT_TRUE(map.HasBins());
  EXPECT_FALSE(map.RemoveKey(1));
}

TEST(VelMap, KeepsAPresizedTableUntilAThresholdIsCrossed) {
  CVelMap<int, int> map(5167);
  for (int i = 0; i < 11625; ++i) map[i] = i;
  EXPECT_EQ(map.GetHashTableSize(), 5167u);
  map[11625] = 0;
  EXPECT_NE(map.GetHashTableSize(), 5167u);
}

TEST(VelMap, RemoveAllKeepsTheBinCount) {
  CVelMap<int, int> map;
  for (int i = 0; i < 50; ++i) map[i] = i;
  ASSERT_EQ(map.GetHashTableSize(), 53u);
  map.RemoveAll();
  EXPECT_FALSE(map.HasBins());
  EXPECT_EQ(map.GetStartPosition(), nullptr);
  map[7] = 1;
  EXPECT_EQ(map.GetHashTableSize(), 53u);
}

TEST(VelMap, StaysConsistentUnderGrowthAndRemoval) {
  CVelMap<CVelString, int> map;
  std::map<std::u16string, int> model;
  uint32_t seed = 12345;
  for (int step = 0; step < 20000; ++step) {
    seed = seed * 1103515245u + 12345u;
    int k = static_cast<int>((seed >> 8) % 3000);
    CVelString key;
    key.Format(u"key-%d", k);
    if ((seed >> 4) % 3 == 0) {
      EXPECT_EQ(map.RemoveKey(key), model.erase(U(key)) == 1);
    } else {
      map[key] = step;
      model[U(key)] = step;
    }
  }
  ASSERT_EQ(map.GetCount(), static_cast<int>(model.size()));
  std::set<std::u16string> seen;
  for (VelPosition pos = map.GetStartPosition(); pos;) {
    auto* pair = map.GetNext(pos);
    EXPECT_TRUE(seen.insert(U(pair->m_key)).second);  // every key exactly once
    EXPECT_EQ(pair->m_value, model[U(pair->m_key)]);
  }
  EXPECT_EQ(seen.size(), model.size());
  for (auto& [k, v] : model) {
    int value = -1;
    EXPECT_TRUE(map.Lookup(CVelString(k.c_str()), value));
    EXPECT_EQ(value, v);
  }
  // Removing through positions empties it and gives the node blocks back.
  while (VelPosition pos = map.GetStartPosition()) map.RemoveAtPos(pos);
  EXPECT_TRUE(map.IsEmpty());
}

TEST(VelMap, StringKeysHashByUnitsAndCompareExactly) {
  EXPECT_EQ(CVelStringElementTraits<CVelString>::Hash(CVelString(u"ab")), 97u * 33u + 98u);
  EXPECT_EQ(CVelStringElementTraits<CVelStringA>::Hash(CVelStringA("\xff")), 255u);
  CVelMap<CVelStringA, int> map;
  map.SetAt("Key", 1);
  EXPECT_EQ(map.Lookup(CVelStringA("key")), nullptr);
  int v = 0;
  EXPECT_TRUE(map.Lookup(CVelStringA("Key"), v));
  EXPECT_EQ(v, 1);
  CVelStringA k;
  VelPosition pos = map.GetStartPosition();
  map.GetNextAssoc(pos, k, v);
  EXPECT_STREQ(k.GetString(), "Key");
  EXPECT_EQ(pos, nullptr);
}

TEST(VelMap, DisabledRehashWaitsForEnable) {
  CVelMap<int, int> map;
  map.DisableAutoRehash();
  for (int i = 0; i < 100; ++i) map[i] = i;
  EXPECT_EQ(map.GetHashTableSize(), 17u);
  map.EnableAutoRehash();
  map.SetOptimalLoad(0.75f, 0.25f, 2.25f, true);
  EXPECT_EQ(map.GetHashTableSize(), 163u);
}

TEST(VelList, OrderAndPositions) {
  CVelList<int> list;
  list.AddTail(2);
  list.AddHead(1);
  VelPosition three = list.AddTail(3);
  list.InsertAfter(list.GetHeadPosition(), 15);
  list.InsertAfter(nullptr, 0);
  list.InsertBefore(three, 25);
  std::vector<int> order;
  for (VelPosition pos = list.GetHeadPosition(); pos;) order.push_back(list.GetNext(pos));
  EXPECT_EQ(order, (std::vector<int>{0, 1, 15, 2, 25, 3}));
  std::vector<int> reverse;
  for (VelPosition pos = list.GetTailPosition(); pos;) reverse.push_back(list.GetPrev(pos));
  EXPECT_EQ(reverse, (std::vector<int>{3, 25, 2, 15, 1, 0}));
  EXPECT_EQ(list.GetAt(list.FindIndex(3)), 2);
  EXPECT_EQ(list.FindIndex(6), nullptr);
  EXPECT_EQ(list.Find(3), three);
  EXPECT_EQ(list.Find(1, list.FindIndex(1)), nullptr);
  EXPECT_EQ(list.RemoveHead(), 0);
  EXPECT_EQ(list.RemoveTail(), 3);
  list.RemoveAt(list.Find(15));
  EXPECT_EQ(list.GetCount(), 3);
  EXPECT_EQ(list.GetHead(), 1);
  EXPECT_EQ(list.GetTail(), 25);
}

TEST(VelList, GrowthAcrossBlocksAndFullRemoval) {
  CVelList<CVelString> list(3);
  for (int i = 0; i < 100; ++i) {
    CVelString s;
    s.Format(u"%d", i);
    list.AddTail(s);
  }
  for (int i = 0; i < 100; i += 2) {
    CVelString key;
    key.Format(u"%d", i);
    list.RemoveAt(list.Find(key));
  }
  EXPECT_EQ(list.GetCount(), 50);
  CVelList<CVelString> copy;
  copy.AddTail(u"old");
  copy = list;
  EXPECT_EQ(copy.GetCount(), 50);
  EXPECT_EQ(U(copy.GetHead()), u"1");
  list.AddTailList(&list);
  EXPECT_EQ(list.GetCount(), 100);
  while (!list.IsEmpty()) list.RemoveHead();
  list.AddTail(u"again");
  EXPECT_EQ(U(list.GetHead()), u"again");
}

TEST(VelList, AddUniqueIsCaseSensitive) {
  CVelList<CVelString> list;
  EXPECT_TRUE(VelListAddUnique(list, u"Name"));
  EXPECT_FALSE(VelListAddUnique(list, u"Name"));
  EXPECT_TRUE(VelListAddUnique(list, u"name"));
  EXPECT_EQ(list.GetCount(), 2);
}

TEST(VelArray, GrowthSteps) {
  CVelArray<int> a;
  a.Add(1);
  EXPECT_EQ(a.GetCapacity(), 1);
  CVelArray<int> b;
  ASSERT_TRUE(b.SetCount(40));
  b.Add(0);
  EXPECT_EQ(b.GetCapacity(), 45);
  CVelArray<int> big;
  ASSERT_TRUE(big.SetCount(8200));
  big.Add(0);
  EXPECT_EQ(big.GetCapacity(), 8200 + 1024);
  big.SetCount(0);
  EXPECT_EQ(big.GetCapacity(), 0);
  EXPECT_EQ(big.GetData(), nullptr);
  CVelArray<int> fixedStep;
  fixedStep.SetCount(0, 16);
  fixedStep.Add(1);
  EXPECT_EQ(fixedStep.GetCapacity(), 16);
}

TEST(VelArray, ElementsSurviveGrowthAndRemoval) {
  CVelArray<CVelString> a;
  for (int i = 0; i < 300; ++i) {
    CVelString s;
    s.Format(u"item %d", i);
    a.Add(s);
  }
  a.Add(a[0]);  // an element of the array itself, while it grows
  a.RemoveAt(1, 298);
  ASSERT_EQ(a.GetCount(), 3);
  EXPECT_EQ(U(a[0]), u"item 0");
  EXPECT_EQ(U(a[1]), u"item 299");
  EXPECT_EQ(U(a[2]), u"item 0");
  a.InsertAt(1, u"mid");
  EXPECT_EQ(U(a[1]), u"mid");
  a.SetCount(2);
  EXPECT_EQ(a.GetCount(), 2);
  CVelArray<CVelString> copy = a;
  EXPECT_EQ(U(copy[1]), u"mid");
}

TEST(VelSimpleArray, CountTypeIsTheOwnersChoice) {
  CVelSimpleArray<int, uint16_t> a;
  a.Add(5);
  a.Add(6);
  EXPECT_EQ(a.GetSize(), 2);
  EXPECT_TRUE(a.Remove(5));
  EXPECT_EQ(a[0], 6);
  EXPECT_FALSE(a.RemoveAt(3));
}

struct Counted {
  static inline int alive = 0;
  Counted() { ++alive; }
  virtual ~Counted() { --alive; }
};

TEST(VelAutoPtr, OwnsAndHandsOver) {
  {
    CVelAutoPtr<Counted> a;
    a.Attach(new Counted);
    CVelAutoPtr<Counted> b;
    b = std::move(a);
    EXPECT_EQ(static_cast<Counted*>(a), nullptr);
    EXPECT_EQ(Counted::alive, 1);
    b.Free();
    EXPECT_EQ(Counted::alive, 0);
    b.Attach(std::make_unique<Counted>());
    std::unique_ptr<Counted> released(b.Detach());
    EXPECT_EQ(Counted::alive, 1);
  }
  EXPECT_EQ(Counted::alive, 0);
  CVelByteBuffer buffer(16);
  EXPECT_EQ(buffer.GetData()[15], 0);
  EXPECT_EQ(buffer.GetSize(), 16u);
}

struct Logged : Counted {
  explicit Logged(std::vector<int>* log, int id) : log(log), id(id) {}
  ~Logged() override { log->push_back(id); }
  std::vector<int>* log;
  int id;
};

TEST(VelAutoPtr, DestroyArrayFreesEachObjectInOrder) {
  std::vector<int> log;
  CVelArray<Counted*> items;
  for (int id : {1, 2, 3}) items.Add(new Logged(&log, id));
  items.Add(nullptr);
  CVelAutoPtr<Counted>::DestroyArray(items);
  EXPECT_EQ(log, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(Counted::alive, 0);
  EXPECT_TRUE(items.IsEmpty());
}

TEST(CmdLineArgv, SplitsLikeACommandLine) {
  struct Case {
    const char16_t* text;
    const char16_t* delimiters;
    std::vector<std::u16string> args;
  } cases[] = {
      {u"a \"b c\" d\\\"e", nullptr, {u"a", u"b c", u"d\"e"}},
      {u"\"\"", nullptr, {u""}},
      {u"   ", nullptr, {}},
      {u"a\\\\\"b c\"", nullptr, {u"a\\b c"}},
      {u"x\n\ny", u"\n", {u"x", u"y"}},
      {u"\"say \"\"hi\"\" now\"", nullptr, {u"say \"hi\" now"}},
      {u"c:\\dir\\ file", nullptr, {u"c:\\dir\\", u"file"}},
      {u"\\\\\\\"q", nullptr, {u"\\\"q"}},
  };
  for (const Case& c : cases) {
    CCmdLineArgv argv;
    if (c.delimiters)
      argv.Parse(c.text, c.delimiters);
    else
      argv.Parse(c.text);
    ASSERT_EQ(argv.GetCount(), static_cast<int>(c.args.size())) << std::string(c.text, c.text + 3);
    for (size_t i = 0; i < c.args.size(); ++i) EXPECT_EQ(U(argv[static_cast<unsigned>(i)]), c.args[i]);
  }
  CCmdLineArgv none;
  none.Parse(nullptr);
  EXPECT_EQ(none.GetCount(), 0);
}

}  // namespace
}  // namespace ts
