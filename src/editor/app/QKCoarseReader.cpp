/*
 * Bands pass from a queue of asked ones to a queue of read ones, both guarded by one mutex, while
 * a worker thread fills their words with that mutex released. A ticket number, moved whenever the
 * wanted work changes, tells the worker that the band it holds is stale. Results are collected by
 * polling after the loop is woken.
 */
#include "editor/app/QKCoarseReader.h"

#include <exception>
#include <iterator>
#include <utility>

#include "aeris/core/MainLoop.h"
#include "aeris/core/PostSignal.h"

namespace editor::app {

QKCoarseReader::QKCoarseReader(std::weak_ptr<aeris::MainLoop> loop) : iLoop(std::move(loop)) {}

QKCoarseReader::~QKCoarseReader() {
    {
        std::lock_guard lock(iMutex);
        iStop = true;
        // Makes the band in progress stale, so the join below waits for one layer's read at most,
        // not the whole band.
        ++iTicket;
    }
    iWake.notify_all();
    if (iThread.joinable()) iThread.join();
}

void QKCoarseReader::start(std::vector<QKCoarseBand> bands, extension::QKExtensionWrapper::WordsResampler resample) {
    {
        std::lock_guard lock(iMutex);
        iAsked.assign(std::make_move_iterator(bands.begin()), std::make_move_iterator(bands.end()));
        iResample = std::move(resample);
        iDone.clear();
        ++iTicket;
    }
    if (!iThread.joinable()) iThread = std::thread([this] { run(); });
    iWake.notify_all();
}

bool QKCoarseReader::reading() const {
    std::lock_guard lock(iMutex);
    return iBusy || !iAsked.empty();
}

std::size_t QKCoarseReader::read() const {
    std::lock_guard lock(iMutex);
    return iDone.size();
}

std::optional<QKCoarseBand> QKCoarseReader::take() {
    std::optional<QKCoarseBand> out;
    {
        std::lock_guard lock(iMutex);
        if (iDone.empty()) return std::nullopt;
        out = std::move(iDone.front());
        iDone.pop_front();
    }
    // Frees a place: with five bands asked the worker sleeps at three read, and this take lets it
    // begin the fourth.
    iWake.notify_all();
    return out;
}

void QKCoarseReader::drop() {
    std::lock_guard lock(iMutex);
    iAsked.clear();
    iDone.clear();
    // No wake is needed, as an empty iAsked gives the worker nothing to do.
    ++iTicket;
}

void QKCoarseReader::run() {
    std::unique_lock lock(iMutex);
    for (;;) {
        iWake.wait(lock, [this] { return iStop || (!iAsked.empty() && iDone.size() < AHEAD); });
        if (iStop) return;
        QKCoarseBand band = std::move(iAsked.front());
        iAsked.pop_front();
        const std::uint64_t ticket = iTicket;
        // Copied under the lock, since start may replace iResample during the read.
        const auto resample = iResample;
        iBusy = true;
        lock.unlock();
        const std::size_t words = std::size_t(band.width) * band.rows;
        band.words.assign(band.reads.size(), {});
        bool wanted = true;
        for (std::size_t i = 0; i < band.reads.size() && wanted; ++i) {
            if (const auto& read = band.reads[i]) {
                auto& out = band.words[i];
                out.assign(words, 0u);
                bool ok = false;
                try {
                    ok = QKLayerBigData::resampleStored(read->file, resample, read->source, read->target, out.data(),
                                                        band.width, band.rows);
                } catch (const std::exception&) {
                    // As a failed read: the main thread reads that layer itself.
                }
                // Discards partly written words, as empty marks a failed read.
                if (!ok) out.clear();
            }
            lock.lock();
            wanted = ticket == iTicket;
            lock.unlock();
        }
        lock.lock();
        iBusy = false;
        // Compared again because a start or drop may have come since the loop's last check.
        if (!wanted || ticket != iTicket) continue;
        iDone.push_back(std::move(band));
        lock.unlock();
        aeris::PostSignal::post(iLoop, [] {});
        lock.lock();
    }
}

}  // namespace editor::app
