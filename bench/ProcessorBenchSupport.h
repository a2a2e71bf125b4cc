#pragma once

// What the image-processor benchmarks share: the shipped shaders loaded into the shader
// library's sources, and the runtime's natives and the extension registered with a
// temporary folder of the run's own.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "aeris/display/BitmapData.h"
#include "editor/app/QKLayer.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "editor/processor/QKShaderSource.h"
#include "extension/native/LumoraExtension.h"

namespace lumora::bench {

class ShaderText : public editor::processor::QKShaderSource {
public:
    void setText(const std::string& text) { iTextData = text; }
};

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::filesystem::path shaderFolder() {
    const char* root = std::getenv("LUMORA_SOURCE_DIR");
    return std::filesystem::path(root ? root : ".") / "resource" / "shaders";
}

// The model set up at the pixels' size with one layer, a copy of them, selected.
inline void openWithOneLayer(const editor::app::QKModelPtr& model, const aeris::BitmapData& pixels) {
    model->setSize(pixels.width(), pixels.height());
    model->setupModel();
    auto layer = editor::app::QKLayer::createLayerWithSize(pixels.width(), pixels.height(), pixels.clone());
    model->layerManager()->insertLayer(layer, 0);
    model->layerManager()->doSelectLayer(layer);
}

// Every shipped shader as a source the library parses.
inline void loadShippedShaders() {
    for (const auto& e : std::filesystem::directory_iterator(shaderFolder()))
        if (e.path().extension() == ".glsl") neb::NEBObject::create<ShaderText>()->setText(readFile(e.path()));
}

// The natives registered, then a new folder "lumora-<name>-bench-<pid>" under the
// temporary directory.
inline std::filesystem::path prepareProcessorRun(const std::string& name) {
    aeris::BitmapData::registerNativeClass();
    extension::native::registerLumoraExtension();
    auto path = std::filesystem::temp_directory_path() / ("lumora-" + name + "-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(path);
    return path;
}

}  // namespace lumora::bench
