/*
 * Holds a growable byte buffer with a read and write position, plus its text decoding and zlib
 * compression. Storage comes from malloc and realloc. Writes that pass the end go through extend,
 * which grows the buffer, zeroes any gap and moves length_. While lockCount_ is above zero,
 * operations that would change the length throw, and writeLimit_ drops from capacity_ to length_.
 * Compression and decompression build their result in a separate Buffer and hand it to adopt as
 * the last throwing step is over, so an error leaves the old contents in place.
 */
#include "aeris/core/ByteArray.h"

#include "aeris/core/Utf8.h"

#include "aeris/core/Errors.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <limits>

namespace aeris {

namespace {

// Shared by all threads. Relaxed order is enough because the number stands alone and no other data
// is published with it.
std::atomic<std::size_t> gDefaultInflateLimit{ByteArray::kDefaultInflateLimit};

// Also raised for a size above kMaxLength, before an allocation is tried.
[[noreturn]] void throwOutOfMemory() {
    throw MemoryError("Error #1000: Not enough memory for the size asked for.", errorIds::OUT_OF_MEMORY);
}

[[noreturn]] void throwIndexOutOfBounds() {
    throw RangeError("Error #2006: Index out of range.", errorIds::OUT_OF_BOUNDS);
}

[[noreturn]] void throwDecompressionError() {
    throw IOError("Error #2058: The compressed data is damaged.", errorIds::DECOMPRESSION_FAILED);
}

struct FreeDeleter {
    // Must be free and not delete, since blocks come from malloc or realloc and pass to ByteArray,
    // whose destructor calls free.
    void operator()(std::uint8_t* p) const noexcept { std::free(p); }
};
using Buffer = std::unique_ptr<std::uint8_t, FreeDeleter>;

// realloc that keeps the old block on failure, which then still belongs to buffer.
void resizeBuffer(Buffer& buffer, std::size_t size) {
    // The size must not be 0: realloc may then free the block and return null, which the next line
    // would take for a failure while buffer still holds the old pointer.
    void* p = std::realloc(buffer.get(), size);
    if (p == nullptr) throwOutOfMemory();
    (void)buffer.release();
    // The old pointer had to be released first: realloc has already dealt with that block, and
    // reset would free it a second time.
    buffer.reset(static_cast<std::uint8_t*>(p));
}

// ---- text ------------------------------------------------------------------------------

enum class Charset { UTF8, ASCII, LATIN1 };

// Lowers ASCII letters of a alone, so b must already be in lower case: "Latin1" matches "latin1",
// but swapping the arguments would give false.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// An unknown name is no error: it falls through to UTF-8, just as "utf-8" itself does.
Charset charsetFromName(std::string_view name) {
    for (std::string_view n : {"us-ascii", "ascii"})
        if (equalsIgnoringCase(name, n)) return Charset::ASCII;
    for (std::string_view n : {"iso-8859-1", "latin1"})
        if (equalsIgnoringCase(name, n)) return Charset::LATIN1;
    return Charset::UTF8;
}

bool isContinuation(std::uint8_t b) { return (b & 0xC0) == 0x80; }
bool isSurrogate(char32_t cp) { return cp >= 0xD800 && cp <= 0xDFFF; }

// Length (1 to 4) and code point of the well-formed UTF-8 sequence at p; 0 when the bytes
// there form none. Encoded surrogates pass, so that callers can pair them up.
std::size_t utf8Sequence(const std::uint8_t* p, std::size_t n, char32_t& cp) {
    // Reads p[0] without looking at n, so callers must pass at least one byte.
    const std::uint8_t b = p[0];
    if (b < 0x80) {
        cp = b;
        return 1;
    }
    // 0x80 to 0xBF are continuation bytes without a lead; 0xC0 and 0xC1 could only start overlong
    // forms of ASCII.
    if (b < 0xC2) return 0;
    if (b < 0xE0) {
        if (n < 2 || !isContinuation(p[1])) return 0;
        // Five bits from the lead and six from the next byte: C3 A9 gives (3 << 6) | 0x29 = 0xE9.
        cp = (char32_t(b & 0x1F) << 6) | (p[1] & 0x3F);
        return 2;
    }
    if (b < 0xF0) {
        if (n < 3 || !isContinuation(p[1]) || !isContinuation(p[2])) return 0;
        cp = (char32_t(b & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
        // Refuses overlong forms: E0 80 80 has the right shape but yields 0, which belongs in one
        // byte.
        return cp < 0x800 ? 0 : 3;
    }
    if (b < 0xF5) {
        if (n < 4 || !isContinuation(p[1]) || !isContinuation(p[2]) || !isContinuation(p[3])) return 0;
        cp = (char32_t(b & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) | (char32_t(p[2] & 0x3F) << 6) | (p[3] & 0x3F);
        // The lower bound refuses overlong forms and the upper one values past Unicode's end, such
        // as F4 90 80 80, which yields 0x110000.
        return (cp < 0x10000 || cp > 0x10FFFF) ? 0 : 4;
    }
    return 0;
}

// UTF-8 up to the first NUL. Well-formed runs are copied as they are; a surrogate pair
// spelled as two 3-byte sequences becomes its character, a lone surrogate U+FFFD, and any
// other stray byte the character of its value.
std::string decodeUtf8(const std::uint8_t* p, std::size_t n) {
    std::string out;
    out.reserve(n);
    // run marks the first byte not yet copied. Good sequences just move i on, and the bytes from
    // run to i are appended in one go when something needs replacing or the loop ends.
    std::size_t i = 0, run = 0;
    while (i < n) {
        const std::uint8_t b = p[i];
        if (b == 0) break;
        if (b < 0x80) {
            ++i;
            continue;
        }
        char32_t cp = 0;
        const std::size_t len = utf8Sequence(p + i, n - i, cp);
        if (len != 0 && !isSurrogate(cp)) {
            i += len;
            continue;
        }
        out.append(reinterpret_cast<const char*>(p + run), i - run);
        if (len == 0) {
            // The byte's value is used as a code point, so a lone E9 comes out as U+00E9. Only
            // this byte is skipped, and decoding resumes at the next one.
            utf8::append(out, b);
            i += 1;
        } else {
            char32_t low = 0;
            // n - i > 3 leaves at least one byte for the second call, which needs it. cp <= 0xDBFF
            // admits high surrogates only; a low one that comes first counts as lone.
            if (cp <= 0xDBFF && n - i > 3 && utf8Sequence(p + i + 3, n - i - 3, low) == 3 && low >= 0xDC00 &&
                low <= 0xDFFF) {
                // ED A0 BD ED B8 80 gives D83D and DE00, so 0x10000 + (0x3D << 10) + 0x200 =
                // U+1F600.
                utf8::append(out, 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00));
                i += 6;
            } else {
                utf8::append(out, utf8::REPLACEMENT);
                i += 3;
            }
        }
        run = i;
    }
    out.append(reinterpret_cast<const char*>(p + run), i - run);
    return out;
}

// Stops at the first NUL. From 0x80 up, a Latin-1 byte is its own code point, while in ASCII it
// has no meaning and becomes U+FFFD.
std::string decodeSingleByte(const std::uint8_t* p, std::size_t n, Charset charset) {
    std::string out;
    out.reserve(n);
    for (std::size_t i = 0; i < n && p[i] != 0; ++i) {
        if (p[i] < 0x80) {
            out += static_cast<char>(p[i]);
        } else {
            utf8::append(out, charset == Charset::LATIN1 ? char32_t(p[i]) : utf8::REPLACEMENT);
        }
    }
    return out;
}

// UTF-16 up to the first 0 unit; an odd last byte is dropped.
std::string decodeUtf16(const std::uint8_t* p, std::size_t n, bool bigEndian) {
    auto unit = [&](std::size_t i) -> char32_t {
        return bigEndian ? char32_t(p[i] << 8 | p[i + 1]) : char32_t(p[i + 1] << 8 | p[i]);
    };
    std::string out;
    out.reserve(n);
    // i + 1 < n makes sure both bytes of the unit exist, which is what drops an odd last byte.
    for (std::size_t i = 0; i + 1 < n; i += 2) {
        char32_t cp = unit(i);
        if (cp == 0) break;
        if (isSurrogate(cp)) {
            // i + 3 < n requires the whole second unit before it is read. A surrogate that fails
            // this test, in either order, becomes one U+FFFD and the following unit is decoded by
            // itself.
            if (cp <= 0xDBFF && i + 3 < n && unit(i + 2) >= 0xDC00 && unit(i + 2) <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
                // Skips the low half; the loop's own step then passes the high half.
                i += 2;
            } else {
                cp = utf8::REPLACEMENT;
            }
        }
        utf8::append(out, cp);
    }
    return out;
}

std::string decodeText(const std::uint8_t* p, std::size_t n, Charset charset) {
    if (charset != Charset::UTF8) return decodeSingleByte(p, n, charset);
    // Drops a leading UTF-8 byte order mark, which would otherwise appear in the text as U+FEFF.
    // The single-byte charsets keep these three bytes as data.
    if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) {
        p += 3;
        n -= 3;
    }
    return decodeUtf8(p, n);
}

// One byte per character; characters above limit become "?".
std::string encodeSingleByte(std::string_view text, char32_t limit) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::size_t n = text.size();
    std::string out;
    out.reserve(n);
    for (std::size_t i = 0; i < n;) {
        char32_t cp = 0;
        std::size_t len = utf8Sequence(p + i, n - i, cp);
        // A byte that forms no sequence stands for the character of its value, as in decodeUtf8: a
        // stray E9 stays E9 for Latin-1 and becomes "?" for ASCII.
        if (len == 0) {
            cp = p[i];
            len = 1;
        }
        out += cp <= limit ? static_cast<char>(cp) : '?';
        i += len;
    }
    return out;
}

}  // namespace

// ---- construction ----------------------------------------------------------------------

ByteArray::ByteArray(std::span<const std::uint8_t> bytes) {
    // Writing leaves the position at the end, so it is set back to let reading start at the first
    // byte.
    writeBytes(bytes);
    position_ = 0;
}

ByteArray::ByteArray(std::string_view bytes)
    : ByteArray(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())) {}

