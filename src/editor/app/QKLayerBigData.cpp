#include "editor/app/QKLayerBigData.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "aeris/core/ByteArray.h"
#include "aeris/core/Errors.h"
#include "aeris/core/OnThreads.h"
#include "aeris/display/BitmapData.h"
#include "aeris/io/File.h"
#include "codec/PixelView.h"
#include "extension/QKExtensionWrapper.h"

namespace editor::app {

using aeris::BitmapData;
using aeris::Rectangle;
using extension::QKExtensionWrapper;

namespace {

// The file asked into the page cache on a thread of its own: rows read a few a frame from
// a busy disk waited 300 ms for one read, and the kernel's own read ahead starts only as
// the reads come.
void askFileIn(const std::string& path) {
    if (path.empty()) return;
    std::thread([path] {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_WILLNEED);
        ::close(fd);
    }).detach();
}

// The memory of the last bitmap an unlock freed, kept for the next lock of that size: a
// fresh 64 MB bitmap costs more in page faults than reading the file into it.
// Never destroyed: a bitmap must not outlive the runtime at exit.
std::mutex spareMutex;
std::shared_ptr<BitmapData>& spare = *new std::shared_ptr<BitmapData>();

std::shared_ptr<BitmapData> takeSpare(std::uint32_t width, std::uint32_t height) {
    std::lock_guard<std::mutex> hold(spareMutex);
    if (!spare || std::uint32_t(spare->width()) != width || std::uint32_t(spare->height()) != height) return nullptr;
    return std::move(spare);
}

// The pixels move into a bitmap nobody else holds; `bitmap` is disposed as before.
void keepAsSpare(BitmapData& bitmap) {
    try {
        auto kept = std::make_shared<BitmapData>(bitmap.width(), bitmap.height(), true, 0x00000000);
        if (bitmap.transparent() && kept->swapPixels(bitmap)) {
            std::lock_guard<std::mutex> hold(spareMutex);
            spare = std::move(kept);
        }
    } catch (const aeris::Error&) {}
    bitmap.dispose();
}

}  // namespace

QKLayerBigData::QKLayerBigData(const std::shared_ptr<BitmapData>& bitmap)
    : QKBigData(bitmap ? std::uint32_t(bitmap->width()) : 0, bitmap ? std::uint32_t(bitmap->height()) : 0) {
    if (!bitmap) throw aeris::ArgumentError("A layer bitmap is needed.", aeris::errorIds::NULL_PARAMETER);
    updateFromBitmapData(bitmap);
}

QKLayerBigData::QKLayerBigData(std::uint32_t width, std::uint32_t height) : QKBigData(width, height) {
    iLockCount = 0;
    iDirty = false;
    createSwapped(true, 0x00000000);
}

bool QKLayerBigData::storePiece(const std::shared_ptr<BitmapData>& piece, const aeris::Point& at) {
    ++iStoreStamp;
    if (!piece || iLockCount != 0 || iBitmapData) return false;
    dropAhead();
    const Rectangle bounds = piece->getColorBoundsRect(0xFFFFFFFF, 0x00000000, false);
    if (!bounds.isEmpty() && !putPixels(piece, bounds, aeris::Point(at.x + bounds.x, at.y + bounds.y))) return false;
    const Rectangle placed(at.x + bounds.x, at.y + bounds.y, bounds.width, bounds.height);
    iSwapRect = iSwapRect ? iSwapRect->union_(placed) : placed;
    return true;
}

