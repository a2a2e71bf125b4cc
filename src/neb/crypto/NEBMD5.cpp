/*
 * Computes MD5 digests, either in pieces through Context or in one call through raw(). Context
 * passes its input through the shared block feed, which calls block() for each full 64 bytes;
 * finish() adds the padding and length and writes out the state. hash(), hashBinary() and
 * hashBytes() also store their result through keepMD5(), where digest() finds it, while raw() and
 * Context leave that shared result untouched.
 */
#include "neb/crypto/NEBMD5.h"

#include <cstring>

#include "aeris/core/ByteArray.h"
#include "neb/crypto/NEBIntUtil.h"

namespace neb {

namespace {

std::shared_ptr<aeris::ByteArray>& md5Latest() {
    static std::shared_ptr<aeris::ByteArray> digest;
    return digest;
}

constexpr std::uint32_t kT[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
// One row per round, its four shifts repeating: step 17 is in row 1 at 17 % 4 = 1, so it rotates
// by 9.
constexpr std::uint32_t kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// The stored and the returned pointer share one buffer, so a caller that writes to the result also
// changes what digest() returns. Little-endian matches the order in which finish() writes the
// state words.
std::shared_ptr<aeris::ByteArray> keepMD5(const std::array<std::uint8_t, 16>& d) {
    auto out = std::make_shared<aeris::ByteArray>(std::span<const std::uint8_t>(d));
    out->setEndian(aeris::Endian::LITTLE);
    out->setPosition(0);
    md5Latest() = out;
    return out;
}

}  // namespace

void NEBMD5::Context::block(const std::uint8_t* p) {
    std::uint32_t x[16];
    // Words are built byte by byte, lowest first, so the result does not depend on the machine's
    // byte order or on p's alignment.
    for (int j = 0; j < 16; ++j)
        x[j] = std::uint32_t(p[4 * j]) | std::uint32_t(p[4 * j + 1]) << 8 | std::uint32_t(p[4 * j + 2]) << 16 |
               std::uint32_t(p[4 * j + 3]) << 24;
    std::uint32_t a = iState[0], b = iState[1], c = iState[2], d = iState[3];
    // One loop per round: each has its function, word order and shifts.
    auto step = [&](std::uint32_t f, int i, int g, int round) {
        // The argument f was computed from b, c and d before the call, so it holds their values
        // from before this step moves them.
        const std::uint32_t rotated = NEBIntUtil::rol(a + f + x[g] + kT[i], kShift[round][i % 4]);
        a = d;
        d = c;
        c = b;
        b = b + rotated;
    };
    for (int i = 0; i < 16; ++i) step((b & c) | (~b & d), i, i, 0);
    // The word index starts at (5 * 16 + 1) % 16 = 1 and goes on with 6, 11, 0; each round visits
    // all 16 words once.
    for (int i = 16; i < 32; ++i) step((b & d) | (c & ~d), i, (5 * i + 1) % 16, 1);
    for (int i = 32; i < 48; ++i) step(b ^ c ^ d, i, (3 * i + 5) % 16, 2);
    for (int i = 48; i < 64; ++i) step(c ^ (b | ~d), i, (7 * i) % 16, 3);
    iState[0] += a;
    iState[1] += b;
    iState[2] += c;
    iState[3] += d;
}

void NEBMD5::Context::update(std::span<const std::uint8_t> bytes) {
    iBlocks.feed(bytes, [this](const std::uint8_t* p) { block(p); });
}

std::array<std::uint8_t, 16> NEBMD5::Context::finish() {
    // Must be read before the padding is fed, since update() adds to the length.
    const std::uint64_t bits = iBlocks.length * 8;
    // The padding is at most 64 bytes (56 bytes waiting: 120 - 56), so 72 leaves room for the
    // length. A 3-byte message takes 53 + 8 and fills one block.
    std::uint8_t pad[72] = {0x80};
    const std::size_t padLength = iBlocks.padLength();
    for (int i = 0; i < 8; ++i) pad[padLength + i] = std::uint8_t(bits >> (8 * i));
    // The padding goes into the state, so a context gives one digest and cannot go on with the
    // message afterwards.
    update({pad, padLength + 8});
    std::array<std::uint8_t, 16> out;
    for (int i = 0; i < 16; ++i) out[i] = std::uint8_t(iState[i / 4] >> (8 * (i % 4)));
    return out;
}

std::array<std::uint8_t, 16> NEBMD5::raw(std::span<const std::uint8_t> bytes) {
    Context context;
    context.update(bytes);
    return context.finish();
}

// Takes a digest of any length; NEBSHA1 uses it too. The high half comes first and zeros are kept:
// 0x0a becomes "0a".
std::string NEBMD5::hex(std::span<const std::uint8_t> digest) {
    std::string out;
    for (std::uint8_t b : digest) {
        out += NEBIntUtil::hexChars[b >> 4];
        out += NEBIntUtil::hexChars[b & 15];
    }
    return out;
}

std::string NEBMD5::hash(std::string_view text) {
    const auto d = raw({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    keepMD5(d);
    return hex(d);
}

std::string NEBMD5::hashBinary(const aeris::ByteArray& bytes) {
    const auto d = raw(bytes.bytes());
    keepMD5(d);
    return hex(d);
}

std::shared_ptr<aeris::ByteArray> NEBMD5::hashBytes(const aeris::ByteArray& bytes) { return keepMD5(raw(bytes.bytes())); }

std::shared_ptr<aeris::ByteArray> NEBMD5::digest() { return md5Latest(); }

}  // namespace neb
