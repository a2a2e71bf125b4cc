#pragma once

// The sync job: its options, its two sides' file systems, the pair tree, the progress
// interface and the services every analysis step uses (stop checks, progress scaling,
// job-log lines, the stored state and result).
//
// The pre- and post-action options are stored and described only: the engine never runs
// them.

#include <array>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/fs/CbJobProgress.h"
#include "engine/fs/TsConnectInfo.h"
#include "engine/fs/TsFileInfo.h"
#include "engine/fs/TsFileSys.h"
#include "engine/synclib/FileFilter.h"
#include "engine/synclib/PairTree.h"
#include "engine/synclib/RecycledDb.h"
#include "engine/synclib/Statistics.h"

namespace ts {

struct CJobOptions {
  CVelString m_sName;
  std::array<TsConnectInfo, 2> m_Dir;
  int m_eJobDirection = 0;  // 0 two-way, 1 left to right, 2 right to left
  bool m_bPropagateDels = true;
  bool m_bReadOnlySrc = false;
  bool m_bNoTsDataFolder = false;
  int m_nNoTsDataFolderSide = 1;
  bool m_bMoveMode_DeleteSourceAfterCopy = false;
  bool m_bMoveMode_DeleteEmptyFolders = false;
  bool m_bVerifiedMode_1way = false;
  bool m_bConflictOnDiffItemsNoCommonHistory = false;
  bool m_bCompareMD5crc = false;
  bool m_bSavePrevVersion = true;
  bool m_bCleanupPrevVersion = true;
  int m_nSaveDays_PrevVersion = 30;
  bool m_bSavePastVersions = false;
  bool m_bNoSavePrevVersionsLocal = false;
  bool m_bCleanupPastVersions = false;
  int m_nSaveDays_PastVersions = 30;
  bool m_bCleanupOldGenerations = true;
  int m_nSaveMonths_OldGens = 24;
  bool m_bEstimateRequiredSpace = true;
  bool m_bReconnect = true;
  int m_nReconnectTries = 3;
  int m_nSpeedLimit = 0;
  int m_nUpSpeedLimit = 0;
  int m_eShowBalloon = 1;
  bool m_bUseTmpDestFile = true;
  bool m_bCopyACL = false;
  bool m_bCopyCreateTime = false;
  bool m_bSameBeforeSyncAsInAnalyze = false;
  bool m_bCopyLocked = true;
  bool m_bFastPreAnalyze = false;
  bool m_bFastStop = false;
  bool m_bDetectMovesAndRenames = true;
  bool m_bDetectFolderMoves = true;
  bool m_bSetSyncWorkerThreads = false;
  int m_nSyncWorkerThreads = 0;
  int m_eFolderLinks = 1;  // 1 copy as is, 2 drill down, else ignore
  int m_eFileLinks = 1;
  int m_atOnFileChange = 0;
  int m_nOnFileChangeDelay = 0;
  int m_atOnStart = 0;
  int m_nAutoStartDelay = 0;
  int m_atOnTimer = 0;
  int m_iEvery[2] = {2, 0};
  int m_atOnFolderConnect = 0;
  int m_atOnLogout = 0;
  int m_atByQuillary = 0;
  int m_eAutoResolveConflicts = 0;
  bool m_bRenamesLosingFile = false;
  CVelString m_sConflictCopyName{u" (Conflicted copy from %COMPUTERNAME% on %YYYY%-%MM%-%DD%)"};
  int m_iLimitChanges = 30;
  bool m_bWaitForLocks = true;
  int m_nWaitForLocksMinutes = 0;
  bool m_bAutoClear = false;
  CVelString m_sPreAnalyzeProgram;
  CVelString m_sPostAnalyzeEmailOrProgram;
  CVelString m_sPostSyncEmailOrProgram;
  bool m_bExcludeEmptyFolders = false;
  bool m_bExcludeHidden = false;
  bool m_bExcludeSystem = false;
  CFileFilter m_Filter;

  bool IsOneWayDirection() const { return m_eJobDirection == 1 || m_eJobDirection == 2; }
};

enum EJobState {
  state_not_analyzed = 0,
  state_analyze_running = 3,
  state_analyze_done = 4,
  state_sync_running = 5,
  state_sync_done = 6
};
enum EJobResult {
  result_null = 0,
  result_ok = 1,
  result_problems = 2,
  result_no_start = 3,
  result_failed = 4,
  result_stopped = 5,
  result_pause = 6
};

class CSyncJob {
 public:
  CSyncJob();
  virtual ~CSyncJob();
  CSyncJob(const CSyncJob&) = delete;
  CSyncJob& operator=(const CSyncJob&) = delete;

