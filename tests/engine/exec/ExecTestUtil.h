#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>

#include "../synclib/SyncTestUtil.h"
#include "engine/exec/BandwidthLimiter.h"
#include "engine/exec/ExecPasses.h"
#include "engine/io/TsZipFileStream.h"
#include "engine/synclib/JobRun.h"
#include "engine/synclib/StateFile.h"
#include "engine/synclib/SyncJob.h"

namespace ts::test {

// Kills its process with SIGKILL at the n-th stop question or progress report.
class KillAtProgress : public JobLogProgress {
 public:
  bool cbShouldStop(VelTErr& eErr, CVelString& sErr) override {
    Tick();
    return JobLogProgress::cbShouldStop(eErr, sErr);
  }
  bool cbCopyProgress(bool bUpload, int64_t nDone, VelTErr& eErr, CVelString& sErr) override {
    Tick();
    return JobLogProgress::cbCopyProgress(bUpload, nDone, eErr, sErr);
  }
  void Tick() {
    if (nKillAt > 0 && ++nSeen >= nKillAt) kill(getpid(), SIGKILL);
  }
  int nKillAt = 0, nSeen = 0;
};

// Runs the execution passes of the job in a child process that a KillAtProgress ends with
// SIGKILL at its n-th call; afterwards the job and its sides report to progress again.
inline bool ExecuteInChild(CSyncJob& job, int nKillAt, JobLogProgress& progress, int& nStatus) {
  KillAtProgress killer;
  killer.nKillAt = nKillAt;
  job.SetProgress(&killer);
  for (int n = 0; n < 2; ++n) job.GetFs(n)->SetProgress(&killer);
  const pid_t pid = fork();
  if (pid == 0) {
    VelTErr eErr;
    CVelString sErr;
    _exit(TsExecuteAll(&job, eErr, sErr) ? 0 : 1);
  }
  const bool ok = pid > 0 && waitpid(pid, &nStatus, 0) == pid;
  job.SetProgress(&progress);
  for (int n = 0; n < 2; ++n) job.GetFs(n)->SetProgress(&progress);
  return ok;
}

// A whole run of the job on fresh connections: the analysis, and the sync when asked.
inline bool RunWholeJob(CSyncJob& job, bool bSync, VelTErr& eErr, CVelString& sErr) {
  job.DisconnectFolders();
  job.bDoAnalyze = true;
  job.bDoSync = bSync;
  return TsRunWorker(&job, nullptr, eErr, sErr);
}

// A virtual clock for the run's bandwidth limiters: a sleep moves it on.
struct LimiterTime {
  std::chrono::steady_clock::time_point now{};
  std::chrono::milliseconds slept{0};
  TsBandwidthLimiter::Clock Clock() {
    return [this] { return now; };
  }
  TsBandwidthLimiter::Sleep Sleep() {
    return [this](std::chrono::milliseconds d) {
      now += d;
      slept += d;
    };
  }
};

// Keeps the last transferred count the run reports per item.
class ItemProgressLog : public JobLogProgress {
 public:
  void cbItemProgress(const CVelString& sRelPath, int64_t nSize, int64_t nDone) override {
    std::lock_guard<std::mutex> lock(mutex);
    auto& e = items[Utf8Of(sRelPath)];
    if (nDone < e.second) bFell = true;
    e = {nSize, nDone};
  }
  std::mutex mutex;
  std::map<std::string, std::pair<int64_t, int64_t>> items;  // size, done
  bool bFell = false;
};

// Adds the item "a/b" (its parent folders as plain nodes) with both sides' states and the
// action decided for it.
inline CPairNode* AddDecidedItem(CSyncJob& job, const std::string& rel, const CFileState& l, const CFileState& r,
                                 uint32_t nAction, const char16_t* szLink = u"") {
  CVelString sErr;
  const size_t cut = rel.rfind('/');
  CPairNode* pParent = job.GetTreeRead().ForceCreatePath(WideOf(cut == std::string::npos ? "" : rel.substr(0, cut)),
                                                         true, false, nullptr, sErr);
  if (!pParent) return nullptr;
  const CVelString sName = WideOf(cut == std::string::npos ? rel : rel.substr(cut + 1));
  CPairNode* p = pParent->FindChild(sName, true);
  if (!p) p = pParent->AddItemCS(sName, l.IsFolder() || r.IsFolder(), true, nullptr, sErr);
  if (!p) return nullptr;
  CSyncPairAndAction& d = p->GetData();
  d.New(0) = l;
  d.New(1) = r;
  d.m_nSysAction = nAction;
  d.m_sMoveOtherPath = szLink;
  return p;
}

// The item's present state on a side as its driver reports it (unfilled when missing).
inline CFileState StateFromFs(TsFileSys* pFs, const CVelString& sPath) {
  CFileState st;
  TsFileInfo info;
  bool bNotFound = false;
  VelTErr eErr;
  CVelString sErr;
  if (!pFs->GetInfo(sPath, info, bNotFound, eErr, sErr) || bNotFound) return st;
  if (info.IsFolder())
    st.SetFolderPresent(CStateTime(static_cast<uint32_t>(info.m_nModTime)), info.m_dwAttr);
  else
    st.SetFile(CStateTime(static_cast<uint32_t>(info.m_nModTime)), static_cast<uint32_t>(info.m_n64Size),
               static_cast<uint32_t>(info.m_n64Size >> 32), info.m_dwAttr);
  return st;
}

// Reads a state file (a local copy) into a fresh tree as side nSide's stored states.
inline bool ReadStateFile(const std::string& sPath, int nSide, CSyncPairsAndActions& tree) {
  TsZipFileStream in;
  CVelString sErr;
  if (!in.Open(WideOf(sPath), true, sErr)) return false;
  CStateReadContext ctx;
  ctx.nSide = nSide;
  bool bTooNew = false;
  VelTErr eErr;
  const bool ok = TsGetStateTic(in, ctx, &tree, &bTooNew, eErr, sErr);
  in.Close(true, sErr);
  return ok;
}

// A state file keeps what a side no longer has as a deletion (present, not live), so that
// a third folder's older copy of it loses to that history.
inline ::testing::AssertionResult RecordedAsDeleted(CSyncPairsAndActions& tree, const char16_t* szPath, int nSide) {
  CVelString sErr;
  const CPairNode* p = tree.LookupCS(szPath, false, nullptr, sErr);
  if (!p) return ::testing::AssertionFailure() << "no record";
  const CFileState& st = p->GetData().Old(nSide);
  if (!st.DoesExist() || st.IsLive()) return ::testing::AssertionFailure() << "recorded as " << Utf8Of(st.ToString());
  return ::testing::AssertionSuccess();
}

}  // namespace ts::test
