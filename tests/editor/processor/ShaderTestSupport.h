#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "editor/processor/QKShaderSource.h"

namespace editor::processor::test {

// A source whose text the test sets, as a loaded file would.
class TextSource : public QKShaderSource {
public:
    void setText(const std::string& text) { iTextData = text; }
};

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::filesystem::path shaderFolder() {
    const char* root = std::getenv("LUMORA_SOURCE_DIR");
    return std::filesystem::path(root ? root : ".") / "resource" / "shaders";
}

}  // namespace editor::processor::test