  virtual void ReleaseJob();
  // For a process that ends with the job: its tree is left to the end of the process
  // rather than taken apart (see FSTree::KeepToProcessEnd).
  void KeepTreeToProcessEnd() {
    m_tree.KeepToProcessEnd();
    m_tree.InitRoot();
  }
  virtual void SetName(const CVelString& sName);
  virtual bool ResetTree();
  // The analysis hooks of a job that watches its sides. IncrementalAnalyzeItems brings
  // the side's monitor changes into the tree of the previous analysis (see
  // SideCompare.h); a plain job has none to bring and fails. FullAnalyzePre runs before a
  // side is scanned in full (a watching job drops the side's changes then).
  virtual bool IncrementalAnalyzeItems(int nSide, CPairNode* pTree, VelTErr& eErr, CVelString& sErr);
  virtual bool FullAnalyzePre(int nSide, VelTErr& eErr, CVelString& sErr);

  CJobOptions& Opt() { return m_opt; }
  const CJobOptions& Opt() const { return m_opt; }

  void DisconnectFolders();
  bool SetProgress(CbJobProgress* pProgress);
  CbJobProgress* GetProgress() const { return m_pProgress; }
  CSyncPairsAndActions& GetTreeRead();
  CSyncPairsAndActions& GetTreeWrite();
  bool IsAnalyzeRunning() const { return m_state == state_analyze_running; }
  bool IsSyncRunning() const { return m_state == state_sync_running; }
  CVelString GetDir(int nSide) const;
  bool SetRoot(int nSide, const TsConnectInfo& conn);
  bool ApplyDirOption(int nSide, const CVelString& sUrl);
  bool IsReadOnlySide(int nSide) const;
  TsFileSys* GetFs(int nSide) const { return m_fs[nSide].get(); }
  std::unique_ptr<TsFileSys>& FsSlot(int nSide) { return m_fs[nSide]; }

  // True means stop, with the error the progress interface gives.
  bool CallShouldStop(VelTErr& eErr, CVelString& sErr);
  // False means stop.
  bool ShouldStopPause(VelTErr& eErr, CVelString& sErr);
  // Sleeps whole seconds on the engine's second clock, asking after each; false on stop.
  bool SleepChecked(int nSeconds, VelTErr& eErr, CVelString& sErr);

  void SetProgressStep(int nFrom, int nTo);
  int ScalePercent(int nPercent) const;
  void ReportProgress(int nPercent, const CVelString& sText);
  // With bThrottle, an unchanged overall value is reported at most once a second of
  // wall time (a monotonic clock, not processor time).
  void AnalyzeProgress(int nPercent, const CVelString& sText, bool bThrottle);

  void fwLog(int nLevel, int nMsgId, const CVelString& sText);
  void LogWG(int nLevel, const CVelString& sText);
  void LogWLR(int nLevel, const CVelString& sText);

  // Asserts that a change from the current state and result keeps the rules
  // (TsBrokenStateRule); changes nothing.
  void CheckStateChange(int nState, int nResult) const;
  // Checks the transition and stores the pair; a transition outside the rules asserts.
  void StoreState(int nState, int nResult);
  int GetStoredState() const { return m_nStoredState; }
  int GetStoredResult() const { return m_nStoredResult; }
  // What the host announces at the end of a run.
  void AnnounceState() {
    m_state = m_nStoredState;
    m_result = m_nStoredResult;
  }

  // A run reports its overall progress as a high-water mark: it never falls.
  void ResetProgressMark() { m_nHighWater = 0; }

  // The options' filter plus the run's extra filter.
  CFileFilter& EffectiveFilter() { return m_effFilter; }

  // Refreshes each side's volume text (status, free and total space, the required space
  // when estimated); with bSetQuantum also the free-space quantum of the execution.
  void UpdateFreeSpaceInfo(bool bSetQuantum);
  int64_t m_nFreeQuantum = 0;

  CVelString DescribeOptions(bool bFull) const;
  CVelString DescribeExclusions() const;

  // The state file last read for each folder (relative path, exact case) and side.
  std::map<CVelString, TsFileInfo>& StateFileInfo(int nSide) { return m_stateFileInfo[nSide]; }
  CVelString m_sMirrorStateFolder[2];
  // Each side's recycled-files database as loaded before the sync (TsLoadRecycledDB).
  CRecycledMap& RecycledMap(int nSide) { return m_recycled[nSide]; }
  // Side read-only flags computed at connection (guarded by m_cs).
  TsAutoCriticalSection m_cs;

