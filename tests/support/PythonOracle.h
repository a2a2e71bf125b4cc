#pragma once

// Raw pixel buffers judged by numpy and OpenCV in a python3 script.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "aeris/display/BitmapData.h"
#include "aeris/display/Matrix.h"
#include "support/TempDir.h"

namespace lumora::test {

// The stored (premultiplied) words as bytes, row after row.
inline std::vector<std::uint8_t> bytesOf(const aeris::BitmapData& b) {
    std::vector<std::uint8_t> out(std::size_t(b.width()) * std::size_t(b.height()) * 4);
    for (int y = 0; y < b.height(); ++y) std::memcpy(&out[std::size_t(y) * b.width() * 4], b.row(y), std::size_t(b.width()) * 4);
    return out;
}

// Writes raw buffers into a folder, runs a python3 script with numpy and OpenCV on them and
// reads the buffers it wrote back.
struct PythonOracle {
    static std::vector<std::vector<std::uint8_t>> run(const std::filesystem::path& dir, const std::string& script,
                                                      const std::vector<std::vector<std::uint8_t>>& inputs,
                                                      int outputs) {
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            std::ofstream out(dir / ("in" + std::to_string(i) + ".raw"), std::ios::binary);
            out.write(reinterpret_cast<const char*>(inputs[i].data()), static_cast<std::streamsize>(inputs[i].size()));
        }
        std::ofstream(dir / "oracle.py") << "import sys, numpy as np, cv2\nD = sys.argv[1]\n"
                                            "def load(i): return np.fromfile(D + '/in%d.raw' % i, dtype=np.uint8)\n"
                                            "def save(i, a): np.ascontiguousarray(a).astype(np.uint8).tofile(D + '/out%d.raw' % i)\n"
                                         << script;
        const std::string command = "/usr/bin/python3 " + (dir / "oracle.py").string() + " " + dir.string();
        EXPECT_EQ(std::system(command.c_str()), 0);
        std::vector<std::vector<std::uint8_t>> results;
        for (int i = 0; i < outputs; ++i) {
            const std::string bytes = ::lumora::test::readWholeFile(dir / ("out" + std::to_string(i) + ".raw"));
            results.emplace_back(bytes.begin(), bytes.end());
        }
        return results;
    }

    // `layer` warped through `m` (linear, premultiplied, transparent beyond) onto a bitmap
    // of width × height, as bytes.
    static std::vector<std::uint8_t> warp(const std::filesystem::path& dir, const aeris::BitmapData& layer,
                                          const aeris::Matrix& m, int width, int height) {
        const std::string script =
            "L = load(0).reshape(" + std::to_string(layer.height()) + ", " + std::to_string(layer.width()) +
            ", 4).astype(np.float64)\n"
            "M = np.array(" + matrixText(m) + ")\n"
            "out = cv2.warpAffine(L, M, (" + std::to_string(width) + ", " + std::to_string(height) +
            "), flags=cv2.INTER_LINEAR, borderMode=cv2.BORDER_CONSTANT, borderValue=0)\n"
            "save(0, np.clip(np.rint(out), 0, 255))\n";
        return run(dir, script, {bytesOf(layer)}, 1)[0];
    }
    // The matrix as cv2 takes it: pixel centres on whole coordinates, the runtime's at half ones.
    static std::string matrixText(const aeris::Matrix& m) {
        const double tx = m.tx + 0.5 * (m.a + m.c) - 0.5, ty = m.ty + 0.5 * (m.b + m.d) - 0.5;
        auto num = [](double v) {
            char text[40];
            std::snprintf(text, sizeof text, "%.17g", v);
            return std::string(text);
        };
        return "[[" + num(m.a) + ", " + num(m.c) + ", " + num(tx) + "], [" + num(m.b) + ", " + num(m.d) + ", " + num(ty) + "]]";
    }

    // The selected pixels of `layer` (weighted by the mask's alpha) warped through `m`
    // (linear, premultiplied, transparent beyond) over the rest, and the mask warped
    // alike: what moving a selection's pixels must give. Both as document-sized bytes.
    static std::vector<std::vector<std::uint8_t>> movedSelection(const std::filesystem::path& dir,
                                                                 const aeris::BitmapData& layer,
                                                                 const aeris::BitmapData& mask, const aeris::Matrix& m) {
        // cv2 puts pixel centres on whole coordinates, the runtime at half ones.
        const double tx = m.tx + 0.5 * (m.a + m.c) - 0.5, ty = m.ty + 0.5 * (m.b + m.d) - 0.5;
        auto num = [](double v) {
            char text[40];
            std::snprintf(text, sizeof text, "%.17g", v);
            return std::string(text);
        };
        const std::string w = std::to_string(layer.width()), h = std::to_string(layer.height());
        const std::string script =
            "L = load(0).reshape(" + h + ", " + w + ", 4).astype(np.float64)\n"
            "S = load(1).reshape(" + h + ", " + w + ", 4)[:, :, 3:4].astype(np.float64) / 255\n"
            "M = np.array([[" + num(m.a) + ", " + num(m.c) + ", " + num(tx) + "], [" + num(m.b) + ", " + num(m.d) +
            ", " + num(ty) + "]])\n"
            "size = (" + w + ", " + h + ")\n"
            "warp = lambda a: cv2.warpAffine(a, M, size, flags=cv2.INTER_LINEAR, borderMode=cv2.BORDER_CONSTANT, borderValue=0)\n"
            "moved = warp(L * S)\n"
            "out = moved + L * (1 - S) * (1 - moved[:, :, 3:4] / 255)\n"
            "save(0, np.clip(np.rint(out), 0, 255))\n"
            "save(1, np.clip(np.rint(warp(S[:, :, 0] * 255)), 0, 255))\n";
        return run(dir, script, {bytesOf(layer), bytesOf(mask)}, 2);
    }
};


// The largest difference of two byte buffers (255 when their sizes differ).
inline int worstGap(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    if (a.size() != b.size()) return 255;
    int worst = 0;
    for (std::size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    return worst;
}

// The mask's alpha, one byte a pixel.
inline std::vector<std::uint8_t> alphaOf(const aeris::BitmapData& mask) {
    std::vector<std::uint8_t> out;
    for (int y = 0; y < mask.height(); ++y)
        for (int x = 0; x < mask.width(); ++x) out.push_back(std::uint8_t(mask.getPixel32(x, y) >> 24));
    return out;
}

}  // namespace lumora::test
