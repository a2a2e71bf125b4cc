/*
 * Checks ByteArray as a growable byte buffer with a read and write position, a byte order, text
 * and compression. Many tests run a table of cases: each row carries a callable that acts on a
 * fresh array, and one loop compares the bytes, the position and the error that result. contents
 * and raisedBy feed those comparisons, the first by copying the whole buffer and the second by
 * turning a thrown error into plain values. Failures matter as much as successes here, so the
 * loops also check that a refused call leaves the bytes, and where it applies the position, as
 * they were. The compression tests use zlib directly as an independent partner for both
 * directions.
 */
#include "aeris/core/ByteArray.h"

#include "aeris/core/Errors.h"
#include "support/ErrorId.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <functional>
#include <limits>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using aeris::ByteArray;
using aeris::Endian;
using Bytes = std::vector<std::uint8_t>;
namespace errorIds = aeris::errorIds;

// Copies the whole buffer whatever the position is, so a test can look at the bytes without
// disturbing what it checks next.
Bytes contents(const ByteArray& array) { return Bytes(array.bytes().begin(), array.bytes().end()); }

ByteArray arrayOf(const Bytes& bytes) { return ByteArray(std::span<const std::uint8_t>(bytes)); }

struct Raised {
    std::string name;  // empty when nothing was raised
    int id = 0;
    std::string message;
};

// Turns an exception into a value, so that a loop can compare name, id and message and then go on
// to look at the array. Only aeris::Error is caught: another exception type passes through and
// fails the test. An empty name in the result means the action finished normally.
Raised raisedBy(const std::function<void()>& action) {
    try {
        action();
    } catch (const aeris::Error& e) {
        return {e.name(), e.errorID(), e.what()};
    }
    return {};
}

// ---- numbers -----------------------------------------------------------------------------

struct ScalarCase {
    const char* name;
    std::function<void(ByteArray&)> write;
    Bytes bigEndian;  // the bytes in big-endian order; little-endian is their reverse
    // One return type serves the whole table because the integers here have at most 32 bits and a
    // float widens without loss, so a double holds each result exactly.
    std::function<double(ByteArray&)> read;
    double value;
};

// The rows fix both the layout and the narrowing. Writing -2 as a byte stores FE, which reads back
// as -2 signed and 254 unsigned. 0x17F keeps 7F, and 0x12345 as a short keeps 23 45. 0.1 as a
// float comes back as double(0.1f), not as 0.1, and -1e300 is beyond the float range and becomes
// negative infinity.
const std::vector<ScalarCase> kScalarCases = {
    {"boolean true",
     [](ByteArray& b) { b.writeBoolean(true); },
     {0x01},
     [](ByteArray& b) { return double(b.readBoolean()); },
     1},
    {"boolean false",
     [](ByteArray& b) { b.writeBoolean(false); },
     {0x00},
     [](ByteArray& b) { return double(b.readBoolean()); },
     0},
    {"any non-zero byte reads as true",
     [](ByteArray& b) { b.writeByte(0x80); },
     {0x80},
     [](ByteArray& b) { return double(b.readBoolean()); },
     1},
    {"signed byte",
     [](ByteArray& b) { b.writeByte(-2); },
     {0xFE},
     [](ByteArray& b) { return double(b.readByte()); },
     -2},
    {"unsigned byte",
     [](ByteArray& b) { b.writeByte(-2); },
     {0xFE},
     [](ByteArray& b) { return double(b.readUnsignedByte()); },
     254},
    {"byte keeps the low 8 bits",
     [](ByteArray& b) { b.writeByte(0x17F); },
     {0x7F},
     [](ByteArray& b) { return double(b.readByte()); },
     127},
    {"signed short",
     [](ByteArray& b) { b.writeShort(-2); },
     {0xFF, 0xFE},
     [](ByteArray& b) { return double(b.readShort()); },
     -2},
    {"unsigned short",
     [](ByteArray& b) { b.writeShort(0xFFFE); },
     {0xFF, 0xFE},
     [](ByteArray& b) { return double(b.readUnsignedShort()); },
     65534},
    {"short keeps the low 16 bits",
     [](ByteArray& b) { b.writeShort(0x12345); },
     {0x23, 0x45},
     [](ByteArray& b) { return double(b.readShort()); },
     0x2345},
    {"int",
     [](ByteArray& b) { b.writeInt(0x01020304); },
     {0x01, 0x02, 0x03, 0x04},
     [](ByteArray& b) { return double(b.readInt()); },
     0x01020304},
    {"smallest int",
     [](ByteArray& b) { b.writeInt(std::numeric_limits<std::int32_t>::min()); },
     {0x80, 0x00, 0x00, 0x00},
     [](ByteArray& b) { return double(b.readInt()); },
     -2147483648.0},
    {"unsigned int",
     [](ByteArray& b) { b.writeUnsignedInt(0xFFFFFFFE); },
     {0xFF, 0xFF, 0xFF, 0xFE},
     [](ByteArray& b) { return double(b.readUnsignedInt()); },
     4294967294.0},
    {"negative int read unsigned",
     [](ByteArray& b) { b.writeInt(-1); },
     {0xFF, 0xFF, 0xFF, 0xFF},
     [](ByteArray& b) { return double(b.readUnsignedInt()); },
     4294967295.0},
    {"float",
     [](ByteArray& b) { b.writeFloat(1.5); },
     {0x3F, 0xC0, 0x00, 0x00},
     [](ByteArray& b) { return double(b.readFloat()); },
     1.5},
    {"float rounds to single precision",
     [](ByteArray& b) { b.writeFloat(0.1); },
     {0x3D, 0xCC, 0xCC, 0xCD},
     [](ByteArray& b) { return double(b.readFloat()); },
     double(0.1f)},
    {"float beyond its range overflows",
     [](ByteArray& b) { b.writeFloat(-1e300); },
     {0xFF, 0x80, 0x00, 0x00},
     [](ByteArray& b) { return double(b.readFloat()); },
     -std::numeric_limits<double>::infinity()},
    {"double",
     [](ByteArray& b) { b.writeDouble(-2.5); },
     {0xC0, 0x04, 0, 0, 0, 0, 0, 0},
     [](ByteArray& b) { return b.readDouble(); },
     -2.5},
};

