#include "aeris/io/WorkQueue.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace aeris {

struct WorkQueue::Strand {
    std::mutex mutex;
    std::deque<std::function<void()>> jobs;
    bool scheduled = false;
};

namespace {

// Threads that run strands. A strand is scheduled at most once at a time, which keeps
// its jobs in order; it gives up its thread after each job so long queues share fairly.
class Pool {
public:
    static Pool& instance() {
        static Pool pool;
        return pool;
    }

    void schedule(std::shared_ptr<WorkQueue::Strand> strand) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;  // the process is ending; queued work is dropped
            ready_.push_back(std::move(strand));
            if (threads_.size() < kMaxThreads && idle_ == 0) threads_.emplace_back([this] { run(); });
        }
        wake_.notify_one();
    }

    ~Pool() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            ready_.clear();
        }
        wake_.notify_all();
        for (auto& t : threads_) t.join();
    }

private:
    static constexpr size_t kMaxThreads = 4;

    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            ++idle_;
            wake_.wait(lock, [this] { return stopping_ || !ready_.empty(); });
            --idle_;
            if (stopping_) return;
            auto strand = std::move(ready_.front());
            ready_.pop_front();
            lock.unlock();
            runOne(strand);
            lock.lock();
        }
    }

    void runOne(const std::shared_ptr<WorkQueue::Strand>& strand) {
        std::function<void()> job;
        {
            std::lock_guard lock(strand->mutex);
            job = std::move(strand->jobs.front());
            strand->jobs.pop_front();
        }
        job();
        bool more;
        {
            std::lock_guard lock(strand->mutex);
            more = !strand->jobs.empty();
            if (!more) strand->scheduled = false;
        }
        if (more) schedule(strand);
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<WorkQueue::Strand>> ready_;
    std::vector<std::thread> threads_;
    size_t idle_ = 0;
    bool stopping_ = false;
};

}  // namespace

WorkQueue::WorkQueue() : strand_(std::make_shared<Strand>()) {}

// Jobs already posted still run: they own what they need.
WorkQueue::~WorkQueue() = default;

void WorkQueue::post(std::function<void()> job) {
    bool schedule;
    {
        std::lock_guard lock(strand_->mutex);
        strand_->jobs.push_back(std::move(job));
        schedule = !strand_->scheduled;
        strand_->scheduled = true;
    }
    if (schedule) Pool::instance().schedule(strand_);
}

}  // namespace aeris
