#pragma once

// The job-wide progress of one run: the share of the planned bytes that is done, the
// average and instant speeds and the time left. A report is due when the percentage
// moves, else at most once a second; during the run's first two seconds there is no
// speed yet. Not locked: the run guards it with its progress lock.

#include <chrono>
#include <cstdint>

#include "engine/base/CVelString.h"

namespace ts {

class TsRunProgress {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  // nTotal bytes are planned (0: the run reports nothing).
  void Start(int64_t nTotal, TimePoint now);
  int64_t Total() const { return m_nTotal; }
  // The planned bytes of an ended item; bytes of items still moving (may be negative).
  void AddCompleted(int64_t n) { m_nCompleted += n; }
  void AddInFlight(int64_t n) { m_nInFlight += n; }
  // Completed and in-flight bytes, at most the total.
  int64_t Done() const;
  // Whether a report is due at now: then nPercent (0..100) and sRunText, the run's part
  // of the progress text (from the U+0001 that separates it from the item's part).
  bool Update(TimePoint now, int& nPercent, CVelString& sRunText);
  // Bytes per second, 0 until known.
  int64_t AverageSpeed() const { return m_nAverage; }
  int64_t InstantSpeed() const { return m_nInstant; }

 private:
  int64_t m_nTotal = 0;
  int64_t m_nCompleted = 0;
  int64_t m_nInFlight = 0;
  TimePoint m_start{};
  bool m_bReported = false;
  TimePoint m_lastReport{};
  int64_t m_nLastDone = 0;
  int m_nLastPercent = -1;
  int64_t m_nAverage = 0;
  int64_t m_nInstant = 0;
};

}  // namespace ts