TEST(ByteArrayNumbers, WriteExactLayoutAndReadBackInBothOrders) {
    for (const ScalarCase& c : kScalarCases) {
        for (Endian endian : {Endian::BIG, Endian::LITTLE}) {
            SCOPED_TRACE(std::string(c.name) + ", " + aeris::endianName(endian));
            ByteArray array;
            array.setEndian(endian);
            c.write(array);
            Bytes expected = c.bigEndian;
            // The little-endian bytes are the same ones backwards, so a row needs a single layout:
            // 01 02 03 04 becomes 04 03 02 01. One-byte rows are equal both ways, which shows that
            // the order does not touch them.
            if (endian == Endian::LITTLE) expected.assign(c.bigEndian.rbegin(), c.bigEndian.rend());
            EXPECT_EQ(contents(array), expected);
            EXPECT_EQ(array.position(), expected.size());

            array.setPosition(0);
            // An exact comparison is right here, since the expected values are ones the written
            // type can hold or the already rounded result.
            EXPECT_EQ(c.read(array), c.value);
            EXPECT_EQ(array.position(), expected.size());
            EXPECT_EQ(array.bytesAvailable(), 0u);
        }
    }
}

TEST(ByteArrayNumbers, BigEndianIsTheDefaultAndOrderCanBeNamed) {
    ByteArray array;
    EXPECT_EQ(array.endian(), Endian::BIG);
    array.setEndian("littleEndian");
    EXPECT_EQ(array.endian(), Endian::LITTLE);
    array.writeUnsignedInt(0x0A0B0C0D);
    // A change of order applies to what is written from now on. The four bytes already stored stay
    // 0D 0C 0B 0A, and the same number then follows as 0A 0B 0C 0D.
    array.setEndian("bigEndian");
    array.writeUnsignedInt(0x0A0B0C0D);
    EXPECT_EQ(contents(array), (Bytes{0x0D, 0x0C, 0x0B, 0x0A, 0x0A, 0x0B, 0x0C, 0x0D}));
}

// ---- reading past the end ----------------------------------------------------------------

struct TruncationCase {
    const char* name;
    Bytes complete;  // exactly what the read needs
    std::function<void(ByteArray&)> read;
};

// The text row for readUTF is the delicate one: with 4 of its 5 bytes present, the length 3 can be
// read but the text behind it cannot. The read then has to go back to before the length, not just
// to before the text. The length arguments, such as 3 for readUTFBytes, match the bytes given, so
// taking away one byte is enough to make a read fail.
const std::vector<TruncationCase> kTruncationCases = {
    {"readBoolean", {1}, [](ByteArray& b) { b.readBoolean(); }},
    {"readByte", {1}, [](ByteArray& b) { b.readByte(); }},
    {"readUnsignedByte", {1}, [](ByteArray& b) { b.readUnsignedByte(); }},
    {"readShort", {0, 1}, [](ByteArray& b) { b.readShort(); }},
    {"readUnsignedShort", {0, 1}, [](ByteArray& b) { b.readUnsignedShort(); }},
    {"readInt", {0, 0, 0, 1}, [](ByteArray& b) { b.readInt(); }},
    {"readUnsignedInt", {0, 0, 0, 1}, [](ByteArray& b) { b.readUnsignedInt(); }},
    {"readFloat", {0, 0, 0, 1}, [](ByteArray& b) { b.readFloat(); }},
    {"readDouble", {0, 0, 0, 0, 0, 0, 0, 1}, [](ByteArray& b) { b.readDouble(); }},
    {"readUTF", {0, 3, 'a', 'b', 'c'}, [](ByteArray& b) { b.readUTF(); }},
    {"readUTFBytes", {'a', 'b', 'c'}, [](ByteArray& b) { b.readUTFBytes(3); }},
    {"readMultiByte", {'a', 'b', 'c'}, [](ByteArray& b) { b.readMultiByte(3, "iso-8859-1"); }},
    {"readBytes into an array",
     {1, 2, 3},
     [](ByteArray& b) {
         ByteArray out;
         b.readBytes(out, 0, 3);
     }},
    {"readBytes into memory",
     {1, 2, 3},
     [](ByteArray& b) {
         std::uint8_t out[3];
         b.readBytes(out);
     }},
};

TEST(ByteArrayEndOfFile, EveryReadFailsWholeOnTruncatedDataAndKeepsThePosition) {
    for (const TruncationCase& c : kTruncationCases) {
        SCOPED_TRACE(c.name);
        ByteArray complete = arrayOf(c.complete);
        // First the full data: the read has to succeed and use up exactly these bytes. Without
        // that, a failure on the shorter prefixes below would prove nothing about where the limit
        // lies.
        EXPECT_EQ(raisedBy([&] { c.read(complete); }).name, "");
        EXPECT_EQ(complete.position(), c.complete.size());

        // Each shorter prefix, read from its start and with a lead-in byte before it.
        for (std::size_t keep = 0; keep < c.complete.size(); ++keep) {
            // With a lead byte the read starts at position 1, so a read that resets the position
            // to 0 on failure is told apart from one that puts it back where it was. The 0xEE in
            // front is not part of the data.
            for (std::size_t lead : {0, 1}) {
                SCOPED_TRACE("bytes present: " + std::to_string(keep) + ", lead: " + std::to_string(lead));
                Bytes bytes(lead, 0xEE);
                bytes.insert(bytes.end(), c.complete.begin(), c.complete.begin() + keep);
                ByteArray array = arrayOf(bytes);
                array.setPosition(lead);
                Raised raised = raisedBy([&] { c.read(array); });
                EXPECT_EQ(raised.name, "EOFError");
                EXPECT_EQ(raised.id, errorIds::END_OF_FILE);
                EXPECT_EQ(raised.message, "Error #2030: Read past the end of the data.");
                EXPECT_EQ(array.position(), lead);
                // A failed read must not change the data either, for example by growing the array
                // to the size it asked for.
                EXPECT_EQ(contents(array), bytes);
            }
        }
    }
}

TEST(ByteArrayEndOfFile, PositionBeyondTheEndReadsNothing) {
    ByteArray array = arrayOf({1, 2, 3, 4});
    // A position past the end is allowed by itself. With 4 bytes and position 10, bytesAvailable
    // has to give 0 and not the huge number that an unsigned 4 - 10 wraps to.
    array.setPosition(10);
    EXPECT_EQ(array.bytesAvailable(), 0u);
    EXPECT_THROWS_ERROR_ID(array.readByte(), aeris::EOFError, errorIds::END_OF_FILE);
    EXPECT_EQ(array.position(), 10u);
}

// ---- length, position and indexes --------------------------------------------------------

struct ShapeCase {
    const char* name;
    std::function<void(ByteArray&)> steps;
    Bytes bytes;
    std::size_t position;
};

