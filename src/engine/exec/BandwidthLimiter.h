#pragma once

// Keeps the transfers of one direction to a byte rate, across every thread that reports
// to it. The rate holds from a phase's first byte; times come from a monotonic clock, and
// a sleep is cut into slices of at most 100 ms, each followed by a stop question.

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>

namespace ts {

class TsBandwidthLimiter {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using Clock = std::function<TimePoint()>;
  using Sleep = std::function<void(std::chrono::milliseconds)>;
  static constexpr std::chrono::milliseconds kSlice{100};

  TsBandwidthLimiter();
  // For tests: a clock and a sleep of their own.
  TsBandwidthLimiter(Clock clock, Sleep sleep) : m_clock(std::move(clock)), m_sleep(std::move(sleep)) {}

  // Bytes per second, 0 for none; a change starts a new phase.
  void SetLimit(int64_t nBytesPerSec);
  int64_t GetLimit() const;
  // The next byte starts a new phase (a new pass or direction of transfers).
  void StartPhase();
  // Accounts nBytes more and sleeps while the phase is ahead of its rate. False when
  // shouldStop answered true (the sleep ends then). A new phase (a changed limit) ends
  // the sleep too.
  bool Account(int64_t nBytes, const std::function<bool()>& shouldStop);

 private:
  Clock m_clock;
  Sleep m_sleep;
  mutable std::mutex m_lock;
  int64_t m_nLimit = 0;
  bool m_bStarted = false;
  TimePoint m_start{};
  int64_t m_nBytes = 0;
  uint64_t m_nPhase = 0;
};

}  // namespace ts
