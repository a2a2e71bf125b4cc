#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "engine/base/VelWide.h"

namespace ts {
namespace {

TEST(WideRuntime, CaseMappingFollowsTheEngineTables) {
  struct Case {
    char16_t upper, lower;
  } cases[] = {
      {u'A', u'a'},     {u'Z', u'z'},     {0x00C9, 0x00E9}, {0x00DE, 0x00FE}, {0x0100, 0x0101}, {0x0178, 0x00FF},
      {0x0391, 0x03B1}, {0x0410, 0x0430}, {0x10A0, 0x10D0}, {0x2160, 0x2170}, {0x24B6, 0x24D0}, {0xFF21, 0xFF41},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vel_towlower(c.upper), c.lower) << std::hex << int(c.upper);
    EXPECT_EQ(vel_towupper(c.lower), c.upper) << std::hex << int(c.lower);
  }
  // Title-case letters and letters newer than the tables map to themselves.
  for (char16_t u :
       {char16_t(0x01C5), char16_t(0x01F2), char16_t(0x0218), char16_t(0x0233), char16_t(u'1'), char16_t(0xD800)}) {
    EXPECT_EQ(vel_towlower(u), u) << std::hex << int(u);
    EXPECT_EQ(vel_towupper(u), u) << std::hex << int(u);
  }
}

TEST(WideRuntime, CaseTablesAreInversesOfEachOther) {
  for (unsigned u = 0; u < 0x10000; ++u) {
    char16_t c = static_cast<char16_t>(u);
    char16_t lower = vel_towlower(c);
    if (lower != c) {
      ASSERT_EQ(vel_towupper(lower), c) << std::hex << int(u);
    }
    char16_t upper = vel_towupper(c);
    if (upper != c) {
      ASSERT_EQ(vel_towlower(upper), c) << std::hex << int(u);
    }
  }
}

TEST(WideRuntime, ComparisonIsByUnsignedCodeUnit) {
  struct Case {
    const char16_t* a;
    const char16_t* b;
    int sign, signNoCase;
  } cases[] = {
      {u"\u00e9", u"e", 1, 1},
      {u"", u"a", -1, -1},
      {u"abc", u"abc", 0, 0},
      {u"ABC", u"abc", -1, 0},
      {u"\u00c9t\u00c9", u"\u00e9t\u00e9", -1, 0},
      {u"\xD800", u"\xFFFF", -1, -1},  // surrogates sort below U+FFFF, above U+D7FF
      {u"\xD800", u"\xD7FF", 1, 1},
  };
  auto sign = [](int n) { return n < 0 ? -1 : n > 0 ? 1 : 0; };
  for (const Case& c : cases) {
    EXPECT_EQ(sign(vel_wcscmp(c.a, c.b)), c.sign);
    EXPECT_EQ(sign(vel_wcsicmp(c.a, c.b)), c.signNoCase);
  }
  EXPECT_EQ(vel_wcscmp(u"\u00e9", u"e"), 0x84);
  EXPECT_EQ(vel_wcsncmp(u"abcX", u"abcY", 3), 0);
  EXPECT_EQ(vel_wcsnicmp(u"ABCx", u"abcy", 3), 0);
  EXPECT_NE(vel_wcsnicmp(u"ABCx", u"abcy", 4), 0);
}

TEST(WideRuntime, CharacterClasses) {
  struct Case {
    char16_t c;
    bool digit, alpha, alnum, space;
  } cases[] = {
      {u'0', true, false, true, false},    {u'a', false, true, true, false},    {0x00B2, true, false, true, false},
      {0x0661, true, false, true, false},  {0x00E9, false, true, true, false},  {0x4E00, false, true, true, false},
      {0xFFFD, false, true, true, false},  {u' ', false, false, false, true},   {0x00A0, false, false, false, true},
      {0x3000, false, false, false, true}, {0xFEFF, false, false, false, true}, {u'-', false, false, false, false},
      {u'\t', false, false, false, true},  {0x200B, false, false, false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vel_iswdigit(c.c), c.digit) << std::hex << int(c.c);
    EXPECT_EQ(vel_iswalpha(c.c), c.alpha) << std::hex << int(c.c);
    EXPECT_EQ(vel_iswalnum(c.c), c.alnum) << std::hex << int(c.c);
    EXPECT_EQ(vel_iswspace(c.c), c.space) << std::hex << int(c.c);
  }
  // The letter-or-digit class is exactly the union of the two others.
  for (unsigned u = 0; u < 0x10000; ++u) {
    char16_t c = static_cast<char16_t>(u);
    ASSERT_EQ(vel_iswalnum(c), vel_iswalpha(c) || vel_iswdigit(c)) << std::hex << int(u);
  }
}

TEST(WideRuntime, SearchFunctions) {
  const char16_t* s = u"abcabc";
  EXPECT_EQ(vel_wcschr(s, u'c') - s, 2);
  EXPECT_EQ(vel_wcschr(s, 0) - s, 6);
  EXPECT_EQ(vel_wcsrchr(s, u'a') - s, 3);
  EXPECT_EQ(vel_wcsrchr(s, 0), nullptr);
  EXPECT_EQ(vel_wcsstr(s, u"ca") - s, 2);
  EXPECT_EQ(vel_wcsstr(s, u""), s);
  EXPECT_EQ(vel_wcsstr(s, u"cb"), nullptr);
  EXPECT_EQ(vel_wcspbrk(s, u"xc") - s, 2);
  EXPECT_EQ(vel_wcsspn(s, u"ba"), 2);
  EXPECT_EQ(vel_wcscspn(s, u"c"), 2);
  EXPECT_EQ(vel_wcslen(nullptr), 0);
  EXPECT_EQ(vel_wcsnlen(s, 4), 4);
}

TEST(WideRuntime, BoundedCopies) {
  char16_t dst[8];
  std::memset(dst, 0x55, sizeof dst);
  vel_wcsncpy_s(dst, 4, u"abcdefghij", 10);
  EXPECT_EQ(std::u16string(dst), u"abc");
  vel_wcsncpy_s(dst, 8, u"ab", 10);
  EXPECT_EQ(std::u16string(dst), u"ab");

  char buf[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(vel_memcpy_s(buf, 4, "ab", 0), 0);
  EXPECT_EQ(vel_memcpy_s(nullptr, 4, "ab", 2), 22);
  EXPECT_EQ(vel_memcpy_s(buf, 4, nullptr, 2), 22);
  EXPECT_EQ(buf[0], 0);  // cleared
  buf[0] = 'x';
  EXPECT_EQ(vel_memcpy_s(buf, 2, "abc", 3), 34);
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(vel_memcpy_s(buf, 4, "abc", 3), 0);
  EXPECT_EQ(std::string(buf, 3), "abc");

  char mv[6] = "abcde";
  EXPECT_EQ(vel_memmove_s(mv + 1, 5, mv, 4), 0);
  EXPECT_EQ(std::string(mv, 5), "aabcd");
  EXPECT_EQ(vel_memmove_s(mv, 2, "xyz", 3), 34);
  EXPECT_EQ(mv[0], 'a');  // untouched
}

TEST(WideRuntime, IntegerParsing) {
  struct Case {
    const char16_t* text;
    int base;
    long value;
    int endOffset;
    int err;
  } cases[] = {
      {u" -0x1Ag", 0, -26, 6, 0},
      {u"99999999999", 10, 2147483647, 11, ERANGE},
      {u"-99999999999", 10, -2147483647L - 1, 12, ERANGE},
      {u"017", 0, 15, 3, 0},
      {u"17", 0, 17, 2, 0},
      {u"zz", 36, 1295, 2, 0},
      {u"12", 1, 0, 0, EINVAL},
      {u"xyz", 10, 0, 0, 0},
      {u"\u3000+42", 10, 42, 4, 0},
  };
  for (const Case& c : cases) {
    errno = 0;
    const char16_t* pEnd = nullptr;
    EXPECT_EQ(vel_wcstol(c.text, &pEnd, c.base), c.value) << c.base;
    EXPECT_EQ(pEnd - c.text, c.endOffset);
    EXPECT_EQ(errno, c.err);
  }
  errno = 0;
  EXPECT_EQ(vel_wcstoi64(u"9223372036854775807", nullptr, 10), INT64_MAX);
  EXPECT_EQ(errno, 0);
  EXPECT_EQ(vel_wcstoi64(u"9223372036854775808", nullptr, 10), INT64_MAX);
  EXPECT_EQ(errno, ERANGE);
  EXPECT_EQ(VelWtoi(u"123abc"), 123);
}

TEST(WideRuntime, ScanfAndStrftimeGoThroughUtf8) {
  int a = 0, b = 0;
  EXPECT_EQ(vel_swscanf(u"12/34", u"%d/%d", &a, &b), 2);
  EXPECT_EQ(a, 12);
  EXPECT_EQ(b, 34);

  struct tm t = {};
  t.tm_year = 124;
  t.tm_mon = 1;
  t.tm_mday = 29;
  char16_t out[32];
  EXPECT_EQ(vel_wcsftime(out, 32, u"%Y-%m-%d \u00e9", &t), 12);
  EXPECT_EQ(std::u16string(out), u"2024-02-29 \u00e9");
  EXPECT_EQ(vel_wcsftime(out, 5, u"%Y-%m-%d", &t), 0);  // does not fit
}

TEST(WideRuntime, NarrowHelpers) {
  char s[] = "AbC-Z";
  EXPECT_STREQ(vel_strlwr(s), "abc-z");
  EXPECT_TRUE(vel_isdigit('7'));
  EXPECT_FALSE(vel_isdigit(0x663));
  EXPECT_TRUE(vel_istype(' ', VEL_SPACE));
  EXPECT_EQ(VelAlignUp(9, 8), 16u);
  char narrow[4];
  EXPECT_EQ(VelCopyWideToNarrow(u"a\u20acb", -1, narrow, 4), 3);
  EXPECT_EQ(static_cast<unsigned char>(narrow[1]), 0xAC);
  char16_t wide[4];
  EXPECT_EQ(VelCopyNarrowToWide("\xc3\xa9", -1, wide, 4), 2);
  EXPECT_EQ(wide[0], 0xC3);
}

}  // namespace
}  // namespace ts
