// The script PNG and JPEG encoders, which the export takes only where the native encoder
// is missing (bench/ExportBench.cpp times the native one users have), beside the format
// libraries as their command-line tools run them: JPEG at the same quality, 4:4:4,
// baseline, standard tables; PNG at the same zlib level with filter None. The counter is
// ours over the library (goal ≤ 1.1, "bound" and "met" beside it).
#include <png.h>
// libjpeg's header needs FILE and size_t declared first.
#include <jpeglib.h>
#include <cstdio>

#include <zlib.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "BenchSupport.h"
#include "aeris/core/ByteArray.h"
#include "utils/QKJPEGEncoder.h"
#include "utils/QKPNGEncoder.h"

namespace {

// Photo-like: smooth shading, soft shapes with edges and sensor-like noise.
struct Photo {
    int width, height;
    // Three bytes a pixel, the input of libjpeg.
    std::vector<std::uint8_t> rgb;
    // The same pixels with an alpha of 255, the input of libpng.
    std::vector<std::uint8_t> rgba;
    // The same pixels again as 32-bit words, alpha in the top byte, for our encoders. The array
    // carries a read position that its users share.
    std::shared_ptr<aeris::ByteArray> words;
};

// Makes each size once and keeps it for the whole run. The cache holds pointers, so a reference
// returned earlier stays valid when the vector grows.
const Photo& photo(int size) {
    static std::vector<std::unique_ptr<Photo>> cache;
    for (const auto& p : cache)
        if (p->width == size) return *p;
    auto p = std::make_unique<Photo>(Photo{size, size, {}, {}, std::make_shared<aeris::ByteArray>()});
    // A fixed seed gives the same picture, and so the same work, in every run.
    std::uint32_t seed = 99;
    p->rgb.reserve(std::size_t(size) * size * 3);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const double u = double(x) / size, v = double(y) / size;
            const bool disc = std::hypot(u - 0.6, v - 0.4) < 0.2;
            double r = 90 + 100 * u + 30 * std::sin(v * 17), g = 110 + 60 * v + 25 * std::cos(u * 11),
                   b = 160 - 90 * u * v;
            if (disc) r = 220 - 40 * v, g = 150 + 30 * u, b = 60;
            seed = seed * 1103515245u + 12345u;
            // Takes the generator's higher bits, since the low bits of such a generator repeat
            // after short periods. The result runs from -4 to 4 and is added to all three channels
            // alike, so the noise changes brightness rather than hue.
            const int n = int((seed >> 16) % 9) - 4;
            for (double c : {r, g, b}) p->rgb.push_back(std::uint8_t(std::clamp(int(c) + n, 0, 255)));
        }
    for (std::size_t i = 0; i < p->rgb.size(); i += 3) {
        // For example, (200, 100, 50) becomes 0xFFC86432.
        p->words->writeUnsignedInt(0xFF000000u | std::uint32_t(p->rgb[i]) << 16 | std::uint32_t(p->rgb[i + 1]) << 8 |
                                   p->rgb[i + 2]);
        p->rgba.insert(p->rgba.end(), {p->rgb[i], p->rgb[i + 1], p->rgb[i + 2], 0xFF});
    }
    cache.push_back(std::move(p));
    return *cache.back();
}

// Returns the size of the compressed file and drops its bytes. The standard error handler ends the
// process on a fatal error, so there is no failure value.
std::size_t libjpegEncode(const Photo& p, int quality) {
    jpeg_compress_struct info{};
    jpeg_error_mgr err{};
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Starting from a null buffer makes the library allocate and grow it; the final pointer and
    // size are there only after jpeg_finish_compress, and freeing it is left to us.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(p.width);
    info.image_height = JDIMENSION(p.height);
    info.input_components = 3;
    // Must be set before jpeg_set_defaults, which picks the file's colour space from it.
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    // The defaults halve the colour channels both ways, so this has to follow them; factors of 1
    // throughout give 4:4:4.
    for (int c = 0; c < 3; ++c) info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
    jpeg_start_compress(&info, TRUE);
    // jpeg_write_scanlines advances next_scanline itself, which is what ends the loop.
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<unsigned char*>(p.rgb.data()) + std::size_t(info.next_scanline) * p.width * 3;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return size;
}

std::size_t libpngEncode(const Photo& p) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<std::uint8_t> out;
    png_set_write_fn(
        png, &out,
        [](png_structp s, png_bytep data, png_size_t n) {
            // The pointer is the vector handed over above; it has to live until png_write_end has
            // written its last chunk.
            auto* o = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(s));
            o->insert(o->end(), data, data + n);
        },
        nullptr);
    png_set_IHDR(png, info, png_uint_32(p.width), png_uint_32(p.height), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Left to itself, libpng would try several filters on each row of a picture like this and time
    // that choice as well.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, Z_DEFAULT_COMPRESSION);
    png_write_info(png, info);
    for (int y = 0; y < p.height; ++y)
        png_write_row(png, const_cast<png_bytep>(p.rgba.data() + std::size_t(y) * p.width * 4));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out.size();
}

void BM_JpegEncodeBesideLibjpeg(benchmark::State& state) {
    const Photo& p = photo(4096);
    const int quality = int(state.range(0));
    lumora::bench::Ratio ratio(state);
    std::size_t ours = 0, theirs = 0;
    for (auto _ : state) {
        ratio.measure(
            [&] {
                // Every iteration encodes the same array, so its position is put back to the start
                // first.
                p.words->setPosition(0);
                ours = utils::QKJPEGEncoder(quality).encodeByteArray(p.words, p.width, p.height)->length();
            },
            [&] { theirs = libjpegEncode(p, quality); });
    }
    ratio.report("ours_over_libjpeg", 1.1);
    // Bytes of our file over libjpeg's, from the last iteration: it shows whether a better time
    // was paid for with a larger file.
    state.counters["size_ratio"] = double(ours) / double(theirs);
}
BENCHMARK(BM_JpegEncodeBesideLibjpeg)
    ->Arg(50)
    ->Arg(75)
    ->Arg(90)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_PngEncodeBesideLibpng(benchmark::State& state) {
    // A quarter of the pixels of the JPEG benchmark's picture.
    const Photo& p = photo(2048);
    lumora::bench::Ratio ratio(state);
    for (auto _ : state) {
        ratio.measure(
            [&] {
                benchmark::DoNotOptimize(utils::QKPNGEncoder().encodeByteArray(p.words, p.width, p.height)->length());
            },
            [&] { benchmark::DoNotOptimize(libpngEncode(p)); });
    }
    ratio.report("ours_over_libpng", 1.1);
}
BENCHMARK(BM_PngEncodeBesideLibpng)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
