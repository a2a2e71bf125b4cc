/*
 * Checks two ways of escaping text, in both directions: escape and unescape work on UTF-16 units,
 * the URI functions on UTF-8 bytes. The tables run each text forward and back. They part ways on
 * broken input, which unescape passes through as it stands while the URI decoders throw.
 */
#include "aeris/core/UriFunctions.h"

#include <gtest/gtest.h>

#include "aeris/core/Errors.h"

namespace aeris {
namespace {

TEST(UriFunctionsTest, EscapeWorksOnUtf16Units) {
    struct Case {
        const char* text;
        const char* escaped;
    };
    // A unit below 256 takes two hex digits, a larger one "%u" and four, and the emoji becomes two
    // escapes, one for each surrogate.
    const Case cases[] = {
        {"az AZ 09 @*_+-./", "az%20AZ%2009%20@*_+-./"},
        {"a&b=c?d#e", "a%26b%3Dc%3Fd%23e"},
        {"M\u00e4r", "M%E4r"},
        {"\u20ac", "%u20AC"},
        {"\U0001F600", "%uD83D%uDE00"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(escape(c.text), c.escaped);
        EXPECT_EQ(unescape(c.escaped), c.text);
    }
    // Lower-case hex, broken escapes and a lone surrogate.
    EXPECT_EQ(unescape("%e4%u20ac%zz%u12%"), "\u00e4\u20ac%zz%u12%");
    // Half a surrogate pair has no valid UTF-8 form, so the replacement character stands in for
    // it.
    EXPECT_EQ(unescape("%uD83D!"), "\uFFFD!");
}

TEST(UriFunctionsTest, UriComponentsAreUtf8PercentEscapes) {
    struct Case {
        const char* text;
        const char* component;
        const char* uri;
    };
    const Case cases[] = {
        {"a b", "a%20b", "a%20b"},
        {"-_.!~*'()", "-_.!~*'()", "-_.!~*'()"},
        {"http://x/a?b=c&d=e#f", "http%3A%2F%2Fx%2Fa%3Fb%3Dc%26d%3De%23f", "http://x/a?b=c&d=e#f"},
        {"M\u00e4r \u20ac\U0001F600", "M%C3%A4r%20%E2%82%AC%F0%9F%98%80", "M%C3%A4r%20%E2%82%AC%F0%9F%98%80"},
        {"100%", "100%25", "100%25"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(encodeURIComponent(c.text), c.component);
        EXPECT_EQ(encodeURI(c.text), c.uri);
        EXPECT_EQ(decodeURIComponent(c.component), c.text);
        EXPECT_EQ(decodeURI(c.uri), c.text);
    }
    // decodeURI keeps escapes of the characters it would not have escaped.
    EXPECT_EQ(decodeURI("a%2Fb%20c%3f"), "a%2Fb c%3f");
    EXPECT_EQ(decodeURIComponent("a%2Fb%c3%a4"), "a/b\u00e4");
}

TEST(UriFunctionsTest, MalformedInputIsAUriError) {
    // Besides cut-off and non-hex escapes, these are bytes that are not valid UTF-8: a missing or
    // wrong continuation, a stray one, an overlong NUL, a surrogate and a code point above
    // U+10FFFF.
    for (const char* bad : {"%", "%4", "%zz", "%C3", "%C3%", "%C3%41", "%80", "%C0%80", "%ED%A0%80", "%F4%90%80%80"}) {
        SCOPED_TRACE(bad);
        // Caught by hand so that the error's id can be checked as well as its type.
        try {
            decodeURIComponent(bad);
            ADD_FAILURE() << "no error";
        } catch (const URIError& e) {
            EXPECT_EQ(e.errorID(), 1052);
        }
    }
    EXPECT_THROW(encodeURIComponent("a\xC3"), URIError);
    EXPECT_THROW(encodeURI("\xED\xA0\x80"), URIError);  // a surrogate written as UTF-8
}

}  // namespace
}  // namespace aeris
