#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace aeris {
class ByteArray;
class IDataInput;
class Object;
}  // namespace aeris

namespace convert {

// Reads a chunked project file from a data input (a ByteArray, a FileStream) without
// letting a read error out: each failed read records the error and returns its empty
// value, so a reader runs a group of reads and asks checkError() once. A read longer
// than what the input holds fails before anything is allocated.
class QKDataStream {
public:
    void initFromData(const std::shared_ptr<aeris::Object>& input);
    // True while no error has been recorded.
    bool checkError() const { return !iError; }
    const std::optional<std::string>& error() const { return iError; }
    // Byte arrays and file streams only; other inputs stay where they are.
    void movePointer(std::uint64_t position);
    void movePointerBy(std::uint64_t count);
    // Moves on by `count` bytes when they are there; otherwise records the error.
    void skipBytes(std::uint64_t count);
    std::string readFourByte() { return readUTFBytes(4); }
    std::string readUTFBytes(std::uint32_t length);
    std::uint32_t readLong();
    void readBytes(aeris::ByteArray& bytes, std::uint32_t length, std::uint32_t offset = 0);
    aeris::ByteArray& compressByteArray(aeris::ByteArray& bytes);
    aeris::ByteArray& uncompressByteArray(aeris::ByteArray& bytes);
    // A file stream is closed, a byte array emptied.
    void close();
    std::size_t bytesAvailable() const;

private:
    bool fits(std::uint64_t length);
    std::shared_ptr<aeris::Object> iObject;
    aeris::IDataInput* iDataInput = nullptr;
    std::optional<std::string> iError;
};

}  // namespace convert
