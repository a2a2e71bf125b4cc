/*
 * Converts between doubles and text, and narrows doubles to fixed-width integers, following
 * ECMAScript rules. Parsing trims white space, measures or checks the literal, and only then hands
 * it to std::from_chars, which therefore sees well-formed input. Formatting obtains decimal digits
 * from std::to_chars and lays them out itself, either from the shortest round-trip digits or from
 * an exact expansion rounded here by hand. The functions share no mutable state. Bad text yields
 * NaN, while a radix or digit count outside its range makes the formatting functions throw
 * RangeError.
 */
#include "aeris/core/Conversions.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "aeris/core/Errors.h"
#include "aeris/core/Utf8.h"

namespace aeris {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Covers radixes up to 36. The 99 for other characters is above every radix, so a plain comparison
// with the radix also rejects non-digits.
int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 99;
}

std::size_t leadingSpace(std::string_view s) {
    char32_t c = 0;
    std::size_t len = utf8::wellFormedLength(s, c);
    return len != 0 && isEcmaWhiteSpace(c) ? len : 0;
}

// Byte length of the white space character that ends s, or 0. UTF-8 can't be decoded backwards
// directly, so this steps back over at most three continuation bytes to a possible lead byte and
// decodes from there.
std::size_t trailingSpace(std::string_view s) {
    if (s.empty()) return 0;
    std::size_t start = s.size() - 1;
    while (start > 0 && s.size() - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    std::string_view tail = s.substr(start);
    char32_t c = 0;
    std::size_t len = utf8::wellFormedLength(tail, c);
    // The sequence must fill the whole tail. For "a" followed by a stray 0xA0 the tail is two
    // bytes but only "a" decodes, so nothing is trimmed; for 0xC2 0xA0 both bytes decode as U+00A0
    // and go.
    return len == tail.size() && isEcmaWhiteSpace(c) ? len : 0;
}

std::string_view trimLeading(std::string_view s) {
    while (std::size_t n = leadingSpace(s)) s.remove_prefix(n);
    return s;
}

// The value of an unsigned decimal literal that has already been checked. Values beyond
// the double range become infinity or zero instead of failing.
double decimalValue(std::string_view literal) {
    double v = 0;
    auto r = std::from_chars(literal.data(), literal.data() + literal.size(), v, std::chars_format::general);
    // On a range error from_chars leaves v unchanged and doesn't say whether the value was too
    // large or too small, so the rest works that out.
    if (r.ec == std::errc()) return v;
    // Out of range: decide by the decimal magnitude of the first significant digit.
    std::size_t expPos = literal.find_first_of("eE");
    std::string_view mantissa = literal.substr(0, expPos);
    long long exponent = 0;
    if (expPos != std::string_view::npos) {
        std::string_view e = literal.substr(expPos + 1);
        bool negative = !e.empty() && e[0] == '-';
        if (!e.empty() && (e[0] == '-' || e[0] == '+')) e.remove_prefix(1);
        for (char c : e) {
            // The cap keeps a very long exponent from overflowing the integer.
            exponent = std::min<long long>(exponent * 10 + (c - '0'), 100000);
        }
        if (negative) exponent = -exponent;
    }
    std::size_t dot = mantissa.find('.');
    std::size_t intDigits = dot == std::string_view::npos ? mantissa.size() : dot;
    long long magnitude = 0;
    for (std::size_t i = 0; i < mantissa.size(); ++i) {
        if (mantissa[i] == '.' || mantissa[i] == '0') continue;
        // Power of ten of the first nonzero digit: in "0.05" it is at index 3 with intDigits 1,
        // giving -2; in "500" it is at index 0 with intDigits 3, giving 2. "1e400" thus sums to 0
        // + 400 and becomes infinity.
        magnitude = i < intDigits ? static_cast<long long>(intDigits - i - 1) : -static_cast<long long>(i - intDigits);
        break;
    }
    return magnitude + exponent > 0 ? kInfinity : 0.0;
}

// Expects at least one character and hexadecimal digits only. from_chars would also accept a point
// or a "p" exponent and would stop quietly at anything else, so callers check first.
double hexValue(std::string_view digits) {
    double v = 0;
    auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v, std::chars_format::hex);
    if (r.ec == std::errc()) return v;
    return kInfinity;  // only overflow is possible for whole hexadecimal numbers
}

