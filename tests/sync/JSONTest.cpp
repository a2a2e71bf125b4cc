/*
 * Checks the JSON codec against an outside judge and against fixed expectations. One table of
 * texts goes through the strict decoder and, by way of files in a temporary folder, through
 * Python's json module; the verdicts are matched to the cases purely by their order. The remaining
 * tests pin decoded values, what lenient mode lets through, the exact error messages and the
 * encoder's output.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/TempDir.h"
#include "sync/JSON.h"

using aeris::Value;
using sv::sync::JSONParseError;
namespace JSON = sv::sync::JSON;

namespace {

// Hex lets texts with spaces, newlines or raw control bytes travel as one word on a line. The loop
// variable is unsigned so that bytes above 0x7f give valid indexes: 0xc3 becomes d[12] and d[3],
// "c3".
std::string hexOf(std::string_view s) {
    static const char* d = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out;
}

// Returns a marker when the text decodes, so a wrongly accepted text shows up as a message
// mismatch. Exceptions of other types are not caught and fail the test.
std::string errorOf(std::string_view text, bool strict = true) {
    try {
        JSON::decode(text, strict);
    } catch (const JSONParseError& e) {
        return e.what();
    }
    return "(accepted)";
}

// How each text fares: `rfc` is RFC 8259's verdict (python's json, with NaN and infinite
// numbers refused, must agree); `ours` is the strict decoder's, which differs only where
// the codec departs from the RFC on purpose.
struct Case {
    const char* name;
    std::string text;
    bool rfc;
    bool ours;
};

// Built once and walked twice by the first test. The order must be the same both times, since the
// verdict file carries no case names.
const std::vector<Case>& cases() {
    static const std::vector<Case> table = {
        {"object", R"({"a":1,"b":[true,false,null]})", true, true},
        {"nested", R"([[[]],{},{"x":{"y":[]}}])", true, true},
        {"scalar string", R"("x")", true, true},
        {"scalar number", "-0.5e-3", true, true},
        {"white space around", " \t\r\n[1]\n ", true, true},
        {"escapes", R"("\"\\\/\b\f\n\r\t")", true, true},
        {"unicode escape", R"("\u0041\u00e9\u4e2d")", true, true},
        {"surrogate pair", R"("\ud83d\ude00")", true, true},
        {"lone high surrogate", R"("a\ud800b")", true, true},
        {"lone low surrogate", R"("\udc00")", true, true},
        {"raw UTF-8", "\"\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80\"", true, true},
        {"duplicate key", R"({"k":1,"k":2})", true, true},
        {"big integer", "12345678901234567890", true, true},
        {"exponent forms", "[1E2,1e+2,1e-2,0e0]", true, true},
        {"tiny number", "1e-400", true, true},
        {"empty", "", false, false},
        {"blank only", "  ", false, false},
        {"leading zero", "012", false, false},
        {"lone minus", "-", false, false},
        {"plus sign", "+1", false, false},
        {"bare fraction", ".5", false, false},
        {"empty fraction", "1.", false, false},
        {"empty exponent", "1e", false, false},
        {"huge number", "1e400", false, false},
        {"NaN", "NaN", false, false},
        {"Infinity", "Infinity", false, false},
        {"hex number", "0x10", false, false},
        {"trailing comma array", "[1,]", false, false},
        {"trailing comma object", R"({"a":1,})", false, false},
        {"leading comma", "[,1]", false, false},
        {"missing colon", R"({"a" 1})", false, false},
        {"unquoted key", "{a:1}", false, false},
        {"single quotes", "'a'", false, false},
        {"raw tab in string", "\"a\tb\"", false, false},
        {"raw newline in string", "\"a\nb\"", false, false},
        {"unterminated string", R"("abc)", false, false},
        {"short unicode escape", R"("\u12")", false, false},
        {"bad hex escape", R"("\u12G4")", false, false},
        {"two values", "1 2", false, false},
        {"unclosed array", "[1", false, false},
        {"unclosed object", R"({"a":1)", false, false},
        {"true misspelt", "tru", false, false},
        {"form feed as space", "\f1", false, false},
        {"vertical tab as space", "\v1", false, false},
        {"no-break space", "\xc2\xa0" "1", false, false},
        // The codec's own departures: comments and kept unknown escapes.
        {"line comment", "[1] // end", false, true},
        {"block comment", "/* a */ [1 /* b */]", false, true},
        {"unknown escape", R"("\q")", false, true},
    };
    return table;
}

