/*
 * Runs the "ss" context the way a script does: init, then run with an image, an output bitmap and
 * a byte record of strokes, then a wait for the result. The codes tell the stages apart: 0 for an
 * accepted call, 1001 for a job without a result yet, 1000 for a finished run, negative values for
 * refusals and failures. The fixture's picture has two regions with a known truth, so a delivered
 * selection can be scored. Later tests feed in damaged records and end jobs in the middle of their
 * work.
 */
#include <gtest/gtest.h>

#include "ImageJobFixture.h"
#include "MatBitmaps.h"
#include "ScribbleTestImages.h"
#include "aeris/core/ByteArray.h"
#include "codec/Thread.h"
#include "support/PixelWords.h"

namespace extension::native::test {
namespace {

using aeris::BitmapData;
using lumora::test::bitmapOfWords;
using lumora::test::wordsOf;

// The selection a bitmap holds: 255 where the word is opaque white, 0 where it is 0.
cv::Mat selectionOf(const BitmapData& b, int w, int h) {
    cv::Mat out(h, w, CV_8UC1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint32_t word = b.row(y)[x];
            // Any other word becomes 1, which is neither answer, so a pixel left at its old fill
            // cannot pass for selected or unselected.
            out.at<std::uint8_t>(y, x) = word == 0xFFFFFFFFu ? 255 : word == 0 ? 0 : 1;
        }
    return out;
}

class ScribbleContextTest : public ImageJobContextTest {
protected:
    void SetUp() override { open("ss"); }

