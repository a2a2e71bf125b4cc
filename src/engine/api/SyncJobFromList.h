#pragma once

// CSyncJobFromList: the job class of the entry points. Beyond CSyncJob it announces its
// state and name changes to its listeners and, when a host keeps it alive and watches its
// sides, holds one change monitor per side (CFileSysMonitor), the changes they collected
// (accumulated) and those the next incremental analysis applies to the tree (to analyse).
//
// Changes are dropped when a part of their path is "_tsdata_" or ends in "._tstmp" (any
// case) or when the job filter excludes them. An Overflow or Unknown change, or one of a
// kind outside the list, makes the next analysis a full one.

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

#include "engine/api/EngineGlobals.h"
#include "engine/base/VelThread.h"
#include "engine/synclib/SyncJob.h"

namespace ts {

class CSyncJobFromList;

// Watches one side: connects its own file system to the side, starts the driver's change
// notices and polls them into the job's accumulated table (every turn for a local side,
// every 10th turn elsewhere) until the job's stop-monitors flag is set, a poll fails or
// the side cannot be watched. The job is told of every end.
class CFileSysMonitor : public VelThreadImpl<CFileSysMonitor> {
 public:
  ~CFileSysMonitor() override { StopAndWait(); }
  int Run();
  void MonitorLoop();

  TsConnectInfo m_conn;
  std::unique_ptr<TsFileSys> m_pFS;  // only while the loop runs; set and reset under m_csFs
  std::mutex m_csFs;
  CSyncJobFromList* m_pJob = nullptr;
  int m_nSide = -1;
  std::atomic<bool> m_bNotMonitoring{false};
  std::atomic<bool> m_bBusy{false};
  std::atomic<bool> m_bWatching{false};
  std::atomic<bool> m_bDisconnectSignalled{false};
  CVelString m_sEndReason;  // why the loop ended (read after the thread is joined)
};

class CSyncJobFromList : public CSyncJob {
 public:
  using ChangeTable = std::map<CVelString, TsFileChange>;

  CSyncJobFromList();
  ~CSyncJobFromList() override;

  void ReleaseJob() override;
  void SetName(const CVelString& sName) override;
  bool ResetTree() override;
  bool IncrementalAnalyzeItems(int nSide, CPairNode* pTree, VelTErr& eErr, CVelString& sErr) override;
  bool FullAnalyzePre(int nSide, VelTErr& eErr, CVelString& sErr) override;

  // Announces a new state and result pair to the listeners (an unchanged pair is not); a
  // change outside the state rules asserts.
  void AnnounceStateGui(int nState, int nResult);
  // Also hands the progress interface to the monitors' file systems.
  bool SetProgress(CbJobProgress* pProgress);

  void EmptyChangedAccumulated(int nSide);
  void EmptyChangedToAnalyze(int nSide);

  // One poll of a side's monitor file system: filtered changes enter the accumulated
  // table (a later change of a path replaces the earlier one). False with the driver's
  // error when the poll failed.
  bool AddToChangedItems(int nSide, TsFileSys* pFs, int& nAdded, VelTErr& eErr, CVelString& sErr);
  // Whether the job would drop a change of this path.
  bool IsIgnoredChange(const CVelString& sRelPath, CVelString& sWhy) const;
  // The item at sPath of one side scanned again into the tree (a folder with its content);
  // an item no longer there is marked deleted with everything below it.

  // Starts a monitor on each side whose driver can watch; false when no side can.
  bool StartMonitors(CVelString& sErr);
  // Sets stop monitors, ends any held poll and waits for both threads.
  void WaitMonitorToFinish();
  bool IsSideMonitored(int nSide) const { return m_FSmonitors[nSide].m_bWatching; }
  // Waits until no monitor is still starting (or the stop flag is set); true when at least
  // one side is watched.
  bool WaitMonitorsStarted(const std::atomic<bool>& bStop);
  // Accumulated changes and the monotonic time of the last one.
  int AccumulatedCount(std::chrono::steady_clock::time_point* pLast = nullptr);
  // Moves the accumulated changes into the tables to analyse; an Overflow, Unknown or
  // unlisted kind sets full analysis instead. Answers whether the next run may be an
  // incremental one.
  bool TakeChangesToAnalyze();
  // Wakes waiters in WaitForChange (a change arrived, a monitor ended or a stop).
  void NotifyChange();
  // Waits until a change arrives, nMs pass or bStop is set.
  void WaitForChange(int nMs, const std::atomic<bool>& bStop);
  // Resets what the last run decided and did on every item, so that a run on the kept tree
  // decides afresh.
  void ResetDecisions();
  // Takes the collected changes for the next TsRunWorker: an incremental run on the kept
  // tree when they name their items, else (or with bForceFull) a full one. Answers
  // whether it will be incremental.
  bool PrepareNextRun(bool bForceFull);
  // Monitor threads leave their job-log lines here; the job thread writes them out (at
  // the next run's preparation and when the monitors are stopped).
  void MonitorLog(const CVelString& sLine);
  void FlushMonitorLog();

  VelSignal<ISyncJobListener> m_listeners;
  CFileSysMonitor m_FSmonitors[2];
  std::mutex m_csChanges[2];
  ChangeTable m_changesAccumulated[2];
  int m_nChangesFileMonAccd[2] = {0, 0};
  ChangeTable m_changesToAnalyze[2];
  std::atomic<bool> m_bMonitoringActive{false};
  std::atomic<bool> m_bFullAnalysis{true};
  std::atomic<bool> m_bStopMonitors{false};
  int m_nAnnouncedState = -1, m_nAnnouncedResult = -1;

 private:
  std::mutex m_csMonitorLog;
  std::vector<CVelString> m_monitorLog;
  std::mutex m_csWake;
  std::condition_variable m_wake;
  std::chrono::steady_clock::time_point m_lastChange[2];
  uint64_t m_nWakeCount = 0;
};

// "t=<kind> path=<path>".
CVelString TsFileChangeToStr(const TsFileChange& c);

}  // namespace ts
