#include "engine/base/VelThread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>

#include "engine/base/VelAssert.h"
#include "engine/base/VelTrace.h"

namespace ts {

namespace {
std::atomic<int> g_nThreadCounter{0};
}

struct VelThread::State {
  std::mutex mutex;
  std::condition_variable cvDone;
  bool bDone = false;
};

VelThread::VelThread() = default;

VelThread::~VelThread() { ReleaseThread(); }

bool VelThread::CreateThread(VelThreadProc pfnProc, void* pParam, CVelString& sErr) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_hThread.joinable()) {
    bool bRunning = m_pState && !m_pState->bDone;
    if (bRunning)
      sErr = u"thread has started already";
    else
      VelTrace(u"VelThread::CreateThread: thread not running, but we have handle: cleanup\n");
    VEL_ASSERT_MSG(false, "thread has started already", "vel-thread");
  }
  VEL_ASSERT_MSG(pfnProc != nullptr, "pThreadProc", "vel-thread");
  auto pState = std::make_shared<State>();
  try {
    // The state outlives this object if the procedure deletes it.
    m_hThread = std::thread([pfnProc, pParam, pState]() {
      pfnProc(pParam);
      std::lock_guard<std::mutex> done(pState->mutex);
      pState->bDone = true;
      pState->cvDone.notify_all();
    });
  } catch (const std::system_error& e) {
    sErr = u"cannot create thread";
    VelTraceA("VelThread::CreateThread: err=%S\n", e.what());
    return false;
  }
  m_pState = pState;
  m_nThreadNum = ++g_nThreadCounter;
  return true;
}

bool VelThread::ReleaseThread() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_hThread.joinable()) m_hThread.detach();
  return true;
}

bool VelThread::WaitForThread(int nTimeoutMs) {
  std::unique_lock<std::mutex> lock(m_mutex);
  if (!m_hThread.joinable()) return true;
  if (m_hThread.get_id() == std::this_thread::get_id()) return false;
  VelTrace(u"VelThread::WaitForThread: m_hThread=%x\n", m_nThreadNum);
  std::shared_ptr<State> pState = m_pState;
  lock.unlock();
  {
    std::unique_lock<std::mutex> done(pState->mutex);
    if (nTimeoutMs < 0) {
      pState->cvDone.wait(done, [&] { return pState->bDone; });
    } else if (!pState->cvDone.wait_for(done, std::chrono::milliseconds(nTimeoutMs), [&] { return pState->bDone; })) {
      return false;
    }
  }
  lock.lock();
  if (m_hThread.joinable()) m_hThread.join();
  return true;
}

bool VelThread::IsRunning() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_hThread.joinable() || !m_pState) return false;
  std::lock_guard<std::mutex> done(m_pState->mutex);
  return !m_pState->bDone;
}

void VelThreadTraceStart() { VelTrace(u"VelThread::ThreadProc: m_hThread=%x\n", VelGetCurrentThreadId()); }

void VelThreadReleaseFromProc(VelThread* pThread) { pThread->ReleaseThread(); }

namespace {
std::atomic<int> g_nWaitSecondMs{1000};
}  // namespace

void TsSetWaitSecondMs(int nMilliseconds) { g_nWaitSecondMs = nMilliseconds > 0 ? nMilliseconds : 1; }
int TsGetWaitSecondMs() { return g_nWaitSecondMs; }

void TsSleepSec(int nSeconds) {
  VelTrace(u"TsSleepSec: nSec=%d\n", nSeconds);
  std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int64_t>(nSeconds) * g_nWaitSecondMs));
}

void TsSleepMilliSec(int nMilliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(nMilliseconds)); }

bool GetRealTime(struct timespec* ptsTime) {
  VEL_ASSERT_MSG(ptsTime != nullptr, "ptsTime", "vel-thread");
  auto now = std::chrono::system_clock::now().time_since_epoch();
  auto us = std::chrono::duration_cast<std::chrono::microseconds>(now).count();
  ptsTime->tv_sec = static_cast<time_t>(us / 1000000);
  ptsTime->tv_nsec = static_cast<long>((us % 1000000) * 1000);
  return true;
}

struct timespec VelDeadlineAfter(const struct timespec& tsNow, int nMilliseconds) {
  struct timespec ts = tsNow;
  ts.tv_sec += nMilliseconds / 1000;
  ts.tv_nsec += static_cast<long>(nMilliseconds % 1000) * 1000000L;
  if (ts.tv_nsec >= 1000000000L) {
    ts.tv_sec += 1;
    ts.tv_nsec -= 1000000000L;
  }
  return ts;
}

}  // namespace ts
