/*
 * Runs the Type 2 charstrings of a CFF font and turns them into path commands in em units.
 * parseCharStrings has readCFFOffsetArrays copy the glyph and subroutine INDEX tables out of the
 * data, then one OutlineReader executes the glyphs in order. The reader takes a token at a time
 * from decodeCharStringValue: numbers go on the operand stack, operators consume them and move the
 * pen. Work limits count across the whole font, so the reader is shared by its glyphs. The bounds
 * checks count on refuse and endOfData not returning.
 */
#include <array>
#include <cmath>
#include <random>

#include "aeris/core/Errors.h"
#include "editor/text/QKFontInternal.h"
#include "editor/text/QKFontUtils.h"

namespace editor::text {

namespace {

using fontdetail::endOfData;
using fontdetail::refuse;


// The integer part of a charstring number, clamped so that no cast is undefined.
int integerPart(double v) {
    // The square root of a negative operand or a division of 0 by 0 can bring a NaN here, and
    // casting that to int is undefined.
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int>(v);
}

// Subroutine numbers are stored with this bias subtracted so that small tables fit short operands:
// with 500 subroutines the operand -107 calls number 0.
int biasFor(std::size_t count) { return count < 1240 ? 107 : count < 33900 ? 1131 : 32768; }

// One INDEX at `offset` of data: its count, its offsets (minus 1) and a copy of its data.
// Refused unless the offsets are 1-based, ascending and inside the data, all checked
// before anything is copied.
std::size_t readIndex(std::span<const std::uint8_t> data, int offset, std::vector<std::uint32_t>& offsets,
                      std::vector<std::uint8_t>& region) {
    if (offset < 0 || static_cast<std::size_t>(offset) + 2 > data.size()) endOfData();
    std::size_t pos = static_cast<std::size_t>(offset);
    const std::size_t count = std::size_t{data[pos]} << 8 | data[pos + 1];
    pos += 2;
    // An empty INDEX is just its two count bytes; offsets and region stay as they were passed in.
    if (count == 0) return 0;
    if (pos >= data.size()) endOfData();
    const unsigned offSize = data[pos++];
    if (offSize < 1 || offSize > 4) refuse("INDEX offset size " + std::to_string(offSize));
    if ((count + 1) * offSize > data.size() - pos) endOfData();
    offsets.resize(count + 1);
    std::uint32_t previous = 1;
    for (std::size_t i = 0; i <= count; ++i) {
        std::uint32_t value = 0;
        for (unsigned b = 0; b < offSize; ++b) value = value << 8 | data[pos++];
        // Stored offsets 1, 4, 9 become 0, 3, 8: item 0 is bytes 0 to 3, item 1 is bytes 3 to 8,
        // and the extra last entry is the length of the region. The ascending order keeps item
        // lengths from going negative.
        if ((i == 0 && value != 1) || value < previous) refuse("INDEX offsets out of order");
        previous = value;
        offsets[i] = value - 1;
    }
    const std::size_t length = offsets[count];
    if (length > data.size() - pos) endOfData();
    region.assign(data.begin() + pos, data.begin() + pos + length);
    return count;
}

// The outline interpreter: runs each glyph's charstring for its moves, lines and curves.
class OutlineReader {
public:
    OutlineReader(const FontRecord& font, const CFFOffsetArrays& arrays) : arrays_(arrays) {
        units_ = integerPart(font.unitsPerEm);
        if (units_ <= 0) refuse("units per em " + std::to_string(units_));
    }

