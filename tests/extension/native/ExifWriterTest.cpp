#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "extension/native/ExifJson.h"
#include "extension/native/ExifWriter.h"

using namespace extension::native;

namespace {

std::uint32_t exifBe16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint32_t(b[at]) << 8 | b[at + 1];
}
std::uint32_t exifBe32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return exifBe16(b, at) << 16 | exifBe16(b, at + 2);
}

struct Entry {
    std::uint32_t tag, format, count, value;
};

// The entries of the directory at TIFF offset `ifd` (the segment's TIFF header is at 10).
std::vector<Entry> directory(const std::vector<std::uint8_t>& s, std::size_t ifd) {
    std::vector<Entry> out;
    const std::size_t at = 10 + ifd;
    for (std::uint32_t i = 0; i < exifBe16(s, at); ++i) {
        const std::size_t e = at + 2 + 12 * i;
        out.push_back({exifBe16(s, e), exifBe16(s, e + 2), exifBe32(s, e + 4), exifBe32(s, e + 8)});
    }
    return out;
}

std::vector<std::uint8_t> build(const std::string& json, std::vector<std::uint16_t>* dropped = nullptr) {
    return ECExifWriter().Build(json, dropped);
}

std::string entry(const char* kind, int tag, int format, int comps, const std::string& data) {
    return std::string("\"") + kind + "\": {\"tag\": " + std::to_string(tag) +
           ", \"format\": " + std::to_string(format) + ", \"comps\": " + std::to_string(comps) + ", \"data\": " + data +
           "}";
}

}  // namespace

TEST(ECExifWriter, LaysOutDirectoriesDataAndTheExifPointer) {
    const auto s = build("{" + entry("ifdtag", 271, 2, 6, "\"Orvan\"") + "}");
    ASSERT_EQ(s.size(), 60u);
    EXPECT_EQ(std::vector<std::uint8_t>(s.begin(), s.begin() + 18),
              std::vector<std::uint8_t>({0xFF, 0xE1, 0, 58, 'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 0x2A, 0, 0, 0, 8}));
    const auto ifd0 = directory(s, 8);
    ASSERT_EQ(ifd0.size(), 2u);
    EXPECT_EQ(ifd0[0].tag, 271u);
    EXPECT_EQ(ifd0[0].count, 6u);
    EXPECT_EQ(ifd0[0].value, 38u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&s[10 + 38]), 6), std::string("Orvan\0", 6));
    EXPECT_EQ(ifd0[1].tag, 0x8769u);
    EXPECT_EQ(ifd0[1].format, 4u);
    EXPECT_EQ(ifd0[1].value, 44u);
    EXPECT_EQ(directory(s, 44).size(), 0u);

    // Nothing valid still gives the pointer and an empty sub-directory.
    EXPECT_EQ(build("{}").size(), 42u);
    EXPECT_EQ(build("[1, 2]").size(), 42u);
}

TEST(ECExifWriter, SubDirectoryDataFollowsItsEntriesAndOrderIsKept) {
    const auto s = build("{" + entry("subtag", 36867, 2, 20, "\"2023:12:31 08:05:00\"") + ", " +
                         entry("ifdtag", 274, 3, 1, "393216") + ", " + entry("subtag", 37510, 7, 8, "\"ABCDEFGH\"") +
                         ", " + entry("ifdtag", 270, 2, 5, "\"desc\"") + "}");
    const auto ifd0 = directory(s, 8);
    ASSERT_EQ(ifd0.size(), 3u);
    EXPECT_EQ(ifd0[0].tag, 274u);
    EXPECT_EQ(ifd0[0].value, 393216u);
    const std::uint32_t a = 14 + 12 * 3;
    EXPECT_EQ(ifd0[1].value, a);
    const std::uint32_t sub = a + 5;
    EXPECT_EQ(ifd0[2].value, sub);
    const auto entries = directory(s, sub);
    ASSERT_EQ(entries.size(), 2u);
    const std::uint32_t subData = sub + 2 + 12 * 2 + 4;
    EXPECT_EQ(entries[0].value, subData);
    EXPECT_EQ(entries[1].value, subData + 20);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&s[10 + subData + 20]), 8), "ABCDEFGH");
    EXPECT_EQ(s.size(), 30u + 12 * 3 + 12 * 2 + 5 + 28);
}

