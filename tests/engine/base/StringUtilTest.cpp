#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "BaseTestUtil.h"
#include "engine/base/VelIpV4.h"
#include "engine/base/VelStringUtil.h"

namespace ts {
namespace {

using test::U;

TEST(StringUtil, Utf8StrictAndLenient) {
  CVelString out(u"unchanged"), err;
  EXPECT_FALSE(
      RfUtf8ToUnicode("a\xff"
                      "b",
                      3, out, err));
  EXPECT_EQ(U(out), u"unchanged");
  EXPECT_EQ(U(err), u"bad UTF-8 sequence at pos 1 in string a&#255;b");
  EXPECT_TRUE(RfUtf8ToUnicode(CVelStringA("\xf0\x9f\x98\x80"), out, err));
  EXPECT_EQ(U(out), u"\xD83D\xDE00");
  // A long text is quoted only around the fault, with "..." where it was cut.
  const std::string sLine = "token=SECRETSECRETSECRET; " + std::string(40, 'x') + "\xff" + std::string(40, 'y');
  EXPECT_FALSE(RfUtf8ToUnicode(sLine.data(), static_cast<int>(sLine.size()), out, err));
  EXPECT_EQ(U(err), u"bad UTF-8 sequence at pos 66 in string ...xxxxxxxxxxxx&#255;yyyyyyyyyyyy...");
  const std::string sEnd = "SECRET-TOKEN-VALUE \xc3";
  EXPECT_FALSE(RfUtf8ToUnicode(sEnd.data(), static_cast<int>(sEnd.size()), out, err));
  EXPECT_EQ(U(err), u"bad UTF-8 sequence at pos 19 in string ...TOKEN-VALUE &#195;");
  EXPECT_EQ(U(RfUtf8ToUnicodeStr("a\xff"
                                 "b")),
            u"a\uFFFDb");
  EXPECT_STREQ(RfUnicodeToUtf8(CVelString(u"\u00e9\xDC00")).GetString(), "\xc3\xa9\xef\xbf\xbd");
  EXPECT_TRUE(RfIsLatin1(CVelString(u"\u00ff")));
  EXPECT_FALSE(RfIsLatin1(CVelString(u"\u0100")));
}

TEST(StringUtil, CodePages) {
  CVelString out, err;
  EXPECT_TRUE(RfCodePageToUnicode("\x80\xe9", 2, 1252, out, err));
  EXPECT_EQ(U(out), u"\u20ac\u00e9");
  EXPECT_TRUE(RfCodePageToUnicode("\xc3\xa9", 2, 65001, out, err));
  EXPECT_EQ(U(out), u"\u00e9");
  EXPECT_FALSE(RfCodePageToUnicode("x", 1, 99999, out, err));
  EXPECT_EQ(U(err), u"Unknown or unsupported ANSI code page: 99999");
  EXPECT_TRUE(RfCodePageToUnicode("", 0, 99999, out, err));
  EXPECT_TRUE(out.IsEmpty());

  CVelStringA narrow;
  CT2CA(narrow, CVelString(u"\u20ac\u00e9\u4e00"));
  EXPECT_STREQ(narrow.GetString(), "\x80\xe9?");
  CVelString wide;
  RfAnsiToUnicode1252(wide, CVelStringA("\x80\x81\x9f\xa0"));
  EXPECT_EQ(U(wide), u"\u20ac\u0081\u0178\u00a0");
  RfUnicodeToNarrow(narrow, CVelString(u"a\u20acb"));
  EXPECT_STREQ(narrow.GetString(), "a?b");
}

TEST(StringUtil, DisplayEscapes) {
  EXPECT_STREQ(RfEscapeForDisplayA(CVelStringA("\r\n\x01\xc3\xa9\t")).GetString(), "\\r\n&#1;&#195;&#169;\\t");
  EXPECT_EQ(U(RfEscapeForDisplay(CVelString(u"a\u20ac"))), u"a&#8364;");
  CVelStringA longText(std::string(5000, 'x').c_str());
  CVelStringA escaped = RfEscapeForDisplayA(longText);
  EXPECT_EQ(escaped.GetLength(), 4096 + 3);
  CVelString bytes;
  RfEscapeBytesForDisplay(bytes, "\x00z", 2);
  EXPECT_EQ(U(bytes), u"&#0;z");
}

TEST(StringUtil, BinaryDetection) {
  EXPECT_TRUE(VelCountBinaryBytes("plain text\r\n", 12));
  EXPECT_TRUE(VelCountBinaryBytes("caf\xc3\xa9", 5));
  std::string binary(100, '\x01');
  EXPECT_FALSE(VelCountBinaryBytes(binary.data(), 100));
  std::string header = "HTTP/1.1 200 OK\r\n\r\n" + std::string(100, '\x01');
  EXPECT_TRUE(VelCountBinaryBytes(header.data(), static_cast<int>(header.size())));  // stops at the header end
}

TEST(StringUtil, ShortCounts) {
  struct Case {
    int64_t n;
    const char16_t* text;
  } cases[] = {{9999, u"9999"}, {10000, u"10K"}, {9999999, u"9999K"}, {10000000, u"10M"}, {-50000, u"-50000"}};
  for (const Case& c : cases) EXPECT_EQ(U(RfInt64ToShortStr(c.n)), c.text);
  EXPECT_EQ(U(RfIntToShortStr(4000000000u)), u"4000M");
  EXPECT_EQ(U(RfInt64ToStr(-1234567890123LL)), u"-1234567890123");
  EXPECT_EQ(U(RfUIntToStr(4294967295u)), u"4294967295");
  EXPECT_EQ(U(RfFormatInt(u"<%03d>", 7)), u"<007>");
}

TEST(StringUtil, DoubleTexts) {
  struct Case {
    double d;
    const char16_t* text;
  } cases[] = {{0.1, u"0.1"}, {1.0 / 3, u"0.33333333333333"}, {1e20, u"1.0e+20"}, {2, u"2.0"}, {-0.5, u"-0.5"}};
  for (const Case& c : cases) EXPECT_EQ(U(RfDoubleToStr(c.d, 14)), c.text);
}

TEST(StringUtil, Sizes) {
  struct Case {
    const char16_t* text;
    int64_t value;
  } cases[] = {{u"10k", 10240},
               {u"2M", 2097152},
               {u"1k2", kRfBadSize},
               {u"", 0},
               {u"x", kRfBadSize},
               {u"99999999999999999999", kRfBadSize},
               {u"9007199254740992M", kRfBadSize}};
  for (const Case& c : cases) EXPECT_EQ(RfStrToSize(c.text), c.value) << std::string(c.text, c.text + 1);

  int64_t lo = -1, hi = -1;
  CVelString err;
  EXPECT_TRUE(RfParseSizeRange(u"1k,2k", &lo, &hi, err));
  EXPECT_EQ(lo, 1024);
  EXPECT_EQ(hi, 2048);
  EXPECT_TRUE(RfParseSizeRange(u"1k,", &lo, &hi, err));
  EXPECT_EQ(hi, 0);
  struct Bad {
    const char16_t* text;
    const char16_t* err;
  } bad[] = {{u"1k", u"no comma in size range: 1k"},
             {u"1,2,3", u"more than one comma in size range: 1,2,3"},
             {u"q,2", u"first size bad in range: q"},
             {u"1,q", u"second size bad in range: q"}};
  for (const Bad& b : bad) {
    EXPECT_FALSE(RfParseSizeRange(b.text, &lo, &hi, err));
    EXPECT_EQ(U(err), b.err);
  }
}

TEST(StringUtil, DecimalAndHexReaders) {
  int64_t v = 0;
  CVelString err;
  EXPECT_TRUE(VelParseInt64A("123", &v, err));
  EXPECT_EQ(v, 123);
  EXPECT_TRUE(VelParseInt64A("123 more", &v, err));
  EXPECT_EQ(v, 123);
  EXPECT_FALSE(VelParseInt64A("12a", &v, err));
  EXPECT_EQ(U(err), u"bad number: 12a");
  EXPECT_FALSE(VelParseInt64A("-5", &v, err));
  EXPECT_FALSE(VelParseInt64A("9223372036854775808", &v, err));  // would wrap
  EXPECT_TRUE(VelParseInt64A("9223372036854775807", &v, err));

  int n = 0;
  const char16_t* end = nullptr;
  const char16_t* text = u"0042x";
  EXPECT_TRUE(RfParseDecDigits(text, -1, &n, &end));
  EXPECT_EQ(n, 42);
  EXPECT_EQ(end - text, 4);
  EXPECT_FALSE(RfParseDecDigits(u"x", -1, &n, &end));
  EXPECT_FALSE(RfParseDecDigits(u"99999999999", -1, &n, &end));

  uint32_t h = 0;
  int iEnd = 0;
  EXPECT_TRUE(RfParseHexDigits(CVelString(u"#fF10;"), 1, -1, &h, &iEnd));
  EXPECT_EQ(h, 0xFF10u);
  EXPECT_EQ(iEnd, 5);
  EXPECT_FALSE(RfParseHexDigits(CVelString(u"123456789"), 0, -1, &h, &iEnd));
  EXPECT_TRUE(RfIsHexString(u"09afAF", 6));
  EXPECT_FALSE(RfIsHexString(u"0g", 2));
  CVelStringA hex;
  const uint8_t bytes[] = {0x00, 0xab, 0xff};
  RfByteArrayToHexLowerA(bytes, 3, hex);
  EXPECT_STREQ(hex.GetString(), "00abff");
}

TEST(StringUtil, ErrnoTexts) {
  struct Case {
    int err;
    int kind;
  } cases[] = {{ENOSPC, VelTErr_DiskFull},
               {EACCES, VelTErr_AccessDenied},
               {EPERM, VelTErr_AccessDenied},
               {ENOENT, VelTErr_General}};
  for (const Case& c : cases) {
    CVelString text;
    VelTErr kind;
    VelFormatErrno(text, c.err, kind);
    EXPECT_EQ(kind, c.kind);
    CVelString expected;
    expected.Format(u"%S (error %d)", strerror(c.err), c.err);
    EXPECT_EQ(U(text), U(expected));
  }
}

TEST(StringUtil, PrefixSuffixAndSearch) {
  CVelString s(u"Hello World");
  EXPECT_TRUE(RfStartsWith(s, u"Hello"));
  EXPECT_FALSE(RfStartsWith(s, u"hello"));
  EXPECT_TRUE(RfStartsWithNoCase(s, u"hELLO"));
  EXPECT_FALSE(RfStartsWith(CVelString(u"He"), u"Hello"));
  EXPECT_TRUE(RfEndsWith(s, u"World"));
  EXPECT_TRUE(RfEndsWithNoCase(s, u"WORLD"));
  CVelString rest;
  EXPECT_TRUE(RfRemovePrefixNoCase(s, u"hello ", rest));
  EXPECT_EQ(U(rest), u"World");
  EXPECT_TRUE(RfStartsWithA(CVelStringA("abc"), "ab"));
  EXPECT_TRUE(RfStartsWithNoCaseA(CVelStringA("ABC"), "ab"));

  EXPECT_EQ(RfFindCharsFrom(s, u"o", 0, false), 4);
  EXPECT_EQ(RfFindCharsFrom(s, u"o", 10, true), 7);
  EXPECT_EQ(RfFindCharsFrom(s, u"", 0, false), -1);
  EXPECT_EQ(RfFindStr(s, u"WORLD", 0, false, false), 6);
  EXPECT_EQ(RfFindStr(s, u"WORLD", 0, true, false), -1);
  EXPECT_EQ(RfFindStr(s, u"o", 100, true, true), 7);

  CVelString r(u"aXbxc");
  EXPECT_EQ(RfReplaceStr(r, u"x", u"yx", 0, false, false), 2);  // never matches its own replacement
  EXPECT_EQ(U(r), u"ayxbyxc");
  CVelString back(u"a.b.c");
  EXPECT_EQ(RfReplaceStr(back, u".", u"..", 4, true, true), 2);
  EXPECT_EQ(U(back), u"a..b..c");
}

TEST(StringUtil, Ipv4) {
  VelIpV4 ip;
  EXPECT_TRUE(VelParseIpV4(ip, "10.0.0.1 myhost"));
  EXPECT_EQ(ip.m_b[0], 10);
  EXPECT_EQ(ip.m_b[3], 1);
  EXPECT_STREQ(ip.m_sHost.GetString(), "myhost");
  EXPECT_STREQ(ip.ToString().GetString(), "10.0.0.1 myhost");
  for (const char* bad :
       {"10.0.1", "300.1.1.1", "1.2.3.256", "-1.2.3.4", "a.b.c.d", "", "1.2.3.4294967297", "4294967306.0.0.1",
        "1.2.3.4.5", "1.2.3.4x", "+1.2.3.4", "1. 2.3.4", "1..2.3", "0001.2.3.4"}) {
    EXPECT_FALSE(VelParseIpV4(ip, bad)) << bad;
    EXPECT_EQ(ip.m_b[0], 0) << bad;
  }
  EXPECT_TRUE(VelParseIpV4(ip, "255.255.255.255"));
  EXPECT_STREQ(ip.ToString().GetString(), "255.255.255.255");
}

TEST(StringUtil, ComputerNames) {
  CVelString name(u"  My_PC(2) ");
  TsNormalizeComputerName(name);
  EXPECT_EQ(U(name), u"my_pc-2-");
  CVelString accented(u"\u00c9cole Laptop");
  TsNormalizeComputerName(accented);
  EXPECT_EQ(U(accented), u"-cole laptop");
}

}  // namespace
}  // namespace ts
