/*
 * Reads JPEG data from memory through libjpeg, either just the header for a picture's size or the
 * whole picture into an opaque BitmapData. Both paths fill a Reader on the caller's stack in open;
 * decoding then picks a scale, calls start and pulls one row at a time. Each of these steps sets
 * the Reader's jump point anew, because a jump target is dead once the function that set it
 * returns. A failing step returns false, and its caller raises the error with the text left in the
 * Reader.
 */
#include "aeris/image/JpegDecoder.h"

// clang-format off
#include <algorithm>
#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include <csetjmp>
#include <cstring>
#include <vector>

#include "aeris/display/BitmapData.h"
#include "aeris/display/PixelMath.h"
#include "aeris/image/ImageDecoder.h"

namespace aeris {

namespace {

// A progressive file may hold any number of scans; real ones have a few dozen.
constexpr int kMaxScans = 1000;

// libjpeg reports errors by longjmp; as for PNG, each step that may fail runs in a
// function of its own that holds nothing needing destruction.
struct Reader {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr errors{};
    jpeg_progress_mgr progress{};
    std::jmp_buf jump;
    // The size is what format_message requires of its buffer. The initial text stands when a step
    // fails without libjpeg reporting anything.
    char message[JMSG_LENGTH_MAX] = "damaged data";
    bool created = false;

    ~Reader() {
        if (created) jpeg_destroy_decompress(&cinfo);
    }
};

Reader& readerOf(j_common_ptr cinfo) { return *static_cast<Reader*>(cinfo->client_data); }

void onError(j_common_ptr cinfo) {
    Reader& r = readerOf(cinfo);
    (*cinfo->err->format_message)(cinfo, r.message);
    std::longjmp(r.jump, 1);
}

void onMessage(j_common_ptr cinfo, int level) {
    // A file that ends early is damaged; other warnings (stray bytes between markers and
    // the like) are common in good photos and pass.
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) {
        Reader& r = readerOf(cinfo);
        std::snprintf(r.message, sizeof r.message, "the data ends early");
        std::longjmp(r.jump, 1);
    }
}

// Multi-scan files can cost a full pass over the picture per scan, so the limit bounds the work:
// scan 1001 ends the decode.
void onProgress(j_common_ptr cinfo) {
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number > kMaxScans) {
        Reader& r = readerOf(cinfo);
        std::snprintf(r.message, sizeof r.message, "more than %d scans", kMaxScans);
        std::longjmp(r.jump, 1);
    }
}

bool open(Reader& r, std::span<const std::uint8_t> data) {
    r.cinfo.err = jpeg_std_error(&r.errors);
    r.errors.error_exit = onError;
    r.errors.emit_message = onMessage;
    r.cinfo.client_data = &r;
    // Set before the create call, which can itself report an error.
    if (setjmp(r.jump)) return false;
    jpeg_create_decompress(&r.cinfo);
    r.created = true;
    // Attached only now because creating the decompressor zeroes the struct, keeping just err and
    // client_data.
    r.progress.progress_monitor = onProgress;
    r.cinfo.progress = &r.progress;
    // libjpeg reads from the caller's bytes without copying them, so they must outlive the Reader.
    jpeg_mem_src(&r.cinfo, data.data(), static_cast<unsigned long>(data.size()));
    jpeg_read_header(&r.cinfo, TRUE);
    return true;
}

bool cmykInput(const Reader& r) { return r.cinfo.jpeg_color_space == JCS_CMYK || r.cinfo.jpeg_color_space == JCS_YCCK; }

bool start(Reader& r) {
    if (setjmp(r.jump)) return false;
    // Must come after the header, which sets the default, and before the start. libjpeg turns YCCK
    // into CMYK but neither into RGB, so decode finishes those itself.
    r.cinfo.out_color_space = cmykInput(r) ? JCS_CMYK : JCS_EXT_BGRA;
    jpeg_start_decompress(&r.cinfo);
    return true;
}

