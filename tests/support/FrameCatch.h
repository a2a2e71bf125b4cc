#pragma once

// A frame the screen shows only briefly (the middle of a slide): one row of the screen read
// straight from the X server, as fast as it answers, until `seen` holds for that row (or
// `tooLate` does, or a minute passed); then the whole screen at once, judged again by its
// row (the slide goes on between the two reads), and kept as the artifact.
// Include it after every header that must not see Xlib's macros (Bool, None, Status).

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/Picture.h"
#include "support/TempDir.h"

namespace lumora::test {

// Row y of a picture.
inline std::vector<std::uint32_t> pictureRow(const Picture& p, int y) {
    return std::vector<std::uint32_t>(p.rgb.begin() + std::ptrdiff_t(y) * p.width,
                                      p.rgb.begin() + std::ptrdiff_t(y + 1) * p.width);
}

// The first and last pixel of a row that `matches` takes (-1, -1: none).
inline std::pair<int, int> runWhere(const std::vector<std::uint32_t>& row,
                                    const std::function<bool(std::uint32_t)>& matches) {
    int first = -1, last = -1;
    for (std::size_t x = 0; x < row.size(); ++x)
        if (matches(row[x])) {
            if (first < 0) first = int(x);
            last = int(x);
        }
    return {first, last};
}

inline std::optional<Picture> catchFrame(const std::string& displayName, const std::string& artifact, int row,
                                         const std::function<bool(const std::vector<std::uint32_t>&)>& seen,
                                         const std::function<bool(const std::vector<std::uint32_t>&)>& tooLate) {
    Display* display = XOpenDisplay(displayName.c_str());
    if (!display) return std::nullopt;
    const Window root = DefaultRootWindow(display);
    XWindowAttributes attributes;
    XGetWindowAttributes(display, root, &attributes);
    const auto width = static_cast<unsigned>(attributes.width);
    const auto height = static_cast<unsigned>(attributes.height);
    auto grab = [&](int y, unsigned rows) {
        Picture p;
        XImage* image = XGetImage(display, root, 0, y, width, rows, AllPlanes, ZPixmap);
        if (!image) return p;
        p.width = image->width;
        p.height = image->height;
        for (int line = 0; line < p.height; ++line) {
            const auto* pixels = reinterpret_cast<const std::uint32_t*>(image->data + line * image->bytes_per_line);
            for (int x = 0; x < p.width; ++x) p.rgb.push_back(pixels[x] & 0xFFFFFF);
        }
        XDestroyImage(image);
        return p;
    };
    std::optional<Picture> found;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!found && std::chrono::steady_clock::now() < limit) {
        auto line = grab(row, 1).rgb;
        if (seen(line)) {
            Picture whole = grab(0, height);
            if (whole.height > row && whole.width > 0) {
                const auto from = whole.rgb.begin() + std::ptrdiff_t(row) * whole.width;
                line.assign(from, from + whole.width);
                if (seen(line)) found = std::move(whole);
            }
        }
        if (!found && tooLate(line)) break;
    }
    XCloseDisplay(display);
    if (found) writePNG(*found, artifactDir() / artifact);
    return found;
}

}  // namespace lumora::test
