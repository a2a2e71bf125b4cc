#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "aeris/core/RegExp.h"
#include "aeris/core/Value.h"

// The script language's String methods that take patterns, with ECMA-262 semantics.
// Texts are UTF-8; indexes count UTF-16 code units.
namespace aeris::str {

// String.match: for a global expression, an array of every matched text (lastIndex ends
// at 0); otherwise exec's array (whole match, then captures, undefined for a group that
// took no part). null when nothing matches.
Value match(std::string_view text, RegExp& pattern);

// String.replace: the first match, or every match of a global expression (an empty match
// moves on by one unit). In the replacement text "$$" is "$", "$&" the match, "$`" the
// text before it, "$'" the text after it, "$1".."$99" a capture ("" when it took no
// part); a "$" followed by anything else, or by a number past the captures, stands as
// it is.
std::string replace(std::string_view text, RegExp& pattern, std::string_view replacement);
// The same with a function that gives each match's replacement.
std::string replace(std::string_view text, RegExp& pattern,
                    const std::function<std::string(const RegExpMatch&)>& replacer);
// The first occurrence of a plain text, with the same "$" forms as above.
std::string replace(std::string_view text, std::string_view search, std::string_view replacement);

// String.split at the matches of an expression; captures are spliced into the result.
// At most `limit` items.
Value split(std::string_view text, RegExp& pattern, std::uint32_t limit = 0xFFFFFFFF);
// String.split at a plain separator; an empty separator splits into UTF-16 units (a
// surrogate pair stays whole, since UTF-8 cannot hold half of one).
std::vector<std::string> split(std::string_view text, std::string_view separator, std::uint32_t limit = 0xFFFFFFFF);

// String.search: the index of the first match from the start (ignoring global and
// lastIndex), or -1.
int search(std::string_view text, RegExp& pattern);

}  // namespace aeris::str
