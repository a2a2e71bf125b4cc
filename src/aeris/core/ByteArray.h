#pragma once

#include "aeris/core/CompressionAlgorithm.h"
#include "aeris/core/Endian.h"
#include "aeris/core/IDataInput.h"
#include "aeris/core/IDataOutput.h"
#include "aeris/core/Object.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace aeris {

class Value;

// The runtime's growable byte buffer with a read/write position and a byte order.
//
// - Every read either takes all the bytes it needs or raises EOFError (#2030) and leaves
//   the position where it was; no read or write reaches outside the buffer.
// - The position may lie beyond the length: reads there fail, a write first fills the
//   gap with zeros. Growing the length fills zeros; shrinking it pulls the position back.
// - Texts are UTF-8 std::strings. Decoding stops at a NUL byte, skips a leading UTF-8
//   byte-order mark and turns a byte that starts no well-formed sequence into the
//   character of the same value, so the result is always well-formed UTF-8.
// - compress/uncompress replace the whole content, whatever the position. A failed
//   uncompress (damaged data, or output beyond the limit) raises IOError (#2058) and
//   leaves the array as it was.
// - Native code reaches the bytes through data()/length(); while it holds a Lock the
//   buffer neither moves nor changes its length (such calls raise IllegalOperationError).
//
// Used from one thread at a time.
class ByteArray final : public Object, public IDataInput, public IDataOutput {
public:
    // The runtime's lengths and positions are 32-bit.
    static constexpr std::size_t kMaxLength = 0xFFFFFFFFu;
    static constexpr std::size_t kDefaultInflateLimit = std::size_t{1} << 30;

    class Lock;

    ByteArray() = default;
    explicit ByteArray(std::span<const std::uint8_t> bytes);
    explicit ByteArray(std::string_view bytes);
    ~ByteArray() override;

    std::string className() const override { return "ByteArray"; }
    // The content as text: UTF-16 when it starts with a UTF-16 byte-order mark, else UTF-8.
    std::string toString() const override;

    // A new array with the same bytes, position and byte order.
    std::shared_ptr<ByteArray> clone() const;

    // One value in the runtime's object format (Amf3.h) at the position; an error leaves
    // the position where it was. Every call has reference tables of its own.
    Value readObject();
    void writeObject(const Value& value);

    // --- size and position -----------------------------------------------------------
    std::size_t length() const noexcept { return length_; }
    void setLength(std::size_t length);
    std::size_t position() const noexcept { return position_; }
    void setPosition(std::size_t position) noexcept { position_ = position; }
    std::size_t bytesAvailable() const noexcept override { return position_ < length_ ? length_ - position_ : 0; }
    // Empties the array and releases its memory.
    void clear();
    // Makes room for capacity bytes without changing the length.
    void reserve(std::size_t capacity);
    // Replaces the content with `length` bytes that fill(std::span<std::uint8_t>) writes
    // straight into the array, not zeroed first (bytes read from elsewhere); the position is
    // 0. When fill returns false or throws, the array is left empty.
    template <class Fill>
    bool fillWith(std::size_t length, Fill&& fill) {
        const std::span<std::uint8_t> room = unfilled(length);
        bool filled = false;
        try {
            filled = fill(room);
        } catch (...) {
            clear();
            throw;
        }
        if (!filled) clear();
        return filled;
    }

    Endian endian() const noexcept override { return endian_; }
    void setEndian(Endian endian) noexcept override {
        endian_ = endian;
        swap_ = (endian == Endian::BIG) == (std::endian::native == std::endian::little);
    }
    // "bigEndian" or "littleEndian"; other text is an ArgumentError (#2008).
    void setEndian(std::string_view name) { setEndian(endianFromName(name)); }

    // --- direct access -----------------------------------------------------------------
    std::uint8_t* data() noexcept { return data_; }
    const std::uint8_t* data() const noexcept { return data_; }
    std::size_t size() const noexcept { return length_; }
    std::span<const std::uint8_t> bytes() const noexcept { return {data_, length_}; }
    // The byte at index; 0 past the end, as the runtime's undefined reads as a number.
    std::uint8_t operator[](std::size_t index) const noexcept { return index < length_ ? data_[index] : 0; }
    // The byte at index; past the end a RangeError (#2006).
    std::uint8_t at(std::size_t index) const;
    // Stores value at index, growing the array (zero-filled) when index is past the end.
    void set(std::size_t index, std::uint8_t value);

    void lock() noexcept;
    void unlock() noexcept;
    bool locked() const noexcept { return lockCount_ > 0; }

    // --- reads -------------------------------------------------------------------------
    bool readBoolean() override { return *take(1) != 0; }
    std::int32_t readByte() override { return static_cast<std::int8_t>(*take(1)); }
    std::uint32_t readUnsignedByte() override { return *take(1); }
    std::int32_t readShort() override { return static_cast<std::int16_t>(load<std::uint16_t>()); }
    std::uint32_t readUnsignedShort() override { return load<std::uint16_t>(); }
    std::int32_t readInt() override { return static_cast<std::int32_t>(load<std::uint32_t>()); }
    std::uint32_t readUnsignedInt() override { return load<std::uint32_t>(); }
    float readFloat() override { return std::bit_cast<float>(load<std::uint32_t>()); }
    double readDouble() override { return std::bit_cast<double>(load<std::uint64_t>()); }
    void readBytes(ByteArray& bytes, std::size_t offset = 0, std::size_t length = 0) override;
    // Fills out exactly from the position.
    void readBytes(std::span<std::uint8_t> out) {
        if (!out.empty()) std::memcpy(out.data(), take(out.size()), out.size());
    }
    std::string readUTF() override;
    std::string readUTFBytes(std::size_t length) override;
    // Charsets: "utf-8", "us-ascii", "iso-8859-1" (any case); others read as UTF-8, the
    // system's own charset.
    std::string readMultiByte(std::size_t length, std::string_view charSet) override;