    // Resets what belongs to one glyph. The token and command totals, the transient storage and
    // the random generator carry over to the next one. g must be below the glyph count, because
    // entry g + 1 is read as the end.
    void readGlyph(GlyphRecord& glyph, int g) {
        glyph_ = &glyph;
        x_ = y_ = 0;
        frames_ = 0;
        code_ = arrays_.charStrArray.data();
        offsets_ = &arrays_.chOffsetArray;
        position_ = (*offsets_)[g];
        end_ = (*offsets_)[g + 1];
        codeLength_ = arrays_.charStrArray.size();
        count_ = 0;
        stemArguments_ = 0;
        maskBytes_ = -1;
        done_ = false;
        std::size_t tokens = 0;
        // end_ is that of the running subroutine during a call, so a subroutine that runs out
        // without a return ends the glyph as well.
        while (!done_ && position_ < end_) {
            if (++tokens > QKFontUtils::kMaxTokensPerGlyph) refuse("a glyph program does not end");
            if (++fontTokens_ > QKFontUtils::kMaxTokensPerFont) refuse("the glyph programs do too much work");
            QKFontUtils::decodeCharStringValue(code_, codeLength_, position_, token_);
            if (token_.type == "int") push(token_.value);
            else execute(static_cast<int>(token_.value));
        }
    }

private:
    struct Frame {
        const std::uint8_t* code;
        std::size_t position;
        const std::vector<std::uint32_t>* offsets;
        std::size_t end;
        std::size_t codeLength;
    };

    // s[i]: entries outside the stack's storage read as 0.
    double s(int i) const { return i >= 0 && i < QKFontUtils::kMaxOperands ? stack_[i] : 0; }
    // Together with s() this makes operators tolerate missing operands: on an empty stack n - 1 is
    // -1, which reads as 0 and writes nowhere.
    void set(int i, double v) {
        if (i >= 0 && i < QKFontUtils::kMaxOperands) stack_[i] = v;
    }
    void push(double v) {
        if (count_ >= QKFontUtils::kMaxOperands) refuse("operand stack overflow");
        stack_[count_++] = v;
    }
    void pop(int n) { count_ = std::max(0, count_ - n); }

    // With 1000 units per em, 500 becomes 0.5. Charstring y grows upward and the path's y
    // downward, hence the minus in emY.
    double emX() const { return x_ / units_; }
    double emY() const { return -y_ / units_; }
    void append(PathCommand&& command) {
        if (++fontCommands_ > QKFontUtils::kMaxCommandsPerFont) refuse("too many outline steps");
        glyph_->pathData.push_back(std::move(command));
    }
    void move() {
        PathCommand c;
        // A later move also closes the contour before it, so the glyph must come in with an empty
        // pathData for its first move to be a plain one.
        c.type = glyph_->pathData.empty() ? PathCommand::PATHDATA_TYPE_MOVE : PathCommand::PATHDATA_TYPE_CLOSEMOVE;
        c.x = emX(), c.y = emY();
        append(std::move(c));
    }
    void line() {
        PathCommand c;
        c.type = PathCommand::PATHDATA_TYPE_LINE;
        c.x = emX(), c.y = emY();
        append(std::move(c));
    }
    // A curve by three pairs of deltas: each point is the current point after its deltas.
    void curve(double dx1, double dy1, double dx2, double dy2, double dx3, double dy3) {
        // Taken before the deltas are applied, because the conversion needs the point where the
        // curve begins.
        const aeris::Point start(emX(), emY());
        PathCommand c;
        c.type = PathCommand::PATHDATA_TYPE_CURVE;
        x_ += dx1, y_ += dy1;
        c.x1 = emX(), c.y1 = emY();
        x_ += dx2, y_ += dy2;
        c.x2 = emX(), c.y2 = emY();
        x_ += dx3, y_ += dy3;
        c.x3 = emX(), c.y3 = emY();
        QKFontUtils::convertCubicCurveToQ(c, start);
        append(std::move(c));
    }