bool QKLayerBigData::storeWords(std::span<const std::uint32_t> words, std::uint32_t width, std::uint32_t height,
                                const aeris::Point& at, const Rectangle& bounds) {
    ++iStoreStamp;
    if (iLockCount != 0 || iBitmapData || iState != STATE_SWAPPED || !iTempFile || bounds.isEmpty() ||
        words.size() != std::size_t(width) * height || at.x < 0 || at.y < 0)
        return false;
    dropAhead();
    if (!QKExtensionWrapper::get_instance()->bitmapFileWriteWords(tempPath(), words.data(), width, height,
                                                                  std::uint32_t(at.x), std::uint32_t(at.y)))
        return false;
    const Rectangle placed(at.x + bounds.x, at.y + bounds.y, bounds.width, bounds.height);
    iSwapRect = iSwapRect ? iSwapRect->union_(placed) : placed;
    return true;
}

void QKLayerBigData::storedStraight(const Rectangle& bounds) {
    ++iStoreStamp;
    dropAhead();
    if (!bounds.isEmpty()) iSwapRect = iSwapRect ? iSwapRect->union_(bounds) : bounds;
}

bool QKLayerBigData::storeCopyOf(const QKLayerBigData& source) {
    const auto from = source.storedFile();
    if (!from || source.iWidth != iWidth || source.iHeight != iHeight || iLockCount != 0 || iBitmapData ||
        iState != STATE_SWAPPED || !iTempFile || iSwapRect)
        return false;
    ++iStoreStamp;
    dropAhead();
    if (!QKExtensionWrapper::get_instance()->bitmapFileCopy(from->path, tempPath())) {
        // The copy leaves nothing at the path: a clear file of the size again.
        QKExtensionWrapper::get_instance()->bitmapFileCreateEmpty(tempPath(), iWidth, iHeight, 0x00000000);
        return false;
    }
    iSwapRect = source.iSwapRect;
    return true;
}

bool QKLayerBigData::takesWords() {
    if (iLockCount != 0 || iBitmapData || iState != STATE_SWAPPED || !iTempFile || iSwapRect) return false;
    const std::uint32_t clear = 0;
    return QKExtensionWrapper::get_instance()->bitmapFileWriteWords(tempPath(), &clear, 1, 1, 0, 0);
}

void QKLayerBigData::dispose() {
    empty();
    QKBigData::dispose();
}

void QKLayerBigData::empty() {
    ++iStoreStamp;
    dropAhead();
    if (iBitmapData) iBitmapData->dispose();
    iBitmapData = nullptr;
    disposeLoaded();
    disposeCompressed();
    iState = STATE_EMPTY;
}

bool QKLayerBigData::updateFromBitmapData(const std::shared_ptr<BitmapData>& bitmap) {
    ++iStoreStamp;
    if (bitmap && bitmap == iBitmapData) iBitmapData = nullptr;
    empty();
    iBitmapData = bitmap;
    iWidth = bitmap ? std::uint32_t(bitmap->width()) : 0;
    iHeight = bitmap ? std::uint32_t(bitmap->height()) : 0;
    // A new store needs a new file of the new size.
    disposeTempFile();
    const bool ok = createSwapped(true, 0x00000000);
    iDirty = true;
    return ok;
}

bool QKLayerBigData::readRows(const std::shared_ptr<BitmapData>& into, std::uint32_t from, std::uint32_t to) {
    if (to <= from) return true;
    const Rectangle rows(0, from, iWidth, to - from);
    into->fillRect(rows, 0x00000000);
    const Rectangle stored = iSwapRect ? iSwapRect->intersection(rows) : Rectangle();
    if (stored.isEmpty()) return true;
    return getPixels(into, stored, stored.topLeft());
}

bool QKLayerBigData::readAhead(std::uint32_t rows) {
    if (iLockCount != 0 || iBitmapData || iState != STATE_SWAPPED || !iSwapRect || iSwapRect->isEmpty()) return true;
    if (!iAhead) {
        iAhead = takeSpare(iWidth, iHeight);
        if (!iAhead) {
            try {
                iAhead = std::make_shared<BitmapData>(int(iWidth), int(iHeight), true, 0x00000000);
            } catch (const aeris::Error&) {
                return true;  // the lock reads it all as before
            }
        }
        // Rows read a few a frame into fresh memory took those frames tens of milliseconds
        // each while the kernel made huge pages for them.
        iAhead->touchAhead();
        askFileIn(tempPath());
        iAheadRow = 0;
    }
    const std::uint32_t to = std::min<std::uint64_t>(iHeight, std::uint64_t(iAheadRow) + rows);
    if (!readRows(iAhead, iAheadRow, to)) {
        dropAhead();
        return true;
    }
    iAheadRow = to;
    return iAheadRow >= iHeight;
}

