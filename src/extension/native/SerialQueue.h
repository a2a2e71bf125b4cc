#pragma once

#include <functional>
#include <memory>
#include <thread>

namespace extension::native {

// Runs posted tasks one after another on a thread of its own; the destructor drops what
// has not started and joins. When a task of the queue lets go of the queue's last owner,
// the thread is left to end by itself after that task.
class SerialQueue {
public:
    SerialQueue();
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;
    void post(std::function<void()> task);

private:
    struct State;
    static void loop(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_;
    std::thread thread_;
};

}  // namespace extension::native
