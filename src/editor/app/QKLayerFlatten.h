#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace aeris {
class BitmapData;
}

namespace editor::app {

class QKLayer;
class QKLayerBigData;

// The layers of `layers` that are shown, in their order: what a merge of the visible
// layers, or the merged picture, takes.
std::vector<std::shared_ptr<QKLayer>> visibleLayers(const std::vector<std::shared_ptr<QKLayer>>& layers);

// Whether the pixels of each of `layers` kept only in its file (a big document's layer of
// width x height) can be read back: the file is there, whole and open to this user. A
// command that takes layers out without drawing them (Flatten Image's hidden ones) asks.
bool layerFilesReadable(const std::vector<std::shared_ptr<QKLayer>>& layers, int width, int height);

// The one flatten of the program (Flatten Image, Merge Visible, Merge Down, the merged
// picture that is copied or saved, the flattening converter): every layer given, bottom
// first and hidden ones too (the caller picks them), drawn with its blend mode and its
// opacity onto a new transparent bitmap of width x height, with the answers of
// BitmapData::draw with the opacity as an alpha-only colour transform. Each band of rows
// has every layer blended onto it while it is in cache, the bands on every core. A big
// document's layer whose pixels are only in its file is read from there a band at a time,
// where the facade reads stored words: one read of the file, no lock and no whole copy of
// the layer in memory; any other layer is locked for the pass and unlocked after it.
//
// With `under` (0xRRGGBB), each band is laid over that opaque colour as soon as its layers
// are in, and the bitmap comes out opaque: the answers of drawing the transparent result
// onto an opaque bitmap of that colour, without that second pass over the picture.
//
// Null when a layer's file could not be read.
std::shared_ptr<aeris::BitmapData> flattenLayers(const std::vector<std::shared_ptr<QKLayer>>& layers, int width,
                                                 int height, std::optional<std::uint32_t> under = std::nullopt);

// The flatten over `under` with `work` run on the calling thread while the bands are
// blended on other cores, handed the picture as it is drawn: native code that locks its
// pixels there reads each row once it is final (aeris::ext::RowsInOrder), so an encoder
// started in `work` runs beside the blend. Null when a layer's file could not be read;
// `work` may have run then (whatever it started is to be dropped) or not at all. Nothing
// but native code reading the pixels in order may touch the picture inside `work`.
using AlongsideWork = std::function<void(const std::shared_ptr<aeris::BitmapData>& picture)>;
std::shared_ptr<aeris::BitmapData> flattenLayersAlongside(const std::vector<std::shared_ptr<QKLayer>>& layers,
                                                          int width, int height, std::uint32_t under,
                                                          const AlongsideWork& work);

// The same flatten (transparent, at the store's size) into a fresh, clear store's file a
// band at a time, each band written from the thread that blended it: no bitmap of the
// whole result is made. False when a layer's file could not be read or a band not written;
// the store then holds part of the result and is to be dropped.
bool flattenLayersIntoStore(const std::vector<std::shared_ptr<QKLayer>>& layers, QKLayerBigData& store);

}  // namespace editor::app
