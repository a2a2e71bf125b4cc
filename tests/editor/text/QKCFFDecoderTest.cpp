// The Type 2 decoder: widths, stems and masks, limits, replays, and glyph decoding over
// a font set with the renumbering of the reached subroutines.
#include <gtest/gtest.h>

#include "CFFTestSupport.h"
#include "aeris/core/JSON.h"
#include "editor/text/QKCFFCharstringVM.h"
#include "editor/text/QKCFFUtils.h"

namespace {

using aeris::ByteArray;
using aeris::Value;
using editor::text::CFFCharstringKind;
using editor::text::CFFDecodeContext;
using editor::text::CFFDecodedCharStrings;
using editor::text::CFFToken;
using editor::text::QKCFFCharstringVM;
using Q = editor::text::QKCFFUtils;

// Type 2 programs (the font library's notation, masks as "m<hex>") compiled by it.
std::vector<std::string> compile(const std::string& programs) {
    std::vector<std::string> out;
    // The fixture answers with one hex text per program in the order given, so hex[i] in the tests
    // belongs to program i.
    Value compiled = cfftest::runFixture({"compile"}, programs);
    for (const Value& hex : compiled.items()) out.push_back(hex.asString());
    return out;
}

// Behaves as the real machine and notes which operators the decoder hands to it, including ones
// that never appear in the token list.
class RecordingVM : public QKCFFCharstringVM {
public:
    std::vector<std::uint32_t> ops;
    void onExecuteOperation(CFFDecodeContext& context, const CFFToken& token, std::vector<double>& stack) override {
        // Noted before the call, so an operator that raises is still on record.
        ops.push_back(token.op);
        QKCFFCharstringVM::onExecuteOperation(context, token, stack);
    }
};

// An entry's position in the array is the glyph or subroutine number it is looked up by.
Value buffers(const std::vector<std::string>& hex) {
    Value out = Value::array();
    for (const auto& h : hex) out.push(Value(cfftest::fromHex(h)));
    return out;
}

// One glyph's decoding outside a font set.
struct Decoding {
    Q utils;
    RecordingVM vm;
    CFFDecodeContext context;
    // Outlives a run: lists decoded by one run() are found again by the next, and errors add up.
    CFFDecodedCharStrings set;

    Decoding(const std::vector<std::string>& glyphs, const std::vector<std::string>& local = {},
             const std::vector<std::string>& global = {}) {
        context.glyph = buffers(glyphs);
        context.localSubr = buffers(local);
        context.globalSubr = buffers(global);
        // A width operand is a difference from this number, so 50 in a charstring means a width of
        // 150.
        context.privateDict = Value::map({{"nominalWidthX", 100}});
    }
    // Every run starts with a new context holding the same programs, so the width and the stem
    // count begin afresh while the decoded set and the recorded operators stay. Returning the
    // object lets a temporary be run and questioned in one expression.
    Decoding& run(std::uint32_t gid = 0) {
        CFFDecodeContext fresh;
        fresh.glyph = context.glyph;
        fresh.localSubr = context.localSubr;
        fresh.globalSubr = context.globalSubr;
        fresh.privateDict = context.privateDict;
        context = std::move(fresh);
        // Has to come before decoding, since the machine's put fails on a context that was not
        // started.
        vm.onStartCharStringProcessing(context);
        utils.decodeCharString(vm, context, CFFCharstringKind::Glyph, gid, set);
        return *this;
    }
    std::vector<std::string> errors() const {
        std::vector<std::string> out;
        for (const auto& e : set.errors) out.push_back(e.message);
        return out;
    }
    // Throws if the glyph has not been decoded, so call run() first.
    const editor::text::CFFTokenList& glyph(std::uint32_t gid = 0) { return *set.glyph->at(gid); }
};

using Errors = std::vector<std::string>;

TEST(QKCFFDecoder, ReadsEveryOperandForm) {
    // The bytes are 0, 108 (f7 00), -108 (fb 00), -1 (1c and 16 bits) and 1.5 (ff and 16.16 bits),
    // then rlineto. Tokens carry numbers as 16.16 fixed point, so 108 reads 108 * 65536 = 7077888
    // and 1.5 reads 98304.
    Decoding d({"8bf700fb001cffffff0001800005"});
    d.run();
    EXPECT_EQ(cfftest::tokenTexts(d.glyph()),
              (std::vector<std::string>{"n0", "n7077888", "n-7077888", "n-65536", "n98304"}));
    // rlineto takes pairs, and five operands leave one over. The refused operator is not added to
    // the tokens.
    EXPECT_EQ(d.errors(), Errors{"Wrong operand count: Expected multiple of 2, got 5"});
}

TEST(QKCFFDecoder, TakesTheWidthOnlyBeforeTheFirstStackClearingOperator) {
    auto hex = compile(R"([[50, 10, 20, "rmoveto", "endchar"],
                          [10, 20, "hstem", 50, 10, 20, "rmoveto", "endchar"],
                          [30, "endchar"],
                          [1, 2, 3, 4, "endchar"],
                          [30, 10, 20, 30, 40, "hstemhm", 5, "hmoveto", "endchar"]])");
    struct Case {
        // 0 if the charstring gives no width, not the nominal width.
        double width;
        Errors errors;
        std::size_t tokens;
    };
    // In the first program rmoveto needs two operands and has three, so the lowest, 50, is the
    // width: 100 + 50. In the second, hstem has already used up the only chance for a width, so
    // the third operand is an error and decoding stops after six tokens. Four operands before
    // endchar are all its own and leave no width, while one alone is a width. hstemhm takes pairs,
    // so the odd fifth operand is the width.
    const Case cases[] = {
        {150, {}, 5}, {0, {"Wrong operand count: Expected 2, got 3"}, 6}, {130, {}, 2}, {0, {}, 5}, {130, {}, 9},
    };
    for (std::size_t i = 0; i < hex.size(); ++i) {
        Decoding d({hex[i]});
        d.run();
        EXPECT_EQ(d.context.width, cases[i].width) << i;
        EXPECT_EQ(d.errors(), cases[i].errors) << i;
        EXPECT_EQ(d.glyph().tokens.size(), cases[i].tokens) << i;
    }
}