ByteArray::~ByteArray() { std::free(data_); }

// Copies contents, byte order and position. The lock count is not carried over, so a copy of a
// locked array can be resized.
std::shared_ptr<ByteArray> ByteArray::clone() const {
    auto copy = std::make_shared<ByteArray>(bytes());
    copy->setEndian(endian_);
    copy->position_ = position_;
    return copy;
}

// A UTF-16 byte order mark picks the decoder and is skipped: FE FF 00 41 gives "A". Without one
// the bytes are taken as UTF-8. Decoding stops at the first NUL, so the text may cover less than
// length_, and position_ is not involved.
std::string ByteArray::toString() const {
    if (length_ >= 2 && data_[0] == 0xFE && data_[1] == 0xFF) return decodeUtf16(data_ + 2, length_ - 2, true);
    if (length_ >= 2 && data_[0] == 0xFF && data_[1] == 0xFE) return decodeUtf16(data_ + 2, length_ - 2, false);
    return decodeText(data_, length_, Charset::UTF8);
}

// ---- memory ----------------------------------------------------------------------------

void ByteArray::requireUnlocked() const {
    if (lockCount_ > 0) {
        throw IllegalOperationError("The ByteArray is locked by native code; its length cannot change.");
    }
}

// The result is the largest of the need, the grown size and 64, cut to kMaxLength. With capacity
// 64, a need of 65 gives 128 and a need of 1000 gives 1000. Callers check the need against
// kMaxLength first, or the cut could return too little.
std::size_t ByteArray::grownCapacity(std::size_t needed) const noexcept {
    // Doubling while small; by half above 64 MiB, where realloc moves pages instead of bytes.
    const std::size_t grown = capacity_ < (std::size_t{64} << 20) ? capacity_ * 2 : capacity_ + capacity_ / 2;
    return std::min(std::max({needed, grown, std::size_t{64}}), kMaxLength);
}

