#pragma once

// The main pass's worker threads and the progress object every copy of a run reports to.
//
// Each worker keeps its own connection to both sides for the whole pass and takes items
// from the job thread: an idle worker first (the lowest numbered), else a busy one with
// room for items waiting behind its current one, so that no worker waits for the job
// thread between items; the job thread waits while every worker is full. Items come in
// runs (a folder's small files, see CExecItemRun) that one worker takes whole: it adds
// their names one after another, where workers sharing a folder would each wait for the
// folder's lock at every name. A worker that
// could not connect fails the item it is given; one whose item ended the job (a stop, a
// network failure) ends, drops what waited behind it, and the next hand-over to it fails
// the pass. Stopping runs no item twice. Folders are completed only after every worker
// has ended.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "engine/base/ICopyProgress.h"
#include "engine/exec/ExecFileOps.h"
#include "engine/io/TsAtomicWrite.h"

namespace ts {

// Forwards to the job's progress interface (under the run's progress lock), keeps the
// run's bandwidth limits with the bytes the sides report (the host may change them during
// the run), tells the job's progress interface how far the current item's transfer is,
// and reports the run's job-wide progress. A worker's object passes only the sides' log
// lines of levels 0 to 2 to the job log.
class CbExecProgress : public ICopyProgress {
 public:
  CbExecProgress(CSyncJob* pJob, CExecShared& shared, bool bWorker = false)
      : m_pJob(pJob), m_shared(shared), m_bWorker(bWorker) {}
  bool cbCopyProgress(bool bUpload, int64_t nBytesDone, VelTErr& eErr, CVelString& sErr) override;
  bool cbShouldStop(VelTErr& eErr, CVelString& sErr) override;
  void cbFsLog(int nLevel, const CVelString& sMessage) override;
  bool cbQuery(int nLevel) override;
  // The item whose data moves next; its byte counts start from 0.
  void StartItem(const CVelString& sRelPath, int64_t nSize);
  // bCopied: the item's data arrived whole; the job hears it at its full size even when
  // the transfer reported less (or nothing, for the smallest files).
  void EndItem(bool bCopied = false);
  // Bytes the current (or last) item has moved, each direction counted once.
  int64_t ItemBytes() const { return m_nItemBytes; }
  // The item ended (whatever its outcome): its nPlanned bytes count as done.
  void ItemDone(int64_t nPlanned);
  // Takes the host's current speed limits into the run's limiters.
  void RefreshLimits();

 private:
  // Under the run's progress lock.
  void ReportRun();

  CSyncJob* m_pJob;
  CExecShared& m_shared;
  bool m_bWorker;
  // What this object's transfers added to the run's bytes in flight.
  int64_t m_nInFlight = 0;
  CVelString m_sItem;
  int64_t m_nItemSize = 0;
  int64_t m_nItemBytes = 0;
  int64_t m_nItemReported = -1;
  // The last count reported per direction: the sides report running totals, and a
  // smaller one starts a new transfer.
  int64_t m_nLast[2] = {0, 0};
};

// Items handed to one worker together: files of one folder, up to kMaxItems of them or
// until they hold kMaxBytes (a larger file is a run of its own, so that big files are
// still copied side by side).
class CExecItemRun {
 public:
  static constexpr size_t kMaxItems = 128;
  static constexpr uint64_t kMaxBytes = 16u << 20;
  void Add(CPairNode* pNode, const CVelString& sRelPath, uint64_t nBytes) {
    m_items.emplace_back(pNode, sRelPath);
    m_nBytes += nBytes;
  }
  bool IsFull() const { return m_items.size() >= kMaxItems || m_nBytes >= kMaxBytes; }
  bool IsEmpty() const { return m_items.empty(); }
  void Clear() {
    m_items.clear();
    m_nBytes = 0;
  }
  const std::vector<std::pair<CPairNode*, CVelString>>& Items() const { return m_items; }

 private:
  std::vector<std::pair<CPairNode*, CVelString>> m_items;
  uint64_t m_nBytes = 0;
};

class CExecWorkers {
 public:
  // Starts nCount workers; each connects its sides on its own thread.
  CExecWorkers(const CExecRun& main, int nCount);
  ~CExecWorkers();
  CExecWorkers(const CExecWorkers&) = delete;
  CExecWorkers& operator=(const CExecWorkers&) = delete;

  // Hands the item to the lowest-numbered idle worker, waiting for one. False on a stop
  // and when the worker picked failed to connect (the item is marked failed) or has ended.
  bool Hand(CPairNode* pNode, const CVelString& sRelPath, VelTErr& eErr, CVelString& sErr);
  // Hands the run's items to one worker as Hand does one item (a worker that could not
  // connect fails the first); the run is empty after.
  bool Hand(CExecItemRun& items, VelTErr& eErr, CVelString& sErr);
  // Lets every worker finish its item and waits for all; false with the first failed
  // worker's error (in worker order).
  bool StopAll(VelTErr& eErr, CVelString& sErr);
  // Gives batch what the workers wrote and have not made durable (after StopAll).
  void HandOverSyncs(TsFolderSyncBatch& batch);
  int Count() const { return static_cast<int>(m_workers.size()); }

 private:
  enum class EState { kConnecting, kIdle, kBusy, kEnded };
  static constexpr size_t kWaitingPerWorker = 8;
  struct Worker {
    std::thread thread;
    std::unique_ptr<TsFileSys> fs[2];
    std::unique_ptr<CbExecProgress> progress;
    std::condition_variable work;  // an item or the stop for this worker: no other wakes
    EState state = EState::kConnecting;
    std::deque<std::pair<CPairNode*, CVelString>> queue;  // handed, not yet started
    bool bFailed = false;                                 // could not connect
    bool bOk = true;
    VelTErr eErr;
    CVelString sErr;
  };
  void Run(Worker& w);

  const CExecRun& m_main;
  std::mutex m_lock;
  std::condition_variable m_idle;  // a worker became idle or ended (only the job thread waits)
  bool m_bJobWaiting = false;      // the job thread waits on m_idle
  bool m_bStop = false;
  bool m_bJoined = false;
  std::vector<std::unique_ptr<Worker>> m_workers;
  // What ended workers wrote, for the job thread's batch.
  TsFolderSyncBatch::CUnsynced m_unsynced;
};

// Connects (again) a worker's own file system of a side the way the job's side is.
bool TsConnectWorkerFs(CSyncJob* pJob, int nSide, TsFileSys* pFs, ICopyProgress* pProgress, VelTErr& eErr,
                       CVelString& sErr);
// Makes and connects a worker's own file system of a side.
bool TsConnectWorkerSide(CSyncJob* pJob, int nSide, ICopyProgress* pProgress, std::unique_ptr<TsFileSys>& fs,
                         VelTErr& eErr, CVelString& sErr);

}  // namespace ts
