#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "neb/crypto/NEBDigestBlocks.h"

namespace aeris {
class ByteArray;
}

namespace neb {

// MD5 (RFC 1321). Texts are digested as their UTF-8 bytes; buffers whole, whatever their
// position, which is left alone. Lengths are 64-bit: any size digests right.
class NEBMD5 {
public:
    // Incremental form, for data that arrives in pieces.
    class Context {
    public:
        void update(std::span<const std::uint8_t> bytes);
        std::array<std::uint8_t, 16> finish();

    private:
        void block(const std::uint8_t* p);
        std::uint32_t iState[4] = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};
        NEBDigestBlocks iBlocks;
    };

    // 32 lower-case hex digits.
    static std::string hash(std::string_view text);
    static std::string hashBinary(const aeris::ByteArray& bytes);
    // The 16 digest bytes: the buffer digest() then holds.
    static std::shared_ptr<aeris::ByteArray> hashBytes(const aeris::ByteArray& bytes);
    static std::array<std::uint8_t, 16> raw(std::span<const std::uint8_t> bytes);
    static std::string hex(std::span<const std::uint8_t> digest);
    // The digest of the latest computation on this thread (a new buffer each time,
    // position 0); null before the first.
    static std::shared_ptr<aeris::ByteArray> digest();
};

}  // namespace neb
