#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// The native JSON writer: JSON text built in memory member by member, without a value
// tree. The push context and the sync bridge write their status-event levels with it.
//
// Lengths: JSON_TO_END means "up to the terminating zero"; any other length counts bytes up
// to that length or the first zero byte, whichever comes first. A null text or a length
// of 0 appends nothing.
//
// The output is always valid JSON text: control bytes are written as \b \t \n \f \r or
// \u00XX (never dropped), a byte sequence that is not UTF-8 becomes U+FFFD. Sizes are
// 64-bit, so no doubling overflows. One thread at a time; never copied.
namespace sv::push::native {

constexpr std::uint32_t JSON_TO_END = 0xFFFFFFFFu;

class JSONStringStream {
public:
    explicit JSONStringStream(std::size_t initialCapacity);
    virtual ~JSONStringStream();
    JSONStringStream(const JSONStringStream&) = delete;
    JSONStringStream& operator=(const JSONStringStream&) = delete;

    // Valid while the stream lives and is not changed.
    const char* str() const { return buffer_.get(); }
    std::size_t length() const { return length_; }
    std::size_t capacity() const { return capacity_; }

    // Grows to at least n: from 32 (or the current capacity), doubling.
    void reserve(std::size_t n);
    void append(const char* text, std::uint32_t length = JSON_TO_END);
    void append(const JSONStringStream& other);
    void appendEscaped(const char* text, std::uint32_t length = JSON_TO_END);
    void appendQuote();
    void appendInt(std::int64_t v);
    void appendUInt(std::uint64_t v);
    // Empty text; the buffer and its capacity stay.
    void clear();

private:
    void put(const char* bytes, std::size_t n);

    std::unique_ptr<char[]> buffer_;
    std::size_t capacity_ = 0;
    std::size_t length_ = 0;
};

class JSONSerializer {
public:
    JSONSerializer(const char* opening, const char* closing, std::size_t initialCapacity);
    virtual ~JSONSerializer();
    JSONSerializer(const JSONSerializer&) = delete;
    JSONSerializer& operator=(const JSONSerializer&) = delete;

    // The separator for the next member: "" for the first, ", " after.
    virtual const char* nextSeparator();
    // Closes the text the first time; answers the output either way.
    const char* str();
    int count() const { return count_; }
    bool closed() const { return closed_; }
    // Open and empty again (the bridge sends long arrays in batches so).
    void reset();

protected:
    JSONStringStream opening_;
    JSONStringStream closing_;
    JSONStringStream output_;
    int count_ = 0;
    bool closed_ = false;
};

class JSONObjectSerializer : public JSONSerializer {
public:
    explicit JSONObjectSerializer(std::size_t initialCapacity = 0);
    void addString(const char* name, const char* text, std::uint32_t length = JSON_TO_END);
    void addInt(const char* name, std::int32_t v);
    void addUInt(const char* name, std::uint64_t v);
    // 64-bit signed values (byte counts, offsets) too.
    void addInt64(const char* name, std::int64_t v);
    // The other serializer's text, which this closes.
    void addObject(const char* name, JSONSerializer& other);

private:
    bool head(const char* name);
};

class JSONArraySerializer : public JSONSerializer {
public:
    explicit JSONArraySerializer(std::size_t initialCapacity = 0);
    void addString(const char* text, std::uint32_t length = JSON_TO_END);
};

}  // namespace sv::push::native