TEST(QKCFFDecoder, MasksDeclareImplicitStemsAndCarryTheirBytes) {
    auto hex = compile(R"([[50, 10, 20, "hintmask", "m80", 5, "hmoveto", "endchar"],
                          [10, 20, "hstem", 30, 40, "cntrmask", "mc0", "endchar"],
                          ["hintmask", "m80", "endchar"],
                          [10, 20, 30, 40, "hintmask", "mc0", 5, "hmoveto", "endchar"]])");
    hex.push_back("8b9f0113");  // 0 20 hstem hintmask, and the charstring ends
    Decoding first({hex[0]});
    first.run();
    EXPECT_EQ(first.errors(), Errors{});
    EXPECT_EQ(first.context.width, 150);
    EXPECT_EQ(first.context.stemCount, 1u);
    // The operands 10 20 left before hintmask declare a vertical stem. The machine is told so by a
    // vstemhm call of its own, placed before the mask, but the token list gets no such operator:
    // token 3 is the mask itself, right after the three numbers.
    EXPECT_EQ(first.vm.ops, (std::vector<std::uint32_t>{Q::cType2Operator_vstemhm, Q::cType2Operator_hintmask,
                                                        Q::cType2Operator_hmoveto, Q::cType2Operator_endchar}));
    EXPECT_EQ(cfftest::hexOf(*first.glyph().tokens.at(3).mask), "80");

    Decoding second({hex[1]});
    second.run();
    // With cntrmask the implied operator is vstem instead of vstemhm.
    EXPECT_EQ(second.vm.ops.at(1), Q::cType2Operator_vstem);
    // One stem from hstem and one from the operands before the mask.
    EXPECT_EQ(second.context.stemCount, 2u);

    // The number of mask bytes follows from the number of stems, so a mask with no stems at all is
    // refused.
    EXPECT_EQ(Decoding({hex[2]}).run().errors(), Errors{"cntrmask or hintmask used without stems"});
    // Pairs alone are stems, not a width.
    Decoding pairs({hex[3]});
    pairs.run();
    EXPECT_EQ(pairs.errors(), Errors{});
    EXPECT_EQ(pairs.context.width, 0);
    EXPECT_EQ(pairs.context.stemCount, 2u);
    // One stem calls for one mask byte, and none is left.
    EXPECT_EQ(Decoding({hex[4]}).run().errors(), Errors{"Unexpected end of file"});
}

