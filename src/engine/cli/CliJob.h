#pragma once

// The `tandemsync` command: parses its arguments, sets a job up with the job entry
// point's routine and runs it on the calling thread; with --watch it keeps the job and
// syncs again after each quiet change (an incremental analysis of the changed items).
// Exit statuses: 0 in sync, 1 item errors or unresolved conflicts, 2 job failed (or held
// back: it would delete more of a side's files than --max-changes allows), 3 stopped, 4 a
// folder is locked by another job, 64 usage.
//
// An "s3://host[:port]/bucket[/path]" side ("s3s://" over TLS) takes its keys from
// TANDEMSYNC_S3_ACCESS_KEY and TANDEMSYNC_S3_SECRET_KEY or from --s3-keys=FILE (two
// lines; the file must be readable by its owner only). Keys are refused in the URL and
// never printed.
//
// The command's state (the lock id, one-way sources' state) lives in
// $XDG_STATE_HOME/tandemsync, else ~/.local/state/tandemsync; each run's engine files in a
// temporary folder of its own, which the next run removes if the run was killed.

#include <string>
#include <vector>

#include "engine/api/SyncApi.h"

namespace ts {

enum ECliExit { cli_ok = 0, cli_items = 1, cli_failed = 2, cli_stopped = 3, cli_locked = 4, cli_usage = 64 };

struct TsCliArgs {
  std::string sLeft, sRight;
  int nDirection = 0;
  bool bDryRun = false;
  bool bVerbose = false;
  int nResolve = 0;  // 0 leave conflicts, 1 left wins, 2 right wins, 3 newer wins
  std::vector<std::string> include, exclude;
  bool bKeepHidden = false;
  bool bNoBackup = false;
  int nLimitChanges = -1;  // share of a side's files a run may delete; -1: the default
  int nSpeedLimit = 0, nUpSpeedLimit = 0;
  int nWorkers = 0;
  bool bHelp = false;
  bool bVersion = false;
  bool bWatch = false;
  int nWatchDelay = 2;       // seconds a change must be quiet before the next run
  int nRescanInterval = 60;  // seconds between full runs of a side that cannot be watched
  bool bOverrideLocks = false;
  std::string sKeysFile;
};

// The values --conflicts takes, each at the index nResolve gets.
extern const char* const kTsCliConflictChoices[4];
// The kinds of side the command takes by their URL prefix (a local folder also as a path).
extern const char* const kTsCliSideSchemes[3];

// False with the reason in sErr.
bool TsParseCliArgs(const std::vector<std::string>& args, TsCliArgs& a, std::string& sErr);

// The S3 keys from the environment or the keys file; false with the reason (never the
// keys) when they are missing or the file may be read by others.
bool TsCliS3Keys(const TsCliArgs& a, std::string& sAccess, std::string& sSecret, std::string& sErr);

// Fills the job from the parsed arguments; false with the reason (and the exit status)
// when a side cannot be used.
bool TsSetUpCliJob(CSyncJobFromList& job, const TsCliArgs& a, std::string& sErr, int& nStatus);

// version: what --version prints.
int TsCliMain(int argc, char** argv, const char* version);

}  // namespace ts