TEST(ECExifWriter, EntriesThatBreakTheRulesAreSkipped) {
    struct Case {
        const char* what;
        std::string json;
        std::size_t ifd0;  // entries, the pointer included
    };
    const Case cases[] = {
        {"two pointers", "{" + entry("ifdtag", 34665, 4, 1, "0") + ", " + entry("ifdtag", 34665, 4, 1, "0") + "}", 1},
        {"float data", "{" + entry("ifdtag", 271, 2, 1, "3.5") + "}", 1},
        {"count beyond the string", "{" + entry("ifdtag", 271, 2, 9, "\"abcdefg\"") + "}", 1},
        {"terminator counted", "{" + entry("ifdtag", 271, 2, 8, "\"abcdefg\"") + "}", 2},
        {"missing member", R"({"ifdtag": {"tag": 1, "format": 2, "comps": 1}})", 1},
        {"string tag", R"({"ifdtag": {"tag": "1", "format": 2, "comps": 1, "data": 0}})", 1},
        {"unnamed kinds", R"({"other": {"tag": 1, "format": 2, "comps": 1, "data": 0}})", 1},
        {"tag wraps", R"({"ifdtag": {"tag": 65807, "format": 65539, "comps": 1, "data": 0}})", 2},
        {"rationals beyond the string", "{" + entry("ifdtag", 282, 5, 1, "\"123456\"") + "}", 1},
        {"integer too long for the field", "{" + entry("ifdtag", 273, 3, 3, "1") + "}", 1},
        {"two shorts in the field", "{" + entry("ifdtag", 273, 3, 2, "65538") + "}", 2},
        {"rational of eight bytes", "{" + entry("ifdtag", 282, 5, 1, "\"12345678\"") + "}", 2},
    };
    for (const auto& c : cases) {
        const auto s = build(c.json);
        ASSERT_FALSE(s.empty()) << c.what;
        EXPECT_EQ(directory(s, 8).size(), c.ifd0) << c.what;
    }
    const auto wrapped = directory(build(cases[7].json), 8);
    EXPECT_EQ(wrapped[0].tag, 271u);
    EXPECT_EQ(wrapped[0].format, 3u);
}

TEST(ECExifWriter, ShortStringsStandInTheValueField) {
    const auto s =
        build("{" + entry("ifdtag", 271, 2, 2, "\"A\"") + ", " + entry("subtag", 37510, 7, 4, "\"\\u00e9x\"") + "}");
    const auto ifd0 = directory(s, 8);
    EXPECT_EQ(ifd0[0].value, 0x41000000u);
    const auto sub = directory(s, ifd0[1].value);
    EXPECT_EQ(sub[0].value, 0xC3A97800u);  // U+00E9 as C3 A9, then "x" and the terminator
    EXPECT_EQ(s.size(), 30u + 12 * 2 + 12);
}

TEST(ECExifWriter, InvalidOrOversizedDescriptionsAndTheSegmentLimit) {
    for (const char* bad : {"", "{", "{\"ifdtag\": }}", "{} {}", "\"text\"", "{\"a\": tru}"})
        EXPECT_TRUE(build(bad).empty()) << bad;
    EXPECT_TRUE(build("{\"x\": \"" + std::string(kExifMaxDescription, 'a') + "\"}").empty());

    // Three 30,000-byte strings cannot all fit 65,535 bytes: the largest go, pointer kept.
    const std::string big(29999, 'b'), bigger(30099, 'c');
    std::vector<std::uint16_t> dropped;
    const auto s = build("{" + entry("ifdtag", 270, 2, 30000, "\"" + big + "\"") + ", " +
                             entry("subtag", 37510, 7, 30100, "\"" + bigger + "\"") + ", " +
                             entry("ifdtag", 305, 2, 30000, "\"" + big + "\"") + "}",
                         &dropped);
    EXPECT_EQ(dropped, std::vector<std::uint16_t>{37510});
    EXPECT_LE(s.size(), kExifMaxSegment);
    EXPECT_EQ(exifBe16(s, 2) + 2u, s.size());
    EXPECT_EQ(directory(s, 8).size(), 3u);
}