  int m_state = state_not_analyzed;
  int m_result = result_null;
  int m_nAutoStartKind = 0;
  CVelString m_sAutoStartText;
  bool m_bHaveChanges = false;
  bool m_bReqSpaceInfoValid = false;
  bool m_bStoppedByLocks = false;
  // Per side: its file system moves a folder as a whole (refreshed by the rename pass).
  bool m_bFsMovesFolders[2] = {false, false};
  // A file edited or added on one side (m_nSide) in a folder the other side moved: the
  // change waits at the file's new place (m_pArrived, made for an added file) for the
  // folder's move, and the rename pass makes it part of that move or puts both items
  // back as they were decided.
  struct CEditInMovedFolder {
    CPairNode* m_pEdited;
    CPairNode* m_pArrived;
    int m_nSide;
    bool m_bAdded;
    // As decided before: the arrival's state and history on the edited side, and both
    // items' actions.
    CFileState m_arrivedState;
    CGenList m_arrivedGens;
    uint32_t m_nArrivedAction, m_nEditedAction;
    uint8_t m_bArrivedNewGen[2], m_bEditedNewGen[2];
    uint8_t m_bArrivedChanged;
    CVelString m_sArrivedReason, m_sEditedReason;
    // The records a place made for an added file held before (a file gone from both sides).
    std::shared_ptr<const CSyncPairAndAction> m_pArrivedWas = nullptr;
  };
  std::vector<CEditInMovedFolder> m_editsInMovedFolders;
  bool m_bConnected = false;
  // The run holds folder locks; unlocking is due.
  bool m_bLocked = false;
  struct CLockEntry {
    CVelString m_sLockPath;
    int m_nSide;
    CVelString m_sLockText;  // the text written, released when unlocked
  };
  std::vector<CLockEntry> m_lock_list;
  // Made together when the identity is empty: every lock of one run carries the same text.
  CVelString m_sLockIdentity;
  CVelString m_sLockText;
  CVelString m_sVolumeText[2];
  // Scan progress and counters (reset by the caller before a full scan).
  int m_nScanFolders = 0;
  int m_nScanExpected = 0;
  std::chrono::steady_clock::time_point m_scanWatch;
  int m_nInclFolders = 0, m_nInclFiles = 0, m_nExclFolders = 0, m_nExclFiles = 0;
  // What the next run does.
  bool bDoAnalyze = true;
  bool bDoSync = false;
  // The next run analyses only the changed items its hooks apply, on the tree the last
  // run left (a watched job); cleared by any failure of the analysis.
  bool m_bIncrementalNext = false;
  // The sync takes over folders other jobs have locked (never unless a host asks).
  bool m_bOverrideLocks = false;
  bool bUpdateFreeSpace = false;
  bool m_bReceivesNothing[2] = {false, false};
  // The side's "_tsdata_" at its root has been found or made since the side connected.
  bool m_bStateFolderReady[2] = {false, false};
  CStateTime m_newGenTag[2];
  // When the analysis began to look at the sides (nanoseconds since 1970 of the clock
  // file times come from): a file whose time lies near it may be saved over unseen in
  // that tick.
  int64_t m_nLookStartNs = 0;
  // A stored digest the analysis found no longer needed: the state is written again even
  // where nothing changed, or each run after would read those files once more.
  bool m_bStoredDigestsDropped = false;
  // Items per view mode (see Statistics.h) and each folder's record, from the last
  // TsRefreshStats.
  CViewCounts m_stats{};
  CTreeStats m_folderStats;
  // Sync counters: items synced OK, changes OK, sync errors, unresolved conflicts.
  int m_nSyncOk = 0, m_nChangesOk = 0, m_nSyncErr = 0, m_nSyncConflicts = 0;
  bool m_bSyncRan = false;
  // Per side: required peak, running net change, total and available bytes.
  struct CSpaceInfo {
    int64_t nPeak = 0, nRunning = 0;
    int64_t nTotal = INT64_MAX, nAvailable = INT64_MAX;
  } m_space[2];
  // The execution passes that carry out the decided tree (set by the execution layer).
  using ExecutePasses = bool (*)(CSyncJob* pJob, VelTErr& eErr, CVelString& sErr);
  ExecutePasses m_pfnExecute = nullptr;

 private:
  CJobOptions m_opt;
  std::unique_ptr<TsFileSys> m_fs[2];
  CSyncPairsAndActions m_tree;
  CFileFilter m_effFilter;
  CbJobProgress* m_pProgress;
  std::map<CVelString, TsFileInfo> m_stateFileInfo[2];
  CRecycledMap m_recycled[2];
  int m_nStoredState = state_not_analyzed;
  int m_nStoredResult = result_null;
  int m_nStepFrom = 0, m_nStepTo = 100;
  int m_nLastPercent = -1;
  std::chrono::steady_clock::time_point m_lastReport;
  int m_nHighWater = 0;
  // Job-log lines come from the job thread and the execution's workers.
  std::recursive_mutex m_logLock;
  int m_nLastLogId = -1;
  CVelString m_sLastLog;
};

// "<mirror root>/_tsdata_mirrors_/<name>" (old layout "Mirrors"); the name is the URL
// flattened to one component, long names cut to their last 200 characters plus a sum.
bool TsGetMirrorStateFolderPath(bool bRootOnly, const CVelString& sUrl, bool bOldLayout, CVelString& sFolder,
                                VelTErr& eErr, CVelString& sErr);

}  // namespace ts
