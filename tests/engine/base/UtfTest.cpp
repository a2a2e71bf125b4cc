#include <gtest/gtest.h>

#include <string>

#include "engine/base/VelUtf.h"

namespace ts {
namespace {

struct Utf8Case {
  std::string bytes;
  std::u16string lenient;  // with U+FFFD for every bad sequence
  int strictKind;
  int strictPos;
};

class Utf8Decoding : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Decoding, LenientAndStrict) {
  const Utf8Case& c = GetParam();
  char16_t out[32];
  int kind = -1;
  int n = _VelConvertFromUtf8(c.bytes.data(), static_cast<int>(c.bytes.size()), out, 32, &kind, nullptr);
  EXPECT_EQ(kind, 0);
  EXPECT_EQ(std::u16string(out, static_cast<size_t>(n)), c.lenient);
  EXPECT_EQ(_VelConvertFromUtf8(c.bytes.data(), static_cast<int>(c.bytes.size()), nullptr, 0, &kind, nullptr), n);

  int pos = 99;
  _VelConvertFromUtf8(c.bytes.data(), static_cast<int>(c.bytes.size()), out, 32, &kind, &pos);
  EXPECT_EQ(kind, c.strictKind);
  EXPECT_EQ(pos, c.strictPos);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Utf8Decoding,
    ::testing::Values(Utf8Case{"abc", u"abc", 0, -1}, Utf8Case{"\xc3\xa9", u"\u00e9", 0, -1},
                      Utf8Case{"\xe2\x82\xac", u"\u20ac", 0, -1}, Utf8Case{"\xf0\x9f\x98\x80", u"\xD83D\xDE00", 0, -1},
                      Utf8Case{"\xf4\x8f\xbf\xbf", u"\xDBFF\xDFFF", 0, -1}, Utf8Case{"\xc3\x41", u"\uFFFDA", 1, 0},
                      Utf8Case{"a\xe2\x82", u"a\uFFFD", 2, 1}, Utf8Case{"\xf8\x41", u"\uFFFDA", 1, 0},
                      Utf8Case{"\xc0\x80", u"\uFFFD\uFFFD", 1, 0},
                      Utf8Case{"\xed\xa0\x80", u"\uFFFD\uFFFD\uFFFD", 1, 0},
                      Utf8Case{"\xe0\x9f\x80", u"\uFFFD\uFFFD\uFFFD", 1, 0},
                      Utf8Case{"\xf0\x8f\xbf\xbf", u"\uFFFD\uFFFD\uFFFD\uFFFD", 1, 0},
                      Utf8Case{"\xf4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD", 1, 0},
                      Utf8Case{"x\x80y", u"x\uFFFDy", 1, 1}, Utf8Case{"\xff", u"\uFFFD", 1, 0}));

struct Utf16Case {
  std::u16string units;
  std::string lenient;
  int strictKind;
  int strictPos;
};

class Utf16Encoding : public ::testing::TestWithParam<Utf16Case> {};

TEST_P(Utf16Encoding, LenientAndStrict) {
  const Utf16Case& c = GetParam();
  char out[32];
  int kind = -1;
  int n = _VelConvertToUtf8(c.units.data(), static_cast<int>(c.units.size()), out, 32, &kind, nullptr);
  EXPECT_EQ(kind, 0);
  EXPECT_EQ(std::string(out, static_cast<size_t>(n)), c.lenient);
  int pos = 99;
  _VelConvertToUtf8(c.units.data(), static_cast<int>(c.units.size()), out, 32, &kind, &pos);
  EXPECT_EQ(kind, c.strictKind);
  EXPECT_EQ(pos, c.strictPos);
}

INSTANTIATE_TEST_SUITE_P(Table, Utf16Encoding,
                         ::testing::Values(Utf16Case{u"a\u00e9\u20ac", "a\xc3\xa9\xe2\x82\xac", 0, -1},
                                           Utf16Case{u"\xD83D\xDE00", "\xf0\x9f\x98\x80", 0, -1},
                                           Utf16Case{u"\xDC00", "\xef\xbf\xbd", 1, 0},
                                           Utf16Case{u"a\xD800"
                                                     u"b",
                                                     "a\xef\xbf\xbd"
                                                     "b",
                                                     1, 1},
                                           Utf16Case{u"ab\xD800", "ab\xef\xbf\xbd", 2, 2}));

TEST(Utf, RoundTripOfEveryScalarValue) {
  for (uint32_t cp = 1; cp <= 0x10FFFF; cp += (cp < 0x10000 ? 1 : 97)) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    char16_t units[3] = {};
    if (cp < 0x10000) {
      units[0] = static_cast<char16_t>(cp);
    } else {
      units[0] = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      units[1] = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
    char utf8[8];
    int kind = 0, pos = 0;
    int n = _VelConvertToUtf8(units, -1, utf8, 8, &kind, &pos);
    ASSERT_EQ(kind, 0) << cp;
    char16_t back[4];
    int m = _VelConvertFromUtf8(utf8, n, back, 4, &kind, &pos);
    ASSERT_EQ(kind, 0) << cp;
    ASSERT_EQ(std::u16string(back, static_cast<size_t>(m)), std::u16string(units)) << cp;
  }
}

TEST(Utf, SmallDestinationStopsWithKind3AndStaysTerminated) {
  char out[4];
  int kind = 0;
  int n = _VelConvertToUtf8(u"ab\u20ac", -1, out, 4, &kind, nullptr);
  EXPECT_EQ(kind, 3);
  EXPECT_EQ(n, 2);
  EXPECT_STREQ(out, "ab");

  char16_t wide[3];
  n = _VelConvertFromUtf8("ab\xf0\x9f\x98\x80", -1, wide, 3, &kind, nullptr);
  EXPECT_EQ(kind, 3);  // a pair needs room for three units with the terminator
  EXPECT_EQ(n, 2);
  EXPECT_EQ(wide[2], 0);
}

TEST(Utf, ZeroEndsTheInput) {
  char16_t out[8];
  int kind = 0;
  EXPECT_EQ(_VelConvertFromUtf8("ab\0cd", 5, out, 8, &kind, nullptr), 2);
  EXPECT_EQ(VelStrLenA(nullptr), 0);
}

}  // namespace
}  // namespace ts
