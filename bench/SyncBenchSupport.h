#pragma once

// What the sync engine's benchmarks share: a whole job between two local folders through
// the engine's job interface, as the application runs one.

#include <filesystem>
#include <string>

#include "engine/api/SyncApi.h"

namespace lumora::bench {

// Analyses and syncs left and right (direction: 1 left to right, 0 both ways) with the
// engine's temporary files in temp; answers the job's result code (0: done). A read-only
// source keeps its state in temp, as the command keeps it in its state folder.
inline int RunSyncJob(const std::filesystem::path& left, const std::filesystem::path& right,
                      const std::filesystem::path& temp, int direction = 1, bool bReadOnlySource = false) {
    static const ts::SL_Callbacks kNone{};
    const std::string sLeft = "file://" + left.string(), sRight = "file://" + right.string(), sTemp = temp.string();
    const ts::SL_Connectoid l{sLeft.c_str(), "", "", 0, 0, 0}, r{sRight.c_str(), "", "", 0, 0, 0};
    ts::SL_JobParams p{};
    p.JobDirection = direction;
    p.LeftConnectoid = &l;
    p.RightConnectoid = &r;
    p.Callbacks = &kNone;
    p.JobName = "bench";
    p.TempFolder = sTemp.c_str();
    p.Analyze = 1;
    p.Sync = 1;
    p.ReconnectCount = 3;
    p.ReadOnlySource = bReadOnlySource ? 1 : 0;
    return ts::SL_RunJob(&p);
}

}  // namespace lumora::bench
