// The export workers on a 4096 × 4096 image, timed beside the libraries they wrap on the
// same pixels in the same iterations:
//   JpegExport  the JPEG exporter at quality 90 (4:4:4, fast DCT) with an EXIF block vs
//               libjpeg-turbo called directly with the same settings ("vs_libjpeg"), and vs
//               the cjpeg program on the same pixels as a PPM file ("vs_cjpeg", its file
//               reading included). Goal: at most 1.05, it is the same library plus EXIF.
//   PngExport   the PNG exporter vs libpng's own writer at the same (default) level and
//               filters ("vs_libpng"). Goal: at most 1.05.
// These are the encoders a user's export takes ("bound" and "met" beside each figure);
// bench/EncoderBench.cpp times the fallback ones.

#include <benchmark/benchmark.h>
#include <png.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include "BenchSupport.h"
#include "extension/native/Exporters.h"

extern char** environ;

namespace {

using lumora::bench::Ratio;
using namespace extension::native;

constexpr int kExportSide = 4096;

// A photograph-like opaque image: smooth gradients with a little grain.
const std::vector<std::uint32_t>& exportPixels() {
    static const std::vector<std::uint32_t> pixels = [] {
        std::vector<std::uint32_t> p(std::size_t(kExportSide) * kExportSide);
        std::uint32_t state = 7;
        for (int y = 0; y < kExportSide; ++y)
            for (int x = 0; x < kExportSide; ++x) {
                state = state * 1664525u + 1013904223u;
                const std::uint32_t grain = state >> 29;
                const std::uint32_t r = (x / 16 + grain) & 0xFF, g = (y / 16 + grain) & 0xFF,
                                    b = ((x + y) / 32 + grain) & 0xFF;
                p[std::size_t(y) * kExportSide + std::size_t(x)] = 0xFF000000u | r << 16 | g << 8 | b;
            }
        return p;
    }();
    return pixels;
}

const std::uint8_t* exportBytes() { return reinterpret_cast<const std::uint8_t*>(exportPixels().data()); }

std::size_t runExporter(ECAsyncExporter& exporter) {
    if (!exporter.Start() || exporter.Wait() != kExportDone) return 0;
    return exporter.outputSize();
}

std::size_t libjpegDirect(int quality) {
    jpeg_compress_struct c{};
    jpeg_error_mgr errors{};
    c.err = jpeg_std_error(&errors);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = kExportSide;
    c.image_height = kExportSide;
    c.input_components = 4;
    c.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    c.dct_method = JDCT_IFAST;
    c.comp_info[0].h_samp_factor = c.comp_info[0].v_samp_factor = 1;
    jpeg_start_compress(&c, TRUE);
    // The library reads the rows where they are (it never writes them): no copy first.
    for (int y = 0; y < kExportSide; ++y) {
        JSAMPROW row = const_cast<std::uint8_t*>(exportBytes()) + std::size_t(y) * kExportSide * 4;
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::free(out);
    return size;
}

// The pixels as a PPM file for cjpeg, written once and removed when the program ends.
struct PpmFile {
    std::string path;
    ~PpmFile() {
        if (!path.empty()) std::remove(path.c_str());
    }
};

std::string exportPpm() {
    static PpmFile file;
    if (!file.path.empty()) return file.path;
    file.path = [] {
        const std::string p = "/tmp/lumora-export-bench-" + std::to_string(getpid()) + ".ppm";
        std::ofstream out(p, std::ios::binary);
        out << "P6\n" << kExportSide << " " << kExportSide << "\n255\n";
        std::vector<char> row(std::size_t(kExportSide) * 3);
        for (int y = 0; y < kExportSide; ++y) {
            for (int x = 0; x < kExportSide; ++x) {
                const std::uint32_t w = exportPixels()[std::size_t(y) * kExportSide + std::size_t(x)];
                row[std::size_t(x) * 3] = char(w >> 16), row[std::size_t(x) * 3 + 1] = char(w >> 8),
                                     row[std::size_t(x) * 3 + 2] = char(w);
            }
            out.write(row.data(), std::streamsize(row.size()));
        }
        return p;
    }();
    return file.path;
}

bool runCjpeg(int quality) {
    const std::string q = std::to_string(quality), input = exportPpm();
    std::vector<std::string> args = {"cjpeg", "-quality", q,          "-sample",   "1x1",
                                     "-dct",  "fast",     "-outfile", "/dev/null", input};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "cjpeg", nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void JpegExport(benchmark::State& state) {
    const std::string exif = R"({"ifdtag": {"tag": 271, "format": 2, "comps": 7, "data": "Orvane"},
        "subtag": {"tag": 36867, "format": 2, "comps": 20, "data": "2023:12:31 08:05:00"}})";
    Ratio vsLibjpeg(state), vsCjpeg(state);
    bool cjpeg = true;
    for (auto _ : state) {
        std::size_t ours = 0;
        vsLibjpeg.measure(
            [&] {
                ECAsyncJPEGExporter e(kExportSide, kExportSide, false, true, kExportSide, exportBytes(), 0.9f, exif);
                ours = runExporter(e);
            },
            [&] { benchmark::DoNotOptimize(libjpegDirect(90)); });
        if (ours == 0) state.SkipWithError("the exporter failed");
        vsCjpeg.measure(
            [&] {
                ECAsyncJPEGExporter e(kExportSide, kExportSide, false, true, kExportSide, exportBytes(), 0.9f, exif);
                runExporter(e);
            },
            [&] { cjpeg = runCjpeg(90) && cjpeg; });
    }
    vsLibjpeg.report("vs_libjpeg", 1.05);
    if (cjpeg) vsCjpeg.report("vs_cjpeg");
}
BENCHMARK(JpegExport)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void pngAppend(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

std::size_t libpngDirect() {
    std::vector<std::uint8_t> out;
    out.reserve(std::size_t(kExportSide) * kExportSide * 2);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return 0;
    }
    png_set_write_fn(png, &out, &pngAppend, nullptr);
    png_set_IHDR(png, info, kExportSide, kExportSide, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_set_bgr(png);
    png_set_filler(png, 0, PNG_FILLER_AFTER);
    for (int y = 0; y < kExportSide; ++y) png_write_row(png, exportBytes() + std::size_t(y) * kExportSide * 4);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out.size();
}

void PngExport(benchmark::State& state) {
    Ratio ratio(state);
    for (auto _ : state) {
        std::size_t ours = 0;
        ratio.measure(
            [&] {
                ECAsyncPNGExporter e(kExportSide, kExportSide, false, true, kExportSide, exportBytes());
                ours = runExporter(e);
            },
            [&] { benchmark::DoNotOptimize(libpngDirect()); });
        if (ours == 0) state.SkipWithError("the exporter failed");
    }
    ratio.report("vs_libpng", 1.05);
}
BENCHMARK(PngExport)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

}  // namespace
