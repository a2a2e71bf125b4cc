#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>

namespace convert::exif {

// A read past the end of the block.
struct ExifTruncated : std::runtime_error {
    ExifTruncated() : std::runtime_error("the EXIF block ends early") {}
};

// Reads within one block of bytes in the byte order set; every read is checked against
// the block's end (`limit`, at most the data's size) and raises ExifTruncated past it.
class ExifCursor {
public:
    explicit ExifCursor(std::span<const std::uint8_t> data, std::size_t position = 0)
        : iData(data), iPosition(position), iLimit(data.size()) {}

    std::size_t position() const { return iPosition; }
    std::size_t limit() const { return iLimit; }
    void setLimit(std::size_t limit) { iLimit = limit < iData.size() ? limit : iData.size(); }
    void setLittleEndian(bool little) { iLittle = little; }
    bool littleEndian() const { return iLittle; }
    // Whether `length` bytes from `offset` lie inside the block (no overflow).
    bool holds(std::uint64_t offset, std::uint64_t length) const {
        return offset <= iLimit && length <= iLimit - offset;
    }
    void seek(std::uint64_t position) {
        if (position > iLimit) throw ExifTruncated();
        iPosition = static_cast<std::size_t>(position);
    }
    std::span<const std::uint8_t> take(std::uint64_t length) {
        if (!holds(iPosition, length)) throw ExifTruncated();
        auto bytes = iData.subspan(iPosition, static_cast<std::size_t>(length));
        iPosition += static_cast<std::size_t>(length);
        return bytes;
    }
    std::uint8_t u8() { return take(1)[0]; }
    std::uint16_t u16() {
        auto b = take(2);
        return iLittle ? static_cast<std::uint16_t>(b[0] | b[1] << 8) : static_cast<std::uint16_t>(b[0] << 8 | b[1]);
    }
    std::uint32_t u32() {
        auto b = take(4);
        return iLittle ? (std::uint32_t{b[3]} << 24 | std::uint32_t{b[2]} << 16 | std::uint32_t{b[1]} << 8 | b[0])
                       : (std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3]);
    }

private:
    std::span<const std::uint8_t> iData;
    std::size_t iPosition;
    std::size_t iLimit;
    bool iLittle = false;
};

}  // namespace convert::exif