    // Declared before the image, whose initialiser reads it.
    TwoRegions regions = twoRegions(120, 90);
    std::shared_ptr<BitmapData> image = bitmapOfMat(regions.image);
    // One foreground stroke on the left and one background stroke on the right: a full run needs
    // both kinds.
    std::vector<ScribbleStroke> strokes = {stroke(true, {{15, 20}, {30, 60}}), stroke(false, {{100, 15}, {95, 75}})};
};

TEST_F(ScribbleContextTest, AnswersWithoutAJob) {
    auto output = bitmapOfWords(120, 90, {});
    // The arguments are the same as in runs that succeed further down, so the refusal comes from
    // the missing init alone.
    EXPECT_EQ(code("run", 120, 90, image, output, byteArrayOf(strokeRecord(strokes)), 0), -3000);
    EXPECT_EQ(code("getResult"), -1005);
    EXPECT_EQ(code("getProgress"), 0);
    EXPECT_EQ(code("release"), 0);
}

TEST_F(ScribbleContextTest, RunRefusesWhatItCannotRead) {
    ASSERT_EQ(code("init"), 0);
    EXPECT_EQ(code("getResult"), 1001) << "a job that has not run yet";
    auto output = bitmapOfWords(120, 90, {}), narrow = bitmapOfWords(119, 90, {});
    auto record = byteArrayOf(strokeRecord(strokes));
    std::vector<std::uint8_t> cut = strokeRecord(strokes);
    // One byte short, so the last stroke claims more than the record holds.
    cut.resize(cut.size() - 1);
    struct Case {
        const char* name;
        aeris::Value width, image, output, bytes, mode;
        int expected;
    };
    // Values that are missing or negative give -3000. Values that can be read but do not fit
    // together give -1005, such as a bitmap 119 wide for a job of 120.
    const Case cases[] = {
        {"negative width", -120, image, output, record, 0, -3000},
        {"no output", 120, image, nullptr, record, 0, -3000},
        {"no strokes", 120, image, output, nullptr, 0, -3000},
        {"no mode", 120, image, output, record, nullptr, -3000},
        {"zero width", 0, image, output, record, 0, -1005},
        {"image too small", 120, narrow, output, record, 0, -1005},
        {"output too small", 120, image, narrow, record, 0, -1005},
        {"record past its bytes", 120, image, output, byteArrayOf(cut), 0, -1005},
    };
    for (const Case& c : cases)
        EXPECT_EQ(code("run", c.width, 90, c.image, c.output, c.bytes, c.mode), c.expected) << c.name;
    EXPECT_EQ(code("getResult"), 1001) << "nothing was started";
    // The bitmap began as zeros, and a refused run must not touch it.
    EXPECT_EQ(wordsOf(*output), std::vector<std::uint32_t>(120 * 90, 0));
}

TEST_F(ScribbleContextTest, FullAndIncrementalRunsDeliverOnTheScriptThread) {
    ASSERT_EQ(code("init"), 0);
    // The output is wider than the job; only its top-left 120 × 90 is written.
    auto output = bitmapOfWords(125, 90, std::vector<std::uint32_t>(125 * 90, 0x55555555));
    // Modes 0 and 2 both work from all strokes and need no earlier run.
    for (const int mode : {0, 2}) {
        auto record = byteArrayOf(strokeRecord(strokes));
        ASSERT_EQ(code("run", 120, 90, image, output, record, mode), 0);
        EXPECT_EQ(code("getProgress"), 0);
        ASSERT_EQ(waitForResult(), 1000);
        EXPECT_EQ(code("getResult"), 1000);
        EXPECT_GE(agreement(selectionOf(*output, 120, 90), regions.truth), 0.98) << mode;
        // Column 122 lies right of the job's 120 columns, so it must keep its fill.
        EXPECT_EQ(output->row(3)[122], 0x55555555u);
    }
    // Mode 1 refines near the newest stroke: the corner goes.
    strokes.push_back(stroke(false, {{0, 6}, {6, 0}}, 3, true));
    // This relies on the full runs above: mode 1 refines their map and does not build one.
    ASSERT_EQ(code("run", 120, 90, image, output, byteArrayOf(strokeRecord(strokes)), 1), 0);
    ASSERT_EQ(waitForResult(), 1000);
    EXPECT_EQ(cv::countNonZero(selectionOf(*output, 120, 90)(cv::Rect(0, 0, 6, 6))), 0);
    EXPECT_EQ(code("release"), 0);
    // After a release the context answers as if init had never been called.
    EXPECT_EQ(code("getResult"), -1005);
}

TEST_F(ScribbleContextTest, AFirstIncrementalRunFinishesWithNothingSelected) {
    ASSERT_EQ(code("init"), 0);
    auto output = bitmapOfWords(120, 90, std::vector<std::uint32_t>(120 * 90, 0x55555555));
    ASSERT_EQ(code("run", 120, 90, image, output, byteArrayOf(strokeRecord(strokes)), 1), 0);
    ASSERT_EQ(waitForResult(), 1000);
    // There is no map to refine yet, but the run still counts as finished and delivers an empty
    // selection over the old fill.
    EXPECT_EQ(wordsOf(*output), std::vector<std::uint32_t>(120 * 90, 0));
}

TEST_F(ScribbleContextTest, AThreadThatCannotStartEndsTheRunWithAnError) {
    ASSERT_EQ(code("init"), 0);
    auto output = bitmapOfWords(120, 90, {});
    {
        codec::Thread::StartFailureScope refuse(0);
        EXPECT_EQ(code("run", 120, 90, image, output, byteArrayOf(strokeRecord(strokes)), 0), -1000);
    }
    // The failure is kept as the job's result and can still be read after the scope has ended.
    EXPECT_EQ(code("getResult"), -1000);
}

TEST_F(ScribbleContextTest, EveryPrefixAndByteFlipOfTheRecordIsRefusedOrFinishes) {
    ASSERT_EQ(code("init"), 0);
    const int w = 24, h = 18;
    auto small = bitmapOfMat(twoRegions(w, h).image), output = bitmapOfWords(w, h, {});
    const std::vector<std::uint8_t> record =
        strokeRecord({stroke(true, {{2, 2}, {8, 12}}), stroke(false, {{20, 1}, {22, 16}}, 2, true)});
    // A damaged record may still be readable, for instance when only a coordinate changed. Both
    // outcomes are fine, but an accepted run must finish, and it is waited for so that no two runs
    // overlap.
    auto check = [&](const std::vector<std::uint8_t>& bytes) {
        const int answer = code("run", w, h, small, output, byteArrayOf(bytes), 0);
        if (answer == 0) {
            EXPECT_EQ(waitForResult(), 1000);
        } else {
            EXPECT_EQ(answer, -1005);
        }
    };
    // Goes from the empty record up to and including the whole one.
    for (std::size_t cut = 0; cut <= record.size(); ++cut) check({record.begin(), record.begin() + cut});
    for (std::size_t i = 0; i < record.size(); ++i)
        for (const std::uint8_t flip : {0x01, 0x80, 0xFF}) {
            // One byte is changed at a time: its lowest bit, its highest bit, which makes a number
            // negative when it hits the top byte, or all eight.
            std::vector<std::uint8_t> bytes = record;
            bytes[i] ^= flip;
            check(bytes);
        }
}

TEST_F(ScribbleContextTest, EndingAJobStopsItAtTheNextCheck) {
    const int side = 4096;
    cv::Mat big(side, side, CV_8UC4, cv::Scalar(30, 60, 90, 255));
    big.colRange(side / 2, side).setTo(cv::Scalar(200, 100, 10, 255));
    auto bigImage = bitmapOfMat(big), output = std::make_shared<BitmapData>(side, side, true, 0);
    auto record = byteArrayOf(
        strokeRecord({stroke(true, {{100, 100}, {1000, 3000}}, 9), stroke(false, {{3000, 100}, {3900, 3900}}, 9)}));
    enum class End { Release, Init, Run, Dispose };
    for (End end : {End::Release, End::Init, End::Run, End::Dispose}) {
        SCOPED_TRACE(int(end));
        if (context_->disposed()) open("ss");
        ASSERT_EQ(code("init"), 0);
        // Catches the run at its second check, so that it is certainly unfinished when the job is
        // ended.
        StopWhileRunning hold(2);
        ASSERT_EQ(code("run", side, side, bigImage, output, record, 0), 0);
        hold.waitUntilReached();
        EXPECT_EQ(code("getResult"), 1001);
        switch (end) {
            case End::Release: EXPECT_EQ(code("release"), 0); break;
            case End::Init:
                // A second init replaces the running job, and the new one has not run yet: 1001
                // again.
                EXPECT_EQ(code("init"), 0);
                EXPECT_EQ(code("getResult"), 1001);
                break;
            case End::Run:
                EXPECT_EQ(code("run", 8, 8, bigImage, output, record, 1), 0);  // small: ends quickly
                EXPECT_EQ(waitForResult(), 1000);
                break;
            case End::Dispose: context_->dispose(); break;
        }
        // Still 2: the job gave up where it was held and went on to no further check.
        EXPECT_EQ(hold.stoppedAt(), 2u);
        if (!context_->disposed()) {
            EXPECT_EQ(code("release"), 0);
        }
    }
    EXPECT_EQ(output->row(side - 1)[side - 1], 0u) << "a stopped run delivers nothing";
}

}  // namespace
}  // namespace extension::native::test