// Pointers into the old buffer may be invalid afterwards. The fields change after realloc has
// succeeded, so a failure leaves the array as it was. The capacity must not be 0, which realloc
// may treat as a free.
void ByteArray::setCapacity(std::size_t capacity) {
    void* p = std::realloc(data_, capacity);
    if (p == nullptr) throwOutOfMemory();
    data_ = static_cast<std::uint8_t*>(p);
    capacity_ = capacity;
    if (lockCount_ == 0) writeLimit_ = capacity;
}

// Takes ownership of buffer, which must come from malloc or realloc, or be null with zero sizes.
// Leaves position_ to the caller, and sets writeLimit_ as for an unlocked array.
void ByteArray::adopt(std::uint8_t* buffer, std::size_t length, std::size_t capacity) noexcept {
    std::free(data_);
    data_ = buffer;
    length_ = length;
    capacity_ = capacity;
    writeLimit_ = capacity;
}

// Allocates exactly what is asked, without the growth step of grownCapacity. A request that
// already fits does nothing, even while locked.
void ByteArray::reserve(std::size_t capacity) {
    if (capacity <= capacity_) return;
    if (capacity > kMaxLength) throwOutOfMemory();
    requireUnlocked();
    setCapacity(capacity);
}

// Makes [offset, offset + n) part of the array; the caller has checked the range and
// fills it. Bytes between the old end and offset become zeros.
std::uint8_t* ByteArray::extend(std::size_t offset, std::size_t n) {
    const std::size_t end = offset + n;
    // A range inside the current length needs no resize, so overwriting works while locked.
    if (end > length_) {
        requireUnlocked();
        if (end > capacity_) setCapacity(grownCapacity(end));
        // With length 4, offset 10 and n 2, bytes 4 to 9 are zeroed and the length becomes 12.
        // Fresh storage from realloc holds arbitrary values that readers would otherwise see.
        if (offset > length_) std::memset(data_ + length_, 0, offset - length_);
        length_ = end;
    }
    return data_ + offset;
}