    void call(bool global) {
        // With a bias of 107 the operand -100 selects subroutine 7. That operand is popped before
        // the jump; the rest of the stack stays as arguments for the subroutine.
        const int k = integerPart(s(count_ - 1)) + (global ? arrays_.gBias : arrays_.lBias);
        pop(1);
        const bool present = global ? arrays_.hasGSubrs : arrays_.hasSubrs;
        if (!present) refuse(global ? "a call with no global subroutines" : "a call with no local subroutines");
        const auto& offsets = global ? arrays_.gSubrOffsetArray : arrays_.subrOffsetArray;
        // offsets holds one entry more than there are subroutines, so k + 1 has to be a valid
        // index too.
        if (k < 0 || static_cast<std::size_t>(k) + 1 >= offsets.size()) {
            done_ = true;  // no such subroutine: the glyph ends with what it has
            return;
        }
        if (frames_ >= QKFontUtils::kMaxSubrNesting) refuse("subroutine nesting overflow");
        // The decoder has already moved position_ past the call operator, so ret() resumes right
        // behind it.
        frameStack_[frames_++] = Frame{code_, position_, offsets_, end_, codeLength_};
        const auto& code = global ? arrays_.gSubrArray : arrays_.subrArray;
        code_ = code.data();
        codeLength_ = code.size();
        offsets_ = &offsets;
        position_ = offsets[k];
        end_ = offsets[k + 1];
    }
    void ret() {
        if (frames_ == 0) {
            done_ = true;
            return;
        }
        const Frame& f = frameStack_[--frames_];
        code_ = f.code, position_ = f.position, offsets_ = f.offsets, end_ = f.end, codeLength_ = f.codeLength;
    }

    void mask() {
        if (maskBytes_ < 0) {
            // Operands still on the stack at the first mask are stem hints without an operator of
            // their own. With 4 counted earlier and 6 on the stack there are 5 stems and 1 mask
            // byte; 9 stems take 2. A leading glyph width makes the sum odd and drops out in the
            // division. The size is kept for later masks of the glyph.
            const int stems = (count_ + stemArguments_) / 2;
            maskBytes_ = (stems + 7) / 8;
        }
        if (static_cast<std::size_t>(maskBytes_) > codeLength_ - position_) endOfData();
        // The mask bytes follow the operator directly; left in place they would be decoded as
        // numbers and operators.
        position_ += maskBytes_;
    }

    // Alternating curves of vhcurveto (vertical first) and hvcurveto; a last odd
    // argument moves the final end point along the other axis.
    void alternatingCurves(bool vertical) {
        const int n = count_;
        if (n < 2) return;
        // Each round uses four operands. With n = 9 the rounds start at 0 and 4, and the second
        // one also takes s(8) as its extra delta, since 9 - 1 equals 4 + 4.
        for (int i = 0;; i += 4) {
            const double extra = n - 1 == i + 4 ? s(i + 4) : 0;
            if (vertical) curve(0, s(i), s(i + 1), s(i + 2), s(i + 3), extra);
            else curve(s(i), 0, s(i + 1), s(i + 2), extra, s(i + 3));
            vertical = !vertical;
            if (!(i + 4 < n - 1)) break;
        }
    }

