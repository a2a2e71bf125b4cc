#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "aeris/display/Rectangle.h"
#include "editor/app/QKLayerBigData.h"
#include "extension/QKExtensionWrapper.h"

namespace aeris {
class MainLoop;
}

namespace editor::app {

// One layer's part of a band of the coarse picture: its file, and the part of the document
// reduced into the band's words.
struct QKCoarseRead {
    QKLayerBigData::StoredFile file;
    aeris::Rectangle source, target;
    // Whose file it is: only compared, on the main thread.
    const QKLayerBigData* store = nullptr;
};

// A band of `width` × `rows` words at `row` of the coarse picture, begun at `generation`; its
// reads by layer (none: that layer is not read from its file here). Once read, `words` holds
// each read layer's words, rows packed, transparent where it has no colour; empty where the
// read failed or was not asked.
struct QKCoarseBand {
    std::uint64_t generation = 0;
    int row = 0;
    std::uint32_t width = 0, rows = 0;
    std::vector<std::optional<QKCoarseRead>> reads;
    std::vector<std::vector<std::uint32_t>> words;
};

// Reads the layers' parts of a band of a big document's coarse picture from their files on a
// thread of its own, one band at a time: read on the main thread in an idle frame, one layer's
// part took 10-12 ms of a loaded machine's frame (its own work was 0.3 ms). The main thread
// composites what was read. Every call is the main thread's; the thread touches only the
// files and the band's words.
class QKCoarseReader {
public:
    // Wakes `loop` once a band is read (the next frame takes it).
    explicit QKCoarseReader(std::weak_ptr<aeris::MainLoop> loop);
    // Waits for the layer being read, if any; the rest of its band is not read.
    ~QKCoarseReader();
    QKCoarseReader(const QKCoarseReader&) = delete;
    QKCoarseReader& operator=(const QKCoarseReader&) = delete;

    // Reads `band` through `resample` (a band read and not taken is dropped).
    void start(QKCoarseBand band, extension::QKExtensionWrapper::WordsResampler resample);
    // A band started and not yet read.
    bool reading() const;
    // The band read, once (none while it is being read, or when none was started).
    std::optional<QKCoarseBand> take();
    // The band under way is not wanted: its reading stops after the layer being read.
    void drop();

private:
    void run();

    std::weak_ptr<aeris::MainLoop> iLoop;
    mutable std::mutex iMutex;
    std::condition_variable iWake;
    std::optional<QKCoarseBand> iAsked, iDone;
    extension::QKExtensionWrapper::WordsResampler iResample;
    bool iBusy = false;
    bool iStop = false;
    // Moves on every start and drop: the thread's band is wanted while it holds its number.
    std::uint64_t iTicket = 0;
    std::thread iThread;
};

}  // namespace editor::app
