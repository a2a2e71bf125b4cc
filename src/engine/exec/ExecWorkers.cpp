#include "engine/exec/ExecWorkers.h"

#include <algorithm>
#include <chrono>

#include "engine/base/VelTrace.h"
#include "engine/exec/ExecPasses.h"
#include "engine/fs/TsConnectInfo.h"
#include "engine/fs/TsFileSysLib.h"
#include "engine/io/TsAtomicWrite.h"
#include "engine/io/TsPath.h"

namespace ts {

bool CbExecProgress::cbShouldStop(VelTErr& eErr, CVelString& sErr) {
  if (m_bIgnoreStop.load(std::memory_order_acquire)) return false;
  if (ICopyProgress::cbShouldStop(eErr, sErr)) return true;
  CbJobProgress* pJobProgress = m_pJob->GetProgress();
  return pJobProgress && pJobProgress->cbShouldStop(eErr, sErr);
}

void CbExecProgress::cbFsLog(int nLevel, const CVelString& sMessage) {
  // A worker's sides talk in parallel; only what the job log keeps at its normal levels.
  if (m_bWorker && nLevel > 2) return;
  m_pJob->fwLog(nLevel, -1, sMessage + u"\n");
}

bool CbExecProgress::cbQuery(int nLevel) { return !m_bWorker || nLevel <= 2; }

void CbExecProgress::RefreshLimits() {
  CbJobProgress* pJobProgress = m_pJob->GetProgress();
  int nDown = 0, nUp = 0;
  if (!pJobProgress || !pJobProgress->cbSpeedLimits(nDown, nUp)) return;
  m_shared.limiter[0].SetLimit(static_cast<int64_t>(nDown) * 1024);
  m_shared.limiter[1].SetLimit(static_cast<int64_t>(nUp) * 1024);
}

void CbExecProgress::ReportRun() {
  int nPercent = 0;
  CVelString sRun;
  if (!m_shared.runProgress.Update(m_shared.clock(), nPercent, sRun)) return;
  // The job thread's own transfer is shown with its share when it lasts a second or more.
  CVelString sText;
  if (!m_bWorker && !m_shared.bWorkersRunning && m_nItemSize > 0 && !m_sItem.IsEmpty()) {
    sText = m_sItem;
    const int64_t nItemPercent = std::min<int64_t>(m_nItemBytes * 100 / m_nItemSize, 100);
    const int64_t nAverage = m_shared.runProgress.AverageSpeed();
    if (nItemPercent > 0 && nAverage > 0 && m_nItemSize >= nAverage)
      sText.AppendFormat(u" %02d%%", static_cast<int>(nItemPercent));
  }
  m_pJob->ReportProgress(m_pJob->ScalePercent(nPercent), sText + sRun);
}

void CbExecProgress::ItemDone(int64_t nPlanned) {
  // m_nInFlight is this thread's own; most items of a large tree have nothing to add.
  if (nPlanned <= 0 && m_nInFlight == 0) return;
  std::lock_guard<std::mutex> lock(m_shared.progressLock);
  m_shared.runProgress.AddInFlight(-m_nInFlight);
  m_nInFlight = 0;
  m_shared.runProgress.AddCompleted(nPlanned);
  ReportRun();
}

void CbExecProgress::StartItem(const CVelString& sRelPath, int64_t nSize) {
  m_sItem = sRelPath;
  m_nItemSize = nSize;
  m_nItemBytes = 0;
  m_nItemReported = -1;
  m_nLast[0] = m_nLast[1] = 0;
}

void CbExecProgress::EndItem(bool bCopied) {
  CbJobProgress* pJobProgress = m_pJob->GetProgress();
  if (bCopied && pJobProgress && !m_sItem.IsEmpty() && m_nItemReported < m_nItemSize) {
    std::lock_guard<std::mutex> lock(m_shared.progressLock);
    pJobProgress->cbItemProgress(m_sItem, m_nItemSize, m_nItemSize);
  }
  m_sItem.Empty();
}

bool CbExecProgress::cbCopyProgress(bool bUpload, int64_t nBytesDone, VelTErr& eErr, CVelString& sErr) {
  if (cbShouldStop(eErr, sErr)) return false;
  if (nBytesDone < 0) return true;
  const int nDir = bUpload ? 1 : 0;
  const int64_t nDelta = nBytesDone >= m_nLast[nDir] ? nBytesDone - m_nLast[nDir] : nBytesDone;
  m_nLast[nDir] = nBytesDone;
  // Both ends of one copy report the same running total: the larger direction counts.
  if (m_nLast[nDir] > m_nItemBytes) m_nItemBytes = m_nLast[nDir];
  CbJobProgress* pJobProgress = m_pJob->GetProgress();
  if (pJobProgress) {
    std::lock_guard<std::mutex> lock(m_shared.progressLock);
    if (!m_bIgnoreStop.load(std::memory_order_acquire) &&
        !pJobProgress->cbCopyProgress(bUpload, nBytesDone, eErr, sErr))
      return false;
    if (!m_sItem.IsEmpty()) {
      m_nItemReported = nBytesDone < m_nItemSize ? nBytesDone : m_nItemSize;
      pJobProgress->cbItemProgress(m_sItem, m_nItemSize, m_nItemReported);
    }
    if (m_nItemBytes > m_nInFlight) {
      m_shared.runProgress.AddInFlight(m_nItemBytes - m_nInFlight);
      m_nInFlight = m_nItemBytes;
    }
    ReportRun();
  }
  RefreshLimits();
  if (nDelta > 0 && !m_shared.limiter[nDir].Account(nDelta, [this] {
        RefreshLimits();
        VelTErr e;
        CVelString s;
        return cbShouldStop(e, s);
      })) {
    if (!cbShouldStop(eErr, sErr)) {
      eErr = VelTErr_Stopped;
      sErr = u"stopped";
    }
    return false;
  }
  return true;
}

namespace {

CVelString WorkerSideUrl(CSyncJob* pJob, int nSide) {
  CVelString sUrl = pJob->GetDir(nSide);
  if (sUrl.Find(u'%') >= 0) {
    TsExpandPath(sUrl);
    sUrl = TsNormalizeFsUrl(sUrl);
  }
  return sUrl;
}

}  // namespace

bool TsConnectWorkerFs(CSyncJob* pJob, int nSide, TsFileSys* pFs, ICopyProgress* pProgress, VelTErr& eErr,
                       CVelString& sErr) {
  eErr = VelTErr_None;
  TsConnectInfo conn = pJob->Opt().m_Dir[nSide];
  conn.m_bLockedFiles = pJob->Opt().m_bCopyLocked;
  conn.m_bCopyACL = pJob->Opt().m_bCopyACL;
  conn.m_sUrl = WorkerSideUrl(pJob, nSide);
  if (!pFs->ConnectFS(conn, pProgress, eErr, sErr) || !pFs->SetRootDir(pFs->GetServerPath(CVelString()), eErr, sErr)) {
    if (eErr == VelTErr_None) eErr = VelTErr_General;
    return false;
  }
  return true;
}

bool TsConnectWorkerSide(CSyncJob* pJob, int nSide, ICopyProgress* pProgress, std::unique_ptr<TsFileSys>& fs,
                         VelTErr& eErr, CVelString& sErr) {
  const CVelString sUrl = WorkerSideUrl(pJob, nSide);
  fs = TsCreateFileSysForUrl(sUrl);
  if (!fs) {
    eErr = VelTErr_General;
    sErr = u"Do not have file system for " + sUrl;
    return false;
  }
  return TsConnectWorkerFs(pJob, nSide, fs.get(), pProgress, eErr, sErr);
}

CExecWorkers::CExecWorkers(const CExecRun& main, int nCount) : m_main(main) {
  for (int i = 0; i < nCount; ++i) {
    auto w = std::make_unique<Worker>();
    w->progress = std::make_unique<CbExecProgress>(main.pJob, main.shared, true);
    m_workers.push_back(std::move(w));
  }
  for (auto& w : m_workers) {
    Worker* p = w.get();
    p->thread = std::thread([this, p] { Run(*p); });
  }
}

CExecWorkers::~CExecWorkers() {
  VelTErr eErr;
  CVelString sErr;
  StopAll(eErr, sErr);
  // Never handed over: the copies still reach the disk.
  TsFolderSyncBatch leftover;
  HandOverSyncs(leftover);
}

void CExecWorkers::Run(Worker& w) {
  VelTErr eErr;
  CVelString sErr;
  bool ok = true;
  for (int nSide = 0; ok && nSide < 2; ++nSide)
    ok = TsConnectWorkerSide(m_main.pJob, nSide, w.progress.get(), w.fs[nSide], eErr, sErr);
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!ok) {
      VelTrace(u"CSyncWorkerThread::Run: TsConnectAndSetRoot err=%s\n", sErr.GetString());
      w.bFailed = true;
      w.bOk = false;
      w.eErr = eErr;
      w.sErr = sErr;
      w.state = EState::kEnded;
    } else {
      w.state = EState::kIdle;
    }
  }
  m_idle.notify_all();
  if (!ok) return;
  // The items handed in a row mostly lie in one folder: its descriptor serves them all.
  for (auto& fs : w.fs) fs->HoldFolders(true);
  CExecRun view(m_main, w.fs[0].get(), w.fs[1].get(), w.progress.get());
  TsFolderSyncBatch syncBatch;  // handed over when the thread ends, before the post pass
  for (;;) {
    CPairNode* pNode = nullptr;
    CVelString sPath;
    bool bWake = false;
    {
      std::unique_lock<std::mutex> lock(m_lock);
      w.work.wait(lock, [&] { return !w.queue.empty() || m_bStop; });
      // The item is taken off before it runs, so a stop never runs it again; items
      // handed before the end of the pass still run.
      if (w.queue.empty()) break;
      pNode = w.queue.front().first;
      sPath = w.queue.front().second;
      w.queue.pop_front();
      // The job thread, when it waits, is woken once half the queue is free: it then
      // hands several items in a row instead of one per wake-up (each costs both
      // threads a switch).
      bWake = m_bJobWaiting && w.queue.size() <= kWaitingPerWorker / 2;
    }
    if (bWake) m_idle.notify_one();
    eErr = VelTErr_None;
    sErr.Empty();
    ok = TsExecuteAction(view, pNode, sPath, eErr, sErr);
    {
      std::lock_guard<std::mutex> lock(m_lock);
      w.bOk = ok;
      if (!ok) {
        w.eErr = eErr;
        w.sErr = sErr;
      }
      w.state = !ok ? EState::kEnded : w.queue.empty() ? EState::kIdle : EState::kBusy;
      bWake = m_bJobWaiting && w.state != EState::kBusy;
    }
    if (bWake) m_idle.notify_one();
    if (!ok) break;
  }
  for (auto& fs : w.fs) fs->HoldFolders(false);
  // What this worker copied is made durable with the job thread's batch (HandOverSyncs),
  // before the post pass records it: one sync for all workers.
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_unsynced.Add(syncBatch.Release());
  }
  w.progress->SetIgnoreStop(true);
}

