// The "gl" context's natives through the runtime: argument conversion, bitmaps in and out,
// status events of asynchronous runs, and a context disposed during a run.

#include <gtest/gtest.h>

#include "GLFixture.h"
#include "NativeFixture.h"
#include "aeris/ext/StatusEvent.h"
#include "support/LoopPump.h"

using namespace extension::native;
using namespace extension::native::test;
using aeris::Value;

namespace {

// Drives the natives by name through a real extension context, so each call passes the runtime's
// argument conversion before it reaches the engine. `SetUp` opens one "gl" context without a GL
// context or filter, and a test creates those itself, mostly with `identityFilter`. Status events
// gather in `events_` as the test pumps the loop, so a test that expects events has to pump before
// it looks at them.
class GLNativesTest : public UtilsContextTest {
protected:
    void SetUp() override {
        UtilsContextTest::SetUp();
        gl_ = open();
        ASSERT_TRUE(gl_);
    }
    // The listener captures the fixture, so every context opened here adds to the same `events_`.
    // A context that could not be created comes back null and is caught by the assertion in
    // `SetUp`.
    std::shared_ptr<aeris::ExtensionContext> open() {
        auto context = aeris::ExtensionContext::createExtensionContext(kExtensionID, "gl");
        if (context)
            context->addEventListener(aeris::StatusEvent::STATUS, [this](const aeris::EventPtr& e) {
                auto s = std::dynamic_pointer_cast<aeris::StatusEvent>(e);
                // Level first, then code: a run that ends well is stored as "finished:0".
                events_.push_back(s->level() + ":" + s->code());
            });
        return context;
    }
    template <class... A>
    Value gl(const std::string& name, A&&... args) {
        return gl_->call(name, std::forward<A>(args)...);
    }
    static std::shared_ptr<aeris::ByteArray> sequence(const GLBytes& s) { return bytes(s.bytes); }
    // `count` is a total since the start of the test, because `events_` is not cleared. The wait
    // ends as soon as the total is reached, so a surplus event shows only in a size check after
    // more pumping.
    void pumpEvents(std::size_t count) {
        lumora::test::pumpUntil(*loop_.loop(), [&] { return events_.size() >= count; });
    }
    void identityFilter(int w, int h) {
        ASSERT_EQ(gl("createContext"), Value(0));
        ASSERT_EQ(gl("createFilter", w, h, kGLVertexShader, kGLIdentityShader), Value(0));
    }

