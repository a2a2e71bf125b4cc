/*
 * Passes tasks from posters to one worker thread through a locked deque. The thread holds its own
 * reference to the shared state, so that state outlives the queue object when the destructor has
 * to detach. Once stopping is set, nothing more is taken from the deque.
 */
#include "extension/native/SerialQueue.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>

namespace extension::native {

struct SerialQueue::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks;
    bool stopping = false;
};

SerialQueue::SerialQueue() : state_(std::make_shared<State>()) {
    try {
        thread_ = std::thread([state = state_] { loop(state); });
    } catch (const std::system_error&) {
        // No thread: posted tasks run on the poster's thread.
    }
}

SerialQueue::~SerialQueue() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        dropped.swap(state_->tasks);
    }
    state_->wake.notify_all();
    dropped.clear();  // outside the lock: a task's captures may post again
    if (!thread_.joinable()) return;
    // A thread cannot join itself: when a running task destroys the queue, the thread is detached,
    // and loop returns on its next look at stopping.
    if (thread_.get_id() == std::this_thread::get_id()) thread_.detach();
    else thread_.join();
}

void SerialQueue::post(std::function<void()> task) {
    if (!thread_.joinable()) {
        task();
        return;
    }
    {
        std::lock_guard lock(state_->mutex);
        if (state_->stopping) return;
        state_->tasks.push_back(std::move(task));
    }
    state_->wake.notify_one();
}

void SerialQueue::loop(const std::shared_ptr<State>& state) {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(state->mutex);
            state->wake.wait(lock, [&] { return state->stopping || !state->tasks.empty(); });
            if (state->stopping) return;
            task = std::move(state->tasks.front());
            state->tasks.pop_front();
        }
        // Runs without the lock, so a task can post to its own queue.
        task();
    }
}

}  // namespace extension::native
