#pragma once

// The numbers the sync extension's two ends say to each other: the native bridge
// (SyncBridge.cpp) sends them, the script side (SyncExtension, SyncEngine) reads them, and
// the tests of both spell them from here. An EVENT_ERROR's level carries one of
// SyncEngineError's codes (OSE_INTERNAL_ERROR, OSE_ASYNC_ERROR). (The levels of "log" stay with SyncExtension:
// syslog.h, which the bridge includes, defines macros of their names.)
namespace sv::sync {

struct SyncBridgeCodes {
    static constexpr const char* EXTENSION_ID = "aeris.com.orvane.sv.sync.SyncEngine";
    // A status event's code, as its text: the job's callbacks in the order a run makes
    // them; EVENT_ERROR for a call the bridge refused or a job that failed.
    static constexpr int EVENT_ERROR = 0, EVENT_JOB_STARTED = 1, EVENT_JOB_PROGRESS = 2, EVENT_JOB_FINISHED = 3,
                         EVENT_ITEM_STARTED = 4, EVENT_ITEM_PROGRESS = 5, EVENT_ITEM_FINISHED = 6,
                         EVENT_LIST_CHANGED_FILES = 7;
    // An item's "side" and "action", as the engine gives them.
    static constexpr int SIDE_LOCAL = 0, SIDE_REMOTE = 1;
    static constexpr int ACTION_UNKNOWN = 0, ACTION_COPYNEW = 1, ACTION_OVERWRITE = 2, ACTION_DELETE = 3,
                         ACTION_CONFLICT_RENAME = 4, ACTION_MOVE = 5;
    // What "initialize", "start" and "stop" answer (the engine's return codes).
    static constexpr int RET_OK = 0, RET_ERR_UNKNOWN = 1, RET_ERR_JOB_NOT_RUNNING = 14, RET_ERR_JOB_RUNNING = 21;
};

}  // namespace sv::sync
