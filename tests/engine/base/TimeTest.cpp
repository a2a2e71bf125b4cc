#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "BaseTestUtil.h"
#include "engine/base/CTime.h"
#include "engine/base/VelTime.h"

namespace ts {
namespace {

using test::U;

int64_t Utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  struct tm t = {};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  return static_cast<int64_t>(timegm(&t));
}

// Local-time cases run in a fixed zone with daylight saving.
class TimeInZone : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    m_hadTz = tz != nullptr;
    if (tz) m_oldTz = tz;
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
  }
  void TearDown() override {
    if (m_hadTz)
      setenv("TZ", m_oldTz.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
    CTime::SetClock(nullptr);
  }
  bool m_hadTz = false;
  std::string m_oldTz;
};

TEST(InetTime, ReadsBothFormsAgainstTimegm) {
  struct Case {
    const char* text;
    int64_t expected;
  } cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", Utc(1994, 11, 6, 8, 49, 37)},
      {"Sun, 06 NOV 1994 08:49:37 utc", Utc(1994, 11, 6, 8, 49, 37)},
      {"Sun, 06 nov 1994 08:49:37 +0200", Utc(1994, 11, 6, 6, 49, 37)},
      {"Sun, 06 Nov 1994 08:49:37 -0500", Utc(1994, 11, 6, 13, 49, 37)},
      {"2024-02-29T23:59:59Z", Utc(2024, 2, 29, 23, 59, 59)},
      {"2024-02-29T23:59:59.123Z", Utc(2024, 2, 29, 23, 59, 59)},
      {"Tue, 19 Jan 2038 03:14:08 GMT", int64_t{1} << 31},  // past 32 bits
      {"2106-02-07T06:28:16Z", int64_t{1} << 32},
  };
  for (const Case& c : cases) {
    int64_t t = 0;
    CVelString err;
    EXPECT_TRUE(TsInetTimeToUnixTime(c.text, &t, err)) << c.text << " " << std::string(err.GetLength(), 'x');
    EXPECT_EQ(t, c.expected) << c.text;
  }
}

TEST(InetTime, RejectsOtherForms) {
  struct Case {
    const char* text;
    const char16_t* errPrefix;
  } cases[] = {
      {"Sun, 06 Xyz 1994 08:49:37 GMT", u"bad month in date: "},
      {"Sun, 06 Nov 1994 08:49:37 +0230", u"bad time zone in date: "},
      {"Sun, 06 Nov 1994 08:49:37 EST", u"bad time zone in date: "},
      {"Sunday, 06-Nov-94 08:49:37 GMT", u"cannot parse inet time: "},
      {"Sun Nov  6 08:49:37 1994", u"cannot parse inet time: "},
      {"", u"cannot parse inet time: "},
  };
  for (const Case& c : cases) {
    int64_t t = 77;
    CVelString err;
    EXPECT_FALSE(TsInetTimeToUnixTime(c.text, &t, err)) << c.text;
    EXPECT_EQ(t, 77);
    EXPECT_EQ(U(err).rfind(c.errPrefix, 0), 0u) << c.text;
  }
}

TEST(InetTime, WritesRfc1123AndReadsItBack) {
  for (int64_t t : {int64_t{0} + 1, int64_t{784111777}, int64_t{1} << 31, (int64_t{1} << 32) + 12345,
                    Utc(2999, 12, 31, 23, 59, 59)}) {
    CVelStringA text;
    CVelString err;
    ASSERT_TRUE(TsUnixTimeToInetTime(t, text, err));
    int64_t back = 0;
    ASSERT_TRUE(TsInetTimeToUnixTime(text, &back, err)) << text.GetString();
    EXPECT_EQ(back, t);
  }
  CVelStringA text;
  CVelString err;
  TsUnixTimeToInetTime(784111777, text, err);
  EXPECT_STREQ(text.GetString(), "Sun, 06 Nov 1994 08:49:37 GMT");
}

TEST(TimeRange, PlausibleStoredTimes) {
  CVelString err;
  EXPECT_TRUE(TsCheckTimeRange(0, err));
  EXPECT_TRUE(TsCheckTimeRange(Utc(1980, 1, 2), err));
  EXPECT_FALSE(TsCheckTimeRange(Utc(1980, 1, 2) - 1, err));
  EXPECT_EQ(U(err).rfind(u"time is out of range [1980-3000]: ", 0), 0u);
  EXPECT_TRUE(TsCheckTimeRange(Utc(2037, 12, 31), err));  // the year 2038 is nothing special
  EXPECT_TRUE(TsCheckTimeRange(Utc(2200, 6, 1), err));
  EXPECT_FALSE(TsCheckTimeRange(Utc(3000, 1, 1), err));
}

TEST(FileTime, ConvertsFrom1601Ticks) {
  uint64_t zero = 0, epoch = 116444736000000000ULL, later = epoch + 10000000ULL * 5000000000ULL + 9999999ULL;
  EXPECT_EQ(FileTimeToUnixTime(&zero), 0);
  EXPECT_EQ(FileTimeToUnixTime(&epoch), 0);
  EXPECT_EQ(FileTimeToUnixTime(&later), 5000000000LL);
  EXPECT_EQ(UnixTimeToFileTime(5000000000LL), epoch + 10000000ULL * 5000000000ULL);
}

