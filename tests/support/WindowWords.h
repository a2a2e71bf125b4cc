#pragma once

// The words a region of a window capture shows, read by tesseract (scripts/setup installs
// it): what a user reads there, not what the program logged.

#include <cstdio>
#include <filesystem>
#include <string>

#include "support/Picture.h"
#include "support/VirtualScreen.h"

namespace lumora::test {

// How the region's words lie: a block of lines, or one line (a field, a label), which
// tesseract reads better when told.
enum class Layout { Block = 6, Line = 7 };

// The region scaled up `scale` times and inverted (dark letters on light ground read best),
// kept as the artifact; one line of words (line breaks as spaces, runs of spaces as one);
// "" without tesseract. Pixels outside the capture read as black.
inline std::string wordsIn(const Picture& p, int left, int top, int width, int height, int scale,
                           const std::string& artifact, Layout layout = Layout::Block) {
    const auto tesseract = findProgram("tesseract");
    if (!tesseract || width <= 0 || height <= 0) return "";
    Picture region;
    region.width = width * scale;
    region.height = height * scale;
    region.rgb.resize(std::size_t(region.width) * region.height);
    for (int y = 0; y < region.height; ++y)
        for (int x = 0; x < region.width; ++x) {
            const int px = left + x / scale, py = top + y / scale;
            const bool inside = px >= 0 && py >= 0 && px < p.width && py < p.height;
            region.rgb[std::size_t(y) * region.width + x] = ~(inside ? p.at(px, py) : 0u) & 0xFFFFFF;
        }
    const std::filesystem::path file = artifactDir() / artifact;
    writePNG(region, file);
    // One thread: its OpenMP threads spin while they wait, and a read of a few words took
    // three times the CPU with them (the same words read).
    const std::string command = "OMP_THREAD_LIMIT=1 " + *tesseract + " '" + file.string() + "' stdout --psm " +
                                std::to_string(int(layout)) + " 2>/dev/null";
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        while (fgets(buffer, sizeof buffer, pipe)) text += buffer;
        pclose(pipe);
    }
    std::string out;
    for (char c : text) {
        const char w = c == '\n' || c == '\r' ? ' ' : c;
        if (w == ' ' && (out.empty() || out.back() == ' ')) continue;
        out += w;
    }
    return out;
}

}  // namespace lumora::test
