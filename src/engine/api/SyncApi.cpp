/*
 * Runs one synchronisation job at a time for a host and lets other threads stop it, change its
 * speed limits or ask for result texts meanwhile. TsRunJob takes the running flag, RunJobHeld
 * prepares folders, network, job, progress adapter and proxy in that order and runs the worker,
 * and TsRunJob then undoes the process-wide parts and frees the flag. TsSetUpJob turns the host's
 * parameters into job options. The job and the adapter are shared with the stop and bandwidth
 * calls under g_csProgress.
 */
#include "engine/api/SyncApi.h"

#include <exception>
#include <mutex>
#include <set>

#include "LumoraVersion.h"
#include "engine/api/GProgress.h"
#include "engine/base/CCmdLineArgv.h"
#include "engine/base/VelLocalize.h"
#include "engine/base/VelStringUtil.h"
#include "engine/base/VelTrace.h"
#include "engine/exec/ExecPasses.h"
#include "engine/fs/OrvaneFS.h"
#include "engine/fs/TsFileSysLib.h"
#include "engine/io/CLogFile.h"
#include "engine/io/TsFileAttr.h"
#include "engine/io/TsFileOps.h"
#include "engine/io/TsPath.h"
#include "engine/io/VelProxyInfo.h"
#include "engine/net/VelNetSettings.h"
#include "engine/synclib/JobRun.h"

