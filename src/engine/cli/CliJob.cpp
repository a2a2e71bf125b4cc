#include "engine/cli/CliJob.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "engine/base/VelLocalize.h"
#include "engine/base/VelStringUtil.h"
#include "engine/exec/ExecPasses.h"
#include "engine/fs/TsFileSysLib.h"
#include "engine/synclib/JobRun.h"

namespace ts {

namespace {

const char kCliUsage[] =
    "usage: tandemsync [options] LEFT RIGHT\n"
    "  -n, --dry-run          analyse and list the actions, change nothing\n"
    "  -v, --verbose          print the job log\n"
    "  --one-way              copy changes from LEFT to RIGHT only\n"
    "  --one-way-back         copy changes from RIGHT to LEFT only\n"
    "  --conflicts=KEEP|left|right|newer\n"
    "                         leave conflicts (default) or let one side win\n"
    "  --include=MASK         include only matching items (repeatable)\n"
    "  --exclude=MASK         leave matching items out (repeatable)\n"
    "  --keep-hidden          also sync hidden and system items\n"
    "  --no-backup            do not keep previous versions in _tsdata_/_saved_\n"
    "  --max-changes=PERCENT  refuse a run that changes more than this share\n"
    "  --speed-limit=N, --up-speed-limit=N\n"
    "  --workers=N\n";

std::atomic<bool> g_bCliStopAsked{false};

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

// A local folder given as a path or a "file://" URL, made absolute.
bool CliLocalUrl(const std::string& sArg, CVelString& sUrl, std::string& sErr) {
  std::string sPath = sArg;
  if (sPath.rfind("file://", 0) == 0)
    sPath.erase(0, 7);
  else if (sPath.find("://") != std::string::npos) {
    sErr = "only local folders can be synchronised: " + sArg;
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
  sUrl = RfUtf8ToUnicodeStr(("file://" + s).c_str());
  return true;
}

// Prints progress on a terminal, asks the job to stop after Ctrl-C.
class CliProgress : public CbJobProgress {
 public:
  CliProgress(bool bTerminal, bool bVerbose) : m_bTerminal(bTerminal), m_bVerbose(bVerbose) {}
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
  void EndLine() {
    if (m_bLineOpen) std::fputc('\n', stderr);
    m_bLineOpen = false;
  }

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
};

const char* CliActionText(uint32_t nAction) {
  switch (nAction) {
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
  int nActions = 0, nConflicts = 0, nErrors = 0;
};

// Walks the decided tree; with bList prints each item that moves data or needs a decision.
void CliWalk(CPairNode* pNode, bool bList, CliCounts& c) {
  for (CPairIter it(pNode); it.HasCurrent(); it.Next()) {
    CPairNode* p = it.GetNode();
    const CSyncPairAndAction& d = p->GetData();
    if (!d.m_bExcluded) {
      const uint32_t n = d.GetEffAction();
      const bool bError = n == EA_ERROR || d.HasErrorState();
      const bool bDone = d.m_nState == ESS_SYNCED_OK;
      const char* szWhat = bError ? "error" : CliActionText(n);
      if (szWhat && !bDone) {
        if (n == EA_CONFLICT)
          ++c.nConflicts;
        else if (bError)
          ++c.nErrors;
        else
          ++c.nActions;
        if (bList || n == EA_CONFLICT || bError) {
          std::string sLine = std::string(szWhat) + " " + CliNarrow(p->GetRelPath());
          if (!d.m_sMoveOtherPath.IsEmpty()) sLine += " (moved " + CliNarrow(d.m_sMoveOtherPath) + ")";
          if (!d.m_sReason.IsEmpty()) sLine += ": " + CliNarrow(d.m_sReason);
          std::fprintf(bList ? stdout : stderr, "%s\n", sLine.c_str());
        }
      }
    }
    CliWalk(p, bList, c);
  }
}

}  // namespace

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
      static const char* const kChoices[] = {"keep", "left", "right", "newer"};
      ok = false;
      for (int i = 0; i < 4; ++i)
        if (sValue == kChoices[i]) {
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
    else {
      sErr = "unknown option: " + s;
      return false;
    }
    if (!ok) {
      sErr = "bad value for option: " + s;
      return false;
    }
  }
  if (a.bHelp) return true;
  if (folders.size() != 2) {
    sErr = "two folders are needed, LEFT and RIGHT";
    return false;
  }
  a.sLeft = folders[0];
  a.sRight = folders[1];
  return true;
}

void TsApplyDirectionDefaults(CJobOptions& o, int nDirection) {
  o.m_eJobDirection = nDirection;
  o.m_bPropagateDels = true;
  o.m_bSavePrevVersion = true;
  o.m_bUseTmpDestFile = true;
  o.m_bCopyLocked = true;
  o.m_bEstimateRequiredSpace = true;
  const bool bOneWay = nDirection == 1 || nDirection == 2;
  o.m_iLimitChanges = bOneWay ? 100 : o.m_iLimitChanges;
  o.m_bExcludeHidden = !bOneWay;
  o.m_bExcludeSystem = !bOneWay;
  o.m_bCopyCreateTime = bOneWay;
}

bool TsSetUpCliJob(CSyncJob& job, const TsCliArgs& a, std::string& sErr) {
  CVelString sUrl[2];
  if (!CliLocalUrl(a.sLeft, sUrl[0], sErr) || !CliLocalUrl(a.sRight, sUrl[1], sErr)) return false;
  job.SetName(u"tandemsync");
  for (int n = 0; n < 2; ++n)
    if (!job.ApplyDirOption(n, sUrl[n])) {
      sErr = "not a folder name the engine accepts: " + (n == 0 ? a.sLeft : a.sRight);
      return false;
    }
  CJobOptions& o = job.Opt();
  TsApplyDirectionDefaults(o, a.nDirection);
  o.m_sName = u"tandemsync";
  o.m_bEstimateRequiredSpace = false;
  o.m_bCopyLocked = false;
  o.m_eAutoResolveConflicts = a.nResolve;
  o.m_bRenamesLosingFile = true;
  o.m_bDetectMovesAndRenames = true;
  o.m_bSameBeforeSyncAsInAnalyze = true;
  o.m_bFastStop = true;
  job.m_nAutoStartKind = 2;  // an unattended run, as the job entry point makes it
  if (a.bKeepHidden) o.m_bExcludeHidden = o.m_bExcludeSystem = false;
  if (a.bNoBackup) o.m_bSavePrevVersion = o.m_bSavePastVersions = false;
  if (a.nLimitChanges >= 0) o.m_iLimitChanges = a.nLimitChanges;
  o.m_nSpeedLimit = a.nSpeedLimit;
  o.m_nUpSpeedLimit = a.nUpSpeedLimit;
  if (a.nWorkers > 0) {
    o.m_bSetSyncWorkerThreads = true;
    o.m_nSyncWorkerThreads = a.nWorkers;
  }
  for (const std::string& s : a.include) o.m_Filter.m_maskInclude.Add(RfUtf8ToUnicodeStr(s.c_str()));
  for (const std::string& s : a.exclude) o.m_Filter.m_maskExclude.Add(RfUtf8ToUnicodeStr(s.c_str()));
  job.bDoAnalyze = true;
  job.bDoSync = !a.bDryRun;
  TsInstallExecution(job);
  return true;
}

int TsCliMain(int argc, char** argv) {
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
  TsInitLocalization();
  // The engine's own files of this run (logs, temporaries) live in a private folder.
  std::string sProfile = (std::filesystem::temp_directory_path() / "tandemsync-XXXXXX").string();
  if (!mkdtemp(sProfile.data())) {
    std::fprintf(stderr, "tandemsync: cannot make a temporary folder\n");
    return cli_failed;
  }
  struct ProfileRemover {
    std::string s;
    ~ProfileRemover() {
      std::error_code ec;
      std::filesystem::remove_all(s, ec);
    }
  } remover{sProfile};
  CVelString sFsErr;
  if (!TsFileSysLibInit(RfUtf8ToUnicodeStr(sProfile.c_str()), sFsErr)) {
    std::fprintf(stderr, "tandemsync: %s\n", CliNarrow(sFsErr).c_str());
    return cli_failed;
  }
  const char* szHome = std::getenv("HOME");
  std::string sMirrors = szHome && *szHome ? std::string(szHome) + "/.local/state/tandemsync" : sProfile;
  TsJobRunInfo().sMirrorRoot = RfUtf8ToUnicodeStr(sMirrors.c_str());

  CSyncJob job;
  CliProgress progress(isatty(STDERR_FILENO) != 0, a.bVerbose);
  job.SetProgress(&progress);
  if (!TsSetUpCliJob(job, a, sErr)) {
    std::fprintf(stderr, "tandemsync: %s\n%s", sErr.c_str(), kCliUsage);
    return cli_usage;
  }
  struct sigaction sa {};
  sa.sa_handler = &CliOnSignal;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);

  VelTErr eErr;
  CVelString sJobErr;
  const bool ok = TsRunWorker(&job, nullptr, eErr, sJobErr);
  progress.EndLine();
  if (job.GetStoredResult() == result_stopped || eErr == VelTErr_Stopped) {
    std::fprintf(stderr, "tandemsync: stopped\n");
    return cli_stopped;
  }
  if (!ok) {
    std::fprintf(stderr, "tandemsync: %s\n", CliNarrow(sJobErr).c_str());
    return cli_failed;
  }
  CliCounts c;
  CliWalk(&job.GetTreeRead(), a.bDryRun, c);
  std::fprintf(stderr, "tandemsync: %s%d actions, %d conflicts, %d errors\n", a.bDryRun ? "dry run: " : "", c.nActions,
               c.nConflicts, c.nErrors);
  return c.nConflicts > 0 || c.nErrors > 0 ? cli_items : cli_ok;
}

}  // namespace ts
