/*
 * Keeps each started worker in one locked, process-wide list until joinServiceThreads waits for
 * it, at the latest when that list is destroyed at exit.
 */
#include "extension/native/ServiceThreads.h"

#include <mutex>
#include <thread>
#include <vector>

namespace extension::native {

namespace {

struct Workers {
    std::mutex mutex;
    std::vector<std::thread> threads;
    ~Workers() { joinServiceThreads(); }
};

Workers& workers() {
    static Workers w;
    return w;
}

}  // namespace

void startServiceThread(std::function<void()> work) {
    auto& w = workers();
    std::lock_guard lock(w.mutex);
    w.threads.emplace_back(std::move(work));
}

void joinServiceThreads() {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(workers().mutex);
        // Swapped out first, so a worker can still start another while the join waits.
        threads.swap(workers().threads);
    }
    for (auto& t : threads)
        if (t.joinable()) t.join();
}

}  // namespace extension::native