void QKLayerBigData::dropAhead() {
    if (!iAhead) return;
    std::shared_ptr<BitmapData> ahead = std::move(iAhead);
    iAhead = nullptr;
    iAheadRow = 0;
    keepAsSpare(*ahead);
}

bool QKLayerBigData::putPixels(const std::shared_ptr<BitmapData>& source, const Rectangle& rect,
                               const aeris::Point& destPoint) {
    ++iStoreStamp;
    dropAhead();
    return QKBigData::putPixels(source, rect, destPoint);
}

std::shared_ptr<BitmapData> QKLayerBigData::lock() {
    ++iStoreStamp;
    if (!iBitmapData && iAhead && iState == STATE_SWAPPED) {
        std::shared_ptr<BitmapData> ahead = std::move(iAhead);
        iAhead = nullptr;
        if (readRows(ahead, iAheadRow, iHeight)) {
            iBitmapData = std::move(ahead);
        } else {
            keepAsSpare(*ahead);
        }
        iAheadRow = 0;
    }
    // Counted even when the read fails: every caller unlocks what it locked.
    ++iLockCount;
    if (!iBitmapData) {
        const bool stored = iSwapRect && !iSwapRect->isEmpty();
        std::shared_ptr<BitmapData> pixels = takeSpare(iWidth, iHeight);
        const Rectangle all(0, 0, iWidth, iHeight);
        const bool covers = stored && iSwapRect->x <= 0 && iSwapRect->y <= 0 && iSwapRect->right() >= all.width &&
                            iSwapRect->bottom() >= all.height;
        if (!pixels) {
            pixels = std::make_shared<BitmapData>(int(iWidth), int(iHeight), true, 0x00000000);
        } else if (!covers) {
            // Old pixels: transparent wherever the file's rectangle does not reach.
            pixels->fillRect(all, 0x00000000);
        }
        // A failed read hands out nothing: a clear bitmap would be taken for the layer and
        // written back over it by the next save, copy or merge.
        if (stored && !getPixels(pixels, *iSwapRect, iSwapRect->topLeft())) {
            keepAsSpare(*pixels);
            return nullptr;
        }
        iBitmapData = std::move(pixels);
    }
    return iBitmapData;
}

bool QKLayerBigData::unlock() {
    ++iStoreStamp;
    --iLockCount;
    if (!iBitmapData || iLockCount >= 1) return false;
    if (iDirty) {
        const Rectangle bounds = iBitmapData->getColorBoundsRect(0xFFFFFFFF, 0x00000000, false);
        if (!bounds.isEmpty() && !putPixels(iBitmapData, bounds, bounds.topLeft())) return false;
        iSwapRect = bounds;
    }
    keepAsSpare(*iBitmapData);
    iBitmapData = nullptr;
    iDirty = false;
    return true;
}

void QKLayerBigData::setBitmapData(const std::shared_ptr<BitmapData>& bitmap) {
    ++iStoreStamp;
    if (bitmap == iBitmapData) return;
    empty();
    if (bitmap) updateFromBitmapData(bitmap);
}

std::shared_ptr<BitmapData> QKLayerBigData::exchangeBitmapData(const std::shared_ptr<BitmapData>& bitmap) {
    ++iStoreStamp;
    auto old = iBitmapData;
    if (bitmap != old) {
        iBitmapData = nullptr;
        empty();
        if (bitmap) updateFromBitmapData(bitmap);
    }
    return old;
}

