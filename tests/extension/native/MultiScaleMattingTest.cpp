#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "MatteReference.h"
#include "MatteTestImages.h"
#include "extension/native/MultiScaleMatting.h"

namespace extension::native::test {
namespace {

TEST(MultiScaleMattingTest, LevelSizesDoubleFromALongerSideOf256) {
    struct Case {
        int w, h;
        std::vector<cv::Size> sizes;
    };
    const Case cases[] = {
        {300, 200, {{256, 170}, {300, 200}}},
        {1000, 1000, {{256, 256}, {512, 512}, {1000, 1000}}},
        {200, 100, {{200, 100}}},
        {256, 256, {{256, 256}}},
        {1500, 700, {{256, 119}, {512, 238}, {1024, 476}, {1500, 700}}},
        {100, 600, {{42, 256}, {84, 512}, {100, 600}}},
        {4000, 2, {{256, 1}, {512, 2}, {1024, 2}, {2048, 2}, {4000, 2}}},  // at least one row
    };
    for (const Case& c : cases) EXPECT_EQ(MultiScaleMatting::levelSizes(c.w, c.h), c.sizes) << c.w << "x" << c.h;
}

// The matte of a soft-edged disc stays close to the true alpha in the unknown band, over
// a flat and a graded background, on one to four levels.
TEST(MultiScaleMattingTest, SoftDiscMatteIsAccurateInTheBand) {
    struct Case {
        int w, h;
        bool gradient;
        int levels;
    };
    const double kBound = 3.0;  // mean absolute alpha error in the band, in levels of 255 (seen: 0.5 … 1.2)
    const Case cases[] = {
        {200, 100, false, 1}, {200, 100, true, 1}, {600, 300, false, 3}, {600, 300, true, 3}, {1500, 700, true, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << (c.gradient ? " gradient" : " flat"));
        SoftDisc disc = softDisc(c.w, c.h, c.gradient);
        MultiScaleMatting matting(disc.image, disc.trimap);
        std::vector<cv::Size> seen;
        matting.levelFinished = [&](int, const cv::Mat& a) { seen.push_back(a.size()); };
        matting.run();
        EXPECT_EQ(int(seen.size()), c.levels);
        EXPECT_EQ(seen, MultiScaleMatting::levelSizes(c.w, c.h));
        EXPECT_LT(meanError(matting.alpha(), disc.alpha, disc.band), kBound);
        // Known pixels keep their values on one level; with more, the coarse solve may move
        // those right beside the band, but only slightly.
        const cv::Mat known = disc.trimap != 128;
        if (c.levels == 1)
            EXPECT_EQ(cv::countNonZero((matting.alpha() != disc.trimap) & known), 0);
        else
            EXPECT_LT(meanError(matting.alpha(), disc.trimap, known), 0.5);
        EXPECT_EQ(matting.getProgress(), 100);
    }
}

// On every background the band matches the exact solution of the full-size system, which
// a direct sparse solve gives, as closely on texture as on a flat background. (The exact
// solution itself is some alpha levels from the drawn disc on texture: that is the
// matting model's, not the solver's.)
TEST(MultiScaleMattingTest, BandMatchesADirectSolveOnEveryBackground) {
    struct Case {
        int w, h;
        Background background;
    };
    const double kBound = 0.5;  // mean absolute alpha error in the band, in levels of 255
    const Case cases[] = {{200, 100, Background::textured},
                          {320, 160, Background::flat},
                          {320, 160, Background::textured},
                          {600, 300, Background::textured}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " background " << int(c.background));
        SoftDisc disc = softDisc(c.w, c.h, c.background);
        const cv::Mat exact = referenceMatte(disc.image, disc.trimap, disc.trimap);
        ASSERT_FALSE(exact.empty());
        MultiScaleMatting matting(disc.image, disc.trimap);
        matting.run();
        EXPECT_LT(meanError(matting.alpha(), exact, disc.band), kBound);
        // The pixels drawn as known keep their values on every level.
        EXPECT_EQ(cv::countNonZero((matting.alpha() != disc.trimap) & (disc.trimap != 128)), 0);
    }
}

TEST(MultiScaleMattingTest, KnownOnlyTrimap) {
    // One level: nothing unknown, nothing solved, the matte is the trimap.
    SoftDisc small = softDisc(200, 100, false);
    cv::Mat hard = small.alpha >= 128;
    MultiScaleMatting one(small.image, hard);
    one.run();
    EXPECT_EQ(cv::countNonZero(one.alpha() != hard), 0);
    EXPECT_EQ(one.getProgress(), 100);
    // More levels: the shrunk trimap is soft along the border, which is solved there.
    SoftDisc large = softDisc(600, 300, false);
    hard = large.alpha >= 128;
    MultiScaleMatting three(large.image, hard);
    three.run();
    const cv::Mat between = (three.alpha() > 0) & (three.alpha() < 255);
    EXPECT_GT(cv::countNonZero(between), 0);
    cv::Mat nearEdge;
    cv::absdiff(large.alpha, cv::Scalar(128), nearEdge);
    EXPECT_EQ(cv::countNonZero(between & (nearEdge == 127)), 0) << "soft only at the edge";
}

TEST(MultiScaleMattingTest, RefineLevelWithoutUncertainPixelsCopiesTheKnownValues) {
    cv::Mat image(40, 40, CV_8UC4, cv::Scalar(10, 20, 30, 255)), trimap(40, 40, CV_8UC1, cv::Scalar(0));
    trimap.rowRange(0, 20).setTo(255);
    cv::Mat alpha(40, 40, CV_8UC1, cv::Scalar(9)), distance(40, 40, CV_32FC1, cv::Scalar(3));
    MultiScaleMatting matting(image, trimap);
    matting.refineLevel(image, trimap, alpha, distance);
    EXPECT_EQ(cv::countNonZero(alpha != trimap), 0);
    // Unknowns at a distance of 1e8 or more are never seeds.
    trimap.at<std::uint8_t>(30, 30) = 128;
    distance.setTo(1e8f);
    alpha.at<std::uint8_t>(30, 30) = 9;
    matting.refineLevel(image, trimap, alpha, distance);
    EXPECT_EQ(alpha.at<std::uint8_t>(30, 30), 9);
    EXPECT_EQ(trimap.at<std::uint8_t>(30, 30), 128);
}

TEST(MultiScaleMattingTest, ProgressPolledDuringARunNeverFallsAndEndsAt100) {
    SoftDisc disc = softDisc(600, 300, true);
    MultiScaleMatting matting(disc.image, disc.trimap);
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        matting.run();
        finished = true;
    });
    std::vector<int> seen;
    while (!finished) {
        seen.push_back(matting.getProgress());
        std::this_thread::yield();
    }
    worker.join();
    seen.push_back(matting.getProgress());
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(seen.back(), 100);
    EXPECT_LE(*std::max_element(seen.begin(), seen.end()), 100);
}

TEST(MultiScaleMattingTest, AStopEndsTheRunAtTheNextCheck) {
    SoftDisc disc = softDisc(600, 300, true);
    JobControl control;
    MultiScaleMatting matting(disc.image, disc.trimap, &control);
    const cv::Mat before = matting.alpha().clone();
    std::uint64_t stoppedAt = 0;
    JobControl::probe() = [&](const JobControl&, std::uint64_t n) {
        if (n == 5) {
            control.requestStop();
            stoppedAt = n;
        }
    };
    EXPECT_THROW(matting.run(), JobStopped);
    JobControl::probe() = nullptr;
    EXPECT_EQ(stoppedAt, 5u);
    EXPECT_EQ(control.checks(), 5u);
    EXPECT_EQ(cv::countNonZero(matting.alpha() != before), 0) << "the result is written only at the end";
}

}  // namespace
}  // namespace extension::native::test
