// Outlines from Type 2 charstrings: tokens, operators, subroutines, hint masks and the
// bounds that keep hostile programs in check.
#include <gtest/gtest.h>

#include <cmath>

#include "FontTestSupport.h"
#include "aeris/core/Errors.h"
#include "editor/text/QKFontUtils.h"

namespace {

using editor::text::CharStringValue;
using editor::text::FontRecord;
using editor::text::GlyphRecord;
using editor::text::PathCommand;
using editor::text::QKFontUtils;
using Bytes = std::vector<std::uint8_t>;

// A charstring written as numbers and operator names.
struct Op {
    int code;
};
constexpr Op hstem{1}, vstem{3}, vmoveto{4}, rlineto{5}, hlineto{6}, rrcurveto{8}, callsubr{10}, ret{11},
    endchar{14}, hstemhm{18}, hintmask{19}, rmoveto{21}, hmoveto{22}, vhcurveto{30}, callgsubr{29};
constexpr Op escape(int b) { return Op{1200 + b}; }

struct Item {
    enum Kind { NUMBER, OPERATOR, RAW } kind;
    double number = 0;
    int code = 0;
    Bytes raw;
    Item(int v) : kind(NUMBER), number(v) {}
    Item(double v) : kind(NUMBER), number(v) {}
    Item(Op op) : kind(OPERATOR), code(op.code) {}
    Item(Bytes bytes) : kind(RAW), raw(std::move(bytes)) {}
};

Bytes program(std::initializer_list<Item> items) {
    Bytes out;
    for (const Item& item : items) {
        if (item.kind == Item::OPERATOR) {
            if (item.code >= 1200) out.push_back(12), out.push_back(std::uint8_t(item.code - 1200));
            else out.push_back(std::uint8_t(item.code));
        } else if (item.kind == Item::RAW) {
            out.insert(out.end(), item.raw.begin(), item.raw.end());
        } else {
            const double v = item.number;
            if (v == std::floor(v) && v >= -107 && v <= 107) {
                out.push_back(std::uint8_t(v + 139));
            } else {
                const std::int32_t fixed = static_cast<std::int32_t>(std::lround(v * 65536));
                out.push_back(255);
                for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(fixed >> shift));
            }
        }
    }
    return out;
}

struct Parsed {
    FontRecord font;
    int progress = 0;
};

// Glyph 0 is an empty charstring; glyphs are 1, 2, ...
Parsed parse(const std::vector<Bytes>& glyphs, const std::vector<Bytes>& local = {},
             const std::vector<Bytes>& global = {}, bool withSubrs = true) {
    std::vector<Bytes> all{Bytes{}};
    all.insert(all.end(), glyphs.begin(), glyphs.end());
    Bytes data = fonttest::cffIndex(all);
    const int subrAt = static_cast<int>(data.size());
    const Bytes localIndex = fonttest::cffIndex(local);
    data.insert(data.end(), localIndex.begin(), localIndex.end());
    const int gsubrAt = static_cast<int>(data.size());
    const Bytes globalIndex = fonttest::cffIndex(global);
    data.insert(data.end(), globalIndex.begin(), globalIndex.end());
    Parsed parsed;
    parsed.font.unitsPerEm = 1000;
    QKFontUtils::parseCharStrings(parsed.font, *fonttest::byteArray(data), 0, withSubrs ? subrAt : -1,
                                  withSubrs ? gsubrAt : -1, 0, [&] { ++parsed.progress; });
    return parsed;
}

const GlyphRecord& glyph1(const Parsed& p) { return *p.font.glyphArray.at(0); }

