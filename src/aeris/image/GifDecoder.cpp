/*
 * Decodes the first picture of a GIF through giflib, reading from memory. File owns the giflib
 * handle and the read position, and turns giflib error codes into exceptions. decode must follow
 * the order of the stream: findFrame consumes records up to the first image descriptor, after
 * which the pixel rows are read one by one and copied, clipped, onto a canvas the size of the
 * logical screen.
 */
#include "aeris/image/GifDecoder.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "aeris/display/BitmapData.h"
#include "aeris/display/PixelMath.h"
#include "aeris/image/ImageDecoder.h"

namespace aeris {

namespace {

// Borrows the caller's bytes, which must outlive the File that holds this. position never exceeds
// size, so the subtraction in onRead cannot wrap.
struct Source {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t position;
};

int onRead(GifFileType* gif, GifByteType* out, int length) {
    auto* s = static_cast<Source*>(gif->UserData);
    if (length <= 0) return 0;
    std::size_t n = std::min(std::size_t(length), s->size - s->position);
    std::memcpy(out, s->data + s->position, n);
    s->position += n;
    // A count below the requested length, down to 0 at the end of the data, is how giflib learns
    // that the input ran out.
    return int(n);
}

class File {
public:
    explicit File(std::span<const std::uint8_t> data) : source_{data.data(), data.size(), 0} {
        int error = 0;
        gif_ = DGifOpen(&source_, onRead, &error);
        // No handle exists yet to hold the error, so the static overload takes the code itself.
        // The destructor does not run when the constructor throws.
        if (!gif_) fail(error);
    }
    ~File() {
        int error = 0;
        if (gif_) DGifCloseFile(gif_, &error);
    }
    // giflib keeps a pointer to source_, and the destructor closes the handle; a copy would share
    // the handle and close it twice.
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    GifFileType* operator->() const { return gif_; }
    GifFileType* get() const { return gif_; }
    [[noreturn]] void fail() const { fail(gif_->Error); }
    [[noreturn]] static void fail(int error) {
        const char* text = GifErrorString(error);
        ImageDecoder::fail(ImageFormat::GIF, text ? text : "damaged data");
    }

private:
    Source source_;
    GifFileType* gif_ = nullptr;
};

// The first picture of the file, with the transparent colour given before it.
struct Frame {
    int left = 0, top = 0, width = 0, height = 0;
    bool interlaced = false;
    int transparentIndex = -1;
};

// Reads up to the first picture's descriptor; false when the file has none.
bool findFrame(File& gif, Frame& frame) {
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) gif.fail();
        if (type == TERMINATE_RECORD_TYPE) return false;
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(gif.get(), &code, &ext) == GIF_ERROR) gif.fail();
            // ext[0] is the length of the block, ext[1] holds flags with bit 0 meaning a
            // transparent colour is given, and ext[4] is its index. A later block without the flag
            // resets the index to -1.
            if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4)
                frame.transparentIndex = (ext[1] & 1) ? ext[4] : -1;
            // The remaining sub-blocks have to be consumed, or the next record type would be read
            // from the middle of this extension.
            while (ext) {
                if (DGifGetExtensionNext(gif.get(), &ext) == GIF_ERROR) gif.fail();
            }
            continue;
        }
        if (type == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(gif.get()) == GIF_ERROR) gif.fail();
            frame.left = gif->Image.Left;
            frame.top = gif->Image.Top;
            frame.width = gif->Image.Width;
            frame.height = gif->Image.Height;
            frame.interlaced = gif->Image.Interlace;
            return true;
        }
        ImageDecoder::fail(ImageFormat::GIF, "unknown record");
    }
}

// The picture's size: the logical screen, or the frame's extent when the screen says 0.
void canvasSize(const File& gif, const Frame& f, int& w, int& h) {
    // Each side is decided separately: with a screen width of 0, a frame 50 wide at left 10 gives
    // a canvas 60 wide.
    w = gif->SWidth > 0 ? gif->SWidth : f.left + f.width;
    h = gif->SHeight > 0 ? gif->SHeight : f.top + f.height;
}

}  // namespace

