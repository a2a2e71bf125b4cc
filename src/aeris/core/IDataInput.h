#pragma once

#include "aeris/core/Endian.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace aeris {

class ByteArray;

// A source of binary data read front to back: byte arrays, file streams, URL streams and
// sockets. Reading past the available data raises EOFError (#2030). Texts are UTF-8.
class IDataInput {
public:
    virtual ~IDataInput() = default;

    virtual std::size_t bytesAvailable() const = 0;
    virtual Endian endian() const = 0;
    virtual void setEndian(Endian endian) = 0;

    virtual bool readBoolean() = 0;
    virtual std::int32_t readByte() = 0;
    virtual std::uint32_t readUnsignedByte() = 0;
    virtual std::int32_t readShort() = 0;
    virtual std::uint32_t readUnsignedShort() = 0;
    virtual std::int32_t readInt() = 0;
    virtual std::uint32_t readUnsignedInt() = 0;
    virtual float readFloat() = 0;
    virtual double readDouble() = 0;
    // Reads length bytes (0: all that are available) into bytes starting at offset; bytes
    // grows as needed and its position does not move.
    virtual void readBytes(ByteArray& bytes, std::size_t offset = 0, std::size_t length = 0) = 0;
    // A 16-bit byte count, then that many bytes of UTF-8.
    virtual std::string readUTF() = 0;
    virtual std::string readUTFBytes(std::size_t length) = 0;
    virtual std::string readMultiByte(std::size_t length, std::string_view charSet) = 0;
};

}  // namespace aeris
