#pragma once

// Short spins before a thread blocks, for the thread a hand-over keeps others waiting on:
// on a loaded machine a thread that sleeps gets its core back long after the few
// microseconds most such waits take.

#include <chrono>
#include <mutex>

namespace ts {

inline void VelCpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Polls ready() for up to nMicros; whether it became true.
template <typename F>
bool VelSpinUntil(F&& ready, int nMicros = 50) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(nMicros);
  for (int i = 1;; ++i) {
    if (ready()) return true;
    VelCpuRelax();
    if ((i & 63) == 0 && std::chrono::steady_clock::now() >= end) return ready();
  }
}

// Takes the lock, trying it for a while before it blocks.
template <typename M>
void VelLockSpinning(std::unique_lock<M>& lock, int nMicros = 20) {
  if (!VelSpinUntil([&] { return lock.try_lock(); }, nMicros)) lock.lock();
}

}  // namespace ts
