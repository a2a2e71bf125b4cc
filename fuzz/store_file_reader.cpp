// The local store's file reader on arbitrary bytes, and on the same bytes inside a whole,
// checked envelope (so that the reader's body is reached past the checksum): it must never
// crash, and a store it reads writes out to a file that reads back and writes again to the
// same bytes.
// fuzz-max-len: 1048576
// fuzz-link: aeris_io
// fuzz-cover: aeris/io/StoreCodec.cpp

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "aeris/core/Errors.h"
#include "ValueCycles.h"
#include "aeris/io/StoreCodec.h"

namespace {

// The envelope the store writes: its magic, the payload's CRC-32 and length (little-endian).
std::string enveloped(std::string_view payload) {
    std::string out = "LMSTORE1";
    const auto crc = static_cast<std::uint32_t>(
        crc32(0L, reinterpret_cast<const Bytef*>(payload.data()), static_cast<uInt>(payload.size())));
    for (int i = 0; i < 4; ++i) out += static_cast<char>(crc >> (8 * i));
    for (int i = 0; i < 8; ++i) out += static_cast<char>(std::uint64_t(payload.size()) >> (8 * i));
    return out + std::string(payload);
}


void check(std::string_view bytes) {
    auto value = aeris::storeCodec::decode(bytes);
    if (!value) return;
    const std::string once = aeris::storeCodec::encode(*value);
    auto back = aeris::storeCodec::decode(once);
    if (!back || aeris::storeCodec::encode(*back) != once) std::abort();
    std::unordered_set<const void*> seen;
    fuzz::breakCycles(*value, seen);
    fuzz::breakCycles(*back, seen);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    check(bytes);
    check(enveloped(bytes));
    return 0;
}
