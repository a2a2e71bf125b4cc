#pragma once

// One run of a job on the job thread: connect, analyse, decide whether to synchronise,
// hand the decided tree to the execution passes, unlock and finish.

#include "engine/synclib/SyncJob.h"

namespace ts {

bool TsRunWorker(CSyncJob* pJob, const CFileFilter* pExtraFilter, VelTErr& eErr, CVelString& sErr);
bool ConnectFolders(CSyncJob* pJob, bool bQuick, int* pnSide, VelTErr& eErr, CVelString& sErr);
bool DoAnalyze(CSyncJob* pJob, VelTErr& eErr, CVelString& sErr);
bool TsDoAnalyzeActual(CSyncJob* pJob, const CFileFilter* pExtraFilter, bool bForSync, bool bFull, bool bCheckLocks,
                       CVelString& sSummary, VelTErr& eErr, CVelString& sErr);
bool DoSync(CSyncJob* pJob, CVelString& sSummary, VelTErr& eErr, CVelString& sErr);
// Removes the run's locks: a sync that ran and ended cleanly turns them into in-sync
// stamps; any other run deletes them.
void UnlockFolders(CSyncJob* pJob);
void TsDoTransactionPost(CSyncJob* pJob, bool bRunSync, bool bResult, const CVelString& sErrFinal);

CStateTime TsNewGenerationTag();
// The right tag is at least 3 seconds after the left one.
CStateTime TsRightGenerationTag(CStateTime left, CStateTime now);
// Whether an automatic analysis may go straight on: false with the reason in sErr.
bool TsAutoSyncAllowed(CSyncJob* pJob, CVelString& sErr);
int64_t TsRoundUpToBlock(int64_t nSize, int64_t nBlock);
void CalcRequiredSpace(CSyncJob* pJob);
// Counts the tree below pNode into the job's view counts and folder records (nView
// chooses the items the folder records hold).
void TsRefreshStats(CPairNode* pNode, CSyncJob* pJob, int nView = 1);
CVelString TsElapsedText(int64_t nSeconds);
// "YYYY-MMDD-hhmmss-<computer>-<job><suffix>.log" in local time.
CVelString TsMakeJobLogName(CTime t, const CVelString& sComputer, const CVelString& sJob, const CVelString& sSuffix);
CVelString TsSpeedText(uint64_t nFiles, int64_t nSeconds);

}  // namespace ts