ImageInfo GifDecoder::probe(std::span<const std::uint8_t> data) {
    File gif(data);
    ImageInfo info;
    info.format = ImageFormat::GIF;
    info.width = gif->SWidth;
    info.height = gif->SHeight;
    // No record has been read at this point, so a transparent colour is not yet known; decode may
    // still produce an opaque bitmap.
    info.transparent = true;
    return info;
}

std::shared_ptr<BitmapData> GifDecoder::decode(std::span<const std::uint8_t> data) {
    File gif(data);
    if (gif->SWidth > 0 && gif->SHeight > 0) ImageDecoder::checkSize(ImageFormat::GIF, gif->SWidth, gif->SHeight);
    Frame f;
    if (!findFrame(gif, f)) ImageDecoder::fail(ImageFormat::GIF, "the file holds no picture");
    // The frame is decoded whole even where it overhangs the screen, so it is held to the
    // same limit.
    ImageDecoder::checkSize(ImageFormat::GIF, f.width, f.height);
    int w = 0, h = 0;
    canvasSize(gif, f, w, h);
    ImageDecoder::checkSize(ImageFormat::GIF, w, h);
    // The frame's own colour table takes precedence over the one shared by the file.
    const ColorMapObject* map = gif->Image.ColorMap ? gif->Image.ColorMap : gif->SColorMap;
    if (!map || !map->Colors || map->ColorCount <= 0) ImageDecoder::fail(ImageFormat::GIF, "no colour table");
    // Pixel indices are single bytes, so 256 filled entries cover every value without a check in
    // the copy loop.
    std::uint32_t colors[256];
    for (int i = 0; i < 256; ++i) {
        if (i == f.transparentIndex) {
            colors[i] = 0;
        } else if (i < map->ColorCount) {
            const GifColorType& c = map->Colors[i];
            colors[i] = pixel::pack(255, c.Red, c.Green, c.Blue);
        } else {
            colors[i] = 0xFF000000;  // beyond the table
        }
    }
    // A frame that leaves part of the canvas bare needs a transparent bitmap, since the loop below
    // does not write those pixels.
    const bool covers = f.left == 0 && f.top == 0 && f.width >= w && f.height >= h;
    const bool transparent = !covers || f.transparentIndex >= 0;
    auto bitmap = std::make_shared<BitmapData>(w, h, transparent, 0);
    std::vector<GifPixelType> line(std::size_t(f.width));
    // Interlaced rows come in four passes: every 8th from 0, every 8th from 4, every 4th
    // from 2, every 2nd from 1.
    const int starts[4] = {0, 4, 2, 1}, steps[4] = {8, 8, 4, 2};
    // For 10 rows the passes deliver 0 and 8, then 4, then 2 and 6, then 1, 3, 5, 7 and 9.
    const int passes = f.interlaced ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        int first = f.interlaced ? starts[pass] : 0, step = f.interlaced ? steps[pass] : 1;
        for (int y = first; y < f.height; y += step) {
            // Rows come in sequence from the compressed stream, so a row outside the canvas must
            // be read before it is skipped.
            if (DGifGetLine(gif.get(), line.data(), f.width) == GIF_ERROR) gif.fail();
            int ty = f.top + y;
            if (ty < 0 || ty >= h) continue;
            std::uint32_t* row = bitmap->row(ty);
            // Clips to the canvas: with w = 100, left = 90 and width = 50, only x from 0 to 9 is
            // copied.
            int x0 = std::max(0, -f.left), x1 = std::min(f.width, w - f.left);
            for (int x = x0; x < x1; ++x) row[f.left + x] = colors[line[x]];
        }
    }
    bitmap->markChanged();
    return bitmap;
}

}  // namespace aeris
