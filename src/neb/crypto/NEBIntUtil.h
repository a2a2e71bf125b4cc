#pragma once

#include <cstdint>
#include <string>

namespace neb {

// 32-bit word helpers of the digests.
class NEBIntUtil {
public:
    static constexpr const char* hexChars = "0123456789abcdef";

    static std::uint32_t rol(std::uint32_t x, std::uint32_t n) { return (x << (n & 31)) | (x >> ((32 - n) & 31)); }
    // Eight hex digits of x's bytes: least significant byte first unless bigEndian.
    static std::string toHex(std::uint32_t x, bool bigEndian = false) {
        std::string out;
        for (int k = 0; k < 4; ++k) {
            const int b = bigEndian ? 3 - k : k;
            out += hexChars[(x >> (8 * b + 4)) & 15];
            out += hexChars[(x >> (8 * b)) & 15];
        }
        return out;
    }
};

}  // namespace neb
