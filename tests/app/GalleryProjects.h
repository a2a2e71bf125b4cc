#pragma once

// Small projects for the gallery's tests: two layers, the thumbnail in the ground colour.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "projectfile/QKProjectFile.h"

namespace app::test {

inline std::vector<std::uint8_t> solid(int width, int height, std::uint32_t argb) {
    std::vector<std::uint8_t> out;
    for (int i = 0; i < width * height; ++i)
        out.insert(out.end(), {std::uint8_t(argb >> 24), std::uint8_t(argb >> 16), std::uint8_t(argb >> 8), std::uint8_t(argb)});
    return out;
}

// The bytes of a project of one opaque layer of one colour (0xRRGGBB), its thumbnail of that
// colour at the size given.
inline std::vector<std::uint8_t> flatProjectBytes(int width, int height, std::uint32_t rgb, int thumbnailWidth,
                                                  int thumbnailHeight) {
    projectfile::QKProjectData data;
    data.width = width;
    data.height = height;
    data.selectedLayerIndex = 0;
    projectfile::QKProjectLayer layer;
    layer.name = "Ground";
    layer.width = width;
    layer.height = height;
    layer.pixels = solid(width, height, 0xFF000000u | rgb);
    data.layers.push_back(layer);
    data.thumbnailWidth = thumbnailWidth;
    data.thumbnailHeight = thumbnailHeight;
    data.thumbnail = solid(thumbnailWidth, thumbnailHeight, 0xFF000000u | rgb);
    std::string error;
    auto bytes = projectfile::QKProjectFile::writeToBytes(data, error);
    EXPECT_EQ(error, "");
    return bytes;
}

// The same as the file's text, its thumbnail at the size the program gives that document.
inline std::string flatProject(int width, int height, std::uint32_t rgb) {
    int thumbnailWidth = 0, thumbnailHeight = 0;
    projectfile::QKProjectFile::thumbnailSize(width, height, thumbnailWidth, thumbnailHeight);
    const auto bytes = flatProjectBytes(width, height, rgb, thumbnailWidth, thumbnailHeight);
    return std::string(bytes.begin(), bytes.end());
}

// Two layers of 48 x 32: an opaque ground and a half-transparent square.
inline projectfile::QKProjectData twoLayerProject(std::uint32_t ground) {
    using projectfile::QKProjectData;
    using projectfile::QKProjectFile;
    using projectfile::QKProjectLayer;
    QKProjectData data;
    data.width = 48;
    data.height = 32;
    data.selectedLayerIndex = 0;
    data.layers = {QKProjectLayer{"Ground", true, 1, 0, false, 0, 0, 48, 32, solid(48, 32, ground)},
                   QKProjectLayer{"Square", true, 1, 0, false, 8, 8, 16, 16, solid(16, 16, 0x80FFFFFF)}};
    QKProjectFile::thumbnailSize(48, 32, data.thumbnailWidth, data.thumbnailHeight);
    data.thumbnail = solid(data.thumbnailWidth, data.thumbnailHeight, ground);
    return data;
}

inline void writeProject(const std::filesystem::path& path, std::uint32_t ground) {
    std::string error;
    const auto bytes = projectfile::QKProjectFile::writeToBytes(twoLayerProject(ground), error);
    ASSERT_EQ(error, "");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

}  // namespace app::test
