/*
 * Turns bytes into Base64 text and back, and one object can hold both directions at once. The
 * encode calls end in the span overload, which passes groups of three bytes to encodeBlock(); text
 * grows in iOut until drain() or flush() takes it. decode() gathers four characters at a time in
 * iDecodeWork and appends the bytes to iData for the decoder calls to hand out. flush() and a
 * successful decoderToByteArray() reset both directions.
 */
#include "neb/crypto/NEBBase64.h"

#include <array>

#include "aeris/core/ByteArray.h"
#include "aeris/core/Errors.h"

namespace neb {

char NEBBase64::newLine = '\n';

namespace {

// Alphabet values run from 0 to 63, so 64 is free to mark bytes outside the alphabet.
std::array<std::uint8_t, 256> makeInverse() {
    std::array<std::uint8_t, 256> table;
    table.fill(64);
    for (std::uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(NEBBase64::ALPHABET_CHAR_CODES[i])] = i;
    return table;
}

}  // namespace

const std::uint8_t* NEBBase64::inverse() {
    static const std::array<std::uint8_t, 256> table = makeInverse();
    return table.data();
}

void NEBBase64::encodeBlock() {
    // The bytes 77, 97 with iCount 2 give the values 19, 22 and 4 and then one pad: "TWE=".
    const std::uint8_t w0 = iWork[0], w1 = iWork[1], w2 = iWork[2];
    iOut += ALPHABET_CHAR_CODES[w0 >> 2];
    iOut += ALPHABET_CHAR_CODES[((w0 & 3) << 4) | (w1 >> 4)];
    iOut += iCount >= 2 ? ALPHABET_CHAR_CODES[((w1 & 15) << 2) | (w2 >> 6)] : ESCAPE_CHAR_CODE;
    iOut += iCount >= 3 ? ALPHABET_CHAR_CODES[w2 & 63] : ESCAPE_CHAR_CODE;
    // Each group adds 4 and 76 is a multiple of 4, so the equality is met exactly, after 19
    // groups.
    if (insertNewLines && (iLine += 4) == 76) {
        iOut += newLine;
        iLine = 0;
    }
}

void NEBBase64::encodeBytes(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return;
    iOut.reserve(iOut.size() + bytes.size() / 3 * 4 + bytes.size() / 57 + 8);
    for (std::size_t p = 0; p < bytes.size(); ++p) {
        iWork[iCount++] = bytes[p];
        if (iCount == 3 || p + 1 == bytes.size()) {
            encodeBlock();
            iCount = 0;
            // A short last group still reads the unused bytes for its low bits; leftovers from the
            // group before would change its last character.
            iWork[0] = iWork[1] = iWork[2] = 0;
        }
    }
}

void NEBBase64::encode(std::string_view text, std::size_t offset, std::size_t length) {
    if (offset >= text.size()) return;
    // Comparing with the remainder avoids the overflow that offset + length could have; the check
    // above keeps the subtraction from wrapping.
    if (length == 0 || length > text.size() - offset) length = text.size() - offset;
    encodeBytes({reinterpret_cast<const std::uint8_t*>(text.data()) + offset, length});
}

void NEBBase64::encodeBytes(const aeris::ByteArray& bytes, std::size_t offset, std::size_t length) {
    const auto all = bytes.bytes();
    if (offset >= all.size()) return;
    if (length == 0 || length > all.size() - offset) length = all.size() - offset;
    encodeBytes(all.subspan(offset, length));
}

// iLine is kept, so line lengths carry on across drains.
std::string NEBBase64::drain() { return std::exchange(iOut, std::string()); }

std::string NEBBase64::flush() {
    if (iCount > 0) encodeBlock();
    std::string out = drain();
    reset();
    return out;
}

void NEBBase64::reset() {
    iOut.clear();
    iCount = 0;
    iLine = 0;
    iWork[0] = iWork[1] = iWork[2] = 0;
    iData.clear();
    iDecodeCount = 0;
    iDecodeStopped = false;
    iFilled = 0;
}

void NEBBase64::decode(std::string_view encoded) {
    const std::uint8_t* table = inverse();
    for (unsigned char c : encoded) {
        if (iDecodeStopped) return;
        int value;
        if (c == ESCAPE_CHAR_CODE) value = -1;
        else if (table[c] != 64) value = table[c];
        else continue;
        // An unfinished group waits here for the next decode() call.
        iDecodeWork[iDecodeCount++] = value;
        if (iDecodeCount < 4) continue;
        iDecodeCount = 0;
        const int* w = iDecodeWork;
        // A pad may only stand for the last one or two characters of a group.
        if (w[0] < 0 || w[1] < 0 || (w[2] < 0 && w[3] >= 0))
            throw aeris::ArgumentError("A Base64 pad character stands where data must be");
        iData += static_cast<char>((w[0] << 2) | (w[1] >> 4));
        ++iFilled;
        if (w[2] < 0) {
            iDecodeStopped = true;
            return;
        }
        iData += static_cast<char>(((w[1] & 15) << 4) | (w[2] >> 2));
        ++iFilled;
        if (w[3] < 0) {
            iDecodeStopped = true;
            return;
        }
        iData += static_cast<char>(((w[2] & 3) << 6) | w[3]);
        ++iFilled;
    }
}

std::shared_ptr<aeris::ByteArray> NEBBase64::decoderFlush() {
    if (iDecodeCount > 0) throw aeris::ArgumentError("The Base64 text ends inside a group of four characters");
    return decoderDrain();
}

std::shared_ptr<aeris::ByteArray> NEBBase64::decoderDrain() {
    // iData keeps everything since the last reset; iFilled counts the bytes not yet handed out.
    // With 10 bytes held and 4 new, the substring starts at 6.
    auto out = std::make_shared<aeris::ByteArray>(std::string_view(iData).substr(iData.size() - iFilled));
    out->setPosition(0);
    iFilled = 0;
    return out;
}

std::shared_ptr<aeris::ByteArray> NEBBase64::decoderToByteArray() {
    // If this throws, reset() is not reached and the decoded bytes stay held.
    auto out = decoderFlush();
    reset();
    return out;
}

}  // namespace neb