bool CExecWorkers::Hand(CPairNode* pNode, const CVelString& sRelPath, VelTErr& eErr, CVelString& sErr) {
  CExecItemRun items;
  items.Add(pNode, sRelPath, 0);
  return Hand(items, eErr, sErr);
}

bool CExecWorkers::Hand(CExecItemRun& items, VelTErr& eErr, CVelString& sErr) {
  if (items.IsEmpty()) return true;
  CSyncJob* pJob = m_main.pJob;
  CPairNode* pNode = items.Items().front().first;
  VelTrace(u"TsExecNodeOnWorker: sRelPath=%s (%d items)\n", items.Items().front().second.GetString(),
           static_cast<int>(items.Items().size()));
  struct ClearAtEnd {
    CExecItemRun& items;
    ~ClearAtEnd() { items.Clear(); }
  } clearAtEnd{items};
  if (!pJob->ShouldStopPause(eErr, sErr)) return false;
  std::unique_lock<std::mutex> lock(m_lock);
  Worker* pPick = nullptr;
  for (;;) {
    for (auto& w : m_workers) {
      if (w->state == EState::kIdle || w->state == EState::kEnded) {
        pPick = w.get();
        break;
      }
    }
    for (size_t i = 0; !pPick && i < m_workers.size(); ++i) {
      Worker* w = m_workers[i].get();
      if (w->state == EState::kBusy && w->queue.size() < kWaitingPerWorker) pPick = w;
    }
    if (pPick) break;
    // Stops are asked for while waiting, not only between items.
    m_bJobWaiting = true;
    m_idle.wait_for(lock, std::chrono::milliseconds(100));
    m_bJobWaiting = false;
    lock.unlock();
    const bool bGoOn = pJob->ShouldStopPause(eErr, sErr);
    lock.lock();
    if (!bGoOn) return false;
  }
  if (pPick->bFailed) {
    CSyncPairAndAction& d = pNode->GetData();
    sErr = u"worker thread failed: " + pPick->sErr;
    eErr = pPick->eErr;
    d.m_nState = ESS_SYNCED_ERR;
    d.m_sReason = sErr;
    d.m_bSkipOnce = true;
    lock.unlock();
    pJob->fwLog(1, 11735, sErr + u"\n");
    VelTrace(u"TsExecNodeOnWorker: err=%s\n", sErr.GetString());
    return false;
  }
  if (pPick->state == EState::kEnded) {
    sErr = u"worker thread terminated: " + pPick->sErr;
    eErr = pPick->eErr;
    lock.unlock();
    pJob->fwLog(1, 11743, sErr + u"\n");
    VelTrace(u"TsExecNodeOnWorker: err=%s\n", sErr.GetString());
    return false;
  }
  pPick->queue.insert(pPick->queue.end(), items.Items().begin(), items.Items().end());
  pPick->state = EState::kBusy;
  lock.unlock();
  pPick->work.notify_one();
  return true;
}

void CExecWorkers::HandOverSyncs(TsFolderSyncBatch& batch) {
  std::lock_guard<std::mutex> lock(m_lock);
  batch.Adopt(std::move(m_unsynced));
}

bool CExecWorkers::StopAll(VelTErr& eErr, CVelString& sErr) {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_bJoined) return true;
    m_bStop = true;
  }
  for (auto& w : m_workers) w->work.notify_one();
  for (auto& w : m_workers)
    if (w->thread.joinable()) w->thread.join();
  bool ok = true;
  std::lock_guard<std::mutex> lock(m_lock);
  m_bJoined = true;
  for (auto& w : m_workers) {
    if (ok && !w->bOk) {
      ok = false;
      eErr = w->eErr;
      sErr = w->sErr;
    }
    for (auto& fs : w->fs)
      if (fs) fs->Disconnect();
  }
  return ok;
}

}  // namespace ts
