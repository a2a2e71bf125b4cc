#pragma once

// CGProgress: the job interface's progress adapter. It turns the job's reports into the
// host's callbacks (UTF-8 texts, one percentage for the whole run that never falls:
// analysis 0-50, sync 50-100), carries the host's stop request and speed limits into
// the job, and reports item operations only in the sync phase. While the job ignores
// stops (unlocking, saving states) the stop request waits.

#include <atomic>

#include "engine/api/SyncApi.h"

namespace ts {

class CGProgress : public CbJobProgress {
 public:
  CGProgress(int nDownloadLimit, int nUploadLimit);

  void cbJobStarted();
  void cbJobFinished();
  void UpdateSpeedLimits();
  // The top-level items copied either way, each "path\n" as named on its source side.
  void CreateListOfChanges(CVelString& sList, int& nCount);

  bool cbShouldStop(VelTErr& eErr, CVelString& sErr) override;
  void cbLogWLR(int nLevel, const CVelString& sText) override;
  void cbLogWG(int nLevel, const CVelString& sText) override;
  void cbProgress(int nPercent, const CVelString& sText) override;
  bool cbAnalyzeDone(bool bOk) override;
  bool cbItemStart(uint32_t nAction, int nOp, const CVelString& sPath, VelTErr& eErr, CVelString& sErr) override;
  void cbItemProgress(const CVelString& sPath, int64_t nSize, int64_t nDone) override;
  void cbItemFinish(uint32_t nAction, int nOp, const CVelString& sPath, bool bOk, VelTErr eKind,
                    const CVelString& sReason) override;
  int cbSpeedLimit(bool bUpload) override { return bUpload ? m_nUploadLimit : m_nDownloadLimit; }

  SL_Callbacks m_callbacks{};
  CSyncJobFromList* m_pJob = nullptr;
  std::atomic<bool> m_bShouldStop{false};
  std::atomic<bool> m_bSyncPhase{false};
  std::atomic<unsigned> m_nHighestPercent{0};
  std::atomic<int> m_nDownloadLimit;
  std::atomic<int> m_nUploadLimit;
};

}  // namespace ts
