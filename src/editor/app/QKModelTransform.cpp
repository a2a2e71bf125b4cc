// The document model's whole-document steps: quarter turns and flips, crop and resample,
// with their undo, and the limits a new size must keep.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>
#include <utility>
#include <vector>

#include "aeris/core/Errors.h"
#include "aeris/core/MainLoop.h"
#include "aeris/core/OnThreads.h"
#include "aeris/display/IntBox.h"
#include "aeris/display/Matrix.h"
#include "aeris/display/Renderer.h"
#include "aeris/display/UprightScale.h"
#include "aeris/io/File.h"
#include "editor/app/QKCanvasGeometry.h"
#include "editor/app/QKLayerBigData.h"
#include "editor/app/QKLayerFlatten.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKLayerView.h"
#include "editor/app/QKModel.h"
#include "editor/app/QKSelection.h"
#include "extension/QKExtensionWrapper.h"
#include "neb/application/NEBInterfaceHooks.h"
#include "neb/core/NEBUndoMessage.h"
#include "neb/resource/NEBLocale.h"

namespace editor::app {

namespace {

// Without bars, the top of the editor view a top bar would cover: a cropped document is centred below it.
constexpr double kCropTopMargin = 50;

// One layer's full-resolution pixels locked for a step; released on every way out.
class TransformLock {
public:
    explicit TransformLock(QKLayerPtr layer) : layer_(std::move(layer)), pixels_(layer_->lockBigBitmapData()) {}
    ~TransformLock() { layer_->unlockBigBitmapData(changed_); }
    TransformLock(const TransformLock&) = delete;
    TransformLock& operator=(const TransformLock&) = delete;
    const std::shared_ptr<aeris::BitmapData>& pixels() const { return pixels_; }
    // The bitmap becomes the layer's pixels (the old ones are disposed).
    void replace(const std::shared_ptr<aeris::BitmapData>& bitmap) {
        layer_->setBigBitmapData(bitmap);
        pixels_ = bitmap;
        layer_->bitmapDataDidChange();
        changed_ = true;
    }
    // The same, the old pixels handed back undisposed.
    std::shared_ptr<aeris::BitmapData> exchange(const std::shared_ptr<aeris::BitmapData>& bitmap) {
        auto old = layer_->exchangeBigBitmapData(bitmap);
        pixels_ = bitmap;
        layer_->bitmapDataDidChange();
        changed_ = true;
        return old;
    }

private:
    QKLayerPtr layer_;
    std::shared_ptr<aeris::BitmapData> pixels_;
    bool changed_ = false;
};

// The bitmap becomes the layer's pixels; the old ones go to a new pixel file, on the worker
// when nothing else holds them, else at once. The file, null for a layer without pixels.
// Nothing changes when the file cannot be made or written at once (IOError).
aeris::Value handOverPixels(QKModel& model, TransformLock& lock, const std::shared_ptr<aeris::BitmapData>& bitmap) {
    auto previous = lock.exchange(bitmap);
    if (!previous) return aeris::Value::null();
    try {
        if (previous.use_count() == 1) return aeris::Value(model.bitmapDataToFileLater(std::move(previous)));
        auto file = model.bitmapDataToFile(previous);
        previous->dispose();
        return aeris::Value(file);
    } catch (...) {
        lock.exchange(previous);
        throw;
    }
}

aeris::Value matrixToValue(const aeris::Matrix& m) {
    return aeris::Value::map({{"a", m.a}, {"b", m.b}, {"c", m.c}, {"d", m.d}, {"tx", m.tx}, {"ty", m.ty}});
}

aeris::Matrix matrixFromValue(const aeris::Value& v) {
    return aeris::Matrix(v.get("a").asNumber(), v.get("b").asNumber(), v.get("c").asNumber(), v.get("d").asNumber(),
                         v.get("tx").asNumber(), v.get("ty").asNumber());
}

// Each target pixel takes the source pixel whose centre the matrix maps onto the target
// pixel's centre: quarter turns and flips move whole premultiplied words, so undo is exact.
// Along a target row the source position moves by the inverse matrix's (a, b), a whole step
// for every quarter turn and flip; any other matrix maps each pixel on its own.
// The whole steps of a quarter turn or flip, the source pixel of each target pixel found as
// remap's loop finds it; none for any other matrix.
std::optional<aeris::BitmapData::WholeSteps> wholeSteps(const aeris::Matrix& back, int height) {
    const auto whole = [](double v) { return std::abs(v - std::round(v)) < 1e-9; };
    if (!whole(back.a) || !whole(back.b) || !whole(back.c) || !whole(back.d)) return std::nullopt;
    aeris::BitmapData::WholeSteps s;
    const aeris::Point start = back.transformPoint(aeris::Point(0.5, 0.5));
    s.x = static_cast<int>(std::floor(start.x));
    s.y = static_cast<int>(std::floor(start.y));
    s.ux = static_cast<int>(std::round(back.a));
    s.uy = static_cast<int>(std::round(back.b));
    s.vx = static_cast<int>(std::round(back.c));
    s.vy = static_cast<int>(std::round(back.d));
    // Each row starts where the loop's own rounding puts it: the last row tells.
    const aeris::Point last = back.transformPoint(aeris::Point(0.5, height - 0.5));
    if (static_cast<int>(std::floor(last.x)) != s.x + (height - 1) * s.vx ||
        static_cast<int>(std::floor(last.y)) != s.y + (height - 1) * s.vy)
        return std::nullopt;
    return s;
}

std::shared_ptr<aeris::BitmapData> remap(const aeris::BitmapData& source, const aeris::Matrix& forward, int width,
                                         int height) {
    aeris::Matrix back = forward;
    back.invert();
    if (source.transparent()) {
        if (auto steps = wholeSteps(back, height)) {
            if (auto turned = source.rearranged(width, height, *steps)) {
                turned->markChanged();
                return turned;
            }
        }
    }
    auto target = std::make_shared<aeris::BitmapData>(width, height, true, 0x00000000);
    const int sw = source.width();
    const int sh = source.height();
    const std::uint32_t* words = source.row(0);
    const std::ptrdiff_t stride = source.stride() / 4;
    const auto whole = [](double v) { return std::abs(v - std::round(v)) < 1e-9; };
    const bool stepsWhole = whole(back.a) && whole(back.b);
    const int stepX = static_cast<int>(std::round(back.a));
    const int stepY = static_cast<int>(std::round(back.b));
    for (int v = 0; v < height; ++v) {
        std::uint32_t* out = target->row(v);
        const aeris::Point start = back.transformPoint(aeris::Point(0.5, v + 0.5));
        int x = static_cast<int>(std::floor(start.x));
        int y = static_cast<int>(std::floor(start.y));
        for (int u = 0; u < width; ++u) {
            if (!stepsWhole) {
                const aeris::Point p = back.transformPoint(aeris::Point(u + 0.5, v + 0.5));
                x = static_cast<int>(std::floor(p.x));
                y = static_cast<int>(std::floor(p.y));
            }
            if (x >= 0 && y >= 0 && x < sw && y < sh) out[u] = words[y * stride + x];
            x += stepX;
            y += stepY;
        }
    }
    target->markChanged();
    return target;
}

// The layers a step turned in their files, by `matrix`, turned back to the width and height
// they had.
void turnBackInFiles(const std::vector<QKLayerPtr>& layers, const std::vector<bool>& turned,
                     const aeris::Matrix& matrix, int width, int height) {
    std::vector<QKLayerPtr> back;
    for (std::size_t i = 0; i < layers.size(); ++i)
        if (turned[i]) back.push_back(layers[i]);
    const auto steps = wholeSteps(matrix, height);
    if (back.empty() || !steps) return;
    const std::vector<bool> done = QKLayer::rearrangeAllStoredPixels(back, width, height, *steps);
    aeris::Matrix inverse = matrix;
    inverse.invert();
    // A file that will not turn back is turned back through memory.
    for (std::size_t i = 0; i < back.size(); ++i) {
        if (done[i]) continue;
        TransformLock lock(back[i]);
        if (lock.pixels()) lock.replace(remap(*lock.pixels(), inverse, width, height));
    }
}

int wholeSide(double side) {
    if (!(side >= 0)) return 0;
    return static_cast<int>(std::min(side, static_cast<double>(std::numeric_limits<int>::max())));
}

std::vector<aeris::Value> fileList(const aeris::Value& list) {
    std::vector<aeris::Value> out;
    for (std::size_t i = 0; i < list.size(); ++i) out.push_back(list.at(i));
    return out;
}

void deleteFileQuietly(const aeris::Value& value) {
    if (auto file = value.asObject<aeris::File>()) {
        try {
            file->deleteFile();
        } catch (const aeris::Error&) {
            // already gone with the temporary folder
        }
    }
}

// A resample's layer stores, before and after: the undo step swaps them; the ones no layer
// holds go when the step is dropped.
class StoreSwap : public aeris::Object {
public:
    std::vector<std::shared_ptr<QKLayerBigData>> before, after;
    bool done = true;
};

// The layers a banded step makes: a fresh store a layer, each band written into its file
// from the thread that made it; or, with `into` (a result out of big mode, its layers held in
// memory), one new bitmap a layer the bands are drawn in (rowsInPlace) or copied into, no
// store made.
class FreshLayers {
public:
    FreshLayers(std::size_t count, int width, int height, std::vector<std::shared_ptr<aeris::BitmapData>>* into)
        : width_(width), inks_(count), into_(into) {
        if (into_) {
            for (std::size_t i = 0; i < count; ++i) {
                auto bitmap = std::make_shared<aeris::BitmapData>(width, height, true, 0u);
                // Its fresh memory comes in a band at a time on the thread that draws it, on
                // small pages: a huge page's fault waits while the kernel compacts memory,
                // which on a busy machine made the step several times slower.
                bitmap->preferSmallPages();
                into_->push_back(bitmap);
                canvases_.push_back(bitmap->row(0));
                canvasStrides_.push_back(bitmap->stride() / 4);
            }
            made_ = true;
            return;
        }
        for (std::size_t i = 0; i < count; ++i) {
            auto store = std::make_shared<QKLayerBigData>(std::uint32_t(width), std::uint32_t(height));
            stores_.push_back(store);
            if (store->state() == QKBigData::STATE_EMPTY || !store->storedFile() || !store->takesWords()) {
                drop();
                return;
            }
            paths_.push_back(store->storedFile()->path);
        }
        made_ = true;
    }
    // False when the stores cannot take words (nothing made).
    bool made() const { return made_; }
    // With `into`, rows [y0, y1) of layer `layer` ready to be drawn in where they lie (clear,
    // their memory in), row y0 first, `stride` words apart; else null.
    std::uint32_t* rowsInPlace(std::size_t layer, int y0, int y1, std::size_t& stride) const {
        if (!into_) return nullptr;
        (*into_)[layer]->faultInRows(y0, y1);
        stride = std::size_t(canvasStrides_[layer]);
        return canvases_[layer] + std::size_t(y0) * stride;
    }
    // Rows [y0, y0 + rows) of layer `layer`, `width` words each, from any thread; `inked`,
    // when known, holds all of the band's colour (in the band's rows), which saves looking
    // for it. False when the write failed.
    bool put(std::size_t layer, int y0, int rows, const aeris::BitmapData& band,
             const std::optional<aeris::Rectangle>& inked = std::nullopt) {
        const std::uint32_t* out = band.row(0);
        if (into_) {
            (*into_)[layer]->faultInRows(y0, y0 + rows);
            for (int y = 0; y < rows; ++y)
                std::copy_n(out + std::size_t(y) * width_, width_, canvases_[layer] + (y0 + y) * canvasStrides_[layer]);
            return true;
        }
        aeris::Rectangle ink = inked ? *inked : band.getColorBoundsRect(0xFFFFFFFF, 0x00000000, false);
        if (ink.isEmpty()) return true;  // the fresh file reads clear already
        if (!extension::QKExtensionWrapper::get_instance()->bitmapFileWriteWords(
                paths_[layer], out, std::uint32_t(width_), std::uint32_t(rows), 0, std::uint32_t(y0)))
            return false;
        ink.y += y0;
        std::lock_guard hold(inkMutex_);
        inks_[layer] = inks_[layer].isEmpty() ? ink : inks_[layer].union_(ink);
        return true;
    }
    // Every band put: the stores (none with `into`).
    std::vector<std::shared_ptr<QKLayerBigData>> finish() {
        if (into_) {
            for (auto& bitmap : *into_) bitmap->markChanged();
            return {};
        }
        for (std::size_t i = 0; i < stores_.size(); ++i) stores_[i]->storedStraight(inks_[i]);
        return std::move(stores_);
    }
    void drop() {
        for (auto& store : stores_) store->dispose();
        stores_.clear();
        if (into_) {
            for (auto& bitmap : *into_) bitmap->dispose();
            into_->clear();
        }
        made_ = false;
    }

private:
    int width_;
    std::vector<std::shared_ptr<QKLayerBigData>> stores_;
    std::vector<std::string> paths_;
    std::vector<aeris::Rectangle> inks_;
    std::mutex inkMutex_;
    std::vector<std::shared_ptr<aeris::BitmapData>>* into_;
    std::vector<std::uint32_t*> canvases_;
    std::vector<std::ptrdiff_t> canvasStrides_;
    bool made_ = false;
};

// What stopped a banded step: a layer's file that could not be read, or a new one that could
// not be written.
enum class Failure { none, read, write };

// Readers of the layers' files, one a layer; empty when the files cannot be read as words.
std::vector<extension::QKExtensionWrapper::FileWordsResampler> fileReaders(
    const std::vector<QKLayerBigData::StoredFile>& files) {
    const auto facade = extension::QKExtensionWrapper::get_instance();
    std::vector<extension::QKExtensionWrapper::FileWordsResampler> reads;
    for (const auto& file : files) {
        auto read = facade->bitmapFileWordsResamplerOf(file.path);
        if (!read) return {};
        reads.push_back(std::move(read));
    }
    return reads;
}

// Rows [r0, r1) of a `w` wide layer file into `words` (its row 0 the file's row `top`),
// those of them outside the file's ink clear.
bool readRows(const QKLayerBigData::StoredFile& file, const extension::QKExtensionWrapper::FileWordsResampler& read,
              int w, int top, int r0, int r1, std::uint32_t* words, int wordsRows) {
    const aeris::Rectangle area(0, r0, w, r1 - r0);
    std::uint32_t* at = words + std::size_t(r0 - top) * w;
    if (!file.ink || !file.ink->containsRect(area)) std::fill_n(at, std::size_t(w) * (r1 - r0), 0u);
    if (file.ink && file.ink->intersection(area).isEmpty()) return true;
    try {
        return QKLayerBigData::resampleStored(file, read, area, aeris::Rectangle(0, r0 - top, w, r1 - r0), words,
                                              std::uint32_t(w), std::uint32_t(wordsRows));
    } catch (const std::exception&) {
        // A read that raises (out of memory, on a worker) fails the step as a failed read:
        // raised out of the workers it left the step half made.
        return false;
    }
}

// Every layer's stored pixels drawn smoothed through the scale (sx, sy) into a fresh store
// of the new size, band by band on every core: each band of the result made from the rows
// of the old file it samples, through the matrix the whole layer's draw samples with (so
// its pixels are that draw's), and written into the new file from the thread that made it.
// The old files are not touched. Empty when the files do not take words or the scale is no
// smoothed draw's (nothing made); `failed` says which when a read or write failed (nothing kept). With
// `into` the layers come out in memory (FreshLayers).
std::vector<std::shared_ptr<QKLayerBigData>> resampleStores(const std::vector<QKLayerBigData::StoredFile>& files, int w,
                                                            int h, int newWidth, int newHeight, double sx, double sy,
                                                            Failure& failed,
                                                            std::vector<std::shared_ptr<aeris::BitmapData>>* into) {
    failed = Failure::none;
    // Every band's rows sample through the one matrix of the whole layer's draw.
    const auto scale =
        aeris::UprightScale::make(aeris::Matrix(sx, 0, 0, sy, 0, 0), w, h, aeris::IntBox{0, 0, newWidth, newHeight});
    if (!scale) return {};
    const auto reads = fileReaders(files);
    if (reads.empty()) return {};
    FreshLayers fresh(files.size(), newWidth, newHeight, into);
    if (!fresh.made()) return {};
    // Bands of a megabyte of the result: each band's draw stays in one piece on its thread.
    const int rows = std::clamp((1 << 20) / (newWidth * 4), 1, newHeight);
    const int bands = (newHeight + rows - 1) / rows;
    const int tasks = bands * int(files.size());
    std::atomic<int> next{0};
    std::atomic<bool> broke{false}, unread{false};
    const unsigned threads = std::clamp<unsigned>(aeris::usableCores(), 1, unsigned(std::max(tasks, 1)));
    aeris::onThreads(threads, [&](unsigned) {
        // A source bitmap for each band height met (all but the first and last are alike).
        std::map<int, std::shared_ptr<aeris::BitmapData>> sources;
        std::shared_ptr<aeris::BitmapData> target;
        for (int t; !broke && (t = next.fetch_add(1)) < tasks;) {
            const std::size_t layer = std::size_t(t / bands);
            const int y0 = (t % bands) * rows, y1 = std::min(newHeight, y0 + rows);
            const int r0 = scale->sourceRows(y0).first, r1 = std::max(r0 + 1, scale->sourceRows(y1 - 1).second);
            auto& source = sources[r1 - r0];
            if (!source) source = std::make_shared<aeris::BitmapData>(w, r1 - r0, true, 0u);
            if (source->stride() != w * 4) {
                broke = true;
                return;
            }
            std::uint32_t* words = source->row(0);
            if (!readRows(files[layer], reads[layer], w, r0, r0, r1, words, r1 - r0)) {
                unread = broke = true;
                return;
            }
            // A layer in memory is drawn in where it lies: its fresh rows read clear.
            std::size_t stride = 0;
            if (std::uint32_t* rowsOut = fresh.rowsInPlace(layer, y0, y1, stride)) {
                for (int y = y0; y < y1; ++y)
                    scale->drawRow(words, std::size_t(w), r0, r1 - r0, y, rowsOut + std::size_t(y - y0) * stride);
                continue;
            }
            if (!target || target->height() != y1 - y0)
                target = std::make_shared<aeris::BitmapData>(newWidth, y1 - y0, true, 0u);
            else
                target->fillRect(aeris::Rectangle(0, 0, newWidth, y1 - y0), 0u);
            if (target->stride() != newWidth * 4) {
                broke = true;
                return;
            }
            for (int y = y0; y < y1; ++y) scale->drawRow(words, std::size_t(w), r0, r1 - r0, y, target->row(y - y0));
            target->markChanged();
            if (!fresh.put(layer, y0, y1 - y0, *target)) {
                broke = true;
                return;
            }
        }
    });
    if (broke) {
        failed = unread ? Failure::read : Failure::write;
        fresh.drop();
        return {};
    }
    return fresh.finish();
}

// Every layer's stored pixels turned through `m` (the smoothed draw the whole layer's crop
// makes, TurnedRows) into a fresh store of the new size, on every core. A task is a stretch
// of one layer's result rows: it reads the source rows the stretch samples once, a band at
// a time as the bands need them (holding only the rows the bands to come sample), draws
// each band and writes it into the new file. The old files are not touched. Empty when the
// draw cannot be made so or the files do not take words (nothing made); `failed` says which
// when a read or write failed (nothing kept). With `into` the layers come out in memory
// (FreshLayers).
std::vector<std::shared_ptr<QKLayerBigData>> turnStores(const std::vector<QKLayerBigData::StoredFile>& files, int w,
                                                        int h, int newWidth, int newHeight, const aeris::Matrix& m,
                                                        Failure& failed,
                                                        std::vector<std::shared_ptr<aeris::BitmapData>>* into) {
    failed = Failure::none;
    const auto turned = aeris::TurnedRows::make(m, w, h, newWidth, newHeight);
    if (!turned) return {};
    const auto reads = fileReaders(files);
    if (reads.empty()) return {};
    FreshLayers fresh(files.size(), newWidth, newHeight, into);
    if (!fresh.made()) return {};
    // Bands of a megabyte of the result, in stretches a task: a stretch reads the rows a
    // turn slants across once, not once a band. Whole layers first; the last layers, as
    // many as there are threads, in short stretches, so that no thread is left with a long
    // one at the end while the others wait.
    const unsigned cores = std::max(1u, aeris::usableCores());
    const int rows = std::clamp((1 << 20) / (newWidth * 4), 1, newHeight);
    const int bands = (newHeight + rows - 1) / rows;
    const std::size_t layers = files.size(), whole = layers > cores ? layers - cores : 0;
    const int pieces = layers > cores ? 4 : int((3 * cores + layers - 1) / layers);
    struct Stretch {
        std::size_t layer;
        int first, end;
    };
    std::vector<Stretch> stretches;
    for (std::size_t layer = 0; layer < layers; ++layer) {
        const int n = std::clamp(layer < whole ? 1 : pieces, 1, bands);
        const int per = (bands + n - 1) / n * rows;
        for (int first = 0; first < newHeight; first += per)
            stretches.push_back({layer, first, std::min(newHeight, first + per)});
    }
    const int tasks = int(stretches.size());
    // A band's colour lies where the turn takes the layer's (and a pixel aside, the filter's
    // reach): no need to look for it.
    std::vector<aeris::Rectangle> turnedInks;
    for (const auto& file : files) {
        if (file.ink && file.ink->isEmpty()) {
            turnedInks.emplace_back();
            continue;
        }
        aeris::Rectangle ink = m.transformRect(file.ink.value_or(aeris::Rectangle(0, 0, w, h)));
        ink.inflate(2, 2);
        const double x0 = std::floor(ink.x), y0 = std::floor(ink.y);
        turnedInks.push_back(aeris::Rectangle(x0, y0, std::ceil(ink.right()) - x0, std::ceil(ink.bottom()) - y0));
    }
    const auto inkOf = [&](std::size_t layer, int y0, int y1) {
        aeris::Rectangle ink = turnedInks[layer].intersection(aeris::Rectangle(0, y0, newWidth, y1 - y0));
        ink.y -= y0;
        return ink;
    };
    std::atomic<int> next{0};
    std::atomic<bool> broke{false}, unread{false};
    const unsigned threads = std::clamp<unsigned>(cores, 1, unsigned(std::max(tasks, 1)));
    aeris::onThreads(threads, [&](unsigned) {
        std::vector<std::uint32_t> window;
        std::shared_ptr<aeris::BitmapData> target;
        for (int t; !broke && (t = next.fetch_add(1)) < tasks;) {
            const auto [layer, first, end] = stretches[std::size_t(t)];
            // The window holds source rows [low, read): those the bands to come still sample,
            // not the stretch's whole reach (a layer's, for a thread taking a whole one).
            int low = 0, read = 0;
            for (int y0 = first; y0 < end; y0 += rows) {
                const int y1 = std::min(end, y0 + rows);
                const auto [s0, s1] = turned->sourceRows(y0, y1);
                if (s0 >= s1) continue;  // the band lies beside the turned layer: clear
                if (s0 >= read || s0 < low) {
                    // None of the rows held is sampled (or a turn past a quarter samples
                    // upwards): read afresh.
                    low = read = s0;
                } else if (s0 - low >= read - s0) {
                    // Rows behind the band, as many as it still needs: moved up, so that the
                    // rows moved are at most the rows read.
                    std::memmove(window.data(), window.data() + std::size_t(s0 - low) * w,
                                 std::size_t(read - s0) * w * sizeof(std::uint32_t));
                    low = s0;
                }
                if (s1 > read) {
                    if (window.size() < std::size_t(w) * (s1 - low)) window.resize(std::size_t(w) * (s1 - low));
                    if (!readRows(files[layer], reads[layer], w, low, read, s1, window.data(),
                                  int(window.size() / w))) {
                        unread = broke = true;
                        return;
                    }
                    read = s1;
                }
                // The draw writes the band's rows whole: in place in a layer held in memory,
                // else into the one band this thread keeps (a shorter band uses its first rows).
                std::size_t stride = 0;
                if (std::uint32_t* in = fresh.rowsInPlace(layer, y0, y1, stride)) {
                    turned->draw(y0, y1, window.data(), std::size_t(w), low, read - low, in, stride);
                    continue;
                }
                if (!target) target = std::make_shared<aeris::BitmapData>(newWidth, rows, true, 0u);
                if (target->stride() != newWidth * 4) {
                    broke = true;
                    return;
                }
                turned->draw(y0, y1, window.data(), std::size_t(w), low, read - low, target->row(0),
                             std::size_t(newWidth));
                target->markChanged();
                if (!fresh.put(layer, y0, y1 - y0, *target, inkOf(layer, y0, y1))) {
                    broke = true;
                    return;
                }
            }
        }
    });
    if (broke) {
        failed = unread ? Failure::read : Failure::write;
        fresh.drop();
        return {};
    }
    return fresh.finish();
}
}  // namespace

int QKModel::maxWidth(int height) const {
    const double side = height == -1 ? iHeight : height;
    const double pixels = side * static_cast<double>(iLayerList.size());
    if (!(pixels > 0)) return PIXEL_LIMIT_PER_AXIS;
    const double fit = std::floor(static_cast<double>(getMaxPixelCount()) / pixels);
    return static_cast<int>(std::min<double>(fit, PIXEL_LIMIT_PER_AXIS));
}

int QKModel::maxHeight(int width) const { return maxWidth(width == -1 ? iWidth : width); }

bool QKModel::sizeFitsLimits(double width, double height) const {
    if (!(width >= 1) || !(height >= 1)) return false;
    if (width >= PIXEL_LIMIT_PER_AXIS + 1 || height >= PIXEL_LIMIT_PER_AXIS + 1) return false;
    const std::uint64_t pixels =
        static_cast<std::uint64_t>(wholeSide(width)) * static_cast<std::uint64_t>(wholeSide(height));
    const std::uint64_t layers = std::max<std::uint64_t>(1, iLayerList.size());
    return pixels * layers <= getMaxPixelCount();
}

namespace {

void refuseDocumentSize(QKModel& model) {
    neb::NEBInterfaceHooks::showAlert(
        neb::NEBInterfaceHooks::AlertKind::Warning, model.sharedAs<neb::NEBObject>(), "documentSizeRefused",
        neb::NEBLocale::getStringForKey("$$$/QKModel/SizeRefusedTitle=Size Not Possible"),
        neb::NEBLocale::getStringForKey("$$$/QKModel/SizeRefusedText=Each side must be from 1 to 4096 pixels, and all "
                                        "layers at that size must fit into this device's memory."),
        "", "", "OK_TITLE", nullptr);
}

// A read of the layers' files failed: the document is as it was.
void refuseLayersRead(QKModel& model, const char* id, const std::string& title) {
    neb::NEBInterfaceHooks::showAlert(
        neb::NEBInterfaceHooks::AlertKind::Warning, model.sharedAs<neb::NEBObject>(), id, title,
        neb::NEBLocale::getStringForKey("$$$/QKModel/LayersReadFailedText=The layers could not be read back from the "
                                        "temporary folder. The document keeps its size and pixels."),
        "", "", "OK_TITLE", nullptr);
}

// A write of the new layers failed (or a read of the old ones): the document is as it was.
// The texts come as the resize's or the crop's own.
void refuseStores(QKModel& model, Failure failed, bool resize) {
    const std::string title = resize
                                  ? neb::NEBLocale::getStringForKey("$$$/QKModel/ResampleFailedTitle=Size Not Changed")
                                  : neb::NEBLocale::getStringForKey("$$$/QKModel/CropFailedTitle=Crop Not Applied");
    if (failed == Failure::read)
        return refuseLayersRead(model, resize ? "resampleReadFailed" : "cropReadFailed", title);
    const std::string text = resize ? neb::NEBLocale::getStringForKey(
                                          "$$$/QKModel/ResampleFailedText=The layers at the new size could not be "
                                          "written to the temporary folder (the device may be full). The "
                                          "document keeps its size and pixels.")
                                    : neb::NEBLocale::getStringForKey(
                                          "$$$/QKModel/CropFailedText=The cropped layers could not be written to "
                                          "the temporary folder (the device may be full). The document keeps "
                                          "its size and pixels.");
    neb::NEBInterfaceHooks::showAlert(neb::NEBInterfaceHooks::AlertKind::Warning, model.sharedAs<neb::NEBObject>(),
                                      resize ? "resampleWriteFailed" : "cropWriteFailed", title, text, "", "",
                                      "OK_TITLE", nullptr);
}

}  // namespace

bool QKModel::transformImage(const std::string& kind, const neb::NEBUndoGroupPtr& group) {
    const int w = iWidth;
    const int h = iHeight;
    auto message = group->createMessage("transform", sharedAs<neb::NEBObject>());
    aeris::Matrix forward;
    int newWidth = w;
    int newHeight = h;
    if (kind == "Rotate90CW") {
        forward.rotate(std::numbers::pi / 2);
        forward.tx += h;
        newWidth = h;
        newHeight = w;
    } else if (kind == "Rotate90CCW") {
        forward.rotate(-std::numbers::pi / 2);
        forward.ty += w;
        newWidth = h;
        newHeight = w;
    } else if (kind == "Rotate180") {
        forward.rotate(std::numbers::pi);
        forward.tx += w;
        forward.ty += h;
    } else if (kind == "FlipVertical") {
        forward.b = -forward.b;
        forward.d = -forward.d;
        forward.ty = -forward.ty + h;
    } else if (kind == "FlipHorizontal") {
        forward.a = -forward.a;
        forward.c = -forward.c;
        forward.tx = -forward.tx + w;
    }
    aeris::Matrix inverse = forward;
    inverse.invert();
    message->setValue("width", w, newWidth);
    message->setValue("height", h, newHeight);
    message->setValue("matrix", matrixToValue(inverse), matrixToValue(forward));
    const bool changed = newWidth != w || newHeight != h;
    try {
        group->preSubmit();
    } catch (const aeris::IOError&) {
        tellLayerUnreadable("$$$/QKModel/NotTurned=The picture could not be turned.");
        return false;
    }
    iSelection->clear(group, false);
    if (changed) iSelection->resize(newWidth, newHeight, group);
    return true;
}

void QKModel::transformImageUndo(const std::shared_ptr<neb::NEBUndoMessage>& message) {
    const aeris::Matrix matrix = matrixFromValue(message->getValue("matrix"));
    const int w = wholeSide(message->getValue("width").asNumber());
    const int h = wholeSide(message->getValue("height").asNumber());
    const bool changed = w != iWidth || h != iHeight;
    const auto layers = iLayerList;
    aeris::Matrix back = matrix;
    back.invert();
    const auto steps = wholeSteps(back, h);
    // The lingering layer goes back to its file too: written back (when changed) and moved
    // there costs less than a turned copy in memory and a new file in place of the old.
    if (steps && iBigMode) iLayerManager->lingeringLayer(nullptr);
    // A big layer only in its file is turned there, never brought into memory.
    const std::vector<bool> inFile =
        steps ? QKLayer::rearrangeAllStoredPixels(layers, w, h, *steps) : std::vector<bool>(layers.size(), false);
    // Every other layer is read before any is turned: a read that fails leaves them all as
    // they were, those turned in their files turned back.
    std::vector<std::unique_ptr<TransformLock>> locks;
    for (std::size_t i = 0; i < layers.size(); ++i) {
        if (inFile[i]) continue;
        locks.push_back(std::make_unique<TransformLock>(layers[i]));
        if (locks.back()->pixels()) continue;
        locks.clear();
        turnBackInFiles(layers, inFile, matrix, iWidth, iHeight);
        throw aeris::IOError(QKModel::LAYER_UNREAD);
    }
    for (const auto& lock : locks) lock->replace(remap(*lock->pixels(), matrix, w, h));
    locks.clear();
    iWidth = w;
    iHeight = h;
    bigModeForSize();
    if (changed) iLayerManager->setupWorkingBitmap();
    if (auto view = iLayerManager->layerView()) view->updateItemList();
    if (!changed) {
        iLayerManager->updateLayerPanZoom();
        updateSelection();
        return;
    }
    fitResizedDocument(0);
    bigModeForSize();
    iLayerManager->updateLayerPanZoom();
    if (iEditorView) iEditorView->documentSizeChanged();
    if (onModelSizeChanged) onModelSizeChanged();
    updateSelection();
}

bool QKModel::crop(const aeris::Rectangle& rect, bool resize, const neb::NEBUndoGroupPtr& group,
                   const std::optional<aeris::Matrix>& turn) {
    if (!sizeFitsLimits(rect.width, rect.height)) {
        refuseDocumentSize(*this);
        return false;
    }
    const int w = iWidth;
    const int h = iHeight;
    const int newWidth = wholeSide(rect.width);
    const int newHeight = wholeSide(rect.height);
    // A resample, or a turn, goes from the layers' files into new ones, on every core: the
    // old files, untouched, are the step's undo. Layers held in memory, and draws these
    // cannot make, take the path below.
    std::shared_ptr<StoreSwap> swap;
    std::vector<std::shared_ptr<aeris::BitmapData>> inMemory;
    // A layer held changed in memory would first be written to its file and read back from
    // it: a turn takes it there whole instead (the path below).
    const QKLayer* lingering = iLayerManager->lingering();
    const bool heldChanged = lingering && lingering->bigData() && lingering->bigData()->changedInMemory();
    if ((resize || (turn && !heldChanged)) && iBigMode && newWidth >= 1 && newHeight >= 1) {
        finishPendingWork();
        iLayerManager->lingeringLayer(nullptr);
        std::vector<QKLayerBigData::StoredFile> files;
        for (const auto& layer : iLayerList) {
            const auto& store = layer->bigData();
            std::optional<QKLayerBigData::StoredFile> file;
            if (store && store->lockCount() == 0 && int(store->width()) == w && int(store->height()) == h)
                file = store->storedFile();
            if (!file) break;
            files.push_back(*file);
        }
        if (!files.empty() && files.size() == iLayerList.size()) {
            Failure failed = Failure::none;
            const bool staysBig = newWidth > BIG_MODE_DIMENSION || newHeight > BIG_MODE_DIMENSION;
            std::vector<std::shared_ptr<QKLayerBigData>> stores;
            if (resize) {
                stores = resampleStores(files, w, h, newWidth, newHeight, rect.width / w, rect.height / h, failed,
                                        staysBig ? nullptr : &inMemory);
            } else {
                // Placed as the whole layer's draw below places the cut.
                aeris::Matrix m = *turn;
                m.translate(std::floor(-rect.x), std::floor(-rect.y));
                stores = turnStores(files, w, h, newWidth, newHeight, m, failed, staysBig ? nullptr : &inMemory);
            }
            if (failed != Failure::none) {
                refuseStores(*this, failed, resize);
                return false;
            }
            if (!stores.empty() || !inMemory.empty()) {
                swap = std::make_shared<StoreSwap>();
                for (std::size_t i = 0; i < iLayerList.size(); ++i)
                    swap->before.push_back(stores.empty() ? iLayerList[i]->takeBigData()
                                                          : iLayerList[i]->exchangeBigData(stores[i]));
                swap->after = std::move(stores);
            }
        }
    }
    // The step through memory reads every layer before it changes any: a file that cannot
    // be read, wholly or as the flatten reads it, refuses it (the step through the files
    // refuses such a read itself).
    const auto layers = iLayerList;
    std::vector<std::unique_ptr<TransformLock>> locks;
    const auto unreadable = [&] {
        tellLayerUnreadable(resize ? "$$$/QKModel/NotResized=The image size could not be changed."
                                   : "$$$/QKModel/NotCropped=The picture could not be cropped.");
        return false;
    };
    if (!swap && iBigMode && !layerFilesReadable(layers, w, h)) return unreadable();
    for (std::size_t i = 0; !swap && i < layers.size(); ++i) {
        locks.push_back(std::make_unique<TransformLock>(layers[i]));
        if (locks.back()->pixels() || !layers[i]->isBigMode() || !layers[i]->bigData()) continue;
        locks.clear();
        return unreadable();
    }
    auto message = group->createMessage("crop", sharedAs<neb::NEBObject>());
    aeris::Value data = message->get_data();
    std::vector<aeris::Value> olds;
    std::vector<aeris::Value> news;
    const auto keepLists = [&] {
        data.set("bitmapFileListOld", aeris::Value::array(olds));
        data.set("bitmapFileListNew", aeris::Value::array(news));
    };
    keepLists();
    // Undo data that cannot be written leaves the crop done: the window says once that it
    // cannot be undone, the files written for the step go, and its undo refuses.
    bool undoable = true;
    const auto withoutUndo = [&] {
        undoable = false;
        finishUndoFiles();
        for (const auto& file : olds) deleteFileQuietly(file);
        for (const auto& file : news) deleteFileQuietly(file);
        olds.clear();
        news.clear();
        keepLists();
        data.set("undoable", false);
    };
    if (swap) data.set("stores", aeris::Value(swap));
    for (std::size_t done = 0; done < locks.size(); ++done) {
        TransformLock& lock = *locks[done];
        const auto& old = lock.pixels();
        auto fresh = std::make_shared<aeris::BitmapData>(newWidth, newHeight, true, 0x00000000);
        if (old && resize) {
            fresh->draw(old, aeris::Matrix(rect.width / w, 0, 0, rect.height / h, 0, 0), std::nullopt, "", std::nullopt,
                        true);
        } else if (old && turn) {
            // Placed as the copy below places the cut: whole pixels, rounded down.
            aeris::Matrix m = *turn;
            m.translate(std::floor(-rect.x), std::floor(-rect.y));
            fresh->draw(old, m, std::nullopt, "normal", std::nullopt, true);
        } else if (old) {
            fresh->copyPixels(old, aeris::Rectangle(0, 0, w, h), aeris::Point(-rect.x, -rect.y));
        }
        if (!undoable) {
            lock.replace(fresh);
            continue;
        }
        if (old && double(w) * h >= iBackgroundUndoPixels) {
            // The old pixels go to their file on the worker; the new file waits for the
            // first undo, which finds these very pixels in the layer.
            try {
                olds.emplace_back(handOverPixels(*this, lock, fresh));
                news.emplace_back(aeris::Value::null());
                keepLists();
                continue;
            } catch (const aeris::IOError&) {
                // The layer has its old pixels back: written at once, or said why not.
                if (auto file = undoFileOrNone(lock.pixels())) {
                    olds.emplace_back(file);
                    news.emplace_back(aeris::Value::null());
                    keepLists();
                    lock.replace(fresh);
                    continue;
                }
            }
            withoutUndo();
            lock.replace(fresh);
            continue;
        }
        // A layer without pixels has no old file.
        std::shared_ptr<aeris::File> oldFile;
        if (old && !(oldFile = undoFileOrNone(old))) {
            withoutUndo();
            lock.replace(fresh);
            continue;
        }
        olds.emplace_back(oldFile);
        keepLists();
        if (auto newFile = undoFileOrNone(fresh)) {
            news.emplace_back(newFile);
            keepLists();
        } else {
            withoutUndo();
        }
        lock.replace(fresh);
    }
    locks.clear();
    // The selection follows once every layer is done.
    iSelection->clear(group, false);
    message->setValue("width", w, rect.width);
    message->setValue("height", h, rect.height);
    iWidth = newWidth;
    iHeight = newHeight;
    bigModeForSize();
    // Out of big mode the layers took their new stores' pixels into memory and let the stores go.
    if (swap && !iBigMode) swap->after.clear();
    for (std::size_t i = 0; i < inMemory.size() && i < layers.size(); ++i) {
        layers[i]->setBigBitmapData(inMemory[i]);
        layers[i]->bitmapDataDidChange();
    }
    group->preSubmit();
    iSelection->clear(group, false);
    iSelection->resize(newWidth, newHeight, group);
    cropViewUpdate();
    return true;
}

void QKModel::cropViewUpdate() {
    iLayerManager->setupWorkingBitmap();
    if (auto view = iLayerManager->layerView()) view->updateItemList();
    fitResizedDocument(kCropTopMargin);
    bigModeForSize();
    // Layers only in their files (all of them, as a step through the files leaves them) are
    // shown from them on every core.
    std::vector<QKLayer*> stored;
    for (const auto& layer : iLayerList)
        if (iBigMode && layer->bigData() && layer->bigData()->storedFile()) stored.push_back(layer.get());
    if (!stored.empty() && stored.size() == iLayerList.size())
        QKLayer::showAllStored(stored, iWidth, iHeight);
    else
        iLayerManager->updateLayerPanZoom();
    if (iEditorView) iEditorView->documentSizeChanged();
    if (onModelSizeChanged) onModelSizeChanged();
    updateSelection();
}

void QKModel::fitResizedDocument(double topMargin) {
    if (!iEditorView) return;
    // Centred in the whole view, the picture lay a fifth under the bottom bar.
    const aeris::Rectangle free = areaBetweenBars();
    if (free.width > 0 && free.height > 0) {
        const canvas::PanZoom fit = canvas::setupFitBetweenBars(
            iEditorView->width, iEditorView->height, iContainerView->get_width(), iContainerView->get_height(), free,
            iWidth, iHeight, iEditorView->interfaceZoom);
        iEditorView->zoomFactor = fit.zoom;
        iEditorView->scrollOffset = aeris::Point(std::floor(fit.offset.x), std::floor(fit.offset.y));
        return;
    }
    const double z = iEditorView->zoomFactor;
    iEditorView->scrollOffset =
        aeris::Point(std::floor((iEditorView->width - iWidth * z) / 2),
                     std::floor((iEditorView->height - topMargin - iHeight * z) / 2) + topMargin);
}

void QKModel::cropUndo(const std::shared_ptr<neb::NEBUndoMessage>& message) {
    if (message->get_isDo()) return;
    aeris::Value data = message->get_data();
    if (auto swap = data.get("stores").asObject<StoreSwap>()) {
        finishPendingWork();
        iLayerManager->lingeringLayer(nullptr);
        if (message->get_isUndo() && swap->after.empty()) {
            // The pixels the step left are only in memory: to files of their own for its redo.
            std::vector<std::shared_ptr<QKLayerBigData>> kept;
            for (const auto& layer : iLayerList) {
                auto pixels = layer->lockBigBitmapData();
                std::shared_ptr<QKLayerBigData> store;
                if (pixels)
                    store = std::make_shared<QKLayerBigData>(std::uint32_t(pixels->width()),
                                                             std::uint32_t(pixels->height()));
                const bool stored =
                    store && store->state() != QKBigData::STATE_EMPTY && store->storePiece(pixels, aeris::Point(0, 0));
                layer->unlockBigBitmapData(false);
                if (store) kept.push_back(store);
                if (!stored) {
                    for (const auto& each : kept) each->dispose();
                    throw aeris::IOError(
                        "The pixels of this step could not be saved to the temporary folder: it cannot be undone.");
                }
            }
            swap->after = std::move(kept);
        }
        const auto& to = message->get_isUndo() ? swap->before : swap->after;
        for (std::size_t i = 0; i < to.size() && i < iLayerList.size(); ++i)
            if (iLayerList[i]->bigDataLockCount() > 0)
                throw aeris::IOError("A layer is still in use: the step cannot be undone now.");
        const int width = wholeSide(message->getValue("width").asNumber());
        const int height = wholeSide(message->getValue("height").asNumber());
        // Under the big size each layer takes its store's pixels into memory: every store is
        // read, and held, before any layer changes, and one that cannot be read refuses.
        std::vector<std::shared_ptr<QKLayerBigData>> held;
        const auto letGo = [&] {
            for (const auto& store : held) store->unlock();
            held.clear();
        };
        if (iBigMode && width <= BIG_MODE_DIMENSION && height <= BIG_MODE_DIMENSION)
            for (std::size_t i = 0; i < to.size() && i < iLayerList.size(); ++i) {
                if (!to[i]) continue;
                held.push_back(to[i]);
                if (to[i]->lock()) continue;
                letGo();
                throw aeris::IOError(QKModel::LAYER_UNREAD);
            }
        for (std::size_t i = 0; i < to.size() && i < iLayerList.size(); ++i) iLayerList[i]->exchangeBigData(to[i]);
        swap->done = !message->get_isUndo();
        iWidth = width;
        iHeight = height;
        bigModeForSize();
        letGo();
        if (!iBigMode) swap->after.clear();
        cropViewUpdate();
        return;
    }
    if (data.get("undoable").isBool() && !data.get("undoable").asBool()) throw aeris::IOError(QKModel::NO_UNDO_DATA);
    const char* fromKey = message->get_isUndo() ? "bitmapFileListOld" : "bitmapFileListNew";
    const char* toKey = message->get_isUndo() ? "bitmapFileListNew" : "bitmapFileListOld";
    const auto files = fileList(data.get(fromKey));
    auto others = fileList(data.get(toKey));
    // Every file is there before any layer changes.
    for (const auto& value : files) {
        auto file = value.asObject<aeris::File>();
        waitForUndoFile(file);
        if (!file || !file->exists())
            throw aeris::IOError("Undo data could not be read back from the temporary folder.");
    }
    for (std::size_t i = 0; i < files.size() && i < iLayerList.size(); ++i) {
        auto pixels = fileToBitmapData(files[i].asObject<aeris::File>());
        if (!pixels) throw aeris::IOError("Undo data could not be read back from the temporary folder.");
        TransformLock lock(iLayerList[i]);
        if (i < others.size() && others[i].isNullOrUndefined()) {
            // The pixels the crop left, kept for its redo from here.
            others[i] = handOverPixels(*this, lock, pixels);
            data.set(toKey, aeris::Value::array(others));
        } else {
            lock.replace(pixels);
        }
    }
    iWidth = wholeSide(message->getValue("width").asNumber());
    iHeight = wholeSide(message->getValue("height").asNumber());
    bigModeForSize();
    cropViewUpdate();
}

void QKModel::cropUndoDelete(const std::shared_ptr<neb::NEBUndoMessage>& message) {
    aeris::Value data = message->get_data();
    if (auto swap = data.get("stores").asObject<StoreSwap>()) {
        for (const auto& store : swap->done ? swap->before : swap->after) store->dispose();
        swap->before.clear();
        swap->after.clear();
        data.set("stores", aeris::Value::null());
    }
    // Not while the worker may still open one by name.
    finishUndoFiles();
    for (const auto& file : fileList(data.get("bitmapFileListOld"))) deleteFileQuietly(file);
    for (const auto& file : fileList(data.get("bitmapFileListNew"))) deleteFileQuietly(file);
    data.set("bitmapFileListOld", aeris::Value::array());
    data.set("bitmapFileListNew", aeris::Value::array());
}

namespace {

// The activity spinner's stand-in: the work runs once, on the next turn of the loop (at
// once without a loop). It holds the document weakly: one closed meanwhile is left alone.
void deferDocumentWork(std::function<void()> work) {
    if (auto loop = aeris::MainLoop::instance()) {
        loop->callLater(std::move(work));
    } else {
        work();
    }
}

}  // namespace

void QKModel::transformDocument(const std::string& kind) {
    std::weak_ptr<QKModel> weak = sharedAs<QKModel>();
    // The kind is captured now: two quick commands give one of each, not two of the last.
    deferDocumentWork([weak, kind] {
        auto self = weak.lock();
        if (!self || !self->iUndoManager || self->iLayerList.empty()) return;  // closed meanwhile
        auto group =
            self->iUndoManager->createGroup(neb::NEBLocale::getStringForKey("$$$/QKModel/Rotate=Rotate"), "", nullptr);
        if (self->transformImage(kind, group)) group->submit();
    });
}

void QKModel::resizeDocument(const aeris::Point& size) {
    std::weak_ptr<QKModel> weak = sharedAs<QKModel>();
    auto work = [weak, size] {
        auto self = weak.lock();
        if (!self || !self->iUndoManager || self->iLayerList.empty()) return;  // closed meanwhile
        if (!self->sizeFitsLimits(size.x, size.y)) {
            refuseDocumentSize(*self);
            return;
        }
        auto group = self->iUndoManager->createGroup(
            neb::NEBLocale::getStringForKey("$$$/QKModel/Resize Document=Resize Document"), "", nullptr);
        if (self->crop(aeris::Rectangle(0, 0, size.x, size.y), true, group)) group->submit();
    };
    deferDocumentWork(std::move(work));
}

}  // namespace editor::app
