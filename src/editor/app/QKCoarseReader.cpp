#include "editor/app/QKCoarseReader.h"

#include <exception>
#include <utility>

#include "aeris/core/MainLoop.h"
#include "aeris/core/PostSignal.h"

namespace editor::app {

QKCoarseReader::QKCoarseReader(std::weak_ptr<aeris::MainLoop> loop) : iLoop(std::move(loop)) {}

QKCoarseReader::~QKCoarseReader() {
    {
        std::lock_guard lock(iMutex);
        iStop = true;
        ++iTicket;
    }
    iWake.notify_all();
    if (iThread.joinable()) iThread.join();
}

void QKCoarseReader::start(QKCoarseBand band, extension::QKExtensionWrapper::WordsResampler resample) {
    {
        std::lock_guard lock(iMutex);
        iAsked = std::move(band);
        iResample = std::move(resample);
        iDone.reset();
        iBusy = true;
        ++iTicket;
    }
    if (!iThread.joinable()) iThread = std::thread([this] { run(); });
    iWake.notify_all();
}

bool QKCoarseReader::reading() const {
    std::lock_guard lock(iMutex);
    return iBusy;
}

std::optional<QKCoarseBand> QKCoarseReader::take() {
    std::lock_guard lock(iMutex);
    return std::exchange(iDone, std::nullopt);
}

void QKCoarseReader::drop() {
    std::lock_guard lock(iMutex);
    iAsked.reset();
    iDone.reset();
    iBusy = false;
    ++iTicket;
}

void QKCoarseReader::run() {
    std::unique_lock lock(iMutex);
    for (;;) {
        iWake.wait(lock, [this] { return iStop || iAsked; });
        if (iStop) return;
        QKCoarseBand band = std::move(*iAsked);
        iAsked.reset();
        const std::uint64_t ticket = iTicket;
        const auto resample = iResample;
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
                if (!ok) out.clear();
            }
            lock.lock();
            wanted = ticket == iTicket;
            lock.unlock();
        }
        lock.lock();
        if (!wanted || ticket != iTicket) continue;
        iDone = std::move(band);
        iBusy = false;
        lock.unlock();
        aeris::PostSignal::post(iLoop, [] {});
        lock.lock();
    }
}

}  // namespace editor::app
