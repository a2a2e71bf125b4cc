#include "engine/cli/CliJob.h"

#include <dirent.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include <fcntl.h>

#include "engine/base/VelEintr.h"
#include "engine/base/VelLocalize.h"
#include "engine/base/VelStringUtil.h"
#include "engine/exec/ExecPasses.h"
#include "engine/fs/TsConnectInfo.h"
#include "engine/fs/TsFileSysLib.h"
#include "engine/net/VelNetSettings.h"
#include "engine/net/VelSsl.h"
#include "engine/synclib/Analysis.h"
#include "engine/synclib/JobRun.h"
#include "engine/synclib/SideConnect.h"

namespace ts {

namespace {

const char kCliUsage[] =
    "usage: tandemsync [options] LEFT RIGHT\n"
    "  --version              print the version and end\n"
    "  -n, --dry-run          analyse and list the actions, change nothing\n"
    "  -v, --verbose          print the job log\n"
    "  --one-way              make RIGHT follow LEFT (what is only in RIGHT is deleted)\n"
    "  --one-way-back         make LEFT follow RIGHT (what is only in LEFT is deleted)\n"
    "  --conflicts=KEEP|left|right|newer\n"
    "                         leave conflicts (default) or let one side win; a change\n"
    "                         against a deletion is kept on both sides\n"
    "  --include=MASK         include only matching items (repeatable)\n"
    "  --exclude=MASK         leave matching items out (repeatable)\n"
    "  --keep-hidden          also sync hidden and system items\n"
    "  --no-backup            do not keep previous versions in _tsdata_/_saved_\n"
    "  --max-changes=PERCENT  stop a run that would delete more than this share of a\n"
    "                         side's files (50; 100 allows any; runs deleting at most\n"
    "                         6 files are never stopped)\n"
    "  --speed-limit=N, --up-speed-limit=N\n"
    "  --workers=N            copy on N threads (1: none; between two local folders 4)\n"
    "  --watch                after the first run, sync again whenever something changes\n"
    "                         (until Ctrl-C)\n"
    "  --watch-delay=SECONDS  how long changes must be quiet before the next run (2)\n"
    "  --interval=SECONDS     with --watch, how often an s3:// side is looked at (60)\n"
    "  --override-locks       take over folders another job has locked\n"
    "  --s3-keys=FILE         S3 keys, access key and secret key on two lines; the file\n"
    "                         must be readable by its owner only (or set\n"
    "                         TANDEMSYNC_S3_ACCESS_KEY and TANDEMSYNC_S3_SECRET_KEY)\n"
    "LEFT and RIGHT are folders or s3://host[:port]/bucket[/path] (s3s:// for TLS).\n"
    "Masks: '*.tmp' matches names anywhere, '/photos' a folder from the top with its\n"
    "contents, 'name MASK' or 'path MASK' spell it out (see the README).\n"
    "exit status: 0 in sync, 1 item errors or conflicts, 2 failed, 3 stopped,\n"
    "             4 locked by another job, 64 usage\n";

std::atomic<bool> g_bCliStopAsked{false};
// The empty folder a dry run compares with in place of its missing destination.
std::string g_sCliDryRunStandIn;

void CliOnSignal(int) { g_bCliStopAsked = true; }

bool CliNumber(const std::string& s, int nMin, int& n) {
  if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos) return false;
  n = std::atoi(s.c_str());
  return n >= nMin;
}

std::string CliNarrow(const CVelString& s) {
  const CVelStringA a = RfUnicodeToUtf8(s);
  return std::string(a.GetString(), static_cast<size_t>(a.GetLength()));
}

}  // namespace

const char* const kTsCliSideSchemes[3] = {"file://", "s3://", "s3s://"};