// Length of the longest prefix of `s` that is an unsigned decimal literal
// (digits, optional fraction, optional exponent with at least one digit), 0 if none.
std::size_t decimalLiteralLength(std::string_view s) {
    std::size_t i = 0, digits = 0;
    while (i < s.size() && isDigit(s[i])) ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        std::size_t j = i + 1;
        while (j < s.size() && isDigit(s[j])) ++j, ++digits;
        // A lone "." has no digit on either side and is no literal, while "5." and ".5" both are.
        if (digits == 0) return 0;
        i = j;
    }
    if (digits == 0) return 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
        std::size_t expStart = j;
        while (j < s.size() && isDigit(s[j])) ++j;
        // The exponent counts only when it has a digit: "1e+" has length 1, "1e+5" has length 4.
        if (j > expStart) i = j;
    }
    return i;
}

// Shortest round-trip digits of a positive finite double, and the decimal exponent n
// such that value = 0.d1d2...dk x 10^n.
void shortestDigits(double v, std::string& digits, int& n) {
    // For 0.00125 to_chars writes "1.25e-03": the digits become "125", the exponent is -3 and n is
    // -2, since 0.125 x 10^-2 is the value.
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string_view s(buf, static_cast<std::size_t>(r.ptr - buf));
    std::size_t e = s.find('e');
    digits.clear();
    for (std::size_t i = 0; i < e; ++i)
        if (s[i] != '.') digits += s[i];
    int exp10 = 0;
    // from_chars reads a minus sign but not a plus, so a plus is stepped over.
    std::from_chars(s.data() + e + (s[e + 1] == '+' ? 2 : 1), s.data() + s.size(), exp10);
    n = exp10 + 1;
}

// Adds one to the last digit of a decimal digit string; returns true on carry out.
bool incrementDigits(std::string& digits) {
    for (std::size_t i = digits.size(); i-- > 0;) {
        if (digits[i] == '9') {
            digits[i] = '0';
        } else {
            ++digits[i];
            return false;
        }
    }
    return true;
}

// A finite double has at most 1074 fraction digits, so this many digits are exact.
constexpr int kExactDigits = 1100;

}  // namespace

bool isEcmaWhiteSpace(char32_t c) {
    switch (c) {
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x20:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
        case 0xFEFF: return true;
        default: return c >= 0x2000 && c <= 0x200A;
    }
}

// White space is recognised by character, not byte, so multi-byte spaces are removed whole and
// malformed bytes stay.
std::string_view trimEcmaWhiteSpace(std::string_view text) {
    text = trimLeading(text);
    while (std::size_t n = trailingSpace(text)) text.remove_suffix(n);
    return text;
}

// The whole trimmed text must be a number: "12px" is NaN here, though parseFloat gives 12. Blank
// text is 0.
double toNumber(std::string_view text) {
    std::string_view s = trimEcmaWhiteSpace(text);
    if (s.empty()) return 0.0;
    // Tested before the sign is removed, so "-0x10" goes on to the decimal path and ends as NaN. A
    // bare "0x" also does, because more than two characters are required.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        std::string_view digits = s.substr(2);
        for (char c : digits)
            if (digitValue(c) >= 16) return kNaN;
        return hexValue(digits);
    }
    bool negative = false;
    if (s[0] == '+' || s[0] == '-') {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    double v;
    if (s == "Infinity") {
        v = kInfinity;
    } else {
        std::size_t len = decimalLiteralLength(s);
        if (len == 0 || len != s.size()) return kNaN;
        v = decimalValue(s);
    }
    return negative ? -v : v;
}

