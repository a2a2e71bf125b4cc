// Type 2 charstring decoding: the token loop with its limits, glyph decoding over a font
// set, and the renumbering of the reached subroutines.
#include <cmath>
#include <string>

#include "aeris/core/Conversions.h"
#include "aeris/core/Errors.h"
#include "editor/text/CFFInternal.h"
#include "editor/text/QKCFFCharstringVM.h"
#include "editor/text/QKCFFUtils.h"
#include "neb/core/NullReference.h"

namespace editor::text {

using aeris::ByteArray;
using aeris::Value;
using Q = QKCFFUtils;

std::string_view charstringKindText(CFFCharstringKind kind) {
    switch (kind) {
        case CFFCharstringKind::Glyph: return Q::CHARSTRINGTYPE_GLYPH;
        case CFFCharstringKind::LocalSubr: return Q::CHARSTRINGTYPE_LOCALSUBR;
        case CFFCharstringKind::GlobalSubr: return Q::CHARSTRINGTYPE_GLOBALSUBR;
    }
    return {};
}

namespace {

// A glyph's own charstring is level 0, so ten nested subroutine calls are allowed and the eleventh
// fails.
constexpr std::uint32_t kMaxLevel = 10;
constexpr std::size_t kMaxOperands = 49;
constexpr std::uint32_t kMaxStems = 96;

// Reads one token, whose first byte tells its kind and length. 139 stands for 0, so one byte
// covers -107 to 107; two bytes reach 108 to 1131 and, from 251 on, -108 to -1131, for example 247
// 0 gives 108. 255 starts a 16.16 fixed-point number: 0x00018000 is 1.5. The bytes after a mask
// operator are left to mask(), since their count depends on the stems.
CFFToken readToken(ByteArray& bytes) {
    std::uint32_t b0 = bytes.readUnsignedByte();
    if (b0 == 28) return CFFToken::operand(bytes.readShort());
    // Two-byte operators map to 3072 (12 * 256) plus the second byte, so 12 35 becomes 3107, apart
    // from the one-byte codes. 28 must be tested first, because it is a number within the operator
    // range.
    if (b0 < 32) return CFFToken::oper(b0 == 12 ? 3072 + bytes.readUnsignedByte() : b0);
    if (b0 <= 246) return CFFToken::operand(static_cast<double>(b0) - 139);
    if (b0 <= 250) return CFFToken::operand((static_cast<double>(b0) - 247) * 256 + bytes.readUnsignedByte() + 108);
    if (b0 <= 254) return CFFToken::operand(-(static_cast<double>(b0) - 251) * 256 - bytes.readUnsignedByte() - 108);
    return CFFToken::operand(bytes.readInt() / 65536.0);
}

// One call of decodeCharString: the state its local operations share.
class CharStringCall {
public:
    // stack_ refers to the operands in the context, so a subroutine sees and changes the stack of
    // its caller, while the return and operand flags belong to this one call.
    CharStringCall(const QKCFFUtils& utils, QKCFFCharstringVM& vm, CFFDecodeContext& context,
                   CFFDecodedCharStrings& decoded, std::uint32_t level)
        : utils_(utils), vm_(vm), context_(context), decoded_(decoded), stack_(context.operands), level_(level) {}

    void run(CFFCharstringKind kind, std::uint32_t index);

private:
    void process(const CFFToken& token);
    void checkLeadingWidth(std::uint32_t op);
    void expectEqual(std::uint32_t n) const {
        if (stack_.size() != n) fail("Wrong operand count: Expected ", n);
    }
    void expectAtLeast(std::uint32_t n) const {
        if (stack_.size() < n) fail("Wrong operand count: Expected at least ", n);
    }
    void expectMultipleOf(std::uint32_t n) const {
        if (stack_.size() % n) fail("Wrong operand count: Expected multiple of ", n);
    }
    [[noreturn]] void fail(const char* text, std::uint32_t n) const {
        throw aeris::Error(text + std::to_string(n) + ", got " + std::to_string(stack_.size()));
    }
    void execute(const CFFToken& token) { vm_.onExecuteOperation(context_, token, stack_); }
    void countStems();
    void mask(const CFFToken& token);
    void call(bool global);

