#include <gtest/gtest.h>

#include "engine/base/ProgressCombo.h"

namespace ts {
namespace {

class RecordingProgress : public ICopyProgress {
 public:
  bool cbCopyProgress(bool bUpload, int64_t n, VelTErr& eErr, CVelString& sErr) override {
    last = n;
    upload = bUpload;
    if (stop) {
      eErr = VelTErr_Stopped;
      sErr = u"stopped by test";
    }
    return !stop;
  }
  void cbFsLog(int, const CVelString&) override {}
  int64_t last = -2;
  bool upload = false;
  bool stop = false;
};

TEST(ProgressComboTest, ReportsMappedValuesAndTheStopVerdict) {
  VelTErr eErr;
  CVelString sErr;
  EXPECT_TRUE(ProgressCombo(nullptr, true, 5, eErr, sErr));

  RecordingProgress p;
  struct Case {
    int64_t total, offset, span, base, value, reported;
  };
  const Case cases[] = {
      {0, 0, 0, 0, 1234, 1234},                    // no combination: as it is
      {200, 0, 100, 1000, 50, 1025},               // base + value * span / total
      {200, 100, 100, 1000, 50, 1075},             // the offset counts in
      {1, 0, INT64_MAX / 2, 0, 1, INT64_MAX / 2},  // no overflow in between
      {200, 0, 100, 1000, -1, -1},                 // -1 only polls
  };
  for (const Case& c : cases) {
    p.SetCombo(c.total, c.offset, c.span, c.base);
    EXPECT_TRUE(ProgressCombo(&p, true, c.value, eErr, sErr));
    EXPECT_EQ(p.last, c.reported);
    EXPECT_TRUE(p.upload);
  }
  p.stop = true;
  EXPECT_FALSE(ProgressCombo(&p, false, 1, eErr, sErr));
  EXPECT_EQ(int(eErr), VelTErr_Stopped);
}

}  // namespace
}  // namespace ts
