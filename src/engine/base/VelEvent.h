#pragma once

// A named event with manual or automatic reset. An automatic-reset event hands each
// signal to exactly one waiter; a manual-reset event stays signalled until reset.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

#include "engine/base/CVelString.h"
#include "engine/base/VelTErr.h"

namespace ts {

struct VelMultiWaiter;

class VelEvent {
 public:
  VelEvent();
  ~VelEvent();
  VelEvent(const VelEvent&) = delete;
  VelEvent& operator=(const VelEvent&) = delete;

  // False only when the event cannot be set up; the name is used in traces only.
  bool Create(const CVelString& sName, bool bManualReset, bool bInitialState);
  bool IsValid() const { return m_bCreated.load(std::memory_order_acquire); }
  const CVelString& GetName() const { return m_sName; }

  bool SetEvent(VelTErr& eErr, CVelString& sErr);
  bool SetEvent(CVelString& sErr);
  bool Set();
  void ResetEvent();

  // -1 waits without limit. True when the event was signalled (an automatic-reset event
  // is reset by this wait); false with "WaitForEvent: Timeout" when the time ran out.
  bool WaitForEvent(int nTimeoutMs, CVelString& sErr);
  bool HasTimedOut() const { return m_bTimedOut.load(std::memory_order_acquire); }

 private:
  friend bool TsWaitForMultipleEvents(VelEvent* const* ppEvents, int nEvents, int* pnEventSet, VelTErr& eErr,
                                      CVelString& sErr, int nTimeoutMs);
  // Consumes the signal without waiting; false when not created.
  bool TryConsume(bool& bSignalled);
  void AddWaiter(VelMultiWaiter* p);
  void RemoveWaiter(VelMultiWaiter* p);

  CVelString m_sName;
  std::atomic<bool> m_bTimedOut{false};
  std::mutex m_mutex;
  std::optional<std::condition_variable> m_cond;
  std::atomic<bool> m_bCreated{false};
  bool m_bSignalled = false;  // guarded by m_mutex
  bool m_bAutoReset = false;
  std::vector<VelMultiWaiter*> m_waiters;  // guarded by m_mutex
};

// Waits until one of at most 127 events is signalled and gives its index; with several
// signalled the lowest index wins. nTimeoutMs -1 waits without limit.
bool TsWaitForMultipleEvents(VelEvent* const* ppEvents, int nEvents, int* pnEventSet, VelTErr& eErr, CVelString& sErr,
                             int nTimeoutMs = -1);

}  // namespace ts