namespace ts {

namespace {

// Held from the start of TsRunJob to its end; whoever sets it owns the process-wide state of the
// run.
std::atomic<bool> m_bRunning{false};
// Points to a local variable of RunJobHeld, so the stop call tests and compares it but must not
// read through it.
std::atomic<CSyncJobFromList*> g_pRunningJob{nullptr};
// A stop asked while the run is still being set up (before its adapter exists).
std::atomic<bool> g_bStopEarly{false};
// The adapter of the latest run; replaced (never freed under a caller) at the next run.
std::mutex g_csProgress;
std::unique_ptr<CGProgress> g_cbProgress;
std::mutex g_csLastError;
std::string g_sLastError;

CVelString Text(const char* sz) { return sz ? RfUtf8ToUnicodeStr(sz) : CVelString(); }
bool Empty(const char* sz) { return !sz || !*sz; }

void SetLastError(const CVelString& s) {
  // The conversion is done before the lock is taken, so the lock covers just the assignment.
  CVelStringA a;
  RfUnicodeToNarrow(a, s);
  std::lock_guard<std::mutex> lock(g_csLastError);
  g_sLastError.assign(a.GetString(), static_cast<size_t>(a.GetLength()));
}

// Indexed by result code, so the order of the entries must follow the codes. SL_ERROR is answered
// from the last error text before this table is consulted.
const char* const kResultTexts[] = {
    "Returned OK",
    nullptr,
    "Error Initializing Localization",
    "Error Initializing Temporary Folder, please verify the folder exists and is local",
    "Error Initializing Profile Folder, please verify you have access to the location provided",
    "Error Initializing the File Systems Library",
    "Error determining the operating system information",
    "Invalid Proxy Host Provided",
    "Invalid Proxy Port provided, Port out of range",
    "Proxy requires UserId which was not provided",
    "Proxy requires Password which was not provided",
    "Invalid JobDirection specified",
    "Left Connectoid provided contains an invalid filesystem schema",
    "Right Connectoid provided contains an invalid filesystem schema",
    "There is currently no job running",
    "Job was unable to stop",
    "Invalid Callbacks provided",
    "Job Stopped OK",
    "Job is currently in the Analyzing phase",
    "Job is currently in the Syncing phase",
    "Job Completed Successfully",
    "Job Currently Running",
};

CVelString DescribeProxy(const VelProxyInfo& p) {
  CVelString s;
  // The proxy password is not among the fields, so this text does not carry it into the trace.
  s.Format(u"auto=%d manual=%d host=%s port=%d user=%s", p.m_bUseProxy_Auto ? 1 : 0, p.m_bUseProxy_Manual ? 1 : 0,
           RfUtf8ToUnicodeStr(p.m_sHost.GetString()).GetString(), p.m_nPort,
           RfUtf8ToUnicodeStr(p.m_sUserId.GetString()).GetString());
  return s;
}

// The run proper, once the running flag is held; the result code.
int RunJobHeld(const SL_JobParams* p, const TsJobExtras& extras) {
  VelTErr eErr = VelTErr_None;
  CSyncJobFromList job;
  // The engine's settings object hears of every job of the entry point.
  job.m_listeners.Connect(&TsGetEngineSettings());
  {
    std::lock_guard<std::mutex> lock(g_csProgress);
    // The last run's adapter must not take this run's stop.
    if (g_cbProgress) g_cbProgress->m_pJob = nullptr;
    // Cleared under the same lock that publishes the job, so a stop that arrives once the job is
    // visible is not wiped by this reset.
    g_bStopEarly = false;
    g_pRunningJob = &job;
  }
  CVelString sTemp = Text(p->TempFolder);
  TsExpandPath(sTemp);
  // A folder that does not exist is replaced by the one TsGetTempFolder finds, but for the
  // file-system library alone: the profile check below looks at the host's folder again.
  if (!TsPathExists(sTemp)) TsGetTempFolder(CVelString(), sTemp);
  CVelString sLibErr;
  // A failure here is traced and the run goes on.
  if (!TsFileSysLibInit(sTemp, sLibErr)) VelTrace(u"SL_RunJob: file-system library: %s\n", sLibErr.GetString());
  VelNetSettings net = VelGetNetSettings();
  // The bundle path is process-wide; TsRunJob empties it again after the run.
  net.m_sCaBundlePath = Text(p->CaBundlePath);
  VelSetNetSettings(net);
  TsInitLocalization();
  CVelString sModErr;
  if (!RfGetModulePath(sModErr)) return SL_ERR_OS_INFO;
  const CVelString sProfile = Text(p->TempFolder);
  // An empty or missing folder ends the run here, since the mirror root and the log are placed in
  // it.
  if (sProfile.IsEmpty() || !TsPathExists(sProfile)) return SL_ERR_PROFILE_FOLDER;
  TsJobRunInfo().bCreateMissingRoot = true;
  TsJobRunInfo().sMirrorRoot = sProfile;
  g_LogFile.SetLogFolder(sProfile);
  g_LogFile.SetLogPrefix(Text(p->JobName), false);

  int nCloudSide = -1;
  // The job is set up before the adapter is made, because the adapter takes its first speed limits
  // from the job's options.
  const int nSetUp = TsSetUpJob(job, *p, extras, &nCloudSide);
  if (nSetUp != SL_OK) return nSetUp;

  CGProgress* pProgress;
  {
    std::lock_guard<std::mutex> lock(g_csProgress);
    // Replacing the adapter under the lock keeps a concurrent stop or bandwidth call from using
    // the old one while it is destroyed. Setting m_pJob in the same block is what lets SL_StopJob
    // recognise it as this run's.
    g_cbProgress = std::make_unique<CGProgress>(job.Opt().m_nSpeedLimit, job.Opt().m_nUpSpeedLimit);
    pProgress = g_cbProgress.get();
    pProgress->m_callbacks = *p->Callbacks;
    pProgress->m_pJob = &job;
  }
  job.SetProgress(pProgress);

  // The proxy of this run only: nothing of an earlier run is kept.
  if (p->ProxyPort > 65535) return SL_ERR_PROXY_PORT;
  VelProxyInfo proxy;
  // Without a host the fresh proxy is installed as it is, and the port, user and password given by
  // the caller are ignored.
  if (!Empty(p->ProxyHost)) {
    proxy.m_sHost = p->ProxyHost;
    proxy.m_bUseProxy_Auto = false;
    proxy.m_bUseProxy_Manual = true;
    proxy.m_nPort = static_cast<int32_t>(p->ProxyPort);
    if (!Empty(p->ProxyUserId)) proxy.m_sUserId = p->ProxyUserId;
    if (!Empty(p->ProxyPassword)) proxy.m_sPasswd = p->ProxyPassword;
  }
  g_VelProxyInfo = proxy;
  // Clears the text of an earlier run before this one can fail with its own.
  SetLastError(CVelString());
  VelTrace(u"ProxyInfo: %s\nJobOptions:\n%s\n", DescribeProxy(proxy).GetString(),
           job.DescribeOptions(true).GetString());

  pProgress->cbJobStarted();
  {
    std::lock_guard<std::mutex> lock(g_csProgress);
    // cbJobStarted has just cleared the adapter's stop flag, so a stop that came during the setup
    // is put back from g_bStopEarly. Without this step the request would be lost.
    if (g_bStopEarly) pProgress->m_bShouldStop = true;
  }
  job.AnnounceStateGui(state_analyze_running, result_null);

  // Declared outside the block below so that the file list is emptied on each way out from here: a
  // failed load, an exception or the normal end.
  struct CacheEmptier {
    ~CacheEmptier() { g_OrvaneFileList.RemoveAll(); }
  } emptier;
  if (nCloudSide >= 0) {
    // The whole account is loaded once; every connection of the job answers from it.
    OrvaneFS loader;
    TsConnectInfo conn = job.Opt().m_Dir[nCloudSide];
    // conn is a copy, so the read-only mark applies to the loading connection and leaves the job's
    // own options as they were.
    conn.m_bReadOnlySide = true;
    VelTErr eLoad = VelTErr_None;
    CVelString sLoad;
    g_OrvaneFileList.RemoveAll();
    if (!loader.ConnectAndLoadCache(conn, pProgress, eLoad, sLoad)) {
      SetLastError(sLoad);
      return SL_ERROR;
    }
    loader.Disconnect();
  }
  CVelString sJobErr;
  const bool bOk = TsRunWorker(&job, nullptr, eErr, sJobErr);
  // A run refused before it changed anything (too many deletions) carries no error kind,
  // but it did fail.
  int nResult = !bOk || eErr != VelTErr_None ? SL_ERROR : SL_OK;
  // Items that failed leave the run unfinished, though each was named at its end: a host
  // that heard only the result took the run for done.
  if (nResult == SL_OK && job.m_nSyncErr > 0) {
    // The run itself went through, so sJobErr is replaced by the number of failed items: one gives
    // "1 item was", three give "3 items were".
    nResult = SL_ERROR;
    sJobErr.Format(job.m_nSyncErr == 1 ? u"%d item was not synchronised" : u"%d items were not synchronised",
                   static_cast<int>(job.m_nSyncErr));
  }
  // Stored before the host is told of the end, so a host that asks for the text from its callback
  // gets this run's.
  SetLastError(sJobErr);
  pProgress->cbJobFinished();
  VelTrace(u"SL_RunJob: Stop, ret=%d,%d\n", bOk ? 1 : 0, nResult);
  return nResult;
}

}  // namespace

// Sets the starting values for a direction, where 1 and 2 are the one-way runs. TsSetUpJob calls
// it first and then overwrites several of them, so a value changed here reaches a host's job only
// if no later line sets it again.
void TsApplyDirectionDefaults(CJobOptions& o, int nDirection) {
  o.m_eJobDirection = nDirection;
  o.m_bPropagateDels = true;
  o.m_bSavePrevVersion = true;
  o.m_bUseTmpDestFile = true;
  o.m_bCopyLocked = true;
  o.m_bEstimateRequiredSpace = true;
  const bool bOneWay = nDirection == 1 || nDirection == 2;
  // A two-way job keeps the limit it had.
  if (bOneWay) o.m_iLimitChanges = 100;
  o.m_bExcludeHidden = !bOneWay;
  o.m_bExcludeSystem = !bOneWay;
  o.m_bCopyCreateTime = bOneWay;
}

void TsAddFilterMasks(CFileMask& masks, const char* szText) {
  if (!szText) return;
  const CVelString sText = RfUtf8ToUnicodeStr(szText);
  std::vector<CVelString> entries;
  // A text with line breaks holds one mask per line, so a mask may contain spaces; a text without
  // them is split by the command-line parser.
  if (sText.FindOneOf(u"\r\n") >= 0) {
    int iPos = 0;
    for (CVelString s = sText.Tokenize(u"\r\n", iPos); iPos <= sText.GetLength() || !s.IsEmpty();
         s = sText.Tokenize(u"\r\n", iPos)) {
      // An empty token marks the end of the text.
      if (s.IsEmpty()) break;
      entries.push_back(s);
    }
  } else {
    CCmdLineArgv argv;
    argv.Parse(sText.GetString());
    for (int i = 0; i < argv.GetCount(); ++i) entries.push_back(argv[static_cast<unsigned>(i)]);
  }
  std::set<CVelString> seen;
  // The bars at both ends make the search match whole masks: with "*.txt" present, "*.tx" is
  // looked up as "|*.tx|" and not found, so it is still added. seen catches repeats within the new
  // text.
  const CVelString sExisting = u"|" + masks.GetText() + u"|";
  for (const CVelString& s : entries) {
    if (s.IsEmpty() || !seen.insert(s).second || sExisting.Find((u"|" + s + u"|").GetString()) >= 0) continue;
    masks.Add(s);
  }
}

// Returns at the first problem, which can leave the job partly filled in; the caller must not run
// it unless the result is SL_OK. The left side is tested before the right, so with both wrong the
// host hears of the left.
int TsSetUpJob(CSyncJobFromList& job, const SL_JobParams& p, const TsJobExtras& x, int* pnCloudSide) {
  if (pnCloudSide) *pnCloudSide = -1;
  const CVelString sName = Empty(p.JobName) ? CVelString(u"tandemsync") : Text(p.JobName);
  job.SetName(sName);
  const SL_Connectoid* sides[2] = {p.LeftConnectoid, p.RightConnectoid};
  // A missing side, an empty address and one the job does not accept all give the same code for
  // that side.
  for (int i = 0; i < 2; ++i)
    if (!sides[i] || Empty(sides[i]->Url) || !job.ApplyDirOption(i, Text(sides[i]->Url)))
      return i == 0 ? SL_ERR_LEFT_SCHEMA : SL_ERR_RIGHT_SCHEMA;
  if (p.JobDirection < 0 || p.JobDirection > 2) return SL_ERR_DIRECTION;
  CJobOptions& o = job.Opt();
  o.m_sName = sName;
  // Has to come before the assignments below, which replace parts of these defaults with the
  // host's choices or fixed values.
  TsApplyDirectionDefaults(o, p.JobDirection);
  o.m_bReconnect = p.ReconnectCount > 0;
  o.m_nReconnectTries = p.ReconnectCount;
  o.m_nSpeedLimit = p.DownloadSpeedLimit;
  o.m_nUpSpeedLimit = p.UploadSpeedLimit;
  o.m_bWaitForLocks = p.WaitForLocks != 0;
  o.m_bSavePrevVersion = p.SavePrevVersion != 0;
  o.m_bSavePastVersions = p.SavePastVersions != 0;
  o.m_bReadOnlySrc = p.ReadOnlySource != 0;
  o.m_bFastPreAnalyze = p.FastPreAnalyze != 0;
  job.bDoAnalyze = p.Analyze != 0;
  job.bDoSync = p.Sync != 0;
  o.m_bPropagateDels = true;
  job.m_bOverrideLocks = p.OverrideLocks != 0;
  o.m_bEstimateRequiredSpace = false;
  o.m_bCopyLocked = false;
  o.m_iLimitChanges = 100;
  bool bBothLocal = true;
  for (int i = 0; i < 2; ++i) {
    TsFileSys* pDriver = TsFindFileSysForUrl(job.GetDir(i));
    if (!pDriver) return i == 0 ? SL_ERR_LEFT_SCHEMA : SL_ERR_RIGHT_SCHEMA;
    bBothLocal = bBothLocal && pDriver->GetBool(kTsPropLocal);
    TsConnectInfo& conn = o.m_Dir[i];
    if (pDriver->GetBool(kTsPropHasSecure) && !pDriver->GetBool(kTsPropSecureNotPrefix))
      conn.SetSecure(sides[i]->Secure != 0);
    // User, password and proxy choice are taken over for sides that are not local. An empty
    // password leaves the connection's password untouched, and one that SetPwd refuses ends the
    // setup with its message as the last error.
    if (!pDriver->GetBool(kTsPropLocal)) {
      conn.m_sUserID = Text(sides[i]->UserId);
      CVelString sPwdErr;
      if (!Empty(sides[i]->Password) && !conn.SetPwd(Text(sides[i]->Password), sPwdErr)) {
        SetLastError(sPwdErr);
        return SL_ERROR;
      }
      conn.m_bUseProxy = sides[i]->UseProxy != 0;
      // Tells RunJobHeld which side's account to load before the worker starts; it stays -1 when
      // neither side uses this driver.
      if (pDriver->GetText(kTsTextDisplayName) == u"Orvane Cloud" && pnCloudSide) *pnCloudSide = i;
    }
    if (sides[i]->TolerateNoStateFolder) job.m_bReceivesNothing[i] = true;
  }
  job.m_nAutoStartKind = 2;  // an unattended run
  o.m_eAutoResolveConflicts = x.nResolveConflicts;
  o.m_bFastStop = true;
  o.m_bRenamesLosingFile = true;
  o.m_bConflictOnDiffItemsNoCommonHistory = true;
  o.m_bDetectMovesAndRenames = true;
  o.m_bCopyCreateTime = true;
  o.m_bSameBeforeSyncAsInAnalyze = true;
  // An empty pattern keeps the name already in the options.
  if (!Empty(p.ConflictNamePattern)) o.m_sConflictCopyName = Text(p.ConflictNamePattern);
  TsAddFilterMasks(o.m_Filter.m_maskInclude, p.IncludeFilter);
  TsAddFilterMasks(o.m_Filter.m_maskExclude, p.ExcludeFilter);
  // The extras come after the direction defaults and the host's flags, so they win: bKeepHidden
  // undoes the exclusion a two-way job starts with, and bNoBackup overrides both version flags.
  if (x.bKeepHidden) o.m_bExcludeHidden = o.m_bExcludeSystem = false;
  if (x.bNoBackup) o.m_bSavePrevVersion = o.m_bSavePastVersions = false;
  // The last setting that applies wins over the 100 set above. A host limit of 50 gives 50; an
  // extra limit of 0 then makes it 0, because there just a negative number means unset.
  if (p.LimitChanges > 0) o.m_iLimitChanges = p.LimitChanges;
  if (x.nLimitChanges >= 0) o.m_iLimitChanges = x.nLimitChanges;
  // A requested worker count comes first; without one, a job between two local sides gets
  // kTsLocalJobWorkers, and other jobs keep the worker options they had.
  if (x.nWorkers > 0 || bBothLocal) {
    o.m_bSetSyncWorkerThreads = true;
    o.m_nSyncWorkerThreads = x.nWorkers > 0 ? x.nWorkers : kTsLocalJobWorkers;
  }
  TsInstallExecution(job);
  return SL_OK;
}

int SL_RunJob(const SL_JobParams* p) { return TsRunJob(p, TsJobExtras()); }

int TsRunJob(const SL_JobParams* p, const TsJobExtras& extras) {
  bool bIdle = false;
  // Test and set are one atomic step, so of two callers at once one gets through. The other leaves
  // before touching anything, the cleanup below included.
  if (!m_bRunning.compare_exchange_strong(bIdle, true)) return SL_JOB_RUNNING;
  // The release, not the build's date: a build must come out the same from the same source.
  VelTrace(u"SL_RunJob:Start m_bRunning=%s, libVer=%s\n", u"YES", u"" LUMORA_VERSION);
  int nResult;
  // RunJobHeld reads through both pointers without testing them, so they are checked here.
  if (!p || !p->Callbacks) {
    nResult = SL_ERR_CALLBACKS;
  } else if (!p->Analyze && !p->Sync) {
    SetLastError(u"Neither analysis nor synchronisation was asked for");
    nResult = SL_ERROR;
  } else {
    // Exceptions end here, not in the host, and the cleanup below still runs; otherwise the
    // running flag would stay set and later runs would be refused.
    try {
      nResult = RunJobHeld(p, extras);
    } catch (const std::exception& e) {
      SetLastError(RfUtf8ToUnicodeStr(e.what()));
      nResult = SL_ERROR;
    } catch (...) {
      SetLastError(u"The job ended with an unexpected failure");
      nResult = SL_ERROR;
    }
  }
  {
    // The job is already destroyed at this point, so both pointers to it are cleared under the
    // lock. The adapter itself stays until the next run replaces it.
    std::lock_guard<std::mutex> lock(g_csProgress);
    g_pRunningJob = nullptr;
    if (g_cbProgress) g_cbProgress->m_pJob = nullptr;
  }
  VelNetSettings net = VelGetNetSettings();
  net.m_sCaBundlePath.Empty();
  VelSetNetSettings(net);
  // The flag is freed last: a run starting earlier could have its own bundle path emptied by the
  // lines above.
  m_bRunning = false;
  return nResult;
}

int SL_StopJob(int nLevel) {
  VelTrace(u"SL_StopJob:Start slStopLevel=%d\n", nLevel);
  // Without a published job there is nothing to stop, and the request is not kept for a later run.
  if (!g_pRunningJob) {
    VelTrace(u"SL_StopJob: Job not running\n");
    return SL_NO_JOB;
  }
  std::lock_guard<std::mutex> lock(g_csProgress);
  // Until this run's adapter exists the request is kept for it.
  g_bStopEarly = true;
  // An adapter left from an earlier run has a null job and does not match, so it is not marked.
  if (g_cbProgress && g_cbProgress->m_pJob == g_pRunningJob) {
    VelTrace(u"SL_StopJob: m_bShouldStop=true\n");
    g_cbProgress->m_bShouldStop = true;
  }
  VelTrace(u"SL_StopJob:Stop\n");
  // SL_OK means the request was recorded; the job ends later, when it next polls cbShouldStop and
  // is not ignoring stops.
  return SL_OK;
}

void SL_SetBandwidthLimit(int nUpload, int nDownload) {
  VelTrace(u"SL_SetBandwidthLimit: Start\n");
  std::lock_guard<std::mutex> lock(g_csProgress);
  // The new limits go into the latest adapter, which hands them to the job. They do not carry
  // over, since the next run's adapter starts from its own parameters; before the first run the
  // call has no effect.
  if (g_cbProgress) {
    g_cbProgress->m_nDownloadLimit = nDownload;
    g_cbProgress->m_nUploadLimit = nUpload;
  }
  VelTrace(u"SL_SetBandwidthLimit: End\n");
}

const char* SL_GetReturnCodeText(int nCode) {
  if (nCode == SL_ERROR) {
    // The copy belongs to the calling thread, so the returned pointer outlasts the lock and
    // changes made by other threads. It holds until the same thread asks for SL_ERROR again; the
    // other texts are literals and stay valid.
    thread_local std::string sCopy;
    std::lock_guard<std::mutex> lock(g_csLastError);
    sCopy = g_sLastError;
    return sCopy.c_str();
  }
  // Codes outside the table get a fixed text instead of a read past its ends.
  if (nCode < 0 || nCode >= static_cast<int>(sizeof(kResultTexts) / sizeof(kResultTexts[0])))
    return "Unknown Error Case Provided";
  return kResultTexts[nCode];
}

}  // namespace ts