namespace {

// A local folder given as a path or a "file://" URL, made absolute; or an S3 location,
// "s3s://" reaching it over TLS.
bool CliSideUrl(const std::string& sArg, std::string& sUrl, bool& bS3, bool& bSecure, std::string& sErr) {
  std::string sPath = sArg;
  bSecure = sPath.rfind(kTsCliSideSchemes[2], 0) == 0;
  bS3 = bSecure || sPath.rfind(kTsCliSideSchemes[1], 0) == 0;
  if (bS3) {
    const size_t iHost = bSecure ? 6 : 5, iSlash = sPath.find('/', iHost);
    const std::string sHost = sPath.substr(iHost, iSlash == std::string::npos ? std::string::npos : iSlash - iHost);
    if (sHost.find('@') != std::string::npos) {
      sErr = "keys are not taken from the command line: give them in the environment or with --s3-keys";
      return false;
    }
    if (sHost.empty() || iSlash == std::string::npos || iSlash + 1 >= sPath.size()) {
      sErr = "an S3 side needs a host and a bucket: s3://host[:port]/bucket[/path] (s3s:// for TLS)";
      return false;
    }
    sUrl = sPath;
    while (sUrl.size() > 1 && sUrl.back() == '/') sUrl.pop_back();
    return true;
  }
  if (sPath.rfind(kTsCliSideSchemes[0], 0) == 0)
    sPath.erase(0, std::strlen(kTsCliSideSchemes[0]));
  else if (sPath.find("://") != std::string::npos) {
    sErr = "only local folders and s3:// or s3s:// locations can be synchronised: " + sArg;
    return false;
  }
  if (sPath.empty()) {
    sErr = "an empty folder name was given";
    return false;
  }
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(sPath, ec).lexically_normal();
  std::string s = p.string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  sUrl = "file://" + s;
  return true;
}

// A run that deletes at most this many files on a side is never held back, so that
// small trees can be tidied; above it --max-changes decides, by default half the side: a
// side whose files vanished while its "_tsdata_" stayed must not empty the other one.
constexpr int kCliFreeDeletions = 6;
constexpr int kCliDefaultMaxDeletions = 50;

// The engine's advice for a folder without "_tsdata_" names a setting of the application;
// the command's own is the one-way source.
std::string CliAdvice(std::string sErr) {
  const std::string sEngine = CliNarrow(VelLoadString(10573));
  const size_t iLine = sEngine.find('\n');
  const size_t iAt = iLine == std::string::npos ? std::string::npos : sErr.find(sEngine.substr(iLine));
  if (iAt != std::string::npos)
    sErr.replace(iAt, sEngine.size() - iLine,
                 "\nA folder that cannot be written to can be synchronised only as the source of --one-way "
                 "(LEFT) or --one-way-back (RIGHT).");
  return sErr;
}

struct CliSideCounts {
  int nFiles = 0, nDeletions = 0;
};

// Files on each side before the run and the files the run deletes there (the vanished end
// of a move is no deletion).
void CliCountDeletions(CPairNode* pNode, CliSideCounts counts[2]) {
  for (CPairIter it(pNode); it.HasCurrent(); it.Next()) {
    CPairNode* p = it.GetNode();
    const CSyncPairAndAction& d = p->GetData();
    if (!d.m_bExcluded && !d.IsFolderOnEitherSide()) {
      for (int n = 0; n < 2; ++n)
        if (d.New(n).IsLive()) ++counts[n].nFiles;
      if (d.m_sMoveOtherPath.IsEmpty()) {
        if (d.IsDeleteOnLeft()) ++counts[0].nDeletions;
        if (d.IsDeleteOnRight()) ++counts[1].nDeletions;
      }
    }
    CliCountDeletions(p, counts);
  }
}

// Empty when the run's deletions stay within the limit, else why the run must not go on.
std::string CliDeletionRefusal(CPairNode* pRoot, const TsCliArgs& a) {
  CliSideCounts counts[2];
  CliCountDeletions(pRoot, counts);
  const int nLimit = a.nLimitChanges < 0 ? kCliDefaultMaxDeletions : a.nLimitChanges;
  for (int n = 0; n < 2; ++n) {
    const CliSideCounts& c = counts[n];
    if (c.nDeletions <= kCliFreeDeletions || static_cast<int64_t>(c.nDeletions) * 100 <= int64_t{nLimit} * c.nFiles)
      continue;
    const int nShare = static_cast<int>(static_cast<int64_t>(c.nDeletions) * 100 / std::max(c.nFiles, 1));
    return "the run would delete " + std::to_string(c.nDeletions) + " of the " + std::to_string(c.nFiles) +
           " files in " + (n == 0 ? a.sLeft : a.sRight) + " (" + std::to_string(nShare) +
           " %), more than --max-changes=" + std::to_string(nLimit) +
           " allows; nothing was changed. If the other folder really lost those files, run again with "
           "--max-changes=100.";
  }
  return std::string();
}

// Files changed on one side and deleted on the other: whatever --conflicts says, the
// change wins (nothing is lost), and the run says so. Read from the decided tree, before
// the run makes both sides alike. A file that comes back as it was deleted (with a
// deleted folder of a changed one) needs no line of its own.
void CliKeptEdits(CPairNode* pNode, std::vector<std::string>& lines) {
  for (CPairIter it(pNode); it.HasCurrent(); it.Next()) {
    CPairNode* p = it.GetNode();
    const CSyncPairAndAction& d = p->GetData();
    const int nSrc = d.GetEffAction() == EA_COPY_LEFT_TO_RIGHT ? 0 : d.GetEffAction() == EA_COPY_RIGHT_TO_LEFT ? 1 : -1;
    if (nSrc >= 0 && !d.m_bExcluded && !d.IsFolderOnEitherSide() && d.New(nSrc).IsLive() && !d.New(1 - nSrc).IsLive() &&
        (d.m_bConflictResolved || d.m_bChangedSinceSync[1 - nSrc]) && d.Old(1 - nSrc).DoesExist() &&
        !TsSameFileState(d.New(nSrc), d.Old(1 - nSrc), false))
      lines.push_back("kept " + CliNarrow(p->GetRelPath()) + ": changed in " + (nSrc == 0 ? "LEFT" : "RIGHT") +
                      ", deleted in " + (nSrc == 0 ? "RIGHT" : "LEFT") + ": the changed file is kept on both sides");
    CliKeptEdits(p, lines);
  }
}

// Two versions the newer rule cannot tell apart by time (one second on a side that keeps
// no nanoseconds, or one time to the nanosecond): the rule keeps both, and the run says so,
// as a conflict left to the user would be. Read from the decided tree by the rule's own test.
void CliUndecidedByTime(CPairNode* pNode, std::vector<std::string>& lines) {
  for (CPairIter it(pNode); it.HasCurrent(); it.Next()) {
    CPairNode* p = it.GetNode();
    const CSyncPairAndAction& d = p->GetData();
    if (d.m_bConflictResolved && d.GetEffAction() == EA_COPY_RIGHT_TO_LEFT && !d.m_bExcluded && d.New(0).IsLive() &&
        d.New(1).IsLive() && TsNewerByRule(p) == 0)
      lines.push_back("kept both " + CliNarrow(p->GetRelPath()) +
                      ": the times cannot tell which is newer; RIGHT's keeps the name, LEFT's goes under its "
                      "conflict name");
    CliUndecidedByTime(p, lines);
  }
}

void CliRuleLines(CPairNode* pRoot, const TsCliArgs& a, std::vector<std::string>& lines) {
  CliKeptEdits(pRoot, lines);
  if (a.nResolve == 3) CliUndecidedByTime(pRoot, lines);
}

// Prints progress on a terminal, asks the job to stop after Ctrl-C, and declines a sync
// that would delete too much.
class CliProgress : public CbJobProgress {
 public:
  CliProgress(bool bTerminal, bool bVerbose) : m_bTerminal(bTerminal), m_bVerbose(bVerbose) {}
  void Guard(CSyncJobFromList* pJob, const TsCliArgs* pArgs) {
    m_pJob = pJob;
    m_pArgs = pArgs;
  }
  void cbLogWLR(int nLevel, const CVelString& s) override { Log(nLevel, s); }
  void cbLogWG(int nLevel, const CVelString& s) override { Log(nLevel, s); }
  void cbProgress(int nPercent, const CVelString& sText) override {
    PassOnStop();
    if (!m_bTerminal) return;
    std::string s = CliNarrow(sText);
    if (s.size() > 60) s.resize(60);
    std::fprintf(stderr, "\r%3d%% %-60s", nPercent, s.c_str());
    m_bLineOpen = true;
  }
  bool cbCopyProgress(bool bUpload, int64_t nBytes, VelTErr& eErr, CVelString& sErr) override {
    PassOnStop();
    return CbJobProgress::cbCopyProgress(bUpload, nBytes, eErr, sErr);
  }
  bool cbShouldStop(VelTErr& eErr, CVelString& sErr) override {
    PassOnStop();
    return CbJobProgress::cbShouldStop(eErr, sErr);
  }
  bool cbAnalyzeDone(bool bOk) override {
    // Still within the analysis: the tree is the analysis's to hand out.
    if (bOk && m_pJob && m_pArgs) {
      m_sRefusal = CliDeletionRefusal(&m_pJob->GetTreeWrite(), *m_pArgs);
      CliRuleLines(&m_pJob->GetTreeWrite(), *m_pArgs, m_keptEdits);
    }
    return m_sRefusal.empty() && CbJobProgress::cbAnalyzeDone(bOk);
  }
  void cbItemFinish(uint32_t, int nOp, const CVelString&, bool bOk, VelTErr, const CVelString&) override {
    if (nOp == kTsOpConflictRename && bOk) ++m_nLosersRenamed;
  }
  void EndLine() {
    if (m_bLineOpen) std::fputc('\n', stderr);
    m_bLineOpen = false;
  }
  std::string m_sRefusal;
  std::vector<std::string> m_keptEdits;
  std::atomic<int> m_nLosersRenamed{0};

