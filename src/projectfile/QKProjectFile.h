#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace projectfile {

// One layer as the project file holds it. `pixels` is the block of the rectangle
// (width × height pixels, rows top to bottom, bytes A, R, G, B, colour not premultiplied);
// an empty rectangle has no pixels and gets no "LAYR" chunk.
struct QKProjectLayer {
    std::string name;
    bool visible = true;
    double alpha = 1;
    int blendMode = 0;
    bool quickMask = false;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;

    bool operator==(const QKProjectLayer&) const = default;
};

// The whole content of a ".kldx" project, independent of the document model that shows it.
struct QKProjectData {
    int width = 0;
    int height = 0;
    int selectedLayerIndex = -1;  // -1: no current layer
    std::vector<QKProjectLayer> layers;
    std::vector<std::uint8_t> selection;  // empty, or width × height ARGB pixels
    int thumbnailWidth = 0;
    int thumbnailHeight = 0;
    std::vector<std::uint8_t> thumbnail;  // thumbnailWidth × thumbnailHeight ARGB pixels

    bool operator==(const QKProjectData&) const = default;
};

// The ".kldx" format: chunks of tag (4 bytes), big-endian length and payload, in the order
// "PRVL", "THMB", "INFO", one "LAYR" per non-empty layer, "SELE" when there is a selection.
//
// Files come from outside (sync, cloud, file handover), so the reader trusts nothing: sides
// 1 to MAX_SIDE, 1 to MAX_LAYERS layers, layer rectangles inside the canvas, blend modes
// 0 to 8, opacities 0 to 1, every chunk inside the data, decompression bounded to what the
// chunk may hold. A damaged or short file gives an error text and no data at all. Every
// reader of the file (opening, export, thumbnails, the gallery) goes through QKProjectReader
// (QKProjectReader.h), so a file one of them takes is taken by all.
class QKProjectFile {
public:
    static constexpr std::uint32_t VERSION_WRITE = 1;
    static constexpr int MAX_SIDE = 4096;
    static constexpr int MAX_LAYERS = 20;
    static constexpr int BLEND_MODE_COUNT = 9;
    // The "PRVL" payload: version, width, height and a word the writer sets to 1.
    static constexpr std::uint32_t HEADER_LENGTH = 16;
    // The description of 20 layers is a few kilobytes; a huge one is hostile, and reading it
    // whole could exhaust memory on the opening thread. The writer keeps to it too, so that
    // nothing it saves is refused when opened.
    static constexpr std::uint32_t MAX_DESCRIPTION_BYTES = 16u << 20;
    // The header chunk (24 bytes), then the thumbnail's tag, length and sides.
    static constexpr std::size_t THUMBNAIL_HEAD_LENGTH = 24 + 16;

    // The sides of the stored thumbnail, from the first THUMBNAIL_HEAD_LENGTH bytes of a
    // file: nullopt unless they start with the header chunk and a thumbnail chunk whose
    // sides are 1 to MAX_SIDE and whose length is 8 + width × height × 4. Its pixels follow.
    struct ThumbnailSides {
        int width = 0;
        int height = 0;
    };
    static std::optional<ThumbnailSides> thumbnailHead(std::span<const std::uint8_t> head);
    // "Layer <index>: <what>", the form of every error about one layer.
    static std::string layerError(std::size_t index, const char* what);

    // Receives the file in order, one block at a time; false stops the write.
    using BlockSink = std::function<bool(std::span<const std::uint8_t>)>;

    struct ReadResult {
        bool ok = false;
        std::string error;  // the reason, when not ok
        QKProjectData data;
    };

    // Thumbnail size: the shorter side becomes 200 pixels, never enlarged.
    static void thumbnailSize(int width, int height, int& thumbWidth, int& thumbHeight);
    // The empty thumbnail: the 4 × 4 checkerboard of light grey and white, opaque.
    static std::vector<std::uint8_t> checkerboard(int width, int height);
    // floor(v × 1000 + 0.5) / 1000 in its shortest decimal form without exponent.
    static std::string formatNumber(double value);
    // The "INFO" text: pretty-printed "image" element, attributes only where they differ
    // from their defaults.
    static std::string infoText(const QKProjectData& data);

