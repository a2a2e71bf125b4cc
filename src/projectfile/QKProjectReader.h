#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "projectfile/QKProjectFile.h"

namespace projectfile {

// Where a reader takes a project's bytes from: any offset, from any thread (a source that
// cannot serve several threads is read with threads = 1).
class QKProjectSource {
public:
    virtual ~QKProjectSource() = default;
    virtual std::uint64_t size() const = 0;
    // Exactly out.size() bytes from `offset`; false when they cannot be had.
    virtual bool readAt(std::uint64_t offset, std::span<std::uint8_t> out) const = 0;
    // Whether a read failed although the bytes should have been there (the file changed
    // or became unreadable under the reader).
    bool failed() const { return failed_.load(); }

protected:
    mutable std::atomic<bool> failed_{false};
};

// Bytes in memory; they must outlive the source and stay unchanged.
class QKMemoryProjectSource final : public QKProjectSource {
public:
    explicit QKMemoryProjectSource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::uint64_t size() const override { return bytes_.size(); }
    bool readAt(std::uint64_t offset, std::span<std::uint8_t> out) const override;

private:
    std::span<const std::uint8_t> bytes_;
};

// A regular file, read with pread: no chunk is held whole. A path that is no regular file
// (a pipe, a folder) or cannot be opened leaves isOpen() false.
class QKFileProjectSource final : public QKProjectSource {
public:
    explicit QKFileProjectSource(const std::string& path);
    ~QKFileProjectSource() override;
    QKFileProjectSource(const QKFileProjectSource&) = delete;
    QKFileProjectSource& operator=(const QKFileProjectSource&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    std::uint64_t size() const override { return size_; }
    bool readAt(std::uint64_t offset, std::span<std::uint8_t> out) const override;

private:
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

// The bound of the layers decoding at once (QKProjectReader.cpp).
class QKDecodeShare;

// The one reader of ".kldx" projects, with the rules and limits of QKProjectFile, in two
// steps so that a caller may take the layers one at a time: open() reads the header and the
// description and checks everything but the pixels (canvas sides, layer count, each layer's
// rectangle, blend mode, opacity, the current layer, every layer chunk inside the file);
// readLayer() then inflates one layer's chunk, bounded to its rectangle. Numbers in the
// description are the runtime's Number() of the text, truncated towards zero where a whole
// number is wanted ("6.5" is 6); opacity must lie in 0..1 (NaN does not).
//
// Thread-safety: after open(), readLayer and storedLayer of different layers may run at once
// when the source allows it.
class QKProjectReader {
public:
    // A chunk's payload inside the source.
    struct Region {
        std::uint64_t offset = 0;
        std::uint64_t length = 0;
    };

    // The source must outlive the reader.
    explicit QKProjectReader(const QKProjectSource& source) : source_(source) {}

    // False with error() set when the file is not a project the rules allow.
    bool open();
    const std::string& error() const { return error_; }

    // After a successful open: the canvas, the current layer, the thumbnail (only one of the
    // size the canvas gives; another is dropped) and each layer's record without pixels.
    const QKProjectData& head() const { return head_; }
    std::uint32_t version() const { return version_; }
    // Whether the layer has a rectangle, and so a pixel chunk.
    bool hasPixels(std::size_t layer) const { return chunks_.at(layer).length > 0; }
    // The layer's pixels, exactly width × height × 4 bytes of its rectangle (empty for a
    // layer without one); false, with the pixels empty, when its chunk does not inflate to
    // them. The reason of such a failure is pixelsError(layer). `whole` lets a zlib chunk
    // be read whole and inflated at once, faster for its chunk's bytes more in memory
    // (takesWhole); the outcome is the same.
    // With `share`, the decoding asks it before its output grows and tells it the
    // compressed bytes it has shown to be valid (several layers decoding at once within
    // one bound).
    bool readLayer(std::size_t layer, std::vector<std::uint8_t>& pixels, bool whole = false,
                   QKDecodeShare* share = nullptr) const;
    // readLayer's decoding with the rows handed to `sink` in order, `bandRows` at a time
    // (the last band perhaps fewer): a zlib chunk holds one band and a piece of its input,
    // not the layer (an LZ4 container is decoded whole, then handed over). The same chunks
    // fail, perhaps after some bands were handed over: they are then to be dropped.
    bool readLayerRows(std::size_t layer, std::uint32_t bandRows, const QKProjectFile::RowSink& sink) const;
    // Whether readLayer with `whole` reads the layer's chunk whole.
    bool takesWhole(std::size_t layer) const;
    // The layer's chunk as the file holds it (a zlib stream for version 1, else an LZ4
    // container), unchecked: readLayer tells whether it decodes. `out` must hold exactly
    // storedLength(layer) bytes.
    std::uint64_t storedLength(std::size_t layer) const { return chunks_.at(layer).length; }
    bool storedLayer(std::size_t layer, std::span<std::uint8_t> out) const;
    static std::string pixelsError(std::size_t layer);
    // A whole zlib stream inflated in one call, about three times as fast as a piecewise
    // inflate: true when it gives exactly out.size() bytes and its sum holds. What follows
    // the stream's end in `stream` is not looked at.
    static bool inflateExactly(std::span<const std::uint8_t> stream, std::span<std::uint8_t> out);
    // The selection mask (canvas × 4 bytes) when the file has one that decodes, else empty:
    // a damaged selection does not cost the document.
    std::vector<std::uint8_t> readSelection() const;

private:
    bool fail(std::string text);

    const QKProjectSource& source_;
    std::string error_;
    QKProjectData head_;
    std::uint32_t version_ = 0;
    std::vector<Region> chunks_;
    std::uint64_t afterLayers_ = 0;
};

}  // namespace projectfile