std::uint8_t* ByteArray::putSlow(std::size_t n) {
    const std::size_t pos = position_;
    // Subtracting from kMaxLength, after pos is known not to exceed it, avoids the wraparound that
    // pos + n could have.
    if (pos > kMaxLength || n > kMaxLength - pos) throwOutOfMemory();
    std::uint8_t* p = extend(pos, n);
    // Moved after extend has succeeded, so a failed write leaves the position alone.
    position_ = pos + n;
    return p;
}

// Like putSlow, but at a given offset and without touching position_; a range past kMaxLength is a
// RangeError here instead of a MemoryError.
std::uint8_t* ByteArray::region(std::size_t offset, std::size_t n) {
    if (offset > kMaxLength || n > kMaxLength - offset) throwIndexOutOfBounds();
    return extend(offset, n);
}

void ByteArray::setLength(std::size_t length) {
    if (length == length_) return;
    requireUnlocked();
    if (length > kMaxLength) throwOutOfMemory();
    // Zero goes to clear, because setCapacity cannot take 0.
    if (length == 0) {
        clear();
        return;
    }
    if (length > length_) {
        if (length > capacity_) setCapacity(grownCapacity(length));
        // Bytes past the old end may be left over from an earlier, longer length, so they are
        // zeroed even when the capacity already sufficed.
        std::memset(data_ + length_, 0, length - length_);
    } else if (length <= capacity_ / 4) {
        // Gives memory back once a quarter or less is in use: with capacity 4096, a length of 1024
        // shrinks the buffer and 1025 keeps it.
        setCapacity(length);
    }
    length_ = length;
    position_ = std::min(position_, length_);
}