    // Gives a layer's pixels (its rectangle's bytes) when the writer comes to it, in file
    // order, on the writing thread; bytes of another count stop the write.
    using LayerSource = std::function<std::vector<std::uint8_t>(std::size_t layerIndex)>;
    // Takes each layer as soon as it is decoded, in layer order, on the reading thread,
    // with its pixels and the canvas size; the result then holds the layers without pixels.
    // False stops the read (it fails).
    using LayerSink = std::function<bool(int width, int height, std::size_t layerIndex, QKProjectLayer&& layer)>;
    // Runs over a layer just decoded, on its decoding thread, several layers at once, before
    // the sink has it: costly conversions of decoded pixels go there. A prepare that moves
    // the pixels elsewhere (leaves `layer.pixels` empty) frees their share for more
    // layers to decode at once.
    using LayerPrepare = std::function<void(int width, int height, std::size_t layerIndex, QKProjectLayer& layer)>;
    // Takes a band of a layer's decoded rows (`rows` rows of its rectangle from `firstRow`,
    // width × 4 bytes each), in order, on the layer's decoding thread; it may change the
    // bytes in place. False stops the layer's decoding (it fails).
    using RowSink = std::function<bool(std::uint32_t firstRow, std::uint32_t rows, std::span<std::uint8_t> bytes)>;
    // Asked on the reading thread, before a layer with pixels decodes, where its rows go:
    // a layer given a RowSink decodes in bands into it and reaches the sink and prepare
    // without pixels, so that a band, not the layer, is in memory while it decodes. An
    // empty RowSink keeps the layer's pixels.
    using LayerRows =
        std::function<RowSink(int width, int height, std::size_t layerIndex, const QKProjectLayer& layer)>;

    // Checks the data before anything is written: sides, layer count, rectangles and their
    // pixel counts, selection and thumbnail sizes. Empty when it can be written.
    static std::string validate(const QKProjectData& data, bool pixelsGiven = true);
    // Writes the file block by block: the first block holds "PRVL", "THMB" and "INFO", then
    // one block per layer chunk and the selection chunk. Up to `threads` chunks are
    // compressed at once; with fewer chunks than threads each is cut into pieces compressed
    // at once, still one zlib stream. Blocks leave in file order. An empty thumbnail is written
    // as the checkerboard. False with `error` set when the data is invalid, a compression
    // fails or the sink refuses a block.
    static bool write(const QKProjectData& data, const BlockSink& sink, std::string& error, unsigned threads = 1);
    // The same with the layers' pixels asked from `source` one layer at a time (the data's
    // own layer pixels are not used): at most `threads` layers are in memory at once.
    static bool write(const QKProjectData& data, const LayerSource& source, const BlockSink& sink, std::string& error,
                      unsigned threads = 1);
    // Reads a layer's pixels into a buffer the writer gives (exactly the rectangle's byte
    // count), in file order, on the writing thread; false stops the write. `prepare`, when
    // set, then runs on the compressing thread over the same bytes just before they are
    // compressed, several layers at once: costly conversions of stored pixels go there.
    struct LayerReader {
        std::function<bool(std::size_t layerIndex, std::span<std::uint8_t> out)> read;
        std::function<void(std::size_t layerIndex, std::span<std::uint8_t> bytes)> prepare;
    };
    static bool write(const QKProjectData& data, const LayerReader& reader, const BlockSink& sink, std::string& error,
                      unsigned threads = 1);
    // The whole file in memory.
    static std::vector<std::uint8_t> writeToBytes(const QKProjectData& data, std::string& error, unsigned threads = 1);

    // The stored thumbnail of the file at `path` (thumbnailHead's rule), read without the
    // rest of the file: ARGB bytes, nullopt when there is none or the file is short.
    struct Thumbnail {
        ThumbnailSides sides;
        std::vector<std::uint8_t> pixels;
    };
    static std::optional<Thumbnail> readThumbnailFile(const std::string& path);

    // Up to `threads` layers decompress at once; the outcome does not depend on it.
    static ReadResult read(std::span<const std::uint8_t> bytes, unsigned threads = 1);
    // The same handing each layer to `sink` as soon as it and those before it are
    // decoded, so that at most about `threads` decoded layers are held at once, and never
    // more than keep within 0.5 of the document's pixel bytes (one at least), counting
    // the sink's last two layers. A file found
    // damaged later still fails: the sink may have had some layers by then.
    static ReadResult read(std::span<const std::uint8_t> bytes, const LayerSink& sink, unsigned threads = 1,
                           const LayerPrepare& prepare = {}, const LayerRows& rows = {});
    // The same reading the file at `path` a piece at a time: no chunk is held whole (zlib
    // layers inflate from the file straight into their pixels), so opening holds about
    // `threads` layers' pixels and no copy of the file. A file that cannot be opened or
    // read (not a regular file, shortened meanwhile) fails with its own text.
    static ReadResult readFile(const std::string& path, const LayerSink& sink = {}, unsigned threads = 1,
                               const LayerPrepare& prepare = {}, const LayerRows& rows = {});

    // A debugging aid: a hex dump, 32 bytes a line ("hex | chars\r"), from `start` for
    // `length` bytes (0: to the end). Empty in release builds, so project bytes never
    // leave the program through it there.
    static std::string dumpByteArray(std::span<const std::uint8_t> bytes, std::size_t start = 0,
                                     std::size_t length = 0);
};

}  // namespace projectfile
