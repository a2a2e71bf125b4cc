/*
 * Drives the asynchronous JPEG encoder on a virtual clock and compares what it reports with the
 * synchronous encoder's result. A test starts an encode with a message from the shared log,
 * advances the loop by some milliseconds, and reads the states sent so far: "progress" between
 * slices, then a final "complete" or "error". No slice runs until the loop advances, so a test can
 * cancel, restart or spoil the source between two ticks. Pictures of 128 and more are still
 * running after the first tick at 20 ms, while one of 64 finishes in it.
 */
#include <gtest/gtest.h>

#include "CodecPeers.h"
#include "JpegFixture.h"
#include "MessageLog.h"
#include "aeris/core/ByteArray.h"
#include "aeris/core/Errors.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/BitmapData.h"
#include "support/ErrorId.h"
#include "utils/QKJPEGAsyncEncoder.h"

using aeris::ByteArray;
using lumora::test::Bytes;
using lumora::test::bytesOf;
using lumora::test::MessageLog;
using utils::QKJPEGAsyncEncoder;
using utils::QKJPEGEncoder;

namespace {

class QKJPEGAsyncEncoderTest : public ::testing::Test {
protected:
    // Members are built in this order and destroyed in reverse, so the virtual loop is in place
    // before the encoder exists and outlives it.
    aeris::MainLoop::Scope loop_{aeris::MainLoop::createVirtual()};
    std::shared_ptr<MessageLog> log_ = neb::NEBObject::create<MessageLog>();
    std::shared_ptr<QKJPEGAsyncEncoder> encoder_ = neb::NEBObject::create<QKJPEGAsyncEncoder>(75);
};

}  // namespace

TEST_F(QKJPEGAsyncEncoderTest, SlicesGiveTheSynchronousFileWithTheirStepCounts) {
    struct Case {
        int size;
        std::vector<std::string> states;
        double firstLoaded;
    };
    // The first slice of the 128 picture stops at 15424 = 241 × 64 of 16384 pixels, that of the
    // 130 picture at 15488 = 242 × 64 of 16900, so both need a second tick.
    for (const Case& c : {Case{64, {"complete"}, 0}, Case{128, {"progress", "complete"}, 15424},
                          Case{130, {"progress", "complete"}, 15488}}) {
        SCOPED_TRACE(c.size);
        log_->reports.clear();
        const auto fixture = lumora::test::makeJpegFixture(c.size);
        encoder_->encodeByteArrayAsync(log_->message(), fixture.words(), c.size, c.size, true);
        loop_->advance(19);
        EXPECT_TRUE(log_->reports.empty());  // nothing before the first tick
        // Far more time than two ticks need, so the exact list of states also shows that nothing
        // follows "complete".
        loop_->advance(200);
        ASSERT_EQ(log_->states(), c.states);
        const auto& first = log_->reports.front().data;
        if (c.states.size() > 1) {
            EXPECT_EQ(first["bytesLoaded"].asNumber(), c.firstLoaded);
            EXPECT_EQ(first["bytesTotal"].asNumber(), double(c.size * c.size));
        }
        const auto& done = log_->reports.back().data;
        auto file = done["encodedData"].asObject<ByteArray>();
        ASSERT_TRUE(file);
        EXPECT_EQ(file->position(), 0u);
        // Each state stands for one 20 ms tick: 20 for the 64 picture, 40 for the other two.
        EXPECT_EQ(done["totalTime"].asInt(), 20 * int(c.states.size()));
        EXPECT_EQ(bytesOf(*file), bytesOf(*QKJPEGEncoder(75).encodeByteArray(fixture.words(), c.size, c.size)));
        EXPECT_TRUE(lumora::test::decodeJpegWithLibjpeg(bytesOf(*file)).ok);
    }
}

TEST_F(QKJPEGAsyncEncoderTest, BitmapsEncodeAsTheSynchronousEncoderDoes) {
    // Neither side is a multiple of 8, so blocks at the edges are covered, and the picture is
    // small enough to finish without a "progress".
    auto bitmap = std::make_shared<aeris::BitmapData>(20, 30, true, 0x80336699);
    bitmap->fillRect(aeris::Rectangle(3, 4, 5, 6), 0xFFF0E0D0);
    encoder_->encodeAsync(log_->message(), bitmap);
    loop_->advance(100);
    ASSERT_EQ(log_->states(), std::vector<std::string>{"complete"});
    auto file = log_->reports.back().data["encodedData"].asObject<ByteArray>();
    EXPECT_EQ(bytesOf(*file), bytesOf(*QKJPEGEncoder(75).encode(bitmap)));
}

