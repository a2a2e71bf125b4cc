#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace metrion {

// The SHA-1 digest of FIPS 180. Texts are hashed as their UTF-8 bytes (so two texts never
// share their bytes unless they are the same text).
class SHA1 {
public:
    // 40 lower-case hexadecimal digits.
    static std::string hash(std::string_view text);
    static std::string hashBytes(std::span<const std::uint8_t> data);
    // The 20 digest bytes in Base64: 28 characters, no line feed.
    static std::string hashToBase64(std::string_view text);
    static void digest(std::span<const std::uint8_t> data, std::uint8_t out[20]);
};

// 32-bit word helpers of the digest.
class IntUtil {
public:
    static std::int32_t rol(std::int32_t x, std::int32_t n);
    static std::uint32_t ror(std::int32_t x, std::int32_t n);
    // Eight lower-case digits; bigEndian puts the most significant byte first.
    static std::string toHex(std::int32_t n, bool bigEndian = false);
};

}  // namespace metrion
