#pragma once

// Progress and stop interface of long engine operations. Any thread may RequestStop; the
// operation sees it at its next cbShouldStop (kind VelTErr_Stopped, "stopped by " and the
// reason). While stops are ignored (the job is finishing up) requests wait until
// SetIgnoreStop(false).

#include <atomic>
#include <cstdint>
#include <mutex>

#include "engine/base/CVelString.h"
#include "engine/base/VelTErr.h"

namespace ts {

class ICopyProgress {
 public:
  ICopyProgress() = default;
  virtual ~ICopyProgress() = default;
  ICopyProgress(const ICopyProgress&) = delete;
  ICopyProgress& operator=(const ICopyProgress&) = delete;

  // False makes the caller abort, with the error filled in. A count of -1 only polls.
  virtual bool cbCopyProgress(bool bUpload, int64_t nBytesDone, VelTErr& eErr, CVelString& sErr) = 0;
  virtual bool cbShouldStop(VelTErr& eErr, CVelString& sErr);
  virtual void ClearStop();
  // The reason is kept narrowed (units above 255 become '?').
  virtual void RequestStop(const CVelString& sReason);
  virtual void SetIgnoreStop(bool bIgnore);
  virtual bool cbIsIgnoringStop();
  virtual void cbFsLog(int nLevel, const CVelString& sMessage) = 0;
  // Whether lines of a log level are wanted; true unless a derived class says otherwise.
  virtual bool cbQuery(int nArg);
  virtual void cbNotify(int nArg);
  bool cbIsLogEnabled(int nLevel) { return cbQuery(nLevel); }
  friend bool ProgressCombo(ICopyProgress* pProgress, bool bUpload, int64_t nValue, VelTErr& eErr, CVelString& sErr);

  bool IsStopRequested() const { return m_bStop.load(std::memory_order_acquire); }

  // The combined-range mapping that ProgressCombo applies (total 0 switches it off).
  int64_t GetComboTotal() const { return m_nTotal; }
  int64_t GetComboSpan() const { return m_nSpan; }
  void SetComboTotal(int64_t n) { m_nTotal = n; }
  void SetComboOffset(int64_t n) { m_nOffset = n; }
  void SetCombo(int64_t nTotal, int64_t nOffset, int64_t nSpan, int64_t nBase) {
    m_nTotal = nTotal;
    m_nOffset = nOffset;
    m_nSpan = nSpan;
    m_nBase = nBase;
  }
  CVelStringA GetStopReason() const;

 protected:
  // Fields a derived progress mapping uses; not touched by the base class.
  int64_t m_nTotal = 0;
  int64_t m_nOffset = 0;
  int64_t m_nSpan = 0;
  int64_t m_nBase = 0;

  std::atomic<bool> m_bStop{false};
  std::atomic<bool> m_bIgnoreStop{false};

 private:
  mutable std::mutex m_reasonMutex;
  CVelStringA m_sStopReason;  // guarded by m_reasonMutex
};

}  // namespace ts
