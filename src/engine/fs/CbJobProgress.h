#pragma once

// CbJobProgress: the job's progress interface on ICopyProgress (log lines, progress and
// the job's continue test), and CbDummyJobProgress, the process-wide sink used wherever
// no real one is at hand: it traces what it receives and never asks to stop, but its
// cbContinue does see a stop requested on it.

#include <cstdint>

#include "engine/base/ICopyProgress.h"
#include "engine/base/TsAutoCriticalSection.h"

namespace ts {

constexpr int kTsOpConflictRename = 4;

class CbJobProgress : public ICopyProgress {
 public:
  bool cbCopyProgress(bool bUpload, int64_t nBytes, VelTErr& eErr, CVelString& sErr) override;
  // The sides' lines are dropped here, so none is wanted: a class that keeps them (its own
  // cbFsLog) says which it wants too.
  void cbFsLog(int nLevel, const CVelString& sMessage) override;
  bool cbQuery(int nLevel) override;
  virtual void cbLogWLR(int nLevel, const CVelString& sMessage);
  virtual void cbLogWG(int nLevel, const CVelString& sMessage);
  virtual void cbProgress(int nPercent, const CVelString& sText);
  // The opposite of cbShouldStop.
  virtual bool cbContinue();
  // Between analysis and sync when a run does both; false declines the sync.
  virtual bool cbAnalyzeDone(bool bOk);
  // An item operation of the sync (nAction the effective action, nOp 1 copy to an absent
  // item, 2 copy over a live one, 3 deletion, kTsOpConflictRename a conflict's losing file
  // renamed beside its name, 5 move or letter-case rename, 6 time copy);
  // false from the start refuses the item. The base answers true and ignores the rest.
  virtual bool cbItemStart(uint32_t nAction, int nOp, const CVelString& sPath, VelTErr& eErr, CVelString& sErr);
  // How far the transfer of one item (its path relative to the job's root) has come.
  virtual void cbItemProgress(const CVelString& sPath, int64_t nSize, int64_t nDone);
  virtual void cbItemFinish(uint32_t nAction, int nOp, const CVelString& sPath, bool bOk, VelTErr eKind,
                            const CVelString& sReason);
  // The speed limits the host wants now, in KB per second (0: none); false when it sets
  // none and the job's options hold. Asked while data moves, from any thread of a run.
  virtual bool cbSpeedLimits(int& nDownloadKBps, int& nUploadKBps);
};

class CbDummyJobProgress : public CbJobProgress {
 public:
  bool cbCopyProgress(bool bUpload, int64_t nBytes, VelTErr& eErr, CVelString& sErr) override;
  void cbFsLog(int nLevel, const CVelString& sMessage) override;
  // Only while a trace hears them.
  bool cbQuery(int nLevel) override;
  void cbLogWLR(int nLevel, const CVelString& sMessage) override;
  void cbLogWG(int nLevel, const CVelString& sMessage) override;
  void cbProgress(int, const CVelString&) override {}
};

// The one dummy of the process.
CbDummyJobProgress& TsGetDummyJobProgress();

}  // namespace ts
