#pragma once

// Writes the old pixels of an undo step into its pixel file on a worker thread, so that a
// step over a whole large layer does not wait for tens of megabytes to reach the disk.
//
// Hand-over: the bitmap given to write() belongs to the writer from then on, and nobody
// else may hold it (the caller checks the count). The worker reads only its words; the
// bitmap object is disposed on the main thread once its file is written. The file is the
// same rectangle file QKModel::bitmapDataToFile writes (the bitmap's non-transparent
// bounds).
//
// Bounds: at most MAX_PENDING captures are held at a time; write() first waits for the
// oldest when that many are. A write that fails is remembered for its file (waitFor answers
// false for as long as the writer lives) and told once through the failure handler on the main thread,
// from a task the worker posts to the loop, or from the next call that collects.
//
// Recycling: a capture handed over with `recycle` is cleared on the worker after its write
// (every word 0, transparent) and kept, the latest one only, for takeSpare(): the next
// whole-layer step then needs no fresh allocation and frees nothing on the main thread.
//
// Removal: remove() unlinks a file on the worker, after its write when one is queued. The
// unlink of a file just written waits for its pages to reach the disk (tens of milliseconds
// on a busy disk), which a frame has no room for.
//
// Threads: every member is for the main thread; the destructor finishes every pending write
// and removal.

#include <cstddef>
#include <functional>
#include <memory>

namespace aeris {
class BitmapData;
class File;
}  // namespace aeris

namespace editor::app {

class QKUndoFileWriter {
public:
    static constexpr std::size_t MAX_PENDING = 2;

    QKUndoFileWriter();
    ~QKUndoFileWriter();
    QKUndoFileWriter(const QKUndoFileWriter&) = delete;
    QKUndoFileWriter& operator=(const QKUndoFileWriter&) = delete;

    // Queues the bitmap's pixels for the file: an existing, empty file of the bag, or with
    // `make` a name of the bag (QKTempFileBag::nameTempFile) that the worker makes as the bag
    // makes its files, failing where something is there already. A recycled bitmap must be
    // transparent.
    void write(std::shared_ptr<aeris::BitmapData> owned, std::shared_ptr<aeris::File> file, bool recycle = false,
               bool make = false);
    // Deletes the file on the worker (gone once finish() returns); a missing one is no error.
    void remove(std::shared_ptr<aeris::File> file);
    // The kept cleared capture when it has this size (its pixels all transparent), else null;
    // one of another size is let go.
    std::shared_ptr<aeris::BitmapData> takeSpare(int width, int height);
    // Waits until the file's write ended: false when it failed, true when it succeeded or
    // the file was never handed here.
    bool waitFor(const aeris::File& file);
    // Whether the file's write is still to end.
    bool pending(const aeris::File& file) const;
    // Waits for every pending write and removal; the kept capture goes too (a document
    // closing) unless kept for the next step.
    void finish(bool keepSpare = false);
    // Captures handed over and not yet released.
    std::size_t held() const;

    // Told of each failed write, with its file.
    void setOnFailed(std::function<void(const std::shared_ptr<aeris::File>&)> handler);

    struct State;

private:
    void collect();

    std::shared_ptr<State> iState;
};

}  // namespace editor::app