std::string numberToString(double value) {
    if (std::isnan(value)) return "NaN";
    // Negative zero compares equal to 0 as well, so it prints without a sign.
    if (value == 0) return "0";
    if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
    // Whole numbers below 2^53 are most of what gets written; they print as integers.
    if (std::fabs(value) < 9007199254740992.0 && value == std::trunc(value)) {
        char buf[24];
        auto r = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(value));
        return std::string(buf, r.ptr);
    }
    std::string out;
    if (value < 0) {
        out += '-';
        value = -value;
    }
    std::string d;
    int n = 0;
    shortestDigits(value, d, n);
    const int k = static_cast<int>(d.size());
    // The layout depends on n, the position of the decimal point relative to the digits. 1e20 has
    // digits "1" and n 21, so 20 zeros follow; 1e21 has n 22 and takes the exponent form "1e+21".
    if (k <= n && n <= 21) {
        out += d;
        out.append(static_cast<std::size_t>(n - k), '0');
    } else if (0 < n && n <= 21) {
        out.append(d, 0, static_cast<std::size_t>(n));
        out += '.';
        out.append(d, static_cast<std::size_t>(n));
    } else if (-6 < n && n <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-n), '0');
        out += d;
    } else {
        out += d[0];
        if (k > 1) {
            out += '.';
            out.append(d, 1);
        }
        out += 'e';
        out += n - 1 < 0 ? '-' : '+';
        out += std::to_string(std::abs(n - 1));
    }
    return out;
}

std::string numberToString(double value, int radix) {
    if (radix < 2 || radix > 36)
        throw RangeError("The radix argument must be between 2 and 36; got " + std::to_string(radix) + ".",
                         errorIds::RADIX_OUT_OF_RANGE);
    // Radix 10 and the special values use the shortest-digits form, so the code below sees only
    // finite, nonzero values.
    if (radix == 10 || std::isnan(value) || std::isinf(value) || value == 0) return numberToString(value);
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    bool negative = value < 0;
    value = std::fabs(value);
    double whole = std::floor(value);
    double fraction = value - whole;
    std::string intPart;
    // Below 2^64 the cast to an unsigned 64-bit integer is defined and the division exact; larger
    // values are divided as doubles. Both loops yield the lowest digit first, hence the reversed
    // append.
    if (whole < 18446744073709551616.0) {
        std::uint64_t w = static_cast<std::uint64_t>(whole);
        do {
            intPart += kDigits[w % static_cast<unsigned>(radix)];
            w /= static_cast<unsigned>(radix);
        } while (w != 0);
    } else {
        while (whole >= 1) {
            double d = std::fmod(whole, radix);
            intPart += kDigits[static_cast<int>(d)];
            whole = (whole - d) / radix;
        }
    }
    std::string out = negative ? "-" : "";
    out.append(intPart.rbegin(), intPart.rend());
    if (fraction > 0) {
        // Enough digits to carry the 52 bits of a double's fraction.
        int maxDigits = static_cast<int>(std::ceil(52.0 / std::log2(radix))) + 1;
        std::string frac;
        for (int i = 0; i < maxDigits && fraction > 0; ++i) {
            // Each multiplication moves one digit in front of the point. For 255.5 in radix 16 the
            // fraction 0.5 becomes 8, leaving 0, and the result is "ff.8". Digits past the limit
            // are cut off, not rounded.
            fraction *= radix;
            double d = std::floor(fraction);
            fraction -= d;
            frac += kDigits[static_cast<int>(d)];
        }
        while (!frac.empty() && frac.back() == '0') frac.pop_back();
        if (!frac.empty()) out += '.' + frac;
    }
    return out;
}

