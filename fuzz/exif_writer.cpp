// The EXIF writer on arbitrary descriptions (they come from imported photos): it must
// never read or write out of bounds, and what it builds is a segment whose length field
// and directories stay inside it.
// fuzz-max-len: 65536
// fuzz-link: extension_native
// fuzz-cover: extension/native/ExifWriter.cpp extension/native/ExifJson.cpp

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "extension/native/ExifWriter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto segment = extension::native::ECExifWriter().Build(text);
    if (segment.empty()) return 0;
    if (segment.size() < 42 || segment.size() > extension::native::kExifMaxSegment) std::abort();
    if ((std::size_t(segment[2]) << 8 | segment[3]) + 2 != segment.size()) std::abort();
    const std::size_t entries = std::size_t(segment[18]) << 8 | segment[19];
    if (20 + 12 * entries + 4 > segment.size()) std::abort();
    return 0;
}
