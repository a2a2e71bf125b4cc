#pragma once

#include <string>
#include <string_view>

#include "aeris/core/Errors.h"
#include "aeris/core/Value.h"

// The push library's JSON reader and writer, which the sync library uses as its own codec
// too (its "config" file, the bridge's status-event levels, the cloud's listings): the
// registration bodies and replies, the poll replies and the native context's levels.
//
// Texts are UTF-8. Every byte at or above 0x20 passes through unchanged; a \u escape
// gives its character, a \u surrogate pair one character, a lone surrogate U+FFFD.
// Decoded objects are maps (keys in the order first seen, a later duplicate replacing
// the value), arrays are arrays, numbers are doubles.
//
// Strict mode (the default, what every reader of the library uses) follows RFC 8259
// with three departures kept for the files and peers that rely on them: comments ("//"
// to the end of the line, "/* */") are skipped, an unknown escape such as \q keeps its
// backslash and character, and NaN is a token the decoder then refuses. Lenient mode
// also takes NaN, "0x" hexadecimal numbers, no-break spaces as white space, leading and
// trailing commas, and ignores whatever follows the first value.
namespace sv::push {

namespace JSONTokenType {
constexpr int UNKNOWN = -1;
constexpr int COMMA = 0;
constexpr int LEFT_BRACE = 1;
constexpr int RIGHT_BRACE = 2;
constexpr int LEFT_BRACKET = 3;
constexpr int RIGHT_BRACKET = 4;
constexpr int COLON = 6;
constexpr int TRUE = 7;
constexpr int FALSE = 8;
constexpr int NULL_ = 9;
constexpr int STRING = 10;
constexpr int NUMBER = 11;
constexpr int NAN_ = 12;
}  // namespace JSONTokenType

// A syntax error: `location` is one past the byte the decoder stood on, `text` the whole
// input.
class JSONParseError : public aeris::Error {
public:
    explicit JSONParseError(const std::string& message = "", int location = 0, std::string text = "")
        : aeris::Error(message), location_(location), text_(std::move(text)) {}
    std::string name() const override { return "JSONParseError"; }
    int location() const { return location_; }
    const std::string& text() const { return text_; }

private:
    int location_;
    std::string text_;
};

// Nesting deeper than this is refused ("Nesting too deep"), so hostile input cannot run
// the decoder out of stack.
constexpr int JSON_MAX_DEPTH = 512;

namespace JSON {
// Never fails: numbers that are not finite, undefined and null become "null"; maps are
// written in their key order, without blanks.
std::string encode(const aeris::Value& value);
// A text as a JSON string: control bytes as \b \f \n \r \t or \u00XX, nothing dropped.
std::string quote(std::string_view text);
// Throws JSONParseError.
aeris::Value decode(std::string_view text, bool strict = true);
}  // namespace JSON

}  // namespace sv::push