// Rounds the exact decimal expansion rather than the shortest digits: 1.005 is stored slightly
// below that value, so two digits give "1.00". The sign is set aside first, so halves round away
// from zero and -2.5 with no digits gives "-3".
std::string toFixed(double value, int digits) {
    if (digits < 0 || digits > 20)
        throw RangeError("The precision argument must be between 0 and 20; got " + std::to_string(digits) + ".",
                         errorIds::PRECISION_OUT_OF_RANGE);
    if (std::isnan(value)) return "NaN";
    if (std::fabs(value) >= 1e21) return numberToString(value);
    bool negative = value < 0;
    value = std::fabs(value);
    char buf[kExactDigits + 64];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, kExactDigits);
    std::string_view exact(buf, static_cast<std::size_t>(r.ptr - buf));
    std::size_t dot = exact.find('.');
    std::string kept(exact.substr(0, dot));
    // kept holds integer and fraction digits without the point, so one carry can run through both.
    // For 9.96 with one digit, "99" carries to "00", gains a leading 1 to become "100", and splits
    // into "10.0".
    kept.append(exact.substr(dot + 1, static_cast<std::size_t>(digits)));
    // The first dropped digit decides: a half or more rounds up (ties to the larger n).
    if (exact[dot + 1 + static_cast<std::size_t>(digits)] >= '5' && incrementDigits(kept))
        kept.insert(kept.begin(), '1');
    std::string out = negative ? "-" : "";
    std::size_t intLen = kept.size() - static_cast<std::size_t>(digits);
    out.append(kept, 0, intLen);
    if (digits > 0) {
        out += '.';
        out.append(kept, intLen);
    }
    return out;
}

// m holds exactly p significant digits and e the power of ten of the first one; the layout at the
// end uses nothing else but the sign.
std::string toPrecision(double value, int precision) {
    if (precision < 1 || precision > 21)
        throw RangeError("The precision argument must be between 1 and 21; got " + std::to_string(precision) + ".",
                         errorIds::PRECISION_OUT_OF_RANGE);
    if (std::isnan(value) || std::isinf(value)) return numberToString(value);
    const auto p = static_cast<std::size_t>(precision);
    bool negative = value < 0;
    value = std::fabs(value);
    std::string m;
    int e = 0;
    if (value == 0) {
        m.assign(p, '0');
    } else {
        char buf[kExactDigits + 64];
        auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, kExactDigits);
        std::string_view exact(buf, static_cast<std::size_t>(r.ptr - buf));
        std::size_t ePos = exact.find('e');
        std::string all;
        for (std::size_t i = 0; i < ePos; ++i)
            if (exact[i] != '.') all += exact[i];
        std::from_chars(exact.data() + ePos + (exact[ePos + 1] == '+' ? 2 : 1), exact.data() + exact.size(), e);
        m = all.substr(0, p);
        // Rounding 9.99 to two digits carries out of "99". The length must stay p, so m becomes
        // "10" and e rises from 0 to 1, which prints "10".
        if (all[p] >= '5' && incrementDigits(m)) {
            m.assign(p, '0');
            m[0] = '1';
            ++e;
        }
    }
    std::string out = negative ? "-" : "";
    // Positional form can't show a number with more integer digits than the precision without
    // inventing zeros, so 123456 at precision 2 becomes "1.2e+5".
    if (e < -6 || e >= precision) {
        out += m[0];
        if (p > 1) {
            out += '.';
            out.append(m, 1);
        }
        out += 'e';
        out += e < 0 ? '-' : '+';
        out += std::to_string(std::abs(e));
    } else if (e == precision - 1) {
        out += m;
    } else if (e >= 0) {
        out.append(m, 0, static_cast<std::size_t>(e + 1));
        out += '.';
        out.append(m, static_cast<std::size_t>(e + 1));
    } else {
        out += "0.";
        // The zeros between the point and the first digit: 0.00123 has e -3 and needs two.
        out.append(static_cast<std::size_t>(-(e + 1)), '0');
        out += m;
    }
    return out;
}

// Reuses the modulo 2^32 result and reinterprets its upper half as negative, so 4294967295 becomes
// -1.
std::int32_t toInt32(double value) { return static_cast<std::int32_t>(toUint32(value)); }

std::uint32_t toUint32(double value) {
    if (!std::isfinite(value)) return 0;
    // Reducing before the cast matters, since casting an out-of-range double is undefined. fmod
    // keeps the sign of its first operand, so -1 stays -1 until 2^32 is added, giving 4294967295.
    double m = std::fmod(std::trunc(value), 4294967296.0);
    if (m < 0) m += 4294967296.0;
    return static_cast<std::uint32_t>(m);
}

