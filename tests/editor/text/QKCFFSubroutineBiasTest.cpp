// Fonts the font library builds with subroutine counts on both sides of each bias
// boundary: the reader, the decoder and the subsetter must pick the same subroutines
// the font library's own bias picks.
#include <gtest/gtest.h>

#include <string>

#include "CFFTestSupport.h"
#include "editor/text/QKCFFCharstringVM.h"
#include "editor/text/QKCFFUtils.h"
#include "support/TempDir.h"

namespace {

using aeris::Value;
using editor::text::QKCFFCharstringVM;
using Q = editor::text::QKCFFUtils;

// Token texts of an operand and of an operator, as the fixture writes them.
std::string operandText(long long v) { return "n" + std::to_string(v * 65536); }
std::string operatorText(std::uint32_t code) { return "o" + std::to_string(code); }

// The value the fixture's subroutine i pushes (global ones push its negation).
long long subrValue(long long i) { return i % 200 - 100; }

TEST(QKCFFSubroutineBias, FontsAtEachBoundaryCallTheSubroutinesTheFontLibraryCalls) {
    struct Case {
        long long count, bias;
    };
    const Case cases[] = {{1239, 107}, {1240, 1131}, {33899, 1131}, {33900, 32768}};
    lumora::test::TempDir dir;
    std::vector<std::string> args{"subrfonts", dir.path().string()};
    for (const auto& c : cases) args.push_back(std::to_string(c.count));
    const Value written = cfftest::runFixture(args);
    auto& vm = QKCFFCharstringVM::getInstance();

    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        const std::string path = written[std::to_string(c.count)].asString();
        const auto bytes = cfftest::readFile(path);
        Q utils(std::make_shared<aeris::ByteArray>(std::span<const std::uint8_t>(bytes)), 0, 0);
        ASSERT_TRUE(utils.isFontsetValid());
        const Value& local = utils.decoded()["privateDictIndex"][0]["localSubrs"];
        const Value& global = utils.decoded()["globalSubrs"];
        ASSERT_EQ(local.size(), std::size_t(c.count));
        ASSERT_EQ(global.size(), std::size_t(c.count));
        EXPECT_EQ(Q::calcSubrBias(local), c.bias);
        EXPECT_EQ(Q::calcSubrBias(global), c.bias);

        // Glyph 1 calls subroutine 0 of each kind, glyph 2 subroutine count - 1.
        auto decoded = utils.decodeCharStrings(&vm, Value(), Value::array({1, 2}));
        ASSERT_TRUE(decoded);
        EXPECT_TRUE(decoded->errors.empty()) << decoded->errors.front().message;
        const auto call = [&](long long i) {
            return std::vector<std::string>{operandText(i - c.bias),
                                            operatorText(Q::cType2Operator_callsubr),
                                            operandText(i - c.bias),
                                            operatorText(Q::cType2Operator_callgsubr),
                                            operatorText(Q::cType2Operator_rmoveto),
                                            operatorText(Q::cType2Operator_endchar)};
        };
        EXPECT_EQ(cfftest::tokenTexts(*decoded->glyph->at(1)), call(0));
        EXPECT_EQ(cfftest::tokenTexts(*decoded->glyph->at(2)), call(c.count - 1));
        for (long long i : {0LL, c.count - 1}) {
            ASSERT_TRUE(decoded->localSubr.count(std::uint32_t(i)));
            ASSERT_TRUE(decoded->globalSubr.count(std::uint32_t(i)));
            EXPECT_EQ(cfftest::tokenTexts(*decoded->localSubr.at(std::uint32_t(i))),
                      (std::vector<std::string>{operandText(subrValue(i)), operatorText(Q::cType2Operator_return)}));
            EXPECT_EQ(cfftest::tokenTexts(*decoded->globalSubr.at(std::uint32_t(i))),
                      (std::vector<std::string>{operandText(-subrValue(i)), operatorText(Q::cType2Operator_return)}));
        }
        EXPECT_EQ(decoded->localSubr.size(), 2u);
        EXPECT_EQ(decoded->globalSubr.size(), 2u);

        // The subset keeps the two subroutines of each kind under the small bias, and the
        // font library draws its glyphs as the source's.
        auto subset = utils.createSubsetCFFData(&vm, Value(), Value::array({1, 2}));
        ASSERT_TRUE(subset);
        const std::string subsetPath = (dir.path() / ("subset-" + std::to_string(c.count) + ".cff")).string();
        cfftest::writeFile(subsetPath, *subset);
        const Value check = cfftest::runFixture({"check", subsetPath, path});
        EXPECT_EQ(check["count"].asUInt(), 3u);
        EXPECT_EQ(check["differing"].size(), 0u) << check["differing"];
        EXPECT_EQ(check["localSubrs"].asUInt(), 2u);
        EXPECT_EQ(check["globalSubrs"].asUInt(), 2u);
    }
}

}  // namespace