// Leaves the bytes 1 to n with the position at n when it starts on an empty array, which is where
// the expected positions of the rows below come from.
void writeOneToN(ByteArray& b, int n) {
    for (int i = 1; i <= n; ++i) b.writeByte(i);
}

// Shrinking leaves the position at the smaller of its old value and the new length: from 4 bytes
// to 2 it moves from 4 to 2, but an earlier position 1 stays. Bytes that appear through growth are
// zeros, whether the growth comes from setLength, from a write after a gap or from set. set works
// by index and leaves the position alone, while writes move it.
const std::vector<ShapeCase> kShapeCases = {
    {"growing the length fills zeros and keeps the position",
     [](ByteArray& b) {
         writeOneToN(b, 2);
         b.setLength(5);
     },
     {1, 2, 0, 0, 0},
     2},
    {"shrinking the length pulls the position back",
     [](ByteArray& b) {
         writeOneToN(b, 4);
         b.setLength(2);
     },
     {1, 2},
     2},
    {"shrinking keeps an earlier position",
     [](ByteArray& b) {
         writeOneToN(b, 4);
         b.setPosition(1);
         b.setLength(2);
     },
     {1, 2},
     1},
    {"bytes cut off do not come back when it grows again",
     [](ByteArray& b) {
         writeOneToN(b, 4);
         b.setLength(1);
         // The storage may still hold 2, 3 and 4 behind the single byte kept, so growing has to
         // clear them again.
         b.setLength(4);
     },
     {1, 0, 0, 0},
     1},
    {"a write past the end fills the gap with zeros",
     [](ByteArray& b) {
         b.setPosition(3);
         b.writeByte(7);
     },
     {0, 0, 0, 7},
     4},
    {"a write past the end after a shrink fills zeros, not old bytes",
     [](ByteArray& b) {
         writeOneToN(b, 8);
         b.setLength(2);
         // The position now lies three bytes past the end. The write fills indexes 2 to 4 with
         // zeros, where 3, 4 and 5 stood before the shrink, and puts 9 at index 5.
         b.setPosition(5);
         b.writeByte(9);
     },
     {1, 2, 0, 0, 0, 9},
     6},
    {"a write inside overwrites",
     [](ByteArray& b) {
         writeOneToN(b, 4);
         b.setPosition(1);
         b.writeShort(0x0909);
     },
     {1, 9, 9, 4},
     3},
    {"a write across the end extends",
     [](ByteArray& b) {
         writeOneToN(b, 3);
         // The write covers the last existing byte and three new ones, so the length goes from 3
         // to 2 + 4 = 6.
         b.setPosition(2);
         b.writeInt(0x0A0B0C0D);
     },
     {1, 2, 0x0A, 0x0B, 0x0C, 0x0D},
     6},
    {"setting a byte past the end grows the array", [](ByteArray& b) { b.set(3, 7); }, {0, 0, 0, 7}, 0},
    {"setting a byte inside replaces it",
     [](ByteArray& b) {
         writeOneToN(b, 3);
         b.set(1, 9);
     },
     {1, 9, 3},
     3},
    {"clear empties",
     [](ByteArray& b) {
         writeOneToN(b, 3);
         b.clear();
     },
     {},
     0},
    {"length 0 empties",
     [](ByteArray& b) {
         writeOneToN(b, 3);
         b.setLength(0);
     },
     {},
     0},
    {"an emptied array takes writes again",
     [](ByteArray& b) {
         writeOneToN(b, 3);
         b.clear();
         b.writeByte(5);
     },
     {5},
     1},
    {"many small writes",
     [](ByteArray& b) {
         // Enough single writes to make the buffer grow again and again; the first bytes must
         // survive each move. setLength then pulls the position from 5000 back to 3.
         for (int i = 0; i < 5000; ++i) b.writeByte(i);
         b.setLength(3);
     },
     {0, 1, 2},
     3},
};

TEST(ByteArrayShape, LengthAndPositionFollowTheRuntime) {
    for (const ShapeCase& c : kShapeCases) {
        SCOPED_TRACE(c.name);
        ByteArray array;
        c.steps(array);
        EXPECT_EQ(contents(array), c.bytes);
        EXPECT_EQ(array.length(), c.bytes.size());
        EXPECT_EQ(array.position(), c.position);
    }
}

TEST(ByteArrayShape, IndexedReads) {
    ByteArray array = arrayOf({5, 6});
    EXPECT_EQ(array[1], 6);
    // The two ways to index differ past the end: the operator answers 0, while at raises a
    // RangeError.
    EXPECT_EQ(array[2], 0);
    EXPECT_EQ(array.at(0), 5);
    EXPECT_THROWS_ERROR_ID(array.at(2), aeris::RangeError, errorIds::OUT_OF_BOUNDS);
    EXPECT_EQ(array.position(), 0u) << "indexes do not move the position";
}

struct RefusalCase {
    const char* name;
    std::function<void(ByteArray&)> action;
    const char* error;
    int id;
};

// The rows sit on the edges where a size check can go wrong. A length of kMaxLength + 1 and a
// write that would end there are refused as MemoryError, while a bad index or range gives a
// RangeError. Each action starts from the array 1, 2, 3 with position 1.
const std::vector<RefusalCase> kRefusalCases = {
    {"length beyond 32 bits", [](ByteArray& b) { b.setLength(ByteArray::kMaxLength + 1); }, "MemoryError",
     errorIds::OUT_OF_MEMORY},
    {"write at the last 32-bit position",
     [](ByteArray& b) {
         b.setPosition(ByteArray::kMaxLength);
         b.writeByte(1);
     },
     "MemoryError", errorIds::OUT_OF_MEMORY},
    {"write whose end overflows",
     [](ByteArray& b) {
         // Four bytes from here end at max - 1 + 4, which wraps round to 2. A check that adds
         // first and compares afterwards would take that for a write inside the array.
         b.setPosition(std::numeric_limits<std::size_t>::max() - 1);
         b.writeInt(1);
     },
     "MemoryError", errorIds::OUT_OF_MEMORY},
    {"set at the last 32-bit index", [](ByteArray& b) { b.set(ByteArray::kMaxLength, 1); }, "RangeError",
     errorIds::OUT_OF_BOUNDS},
    {"readBytes to an offset that overflows",
     [](ByteArray& b) {
         ByteArray out;
         // The array has the two bytes asked for, so the target offset is what gets refused: max +
         // 2 wraps to 1, which looks like a small size.
         b.readBytes(out, std::numeric_limits<std::size_t>::max(), 2);
     },
     "RangeError", errorIds::OUT_OF_BOUNDS},
    {"writeBytes from past the source's end",
     [](ByteArray& b) {
         b.writeBytes(arrayOf({1, 2}), 3);
     },
     "RangeError", errorIds::OUT_OF_BOUNDS},
    {"writeBytes of more than the source has",
     [](ByteArray& b) {
         // Offset 1 plus length 2 ends at 3, one past the two bytes of the source.
         b.writeBytes(arrayOf({1, 2}), 1, 2);
     },
     "RangeError", errorIds::OUT_OF_BOUNDS},
    {"writeBytes with a length that overflows",
     [](ByteArray& b) {
         // Offset 1 plus the largest length wraps to 0, so the length has to be compared with what
         // is left after the offset and not with a sum.
         b.writeBytes(arrayOf({1, 2}), 1, std::numeric_limits<std::size_t>::max());
     },
     "RangeError", errorIds::OUT_OF_BOUNDS},
    {"writeUTF of more than 65535 bytes", [](ByteArray& b) { b.writeUTF(std::string(65536, 'a')); }, "RangeError",
     errorIds::OUT_OF_BOUNDS},
    {"unknown byte order", [](ByteArray& b) { b.setEndian("middleEndian"); }, "ArgumentError",
     errorIds::PARAMETER_NOT_ACCEPTED},
    {"unknown compression", [](ByteArray& b) { b.compress("lzma"); }, "ArgumentError",
     errorIds::PARAMETER_NOT_ACCEPTED},
};

