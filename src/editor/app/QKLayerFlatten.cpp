#include "editor/app/QKLayerFlatten.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "aeris/core/OnThreads.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/BlendMode.h"
#include "aeris/display/ColorTransform.h"
#include "aeris/display/Point.h"
#include "aeris/display/Rectangle.h"
#include "aeris/ext/RowsInOrder.h"
#include "editor/app/QKLayer.h"
#include "editor/app/QKLayerBigData.h"
#include "extension/QKExtensionWrapper.h"

namespace editor::app {

namespace {

using extension::QKExtensionWrapper;

// A layer of a flatten: its pixels' file (a big document's layer that is only there), else
// its pixels in memory (none for a layer without any).
struct FlattenLayer {
    std::shared_ptr<QKLayer> layer;
    std::optional<QKLayerBigData::StoredFile> file;
    std::shared_ptr<aeris::BitmapData> pixels;
    aeris::BlendMode::Kind kind = aeris::BlendMode::Kind::Normal;
    std::uint32_t fade = 255;
    bool owned = false;  // read from the file for this flatten alone
};

// A row laid over an opaque colour: each channel gains the colour's share that the pixel's
// alpha leaves, rounded to nearest, as drawing it onto an opaque bitmap does.
void layOver(std::uint32_t* row, std::size_t count, std::uint32_t under) {
    const std::uint32_t r = (under >> 16) & 0xFF, g = (under >> 8) & 0xFF, b = under & 0xFF;
    for (std::size_t x = 0; x < count; ++x) {
        const std::uint32_t p = row[x], left = 255 - (p >> 24);
        const auto share = [left](std::uint32_t c) { return (c * left + 127) / 255; };
        row[x] = 0xFF000000u | (((p >> 16) & 0xFF) + share(r)) << 16 | (((p >> 8) & 0xFF) + share(g)) << 8 |
                 ((p & 0xFF) + share(b));
    }
}

// Where a band's rows go once blended (rows packed, `width` words each), on the thread
// that blended them; false stops the flatten.
using BandSink = std::function<bool(int y0, int y1, const std::uint32_t* words)>;

// Beside a flatten onto a canvas: work run on the calling thread while the bands are blended
// on others, and the canvas's rows told there as they are final from the top.
struct Alongside {
    std::function<void()> work;
    aeris::ext::RowsInOrder* rows = nullptr;
};

// How a flatten's canvas comes: fresh memory, clear as the kernel hands it in; or memory
// already in, holding anything, whose bands clear their own rows.
enum class Canvas { Fresh, Used };

// The layers blended onto `canvas` (clear unless used), bottom first, as drawLayers blends
// them, each band laid over `under` once its layers are in; false when a file could not be
// read. Without a canvas each band is blended in a clear block of its own, handed to `sink`.
bool flattenInBands(aeris::BitmapData* canvas, int width, int height, const std::vector<FlattenLayer>& layers,
                    std::optional<std::uint32_t> under, const BandSink& sink = nullptr,
                    const Alongside* alongside = nullptr, Canvas kind = Canvas::Fresh) {
    if (width < 1 || height < 1) return true;
    // Each file is read through its own resampler of the natives (at the same size, a plain
    // read), opened here once for all its bands, which any thread may call.
    const auto facade = QKExtensionWrapper::get_instance();
    // Pointers taken here, on this thread: the bitmaps are not touched from the workers.
    std::uint32_t* const canvasWords = canvas ? canvas->row(0) : nullptr;
    const std::ptrdiff_t canvasStride = canvas ? canvas->stride() / 4 : width;
    struct Source {
        const FlattenLayer* layer;
        const std::uint32_t* words;
        std::ptrdiff_t stride;
        int width, height;
        QKExtensionWrapper::FileWordsResampler read;
    };
    std::vector<Source> sources;
    for (const FlattenLayer& layer : layers) {
        if (layer.file) {
            auto read = facade->bitmapFileWordsResamplerOf(layer.file->path);
            if (!read) return false;
            sources.push_back({&layer, nullptr, 0, width, height, std::move(read)});
        } else if (layer.pixels && !layer.pixels->disposed()) {
            sources.push_back({&layer, layer.pixels->row(0), layer.pixels->stride() / 4,
                               std::min(width, layer.pixels->width()), std::min(height, layer.pixels->height()),
                               nullptr});
        }
    }
    // An opaque canvas may hold anything too: the layers go onto rows cleared first.
    const bool clearRows = canvas && (under || kind == Canvas::Used);
    if (sources.empty() && !clearRows && !sink) return true;
    // A band of a megabyte a layer: half as many reads of each file as half a megabyte took,
    // and the 20-layer flatten went from 1.6 to 1.4 times its read pass (bands of 128 kB,
    // which stay in a core's own cache, took 2.1).
    const int rows = std::clamp((1 << 20) / (width * 4), 1, height);
    const int bands = (height + rows - 1) / rows;
    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
    // Layers all in memory and covering the canvas: each row's runs from the highest layer
    // that hides them (BlendMode::blendRows).
    bool cull = false;
    for (std::size_t i = 1; i < sources.size(); ++i)
        cull = cull || aeris::BlendMode::hides(sources[i].layer->kind, sources[i].layer->fade);
    for (const Source& source : sources)
        cull = cull && source.words && source.width == width && source.height == height;
    // Work beside the blend takes a core of its own (an encoder reading the rows needs one).
    const unsigned cores = aeris::usableCores() - (alongside && aeris::usableCores() > 1 ? 1 : 0);
    const unsigned threads = std::clamp<unsigned>(cores, 1, unsigned(bands));
    // The canvas's fresh memory comes in a band at a time on the thread that blends it.
    if (canvas && kind == Canvas::Fresh) canvas->preferSmallPages();
    // The bands finished, and how many from the top are: the rows told beside.
    std::mutex doneMutex;
    std::vector<char> done(alongside ? std::size_t(bands) : 0u, 0);
    int doneFromTop = 0;
    const auto bandDone = [&](int b) {
        std::lock_guard hold(doneMutex);
        done[std::size_t(b)] = 1;
        while (doneFromTop < bands && done[std::size_t(doneFromTop)]) ++doneFromTop;
        alongside->rows->rowsFinal(std::uint32_t(std::min(height, doneFromTop * rows)));
    };
    const auto blend = [&] {
        std::vector<std::uint32_t> band, own;
        std::vector<int> shown;
        std::vector<aeris::BlendMode::RowLayer> row;
        for (int b; !failed && (b = next.fetch_add(1)) < bands;) {
            const int y0 = b * rows, y1 = std::min(height, y0 + rows);
            std::uint32_t* target = canvasWords;
            int top = 0;  // the row at `target`
            if (canvas) {
                if (kind == Canvas::Fresh) canvas->faultInRows(y0, y1);
            } else {
                own.assign(std::size_t(width) * std::size_t(y1 - y0), 0u);
                target = own.data(), top = y0;
            }
            if (clearRows)
                for (int y = y0; y < y1; ++y) std::fill_n(canvasWords + y * canvasStride, width, 0u);
            if (cull) {
                for (int y = y0; y < y1; ++y) {
                    row.clear();
                    for (const Source& source : sources)
                        row.push_back({source.words + y * source.stride, source.layer->kind, source.layer->fade});
                    aeris::BlendMode::blendRows(row, target + (y - top) * canvasStride, std::size_t(width), shown);
                }
            } else {
                for (const Source& source : sources) {
                    const bool clears = source.layer->kind == aeris::BlendMode::Kind::Alpha;
                    const std::uint32_t* words = source.words;
                    std::ptrdiff_t stride = source.stride;
                    int first = 0;
                    if (const auto& file = source.layer->file) {
                        const aeris::Rectangle area(0, y0, width, y1 - y0);
                        band.resize(std::size_t(width) * std::size_t(y1 - y0));
                        // Where the layer's file holds no pixels the layer is clear.
                        if (!file->ink || !file->ink->containsRect(area)) std::fill(band.begin(), band.end(), 0u);
                        if (!QKLayerBigData::resampleStored(*file, source.read, area,
                                                            aeris::Rectangle(0, 0, width, y1 - y0), band.data(),
                                                            std::uint32_t(width), std::uint32_t(y1 - y0))) {
                            failed = true;
                            return;
                        }
                        words = band.data(), stride = width, first = y0;
                    }
                    for (int y = y0; y < y1; ++y) {
                        std::uint32_t* d = target + (y - top) * canvasStride;
                        const int drawn = y < source.height ? source.width : 0;
                        if (drawn > 0)
                            aeris::BlendMode::blendSpan(source.layer->kind, words + (y - first) * stride, d,
                                                        std::size_t(drawn), source.layer->fade);
                        if (clears && drawn < width) std::fill(d + drawn, d + width, 0u);
                    }
                }
            }
            if (under)
                for (int y = y0; y < y1; ++y) layOver(target + (y - top) * canvasStride, std::size_t(width), *under);
            if (sink && !sink(y0, y1, target + (y0 - top) * canvasStride)) failed = true;
            if (alongside) bandDone(b);
        }
    };
    if (!alongside) {
        aeris::onThreads(threads, [&](unsigned) { blend(); });
    } else {
        // A blend that stops lets the reader beside go on once no band is being written: it
        // waits for no rows that will not come.
        std::atomic<unsigned> blending{threads};
        const auto left = [&] {
            if (blending.fetch_sub(1) == 1 && failed) alongside->rows->allFinal();
        };
        aeris::onThreads(threads + 1, [&](unsigned part) {
            if (part == 0) return alongside->work();
            try {
                blend();
            } catch (...) {
                failed = true;
                left();
                throw;
            }
            left();
        });
    }
    if (canvas) canvas->markChanged();
    return !failed;
}

// The layers' pixels taken for a flatten (from their files where they are only there, else
// locked for it) and flattenInBands run over them; the locks are let go after it.
bool flattenTaken(const std::vector<std::shared_ptr<QKLayer>>& layers, aeris::BitmapData* canvas, int width, int height,
                  std::optional<std::uint32_t> under, const BandSink& sink, const Alongside* alongside = nullptr,
                  Canvas kind = Canvas::Fresh) {
    std::vector<FlattenLayer> flat;
    std::vector<std::shared_ptr<QKLayer>> locked;
    // A facade that reads no stored words (the plain one) has its layers read whole.
    bool unreadable = false;
    const bool readsFiles = QKExtensionWrapper::get_instance()->bitmapFileWordsResampler() != nullptr;
    for (const auto& layer : layers) {
        if (!layer) continue;
        FlattenLayer one;
        one.layer = layer;
        const aeris::ColorTransform ct(1, 1, 1, layer->alpha());
        one.fade = ct.isIdentity() ? 255u : ct.alphaLevel();
        const char* mode = QKLayer::blendModeFlarion(layer->blendMode());
        one.kind = aeris::BlendMode::parse(mode ? mode : "").value_or(aeris::BlendMode::Kind::Normal);
        const auto& store = layer->bigData();
        if (layer->isBigMode() && store && int(store->width()) == width && int(store->height()) == height)
            one.file = store->storedFile();
        if (one.file && !readsFiles) {
            // Read here, where a failed read is told: a lock would give a clear layer.
            one.pixels = std::make_shared<aeris::BitmapData>(width, height, true, 0u);
            one.owned = true;
            const auto& ink = one.file->ink;
            unreadable = ink && !ink->isEmpty() && !store->getPixels(one.pixels, *ink, ink->topLeft());
            one.file.reset();
        } else if (!one.file) {
            one.pixels = layer->lockBigBitmapData();
            locked.push_back(layer);
            unreadable = !one.pixels;
        }
        flat.push_back(std::move(one));
        if (unreadable) break;
    }
    const auto release = [&] {
        for (const auto& layer : locked) layer->unlockBigBitmapData(false);
        for (const FlattenLayer& each : flat)
            if (each.owned) each.pixels->dispose();
    };
    if (unreadable) {
        release();
        return false;
    }
    bool read = false;
    try {
        read = flattenInBands(canvas, width, height, flat, under, sink, alongside, kind);
    } catch (...) {
        release();
        throw;
    }
    release();
    return read;
}

// The colour bounds (the words not zero) of a block of rows packed `width` words each.
aeris::Rectangle inkOf(const std::uint32_t* words, int width, int y0, int y1) {
    int left = width, right = 0, top = y1, bottom = y0;
    for (int y = y0; y < y1; ++y) {
        const std::uint32_t* row = words + std::ptrdiff_t(y - y0) * width;
        int first = 0;
        while (first < width && row[first] == 0) ++first;
        if (first == width) continue;
        int last = width - 1;
        while (row[last] == 0) --last;
        left = std::min(left, first), right = std::max(right, last + 1);
        top = std::min(top, y), bottom = y + 1;
    }
    if (bottom <= top) return {};
    return aeris::Rectangle(left, top, right - left, bottom - top);
}

}  // namespace

std::vector<std::shared_ptr<QKLayer>> visibleLayers(const std::vector<std::shared_ptr<QKLayer>>& layers) {
    std::vector<std::shared_ptr<QKLayer>> visible;
    for (const auto& layer : layers)
        if (layer && layer->visible()) visible.push_back(layer);
    return visible;
}

bool layerFilesReadable(const std::vector<std::shared_ptr<QKLayer>>& layers, int width, int height) {
    if (width < 1 || height < 1) return true;
    const auto facade = QKExtensionWrapper::get_instance();
    // The last pixel of the layer read as the flatten reads its files: the file must hold the
    // whole layer and give its last rows, not only its first (its header and length are
    // checked as it opens). A pixel, so that no layer is read whole.
    const aeris::Rectangle last(width - 1, height - 1, 1, 1);
    const auto probe = std::make_shared<aeris::BitmapData>(1, 1, true, 0u);
    bool readable = true;
    for (const auto& layer : layers) {
        const auto& store = layer ? layer->bigData() : nullptr;
        if (!layer || !layer->isBigMode() || !store || int(store->width()) != width || int(store->height()) != height)
            continue;
        // Locked with nothing in memory: its lock could not read the file.
        if (store->lockCount() > 0 && !store->pixelsInMemory()) {
            readable = false;
            break;
        }
        const auto file = store->storedFile();
        if (!file) continue;
        std::uint32_t word = 0;
        try {
            const auto read = facade->bitmapFileWordsResamplerOf(file->path);
            readable = read ? read(&word, 1, 1, last, aeris::Rectangle(0, 0, 1, 1))
                            : facade->bitmapFileRead(file->path, probe, last, aeris::Point(0, 0));
        } catch (const std::exception&) {
            readable = false;  // a read that raises (out of memory) is as unread here
        }
        if (!readable) break;
    }
    probe->dispose();
    return readable;
}

std::shared_ptr<aeris::BitmapData> flattenLayers(const std::vector<std::shared_ptr<QKLayer>>& layers, int width,
                                                 int height, std::optional<std::uint32_t> under) {
    // A transparent result takes the memory an unlock last let go where it is of the size:
    // 64 MB of fresh memory faulted in on every core took a fifth of a 20-layer flatten.
    std::shared_ptr<aeris::BitmapData> bitmap;
    if (!under && width > 0 && height > 0)
        bitmap = QKLayerBigData::takeSpareMemory(std::uint32_t(width), std::uint32_t(height));
    const Canvas kind = bitmap ? Canvas::Used : Canvas::Fresh;
    if (!bitmap)
        bitmap = under ? std::make_shared<aeris::BitmapData>(width, height, false, *under)
                       : std::make_shared<aeris::BitmapData>(width, height, true, 0u);
    bool read = false;
    try {
        read = flattenTaken(layers, bitmap.get(), width, height, under, nullptr, nullptr, kind);
    } catch (...) {
        bitmap->dispose();
        throw;
    }
    if (read) return bitmap;
    bitmap->dispose();
    return nullptr;
}

std::shared_ptr<aeris::BitmapData> flattenLayersAlongside(const std::vector<std::shared_ptr<QKLayer>>& layers,
                                                          int width, int height, std::uint32_t under,
                                                          const AlongsideWork& work) {
    // Every band clears its rows and lays them over `under` itself: a fill first would be one
    // more pass over the whole picture, on this thread before any band starts.
    auto bitmap = aeris::BitmapData::unfilled(width, height, false);
    bool ran = false, read = false;
    try {
        aeris::ext::RowsInOrder rows(bitmap->row(0));
        const Alongside alongside{[&] {
                                      ran = true;
                                      work(bitmap);
                                  },
                                  &rows};
        read = flattenTaken(layers, bitmap.get(), width, height, under, nullptr, &alongside);
    } catch (...) {
        bitmap->dispose();
        throw;
    }
    if (!read) {
        bitmap->dispose();
        return nullptr;
    }
    // A picture without bands (nothing to blend) is handed over whole.
    if (!ran) work(bitmap);
    return bitmap;
}

bool flattenLayersIntoStore(const std::vector<std::shared_ptr<QKLayer>>& layers, QKLayerBigData& store) {
    const auto file = store.storedFile();
    if (!file || file->ink) return false;
    const int width = int(store.width()), height = int(store.height());
    const auto facade = QKExtensionWrapper::get_instance();
    std::mutex inkMutex;
    aeris::Rectangle ink;
    const bool done =
        flattenTaken(layers, nullptr, width, height, std::nullopt, [&](int y0, int y1, const std::uint32_t* words) {
            const aeris::Rectangle band = inkOf(words, width, y0, y1);
            // The fresh file reads clear already: a clear band needs no write.
            if (band.isEmpty()) return true;
            if (!facade->bitmapFileWriteWords(file->path, words, std::uint32_t(width), std::uint32_t(y1 - y0), 0,
                                              std::uint32_t(y0)))
                return false;
            std::lock_guard hold(inkMutex);
            ink = ink.isEmpty() ? band : ink.union_(band);
            return true;
        });
    if (done) store.storedStraight(ink);
    return done;
}

}  // namespace editor::app
