/*
 * Moves finished bitmaps to disk through one worker thread and a shared queue. The main thread
 * appends jobs and removals to the State, the worker takes them under its mutex and works with the
 * mutex released, then marks the result and wakes every waiter on the single condition variable.
 * Bitmaps, file objects and the failure set belong to the main thread, so each public call that
 * needs results first collects the ended jobs there. Writes go before removals, and the worker
 * stops only when both queues are drained.
 */
#include "editor/app/QKUndoFileWriter.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "aeris/core/MainLoop.h"
#include "aeris/display/BitmapData.h"
#include "aeris/io/File.h"
#include "codec/BitmapFiles.h"
#include "utils/QKTempFileBag.h"

namespace editor::app {

namespace {

// Queued also covers the write in progress: the state changes only after the file is written and a
// recycled bitmap is cleared.
enum class JobState { Queued, Written, Failed };

struct Job {
    std::shared_ptr<aeris::File> file;  // main thread only
    std::shared_ptr<aeris::BitmapData> owned;  // main thread only
    std::string path;
    // Points into the words of `owned`, so the bitmap must stay undisposed until the state has
    // left Queued.
    codec::PixelView view;
    std::weak_ptr<aeris::MainLoop> loop;
    JobState state = JobState::Queued;
    bool recycle = false;
    bool make = false;
};

// Goes row by row because the stride may be wider than the width; only the visible words are set
// to 0.
void clearWords(const codec::PixelView& view) {
    for (std::uint32_t y = 0; y < view.height; ++y) std::memset(view.row(y), 0, std::size_t(view.width) * 4);
}

// The rectangle of words that are not 0 (what nonZeroBounds finds), empty for none.
codec::RectU32 nonZeroRect(const codec::PixelView& view) {
    // The starting values are inverted so that the first row with content sets all four. x1 and y1
    // are exclusive: words at (2, 3) and (5, 7) alone give x0 = 2, x1 = 6, y0 = 3, y1 = 8, hence
    // the rectangle {2, 3, 4, 5}.
    std::uint32_t x0 = view.width, x1 = 0, y0 = view.height, y1 = 0;
    for (std::uint32_t y = 0; y < view.height; ++y) {
        const std::uint32_t* row = view.row(y);
        std::uint32_t first = 0;
        while (first < view.width && row[first] == 0) ++first;
        if (first == view.width) continue;
        // Needs no lower bound: the row is known to hold a word that is not 0, which ends the
        // backward scan.
        std::uint32_t last = view.width;
        while (row[last - 1] == 0) --last;
        x0 = std::min(x0, first);
        x1 = std::max(x1, last);
        y0 = std::min(y0, y);
        y1 = y + 1;
    }
    if (x1 <= x0) return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace

// Kept apart from the writer so that tasks posted to the main loop can hold it weakly. The mutex
// guards the two queues, the job states and the flags.
struct QKUndoFileWriter::State {
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::shared_ptr<Job>> held;  // oldest first, until collected
    std::deque<std::string> removals;       // paths to unlink once no write is queued
    bool removing = false;                  // the worker is unlinking one
    std::set<std::string> failed;           // main thread only
    std::shared_ptr<aeris::BitmapData> spare;  // main thread only
    bool stop = false;
    std::thread worker;

    // The caller holds the mutex. Searching from the front keeps writes in the order they were
    // handed over, which write() relies on when it waits for the oldest.
    std::shared_ptr<Job> nextQueued() {
        for (auto& job : held)
            if (job->state == JobState::Queued) return job;
        return nullptr;
    }

    // The worker's loop; `weak` is only passed on to the posted tasks, which may run after the
    // writer is gone.
    void run(const std::weak_ptr<State>& weak) {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return stop || nextQueued() || !removals.empty(); });
            auto job = nextQueued();
            if (!job && !removals.empty()) {
                // Writes first: a file's write was queued before its removal could be.
                const std::string path = std::move(removals.front());
                removals.pop_front();
                // The path has already left the queue, so without this flag finish() could return
                // while the unlink is still running.
                removing = true;
                lock.unlock();
                ::unlink(path.c_str());
                lock.lock();
                removing = false;
                changed.notify_all();
                continue;
            }
            if (!job) return;  // stopping with nothing left
            lock.unlock();
            // A name that cannot be made skips the write and counts as a failure. The slow scan
            // and write run unlocked, so the main thread can queue more meanwhile.
            const bool ok = (!job->make || utils::QKTempFileBag::makeNamedFile(job->path)) &&
                            codec::rectFileWrite(job->path, job->view, nonZeroRect(job->view));
            // Must come before the state changes: once the main thread sees the job ended, it may
            // hand this bitmap out as a cleared spare.
            if (job->recycle) clearWords(job->view);
            lock.lock();
            job->state = ok ? JobState::Written : JobState::Failed;
            changed.notify_all();
            if (auto loop = job->loop.lock()) {
                // The failure is told and the pixels are freed on the main thread.
                loop->post([weak] {
                    if (auto state = weak.lock()) state->collectOnMain();
                });
            }
        }
    }

    // Main thread: releases what is written, in order; answers the failed files.
    std::vector<std::shared_ptr<aeris::File>> collectLocked() {
        std::vector<std::shared_ptr<aeris::File>> failures;
        for (auto it = held.begin(); it != held.end();) {
            auto& job = **it;
            if (job.state == JobState::Queued) {
                ++it;
                continue;
            }
            if (job.state == JobState::Failed) {
                failed.insert(job.path);
                failures.push_back(job.file);
            }
            if (job.recycle) {
                // Two recycled captures may end before one collection; the later one replaces the
                // earlier, which is disposed here.
                if (spare) spare->dispose();
                spare = std::move(job.owned);
                spare->markChanged();  // cleared behind the bitmap's back
            } else {
                job.owned->dispose();
            }
            it = held.erase(it);
        }
        return failures;
    }

