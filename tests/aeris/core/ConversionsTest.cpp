/*
 * Checks the number and text conversions against tables of inputs with their expected results, and
 * each test walks its table in a loop. Results where NaN or the sign of zero matters go through
 * expectSameNumber, since a plain equality check fails for NaN and cannot tell -0 from +0; the
 * other results are compared directly. Arguments out of range are checked after the loops, where
 * the call must throw RangeError. The tables pin down the boundaries, such as where exponent form
 * begins or where a value is a true half, so a changed row means a changed conversion rule.
 */
#include "aeris/core/Conversions.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "aeris/core/Errors.h"

namespace aeris {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Compares doubles bit-for-bit in spirit: NaN equals NaN, and -0 differs from +0.
void expectSameNumber(double expected, double actual, const std::string& context) {
    // NaN compares unequal even to itself, so it has to be settled before the equality check
    // below, which would fail for two NaNs.
    if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(actual)) << context << " gave " << actual;
        return;
    }
    EXPECT_EQ(expected, actual) << context;
    // EXPECT_EQ takes 0.0 and -0.0 as equal; only the sign bit tells them apart.
    EXPECT_EQ(std::signbit(expected), std::signbit(actual)) << context << " (sign of zero)";
}

struct TextToNumber {
    const char* text;
    double expected;
};

TEST(Conversions, ToNumberOfText) {
    // Some literals are split in two because a hex escape takes in as many hex digits as follow:
    // "\xA0" directly followed by 5 would be read as one escape. The rows also show that the whole
    // text must be a number, so "12abc" is NaN, while text that is empty once trimmed is 0. The
    // hex form takes no sign: "0x1A" is 1*16 + 10 = 26, but "-0x1A" is NaN.
    const TextToNumber cases[] = {
        {"2.9", 2.9},
        {"  12 ", 12},
        {"\t\n\r\v\f 7", 7},
        {"\xC2\xA0"
         "5\xE3\x80\x80",
         5},  // no-break space and ideographic space
        {"\xEF\xBB\xBF"
         "8",
         8},  // byte order mark
        {"", 0},
        {"   ", 0},
        {"abc", kNaN},
        {"12abc", kNaN},
        {"0x1A", 26},
        {"0X1a", 26},
        {"0x", kNaN},
        {"0xG", kNaN},
        {"-0x1A", kNaN},
        {"1e3", 1000},
        {"1E+3", 1000},
        {"2.5e-3", 0.0025},
        {"1e", kNaN},
        {".5", 0.5},
        {"5.", 5},
        {".", kNaN},
        {"+.5", 0.5},
        {"Infinity", kInf},
        {"+Infinity", kInf},
        {"-Infinity", -kInf},
        {"infinity", kNaN},
        {"-0", -0.0},
        {"+0", 0},
        {"1e400", kInf},
        {"-1e400", -kInf},
        {"1e-400", 0},
        {"000123", 123},
        {"3000000000", 3000000000.0},
        {"1 2", kNaN},
        {"--1", kNaN},
        {"0.1", 0.1},
        {"9007199254740993", 9007199254740992.0},  // rounds to nearest even
    };
    for (const auto& c : cases) expectSameNumber(c.expected, toNumber(c.text), std::string("\"") + c.text + "\"");
}

struct NumberToText {
    double value;
    const char* expected;
};