std::vector<std::string> steps(const GlyphRecord& glyph) {
    std::vector<std::string> out;
    char buffer[160];
    for (const PathCommand& c : glyph.pathData) {
        if (c.type == PathCommand::PATHDATA_TYPE_CURVE)
            std::snprintf(buffer, sizeof buffer, "C %g %g %g %g %g %g", c.x1 * 1000, -c.y1 * 1000, c.x2 * 1000,
                          -c.y2 * 1000, c.x3 * 1000, -c.y3 * 1000);
        else
            std::snprintf(buffer, sizeof buffer, "%c %g %g", "?MmL"[c.type], c.x * 1000, -c.y * 1000);
        out.push_back(buffer);
    }
    return out;
}

TEST(QKFontCharStrings, TokensDecodeAsTheFormatDefines) {
    const std::pair<Bytes, double> numbers[] = {
        {{139}, 0}, {{32}, -107}, {{246}, 107}, {{247, 0}, 108}, {{250, 255}, 1131}, {{251, 0}, -108},
        {{254, 255}, -1131}, {{28, 0xFF, 0xFE}, -2}, {{28, 0x80, 0x00}, -32768}, {{255, 0, 1, 0x80, 0}, 1.5},
        {{255, 0xFF, 0xFF, 0, 0}, -1},
    };
    for (const auto& [bytes, value] : numbers) {
        CharStringValue token;
        std::size_t pos = 0;
        QKFontUtils::decodeCharStringValue(bytes.data(), bytes.size(), pos, token);
        EXPECT_EQ(token.type, "int");
        EXPECT_EQ(token.value, value);
        EXPECT_EQ(pos, bytes.size());
    }
    const std::pair<Bytes, double> operators[] = {{{21}, 21}, {{12, 35}, 1235}, {{31}, 31}, {{0}, 0}};
    for (const auto& [bytes, code] : operators) {
        CharStringValue token;
        std::size_t pos = 0;
        QKFontUtils::decodeCharStringValue(bytes.data(), bytes.size(), pos, token);
        EXPECT_EQ(token.type, "operand");
        EXPECT_EQ(token.value, code);
    }
    for (const Bytes& cut : {Bytes{28, 1}, Bytes{255, 0, 0}, Bytes{12}, Bytes{247}}) {
        CharStringValue token;
        std::size_t pos = 0;
        EXPECT_THROW(QKFontUtils::decodeCharStringValue(cut.data(), cut.size(), pos, token), aeris::EOFError);
        EXPECT_EQ(pos, 0u);
    }
}

