/*
 * Runs the dodge and burn filter directly on a three pixel bitmap, opaque, half transparent and
 * empty, and compares the output words exactly. Amounts come as text or numbers; unusable ones
 * must fail without touching the output.
 */
#include <gtest/gtest.h>

#include "aeris/display/BitmapData.h"
#include "editor/processor/ProcessorFixture.h"
#include "editor/processor/QKDodgeBurnProcessor.h"

namespace editor::processor::test {
namespace {

using aeris::Value;

class DodgeBurnTest : public ProcessorFixture {};

// Dodge moves each channel towards its alpha by k, burn towards 0; alpha stays.
TEST_F(DodgeBurnTest, AmountsAndTheirText) {
    // The document only supplies the model that process asks for; the pixels come from the
    // separate bitmaps below.
    makeDocument(4, 2);
    auto dodge = neb::NEBObject::create<QKDodgeBurnProcessor>();
    auto source = std::make_shared<aeris::BitmapData>(3, 1, true, 0);
    source->row(0)[0] = 0xFF804000;  // opaque
    source->row(0)[1] = 0x80402000;  // half transparent, premultiplied
    source->row(0)[2] = 0x00000000;
    struct Case {
        const char* label;
        Value amount;
        std::uint32_t opaque, half;
    } cases[] = {{"0.5", Value("0.5"), 0xFFC0A080, 0x80605040}, {"-0.5", Value(-0.5), 0xFF402000, 0x80201000},
                 {"1", Value("1"), 0xFFFFFFFF, 0x80808080}, {"0", Value(0.0), 0xFF804000, 0x80402000},
                 {"-3 held to -1", Value("-3"), 0xFF000000, 0x80000000}};
    // At 0.5 the opaque 0x80 goes halfway to 0xFF, 191.5, stored as 0xC0; in the half transparent
    // pixel 0x40 goes halfway to its alpha 0x80, which is 0x60. The output starts as 0xFF123456,
    // so a pixel left unwritten would show.
    for (const Case& c : cases) {
        auto out = std::make_shared<aeris::BitmapData>(3, 1, true, 0xFF123456);
        ASSERT_TRUE(dodge->process(*model, source, out, std::nullopt, {c.amount}));
        EXPECT_EQ(out->row(0)[0], c.opaque) << c.label;
        EXPECT_EQ(out->row(0)[1], c.half) << c.label;
        EXPECT_EQ(out->row(0)[2], 0u);
    }
    // No amount, or one that is not a number: nothing written, false.
    for (const Value& bad : {Value("bright"), Value(nullptr)}) {
        auto out = std::make_shared<aeris::BitmapData>(3, 1, true, 0xFF123456);
        EXPECT_FALSE(dodge->process(*model, source, out, std::nullopt, {bad}));
        EXPECT_EQ(out->row(0)[0], 0xFF123456u);
    }
    EXPECT_FALSE(dodge->process(*model, source, source, std::nullopt, {}));
}

}  // namespace
}  // namespace editor::processor::test
