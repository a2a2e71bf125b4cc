// The project file reader on arbitrary bytes: it must never crash, a refusal must say why
// and hold no data, and an accepted project must be within the limits and write out again
// to a file that reads back the same.
// fuzz-link: editor_app

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "editor/app/QKProjectFile.h"

using editor::app::QKProjectFile;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto result = QKProjectFile::read(std::span<const std::uint8_t>(data, size));
    if (!result.ok) {
        if (result.error.empty() || !(result.data == editor::app::QKProjectData{})) std::abort();
        return 0;
    }
    const auto& project = result.data;
    if (project.layers.empty() || project.layers.size() > static_cast<std::size_t>(QKProjectFile::MAX_LAYERS)) {
        std::abort();
    }
    // Written out, the project reads back; a second generation is byte for byte the first.
    std::string error;
    auto again = QKProjectFile::writeToBytes(project, error);
    if (!error.empty()) std::abort();
    auto back = QKProjectFile::read(again);
    if (!back.ok || back.data.layers.size() != project.layers.size() || back.data.selection != project.selection) {
        std::abort();
    }
    auto third = QKProjectFile::writeToBytes(back.data, error);
    if (third != again) std::abort();
    return 0;
}