// Needs /usr/bin/python3. Two things are checked for each text: whether it is accepted, by both
// sides, and whether Python reads the same value from our encoding as from the original.
TEST(SyncJSON, AcceptsAndRefusesAsRfc8259WithItsOwnDepartures) {
    lumora::test::TempDir dir;
    std::ofstream in(dir / "cases.txt");
    // Writes one line per case: the text in hex, then our re-encoding in hex, or "-" if refused.
    // "[1]" gives "x5b315d 5b315d". The leading x keeps the first word present even for the empty
    // text, as the script splits on white space; it drops the x again.
    for (const Case& c : cases()) {
        bool accepted = true;
        std::string ours;
        try {
            ours = JSON::encode(JSON::decode(c.text));
        } catch (const JSONParseError&) {
            // Only a parse error counts as a refusal; anything else thrown by the codec fails the
            // test.
            accepted = false;
        }
        EXPECT_EQ(accepted, c.ours) << c.name;
        in << 'x' << hexOf(c.text) << ' ' << (accepted ? hexOf(ours) : "-") << '\n';
    }
    // Closing flushes the buffered lines, which Python would otherwise not see in full.
    in.close();
    // Python judges each text, and reads back what our encoder made of each accepted
    // one: it must be the value python read from the original (lone surrogates as U+FFFD).
    std::ofstream(dir / "oracle.py") << R"(import json, re, sys
def strict(t):
    def const(name): raise ValueError(name)
    def num(s):
        f = float(s)
        if f in (float('inf'), float('-inf')): raise ValueError(s)
        return f
    return json.loads(t, parse_constant=const, parse_float=num)
def fix(v):
    if isinstance(v, str): return re.sub('[\ud800-\udfff]', '\ufffd', v)
    if isinstance(v, list): return [fix(x) for x in v]
    if isinstance(v, dict): return {fix(k): fix(x) for k, x in v.items()}
    if isinstance(v, int) and not isinstance(v, bool): return float(v)
    return v
out = open(sys.argv[2], 'w')
for line in open(sys.argv[1]):
    text, ours = line.split()
    try:
        v = strict(bytes.fromhex(text[1:]).decode('utf-8'))
        rfc = '1'
    except Exception:
        v, rfc = None, '0'
    same = '-'
    if ours != '-':
        try:
            same = '1' if rfc == '0' or fix(v) == fix(json.loads(bytes.fromhex(ours).decode('utf-8'))) else '0'
        except Exception:
            same = '0'
    out.write(rfc + ' ' + same + '\n')
)";
    // The script answers each line with two words: 1 or 0 for Python's verdict, then 1, 0 or "-"
    // for the comparison. Its fix function turns integers into floats before comparing, so
    // 12345678901234567890 matches even though a double cannot hold all its digits.
    const std::string command = "/usr/bin/python3 " + (dir / "oracle.py").string() + " " + (dir / "cases.txt").string() +
                                " " + (dir / "verdicts.txt").string();
    // The script catches the errors of single texts, so a nonzero status means that it could not
    // run or finish, not that a text was refused.
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream verdicts(dir / "verdicts.txt");
    for (const Case& c : cases()) {
        std::string rfc, same;
        ASSERT_TRUE(verdicts >> rfc >> same) << c.name;
        EXPECT_EQ(rfc == "1", c.rfc) << c.name << ": python's verdict";
        // Values are compared only where both sides accept. For a text that only our decoder
        // takes, such as one with comments, Python has no value to compare with and the script
        // writes 1 regardless.
        if (c.ours && c.rfc) {
            EXPECT_EQ(same, "1") << c.name << ": python reads our encoding differently";
        }
    }
}

TEST(SyncJSON, DecodesValues) {
    const Value v = JSON::decode(R"({"a":[1,"x",null,true],"b":{"c":-2.5},"a2":{}})");
    // The key "a2" comes after "b", so this passes only if members keep their order of appearance;
    // sorted keys would put it second.
    EXPECT_EQ(JSON::encode(v), R"({"a":[1,"x",null,true],"b":{"c":-2.5},"a2":{}})");
    // With a repeated key the last value wins.
    EXPECT_EQ(JSON::decode(R"({"k":1,"k":2})")["k"].asNumber(), 2);
    // The pair combines to 0x10000 + (0x3d << 10) + 0x200 = 0x1f600, which takes four bytes in
    // UTF-8.
    EXPECT_EQ(JSON::decode(R"("\ud83d\ude00")").asString(), "\xf0\x9f\x98\x80");
    // A surrogate without its partner becomes U+FFFD, and the character after it is kept.
    EXPECT_EQ(JSON::decode(R"("\ud800x")").asString(), "\xef\xbf\xbdx");
    // The first high surrogate is alone and is replaced; the second must still pair with the low
    // one, giving U+10000.
    EXPECT_EQ(JSON::decode(R"("\ud800\ud800\udc00")").asString(), "\xef\xbf\xbd\xf0\x90\x80\x80");
    // An unknown escape keeps both its backslash and its letter.
    EXPECT_EQ(JSON::decode(R"("\u0041\q")").asString(), "A\\q");
    // The quote after two backslashes closes the string, because the backslashes escape each
    // other. In the next text there are three, so the quote belongs to the string.
    EXPECT_EQ(JSON::decode(R"("a\\")").asString(), "a\\");
    EXPECT_EQ(JSON::decode(R"("a\\\"b")").asString(), "a\\\"b");
    EXPECT_EQ(JSON::decode("[1] // no newline").size(), 1u);
}

