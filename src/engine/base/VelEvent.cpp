#include "engine/base/VelEvent.h"

#include <algorithm>
#include <chrono>

#include "engine/base/VelAssert.h"
#include "engine/base/VelTrace.h"

namespace ts {

// Woken by every event it is registered with, so a multi-wait blocks instead of polling.
struct VelMultiWaiter {
  std::mutex mutex;
  std::condition_variable cv;
  bool bWoken = false;
};

VelEvent::VelEvent() = default;

VelEvent::~VelEvent() = default;

bool VelEvent::Create(const CVelString& sName, bool bManualReset, bool bInitialState) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_sName = sName;
  try {
    if (!m_cond) m_cond.emplace();
  } catch (const std::system_error&) {
    return false;
  }
  m_bSignalled = bInitialState;
  m_bAutoReset = !bManualReset;
  m_bCreated.store(true, std::memory_order_release);
  return true;
}

bool VelEvent::SetEvent(VelTErr& /*eErr*/, CVelString& /*sErr*/) {
  // A woken waiter may destroy the event at once, so nothing of it is read after the
  // signal but this copy.
  const CVelString sName = m_sName;
  VelTrace(u"SetEvent+++ m_sName=%s\n", sName.GetString());
  VEL_ASSERT_MSG(IsValid(), "m_bCreated", "vel-thread");
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_bSignalled) {
      m_bSignalled = true;
      if (m_bAutoReset)
        m_cond->notify_one();
      else
        m_cond->notify_all();
      for (VelMultiWaiter* p : m_waiters) {
        std::lock_guard<std::mutex> waiter(p->mutex);
        p->bWoken = true;
        p->cv.notify_all();
      }
    }
  }
  VelTrace(u"SetEvent--- ret OK: m_sName=%s\n", sName.GetString());
  return true;
}

bool VelEvent::SetEvent(CVelString& sErr) {
  VelTErr eErr;
  return SetEvent(eErr, sErr);
}

bool VelEvent::Set() {
  CVelString sErr;
  return SetEvent(sErr);
}

void VelEvent::ResetEvent() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_bSignalled = false;
}

bool VelEvent::WaitForEvent(int nTimeoutMs, CVelString& sErr) {
  VelTrace(u"WaitForEvent+++: m_sName=%s dwTimeout=%d\n", m_sName.GetString(), nTimeoutMs);
  if (!IsValid()) {
    sErr = u"cannot wait for closed event";
    return false;
  }
  m_bTimedOut.store(false, std::memory_order_release);
  std::unique_lock<std::mutex> lock(m_mutex);
  if (nTimeoutMs < 0) {
    m_cond->wait(lock, [this] { return m_bSignalled; });
  } else if (!m_bSignalled) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    if (!m_cond->wait_until(lock, deadline, [this] { return m_bSignalled; })) {
      m_bTimedOut.store(true, std::memory_order_release);
      sErr = u"WaitForEvent: Timeout";
    }
  }
  bool bResult = m_bSignalled;
  if (bResult && m_bAutoReset) m_bSignalled = false;
  lock.unlock();
  VelTrace(u"WaitForEvent--- rc=%d m_sName=%s err=%s\n", bResult ? 1 : 0, m_sName.GetString(),
           bResult ? u"" : sErr.GetString());
  return bResult;
}

bool VelEvent::TryConsume(bool& bSignalled) {
  bSignalled = false;
  if (!IsValid()) return false;
  std::lock_guard<std::mutex> lock(m_mutex);
  bSignalled = m_bSignalled;
  if (m_bSignalled && m_bAutoReset) m_bSignalled = false;
  return true;
}

void VelEvent::AddWaiter(VelMultiWaiter* p) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_waiters.push_back(p);
}

void VelEvent::RemoveWaiter(VelMultiWaiter* p) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_waiters.erase(std::remove(m_waiters.begin(), m_waiters.end(), p), m_waiters.end());
}

bool TsWaitForMultipleEvents(VelEvent* const* ppEvents, int nEvents, int* pnEventSet, VelTErr& eErr, CVelString& sErr,
                             int nTimeoutMs) {
  VelTrace(u"TsWaitForMultipleEvents+++ n_events_to_wait_for=%d\n", nEvents);
  if (nEvents >= 128) {
    sErr = u"too many handles to wait for";
    eErr = VelTErr_General;
    return false;
  }
  VelMultiWaiter waiter;
  for (int i = 0; i < nEvents; ++i) ppEvents[i]->AddWaiter(&waiter);
  struct Unregister {
    VelEvent* const* pp;
    int n;
    VelMultiWaiter* p;
    ~Unregister() {
      for (int i = 0; i < n; ++i) pp[i]->RemoveWaiter(p);
    }
  } unregister{ppEvents, nEvents, &waiter};

  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs < 0 ? 0 : nTimeoutMs);
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(waiter.mutex);
      waiter.bWoken = false;
    }
    for (int i = 0; i < nEvents; ++i) {
      bool bSignalled = false;
      if (!ppEvents[i]->TryConsume(bSignalled)) {
        sErr = u"multi wait error: cannot wait for closed event";
        eErr = VelTErr_General;
        VelTrace(u"TsWaitForMultipleEvents---: err=%s\n", sErr.GetString());
        return false;
      }
      if (bSignalled) {
        *pnEventSet = i;
        VelTrace(u"TsWaitForMultipleEvents---: nEventSet=%d\n", i);
        return true;
      }
    }
    std::unique_lock<std::mutex> lock(waiter.mutex);
    if (nTimeoutMs < 0) {
      waiter.cv.wait(lock, [&] { return waiter.bWoken; });
    } else if (!waiter.cv.wait_until(lock, deadline, [&] { return waiter.bWoken; })) {
      sErr = u"TsWaitForMultipleEvents: Timeout";
      eErr = VelTErr_General;
      return false;
    }
  }
}

}  // namespace ts
