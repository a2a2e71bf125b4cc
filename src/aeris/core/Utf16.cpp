/*
 * Converts between UTF-8 and UTF-16, and measures or cuts UTF-8 text by UTF-16 position. Each
 * function walks the text once from its start, because units and bytes do not line up. Code points
 * from 0x10000 up count as two units throughout, so lengths and positions agree with what toUtf16
 * produces.
 */
#include "aeris/core/Utf16.h"

#include <algorithm>

#include "aeris/core/Utf8.h"

namespace aeris {

std::u16string toUtf16(std::string_view utf8) {
    std::u16string out;
    // One UTF-8 byte yields at most one unit (four bytes give two), so the string never has to
    // grow.
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t cp = utf8::decode(utf8, i);
        if (cp >= 0x10000) {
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
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        utf8::append(out, c);
    }
    return out;
}

std::size_t utf16Length(std::string_view utf8) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < utf8.size();) n += utf8::decode(utf8, i) >= 0x10000 ? 2 : 1;
    return n;
}

std::string utf16Substring(std::string_view utf8, std::size_t begin, std::size_t end) {
    // With 'a', U+1F600, 'b', positions 2 and 4 give from = 1, while 4 lies past the last unit and
    // leaves `to` at the text's end.
    if (begin > end) std::swap(begin, end);
    std::size_t unit = 0, i = 0, from = utf8.size(), to = utf8.size();
    bool started = false;
    while (i < utf8.size()) {
        std::size_t at = i;
        char32_t cp = utf8::decode(utf8, i);
        std::size_t width = cp >= 0x10000 ? 2 : 1;
        // A position on the second half of a pair belongs to the pair.
        if (!started && begin < unit + width) from = at, started = true;
        if (end < unit + width) {
            to = at;
            break;
        }
        unit += width;
    }
    if (!started) return {};
    return std::string(utf8.substr(from, to - from));
}

}  // namespace aeris