    // --- writes ------------------------------------------------------------------------
    void writeBoolean(bool value) override { *put(1) = value ? 1 : 0; }
    void writeByte(std::int32_t value) override { *put(1) = static_cast<std::uint8_t>(value); }
    void writeShort(std::int32_t value) override { store(static_cast<std::uint16_t>(value)); }
    void writeInt(std::int32_t value) override { store(static_cast<std::uint32_t>(value)); }
    void writeUnsignedInt(std::uint32_t value) override { store(value); }
    void writeFloat(double value) override { store(std::bit_cast<std::uint32_t>(toFloat(value))); }
    void writeDouble(double value) override { store(std::bit_cast<std::uint64_t>(value)); }
    void writeBytes(const ByteArray& bytes, std::size_t offset = 0, std::size_t length = 0) override;
    void writeBytes(std::span<const std::uint8_t> bytes) {
        if (!bytes.empty()) std::memcpy(put(bytes.size()), bytes.data(), bytes.size());
    }
    void writeUTF(std::string_view value) override;
    void writeUTFBytes(std::string_view value) override;
    // Charsets as readMultiByte; characters a charset cannot hold are written as "?".
    void writeMultiByte(std::string_view value, std::string_view charSet) override;

    // --- compression -------------------------------------------------------------------
    // Compresses the whole content in place; the position ends at the end.
    void compress(CompressionAlgorithm algorithm = CompressionAlgorithm::ZLIB);
    void compress(std::string_view algorithm) { compress(compressionAlgorithmFromName(algorithm)); }
    // Decompresses the whole content in place; the position ends at 0. Output beyond
    // outputLimit bytes (default: defaultInflateLimit()) is an error, not a truncation.
    void uncompress(CompressionAlgorithm algorithm = CompressionAlgorithm::ZLIB);
    void uncompress(CompressionAlgorithm algorithm, std::size_t outputLimit);
    void uncompress(std::string_view algorithm) { uncompress(compressionAlgorithmFromName(algorithm)); }
    void deflate() { compress(CompressionAlgorithm::DEFLATE); }
    void inflate() { uncompress(CompressionAlgorithm::DEFLATE); }

    // The output limit of uncompress and inflate without an explicit one; shared by all
    // arrays, 1 GiB at start.
    static std::size_t defaultInflateLimit() noexcept;
    static void setDefaultInflateLimit(std::size_t limit) noexcept;

private:
    // The next n readable bytes, consumed; EOFError (position kept) when there are fewer.
    const std::uint8_t* take(std::size_t n) {
        if (n > bytesAvailable()) [[unlikely]]
            throwEndOfFile();
        const std::uint8_t* p = data_ + position_;
        position_ += n;
        return p;
    }
    // Room for n bytes at the position, which moves past them; the length grows to cover.
    std::uint8_t* put(std::size_t n) {
        std::size_t pos = position_;
        if (pos > length_ || n > writeLimit_ - pos) [[unlikely]]
            return putSlow(n);
        position_ = pos + n;
        if (position_ > length_) length_ = position_;
        return data_ + pos;
    }
    template <class T>
    T load() {
        T value;
        std::memcpy(&value, take(sizeof value), sizeof value);
        return swap_ ? byteSwap(value) : value;
    }
    template <class T>
    void store(T value) {
        if (swap_) value = byteSwap(value);
        std::memcpy(put(sizeof value), &value, sizeof value);
    }
    static std::uint16_t byteSwap(std::uint16_t v) { return __builtin_bswap16(v); }
    static std::uint32_t byteSwap(std::uint32_t v) { return __builtin_bswap32(v); }
    static std::uint64_t byteSwap(std::uint64_t v) { return __builtin_bswap64(v); }
    static float toFloat(double value) noexcept;

    std::uint8_t* putSlow(std::size_t n);
    std::uint8_t* region(std::size_t offset, std::size_t n);
    std::uint8_t* extend(std::size_t offset, std::size_t n);
    // The array emptied, then `length` bytes long with bytes still to be written.
    std::span<std::uint8_t> unfilled(std::size_t length);
    std::size_t grownCapacity(std::size_t needed) const noexcept;
    void setCapacity(std::size_t capacity);
    void adopt(std::uint8_t* buffer, std::size_t length, std::size_t capacity) noexcept;
    void requireUnlocked() const;
    [[noreturn]] static void throwEndOfFile();

    std::uint8_t* data_ = nullptr;
    std::size_t length_ = 0;
    std::size_t capacity_ = 0;
    // What put() may fill without the slow path: the capacity, or only the length while
    // the array is locked, so that no locked array grows or moves.
    std::size_t writeLimit_ = 0;
    std::size_t position_ = 0;
    int lockCount_ = 0;
    Endian endian_ = Endian::BIG;
    bool swap_ = std::endian::native == std::endian::little;
};

// Pins an array's bytes for native code: while a Lock lives, data() stays valid and the
// length does not change. Keeps the array alive.
class ByteArray::Lock {
public:
    explicit Lock(std::shared_ptr<ByteArray> bytes) : bytes_(std::move(bytes)) { bytes_->lock(); }
    ~Lock() { bytes_->unlock(); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

    std::uint8_t* data() const noexcept { return bytes_->data(); }
    std::size_t size() const noexcept { return bytes_->length(); }
    ByteArray& array() const noexcept { return *bytes_; }

private:
    std::shared_ptr<ByteArray> bytes_;
};

using ByteArrayPtr = std::shared_ptr<ByteArray>;

}  // namespace aeris
