/*
 * Runs small patterns through the regular expression class and the string functions that take one,
 * and compares each outcome with literal text. Exec results are first flattened into JSON plus the
 * match index, so one string comparison covers groups, unmatched groups and position. The state
 * that lasts between calls on one RegExp is lastIndex: a global exec loop moves it, replace ends
 * with it at 0, and search must leave it as it was. The pattern tables build a new RegExp for each
 * row, so no position carries over to the next.
 */
#include "aeris/core/RegExp.h"

#include <gtest/gtest.h>

#include "aeris/core/Errors.h"
#include "aeris/core/JSON.h"
#include "aeris/core/StringPatterns.h"

namespace aeris {
namespace {

// The language's exec result, written as JSON ("null" for no match), with its index.
std::string execText(const char* source, const char* flags, const char* input) {
    RegExp re(source, flags);
    const auto m = re.exec(input);
    // No "@" follows here, so a failed match cannot be mistaken for a match, whose text starts
    // with a bracket and ends with an index.
    if (!m) return "null";
    Value arr = Value::array();
    // A group that took no part becomes null, while one that matched nothing becomes an empty
    // string: "a(b)?c" on "ac" gives null, but "(a*)" after a greedy "(a+)" gives "".
    for (const auto& g : m->groups) arr.push(g ? Value(*g) : Value::null());
    return JSON::stringify(arr) + "@" + std::to_string(m->index);
}

TEST(RegExpTest, ExecFollowsTheLanguagesMeaning) {
    struct Case {
        const char* source;
        const char* flags;
        const char* input;
        const char* expected;
    };
    // The whole match comes first, then the groups, then the index: in "tel 030-1234" the match
    // starts after four units, hence "@4". The pattern ending in "\\0" wants a NUL after the line
    // feed; the input ends there, so it finds nothing, while the same pattern without it matches.
    const Case cases[] = {
        {"(\\d+)-(\\d+)", "", "tel 030-1234", "[\"030-1234\",\"030\",\"1234\"]@4"},
        {"a(b)?c", "", "ac", "[\"ac\",null]@0"},
        {"ABC", "i", "xabcx", "[\"abc\"]@1"},
        {"(a+)(a*)", "", "aaa", "[\"aaa\",\"aaa\",\"\"]@0"},  // greedy groups
        {"(a+?)(a*)", "", "aaa", "[\"aaa\",\"a\",\"aa\"]@0"},
        // "$" is only the very end unless multiline; "^" and "$" at every line then.
        {"b$", "", "ab\n", "null"},
        {"b$", "m", "ab\ncd", "[\"b\"]@1"},
        {"^c", "", "ab\ncd", "null"},
        {"^c", "m", "ab\r\ncd", "[\"c\"]@4"},
        {"^$", "m", "a\r\nb", "[\"\"]@2"},  // between CR and LF there is an empty line
        // "." stops at every line terminator, unless the s flag is given.
        {"a.b", "", "a\rb a\u2028b a-b", "[\"a-b\"]@8"},
        {"a.b", "s", "a\nb", "[\"a\\nb\"]@0"},
        // Digits, word characters and boundaries are ASCII; white space is the language's.
        {"\\d+", "", "\u0663\u0664 42", "[\"42\"]@3"},
        {"\\w+", "", "\u00e9t\u00e9", "[\"t\"]@1"},
        {"\\bt\\b", "", "\u00e9t\u00e9 t", "[\"t\"]@1"},
        {"\\s+", "", "a\u00a0\ufeff\vb", "[\"\u00a0\ufeff\\u000b\"]@1"},
        {"[\\s\\d]+", "", "x 1 2y", "[\" 1 2\"]@1"},
        {"[^\\w-]+", "", "ab-c.d", "[\".\"]@4"},
        {"[a-c-e]+", "", "x-eab", "[\"-eab\"]@1"},  // "-" after a range is a dash
        {"[[&$]+", "", "x[&$]", "[\"[&$\"]@1"},     // no set operations inside a class
        {"[]", "", "abc", "null"},
        {"[^]+", "", "a\nb", "[\"a\\nb\"]@0"},
        {"a{2}", "", "aaa", "[\"aa\"]@0"},
        {"a{,2}", "", "a{,2}", "[\"a{,2}\"]@0"},  // not a quantifier: literal braces
        {"x}", "", "x}", "[\"x}\"]@0"},
        {"\\x41\\u0042\\cJ\\0", "", "AB\n", "null"},
        {"\\x41\\u0042\\cJ", "", "AB\n", "[\"AB\\n\"]@0"},
        {"\\q\\u00zz", "", "qu00zz", "[\"qu00zz\"]@0"},  // identity escapes
        {"(a)|(b)", "", "b", "[\"b\",null,\"b\"]@0"},
        {"(?:x)(?=y)", "", "xy", "[\"x\"]@0"},
        {"(\\w)\\1", "", "abccd", "[\"cc\",\"c\"]@2"},
        {"\u00e4+", "i", "M\u00c4\u00e4r", "[\"\u00c4\u00e4\"]@1"},
        {"b", "", "\U0001F600b", "[\"b\"]@2"},  // indexes count UTF-16 units
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("/") + c.source + "/" + c.flags);
        EXPECT_EQ(execText(c.source, c.flags, c.input), c.expected);
    }
}

TEST(RegExpTest, GlobalExecWalksWithLastIndex) {
    RegExp re("o", "g");
    EXPECT_TRUE(re.global());
    // The loop ends only because exec returns nothing once the search fails. Without the g flag
    // each call would start at 0 again, find the first "o" and never stop.
    std::vector<int> found;
    while (auto m = re.exec("foo boo")) found.push_back(m->index);
    EXPECT_EQ(found, (std::vector<int>{1, 2, 5, 6}));
    EXPECT_EQ(re.lastIndex(), 0);  // a failed search starts again

    // A start beyond the input counts as a failed search, not as an error, and test resets
    // lastIndex just as exec does.
    re.setLastIndex(99);
    EXPECT_FALSE(re.test("foo"));
    EXPECT_EQ(re.lastIndex(), 0);

    RegExp once("o");
    // Without g, lastIndex is neither read nor written: the match is the "o" at 1 although the
    // search was told 2, and the 2 is still there afterwards.
    once.setLastIndex(2);
    EXPECT_EQ(once.exec("foo")->index, 1);  // without g the search starts at 0
    EXPECT_EQ(once.lastIndex(), 2);
    EXPECT_EQ(once.toString(), "/o/");
    EXPECT_EQ(RegExp("a/b", "gim").toString(), "/a/b/gim");
}

TEST(RegExpTest, BadPatternsAndFlagsAreSyntaxErrors) {
    // These are open or stray brackets, quantifiers with nothing to repeat or stacked on another,
    // a lone backslash and a named group. A lone "}" is not among them, since the exec table
    // accepts it as a literal.
    for (const char* source : {"(", "a)", "[a", "a**", "a{2}+", "\\", "(?<x>a)", "*a"}) {
        SCOPED_TRACE(source);
        // The braces matter: RegExp(source) as a statement would declare a variable named source
        // instead of building a pattern from it.
        EXPECT_THROW(RegExp{source}, SyntaxError);
    }
    // A repeated flag is refused just like one the class does not know.
    EXPECT_THROW(RegExp("a", "gg"), SyntaxError);
    EXPECT_THROW(RegExp("a", "y"), SyntaxError);
}

TEST(StringPatternsTest, ReplaceExpandsDollarForms) {
    struct Case {
        const char* source;
        const char* flags;
        const char* input;
        const char* replacement;
        const char* expected;
    };
    // "x*" matches the empty text at 0, 1, 2 and 3 of "abc"; the walk must step on by one after
    // each, or it would stay at 0 forever. An unmatched group expands to nothing, so "[$1$2]"
    // gives "[a]" and then "[b]". In "1234567" the lookahead needs one more digit, so the groups
    // of three are counted from the left and the final 7 stays alone.
    const Case cases[] = {
        {"(\\w+) (\\w+)", "", "john smith", "$2, $1", "smith, john"},
        {"o", "g", "foo", "0", "f00"},
        {"o", "", "foo", "0", "f0o"},
        {"b", "", "abc", "[$`|$&|$']", "a[a|b|c]c"},
        {"b", "", "abc", "$$1", "a$1c"},
        {"(b)", "", "abc", "$2$", "a$2$c"},     // no second group: literal
        {"(b)", "", "abc", "$01$10", "abb0c"},  // past the captures, $10 is $1 and "0"
        {"(a)|(b)", "g", "ab", "[$1$2]", "[a][b]"},
        {"x*", "g", "abc", "-", "-a-b-c-"},
        {"\\s+$", "", "line  \n  ", "", "line"},
        {"(\\d{3})(?=\\d)", "g", "1234567", "$1,", "123,456,7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("/") + c.source + "/" + c.flags + " " + c.replacement);
        RegExp re(c.source, c.flags);
        EXPECT_EQ(str::replace(c.input, re, c.replacement), c.expected);
    }
    RegExp words("\\w+", "g");
    // The function's result replaces each match: "ab" is 2 long at 0 and "cde" is 3 long at 3.
    EXPECT_EQ(str::replace("ab cde", words,
                           [](const RegExpMatch& m) {
                               return std::to_string(m.groups[0]->size()) + "@" + std::to_string(m.index);
                           }),
              "2@0 3@3");
    EXPECT_EQ(words.lastIndex(), 0);
    // A plain string pattern is literal, so "." hits only a dot, and only the first one is
    // replaced. Dollar forms in the replacement still expand.
    EXPECT_EQ(str::replace("a.b.c", ".", "[$&]"), "a[.]b.c");
    EXPECT_EQ(str::replace("abc", "x", "y"), "abc");
}

TEST(StringPatternsTest, MatchSplitAndSearch) {
    RegExp all("\\d+", "g");
    EXPECT_EQ(JSON::stringify(str::match("a1b22c333", all)), "[\"1\",\"22\",\"333\"]");
    // No match at all is null, not an empty array, even with the g flag.
    EXPECT_TRUE(str::match("abc", all).isNull());
    RegExp first("(\\d)(x)?");
    // Without g the result is that of one exec: the whole match and both groups. The "1" is
    // followed by "b", so the second group is undefined.
    EXPECT_EQ(str::match("a1b2", first).size(), 3u);
    EXPECT_TRUE(str::match("a1b2", first)[2].isUndefined());

    struct SplitCase {
        const char* source;
        const char* input;
        std::uint32_t limit;
        const char* expected;
    };
    // 0xFFFFFFFF is the largest limit the type holds and so cuts nothing off here. An empty text
    // gives one empty piece when the separator cannot match it, but no pieces when the separator
    // matches the empty text.
    const SplitCase splits[] = {
        {",\\s*", "a, b,c", 0xFFFFFFFF, "[\"a\",\"b\",\"c\"]"},
        {"(,)", "a,b", 0xFFFFFFFF, "[\"a\",\",\",\"b\"]"},  // captures are spliced in
        {"(x)?,", "a,b", 0xFFFFFFFF, "[\"a\",null,\"b\"]"},
        {"", "abc", 0xFFFFFFFF, "[\"a\",\"b\",\"c\"]"},
        {"", "abc", 2, "[\"a\",\"b\"]"},
        {"x*", "axbc", 0xFFFFFFFF, "[\"a\",\"b\",\"c\"]"},
        {",", "", 0xFFFFFFFF, "[\"\"]"},
        {"", "", 0xFFFFFFFF, "[]"},
        {",", "a,", 0xFFFFFFFF, "[\"a\",\"\"]"},
        {",", "a,b", 0, "[]"},
    };
    for (const SplitCase& c : splits) {
        SCOPED_TRACE(std::string(c.source) + " on " + c.input);
        RegExp re(c.source);
        EXPECT_EQ(JSON::stringify(str::split(c.input, re, c.limit)), c.expected);
    }
    EXPECT_EQ(str::split("a,b,,c", ","), (std::vector<std::string>{"a", "b", "", "c"}));
    EXPECT_EQ(str::split("a,b,c", ",", 2), (std::vector<std::string>{"a", "b"}));
    // An empty separator cuts between whole characters, so the emoji stays in one piece although
    // it takes two UTF-16 units.
    EXPECT_EQ(str::split("a\u00e9\U0001F600", ""), (std::vector<std::string>{"a", "\u00e9", "\U0001F600"}));
    EXPECT_EQ(str::split("", ","), (std::vector<std::string>{""}));

    RegExp g("c", "g");
    g.setLastIndex(5);
    EXPECT_EQ(str::search("\u00e9abc", g), 3);
    EXPECT_EQ(g.lastIndex(), 5);  // search leaves lastIndex alone
    EXPECT_EQ(str::search("xyz", g), -1);
}

}  // namespace
}  // namespace aeris