TEST(ExifJson, ReadsValuesInOrderAndUnescapesInPlace) {
    std::string text = R"({"a": [1, -2, 2147483648, 1.5e2, -0.25, true, false, null], "a": "x\"\/\\\u00e9\u20ac\n"})";
    JsonNodes nodes;
    JsonError error;
    const JsonNode* root = parseJson(text.data(), text.size(), error, nodes);
    ASSERT_NE(root, nullptr) << error.message;
    const JsonNode* array = root->firstChild;
    ASSERT_EQ(array->type, JsonNode::Array);
    EXPECT_STREQ(array->name, "a");
    std::vector<JsonNode::Type> types;
    for (const JsonNode* n = array->firstChild; n; n = n->next) types.push_back(n->type);
    EXPECT_EQ(types,
              std::vector<JsonNode::Type>({JsonNode::Integer, JsonNode::Integer, JsonNode::Integer, JsonNode::Float,
                                           JsonNode::Float, JsonNode::Boolean, JsonNode::Boolean, JsonNode::Null}));
    EXPECT_EQ(array->firstChild->next->integer, -2);
    EXPECT_EQ(array->firstChild->next->next->integer, std::int32_t(0x80000000u));  // wraps around
    EXPECT_FLOAT_EQ(array->firstChild->next->next->next->number, 150.0f);
    const JsonNode* s = array->next;
    EXPECT_STREQ(s->name, "a");
    EXPECT_EQ(std::string(s->string, s->length), "x\"/\\\xC3\xA9\xE2\x82\xAC\n");
}

TEST(ExifJson, ErrorsNameTheirCause) {
    const struct {
        std::string text;
        const char* message;
    } cases[] = {
        {"{} []", "Second root. Only one root allowed"},
        {"{\"a\": [1}", "Mismatch closing brace/bracket"},
        {"{\"a\": \"x\ty\"}", "Control characters not allowed in strings"},
        {"{\"a\": \"\\q\"}", "Unrecognized escape sequence"},
        {"{\"a\": \"\\u12g4\"}", "Bad unicode codepoint"},
        {"{\"a\": 12x}", "Bad integer number"},
        {"{\"a\": 1.2.3}", "Bad float number"},
        {"{\"a\": nope}", "Unknown identifier"},
        {"{\"a\": [1, 2]", "Not all objects/arrays have been properly closed"},
        {"{\"a\": \"open", "Not all objects/arrays have been properly closed"},
        {"42", "Unexcepted character"},
        {"{\n\n@}", "Unexcepted character"},
        {std::string(kJsonMaxDepth + 1, '['), "Unexcepted character"},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        JsonNodes nodes;
        JsonError error;
        EXPECT_EQ(parseJson(text.data(), text.size(), error, nodes), nullptr) << c.text;
        EXPECT_STREQ(error.message, c.message) << c.text;
    }
    std::string text = "{\n\n@}";
    JsonNodes nodes;
    JsonError error;
    parseJson(text.data(), text.size(), error, nodes);
    EXPECT_EQ(error.line, 3);
    EXPECT_EQ(error.position, 3u);
    // Deep but within the bound is fine; a huge exponent saturates instead of looping.
    std::string deep = std::string(kJsonMaxDepth, '[') + std::string(kJsonMaxDepth, ']');
    EXPECT_NE(parseJson(deep.data(), deep.size(), error, nodes), nullptr);
    std::string huge = "[1e999999999]";
    const JsonNode* root = parseJson(huge.data(), huge.size(), error, nodes);
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(std::isinf(root->firstChild->number));
}

TEST(ECExifWriter, GpsEntriesGetTheirDirectoryAfterTheSubDirectory) {
    const auto s =
        build("{" + entry("gpstag", 1, 2, 2, "\"N\"") + ", " + entry("ifdtag", 34853, 4, 1, "7") + ", " +
              entry("subtag", 36867, 2, 6, "\"abcde\"") + ", " + entry("gpstag", 29, 2, 11, "\"2024:01:01\"") + "}");
    const auto ifd0 = directory(s, 8);
    ASSERT_EQ(ifd0.size(), 2u);  // the given GPS pointer is replaced by the writer's own
    EXPECT_EQ(ifd0[0].tag, 0x8769u);
    EXPECT_EQ(ifd0[1].tag, 0x8825u);
    const std::uint32_t sub = 14 + 12 * 2;
    EXPECT_EQ(ifd0[0].value, sub);
    const std::uint32_t gps = sub + 6 + 12 + 6;
    EXPECT_EQ(ifd0[1].value, gps);
    const auto entries = directory(s, gps);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].value, 0x4E000000u);
    EXPECT_EQ(entries[1].value, gps + 6 + 24);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&s[10 + gps + 30]), 10), "2024:01:01");
    EXPECT_EQ(s.size(), 10u + gps + 30 + 11);
    // Without GPS entries there is no GPS pointer.
    EXPECT_EQ(directory(build("{" + entry("ifdtag", 34853, 4, 1, "7") + "}"), 8).size(), 1u);
}
