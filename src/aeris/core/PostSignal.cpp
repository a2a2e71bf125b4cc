/*
 * Passes tasks to a loop and counts the posts under one process-wide mutex, so that a waiter can
 * sleep until the count passes the value it read earlier.
 */
#include "aeris/core/PostSignal.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace aeris {

namespace {

struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::uint64_t count = 0;
};

State& state() {
    static State s;
    return s;
}

}  // namespace

void PostSignal::post(const std::weak_ptr<MainLoop>& loop, MainLoop::Task task) {
    if (auto l = loop.lock()) l->post(std::move(task));
    // Counted after the task is in the loop, so a woken waiter finds it there; a post to a
    // vanished loop counts too.
    State& s = state();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        ++s.count;
    }
    s.changed.notify_all();
}

std::uint64_t PostSignal::count() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.count;
}

bool PostSignal::waitBeyond(std::uint64_t seen, double maxWaitMs) {
    State& s = state();
    std::unique_lock<std::mutex> lock(s.mutex);
    return s.changed.wait_for(lock, std::chrono::duration<double, std::milli>(maxWaitMs),
                              [&] { return s.count > seen; });
}

}  // namespace aeris