TEST(TimeText, FallbacksAndFormats) {
  EXPECT_EQ(U(TsTimeToStr(0)), u"(null-time)");
  EXPECT_EQ(U(TsTimeToStrGmt(Utc(2040, 1, 2, 3, 4, 5))), u"2040-01-02 03:04:05");
  EXPECT_TRUE(TsTimeToStrOrEmpty(CTime()).IsEmpty());
  CVelString out;
  int64_t t = Utc(2024, 1, 1);
  TsFormatTime(out, &t, CVelString(std::u16string(130, u'x').c_str()), false);
  EXPECT_EQ(U(out), u"(bad-time)");
  EXPECT_TRUE(CTime(t).FormatGmt(std::u16string(130, u'x').c_str()).IsEmpty());
  EXPECT_EQ(U(CTime(t).FormatGmt(u"%a %b %d %X")), u"Mon Jan 01 00:00:00");
  EXPECT_TRUE(CTime(t).FormatGmt(nullptr).IsEmpty());
}

TEST(TimeSpan, Parts) {
  CTimeSpan span(1, 2, 3, 4);
  EXPECT_EQ(span.GetTimeSpan(), 93784);
  EXPECT_EQ(span.GetTotalHours(), 26);
  EXPECT_EQ(span.GetMinutes(), 3);
  EXPECT_EQ(span.GetSeconds(), 4);
  CTime a(1000), b(400);
  EXPECT_EQ((a - b).GetTimeSpan(), 600);
  EXPECT_EQ((b + CTimeSpan(600)).GetTime(), 1000);
  EXPECT_TRUE(b < a);
}

int64_t FixedNow() { return 1700000000; }

TEST_F(TimeInZone, LocalCalendarAndParsing) {
  CTime::SetClock(&FixedNow);
  EXPECT_EQ(CTime::GetCurrentTime().GetTime(), 1700000000);
  CTime local(false, 2024, 7, 1, 12, 0, 0, -1);
  EXPECT_EQ(local.GetTime(), Utc(2024, 7, 1, 10));  // summer time, two hours ahead
  EXPECT_EQ(local.GetYear(), 2024);
  EXPECT_EQ(local.GetMonth(), 7);
  EXPECT_EQ(local.GetDayOfWeek(), 2);  // Monday
  EXPECT_EQ(local.GetHour(), 12);
  EXPECT_EQ(U(TsTimeToStr(local.GetTime())), u"2024-07-01 12:00:00");

  struct Case {
    const char16_t* text;
    bool ok;
    int64_t expected;
  } cases[] = {
      {u"-7d", true, 1700000000 - 7 * 86400},
      {u"+0d", true, 1700000000},
      {u"1980/1/2", true, Utc(1980, 1, 1, 23)},
      {u"1969/12/31", false, 0},
      {u"1980/13/1", false, 0},
      {u"", false, 0},
      {u"2040/6/15", true, Utc(2040, 6, 14, 22)},
  };
  for (const Case& c : cases) {
    int64_t t = 0;
    EXPECT_EQ(RfParseTime(c.text, &t), c.ok);
    if (c.ok) {
      EXPECT_EQ(t, c.expected);
    }
  }
  int64_t from = 0, to = 0;
  CVelString err;
  EXPECT_TRUE(RfParseTimeRange(u"-1d,+1d", &from, &to, err));
  EXPECT_EQ(to - from, 2 * 86400);
  struct Bad {
    const char16_t* text;
    const char16_t* err;
  } bad[] = {{u"-1d", u"no comma in time range: -1d"},
             {u"-1d,+1d,+2d", u"more than one comma in time range: -1d,+1d,+2d"},
             {u",+1d", u"first time bad in range: "},
             {u"-1d,", u"second time bad in range: "}};
  for (const Bad& b : bad) {
    EXPECT_FALSE(RfParseTimeRange(b.text, &from, &to, err));
    EXPECT_EQ(U(err), b.err);
  }
  EXPECT_EQ(TsGetRetainCutoffTime(0), 1700000000 - 7200);
  EXPECT_EQ(TsGetRetainCutoffTime(3), 1700000000 - 3 * 86400);
}

int64_t SummerNow() { return 1719835200; }  // 2024-07-01, summer time in force
int64_t WinterNow() { return 1704110400; }  // 2024-01-01

TEST_F(TimeInZone, DaylightSavingAdjustmentsUndoEachOther) {
  const int64_t winter = Utc(2024, 1, 15, 12), summer = Utc(2024, 7, 15, 12);
  CTime::SetClock(&SummerNow);
  EXPECT_EQ(UnixTimeToFileTimeAdj(winter), winter - 3600);
  EXPECT_EQ(UnixTimeToFileTimeAdj(summer), summer);
  EXPECT_EQ(FileTimeToUnixTimeAdj(UnixTimeToFileTimeAdj(winter)), winter);
  CTime::SetClock(&WinterNow);
  EXPECT_EQ(UnixTimeToFileTimeAdj(summer), summer + 3600);
  EXPECT_EQ(UnixTimeToFileTimeAdj(winter), winter);
  EXPECT_EQ(FileTimeToUnixTimeAdj(UnixTimeToFileTimeAdj(summer)), summer);
}

}  // namespace
}  // namespace ts
