/*
 * Checks the writers and readers of two text formats: Tic, with one-character tags and strings
 * that carry their length, and Tix, with readable "Key = value" lines inside a named block.
 * Writers append to a string through TsStrStream, and the Text helper opens a reader over such a
 * string. In both formats a reading loop first takes the tag or key, then calls the getter that
 * fits it or a skip function for what it does not know.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "IoTestUtil.h"
#include "engine/base/VelTrace.h"
#include "engine/io/TsStrStream.h"
#include "engine/io/TsStreamOpen.h"
#include "engine/io/TsTic.h"
#include "engine/io/TsTix.h"

namespace ts {
namespace {

// A reader over a text held by the test.
class Text {
 public:
  explicit Text(std::string s) : text_(s.data(), static_cast<int>(s.size())) { TsOpenReadFromString(text_, in_); }
  GInStream& in() { return *in_; }

 private:
  CVelStringA text_;
  CVelAutoPtr<GInStream> in_;
};

TEST(Tic, RecordWrittenAndReadSkippingUnknownTags) {
  CVelStringA out;
  TsStrStream w(&out, false);
  CVelString sErr;
  ASSERT_TRUE(w.PutChar('[', sErr));
  // This writer puts its tag itself, while PutTicString starts at the colon, so 'n' goes out
  // separately. The length before the text counts bytes, nine for photo.jpg.
  ASSERT_TRUE(PutTicUInt16(w, 'a', 3, sErr));
  ASSERT_TRUE(w.PutChar('n', sErr) && PutTicString(w, CVelString(u"photo.jpg"), sErr));
  ASSERT_TRUE(PutTicBool(w, 's', true, sErr));
  // The array count is written as a number whose tag is the opening brace, which gives "{=2|".
  ASSERT_TRUE(w.PutChar('g', sErr) && PutTicUInt32(w, '{', 2, sErr));
  for (int y : {5, 7}) {
    ASSERT_TRUE(w.PutChar('[', sErr) && PutTicInt32(w, 'y', y, sErr) && w.PutChar(']', sErr) && w.PutChar('|', sErr));
  }
  ASSERT_TRUE(w.PutChar('}', sErr) && w.PutChar(']', sErr));
  ASSERT_EQ(test::A(out), "[a=3|n:9:photo.jpg|s=1|g{=2|[y=5|]|[y=7|]|}]");

  Text t(test::A(out));
  ASSERT_TRUE(GetTicPrefix(t.in(), '[', sErr));
  uint16_t a = 0;
  CVelString name;
  // The tag is already consumed when a getter runs, so the getter reads on from the character
  // after it. The unhandled 's' and 'g' go to GetTicSkip, which must swallow the nested records
  // whole; otherwise their ] would end this loop.
  for (;;) {
    char tag;
    ASSERT_TRUE(t.in().GetChar(&tag, sErr));
    if (tag == ']') break;
    if (tag == 'a')
      ASSERT_TRUE(GetTicUInt16(t.in(), tag, &a, sErr));
    else if (tag == 'n')
      ASSERT_TRUE(GetTicString(t.in(), tag, name, sErr));
    else
      ASSERT_TRUE(GetTicSkip(t.in(), tag, sErr)) << test::U8(sErr);
  }
  EXPECT_EQ(a, 3);
  EXPECT_EQ(test::U8(name), "photo.jpg");
  EXPECT_TRUE(t.in().IsEof());
}

// Some top values have a negative short form: -1 to -3 for unsigned 32 bits (2^32 - 3 =
// 4294967293), -1 alone for 16 bits, and none for 64 bits, where the minus sign itself is a bad
// character.
TEST(Tic, NumbersAndTheirLimits) {
  struct Case {
    std::string text;
    int kind;  // 0 int32, 1 uint32, 2 uint16, 3 uint64, 4 bool
    bool ok;
    uint64_t value;
    std::string err;
  } const cases[] = {
      {"=-2|", 1, true, 4294967294u, ""},
      {"=-3|", 1, true, 4294967293u, ""},
      {"=-4|", 1, false, 0, "negative number -4 where unsigned expected"},
      {"=4294967295|", 1, true, 4294967295u, ""},
      {"=4294967296|", 1, false, 0, "number too large"},
      {"=-1|", 2, true, 0xFFFF, ""},
      {"=-2|", 2, false, 0, "negative number -2 where unsigned expected."},
      {"=65536|", 2, false, 0, "number too large"},
      {"=18446744073709551615|", 3, true, UINT64_MAX, ""},
      {"=18446744073709551616|", 3, false, 0, "number too large"},
      {"=-1|", 3, false, 0, "bad char 2D after UInt64 number"},
      {"=-2147483648|", 0, true, static_cast<uint64_t>(static_cast<int64_t>(INT32_MIN)), ""},
      {"=2147483648|", 0, false, 0, "number too large"},
      {"=12x", 0, false, 0, "bad char 78 after Int number"},
      {"x5|", 0, false, 0, "Int prefix wrong 'x', expected '='"},
      {"=2|", 4, true, 0, ""},
      {"=1|", 4, true, 1, ""},
      {"=3|", 4, false, 0, "'0/1' expected"},
  };
  for (const auto& c : cases) {
    Text t(c.text);
    CVelString sErr;
    bool ok = false;
    uint64_t v = 0;
    switch (c.kind) {
      case 0: {
        int n = 0;
        ok = GetTicInt32No(t.in(), 'k', '=', '|', &n, sErr);
        // Widened with its sign, as in the table, so that INT32_MIN compares equal.
        v = static_cast<uint64_t>(static_cast<int64_t>(n));
        break;
      }
      case 1: {
        uint32_t n = 0;
        ok = GetTicUInt32(t.in(), 'k', &n, sErr);
        v = n;
        break;
      }
      case 2: {
        uint16_t n = 0;
        ok = GetTicUInt16(t.in(), 'k', &n, sErr);
        v = n;
        break;
      }
      case 3: ok = GetTicUInt64(t.in(), 'k', &v, sErr); break;
      // Besides 0 and 1, a 2 is accepted and reads as false; 3 is refused.
      case 4: {
        bool b = false;
        ok = GetTicBool(t.in(), 'k', &b, sErr);
        v = b;
        break;
      }
    }
    EXPECT_EQ(ok, c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    } else {
      EXPECT_NE(test::U8(sErr).find(c.err), std::string::npos) << c.text << ": " << test::U8(sErr);
    }
  }
}

// The writer uses short forms that the readers accept, -2 and -1 for 32 bits and -1 for 16, but
// writes the 64-bit maximum in full, since GetTicUInt64 takes no minus sign.
TEST(Tic, WritersUseTheShortFormsOfTheTopValues) {
  CVelStringA out;
  TsStrStream w(&out, false);
  CVelString sErr;
  ASSERT_TRUE(PutTicUInt32(w, 'a', 4294967294u, sErr));
  ASSERT_TRUE(PutTicUInt32(w, 'b', 4294967295u, sErr));
  ASSERT_TRUE(PutTicUInt16(w, 'c', 0xFFFF, sErr));
  ASSERT_TRUE(PutTicUInt64(w, 'd', UINT64_MAX, sErr));
  ASSERT_TRUE(w.PutChar('e', sErr) && PutTicString(w, CVelString(u"caf\u00e9|\n"), sErr));
  EXPECT_EQ(test::A(out), "a=-2|b=-1|c=-1|d=18446744073709551615|e:7:caf\xc3\xa9|\n|");
  // The first colon is the one after tag 'e', so the reader starts where a getter expects to. The
  // length of 7 bytes lets the text hold | and a line feed without ending early.
  Text t(test::A(out).substr(test::A(out).find(':')));
  CVelString s;
  ASSERT_TRUE(GetTicString(t.in(), 'e', s, sErr));
  EXPECT_EQ(test::U8(s), "caf\xc3\xa9|\n");
}

// GetTicSkip picks the kind of value from its first character. In ":5:abcdef|" five bytes are
// taken and f stands where | must be. A count of 4294967295 is followed by one element, and there
// the end of input stops the reader. The 5,000 open brackets must end at a depth limit, not go as
// deep as the input asks.
TEST(Tic, HostileInputEndsInClearErrors) {
  struct Case {
    std::string text;
    std::string err;
  } const cases[] = {
      {":5:abcdef|", "string delimiter wrong: f"},
      {":-5:|", "bad string length -5"},
      {":2147483647:x", "bad string length"},
      {":2:\xff\xfe|", ""},  // not UTF-8
      {"(\n=1|)", "Cannot skip: Posn 0: type='28'"},
      {"{=1|=5|]", "bad char after array element: ]"},
      {"{=1|=5||x", "bad char after array: x"},
      {"{=4294967295|=1|", "Premature EOF"},
      {"[a=1|", "Premature EOF"},
      {std::string(5000, '[') + std::string(5000, ']'), "nesting deeper than"},
      {std::string(5000, '<') + std::string(5000, '>'), "nesting deeper than"},
  };
  for (const auto& c : cases) {
    Text t(c.text);
    CVelString sErr;
    EXPECT_FALSE(GetTicSkip(t.in(), 'q', sErr)) << c.text.substr(0, 20);
    // An empty err matches any message, so the case that is not UTF-8 only has to fail.
    EXPECT_NE(test::U8(sErr).find(c.err), std::string::npos) << c.text.substr(0, 20) << ": " << test::U8(sErr);
  }
  // Line feeds between the elements of a <> list are skipped, and the elements may be of different
  // kinds.
  Text list("<\n=1|\n:1:x|\n[a=2|]>");
  CVelString sErr;
  EXPECT_TRUE(GetTicSkip(list.in(), 'l', sErr)) << test::U8(sErr);
}

// Joins the trace lines into one string, so a test can check that a text was not traced. The sink
// keeps this and must be unhooked in TearDown.
class Tix : public ::testing::Test {
 protected:
  void SetUp() override { VelSetTraceSink(&Tix::Sink, this); }
  void TearDown() override { VelSetTraceSink(nullptr, nullptr); }
  static void Sink(void* p, const char16_t* line) { static_cast<Tix*>(p)->traces += test::U8(CVelString(line)); }
  std::string traces;
};

TEST_F(Tix, BlockWrittenAndReadSkippingUnknownKeys) {
  CVelStringA out;
  TsStrStream w(&out, false);
  CVelString sErr;
  ASSERT_TRUE(PutTicStrA(w, "<Account>\n", sErr));
  ASSERT_TRUE(PutTixString(w, "UserID", 1, CVelString(u"anna"), sErr));
  // PutTixBool does not end its line, unlike the string and int writers, so the line feed is added
  // here.
  ASSERT_TRUE(PutTixBool(w, "IsAdmin", 1, false, sErr) && w.PutChar('\n', sErr));
  // Bytes outside ASCII are written as decimal escapes, C3 A9 as \195;\169;, and the reader turns
  // them back.
  ASSERT_TRUE(PutTixString(w, "HomeFolder", 1, CVelString(u"/data/caf\u00e9"), sErr));
  // Raw text for a nested block whose key the loop below does not know, so GetTixSkip has to pass
  // over it up to </Sub>.
  ASSERT_TRUE(PutTicStrA(w, "  Nested = <Sub>\n    X = 1\n  </Sub>\n", sErr));
  ASSERT_TRUE(PutTixInt(w, "Quota", 1, -42, sErr));
  ASSERT_TRUE(PutTixString(w, "Password", 1, CVelString(u"s3cr\"t\\\n"), sErr));
  ASSERT_TRUE(PutTicStrA(w, "</Account>\n", sErr));
  EXPECT_EQ(test::A(out),
            "<Account>\n  UserID = \"anna\"\n  IsAdmin = No\n  HomeFolder = \"/data/caf\\195;\\169;\"\n"
            "  Nested = <Sub>\n    X = 1\n  </Sub>\n  Quota = -42\n  Password = \"s3cr\\\"t\\\\\\n\"\n</Account>\n");

  Text t(test::A(out));
  ASSERT_TRUE(GetTixBlockStart(t.in(), "Account", sErr));
  CVelString user, home, password;
  int quota = 0;
  for (;;) {
    CVelStringA key;
    bool bString = false;
    ASSERT_TRUE(TsGetToken(t.in(), key, &bString, sErr)) << test::U8(sErr);
    if (key == "</Account>") break;
    if (key == "UserID")
      ASSERT_TRUE(GetTixString(t.in(), user, sErr));
    else if (key == "HomeFolder")
      ASSERT_TRUE(GetTixString(t.in(), home, sErr));
    else if (key == "Quota")
      ASSERT_TRUE(GetTixInt(t.in(), &quota, sErr));
    else if (key == "Password")
      ASSERT_TRUE(GetTixString(t.in(), password, sErr));
    else
      ASSERT_TRUE(GetTixSkip(t.in(), key, sErr)) << test::A(key) << ": " << test::U8(sErr);
  }
  EXPECT_EQ(test::U8(user), "anna");
  EXPECT_EQ(test::U8(home), "/data/caf\xc3\xa9");
  EXPECT_EQ(quota, -42);
  EXPECT_EQ(test::U8(password), "s3cr\"t\\\n");
  EXPECT_EQ(traces.find("s3cr"), std::string::npos);  // string values stay out of the trace
}

// The writer and the reader agree on one bound: what is written reads back, and what
// could not be read back is refused with nothing written.
TEST_F(Tix, WriterRefusesWhatTheReaderCannotRead) {
  // A value may have 4094 bytes after decoding: 2047 line feeds and an x take 4095 characters in
  // escaped form but count as 2048, so they pass. A key must be one word of 1 to 128 characters,
  // since a space would end it early on reading and a leading quote would start a string.
  struct Case {
    std::string key;
    std::string value;
    bool ok;
  } const cases[] = {
      {"Note", std::string(4094, 'v'), true},
      {"Note", std::string(4095, 'v'), false},
      {"Note", std::string(5000, 'v'), false},
      {"Note", std::string(2047, '\n') + "x", true},  // escapes do not count, decoded bytes do
      {"Note", std::string(4000, '\xff') + std::string(95, 'x'), false},
      {std::string(128, 'k'), "x", true},
      {std::string(129, 'k'), "x", false},
      {"two words", "x", false},
      {"", "x", false},
      {"\"quoted", "x", false},
  };
  for (const auto& c : cases) {
    CVelStringA out;
    TsStrStream w(&out, false);
    CVelString sErr;
    const CVelStringA value(c.value.data(), static_cast<int>(c.value.size()));
    ASSERT_EQ(PutTixStringA(w, c.key.c_str(), 1, value, sErr), c.ok) << c.key.substr(0, 20) << " " << c.value.size();
    if (!c.ok) {
      // The check comes before any output; half a line would leave the block unreadable.
      EXPECT_EQ(out.GetLength(), 0) << c.key.substr(0, 20);
      EXPECT_FALSE(sErr.IsEmpty());
      continue;
    }
    Text t(test::A(out));
    CVelStringA key, back;
    bool bString = false;
    ASSERT_TRUE(TsGetToken(t.in(), key, &bString, sErr)) << test::U8(sErr).substr(0, 60);
    EXPECT_EQ(test::A(key), c.key);
    ASSERT_TRUE(GetTixCString(t.in(), back, sErr)) << test::U8(sErr).substr(0, 60);
    EXPECT_EQ(test::A(back), c.value);
  }
  CVelStringA out;
  TsStrStream w(&out, false);
  CVelString sErr;
  // The key rule holds for the int and bool writers too, and a null key is refused like an empty
  // one.
  EXPECT_FALSE(PutTixInt(w, std::string(200, 'k').c_str(), 0, 1, sErr));
  EXPECT_FALSE(PutTixBool(w, nullptr, 0, true, sErr));
  EXPECT_EQ(out.GetLength(), 0);
}

// A word or string right at its limit passes and one character more fails. The escape \12x lacks
// its closing semicolon, and \999; does not fit in a byte.
TEST_F(Tix, TokenLimitsAndBadValues) {
  struct Case {
    std::string text;
    bool ok;
    std::string err;
  } const cases[] = {
      {std::string(128, 'w'), true, ""},
      {std::string(129, 'w'), false, "token too long: "},
      {"\"" + std::string(4094, 's') + "\"", true, ""},
      {"\"" + std::string(4095, 's') + "\"", false, "string too long: "},
      {"\"a\nb\"", false, "string terminated by newline: a"},
      {"\"a\\q\"", false, "bad seq after backslash: a"},
      {"\"a\\12x\"", false, "bad num seq after backslash: a"},
      {"\"a\\999;\"", false, "bad num seq after backslash: a"},
      {"\"unterminated", false, "Premature EOF"},
  };
  for (const auto& c : cases) {
    Text t(c.text);
    CVelStringA token;
    bool bString = false;
    CVelString sErr;
    EXPECT_EQ(TsGetToken(t.in(), token, &bString, sErr), c.ok) << c.text.substr(0, 20);
    if (!c.ok) {
      EXPECT_EQ(test::U8(sErr).rfind(c.err, 0), 0u) << test::U8(sErr).substr(0, 60);
    }
  }

  // Yes must have its capital and stand without quotes. The whole message is compared, including
  // the line number at its end.
  struct Value {
    std::string text;
    std::string err;
  } const values[] = {
      {"= yes", "Name Flag = Bool: bad value yes"},
      {"= \"Yes\"", "string where bool expected: Yes"},
      {": Yes", "expecting '=', getting: :"},
  };
  for (const auto& v : values) {
    Text t(v.text);
    bool b = false;
    CVelString sErr;
    EXPECT_FALSE(GetTixBool(t.in(), "Flag", &b, sErr));
    EXPECT_EQ(test::U8(sErr), v.err + " (line 1)");
  }
  Text big("= 99999999999");
  int n = 0;
  CVelString sErr;
  EXPECT_FALSE(GetTixInt(big.in(), &n, sErr));
  EXPECT_EQ(test::U8(sErr), "bad number: 99999999999 (line 1)");
  Text tabbed("\tKey = 5");
  CVelStringA key;
  bool bString = false;
  ASSERT_TRUE(TsGetToken(tabbed.in(), key, &bString, sErr));
  EXPECT_EQ(test::A(key), "\tKey");  // a tab belongs to the word
  Text prefix("<Other>");
  EXPECT_FALSE(GetTixBlockStart(prefix.in(), "Account", sErr));
  EXPECT_EQ(test::U8(sErr), "Bad object prefix '<Other>', '<Account>' expected (line 1)");
  // Errors name the line they are on.
  Text third("<Account>\n  A = 1\n  B = \"open\n\"\n");
  ASSERT_TRUE(GetTixBlockStart(third.in(), "Account", sErr));
  ASSERT_TRUE(TsGetToken(third.in(), key, &bString, sErr));
  ASSERT_TRUE(GetTixInt(third.in(), &n, sErr));
  ASSERT_TRUE(TsGetToken(third.in(), key, &bString, sErr));
  CVelString value;
  EXPECT_FALSE(GetTixString(third.in(), value, sErr));
  EXPECT_EQ(test::U8(sErr), "string terminated by newline: open (line 3)");
}

}  // namespace
}  // namespace ts
