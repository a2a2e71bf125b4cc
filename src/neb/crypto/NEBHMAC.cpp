/*
 * Computes a keyed digest in two passes: the key block mixed with one constant is hashed with the
 * message, then the key block mixed with another is hashed with that result. It runs on the digest
 * contexts directly, so the latest digests kept by NEBMD5 and NEBSHA1 do not change.
 */
#include "neb/crypto/NEBHMAC.h"

#include <vector>

#include "aeris/core/ByteArray.h"
#include "neb/crypto/NEBMD5.h"
#include "neb/crypto/NEBSHA1.h"

namespace neb {

namespace {

constexpr std::size_t kBlock = 64;

// Digests a followed by b as one message without joining them in memory; an empty b adds nothing.
std::vector<std::uint8_t> digestOf(NEBHMAC::Algorithm algorithm, std::span<const std::uint8_t> a,
                                   std::span<const std::uint8_t> b = {}) {
    if (algorithm == NEBHMAC::Algorithm::MD5) {
        NEBMD5::Context c;
        c.update(a);
        c.update(b);
        const auto d = c.finish();
        return {d.begin(), d.end()};
    }
    NEBSHA1::Context c;
    c.update(a);
    c.update(b);
    const auto d = c.finish();
    return {d.begin(), d.end()};
}

}  // namespace

std::shared_ptr<aeris::ByteArray> NEBHMAC::hash(std::string_view key, std::string_view message, Algorithm algorithm) {
    return hashBytes(aeris::ByteArray(key), aeris::ByteArray(message), algorithm);
}

std::shared_ptr<aeris::ByteArray> NEBHMAC::hashBytes(const aeris::ByteArray& key, const aeris::ByteArray& message,
                                                     Algorithm algorithm) {
    std::vector<std::uint8_t> k(key.bytes().begin(), key.bytes().end());
    if (k.size() > kBlock) k = digestOf(algorithm, k);
    // Short keys and digested long ones are both filled with zeros to one block. A key of exactly
    // 64 bytes is used as it is.
    k.resize(kBlock, 0);
    std::vector<std::uint8_t> pad(kBlock);
    for (std::size_t j = 0; j < kBlock; ++j) pad[j] = k[j] ^ 0x36;
    const auto inner = digestOf(algorithm, pad, message.bytes());
    // Built again from k, not from the inner pad: a key byte 0x0b gives 0x3d above and 0x57 here.
    for (std::size_t j = 0; j < kBlock; ++j) pad[j] = k[j] ^ 0x5c;
    const auto outer = digestOf(algorithm, pad, inner);
    auto result = std::make_shared<aeris::ByteArray>(std::span<const std::uint8_t>(outer));
    result->setPosition(0);
    return result;
}

}  // namespace neb
