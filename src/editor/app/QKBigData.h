#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "aeris/core/ListenerId.h"
#include "aeris/display/Point.h"
#include "aeris/display/Rectangle.h"

namespace aeris {
class BitmapData;
class ByteArray;
class File;
}  // namespace aeris
namespace extension {
class QKBigDataExtension;
}

namespace editor::app {

// The pixels of one ARGB image of fixed size, kept where the owner says:
//   loaded               a runtime bitmap (with a dirty rectangle of changes since the last
//                        write to its temporary file, when it has one)
//   compressed           compressed bytes: the extension's LZ4 container of the stored
//                        words, or, without the extension, a zlib stream of ARGB bytes
//   swapped              a raw bitmap file in the temporary folder, read and written by
//                        rectangle
//   compressed, swapped  the compressed bytes in a second temporary file
// Native work goes through QKExtensionWrapper::get_instance(), files come from
// QKTempFileBag. Every operation answers whether it succeeded; a failed one leaves the
// buffer in the state it found, with no pixel lost. Main thread only.
class QKBigData {
public:
    static constexpr std::uint32_t STATE_EMPTY = 0;
    static constexpr std::uint32_t STATE_LOADED = 1;
    static constexpr std::uint32_t STATE_COMPRESSED = 2;
    static constexpr std::uint32_t STATE_SWAPPED = 3;
    static constexpr std::uint32_t STATE_COMPRESSED_SWAPPED = 4;

    QKBigData(std::uint32_t width, std::uint32_t height);
    virtual ~QKBigData();
    QKBigData(const QKBigData&) = delete;
    QKBigData& operator=(const QKBigData&) = delete;

    std::uint32_t width() const { return iWidth; }
    std::uint32_t height() const { return iHeight; }
    std::uint32_t state() const { return iState; }
    const std::shared_ptr<aeris::BitmapData>& bitmapData() const { return iLoaded; }
    const std::optional<aeris::Rectangle>& dirtyRect() const { return iDirtyRect; }
    bool createWithTransparency() const { return iCreateWithTransparency; }

    // Loaded only; the rectangle is copied.
    virtual bool setDirtyRect(const std::optional<aeris::Rectangle>& rect);
    virtual bool addToDirtyRect(const std::optional<aeris::Rectangle>& rect);
    virtual bool clearDirtyRect();
    virtual bool isDirty() const { return iDirtyRect.has_value(); }
    virtual bool isBackedByTempFile() const { return iTempFile != nullptr; }

    virtual void dispose();
    // Bytes held in memory: loaded w·h·4, compressed the bytes' length, else 0.
    virtual std::uint64_t getSystemMemoryUsage() const;

    // From the empty state only.
    virtual bool createSwapped(bool transparent = true, std::uint32_t fillColor = 0xFFFFFFFF);
    virtual bool createLoaded(bool transparent = true, std::uint32_t fillColor = 0xFFFFFFFF);
    // The source must have the buffer's size; a null source raises ArgumentError.
    virtual bool createSwappedFromBitmapData(const std::shared_ptr<aeris::BitmapData>& source);
    virtual bool createLoadedFromBitmapData(const std::shared_ptr<aeris::BitmapData>& source, bool adopt = false);

    // Compressing a buffer backed by a temporary file drops that file: its pixels would be
    // stale after the next change.
    virtual bool compress();
    virtual bool uncompress();
    virtual bool purge(bool flushFirst = true);
    virtual bool flush();
    virtual bool swapOut();
    virtual bool swapIn();

    // Loaded or swapped. Loaded copies clip to both bitmaps; swapped ones clip nothing
    // and fail when the rectangle does not fit.
    virtual bool getPixels(const std::shared_ptr<aeris::BitmapData>& destination, const aeris::Rectangle& rect,
                           const aeris::Point& destPoint);
    virtual bool getPixelsResampled(const std::shared_ptr<aeris::BitmapData>& destination,
                                    const aeris::Rectangle& sourceRect, const aeris::Rectangle& destRect);
    virtual bool putPixels(const std::shared_ptr<aeris::BitmapData>& source, const aeris::Rectangle& rect,
                           const aeris::Point& destPoint);

protected:
    bool createExtension();
    void disposeExtension();
    void disposeCompressed();
    void disposeLoaded();
    void createTempFile();  // raises when the temporary area cannot give a file
    void disposeTempFile();
    void createCompressedTempFile();
    void disposeCompressedTempFile();
    std::shared_ptr<aeris::BitmapData> newBitmap() const;
    std::string tempPath() const;

    std::shared_ptr<aeris::BitmapData> iLoaded;
    std::shared_ptr<aeris::ByteArray> iCompressed;
    std::shared_ptr<aeris::File> iCompressedTempFile;
    std::shared_ptr<aeris::File> iTempFile;
    std::uint32_t iWidth;
    std::uint32_t iHeight;
    std::uint32_t iState = STATE_EMPTY;
    std::optional<aeris::Rectangle> iDirtyRect;
    std::shared_ptr<extension::QKBigDataExtension> iExtension;
    aeris::ListenerId iExtensionListener{};
    bool iCreateWithTransparency = true;
};

}  // namespace editor::app