    std::shared_ptr<aeris::ExtensionContext> gl_;
    std::vector<std::string> events_;
};

TEST_F(GLNativesTest, AnswersWithoutContextOrFilter) {
    EXPECT_EQ(gl("getLastGLErrorCode"), Value(0));
    EXPECT_EQ(gl("getStringInfo", 5), Value(nullptr));
    EXPECT_EQ(gl("getShaderInfoLog"), Value(""));
    EXPECT_EQ(gl("getNumVertices"), Value(0u));
    EXPECT_EQ(gl("getVertexAttribDataRangeCount"), Value(0u));
    EXPECT_EQ(gl("destroyContext"), Value(0));
    // Refusals with -1005 here come from the missing GL context or filter, while the queries above
    // answer with zero, null or an empty string.
    EXPECT_EQ(gl("createFilter", 10, 10, nullptr, nullptr), Value(-1005));
    EXPECT_EQ(gl("asyncInterrupt"), Value(-1005));
    EXPECT_EQ(gl("drawArrays", 1, true), Value(-1005));
    ASSERT_EQ(gl("createContext"), Value(0));
    EXPECT_EQ(gl("getStringInfo", 1), Value("Mesa Project"));  // EGL's vendor
    EXPECT_TRUE(gl("getStringInfo", 6).isString());
    EXPECT_EQ(gl("getStringInfo", 9), Value(nullptr));
}

TEST_F(GLNativesTest, ArgumentsThatDoNotConvertGiveGlueErrors) {
    // The filter has to exist first: without it a call could fail for that reason and hide whether
    // its arguments were converted.
    identityFilter(16, 16);
    auto b = bitmap(16, 16);
    // Conversion refuses a negative size, a fraction or string for an integer, a number for a
    // Boolean, a rectangle map without its height, and 70000000000, which does not fit 32 bits.
    const Value refused[] = {
        gl("createFilter", -1, 10, nullptr, nullptr),
        gl("createFilter", 10, 10, 5, nullptr),
        gl("setParamFloat", 3, 1.0),
        gl("setParamFloat", "u", "x"),
        gl("setParamInt", "u", 1.5),
        gl("setParamFloatMulti", "u", Value::array({1.0, "a"}), 1),
        gl("setParamIntMulti", "u", Value::array({1.5}), 1),
        gl("setParamFloatMatrix", "u", 7, 4, 1u),
        gl("prepareTextureEmpty", 0, -16, 16, 0, 0),
        gl("prepareTextureFromBitmapData", 0, nullptr, 0, 0),
        gl("updateTextureFromBitmapData", 0, b, rect(0, 0, 4, -1), point(0, 0)),
        gl("updateTextureFromBitmapData", 0, b, Value::map({{"x", 0}, {"y", 0}, {"width", 4}}), point(0, 0)),
        gl("updateTextureFromBitmapData", 0, b, rect(0, 0, 4, 4), nullptr),
        gl("applyFilter", b, 1.5, true),
        gl("applyFilter", b, 1, 1),
        gl("setNumVertices", -4),
        gl("setVertexAttribDataFloat", 0, 2, nullptr),
        gl("enableVertexAttrib", 0, "yes"),
        gl("drawArrays", 1, nullptr),
        gl("readPixels", nullptr, nullptr),
        gl("executeSequence", nullptr),
        gl("asyncExecuteSequence", "bytes"),
        gl("asyncReadPixels", 3),
        gl("shaderCreate", 70000000000.0, 0, "x"),
        gl("programUse", -1),
    };
    // The failing index is printed, counted from 0 in the list above: 13 is `applyFilter` with
    // 1.5.
    for (std::size_t i = 0; i < std::size(refused); ++i) EXPECT_EQ(refused[i], Value(-3000)) << i;
}

TEST_F(GLNativesTest, BitmapsGoInAndComeBack) {
    identityFilter(64, 32);
    std::vector<std::uint32_t> pixels(64 * 32);
    // Scattered colours with full alpha, so that swapped rows or channels show up: pixel 1 is
    // 2654435761 (0x9E3779B1) shifted right by 8, which gives 0xFF9E3779.
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = 0xFF000000u | std::uint32_t(i * 2654435761u >> 8);
    auto source = bitmap(64, 32, pixels);
    ASSERT_EQ(gl("prepareTextureFromBitmapData", 0, source, 0, 0), Value(0));
    auto target = bitmap(64, 32);
    ASSERT_EQ(gl("applyFilter", target, 1, true), Value(0));
    EXPECT_EQ(words(*target), pixels);

    // A source rectangle placed elsewhere, then read back as an area.
    ASSERT_EQ(
        gl("updateTextureFromBitmapData", 0, bitmap(4, 2, {1, 2, 3, 4, 5, 6, 7, 8}), rect(1, 0, 2, 2), point(10, 20)),
        Value(0));
    // `readPixels` reads the rendered surface, so the changed texture must be drawn before the new
    // pixels can be seen there.
    ASSERT_EQ(gl("drawArrays", 1, true), Value(0));
    auto area = bitmap(2, 2);
    ASSERT_EQ(gl("readPixels", area, rect(10, 20, 2, 2)), Value(0));
    // The 4 x 2 source has rows 1 2 3 4 and 5 6 7 8; two columns from x = 1 leave 2 3 and 6 7.
    EXPECT_EQ(words(*area), (std::vector<std::uint32_t>{2, 3, 6, 7}));
    // Columns 60 to 69 run past the width of 64. The next three calls miss by a single row or
    // column.
    EXPECT_EQ(gl("readPixels", bitmap(10, 10), rect(60, 0, 10, 10)), Value(-1005));
    EXPECT_EQ(gl("readPixels", bitmap(64, 31), nullptr), Value(-1005));
    EXPECT_EQ(gl("updateTextureFromBitmapData", 0, source, rect(0, 0, 65, 1), point(0, 0)), Value(-1005));
    EXPECT_EQ(gl("applyFilter", bitmap(63, 32), 1, true), Value(-1005));

    // A GL failure leaves its value for getLastGLErrorCode.
    ASSERT_EQ(gl("updateTextureFromBitmapData", 0, source, rect(0, 0, 64, 32), point(100, 0)), Value(-1100));
    // The source rectangle was valid, but 100 + 64 columns exceed the texture's 64, so GL itself
    // refused the upload with GL_INVALID_VALUE.
    EXPECT_EQ(gl("getLastGLErrorCode"), Value(0x501));
    // All 15 values convert, so this is no -3000; the count fails later, as a 4 x 4 matrix needs
    // 16.
    EXPECT_EQ(gl("setParamFloatMatrix", "m", Value::array(std::vector<Value>(15, Value(0.0))), 4, 1u), Value(-1005));
    // Eight values make two vectors of 4. The shader has no uniform "m", and that is not an error.
    EXPECT_EQ(gl("setParamFloatMulti", "m", Value::array({1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0}), 4), Value(0));
    EXPECT_EQ(gl("shaderCreate", 5u, 1, kGLBrokenShader), Value(-1103));
    EXPECT_NE(gl("getShaderInfoLog").asString().find("nope"), std::string::npos);
}

TEST_F(GLNativesTest, EachAsynchronousRunSendsOneFinishedEvent) {
    identityFilter(16, 16);
    auto good = sequence(GLBytes().u32(129).i32(7).u32(128).u32(132));
    auto bad = sequence(GLBytes().u32(12));
    ASSERT_EQ(gl("asyncExecuteSequence", good), Value(0));
    good->clear();  // the run copied its bytes
    good = sequence(GLBytes().u32(129).i32(7).u32(128).u32(132));
    ASSERT_EQ(gl("asyncExecuteSequence", bad), Value(0));
    ASSERT_EQ(gl("asyncExecuteSequence", good), Value(0));
    EXPECT_EQ(gl("asyncJoin"), Value(0));
    // Joining ends the runs, but their events still travel through the loop, so it must be pumped
    // before the list is compared.
    pumpEvents(3);
    EXPECT_EQ(events_, (std::vector<std::string>{"finished:0", "finished:-1005", "finished:0"}));
    // The fill differs from the expected black, so a read that wrote nothing would fail the
    // comparison.
    auto target = bitmap(16, 16, std::vector<std::uint32_t>(256, 0x12345678));
    EXPECT_EQ(gl("asyncReadPixels", target), Value(0));
    // Texture 0 has no storage: it samples as opaque black.
    EXPECT_EQ(words(*target), std::vector<std::uint32_t>(256, 0xFF000000));
    EXPECT_EQ(gl("asyncReadPixels", bitmap(15, 16)), Value(-1005));
    EXPECT_EQ(gl("executeSequence", bytes({})), Value(-1005));

    // Interrupted at once: still exactly one event.
    ASSERT_EQ(gl("asyncExecuteSequence", good), Value(0));
    EXPECT_EQ(gl("asyncInterrupt"), Value(0));
    EXPECT_EQ(gl("asyncJoin"), Value(0));
    pumpEvents(4);
    // Pumping stops at the fourth event; running until idle gives a wrongly sent fifth one the
    // chance to arrive.
    loop_->runUntilIdle();
    ASSERT_EQ(events_.size(), 4u);
    // The interrupt races with a very short run, so both finishing and being aborted are correct.
    EXPECT_TRUE(events_[3] == "finished:0" || events_[3] == "finished:-5001") << events_[3];

    // Destroying the filter or the context stops and joins the run: the filter's own run
    // still reports once; a disposed context hears nothing.
    ASSERT_EQ(gl("asyncExecuteSequence", good), Value(0));
    EXPECT_EQ(gl("destroyFilter"), Value(0));
    pumpEvents(5);
    EXPECT_EQ(events_.size(), 5u);
    ASSERT_EQ(gl("createFilter", 16, 16, nullptr, nullptr), Value(0));
    ASSERT_EQ(gl("asyncExecuteSequence", good), Value(0));
    EXPECT_EQ(gl("destroyContext"), Value(0));
    // The filter went with the context, so there is nothing left to join.
    EXPECT_EQ(gl("asyncJoin"), Value(-1005));
    pumpEvents(6);
    EXPECT_EQ(events_.size(), 6u);
    ASSERT_EQ(gl("createContext"), Value(0));
    ASSERT_EQ(gl("createFilter", 16, 16, nullptr, nullptr), Value(0));
    ASSERT_EQ(gl("asyncExecuteSequence", good), Value(0));
    gl_->dispose();
    // No seventh event may come, so waiting for a count would not work here; the loop is drained
    // and the total must still be 6.
    loop_->runUntilIdle();
    EXPECT_EQ(events_.size(), 6u);
}

}  // namespace