TEST(Conversions, NumberToStringIsShortestRoundTrip) {
    // Plain digits are used from 1e-6 up to below 1e21, and exponent form outside that range,
    // which is why 1e20 and 1e21 or 1e-6 and 1e-7 appear in pairs. The sign of -0 is dropped, so
    // that value does not survive a trip through text.
    const NumberToText cases[] = {
        {0.1 + 0.2, "0.30000000000000004"},
        {1e21, "1e+21"},
        {1e20, "100000000000000000000"},
        {123456789012345680000.0, "123456789012345680000"},
        {1e-7, "1e-7"},
        {1e-6, "0.000001"},
        {1.5e-7, "1.5e-7"},
        {123e-20, "1.23e-18"},
        {4.0, "4"},
        {-0.0, "0"},
        {0.0, "0"},
        {kNaN, "NaN"},
        {kInf, "Infinity"},
        {-kInf, "-Infinity"},
        {140.5, "140.5"},
        {-2.5, "-2.5"},
        {0.000123, "0.000123"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {5e-324, "5e-324"},
        {2147483648.0, "2147483648"},
        {1.2345e21, "1.2345e+21"},
        {100, "100"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, numberToString(c.value)) << c.value;
}

TEST(Conversions, NumberToStringReadsBack) {
    // Exact equality is intended here: a shortest text must still be long enough to pick out the
    // same double. The last sample is the smallest normal double, where a sloppy conversion loses
    // bits first.
    const double samples[] = {
        0.1, 1.0 / 3, 2.0 / 3, 1e-5, 123.456, 6.02214076e23, 4.35, 1e300, 2.2250738585072014e-308};
    for (double d : samples) EXPECT_EQ(d, toNumber(numberToString(d))) << numberToString(d);
}

struct RadixCase {
    double value;
    int radix;
    const char* expected;
};

TEST(Conversions, NumberToStringWithRadix) {
    // A negative value is written as a minus sign and its magnitude, not as two's complement, so
    // -255 gives "-ff". Fractions continue in the same radix: 255.5 leaves 0.5, and 0.5*16 = 8
    // gives "ff.8". The switch to exponent form at 1e21 belongs to radix 10 only, so radix 16
    // writes out every digit.
    const RadixCase cases[] = {
        {255, 16, "ff"},
        {0x7780CC, 16, "7780cc"},
        {4294967295.0, 16, "ffffffff"},
        {-255, 16, "-ff"},
        {0, 16, "0"},
        {5, 2, "101"},
        {35, 36, "z"},
        {0.5, 2, "0.1"},
        {255.5, 16, "ff.8"},
        {1e21, 16, "3635c9adc5dea00000"},
        {12.5, 10, "12.5"},
        {kNaN, 16, "NaN"},
        {-kInf, 2, "-Infinity"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, numberToString(c.value, c.radix)) << c.value << " radix " << c.radix;
    // Radix 2 and 36 are accepted in the table above; 1 and 37 are the nearest values outside.
    EXPECT_THROW(numberToString(10, 1), RangeError);
    EXPECT_THROW(numberToString(10, 37), RangeError);
}

struct FixedCase {
    double value;
    int digits;
    const char* expected;
};

TEST(Conversions, ToFixedRoundsTheExactValueHalfAwayFromZero) {
    // Rounding looks at the stored binary value, not at the decimal literal. 1.25 and 0.125 are
    // stored exactly, so they are true halves and move away from zero to 1.3 and 0.13. A result
    // that rounds to zero keeps its minus sign, so -0.001 gives "-0.00", whereas -0.0 itself gives
    // "0.00". From 1e21 on, the digit count is ignored and the text is that of numberToString.
    const FixedCase cases[] = {
        {1.5, 2, "1.50"},
        {30, 2, "30.00"},
        {0, 2, "0.00"},
        {-0.0, 2, "0.00"},
        {0.5, 0, "1"},
        {2.5, 0, "3"},
        {-2.5, 0, "-3"},
        {1.25, 1, "1.3"},
        {-1.25, 1, "-1.3"},
        {1.005, 2, "1.00"},  // 1.005 is stored just below the half
        {1.45, 1, "1.4"},    // likewise
        {0.125, 2, "0.13"},
        {9.995, 2, "9.99"},
        {99.995, 2, "100.00"},
        {9.5, 0, "10"},
        {-0.001, 2, "-0.00"},
        {123.456, 0, "123"},
        {0.1, 20, "0.10000000000000000555"},
        {1e21, 2, "1e+21"},
        {kNaN, 2, "NaN"},
        {1234.5678, 3, "1234.568"},
        {1e-10, 5, "0.00000"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, toFixed(c.value, c.digits)) << c.value << " with " << c.digits;
    // Zero and 20 digits both appear in the table as valid, so these two calls sit just past each
    // end.
    EXPECT_THROW(toFixed(1, -1), RangeError);
    EXPECT_THROW(toFixed(1, 21), RangeError);
}

TEST(Conversions, ToPrecision) {
    // FixedCase is reused, but digits now counts significant digits. Exponent form is chosen when
    // the decimal exponent is at least that count: 123.456 has exponent 2, so 4 digits give
    // "123.5" and 2 digits give "1.2e+2". The exponent is taken after rounding: 99.99 at 2 digits
    // becomes 100, whose exponent 2 forces "1.0e+2".
    const FixedCase cases[] = {
        {123.456, 4, "123.5"}, {123.456, 2, "1.2e+2"}, {0.000123, 2, "0.00012"}, {0.0000001234, 2, "1.2e-7"},
        {1.5, 1, "2"},         {2.5, 1, "3"},          {0, 3, "0.00"},           {99.99, 3, "100"},
        {99.99, 2, "1.0e+2"},  {-1.25, 2, "-1.3"},     {1e21, 3, "1.00e+21"},    {kInf, 5, "Infinity"},
        {123, 3, "123"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, toPrecision(c.value, c.digits)) << c.value << " with " << c.digits;
    EXPECT_THROW(toPrecision(1, 0), RangeError);
    EXPECT_THROW(toPrecision(1, 22), RangeError);
}

struct IntegerCase {
    double value;
    std::int32_t int32;
    std::uint32_t uint32;
    std::uint16_t uint16;
};

TEST(Conversions, IntegerConversionsWrapAround) {
    // The fraction is cut off towards zero first, then the value is taken modulo 2^32 or 2^16, and
    // the signed result is the same bits read as signed. 3000000000 is above INT32_MAX, so it
    // becomes 3000000000 - 4294967296 = -1294967296. NaN and the infinities give 0 rather than a
    // clamped limit.
    const IntegerCase cases[] = {
        {0, 0, 0, 0},
        {2.9, 2, 2, 2},
        {-2.9, -2, 4294967294u, 65534},
        {-1, -1, 4294967295u, 65535},
        {4294967296.5, 0, 0, 0},
        {4294967297, 1, 1, 1},
        {3000000000.0, -1294967296, 3000000000u, 24064},
        {2147483648.0, INT32_MIN, 2147483648u, 0},
        {-2147483649.0, INT32_MAX, 2147483647u, 65535},
        {65536, 65536, 65536, 0},
        {kNaN, 0, 0, 0},
        {kInf, 0, 0, 0},
        {-kInf, 0, 0, 0},
        {1e20, 1661992960, 1661992960u, 0},
        {-0.0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.int32, toInt32(c.value)) << c.value;
        EXPECT_EQ(c.uint32, toUint32(c.value)) << c.value;
        EXPECT_EQ(c.uint16, toUint16(c.value)) << c.value;
    }
}

TEST(Conversions, ToInteger) {
    // Unlike the fixed-width conversions, this one keeps the infinities, large values and the sign
    // of -0; only NaN becomes 0.
    const std::pair<double, double> cases[] = {{kNaN, 0},      {2.9, 2},     {-2.9, -2},    {kInf, kInf},
                                               {-kInf, -kInf}, {-0.0, -0.0}, {1e300, 1e300}};
    for (auto [in, out] : cases) expectSameNumber(out, toInteger(in), std::to_string(in));
}

struct ParseCase {
    const char* text;
    // Zero lets the text decide: a 0x prefix selects 16, otherwise 10 is used.
    int radix;
    double expected;
};

TEST(Conversions, ParseInt) {
    // Parsing stops at the first character that is no digit of the radix, and gives NaN only if
    // there was no digit before it. So "0x1A" in radix 10 reads the 0 and stops at x. In the long
    // hex row the exact value is 2^57 - 15; doubles just below 2^57 lie 16 apart, so it must round
    // to 2^57 - 16.
    const ParseCase cases[] = {
        {"12.5", 0, 12},
        {"  42px", 0, 42},
        {"-17", 0, -17},
        {"+17", 0, 17},
        {"-0", 0, -0.0},
        {"0x1A", 0, 26},
        {"0X1a", 0, 26},
        {"0x", 0, kNaN},
        {"0x1A", 16, 26},
        {"1A", 16, 26},
        {"7780CC", 16, 0x7780CC},
        {"7780CCzz", 16, 0x7780CC},
        {"#7780CC", 16, kNaN},
        {"0x1A", 10, 0},
        {"101", 2, 5},
        {"777", 8, 511},
        {"z", 36, 35},
        {"12", 1, kNaN},
        {"12", 37, kNaN},
        {"", 0, kNaN},
        {"abc", 0, kNaN},
        {"   ", 0, kNaN},
        {"- 1", 0, kNaN},
        {"\xC2\xA0"
         "9",
         0, 9},
        {"3000000000", 0, 3000000000.0},
        {"123456789012345678901234567890", 0, 1.2345678901234568e29},
        {"1fffffffffffff1", 16, 144115188075855856.0},  // exact rounding beyond 53 bits
        {"11111111111111111111111111111111111111111111111111111111", 2, 72057594037927935.0},
        {"9", 8, kNaN},
    };
    for (const auto& c : cases)
        expectSameNumber(c.expected, parseInt(c.text, c.radix),
                         std::string("parseInt(\"") + c.text + "\", " + std::to_string(c.radix) + ")");
}

TEST(Conversions, ParseFloat) {
    // The longest valid prefix counts, so "1e" and "1e+" give 1 here where toNumber refuses "1e".
    // Hex is not understood: "0x1A" stops after the 0.
    const TextToNumber cases[] = {
        {"3.14abc", 3.14},   {"  -2.5e3x", -2500}, {"1e", 1},    {"1e+", 1},
        {".5", 0.5},         {"-.5", -0.5},        {"5.", 5},    {"0x1A", 0},
        {"Infinityx", kInf}, {"-Infinity", -kInf}, {"", kNaN},   {"abc", kNaN},
        {".", kNaN},         {"-", kNaN},          {"-0", -0.0}, {"1,5", 1},
        {"\t\n 42", 42},     {"1e400", kInf},
    };
    for (const auto& c : cases)
        expectSameNumber(c.expected, parseFloat(c.text), std::string("parseFloat(\"") + c.text + "\")");
}

TEST(Conversions, TrimsOnlyTheLanguagesWhiteSpace) {
    // The bytes are U+2028 (line separator) and U+2003 (em space), so trimming must match whole
    // UTF-8 sequences. The space inside "a b" has to stay.
    EXPECT_EQ("a b", trimEcmaWhiteSpace(" \xE2\x80\xA8"
                                        "a b\xE2\x80\x83 "));
    // A lone continuation byte at the end is no white space and stays.
    EXPECT_EQ("a\x80", trimEcmaWhiteSpace("a\x80"));
    EXPECT_EQ("", trimEcmaWhiteSpace(" \t "));
}

}  // namespace
}  // namespace aeris
