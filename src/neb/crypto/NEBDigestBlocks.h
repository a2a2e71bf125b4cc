#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace neb {

// The 64-byte block feed that MD5 and SHA-1 share: bytes are gathered into whole blocks,
// each handed to `block`; the rest waits in `pending` for the next call.
struct NEBDigestBlocks {
    std::uint8_t pending[64] = {};
    std::size_t fill = 0;
    std::uint64_t length = 0;

    template <class Block>
    void feed(std::span<const std::uint8_t> bytes, Block&& block) {
        if (bytes.empty()) return;
        length += bytes.size();
        const std::uint8_t* p = bytes.data();
        std::size_t n = bytes.size();
        if (fill) {
            const std::size_t take = n < 64 - fill ? n : 64 - fill;
            std::memcpy(pending + fill, p, take);
            fill += take;
            p += take;
            n -= take;
            if (fill < 64) return;
            block(pending);
            fill = 0;
        }
        for (; n >= 64; p += 64, n -= 64) block(p);
        if (n) std::memcpy(pending, p, n);
        fill = n;
    }
    // Bytes of padding before the 8-byte length: the message then ends a block.
    std::size_t padLength() const { return (fill < 56 ? 56 : 120) - fill; }
};

}  // namespace neb
