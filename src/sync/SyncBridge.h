#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sync/SyncBridgeCodes.h"

// The native side of the sync extension ("aeris.com.orvane.sv.sync.SyncEngine"): its
// function table, and the job thread that runs one engine job at a time through
// SL_RunJob, each callback of the job becoming a status event (its code one of
// SyncBridgeCodes' EVENT_*, the payload as JSON in `level`) in the order the engine made them.
namespace sv::sync::bridge {

// Registers the extension with the runtime (once; later calls do nothing).
void registerSyncBridge();

// Where the bridge's log lines go: syslog(3) unless a test hands a sink.
void setLogSinkForTesting(std::function<void(int priority, const std::string& line)> sink);
// Blocks until no job thread of the bridge runs (tests end on it).
void waitForIdleForTesting();

// The device's maker and model: DMI's vendor and product names, else the system's name and
// the host name.
std::string deviceManufacturer();
std::string deviceModel();

// The JSON levels the job's callbacks send (paths rooted in "/"; control bytes escaped,
// never dropped; byte counts exact).
namespace levels {
std::string itemProgress(std::uint64_t done, std::uint64_t total, const char* path);
std::string itemFinish(int side, int action, const char* path, int error, const char* message);
// The engine's newline-separated list, empty lines skipped, in batches of 100 paths.
std::vector<std::string> changedFiles(const char* list);
}  // namespace levels

}  // namespace sv::sync::bridge
