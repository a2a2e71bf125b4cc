#pragma once

#include <functional>
#include <memory>

namespace aeris {

// Runs blocking file work off the main thread. Jobs posted to one queue run one at a
// time, in the order posted, so a stream's writes and its close never overtake each
// other; separate queues run side by side on a small shared pool of threads. Jobs must
// not touch runtime objects: they hand their results back through MainLoop::post.
// post() may be called from any thread.
class WorkQueue {
public:
    WorkQueue();
    ~WorkQueue();
    WorkQueue(const WorkQueue&) = delete;
    WorkQueue& operator=(const WorkQueue&) = delete;

    void post(std::function<void()> job);

    struct Strand;

private:
    std::shared_ptr<Strand> strand_;
};

}  // namespace aeris
