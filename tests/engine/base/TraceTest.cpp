#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/VelTrace.h"

namespace ts {
namespace {

class TraceCapture : public ::testing::Test {
 protected:
  void SetUp() override { VelSetTraceSink(&TraceCapture::Sink, this); }
  void TearDown() override {
    // Leave the line state clean for whoever traces next.
    VelTrace(u"\n");
    VelSetTraceSink(nullptr, nullptr);
  }
  static void Sink(void* p, const char16_t* line) { static_cast<TraceCapture*>(p)->lines.emplace_back(line); }
  // The text after the "YYYYmmdd-HHMMSS: t=...: " prefix.
  static std::u16string Body(const std::u16string& line) {
    size_t k = line.find(u": t=");
    if (k == std::u16string::npos) return line;
    return line.substr(line.find(u": ", k + 4) + 2);
  }
  std::vector<std::u16string> lines;
};

TEST_F(TraceCapture, LinesGetAPrefixOnlyAtTheirStart) {
  VelTrace(u"first %d\n", 1);
  VelTrace(u"open ");
  VelTrace(u"continued %s\n", u"x");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find(u": t="), std::u16string::npos);
  EXPECT_EQ(Body(lines[0]), u"first 1\n");
  EXPECT_EQ(Body(lines[1]), u"open ");
  EXPECT_EQ(lines[2], u"continued x\n");  // no prefix in the middle of a line
}

// A narrow format only changes how the format is spelled: "%s" is still UTF-16 text and
// "%S" 8-bit text (each byte one unit).
TEST_F(TraceCapture, NarrowFormatsKeepTheWideArgumentRules) {
  VelTraceA("caf\xc3\xa9 %s and %S\n", u"wide\u00e9", "narrow");
  VelTraceA("%-6S|%.2s|%c\n", "ab", u"xyz", u'q');
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(Body(lines[0]), u"caf\u00e9 wide\u00e9 and narrow\n");
  EXPECT_EQ(Body(lines[1]), u"ab    |xy|q\n");
}

TEST_F(TraceCapture, BadFormatIsReportedInTheLine) {
  VelTrace(u"value %q here\n", 5);
  VelTraceA("narrow %n\n", nullptr);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(Body(lines[0]), u"!!!badfmt:value %q here\n");
  EXPECT_EQ(Body(lines[1]), u"!!!badfmt:narrow %n\n");
}

TEST_F(TraceCapture, OverlongTextIsCut) {
  std::u16string text(kVelTraceLineUnits + 100, u'x');
  VelTrace(u"%s", text.c_str());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].size(), static_cast<size_t>(kVelTraceLineUnits + 1));
  EXPECT_EQ(lines[0].substr(lines[0].size() - 2), u"\n|");
  VelTrace(u"next\n");
  EXPECT_NE(lines[1].find(u": t="), std::u16string::npos);  // the cut closed the line
}

TEST_F(TraceCapture, DisabledTraceBuildsNothing) {
  g_bTraceEnabled = false;
  VelTrace(u"hidden\n");
  g_bTraceEnabled = true;
  EXPECT_TRUE(lines.empty());
}

TEST(Trace, PrefixFitsItsBuffer) {
  char16_t buf[64];
  int n = VelTraceLinePrefix(buf, 64);
  EXPECT_GT(n, 20);
  EXPECT_EQ(buf[n], 0);
  EXPECT_EQ(VelTraceLinePrefix(buf, 5), 4);
  EXPECT_EQ(buf[4], 0);
  EXPECT_EQ(VelTraceLinePrefix(buf, 0), 0);
  EXPECT_NE(VelGetCurrentThreadId(), 0u);
  EXPECT_GT(VelGetProcessId(), 0);
}

}  // namespace
}  // namespace ts
