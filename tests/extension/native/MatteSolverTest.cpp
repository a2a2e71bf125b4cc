/*
 * Checks the matte solver against a direct sparse solve and against itself, with threads and
 * four-wide steps switched on and off. Most tests pass a small image, a trimap and an alpha to a
 * solver, then either call Run or stop after initNeighborhoodCost and look at the weights, the
 * right-hand side or a product. Run takes its start values from the alpha image and leaves the
 * result in the same pixels, so the tests read their own Mat afterwards. Random input comes from
 * fixed seeds, so a failure repeats.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>

#include <opencv2/imgproc.hpp>

#include "MatteReference.h"
#include "MatteTestImages.h"
#include "extension/native/MatteSolver.h"
#include "support/TempDir.h"

namespace extension::native::test {
namespace {

// The number of calls stands for the iterations run; the last limit shows which one the solver
// really used, after any default is applied.
struct CountingObserver : IterationObserver {
    int calls = 0, lastLimit = 0;
    void setIterationProgress(int, int limit) override {
        ++calls;
        lastLimit = limit;
    }
};

// A small noisy picture: colour varies inside both regions, so the windows differ.
cv::Mat noisyImage(int w, int h, unsigned seed) {
    cv::Mat image(h, w, CV_8UC4);
    std::mt19937 random(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            auto* px = image.ptr<std::uint8_t>(y) + 4 * x;
            // The row slope is 5, 10 or 15 by channel, so the channels are not copies of each
            // other. Sums wrap at 256, which adds sharp jumps: x = 17, y = 19, c = 2 gives 153 +
            // 285 = 438 before noise, stored as 182.
            for (int c = 0; c < 3; ++c) px[c] = std::uint8_t((x * 9 + y * 5 * (c + 1) + random() % 40) % 256);
            px[3] = 255;
        }
    return image;
}

TEST(MatteSolverTest, ConvergedSolveMatchesADirectSparseSolve) {
    struct Case {
        const char* name;
        cv::Mat image, trimap;
    };
    SoftDisc disc = softDisc(28, 24, true, 2, 2);
    cv::Mat band(20, 18, CV_8UC1, cv::Scalar(0));
    // The end column is exclusive: 0 to 4 stay background, 5 to 11 become unknown and 12 to 17
    // foreground.
    band.colRange(12, 18).setTo(255);
    band.colRange(5, 12).setTo(128);
    band.at<std::uint8_t>(3, 8) = 200;  // the other unknown value
    band.at<std::uint8_t>(0, 7) = 128;  // an unknown on the border
    const Case cases[] = {{"disc", disc.image, disc.trimap}, {"noise", noisyImage(18, 20, 5), band}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cv::Mat alpha = c.trimap.clone();
        // Taken before the solver runs, while alpha still holds the start values that Run will
        // overwrite.
        const std::vector<std::uint8_t> expected = referenceSolve(c.image, c.trimap, alpha);
        // Must stop the test on a mismatch, because the loop below uses this size to index alpha
        // as well.
        ASSERT_EQ(expected.size(), c.trimap.total());
        CMatteSolver solver(c.image, c.trimap, alpha);
        solver.Run(5000, nullptr);
        int worst = 0;
        for (int i = 0; i < int(expected.size()); ++i)
            worst = std::max(worst, std::abs(int(alpha.data[i]) - int(expected[i])));
        // One level of slack, since two nearly equal results can round to neighbouring bytes.
        EXPECT_LE(worst, 1);
    }
}

TEST(MatteSolverTest, WeightsAreTheOneThreadWeightsOnEveryRun) {
    SoftDisc disc = softDisc(90, 70, true, 3, 6);
    cv::Mat alpha = disc.trimap.clone();
    CMatteSolver one(disc.image, disc.trimap, alpha), many(disc.image, disc.trimap, alpha),
        again(disc.image, disc.trimap, alpha);
    // Has to come before initNeighborhoodCost, which computes the weights.
    one.setSingleThreaded(true);
    one.initNeighborhoodCost();
    many.initNeighborhoodCost();
    again.initNeighborhoodCost();
    ASSERT_EQ(one.weights().size(), many.weights().size());
    // Two threaded runs must agree exactly, while the single-threaded one is only compared within
    // a tolerance, as float sums depend on the order of addition.
    EXPECT_EQ(many.weights(), again.weights());
    for (std::size_t i = 0; i < one.weights().size(); ++i)
        ASSERT_NEAR(one.weights()[i], many.weights()[i], 1e-5f * std::max(1.0f, std::abs(one.weights()[i]))) << i;
    // Affinities are symmetric however they are looked up.
    const int w = disc.image.cols;
    // Pixels (18, 35) and (17, 36), diagonal neighbours that both lie in the unknown band.
    const int p = 35 * w + 18, q = 36 * w + 17;
    EXPECT_EQ(many.affinity(p, q), many.affinity(q, p));
}

TEST(MatteSolverTest, FourWideThreadedAndOnePixelSerialProductsAgree) {
    struct Case {
        const char* name;
        int w, h;
        cv::Rect unknown;
    };
    // A block with a known hole: four-wide runs inside, one-pixel steps at its edges; all
    // unknown at 100 × 90: 9,000 rows, enough for eight shares.
    const Case cases[] = {{"block", 40, 30, cv::Rect(3, 2, 33, 25)}, {"threaded", 100, 90, cv::Rect(0, 0, 100, 90)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cv::Mat image = noisyImage(c.w, c.h, 9), trimap(c.h, c.w, CV_8UC1, cv::Scalar(0));
        trimap(c.unknown).setTo(128);
        trimap.at<std::uint8_t>(c.h / 2, c.w / 2) = 255;
        cv::Mat alpha = trimap.clone();
        CMatteSolver solver(image, trimap, alpha);
        solver.initNeighborhoodCost();
        // One entry per unknown pixel, not per image pixel: 33 × 25 − 1 = 824 for the block with
        // its hole.
        std::vector<float> x(static_cast<std::size_t>(solver.unknownCount())), a(x.size()), b(x.size());
        std::mt19937 random(1);
        for (float& v : x) v = float(random() % 1000) / 1000.0f;
        solver.multiply(x.data(), a.data());
        // Both switches change after the weights are built, so the two products share the same
        // weights and differ only in how they are computed.
        solver.setFourWide(false);
        solver.setSingleThreaded(true);
        solver.multiply(x.data(), b.data());
        for (std::size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(a[i], b[i], 1e-6f * std::max(1.0f, std::abs(b[i]))) << i;
    }
}

TEST(MatteSolverTest, KnownOnlyTrimapComputesNothing) {
    cv::Mat image = noisyImage(12, 10, 2), trimap(10, 12, CV_8UC1, cv::Scalar(255));
    trimap.colRange(0, 6).setTo(0);
    trimap.at<std::uint8_t>(4, 4) = 100;  // neither unknown nor 0: known
    // 77 occurs nowhere in the trimap, so even copying the known values into alpha would show up.
    cv::Mat alpha(10, 12, CV_8UC1, cv::Scalar(77));
    CMatteSolver solver(image, trimap, alpha);
    CountingObserver observer;
    // A limit of 0 still allows iterations, so the 0 returned here means there was nothing to
    // solve.
    EXPECT_EQ(solver.Run(0, &observer), 0);
    EXPECT_EQ(solver.unknownCount(), 0);
    EXPECT_TRUE(solver.weights().empty());
    EXPECT_EQ(cv::countNonZero(alpha != 77), 0);
    EXPECT_EQ(observer.calls, 0);
}

TEST(MatteSolverTest, ImagesWithoutWindowsStopAtTheFirstIteration) {
    struct Case {
        int w, h;
        std::uint8_t known;
    };
    // Below three pixels across there are no windows: a zero matrix and a zero right-hand
    // side, so the start is already a solution and no iteration runs.
    for (const Case c : {Case{2, 9, 255}, Case{9, 2, 255}, Case{1, 1, 255}}) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        cv::Mat image = noisyImage(c.w, c.h, 4), trimap(c.h, c.w, CV_8UC1, cv::Scalar(128));
        cv::Mat alpha(c.h, c.w, CV_8UC1, cv::Scalar(128));
        CMatteSolver solver(image, trimap, alpha);
        CountingObserver observer;
        EXPECT_EQ(solver.Run(0, &observer), 0);
        EXPECT_EQ(observer.calls, 0);
        for (float w : solver.weights()) ASSERT_EQ(w, 0.0f);
        EXPECT_EQ(cv::countNonZero(alpha != 128), 0);
    }
}

TEST(MatteSolverTest, IterationLimitZeroMeansAHundred) {
    cv::Mat image = noisyImage(30, 30, 8), trimap(30, 30, CV_8UC1, cv::Scalar(0));
    trimap(cv::Rect(5, 5, 20, 20)).setTo(128);
    trimap(cv::Rect(12, 12, 4, 4)).setTo(255);
    for (const auto& [limit, expected] : std::vector<std::pair<int, int>>{{0, 100}, {7, 7}, {3, 3}}) {
        cv::Mat alpha = trimap.clone();
        CMatteSolver solver(image, trimap, alpha);
        CountingObserver observer;
        const int runs = solver.Run(limit, &observer);
        // A solve may converge before its limit, so the count is only bounded from above.
        EXPECT_LE(runs, expected);
        // The field starts at 0, so this also proves that at least one iteration reported.
        EXPECT_EQ(observer.lastLimit, expected);
        EXPECT_EQ(observer.calls, runs);
    }
}

// A diagonal system with many distinct values does not converge within the limit; with a
// tolerance no residual reaches, the count of products shows the fresh residuals.
TEST(MatteSolverTest, ConjGradRecomputesTheResidualEvery64Iterations) {
    // Row i has the diagonal value 1 + i², from 1 to 89,402. The size 300 is fixed inside
    // multiply, so both vectors and the ConjGrad call must use it too.
    struct Diagonal : implicitMatrix {
        int products = 0;
        void multiply(const float* x, float* y) override {
            ++products;
            for (int i = 0; i < 300; ++i) y[i] = float(1 + i * i) * x[i];
        }
    } A;
    std::vector<float> x(300, 0.0f), b(300, 1.0f);
    CountingObserver observer;
    int iterations = 0;
    // The negative tolerance keeps the solve going to its limit of 130, which makes the product
    // count exact.
    ConjGrad(300, A, x.data(), b.data(), -1.0f, 130, &observer, iterations);
    EXPECT_EQ(iterations, 130);
    EXPECT_EQ(observer.calls, 130);
    EXPECT_EQ(A.products, 1 + 130 + 2);  // the start, one per iteration, and at 64 and 128
}

TEST(MatteSolverTest, BackgroundAndZeroAlphaNeighboursAddNothingToTheRightHandSide) {
    cv::Mat image = noisyImage(12, 12, 6), trimap(12, 12, CV_8UC1, cv::Scalar(0));
    trimap(cv::Rect(4, 4, 4, 4)).setTo(128);
    cv::Mat alpha(12, 12, CV_8UC1, cv::Scalar(255));  // background pixels with alpha 255
    {
        CMatteSolver solver(image, trimap, alpha);
        solver.initNeighborhoodCost();
        for (float b : solver.rightHandSide()) EXPECT_EQ(b, 0.0f);
    }
    // The reverse case: the surrounding pixels are foreground in the trimap but 0 in alpha.
    // Together the two halves show that a neighbour needs both a non-background trimap value and a
    // non-zero alpha to contribute.
    cv::Mat foreground(12, 12, CV_8UC1, cv::Scalar(255));
    foreground(cv::Rect(4, 4, 4, 4)).setTo(128);
    cv::Mat zero(12, 12, CV_8UC1, cv::Scalar(0));
    CMatteSolver solver(image, foreground, zero);
    solver.initNeighborhoodCost();
    for (float b : solver.rightHandSide()) EXPECT_EQ(b, 0.0f);
}

TEST(MatteSolverTest, ColourFormatsReadTheFirstThreeChannels) {
    cv::Mat four = noisyImage(16, 14, 1), three, wide3, wide4, other;
    cv::cvtColor(four, three, cv::COLOR_BGRA2BGR);
    four.convertTo(wide4, CV_16U, 128.0);  // v · 128 / 32768 = v / 256: close to v / 255
    three.convertTo(wide3, CV_16U, 128.0);
    four.convertTo(other, CV_32F);
    cv::Mat trimap(14, 16, CV_8UC1, cv::Scalar(128)), alpha = trimap.clone();
    CMatteSolver a(four, trimap, alpha), b(three, trimap, alpha), c(wide3, trimap, alpha), d(wide4, trimap, alpha),
        e(other, trimap, alpha);
    for (auto* s : {&a, &b, &c, &d, &e}) s->initNeighborhoodCost();
    // Exact equality holds because the fourth channel is ignored and the first three are
    // identical.
    EXPECT_EQ(a.weights(), b.weights());
    EXPECT_EQ(c.weights(), d.weights());
    // The 8-bit and 16-bit scales differ slightly: 255 reads as 1 in one and as 32640 / 32768 ≈
    // 0.996 in the other, enough to change the weights.
    EXPECT_NE(a.weights(), c.weights());
    for (float w : e.weights()) ASSERT_EQ(w, 0.0f);  // a format the solver does not read
}

}  // namespace
}  // namespace extension::native::test
