// The reader in its two steps, as the export takes a project a layer at a time: open()
// holds no pixels and checks no chunk's content, each layer then decodes on its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "projectfile/QKProjectFile.h"
#include "projectfile/QKProjectReader.h"

namespace projectfile {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes filled(std::size_t count, std::uint8_t seed) {
    Bytes out(count);
    for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<std::uint8_t>(seed + i * 7);
    return out;
}

QKProjectData twoLayers() {
    QKProjectData data;
    data.width = 8;
    data.height = 4;
    data.selectedLayerIndex = 1;
    data.layers = {{"ground", true, 1, 0, false, 0, 0, 8, 4, filled(8 * 4 * 4, 1)},
                   {"spot", false, 0.25, 3, true, 1, 1, 2, 2, filled(2 * 2 * 4, 9)}};
    data.selection = filled(8 * 4 * 4, 5);
    return data;
}

// Where the payload of the n-th "LAYR" chunk ends.
std::size_t endOfLayerChunk(const Bytes& bytes, int n) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::size_t at = 0;
    for (int i = 0; i <= n; ++i) at = text.find("LAYR", i == 0 ? 0 : at + 4);
    const std::size_t length = std::size_t{bytes[at + 4]} << 24 | std::size_t{bytes[at + 5]} << 16 |
                               std::size_t{bytes[at + 6]} << 8 | bytes[at + 7];
    return at + 8 + length;
}

TEST(QKProjectReader, OpensTheHeadThenDecodesOneLayerAtATime) {
    const QKProjectData data = twoLayers();
    std::string error;
    Bytes bytes = QKProjectFile::writeToBytes(data, error);
    ASSERT_EQ(error, "");

    QKMemoryProjectSource source(bytes);
    QKProjectReader reader(source);
    ASSERT_TRUE(reader.open()) << reader.error();
    ASSERT_EQ(reader.head().layers.size(), 2u);
    EXPECT_EQ(reader.head().selectedLayerIndex, 1);
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        QKProjectLayer record = data.layers[i];
        record.pixels.clear();
        EXPECT_EQ(reader.head().layers[i], record);
        Bytes pixels;
        ASSERT_TRUE(reader.readLayer(i, pixels));
        EXPECT_EQ(pixels, data.layers[i].pixels);
    }
    EXPECT_EQ(reader.readSelection(), data.selection);

    // The second layer's checksum damaged: the head still opens and the first layer still
    // reads; the second fails with the reason the whole read gives.
    bytes[endOfLayerChunk(bytes, 1) - 1] ^= 0xFF;
    QKMemoryProjectSource damaged(bytes);
    QKProjectReader again(damaged);
    ASSERT_TRUE(again.open()) << again.error();
    Bytes pixels;
    EXPECT_TRUE(again.readLayer(0, pixels));
    EXPECT_FALSE(again.readLayer(1, pixels));
    EXPECT_TRUE(pixels.empty());
    EXPECT_EQ(QKProjectFile::read(bytes).error, QKProjectReader::pixelsError(1));
}

}  // namespace
}  // namespace projectfile