// Same steps as toUint32 with modulus 65536: 65537 gives 1 and -1 gives 65535.
std::uint16_t toUint16(double value) {
    if (!std::isfinite(value)) return 0;
    double m = std::fmod(std::trunc(value), 65536.0);
    if (m < 0) m += 65536.0;
    return static_cast<std::uint16_t>(m);
}

// Infinities pass through unchanged; only NaN is replaced.
double toInteger(double value) {
    if (std::isnan(value)) return 0.0;
    return std::trunc(value);
}

// Reads the longest run of digits valid in the radix and ignores what follows, so "12px" gives 12.
// No digits, or a radix other than 0 and 2 to 36, gives NaN.
double parseInt(std::string_view text, int radix) {
    std::string_view s = trimLeading(text);
    double sign = 1;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        if (s[0] == '-') sign = -1;
        s.remove_prefix(1);
    }
    // A "0x" prefix is honoured only for radix 0 or 16. In other radixes the "x" is treated like
    // any other character.
    bool stripPrefix = true;
    if (radix != 0) {
        if (radix < 2 || radix > 36) return kNaN;
        if (radix != 16) stripPrefix = false;
    } else {
        radix = 10;
    }
    if (stripPrefix && s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s.remove_prefix(2);
        radix = 16;
    }
    std::size_t len = 0;
    while (len < s.size() && digitValue(s[len]) < radix) ++len;
    if (len == 0) return kNaN;
    std::string_view digits = s.substr(0, len);
    double v = 0;
    if (radix == 10) {
        v = decimalValue(digits);
    } else if (radix == 16) {
        v = hexValue(digits);
    } else if ((radix & (radix - 1)) == 0) {
        // Other powers of two are regrouped into hexadecimal so the rounding stays exact.
        int bitsPerDigit = radix == 2 ? 1 : radix == 4 ? 2 : radix == 8 ? 3 : 5;
        std::string bits;
        for (char c : digits) {
            int d = digitValue(c);
            for (int b = bitsPerDigit - 1; b >= 0; --b) bits += ((d >> b) & 1) ? '1' : '0';
        }
        // Pads on the left to whole groups of four; the outer modulo adds nothing when the length
        // already fits. Octal "17" gives 001111, padded to 00001111, then hex "0f", which is 15.
        bits.insert(0, (4 - bits.size() % 4) % 4, '0');
        std::string hex;
        for (std::size_t i = 0; i < bits.size(); i += 4) {
            int nibble = (bits[i] - '0') * 8 + (bits[i + 1] - '0') * 4 + (bits[i + 2] - '0') * 2 + (bits[i + 3] - '0');
            hex += "0123456789abcdef"[nibble];
        }
        v = hexValue(hex);
    } else {
        std::uint64_t exact = 0;
        std::size_t i = 0;
        // Stopping at 2^53 / 36 means one more digit in any allowed radix still stays below 2^53,
        // so the conversion to double is exact. Later digits are accumulated in floating point,
        // where steps may round.
        for (; i < digits.size() && exact < (std::uint64_t{1} << 53) / 36; ++i)
            exact = exact * static_cast<unsigned>(radix) + static_cast<unsigned>(digitValue(digits[i]));
        v = static_cast<double>(exact);
        for (; i < digits.size(); ++i) v = v * radix + digitValue(digits[i]);
    }
    return sign * v;
}

// Takes the longest decimal prefix, so "3.5e" gives 3.5 and "0x10" gives 0, as no hexadecimal form
// is read here.
double parseFloat(std::string_view text) {
    std::string_view s = trimLeading(text);
    double sign = 1;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        if (s[0] == '-') sign = -1;
        s.remove_prefix(1);
    }
    if (s.starts_with("Infinity")) return sign * kInfinity;
    std::size_t len = decimalLiteralLength(s);
    if (len == 0) return kNaN;
    return sign * decimalValue(s.substr(0, len));
}

}  // namespace aeris
