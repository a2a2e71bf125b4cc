// The LZ4 chunk container reader on arbitrary bytes: it must never read or write out of
// bounds, and what it accepts decodes to exactly the size it announced.
// fuzz-max-len: 1048576
// fuzz-link: codec
// fuzz-cover: codec/Lz4Container.cpp codec/PixelFormat.cpp codec/Thread.cpp

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "codec/Lz4Container.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> bytes(data, size);
    const std::size_t announced = codec::lz4ContainerSize(bytes);
    std::vector<std::uint8_t> out;
    const bool read = codec::readLz4Container(bytes, out);
    if (read && out.size() != announced) std::abort();
    if (read) {
        // What was read writes back to a container that reads the same.
        std::vector<std::uint8_t> again, back;
        if (!codec::writeLz4Container(out, again, 2)) std::abort();
        if (!codec::readLz4Container(again, back) || back != out) std::abort();
    }
    return 0;
}