TEST(QKFontCharStrings, OperatorsMakeMovesLinesAndCurves) {
    struct Case {
        const char* name;
        Bytes charstring;
        std::vector<std::string> expected;
    } cases[] = {
        {"moves and lines", program({100, 200, rmoveto, 50, 0, rlineto, 10, 10, rmoveto}),
         {"M 100 200", "L 150 200", "m 160 210"}},
        {"a width below the move's arguments is ignored", program({999, 100, 200, rmoveto}), {"M 100 200"}},
        {"hmoveto and vmoveto", program({5, 7, hmoveto, 9, vmoveto}), {"M 7 0", "m 7 9"}},
        {"hlineto alternates", program({0, 0, rmoveto, 10, 20, 30, hlineto}), {"M 0 0", "L 10 0", "L 10 20", "L 40 20"}},
        {"rrcurveto", program({0, 0, rmoveto, 1, 2, 3, 4, 5, 6, rrcurveto}), {"M 0 0", "C 1 2 4 6 9 12"}},
        {"vhcurveto with 5 arguments moves the end in y", program({0, 0, rmoveto, 10, 20, 30, 40, 5, vhcurveto}),
         {"M 0 0", "C 0 10 20 40 60 45"}},
        {"vhcurveto with 8 arguments alternates", program({0, 0, rmoveto, 10, 20, 30, 40, 1, 2, 3, 4, vhcurveto}),
         {"M 0 0", "C 0 10 20 40 60 40", "C 61 40 63 43 63 47"}},
        {"hflex returns to the start's y",
         program({0, 0, rmoveto, 10, 20, 30, 40, 50, 60, 70, escape(34), 10, 20, 30, 40, 50, 60, 70, escape(34)}),
         {"M 0 0", "C 10 0 30 30 70 30", "C 120 30 180 0 250 0", "C 260 0 280 30 320 30", "C 370 30 430 0 500 0"}},
        {"flex1 whose x deltas are larger ends at the start's y",
         program({0, 0, rmoveto, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, escape(37)}),
         {"M 0 0", "C 10 1 20 2 30 3", "C 40 4 50 5 60 0"}},
        {"flex", program({0, 0, rmoveto, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 50, escape(35)}),
         {"M 0 0", "C 1 1 2 2 3 3", "C 4 4 5 5 6 6"}},
        {"codes 2 and 12 0 clear the stack", program({0, 0, rmoveto, 5, 5, Op{2}, 7, 7, escape(0), 1, 2, rlineto}),
         {"M 0 0", "L 1 2"}},
        {"abs of the top", program({3, -5, escape(9), rmoveto}), {"M 3 5"}},
        {"arithmetic", program({10, 4, escape(11), 3, 2, escape(24), rmoveto}), {"M 6 6"}},
        {"put and get", program({42, 3, escape(20), 3, escape(21), 1, rmoveto}), {"M 42 1"}},
        {"index, roll and exch", program({1, 2, 3, 3, 1, escape(30), escape(28), rmoveto}), {"M 2 1"}},
        {"ifelse", program({7, 8, 1, 2, escape(22), 0, rmoveto}), {"M 7 0"}},
        {"endchar ends the glyph", program({0, 0, rmoveto, endchar, 5, 5, rlineto}), {"M 0 0"}},
        {"an empty charstring", Bytes{}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(steps(glyph1(parse({c.charstring}))), c.expected);
    }
}

TEST(QKFontCharStrings, HintMasksSkipTheirBytes) {
    // Mask bytes of 0xFF read as tokens would swallow the move after them.
    const Bytes oneByte{0xFF}, twoBytes{0xFF, 0xFF};
    struct Case {
        const char* name;
        Bytes stemsAndMask;
    } cases[] = {
        // 6 stem arguments, then 4 on the stack at the mask: 5 stems, one byte
        {"hstemhm and arguments at the mask", program({1, 2, 3, 4, 5, 6, hstemhm, 1, 2, 3, 4, hintmask, oneByte})},
        {"eighteen stem arguments: nine stems, two bytes",
         program({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, hstemhm, hintmask, twoBytes})},
        // hstem and vstem stems count as well, as the font's own mask bits do
        {"hstem and vstem count", program({1, 2, 3, 4, hstem, 1, 2, 3, 4, 5, 6, vstem, hintmask, oneByte})},
        {"seven arguments with a width: three stems", program({9, 1, 2, 3, 4, 5, 6, hstemhm, hintmask, oneByte})},
        {"the count is fixed at the first mask",
         program({1, 2, hstemhm, hintmask, oneByte, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18,
                  hstemhm, hintmask, oneByte})},
        {"no stems, no bytes", program({hintmask})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes charstring = c.stemsAndMask;
        const Bytes tail = program({10, 20, rmoveto, 5, 5, rlineto});
        charstring.insert(charstring.end(), tail.begin(), tail.end());
        EXPECT_EQ(steps(glyph1(parse({charstring}))), (std::vector<std::string>{"M 10 20", "L 15 25"}));
    }
}

TEST(QKFontCharStrings, SubroutinesAreCalledWithTheirBias) {
    std::vector<Bytes> local;
    for (int i = 0; i < 1239; ++i) local.push_back(program({i, 0, rlineto, ret}));
    const Bytes endInSubr = program({0, 0, rlineto, endchar});
    local.push_back(endInSubr);  // 1240 subroutines: bias 1131
    const std::vector<Bytes> global{program({0, 7, rlineto, ret})};
    Parsed p = parse({program({0, 0, rmoveto, -1131, callsubr, 0 - 107, callgsubr, 5, 5, rlineto}),
                      program({0, 0, rmoveto, 108, callsubr, 1, 1, rlineto}),
                      program({0, 0, rmoveto, 5000, callsubr, 1, 1, rlineto}), program({0, 0, rmoveto, ret, 1, 1, rlineto}),
                      program({0, 0, rmoveto, 3, 3, rlineto})},
                     local, global);
    EXPECT_EQ(p.progress, 6);
    ASSERT_EQ(p.font.glyphArray.size(), 5u);
    EXPECT_TRUE(p.font.missingGlyph->pathData.empty());
    EXPECT_EQ(steps(*p.font.glyphArray[0]), (std::vector<std::string>{"M 0 0", "L 0 0", "L 0 7", "L 5 12"}));
    // subroutine 1239 ends in endchar: the caller's rest never runs
    EXPECT_EQ(steps(*p.font.glyphArray[1]), (std::vector<std::string>{"M 0 0", "L 0 0"}));
    // no such subroutine: the glyph ends with what it has, the next is read as usual
    EXPECT_EQ(steps(*p.font.glyphArray[2]), (std::vector<std::string>{"M 0 0"}));
    // return at the outermost level ends the glyph
    EXPECT_EQ(steps(*p.font.glyphArray[3]), (std::vector<std::string>{"M 0 0"}));
    EXPECT_EQ(steps(*p.font.glyphArray[4]), (std::vector<std::string>{"M 0 0", "L 3 3"}));
}

TEST(QKFontCharStrings, HostileProgramsAreRefused) {
    const std::vector<Bytes> selfCalling{program({0 - 107, callsubr})};
    std::vector<Bytes> manyNumbers;
    for (int i = 0; i < 49; ++i) manyNumbers.push_back(program({1}));
    Bytes overflow;
    for (const auto& b : manyNumbers) overflow.insert(overflow.end(), b.begin(), b.end());
    std::vector<Bytes> loop;  // a chain that does ten calls' work at every level
    for (int i = 0; i < 9; ++i) {
        Bytes body;
        for (int k = 0; k < 10; ++k) {
            const Bytes call = program({i + 1 - 107, callsubr});
            body.insert(body.end(), call.begin(), call.end());
        }
        body.push_back(11);  // return
        loop.push_back(body);
    }
    loop.push_back(program({ret}));
    struct Case {
        const char* name;
        std::vector<Bytes> glyphs, local;
        bool withSubrs;
    } cases[] = {
        {"a subroutine that calls itself", {program({0 - 107, callsubr})}, selfCalling, true},
        {"more than 48 operands", {overflow}, {}, true},
        {"storage outside its 32 places", {program({1, 32, escape(20)})}, {}, true},
        {"storage below 0", {program({-1, escape(21)})}, {}, true},
        {"work beyond a glyph's bound", {program({0 - 107, callsubr})}, loop, true},
        {"a call with no subroutines", {program({0, callsubr})}, {}, false},
        {"mask bytes past the end", {program({1, 2, hstemhm, hintmask})}, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(parse(c.glyphs, c.local, {}, c.withSubrs), aeris::Error);
    }
}

TEST(QKFontCharStrings, IndexesAreCheckedBeforeTheyAreCopied) {
    const Bytes cases[] = {
        {},                            // nothing
        {0, 0},                        // no glyphs
        {0, 1, 5, 1, 2},               // offset size 5
        {0, 1, 1, 2, 9, 0},            // offsets past the data
        {0, 2, 1, 1, 3, 2, 0, 0},      // offsets out of order
        {0, 1, 1, 0, 1},               // the first offset is not 1
        {0xFF, 0xFF, 4, 0, 0, 0, 1},   // a count whose offsets are not there
    };
    for (const Bytes& data : cases) {
        FontRecord font;
        font.unitsPerEm = 1000;
        EXPECT_THROW(QKFontUtils::parseCharStrings(font, *fonttest::byteArray(data), 0, -1, -1, 0, {}), aeris::Error)
            << data.size();
    }
}

}  // namespace
