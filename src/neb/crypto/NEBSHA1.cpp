/*
 * Computes SHA-1 digests by the same path as NEBMD5: Context feeds 64-byte blocks to block(), and
 * finish() pads, adds the length and writes out the state. Words and length are big-endian here.
 * hash() and hashBytes() also record the result for digest(); raw() and Context do not.
 */
#include "neb/crypto/NEBSHA1.h"

#include <cstring>

#include "aeris/core/ByteArray.h"
#include "neb/crypto/NEBIntUtil.h"
#include "neb/crypto/NEBMD5.h"

namespace neb {

namespace {

std::shared_ptr<aeris::ByteArray>& sha1Latest() {
    static std::shared_ptr<aeris::ByteArray> digest;
    return digest;
}

// Two separate buffers are made, so a caller may change or move within the result without touching
// what digest() returns.
std::shared_ptr<aeris::ByteArray> keepSHA1(const std::array<std::uint8_t, 20>& d) {
    sha1Latest() = std::make_shared<aeris::ByteArray>(std::span<const std::uint8_t>(d));
    sha1Latest()->setPosition(0);
    auto out = std::make_shared<aeris::ByteArray>(std::span<const std::uint8_t>(d));
    out->setPosition(0);
    return out;
}

}  // namespace

void NEBSHA1::Context::block(const std::uint8_t* p) {
    std::uint32_t w[80];
    for (int t = 0; t < 16; ++t)
        w[t] = std::uint32_t(p[4 * t]) << 24 | std::uint32_t(p[4 * t + 1]) << 16 | std::uint32_t(p[4 * t + 2]) << 8 |
               std::uint32_t(p[4 * t + 3]);
    // Each word mixes earlier ones, back to t - 16, so the first 16 must be loaded before this
    // loop runs.
    for (int t = 16; t < 80; ++t) w[t] = NEBIntUtil::rol(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
    std::uint32_t a = iState[0], b = iState[1], c = iState[2], d = iState[3], e = iState[4];
    auto step = [&](std::uint32_t f, std::uint32_t k, int t) {
        // Must be computed first: it needs e and a before the lines below shift the registers
        // along.
        const std::uint32_t temp = NEBIntUtil::rol(a, 5) + f + e + w[t] + k;
        e = d;
        d = c;
        c = NEBIntUtil::rol(b, 30);
        b = a;
        a = temp;
    };
    for (int t = 0; t < 20; ++t) step((b & c) | (~b & d), 0x5A827999u, t);
    for (int t = 20; t < 40; ++t) step(b ^ c ^ d, 0x6ED9EBA1u, t);
    // Each result bit is the value that at least two of b, c and d have.
    for (int t = 40; t < 60; ++t) step((b & c) | (b & d) | (c & d), 0x8F1BBCDCu, t);
    for (int t = 60; t < 80; ++t) step(b ^ c ^ d, 0xCA62C1D6u, t);
    // The block's result is added to the state it started from, which chains the blocks together.
    iState[0] += a;
    iState[1] += b;
    iState[2] += c;
    iState[3] += d;
    iState[4] += e;
}

void NEBSHA1::Context::update(std::span<const std::uint8_t> bytes) {
    iBlocks.feed(bytes, [this](const std::uint8_t* p) { block(p); });
}

std::array<std::uint8_t, 20> NEBSHA1::Context::finish() {
    // Taken before the padding is fed, because update() counts those bytes as well.
    const std::uint64_t bits = iBlocks.length * 8;
    std::uint8_t pad[72] = {0x80};
    const std::size_t padLength = iBlocks.padLength();
    // The highest byte goes first: a 3-byte message has 24 bits, so seven zero bytes precede 0x18.
    for (int i = 0; i < 8; ++i) pad[padLength + i] = std::uint8_t(bits >> (56 - 8 * i));
    update({pad, padLength + 8});
    std::array<std::uint8_t, 20> out;
    // Byte 5 is the second byte of word 1, so it is shifted down by 24 - 8 = 16.
    for (int i = 0; i < 20; ++i) out[i] = std::uint8_t(iState[i / 4] >> (24 - 8 * (i % 4)));
    return out;
}

std::array<std::uint8_t, 20> NEBSHA1::raw(std::span<const std::uint8_t> bytes) {
    Context context;
    context.update(bytes);
    return context.finish();
}

std::string NEBSHA1::hash(std::string_view text) {
    const auto d = raw({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    keepSHA1(d);
    return NEBMD5::hex(d);
}

std::shared_ptr<aeris::ByteArray> NEBSHA1::hashBytes(const aeris::ByteArray& bytes) { return keepSHA1(raw(bytes.bytes())); }

// Returns the stored buffer itself, or null before the first hash() or hashBytes().
std::shared_ptr<aeris::ByteArray> NEBSHA1::digest() { return sha1Latest(); }

}  // namespace neb
