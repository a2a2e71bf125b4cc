// The job-wide progress of a run: percent, speeds, time left and when a report is due.
#include <gtest/gtest.h>

#include "../synclib/SyncTestUtil.h"
#include "engine/base/VelLocalize.h"
#include "engine/base/VelStringUtil.h"
#include "engine/exec/RunProgress.h"

namespace ts {
namespace {

using namespace std::chrono;

TEST(RunProgressTest, ReportsPercentSpeedAndTimeLeft) {
  TsInitLocalization();
  const steady_clock::time_point t0{};
  TsRunProgress p;
  p.Start(10000000, t0);
  struct Step {
    int nMs;
    int64_t nCompleted, nInFlight;
    bool bReport;
    int nPercent;
    const char16_t* szText;  // the run's part after U+0001; null: a speed text
  };
  const Step steps[] = {
      {0, 0, 0, true, 0, u"Computing Speed: 0"},
      {500, 0, 1000000, true, 10, u"Computing Speed: 0"},
      {900, 0, 10, false, 10, nullptr},               // same percent within a second
      {1600, 0, 0, true, 10, u"Computing Speed: 1"},  // a second since the last
      {2000, 2000000, -1000010, true, 20, nullptr},   // 1,000,000 B/s on average
      {2100, 20000000, 0, true, 100, nullptr},        // more than planned: all done
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.nMs);
    p.AddCompleted(s.nCompleted);
    p.AddInFlight(s.nInFlight);
    int nPercent = -1;
    CVelString sText;
    ASSERT_EQ(p.Update(t0 + milliseconds(s.nMs), nPercent, sText), s.bReport);
    if (!s.bReport) continue;
    EXPECT_EQ(nPercent, s.nPercent);
    ASSERT_FALSE(sText.IsEmpty());
    EXPECT_EQ(sText[0], u'\x01');
    if (s.szText) {
      EXPECT_EQ(test::U(sText.Mid(1)), std::u16string(s.szText));
    }
  }
  EXPECT_EQ(p.AverageSpeed(), 10000000 / 2);
  // 999,990 bytes in the 400 ms before the report at 2 s.
  int nPercent = 0;
  CVelString sText;
  TsRunProgress q;
  q.Start(10000000, t0);
  q.Update(t0, nPercent, sText);
  q.AddInFlight(1000000);
  q.Update(t0 + milliseconds(1600), nPercent, sText);
  q.AddInFlight(1000000);
  ASSERT_TRUE(q.Update(t0 + milliseconds(2000), nPercent, sText));
  EXPECT_EQ(q.InstantSpeed(), 2500000);
  CVelString sSpeed = RfFormatCountShort(1000000);
  sSpeed += u"/s (";
  sSpeed += RfFormatCountShort(2500000);
  sSpeed += u"/s)";
  EXPECT_EQ(test::U(sText), u"\x01Remaining 00:00:08, Speed " + test::U(sSpeed));

  // Nothing planned: no report at all.
  TsRunProgress none;
  none.Start(0, t0);
  EXPECT_FALSE(none.Update(t0 + seconds(5), nPercent, sText));
}

}  // namespace
}  // namespace ts