TEST(SyncJSON, LenientMode) {
    EXPECT_TRUE(std::isnan(JSON::decode("NaN", false).asNumber()));
    EXPECT_EQ(JSON::decode("0x1F", false).asNumber(), 31);
    EXPECT_EQ(JSON::decode("[1,]", false).size(), 1u);
    // A lone comma gives an empty array, but a comma followed by a value is an error even in
    // lenient mode, as the message table below shows.
    EXPECT_EQ(JSON::decode("[,]", false).size(), 0u);
    EXPECT_EQ(JSON::decode(R"({"a":1,})", false).size(), 1u);
    // Lenient decoding stops after the first value and ignores the rest, where strict mode reports
    // leftover characters.
    EXPECT_EQ(JSON::decode("1 garbage", false).asNumber(), 1);
    // The literal is split because a hex escape takes every hex digit that follows: written
    // together, the 7 would join the a0.
    EXPECT_EQ(JSON::decode("\xc2\xa0" "7", false).asNumber(), 7);
    EXPECT_EQ(JSON::decode("\"a\tb\"", false).asString(), "a\tb");
}

// Messages are compared whole, so any change of wording in the codec must be made here too. The
// last row's 600 open brackets check that deep nesting ends in a parse error.
TEST(SyncJSON, ErrorMessagesAndLocation) {
    const struct {
        std::string text;
        bool strict;
        std::string message;
    } table[] = {
        {"", true, "Unexpected end of input"},
        {"  /* c */ ", false, "Unexpected end of input"},
        {"1 2", true, "Unexpected characters left in input stream"},
        {"012", true, "A digit cannot immediately follow 0"},
        {"-", true, "Expecting a digit"},
        {"1e400", true, "Number Infinity is not valid!"},
        {"-1e400", true, "Number -Infinity is not valid!"},
        {"NaN", true, "Unexpected NaN"},
        {"[1,]", true, "Unexpected ]"},
        {R"({"a":1,})", true, "Expecting string but found }"},
        {"[1 2]", true, "Expecting ] or , but found 2"},
        {R"({"a":1 "b"})", true, "Expecting } or , but found b"},
        {R"({"a" 1})", true, "Expecting : but found 1"},
        {"\"a\tb\"", true, "String contains unescaped control character (0x00-0x1F)"},
        {R"("\u12")", true, "Unexpected end of input.  Expecting 4 hex digits after \\u."},
        {R"("\u12G4")", true, "Excepted a hex digit, but found: G"},
        {R"("abc)", true, "Unterminated string literal"},
        {"/* open", true, "Multi-line comment not closed"},
        {"/x", true, "Unexpected x encountered (expecting '/' or '*' )"},
        {"trux", true, "Expecting 'true' but found trux"},
        {"fals", true, "Expecting 'false' but found fals"},
        {"@", true, "Unexpected @ encountered"},
        {"1e", true, "Scientific notation number needs exponent value"},
        {"0x", false, "Number in hex format require at least one hex digit after \"0x\""},
        {"[,1]", false, "Leading commas are not supported.  Expecting ']' but found 1"},
        {std::string(600, '['), true, "Nesting too deep"},
    };
    for (const auto& row : table) EXPECT_EQ(errorOf(row.text, row.strict), row.message) << row.text;
    try {
        JSON::decode("[1 2]");
        // Reached only if the decoder accepts the text.
        FAIL();
    } catch (const JSONParseError& e) {
        // The 2 is at index 3 and the bracket at 4. The bracket has to be read to know that the
        // number has ended, which leaves the position at 5.
        EXPECT_EQ(e.location(), 5);  // one past the "]" after the 2
        EXPECT_EQ(e.text(), "[1 2]");
        EXPECT_EQ(e.name(), "JSONParseError");
    }
}

TEST(SyncJSON, Encodes) {
    EXPECT_EQ(JSON::encode(Value("a\"b")), R"("a\"b")");
    EXPECT_EQ(JSON::encode(Value("\x01/\xc3\xa9\t")), R"("\u0001/é\t")");
    // JSON has no form for NaN or infinity, so both are written as null and do not survive a round
    // trip.
    EXPECT_EQ(JSON::encode(Value(std::nan(""))), "null");
    EXPECT_EQ(JSON::encode(Value(INFINITY)), "null");
    EXPECT_EQ(JSON::encode(Value::array({1, "x", nullptr})), R"([1,"x",null])");
    // 5000000000 does not fit in 32 bits and must still print as a plain integer, and negative
    // zero keeps its sign.
    EXPECT_EQ(JSON::encode(Value::array({Value(), Value(0.1), Value(5000000000.0), Value(-0.0)})),
              "[null,0.1,5000000000,-0]");
    EXPECT_EQ(JSON::encode(Value::map()), "{}");
    EXPECT_EQ(JSON::encode(Value(1e300)), "1e+300");
}

}  // namespace
