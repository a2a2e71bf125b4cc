#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace aeris {
class ByteArray;
}

namespace neb {

// Streaming Base64 (RFC 4648 alphabet, "=" padding). The encoder collects output until
// drain()/flush(); every encode call pads its own last one or two bytes, so a stream split
// over calls encodes as one only when each call but the last covers a multiple of 3 bytes.
// The decoder skips characters outside the alphabet and stops after the first padded group.
class NEBBase64 {
public:
    static constexpr const char* CHARSET_UTF_8 = "UTF-8";
    static constexpr std::uint32_t MAX_BUFFER_SIZE = 32767;
    static constexpr char ESCAPE_CHAR_CODE = '=';
    static constexpr char ALPHABET_CHAR_CODES[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // The line end after every 76 output characters while insertNewLines is set.
    static char newLine;

    NEBBase64() = default;
    virtual ~NEBBase64() = default;

    bool insertNewLines = true;

    std::string drain();
    // The UTF-8 bytes of text from offset, length bytes (0: to the end).
    void encode(std::string_view text, std::size_t offset = 0, std::size_t length = 0);
    void encodeUTFBytes(std::string_view text) { encode(text); }
    void encodeBytes(const aeris::ByteArray& bytes, std::size_t offset = 0, std::size_t length = 0);
    void encodeBytes(std::span<const std::uint8_t> bytes);
    void decode(std::string_view encoded);
    // The bytes decoded so far; an ArgumentError when the text ended inside a group of
    // four (what was decoded is not handed out as if it were whole).
    std::shared_ptr<aeris::ByteArray> decoderFlush();
    std::shared_ptr<aeris::ByteArray> decoderDrain();
    std::shared_ptr<aeris::ByteArray> decoderToByteArray();
    std::string flush();
    void reset();
    std::string toString() { return flush(); }

    // The decoder's table: the value of each byte, 64 for those outside the alphabet.
    static const std::uint8_t* inverse();

private:
    void encodeBlock();

    std::string iOut;
    std::uint32_t iCount = 0;
    std::uint32_t iLine = 0;
    std::uint8_t iWork[3] = {};
    int iDecodeCount = 0;
    int iDecodeWork[4] = {};
    bool iDecodeStopped = false;
    std::string iData;
    std::size_t iFilled = 0;
};

}  // namespace neb