// Writes a program with the given number of stems, split so that no operator gets more than 24
// pairs. That is 48 operands, which keeps the operand limit from being hit before the stem limit:
// 97 stems become four operators of 24 and one of 1.
std::string stemsProgram(int stems, bool mask) {
    std::string program = "[";
    for (int done = 0; done < stems;) {
        int now = std::min(24, stems - done);
        for (int i = 0; i < now; ++i) program += "10, 5, ";
        program += "\"hstemhm\", ";
        done += now;
    }
    // One bit per stem rounded up to whole bytes, two hex digits each: 9 stems need 2 bytes,
    // "ffff".
    if (mask) program += "\"hintmask\", \"m" + std::string(static_cast<std::size_t>((stems + 7) / 8) * 2, 'f') + "\", ";
    return program + "\"endchar\"]";
}

TEST(QKCFFDecoder, EnforcesStemOperandAndNestingLimits) {
    auto hex = compile("[" + stemsProgram(8, true) + "," + stemsProgram(9, true) + "," + stemsProgram(16, true) + "," +
                       stemsProgram(17, true) + "," + stemsProgram(96, false) + "," + stemsProgram(97, false) + "]");
    // For 8, 9, 16 and 17 stems, on both sides of each byte boundary. A wrong length would make
    // the decoder take mask bytes for operators or the reverse.
    const std::size_t maskBytes[] = {1, 2, 2, 3};
    for (std::size_t i = 0; i < 4; ++i) {
        Decoding d({hex[i]});
        d.run();
        EXPECT_EQ(d.errors(), Errors{}) << i;
        // endchar is the last token, so the mask is the one before it.
        EXPECT_EQ(d.glyph().tokens.at(d.glyph().tokens.size() - 2).mask->length(), maskBytes[i]);
    }
    EXPECT_EQ(Decoding({hex[4]}).run().errors(), Errors{});
    EXPECT_EQ(Decoding({hex[5]}).run().errors(), Errors{"Stem hint count overflow"});

    std::string operands49, operands50;
    // 8b pushes 0. Forty-nine operands are a width and 24 stem pairs for hstem (01); the fiftieth
    // is one too many.
    for (int i = 0; i < 49; ++i) operands49 += "8b";
    operands50 = operands49 + "8b";
    EXPECT_EQ(Decoding({operands49 + "010e"}).run().errors(), Errors{});
    EXPECT_EQ(Decoding({operands50 + "010e"}).run().errors(), Errors{"Operand stack overflow"});

    // Subroutine i calls subroutine i + 1; the glyph calls subroutine 0 (operand -107).
    std::vector<std::string> chain;
    for (int i = 0; i < 12; ++i) {
        char operand[3];
        // A one-byte operand b means b - 139, and with few subroutines a call adds 107 to its
        // operand. Subroutine n is therefore called with byte 139 - 107 + n: 20 hex for 0, 21 hex
        // for 1.
        std::snprintf(operand, sizeof operand, "%02x", 139 - 107 + i + 1);
        chain.push_back(i < 11 ? std::string(operand) + "0a0b" : "0b");
    }
    Decoding nested({"200a0e"}, chain);
    nested.run();
    EXPECT_EQ(nested.errors(), Errors{"Subr nesting overflow"});
    EXPECT_EQ(nested.set.errors.at(0).index, 9u);                  // level 10 is subroutine 9; it ends
    EXPECT_EQ(cfftest::tokenTexts(nested.glyph()).back(), "o14");  // the glyph goes on to endchar
}

// A call's number must be written out in the charstring. fixupDecodedCharStrings() later rewrites
// that number for the new positions, and a result computed by add has no single token to rewrite.
TEST(QKCFFDecoder, SubroutineCallsNeedALiteralWholeNumberInRange) {
    struct Case {
        std::string glyph;
        const char* error;
    };
    const Case cases[] = {
        {"908e0c0a0a0e", "Indirect callsubr target"},  // 5 3 add callsubr
        {"908e0c0a1d0e", "Indirect callgsubr target"},
        {"210a0e", "Subr index out of range"},                   // -106 + 107 = 1 of 1
        {"fb000a0e", "Subr index out of range"},                 // -108 + 107 = -1
        {"ffff9580000a0e", "Subr index is not a whole number"},  // -106.5
        {"0c000e", "Invalid CharString operator"},               // dotsection
    };
    // One local and one global subroutine exist, so 0 is the only index in range, reached with the
    // operand -107. Comparing the whole list also proves that a bad call reports one error and no
    // more.
    for (const Case& c : cases) EXPECT_EQ(Decoding({c.glyph}, {"0b"}, {"0b"}).run().errors(), Errors{c.error});
}

