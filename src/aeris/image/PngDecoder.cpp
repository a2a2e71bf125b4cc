#include "aeris/image/PngDecoder.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include "aeris/display/BitmapData.h"
#include "aeris/display/PixelArea.h"
#include "aeris/image/ImageDecoder.h"

namespace aeris {

namespace {

// libpng reports errors by longjmp. Each step that may fail runs in a function of its own
// that holds nothing needing destruction, so the jump never skips a C++ destructor.
struct PngReader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t position = 0;
    char message[200] = "damaged data";

    ~PngReader() {
        if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
};

void onError(png_structp png, png_const_charp message) {
    auto* r = static_cast<PngReader*>(png_get_error_ptr(png));
    std::snprintf(r->message, sizeof r->message, "%s", message ? message : "damaged data");
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

void onRead(png_structp png, png_bytep out, png_size_t length) {
    auto* r = static_cast<PngReader*>(png_get_io_ptr(png));
    if (length > r->size - r->position) png_error(png, "the data ends early");
    std::memcpy(out, r->data + r->position, length);
    r->position += length;
}

void openPng(PngReader& r, std::span<const std::uint8_t> data) {
    r.data = data.data();
    r.size = data.size();
    r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r, onError, onWarning);
    if (!r.png) ImageDecoder::fail(ImageFormat::PNG, "out of memory");
    r.info = png_create_info_struct(r.png);
    if (!r.info) ImageDecoder::fail(ImageFormat::PNG, "out of memory");
    png_set_read_fn(r.png, &r, onRead);
    // The decoder refuses oversized pictures itself, and bounds what text and profile
    // chunks may make it allocate.
    png_set_user_limits(r.png, BitmapData::MAX_SIDE, BitmapData::MAX_SIDE);
    png_set_chunk_cache_max(r.png, 128);
    png_set_chunk_malloc_max(r.png, 8 << 20);
}

bool readHeader(PngReader& r) {
    if (setjmp(png_jmpbuf(r.png))) return false;
    png_read_info(r.png, r.info);
    return true;
}

// Asks for 8-bit B, G, R, A bytes (the little-endian 0xAARRGGBB word), straight colour.
bool setOutput(PngReader& r) {
    if (setjmp(png_jmpbuf(r.png))) return false;
    png_set_expand(r.png);
    png_set_scale_16(r.png);
    png_set_gray_to_rgb(r.png);
    png_set_bgr(r.png);
    png_set_filler(r.png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(r.png);
    png_read_update_info(r.png, r.info);
    return true;
}

bool readRows(PngReader& r, png_bytepp rows) {
    if (setjmp(png_jmpbuf(r.png))) return false;
    png_read_image(r.png, rows);
    return true;
}

ImageInfo infoOf(PngReader& r) {
    ImageInfo info;
    info.format = ImageFormat::PNG;
    info.width = int(png_get_image_width(r.png, r.info));
    info.height = int(png_get_image_height(r.png, r.info));
    png_byte type = png_get_color_type(r.png, r.info);
    info.transparent = (type & PNG_COLOR_MASK_ALPHA) || png_get_valid(r.png, r.info, PNG_INFO_tRNS);
    return info;
}

}  // namespace

ImageInfo PngDecoder::probe(std::span<const std::uint8_t> data) {
    PngReader r;
    openPng(r, data);
    if (!readHeader(r)) ImageDecoder::fail(ImageFormat::PNG, r.message);
    return infoOf(r);
}

std::shared_ptr<BitmapData> PngDecoder::decode(std::span<const std::uint8_t> data) {
    // The library's own limit would refuse an oversized picture first, with a message
    // that does not say why; the size in the leading IHDR chunk is read here.
    if (data.size() >= 24 && std::memcmp(data.data() + 12, "IHDR", 4) == 0) {
        auto word = [&](std::size_t at) {
            return std::uint32_t(data[at]) << 24 | std::uint32_t(data[at + 1]) << 16 |
                   std::uint32_t(data[at + 2]) << 8 | std::uint32_t(data[at + 3]);
        };
        const std::uint32_t w = word(16), h = word(20);
        if (w > 0 && h > 0 && w <= 0x7FFFFFFFu && h <= 0x7FFFFFFFu) ImageDecoder::checkSize(ImageFormat::PNG, w, h);
    }
    PngReader r;
    openPng(r, data);
    if (!readHeader(r)) ImageDecoder::fail(ImageFormat::PNG, r.message);
    ImageInfo info = infoOf(r);
    ImageDecoder::checkSize(ImageFormat::PNG, png_get_image_width(r.png, r.info), png_get_image_height(r.png, r.info));
    if (!setOutput(r)) ImageDecoder::fail(ImageFormat::PNG, r.message);
    if (png_get_rowbytes(r.png, r.info) != std::size_t(info.width) * 4)
        ImageDecoder::fail(ImageFormat::PNG, "unexpected pixel layout");
    auto bitmap = std::make_shared<BitmapData>(info.width, info.height, info.transparent, 0);
    std::vector<png_bytep> rows(std::size_t(info.height));
    for (int y = 0; y < info.height; ++y) rows[y] = reinterpret_cast<png_bytep>(bitmap->row(y));
    if (!readRows(r, rows.data())) ImageDecoder::fail(ImageFormat::PNG, r.message);
    if (info.transparent) {
        for (int y = 0; y < info.height; ++y) {
            std::uint32_t* row = bitmap->row(y);
            for (int x = 0; x < info.width; ++x) row[x] = pixelarea::stored(row[x]);
        }
    }
    bitmap->markChanged();
    return bitmap;
}

}  // namespace aeris