 private:
  void PassOnStop() {
    if (g_bCliStopAsked.exchange(false)) RequestStop(u"Stopped by the user");
  }
  void Log(int, const CVelString& s) {
    if (!m_bVerbose) return;
    EndLine();
    std::string sLine = CliNarrow(s);
    if (sLine.empty() || sLine.back() != '\n') sLine += '\n';
    std::fputs(sLine.c_str(), stderr);
  }
  bool m_bTerminal;
  bool m_bVerbose;
  bool m_bLineOpen = false;
  CSyncJobFromList* m_pJob = nullptr;
  const TsCliArgs* m_pArgs = nullptr;
};

// What the listing calls an item's action; null for items that need no line of their own.
const char* CliActionText(const CSyncPairAndAction& d) {
  if (!d.m_sMoveOtherPath.IsEmpty()) {
    // A move is listed once, at the end where the item arrives.
    if (d.m_sMoveOtherPath[0] != u'<') return nullptr;
    return d.GetEffAction() == EA_COPY_RIGHT_TO_LEFT ? "move <-" : "move ->";
  }
  if (d.IsDeleteOnRight()) return "delete ->";
  if (d.IsDeleteOnLeft()) return "delete <-";
  switch (d.GetEffAction()) {
    case EA_COPY_LEFT_TO_RIGHT: return "copy ->";
    case EA_COPY_RIGHT_TO_LEFT: return "copy <-";
    case EA_NAME_CASE_LEFT_TO_RIGHT: return "name case ->";
    case EA_NAME_CASE_RIGHT_TO_LEFT: return "name case <-";
    case EA_COPY_TIME_LEFT_TO_RIGHT: return "time ->";
    case EA_COPY_TIME_RIGHT_TO_LEFT: return "time <-";
    case EA_CONFLICT: return "conflict";
    case EA_ERROR: return "error";
    default: return nullptr;
  }
}

struct CliCounts {
  int nActions = 0, nConflicts = 0, nErrors = 0, nSkipped = 0;
};

// An excluded item the two sides disagree on: the run leaves it as it is, and says so.
bool CliSkipped(const CPairNode* p) {
  const CSyncPairAndAction& d = p->GetData();
  if (d.m_sReason == kTsKeptForExcludedReason) return true;
  if (!d.m_bExcluded || TsIsEngineDataName(p->GetName())) return false;
  const CFileState &l = d.New(0), &r = d.New(1);
  if (!l.IsLive() && !r.IsLive()) return false;
  return l.IsLive() != r.IsLive() || !TsSameFileState(l, r, false);
}

// Walks the decided tree; with bList prints each item that moves data or needs a decision.
// Skipped items are always listed; an excluded folder is not entered.
void CliWalk(CPairNode* pNode, bool bList, CliCounts& c) {
  for (CPairIter it(pNode); it.HasCurrent(); it.Next()) {
    CPairNode* p = it.GetNode();
    const CSyncPairAndAction& d = p->GetData();
    if (CliSkipped(p)) {
      ++c.nSkipped;
      std::string sLine = "skipped " + CliNarrow(p->GetRelPath());
      if (!d.m_sReason.IsEmpty()) sLine += ": " + CliNarrow(d.m_sReason);
      std::fprintf(bList ? stdout : stderr, "%s\n", sLine.c_str());
      if (d.m_bExcluded) continue;
    }
    if (!d.m_bExcluded) {
      const uint32_t n = d.GetEffAction();
      const bool bError = n == EA_ERROR || d.HasErrorState();
      const bool bDone = d.m_nState == ESS_SYNCED_OK;
      const char* szWhat = bError ? "error" : CliActionText(d);
      if (szWhat && !bDone) {
        if (n == EA_CONFLICT)
          ++c.nConflicts;
        else if (bError)
          ++c.nErrors;
        else
          ++c.nActions;
        if (bList || n == EA_CONFLICT || bError) {
          std::string sLine = std::string(szWhat) + " " + CliNarrow(p->GetRelPath());
          if (!bError && d.m_sMoveOtherPath.GetLength() > 1)
            sLine += " (from " + CliNarrow(d.m_sMoveOtherPath.Mid(1)) + ")";
          else if (!d.m_sReason.IsEmpty())
            sLine += ": " + CliNarrow(d.m_sReason);
          std::fprintf(bList ? stdout : stderr, "%s\n", sLine.c_str());
        }
      }
    }
    CliWalk(p, bList, c);
  }
}

// One run of the job; prints what it left undone and a summary line.
int CliRunOnce(CSyncJobFromList& job, CliProgress& progress, const TsCliArgs& a, const char* szKind) {
  job.m_nSyncOk = job.m_nChangesOk = job.m_nSyncErr = job.m_nSyncConflicts = 0;
  job.m_bStoppedByLocks = false;
  progress.m_sRefusal.clear();
  progress.m_keptEdits.clear();
  progress.m_nLosersRenamed = 0;
  VelTErr eErr = VelTErr_None;
  CVelString sJobErr;
  const bool ok = TsRunWorker(&job, nullptr, eErr, sJobErr);
  progress.EndLine();
  if (job.GetStoredResult() == result_stopped || eErr == VelTErr_Stopped) {
    std::fprintf(stderr, "tandemsync: stopped\n");
    return cli_stopped;
  }
  if (!ok) {
    std::fprintf(stderr, "tandemsync: %s\n", CliAdvice(CliNarrow(sJobErr)).c_str());
    return job.m_bStoppedByLocks ? cli_locked : cli_failed;
  }
  CliCounts c;
  CliWalk(&job.GetTreeRead(), a.bDryRun, c);
  if (a.bDryRun) {
    progress.m_sRefusal = CliDeletionRefusal(&job.GetTreeRead(), a);
    CliRuleLines(&job.GetTreeRead(), a, progress.m_keptEdits);
  }
  std::string sKind = szKind ? std::string(szKind) + " run: " : std::string();
  if (a.bDryRun) sKind += "dry run: ";
  if (!progress.m_sRefusal.empty()) {
    std::fprintf(stderr, "tandemsync: %s%s\n", sKind.c_str(), progress.m_sRefusal.c_str());
    std::fflush(stderr);
    return cli_failed;
  }
  for (const std::string& sLine : progress.m_keptEdits)
    std::fprintf(a.bDryRun ? stdout : stderr, "%s\n", sLine.c_str());
  const std::string sSkipped = c.nSkipped > 0 ? ", " + std::to_string(c.nSkipped) + " skipped" : std::string();
  std::fprintf(stderr, "tandemsync: %s%d changes made, %d actions, %d conflicts, %d errors%s\n", sKind.c_str(),
               job.m_nChangesOk, c.nActions, c.nConflicts, c.nErrors, sSkipped.c_str());
  std::fflush(stderr);
  return c.nConflicts > 0 || c.nErrors > 0 ? cli_items : cli_ok;
}

// A conflict settled by the rule leaves its losing file renamed on its own side: the run
// goes on until such files are on both sides too, so that 0 means the sides are alike.
int CliRunSettled(CSyncJobFromList& job, CliProgress& progress, const TsCliArgs& a) {
  int nStatus = CliRunOnce(job, progress, a, nullptr);
  for (int nPass = 0; nPass < 3 && nStatus == cli_ok && progress.m_nLosersRenamed > 0 && !a.bDryRun; ++nPass) {
    job.PrepareNextRun(true);
    nStatus = CliRunOnce(job, progress, a, "losing copies");
  }
  if (nStatus != cli_ok || progress.m_nLosersRenamed == 0 || a.bDryRun) return nStatus;
  std::fprintf(stderr, "tandemsync: losing files renamed in the last run are still on one side only\n");
  return cli_items;
}

// Keeps the job and syncs again after changes; ends on Ctrl-C with the last run's status.
int CliWatch(CSyncJobFromList& job, CliProgress& progress, const TsCliArgs& a) {
  CVelString sErr;
  const bool bWatched = job.StartMonitors(sErr) && job.WaitMonitorsStarted(g_bCliStopAsked);
  for (int n = 0; n < 2; ++n)
    if (!job.IsSideMonitored(n))
      std::fprintf(stderr, "tandemsync: %s is looked at every %d seconds\n", (n == 0 ? a.sLeft : a.sRight).c_str(),
                   a.nRescanInterval);
  int nStatus = CliRunOnce(job, progress, a, "full");
  using Clock = std::chrono::steady_clock;
  Clock::time_point lastFull = Clock::now();
  const bool bInterval = !job.IsSideMonitored(0) || !job.IsSideMonitored(1);
  while (nStatus != cli_stopped && !g_bCliStopAsked) {
    std::fprintf(stderr, "tandemsync: watching for changes\n");
    std::fflush(stderr);
    bool bRun = false;
    while (!bRun && !g_bCliStopAsked) {
      job.WaitForChange(1000, g_bCliStopAsked);
      if (bWatched && job.m_bStopMonitors && !g_bCliStopAsked) {
        job.WaitMonitorToFinish();
        std::fprintf(stderr, "tandemsync: watching ended: %s%s\n", CliNarrow(job.m_FSmonitors[0].m_sEndReason).c_str(),
                     CliNarrow(job.m_FSmonitors[1].m_sEndReason).c_str());
        return cli_failed;
      }
      Clock::time_point last;
      const int nChanges = job.AccumulatedCount(&last);
      bRun = (nChanges > 0 && Clock::now() - last >= std::chrono::seconds(a.nWatchDelay)) ||
             (bInterval && Clock::now() - lastFull >= std::chrono::seconds(a.nRescanInterval));
    }
    if (g_bCliStopAsked) break;
    const bool bDue = bInterval && Clock::now() - lastFull >= std::chrono::seconds(a.nRescanInterval);
    const bool bIncremental = job.PrepareNextRun(bDue);
    if (!bIncremental) lastFull = Clock::now();
    nStatus = CliRunOnce(job, progress, a, bIncremental ? "incremental" : "full");
  }
  job.WaitMonitorToFinish();
  return nStatus;
}

// The command's own state (installation id, mirror folders): $XDG_STATE_HOME/tandemsync,
// else ~/.local/state/tandemsync.
bool CliStateFolder(std::string& sFolder, std::string& sErr) {
  const char* szXdg = std::getenv("XDG_STATE_HOME");
  const char* szHome = std::getenv("HOME");
  std::string sBase;
  if (szXdg && *szXdg == '/')  // a relative value is to be ignored
    sBase = szXdg;
  else if (szHome && *szHome)
    sBase = std::string(szHome) + "/.local/state";
  if (sBase.empty()) {
    sErr = "no folder for the command's state: set XDG_STATE_HOME to a folder you can write";
    return false;
  }
  sFolder = sBase + "/tandemsync";
  std::error_code ec;
  std::filesystem::create_directories(sBase, ec);
  int nErr = 0;
  if (::mkdir(sFolder.c_str(), 0700) != 0 && errno != EEXIST) nErr = errno;
  if (!nErr && ::access(sFolder.c_str(), W_OK | X_OK) != 0) nErr = errno;
  if (!nErr) return true;
  sErr = "cannot keep the command's state in " + sFolder + ": " + std::strerror(nErr) +
         "; set XDG_STATE_HOME to a folder you can write";
  return false;
}

constexpr char kCliRunPrefix[] = "tandemsync-";
constexpr char kCliRunLock[] = "run.lock";

// Each run's engine files (logs, temporaries) live in a temporary folder of their own,
// marked in use by a lock held on its "run.lock" for as long as the run lives: the
// system drops the lock even when the run is killed, and the next run removes the folder.
struct CliRunFolder {
  std::string sPath;
  int fdLock = -1;
  // Looks for the abandoned folders beside the run: a shared temporary folder may hold
  // thousands of entries, whose listing the run need not wait for.
  std::thread sweep;

