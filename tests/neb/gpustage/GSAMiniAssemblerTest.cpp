/*
 * Assembles short shader sources and compares the resulting bytes, or the exact error text, with
 * literals. A program is a 7-byte header followed by one 24-byte record for each instruction, and
 * the slices and size checks below rest on these two numbers. The helper assemble() uses a new
 * assembler for each source and expects no error; tests of failures hold their own object to read
 * its error afterwards.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "neb/gpustage/GSAMiniAssembler.h"

using neb::GSAMiniAssembler;

namespace {

// Tokens are split at whitespace of any length, so the wider gaps in the literals are only there
// to set off the fields of a record.
std::vector<uint8_t> hex(const std::string& text) {
    std::vector<uint8_t> out;
    std::istringstream in(text);
    std::string b;
    while (in >> b) out.push_back(uint8_t(std::stoul(b, nullptr, 16)));
    return out;
}

// The program must hold at least the 7 header bytes. The empty result of a failed assembly would
// make the range invalid.
std::vector<uint8_t> body(const std::vector<uint8_t>& program) {
    return std::vector<uint8_t>(program.begin() + 7, program.end());
}

// The new object for each call means that no sampler option or nesting level carries over from
// another source.
std::vector<uint8_t> assemble(const char* mode, const std::string& source) {
    GSAMiniAssembler a;
    auto bytes = a.assemble(mode, source);
    EXPECT_EQ(a.error(), "") << source;
    return bytes;
}

TEST(GSAMiniAssemblerTest, HeadersOfEmptyPrograms) {
    // The last header byte tells the modes apart, 00 for vertex and 01 for fragment. A source
    // without instructions is valid and gives the bare header.
    EXPECT_EQ(assemble("vertex", ""), hex("A0 01 00 00 00 A1 00"));
    EXPECT_EQ(assemble("fragment", ""), hex("A0 01 00 00 00 A1 01"));
    EXPECT_EQ(assemble("fragment", "// only a comment\n\n   \r\n\t\n"), hex("A0 01 00 00 00 A1 01"));
}

TEST(GSAMiniAssemblerTest, WorkedInstructionBytes) {
    struct Case {
        const char* mode;
        const char* line;
        // A record is 4 bytes opcode, 4 bytes destination and twice 8 bytes source, low byte
        // first. In "dp4 op.x, va0, vc0" 13 is the opcode, 01 the write mask for x and 03 the
        // register type of op. E4 is the default swizzle xyzw, two bits per component with x
        // lowest. A short swizzle repeats its last letter: .zw becomes zwww, which is FE, and .yz
        // becomes yzzz, which is A9.
        const char* bytes;  // the record after the header
    } cases[] = {
        {"vertex", "dp4 op.x, va0, vc0", "13 00 00 00  00 00 01 03  00 00 00 E4 00 00 00 00  00 00 00 E4 01 00 00 00"},
        {"vertex", "mov v0, va1.xyzw", "00 00 00 00  00 00 0F 04  01 00 00 E4 00 00 00 00  00 00 00 00 00 00 00 00"},
        {"fragment", "mov oc, fc0", "00 00 00 00  00 00 0F 03  00 00 00 E4 01 00 00 00  00 00 00 00 00 00 00 00"},
        {"fragment", "mov oc, fc0 // comment",
         "00 00 00 00  00 00 0F 03  00 00 00 E4 01 00 00 00  00 00 00 00 00 00 00 00"},
        {"fragment", "tex ft1, ft0, fs0 <2d,linear,nomip>",
         "28 00 00 00  01 00 0F 02  00 00 00 E4 02 00 00 00  00 00 00 00 05 00 00 10"},
        {"fragment", "tex ft1, v0, fs0 <2d,linear,repeat,miplinear>",
         "28 00 00 00  01 00 0F 02  00 00 00 E4 04 00 00 00  00 00 00 00 05 00 10 12"},
        {"vertex", "mov vt0, vc[va1.y+3]",
         "00 00 00 00  00 00 0F 02  01 00 03 E4 01 00 01 80  00 00 00 00 00 00 00 00"},
        {"vertex", "add vt1, va2, vc[va0.x+5]",
         "01 00 00 00  01 00 0F 02  02 00 00 E4 00 00 00 00  00 00 05 E4 01 00 00 80"},
        {"fragment", "mul ft0.xy, ft1.zw, fc2.x",
         "03 00 00 00  00 00 03 02  01 00 00 FE 02 00 00 00  02 00 00 00 01 00 00 00"},
        {"fragment", "mov ft0.yz, ft1.yz",
         "00 00 00 00  00 00 06 02  01 00 00 A9 02 00 00 00  00 00 00 00 00 00 00 00"},
        {"vertex", "mov vt0.w, va0.w", "00 00 00 00  00 00 08 02  00 00 00 FF 00 00 00 00  00 00 00 00 00 00 00 00"},
        {"fragment", "kil ft0.x", "27 00 00 00  00 00 00 00  00 00 00 00 02 00 00 00  00 00 00 00 00 00 00 00"},
        {"fragment", "tex ft0, v0, fs3 <2d,linear,-1>",
         "28 00 00 00  00 00 0F 02  00 00 00 E4 04 00 00 00  03 00 F8 00 05 00 00 10"},
        {"fragment", "tex ft0, v0, fs0 <0.5>",
         "28 00 00 00  00 00 0F 02  00 00 00 E4 04 00 00 00  00 00 04 00 05 00 00 00"},
        {"fragment", "tex ft0, v0, fs0 <2d,cube>",
         "28 00 00 00  00 00 0F 02  00 00 00 E4 04 00 00 00  00 00 00 00 05 10 00 00"},
        {"fragment", "tex ft0, v0, fs0 <centroid,single>",
         "28 00 00 00  00 00 0F 02  00 00 00 E4 04 00 00 00  00 00 00 00 05 00 03 00"},
        {"fragment", "tex ft0, v0, fs0 <miplinear,nomip>",
         "28 00 00 00  00 00 0F 02  00 00 00 E4 04 00 00 00  00 00 00 00 05 00 00 00"},
        {"fragment", "tex ft0, v0, fs0", "28 00 00 00  00 00 0F 02  00 00 00 E4 04 00 00 00  00 00 00 00 05 00 00 00"},
        {"fragment", "ife ft0.y, fc1.w", "1C 00 00 00  00 00 00 00  00 00 00 55 02 00 00 00  01 00 00 FF 01 00 00 00"},
    };
    // Sampler rows keep a level bias in the third byte of the last source, in eighths: -1 gives F8
    // and 0.5 gives 04. Options of one group replace each other, so nomip after miplinear clears
    // it, while centroid and single combine to 03.
    for (const Case& c : cases) {
        // An ife opens a block that must be closed, so that row gets an eif on a second line. Its
        // extra record lies behind the 24 bytes compared here.
        auto bytes = assemble(c.mode, std::string(c.line) + (std::string(c.line).rfind("ife", 0) == 0 ? "\neif" : ""));
        // Stops before the slices below would reach past the end of a program that came out too
        // short.
        ASSERT_GE(bytes.size(), 31u) << c.line;
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 7, bytes.begin() + 31), hex(c.bytes)) << c.line;
    }
    EXPECT_EQ(assemble("fragment", "mov oc, fc0").size(), 31u);
}

TEST(GSAMiniAssemblerTest, OptionsStayInForceForLaterLines) {
    auto bytes = body(assemble("fragment", "tex ft0, v0, fs0 <2d,repeat>\ntex ft1, v0, fs1\nmov oc, ft1"));
    ASSERT_EQ(bytes.size(), 72u);
    // Offset 40 is 24 bytes for the first record plus 16 to the sampler source of the second. Its
    // 10 is the repeat flag from line one, although the second tex names no options. Code that
    // relies on defaults must therefore not follow a tex with other options.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 40, bytes.begin() + 48), hex("01 00 00 00 05 00 10 00"));
}

TEST(GSAMiniAssemblerTest, WipeTransitionSourcesAssemble) {
    auto vertex = assemble(
        "vertex", "dp4 op.x, va0, vc0\ndp4 op.y, va0, vc1\ndp4 op.z, va0, vc2\ndp4 op.w, va0, vc3\nmov v0, va1.xyzw");
    EXPECT_EQ(vertex.size(), 7u + 5 * 24);
    // The second record differs from the first dp4 in just two bytes: write mask 02 for y and
    // constant index 01.
    EXPECT_EQ(std::vector<uint8_t>(vertex.begin() + 7 + 24, vertex.begin() + 7 + 48),
              hex("13 00 00 00  00 00 02 03  00 00 00 E4 00 00 00 00  01 00 00 E4 01 00 00 00"));
    // The empty lines between the instructions produce no records, so five lines give three.
    auto fragment = assemble("fragment", "mov ft0, v0\n\ntex ft1, ft0, fs0 <2d,linear,nomip>\n\nmov oc, ft1\n");
    EXPECT_EQ(body(fragment), hex("00 00 00 00  00 00 0F 02  00 00 00 E4 04 00 00 00  00 00 00 00 00 00 00 00 "
                                  "28 00 00 00  01 00 0F 02  00 00 00 E4 02 00 00 00  00 00 00 00 05 00 00 10 "
                                  "00 00 00 00  00 00 0F 03  01 00 00 E4 02 00 00 00  00 00 00 00 00 00 00 00"));
}

TEST(GSAMiniAssemblerTest, NestingAndCountLimits) {
    // Four open blocks are the deepest nesting allowed, and rep counts towards it like ifz.
    // Openers and closers each take a record, hence 4 + 4.
    EXPECT_EQ(body(assemble("vertex", "ifz vt0.x\nrep vt0.x\nifz vt0.x\nifz vt0.x\neif\neif\nerp\neif")).size(),
              8u * 24);
    // An els takes a record of its own but leaves the block open for the eif.
    EXPECT_EQ(body(assemble("vertex", "ifz vt0.x\nels\neif")).size(), 3u * 24);
    std::string many;
    for (int i = 0; i < 256; ++i) many += "mov vt0, va0\n";
    EXPECT_EQ(body(assemble("vertex", many)).size(), 256u * 24);
    GSAMiniAssembler a;
    EXPECT_TRUE(a.assemble("vertex", many + "mov vt1, va1").empty());
    EXPECT_EQ(a.error(), "error: too many opcodes. maximum is 256.\n  at line 256 mov vt1, va1");
    // The getter must be empty too, so that a caller who ignores the error does not pick up the
    // 256 records already written.
    EXPECT_TRUE(a.gsacode().empty());
}

TEST(GSAMiniAssemblerTest, BadSourcesGiveTheirErrorAndLine) {
    struct Case {
        const char* mode;
        const char* source;
        const char* error;
    } cases[] = {
        {"pixel", "mov oc, fc0\nmov oc, fc1",
         "ERROR: mode needs to be \"fragment\" or \"vertex\" but is \"pixel\".\n  at line 0 mov oc, fc0"},
        {"fragment", "mov ft0, v0\nMOV oc, ft0",
         "error: line does not start with a known opcode.\n  at line 1 MOV oc, ft0"},
        {"fragment", "mov ft0, v0\n  mov oc, ft0",
         "error: line does not start with a known opcode.\n  at line 1   mov oc, ft0"},
        {"fragment", "mvo oc, fc0 // typo",
         "error: line does not start with a known opcode.\n  at line 0 mvo oc, fc0 // typo"},
        {"vertex", "mov vt0, vc128",
         "error: register operand 1 (128) index exceeds limit of 128.\n  at line 0 mov vt0, vc128"},
        {"fragment", "mov oc, fc28",
         "error: register operand 1 (28) index exceeds limit of 28.\n  at line 0 mov oc, fc28"},
        {"vertex", "tex ft0, v0, fs0 <2d,linear>",
         "error: opcode is only allowed in fragment programs.\n  at line 0 tex ft0, v0, fs0 <2d,linear>"},
        {"vertex", "ifz vt0.x\nifz vt0.x\nifz vt0.x\nifz vt0.x\nifz vt0.x",
         "error: nesting to deep, maximum allowed is 4.\n  at line 4 ifz vt0.x"},
        {"vertex", "eif", "error: conditional closes without open.\n  at line 0 eif"},
        {"fragment", "add oc, fc0",
         "error: wrong number of operands. found 2 but expected 3.\n  at line 0 add oc, fc0"},
        {"fragment", "mov oc, FC0", "error: could not parse operand 1 (FC0).\n  at line 0 mov oc, FC0"},
        {"fragment", "mov oc, va0",
         "error: register operand 1 (va0) only allowed in vertex programs.\n  at line 0 mov oc, va0"},
        {"vertex", "mov op, fc0",
         "error: register operand 1 (fc0) only allowed in fragment programs.\n  at line 0 mov op, fc0"},
        {"fragment", "mov oc, vc[v0.x+1]",
         "error: register operand 1 (vc0) only allowed in vertex programs.\n  at line 0 mov oc, vc[v0.x+1]"},
        {"vertex", "mov vc[va0.x+1], va0", "error: relative can not be destination\n  at line 0 mov vc[va0.x+1], va0"},
        {"vertex", "mov vt0, vc[fa0.x+1]", "error: bad index register\n  at line 0 mov vt0, vc[fa0.x+1]"},
        {"vertex", "mov vt0, vc[va0]", "error: bad index register select\n  at line 0 mov vt0, vc[va0]"},
        {"vertex", "mov vt0, vc[va0.x+300]",
         "error: index offset 300 out of bounds. [0..255]\n  at line 0 mov vt0, vc[va0.x+300]"},
    };
    for (const Case& c : cases) {
        GSAMiniAssembler a;
        EXPECT_TRUE(a.assemble(c.mode, c.source).empty()) << c.source;
        EXPECT_EQ(a.error(), c.error);
    }
    // Counterpart to the vc128 row above: 127 is the last valid index, and the 128 in that message
    // is the number of registers.
    EXPECT_EQ(assemble("vertex", "mov vt0, vc127").size(), 31u);
}

TEST(GSAMiniAssemblerTest, TablesAndRecords) {
    GSAMiniAssembler a;
    // The table sizes are fixed here, so adding or dropping an opcode, register or sampler option
    // means changing these counts as well.
    EXPECT_EQ(GSAMiniAssembler::OPMAP.size(), 44u);
    EXPECT_EQ(GSAMiniAssembler::REGMAP.size(), 9u);
    EXPECT_EQ(GSAMiniAssembler::SAMPLEMAP.size(), 15u);
    EXPECT_EQ(GSAMiniAssembler::OPMAP["mov"]->toString(), "[OpCode name=\"mov\", numRegister=2, emitCode=0, flags=0]");
    EXPECT_EQ(GSAMiniAssembler::REGMAP["va"]->toString(),
              "[Register name=\"va\", longName=\"vertex attribute\", emitCode=0, range=7, flags=66]");
    // The flag is a bit position: 12 falls into the second byte of the sampler word, the one that
    // holds 10 in the cube row of WorkedInstructionBytes. A mask of 0 means 2d sets no bits there.
    EXPECT_EQ(GSAMiniAssembler::SAMPLEMAP["2d"]->toString(), "[Sampler name=\"2d\", flag=\"12\", mask=0]");
}

}  // namespace