bool QKLayerBigData::rearrangeStored(std::uint32_t width, std::uint32_t height, const BitmapData::WholeSteps& steps) {
    return rearrangeAllStored({this}, width, height, steps).front();
}

std::vector<bool> QKLayerBigData::rearrangeAllStored(const std::vector<QKLayerBigData*>& stores, std::uint32_t width,
                                                     std::uint32_t height, const BitmapData::WholeSteps& steps) {
    const bool turn = steps.ux == 0;
    std::vector<bool> done(stores.size(), false);
    std::vector<std::string> paths;
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < stores.size(); ++i) {
        QKLayerBigData& store = *stores[i];
        ++store.iStoreStamp;
        if (store.iLockCount != 0 || store.iBitmapData || store.iState != STATE_SWAPPED || !store.iTempFile ||
            width != (turn ? store.iHeight : store.iWidth) || height != (turn ? store.iWidth : store.iHeight))
            continue;
        store.dropAhead();
        paths.push_back(store.tempPath());
        at.push_back(i);
    }
    if (paths.empty()) return done;
    const std::vector<bool> moved = QKExtensionWrapper::get_instance()->bitmapFilesRearrange(
        paths, steps.x, steps.y, steps.ux, steps.uy, steps.vx, steps.vy);
    for (std::size_t k = 0; k < at.size() && k < moved.size(); ++k) {
        if (!moved[k]) continue;
        stores[at[k]]->rearranged(width, height, steps);
        done[at[k]] = true;
    }
    return done;
}

void QKLayerBigData::rearranged(std::uint32_t width, std::uint32_t height, const BitmapData::WholeSteps& steps) {
    iWidth = width;
    iHeight = height;
    if (iSwapRect && !iSwapRect->isEmpty()) {
        // The steps are a whole-pixel rotation or mirror: the way back is their transpose.
        const auto moved = [&](double x, double y) {
            return aeris::Point(steps.ux * (x - steps.x) + steps.uy * (y - steps.y),
                                steps.vx * (x - steps.x) + steps.vy * (y - steps.y));
        };
        const aeris::Point a = moved(iSwapRect->x, iSwapRect->y);
        const aeris::Point b = moved(iSwapRect->right() - 1, iSwapRect->bottom() - 1);
        iSwapRect = Rectangle(std::min(a.x, b.x), std::min(a.y, b.y), std::abs(a.x - b.x) + 1, std::abs(a.y - b.y) + 1);
    }
}

bool QKLayerBigData::readWords(const Rectangle& rect, std::span<std::uint32_t> out) const {
    if (iLockCount != 0 || iBitmapData || iState != STATE_SWAPPED || !iTempFile) return false;
    auto whole = [](const Rectangle& r) {
        return r.x == std::floor(r.x) && r.y == std::floor(r.y) && r.width == std::floor(r.width) &&
               r.height == std::floor(r.height);
    };
    if (!whole(rect) || rect.x < 0 || rect.y < 0 || rect.width < 1 || rect.height < 1 ||
        rect.x + rect.width > iWidth || rect.y + rect.height > iHeight)
        return false;
    const auto width = std::uint32_t(rect.width);
    const auto height = std::uint32_t(rect.height);
    if (out.size() != std::size_t(width) * height) return false;
    const Rectangle stored = iSwapRect ? iSwapRect->intersection(rect) : Rectangle();
    if (!whole(stored)) return false;
    const bool covered = stored.x == rect.x && stored.y == rect.y && stored.width == rect.width &&
                         stored.height == rect.height;
    if (!covered) std::fill(out.begin(), out.end(), 0u);
    if (stored.isEmpty()) return true;
    return QKExtensionWrapper::get_instance()->bitmapFileReadWords(
        iTempFile->nativePath(), out.data(), width, height, stored, std::uint32_t(stored.x - rect.x),
        std::uint32_t(stored.y - rect.y));
}

