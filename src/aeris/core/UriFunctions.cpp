/*
 * Converts text to and from percent escapes in two separate ways. escape and unescape work on
 * UTF-16 units, one escape for one unit. The URI functions work on UTF-8 bytes: the encoders check
 * the whole text before percentEncode builds the result with a predicate for the bytes to keep,
 * and the decoders share decode, whose flag says whether reserved characters stay escaped.
 */
#include "aeris/core/UriFunctions.h"

#include <cstring>

#include "aeris/core/Errors.h"
#include "aeris/core/PercentEncoding.h"
#include "aeris/core/Utf16.h"
#include "aeris/core/Utf8.h"

namespace aeris {

namespace {

constexpr const char* HEX = "0123456789ABCDEF";
constexpr int INVALID_URI = 1052;
constexpr std::string_view URI_RESERVED = ";/?:@&=+$,#";

bool isAlnum(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool keepInEscape(char16_t c) {
    // The range test comes first because the cast keeps only the low byte: U+0141 would otherwise
    // pass as "A".
    return c < 0x80 && (isAlnum(static_cast<unsigned char>(c)) || std::strchr("@*_+-./", c));
}
// strchr also finds the terminating zero, so a zero byte is ruled out first.
bool unreservedMark(unsigned char c) { return c && std::strchr("-_.!~*'()", c); }
bool keepInComponent(unsigned char c) { return isAlnum(c) || unreservedMark(c); }
bool keepInURI(unsigned char c) {
    return keepInComponent(c) || (c && URI_RESERVED.find(static_cast<char>(c)) != std::string_view::npos);
}

// "%XX" at `i`: its byte, or -1.
int escapedByte(std::string_view text, std::size_t i) {
    if (i + 3 > text.size() || text[i] != '%') return -1;
    const int hi = hexDigitValue(text[i + 1]), lo = hexDigitValue(text[i + 2]);
    return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
}

void checkWellFormed(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = utf8::wellFormedLength(text.substr(i));
        if (n == 0) throw URIError("The text to encode is not valid UTF-8.", INVALID_URI);
        i += n;
    }
}

std::string decode(std::string_view text, bool keepReserved) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] != '%') {
            out += text[i++];
            continue;
        }
        const int lead = escapedByte(text, i);
        if (lead < 0) throw URIError("A \"%\" in the text is not followed by two hex digits.", INVALID_URI);
        if (lead < 0x80) {
            // With keepReserved "%2F" is copied as written, since a bare "/" would change how the
            // URI divides; otherwise it becomes "/".
            const bool reserved = keepReserved && URI_RESERVED.find(static_cast<char>(lead)) != std::string_view::npos;
            out += reserved ? std::string(text.substr(i, 3)) : std::string(1, static_cast<char>(lead));
            i += 3;
            continue;
        }
        // The lead byte sets how many escapes to read: 0xE2 in "%E2%82%AC" asks for 3. A stray
        // continuation byte such as 0x80 counts as 2 here and is left to the check below.
        const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        std::string bytes(1, static_cast<char>(lead));
        i += 3;
        for (std::size_t k = 1; k < length; ++k, i += 3) {
            const int b = escapedByte(text, i);
            if (b < 0) throw URIError("An escaped UTF-8 sequence in the text is cut short.", INVALID_URI);
            bytes += static_cast<char>(b);
        }
        if (utf8::wellFormedLength(bytes) != bytes.size())
            throw URIError("The escaped bytes in the text are not valid UTF-8.", INVALID_URI);
        out += bytes;
    }
    return out;
}

}  // namespace

std::string escape(std::string_view text) {
    std::string out;
    for (char16_t c : toUtf16(text)) {
        // "é" is U+00E9 and becomes "%E9"; "€" is U+20AC and becomes "%u20AC". A character above
        // U+FFFF is two units and so gives two "%u" escapes.
        if (keepInEscape(c)) {
            out += static_cast<char>(c);
        } else if (c < 256) {
            out += {'%', HEX[c >> 4], HEX[c & 15]};
        } else {
            out += {'%', 'u', HEX[c >> 12], HEX[(c >> 8) & 15], HEX[(c >> 4) & 15], HEX[c & 15]};
        }
    }
    return out;
}

std::string unescape(std::string_view text) {
    std::u16string out;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '%' && i + 6 <= text.size() && text[i + 1] == 'u') {
            int v = 0;
            bool ok = true;
            for (std::size_t k = 2; k < 6 && ok; ++k) {
                const int d = hexDigitValue(text[i + k]);
                ok = d >= 0;
                v = v * 16 + d;
            }
            // After a bad digit v is meaningless and is dropped. The "%" then fails escapedByte as
            // well, since "u" is no hex digit, and is copied as it is.
            if (ok) {
                out += static_cast<char16_t>(v);
                i += 6;
                continue;
            }
        }
        if (const int b = escapedByte(text, i); b >= 0) {
            // The byte is a whole code unit here, not a piece of UTF-8: "%E9" alone is "é".
            out += static_cast<char16_t>(b);
            i += 3;
            continue;
        }
        // Copy one UTF-8 character as its units.
        const std::size_t from = i;
        utf8::decode(text, i);
        out += toUtf16(text.substr(from, i - from));
    }
    // Converting only at the end lets two escaped surrogates meet: "%uD83D%uDE00" becomes one
    // character.
    return toUtf8(out);
}

std::string encodeURIComponent(std::string_view text) {
    checkWellFormed(text);
    return percentEncode(text, keepInComponent);
}

std::string encodeURI(std::string_view text) {
    checkWellFormed(text);
    return percentEncode(text, keepInURI);
}

std::string decodeURIComponent(std::string_view text) { return decode(text, false); }

std::string decodeURI(std::string_view text) { return decode(text, true); }

}  // namespace aeris