// Replaces the contents with length bytes that are not initialised; the caller must fill them all
// before anything reads them. The old contents are gone even if the new size is then refused. The
// span is valid until the buffer is next resized or freed.
std::span<std::uint8_t> ByteArray::unfilled(std::size_t length) {
    clear();
    if (length > kMaxLength) throwOutOfMemory();
    if (length > 0) setCapacity(length);
    length_ = length;
    return {data_, length_};
}

// Frees the storage too, so spare capacity from reserve is lost.
void ByteArray::clear() {
    requireUnlocked();
    std::free(data_);
    data_ = nullptr;
    length_ = capacity_ = writeLimit_ = position_ = 0;
}

// Locks nest. With length 10 and capacity 64 the write limit falls to 10, and the unlock that
// matches the first lock brings it back to 64. An unlock without a lock is ignored.
void ByteArray::lock() noexcept {
    ++lockCount_;
    writeLimit_ = length_;
}

void ByteArray::unlock() noexcept {
    if (lockCount_ > 0 && --lockCount_ == 0) writeLimit_ = capacity_;
}

std::uint8_t ByteArray::at(std::size_t index) const {
    if (index >= length_) throwIndexOutOfBounds();
    return data_[index];
}

// Writing at or past the end grows the array and zeroes the gap, so it can throw where a write
// inside the length cannot.
void ByteArray::set(std::size_t index, std::uint8_t value) {
    if (index < length_) {
        data_[index] = value;
    } else {
        *region(index, 1) = value;
    }
}

void ByteArray::throwEndOfFile() {
    throw EOFError("Error #2030: Read past the end of the data.", errorIds::END_OF_FILE);
}

float ByteArray::toFloat(double value) noexcept {
    // Converting a double beyond the float range is undefined in C++; round as IEEE does:
    // up to half a unit past the largest float it stays the largest, beyond it overflows.
    constexpr double kLargest = std::numeric_limits<float>::max();
    // The largest float is 2^128 - 2^104 and the spacing there is 2^104, so half a step beyond it
    // is 2^128 - 2^103. The tie itself rounds to infinity, hence >= below. NaN fails both
    // comparisons and passes through the cast.
    constexpr double kOverflow = 0x1p128 - 0x1p103;
    if (value > kLargest) return value >= kOverflow ? std::numeric_limits<float>::infinity() : float(kLargest);
    if (value < -kLargest) return value <= -kOverflow ? -std::numeric_limits<float>::infinity() : -float(kLargest);
    return static_cast<float>(value);
}

// ---- bytes and text --------------------------------------------------------------------

void ByteArray::readBytes(ByteArray& bytes, std::size_t offset, std::size_t length) {
    const std::size_t available = bytesAvailable();
    // Zero means everything that is left, not nothing.
    if (length == 0) length = available;
    if (length > available) throwEndOfFile();
    if (length == 0) return;
    const std::size_t from = position_;
    // May move this array's buffer when bytes is this array, so data_ is read after it.
    std::uint8_t* out = bytes.region(offset, length);
    // The ranges can overlap when bytes is this array, which memcpy does not allow.
    std::memmove(out, data_ + from, length);
    position_ = from + length;
}

void ByteArray::writeBytes(const ByteArray& bytes, std::size_t offset, std::size_t length) {
    const std::size_t sourceLength = bytes.length_;
    if (offset > sourceLength) throwIndexOutOfBounds();
    // Zero means the rest of the source: from 10 bytes at offset 4 it copies 6, while an explicit
    // 7 throws.
    if (length == 0) {
        length = sourceLength - offset;
    } else if (length > sourceLength - offset) {
        throwIndexOutOfBounds();
    }
    if (length == 0) return;
    std::uint8_t* out = put(length);
    // bytes.data_ is read after put, which may have moved the buffer when an array is written into
    // itself; memmove handles the overlap.
    std::memmove(out, bytes.data_ + offset, length);
}

