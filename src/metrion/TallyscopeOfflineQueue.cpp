/*
 * Holds hits in memory, moves them in batches to files and replays the files through the tracker,
 * one request at a time. A timer tick calls flushEvents, which writes the oldest waiting hits and
 * then runs sendNext; that sends the last hit of the last listed file, and delivered takes it off
 * the file. The memory queue, the file list and the hits within a file all run newest first, so
 * the next to go is at the back. Nothing is sent until startEventFlushing has been called.
 */
#include "metrion/TallyscopeOfflineQueue.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <tuple>

#include "aeris/core/Amf3.h"
#include "aeris/core/Date.h"
#include "aeris/core/HTTPStatusEvent.h"
#include "aeris/core/IOErrorEvent.h"
#include "aeris/core/MainLoop.h"
#include "aeris/core/SecurityErrorEvent.h"
#include "aeris/core/Timer.h"
#include "aeris/core/TimerEvent.h"
#include "aeris/io/AtomicFile.h"
#include "aeris/net/URLLoader.h"
#include "aeris/net/URLRequest.h"
#include "metrion/Tallyscope.h"

namespace metrion {

namespace {

// "count_ms_listLength", with "-n" when that name was taken; anything else in the folder
// (temporary files of an interrupted write) is not a batch.
bool parseName(const std::string& name, std::tuple<double, double, double, double>& key) {
    // The slots take count, milliseconds, list length and suffix; the suffix stays 0 when the name
    // has none. "100_1700000000000_3-2" fills them with 100, 1700000000000, 3 and 2.
    double parts[4] = {0, 0, 0, 0};
    int part = 0;
    bool digit = false;
    for (char c : name) {
        if (c >= '0' && c <= '9') {
            parts[part] = parts[part] * 10 + (c - '0');
            digit = true;
        } else if (((c == '_' && part < 2) || (c == '-' && part == 2)) && digit) {
            // No separator is accepted after the dash, which keeps part within 0 to 3 and the
            // array in bounds.
            ++part;
            digit = false;
        } else {
            return false;
        }
    }
    if (!digit || part < 2) return false;
    // Time leads the key so that sorting goes by age; the list length, then the suffix, orders
    // batches of the same millisecond. The name above gives {1700000000000, 3, 2, 100}.
    key = {parts[1], parts[2], parts[3], parts[0]};
    return true;
}

std::span<const std::uint8_t> batchBytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

class URLLoaderTransport : public TallyscopeTransport {
public:
    void send(const std::string& url, std::function<void(bool)> done) override {
        auto loader = std::make_shared<aeris::URLLoader>();
        // Stays 0 when no status event arrives, so a completion without one counts as a failure.
        auto status = std::make_shared<int>(0);
        auto finish = std::make_shared<std::function<void(bool)>>(std::move(done));
        auto end = [finish, status](bool completed) {
            if (!*finish) return;
            // The callback is taken out before it runs, so a later event, or one raised from
            // inside the callback, finds it empty and done runs at most once per send.
            auto callback = std::exchange(*finish, nullptr);
            callback(completed && *status >= 200 && *status < 300);
        };
        loader->addEventListener(aeris::HTTPStatusEvent::HTTP_STATUS, [status](const std::shared_ptr<aeris::Event>& e) {
            if (auto s = std::dynamic_pointer_cast<aeris::HTTPStatusEvent>(e)) *status = s->status();
        });
        loader->addEventListener(aeris::Event::COMPLETE, [end](const std::shared_ptr<aeris::Event>&) { end(true); });
        loader->addEventListener(aeris::IOErrorEvent::IO_ERROR, [end](const std::shared_ptr<aeris::Event>&) { end(false); });
        loader->addEventListener(aeris::SecurityErrorEvent::SECURITY_ERROR,
                                 [end](const std::shared_ptr<aeris::Event>&) { end(false); });
        try {
            loader->load(aeris::URLRequest(url));
        } catch (const std::exception&) {
            end(false);
        }
    }
};

}  // namespace

std::shared_ptr<TallyscopeTransport> makeURLLoaderTransport() { return std::make_shared<URLLoaderTransport>(); }

TallyscopeOfflineQueue::TallyscopeOfflineQueue(std::shared_ptr<Tallyscope> tracker,
                                               std::shared_ptr<TallyscopeTransport> transport,
                                               std::filesystem::path folder)
    : iTracker(std::move(tracker)), iTransport(std::move(transport)), iFolder(std::move(folder)) {
    wallClock = [] { return aeris::Date().getTime(); };
    try {
        initOfflineDataResources();
    } catch (const std::exception&) {
        // Without a folder the queue keeps its hits in memory.
    }
    iFlushTimer = std::make_shared<aeris::Timer>(FLUSH_INTERVAL_TIME_MS, 0);
    // The timer callback holds a bare this, so it first checks iAlive, which the destructor
    // resets.
    std::weak_ptr<bool> alive = iAlive;
    iFlushTimer->addEventListener(aeris::TimerEvent::TIMER, [this, alive](const std::shared_ptr<aeris::Event>&) {
        if (alive.lock()) flushEvents(false);
    });
}

TallyscopeOfflineQueue::~TallyscopeOfflineQueue() {
    iAlive.reset();
    if (iFlushTimer) iFlushTimer->stop();
}

void TallyscopeOfflineQueue::initOfflineDataResources() {
    // Nothing is made on disk before the first batch.
    std::error_code error;
    if (std::filesystem::exists(iFolder, error)) rebuildList();
}

// Takes the order from the file names alone, without opening a file. Whatever in the folder is not
// a regular file with a batch name is deleted, subfolders included, so the folder cannot be shared
// with other data.
void TallyscopeOfflineQueue::rebuildList() {
    std::vector<std::pair<std::tuple<double, double, double, double>, std::string>> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(iFolder, error)) {
        std::tuple<double, double, double, double> key;
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file(error) && parseName(name, key)) found.emplace_back(key, name);
        // What a write cut short left behind; it was never listed.
        else std::filesystem::remove_all(entry.path(), error);
    }
    std::sort(found.begin(), found.end());
    iOfflineDataQueue.clear();
    for (auto it = found.rbegin(); it != found.rend(); ++it) iOfflineDataQueue.push_back(it->second);
}

