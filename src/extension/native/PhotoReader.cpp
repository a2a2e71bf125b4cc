/*
 * Reads a picture file into 0xAARRGGBB words with premultiplied alpha, scaled down to a limit and
 * turned upright, and keeps thumbnails in the freedesktop cache. readPhoto takes the file through
 * decoding, scaling and turning, in that order. readThumbnail tries the cache entry first and goes
 * through readPhoto when none fits, then stores the result for the next call. libjpeg and libpng
 * report errors by jumping out with longjmp, so the code that calls them sits in functions of its
 * own that fill objects owned by the caller.
 */
#include "extension/native/PhotoReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// libjpeg's header needs FILE and size_t first.
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>

#include "aeris/core/OnThreads.h"
#include "aeris/display/BitmapData.h"
#include "aeris/image/ImageDecoder.h"
#include "extension/native/SystemInfo.h"

namespace extension::native {

namespace fs = std::filesystem;

namespace {

constexpr const char* kUnreadable = "The picture could not be read";

bool readFile(const fs::path& file, std::vector<std::uint8_t>& out, std::size_t most = SIZE_MAX) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    out.clear();
    std::error_code error;
    const auto size = fs::file_size(file, error);
    // The size just saves regrowing the vector: a file whose size cannot be told is still read.
    if (!error) out.reserve(std::min<std::uintmax_t>(size, most));
    char buffer[65536];
    while (out.size() < most && in.read(buffer, std::streamsize(std::min(sizeof buffer, most - out.size())))) {
        out.insert(out.end(), buffer, buffer + in.gcount());
    }
    if (in.gcount() > 0) out.insert(out.end(), buffer, buffer + in.gcount());
    // Reaching the end of the file sets eof and fail but not bad, so a normal end counts as
    // success and a read error does not.
    return !in.bad();
}

// `base` has to stay the first member: libjpeg knows the struct by a pointer to it, and jpegFail
// casts that pointer back to reach `jump`.
struct JpegError {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

// libjpeg requires that error_exit does not return. The jump lands in decodeJpegInto's setjmp,
// which then answers 1 and takes the clean-up branch.
void jpegFail(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }
// Replaces the library's handler that prints warnings. Damage that libjpeg can work around
// therefore still yields a picture.
void jpegQuiet(j_common_ptr, int) {}

struct JpegSize {
    std::uint32_t width = 0, height = 0;
};

// A JPEG decoded at 1/denominator, the smallest that still covers `cover` (stored sides),
// into `out`; with `headerOnly` just the header's size. False for a damaged file.
// Enough for a progressive photo of 170 megapixels in 4:2:0.
constexpr long kJpegMemoryLimit = 512L << 20;

// The pixel vector belongs to the caller because a longjmp must not skip the destructor of an
// object in this frame; keep the locals here plain. `full` is set as soon as the header is read,
// even if the decode then fails.
bool decodeJpegInto(const std::vector<std::uint8_t>& data, std::uint32_t coverW, std::uint32_t coverH, JpegSize& full,
                    bool headerOnly, PhotoPixels& out) {
    jpeg_decompress_struct info{};
    JpegError error{};
    info.err = jpeg_std_error(&error.base);
    error.base.error_exit = jpegFail;
    error.base.emit_message = jpegQuiet;
    // Set before the first libjpeg call that can fail. `info` starts zeroed, so destroying it also
    // works when its creation is what failed.
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    // A progressive or multi-scan picture is held whole as coefficients at any scale: a
    // small file that declares a huge one would take gigabytes. Past the limit the decoder
    // fails instead (there is no backing store).
    info.mem->max_memory_to_use = kJpegMemoryLimit;
    jpeg_mem_src(&info, data.data(), static_cast<unsigned long>(data.size()));
    jpeg_read_header(&info, TRUE);
    full = {info.image_width, info.image_height};
    if (headerOnly) {
        jpeg_destroy_decompress(&info);
        return true;
    }
    // The decoder scales by n/8 (sides rounded up): the smallest n that covers the result
    // leaves the least to average down.
    auto scaledSide = [](std::uint32_t side, unsigned n) { return (std::uint64_t(side) * n + 7) / 8; };
    // A 4000 x 3000 photo to cover 1000 x 750 gives 500 x 375 at n = 1 and 1000 x 750 at n = 2, so
    // it decodes at 2/8. If nothing smaller covers, n ends at 8, the full size.
    unsigned n = 1;
    while (n < 8 && (scaledSide(info.image_width, n) < coverW || scaledSide(info.image_height, n) < coverH)) ++n;
    if (scaledSide(info.image_width, n) * scaledSide(info.image_height, n) <= aeris::BitmapData::MAX_PIXELS) {
        info.scale_num = n;
        info.scale_denom = 8;
    } else {
        // Beyond the bitmap limit the scale goes by halves: the strongest of 1/8, 1/4 and 1/2 that
        // still covers, or full size, and from there further down until the pixels fit.
        info.scale_num = 1;
        info.scale_denom = 1;
        for (unsigned d : {8u, 4u, 2u})
            if ((info.image_width + d - 1) / d >= coverW && (info.image_height + d - 1) / d >= coverH) {
                info.scale_denom = d;
                break;
            }
        // A photo beyond the bitmap limit decodes at the first reduction within it (then
        // smaller than asked); one beyond it even at an eighth is refused.
        auto decodedPixels = [&](unsigned d) {
            return std::uint64_t((info.image_width + d - 1) / d) * ((info.image_height + d - 1) / d);
        };
        while (info.scale_denom < 8 && decodedPixels(info.scale_denom) > aeris::BitmapData::MAX_PIXELS)
            info.scale_denom *= 2;
        if (decodedPixels(info.scale_denom) > aeris::BitmapData::MAX_PIXELS) {
            jpeg_destroy_decompress(&info);
            return false;
        }
    }
    info.out_color_space = JCS_EXT_BGRA;  // little-endian 0xAARRGGBB words
    if (info.scale_num < info.scale_denom) {
        // A reduced decode is averaged down further: the fast transform and plain
        // upsampling lose nothing that survives.
        info.dct_method = JDCT_IFAST;
        info.do_fancy_upsampling = FALSE;
    }
    jpeg_start_decompress(&info);
    // The output size is taken after the start, when libjpeg has worked it out for the chosen
    // scale.
    out.width = info.output_width;
    out.height = info.output_height;
    out.words.resize(std::size_t(out.width) * out.height);
    while (info.output_scanline < info.output_height) {
        // Rows are decoded straight into the result. A word is four bytes, as is a BGRA pixel, so
        // no row buffer or conversion is needed.
        JSAMPROW target = reinterpret_cast<JSAMPROW>(out.words.data() + std::size_t(info.output_scanline) * out.width);
        jpeg_read_scanlines(&info, &target, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

// With `headerOnly` a success is an empty picture, not nullopt: the caller tests it for success
// and takes the size from `full`.
std::optional<PhotoPixels> decodeJpeg(const std::vector<std::uint8_t>& data, std::uint32_t coverW, std::uint32_t coverH,
                                      JpegSize& full, bool headerOnly) {
    PhotoPixels out;
    if (!decodeJpegInto(data, coverW, coverH, full, headerOnly, out)) return std::nullopt;
    return out;
}

// The start marker FF D8 and the FF that opens the next marker. The length is tested first, so a
// shorter file is not read past its end.
bool isJpeg(const std::vector<std::uint8_t>& d) { return d.size() >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF; }

// The picture's pixels at the smallest decode that covers the result, and its stored size.
std::optional<PhotoPixels> decodePicture(const std::vector<std::uint8_t>& data, int limit, JpegSize& stored) {
    if (isJpeg(data)) {
        // Two passes over the data: the header gives the stored size, from which the result's size
        // follows, and that tells the second pass how far it may reduce.
        if (!decodeJpeg(data, 0, 0, stored, true)) return std::nullopt;
        std::uint32_t w, h;
        photoResultSize(stored.width, stored.height, limit, w, h);
        return decodeJpeg(data, w, h, stored, false);
    }
    // This decoder may throw; an exception here becomes the same "no picture" answer as a failed
    // JPEG.
    try {
        const auto bitmap = aeris::ImageDecoder::decode(std::span<const std::uint8_t>(data));
        if (!bitmap) return std::nullopt;
        PhotoPixels out;
        out.width = std::uint32_t(bitmap->width());
        out.height = std::uint32_t(bitmap->height());
        out.words.resize(std::size_t(out.width) * out.height);
        for (std::uint32_t y = 0; y < out.height; ++y)
            std::memcpy(out.words.data() + std::size_t(y) * out.width, bitmap->row(int(y)), out.width * 4);
        // This decode is not reduced, so the stored size is the size of the decoded picture.
        stored = {out.width, out.height};
        return out;
    } catch (...) {
        return std::nullopt;
    }
}

// One axis of area averaging: for each target position, the source range and weights.
struct Tap {
    // weights[k] belongs to the source pixel first + k.
    std::uint32_t first = 0;
    std::vector<float> weights;
};

// Both lengths must be above 0. From 5 to 2 the scale is 2.5: target 0 covers pixels 0 to 2 with
// weights 0.4, 0.4, 0.2, and target 1 covers pixels 2 to 4 with 0.2, 0.4, 0.4. The weights of one
// target add up to 1, up to rounding, so brightness is kept.
std::vector<Tap> taps(std::uint32_t from, std::uint32_t to) {
    std::vector<Tap> out(to);
    const double scale = double(from) / to;
    for (std::uint32_t i = 0; i < to; ++i) {
        if (from <= to) {  // not smaller: the nearest source pixel
            // The middle of the target pixel picks the source: from 2 to 4 the targets take pixels
            // 0, 0, 1, 1.
            out[i].first = std::min<std::uint32_t>(from - 1, std::uint32_t((i + 0.5) * scale));
            out[i].weights = {1.0f};
            continue;
        }
        const double start = i * scale, end = (i + 1) * scale;
        const auto first = std::uint32_t(start);
        // Subtracting 1 after ceil leaves out a pixel the range just touches. The bound at from -
        // 1 holds even if rounding puts `end` a little past the last pixel.
        const auto last = std::min<std::uint32_t>(from - 1, std::uint32_t(std::ceil(end)) - 1);
        out[i].first = first;
        for (std::uint32_t s = first; s <= last; ++s) {
            const double cover = std::min(end, double(s + 1)) - std::max(start, double(s));
            out[i].weights.push_back(float(cover / scale));
        }
    }
    return out;
}

// Runs `work(first, end)` over bands of `rows`: a photo-sized pass (`pixels` 2^18 or
// more) on up to 8 threads, each row written by one band only; a band that cannot have
// its own thread runs here.
void inBands(std::uint32_t rows, std::size_t pixels, const std::function<void(std::uint32_t, std::uint32_t)>& work) {
    // At least 1, so a core count of 0 still leaves a band to run. A band gets 16 rows or more
    // unless it is alone: 100 rows on 8 cores make 6 bands.
    const unsigned cores = std::max(1u, aeris::usableCores());
    const std::uint32_t bands =
        pixels < (std::size_t(1) << 18) ? 1u : std::clamp<std::uint32_t>(std::min(cores, rows / 16), 1u, 8u);
    std::vector<std::thread> workers;
    for (std::uint32_t i = 1; i < bands; ++i) {
        // A band ends where the next one begins, because both use the same formula: 100 rows in 6
        // bands split at 16, 33, 50, 66 and 83. The 64-bit product cannot overflow.
        const std::uint32_t first = std::uint32_t(std::uint64_t(rows) * i / bands);
        const std::uint32_t end = std::uint32_t(std::uint64_t(rows) * (i + 1) / bands);
        try {
            workers.emplace_back(work, first, end);
        } catch (const std::system_error&) {
            work(first, end);
        }
    }
    // Band 0 runs on the calling thread, which would otherwise just wait.
    work(0, std::uint32_t(std::uint64_t(rows) / bands));
    // Joined before returning, since `work` refers to the caller's locals and the caller goes on
    // to use the finished rows.
    for (auto& t : workers) t.join();
}

// Straight RGBA rows with the cache's text keys into an open file; false when libpng fails.
// Nothing but plain values lives in this frame across setjmp.
bool writePngRows(FILE* out, const std::uint8_t* rows, std::uint32_t width, std::uint32_t height, png_text* texts,
                  int textCount) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    // With no error handlers given, libpng's own one jumps here, for instance when a write fails.
    // It has to be set before the calls below.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, out);
    png_set_compression_level(png, 1);  // small files; speed matters more than bytes
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Set before png_write_info, so the keys stand ahead of the pixels in the file.
    png_set_text(png, info, texts, textCount);
    png_write_info(png, info);
    for (std::uint32_t y = 0; y < height; ++y)
        png_write_row(png, const_cast<png_bytep>(rows + std::size_t(y) * width * 4));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

// The freedesktop cache's PNG (straight RGBA) with its text keys, written beside and
// renamed into place.
bool writeThumbnailFile(const fs::path& file, const PhotoPixels& pixels, const std::string& url, long long mtime,
                        std::uint32_t storedW, std::uint32_t storedH) {
    std::error_code error;
    // Errors here and in the next call are not looked at: without a usable directory the open
    // below fails and the function answers false.
    fs::create_directories(file.parent_path(), error);
    fs::permissions(file.parent_path(), fs::perms::owner_all, error);
    std::vector<std::uint8_t> rows(std::size_t(pixels.width) * pixels.height * 4);
    for (std::size_t i = 0; i < pixels.words.size(); ++i) {
        const std::uint32_t w = pixels.words[i];
        const unsigned a = w >> 24;
        // Undoes the premultiplied alpha with rounding: alpha 128 and colour 64 give (64 * 255 +
        // 64) / 128 = 128. Alpha 0 has no colour to recover and gives 0.
        auto straight = [a](unsigned c) { return a == 0 ? 0u : std::min(255u, (c * 255 + a / 2) / a); };
        rows[i * 4] = std::uint8_t(straight(w >> 16 & 255));
        rows[i * 4 + 1] = std::uint8_t(straight(w >> 8 & 255));
        rows[i * 4 + 2] = std::uint8_t(straight(w & 255));
        rows[i * 4 + 3] = std::uint8_t(a);
    }
    // The first two keys are what readThumbnailInto compares to accept an entry. Width and height
    // are those of the picture itself, not of the thumbnail.
    const std::vector<std::pair<std::string, std::string>> keys = {
        {"Thumb::URI", url},
        {"Thumb::MTime", std::to_string(mtime)},
        {"Thumb::Image::Width", std::to_string(storedW)},
        {"Thumb::Image::Height", std::to_string(storedH)},
        {"Software", "Lumora"}};
    // In the same directory as the target, so the rename stays within one file system. The process
    // id keeps two processes from writing to one part file.
    const fs::path temporary = file.string() + "." + std::to_string(getpid()) + ".part";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // On success the stream owns the descriptor and fclose closes both; if this fails the
    // descriptor has to be closed by hand.
    FILE* out = fdopen(fd, "wb");
    if (!out) {
        ::close(fd);
        ::unlink(temporary.c_str());
        return false;
    }
    std::vector<png_text> texts(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        texts[i] = {};
        texts[i].compression = PNG_TEXT_COMPRESSION_NONE;
        // The entries point into `keys`, which therefore has to live until the file is written.
        texts[i].key = const_cast<char*>(keys[i].first.c_str());
        texts[i].text = const_cast<char*>(keys[i].second.c_str());
    }
    bool ok = writePngRows(out, rows.data(), pixels.width, pixels.height, texts.data(), int(texts.size()));
    // fclose stands first so that it runs even after a failed write. Its result counts because
    // buffered bytes may reach the file just then.
    ok = (std::fclose(out) == 0) && ok;
    // The rename replaces an older entry in one step: a reader finds the old file or the complete
    // new one.
    if (ok) ok = std::rename(temporary.c_str(), file.c_str()) == 0;
    if (!ok) std::remove(temporary.c_str());
    return ok;
}

// Stored sides of 0 mean the entry lacked those keys; readThumbnail then makes it anew.
struct CachedThumbnail {
    PhotoPixels pixels;
    std::uint32_t storedW = 0, storedH = 0;
};

// A cache entry for exactly this URL and modification time.
// Fills `result` (its pixels stay empty when the entry does not fit).
void readThumbnailInto(FILE* in, const std::string& url, long long mtime, CachedThumbnail& result) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // After an error setjmp returns a second time, non-zero, and control falls through to the
    // clean-up. png_read_png, which decodes the file, runs before the strings below exist, so its
    // jump skips no destructor.
    if (png && info && !setjmp(png_jmpbuf(png))) {
        png_init_io(png, in);
        // A picture wider or higher than 4096 is refused by libpng as an error.
        png_set_user_limits(png, 4096, 4096);
        // Palette, grey and 16-bit pictures come out as 8-bit RGB or RGBA, which is why the test
        // below accepts just 3 or 4 channels.
        png_read_png(png, info, PNG_TRANSFORM_EXPAND | PNG_TRANSFORM_STRIP_16 | PNG_TRANSFORM_GRAY_TO_RGB, nullptr);
        png_textp texts = nullptr;
        int count = 0;
        png_get_text(png, info, &texts, &count);
        // Both start false, so an entry that lacks either key does not fit.
        bool uriMatches = false, mtimeMatches = false;
        CachedThumbnail cached;
        for (int i = 0; i < count; ++i) {
            const std::string key = texts[i].key, value = texts[i].text ? texts[i].text : "";
            if (key == "Thumb::URI") uriMatches = value == url;
            else if (key == "Thumb::MTime") mtimeMatches = value == std::to_string(mtime);
            else if (key == "Thumb::Image::Width") cached.storedW = std::uint32_t(std::strtoul(value.c_str(), nullptr, 10));
            else if (key == "Thumb::Image::Height") cached.storedH = std::uint32_t(std::strtoul(value.c_str(), nullptr, 10));
        }
        const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
        const int channels = png_get_channels(png, info);
        if (uriMatches && mtimeMatches && w && h && (channels == 3 || channels == 4)) {
            png_bytepp rows = png_get_rows(png, info);
            cached.pixels.width = w;
            cached.pixels.height = h;
            cached.pixels.words.resize(std::size_t(w) * h);
            for (png_uint_32 y = 0; y < h; ++y)
                for (png_uint_32 x = 0; x < w; ++x) {
                    const png_bytep p = rows[y] + std::size_t(x) * channels;
                    const unsigned a = channels == 4 ? p[3] : 255;
                    // Back to premultiplied: alpha 128 and colour 128 give (128 * 128 + 127) / 255
                    // = 64. With alpha 255 the colour stays as it is.
                    auto pre = [a](unsigned c) { return (c * a + 127) / 255; };
                    cached.pixels.words[std::size_t(y) * w + x] = a << 24 | pre(p[0]) << 16 | pre(p[1]) << 8 | pre(p[2]);
                }
            result = std::move(cached);
        }
    }
    // Reached on success and after an error alike; it also frees the rows that libpng allocated.
    png_destroy_read_struct(&png, &info, nullptr);
}

std::optional<CachedThumbnail> readThumbnailFile(const fs::path& file, const std::string& url, long long mtime) {
    FILE* in = std::fopen(file.c_str(), "rb");
    if (!in) return std::nullopt;
    CachedThumbnail result;
    readThumbnailInto(in, url, mtime, result);
    std::fclose(in);
    // Empty pixels stand for a damaged entry as well as for one that belongs to another URL or
    // time.
    if (result.pixels.words.empty()) return std::nullopt;
    return result;
}

fs::path cacheHome() {
    // A relative XDG_CACHE_HOME is passed over, as the base directory specification asks. Without
    // a HOME the cache goes below /tmp.
    if (const char* dir = std::getenv("XDG_CACHE_HOME"); dir && *dir && dir[0] == '/') return dir;
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : "/tmp") / ".cache";
}

}  // namespace

void photoResultSize(std::uint32_t w, std::uint32_t h, int limit, std::uint32_t& outW, std::uint32_t& outH) {
    outW = w;
    outH = h;
    if (w == 0 || h == 0) return;
    // A limit below 1 means no limit: the longer side becomes the limit, the scale is 1 and the
    // size stays. For 4000 x 3000 and a limit of 1000 the scale is 0.25 and the result 1000 x 750.
    const float L = limit >= 1 ? float(limit) : float(std::max(w, h));
    const float s = std::min(L / float(h), L / float(w));
    // A sliver (one side far shorter than the limit's share) keeps a pixel across: a side
    // of 0 would be a picture of nothing.
    if (s < 1.0f) {
        // For 4096 x 2 and a limit of 256 the scale is 1/16: the height of 0.125 would be cut to 0
        // and is kept at 1. Being inside the s < 1 branch, this does not enlarge.
        outW = std::max(1u, std::uint32_t(float(w) * s));
        outH = std::max(1u, std::uint32_t(float(h) * s));
    }
}

// Takes the value from libraryOrientation, not the EXIF one: in EXIF numbers the turned pictures
// are 5 to 8, as orientPixels tests.
bool exchangesSides(int orientation) { return orientation == 2 || orientation == 3 || orientation == 6 || orientation == 7; }

// Averages across first and down second, so a pixel costs the sum of the two ranges rather than
// their product. The colours are premultiplied, so clear pixels do not tint their neighbours.
PhotoPixels scalePixels(const PhotoPixels& source, std::uint32_t width, std::uint32_t height) {
    if (width == source.width && height == source.height) return source;
    PhotoPixels out;
    out.width = width;
    out.height = height;
    // With a side of 0 the result has the asked size but no words; taps could not handle a length
    // of 0.
    if (!width || !height || !source.width || !source.height) return out;
    const auto across = taps(source.width, width), down = taps(source.height, height);
    // Horizontal pass into floats (4 channels), then the vertical one.
    // Left unset: every float is written by the first pass before the second reads it.
    const std::unique_ptr<float[]> middle(new float[std::size_t(width) * source.height * 4]);
    // Split by source rows, as this pass keeps the source's height. inBands returns when the bands
    // are done, so the second pass finds `middle` complete.
    inBands(source.height, std::size_t(width) * source.height, [&](std::uint32_t firstRow, std::uint32_t endRow) {
    for (std::uint32_t y = firstRow; y < endRow; ++y) {
        const std::uint32_t* row = source.words.data() + std::size_t(y) * source.width;
        float* target = middle.get() + std::size_t(y) * width * 4;
        for (std::uint32_t x = 0; x < width; ++x) {
            float c[4] = {0, 0, 0, 0};
            const Tap& tap = across[x];
            for (std::size_t k = 0; k < tap.weights.size(); ++k) {
                const std::uint32_t word = row[tap.first + k];
                const float wgt = tap.weights[k];
                c[0] += wgt * float(word >> 24);
                c[1] += wgt * float(word >> 16 & 255);
                c[2] += wgt * float(word >> 8 & 255);
                c[3] += wgt * float(word & 255);
            }
            std::memcpy(target + x * 4, c, sizeof c);
        }
    }
    });
    out.words.resize(std::size_t(width) * height);
    inBands(height, std::size_t(width) * height, [&](std::uint32_t firstRow, std::uint32_t endRow) {
    for (std::uint32_t y = firstRow; y < endRow; ++y) {
        const Tap& tap = down[y];
        for (std::uint32_t x = 0; x < width; ++x) {
            float c[4] = {0, 0, 0, 0};
            for (std::size_t k = 0; k < tap.weights.size(); ++k) {
                const float* p = middle.get() + (std::size_t(tap.first + k) * width + x) * 4;
                for (int i = 0; i < 4; ++i) c[i] += tap.weights[k] * p[i];
            }
            // Adds a half so that the cut to an integer rounds, and clamps because summed weights
            // can land slightly outside 0 to 255.
            auto byte = [](float v) { return std::uint32_t(std::clamp(v + 0.5f, 0.0f, 255.0f)); };
            // Colours are held to alpha below, since a premultiplied colour above its alpha would
            // be invalid.
            const std::uint32_t a = byte(c[0]);
            out.words[std::size_t(y) * width + x] =
                a << 24 | std::min(a, byte(c[1])) << 16 | std::min(a, byte(c[2])) << 8 | std::min(a, byte(c[3]));
        }
    }
    });
    return out;
}

// Takes the EXIF value. 1 and values outside 2 to 8 return the picture unchanged.
PhotoPixels orientPixels(const PhotoPixels& source, int exif) {
    if (exif < 2 || exif > 8) return source;
    const std::uint32_t w = source.width, h = source.height;
    const bool turned = exif >= 5;
    PhotoPixels out;
    out.width = turned ? h : w;
    out.height = turned ? w : h;
    out.words.resize(source.words.size());
    inBands(out.height, source.words.size(), [&](std::uint32_t firstRow, std::uint32_t endRow) {
    for (std::uint32_t y = firstRow; y < endRow; ++y)
        for (std::uint32_t x = 0; x < out.width; ++x) {
            // Looks up the source for a target pixel, not the other way round, so bands of target
            // rows do not overlap. For value 6 and a 3 x 2 source, target (0, 0) takes source (0,
            // 1): the lower left corner moves to the upper left, a quarter turn clockwise.
            std::uint32_t sx = x, sy = y;
            switch (exif) {
                case 2: sx = w - 1 - x; break;
                case 3: sx = w - 1 - x; sy = h - 1 - y; break;
                case 4: sy = h - 1 - y; break;
                case 5: sx = y; sy = x; break;
                case 6: sx = y; sy = h - 1 - x; break;
                case 7: sx = w - 1 - y; sy = h - 1 - x; break;
                case 8: sx = w - 1 - y; sy = x; break;
            }
            out.words[std::size_t(y) * out.width + x] = source.words[std::size_t(sy) * w + sx];
        }
    });
    return out;
}

std::optional<PhotoRead> readPhoto(const fs::path& file, int limit, PhotoFailure& failure) {
    // Filled in advance so the early returns below need no text of their own. It stays filled on
    // success too, so it means something just when the result is empty.
    failure = {kPhotoErrorUnreadable, kUnreadable};
    std::vector<std::uint8_t> data;
    if (!readFile(file, data)) return std::nullopt;
    const PhotoFileFacts facts = readPhotoFileFacts(data.data(), data.size());
    JpegSize stored;
    auto decoded = decodePicture(data, limit, stored);
    if (!decoded || !decoded->width || !decoded->height) return std::nullopt;
    PhotoRead read;
    // The caller gets the library's number for information; the pixels are turned with the EXIF
    // value below. The stored size is that of the file, before the turn.
    read.orientation = libraryOrientation(facts.exifOrientation);
    read.storedWidth = stored.width;
    read.storedHeight = stored.height;
    std::uint32_t w, h;
    photoResultSize(stored.width, stored.height, limit, w, h);
    // Decoded smaller than asked (beyond the bitmap limit): never enlarged again.
    if (decoded->width < w || decoded->height < h) photoResultSize(decoded->width, decoded->height, limit, w, h);
    // Scaled before it is turned: the turn then moves the smaller picture.
    read.pixels = orientPixels(scalePixels(*decoded, w, h), facts.exifOrientation);
    return read;
}

// The name depends on the URL alone, so a changed picture overwrites its old entry; the time
// stored inside tells the two apart.
fs::path thumbnailCacheFile(const std::string& url) { return cacheHome() / "thumbnails" / "large" / (md5Hex(url) + ".png"); }

std::optional<PhotoRead> readThumbnail(const fs::path& file, const std::string& url, int limit, PhotoFailure& failure) {
    failure = {kPhotoErrorUnreadable, kUnreadable};
    struct stat st {};
    if (stat(file.c_str(), &st) != 0) return std::nullopt;
    const long long mtime = st.st_mtime;
    const fs::path cacheFile = thumbnailCacheFile(url);
    // The cache holds nothing larger than its own side, so a greater limit is cut to it, and a
    // limit below 1 means the full cache side.
    limit = limit >= 1 ? std::min(limit, kThumbnailCacheSide) : kThumbnailCacheSide;

    std::vector<std::uint8_t> head;
    readFile(file, head, 1 << 18);
    // The orientation comes from the picture file on a cache hit too, because the entry has no key
    // for it.
    const PhotoFileFacts facts = readPhotoFileFacts(head.data(), head.size());
    PhotoRead read;
    read.orientation = libraryOrientation(facts.exifOrientation);

    auto cached = readThumbnailFile(cacheFile, url, mtime);
    if (!cached || !cached->storedW || !cached->storedH) {
        // Made at the full cache side whatever the limit, so the entry also serves later calls
        // with other limits.
        auto made = readPhoto(file, kThumbnailCacheSide, failure);
        if (!made) return std::nullopt;
        // The result is not looked at: if the entry cannot be written, the thumbnail is still
        // returned and the next call makes it again. The pixels are moved out after this, not
        // before.
        writeThumbnailFile(cacheFile, made->pixels, url, mtime, made->storedWidth, made->storedHeight);
        cached = CachedThumbnail{std::move(made->pixels), made->storedWidth, made->storedHeight};
    }
    std::uint32_t w, h;
    photoResultSize(cached->storedW, cached->storedH, limit, w, h);
    // The stored size is from before the turn, but the cached pixels are already turned. 4000 x
    // 3000 with the limit at 125 gives 125 x 93, which becomes 93 x 125 for a picture on its side.
    if (exchangesSides(read.orientation)) std::swap(w, h);
    read.pixels = scalePixels(cached->pixels, w, h);
    return read;
}

}  // namespace extension::native
