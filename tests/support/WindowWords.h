#pragma once

// The words a region of a window capture shows, read by tesseract (scripts/setup installs
// it): what a user reads there, not what the program logged.

#include <cstdio>
#include <filesystem>
#include <string>

#include "support/Picture.h"
#include "support/VirtualScreen.h"

namespace lumora::test {

// The region scaled up `scale` times and inverted (dark letters on light ground read best),
// kept as the artifact; one line of words (line breaks as spaces, runs of spaces as one);
// "" without tesseract.
inline std::string wordsIn(const Picture& p, int left, int top, int width, int height, int scale,
                           const std::string& artifact) {
    const auto tesseract = findProgram("tesseract");
    if (!tesseract) return "";
    Picture region;
    region.width = width * scale;
    region.height = height * scale;
    region.rgb.resize(std::size_t(region.width) * region.height);
    for (int y = 0; y < region.height; ++y)
        for (int x = 0; x < region.width; ++x)
            region.rgb[std::size_t(y) * region.width + x] = ~p.at(left + x / scale, top + y / scale) & 0xFFFFFF;
    const std::filesystem::path file = artifactDir() / artifact;
    writePNG(region, file);
    const std::string command = *tesseract + " '" + file.string() + "' stdout --psm 6 2>/dev/null";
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
