#pragma once

// Recursive critical section guarding state that engine threads share; a tag makes its
// locking visible in the trace. TsAutoLock holds it for one scope.

#include <atomic>
#include <mutex>

namespace ts {

class TsAutoCriticalSection {
 public:
  explicit TsAutoCriticalSection(const char* szTag = nullptr);
  ~TsAutoCriticalSection();
  TsAutoCriticalSection(const TsAutoCriticalSection&) = delete;
  TsAutoCriticalSection& operator=(const TsAutoCriticalSection&) = delete;

  void Lock();
  void Unlock();
  bool IsLocked() const { return m_bLocked.load(std::memory_order_relaxed); }

 private:
  const char* m_stag;
  std::atomic<bool> m_bLocked{false};
  std::recursive_mutex m_mutex;
};

class TsAutoLock {
 public:
  explicit TsAutoLock(TsAutoCriticalSection& section) : m_section(section) {
    m_section.Lock();
    m_bHolding = true;
  }
  ~TsAutoLock() { Unlock(); }
  TsAutoLock(const TsAutoLock&) = delete;
  TsAutoLock& operator=(const TsAutoLock&) = delete;

  void Unlock() {
    if (m_bHolding) {
      m_bHolding = false;
      m_section.Unlock();
    }
  }

 private:
  TsAutoCriticalSection& m_section;
  bool m_bHolding = false;
};

}  // namespace ts
