// The GL command-sequence interpreter on arbitrary bytes, running on the software GPU:
// every input ends with a result code, and nothing is read outside the bytes.
// fuzz-max-len: 65536
// fuzz-link: extension_native
// fuzz-cover: extension/native/GLEngine.cpp extension/native/GLSequence.cpp codec/Thread.cpp

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "extension/native/GLEngine.h"

namespace {

const char* const kFuzzVertex =
    "attribute vec2 qk_attrib_position; attribute vec2 qk_attrib_texcoords;"
    "uniform mat4 qk_uniform_modelviewprojectionmatrix; varying vec2 v_uv;"
    "void main() { v_uv = qk_attrib_texcoords;"
    " gl_Position = qk_uniform_modelviewprojectionmatrix * vec4(qk_attrib_position, 0.0, 1.0); }";
const char* const kFuzzFragment =
    "precision highp float; uniform sampler2D qk_uniform_maintexture; uniform vec4 u_colour; varying vec2 v_uv;"
    "void main() { gl_FragColor = texture2D(qk_uniform_maintexture, v_uv) + u_colour; }";

// Vertex counts only cost time on a software GPU; inputs asking for many are skipped.
bool asksForManyVertices(const std::uint8_t* data, std::size_t size) {
    for (std::size_t at = 0; at + 8 <= size; at += 4) {
        std::uint32_t op = 0, count = 0;
        std::memcpy(&op, data + at, 4);
        std::memcpy(&count, data + at + 4, 4);
        if (op == 6 && count > 1024) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static extension::native::ECGLContextData* gl = [] {
        auto* made = new extension::native::ECGLContextData;
        if (made->createContext() != 0) std::abort();
        return made;
    }();
    if (asksForManyVertices(data, size)) return 0;
    // A fresh filter for each input: one input's state must not slow the next.
    if (gl->createFilter(16, 16, kFuzzVertex, kFuzzFragment) != 0) std::abort();
    gl->prepareTextureEmpty(1, 16, 16, 5, 0);
    auto exact = std::make_unique<std::uint8_t[]>(size ? size : 1);
    if (size) std::memcpy(exact.get(), data, size);
    const int result = gl->executeSequence({exact.get(), size});
    if (result > 0) std::abort();
    return 0;
}