namespace {

// The part of a resample of `source` into `target` that the ink reaches: that part of the
// source and where it goes; nothing when the ink lies elsewhere. Without ink, all of it.
std::optional<std::pair<Rectangle, Rectangle>> inkedPart(const Rectangle& source, const Rectangle& target,
                                                         const std::optional<Rectangle>& ink) {
    if (!ink) return std::pair{source, target};
    const double sx = target.width / source.width;
    const Rectangle srcR = source.intersection(*ink);
    if (srcR.isEmpty()) return std::nullopt;
    Rectangle dstR = target;
    dstR.x += std::floor(sx * (srcR.x - source.x));
    dstR.y += std::floor(sx * (srcR.y - source.y));
    dstR.width = std::min(std::ceil(sx * srcR.width), target.width);
    dstR.height = std::min(std::ceil(sx * srcR.height), target.height);
    // Within the target wherever it lies in the block, not only one at the block's corner.
    if (dstR.x + dstR.width > target.x + target.width) dstR.width = target.x + target.width - dstR.x;
    if (dstR.y + dstR.height > target.y + target.height) dstR.height = target.y + target.height - dstR.y;
    return std::pair{srcR, dstR};
}

}  // namespace

std::optional<QKLayerBigData::StoredFile> QKLayerBigData::storedFile() const {
    if (iLockCount != 0 || iBitmapData || iState != STATE_SWAPPED || !iTempFile) return std::nullopt;
    return StoredFile{iTempFile->nativePath(), iSwapRect, iStoreStamp};
}

std::shared_ptr<BitmapData> QKLayerBigData::takeSpareMemory(std::uint32_t width, std::uint32_t height) {
    return takeSpare(width, height);
}

void QKLayerBigData::readySpareMemory(std::uint32_t width, std::uint32_t height) {
    {
        std::lock_guard<std::mutex> hold(spareMutex);
        if (spare && std::uint32_t(spare->width()) == width && std::uint32_t(spare->height()) == height) return;
    }
    std::shared_ptr<BitmapData> ready;
    try {
        ready = std::make_shared<BitmapData>(int(width), int(height), true, 0x00000000);
    } catch (const aeris::Error&) {
        return;  // the first writer faults its memory in as before
    }
    // Small pages, a megabyte a call from each core: huge pages' faults waited on the
    // kernel's compaction (up to 140 ms for 64 MB), and one thread took 16 ms.
    ready->preferSmallPages();
    const int rows = std::max(1, (1 << 20) / std::max(1, ready->stride()));
    const int h = ready->height();
    std::atomic<int> next{0};
    aeris::onThreads(aeris::usableCores(), [&](unsigned) {
        for (int y0; (y0 = next.fetch_add(rows)) < h;) ready->faultInRows(y0, std::min(h, y0 + rows));
    });
    std::lock_guard<std::mutex> hold(spareMutex);
    spare = std::move(ready);
}

void QKLayerBigData::dropSpareMemory() {
    std::shared_ptr<BitmapData> gone;
    {
        std::lock_guard<std::mutex> hold(spareMutex);
        gone = std::move(spare);
    }
    gone.reset();
    // The spare's memory, and that of the layers let go before it, would otherwise wait for
    // the next bitmap of their size: a 4096 x 4096 layer's worth left after the close.
    BitmapData::dropKept();
}

bool QKLayerBigData::resampleStored(const StoredFile& file, const QKExtensionWrapper::WordsResampler& resample,
                                    const Rectangle& sourceRect, const Rectangle& targetRect, std::uint32_t* words,
                                    std::uint32_t wordsWidth, std::uint32_t wordsHeight) {
    if (!resample || !(sourceRect.width > 0) || !(sourceRect.height > 0)) return false;
    const auto part = inkedPart(sourceRect, targetRect, file.ink);
    if (!part) return true;  // nothing of the layer lies there
    return resample(file.path, words, wordsWidth, wordsHeight, part->first, part->second);
}