  ~CliRunFolder() {
    if (sweep.joinable()) sweep.join();
    if (sPath.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(sPath, ec);
    if (fdLock >= 0) ::close(fdLock);
  }

  // The names are weighed as the listing gives them, before anything is built of them: a
  // shared temporary folder's thousands of entries cost each run's start little.
  static void RemoveAbandoned(const std::filesystem::path& temp) {
    const int fdTemp = ::open(temp.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fdTemp < 0) return;
    DIR* dir = ::fdopendir(fdTemp);
    if (!dir) {
      ::close(fdTemp);
      return;
    }
    const size_t nPrefix = std::strlen(kCliRunPrefix);
    const std::string sLockLeaf = std::string("/") + kCliRunLock;
    while (const dirent* e = ::readdir(dir)) {
      if (std::strncmp(e->d_name, kCliRunPrefix, nPrefix) != 0) continue;
      if (e->d_type != DT_DIR && e->d_type != DT_UNKNOWN) continue;
      struct stat st {};
      if (::fstatat(fdTemp, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
          st.st_uid != ::geteuid())
        continue;
      const int fd = ::openat(fdTemp, (e->d_name + sLockLeaf).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) continue;  // not made by this command, or still being made
      if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        std::error_code ecRemove;
        std::filesystem::remove_all(temp / e->d_name, ecRemove);
      }
      ::close(fd);
    }
    ::closedir(dir);
  }

  bool Make(std::string& sErr) {
    std::error_code ec;
    const std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
    if (ec) {
      sErr = "no temporary folder: " + ec.message();
      return false;
    }
    // Another run's folder is locked all its life, this run's own before it has its name.
    sweep = std::thread([temp] { RemoveAbandoned(temp); });
    std::string s = (temp / (std::string(kCliRunPrefix) + "XXXXXX")).string();
    if (!::mkdtemp(s.data())) {
      sErr = "cannot make a temporary folder in " + temp.string() + ": " + std::strerror(errno);
      return false;
    }
    sPath = s;
    // Locked before it gets its name, so that no other run ever sees it unlocked.
    const std::string sNew = sPath + "/" + kCliRunLock + ".new";
    fdLock = ::open(sNew.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fdLock < 0 || ::flock(fdLock, LOCK_EX) != 0 ||
        ::rename(sNew.c_str(), (sPath + "/" + kCliRunLock).c_str()) != 0) {
      sErr = "cannot mark the temporary folder " + sPath + " in use: " + std::strerror(errno);
      return false;
    }
    return true;
  }
};

}  // namespace

const char* const kTsCliConflictChoices[4] = {"keep", "left", "right", "newer"};

bool TsParseCliArgs(const std::vector<std::string>& args, TsCliArgs& a, std::string& sErr) {
  std::vector<std::string> folders;
  bool bOptionsEnd = false;
  for (const std::string& s : args) {
    if (bOptionsEnd || s.empty() || s[0] != '-' || s == "-") {
      folders.push_back(s);
      continue;
    }
    const size_t eq = s.find('=');
    const std::string sName = s.substr(0, eq);
    const std::string sValue = eq == std::string::npos ? "" : s.substr(eq + 1);
    const bool bHasValue = eq != std::string::npos;
    auto flag = [&](bool& b) {
      if (bHasValue) return false;
      b = true;
      return true;
    };
    bool ok = true;
    if (s == "--")
      bOptionsEnd = true;
    else if (sName == "-h" || sName == "--help")
      ok = flag(a.bHelp);
    else if (sName == "--version")
      ok = flag(a.bVersion);
    else if (sName == "-n" || sName == "--dry-run")
      ok = flag(a.bDryRun);
    else if (sName == "-v" || sName == "--verbose")
      ok = flag(a.bVerbose);
    else if (sName == "--one-way" && !bHasValue)
      a.nDirection = 1;
    else if (sName == "--one-way-back" && !bHasValue)
      a.nDirection = 2;
    else if (sName == "--keep-hidden")
      ok = flag(a.bKeepHidden);
    else if (sName == "--no-backup")
      ok = flag(a.bNoBackup);
    else if (sName == "--include" && !sValue.empty())
      a.include.push_back(sValue);
    else if (sName == "--exclude" && !sValue.empty())
      a.exclude.push_back(sValue);
    else if (sName == "--conflicts") {
      ok = false;
      for (int i = 0; i < 4; ++i)
        if (sValue == kTsCliConflictChoices[i]) {
          a.nResolve = i;
          ok = true;
        }
    } else if (sName == "--max-changes")
      ok = CliNumber(sValue, 0, a.nLimitChanges);
    else if (sName == "--speed-limit")
      ok = CliNumber(sValue, 0, a.nSpeedLimit);
    else if (sName == "--up-speed-limit")
      ok = CliNumber(sValue, 0, a.nUpSpeedLimit);
    else if (sName == "--workers")
      ok = CliNumber(sValue, 1, a.nWorkers);
    else if (sName == "--watch")
      ok = flag(a.bWatch);
    else if (sName == "--watch-delay")
      ok = CliNumber(sValue, 0, a.nWatchDelay);
    else if (sName == "--interval")
      ok = CliNumber(sValue, 1, a.nRescanInterval);
    else if (sName == "--override-locks")
      ok = flag(a.bOverrideLocks);
    else if (sName == "--s3-keys" && !sValue.empty())
      a.sKeysFile = sValue;
    else {
      sErr = "unknown option: " + s;
      return false;
    }
    if (!ok) {
      sErr = "bad value for option: " + s;
      return false;
    }
  }
  if (a.bHelp || a.bVersion) return true;
  if (folders.size() != 2) {
    sErr = "two folders are needed, LEFT and RIGHT";
    return false;
  }
  a.sLeft = folders[0];
  a.sRight = folders[1];
  return true;
}

bool TsCliS3Keys(const TsCliArgs& a, std::string& sAccess, std::string& sSecret, std::string& sErr) {
  if (!a.sKeysFile.empty()) {
    const int fd = ::open(a.sKeysFile.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      if (fd >= 0) ::close(fd);
      sErr = "cannot read the keys file " + a.sKeysFile;
      return false;
    }
    if ((st.st_mode & 077) != 0 || st.st_uid != ::geteuid()) {
      ::close(fd);
      sErr = "the keys file " + a.sKeysFile + " must belong to you and be readable by you only (chmod 600)";
      return false;
    }
    std::string sText;
    char buf[4096];
    for (ssize_t n; (n = VelRetryOnEintr([&] { return ::read(fd, buf, sizeof buf); })) > 0 && sText.size() < 65536;)
      sText.append(buf, static_cast<size_t>(n));
    ::close(fd);
    const size_t iEnd = sText.find('\n');
    sAccess = sText.substr(0, iEnd);
    sSecret = iEnd == std::string::npos ? std::string() : sText.substr(iEnd + 1);
    for (std::string* p : {&sAccess, &sSecret})
      while (!p->empty() && (p->back() == '\n' || p->back() == '\r')) p->pop_back();
    if (sSecret.find('\n') != std::string::npos) sSecret.erase(sSecret.find('\n'));
  } else {
    const char* szAccess = std::getenv("TANDEMSYNC_S3_ACCESS_KEY");
    const char* szSecret = std::getenv("TANDEMSYNC_S3_SECRET_KEY");
    sAccess = szAccess ? szAccess : "";
    sSecret = szSecret ? szSecret : "";
  }
  if (sAccess.empty() || sSecret.empty()) {
    sErr = "an s3:// side needs keys: set TANDEMSYNC_S3_ACCESS_KEY and TANDEMSYNC_S3_SECRET_KEY or give --s3-keys";
    return false;
  }
  return true;
}

bool TsSetUpCliJob(CSyncJobFromList& job, const TsCliArgs& a, std::string& sErr, int& nStatus) {
  nStatus = cli_usage;
  std::string sUrl[2];
  bool bS3[2] = {false, false}, bSecure[2] = {false, false};
  if (!CliSideUrl(a.sLeft, sUrl[0], bS3[0], bSecure[0], sErr) ||
      !CliSideUrl(a.sRight, sUrl[1], bS3[1], bSecure[1], sErr))
    return false;
  // Before a missing destination is made, or a dry run's stand-in takes its place.
  if (!bS3[0] && !bS3[1]) {
    TsConnectInfo sides[2];
    for (int n = 0; n < 2; ++n) sides[n].m_sUrl = RfUtf8ToUnicodeStr(sUrl[n].c_str());
    CVelString sPath1, sPath2;
    if (TsIsDependent(sides[0], sides[1], sPath1, sPath2, nullptr)) {
      const CVelString sText = sPath1.CompareNoCase(sPath2.GetString()) == 0
                                   ? VelLoadString(10566)
                                   : VelLoadString2(10567, TsNormalizeUrl(sPath1), TsNormalizeUrl(sPath2));
      sErr = RfUnicodeToUtf8(sText).GetString();
      nStatus = cli_failed;
      return false;
    }
  }
  for (int n = 0; n < 2; ++n) {
    std::error_code ec;
    const std::string sPath = sUrl[n].substr(7);
    const std::filesystem::path folder = sPath;
    // A one-way run's destination is made, as a copy's would be, where its parent stands.
    const bool bDestination = (a.nDirection == 1 && n == 1) || (a.nDirection == 2 && n == 0);
    // Only where nothing stands: a dangling link is refused by the run, so by the dry run.
    const bool bMade = !bS3[n] && bDestination &&
                       std::filesystem::symlink_status(folder, ec).type() == std::filesystem::file_type::not_found &&
                       std::filesystem::is_directory(folder.parent_path(), ec);
    if (bMade && !a.bDryRun) std::filesystem::create_directory(folder, ec);
    // A dry run makes nothing: it compares with an empty folder of the run's own, which
    // goes with the run, and so lists every copy the run would make.
    if (bMade && a.bDryRun) {
      // A folder of its own, so that two dry runs never share one nor find another's files.
      std::string empty = (std::filesystem::temp_directory_path(ec) / "tandemsync-dry-run-XXXXXX").string();
      if (!ec && ::mkdtemp(empty.data())) {
        sUrl[n] = "file://" + empty;
        g_sCliDryRunStandIn = sUrl[n];
        continue;
      }
    }
    if (!bS3[n] && !std::filesystem::is_directory(folder, ec)) {
      const auto type = std::filesystem::status(folder, ec).type();
      if (type == std::filesystem::file_type::not_found)
        sErr = "no such folder: " + sPath;
      else if (type == std::filesystem::file_type::regular)
        sErr = "a file, not a folder: " + sPath;
      else if (ec)
        sErr = "cannot look at " + sPath + ": " + ec.message();
      else
        sErr = "not a folder: " + sPath;
      nStatus = cli_failed;
      return false;
    }
  }
  // An S3 location is a key prefix: it comes to exist with its first object.
  TsJobRunInfo().bCreateMissingRoot = bS3[0] || bS3[1];
  std::string sAccess, sSecret;
  if ((bS3[0] || bS3[1]) && !TsCliS3Keys(a, sAccess, sSecret, sErr)) {
    nStatus = cli_failed;
    return false;
  }
  SL_Connectoid sides[2];
  for (int n = 0; n < 2; ++n) {
    sides[n] = SL_Connectoid{sUrl[n].c_str(), bS3[n] ? sAccess.c_str() : "", bS3[n] ? sSecret.c_str() : "",
                             static_cast<uint8_t>(bSecure[n] ? 1 : 0), 0, 0};
  }
  // One mask a line: a mask may hold spaces.
  std::string sMasks[2];
  for (int n = 0; n < 2; ++n)
    for (const std::string& sMask : n == 0 ? a.include : a.exclude) sMasks[n] += sMask + "\n";
  static const SL_Callbacks kNoCallbacks{};
  SL_JobParams p{};
  p.JobDirection = a.nDirection;
  p.LeftConnectoid = &sides[0];
  p.RightConnectoid = &sides[1];
  p.Callbacks = &kNoCallbacks;
  p.JobName = "tandemsync";
  p.WaitForLocks = 0;
  p.SavePrevVersion = 1;
  p.Analyze = 1;
  p.Sync = a.bDryRun ? 0 : 1;
  p.ReconnectCount = 3;
  p.DownloadSpeedLimit = a.nSpeedLimit;
  p.UploadSpeedLimit = a.nUpSpeedLimit;
  p.OverrideLocks = a.bOverrideLocks ? 1 : 0;
  p.IncludeFilter = sMasks[0].c_str();
  p.ExcludeFilter = sMasks[1].c_str();
  // A one-way source is only read: its state is kept in the mirror folder beside the
  // command's own state, so a folder the user cannot write to can be the source.
  p.ReadOnlySource = a.nDirection != 0 ? 1 : 0;
  TsJobExtras x;
  x.nResolveConflicts = a.nResolve;
  x.bKeepHidden = a.bKeepHidden;
  x.bNoBackup = a.bNoBackup;
  // The command holds back mass deletions itself (CliDeletionRefusal): the engine's
  // share of all changes stays off.
  x.nLimitChanges = 100;
  x.nWorkers = a.nWorkers;
  const int nCode = TsSetUpJob(job, p, x, nullptr);
  if (nCode != SL_OK) {
    sErr = nCode == SL_ERR_LEFT_SCHEMA    ? "not a folder name the engine accepts: " + a.sLeft
           : nCode == SL_ERR_RIGHT_SCHEMA ? "not a folder name the engine accepts: " + a.sRight
                                          : std::string(SL_GetReturnCodeText(nCode));
    return false;
  }
  // S3 sides are addressed by path: any compatible service answers that form.
  for (int n = 0; n < 2; ++n)
    if (bS3[n]) job.Opt().m_Dir[n].m_bHostBasedAddr = false;
  job.bDoSync = !a.bDryRun;
  return true;
}

int TsCliMain(int argc, char** argv, const char* version) {
  // A copy past the file-size limit is an item error, not the end of the run.
  std::signal(SIGXFSZ, SIG_IGN);
  TsCliArgs a;
  std::string sErr;
  if (!TsParseCliArgs(std::vector<std::string>(argv + 1, argv + argc), a, sErr)) {
    std::fprintf(stderr, "tandemsync: %s\n%s", sErr.c_str(), kCliUsage);
    return cli_usage;
  }
  if (a.bHelp) {
    std::fputs(kCliUsage, stdout);
    return cli_ok;
  }
  if (a.bVersion) {
    std::printf("tandemsync %s\n", version);
    return cli_ok;
  }
  TsInitLocalization();
  std::string sState;
  if (!CliStateFolder(sState, sErr)) {
    std::fprintf(stderr, "tandemsync: %s\n", sErr.c_str());
    return cli_failed;
  }
  CliRunFolder run;
  if (!run.Make(sErr)) {
    std::fprintf(stderr, "tandemsync: %s\n", sErr.c_str());
    return cli_failed;
  }
  // The engine's temporary files go there too, so that a killed run's are removed with it.
  ::setenv("TMPDIR", run.sPath.c_str(), 1);
  CVelString sFsErr;
  if (!TsFileSysLibInit(RfUtf8ToUnicodeStr(run.sPath.c_str()), sFsErr)) {
    std::fprintf(stderr, "tandemsync: %s\n", CliNarrow(sFsErr).c_str());
    return cli_failed;
  }
  // An s3s:// server is checked against the system's trusted roots, or those SSL_CERT_FILE names.
  VelNetSettings net = VelGetNetSettings();
  net.m_sCaBundlePath = VelSystemCaBundlePath();
  VelSetNetSettings(net);
  // The lock identity outlives the run, so that the next run knows a killed run's locks.
  TsSetInstallationIdFolder(RfUtf8ToUnicodeStr(sState.c_str()));
  TsJobRunInfo().sMirrorRoot = RfUtf8ToUnicodeStr(sState.c_str());

  CSyncJobFromList job;
  CliProgress progress(isatty(STDERR_FILENO) != 0, a.bVerbose);
  progress.Guard(&job, &a);
  job.SetProgress(&progress);
  int nStatus = cli_usage;
  if (!TsSetUpCliJob(job, a, sErr, nStatus)) {
    std::fprintf(stderr, "tandemsync: %s\n%s", sErr.c_str(), nStatus == cli_usage ? kCliUsage : "");
    return nStatus;
  }
  struct sigaction sa {};
  sa.sa_handler = &CliOnSignal;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);

  if (!a.bWatch) {
    const int nStatus = CliRunSettled(job, progress, a);
    job.KeepTreeToProcessEnd();
    // The stand-in of a dry run's missing destination leaves no mirror of its state behind.
    CVelString sMirror, sMirrorErr;
    VelTErr eMirror;
    if (!g_sCliDryRunStandIn.empty() &&
        TsGetMirrorStateFolderPath(false, RfUtf8ToUnicodeStr(g_sCliDryRunStandIn.substr(7).c_str()), false, sMirror,
                                   eMirror, sMirrorErr)) {
      std::error_code ec;
      std::filesystem::remove_all(RfUnicodeToUtf8(sMirror).GetString(), ec);
    }
    if (!g_sCliDryRunStandIn.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(g_sCliDryRunStandIn.substr(7), ec);
    }
    return nStatus;
  }
  return CliWatch(job, progress, a);
}

}  // namespace ts
