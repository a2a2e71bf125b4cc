/*
 * Runs tables of strings through the case mapping, collation and UTF-16 helpers and compares the
 * results with fixed expectations. Text goes in and comes out as UTF-8, while positions and
 * lengths count UTF-16 units. The cases share no state, so a row can be added or dropped alone.
 * SCOPED_TRACE names the row that failed.
 */
#include <gtest/gtest.h>

#include "aeris/text/LocaleText.h"
#include "aeris/text/Utf16.h"

using namespace aeris;

TEST(LocaleText, CaseMapping) {
    struct Case {
        const char* text;
        const char* locale;
        const char* upper;
        const char* lower;
    };
    // The mapping depends on the language and may change the length: under "tr" i pairs with İ and
    // ı with I, and ß grows to SS. Both "tr-TR" and "en_US" are accepted as spellings of a locale.
    for (Case c : {
             Case{"Mär", "de", "MÄR", "mär"},
             Case{"straße", "de", "STRASSE", "straße"},
             Case{"Layers", "en", "LAYERS", "layers"},
             Case{"istanbul", "tr", "İSTANBUL", "istanbul"},
             Case{"ISPARTA", "tr-TR", "ISPARTA", "ısparta"},
             Case{"İzmir", "tr", "İZMİR", "izmir"},
             Case{"istanbul", "en_US", "ISTANBUL", "istanbul"},
             Case{"Ωμέγα", "el", "ΩΜΈΓΑ", "ωμέγα"},
             Case{"", "", "", ""},
         }) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(toLocaleUpperCase(c.text, c.locale), c.upper);
        EXPECT_EQ(toLocaleLowerCase(c.text, c.locale), c.lower);
    }
    // Malformed input comes out as replacement characters, never as broken UTF-8.
    EXPECT_EQ(toLocaleUpperCase("a\xFF"
                                "b"),
              "A\xEF\xBF\xBD"
              "B");
}

TEST(LocaleText, CompareSortsLettersBeforeCaseAndAccents) {
    struct Case {
        const char* a;
        const char* b;
        int order;
    };
    for (Case c : {Case{"apple", "Banana", -1}, Case{"Banana", "cherry", -1}, Case{"e", "é", -1}, Case{"é", "f", -1},
                   Case{"a", "A", -1}, Case{"same", "same", 0}, Case{"ab", "a", 1}}) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(localeCompare(c.a, c.b), c.order);
        // Swapping the arguments must flip the sign, and equal strings stay at 0.
        EXPECT_EQ(localeCompare(c.b, c.a), -c.order);
    }
}

TEST(Utf16, ConversionsAndPositions) {
    struct Case {
        const char* utf8;
        size_t units;
    };
    for (Case c : {Case{"", 0}, Case{"abc", 3}, Case{"Mär", 3}, Case{"€", 1}, Case{"\xF0\x9D\x84\x9E", 2}}) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(utf16Length(c.utf8), c.units);
        EXPECT_EQ(toUtf16(c.utf8).size(), c.units);
        EXPECT_EQ(toUtf8(toUtf16(c.utf8)), c.utf8);
    }
    // Malformed UTF-8 and lone surrogates become U+FFFD.
    EXPECT_EQ(toUtf16("a\xC3"), u"a\uFFFD");
    // These three bytes would encode the surrogate U+D800, which UTF-8 forbids, so each byte
    // becomes its own U+FFFD.
    EXPECT_EQ(toUtf16("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");
    EXPECT_EQ(toUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");

    struct Sub {
        size_t b, e;
        const char* out;
    };
    const char* text =
        "a\xF0\x9D\x84\x9E"
        "bä";  // a, pair, b, ä: 5 units
    // Bounds given backwards are swapped, so 4, 1 reads units 1 to 4. A bound inside the pair
    // moves down to its start: 2..3 yields the whole pair and 0..2 only "a". Bounds past the end
    // are clamped.
    for (Sub s : {Sub{0, 1, "a"}, Sub{1, 3, "\xF0\x9D\x84\x9E"}, Sub{3, 5, "bä"},
                  Sub{4, 1,
                      "\xF0\x9D\x84\x9E"
                      "b"},
                  Sub{2, 3, "\xF0\x9D\x84\x9E"}, Sub{0, 2, "a"}, Sub{0, 99, text}, Sub{7, 9, ""}}) {
        SCOPED_TRACE(std::to_string(s.b) + ".." + std::to_string(s.e));
        EXPECT_EQ(utf16Substring(text, s.b, s.e), s.out);
    }
}
