#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "engine/base/VelPrintf.h"

namespace ts {
namespace {

std::u16string Widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Numbers go to the C library, so the engine must agree with it for every conversion
// and flag, in both format widths.
struct NumberCase {
  const char* format;   // the engine's
  const char* cFormat;  // the same conversion as the C library spells it
  enum { kInt, kInt64, kDouble } kind;
  long long i;
  double d;
};

class NumbersAgreeWithC : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumbersAgreeWithC, NarrowAndWide) {
  const NumberCase& c = GetParam();
  char expected[256];
  char narrow[256];
  char16_t wide[256];
  std::u16string wideFormat = Widen(c.format);
  int n1, n2;
  switch (c.kind) {
    case NumberCase::kInt:
      std::snprintf(expected, sizeof expected, c.cFormat, static_cast<int>(c.i));
      n1 = vel_snwprintfA(narrow, 256, c.format, static_cast<int>(c.i));
      n2 = vel_snwprintf(wide, 256, wideFormat.c_str(), static_cast<int>(c.i));
      break;
    case NumberCase::kInt64:
      std::snprintf(expected, sizeof expected, c.cFormat, c.i);
      n1 = vel_snwprintfA(narrow, 256, c.format, c.i);
      n2 = vel_snwprintf(wide, 256, wideFormat.c_str(), c.i);
      break;
    default:
      std::snprintf(expected, sizeof expected, c.cFormat, c.d);
      n1 = vel_snwprintfA(narrow, 256, c.format, c.d);
      n2 = vel_snwprintf(wide, 256, wideFormat.c_str(), c.d);
      break;
  }
  EXPECT_EQ(std::string(narrow), expected) << c.format;
  EXPECT_EQ(n1, static_cast<int>(strlen(expected)));
  EXPECT_EQ(std::u16string(wide), Widen(expected)) << c.format;
  EXPECT_EQ(n2, static_cast<int>(strlen(expected)));
}

#define SAME(f, kind, i, d) \
  NumberCase { f, f, NumberCase::kind, i, d }
INSTANTIATE_TEST_SUITE_P(
    Table, NumbersAgreeWithC,
    ::testing::Values(
        SAME("%d", kInt, -42, 0), SAME("%i", kInt, 42, 0), SAME("%u", kInt, -1, 0), SAME("%o", kInt, 8, 0),
        SAME("%x", kInt, 255, 0), SAME("%X", kInt, 255, 0), SAME("%#x", kInt, 255, 0), SAME("%#o", kInt, 8, 0),
        SAME("%+d", kInt, 5, 0), SAME("% d", kInt, 5, 0), SAME("%-6d|", kInt, 5, 0), SAME("%06d", kInt, -5, 0),
        SAME("%8.3d", kInt, 7, 0), SAME("%hd", kInt, 70000, 0), SAME("%hhx", kInt, 0x1ff, 0),
        SAME("%lld", kInt64, -9000000000LL, 0), SAME("%llu", kInt64, -1, 0), SAME("%016llx", kInt64, 0x123456789aLL, 0),
        NumberCase{"%ld", "%d", NumberCase::kInt, -7, 0},  // 'l' is 32-bit here
        NumberCase{"%I32d", "%d", NumberCase::kInt, 9, 0},
        NumberCase{"%I64d", "%lld", NumberCase::kInt64, 9000000000LL, 0},
        NumberCase{"%wX", "%X", NumberCase::kInt, 0xbeef, 0}, SAME("%f", kDouble, 0, 3.14159),
        SAME("%.2f", kDouble, 0, -2.005), SAME("%10.3e", kDouble, 0, 12345.678), SAME("%E", kDouble, 0, 1e-300),
        SAME("%g", kDouble, 0, 0.0001), SAME("%G", kDouble, 0, 1e20), SAME("%#.16g", kDouble, 0, 0.1),
        SAME("%+08.2f", kDouble, 0, 3.5), SAME("%-9.1f|", kDouble, 0, 2.25),
        NumberCase{"%Lf", "%f", NumberCase::kDouble, 0, 2.5}, SAME("a%%b%d", kInt, 1, 0)));
#undef SAME

TEST(Printf, TextConversions) {
  char16_t out[64];
  struct Case {
    const char16_t* format;
    const char16_t* wideArg;
    const char* narrowArg;
    const char16_t* expected;
  } cases[] = {
      {u"[%5.2s]", u"abcdef", nullptr, u"[ab]"},  // the precision also caps the field
      {u"[%10.5s]", u"abc", nullptr, u"[  abc]"},
      {u"[%-4S]", nullptr, "ab", u"[ab  ]"},
      {u"[%05s]", u"x", nullptr, u"[0000x]"},
      {u"[%-05s]", u"x", nullptr, u"[x    ]"},
      {u"[%s]", nullptr, nullptr, u"[(null)]"},
      {u"[%hs]", nullptr, "\xe9", u"[\u00e9]"},  // 8-bit text widens byte by byte
      {u"[%ls]", u"\u20ac", nullptr, u"[\u20ac]"},
  };
  for (const Case& c : cases) {
    int n;
    if (c.wideArg)
      n = vel_snwprintf(out, 64, c.format, c.wideArg);
    else
      n = vel_snwprintf(out, 64, c.format, c.narrowArg);
    EXPECT_EQ(std::u16string(out), c.expected) << std::string(c.format, c.format + 5);
    EXPECT_EQ(n, static_cast<int>(std::u16string(c.expected).size()));
  }
  char narrow[32];
  vel_snwprintfA(narrow, 32, "[%s|%S]", "ab", u"c\u20ac");
  EXPECT_STREQ(narrow, "[ab|c\xac]");  // UTF-16 narrows to the low byte

  EXPECT_EQ(vel_snwprintf(out, 64, u"%c%C%3c", u'\u00e9', 'x', u'z'), 5);
  EXPECT_EQ(std::u16string(out), u"\u00e9x  z");
  EXPECT_EQ(vel_snwprintf(out, 64, u"[%*s][%-*s]", 3, u"a", 3, u"b"), 10);
  EXPECT_EQ(std::u16string(out), u"[  a][b  ]");
  EXPECT_EQ(vel_snwprintf(out, 64, u"[%*s]", -3, u"a"), 5);
  EXPECT_EQ(std::u16string(out), u"[a  ]");
  EXPECT_EQ(vel_snwprintf(out, 64, u"[%.*s]", 2, u"abc"), 4);
  EXPECT_EQ(std::u16string(out), u"[ab]");
}

TEST(Printf, BadFormatsFail) {
  char16_t out[32];
  int dummy = 0;
  for (const char16_t* format : {u"%n", u"%a", u"%F", u"%*d", u"%.*d", u"%q", u"abc%"}) {
    EXPECT_EQ(vel_snwprintf(out, 32, format, 5, 5, &dummy), -1);
  }
  EXPECT_EQ(vel_snwprintf(out, 32, u"ok%.*s", -1, u"x"), -1);
  EXPECT_EQ(std::u16string(out), u"ok");  // terminated where it stopped
  EXPECT_EQ(vel_snwprintf(out, -1, u"x"), -1);
  std::u16string longConversion = u"%" + std::u16string(1100, u'1') + u"d";
  EXPECT_EQ(vel_snwprintf(out, 32, longConversion.c_str(), 1), -1);
}

TEST(Printf, OutputIsCutAtTheBufferSize) {
  char16_t out[8] = {};
  EXPECT_EQ(vel_snwprintf(out, 4, u"%s", u"abcdef"), 4);
  EXPECT_EQ(std::u16string(out), u"abc");
  EXPECT_EQ(vel_snwprintf(out, 7, u"%s", u"abcdef"), 6);
  EXPECT_EQ(std::u16string(out), u"abcdef");
  EXPECT_EQ(vel_snwprintf(out, 6, u"%d", 1234567), 6);
  EXPECT_EQ(std::u16string(out), u"12345");
  char narrow[4];
  EXPECT_EQ(vel_snwprintfA(narrow, 4, "abcdef"), 4);
  EXPECT_STREQ(narrow, "abc");
}

int CountWide(const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  int n = vel_vscwprintf(format, args);
  va_end(args);
  return n;
}

int CountNarrow(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = vel_vscwprintfA(format, args);
  va_end(args);
  return n;
}

TEST(Printf, CountingIsExactForTextAndBoundsNumbers) {
  EXPECT_EQ(CountWide(u"%d", 1), 65);
  EXPECT_EQ(CountWide(u"%lld", 1LL), 129);
  EXPECT_EQ(CountWide(u"%s", u"abc"), 3);
  EXPECT_EQ(CountWide(u"ab%c", u'c'), 3);
  EXPECT_EQ(CountWide(u"%80.10d", 1), 90);
  EXPECT_EQ(CountWide(u"%.2f", 1.0), 320);
  EXPECT_EQ(CountWide(u"%p", nullptr), 32);
  EXPECT_EQ(CountNarrow("%s%S", "ab", u"cd"), 4);
  // The bound really bounds: the largest double in full.
  char16_t out[400];
  int n = vel_snwprintf(out, 400, u"%f", 1.7976931348623157e308);
  EXPECT_GT(n, 300);
  EXPECT_LE(n, CountWide(u"%f", 1.7976931348623157e308));
}

TEST(Printf, LongNumbersAreNotCut) {
  char16_t out[1600];
  int n = vel_snwprintf(out, 1600, u"%.1200f", 1.0);
  EXPECT_EQ(n, 1202);
}

}  // namespace
}  // namespace ts
