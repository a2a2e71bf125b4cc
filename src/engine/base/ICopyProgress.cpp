/*
 * Carries a stop request from the requesting thread to the one running the operation, through two
 * atomic flags and a reason string under a mutex. cbShouldStop turns the raised flag into an error
 * at each poll until ClearStop lowers it; SetIgnoreStop merely masks it.
 */
#include "engine/base/ICopyProgress.h"

#include "engine/base/VelTrace.h"

namespace ts {

bool ICopyProgress::cbShouldStop(VelTErr& eErr, CVelString& sErr) {
  // A masked stop returns false with eErr and sErr untouched and stays pending.
  if (m_bIgnoreStop.load(std::memory_order_acquire) || !m_bStop.load(std::memory_order_acquire)) return false;
  CVelStringA sReason = GetStopReason();
  eErr = VelTErr_Stopped;
  sErr = CVelString(u"stopped by ") + CVelString(sReason.GetString(), sReason.GetLength());
  VelTrace(u"ICopyProgress::cbShouldStop: ret Stop: err=%s\n", sErr.GetString());
  return true;
}

void ICopyProgress::ClearStop() {
  m_bStop.store(false, std::memory_order_release);
  m_bIgnoreStop.store(false, std::memory_order_release);
  std::lock_guard<std::mutex> lock(m_reasonMutex);
  m_sStopReason.Empty();
}

void ICopyProgress::RequestStop(const CVelString& sReason) {
  {
    std::lock_guard<std::mutex> lock(m_reasonMutex);
    m_sStopReason = CVelStringA(sReason.GetString(), sReason.GetLength());
  }
  // Set after the reason so that whoever sees the flag also sees the reason.
  m_bStop.store(true, std::memory_order_release);
}

void ICopyProgress::SetIgnoreStop(bool bIgnore) { m_bIgnoreStop.store(bIgnore, std::memory_order_release); }

// True only while a request is pending and masked, not merely because ignoring is switched on.
bool ICopyProgress::cbIsIgnoringStop() {
  return m_bStop.load(std::memory_order_acquire) && m_bIgnoreStop.load(std::memory_order_acquire);
}

bool ICopyProgress::cbQuery(int /*nArg*/) { return true; }

void ICopyProgress::cbNotify(int /*nArg*/) {}

CVelStringA ICopyProgress::GetStopReason() const {
  // The copy is made under the lock, so a concurrent RequestStop cannot change the text while it
  // is read.
  std::lock_guard<std::mutex> lock(m_reasonMutex);
  return m_sStopReason;
}

}  // namespace ts