TEST(QKCFFDecoder, ReplaysReadNoBytesAndCallTheMachineAlike) {
    // Glyph 0 calls subroutine 0 twice; glyph 1 calls it too.
    Decoding d({"200a200a0e", "200a0e"}, {"8c8c05"
                                          "0b"});
    d.run();
    auto firstOps = d.vm.ops;
    auto firstTokens = cfftest::tokenTexts(d.glyph());
    // Called twice but decoded into one shared list.
    EXPECT_EQ(d.set.localSubr.size(), 1u);
    // Nothing of the bytes is read again: spoil them.
    d.context.glyph = buffers({"ff", "ff"});
    d.context.localSubr = buffers({"ff"});
    // The machine outlives the run, so without this the second run's operators would be appended
    // to the first's.
    d.vm.ops.clear();
    d.run();
    // Although no bytes are read, the machine has to get the same operators again, because its
    // effect on the stack and storage belongs to each call and not to the stored list.
    EXPECT_EQ(d.vm.ops, firstOps);
    EXPECT_EQ(cfftest::tokenTexts(d.glyph()), firstTokens);
    EXPECT_EQ(d.errors(), Errors{});
}

TEST(QKCFFDecoder, RecursionFanOutAndRunawayProgramsEndWithErrors) {
    // Reported as recursion on the first repeated call, well before the nesting limit could stop
    // it.
    EXPECT_EQ(Decoding({"200a0e"}, {"200a0b"}).run().errors(), Errors{"Subroutine calls itself"});
    // Each subroutine calls the next one four times: 4^9 calls of the last one.
    std::vector<std::string> fan;
    // Together with the last subroutine this makes ten levels, just within the nesting limit, so
    // only the work limit can end the run.
    for (int i = 0; i < 9; ++i) {
        char operand[3];
        std::snprintf(operand, sizeof operand, "%02x", 139 - 107 + i + 1);
        std::string call = std::string(operand) + "0a";
        fan.push_back(call + call + call + call + "0b");
    }
    fan.push_back("8c8c0c0a0c120b");  // 1 1 add drop return
    Decoding d({"200a0e"}, fan);
    d.run();
    // front() on an empty vector is undefined, so the test has to stop here if there are no
    // errors.
    ASSERT_FALSE(d.errors().empty());
    EXPECT_EQ(d.errors().front(), "Charstring work limit exceeded");
}

TEST(QKCFFDecoder, ACharstringWithoutEndcharEndsAtItsLastByte) {
    Decoding d({"8c8c05"});
    d.run();
    EXPECT_EQ(d.errors(), Errors{});
    // Two numbers and rlineto: no endchar is added to the list.
    EXPECT_EQ(d.glyph().tokens.size(), 3u);
}

// --- glyph decoding over a font set ------------------------------------------------------

Value glyphList(std::initializer_list<double> gids) {
    Value out = Value::array();
    for (double g : gids) out.push(g);
    return out;
}