    void execute(int op) {
        // Calls, returns and arithmetic leave the stack for the operators after them; path and
        // hint operators clear it.
        bool keep = false;
        const int n = count_;
        switch (op) {
            // Every stem counts toward the mask, hstem and vstem too: fonts that mix them
            // with hint masks are drawn right then.
            case 1: case 3: case 18: case 23: stemArguments_ += n; break;
            case 19: case 20: mask(); break;                // hintmask, cntrmask
            // The moves read from the top of the stack, so a glyph width in front is ignored: with
            // width, dx, dy on the stack, n is 3 and the deltas are s(1) and s(2).
            case 21: x_ += s(n - 2), y_ += s(n - 1); move(); break;
            case 22: x_ += s(n - 1); move(); break;
            case 4: y_ += s(n - 1); move(); break;
            case 5:
                for (int i = 0; i < n; i += 2) x_ += s(i), y_ += s(i + 1), line();
                break;
            case 6: case 7:
                for (int i = 0; i < n; ++i) {
                    // Operands alternate between the axes; operator 6 starts with x and operator 7
                    // with y.
                    if ((i % 2 == 0) == (op == 6)) x_ += s(i);
                    else y_ += s(i);
                    line();
                }
                break;
            case 8:
                for (int i = 0; i < n; i += 6) curve(s(i), s(i + 1), s(i + 2), s(i + 3), s(i + 4), s(i + 5));
                break;
            case 24: {
                int i = 0;
                for (; i < n - 2; i += 6) curve(s(i), s(i + 1), s(i + 2), s(i + 3), s(i + 4), s(i + 5));
                x_ += s(n - 2), y_ += s(n - 1);
                line();
                break;
            }
            case 25:
                // The last six operands are kept for the curve: with n = 10 the lines use 0 to 3.
                for (int i = 0; i < n - 6; i += 2) x_ += s(i), y_ += s(i + 1), line();
                curve(s(n - 6), s(n - 5), s(n - 4), s(n - 3), s(n - 2), s(n - 1));
                break;
            case 26: {
                int i = 0;
                // An odd count means an extra dx in front for the first curve, which then uses
                // five operands instead of four.
                if (n % 2 == 1) {
                    curve(s(0), s(1), s(2), s(3), 0, s(4));
                    i = 5;
                }
                for (; i < n; i += 4) curve(0, s(i), s(i + 1), s(i + 2), 0, s(i + 3));
                break;
            }
            case 27: {
                int i = 0;
                if (n % 2 == 1) {
                    // Here the extra operand in front is dy1, so it is passed second and s(1)
                    // becomes dx1.
                    curve(s(1), s(0), s(2), s(3), s(4), 0);
                    i = 5;
                }
                for (; i < n; i += 4) curve(s(i), 0, s(i + 1), s(i + 2), s(i + 3), 0);
                break;
            }
            case 30: alternatingCurves(true); break;
            case 31: alternatingCurves(false); break;
            case 10: case 29: call(op == 29); keep = true; break;
            case 11: ret(); keep = true; break;
            case 14: done_ = true; break;
            case 1235:  // flex
                curve(s(0), s(1), s(2), s(3), s(4), s(5));
                curve(s(6), s(7), s(8), s(9), s(10), s(11));
                break;
            case 1234: {  // hflex
                const double y0 = y_;
                curve(s(0), 0, s(1), s(2), s(3), 0);
                // The end returns to the starting height. y0 - y_ is worked out before curve()
                // moves y_: starting at 100 and now at 120, the delta is -20.
                curve(s(4), 0, s(5), y0 - y_, s(6), 0);
                break;
            }
            case 1236: {  // hflex1
                const double y0 = y_;
                curve(s(0), s(1), s(2), s(3), s(4), 0);
                const double dy2 = s(7);
                // y_ has not yet moved by dy2 when this argument is computed, so dy2 is added by
                // hand to end at y0.
                curve(s(5), 0, s(6), dy2, s(8), y0 - (y_ + dy2));
                break;
            }
            case 1237: {  // flex1
                const double sx = x_, sy = y_;
                curve(s(0), s(1), s(2), s(3), s(4), s(5));
                const aeris::Point start(emX(), emY());
                PathCommand c;
                c.type = PathCommand::PATHDATA_TYPE_CURVE;
                x_ += s(6), y_ += s(7);
                c.x1 = emX(), c.y1 = emY();
                x_ += s(8), y_ += s(9);
                c.x2 = emX(), c.y2 = emY();
                // The last operand belongs to the axis with the larger travel so far, and the
                // other axis returns to its start. With dx = 50 and dy = 3 it extends x and y goes
                // back to sy. This depends on the fifth delta pair, so curve() cannot be used for
                // the second half.
                const double dx = x_ - sx, dy = y_ - sy;
                if (std::abs(dx) > std::abs(dy)) x_ += s(10), y_ = sy;
                else y_ += s(10), x_ = sx;
                c.x3 = emX(), c.y3 = emY();
                QKFontUtils::convertCubicCurveToQ(c, start);
                append(std::move(c));
                break;
            }
            default:
                keep = arithmetic(op);
        }
        if (!keep) count_ = 0;
    }

