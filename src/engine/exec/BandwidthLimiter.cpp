/*
 * Paces transfers by comparing the bytes reported since a phase began with the time they should
 * have taken; callers sleep with the lock released, so other threads keep adding to the same
 * total.
 */
#include "engine/exec/BandwidthLimiter.h"

#include <thread>

namespace ts {

TsBandwidthLimiter::TsBandwidthLimiter()
    : m_clock([] { return std::chrono::steady_clock::now(); }),
      m_sleep([](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }) {}

void TsBandwidthLimiter::SetLimit(int64_t nBytesPerSec) {
  std::lock_guard<std::mutex> lock(m_lock);
  // Setting the same limit again leaves the running phase and its waiters alone.
  if (nBytesPerSec == m_nLimit) return;
  m_nLimit = nBytesPerSec < 0 ? 0 : nBytesPerSec;
  m_bStarted = false;
  ++m_nPhase;
}

int64_t TsBandwidthLimiter::GetLimit() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_nLimit;
}

void TsBandwidthLimiter::StartPhase() {
  std::lock_guard<std::mutex> lock(m_lock);
  m_bStarted = false;
  ++m_nPhase;
}

bool TsBandwidthLimiter::Account(int64_t nBytes, const std::function<bool()>& shouldStop) {
  TimePoint due;
  uint64_t nPhase;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_nLimit <= 0) return true;
    if (!m_bStarted) {
      m_bStarted = true;
      m_start = m_clock();
      m_nBytes = 0;
    }
    m_nBytes += nBytes;
    // At a limit of 1000, a total of 500 bytes is due 500,000 microseconds after m_start.
    const auto ahead = std::chrono::microseconds(m_nBytes * 1000000 / m_nLimit);
    due = m_start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(ahead);
    nPhase = m_nPhase;
  }
  for (;;) {
    const TimePoint now = m_clock();
    if (now >= due) return true;
    // Rounded up, as a remainder under 1 ms would otherwise give a zero sleep and spin.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - now);
    m_sleep(left < kSlice ? left : kSlice);
    if (shouldStop && shouldStop()) return false;
    std::lock_guard<std::mutex> lock(m_lock);
    // The due time came from the old phase's start and rate.
    if (m_nPhase != nPhase) return true;
  }
}

}  // namespace ts
