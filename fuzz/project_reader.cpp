// The project file reader on arbitrary bytes: it must never crash, a refusal must say why
// and hold no data, and an accepted project must be within the limits and write out again
// to a file that reads back the same.
// fuzz-max-len: 1048576
// fuzz-link: projectfile
// fuzz-cover: projectfile/QKProjectReader.cpp projectfile/QKProjectFile.cpp

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "projectfile/QKProjectFile.h"

using projectfile::QKProjectFile;

// The same bytes read with every layer given in bands of rows, as a big document's are:
// whatever the whole read accepts it accepts with the same pixels (it may also take a stream
// whose Huffman codes are incomplete where the stream never reaches), and a refusal says why.
void readInBands(std::span<const std::uint8_t> bytes, const QKProjectFile::ReadResult& whole) {
    std::vector<std::vector<std::uint8_t>> bands(QKProjectFile::MAX_LAYERS);
    auto rows = [&](int, int, std::size_t index, const projectfile::QKProjectLayer&) -> QKProjectFile::RowSink {
        return [&, index](std::uint32_t, std::uint32_t, std::span<std::uint8_t> band) {
            bands[index].insert(bands[index].end(), band.begin(), band.end());
            return true;
        };
    };
    auto banded = QKProjectFile::read(
        bytes, [](int, int, std::size_t, projectfile::QKProjectLayer&&) { return true; }, 2, {}, rows);
    if (!banded.ok && banded.error.empty()) std::abort();
    if (!whole.ok) return;
    if (!banded.ok) std::abort();
    for (std::size_t i = 0; i < whole.data.layers.size(); ++i)
        if (bands[i] != whole.data.layers[i].pixels) std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto result = QKProjectFile::read(std::span<const std::uint8_t>(data, size));
    readInBands(std::span<const std::uint8_t>(data, size), result);
    if (!result.ok) {
        if (result.error.empty() || !(result.data == projectfile::QKProjectData{})) std::abort();
        return 0;
    }
    const auto& project = result.data;
    if (project.layers.empty() || project.layers.size() > static_cast<std::size_t>(QKProjectFile::MAX_LAYERS)) {
        std::abort();
    }
    // Written out, the project reads back with the same pixels. The file form settles
    // after one generation (a name of control characters only reads back empty,
    // opacities round to three decimals): from then on a write and a read give the same
    // bytes again.
    std::string error;
    auto again = QKProjectFile::writeToBytes(project, error);
    if (!error.empty()) std::abort();
    auto back = QKProjectFile::read(again, 2);
    if (!back.ok || back.data.layers.size() != project.layers.size() || back.data.selection != project.selection) {
        std::abort();
    }
    for (std::size_t i = 0; i < project.layers.size(); ++i) {
        if (back.data.layers[i].pixels != project.layers[i].pixels) std::abort();
    }
    auto third = QKProjectFile::writeToBytes(back.data, error);
    auto settled = QKProjectFile::read(third);
    if (!settled.ok || QKProjectFile::writeToBytes(settled.data, error) != third) std::abort();
    return 0;
}
