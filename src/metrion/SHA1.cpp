/*
 * Computes SHA-1 digests and writes them as hexadecimal or Base64 text. The text forms end in
 * digest, which pads a copy of the input and mixes it block by block into five 32-bit words; the
 * callers then encode the 20 bytes it writes. The word helpers at the end take signed input and
 * convert it to unsigned before shifting.
 */
#include "metrion/SHA1.h"

#include <vector>

#include "metrion/Base64Encoder.h"

namespace metrion {

namespace {

// The masks keep both shifts below 32: for n = 0 the right shift is 0 instead of an undefined 32,
// and the result is x.
std::uint32_t rotl(std::uint32_t x, unsigned n) { return (x << (n & 31)) | (x >> ((32 - n) & 31)); }

std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string hexOf(const std::uint8_t digest[20]) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 20; ++i) {
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 15];
    }
    return out;
}

}  // namespace

void SHA1::digest(std::span<const std::uint8_t> data, std::uint8_t out[20]) {
    std::uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    std::vector<std::uint8_t> message(data.begin(), data.end());
    // Counted before the padding, which must not enter the length. Three input bytes fill one
    // block (3 + 1 + 52 + 8 = 64); 56 bytes leave no room for the length and take two.
    const std::uint64_t bits = static_cast<std::uint64_t>(data.size()) * 8;
    message.push_back(0x80);
    while (message.size() % 64 != 56) message.push_back(0);
    for (int i = 7; i >= 0; --i) message.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    for (std::size_t block = 0; block < message.size(); block += 64) {
        std::uint32_t w[80];
        for (int t = 0; t < 16; ++t)
            w[t] = std::uint32_t(message[block + 4 * t]) << 24 | std::uint32_t(message[block + 4 * t + 1]) << 16 |
                   std::uint32_t(message[block + 4 * t + 2]) << 8 | message[block + 4 * t + 3];
        for (int t = 16; t < 80; ++t) w[t] = rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
        std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
        for (int t = 0; t < 80; ++t) {
            std::uint32_t f, k;
            if (t < 20) f = (b & c) | (~b & d), k = 0x5A827999;
            else if (t < 40) f = b ^ c ^ d, k = 0x6ED9EBA1;
            else if (t < 60) f = (b & c) | (b & d) | (c & d), k = 0x8F1BBCDC;
            else f = b ^ c ^ d, k = 0xCA62C1D6;
            const std::uint32_t temp = rotl(a, 5) + f + e + k + w[t];
            e = d, d = c, c = rotl(b, 30), b = a, a = temp;
        }
        h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e;
    }
    // The words leave with their most significant byte first, whatever the machine's byte order.
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j) out[4 * i + j] = static_cast<std::uint8_t>(h[i] >> (24 - 8 * j));
}

std::string SHA1::hash(std::string_view text) { return hashBytes(bytesOf(text)); }

std::string SHA1::hashBytes(std::span<const std::uint8_t> data) {
    std::uint8_t out[20];
    digest(data, out);
    return hexOf(out);
}

std::string SHA1::hashToBase64(std::string_view text) {
    std::uint8_t out[20];
    digest(bytesOf(text), out);
    // The encoder's line breaks are on, but 28 characters stay below its limit of 76.
    Base64Encoder encoder;
    encoder.encodeBytes(out);
    return encoder.flush();
}

std::int32_t IntUtil::rol(std::int32_t x, std::int32_t n) {
    return static_cast<std::int32_t>(rotl(static_cast<std::uint32_t>(x), static_cast<unsigned>(n) & 31));
}

std::uint32_t IntUtil::ror(std::int32_t x, std::int32_t n) {
    // A right turn by n is a left turn by 32 - n; the outer mask brings n = 0 back to 0.
    return rotl(static_cast<std::uint32_t>(x), (32 - (static_cast<unsigned>(n) & 31)) & 31);
}

std::string IntUtil::toHex(std::int32_t n, bool bigEndian) {
    static constexpr char kHex[] = "0123456789abcdef";
    const auto u = static_cast<std::uint32_t>(n);
    std::string out;
    for (int i = 0; i < 4; ++i) {
        // 0x12345678 gives "78563412" by default and "12345678" with bigEndian.
        const std::uint8_t byte = static_cast<std::uint8_t>(u >> (bigEndian ? 24 - 8 * i : 8 * i));
        out += kHex[byte >> 4];
        out += kHex[byte & 15];
    }
    return out;
}

}  // namespace metrion
