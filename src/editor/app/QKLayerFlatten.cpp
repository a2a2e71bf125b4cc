#include "editor/app/QKLayerFlatten.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include "aeris/core/OnThreads.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/BlendMode.h"
#include "aeris/display/ColorTransform.h"
#include "aeris/display/Rectangle.h"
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

// The layers blended onto `canvas` (clear), bottom first, as drawLayers blends them, each
// band laid over `under` once its layers are in; false when a file could not be read.
bool flattenInBands(aeris::BitmapData& canvas, const std::vector<FlattenLayer>& layers,
                    std::optional<std::uint32_t> under) {
    const int width = canvas.width(), height = canvas.height();
    if (width < 1 || height < 1) return true;
    // Each file is read through its own resampler of the natives (at the same size, a plain
    // read), opened here once for all its bands, which any thread may call.
    const auto facade = QKExtensionWrapper::get_instance();
    // Pointers taken here, on this thread: the bitmaps are not touched from the workers.
    std::uint32_t* const canvasWords = canvas.row(0);
    const std::ptrdiff_t canvasStride = canvas.stride() / 4;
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
    if (sources.empty() && !under) return true;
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
    const unsigned threads = std::clamp<unsigned>(aeris::usableCores(), 1, unsigned(bands));
    // The canvas's fresh memory comes in a band at a time on the thread that blends it.
    canvas.preferSmallPages();
    aeris::onThreads(threads, [&](unsigned) {
        std::vector<std::uint32_t> band;
        std::vector<int> shown;
        std::vector<aeris::BlendMode::RowLayer> row;
        for (int b; !failed && (b = next.fetch_add(1)) < bands;) {
            const int y0 = b * rows, y1 = std::min(height, y0 + rows);
            canvas.faultInRows(y0, y1);
            if (under)  // an opaque canvas starts filled: the layers go onto clear rows
                for (int y = y0; y < y1; ++y) std::fill_n(canvasWords + y * canvasStride, width, 0u);
            if (cull) {
                for (int y = y0; y < y1; ++y) {
                    row.clear();
                    for (const Source& source : sources)
                        row.push_back({source.words + y * source.stride, source.layer->kind, source.layer->fade});
                    aeris::BlendMode::blendRows(row, canvasWords + y * canvasStride, std::size_t(width), shown);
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
                        std::uint32_t* d = canvasWords + y * canvasStride;
                        const int drawn = y < source.height ? source.width : 0;
                        if (drawn > 0)
                            aeris::BlendMode::blendSpan(source.layer->kind, words + (y - first) * stride, d,
                                                        std::size_t(drawn), source.layer->fade);
                        if (clears && drawn < width) std::fill(d + drawn, d + width, 0u);
                    }
                }
            }
            if (under)
                for (int y = y0; y < y1; ++y) layOver(canvasWords + y * canvasStride, std::size_t(width), *under);
        }
    });
    canvas.markChanged();
    return !failed;
}

}  // namespace

std::shared_ptr<aeris::BitmapData> flattenLayers(const std::vector<std::shared_ptr<QKLayer>>& layers, int width,
                                                 int height, std::optional<std::uint32_t> under) {
    auto bitmap = under ? std::make_shared<aeris::BitmapData>(width, height, false, *under)
                        : std::make_shared<aeris::BitmapData>(width, height, true, 0u);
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
        bitmap->dispose();
        return nullptr;
    }
    bool read = false;
    try {
        read = flattenInBands(*bitmap, flat, under);
    } catch (...) {
        release();
        bitmap->dispose();
        throw;
    }
    release();
    if (read) return bitmap;
    bitmap->dispose();
    return nullptr;
}

}  // namespace editor::app
