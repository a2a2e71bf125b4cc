#pragma once

// The same shapes written as SVG and drawn by rsvg-convert, as the oracle for pixel
// comparisons of what code draws. Header-only; its users link cairo and aeris_display.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "aeris/display/BitmapData.h"
#include "support/Picture.h"
#include "support/TempDir.h"
#include "support/VirtualScreen.h"

namespace lumora::test {

// The SVG drawn over white by rsvg-convert; nothing when the program is missing or fails.
inline std::optional<Picture> renderSvg(const std::string& svg) {
    auto program = findProgram("rsvg-convert");
    if (!program) return std::nullopt;
    TempDir folder;
    const auto in = folder.write("shape.svg", svg);
    const auto out = folder.path() / "shape.png";
    if (!runAndWait({*program, "--background-color=white", "-o", out.string(), in.string()})) return std::nullopt;
    return readPNG(out.string());
}

// How two drawings differ: the pixels whose worst channel differs by more than `tolerance`,
// and the worst channel difference over all.
struct PixelDifference {
    int differing = 0;
    int worst = 0;
};

inline PixelDifference compare(const aeris::BitmapData& ours, const Picture& theirs, int tolerance = 8) {
    PixelDifference d;
    for (int y = 0; y < theirs.height; ++y) {
        for (int x = 0; x < theirs.width; ++x) {
            const std::uint32_t a = ours.getPixel(x, y), b = theirs.at(x, y);
            int pixelWorst = 0;
            for (int shift : {16, 8, 0}) {
                pixelWorst = std::max(pixelWorst, std::abs(static_cast<int>((a >> shift) & 0xFF) -
                                                           static_cast<int>((b >> shift) & 0xFF)));
            }
            if (pixelWorst > tolerance) ++d.differing;
            d.worst = std::max(d.worst, pixelWorst);
        }
    }
    return d;
}

}  // namespace lumora::test
