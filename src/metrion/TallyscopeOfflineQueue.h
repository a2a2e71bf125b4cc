#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "aeris/core/Value.h"

namespace aeris {
class Timer;
}

namespace metrion {

class Tallyscope;

// One queued hit: its report suites, the time it was recorded and its tracker variables.
struct TallyscopeWrapperEvent {
    double timestamp = 0;  // ms since 1970
    std::string account;
    aeris::Value extraData;
};

// Delivers one request URL and reports whether the collector answered with a 2xx.
class TallyscopeTransport {
public:
    virtual ~TallyscopeTransport() = default;
    virtual void send(const std::string& url, std::function<void(bool delivered)> done) = 0;
};
// The runtime's URL loader (HTTPS, certificates verified).
std::shared_ptr<TallyscopeTransport> makeURLLoaderTransport();

// The durable offline queue. Every batch is written to a file of the folder (synced, then
// renamed into place) before it is listed, and a hit leaves its file only once the
// collector has answered it with a 2xx: a crash at any point loses no recorded hit and
// repeats at most the one in flight. Files are replayed oldest first, each oldest hit
// first; a failed or hung delivery waits for the next timer tick. A write that fails keeps
// the batch in memory. The list is rebuilt from the folder when it is lost or damaged.
// Main thread only.
class TallyscopeOfflineQueue {
public:
    static constexpr const char* BUFFERED_ANALYTICS_FILE = "com.orvane.tracking.analyticsQueue";
    static constexpr const char* OFFLINE_DATA_FOLDER_PREFIX_NAME = "analyticsData";
    static constexpr double FLUSH_INTERVAL_TIME_MS = 5000;
    static constexpr std::size_t MAX_UPLOAD_THROTTLE_EVENTS = 100;
    static constexpr std::size_t MAX_NUMBER_OF_EVENT_DATA_FILES = 1000;
    std::size_t maxFiles = MAX_NUMBER_OF_EVENT_DATA_FILES;

    // `folder` holds the batch files and the list.
    TallyscopeOfflineQueue(std::shared_ptr<Tallyscope> tracker, std::shared_ptr<TallyscopeTransport> transport,
                           std::filesystem::path folder);
    ~TallyscopeOfflineQueue();

    void pushEvent(TallyscopeWrapperEvent event);
    // Writes what waits in memory (forced: whatever its size) and sends while online.
    void flushEvents(bool force = false);
    void startEventFlushing();
    void stopEventFlushing();
    // Drops every hit: memory, files and list.
    void removeAnalyticsData();

    bool isOnline = true;
    bool isQueueEmpty() const { return iEventQueue.empty(); }
    bool haveOfflineData() const { return !iOfflineDataQueue.empty(); }
    bool isSending() const { return iInFlight; }
    // File names, newest first.
    const std::vector<std::string>& offlineFiles() const { return iOfflineDataQueue; }
    std::size_t memoryEvents() const { return iEventQueue.size(); }
    const std::filesystem::path& folder() const { return iFolder; }
    std::function<double()> wallClock;

private:
    void initOfflineDataResources();
    void rebuildList();
    void saveList();
    bool flushOfflineEvents(const std::vector<TallyscopeWrapperEvent>& batch);
    void sendNext();
    void delivered(const std::string& file);
    std::string generateOfflineDataFileRef(std::size_t count);
    std::vector<TallyscopeWrapperEvent> deserializeData(const std::filesystem::path& file) const;
    static std::string serialize(const std::vector<TallyscopeWrapperEvent>& events);

    std::shared_ptr<Tallyscope> iTracker;
    std::shared_ptr<TallyscopeTransport> iTransport;
    std::filesystem::path iFolder;
    std::deque<TallyscopeWrapperEvent> iEventQueue;  // newest at the front
    std::vector<std::string> iOfflineDataQueue;       // newest at index 0
    std::shared_ptr<aeris::Timer> iFlushTimer;
    bool iFlushingEnabled = false;
    bool iInFlight = false;
    std::shared_ptr<bool> iAlive = std::make_shared<bool>(true);
};

}  // namespace metrion
