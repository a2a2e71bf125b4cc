/*
 * Converts text between UTF-8 and UTF-16 and lets UTF-8 text be measured and cut by UTF-16
 * positions. The three functions that read UTF-8 step through it with the same decoder, so their
 * unit counts agree even on malformed bytes. Nothing here fails on bad input: what cannot be
 * decoded, or a surrogate without its partner, becomes U+FFFD.
 */
#include "aeris/text/Utf16.h"

#include <algorithm>

namespace aeris {

namespace {

// Decodes one code point at `i`, advancing `i`; malformed input yields U+FFFD and
// advances by one byte.
char32_t decode(std::string_view s, std::size_t& i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char b0 = byte(i);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int len = 0;
    char32_t cp = 0, min = 0;
    // `min` is the smallest code point that needs this length; the check after the loop uses it to
    // turn down overlong forms, such as C0 80 for zero.
    if ((b0 & 0xE0) == 0xC0) len = 2, cp = b0 & 0x1F, min = 0x80;
    else if ((b0 & 0xF0) == 0xE0) len = 3, cp = b0 & 0x0F, min = 0x800;
    else if ((b0 & 0xF8) == 0xF0) len = 4, cp = b0 & 0x07, min = 0x10000;
    // A stray continuation byte leaves `len` at 0. The size test must come before the loop, which
    // reads up to `len` - 1 bytes ahead.
    if (len == 0 || i + len > s.size()) {
        ++i;
        return 0xFFFD;
    }
    for (int k = 1; k < len; ++k) {
        unsigned char b = byte(i + k);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return 0xFFFD;
    }
    i += len;
    return cp;
}

void encode(char32_t cp, std::string& out) {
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

}  // namespace

std::u16string toUtf16(std::string_view utf8) {
    std::u16string out;
    // Enough for any input: no sequence gives more units than it has bytes.
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t cp = decode(utf8, i);
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600, whose upper bits 0x3D and lower ten 0x200 give D83D DE00.
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

std::string toUtf8(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        char32_t c = utf16[i];
        // A high surrogate at the very end fails the bounds test and falls to the replacement
        // below.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        encode(c, out);
    }
    return out;
}

std::size_t utf16Length(std::string_view utf8) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < utf8.size();) n += decode(utf8, i) >= 0x10000 ? 2 : 1;
    return n;
}

std::string utf16Substring(std::string_view utf8, std::size_t begin, std::size_t end) {
    // The bounds may come in either order.
    if (begin > end) std::swap(begin, end);
    // Ends past the text keep `to` at its size, so the cut runs to the end.
    std::size_t unit = 0, i = 0, from = utf8.size(), to = utf8.size();
    bool started = false;
    while (i < utf8.size()) {
        std::size_t at = i;
        char32_t cp = decode(utf8, i);
        std::size_t width = cp >= 0x10000 ? 2 : 1;
        // A position on the second half of a pair belongs to the pair.
        if (!started && begin < unit + width) from = at, started = true;
        // An `end` inside a pair leaves the whole pair out, while a `begin` there takes it in: for
        // one emoji, 0 to 1 is empty and 1 to 2 is the emoji.
        if (end < unit + width) {
            to = at;
            break;
        }
        unit += width;
    }
    if (!started) return {};
    // The original bytes are copied, so malformed ones stay as they were.
    return std::string(utf8.substr(from, to - from));
}

}  // namespace aeris
