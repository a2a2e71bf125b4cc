#include "push/native/JSONSerializer.h"

#include <cstdio>
#include <cstring>

namespace sv::push::native {

namespace {

std::size_t measure(const char* text, std::uint32_t length) {
    if (!text || length == 0) return 0;
    if (length == JSON_TO_END) return std::strlen(text);
    const void* zero = std::memchr(text, 0, length);
    return zero ? std::size_t(static_cast<const char*>(zero) - text) : length;
}

// Length of the well-formed UTF-8 sequence at s (n bytes left), 0 when it is not one.
std::size_t utf8Sequence(const unsigned char* s, std::size_t n) {
    const unsigned char c = s[0];
    std::size_t len = 0;
    unsigned lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) len = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else return 0;
    if (n < len || s[1] < lo || s[1] > hi) return 0;
    for (std::size_t i = 2; i < len; ++i)
        if (s[i] < 0x80 || s[i] > 0xBF) return 0;
    return len;
}

}  // namespace

JSONStringStream::JSONStringStream(std::size_t initialCapacity) { reserve(initialCapacity); }

JSONStringStream::~JSONStringStream() = default;

void JSONStringStream::reserve(std::size_t n) {
    if (buffer_ && capacity_ >= n) return;
    std::size_t c = capacity_ ? capacity_ : 32;
    while (c < n) c *= 2;
    auto fresh = std::make_unique<char[]>(c);  // zeroed
    if (buffer_) std::memcpy(fresh.get(), buffer_.get(), length_);
    buffer_ = std::move(fresh);
    capacity_ = c;
}

void JSONStringStream::put(const char* bytes, std::size_t n) {
    if (n >= capacity_ - length_) reserve(length_ + n + 1);
    std::memcpy(buffer_.get() + length_, bytes, n);
    length_ += n;
    buffer_[length_] = 0;
}

void JSONStringStream::append(const char* text, std::uint32_t length) {
    const std::size_t n = measure(text, length);
    if (n) put(text, n);
}

void JSONStringStream::append(const JSONStringStream& other) {
    if (other.length_) put(other.buffer_.get(), other.length_);
}

void JSONStringStream::appendEscaped(const char* text, std::uint32_t length) {
    const std::size_t n = measure(text, length);
    if (!n) return;
    // The longest form is six bytes a byte (\u00XX), U+FFFD three: one reserve a call.
    if (6 * n >= capacity_ - length_) reserve(length_ + 6 * n + 1);
    char* out = buffer_.get() + length_;
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    static const char hex[] = "0123456789abcdef";
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = s[i];
        if (c >= 0x80) {
            const std::size_t len = utf8Sequence(s + i, n - i);
            if (len) {
                std::memcpy(out, s + i, len);
                out += len;
                i += len;
            } else {
                std::memcpy(out, "\xEF\xBF\xBD", 3);
                out += 3;
                ++i;
            }
            continue;
        }
        ++i;
        switch (c) {
        case '"': *out++ = '\\'; *out++ = '"'; break;
        case '\\': *out++ = '\\'; *out++ = '\\'; break;
        case 0x08: *out++ = '\\'; *out++ = 'b'; break;
        case 0x09: *out++ = '\\'; *out++ = 't'; break;
        case 0x0A: *out++ = '\\'; *out++ = 'n'; break;
        case 0x0C: *out++ = '\\'; *out++ = 'f'; break;
        case 0x0D: *out++ = '\\'; *out++ = 'r'; break;
        default:
            if (c < 0x20) {
                std::memcpy(out, "\\u00", 4);
                out[4] = hex[c >> 4];
                out[5] = hex[c & 15];
                out += 6;
            } else {
                *out++ = char(c);
            }
        }
    }
    *out = 0;
    length_ = std::size_t(out - buffer_.get());
}

void JSONStringStream::appendQuote() { put("\"", 1); }

void JSONStringStream::appendInt(std::int64_t v) {
    char buf[32];
    const int n = std::snprintf(buf, sizeof buf, "%lli", static_cast<long long>(v));
    put(buf, std::size_t(n));
}

void JSONStringStream::appendUInt(std::uint64_t v) {
    char buf[32];
    const int n = std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(v));
    put(buf, std::size_t(n));
}

void JSONStringStream::clear() {
    length_ = 0;
    buffer_[0] = 0;
}

JSONSerializer::JSONSerializer(const char* opening, const char* closing, std::size_t initialCapacity)
    : opening_(0), closing_(0), output_(initialCapacity) {
    opening_.append(opening);
    closing_.append(closing);
    output_.append(opening_);
}

JSONSerializer::~JSONSerializer() = default;

const char* JSONSerializer::nextSeparator() { return ++count_ == 1 ? "" : ", "; }

const char* JSONSerializer::str() {
    if (!closed_) {
        output_.append(closing_);
        closed_ = true;
    }
    return output_.str();
}

void JSONSerializer::reset() {
    closed_ = false;
    count_ = 0;
    output_.clear();
    output_.append(opening_);
}

JSONObjectSerializer::JSONObjectSerializer(std::size_t initialCapacity) : JSONSerializer("{", "}", initialCapacity) {}

bool JSONObjectSerializer::head(const char* name) {
    if (closed_) return false;
    output_.appendEscaped(nextSeparator());
    output_.appendQuote();
    output_.appendEscaped(name);
    output_.appendQuote();
    output_.appendEscaped(": ");
    return true;
}

void JSONObjectSerializer::addString(const char* name, const char* text, std::uint32_t length) {
    if (!head(name)) return;
    output_.appendQuote();
    output_.appendEscaped(text, length);
    output_.appendQuote();
}

void JSONObjectSerializer::addInt(const char* name, std::int32_t v) {
    if (head(name)) output_.appendInt(v);
}

void JSONObjectSerializer::addInt64(const char* name, std::int64_t v) {
    if (head(name)) output_.appendInt(v);
}

void JSONObjectSerializer::addUInt(const char* name, std::uint64_t v) {
    if (head(name)) output_.appendUInt(v);
}

void JSONObjectSerializer::addObject(const char* name, JSONSerializer& other) {
    if (!head(name)) return;
    output_.append(other.str());
}

JSONArraySerializer::JSONArraySerializer(std::size_t initialCapacity) : JSONSerializer("[", "]", initialCapacity) {}

void JSONArraySerializer::addString(const char* text, std::uint32_t length) {
    if (closed_) return;
    output_.appendEscaped(nextSeparator());
    output_.appendQuote();
    output_.appendEscaped(text, length);
    output_.appendQuote();
}

}  // namespace sv::push::native
