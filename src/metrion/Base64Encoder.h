#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace metrion {

// Incremental Base64 (RFC 4648, standard alphabet) with a line feed after every 76 output
// characters. Input split over several encode calls is encoded as if it came in one: a
// partial group waits for the next call and is padded only by flush().
class Base64Encoder {
public:
    static constexpr std::size_t LINE_LENGTH = 76;

    // A length of 0 means up to the end; the range is cut at the end of `data`.
    void encode(std::string_view data, std::size_t offset = 0, std::size_t length = 0);
    void encodeUTFBytes(std::string_view text) { encode(text); }
    void encodeBytes(std::span<const std::uint8_t> data, std::size_t offset = 0, std::size_t length = 0);
    // What is complete so far (a waiting partial group stays).
    std::string drain();
    // Everything, the last group padded; the encoder starts afresh.
    std::string flush();
    void reset();
    std::string toString() { return flush(); }

    bool insertNewLines = true;

private:
    void put(std::uint8_t byte);
    void encodeBlock();

    std::string iOut;
    std::uint8_t iWork[3] = {0, 0, 0};
    std::size_t iCount = 0;
    std::size_t iLine = 0;
};

}  // namespace metrion
