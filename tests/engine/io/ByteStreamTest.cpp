#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "IoTestUtil.h"
#include "engine/io/CVelMemoryStream.h"
#include "engine/io/CVelStringReader.h"
#include "engine/io/CVelStringWriter.h"

namespace ts {
namespace {

std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int v : b) s += static_cast<char>(v);
  return s;
}

std::vector<std::u16string> Lines(const std::string& bytes, VelEncoding enc, VelEncoding* pDetected = nullptr) {
  CVelMemoryStream m;
  m.SetReadBuffer(bytes.data(), static_cast<int>(bytes.size()));
  CVelStringReader r(&m, enc);
  std::vector<std::u16string> lines;
  CVelString line, sErr;
  while (lines.size() < 10 && r.ReadLine(line, sErr))
    lines.emplace_back(line.GetString(), static_cast<size_t>(line.GetLength()));
  if (pDetected) *pDetected = r.GetEncoding();
  return lines;
}

std::u16string Chars(const std::string& bytes, VelEncoding enc, int* pnLines = nullptr) {
  CVelMemoryStream m;
  m.SetReadBuffer(bytes.data(), static_cast<int>(bytes.size()));
  CVelStringReader r(&m, enc);
  std::u16string s;
  char16_t c;
  CVelString sErr;
  while (s.size() < 100 && r.ReadChar(&c, sErr)) s += c;
  if (pnLines) *pnLines = r.GetLineCount();
  return s;
}

std::string Written(VelEncoding enc, const char* szEol, const std::vector<std::u16string>& lines, bool bLine) {
  CVelMemoryStream m;
  m.SetWriteMode();
  CVelStringWriter w(&m, enc, szEol);
  CVelString sErr;
  for (const auto& l : lines) {
    CVelString s(l.c_str());
    EXPECT_TRUE(bLine ? w.WriteLine(s, sErr) : w.WriteString(s, sErr));
  }
  return std::string(m.GetWritten().begin(), m.GetWritten().end());
}

TEST(ByteStreams, ReadingEveryEncodingWithAndWithoutMarks) {
  struct Case {
    const char* what;
    std::string bytes;
    VelEncoding enc;
    std::vector<std::u16string> lines;
    VelEncoding detected;
  } const cases[] = {
      {"utf8", "ab\r\nc\n", enUtf8, {u"ab", u"c"}, enUtf8},
      {"utf8 last line open", "ab\nc", enUtf8, {u"ab", u"c"}, enUtf8},
      {"utf8 accents", "caf\xc3\xa9\n", enUtf8, {u"caf\u00e9"}, enUtf8},
      {"ansi is utf8", "\xc3\xa9\n", enAnsi, {u"\u00e9"}, enAnsi},
      {"latin1", "caf\xe9\n", enLatin1, {u"caf\u00e9"}, enLatin1},
      {"utf16", Bytes({'a', 0, 0xe9, 0, '\r', 0, '\n', 0, 'b', 0}), enUnicode, {u"a\u00e9", u"b"}, enUnicode},
      {"ucs2", Bytes({'a', 0, '\n', 0}), enUcs2, {u"a"}, enUcs2},
      {"utf16be", Bytes({0, 'a', 0x20, 0xac, 0, '\n'}), enUnicodeBE, {u"a\u20ac"}, enUnicodeBE},
      {"auto le", Bytes({0xff, 0xfe, 'a', 0, '\n', 0, 'b', 0}), enAuto, {u"a", u"b"}, enUnicodeLE},
      {"auto be", Bytes({0xfe, 0xff, 0, 'a', 0, '\n'}), enAuto, {u"a"}, enUnicodeBE},
      {"auto utf8", Bytes({0xef, 0xbb, 0xbf, 'x', '\n', 0xc3, 0xa9}), enAuto, {u"x", u"\u00e9"}, enUtf8},
      {"auto latin1", "xyz\n", enAuto, {u"xyz"}, enLatin1},
      {"auto short", "x\ny", enAuto, {u"x", u"y"}, enLatin1},
      {"utf16 odd tail", Bytes({'a', 0, 'b'}), enUnicode, {u"a"}, enUnicode},
  };
  for (const auto& c : cases) {
    VelEncoding detected = enAuto;
    EXPECT_EQ(Lines(c.bytes, c.enc, &detected), c.lines) << c.what;
    EXPECT_EQ(detected, c.detected) << c.what;
  }
}