bool QKLayerBigData::resampleStored(const StoredFile& file, const QKExtensionWrapper::FileWordsResampler& resample,
                                    const Rectangle& sourceRect, const Rectangle& targetRect, std::uint32_t* words,
                                    std::uint32_t wordsWidth, std::uint32_t wordsHeight) {
    if (!resample || !(sourceRect.width > 0) || !(sourceRect.height > 0)) return false;
    const auto part = inkedPart(sourceRect, targetRect, file.ink);
    if (!part) return true;  // nothing of the layer lies there
    return resample(words, wordsWidth, wordsHeight, part->first, part->second);
}

bool QKLayerBigData::getPixelsResampled(const std::shared_ptr<BitmapData>& target, const Rectangle& sourceRect,
                                        const Rectangle& targetRect) {
    auto ext = QKExtensionWrapper::get_instance();
    try {
        if (iBitmapData) return ext->bitmapDataResample(iBitmapData, target, sourceRect, targetRect);
        if (!iTempFile) throw aeris::IllegalOperationError("The layer has no pixel store.");
        const auto part = inkedPart(sourceRect, targetRect, iSwapRect);
        if (!part) return true;  // nothing of the layer lies there
        return ext->bitmapFileResample(iTempFile->nativePath(), target, part->first, part->second);
    } catch (const std::exception& error) {
        ext->traceMessage(std::string("QKLayerBigData.getPixelsResampled: ") + error.what());
        return false;
    }
}

std::optional<QKLayerBigData::ResampledRects> QKLayerBigData::resampledRects(const Rectangle& sourceRect,
                                                                             const Rectangle& targetRect) const {
    ResampledRects rects{sourceRect, targetRect};
    if (!iBitmapData) {
        if (!iTempFile) return std::nullopt;
        const auto part = inkedPart(sourceRect, targetRect, iSwapRect);
        if (!part) return ResampledRects{};
        rects = *part;
    }
    // Cut to whole pixels as the resample's arguments are.
    for (Rectangle* r : {&rects.first, &rects.second})
        *r = Rectangle(std::trunc(r->x), std::trunc(r->y), std::trunc(r->width), std::trunc(r->height));
    return rects;
}

bool QKLayerBigData::getRowsResampled(const std::shared_ptr<BitmapData>& target, const ResampledRects& rects,
                                      double firstRow, double endRow) {
    const auto& [from, to] = rects;
    if (from.isEmpty() || to.isEmpty()) return true;
    if (!target || !(from.x >= 0) || !(from.y >= 0) || !(to.x >= 0) || !(to.y >= 0) || to.width > from.width ||
        to.height > from.height || from.height > 4294967295.0 || to.height > 4294967295.0)
        return false;
    if (!iBitmapData && !iTempFile) return false;
    auto ext = QKExtensionWrapper::get_instance();
    // A row at a time with the whole resample's row table: one made alone on its own rows
    // would sample rows a pixel aside.
    const auto rows = codec::nearestTable(std::uint32_t(from.height), std::uint32_t(to.height));
    try {
        for (std::uint32_t j = 0; j < rows.size(); ++j) {
            const double source = from.y + rows[j];
            if (source < firstRow || source >= endRow) continue;
            const Rectangle f(from.x, source, from.width, 1), t(to.x, to.y + j, to.width, 1);
            const bool made = iBitmapData ? ext->bitmapDataResample(iBitmapData, target, f, t)
                                          : ext->bitmapFileResample(iTempFile->nativePath(), target, f, t);
            if (!made) return false;
        }
    } catch (const std::exception& error) {
        ext->traceMessage(std::string("QKLayerBigData.getRowsResampled: ") + error.what());
        return false;
    }
    return true;
}

}  // namespace editor::app