TEST(ByteArrayShape, BadArgumentsAreRefusedWithoutChange) {
    for (const RefusalCase& c : kRefusalCases) {
        SCOPED_TRACE(c.name);
        ByteArray array = arrayOf({1, 2, 3});
        array.setPosition(1);
        Raised raised = raisedBy([&] { c.action(array); });
        EXPECT_EQ(raised.name, c.error);
        EXPECT_EQ(raised.id, c.id);
        // The bytes and the order are compared but not the position, because some of the actions
        // set it themselves before the call that is refused.
        EXPECT_EQ(contents(array), (Bytes{1, 2, 3}));
        EXPECT_EQ(array.endian(), Endian::BIG);
    }
}

TEST(ByteArrayShape, CloneCopiesBytesPositionAndOrder) {
    ByteArray array = arrayOf({1, 2, 3});
    array.setPosition(2);
    array.setEndian(Endian::LITTLE);
    auto copy = array.clone();
    // Changing the original after the clone shows that the two do not share their bytes.
    array.set(0, 9);
    EXPECT_EQ(contents(*copy), (Bytes{1, 2, 3}));
    EXPECT_EQ(copy->position(), 2u);
    EXPECT_EQ(copy->endian(), Endian::LITTLE);
}

// What fill writes replaces the old content whole; a fill that fails or throws leaves
// nothing of either behind.
TEST(ByteArrayShape, FillWithKeepsOnlyWhatAWholeFillWrote) {
    const struct {
        const char* name;
        std::size_t length;
        int outcome;  // 1 filled, 0 refused, -1 thrown
        Bytes after;
    } cases[] = {
        {"filled", 3, 1, {7, 8, 9}},
        {"nothing asked", 0, 1, {}},
        {"refused", 3, 0, {}},
        {"thrown", 3, -1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ByteArray array = arrayOf({1, 2, 3, 4, 5});
        array.setPosition(4);
        // No row asks for 99 bytes, so the later comparison also proves that fill was called, even
        // when the length is 0.
        std::size_t offered = 99;
        const auto fill = [&](std::span<std::uint8_t> room) {
            offered = room.size();
            // The room is filled before the callback refuses or throws. If fillWith kept a failed
            // fill, 7, 8, 9 would show in the array, and if it restored the old content, 1 to 5
            // would.
            for (std::size_t i = 0; i < room.size(); ++i) room[i] = std::uint8_t(7 + i);
            if (c.outcome < 0) throw std::runtime_error("source gone");
            return c.outcome > 0;
        };
        if (c.outcome < 0) {
            EXPECT_THROW(array.fillWith(c.length, fill), std::runtime_error);
        } else {
            EXPECT_EQ(array.fillWith(c.length, fill), c.outcome > 0);
        }
        EXPECT_EQ(offered, c.length);
        EXPECT_EQ(contents(array), c.after);
        // The position starts at 4 and goes to 0 on each outcome, also when the exception leaves
        // fillWith.
        EXPECT_EQ(array.position(), 0u);
    }
}

// ---- bytes between arrays ----------------------------------------------------------------

struct CopyCase {
    const char* name;
    // Reading moves the position of the source but not of the target, while writing moves the
    // position of the array written to and ignores that of the source. When a lambda leaves its
    // second parameter unnamed, it copies within the source, and the target is there to stay
    // unchanged.
    std::function<void(ByteArray& source, ByteArray& target)> copy;
    Bytes source;  // the source after the copy
    std::size_t sourcePosition;
    Bytes target;  // the target after the copy
    std::size_t targetPosition;
};

// Before each case: source {1, 2, 3, 4} at position 1, target {9} at position 1.
const std::vector<CopyCase> kCopyCases = {
    {"readBytes length 0 takes everything available",
     [](ByteArray& s, ByteArray& t) { s.readBytes(t); },
     {1, 2, 3, 4},
     4,
     {2, 3, 4},
     1},
    {"readBytes to an offset past the target's end zero-fills",
     [](ByteArray& s, ByteArray& t) { s.readBytes(t, 3, 2); },
     {1, 2, 3, 4},
     3,
     {9, 0, 0, 2, 3},
     1},
    {"readBytes into the same array, overlapping",
     [](ByteArray& s, ByteArray&) { s.readBytes(s, 2, 2); },
     {1, 2, 2, 3},
     3,
     {9},
     1},
    {"readBytes into the same array, growing it",
     [](ByteArray& s, ByteArray&) { s.readBytes(s, 4); },
     {1, 2, 3, 4, 2, 3, 4},
     4,
     {9},
     1},
    {"writeBytes of everything",
     [](ByteArray& s, ByteArray& t) { t.writeBytes(s); },
     {1, 2, 3, 4},
     1,
     {9, 1, 2, 3, 4},
     5},
    {"writeBytes from an offset",
     [](ByteArray& s, ByteArray& t) { t.writeBytes(s, 2); },
     {1, 2, 3, 4},
     1,
     {9, 3, 4},
     3},
    {"writeBytes of a range", [](ByteArray& s, ByteArray& t) { t.writeBytes(s, 1, 2); }, {1, 2, 3, 4}, 1, {9, 2, 3}, 3},
    {"writeBytes from the source's end writes nothing",
     [](ByteArray& s, ByteArray& t) { t.writeBytes(s, 4); },
     {1, 2, 3, 4},
     1,
     {9},
     1},
    {"writeBytes of an array onto its own end",
     [](ByteArray& s, ByteArray&) {
         s.setPosition(4);
         // The array is both source and destination here, and it has to grow in the middle of the
         // copy. A pointer to the source bytes taken before the growth may no longer be valid
         // after it.
         s.writeBytes(s);
     },
     {1, 2, 3, 4, 1, 2, 3, 4},
     8,
     {9},
     1},
    {"writeBytes of an array over itself",
     [](ByteArray& s, ByteArray&) { s.writeBytes(s, 0, 3); },
     {1, 1, 2, 3},
     4,
     {9},
     1},
};

// Overlapping copies must act as if the source bytes were taken first. Reading 2 bytes from
// position 1 to offset 2 of the same array gives 1, 2, 2, 3. A plain forward loop would read back
// the 2 it had just stored and end with 1, 2, 2, 2.
TEST(ByteArrayCopy, ReadBytesAndWriteBytes) {
    for (const CopyCase& c : kCopyCases) {
        SCOPED_TRACE(c.name);
        ByteArray source = arrayOf({1, 2, 3, 4});
        source.setPosition(1);
        ByteArray target = arrayOf({9});
        target.setPosition(1);
        c.copy(source, target);
        EXPECT_EQ(contents(source), c.source);
        EXPECT_EQ(source.position(), c.sourcePosition);
        EXPECT_EQ(contents(target), c.target);
        EXPECT_EQ(target.position(), c.targetPosition);
    }
}

// ---- native access -----------------------------------------------------------------------

TEST(ByteArrayLock, ALockedArrayNeitherMovesNorChangesItsLength) {
    auto array = std::make_shared<ByteArray>(std::string_view("abcdefgh"));
    // These calls would change the length or may replace the storage, which a lock forbids because
    // native code holds a raw pointer to it. The write rows start at, before and after the end:
    // four bytes from position 6 end at 10, beyond the 8 that exist.
    const std::vector<std::pair<const char*, std::function<void(ByteArray&)>>> refused = {
        {"append",
         [](ByteArray& b) {
             b.setPosition(8);
             b.writeByte(1);
         }},
        {"write across the end",
         [](ByteArray& b) {
             b.setPosition(6);
             b.writeInt(1);
         }},
        {"write past the end",
         [](ByteArray& b) {
             b.setPosition(20);
             b.writeByte(1);
         }},
        {"set past the end", [](ByteArray& b) { b.set(8, 1); }},
        {"readBytes that grows it",
         [](ByteArray& b) {
             ByteArray src("xy");
             // Two bytes at offset 7 end at 9, one more than the locked array has.
             src.readBytes(b, 7);
         }},
        {"setLength", [](ByteArray& b) { b.setLength(4); }},
        {"clear", [](ByteArray& b) { b.clear(); }},
        {"reserve", [](ByteArray& b) { b.reserve(1 << 20); }},
        {"fillWith", [](ByteArray& b) { b.fillWith(4, [](std::span<std::uint8_t>) { return true; }); }},
        {"compress", [](ByteArray& b) { b.compress(); }},
        {"uncompress", [](ByteArray& b) { b.uncompress(); }},
    };
    {
        ByteArray::Lock outer(array);
        ByteArray::Lock inner(array);
        // The address is kept so that each refused call can be checked for having moved the
        // storage, which equal text alone would not show.
        const std::uint8_t* pinned = outer.data();
        ASSERT_EQ(outer.size(), 8u);
        for (const auto& entry : refused) {
            SCOPED_TRACE(entry.first);
            const auto& action = entry.second;
            EXPECT_EQ(raisedBy([&] { action(*array); }).name, "IllegalOperationError");
            EXPECT_EQ(array->toString(), "abcdefgh");
            EXPECT_EQ(array->data(), pinned);
        }
        // Writing inside the pinned bytes is what native code does.
        array->setPosition(0);
        // Two bytes from position 0 stay inside the 8 pinned ones, so the write is allowed under
        // the lock. The position had to be set first, because the refused actions left it wherever
        // they had moved it.
        array->writeUTFBytes("AB");
        outer.data()[2] = 'C';
        EXPECT_EQ(array->toString(), "ABCdefgh");
    }
    // Both locks ended with the block above, and the append that was refused inside it now works.
    EXPECT_FALSE(array->locked());
    array->setPosition(8);
    array->writeUTFBytes("ij");
    EXPECT_EQ(array->toString(), "ABCdefghij");
}

TEST(ByteArrayLock, StaysLockedUntilTheLastLockEnds) {
    auto array = std::make_shared<ByteArray>(std::string_view("ab"));
    auto first = std::make_unique<ByteArray::Lock>(array);
    { ByteArray::Lock second(array); }
    // The second lock has already ended while the first still holds. This fails if the array
    // remembers a plain flag instead of counting its locks.
    EXPECT_TRUE(array->locked());
    EXPECT_EQ(raisedBy([&] { array->setLength(1); }).name, "IllegalOperationError");
    first.reset();
    array->setLength(1);
    EXPECT_EQ(array->toString(), "a");
}

// ---- text --------------------------------------------------------------------------------

const std::vector<std::string> kTexts = {
    "",
    "plain ASCII",
    "\xC3\xA9",
    "\xE2\x82\xAC"
    "uro",
    "\xF0\x9F\x98\x80",
    "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z",
};

TEST(ByteArrayText, UTF8RoundTripsInBothOrders) {
    for (const std::string& text : kTexts) {
        for (Endian endian : {Endian::BIG, Endian::LITTLE}) {
            SCOPED_TRACE(text + ", " + aeris::endianName(endian));
            ByteArray array;
            array.setEndian(endian);
            array.writeUTF(text);
            array.writeUTFBytes(text);
            array.writeMultiByte(text, "utf-8");
            // writeUTF adds a two-byte length before the text and the other two calls write the
            // text alone, so an empty text gives 2 bytes and a three-byte one gives 11. The byte
            // order affects the length prefix and not the text.
            EXPECT_EQ(array.length(), 2 + 3 * text.size());
            array.setPosition(0);
            EXPECT_EQ(array.readUTF(), text);
            EXPECT_EQ(array.readUTFBytes(text.size()), text);
            EXPECT_EQ(array.readMultiByte(text.size(), "UTF-8"), text);
            EXPECT_EQ(array.bytesAvailable(), 0u);
        }
    }
}

TEST(ByteArrayText, WriteUTFLayout) {
    ByteArray big;
    big.writeUTF("\xC3\xA9");
    EXPECT_EQ(contents(big), (Bytes{0x00, 0x02, 0xC3, 0xA9}));
    ByteArray little;
    little.setEndian(Endian::LITTLE);
    little.writeUTF("\xC3\xA9");
    EXPECT_EQ(contents(little), (Bytes{0x02, 0x00, 0xC3, 0xA9}));

    ByteArray longest;
    // 65535 is the largest length that two bytes can hold, so the prefix is FF FF and the total
    // 65537. One byte more is refused in kRefusalCases.
    longest.writeUTF(std::string(65535, 'a'));
    EXPECT_EQ(longest.length(), 65537u);
    EXPECT_EQ(longest[0], 0xFF);
    EXPECT_EQ(longest[1], 0xFF);
}

struct DecodeCase {
    const char* name;
    Bytes bytes;
    std::string text;
};

// Bytes that do not form valid UTF-8 are read one by one as characters of the same value: E2 82
// without its third byte becomes U+00E2 and U+0082, written C3 A2 C2 82. C0 AF is a longer
// spelling of a slash and must not turn into one. ED A0 BD and ED B8 80 are the halves D83D and
// DE00, which join to U+1F600, while a half alone becomes U+FFFD. Some literals are split because
// a following a or b would count as another hex digit of the escape.
const std::vector<DecodeCase> kDecodeCases = {
    {"a leading byte-order mark is skipped", {0xEF, 0xBB, 0xBF, 'a', 'b'}, "ab"},
    {"a byte-order mark alone", {0xEF, 0xBB, 0xBF}, ""},
    {"a byte-order mark later is text", {'a', 0xEF, 0xBB, 0xBF}, "a\xEF\xBB\xBF"},
    {"NUL ends the text", {'a', 0, 'b'}, "a"},
    {"a stray byte is the character of its value",
     {'a', 0xE9, 'b'},
     "a\xC3\xA9"
     "b"},
    {"a sequence cut short", {'a', 0xE2, 0x82}, "a\xC3\xA2\xC2\x82"},
    {"an overlong form", {0xC0, 0xAF}, "\xC3\x80\xC2\xAF"},
    {"past the last code point", {0xF4, 0x90, 0x80, 0x80}, "\xC3\xB4\xC2\x90\xC2\x80\xC2\x80"},
    {"a surrogate pair spelled in two parts", {0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}, "\xF0\x9F\x98\x80"},
    {"a lone surrogate",
     {0xED, 0xA0, 0x80, 'a'},
     "\xEF\xBF\xBD"
     "a"},
};

TEST(ByteArrayText, ReadUTFBytesGivesWellFormedText) {
    for (const DecodeCase& c : kDecodeCases) {
        SCOPED_TRACE(c.name);
        ByteArray array = arrayOf(c.bytes);
        EXPECT_EQ(array.readUTFBytes(c.bytes.size()), c.text);
        // The position moves by the length asked for, not by the text returned. With a, NUL, b the
        // text is one letter but the position is 3, so a field that follows is read from the right
        // place.
        EXPECT_EQ(array.position(), c.bytes.size()) << "the whole length is consumed";

        // The upper length byte can be a fixed 0 because the rows are far shorter than 256 bytes,
        // and a new array reads the length in big-endian order.
        Bytes prefixed{0, static_cast<std::uint8_t>(c.bytes.size())};
        prefixed.insert(prefixed.end(), c.bytes.begin(), c.bytes.end());
        ByteArray utf = arrayOf(prefixed);
        EXPECT_EQ(utf.readUTF(), c.text);
    }
}

struct CharsetCase {
    const char* charset;
    // Always held as UTF-8. It is the input in the write table and the expected result in the read
    // table.
    std::string text;
    Bytes bytes;
};

// A character the charset lacks becomes one question mark, not one for each of its bytes: the
// three bytes of the euro sign give a single one. A charset name that is not known writes the text
// as UTF-8.
const std::vector<CharsetCase> kWriteCharsetCases = {
    {"us-ascii", "a\xC3\xA9\xE2\x82\xAC", {'a', '?', '?'}},
    {"ISO-8859-1", "a\xC3\xA9\xE2\x82\xAC", {'a', 0xE9, '?'}},
    {"iso-8859-1", "a\xE9", {'a', 0xE9}},  // a stray byte stands for its own value
    {"utf-8", "a\xC3\xA9", {'a', 0xC3, 0xA9}},
    {"x-unknown", "a\xC3\xA9", {'a', 0xC3, 0xA9}},
};

// Latin-1 maps the byte E9 straight to U+00E9, while for ASCII it has no meaning and reads as
// U+FFFD. A NUL ends the text here too, although the loop below still expects the whole length to
// be consumed.
const std::vector<CharsetCase> kReadCharsetCases = {
    {"iso-8859-1",
     "\xC3\xA9"
     "a",
     {0xE9, 'a'}},
    {"us-ascii",
     "\xEF\xBF\xBD"
     "a",
     {0xE9, 'a'}},
    {"iso-8859-1", "a", {'a', 0, 'b'}},
    {"utf-8", "\xC3\xA9", {0xC3, 0xA9}},
    {"x-unknown", "\xC3\xA9", {0xC3, 0xA9}},
};

TEST(ByteArrayText, MultiByteCharsets) {
    for (const CharsetCase& c : kWriteCharsetCases) {
        SCOPED_TRACE(std::string("write ") + c.charset + " " + c.text);
        ByteArray array;
        array.writeMultiByte(c.text, c.charset);
        EXPECT_EQ(contents(array), c.bytes);
    }
    for (const CharsetCase& c : kReadCharsetCases) {
        SCOPED_TRACE(std::string("read ") + c.charset + " " + c.text);
        ByteArray array = arrayOf(c.bytes);
        EXPECT_EQ(array.readMultiByte(c.bytes.size(), c.charset), c.text);
        EXPECT_EQ(array.position(), c.bytes.size());
    }
}

TEST(ByteArrayText, ToStringFollowsTheByteOrderMark) {
    // The mark picks the decoding and is not part of the text. After FF FE the bytes 3D D8 00 DE
    // are the units D83D and DE00, a pair that makes one character. An odd byte at the end cannot
    // form a unit and is dropped.
    const std::vector<DecodeCase> cases = {
        {"plain", {'a', 'b'}, "ab"},
        {"empty", {}, ""},
        {"UTF-8 mark", {0xEF, 0xBB, 0xBF, 'a'}, "a"},
        {"UTF-16 big-endian", {0xFE, 0xFF, 0x00, 'a', 0x00, 0xE9}, "a\xC3\xA9"},
        {"UTF-16 little-endian with a pair", {0xFF, 0xFE, 'a', 0x00, 0x3D, 0xD8, 0x00, 0xDE}, "a\xF0\x9F\x98\x80"},
        {"UTF-16 lone surrogate",
         {0xFE, 0xFF, 0xD8, 0x00, 0x00, 'a'},
         "\xEF\xBF\xBD"
         "a"},
        {"UTF-16 odd last byte", {0xFE, 0xFF, 0x00, 'a', 0x00}, "a"},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        ByteArray array = arrayOf(c.bytes);
        // toString has to take the text from the first byte and leave the position alone. In the
        // empty row this position is already past the end.
        array.setPosition(1);
        EXPECT_EQ(array.toString(), c.text);
        EXPECT_EQ(array.position(), 1u);
    }
}

// ---- compression -------------------------------------------------------------------------

using aeris::CompressionAlgorithm;

// Decodes with zlib directly, to show the streams are the standard formats.
Bytes inflateWithZlib(const Bytes& stream, CompressionAlgorithm algorithm, std::size_t size) {
    z_stream z{};
    // Negative window bits tell zlib to expect a raw deflate stream, without the zlib header and
    // checksum.
    EXPECT_EQ(inflateInit2(&z, algorithm == CompressionAlgorithm::ZLIB ? MAX_WBITS : -MAX_WBITS), Z_OK);
    // The spare byte lets a stream that decodes to one byte too many finish and then differ in
    // size, instead of being cut to the expected length.
    Bytes out(size + 1);
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    // The whole stream has to end within this one call. Truncated data or output that does not fit
    // gives another result than Z_STREAM_END.
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    inflateEnd(&z);
    return out;
}

Bytes deflateWithZlib(const Bytes& input, int windowBits, const std::string& dictionary = "") {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // The dictionary must be set before the first call to deflate. A zlib stream made this way
    // carries a flag that makes the reader ask for the same dictionary.
    if (!dictionary.empty()) {
        deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(dictionary.data()),
                             static_cast<uInt>(dictionary.size()));
    }
    // deflateBound needs the initialized stream and gives a size that is enough for the single
    // deflate call with Z_FINISH below.
    Bytes out(deflateBound(&z, input.size()));
    z.next_in = const_cast<Bytef*>(input.data());
    z.avail_in = static_cast<uInt>(input.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

struct Sample {
    const char* name;
    Bytes bytes;
};

// The sizes and the mix matter: the pattern repeats every 251 bytes and shrinks well, while the
// noise hardly compresses, so its output is not smaller than its input. The generator has a fixed
// seed, so each run sees the same bytes. ReadsStreamsMadeElsewhere takes the pattern by its index
// 2, so the order has to stay.
std::vector<Sample> samples() {
    Bytes pattern(1 << 20);
    for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<std::uint8_t>(i * 7 % 251);
    Bytes noise(256 << 10);
    std::mt19937 random(42);
    for (auto& b : noise) b = static_cast<std::uint8_t>(random());
    const std::string text = "The quick brown fox jumps over the lazy dog.";
    return {
        {"one byte", {0x41}},
        {"text", Bytes(text.begin(), text.end())},
        {"1 MiB pattern", pattern},
        {"incompressible noise", noise},
    };
}

TEST(ByteArrayCompression, RoundTripsThroughStandardStreams) {
    for (const Sample& sample : samples()) {
        for (CompressionAlgorithm algorithm : {CompressionAlgorithm::ZLIB, CompressionAlgorithm::DEFLATE}) {
            SCOPED_TRACE(std::string(sample.name) + ", " + aeris::compressionAlgorithmName(algorithm));
            ByteArray array = arrayOf(sample.bytes);
            // compress takes the whole content and not just what follows the position, as the
            // comparison through zlib shows. Afterwards the position is at the end, and after
            // uncompress it is at 0.
            array.setPosition(1);
            array.compress(algorithm);
            EXPECT_NE(contents(array), sample.bytes);
            EXPECT_EQ(array.position(), array.length());
            if (algorithm == CompressionAlgorithm::ZLIB) {
                // The header byte is read next, so the test stops here if the stream is too short
                // to have one.
                ASSERT_GE(array.length(), 2u);
                EXPECT_EQ(array[0] & 0x0F, 8) << "deflate method in the zlib header";
            }
            EXPECT_EQ(inflateWithZlib(contents(array), algorithm, sample.bytes.size()), sample.bytes);

            array.uncompress(algorithm);
            EXPECT_EQ(contents(array), sample.bytes);
            EXPECT_EQ(array.position(), 0u);
        }
    }
}

TEST(ByteArrayCompression, ReadsStreamsMadeElsewhere) {
    const Bytes input = samples()[2].bytes;
    ByteArray zlib = arrayOf(deflateWithZlib(input, MAX_WBITS));
    zlib.uncompress("zlib");
    EXPECT_EQ(contents(zlib), input);

    // inflate and deflate work on the raw format, which uncompress reads only when DEFLATE is
    // named.
    ByteArray raw = arrayOf(deflateWithZlib(input, -MAX_WBITS));
    raw.inflate();
    EXPECT_EQ(contents(raw), input);

    ByteArray back = arrayOf(input);
    back.deflate();
    EXPECT_EQ(inflateWithZlib(contents(back), CompressionAlgorithm::DEFLATE, input.size()), input);
}

TEST(ByteArrayCompression, EmptyStaysEmpty) {
    ByteArray array;
    // Compressing nothing leaves nothing, not the few bytes that zlib writes for an empty input.
    // uncompress accepts that empty array in turn.
    array.compress();
    EXPECT_EQ(array.length(), 0u);
    array.uncompress();
    EXPECT_EQ(array.length(), 0u);

    // This stream is not empty itself: it has a header, an end block and a checksum, and decodes
    // to zero bytes.
    ByteArray emptyStream = arrayOf(deflateWithZlib({}, MAX_WBITS));
    emptyStream.uncompress();
    EXPECT_EQ(emptyStream.length(), 0u);
}

struct DamageCase {
    const char* name;
    Bytes bytes;
    CompressionAlgorithm algorithm;
};

std::vector<DamageCase> damagedStreams() {
    const std::string text = "Layer pixels, layer pixels, layer pixels and more layer pixels.";
    const Bytes input(text.begin(), text.end());
    const Bytes zlib = deflateWithZlib(input, MAX_WBITS);
    const Bytes raw = deflateWithZlib(input, -MAX_WBITS);

    Bytes badChecksum = zlib;
    // The last four bytes of a zlib stream are a checksum over the output. With one bit changed
    // the data still decodes in full, and the error comes from the final comparison.
    badChecksum.back() ^= 0x01;
    Bytes badHeader = zlib;
    // The low four bits of this byte name the method, and 0 is not the 8 that stands for deflate.
    // The plain text row fails on the same check, as its L is 0x4C and gives 12.
    badHeader[0] = 0x00;
    Bytes badBlock = raw;
    badBlock[0] |= 0x06;  // block type 3 does not exist
    Bytes trailingCut = zlib;
    // The compressed data is whole and just the checksum lacks a byte. All the output has been
    // produced by then, yet the stream has not ended, so it must still count as damaged.
    trailingCut.pop_back();

    return {
        {"truncated zlib stream", Bytes(zlib.begin(), zlib.begin() + zlib.size() / 2), CompressionAlgorithm::ZLIB},
        {"zlib stream without its last byte", trailingCut, CompressionAlgorithm::ZLIB},
        {"checksum mismatch", badChecksum, CompressionAlgorithm::ZLIB},
        {"bad zlib header", badHeader, CompressionAlgorithm::ZLIB},
        {"plain text", input, CompressionAlgorithm::ZLIB},
        {"stream that needs a preset dictionary", deflateWithZlib(input, MAX_WBITS, text), CompressionAlgorithm::ZLIB},
        {"truncated raw stream", Bytes(raw.begin(), raw.begin() + raw.size() / 2), CompressionAlgorithm::DEFLATE},
        {"invalid raw block type", badBlock, CompressionAlgorithm::DEFLATE},
    };
}

TEST(ByteArrayCompression, DamagedDataRaisesDecompressionFailedAndKeepsTheArray) {
    for (const DamageCase& c : damagedStreams()) {
        SCOPED_TRACE(c.name);
        ByteArray array = arrayOf(c.bytes);
        array.setPosition(3);
        Raised raised = raisedBy([&] { array.uncompress(c.algorithm); });
        EXPECT_EQ(raised.name, "IOError");
        EXPECT_EQ(raised.id, errorIds::DECOMPRESSION_FAILED);
        EXPECT_EQ(raised.message, "Error #2058: The compressed data is damaged.");
        // Decoding may already have produced some output when the damage shows, so the result has
        // to be built apart from the array and put in place at the end.
        EXPECT_EQ(contents(array), c.bytes);
        EXPECT_EQ(array.position(), 3u);
    }
}

class ByteArrayInflateLimit : public ::testing::Test {
protected:
    // 8 MiB, or 8388608 bytes, of zeros once expanded.
    static constexpr std::size_t kExpanded = 8 << 20;

    void SetUp() override {
        zlibBomb_ = deflateWithZlib(Bytes(kExpanded, 0), MAX_WBITS);
        rawBomb_ = deflateWithZlib(Bytes(kExpanded, 0), -MAX_WBITS);
        // Below 16384 bytes the ratio is more than 512 to 1. If it were not so, the limit tests
        // would not show what they are meant to, so the test body is skipped.
        ASSERT_LT(zlibBomb_.size(), 16u << 10) << "a few KB that expand a thousandfold";
    }
    // The default limit belongs to the class and not to one array, so a value left behind would
    // reach the other tests in the same process. TearDown also runs when a test has failed.
    void TearDown() override { ByteArray::setDefaultInflateLimit(ByteArray::kDefaultInflateLimit); }

    Bytes zlibBomb_;
    Bytes rawBomb_;
};

TEST_F(ByteArrayInflateLimit, OutputBeyondTheLimitIsAnErrorNotATruncation) {
    struct Case {
        const char* name;
        std::size_t limit;
        bool fits;
    };
    // The limit is inclusive: 8388608 bytes pass a limit of 8388608 and fail one of 8388607. The
    // second row also catches a decoder that stops at the limit and returns what it has.
    const std::vector<Case> cases = {
        {"far below", 1 << 20, false},
        {"one byte short", kExpanded - 1, false},
        {"exactly the output", kExpanded, true},
        {"generous", kExpanded * 4, true},
    };
    for (const Case& c : cases) {
        for (CompressionAlgorithm algorithm : {CompressionAlgorithm::ZLIB, CompressionAlgorithm::DEFLATE}) {
            SCOPED_TRACE(std::string(c.name) + ", " + aeris::compressionAlgorithmName(algorithm));
            const Bytes& bomb = algorithm == CompressionAlgorithm::ZLIB ? zlibBomb_ : rawBomb_;
            ByteArray array = arrayOf(bomb);
            Raised raised = raisedBy([&] { array.uncompress(algorithm, c.limit); });
            if (c.fits) {
                EXPECT_EQ(raised.name, "");
                EXPECT_EQ(array.length(), kExpanded);
            } else {
                EXPECT_EQ(raised.id, errorIds::DECOMPRESSION_FAILED);
                // The compressed bytes must still be there, with no partial output in their place.
                EXPECT_EQ(contents(array), bomb);
            }
        }
    }
}

TEST_F(ByteArrayInflateLimit, DefaultLimitAppliesToUncompressAndInflate) {
    EXPECT_EQ(ByteArray::defaultInflateLimit(), ByteArray::kDefaultInflateLimit);
    ByteArray::setDefaultInflateLimit(1 << 20);

    ByteArray zlib = arrayOf(zlibBomb_);
    EXPECT_THROWS_ERROR_ID(zlib.uncompress(), aeris::IOError, errorIds::DECOMPRESSION_FAILED);
    ByteArray raw = arrayOf(rawBomb_);
    EXPECT_THROWS_ERROR_ID(raw.inflate(), aeris::IOError, errorIds::DECOMPRESSION_FAILED);
    EXPECT_EQ(contents(raw), rawBomb_);

    // The array kept its stream through the refusal, so the same call can be repeated. It now
    // succeeds, which shows that the default is looked up at each call and that a limit equal to
    // the output is enough.
    ByteArray::setDefaultInflateLimit(kExpanded);
    raw.inflate();
    EXPECT_EQ(raw.length(), kExpanded);
}

}  // namespace