    std::function<void(const std::shared_ptr<aeris::File>&)> onFailed;

    void collectOnMain() {
        std::vector<std::shared_ptr<aeris::File>> failures;
        {
            std::lock_guard lock(mutex);
            failures = collectLocked();
        }
        // Runs without the mutex, since a handler that calls back into the writer would otherwise
        // lock it a second time and hang.
        for (const auto& file : failures)
            if (onFailed) onFailed(file);
    }
};

// The thread gets a plain pointer, valid because the destructor joins it before iState is
// released. A shared one would let the worker keep the State alive itself.
QKUndoFileWriter::QKUndoFileWriter() : iState(std::make_shared<State>()) {
    std::weak_ptr<State> weak = iState;
    iState->worker = std::thread([state = iState.get(), weak] { state->run(weak); });
}

QKUndoFileWriter::~QKUndoFileWriter() {
    {
        std::lock_guard lock(iState->mutex);
        iState->stop = true;
        iState->changed.notify_all();
    }
    // The worker writes what is queued before it stops.
    iState->worker.join();
    // After the join no job is left queued, so this releases every capture and can still call the
    // failure handler during destruction.
    collect();
    if (auto spare = std::move(iState->spare)) spare->dispose();
}

void QKUndoFileWriter::collect() { iState->collectOnMain(); }

void QKUndoFileWriter::setOnFailed(std::function<void(const std::shared_ptr<aeris::File>&)> handler) {
    iState->onFailed = std::move(handler);
}

void QKUndoFileWriter::write(std::shared_ptr<aeris::BitmapData> owned, std::shared_ptr<aeris::File> file, bool recycle,
                             bool make) {
    auto job = std::make_shared<Job>();
    // Clearing to 0 means transparent pixels only in a bitmap with alpha, so an opaque one is
    // disposed instead of kept.
    job->recycle = recycle && owned->transparent();
    job->make = make;
    // The path is copied as a string because the worker must not touch the file object.
    job->path = file->nativePath();
    job->file = std::move(file);
    job->view.bits = reinterpret_cast<std::uint8_t*>(owned->row(0));
    job->view.width = std::uint32_t(owned->width());
    job->view.height = std::uint32_t(owned->height());
    job->view.stride = std::size_t(owned->stride());
    job->owned = std::move(owned);
    job->loop = aeris::MainLoop::instance();
    collect();
    // Ended captures count as held until collected, hence the collection before the test and after
    // each wait. With two still queued, the call blocks until the first is written, then releases
    // it and continues.
    while (held() >= MAX_PENDING) {
        {
            std::unique_lock lock(iState->mutex);
            // front() exists throughout the wait, as only the main thread takes jobs out of the
            // queue.
            iState->changed.wait(lock, [&] { return iState->held.front()->state != JobState::Queued; });
        }
        collect();
    }
    std::lock_guard lock(iState->mutex);
    // A new write for the same path starts with a clean record, so waitFor() answers for this one.
    iState->failed.erase(job->path);
    iState->held.push_back(std::move(job));
    iState->changed.notify_all();
}

void QKUndoFileWriter::remove(std::shared_ptr<aeris::File> file) {
    if (!file) return;
    // Collecting first reports a failure that has already happened before the path's record is
    // erased below.
    collect();
    std::lock_guard lock(iState->mutex);
    iState->failed.erase(file->nativePath());
    iState->removals.push_back(file->nativePath());
    iState->changed.notify_all();
}

std::shared_ptr<aeris::BitmapData> QKUndoFileWriter::takeSpare(int width, int height) {
    // Picks up a capture the worker has just cleared, even if its posted task has not run yet.
    collect();
    auto spare = std::move(iState->spare);
    if (spare && spare->width() == width && spare->height() == height) return spare;
    if (spare) spare->dispose();
    return nullptr;
}

bool QKUndoFileWriter::waitFor(const aeris::File& file) {
    const std::string path = file.nativePath();
    {
        std::unique_lock lock(iState->mutex);
        iState->changed.wait(lock, [&] {
            return std::none_of(iState->held.begin(), iState->held.end(), [&](const std::shared_ptr<Job>& job) {
                return job->path == path && job->state == JobState::Queued;
            });
        });
    }
    // The failure set is filled only by collecting, so reading it before this step could miss the
    // write just waited for.
    collect();
    std::lock_guard lock(iState->mutex);
    return iState->failed.count(path) == 0;
}

bool QKUndoFileWriter::pending(const aeris::File& file) const {
    const std::string path = file.nativePath();
    std::lock_guard lock(iState->mutex);
    return std::any_of(iState->held.begin(), iState->held.end(), [&](const std::shared_ptr<Job>& job) {
        return job->path == path && job->state == JobState::Queued;
    });
}

void QKUndoFileWriter::finish(bool keepSpare) {
    {
        std::unique_lock lock(iState->mutex);
        // Three conditions are needed: no write queued or running, no removal waiting, and none
        // taken off the queue but unfinished.
        iState->changed.wait(lock,
                             [&] { return !iState->nextQueued() && iState->removals.empty() && !iState->removing; });
    }
    collect();
    if (keepSpare) return;
    if (auto spare = std::move(iState->spare)) spare->dispose();
}

std::size_t QKUndoFileWriter::held() const {
    std::lock_guard lock(iState->mutex);
    return iState->held.size();
}

}  // namespace editor::app
