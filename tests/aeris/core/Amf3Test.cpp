/*
 * Pins the AMF3 writer and reader to exact bytes and checks how broken input is refused. encode
 * and decode call amf3::write and amf3::read on plain vectors, and hex turns bytes into text so
 * that a mismatch is readable. Tests that care about the position, values back to back or the
 * error raised go through ByteArray::writeObject and readObject. Layouts are spelled out by hand,
 * because a round trip alone would not notice a mistake shared by writer and reader.
 */
#include "aeris/core/Amf3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "aeris/core/ByteArray.h"
#include "aeris/core/Date.h"
#include "aeris/core/Errors.h"
#include "aeris/core/JSON.h"

namespace aeris {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes encode(const Value& v) {
    Bytes out;
    amf3::write(out, v);
    return out;
}

Value decode(const Bytes& bytes) {
    std::size_t consumed = 0;
    Value v = amf3::read(bytes, consumed);
    // An EXPECT and not an ASSERT, since an ASSERT returns without a value and this function must
    // return one. It catches a read that stops before the last byte.
    EXPECT_EQ(consumed, bytes.size());
    return v;
}

std::string hex(const Bytes& bytes) {
    std::string s;
    char buf[4];
    for (auto b : bytes) std::snprintf(buf, sizeof buf, "%02X ", b), s += buf;
    if (!s.empty()) s.pop_back();
    return s;
}

Value bytesValue(std::initializer_list<std::uint8_t> bytes) {
    return Value(std::make_shared<ByteArray>(std::span<const std::uint8_t>(bytes.begin(), bytes.size())));
}

TEST(Amf3Test, ValuesHaveTheFormatsBytes) {
    struct Case {
        Value value;
        const char* bytes;
    };
    // Integers take 7 bits per byte with the top bit as a continuation flag, except a fourth byte,
    // which carries 8, so 29 bits in all: 128 is 81 00. The largest is 268435455; one more goes as
    // a double under marker 05. A string length is shifted left with a low 1 for inline data: five
    // bytes give 5 * 2 + 1 = 0B.
    const Case cases[] = {
        {Value(), "00"},
        {Value::null(), "01"},
        {Value(false), "02"},
        {Value(true), "03"},
        {Value(0), "04 00"},
        {Value(127), "04 7F"},
        {Value(128), "04 81 00"},
        {Value(16383), "04 FF 7F"},
        {Value(16384), "04 81 80 00"},
        {Value(2097152), "04 80 C0 80 00"},
        {Value(268435455), "04 BF FF FF FF"},
        {Value(-1), "04 FF FF FF FF"},
        {Value(-268435456), "04 C0 80 80 00"},
        {Value(268435456), "05 41 B0 00 00 00 00 00 00"},
        {Value(4.0), "04 04"},  // a whole Number goes as an integer
        {Value(0.5), "05 3F E0 00 00 00 00 00 00"},
        {Value(-0.0), "05 80 00 00 00 00 00 00 00"},
        {Value(""), "06 01"},
        {Value("hello"), "06 0B 68 65 6C 6C 6F"},
        {Value("\u00fc"), "06 05 C3 BC"},
        {Value::array({Value(1), Value(2)}), "09 05 01 04 01 04 02"},
        {Value::map({{"a", Value(1)}}), "0A 0B 01 03 61 04 01 01"},
        {Value(std::make_shared<DateObject>(Date(0.0))), "08 01 00 00 00 00 00 00 00 00"},
        {bytesValue({1, 2, 3}), "0C 07 01 02 03"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        const Bytes bytes = encode(c.value);
        EXPECT_EQ(hex(bytes), c.bytes);
        const Value back = decode(bytes);
        if (c.value.isObject())
            EXPECT_EQ(hex(encode(back)), c.bytes);
        else
            EXPECT_EQ(JSON::stringify(Value::array({back})), JSON::stringify(Value::array({c.value})));
    }
}

TEST(Amf3Test, RepeatsGoByReferenceAndComeBackShared) {
    // The first object spells out traits, key and text. In the second, 01 is traits index 0, 00 is
    // string index 0 (the key) and 06 02 is string index 1 (the text).
    const Value twoObjects = Value::array({Value::map({{"k", Value("hello")}}), Value::map({{"k", Value("hello")}})});
    // The second object reuses the traits, the key and the string of the first.
    EXPECT_EQ(hex(encode(twoObjects)), "09 05 01 0A 0B 01 03 6B 06 0B 68 65 6C 6C 6F 01 0A 01 00 06 02 01");

    const Value shared = Value::map();
    const Value pair = Value::array({shared, shared});
    // The outer array takes object index 0 and the map index 1, so the repeat is 0A 02.
    EXPECT_EQ(hex(encode(pair)), "09 05 01 0A 0B 01 01 0A 02");
    const Value pairBack = decode(encode(pair));
    EXPECT_TRUE(pairBack[0] == pairBack[1]);

    // A value that holds itself is neither written nor read: shared owners in a cycle are
    // never freed (the leak checker watches). Shared but acyclic members still go by reference.
    Value cycle = Value::array();
    Value inner = Value::map({{"up", cycle}});
    cycle.push(Value::array({inner}));
    std::vector<std::uint8_t> refused;
    EXPECT_THROW(amf3::write(refused, cycle), ArgumentError);
    // Breaks the loop by hand, as the values built above would otherwise keep each other alive.
    cycle.clear();
    // In the first input the array's one element is 09 00, a reference to index 0, the array still
    // being read. In the third the reference sits one level deeper and points at the outer array.
    for (const Bytes& holdsItself :
         {Bytes{0x09, 0x03, 0x01, 0x09, 0x00}, Bytes{0x0A, 0x0B, 0x01, 0x03, 0x6B, 0x0A, 0x00, 0x01},
          Bytes{0x09, 0x03, 0x01, 0x09, 0x03, 0x01, 0x09, 0x00}, Bytes{0x10, 0x03, 0x00, 0x01, 0x10, 0x00},
          Bytes{0x11, 0x03, 0x00, 0x06, 0x03, 0x6B, 0x11, 0x00}}) {
        ByteArray b(std::span<const std::uint8_t>(holdsItself.data(), holdsItself.size()));
        try {
            b.readObject();
            ADD_FAILURE() << "read a value that holds itself: " << hex(holdsItself);
        } catch (const IOError& e) {
            EXPECT_EQ(e.errorID(), 2173) << hex(holdsItself);
        }
    }

    // Each call has tables of its own: the second value repeats the text in full.
    ByteArray b;
    b.writeObject(Value("hello"));
    b.writeObject(Value("hello"));
    // Marker, length and five letters make 7 bytes, twice. A string table kept between calls would
    // give 06 00 for the second value and a length of 9.
    EXPECT_EQ(b.length(), 14u);
}

TEST(Amf3Test, SettingsRoundTripBackToBackInOneArray) {
    Value settings = Value::map({{"version", Value(3)},
                                 {"zoom", Value(1.25)},
                                 {"name", Value("Fl\u00e4che")},
                                 {"enabled", Value(true)},
                                 {"missing", Value::null()},
                                 {"unset", Value()},
                                 {"recent", Value::array({Value("a.png"), Value("b.png")})},
                                 {"window", Value::map({{"x", Value(-20)}, {"w", Value(1e9)}})}});
    ByteArray b;
    b.writeObject(settings);
    b.writeObject(Value(std::make_shared<DateObject>(Date(1797385643000.0))));
    b.writeObject(Value(7));
    b.setPosition(0);
    const Value back = b.readObject();
    EXPECT_EQ(JSON::stringify(back), JSON::stringify(settings));
    // JSON text has neither undefined nor a separate integer type, so these two are asked for
    // directly.
    EXPECT_TRUE(back["unset"].isUndefined());
    EXPECT_EQ(back["version"].kind(), Value::Kind::Int);
    const auto date = b.readObject().asObject<DateObject>();
    ASSERT_TRUE(date);
    EXPECT_EQ(date->date.getTime(), 1797385643000.0);
    EXPECT_EQ(b.readObject().asInt(), 7);
    EXPECT_EQ(b.bytesAvailable(), 0u);
}

TEST(Amf3Test, ReadsWhatOtherWritersSend) {
    struct Case {
        Bytes bytes;
        const char* json;
    };
    // In 0A 13 the low bits of 13 say inline object, inline traits, not externalizable and not
    // dynamic; shifted right by 4 it leaves one sealed member. The same four FF bytes are -1 under
    // marker 0D and 4294967295 under 0E.
    const Case cases[] = {
        // A typed object with one sealed member "x" and no dynamic part.
        {{0x0A, 0x13, 0x07, 'T', 'y', 'p', 0x03, 'x', 0x04, 0x05}, "{\"x\":5}"},
        // An array with a named member and one dense element.
        {{0x09, 0x03, 0x03, 'n', 0x03, 0x01, 0x04, 0x09}, "{\"n\":true,\"0\":9}"},
        {{0x0D, 0x05, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x02}, "[-1,2]"},
        {{0x0E, 0x03, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}, "[4294967295]"},
        {{0x11, 0x03, 0x00, 0x04, 0x01, 0x06, 0x03, 'v'}, "{\"1\":\"v\"}"},
        {{0x0B, 0x11, '<', 'a', '>', '1', '<', '/', 'a', '>'}, "\"1\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const Value v = decode(c.bytes);
        EXPECT_EQ(v.isXML() ? JSON::stringify(Value(v.asString())) : JSON::stringify(v), c.json);
    }
}

// What is read once writes back the same bytes every time after: XML texts included.
TEST(Amf3Test, XMLReadBackSettlesAfterOneWrite) {
    const Bytes cases[] = {
        // A tab and a byte-order mark before the text: the tab goes, the mark stays.
        {0x0B, 0x0B, 0x09, 0xEF, 0xBB, 0xBF, 'u'},
        {0x0B, 0x07, 0xEF, 0xBB, 0xBF},
        {0x0B, 0x0F, 0xEF, 0xBB, 0xBF, '<', 'a', '/', '>'},
        {0x0B, 0x15, '<', 'a', '>', 0xEF, 0xBB, 0xBF, '<', '/', 'a', '>'},
    };
    for (const Bytes& input : cases) {
        SCOPED_TRACE(hex(input));
        const Bytes once = encode(decode(input));
        // The first write may differ from the input; what has to hold is that a second read and
        // write change nothing more.
        EXPECT_EQ(hex(encode(decode(once))), hex(once));
    }
}

TEST(Amf3Test, HostileInputEndsInAClearError) {
    const Bytes good = encode(Value::map({{"list", Value::array({Value("x"), Value(0.5)})}, {"t", Value(true)}}));
    // n stops short of the full size, so each prefix lacks at least one byte, and the failed read
    // must put the position back at 0.
    for (std::size_t n = 0; n < good.size(); ++n) {
        ByteArray b(std::span<const std::uint8_t>(good.data(), n));
        EXPECT_THROW(b.readObject(), EOFError) << n;
        EXPECT_EQ(b.position(), 0u);
    }
    struct Case {
        const char* what;
        Bytes bytes;
    };
    Bytes deep;
    // The arrays are complete down to the null inside the last one, so it is the depth that is
    // refused and not missing data.
    for (int i = 0; i < 300; ++i) deep.insert(deep.end(), {0x09, 0x03, 0x01});
    deep.push_back(0x01);
    const Case cases[] = {
        {"unknown marker", {0x12}},
        {"string reference", {0x06, 0x02}},
        {"object reference", {0x0A, 0x00}},
        {"traits reference", {0x0A, 0x05}},
        {"externalizable", {0x0A, 0x07, 0x01}},
        {"malformed XML", {0x0B, 0x05, '<', 'a'}},
        {"nesting", deep},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ByteArray b(std::span<const std::uint8_t>(c.bytes.data(), c.bytes.size()));
        try {
            b.readObject();
            ADD_FAILURE() << "read";
        } catch (const IOError& e) {
            EXPECT_EQ(e.errorID(), 2173);
        }
        EXPECT_EQ(b.position(), 0u);
    }
    // Counts are held to what the rest of the data can hold before anything is made.
    for (const Bytes& huge : {Bytes{0x09, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}, Bytes{0x0A, 0xFF, 0xFF, 0xFF, 0xF3, 0x01},
                              Bytes{0x0F, 0x81, 0x01, 0x00, 0x00}, Bytes{0x06, 0xFF, 0xFF, 0xFF, 0xFF}}) {
        // 81 01 is 129, or 64 doubles after the shift, which need 512 bytes against the two that
        // follow. FF FF FF FF announces 268435455 items, far too many to make room for on trust.
        ByteArray b(std::span<const std::uint8_t>(huge.data(), huge.size()));
        EXPECT_THROW(b.readObject(), EOFError) << hex(huge);
    }
    // Data cut off after a shared member is let go, not leaked (the leak checker watches).
    ByteArray cut(std::string_view("\x09\x07\x01\x09\x01\x01\x09\x02", 8));
    // The input announces three elements: 09 01 01 is an empty array, 09 02 refers back to it, and
    // the third is absent.
    EXPECT_THROW(cut.readObject(), EOFError);
}

TEST(Amf3Test, ObjectsWithoutAFormAreRefused) {
    struct Thing : Object {};
    ByteArray b;
    EXPECT_THROW(b.writeObject(Value(std::make_shared<Thing>())), TypeError);
    EXPECT_EQ(b.length(), 0u);
}

}  // namespace
}  // namespace aeris