    const QKCFFUtils& utils_;
    QKCFFCharstringVM& vm_;
    CFFDecodeContext& context_;
    CFFDecodedCharStrings& decoded_;
    std::vector<double>& stack_;
    std::uint32_t level_;
    std::int32_t localSubrBias_ = 0;
    std::int32_t globalSubrBias_ = 0;
    ByteArray* charString_ = nullptr;
    CFFToken* recorded_ = nullptr;  // the token being read, while recording
    bool gotReturn_ = false;
    bool gotOperand_ = false;
};

// Decodes the charstring from its bytes the first time and records its tokens; a later call for
// the same index replays the record. The replay still runs the tokens, because width, stems and
// stack depend on the glyph being decoded. An error in the token loop ends this charstring and is
// noted in decoded_.errors; it is not rethrown, so a calling charstring goes on with its next
// token.
void CharStringCall::run(CFFCharstringKind kind, std::uint32_t index) {
    // Thrown before the try block, so the error counts against the charstring that made the call.
    if (level_ > kMaxLevel) throw aeris::Error("Subr nesting overflow");
    localSubrBias_ = QKCFFUtils::calcSubrBias(context_.localSubr);
    globalSubrBias_ = QKCFFUtils::calcSubrBias(context_.globalSubr);
    const Value& container = context_.container(kind);
    CFFTokenListMap& lists = decoded_.map(kind);
    CFFTokenListPtr& slot = lists[index];
    const bool replaying = slot != nullptr;
    CFFTokenListPtr list = slot;
    aeris::ByteArrayPtr bytes;
    if (!replaying) {
        // The list enters the map before decoding starts, so a subroutine that comes back to
        // itself finds this list instead of starting to read its bytes again.
        list = slot = std::make_shared<CFFTokenList>();
        if (!container.isArray()) neb::throwNullReference(std::string(charstringKindText(kind)));
        bytes = container.at(index).asObject<ByteArray>();
        if (!bytes) neb::throwNullReference("charstring");
        bytes->setPosition(0);
        charString_ = bytes.get();
        // Every token takes at least one byte: one allocation for the whole list.
        list->tokens.reserve(bytes->length());
    }
    std::size_t tokenIndex = 0;
    try {
        while (!context_.gotEndchar && !gotReturn_) {
            CFFToken token;
            if (replaying) {
                if (tokenIndex >= list->tokens.size()) {
                    // A complete list can run out here when the charstring ended without return or
                    // endchar. In a list still being recorded, the call in progress has not been
                    // added yet, so the tokens before it run once more and then the recursion is
                    // reported.
                    if (list->state == CFFTokenList::State::Complete) return;
                    throw aeris::Error(list->state == CFFTokenList::State::Recording
                                           ? "Subroutine calls itself"
                                           : "Charstring ends at an earlier error");
                }
                token = list->tokens[tokenIndex++];
            } else {
                if (charString_->bytesAvailable() == 0) break;  // ends without endchar or return
                token = readToken(*charString_);
            }
            // The count covers the whole glyph with its subroutines, replayed tokens included.
            // Small subroutines that call others many times can multiply the work, and the limit
            // bounds it; once it is passed, an enclosing charstring also fails at its next token.
            if (++context_.executedTokens > CFFDecodeContext::kMaxTokensPerGlyph)
                throw aeris::Error("Charstring work limit exceeded");
            recorded_ = replaying ? nullptr : &token;
            process(token);
            // Remembers whether the token just before is a number written in this charstring;
            // call() accepts no other target.
            gotOperand_ = !token.isOperator;
            // Added only after process succeeded, so a failing token stays out and a recorded call
            // has a target that was in range.
            if (!replaying) list->tokens.push_back(std::move(token));
        }
        if (!replaying) list->state = CFFTokenList::State::Complete;
    } catch (const aeris::Error& error) {
        if (!replaying) list->state = CFFTokenList::State::Failed;
        decoded_.errors.push_back({kind, index, error.what()});
    }
}

void CharStringCall::process(const CFFToken& token) {
    if (!token.isOperator) {
        if (stack_.size() >= kMaxOperands) throw aeris::Error("Operand stack overflow");
        stack_.push_back(token.value);
        return;
    }
    const std::uint32_t op = token.op;
    checkLeadingWidth(op);
    // Taken after a leading width is gone. The cases below compare the stack with s once the
    // machine has run: add with s = 3 must leave 2. That also checks a machine that overrides
    // onExecuteOperation.
    const auto s = static_cast<std::uint32_t>(stack_.size());
    bool clears = false;
    switch (op) {
        case Q::cType2Operator_rmoveto:
            expectEqual(2);
            clears = true;
            break;
        case Q::cType2Operator_hmoveto:
        case Q::cType2Operator_vmoveto:
            expectEqual(1);
            clears = true;
            break;
        case Q::cType2Operator_rlineto:
            expectAtLeast(2);
            expectMultipleOf(2);
            break;
        case Q::cType2Operator_hlineto:
        case Q::cType2Operator_vlineto: expectAtLeast(1); break;
        case Q::cType2Operator_rrcurveto:
            expectAtLeast(6);
            expectMultipleOf(6);
            break;
        case Q::cType2Operator_vhcurveto:
        case Q::cType2Operator_vvcurveto:
        case Q::cType2Operator_hhcurveto:
        case Q::cType2Operator_hvcurveto: expectAtLeast(4); break;
        case Q::cType2Operator_rcurveline:
        case Q::cType2Operator_rlinecurve:
            expectAtLeast(8);
            expectMultipleOf(2);
            break;
        case Q::cType2Operator_flex: expectEqual(13); break;
        case Q::cType2Operator_hflex: expectEqual(7); break;
        case Q::cType2Operator_hflex1: expectEqual(9); break;
        case Q::cType2Operator_flex1: expectEqual(11); break;
        case Q::cType2Operator_endchar:
            execute(token);
            expectEqual(0);
            context_.gotEndchar = true;
            context_.gotFirstStackClearingOperator = true;
            return;
        case Q::cType2Operator_hstem:
        case Q::cType2Operator_hstemhm:
        case Q::cType2Operator_vstem:
        case Q::cType2Operator_vstemhm:
            expectAtLeast(2);
            expectMultipleOf(2);
            countStems();
            clears = true;
            break;
        case Q::cType2Operator_hintmask:
        case Q::cType2Operator_cntrmask: mask(token); return;
        case Q::cType2Operator_random:
            execute(token);
            expectEqual(s + 1);
            return;
        case Q::cType2Operator_abs:
        case Q::cType2Operator_neg:
        case Q::cType2Operator_sqrt:
        case Q::cType2Operator_not:
        case Q::cType2Operator_get:
            expectAtLeast(1);
            execute(token);
            expectEqual(s);
            return;
        case Q::cType2Operator_add:
        case Q::cType2Operator_sub:
        case Q::cType2Operator_div:
        case Q::cType2Operator_mul:
        case Q::cType2Operator_and:
        case Q::cType2Operator_or:
        case Q::cType2Operator_eq:
            expectAtLeast(2);
            execute(token);
            expectEqual(s - 1);
            return;
        case Q::cType2Operator_drop:
            expectAtLeast(1);
            execute(token);
            expectEqual(s - 1);
            return;
        case Q::cType2Operator_exch:
            expectAtLeast(2);
            execute(token);
            expectEqual(s);
            return;
        case Q::cType2Operator_index: {
            expectAtLeast(2);
            auto count = static_cast<std::uint32_t>(aeris::toInt32(stack_.back()));
            // The index itself and count + 1 values: to fetch the value at index 2, four entries
            // must be there.
            expectAtLeast(count + 2);
            execute(token);
            expectEqual(s);
            return;
        }
        case Q::cType2Operator_roll: {
            expectAtLeast(3);
            auto count = static_cast<std::uint32_t>(aeris::toInt32(stack_[stack_.size() - 2]));
            expectAtLeast(count + 2);
            execute(token);
            expectEqual(s - 2);
            return;
        }
        case Q::cType2Operator_dup:
            expectAtLeast(1);
            execute(token);
            expectEqual(s + 1);
            return;
        case Q::cType2Operator_put:
            expectAtLeast(2);
            execute(token);
            expectEqual(s - 2);
            return;
        case Q::cType2Operator_ifelse:
            expectAtLeast(4);
            execute(token);
            expectEqual(s - 3);
            return;
        case Q::cType2Operator_callsubr: call(false); return;
        case Q::cType2Operator_callgsubr: call(true); return;
        case Q::cType2Operator_return: gotReturn_ = true; return;
        default: throw aeris::Error("Invalid CharString operator");
    }
    // The path and hint operators: the machine clears the stack.
    execute(token);
    expectEqual(0);
    // clears is set for moves and stem hints; from then on a spare operand is no longer taken for
    // the width.
    if (clears) context_.gotFirstStackClearingOperator = true;
}

// The width may stand in front of the operands of the first move, stem, mask or endchar operator,
// where it shows as one operand too many. It is stored as the difference from nominalWidthX: with
// nominalWidthX 500 and the stack 20 100 0, rmoveto finds three operands instead of two, sets the
// width to 520 and leaves 100 0. Without one, the context keeps defaultWidthX.
void CharStringCall::checkLeadingWidth(std::uint32_t op) {
    if (context_.gotFirstStackClearingOperator) return;
    const std::size_t d = stack_.size();
    bool hasWidth = false;
    switch (op) {
        case Q::cType2Operator_rmoveto: hasWidth = d > 2; break;
        case Q::cType2Operator_hmoveto:
        case Q::cType2Operator_vmoveto: hasWidth = d > 1; break;
        case Q::cType2Operator_endchar: hasWidth = d == 1 || d == 5; break;
        // Stem pairs come in twos (a mask's operands are implicit vertical stems): only an
        // odd operand left over is the width.
        case Q::cType2Operator_hstem:
        case Q::cType2Operator_hstemhm:
        case Q::cType2Operator_vstem:
        case Q::cType2Operator_vstemhm:
        case Q::cType2Operator_hintmask:
        case Q::cType2Operator_cntrmask: hasWidth = d % 2 == 1; break;
        default: break;
    }
    if (!hasWidth) return;
    double width = stack_.front();
    stack_.erase(stack_.begin());
    context_.width = width + context_.privateDict[Q::KEY_NOMINALWIDTHX].asNumber();
}

// Two operands make one stem, and the total runs over the whole glyph, subroutines included: six
// operands add three.
void CharStringCall::countStems() {
    context_.stemCount += static_cast<std::uint32_t>(stack_.size() / 2);
    if (context_.stemCount > kMaxStems) throw aeris::Error("Stem hint count overflow");
}

void CharStringCall::mask(const CFFToken& token) {
    if (!stack_.empty()) {
        expectAtLeast(2);
        expectMultipleOf(2);
        countStems();
        // Operands left before a mask are vertical stems without an operator of their own. The
        // machine gets one made up here, which is not recorded; a replay makes it again from the
        // stack it finds.
        CFFToken implicit = CFFToken::oper(token.op == Q::cType2Operator_hintmask ? Q::cType2Operator_vstemhm
                                                                                  : Q::cType2Operator_vstem);
        execute(implicit);
        expectEqual(0);
    }
    // Must come before the byte count: with zero stems the unsigned subtraction would wrap.
    if (context_.stemCount == 0) throw aeris::Error("cntrmask or hintmask used without stems");
    if (recorded_) {
        auto bytes = cff::newBuffer();
        // One bit per stem, rounded up to whole bytes: 8 stems take 1 byte, 9 take 2.
        std::uint32_t count = ((context_.stemCount - 1) >> 3) + 1;
        try {
            charString_->readBytes(*bytes, 0, count);
        } catch (const aeris::Error&) {
            throw aeris::Error("Unexpected end of file");
        }
        recorded_->mask = bytes;
    }
    // While recording, token and *recorded_ are the same object, so the bytes just stored are seen
    // here; on replay they come from the list.
    if (!token.mask) neb::throwNullReference("mask");
    // Replays share the buffer, so each has to start it at 0 again.
    token.mask->setPosition(0);
    execute(token);
    expectEqual(0);
    context_.gotFirstStackClearingOperator = true;
}

// The target must be a literal number directly before the call, since fixupDecodedCharStrings
// rewrites that token; a computed one could not be renumbered.
void CharStringCall::call(bool global) {
    if (!gotOperand_) throw aeris::Error(global ? "Indirect callgsubr target" : "Indirect callsubr target");
    expectAtLeast(1);
    double number = stack_.back();
    stack_.pop_back();
    // A number with a fraction would name one subroutine here and none after renumbering.
    if (number != std::trunc(number)) throw aeris::Error("Subr index is not a whole number");
    // Subroutine numbers are stored less the bias, so that short encodings reach more of them.
    // With the bias 107, which the format sets for fewer than 1240 subroutines, -107 calls
    // subroutine 0.
    std::int32_t subrIndex = aeris::toInt32(number + (global ? globalSubrBias_ : localSubrBias_));
    const Value& subrs = global ? context_.globalSubr : context_.localSubr;
    if (!subrs.isArray()) neb::throwNullReference("subrs");
    if (subrIndex < 0 || static_cast<std::size_t>(subrIndex) >= subrs.size())
        throw aeris::Error("Subr index out of range");
    utils_.decodeCharString(vm_, context_, global ? CFFCharstringKind::GlobalSubr : CFFCharstringKind::LocalSubr,
                            static_cast<std::uint32_t>(subrIndex), decoded_, level_ + 1);
}

}  // namespace

void QKCFFUtils::decodeCharString(QKCFFCharstringVM& vm, CFFDecodeContext& decodeContext, CFFCharstringKind kind,
                                  std::uint32_t index, CFFDecodedCharStrings& decoded, std::uint32_t level) const {
    CharStringCall(*this, vm, decodeContext, decoded, level).run(kind, index);
}

void QKCFFUtils::decodeType2CharStringForGlyphID(QKCFFCharstringVM& vm, const Value& fontInfo, std::uint32_t fontNum,
                                                 std::uint32_t gid, CFFDecodedCharStrings& decoded) const {
    const Value& topDict = iCffDataDecoded[KEY_TOPDICTINDEX][fontNum];
    const Value& privateDict = iCffDataDecoded[KEY_PRIVATEDICTINDEX][fontNum];
    if (!topDict.isMap() || !privateDict.isMap()) neb::throwNullReference("font dict");
    CFFDecodeContext context;
    context.topDict = topDict;
    context.privateDict = privateDict;
    context.glyph = topDict[KEY_CHARSTRINGS];
    // A font without local subroutines gets an empty array, so a callsubr in it fails as out of
    // range and not as a null reference.
    context.localSubr = privateDict[KEY_SUBRS].isArray() ? privateDict[KEY_SUBRS] : Value::array();
    context.globalSubr = iCffDataDecoded[KEY_GSUBRS];
    context.gid = gid;
    context.width = privateDict[KEY_DEFAULTWIDTHX].asNumber();
    context.fontInfo = fontInfo;
    vm.onStartCharStringProcessing(context);
    try {
        decodeCharString(vm, context, CFFCharstringKind::Glyph, gid, decoded, 0);
    } catch (const aeris::Error& error) {
        decoded.errors.push_back({CFFCharstringKind::Glyph, gid, error.what()});
        vm.onCharStringProcessingError(context, error);
    }
    vm.onEndCharStringProcessing(context);
}

// Gives null for a failed precondition and for an aeris::Error that escapes a glyph; errors inside
// a charstring still give a result, with entries in errors.
std::unique_ptr<CFFDecodedCharStrings> QKCFFUtils::decodeCharStrings(QKCFFCharstringVM* vm, const Value& fontInfo,
                                                                     const Value& glyphs, std::uint32_t fontNum) const {
    try {
        if (!isFontsetValid()) throw aeris::Error("Fontset is invalid");
        if (fontNum >= getNumFontsInFontset()) throw aeris::Error("Illegal fontNum parameter value");
        if (!vm) throw aeris::Error("Supplied vm instance is null");
        // Glyphs of a CID-keyed font need their font DICT's subroutines, which are not read.
        if (isCIDKeyed(fontNum)) throw aeris::Error("CID-keyed fonts are not supported");
        const Value& topDict = iCffDataDecoded[KEY_TOPDICTINDEX][fontNum];
        if (!(topDict[KEY_CHARSTRINGTYPE].asNumber() == 2))
            throw aeris::Error("Unknown or unsupported CharString type");
        const std::size_t glyphCount = topDict[KEY_CHARSTRINGS].size();
        auto decoded = std::make_unique<CFFDecodedCharStrings>();
        decoded->fontNum = fontNum;
        // Glyph 0 is decoded whatever glyphs asks for. Of the others, a gid past the last glyph is
        // skipped, and one named twice is replayed from its recorded list.
        decodeType2CharStringForGlyphID(*vm, fontInfo, fontNum, 0, *decoded);
        auto decodeSelected = [&](const Value& v) {
            std::uint32_t gid = aeris::toUint32(v.asNumber());
            if (gid < glyphCount) decodeType2CharStringForGlyphID(*vm, fontInfo, fontNum, gid, *decoded);
        };
        if (glyphs.isArray()) {
            for (const Value& v : glyphs.items()) decodeSelected(v);
        } else if (glyphs.isMap()) {
            for (const auto& entry : glyphs.entries()) decodeSelected(entry.second);
        }
        return decoded;
    } catch (const aeris::Error&) {
        return nullptr;
    }
}

// Packs the reached subroutines into gapless arrays and rewrites the calls to match. The token
// lists are shared with decoded and changed in place, so this may run only once per decoded
// result: a second run would take the new numbers for old ones.
std::unique_ptr<CFFCharStringSet> QKCFFUtils::fixupDecodedCharStrings(CFFDecodedCharStrings* decoded) const {
    if (!decoded) return nullptr;
    auto set = std::make_unique<CFFCharStringSet>();
    set->fontNum = decoded->fontNum;
    set->glyph = decoded->glyph;
    using Lookup = std::map<std::uint32_t, std::uint32_t>;
    // Returns old index to new, numbered in map order: if 3, 40 and 900 were reached, they become
    // 0, 1 and 2.
    auto copySubrs = [](std::vector<CFFTokenListPtr>& fixed, const CFFTokenListMap& subrs) {
        Lookup lookup;
        fixed.clear();
        for (const auto& [index, list] : subrs) {
            lookup[index] = static_cast<std::uint32_t>(fixed.size());
            fixed.push_back(list);
        }
        return lookup;
    };
    const Lookup localLookup = copySubrs(set->localSubr, decoded->localSubr);
    const Lookup globalLookup = copySubrs(set->globalSubr, decoded->globalSubr);

    const Value& privateDict = iCffDataDecoded[KEY_PRIVATEDICTINDEX][set->fontNum];
    const Value& sourceLocal = privateDict[KEY_SUBRS].isArray() ? privateDict[KEY_SUBRS] : Value::array();
    const Value& sourceGlobal = iCffDataDecoded[KEY_GSUBRS];
    // Two biases per kind, because the number of subroutines sets the bias and fewer may be left.
    // Operand -1091 with 2000 source subroutines (bias 1131) names 40; if that is now number 1 of
    // 3 (bias 107), the operand becomes -106.
    const double localBias = calcSubrBias(sourceLocal);
    const double globalBias = calcSubrBias(sourceGlobal);
    const double fixedLocalBias = subrBiasForCount(set->localSubr.size());
    const double fixedGlobalBias = subrBiasForCount(set->globalSubr.size());

    auto fixup = [&](CFFTokenList& list) {
        CFFToken* lastOperand = nullptr;
        for (CFFToken& token : list.tokens) {
            if (!token.isOperator) {
                lastOperand = &token;
                continue;
            }
            bool local = token.op == cType2Operator_callsubr;
            if (!local && token.op != cType2Operator_callgsubr) continue;
            if (!lastOperand) throw aeris::Error("ZRCFFUtils.fixupDecodedCharStrings(): Decoded CharString corrupted");
            const Lookup& lookup = local ? localLookup : globalLookup;
            double old = lastOperand->value + (local ? localBias : globalBias);
            // The range is tested before the cast, since converting a double outside the target
            // type's range is undefined.
            auto found = old >= 0 && old == std::trunc(old) && old <= 4294967295.0
                             ? lookup.find(static_cast<std::uint32_t>(old))
                             : lookup.end();
            if (found == lookup.end()) throw aeris::Error("ZRCFFUtils.fixupDecodedCharStrings(): Error in fix-up");
            lastOperand->value = found->second - (local ? fixedLocalBias : fixedGlobalBias);
        }
    };
    for (auto& [gid, list] : *set->glyph) fixup(*list);
    for (auto& list : set->localSubr) fixup(*list);
    for (auto& list : set->globalSubr) fixup(*list);
    return set;
}

}  // namespace editor::text
