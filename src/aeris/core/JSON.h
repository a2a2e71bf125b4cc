#pragma once

#include <string>
#include <string_view>

#include "aeris/core/Value.h"

namespace aeris {

// The language's JSON object: strict JSON text to and from Value.
class JSON {
public:
    // Arrays and objects nested deeper than this are refused.
    static constexpr int kMaxDepth = 512;

    // Standard JSON only (double-quoted names and strings, no comments, no trailing
    // commas, any value at the top). Objects become maps in member order (a repeated
    // name keeps its first place and takes the last value); whole numbers in the int
    // range become int, other numbers Number. Anything else raises SyntaxError with the
    // offset of the fault.
    static Value parse(std::string_view text, int maxDepth = kMaxDepth);

    // Compact JSON text; a non-empty `indent` (at most 10 characters used) puts each
    // member on a line of its own. NaN and infinities are written as null; undefined
    // members are left out and undefined elements written as null; XML is written as
    // its markup text. A top-level undefined gives "". Raises TypeError for a cyclic
    // structure or an Object reference (which has no JSON form), RangeError for nesting
    // deeper than kMaxDepth.
    static std::string stringify(const Value& value, std::string_view indent = {});
};

}  // namespace aeris
