#pragma once

// Engine threads. A class T derives from VelThreadImpl<T> and provides int Run(); Start
// runs it on a new thread, Stop asks it to end (IsStopRequested) and waits for it. A
// class whose Run uses its own members must call StopAndWait() in its own destructor:
// the base destructor runs only after those members are gone.
//
// With SetAutoDelete(true) the object must come from new (or CVelAutoPtr::Detach) and
// belongs to its thread once started: the thread deletes it after Run returns, and the
// starter must not touch it afterwards.

#include <atomic>
#include <ctime>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/base/CVelString.h"

namespace ts {

using VelThreadProc = int (*)(void* pParam);

class VelThread {
 public:
  VelThread();
  virtual ~VelThread();
  VelThread(const VelThread&) = delete;
  VelThread& operator=(const VelThread&) = delete;

  // Starting a thread while one is held is a programming error.
  bool CreateThread(VelThreadProc pfnProc, void* pParam, CVelString& sErr);
  // Detaches a held thread and forgets it.
  bool ReleaseThread();
  // Waits for the thread to end and joins it; -1 waits without limit. False when the
  // time-out passed first (the thread is still held) or when called from the thread.
  bool WaitForThread(int nTimeoutMs = -1);
  // True while a held thread has not finished its procedure.
  bool IsRunning() const;

  int GetThreadNum() const { return m_nThreadNum; }
  bool IsStopRequested() const { return m_bStop.load(std::memory_order_acquire); }
  void SetAutoDelete(bool bAutoDelete) { m_bAutoDelete = bAutoDelete; }
  bool IsAutoDelete() const { return m_bAutoDelete; }

 protected:
  std::atomic<bool> m_bStop{false};

 private:
  struct State;
  std::thread m_hThread;  // guarded by m_mutex
  mutable std::mutex m_mutex;
  std::shared_ptr<State> m_pState;  // shared with the running thread
  int m_nThreadNum = 0;
  bool m_bAutoDelete = false;
};

template <typename T>
class VelThreadImpl : public VelThread {
 public:
  ~VelThreadImpl() override { Stop(); }

  virtual bool Start(CVelString& sErr) {
    m_bStop.store(false, std::memory_order_release);
    return CreateThread(&VelThreadImpl::ThreadProc, static_cast<T*>(this), sErr);
  }
  bool Start() {
    CVelString sErr;
    return Start(sErr);
  }
  // Sets the stop request; when a thread is held, waits for it without limit and
  // releases it.
  virtual void Stop() {
    m_bStop.store(true, std::memory_order_release);
    if (WaitForThread(-1)) ReleaseThread();
  }
  void StopAndWait() { Stop(); }

 private:
  static int ThreadProc(void* pParam);
};

// Used by the thread procedure; exported so that it can trace without this header
// pulling in the trace header.
void VelThreadTraceStart();
void VelThreadReleaseFromProc(VelThread* pThread);

template <typename T>
int VelThreadImpl<T>::ThreadProc(void* pParam) {
  T* pThis = static_cast<T*>(pParam);
  VelThreadTraceStart();
  int nResult = pThis->Run();
  if (pThis->IsAutoDelete()) {
    VelThreadReleaseFromProc(pThis);
    delete pThis;
  }
  return nResult;
}

// The engine's waits of whole seconds (reconnects, server retries) sleep this many
// milliseconds per second: 1000, less in tests.
void TsSetWaitSecondMs(int nMilliseconds);
int TsGetWaitSecondMs();
void TsSleepSec(int nSeconds);
void TsSleepMilliSec(int nMilliseconds);

// The real-time clock as seconds and nanoseconds.
bool GetRealTime(struct timespec* ptsTime);
// now + ms, with the nanoseconds carried so that they stay below one second.
struct timespec VelDeadlineAfter(const struct timespec& tsNow, int nMilliseconds);

}  // namespace ts
