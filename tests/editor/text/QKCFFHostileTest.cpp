// Damaged font sets end in a refusal or a record, never a crash, a hang or a read
// outside the data (run under ASan).
#include <gtest/gtest.h>

#include "CFFTestSupport.h"
#include "aeris/core/Errors.h"
#include "editor/text/QKCFFCharstringVM.h"
#include "editor/text/QKCFFUtils.h"

namespace {

using aeris::ByteArray;
using aeris::ByteArrayPtr;
using aeris::Value;
using editor::text::QKCFFCharstringVM;
using Q = editor::text::QKCFFUtils;

// Reads, decodes (through subsetting) and re-reads; only refusals may come out.
void exercise(const ByteArrayPtr& bytes) {
    Q utils(bytes, 0, 0);
    if (!utils.isFontsetValid()) return;
    ASSERT_GT(utils.getNumFontsInFontset(), 0u);
    Value all = Value::array();
    const std::size_t count = utils.decoded()["topDictIndex"][0]["charStrings"].size();
    for (std::size_t gid = 0; gid < count && gid < 64; ++gid) all.push(static_cast<std::uint32_t>(gid));
    auto& vm = QKCFFCharstringVM::getInstance();
    try {
        auto subset = utils.createSubsetCFFData(&vm, Value(), all, "ABCDEF");
        if (subset) {
            Q again(subset, 0, 0);
            EXPECT_TRUE(again.isFontsetValid());
        }
    } catch (const aeris::Error&) {
        // custom encodings and names without strings are refused by raising
    }
}

ByteArrayPtr copyOf(const ByteArray& bytes, std::size_t length) {
    return std::make_shared<ByteArray>(std::span<const std::uint8_t>(bytes.data(), length));
}

TEST(QKCFFHostile, EveryPrefixOfARealFontSet) {
    auto table = cfftest::readCFFTable(cfftest::kIntegrals.path);
    ASSERT_TRUE(table);
    ASSERT_TRUE(Q(table, 0, 0).isFontsetValid());
    for (std::size_t n = 0; n < table->length(); ++n) exercise(copyOf(*table, n));
}

TEST(QKCFFHostile, EveryByteFlipOfARealFontSet) {
    auto table = cfftest::readCFFTable(cfftest::kIntegrals.path);
    ASSERT_TRUE(table);
    for (std::size_t i = 0; i < table->length(); ++i) {
        auto flipped = copyOf(*table, table->length());
        flipped->data()[i] ^= 0xFF;
        exercise(flipped);
    }
}

TEST(QKCFFHostile, TheCallersBufferKeepsItsPosition) {
    auto table = cfftest::readCFFTable(cfftest::kIntegrals.path);
    ASSERT_TRUE(table);
    auto padded = std::make_shared<ByteArray>();
    padded->writeBytes(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>("pad"), 3));
    padded->writeBytes(table->bytes());
    padded->setPosition(1);
    Q utils(padded, 3, static_cast<std::uint32_t>(table->length()));
    EXPECT_TRUE(utils.isFontsetValid());
    EXPECT_EQ(padded->position(), 1u);
    EXPECT_THROW(Q(padded, 3, static_cast<std::uint32_t>(table->length() + 1)), aeris::EOFError);
    EXPECT_EQ(padded->position(), 1u);
    EXPECT_THROW(Q(nullptr, 0, 0), aeris::TypeError);
}

}  // namespace