TEST(ByteStreams, CharactersCarryTheirLineFeeds) {
  int nLines = 0;
  EXPECT_EQ(Chars("ab\r\nc\n", enUtf8, &nLines), u"ab\nc\n");
  EXPECT_EQ(nLines, 2);
  EXPECT_EQ(Chars("ab\nc", enUtf8), u"ab\nc");
  EXPECT_EQ(Chars(Bytes({0xff, 0xfe, 'a', 0, '\n', 0, 'b', 0}), enAuto), u"a\nb");
  EXPECT_EQ(Chars("", enUtf8), u"");
  // A bad UTF-8 sequence is an error, not a silent end.
  CVelMemoryStream m;
  std::string bad = "ok\n\xff\xfe\n";
  m.SetReadBuffer(bad.data(), static_cast<int>(bad.size()));
  CVelStringReader r(&m, enUtf8);
  char16_t c;
  CVelString sErr;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(r.ReadChar(&c, sErr));
  EXPECT_FALSE(r.ReadChar(&c, sErr));
  EXPECT_FALSE(test::U8(sErr).empty());
}

TEST(ByteStreams, WritingEveryEncodingWithItsMark) {
  struct Case {
    const char* what;
    VelEncoding enc;
    const char* eol;
    std::vector<std::u16string> texts;
    bool bLine;
    std::string bytes;
  } const cases[] = {
      {"utf16le line", enUnicodeLE, "\r\n", {u"x"}, true, Bytes({0xff, 0xfe, 'x', 0, '\r', 0, '\n', 0})},
      {"utf16 no mark", enUnicode, "\n", {u"\u20ac"}, true, Bytes({0xac, 0x20, '\n', 0})},
      {"utf8 mark once",
       enUtf8,
       "\n",
       {u"a", u"\u00e9"},
       false,
       "\xef\xbb\xbf"
       "a\xc3\xa9"},
      {"ansi no mark", enAnsi, "\n", {u"\u00e9"}, true, "\xc3\xa9\n"},
      {"latin1", enLatin1, "\r\n", {u"caf\u00e9\u20ac"}, true, "caf\xe9?\r\n"},
      {"text ending in a line feed", enLatin1, "\r\n", {u"z\n"}, true, "z\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(Written(c.enc, c.eol, c.texts, c.bLine), c.bytes) << c.what;
  // Single characters high byte first after the mark.
  CVelMemoryStream m;
  m.SetWriteMode();
  CVelStringWriter w(&m, enUnicodeBE, "\n");
  CVelString sErr;
  ASSERT_TRUE(w.WriteChar('\n', sErr));
  EXPECT_EQ(std::string(m.GetWritten().begin(), m.GetWritten().end()), Bytes({0xfe, 0xff, 0, '\n'}));
}

TEST(ByteStreams, RoundTripsThroughEveryWritableEncoding) {
  const std::u16string text = u"line \u00e9\u4e2d\U0001F600\nsecond";
  for (VelEncoding enc : {enUtf8, enUnicodeLE, enUnicode, enAnsi}) {
    std::string bytes = Written(enc, "\n", {text}, true);
    VelEncoding readAs = enc == enUnicodeLE || enc == enUtf8 ? enAuto : enc;
    EXPECT_EQ(Chars(bytes, readAs), text + u"\n") << static_cast<int>(enc);
  }
}

TEST(ByteStreams, MemorySeeking) {
  const char data[10] = {};
  CVelMemoryStream m;
  m.SetReadBuffer(data, 10);
  EXPECT_TRUE(m.Seek(4, 2));
  EXPECT_EQ(m.GetPosition(), 6);
  EXPECT_FALSE(m.Seek(20, 0));
  EXPECT_EQ(m.GetPosition(), 10);
  EXPECT_TRUE(m.EndOfFile());
  EXPECT_FALSE(m.Seek(-3, 1) && m.Seek(-20, 1));
  EXPECT_EQ(m.GetPosition(), 0);
  int n = 0;
  CVelString sErr;
  ASSERT_TRUE(m.Read(nullptr, 4, &n, sErr));  // skips
  EXPECT_EQ(m.GetPosition(), 4);
  EXPECT_EQ(m.GetLength(), 10);
  EXPECT_EQ(test::U8(m.GetFilePath()), "<memory>");
}

}  // namespace
}  // namespace ts
