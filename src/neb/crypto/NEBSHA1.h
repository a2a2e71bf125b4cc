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

// SHA-1 (FIPS 180-1). Texts are digested as their UTF-8 bytes; buffers whole, whatever
// their position, which is left alone. Lengths are 64-bit.
class NEBSHA1 {
public:
    class Context {
    public:
        void update(std::span<const std::uint8_t> bytes);
        std::array<std::uint8_t, 20> finish();

    private:
        void block(const std::uint8_t* p);
        std::uint32_t iState[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
        NEBDigestBlocks iBlocks;
    };

    // 40 lower-case hex digits.
    static std::string hash(std::string_view text);
    // The 20 digest bytes, position 0; digest() then holds a copy.
    static std::shared_ptr<aeris::ByteArray> hashBytes(const aeris::ByteArray& bytes);
    static std::array<std::uint8_t, 20> raw(std::span<const std::uint8_t> bytes);
    static std::shared_ptr<aeris::ByteArray> digest();
};

}  // namespace neb
