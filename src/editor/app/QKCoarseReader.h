#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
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

// Reads the layers' parts of the bands of a big document's coarse picture from their files
// on a thread of its own, band after band, up to AHEAD of them read and not yet taken: read on
// the main thread in an idle frame, one layer's part took 10-12 ms of a loaded machine's frame
// (its own work was 0.3 ms). The main thread composites what was read. Every call is the main
// thread's; the thread touches only the files and the bands' words.
class QKCoarseReader {
public:
    static constexpr std::size_t AHEAD = 3;

    // Wakes `loop` once a band is read (the next frame takes it).
    explicit QKCoarseReader(std::weak_ptr<aeris::MainLoop> loop);
    // Waits for the layer being read, if any; the rest is not read.
    ~QKCoarseReader();
    QKCoarseReader(const QKCoarseReader&) = delete;
    QKCoarseReader& operator=(const QKCoarseReader&) = delete;

    // Reads `bands` in their order through `resample`, in place of whatever was asked before.
    void start(std::vector<QKCoarseBand> bands, extension::QKExtensionWrapper::WordsResampler resample);
    // Some band asked is not read yet.
    bool reading() const;
    // Bands read and not taken yet.
    std::size_t read() const;
    // The first band read and not taken yet, if any.
    std::optional<QKCoarseBand> take();
    // Nothing asked is wanted any more: the reading stops after the layer being read.
    void drop();

private:
    void run();

    std::weak_ptr<aeris::MainLoop> iLoop;
    mutable std::mutex iMutex;
    std::condition_variable iWake;
    std::deque<QKCoarseBand> iAsked, iDone;
    extension::QKExtensionWrapper::WordsResampler iResample;
    bool iBusy = false;  // a band being read
    bool iStop = false;
    // Moves on every start and drop: the thread's band is wanted while it holds its number.
    std::uint64_t iTicket = 0;
    std::thread iThread;
};

}  // namespace editor::app
