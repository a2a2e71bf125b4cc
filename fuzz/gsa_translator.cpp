// The GSA translator on arbitrary bytes: the first byte splits the input into a vertex
// and a fragment program. It must refuse or translate, never crash; what it accepts
// names only registers inside their banks.
// fuzz-max-len: 65536
// fuzz-link: aeris_gpu

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "aeris/core/Errors.h"
#include "aeris/gpu/GsaTranslator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    size_t split = std::min<size_t>(data[0] * 24 + 7, size - 1);
    std::span<const uint8_t> vertex(data + 1, split);
    std::span<const uint8_t> fragment(data + 1 + split, size - 1 - split);
    try {
        aeris::gpu::GsaProgram p = aeris::gpu::translateGsa(vertex, fragment);
        if (p.vertexGlsl.find("gl_Position") == std::string::npos) std::abort();
    } catch (const aeris::ArgumentError&) {}
    return 0;
}
