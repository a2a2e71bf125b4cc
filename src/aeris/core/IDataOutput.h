#pragma once

#include "aeris/core/Endian.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace aeris {

class ByteArray;

// A sink of binary data: byte arrays, file streams and sockets. Texts are UTF-8.
class IDataOutput {
public:
    virtual ~IDataOutput() = default;

    virtual Endian endian() const = 0;
    virtual void setEndian(Endian endian) = 0;

    virtual void writeBoolean(bool value) = 0;
    // Writes the low 8 bits.
    virtual void writeByte(std::int32_t value) = 0;
    // Writes the low 16 bits.
    virtual void writeShort(std::int32_t value) = 0;
    virtual void writeInt(std::int32_t value) = 0;
    virtual void writeUnsignedInt(std::uint32_t value) = 0;
    virtual void writeFloat(double value) = 0;
    virtual void writeDouble(double value) = 0;
    // Writes length bytes of bytes from offset (0: everything from offset on); a range
    // outside bytes is a RangeError (#2006).
    virtual void writeBytes(const ByteArray& bytes, std::size_t offset = 0, std::size_t length = 0) = 0;
    // A 16-bit byte count, then the UTF-8 bytes; more than 65535 bytes is a RangeError.
    virtual void writeUTF(std::string_view value) = 0;
    virtual void writeUTFBytes(std::string_view value) = 0;
    virtual void writeMultiByte(std::string_view value, std::string_view charSet) = 0;
};

}  // namespace aeris
