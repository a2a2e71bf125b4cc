// Damaged font sets end in a refusal or a record, never a crash, a hang or a read
// outside the data (run under ASan).
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <vector>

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

// What each byte of a one-font set is, located with the INDEX layout alone.
enum class ByteRole : std::uint8_t { Structure, Program, Text };

std::vector<ByteRole> byteRoles(const ByteArray& table) {
    const std::uint8_t* d = table.data();
    std::vector<ByteRole> role(table.length(), ByteRole::Structure);
    auto number = [&](std::size_t at, std::size_t size) {
        std::size_t v = 0;
        for (std::size_t k = 0; k < size; ++k) v = v << 8 | d[at + k];
        return v;
    };
    // Gives the INDEX's data its role; returns where the INDEX ends.
    auto index = [&](std::size_t at, ByteRole data) {
        const std::size_t count = number(at, 2);
        if (count == 0) return at + 2;
        const std::size_t offSize = d[at + 2];
        const std::size_t dataStart = at + 3 + (count + 1) * offSize - 1;
        const std::size_t end = dataStart + number(at + 3 + count * offSize, offSize);
        for (std::size_t k = dataStart + 1; k < end; ++k) role[k] = data;
        return end;
    };
    Q q;
    ByteArray copy(table.bytes());
    std::size_t at = index(d[2], ByteRole::Text);  // names
    copy.setPosition(at);
    const auto top = q.readIndex(copy)[0].asObject<ByteArray>();
    at = index(at, ByteRole::Structure);
    at = index(at, ByteRole::Text);
    index(at, ByteRole::Program);  // global subroutines
    std::vector<double> operands;
    std::size_t privateSize = 0, privateAt = 0, subrs = 0;
    while (top->bytesAvailable() > 0) {
        const Q::DictToken token = q.readDictEntry(*top);
        if (!token.isOperator) {
            operands.push_back(token.value.asNumber());
            continue;
        }
        if (token.value.asUInt() == Q::cCFFOperator_CharStrings) index(std::size_t(operands.at(0)), ByteRole::Program);
        if (token.value.asUInt() == Q::cCFFOperator_Private) {
            privateSize = std::size_t(operands.at(0));
            privateAt = std::size_t(operands.at(1));
        }
        operands.clear();
    }
    copy.setPosition(privateAt);
    while (copy.position() < privateAt + privateSize) {
        const Q::DictToken token = q.readDictEntry(copy);
        if (!token.isOperator) {
            operands.push_back(token.value.asNumber());
        } else {
            if (token.value.asUInt() == Q::cCFFOperator_Subrs) subrs = privateAt + std::size_t(operands.at(0));
            operands.clear();
        }
    }
    if (subrs) index(subrs, ByteRole::Program);
    return role;
}

TEST(QKCFFHostile, EveryByteFlipOfARealFontSet) {
    auto table = cfftest::readCFFTable(cfftest::kIntegrals.path);
    ASSERT_TRUE(table);
    // Every byte inverted. The structure's bytes (INDEX counts, OffSize and offsets, DICT
    // operands, the charset) also changed by one, in the top bit and set to zero; program
    // bytes by one of those in turn on every eighth byte, since each changed program is
    // decoded and subset whole, which is what makes this test long under the sanitizer.
    // Names and strings are only inverted: their bytes are never interpreted.
    struct Change {
        std::uint8_t mask;
        bool clear;
    };
    const Change changes[] = {{0x01, false}, {0x80, false}, {0x00, true}};
    const std::vector<ByteRole> roles = byteRoles(*table);
    ASSERT_GT(std::count(roles.begin(), roles.end(), ByteRole::Program), 1000);
    ASSERT_GT(std::count(roles.begin(), roles.end(), ByteRole::Text), 100);
    const auto apply = [&](std::size_t i, Change change) {
        auto changed = copyOf(*table, table->length());
        std::uint8_t& byte = changed->data()[i];
        byte = change.clear ? 0 : byte ^ change.mask;
        if (byte != table->data()[i]) exercise(changed);
    };
    for (std::size_t i = 0; i < table->length(); ++i) {
        apply(i, {0xFF, false});
        if (roles[i] == ByteRole::Structure) {
            for (const Change& change : changes) apply(i, change);
        } else if (roles[i] == ByteRole::Program && i % 8 == 0) {
            apply(i, changes[i / 8 % std::size(changes)]);
        }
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
