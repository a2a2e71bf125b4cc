#pragma once

// CbJobProgress: the job's progress interface on ICopyProgress (log lines, progress and
// the job's continue test), and CbDummyJobProgress, the process-wide sink used wherever
// no real one is at hand: it traces what it receives and never asks to stop, but its
// cbContinue does see a stop requested on it.

#include <cstdint>

#include "engine/base/ICopyProgress.h"
#include "engine/base/TsAutoCriticalSection.h"

namespace ts {

class CbJobProgress : public ICopyProgress {
 public:
  bool cbCopyProgress(bool bUpload, int64_t nBytes, VelTErr& eErr, CVelString& sErr) override;
  void cbFsLog(int nLevel, const CVelString& sMessage) override;
  virtual void cbLogWLR(int nLevel, const CVelString& sMessage);
  virtual void cbLogWG(int nLevel, const CVelString& sMessage);
  virtual void cbProgress(int nPercent, const CVelString& sText);
  // How far the transfer of one item (its path relative to the job's root) has come.
  virtual void cbItemProgress(const CVelString& /*sRelPath*/, int64_t /*nSize*/, int64_t /*nDone*/) {}
  // The opposite of cbShouldStop.
  virtual bool cbContinue();

 protected:
  TsAutoCriticalSection m_cs;
};

class CbDummyJobProgress : public CbJobProgress {
 public:
  bool cbCopyProgress(bool bUpload, int64_t nBytes, VelTErr& eErr, CVelString& sErr) override;
  void cbFsLog(int nLevel, const CVelString& sMessage) override;
  void cbLogWLR(int nLevel, const CVelString& sMessage) override;
  void cbLogWG(int nLevel, const CVelString& sMessage) override;
  void cbProgress(int, const CVelString&) override {}
};

// The one dummy of the process.
CbDummyJobProgress& TsGetDummyJobProgress();

}  // namespace ts
