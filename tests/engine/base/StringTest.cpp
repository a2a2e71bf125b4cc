#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "BaseTestUtil.h"
#include "engine/base/CVelString.h"

namespace ts {
namespace {

using test::U;

TEST(String, EmptyStringsShareOneBlock) {
  CVelString a, b(u""), c(u"x");
  c.Empty();
  EXPECT_EQ(a.GetString(), b.GetString());
  EXPECT_EQ(a.GetString(), c.GetString());
  EXPECT_EQ(a.GetLength(), 0);
  EXPECT_EQ(a[0], 0);
  EXPECT_EQ(a.GetRawString(), a.GetString());  // the shared block counts as initialised
  CVelStringA n;
  EXPECT_STREQ(n.GetString(), "");
  c.Empty();  // emptying an empty string does nothing
  EXPECT_TRUE(c.IsEmpty());
}

TEST(String, CopiesShareUntilOneIsWritten) {
  // Every kind of write must leave the twin alone.
  struct Write {
    const char* name;
    void (*apply)(CVelString&);
  } writes[] = {
      {"SetAt", [](CVelString& s) { s.SetAt(0, u'X'); }},
      {"Append", [](CVelString& s) { s += u"!"; }},
      {"Insert", [](CVelString& s) { s.Insert(1, u"--"); }},
      {"Delete", [](CVelString& s) { s.Delete(0, 2); }},
      {"Replace", [](CVelString& s) { s.Replace(u"ll", u"LL"); }},
      {"ReplaceChar", [](CVelString& s) { s.Replace(u'l', u'L'); }},
      {"Remove", [](CVelString& s) { s.Remove(u'l'); }},
      {"MakeUpper", [](CVelString& s) { s.MakeUpper(); }},
      {"TrimRight", [](CVelString& s) { s.TrimRight(u'o'); }},
      {"Truncate", [](CVelString& s) { s.Truncate(2); }},
      {"GetBuffer",
       [](CVelString& s) {
         s.GetBuffer(10)[0] = u'Y';
         s.ReleaseBuffer();
       }},
      {"Format", [](CVelString& s) { s.Format(u"%d", 7); }},
      {"AppendFormat", [](CVelString& s) { s.AppendFormat(u"%d", 7); }},
      {"Empty", [](CVelString& s) { s.Empty(); }},
      {"Assign", [](CVelString& s) { s = u"other"; }},
  };
  for (const Write& w : writes) {
    CVelString original(u"hello");
    CVelString copy = original;
    EXPECT_EQ(copy.GetString(), original.GetString()) << w.name;  // shared
    w.apply(copy);
    EXPECT_EQ(U(original), u"hello") << w.name;
    EXPECT_NE(copy.GetString(), original.GetString()) << w.name;
  }
}

TEST(String, NarrowCopiesShareToo) {
  CVelStringA a("abc");
  CVelStringA b = a;
  EXPECT_EQ(a.GetString(), b.GetString());
  b.MakeUpper();
  EXPECT_STREQ(a.GetString(), "abc");
  EXPECT_STREQ(b.GetString(), "ABC");
}

TEST(String, CopiesHandedToOtherThreadsStayIndependent) {
  CVelString shared(u"base text");
  std::vector<std::thread> threads;
  std::vector<CVelString> results(8);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, copy = shared, &results]() mutable {
      for (int i = 0; i < 200; ++i) {
        CVelString local = copy;  // more sharing of the same block
        local.AppendChar(static_cast<char16_t>(u'a' + t));
        if (i == 199) results[static_cast<size_t>(t)] = local;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(U(shared), u"base text");
  for (int t = 0; t < 8; ++t)
    EXPECT_EQ(U(results[static_cast<size_t>(t)]), u"base text" + std::u16string(1, static_cast<char16_t>(u'a' + t)));
}

TEST(String, CapacityRoundsToEightAndGrowsGeometricallyThenLinearly) {
  struct Case {
    int initial, grow, expected;
  } cases[] = {{0, 1, 7}, {7, 7, 7}, {8, 8, 15}, {1023, 1025, 2047}, {2047, 2050, 3071}};
  for (const Case& c : cases) {
    CVelString s;
    s.Preallocate(c.initial);
    if (c.initial > 0) {
      EXPECT_EQ(s.GetAllocLength(), (c.initial + 1 + 7) / 8 * 8 - 1);
    }
    s.Preallocate(c.grow);
    EXPECT_EQ(s.GetAllocLength(), c.expected) << c.initial << "->" << c.grow;
  }
}

TEST(String, ExtractionClampsItsArguments) {
  CVelString s(u"abcde");
  struct Case {
    CVelString result;
    std::u16string expected;
  } cases[] = {
      {s.Mid(-5, 3), u"abc"}, {s.Mid(2, 100), u"cde"}, {s.Mid(9, 2), u""},  {s.Mid(3), u"de"},
      {s.Left(-1), u""},      {s.Left(99), u"abcde"},  {s.Right(2), u"de"}, {s.Right(99), u"abcde"},
  };
  for (const Case& c : cases) EXPECT_EQ(U(c.result), c.expected);
  EXPECT_EQ(s.Mid(0).GetString(), s.GetString());  // the whole string is shared, not copied
  EXPECT_EQ(s[5], 0);
  EXPECT_EQ(CVelString(s).Delete(3, 10), 3);
  EXPECT_EQ(CVelString(s).Insert(99, u"!"), 6);
}

TEST(String, SearchFunctions) {
  CVelString s(u"a,b;c,d");
  EXPECT_EQ(s.Find(u','), 1);
  EXPECT_EQ(s.Find(u',', 2), 5);
  EXPECT_EQ(s.Find(u',', 99), -1);
  EXPECT_EQ(s.Find(u"c,d"), 4);
  EXPECT_EQ(s.Find(u"x"), -1);
  EXPECT_EQ(s.FindOneOf(u";,", 2), 3);
  EXPECT_EQ(s.ReverseFind(u','), 5);
  EXPECT_EQ(s.ReverseFind(u'x'), -1);
}

TEST(String, ReplaceCountsNonOverlappingMatches) {
  struct Case {
    const char16_t* text;
    const char16_t* from;
    const char16_t* to;
    int count;
    const char16_t* expected;
  } cases[] = {
      {u"aaaa", u"aa", u"b", 2, u"bb"}, {u"aaa", u"aa", u"b", 1, u"ba"},        {u"abc", u"", u"x", 0, u"abc"},
      {u"abc", u"x", u"y", 0, u"abc"},  {u"a.b.c", u".", u"--", 2, u"a--b--c"}, {u"xyx", u"x", u"", 2, u"y"},
  };
  for (const Case& c : cases) {
    CVelString s(c.text);
    EXPECT_EQ(s.Replace(c.from, c.to), c.count);
    EXPECT_EQ(U(s), c.expected);
  }
  CVelString self(u"abab");
  EXPECT_EQ(self.Replace(self.GetString() + 2, u"x"), 2);  // old text inside the string itself
  EXPECT_EQ(U(self), u"xx");
}

TEST(String, TextFromInsideTheStringItself) {
  CVelString s(u"firstsecond");
  s.SetString(s.GetString() + 5, 6);
  EXPECT_EQ(U(s), u"second");
  CVelString t(u"abc");
  t.Append(t.GetString(), 3);
  EXPECT_EQ(U(t), u"abcabc");
  CVelString shared(u"xyz");
  CVelString twin = shared;
  twin.Append(twin.GetString(), 3);  // fork while reading from the old block
  EXPECT_EQ(U(twin), u"xyzxyz");
  EXPECT_EQ(U(shared), u"xyz");
  CVelString ins(u"ab");
  ins.Insert(1, ins.GetString());
  EXPECT_EQ(U(ins), u"aabb");
}

TEST(String, Tokenize) {
  CVelStringA s("a,,b");
  int pos = 0;
  EXPECT_STREQ(s.Tokenize(",", pos).GetString(), "a");
  EXPECT_STREQ(s.Tokenize(",", pos).GetString(), "b");
  EXPECT_STREQ(s.Tokenize(",", pos).GetString(), "");
  EXPECT_EQ(pos, -1);

  CVelString w(u"rest of it");
  int start = 5;
  EXPECT_EQ(U(w.Tokenize(u"", start)), u"of it");
  EXPECT_EQ(start, 5);
  start = 10;
  EXPECT_EQ(U(w.Tokenize(nullptr, start)), u"");
  EXPECT_EQ(start, -1);
}

TEST(String, TrimAndCase) {
  CVelString s(u"\u3000 \tMixed \u00c9t\u00e9 \u00a0");
  s.Trim();
  EXPECT_EQ(U(s), u"Mixed \u00c9t\u00e9");
  s.MakeUpper();
  EXPECT_EQ(U(s), u"MIXED \u00c9T\u00c9");
  s.MakeLower();
  EXPECT_EQ(U(s), u"mixed \u00e9t\u00e9");
  CVelString x(u"xxabcxx");
  x.TrimLeft(u'x');
  EXPECT_EQ(U(x), u"abcxx");
  x.TrimRight(u"cx");
  EXPECT_EQ(U(x), u"ab");
  CVelStringA a("  \xc9t\xe9 ");
  a.Trim();
  a.MakeUpper();
  EXPECT_STREQ(a.GetString(), "\xc9T\xe9");  // 8-bit case is ASCII only
}

TEST(String, Comparison) {
  CVelString a(u"\u00c9cole"), b(u"\u00e9cole");
  EXPECT_LT(a.Compare(b), 0);
  EXPECT_EQ(a.CompareNoCase(b), 0);
  EXPECT_TRUE(a.EqualsNoCase(b));
  EXPECT_FALSE(a == b);
  EXPECT_TRUE(a != b);
  EXPECT_TRUE(a == u"\u00c9cole");
  EXPECT_TRUE(a < b);
  CVelStringA n("ABC");
  EXPECT_EQ(n.CompareNoCase("abc"), 0);
  EXPECT_GT(n.Compare("ABB"), 0);
}

TEST(String, WidthConversionsCopyUnitsWithoutDecoding) {
  CVelStringA narrowed(u"a\u20acb");
  EXPECT_STREQ(narrowed.GetString(), "a?b");
  CVelString widened("\xc3\xa9");
  EXPECT_EQ(U(widened), u"\u00c3\u00a9");
  CVelStringA appended("x");
  appended += u"\u00e9\u0100";
  EXPECT_STREQ(appended.GetString(), "x\xe9?");
  CVelString fromNull(static_cast<const char*>(nullptr));
  EXPECT_TRUE(fromNull.IsEmpty());
}

TEST(String, ConcatenationAndRepeat) {
  CVelString a(u"ab");
  EXPECT_EQ(U(a + u"cd"), u"abcd");
  EXPECT_EQ(U(u"0" + a), u"0ab");
  EXPECT_EQ(U(a + u'!'), u"ab!");
  EXPECT_EQ(U(a + a), u"abab");
  EXPECT_EQ(U(CVelString(u'-', 3)), u"---");
  CVelString moved(std::move(a));
  EXPECT_EQ(U(moved), u"ab");
}

TEST(String, Format) {
  CVelString s(u"old");
  s.Format(u"%s=%d", u"n", 42);
  EXPECT_EQ(U(s), u"n=42");
  s.AppendFormat(u" %S", "more");
  EXPECT_EQ(U(s), u"n=42 more");
  s.AppendFormat(u"%s", u"");
  EXPECT_EQ(U(s), u"n=42 more");
  s.Format(u"%s", u"");  // an empty result empties the string
  EXPECT_TRUE(s.IsEmpty());
  CVelStringA a;
  a.Format("%s|%S|%lld", "x", u"y", 1LL << 40);
  EXPECT_STREQ(a.GetString(), "x|y|1099511627776");
  CVelString big;
  big.Format(u"%s", std::u16string(5000, u'z').c_str());
  EXPECT_EQ(big.GetLength(), 5000);
}

// The length count bounds a number by its width and precision; a sign or a radix prefix
// goes past that bound once the precision is above the count's minimum.
TEST(String, FormatLongPrecisionsWithSignOrPrefix) {
  struct Case {
    const char* format;
    long long value;
    bool b64;
  } cases[] = {
      {"%+.70d", 5, false},     {"%.70d", -5, false},     {"% .66i", 7, false},   {"%#.70x", 255, false},
      {"%#80.78X", 255, false}, {"%-+.140lld", -9, true}, {"%+.200lld", 1, true}, {"%+.70d%+.70d", 3, false},
  };
  for (const Case& c : cases) {
    char expected[512];
    if (c.b64)
      std::snprintf(expected, sizeof expected, c.format, c.value);
    else
      std::snprintf(expected, sizeof expected, c.format, static_cast<int>(c.value), static_cast<int>(c.value));
    CVelStringA narrow;
    CVelString wide(u"x");
    std::u16string wideFormat(c.format, c.format + strlen(c.format));
    if (c.b64) {
      narrow.Format(c.format, c.value);
      wide.AppendFormat(wideFormat.c_str(), c.value);
    } else {
      narrow.Format(c.format, static_cast<int>(c.value), static_cast<int>(c.value));
      wide.AppendFormat(wideFormat.c_str(), static_cast<int>(c.value), static_cast<int>(c.value));
    }
    EXPECT_STREQ(narrow.GetString(), expected) << c.format;
    EXPECT_EQ(U(wide), u"x" + std::u16string(expected, expected + strlen(expected))) << c.format;
  }
}

TEST(String, BufferAccess) {
  CVelString s;
  char16_t* p = s.GetBuffer(3);
  p[0] = u'a';
  p[1] = u'b';
  p[2] = 0;
  s.ReleaseBuffer();
  EXPECT_EQ(U(s), u"ab");
  CVelStringA a;
  std::memcpy(a.GetBufferSetLength(4), "wxyz", 4);
  EXPECT_STREQ(a.GetString(), "wxyz");
  a.Truncate(1);
  EXPECT_STREQ(a.GetString(), "w");
}

TEST(String, LockedBuffersAreNeverShared) {
  CVelString locked(u"abc");
  locked.LockBuffer();
  CVelString copy = locked;
  EXPECT_NE(copy.GetString(), locked.GetString());
  const char16_t* before = locked.GetString();
  locked = CVelString(u"xyz");  // copied into the locked block
  EXPECT_EQ(locked.GetString(), before);
  locked.Empty();
  EXPECT_EQ(locked.GetString(), before);
  locked.UnlockBuffer();
}

TEST(StringDeath, BrokenPreconditionsStop) {
  CVelString s(u"abc");
  EXPECT_DEATH(s.SetAt(3, u'x'), "iChar < GetLength");
  EXPECT_DEATH(s.Truncate(4), "nNewLength <= CSimpleStringT::GetLength");
  EXPECT_DEATH(s.GetAt(-1), "iChar >= 0");
}

}  // namespace
}  // namespace ts
