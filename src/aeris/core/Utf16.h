#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Text is UTF-8 everywhere in the runtime, but the character positions text fields and
// script code exchange (selection, caret, getCharBoundaries, maxChars, string length)
// count UTF-16 code units, as the script language does. These convert between the two.
namespace aeris {

// Malformed UTF-8 becomes U+FFFD.
std::u16string toUtf16(std::string_view utf8);
// An unpaired surrogate becomes U+FFFD.
std::string toUtf8(std::u16string_view utf16);
// The number of UTF-16 code units of a UTF-8 text.
std::size_t utf16Length(std::string_view utf8);
// The part of a UTF-8 text between two UTF-16 positions, clamped to the text and swapped
// when begin lies after end (the script language's substring rule). A position inside a
// surrogate pair moves to the pair's start.
std::string utf16Substring(std::string_view utf8, std::size_t begin, std::size_t end);

}  // namespace aeris