TEST(QKCFFGlyphDecoding, DecodesGlyphZeroAndTheSelectionOnce) {
    // Five glyphs, numbered 0 to 4, each with its own operand or none before endchar.
    Q utils(cfftest::simpleFontSet({"0e", "8b0e", "8c0e", "8d0e", "8e0e"}), 0, 0);
    ASSERT_TRUE(utils.isFontsetValid());
    auto& vm = QKCFFCharstringVM::getInstance();
    auto keys = [](const editor::text::CFFTokenListMap& m) {
        std::vector<std::uint32_t> out;
        for (const auto& [k, v] : m) out.push_back(k);
        return out;
    };
    // With no selection glyph 0 is still decoded, and the next check shows that naming it or
    // repeating a glyph adds nothing.
    EXPECT_EQ(keys(*utils.decodeCharStrings(&vm, Value(), Value())->glyph), (std::vector<std::uint32_t>{0}));
    EXPECT_EQ(keys(*utils.decodeCharStrings(&vm, Value(), glyphList({3, 3, 0}))->glyph),
              (std::vector<std::uint32_t>{0, 3}));
    // Fractions are cut off, so 2.9 selects glyph 2. Numbers outside 0 to 4 are passed over
    // without failing the call.
    EXPECT_EQ(keys(*utils.decodeCharStrings(&vm, Value(), glyphList({2.9, -1, 5, 1e12}))->glyph),
              (std::vector<std::uint32_t>{0, 2}));
    // Requests that cannot be served give a null result and raise nothing; callers have to check
    // the pointer.
    EXPECT_FALSE(utils.decodeCharStrings(&vm, Value(), Value(), 1));
    EXPECT_FALSE(utils.decodeCharStrings(nullptr, Value(), Value()));
    EXPECT_FALSE(Q().decodeCharStrings(&vm, Value(), Value()));

    cfftest::TestFontSet type1;
    type1.fonts.emplace_back();
    type1.fonts[0].charStrings = {cfftest::fromHex("0e")};
    // The font set reads as valid, and only decoding refuses it, since these charstrings are not
    // Type 2.
    type1.fonts[0].top = {{Q::cCFFOperator_CharstringType, 1}};
    Q typeOne(type1.build(), 0, 0);
    ASSERT_TRUE(typeOne.isFontsetValid());
    EXPECT_FALSE(typeOne.decodeCharStrings(&vm, Value(), Value()));

    cfftest::TestFontSet cid = type1;
    // Replaces the whole top DICT, so the charstring type of the copied font is gone and ROS alone
    // causes the refusal. String numbers below 391 are the standard strings, so 391 and 392 are
    // the two strings given below.
    cid.fonts[0].top = {{Q::cCFFOperator_ROS, Value::array({391, 392, 0})}};
    cid.strings = {"Sample", "Identity"};
    Q cidKeyed(cid.build(), 0, 0);
    ASSERT_TRUE(cidKeyed.isFontsetValid());
    EXPECT_FALSE(cidKeyed.decodeCharStrings(&vm, Value(), Value()));
    EXPECT_FALSE(cidKeyed.createSubsetCFFData(&vm, Value(), Value::array()));
}

TEST(QKCFFGlyphDecoding, FixUpPacksReachedSubroutinesAndRebiasesCalls) {
    // 2000 local subroutines (bias 1131); glyph 1 reaches positions 1500, 7 and 1999.
    cfftest::TestFontSet set;
    set.fonts.emplace_back();
    auto& font = set.fonts[0];
    // From 1240 subroutines on the bias is 1131 and below that it is 107. Packing crosses that
    // border, so call operands change by both the new position and the new bias.
    for (int i = 0; i < 2000; ++i) font.localSubrs.push_back(cfftest::fromHex("0b"));
    font.charStrings = {cfftest::fromHex("0e"), cfftest::fromHex("f80d0a"
                                                                 "fe1b0a"
                                                                 "f9a40a"
                                                                 "0e")};  // 369, -1124, 868
    set.globalSubrs = {cfftest::fromHex("0b"), cfftest::fromHex("0b")};
    font.charStrings.push_back(cfftest::fromHex("201d0e"));  // global -107 -> 0
    Q utils(set.build(), 0, 0);
    ASSERT_TRUE(utils.isFontsetValid());
    auto decoded = utils.decodeCharStrings(&QKCFFCharstringVM::getInstance(), Value(), glyphList({1, 2}));
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(decoded->errors.empty());
    auto fixed = utils.fixupDecodedCharStrings(decoded.get());
    // Only subroutines reached from the selected glyphs survive, and local and global ones are
    // packed separately.
    ASSERT_EQ(fixed->localSubr.size(), 3u);
    ASSERT_EQ(fixed->globalSubr.size(), 1u);
    // New positions in ascending old order: 7 -> 0, 1500 -> 1, 1999 -> 2; new bias 107.
    EXPECT_EQ(cfftest::tokenTexts(*fixed->glyph->at(1)),
              (std::vector<std::string>{"n" + std::to_string(-106 * 65536), "o10", "n" + std::to_string(-107 * 65536),
                                        "o10", "n" + std::to_string(-105 * 65536), "o10", "o14"}));
    // Global subroutine 0 keeps its position, and two or one subroutines share the bias 107, so
    // this operand does not change.
    EXPECT_EQ(cfftest::tokenTexts(*fixed->glyph->at(2)).front(), "n" + std::to_string(-107 * 65536));
    EXPECT_FALSE(utils.fixupDecodedCharStrings(nullptr));
}

}  // namespace
