#include <gtest/gtest.h>

#include <cstdio>

#include "aeris/core/Date.h"
#include "aeris/core/Errors.h"
#include "aeris/core/XML.h"
#include "neb/core/NEBTextFieldInterface.h"
#include "utils/QKUtils.h"

using utils::QKUtils;

namespace {

// A text field whose characters are all 10 pixels wide.
class FixedWidthField : public neb::NEBTextFieldInterface {
public:
    explicit FixedWidthField(std::string text) : text_(std::move(text)) {}
    std::string get_text() const override { return text_; }
    void set_text(const std::string& text) override { text_ = text; }
    // Counts bytes, so the widths are right only for ASCII text such as the cases below use.
    double get_textWidth() const override { return 10.0 * text_.size(); }

private:
    std::string text_;
};

aeris::XML element() { return aeris::XML::parse("<e/>"); }

// What python3's strict json module makes of a text: "ok" or "error".
std::string pythonVerdict(const std::string& text) {
    // As hex digits, the text can hold quotes, line breaks or control characters without upsetting
    // the shell or the Python source.
    std::string hex;
    // Unsigned, because a negative char would be widened to ffffffc3 or the like and not fit the
    // two digits and terminator of the buffer.
    for (unsigned char c : text) {
        char buf[3];
        std::snprintf(buf, sizeof buf, "%02x", c);
        hex += buf;
    }
    // Python's json accepts NaN and Infinity by default, so parse_constant is made to raise. A
    // lambda cannot hold a raise statement, hence the throw through a generator.
    const std::string command =
        "/usr/bin/python3 -c \"import json,sys\ntry:\n json.loads(bytes.fromhex('" + hex +
        "').decode('utf-8'), parse_constant=lambda c: (_ for _ in ()).throw(ValueError(c)))\n print('ok')\nexcept "
        "Exception:\n print('error')\"";
    FILE* pipe = ::popen(command.c_str(), "r");
    char out[16] = {};
    if (pipe) {
        // With no output the verdict is an empty string, which equals neither ok nor error, so a
        // missing interpreter shows up as a failed comparison.
        if (!std::fgets(out, sizeof out, pipe)) out[0] = 0;
        ::pclose(pipe);
    }
    return std::string(out).substr(0, std::string(out).find('\n'));
}

}  // namespace

TEST(QKUtilsText, AttributeWritersLeaveDefaultsOut) {
    auto e = element();
    // The value is compared with the default before rounding: 1.0004 is not 1, so the attribute is
    // written, although its text becomes 1.
    QKUtils::writeNumberAttr("a", 1.0004, 1, e);
    QKUtils::writeNumberAttr("b", 1, 1, e);
    QKUtils::writeNumberAttr("c", 1.2345, 0, e);
    // Three decimals are kept and a half goes upwards, also below zero: 1.2345 gives 1.235, but
    // -1.0005 gives -1 and not -1.001.
    QKUtils::writeNumberAttr("d", -1.0005, 0, e);
    QKUtils::writeIntAttr("i", -7, 0, e);
    QKUtils::writeIntAttr("j", 3, 3, e);
    QKUtils::writeBooleanAttr("t", true, false, e);
    QKUtils::writeStringAttr("s", "x", std::nullopt, e);
    QKUtils::writeStringAttr("n", std::nullopt, std::nullopt, e);
    QKUtils::writeStringAttr("empty", "", std::nullopt, e);
    QKUtils::writeColorAttr("ff", 255, 0, e);
    QKUtils::writeColorAttr("zero", 0, 1, e);
    QKUtils::writeColorAlphaAttr("argb", 0x80FF0000, 0, e);
    const std::pair<const char*, const char*> expected[] = {
        {"a", "1"},   {"b", ""},     {"c", "1.235"},       {"d", "-1"}, {"i", "-7"},
        {"j", ""},    {"t", "true"}, {"s", "x"},           {"n", ""},   {"empty", ""},
        {"ff", "ff"}, {"zero", "0"}, {"argb", "80ff0000"},
    };
    for (const auto& [name, text] : expected) EXPECT_EQ(e.attribute(name), text) << name;
    // Reading an attribute gives an empty string whether it is empty or absent, so only
    // hasAttribute tells them apart. An empty string is written, a null one is left out.
    EXPECT_TRUE(e.hasAttribute("empty"));
    EXPECT_FALSE(e.hasAttribute("b"));
    EXPECT_FALSE(e.hasAttribute("n"));
}

TEST(QKUtilsText, JsonAcceptsWhatPythonAccepts) {
    const std::string texts[] = {
        "{}",    "[]",        "0",         "-0.5e3",     "\"a\\u00e9\\n\"", "null",    "true", "[1,2,{\"a\":[null]}]",
        " 7 ",   "",          "[1,]",      "{\"a\":1,}", "{'a':1}",         "// x\n1", "NaN",  "01",
        "[1 2]", "\"\\x41\"", "{\"a\" 1}", "tru",        "\"unterminated",  "1.",      ".5",   "[\"\t\"]",
    };
    for (const auto& text : texts) {
        // Decoding gives null both for bad input and for the valid text null, so that one text has
        // to be let through by name.
        const bool accepted = !QKUtils::decodeJSON(text).isNull() || text == "null";
        EXPECT_EQ(accepted ? "ok" : "error", pythonVerdict(text)) << text;
    }
    // An array that contains itself cannot be written out, and the encoder answers with an empty
    // string.
    auto cyclic = aeris::Value::array();
    cyclic.push(cyclic);
    EXPECT_EQ(QKUtils::encodeJSON(cyclic), "");
    // Emptying the array removes its reference to itself and so ends the cycle.
    cyclic.clear();
    const auto value = aeris::Value::map({{"a", 1}, {"b", aeris::Value::array({"x", true, nullptr})}});
    EXPECT_EQ(QKUtils::encodeJSON(value), R"({"a":1,"b":["x",true,null]})");
    EXPECT_EQ(QKUtils::encodeJSON(QKUtils::decodeJSON(QKUtils::encodeJSON(value))), QKUtils::encodeJSON(value));
}

