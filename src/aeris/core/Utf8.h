#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace aeris::utf8 {

inline constexpr char32_t REPLACEMENT = 0xFFFD;

// Appends the UTF-8 form of a code point (the caller keeps it within U+10FFFF).
inline void append(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Length (1 to 4) of the well-formed UTF-8 sequence at the start of `s`, 0 if there is
// none: overlong forms, surrogates and code points past U+10FFFF are not well-formed.
// The code point is stored in `cp` when the sequence is well-formed.
inline std::size_t wellFormedLength(std::string_view s, char32_t& cp) {
    if (s.empty()) return 0;
    auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char c = b(0);
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    std::size_t len;
    char32_t min;
    if (c >= 0xC2 && c <= 0xDF)
        len = 2, min = 0x80;
    else if (c >= 0xE0 && c <= 0xEF)
        len = 3, min = 0x800;
    else if (c >= 0xF0 && c <= 0xF4)
        len = 4, min = 0x10000;
    else
        return 0;
    if (s.size() < len) return 0;
    char32_t v = c & (0x7F >> len);
    for (std::size_t i = 1; i < len; ++i) {
        if ((b(i) & 0xC0) != 0x80) return 0;
        v = (v << 6) | (b(i) & 0x3F);
    }
    if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
    cp = v;
    return len;
}

inline std::size_t wellFormedLength(std::string_view s) {
    char32_t cp;
    return wellFormedLength(s, cp);
}

// Decodes the code point at `i` and moves past it; a malformed byte yields U+FFFD and
// moves on by one byte.
inline char32_t decode(std::string_view s, std::size_t& i) {
    char32_t cp;
    const std::size_t len = wellFormedLength(s.substr(i), cp);
    if (len == 0) {
        ++i;
        return REPLACEMENT;
    }
    i += len;
    return cp;
}

}  // namespace aeris::utf8