std::string ByteArray::readUTF() {
    const std::size_t start = position_;
    const std::size_t length = readUnsignedShort();
    if (length > bytesAvailable()) {
        // The length prefix has been consumed by now, so the position goes back to it and the
        // caller can retry when more data is there.
        position_ = start;
        throwEndOfFile();
    }
    return decodeText(take(length), length, Charset::UTF8);
}

std::string ByteArray::readUTFBytes(std::size_t length) { return decodeText(take(length), length, Charset::UTF8); }

std::string ByteArray::readMultiByte(std::size_t length, std::string_view charSet) {
    const Charset charset = charsetFromName(charSet);
    return decodeText(take(length), length, charset);
}

void ByteArray::writeUTF(std::string_view value) {
    // The prefix is 16 bits wide and counts bytes, not characters: 30000 characters of three bytes
    // each are refused.
    if (value.size() > 0xFFFF) throwIndexOutOfBounds();
    auto count = static_cast<std::uint16_t>(value.size());
    if (swap_) count = byteSwap(count);
    std::uint8_t* p = put(2 + value.size());
    std::memcpy(p, &count, 2);
    if (!value.empty()) std::memcpy(p + 2, value.data(), value.size());
}

void ByteArray::writeUTFBytes(std::string_view value) {
    writeBytes(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(value.data()), value.size()));
}

void ByteArray::writeMultiByte(std::string_view value, std::string_view charSet) {
    switch (charsetFromName(charSet)) {
        case Charset::UTF8: writeUTFBytes(value); break;
        case Charset::ASCII: writeUTFBytes(encodeSingleByte(value, 0x7F)); break;
        case Charset::LATIN1: writeUTFBytes(encodeSingleByte(value, 0xFF)); break;
    }
}

// ---- compression -----------------------------------------------------------------------

namespace {

// A positive value makes zlib use its header and checksum; a negative one means raw deflate data
// with neither.
int windowBits(CompressionAlgorithm algorithm) {
    return algorithm == CompressionAlgorithm::ZLIB ? MAX_WBITS : -MAX_WBITS;
}

// Pass this by reference: a copy would end the same zlib state twice. If the constructor throws,
// the destructor does not run.
struct DeflateStream {
    z_stream z{};
    explicit DeflateStream(CompressionAlgorithm algorithm) {
        if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits(algorithm), 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throwOutOfMemory();
    }
    ~DeflateStream() { deflateEnd(&z); }
};

struct InflateStream {
    z_stream z{};
    explicit InflateStream(CompressionAlgorithm algorithm) {
        if (inflateInit2(&z, windowBits(algorithm)) != Z_OK) throwOutOfMemory();
    }
    ~InflateStream() { inflateEnd(&z); }
};

// zlib counts in 32-bit units.
uInt chunk(std::size_t n) { return static_cast<uInt>(std::min<std::size_t>(n, UINT_MAX)); }

// Runs `step` (one deflate or inflate call) over `length` bytes from `in` until the stream
// ends, into `out`, which grows to grow(capacity) whenever it is full. Z_OK, or no room
// left to make progress, goes on; any other result goes to `fail`, which throws.
// Returns the bytes produced.
template <class Grow, class Step, class Fail>
std::size_t runStream(z_stream& z, std::uint8_t* in, std::size_t length, Buffer& out, std::size_t& capacity, Grow grow,
                      Step step, Fail fail) {
    z.next_in = in;
    z.avail_in = chunk(length);
    std::size_t produced = 0;
    for (;;) {
        // Growing before the call guarantees that each step has output room.
        if (produced == capacity) {
            capacity = grow(capacity);
            resizeBuffer(out, capacity);
        }
        const uInt room = chunk(capacity - produced);
        z.next_out = out.get() + produced;
        z.avail_out = room;
        const int rc = step(z);
        produced += room - z.avail_out;
        if (rc == Z_STREAM_END) return produced;
        // Z_BUF_ERROR with a full output just needs another turn. With room left it means the
        // input ran out before the stream ended, which is a failure.
        if (rc != Z_OK && !(rc == Z_BUF_ERROR && z.avail_out == 0)) fail(rc);
    }
}

}  // namespace

