/*
 * Turns bytes into Base64 text three at a time: the encode calls feed put, a full group goes
 * through encodeBlock into the pending output, and drain or flush hands that output over.
 */
#include "metrion/Base64Encoder.h"

#include <algorithm>
#include <utility>

namespace metrion {

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

void Base64Encoder::encode(std::string_view data, std::size_t offset, std::size_t length) {
    encodeBytes({reinterpret_cast<const std::uint8_t*>(data.data()), data.size()}, offset, length);
}

void Base64Encoder::encodeBytes(std::span<const std::uint8_t> data, std::size_t offset, std::size_t length) {
    // A length of 0 therefore cannot ask for an empty range; an offset past the end encodes
    // nothing.
    if (length == 0) length = data.size();
    const std::size_t end = std::min(data.size(), offset + length);
    for (std::size_t i = offset; i < end; ++i) put(data[i]);
}

void Base64Encoder::put(std::uint8_t byte) {
    iWork[iCount++] = byte;
    if (iCount == 3) {
        encodeBlock();
        iCount = 0;
        // The unused bytes must be zero when flush encodes a partial group: the single byte 0x4D
        // gives "TQ==".
        iWork[0] = iWork[1] = iWork[2] = 0;
    }
}

void Base64Encoder::encodeBlock() {
    const std::uint8_t w0 = iWork[0], w1 = iWork[1], w2 = iWork[2];
    iOut += kAlphabet[w0 >> 2];
    iOut += kAlphabet[((w0 & 3) << 4) | (w1 >> 4)];
    iOut += iCount > 1 ? kAlphabet[((w1 & 15) << 2) | (w2 >> 6)] : '=';
    iOut += iCount > 2 ? kAlphabet[w2 & 63] : '=';
    if (!insertNewLines) return;
    iLine += 4;
    // The count grows by 4 and 76 is a multiple of 4, so equality is met exactly, after 57 input
    // bytes.
    if (iLine == LINE_LENGTH) {
        iOut += '\n';
        iLine = 0;
    }
}

std::string Base64Encoder::drain() { return std::exchange(iOut, std::string()); }

std::string Base64Encoder::flush() {
    if (iCount > 0) encodeBlock();
    std::string result = drain();
    reset();
    return result;
}

void Base64Encoder::reset() {
    iOut.clear();
    iCount = iLine = 0;
    iWork[0] = iWork[1] = iWork[2] = 0;
}

}  // namespace metrion
