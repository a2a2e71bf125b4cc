#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The script language's number and text rules (ECMA-262), shared by Value and by every
// caller that reads numbers out of XML attributes, text fields or configuration entries.
// Text is UTF-8 throughout.
namespace aeris {

// ToNumber of a text: surrounding white space ignored, "" gives 0, decimal literals with
// sign and exponent, "0x"/"0X" hexadecimal (unsigned), "Infinity" with sign; anything
// else gives NaN.
double toNumber(std::string_view text);

// Number::toString: the shortest text that reads back as the same double, in the
// exponent form the language uses below 1e-6 and from 1e21 on. -0 gives "0".
std::string numberToString(double value);
// Number.prototype.toString(radix), radix 2..36 (RangeError otherwise).
std::string numberToString(double value, int radix);

// Number.prototype.toFixed(digits), digits 0..20 (RangeError otherwise). Halves round
// away from zero on the exact binary value; |value| >= 1e21 gives numberToString.
std::string toFixed(double value, int digits);
// Number.prototype.toPrecision(precision), precision 1..21 (RangeError otherwise).
std::string toPrecision(double value, int precision);

// ToInt32 / ToUint32 / ToUint16: truncation and wrap-around; NaN and infinities give 0.
std::int32_t toInt32(double value);
std::uint32_t toUint32(double value);
std::uint16_t toUint16(double value);
// ToInteger: NaN gives 0, otherwise the value truncated towards zero.
double toInteger(double value);

// The global parseInt: leading white space skipped, optional sign, then digits of the
// radix up to the first other character; radix 0 means 10, or 16 after "0x"/"0X".
// No digit, or a radix outside 2..36, gives NaN.
double parseInt(std::string_view text, int radix = 0);
// The global parseFloat: the longest leading decimal literal (or "Infinity") after white
// space; none gives NaN. No hexadecimal.
double parseFloat(std::string_view text);

// White space and line terminators as the language defines them (code points).
bool isEcmaWhiteSpace(char32_t c);
// The text without the language's white space at both ends.
std::string_view trimEcmaWhiteSpace(std::string_view text);

}  // namespace aeris