void ByteArray::compress(CompressionAlgorithm algorithm) {
    requireUnlocked();
    if (length_ == 0) return;
    DeflateStream stream(algorithm);
    z_stream& z = stream.z;
    // deflateBound covers the worst case, so the buffer has to grow only if kMaxLength cut the
    // bound short.
    std::size_t capacity = std::min<std::size_t>(deflateBound(&z, length_), kMaxLength);
    Buffer out(static_cast<std::uint8_t*>(std::malloc(capacity)));
    if (!out) throwOutOfMemory();

    const std::size_t produced = runStream(
        z, data_, length_, out, capacity,
        [](std::size_t full) {
            if (full == kMaxLength) throwOutOfMemory();
            return std::min(full + full / 2 + 64, kMaxLength);
        },
        [](z_stream& stream) { return ::deflate(&stream, Z_FINISH); }, [](int) { throwOutOfMemory(); });
    if (produced < capacity) {
        resizeBuffer(out, produced);
        capacity = produced;
    }
    adopt(out.release(), produced, capacity);
    // The position ends up after the compressed data, while uncompress sets it to the start.
    position_ = length_;
}

void ByteArray::uncompress(CompressionAlgorithm algorithm) { uncompress(algorithm, defaultInflateLimit()); }

// A result of exactly outputLimit bytes is accepted. The array changes only once the whole stream
// has been decoded.
void ByteArray::uncompress(CompressionAlgorithm algorithm, std::size_t outputLimit) {
    requireUnlocked();
    if (length_ == 0) {
        position_ = 0;
        return;
    }
    const std::size_t limit = std::min(outputLimit, kMaxLength);
    InflateStream stream(algorithm);
    z_stream& z = stream.z;

    // One byte over the limit is room enough to see that a stream goes beyond it.
    const std::size_t ceiling = limit + 1;
    std::size_t capacity = std::min(std::max<std::size_t>(length_ * 4, 4096), ceiling);
    Buffer out(static_cast<std::uint8_t*>(std::malloc(capacity)));
    if (!out) throwOutOfMemory();

    const std::size_t produced = runStream(
        z, data_, length_, out, capacity,
        [ceiling](std::size_t full) {
            // Full at the ceiling means limit + 1 bytes already came out. With a limit of 100 the
            // buffer stops at 101 bytes, so a huge expansion is cut off early.
            if (full == ceiling) throwDecompressionError();
            return std::min(full < (std::size_t{64} << 20) ? full * 2 : full + full / 2, ceiling);
        },
        [](z_stream& stream) { return ::inflate(&stream, Z_NO_FLUSH); },
        // Damaged data, a preset dictionary, input ending before the stream.
        [](int rc) {
            if (rc == Z_MEM_ERROR) throwOutOfMemory();
            throwDecompressionError();
        });
    // Catches a stream that ends exactly at the ceiling, where grow is not called again.
    if (produced > limit) throwDecompressionError();

    // A stream may decode to nothing. The buffer is then freed, as resizing it to 0 is not
    // allowed, and adopt receives null.
    if (produced == 0) {
        out.reset();
        capacity = 0;
    } else if (produced < capacity) {
        resizeBuffer(out, produced);
        capacity = produced;
    }
    adopt(out.release(), produced, capacity);
    position_ = 0;
}

std::size_t ByteArray::defaultInflateLimit() noexcept { return gDefaultInflateLimit.load(std::memory_order_relaxed); }

// Affects later calls of the one-argument uncompress; one already running received its limit by
// value.
void ByteArray::setDefaultInflateLimit(std::size_t limit) noexcept {
    gDefaultInflateLimit.store(limit, std::memory_order_relaxed);
}

}  // namespace aeris