    // The arithmetic and storage operators; false for a code that clears the stack.
    bool arithmetic(int op) {
        // n stays the depth on entry. Binary operators write into the slot of their first operand
        // and then drop the top one.
        const int n = count_;
        switch (op) {
            case 1203: set(n - 2, (s(n - 2) != 0 && s(n - 1) != 0) ? 1 : 0); pop(1); return true;
            case 1204: set(n - 2, (s(n - 2) != 0 || s(n - 1) != 0) ? 1 : 0); pop(1); return true;
            case 1205: set(n - 1, s(n - 1) == 0 ? 1 : 0); return true;
            case 1209: set(n - 1, std::abs(s(n - 1))); return true;
            case 1214: set(n - 1, -s(n - 1)); return true;
            case 1226: set(n - 1, std::sqrt(s(n - 1))); return true;
            case 1210: set(n - 2, s(n - 2) + s(n - 1)); pop(1); return true;
            case 1211: set(n - 2, s(n - 2) - s(n - 1)); pop(1); return true;
            case 1224: set(n - 2, s(n - 2) * s(n - 1)); pop(1); return true;
            case 1212: set(n - 2, s(n - 2) / s(n - 1)); pop(1); return true;
            case 1215: set(n - 2, s(n - 2) == s(n - 1) ? 1 : 0); pop(1); return true;
            case 1218: pop(1); return true;
            case 1220: {
                const int i = integerPart(s(n - 1));
                if (i < 0 || i >= QKFontUtils::kTransientCount) refuse("storage index out of range");
                transient_[i] = s(n - 2);
                pop(2);
                return true;
            }
            case 1221: {
                const int i = integerPart(s(n - 1));
                if (i < 0 || i >= QKFontUtils::kTransientCount) refuse("storage index out of range");
                set(n - 1, transient_[i]);
                return true;
            }
            case 1222:
                // For 10, 20, 3, 5 the test 5 < 3 fails and 10 stays as the result; for 10, 20, 5,
                // 3 it is replaced by 20.
                if (s(n - 1) < s(n - 2)) set(n - 4, s(n - 3));
                pop(3);
                return true;
            case 1223: push(std::uniform_real_distribution<double>(0.0, 1.0)(random_)); return true;
            case 1227: push(s(n - 1)); return true;
            case 1228: {
                const double a = s(n - 2);
                set(n - 2, s(n - 1));
                set(n - 1, a);
                return true;
            }
            case 1229: {
                // The result replaces the index itself, so counting starts one below it: 7, 8, 9,
                // 1 becomes 7, 8, 9, 8. A negative index copies the element just below.
                const int i = integerPart(s(n - 1));
                set(n - 1, i >= 0 ? s(n - 2 - i) : s(n - 2));
                return true;
            }
            case 1230: {
                const int count = integerPart(s(n - 2));
                const int shift = integerPart(s(n - 1));
                // Both arguments must leave the stack first, since roll() measures from count_.
                pop(2);
                roll(count, shift);
                return true;
            }
            default: return false;
        }
    }

    // Turns the top n entries by j places toward the top: 1, 2, 3 with n = 3 becomes 3, 1, 2 for j
    // = 1 and 2, 3, 1 for j = -1. An n outside the stack leaves it unchanged.
    void roll(int n, int j) {
        if (n <= 0 || n > count_) return;
        j %= n;
        if (j < 0) j += n;
        std::rotate(stack_.begin() + (count_ - n), stack_.begin() + (count_ - j), stack_.begin() + count_);
    }

