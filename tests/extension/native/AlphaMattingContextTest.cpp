/*
 * Drives the "am" context through the life of a job: init takes the image and trimap, run starts a
 * thread, getResult polls and copies, and release ends it. The tests read the returned codes: 1001
 * while there is no result yet, 1000 when done, and negative values for refusals and failures.
 * Calling getResult with null asks for the state alone, and with a bitmap it also copies a
 * finished matte. The last test holds a large job in mid-run to show that each way of ending it
 * takes effect at the next check.
 */
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "ImageJobFixture.h"
#include "MatBitmaps.h"
#include "MatteTestImages.h"
#include "codec/Thread.h"
#include "support/PixelWords.h"

namespace extension::native::test {
namespace {

using aeris::BitmapData;
using lumora::test::bitmapOfWords;
using lumora::test::wordsOf;

std::shared_ptr<BitmapData> bitmapOf(const cv::Mat& image, int width = 0, int height = 0) {
    return bitmapOfMat(image, width, height, 0x11223344);
}

class AlphaMattingContextTest : public ImageJobContextTest {
protected:
    void SetUp() override { open("am"); }
};

TEST_F(AlphaMattingContextTest, AnswersWithoutAJob) {
    auto target = bitmapOfWords(4, 4, {});
    // run and getResult report the missing job with different codes, while getProgress and release
    // answer 0, so releasing without a job is no error.
    EXPECT_EQ(code("run"), -3000);
    EXPECT_EQ(code("getResult", nullptr), -1005);
    EXPECT_EQ(code("getResult", target), -1005);
    EXPECT_EQ(code("getProgress"), 0);
    EXPECT_EQ(code("release"), 0);
}

TEST_F(AlphaMattingContextTest, InitRefusesWhatItCannotRead) {
    auto image = bitmapOfWords(10, 8, {}), small = bitmapOfWords(9, 8, {});
    struct Case {
        const char* name;
        aeris::Value width, height, image, trimap;
        int expected;
    };
    // The code tells two kinds of refusal apart: -3000 for a negative width or something that is
    // not a bitmap, -1005 for readable arguments whose sizes do not work, such as a zero height or
    // a bitmap 9 wide for a job 10 wide.
    const Case cases[] = {
        {"negative width", -1, 8, image, image, -3000},      {"missing trimap", 10, 8, image, nullptr, -3000},
        {"text for a bitmap", 10, 8, "image", image, -3000}, {"zero height", 10, 0, image, image, -1005},
        {"image too narrow", 10, 8, small, image, -1005},    {"trimap too narrow", 10, 8, image, small, -1005},
    };
    for (const Case& c : cases) EXPECT_EQ(code("init", c.width, c.height, c.image, c.trimap), c.expected) << c.name;
    EXPECT_EQ(code("getResult", nullptr), -1005) << "no job was made";
}

TEST_F(AlphaMattingContextTest, KnownTrimapRunsToAMatteEqualToIt) {
    SoftDisc disc = softDisc(200, 100, false);
    // The comparison yields 255 or 0 per pixel, so the trimap has no unknown area and the expected
    // matte is known exactly.
    const cv::Mat hard = disc.alpha >= 128;
    ASSERT_EQ(code("init", 200, 100, bitmapOf(disc.image), bitmapOf(hard)), 0);
    auto target = bitmapOfWords(200, 100, std::vector<std::uint32_t>(200 * 100, 0x12345678));
    // A job that has not been run answers 1001 just like one still running, so polling before run
    // would go on without end.
    EXPECT_EQ(code("getResult", nullptr), 1001);
    EXPECT_EQ(code("getResult", target), 1001);
    EXPECT_EQ(code("getProgress"), 0);
    EXPECT_EQ(wordsOf(*target), std::vector<std::uint32_t>(200 * 100, 0x12345678)) << "untouched before done";
    ASSERT_EQ(code("run"), 0);
    EXPECT_EQ(waitForResult(nullptr), 1000);
    EXPECT_EQ(wordsOf(*target), std::vector<std::uint32_t>(200 * 100, 0x12345678)) << "no target, nothing copied";
    EXPECT_EQ(code("getProgress"), 100);
    // Copying does not use the result up: a second getResult gives the same matte until release.
    // Foreground sets all four channels to 255, and background clears them all, alpha included.
    for (int again = 0; again < 2; ++again) {
        ASSERT_EQ(code("getResult", target), 1000);
        const auto words = wordsOf(*target);
        for (int i = 0; i < 200 * 100; ++i) ASSERT_EQ(words[i], hard.data[i] ? 0xFFFFFFFFu : 0u) << i;
    }
    EXPECT_EQ(code("release"), 0);
    EXPECT_EQ(code("getResult", target), -1005);
}

TEST_F(AlphaMattingContextTest, GreyLevelsAndRedAreUnknownAndRowsAreReadAtTheStride) {
    // A white trimap with a block of grey 128 and one of pure red (grey 76): both are
    // solved, so neither keeps its trimap level. The bitmaps are wider and taller than the
    // job: only the top-left 60 × 40 counts.
    cv::Mat image(40, 60, CV_8UC4, cv::Scalar(90, 120, 150, 255)),
        trimap(40, 60, CV_8UC4, cv::Scalar(255, 255, 255, 255));
    trimap(cv::Rect(10, 10, 12, 12)).setTo(cv::Scalar(128, 128, 128, 255));
    // The channels are in blue, green, red order, so this is red; its grey level is 0.299 × 255,
    // about 76.
    trimap(cv::Rect(35, 10, 12, 12)).setTo(cv::Scalar(0, 0, 255, 255));
    auto wideImage = bitmapOf(image, 75, 47), wideTrimap = bitmapOf(trimap, 64, 41);
    ASSERT_EQ(code("init", 60, 40, wideImage, wideTrimap), 0);
    ASSERT_EQ(code("run"), 0);
    // One column wider than the job, so pixel (x, y) is at y * 61 + x. Column 60 lies outside the
    // job and must keep its 7.
    auto target = bitmapOfWords(61, 40, std::vector<std::uint32_t>(61 * 40, 7));
    EXPECT_EQ(code("getResult", bitmapOfWords(59, 40, {})), -1005) << "a target smaller than the job";
    ASSERT_EQ(waitForResult(target), 1000);
    const auto words = wordsOf(*target);
    // Pixel (16, 16) is inside the grey block and (41, 16) inside the red one. With a flat image
    // and white all around, both are solved as full foreground.
    EXPECT_EQ(words[16 * 61 + 16], 0xFFFFFFFFu);
    EXPECT_EQ(words[16 * 61 + 41], 0xFFFFFFFFu);
    EXPECT_EQ(words[5 * 61 + 60], 7u) << "beyond the job's width";

    // The same job from bitmaps of exactly its size gives the same matte.
    auto exactTarget = bitmapOfWords(60, 40, {});
    ASSERT_EQ(code("init", 60, 40, bitmapOf(image), bitmapOf(trimap)), 0);
    ASSERT_EQ(code("run"), 0);
    ASSERT_EQ(waitForResult(exactTarget), 1000);
    const auto exact = wordsOf(*exactTarget);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x) ASSERT_EQ(words[y * 61 + x], exact[y * 60 + x]);
}

TEST_F(AlphaMattingContextTest, AThreadThatCannotStartEndsTheJobWithAnError) {
    SoftDisc disc = softDisc(40, 30, false);
    ASSERT_EQ(code("init", 40, 30, bitmapOf(disc.image), bitmapOf(disc.trimap)), 0);
    {
        // The refusal lasts for this block only, so the run after it can start its thread.
        codec::Thread::StartFailureScope refuse(0);
        EXPECT_EQ(code("run"), -1000);
    }
    EXPECT_EQ(code("getResult", nullptr), -1000) << "a poller stops instead of waiting for ever";
    // The failed start leaves the job in place: a second run works without another init.
    ASSERT_EQ(code("run"), 0);
    EXPECT_EQ(waitForResult(nullptr), 1000);
}

// Release, a new init, a new run and the context's end each stop a 4096 × 4096 job at its
// next check and join it.
TEST_F(AlphaMattingContextTest, EndingAJobStopsItAtTheNextCheck) {
    const int side = 4096;
    cv::Mat image(side, side, CV_8UC4, cv::Scalar(30, 60, 90, 255)), trimap(side, side, CV_8UC1, cv::Scalar(0));
    cv::circle(trimap, {side / 2, side / 2}, side / 3, cv::Scalar(128), -1);
    cv::circle(trimap, {side / 2, side / 2}, side / 4, cv::Scalar(255), -1);
    auto imageBitmap = bitmapOf(image), trimapBitmap = bitmapOf(trimap);
    enum class End { Release, Init, Run, Dispose };
    for (End end : {End::Release, End::Init, End::Run, End::Dispose}) {
        SCOPED_TRACE(int(end));
        // Disposing the context ends its use, so a pass that follows one needs a new context.
        if (context_->disposed()) open("am");
        ASSERT_EQ(code("init", side, side, imageBitmap, trimapBitmap), 0);
        // Has to exist before run, or the job could get past its third check unseen. Once
        // waitUntilReached returns, the job is known to be in mid-run, which makes the 1001 below
        // certain rather than a matter of timing.
        StopWhileRunning hold(3);
        ASSERT_EQ(code("run"), 0);
        hold.waitUntilReached();
        EXPECT_EQ(code("getResult", nullptr), 1001);
        switch (end) {
            case End::Release:
                EXPECT_EQ(code("release"), 0);
                EXPECT_EQ(code("getResult", nullptr), -1005);
                break;
            case End::Init:
                // The large bitmaps serve for an 8 × 8 job too, since they may exceed its size.
                // The 1001 that follows belongs to this new job, which has not been run.
                EXPECT_EQ(code("init", 8, 8, imageBitmap, trimapBitmap), 0);
                EXPECT_EQ(code("getResult", nullptr), 1001);
                break;
            case End::Run:
                EXPECT_EQ(code("run"), 0);  // the new run is ended by the release below
                break;
            case End::Dispose: context_->dispose(); break;
        }
        // The job ended at the very check where it was held, without reaching a fourth.
        EXPECT_EQ(hold.stoppedAt(), 3u);
        // The release ends whatever job the pass left behind, so none runs on into the next pass
        // and its own hold.
        if (!context_->disposed()) {
            EXPECT_EQ(code("release"), 0);
        }
    }
}

}  // namespace
}  // namespace extension::native::test