TEST_F(QKJPEGAsyncEncoderTest, CancelBeforeTheFirstTickSendsNothing) {
    encoder_->encodeByteArrayAsync(log_->message(), lumora::test::makeJpegFixture(64).words(), 64, 64, true);
    encoder_->cancel();
    loop_->advance(500);
    EXPECT_TRUE(log_->reports.empty());
}

// A new encode ends the one still running: only its own file is reported, once.
TEST_F(QKJPEGAsyncEncoderTest, ANewEncodeEndsTheRunningOne) {
    const auto big = lumora::test::makeJpegFixture(128);
    const auto small = lumora::test::makeJpegFixture(64);
    for (bool cancelFirst : {false, true}) {
        SCOPED_TRACE(cancelFirst);
        log_->reports.clear();
        encoder_->encodeByteArrayAsync(log_->message(), big.words(), 128, 128, true);
        // One tick codes the first slice of the big picture and sends the "progress" expected
        // below. The small one then needs a single tick, so a further slice of the big one would
        // show as an extra state.
        loop_->advance(20);
        if (cancelFirst) encoder_->cancel();
        encoder_->encodeByteArrayAsync(log_->message(), small.words(), 64, 64, true);
        loop_->advance(500);
        ASSERT_EQ(log_->states(), (std::vector<std::string>{"progress", "complete"}));
        EXPECT_EQ(bytesOf(*log_->reports.back().data["encodedData"].asObject<ByteArray>()),
                  bytesOf(*QKJPEGEncoder(75).encodeByteArray(small.words(), 64, 64)));
    }
}

// A source that fails part-way stops the timer and reports "error" once.
TEST_F(QKJPEGAsyncEncoderTest, AReadErrorPartWayReportsErrorOnceAndStops) {
    auto words = lumora::test::makeJpegFixture(256).words();
    encoder_->encodeByteArrayAsync(log_->message(), words, 256, 256, true);
    loop_->advance(20);
    ASSERT_EQ(log_->states(), std::vector<std::string>{"progress"});
    // Cuts 262144 bytes to 32768, which is 32 of the 256 rows. The encoder reads the caller's own
    // array slice by slice, so the source has to stay unchanged until the encode ends.
    words->setLength(words->length() / 8);  // rows the next slice reads are gone
    loop_->advance(500);
    EXPECT_EQ(log_->states(), (std::vector<std::string>{"progress", "error"}));
    EXPECT_FALSE(log_->reports.back().data["error"].asString().empty());

    // A bitmap disposed during the encode fails the same way.
    log_->reports.clear();
    auto bitmap = std::make_shared<aeris::BitmapData>(256, 256, false, 0xFF112233);
    encoder_->encodeAsync(log_->message(), bitmap);
    loop_->advance(20);
    bitmap->dispose();
    loop_->advance(500);
    EXPECT_EQ(log_->states(), (std::vector<std::string>{"progress", "error"}));
}

TEST_F(QKJPEGAsyncEncoderTest, BadSourcesAreRefusedBeforeTheTimerStarts) {
    auto words = std::make_shared<ByteArray>();
    words->writeUnsignedInt(0xFF000000);
    // The size is judged before the length: 70000 × 1 is also far beyond the one pixel present,
    // yet it must give the argument error.
    for (auto size : {std::pair{0, 1}, {1, 0}, {70000, 1}})
        EXPECT_THROWS_ERROR_ID(encoder_->encodeByteArrayAsync(log_->message(), words, size.first, size.second, true),
                               aeris::ArgumentError, aeris::errorIds::PARAMETER_NOT_ACCEPTED);
    // Four pixels need 16 bytes and the array holds 4.
    EXPECT_THROWS_ERROR_ID(encoder_->encodeByteArrayAsync(log_->message(), words, 2, 2, true), aeris::EOFError,
                           aeris::errorIds::END_OF_FILE);
    EXPECT_THROWS_ERROR_ID(encoder_->encodeAsync(log_->message(), nullptr), aeris::TypeError,
                           aeris::errorIds::NULL_REFERENCE);
    loop_->advance(100);
    EXPECT_TRUE(log_->reports.empty());
}