void TallyscopeOfflineQueue::saveList() {
    aeris::Value list = aeris::Value::array();
    for (const std::string& name : iOfflineDataQueue) list.push(name);
    std::vector<std::uint8_t> bytes;
    aeris::amf3::write(bytes, aeris::Value::map({{"null", list}}));
    try {
        // The list goes beside the folder, not into it, where the next rebuildList would delete it
        // as no batch.
        aeris::atomicFile::write(iFolder.parent_path() / BUFFERED_ANALYTICS_FILE,
                                 std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    } catch (const std::exception&) {
        // The folder is the record; the list is rebuilt from it at the next start.
    }
}

void TallyscopeOfflineQueue::pushEvent(TallyscopeWrapperEvent event) {
    iEventQueue.push_front(std::move(event));
    // While nothing can be written, memory holds what the full folder would: the oldest
    // give way as they would on disk.
    while (iEventQueue.size() > maxFiles * MAX_UPLOAD_THROTTLE_EVENTS) iEventQueue.pop_back();
    if (iFlushingEnabled && !iFlushTimer->running()) iFlushTimer->start();
}

void TallyscopeOfflineQueue::startEventFlushing() {
    iFlushTimer->reset();
    iFlushTimer->start();
    iFlushingEnabled = true;
}

// A request already under way is not cancelled; its answer is still handled, but sendNext starts
// no other.
void TallyscopeOfflineQueue::stopEventFlushing() {
    iFlushingEnabled = false;
    iFlushTimer->reset();
}

// Takes at most one batch per call: with 250 hits waiting, a forced call writes the oldest 100 and
// leaves 150. Unforced, while offline or stopped, hits stay in memory until 100 have gathered.
void TallyscopeOfflineQueue::flushEvents(bool force) {
    const bool sending = isOnline && iFlushingEnabled;
    if (!iEventQueue.empty() && (force || sending || iEventQueue.size() >= MAX_UPLOAD_THROTTLE_EVENTS)) {
        std::vector<TallyscopeWrapperEvent> batch;
        while (!iEventQueue.empty() && batch.size() < MAX_UPLOAD_THROTTLE_EVENTS) {
            // Hits leave the old end of the queue and enter the batch at its front, so C, B, A (A
            // oldest) stays C, B, A. After a failed write, pushing them back in that order
            // restores the queue.
            batch.insert(batch.begin(), std::move(iEventQueue.back()));
            iEventQueue.pop_back();
        }
        if (!flushOfflineEvents(batch))
            for (auto& event : batch) iEventQueue.push_back(std::move(event));
    }
    if (sending) sendNext();
}

// Writes the values one after another with no count or separator; deserializeData finds the
// boundaries from the bytes each read consumes.
std::string TallyscopeOfflineQueue::serialize(const std::vector<TallyscopeWrapperEvent>& events) {
    std::vector<std::uint8_t> bytes;
    for (const auto& event : events) {
        aeris::Value value = aeris::Value::map();
        value.set("timestamp", aeris::Value(std::make_shared<aeris::DateObject>(aeris::Date(event.timestamp))));
        value.set("account", event.account);
        value.set("extraData", event.extraData.isUndefined() ? aeris::Value::null() : event.extraData);
        aeris::amf3::write(bytes, value);
    }
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

bool TallyscopeOfflineQueue::flushOfflineEvents(const std::vector<TallyscopeWrapperEvent>& batch) {
    if (batch.empty()) return true;
    try {
        const std::string bytes = serialize(batch);
        aeris::atomicFile::makePrivateDirectories(iFolder);
        std::string name = generateOfflineDataFileRef(batch.size());
        // create gives false for a name already taken, so the loop tries suffixes instead of
        // overwriting. A batch of 100 made at 1700000000000 with three files listed becomes
        // "100_1700000000000_3", or "100_1700000000000_3-1" if that exists.
        for (int n = 1; !aeris::atomicFile::create(iFolder / name, bytes); ++n)
            name = generateOfflineDataFileRef(batch.size()) + "-" + std::to_string(n);
        iOfflineDataQueue.insert(iOfflineDataQueue.begin(), name);
        // The oldest makes room only once the new batch is safe.
        while (iOfflineDataQueue.size() > maxFiles) {
            std::error_code error;
            std::filesystem::remove(iFolder / iOfflineDataQueue.back(), error);
            iOfflineDataQueue.pop_back();
        }
        saveList();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// The list is counted before the new batch joins it, so a second batch in the same millisecond
// gets a higher last number. At the file limit that number stops growing.
std::string TallyscopeOfflineQueue::generateOfflineDataFileRef(std::size_t count) {
    return std::to_string(count) + "_" + std::to_string(static_cast<long long>(std::floor(wallClock()))) + "_" +
           std::to_string(iOfflineDataQueue.size());
}

std::vector<TallyscopeWrapperEvent> TallyscopeOfflineQueue::deserializeData(const std::filesystem::path& file) const {
    std::vector<TallyscopeWrapperEvent> events;
    std::optional<std::string> bytes;
    try {
        bytes = aeris::atomicFile::read(file);
    } catch (const std::exception&) {
        return events;
    }
    if (!bytes) return events;
    std::size_t offset = 0;
    const auto all = batchBytes(*bytes);
    while (offset < all.size()) {
        std::size_t consumed = 0;
        aeris::Value value;
        try {
            value = aeris::amf3::read(all.subspan(offset), consumed);
        } catch (const std::exception&) {
            // Hits decoded so far are kept. The oldest are at the end of the file, so a cut-off
            // tail costs those first.
            break;
        }
        offset += consumed;
        const auto date = value.get("timestamp").asObject<aeris::DateObject>();
        // A hit without its time cannot be replayed as recorded.
        if (!date || std::isnan(date->date.getTime())) continue;
        TallyscopeWrapperEvent event;
        event.timestamp = date->date.getTime();
        event.account = value.get("account").stringOr();
        event.extraData = value.get("extraData");
        events.push_back(std::move(event));
    }
    return events;
}

void TallyscopeOfflineQueue::sendNext() {
    while (!iInFlight && isOnline && iFlushingEnabled && !iOfflineDataQueue.empty()) {
        const std::string name = iOfflineDataQueue.back();
        std::vector<TallyscopeWrapperEvent> events = deserializeData(iFolder / name);
        if (events.empty()) {
            // A file that yields no hit would hold the back of the list for good, so it is dropped
            // and the next one is tried.
            std::error_code error;
            std::filesystem::remove(iFolder / name, error);
            iOfflineDataQueue.pop_back();
            saveList();
            continue;
        }
        const TallyscopeWrapperEvent& oldest = events.back();
        iTracker->clearVars();
        // The tracker is given whole seconds: 1700000000999 ms becomes 1700000000.
        iTracker->set("timestamp", std::floor(oldest.timestamp / 1000));
        iTracker->set("account", oldest.account);
        std::string url;
        // This sender captures the URL so that the transport can send it and report the outcome.
        // It refers to the local string, so it is taken off again before that goes out of scope.
        iTracker->setSender([&url](const std::string& u) { url = u; });
        iTracker->_track(oldest.extraData);
        iTracker->setSender(nullptr);
        if (url.empty()) {
            delivered(name);
            continue;
        }
        // Set before send, because the transport may call back from inside it, as
        // URLLoaderTransport does when load throws; set afterwards, the flag would stay true and
        // block later sends.
        iInFlight = true;
        std::weak_ptr<bool> alive = iAlive;
        iTransport->send(url, [this, alive, name](bool ok) {
            if (!alive.lock()) return;
            iInFlight = false;
            if (!ok) return;  // kept; the next tick tries again
            delivered(name);
            aeris::MainLoop::instance()->callLater([this, alive] {
                if (alive.lock()) sendNext();
            });
        });
    }
}

// The oldest hit of `name` has arrived: it leaves the file (or the file goes with it).
void TallyscopeOfflineQueue::delivered(const std::string& name) {
    // While the request was out, flushOfflineEvents may have dropped this file to make room, or
    // removeAnalyticsData may have emptied the list. Without this check a hit that was not sent
    // would be removed.
    if (iOfflineDataQueue.empty() || iOfflineDataQueue.back() != name) return;  // removed meanwhile
    std::vector<TallyscopeWrapperEvent> events = deserializeData(iFolder / name);
    if (!events.empty()) events.pop_back();
    try {
        if (!events.empty()) {
            // The remaining hits keep the file name and so their place in the order. The count in
            // the name stays that of the first write, so a "100_" file may hold 99 hits.
            aeris::atomicFile::write(iFolder / name, serialize(events));
            return;
        }
    } catch (const std::exception&) {
        // The file still holds the delivered hit, so it will be sent again rather than risk the
        // others.
        return;
    }
    std::error_code error;
    std::filesystem::remove(iFolder / name, error);
    iOfflineDataQueue.pop_back();
    saveList();
}

// iInFlight is left alone: an answer still due clears it and finds its file no longer listed. The
// next batch makes the folder anew.
void TallyscopeOfflineQueue::removeAnalyticsData() {
    iEventQueue.clear();
    std::error_code error;
    for (const std::string& name : iOfflineDataQueue) std::filesystem::remove(iFolder / name, error);
    iOfflineDataQueue.clear();
    std::filesystem::remove_all(iFolder, error);
    std::filesystem::remove(iFolder.parent_path() / BUFFERED_ANALYTICS_FILE, error);
}

}  // namespace metrion
