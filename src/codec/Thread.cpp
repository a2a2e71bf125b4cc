/*
 * Runs a job on a POSIX thread and joins it, with started_ recording that a join is still owed.
 * The flag is a plain bool, so start() and join() belong to one owning thread.
 */
#include "codec/Thread.h"

namespace codec {

namespace {
// -1: no injected failures; otherwise how many more starts may succeed.
std::atomic<int> gStartsAllowed{-1};

// Takes one permitted start from the counter. A failed exchange reloads `allowed`, so two threads
// never use up the same permit.
bool startRefused() {
    int allowed = gStartsAllowed.load();
    while (allowed >= 0) {
        if (allowed == 0) return true;
        if (gStartsAllowed.compare_exchange_weak(allowed, allowed - 1)) return false;
    }
    return false;
}
}  // namespace

Thread::~Thread() { join(); }

bool Thread::start() {
    if (started_) return false;
    // prepare() has already run when a start fails after this point.
    prepare();
    if (startRefused()) return false;
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    // A size the system refuses leaves its default.
    if (stackBytes_ > 0) pthread_attr_setstacksize(&attributes, stackBytes_);
    const bool created = pthread_create(&thread_, &attributes, &Thread::entry, this) == 0;
    pthread_attr_destroy(&attributes);
    if (!created) return false;
    // Set only once the thread exists, so join() never waits on an invalid handle.
    started_ = true;
    return true;
}

void Thread::join() {
    if (!started_) return;
    pthread_join(thread_, nullptr);
    started_ = false;
}

void* Thread::entry(void* self) {
    static_cast<Thread*>(self)->run();
    return nullptr;
}

Thread::StartFailureScope::StartFailureScope(int allowed) { gStartsAllowed.store(allowed); }
Thread::StartFailureScope::~StartFailureScope() { gStartsAllowed.store(-1); }

}  // namespace codec
