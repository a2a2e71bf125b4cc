#pragma once

#include <pthread.h>

#include <atomic>
#include <cstddef>

namespace codec {

// The base of the extension's worker jobs: start() runs prepare() on the calling thread,
// then run() on a new POSIX thread. Unlike a detached thread the owner learns whether the
// thread started and joins it: a job whose thread could not start never runs, and the
// caller is told so instead of polling an unfinished job for ever.
//
// Owners call join() before they destroy a job; the base destructor joins as a last
// resort, but by then a subclass's members are already gone.
class Thread {
public:
    Thread() = default;
    // A thread of `stackBytes` stack in place of the system's default, for short jobs that
    // are started often: the system keeps a few small stacks for the next start.
    explicit Thread(std::size_t stackBytes) : stackBytes_(stackBytes) {}
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    virtual ~Thread();

    // False when a run of this object is still unjoined or the system refuses a new
    // thread; run() then never executes. A finished and joined object may start again.
    bool start();
    // Waits for the run started last; returns at once when none is outstanding.
    void join();
    bool started() const { return started_; }

    // Tests: while a scope lives, thread starts beyond the first `allowed` fail as if the
    // system had refused them. Scopes do not nest.
    class StartFailureScope {
    public:
        explicit StartFailureScope(int allowed);
        ~StartFailureScope();
        StartFailureScope(const StartFailureScope&) = delete;
        StartFailureScope& operator=(const StartFailureScope&) = delete;
    };

protected:
    virtual void prepare() {}
    virtual void run() {}

private:
    static void* entry(void* self);

    pthread_t thread_{};
    std::size_t stackBytes_ = 0;
    bool started_ = false;
};

}  // namespace codec