bool readRow(Reader& r, JSAMPROW row) {
    if (setjmp(r.jump)) return false;
    return jpeg_read_scanlines(&r.cinfo, &row, 1) == 1;
}

}  // namespace

ImageInfo JpegDecoder::probe(std::span<const std::uint8_t> data) {
    Reader r;
    if (!open(r, data)) ImageDecoder::fail(ImageFormat::JPEG, r.message);
    ImageInfo info;
    info.format = ImageFormat::JPEG;
    info.width = int(r.cinfo.image_width);
    info.height = int(r.cinfo.image_height);
    return info;
}

std::shared_ptr<BitmapData> JpegDecoder::decode(std::span<const std::uint8_t> data, bool fit, int longerSide) {
    Reader r;
    if (!open(r, data)) ImageDecoder::fail(ImageFormat::JPEG, r.message);
    if (fit) {
        const std::int64_t w = r.cinfo.image_width, h = r.cinfo.image_height;
        // libjpeg rounds a scaled side up.
        auto fits = [&](int n) {
            // Adding 7 before dividing rounds up: a side of 1001 at n = 4 gives 4011 / 8 = 501.
            const std::int64_t sw = (w * n + 7) / 8, sh = (h * n + 7) / 8;
            return sw <= BitmapData::MAX_SIDE && sh <= BitmapData::MAX_SIDE && sw * sh <= BitmapData::MAX_PIXELS;
        };
        // Stops at 1 even if that does not fit; the size check after start judges the result.
        int n = 8;
        while (n > 1 && !fits(n)) --n;
        // With a longer side of 4000 and longerSide 1000, n falls to 2 (exactly 1000), since 1
        // would give 500. A picture already smaller keeps its scale.
        const std::int64_t longer = std::max(w, h);
        while (longerSide > 0 && n > 1 && (longer * (n - 1) + 7) / 8 >= longerSide) --n;
        r.cinfo.scale_num = static_cast<unsigned>(n);
        r.cinfo.scale_denom = 8;
    } else {
        ImageDecoder::checkSize(ImageFormat::JPEG, r.cinfo.image_width, r.cinfo.image_height);
    }
    if (!start(r)) ImageDecoder::fail(ImageFormat::JPEG, r.message);
    // The scaled size is known only once decompression has started.
    const int w = int(r.cinfo.output_width), h = int(r.cinfo.output_height);
    ImageDecoder::checkSize(ImageFormat::JPEG, w, h);
    if (r.cinfo.output_components != 4) ImageDecoder::fail(ImageFormat::JPEG, "unexpected pixel layout");
    auto bitmap = std::make_shared<BitmapData>(w, h, false, 0);
    const bool cmyk = cmykInput(r);
    // A file with an APP14 colour marker stores its CMYK samples inverted.
    const bool inverted = r.cinfo.saw_Adobe_marker;
    std::vector<JSAMPLE> cmykRow(cmyk ? std::size_t(w) * 4 : 0);
    for (int y = 0; y < h; ++y) {
        std::uint32_t* out = bitmap->row(y);
        // BGRA rows land directly in the bitmap; CMYK needs a buffer row to convert from.
        JSAMPROW row = cmyk ? cmykRow.data() : reinterpret_cast<JSAMPROW>(out);
        if (!readRow(r, row)) ImageDecoder::fail(ImageFormat::JPEG, r.message);
        if (cmyk) {
            for (int x = 0; x < w; ++x) {
                std::uint32_t c = row[4 * x], m = row[4 * x + 1], yy = row[4 * x + 2], k = row[4 * x + 3];
                // After this 255 means no ink, so plain c = 0, k = 55 become 255 and 200, and
                // multiplying by k darkens each colour.
                if (!inverted) c = 255 - c, m = 255 - m, yy = 255 - yy, k = 255 - k;
                out[x] = pixel::pack(255, pixel::mul255(c, k), pixel::mul255(m, k), pixel::mul255(yy, k));
            }
        }
    }
    bitmap->markChanged();
    return bitmap;
}

}  // namespace aeris