    // Held by reference, and code_ and offsets_ point into it, so the arrays must outlive the
    // reader and stay unchanged.
    const CFFOffsetArrays& arrays_;
    int units_ = 1000;
    GlyphRecord* glyph_ = nullptr;
    double x_ = 0, y_ = 0;
    std::array<double, QKFontUtils::kMaxOperands> stack_{};
    int count_ = 0;
    std::array<Frame, QKFontUtils::kMaxSubrNesting> frameStack_{};
    int frames_ = 0;
    std::array<double, QKFontUtils::kTransientCount> transient_{};
    const std::uint8_t* code_ = nullptr;
    std::size_t codeLength_ = 0;
    const std::vector<std::uint32_t>* offsets_ = nullptr;
    std::size_t position_ = 0, end_ = 0;
    int stemArguments_ = 0;
    int maskBytes_ = -1;
    bool done_ = false;
    CharStringValue token_;
    std::size_t fontTokens_ = 0, fontCommands_ = 0;
    // The fixed seed makes repeated parses of the same font give the same outlines.
    std::minstd_rand random_{0x5EED};
};

}  // namespace

// Moves position past one token, and does so after the bounds check, so a truncated token leaves
// it in place.
void QKFontUtils::decodeCharStringValue(const std::uint8_t* bytes, std::size_t length, std::size_t& position,
                                        CharStringValue& token) {
    auto need = [&](std::size_t n) {
        if (position + n > length) endOfData();
    };
    need(1);
    const int b = bytes[position];
    token.type = "int";
    if (b >= 32 && b <= 246) {
        position += 1;
        // One byte covers -107 to 107; the two-byte forms below continue with 108 to 1131 and -108
        // to -1131.
        token.value = b - 139;
    } else if (b >= 247 && b <= 250) {
        need(2);
        token.value = (b - 247) * 256 + bytes[position + 1] + 108;
        position += 2;
    } else if (b >= 251 && b <= 254) {
        need(2);
        token.value = -(b - 251) * 256 - bytes[position + 1] - 108;
        position += 2;
    } else if (b == 28) {
        need(3);
        // The cast restores the sign: bytes 255 and 56 make 65336, which becomes -200.
        token.value = static_cast<std::int16_t>(bytes[position + 1] << 8 | bytes[position + 2]);
        position += 3;
    } else if (b == 255) {
        need(5);
        const std::uint32_t v = std::uint32_t{bytes[position + 1]} << 24 | std::uint32_t{bytes[position + 2]} << 16 |
                                std::uint32_t{bytes[position + 3]} << 8 | bytes[position + 4];
        // 16.16 fixed point: the raw value 98304 is 1.5. The type is still "int", which here means
        // any number to be pushed.
        token.value = static_cast<std::int32_t>(v) / 65536.0;
        position += 5;
    } else if (b == 12) {
        need(2);
        token.type = "operand";
        // Two-byte operators land at 1200 and above, clear of the one-byte codes: 12 followed by
        // 35 gives 1235.
        token.value = 1200 + bytes[position + 1];
        position += 2;
    } else {
        token.type = "operand";
        token.value = b;
        position += 1;
    }
}

CFFOffsetArrays QKFontUtils::readCFFOffsetArrays(const aeris::ByteArray& data, int charStringOffset, int subrOffset,
                                                 int gSubrOffset) {
    CFFOffsetArrays result;
    const auto bytes = data.bytes();
    result.numGlyphs = static_cast<int>(readIndex(bytes, charStringOffset, result.chOffsetArray, result.charStrArray));
    if (result.numGlyphs == 0) refuse("no glyphs");
    // An offset of -1 means the font has no such table. A table with no entries is treated alike,
    // so a call into either is refused.
    if (subrOffset != -1) {
        const std::size_t count = readIndex(bytes, subrOffset, result.subrOffsetArray, result.subrArray);
        result.hasSubrs = count > 0;
        result.lBias = count > 0 ? biasFor(count) : 0;
    }
    if (gSubrOffset != -1) {
        const std::size_t count = readIndex(bytes, gSubrOffset, result.gSubrOffsetArray, result.gSubrArray);
        result.hasGSubrs = count > 0;
        result.gBias = count > 0 ? biasFor(count) : 0;
    }
    return result;
}

void QKFontUtils::parseCharStrings(FontRecord& font, const aeris::ByteArray& data, int charStringOffset,
                                   int subrOffset, int gSubrOffset, int /*hmtxOffset*/,
                                   const std::function<void()>& progressCallback) {
    font.glyphArray.clear();
    const CFFOffsetArrays arrays = readCFFOffsetArrays(data, charStringOffset, subrOffset, gSubrOffset);
    OutlineReader reader(font, arrays);
    // There is one offset more than glyphs, and glyph 0 goes elsewhere. The size is at least 2,
    // since a font without glyphs was refused, so this cannot wrap.
    font.glyphArray.reserve(arrays.chOffsetArray.size() - 2);
    for (std::size_t g = 0; g + 1 < arrays.chOffsetArray.size(); ++g) {
        if (progressCallback) progressCallback();
        auto glyph = std::make_shared<GlyphRecord>();
        glyph->charCode = 0;
        // Glyph 0 is the missing-glyph shape, so glyphArray[i] holds glyph i + 1 of the font.
        if (g == 0) font.missingGlyph = glyph;
        else font.glyphArray.push_back(glyph);
        reader.readGlyph(*glyph, static_cast<int>(g));
    }
}

}  // namespace editor::text
