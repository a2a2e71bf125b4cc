#pragma once

// The engine's job interface: a host fills SL_JobParams and calls SL_RunJob, which runs
// one two-sided job to its end on the calling thread; SL_StopJob and SL_SetBandwidthLimit
// may be called from any other thread meanwhile. One job runs at a time.
//
// Texts are UTF-8. Include and exclude texts that hold line ends give one mask per line
// (so masks may hold spaces); a text without line ends is split like a command line.
// The proxy fields describe this run only: an empty host means no manual proxy, and no
// earlier run's credentials are kept. Other jobs' folder locks are taken over only when
// OverrideLocks asks. An exception inside a job ends the run with result 1 and its text.

#include <cstdint>

#include "engine/api/SyncJobFromList.h"

namespace ts {

typedef void (*SL_cbJobStarted)();
typedef void (*SL_cbJobProgress)(unsigned nPercent, const char* szText);
typedef void (*SL_cbJobFinished)();
typedef void (*SL_cbItemStart)(int nSide, int nOp, const char* szPath);
typedef void (*SL_cbItemProgress)(uint64_t nDone, uint64_t nSize, const char* szPath);
typedef void (*SL_cbItemFinish)(int nSide, int nOp, const char* szPath, int nError, const char* szMessage);
typedef void (*SL_cbListChangedFiles)(const char* szList, int nCount);

// Each entry points to a cell holding the function; a null entry is not called.
struct SL_Callbacks {
  SL_cbJobStarted* cbJobStarted;
  SL_cbJobProgress* cbJobProgress;
  SL_cbJobFinished* cbJobFinished;
  SL_cbItemStart* cbItemStart;
  SL_cbItemProgress* cbItemProgress;
  SL_cbItemFinish* cbItemFinish;
  SL_cbListChangedFiles* cbListChangedFiles;
};

struct SL_Connectoid {
  const char* Url;
  const char* UserId;  // the cloud drive's access token
  const char* Password;
  uint8_t Secure;
  uint8_t UseProxy;
  uint8_t TolerateNoStateFolder;
};

struct SL_JobParams {
  int32_t JobDirection;  // 0 two-way, 1 left to right, 2 right to left
  const SL_Connectoid* LeftConnectoid;
  const SL_Connectoid* RightConnectoid;
  const SL_Callbacks* Callbacks;
  const char* JobName;
  const char* TempFolder;  // the engine's temporary and log folder; must exist
  const char* Reserved;
  const char* ProxyHost;
  const char* ProxyUserId;
  const char* ProxyPassword;
  const char* IncludeFilter;
  const char* ExcludeFilter;
  const char* CaBundlePath;
  const char* ConflictNamePattern;
  uint8_t WaitForLocks;
  uint8_t SavePrevVersion;
  uint8_t SavePastVersions;
  uint8_t ReadOnlySource;
  uint8_t Analyze;
  uint8_t Sync;
  uint8_t FastPreAnalyze;
  uint32_t ProxyPort;
  int32_t ReconnectCount;
  int32_t DownloadSpeedLimit;
  int32_t UploadSpeedLimit;
  uint8_t OverrideLocks;  // take over folders other jobs have locked
  // The largest share (per cent) of a side's files one run may delete; 0: the default.
  int32_t LimitChanges;
};

enum : int {
  SL_OK = 0,
  SL_ERROR = 1,
  SL_ERR_PROFILE_FOLDER = 4,
  SL_ERR_OS_INFO = 6,
  SL_ERR_PROXY_PORT = 8,
  SL_ERR_DIRECTION = 11,
  SL_ERR_LEFT_SCHEMA = 12,
  SL_ERR_RIGHT_SCHEMA = 13,
  SL_NO_JOB = 14,
  SL_ERR_CALLBACKS = 16,
  SL_JOB_RUNNING = 21,
};

int SL_RunJob(const SL_JobParams* pParams);
int SL_StopJob(int nLevel);
void SL_SetBandwidthLimit(int nUpload, int nDownload);
const char* SL_GetReturnCodeText(int nCode);

// What a host beyond the record may ask of a job: the terminal command, or a host in the
// process through TsRunJob (a cloud side's account is loaded only by the entry point).
struct TsJobExtras {
  int nResolveConflicts = 2;  // 0 leave, 1 left wins, 2 right wins, 3 newer wins
  bool bKeepHidden = false;
  bool bNoBackup = false;
  int nLimitChanges = -1;  // -1: the direction's default
  int nWorkers = 0;        // 0: kTsLocalJobWorkers between two local folders, else none
};

// Copies between two local folders are mostly system calls that wait on no network: a
// few threads keep the processors busy.
constexpr int kTsLocalJobWorkers = 4;

// The direction defaults the entry point gives a job of that direction.
void TsApplyDirectionDefaults(CJobOptions& o, int nDirection);
// Sets up the job the way SL_RunJob does (name, sides, options, filters, connections),
// then applies the extras. Answers 0 or the result code of the record's fault.
int TsSetUpJob(CSyncJobFromList& job, const SL_JobParams& params, const TsJobExtras& extras, int* pnCloudSide);
// SL_RunJob with the extras applied after the record's set-up. A run whose items failed
// (each told at its end) answers SL_ERROR, its text the count of them.
int TsRunJob(const SL_JobParams* params, const TsJobExtras& extras);
// Mask lists from a filter text (see above); an entry already listed is not added again.
void TsAddFilterMasks(CFileMask& masks, const char* szText);

}  // namespace ts
