#pragma once

// The `tandemsync` command: parses its arguments, sets a job up the way the job entry
// point does and runs it on the calling thread. Exit statuses: 0 in sync, 1 item errors
// or unresolved conflicts, 2 job failed, 3 stopped, 64 usage.

#include <string>
#include <vector>

#include "engine/synclib/SyncJob.h"

namespace ts {

enum ECliExit { cli_ok = 0, cli_items = 1, cli_failed = 2, cli_stopped = 3, cli_usage = 64 };

struct TsCliArgs {
  std::string sLeft, sRight;
  int nDirection = 0;
  bool bDryRun = false;
  bool bVerbose = false;
  int nResolve = 0;  // 0 leave conflicts, 1 left wins, 2 right wins, 3 newer wins
  std::vector<std::string> include, exclude;
  bool bKeepHidden = false;
  bool bNoBackup = false;
  int nLimitChanges = -1;  // -1: the direction's default
  int nSpeedLimit = 0, nUpSpeedLimit = 0;
  int nWorkers = 0;
  bool bHelp = false;
};

// False with the reason in sErr.
bool TsParseCliArgs(const std::vector<std::string>& args, TsCliArgs& a, std::string& sErr);

// The direction defaults the job entry point gives a job of that direction.
void TsApplyDirectionDefaults(CJobOptions& o, int nDirection);

// Fills the job from the parsed arguments; false with the reason when a side is not a
// local folder.
bool TsSetUpCliJob(CSyncJob& job, const TsCliArgs& a, std::string& sErr);

int TsCliMain(int argc, char** argv);

}  // namespace ts
