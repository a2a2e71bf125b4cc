#pragma once

// A recursive mutex and its scope lock, for locks that need no trace tag.

#include <mutex>

namespace ts {

class VelMutex {
 public:
  void Lock() { m_mutex.lock(); }
  void Unlock() { m_mutex.unlock(); }
  bool TryLock() { return m_mutex.try_lock(); }

 private:
  std::recursive_mutex m_mutex;
};

class CVelAutoLock {
 public:
  explicit CVelAutoLock(VelMutex& mutex) : m_mutex(mutex) { m_mutex.Lock(); }
  ~CVelAutoLock() { m_mutex.Unlock(); }
  CVelAutoLock(const CVelAutoLock&) = delete;
  CVelAutoLock& operator=(const CVelAutoLock&) = delete;

 private:
  VelMutex& m_mutex;
};

}  // namespace ts
