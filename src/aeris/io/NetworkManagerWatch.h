#pragma once

#include <atomic>
#include <functional>
#include <thread>

struct _GMainContext;

namespace aeris {

// Watches NetworkManager on the system bus (systemBusAddress()) for a change of what the
// network kind is read from (its Metered, State and Connectivity properties), on a thread
// of its own with a GLib context of its own. No bus or no NetworkManager is a debug line:
// the watch then stays quiet.
//
// `changed` runs on the watch's thread, once per burst of notices; `ready` runs there
// once, when notices can arrive (the subscription is known to the bus). The destructor
// stops the thread and waits for it; neither callback runs after it returns.
class NetworkManagerWatch {
public:
    NetworkManagerWatch(std::function<void()> changed, std::function<void()> ready);
    ~NetworkManagerWatch();
    NetworkManagerWatch(const NetworkManagerWatch&) = delete;
    NetworkManagerWatch& operator=(const NetworkManagerWatch&) = delete;

private:
    void run();

    std::function<void()> changed_;
    std::function<void()> ready_;
    _GMainContext* context_ = nullptr;
    std::atomic<bool> stopping_{false};
    bool burst_ = false;  // the watch's thread only
    std::thread thread_;
};

}  // namespace aeris
