#pragma once

// Pictures of what a screen or a surface shows, as 0xRRGGBB per pixel, for tests that
// compare a window on an X server with the headless rendering. Header-only; the tests
// that use it link cairo and libpng (lumora_testsupport brings the latter).

#include <cairo.h>
#include <png.h>

#include <csetjmp>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "aeris/display/CairoPtr.h"

namespace lumora::test {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> rgb;  // 0xRRGGBB per pixel
    std::uint32_t at(int x, int y) const { return rgb[static_cast<std::size_t>(y) * width + x]; }
};

// A picture of one colour (0xRRGGBB), for the files and documents a test starts from.
inline Picture solidPicture(int width, int height, std::uint32_t rgb) {
    Picture p;
    p.width = width;
    p.height = height;
    p.rgb.assign(static_cast<std::size_t>(width) * height, rgb);
    return p;
}

// The colour of an image surface, alpha dropped.
inline Picture pictureOf(cairo_surface_t* surface) {
    cairo_surface_flush(surface);
    Picture p;
    p.width = cairo_image_surface_get_width(surface);
    p.height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    // Plain loops over raw rows: test code runs unoptimised, and screens are large.
    p.rgb.resize(static_cast<std::size_t>(p.width) * p.height);
    std::uint32_t* out = p.rgb.data();
    for (int y = 0; y < p.height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < p.width; ++x) *out++ = row[x] & 0xFFFFFF;
    }
    return p;
}

inline std::optional<Picture> readPNG(const std::string& path) {
    aeris::CairoSurfacePtr s(cairo_image_surface_create_from_png(path.c_str()));
    if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
    return pictureOf(s.get());
}

// The runs of pixels unlike `ground` along the row `y`, left to right, as first and last
// column, gaps of up to `bridge` pixels bridged: the buttons a bar draws across the row (a
// face and a border unlike its ground; a dimmed title may show the ground in its strokes).
inline std::vector<std::pair<int, int>> runsAlong(const Picture& p, int y, std::uint32_t ground, int bridge = 0) {
    std::vector<std::pair<int, int>> runs;
    for (int x = 0; x < p.width; ++x) {
        if (p.at(x, y) == ground) continue;
        if (runs.empty() || runs.back().second < x - 1 - bridge) runs.emplace_back(x, x);
        runs.back().second = x;
    }
    return runs;
}

// Where tests keep their pictures: $LUMORA_ARTIFACT_DIR, else "artifacts" in the working
// directory; made when missing.
inline std::filesystem::path artifactDir() {
    const char* configured = std::getenv("LUMORA_ARTIFACT_DIR");
    std::filesystem::path dir = configured ? configured : std::filesystem::current_path() / "artifacts";
    std::filesystem::create_directories(dir);
    return dir;
}

namespace detail {
// The rows handed to the encoder as they lie (0xRRGGBB words: blue first in memory on this
// machine, the pad byte last, which the encoder drops), deflated at its fastest level
// unfiltered: the screen tests keep a picture at every wait, and the default level and
// filters were a fifth of their CPU. No objects with destructors live here: an encoder error
// jumps back to the setjmp.
inline bool writeRows(std::FILE* out, const std::uint32_t* rgb, int width, int height) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, out);
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const std::uint32_t one = 1;
    if (reinterpret_cast<const unsigned char&>(one) == 1) {
        png_set_bgr(png);
        png_set_filler(png, 0, PNG_FILLER_AFTER);
    } else {
        png_set_filler(png, 0, PNG_FILLER_BEFORE);
    }
    for (int y = 0; y < height; ++y)
        png_write_row(png, reinterpret_cast<png_const_bytep>(rgb + static_cast<std::size_t>(y) * width));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}
}  // namespace detail

inline bool writePNG(const Picture& picture, const std::filesystem::path& path) {
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.rgb.size() != static_cast<std::size_t>(picture.width) * picture.height)
        return false;
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return false;
    const bool written = detail::writeRows(out, picture.rgb.data(), picture.width, picture.height);
    return std::fclose(out) == 0 && written;
}

// An X window dump (xwd): big-endian 32-bit header fields, the colour map, then the rows
// of 32-bit pixels. `why` says what was wrong when there is no picture. Out of line
// (support/Picture.cpp), with the build's optimisation: the screen tests take many dumps.
std::optional<Picture> readWindowDump(const std::string& path, std::string& why);
// The same into `into`, its memory kept when the size is the same; false when there is no
// picture (`into` then holds nothing of use).
bool readWindowDump(const std::string& path, std::string& why, Picture& into);

}  // namespace lumora::test