TEST(QKUtilsText, ImplodeReplaceTrimAscii) {
    EXPECT_EQ(QKUtils::implode(nullptr, ","), "");
    // An empty last item still leaves the separator before it, while an empty first item adds
    // none. In the middle, blank and null items vanish together with their separator, giving a-c.
    EXPECT_EQ(QKUtils::implode(aeris::Value::array({"a", "b", ""}), ","), "a,b,");
    EXPECT_EQ(QKUtils::implode(aeris::Value::array({"", "b"}), ","), "b");
    EXPECT_EQ(QKUtils::implode(aeris::Value::array({" a ", "   ", nullptr, "c"}), "-"), "a-c");
    EXPECT_EQ(QKUtils::implode(aeris::Value::array({" a ", ""}), "-", false, true), " a -");

    EXPECT_EQ(QKUtils::replaceString("a.b.c", ".", "::"), "a::b::c");
    // Matches are taken from the left without overlapping: the first two letters become b and the
    // single a that remains is kept.
    EXPECT_EQ(QKUtils::replaceString("aaa", "aa", "b"), "ba");
    EXPECT_EQ(QKUtils::replaceString("abc", "x", "y"), "abc");

    EXPECT_EQ(QKUtils::trim(" \t a b \n"), "a b");
    // One question mark stands for each UTF-16 unit, not each byte: the two bytes of the accented
    // letter give one, the line break gives another, and a character outside the basic plane gives
    // two.
    EXPECT_EQ(QKUtils::toAsciiString("caf\xC3\xA9\nx~"), "caf??x~");
    EXPECT_EQ(QKUtils::toAsciiString("\xF0\x9F\x98\x80"), "??");  // one surrogate pair

    // Zero is written without decimals, and negative zero loses its sign, unlike other values,
    // which keep the full number of places.
    EXPECT_EQ(QKUtils::valueToFixed(0, 2), "0");
    EXPECT_EQ(QKUtils::valueToFixed(-0.0, 2), "0");
    EXPECT_EQ(QKUtils::valueToFixed(1.5, 2), "1.50");
    // Months count from 0, so 2 is March and prints as 03.
    EXPECT_EQ(QKUtils::formatExifDateToString(aeris::Date(2013, 2, 5, 7, 4, 9)), "2013:03:05 07:04:09");
    EXPECT_EQ(QKUtils::formatExifDateToString(aeris::Date(2013, 11, 25, 23, 59, 10)), "2013:12:25 23:59:10");
}

TEST(QKUtilsText, TruncateText) {
    struct Case {
        std::string text;
        double maxWidth;
        bool atEnd;
        bool changed;
        std::string result;
    };
    // The text's width plus 5 must fit the limit. At 65 that allows six characters, three letters
    // and three dots; at 75 it allows seven, and the middle is cut with the larger share kept at
    // the end. When not even the dots fit, the text becomes empty.
    const Case cases[] = {
        {"abc", 35, true, false, "abc"},  // 30 + 5 fits
        {"abcdef", -1, true, true, ""},
        {"abcdefghij", 65, true, true, "abc..."},
        {"abcdefghij", 75, false, true, "a...hij"},
        {"ab", 10, false, true, ""},
        {"abcdefghij", 4, true, true, ""},
    };
    for (const auto& c : cases) {
        FixedWidthField field(c.text);
        EXPECT_EQ(QKUtils::truncateText(field, c.maxWidth, c.atEnd), c.changed) << c.text << " " << c.maxWidth;
        EXPECT_EQ(field.get_text(), c.result) << c.text << " " << c.maxWidth;
    }
}

TEST(QKUtilsText, ShallowCopies) {
    auto inner = aeris::Value::array({1});
    auto source = aeris::Value::array({inner, "x"});
    auto copy = QKUtils::cloneArray(source);
    EXPECT_EQ(copy.size(), 2u);
    // Strict equality compares identity for arrays: the copy holds the very same inner array, so a
    // change inside it is seen through both.
    EXPECT_TRUE(aeris::strictEquals(copy[0], inner));
    EXPECT_EQ(QKUtils::cloneArray(nullptr).size(), 0u);
    // A null target is accepted only when the source is null too, and the result is then null.
    EXPECT_THROW(QKUtils::mergeArrays(nullptr, source), aeris::TypeError);
    EXPECT_TRUE(QKUtils::mergeArrays(nullptr, nullptr).isNull());

    auto object = aeris::Value::map({{"a", inner}, {"b", 2}});
    auto objectCopy = QKUtils::cloneObject(object);
    EXPECT_TRUE(aeris::strictEquals(objectCopy["a"], inner));
    // Releasing empties the object itself. The copy made before has its own entries and keeps
    // both.
    QKUtils::releaseObject(object);
    EXPECT_EQ(object.size(), 0u);
    EXPECT_EQ(objectCopy.size(), 2u);
}
