/*
 * Tests scribble segmentation from its parts up to the whole: the colour mixture model, the
 * clustering, the two distance computations, the probability formula, the engine and the reader of
 * stroke records. Where a routine has a simple counterpart, the expected values are worked out by
 * that slower way and compared. The engine is used in a fixed order: create, segmentAll to build a
 * probability map, segmentUpdate to refine it near the newest stroke, destroy. Random input comes
 * from fixed seeds, so a failure can be repeated.
 */
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <fstream>
#include <queue>
#include <random>

#include "ScribbleTestImages.h"
#include "extension/native/ColorMixtureModel.h"
#include "extension/native/ScribbleSegmentEngine.h"
#include "support/TempDir.h"

namespace extension::native::test {
namespace {

// Hands the samples, their start labels and the queries to a Python script and reads back one
// density per query. If the script fails, fewer numbers come back, which the caller notices by the
// size.
std::vector<double> referenceDensities(int K, int n, const std::vector<std::uint8_t>& samples,
                                       const std::vector<int>& labels, const std::vector<std::uint8_t>& queries) {
    lumora::test::TempDir dir;
    const auto input = dir / "mixture.bin";
    {
        // The inner block closes the stream, so the file is complete on disk before the script
        // opens it.
        std::ofstream out(input, std::ios::binary);
        auto word = [&out](std::int32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
        word(K);
        word(n);
        // Counts are derived from the flat arrays: 1600 bytes at 4 channels are 400 samples.
        word(std::int32_t(samples.size() / n));
        word(std::int32_t(queries.size() / n));
        for (auto s : samples) word(s);
        for (auto l : labels) word(l);
        for (auto q : queries) word(q);
    }
    const std::string script = (lumora::test::sourceDir() / "tests/extension/native/mixture_reference.py").string();
    FILE* p = popen(("/usr/bin/python3 " + script + " " + input.string()).c_str(), "r");
    std::vector<double> out;
    double v = 0;
    while (p && std::fscanf(p, "%lf", &v) == 1) out.push_back(v);
    if (p) {
        // pclose gives the script's exit status, so a script that printed numbers and then failed
        // is noticed too.
        EXPECT_EQ(pclose(p), 0);
    }
    return out;
}

TEST(ColorMixtureModelTest, DensitiesMatchAReferenceEmFromTheSameLabels) {
    struct Case {
        const char* name;
        int count;
        bool constantAlpha;
    };
    // A constant alpha gives a channel without any spread, and three samples are fewer than the
    // five components asked for.
    for (const Case c : {Case{"clusters", 400, true}, Case{"spread", 300, false}, Case{"three samples", 3, true}}) {
        SCOPED_TRACE(c.name);
        std::mt19937 random(11);
        std::vector<std::uint8_t> samples;
        const int centres[3][3] = {{40, 90, 200}, {200, 60, 30}, {120, 120, 120}};
        for (int s = 0; s < c.count; ++s) {
            // Samples take turns among the three centres and stray at most 15 levels from them in
            // each colour channel.
            const int* centre = centres[s % 3];
            for (int d = 0; d < 3; ++d)
                samples.push_back(std::uint8_t(std::clamp(centre[d] + int(random() % 31) - 15, 0, 255)));
            samples.push_back(c.constantAlpha ? 255 : std::uint8_t(random() % 256));
        }
        ColorMixtureModel model;
        model.fit(samples.data(), 5, 4, c.count);
        std::vector<std::uint8_t> queries;
        // The first 20 queries are samples themselves, the other 20 are moved by 3 in each
        // channel. An alpha of 255 wraps to 2 in its byte, which puts those queries far away from
        // the model.
        for (int q = 0; q < 40; ++q)
            for (int d = 0; d < 4; ++d)
                queries.push_back(samples[std::size_t(q % c.count) * 4 + d] + (q >= 20 ? 3 : 0));
        // EM ends up where its start leads it, so the reference gets the model's own start labels.
        // With different ones the two could settle on different mixtures.
        const std::vector<double> expected = referenceDensities(5, 4, samples, model.startLabels(), queries);
        ASSERT_EQ(expected.size(), 40u);
        // The tolerance is 0.2 percent of the expected value. The tiny constant matters where that
        // value is 0 or nearly so.
        for (int q = 0; q < 40; ++q)
            EXPECT_NEAR(model.density(&queries[std::size_t(q) * 4]), expected[q], 2e-3 * expected[q] + 1e-30) << q;
        float total = 0;
        int used = 0;
        for (float w : model.weights()) {
            total += w;
            used += w > 0;
        }
        EXPECT_NEAR(total, 1.0f, 1e-5f);
        // A component needs at least one sample to have any weight, so three samples can fill
        // three of the five at most.
        EXPECT_LE(used, c.count);
    }
}

TEST(ColorMixtureModelTest, EdgesOfTheModel) {
    std::vector<std::uint8_t> samples;
    // Only the first channel varies, from 10 to 16. The other three are constant.
    for (int s = 0; s < 50; ++s) samples.insert(samples.end(), {std::uint8_t(10 + s % 7), 20, 30, 255});
    ColorMixtureModel model;
    EXPECT_EQ(model.density(samples.data()), 0.0f) << "untrained";
    model.fit(samples.data(), 5, 4, 50);
    // The constant channels get a variance of 25: five levels off costs exp(-0.5).
    const std::uint8_t onAlpha[4] = {13, 20, 30, 255}, offAlpha[4] = {13, 20, 30, 250};
    // 250 is five levels from 255: 5² / 25 = 1, and exp(-1 / 2) is the expected ratio.
    EXPECT_NEAR(model.density(offAlpha) / model.density(onAlpha), std::exp(-0.5f), 1e-5f);
    const std::uint8_t far[4] = {255, 255, 255, 0};
    // The second channel alone is 235 levels off: 235² / 25 = 2209, and exp(-1104.5) is too small
    // for a float, so the density is exactly 0.
    EXPECT_EQ(model.density(far), 0.0f);
    // A second fit replaces the first.
    std::vector<std::uint8_t> other;
    for (int s = 0; s < 50; ++s) other.insert(other.end(), {200, std::uint8_t(100 + s % 9), 50, 255});
    model.fit(other.data(), 5, 4, 50);
    // Red is now constant at 200, 187 levels from the query's 13, so a colour that fitted the
    // first model gets nothing from the second.
    EXPECT_EQ(model.density(onAlpha), 0.0f);
    EXPECT_GT(model.density(&other[0]), 0.0f);
    // A model without dimensions answers its component count.
    ColorMixtureModel flat;
    flat.fit(samples.data(), 3, 0, 50);
    EXPECT_EQ(flat.density(samples.data()), 3.0f);
}

TEST(FarthestPointClusteringTest, SmallTables) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> samples;
        int clusters;
        std::vector<int> labels;
    };
    // First case: seen from 10, the sample 50 is 40 away and becomes centre 1. Then 0, at a
    // distance of 10, becomes centre 2 and draws 1 and 2 to it, being nearer to them than 10 is.
    // In the last case sample 100 passes from centre 0 to 2 and then to 3, so clusters 0 and 2 are
    // the empty ones.
    const Case cases[] = {
        // Centre 10 (the middle sample); 50 is farthest; then 0, the farthest of the widest.
        {"three groups", {0, 1, 2, 10, 11, 12, 50}, 3, {2, 2, 2, 0, 0, 0, 1}},
        // Equal samples: no cluster has a radius, later centres take the same sample.
        {"all equal", {5, 5, 5, 5}, 3, {2, 0, 0, 0}},
        {"one cluster", {9, 3, 7}, 1, {0, 0, 0}},
        // The middle sample 100 is centre 0, 0 becomes centre 1; with no radius left, centre
        // 0's own sample is taken again and again: two clusters end without members.
        {"more clusters than samples", {0, 100}, 4, {1, 3}},
    };
    for (const Case& c : cases) {
        FarthestPointClustering clustering;
        // One channel per sample. The calls go init, cluster, release, and the labels are in the
        // caller's vector, so they can be read after the release.
        clustering.init(1, int(c.samples.size()), c.samples.data(), c.clusters);
        std::vector<int> labels;
        clustering.cluster(labels);
        clustering.release();
        EXPECT_EQ(labels, c.labels) << c.name;
    }
}

TEST(ScribbleSegmentTest, SquaredDistanceTransformIsExact) {
    std::mt19937 random(4);
    // One larger field, a single column, a single row and a small square, so that each direction
    // is also tried with nothing to do in the other.
    for (const cv::Size size : {cv::Size(23, 17), cv::Size(1, 9), cv::Size(12, 1), cv::Size(8, 8)}) {
        cv::Mat values(size, CV_32FC1);
        std::vector<cv::Point> seeds;
        // Also the cap of the result, because a pixel may always keep its own start value. In the
        // 23 × 17 field that is 391, though opposite corners are 22² + 16² = 740 apart.
        const float far = float(size.area());
        for (int y = 0; y < size.height; ++y)
            for (int x = 0; x < size.width; ++x) {
                // Large fields get a seed in about one pixel of 23, small ones a single seed in
                // the corner.
                const bool seed = size.area() > 64 ? random() % 23 == 0 : x == 0 && y == 0;
                values.at<float>(y, x) = seed ? 0.0f : far;
                if (seed) seeds.emplace_back(x, y);
            }
        cv::Mat expected(size, CV_32FC1, cv::Scalar(far));
        for (int y = 0; y < size.height; ++y)
            for (int x = 0; x < size.width; ++x)
                for (const auto& s : seeds)
                    expected.at<float>(y, x) =
                        std::min(expected.at<float>(y, x), float((x - s.x) * (x - s.x) + (y - s.y) * (y - s.y)));
        squaredDistanceTransform(values);
        // All values are small whole numbers, which a float holds exactly, so the comparison needs
        // no tolerance.
        EXPECT_EQ(cv::countNonZero(values != expected), 0) << size;
    }
}

TEST(ScribbleSegmentTest, GeodesicDistancesMatchAPlainShortestPathSearch) {
    const int w = 31, h = 19;
    std::mt19937 random(8);
    // 128 means unmarked, 255 foreground and 0 background.
    cv::Mat mask(h, w, CV_8UC1, cv::Scalar(128));
    std::vector<std::uint8_t> map(std::size_t(w) * h);
    for (auto& v : map) v = std::uint8_t(random() % 256);
    cv::line(mask, {2, 2}, {9, 14}, cv::Scalar(255), 2);
    cv::line(mask, {25, 0}, {25, 18}, cv::Scalar(0), 1);  // a wall with a gap
    // Opens the wall at row 9: at() takes the row first, while the points above give x first.
    mask.at<std::uint8_t>(9, 25) = 128;
    for (const std::uint8_t seed : {std::uint8_t(255), std::uint8_t(0)}) {
        std::vector<std::int32_t> got;
        geodesicDistance(mask, map, seed, got);
        // Pixels that no path reaches keep this value, and the function under test must leave the
        // same one there.
        std::vector<std::int32_t> expected(map.size(), kUnreached);
        using Item = std::pair<std::int32_t, int>;
        // Dijkstra's search with the smallest distance on top. A pixel is queued again when a
        // shorter way is found, not changed in place.
        std::priority_queue<Item, std::vector<Item>, std::greater<>> queue;
        for (int p = 0; p < w * h; ++p)
            if (mask.data[p] == seed) queue.push({expected[p] = 0, p});
        while (!queue.empty()) {
            const auto [d, p] = queue.top();
            queue.pop();
            // An outdated entry: a shorter way to this pixel was queued after it.
            if (d > expected[p]) continue;
            const int x = p % w, y = p / w;
            for (const auto& [dx, dy] : {std::pair{-1, 0}, {1, 0}, {0, -1}, {0, 1}}) {
                const int qx = x + dx, qy = y + dy;
                if (qx < 0 || qx >= w || qy < 0 || qy >= h) continue;
                const int q = qy * w + qx;
                // Marks of the other kind are walls: 0 when the search starts from 255, and 255
                // when it starts from 0.
                if (mask.data[q] == 255 - seed) continue;
                // A step costs the difference between the two map values, so going from 100 to 130
                // costs 30 and moving across an even area costs nothing.
                const std::int32_t c = d + std::abs(int(map[p]) - int(map[q]));
                if (c < expected[q]) queue.push({expected[q] = c, q});
            }
        }
        EXPECT_EQ(got, expected) << int(seed);
    }
}

TEST(ScribbleSegmentTest, ProbabilityFormulaAtItsEdges) {
    // Without any evidence the answer is the neutral middle. With evidence on one side only,
    // however faint, it goes to that end of the scale.
    EXPECT_EQ(ScribbleSegmentEngine::probability(0, 0), 128);
    EXPECT_EQ(ScribbleSegmentEngine::probability(0, 1e-20f), 0);
    EXPECT_GE(ScribbleSegmentEngine::probability(1e-20f, 0), 254);
    // Equal densities take the squared branch; a little more foreground the root branch.
    EXPECT_EQ(ScribbleSegmentEngine::probability(1e-9f, 1e-9f), 63);
    // The result jumps where the densities cross. A share of one half gives 0.5² · 255 = 63.75,
    // cut to 63, on one side, and about √0.5 · 255 = 180 on the other.
    EXPECT_GE(ScribbleSegmentEngine::probability(1.01e-9f, 1e-9f), 179);
    EXPECT_LE(ScribbleSegmentEngine::probability(1e-9f, 1.01e-9f), 64);
}

TEST(ScribbleSegmentTest, StrokeFalloffReachesTheRadius) {
    cv::Mat strokeMask(9, 12, CV_8UC1, cv::Scalar(128));
    strokeMask.at<std::uint8_t>(4, 5) = 0;
    const auto none = ScribbleSegmentEngine::strokeFalloff(strokeMask, 0);
    // The reach is a squared distance: 4 means a radius of two pixels. One pixel from the stroke
    // the value is √(1 / 4) · 255 = 127.5, cut to 127.
    const auto some = ScribbleSegmentEngine::strokeFalloff(strokeMask, 4);
    for (int p = 0; p < 9 * 12; ++p) {
        const int dx = p % 12 - 5, dy = p / 12 - 4;
        EXPECT_EQ(none[p] != 255, dx == 0 && dy == 0) << p;     // a reach of 0: only the stroke
        EXPECT_EQ(some[p] != 255, dx * dx + dy * dy < 4) << p;  // at the radius √1 · 255 is 255: far
    }
    EXPECT_EQ(some[4 * 12 + 5], 0);
    EXPECT_EQ(some[4 * 12 + 6], 127);
}

// Gives each test an engine of its own, created and without a map, and destroys it afterwards.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override { engine.create(); }
    void TearDown() override { engine.destroy(); }

    TwoRegions regions = twoRegions(120, 90);
    ScribbleSegmentEngine engine;
};

TEST_F(EngineTest, StrokesSelectTheirRegion) {
    const std::vector<std::vector<ScribbleStroke>> cases = {
        {stroke(true, {{15, 20}, {30, 60}}), stroke(false, {{100, 15}, {95, 75}})},
        {stroke(true, {{10, 10}, {20, 30}}), stroke(true, {{25, 70}, {15, 85}}), stroke(false, {{90, 10}, {110, 40}}),
         stroke(false, {{80, 80}, {110, 70}}, 5)},
    };
    for (const auto& strokes : cases) {
        // 77 is neither 0 nor 255, so a pixel the run failed to write would count against it.
        cv::Mat output(regions.image.size(), CV_8UC1, cv::Scalar(77));
        engine.segmentAll(regions.image, output, strokes);
        EXPECT_GE(agreement(output, regions.truth), 0.98);
        // The engine's count has to match what it delivered, as the reach of the next incremental
        // stroke is derived from it.
        EXPECT_EQ(engine.foregroundCount(), cv::countNonZero(output));
    }
}

TEST_F(EngineTest, AnIncrementalStrokeCorrectsACornerAndNothingBeyondItsReach) {
    std::vector<ScribbleStroke> strokes = {stroke(true, {{15, 20}, {30, 60}}), stroke(false, {{100, 15}, {95, 75}})};
    cv::Mat output(regions.image.size(), CV_8UC1, cv::Scalar(0));
    engine.segmentAll(regions.image, output, strokes);
    ASSERT_EQ(output.at<std::uint8_t>(2, 2), 255) << "the corner is selected at first";
    // A copy, because the update below changes the engine's map.
    const std::vector<std::uint8_t> before = engine.probabilityMap();
    const cv::Mat firstOutput = output.clone();
    // Has to be taken before the update, which may change the count. It is a squared distance:
    // 3000 selected pixels would give 100, a radius of ten pixels.
    const float reach = float(engine.foregroundCount()) / 30.0f;
    // Deselect the top-left corner.
    strokes.push_back(stroke(false, {{0, 6}, {6, 0}}, 3, true));
    engine.segmentUpdate(regions.image, output, strokes);
    // Created without a start value: drawStroke sets the whole mask, not just the pixels of the
    // stroke.
    cv::Mat strokeMask(regions.image.size(), CV_8UC1);
    ScribbleSegmentEngine::drawStroke(strokeMask, strokes.back());
    const std::vector<std::uint8_t> falloff = ScribbleSegmentEngine::strokeFalloff(strokeMask, reach);
    int near = 0;
    for (std::size_t p = 0; p < before.size(); ++p) {
        // 255 marks what lies beyond the reach, where the map must stay exactly as it was. Within
        // the reach a background stroke may lower a value or leave it, but not raise it.
        if (falloff[p] == 255) {
            ASSERT_EQ(engine.probabilityMap()[p], before[p]) << "beyond the reach " << p;
        } else {
            ++near;
            ASSERT_LE(engine.probabilityMap()[p], before[p]) << "a background stroke only lowers " << p;
        }
    }
    // Makes sure that the loop really saw pixels within the reach, since with none the second
    // check would have proved nothing.
    EXPECT_GT(near, 20);
    EXPECT_EQ(cv::countNonZero(output(cv::Rect(0, 0, 6, 6))), 0);
    // Far from the corner nothing changes.
    EXPECT_EQ(cv::countNonZero(output(cv::Rect(40, 30, 80, 60)) != firstOutput(cv::Rect(40, 30, 80, 60))), 0);
}

TEST_F(EngineTest, RunsThatWriteNothingOrEverything) {
    cv::Mat output(regions.image.size(), CV_8UC1, cv::Scalar(77));
    const cv::Mat untouched = output.clone();
    struct Case {
        const char* name;
        std::vector<ScribbleStroke> strokes;
    };
    // Full runs without training samples of both kinds write nothing.
    const Case unwritten[] = {
        {"no strokes", {}},
        {"foreground only", {stroke(true, {{15, 20}, {30, 60}})}},
        {"background only", {stroke(false, {{100, 15}, {95, 75}})}},
        {"all strokes new", {stroke(true, {{15, 20}, {30, 60}}, 3, true), stroke(false, {{100, 15}, {95, 75}})}},
        {"single points", {stroke(true, {{15, 20}}), stroke(false, {{100, 15}})}},
    };
    for (const Case& c : unwritten) {
        engine.segmentAll(regions.image, output, c.strokes);
        EXPECT_EQ(cv::countNonZero(output != untouched), 0) << c.name;
    }
    // An incremental run before any full run has no map to refine.
    ScribbleSegmentEngine fresh;
    // A separate engine, so that there is certainly no map from an earlier run.
    fresh.create();
    fresh.segmentUpdate(regions.image, output, {stroke(true, {{15, 20}, {30, 60}}, 3, true)});
    EXPECT_EQ(cv::countNonZero(output != untouched), 0);
    fresh.destroy();

    // Both kinds of stroke are present here, so this run builds the map that the updates below
    // need.
    engine.segmentAll(regions.image, output,
                      {stroke(true, {{15, 20}, {30, 60}}), stroke(false, {{100, 15}, {95, 75}})});
    // Nothing marked at all: both distances unreached, every pixel selected.
    engine.segmentUpdate(regions.image, output, {stroke(true, {{5, 5}}, 3, true)});
    // The stroke consists of a single point, which draws nothing, so it marks no pixel in spite of
    // its flag.
    EXPECT_EQ(cv::countNonZero(output), int(output.total()));
    // Foreground strokes only: the background distance is never reached.
    output.setTo(0);
    // The output was just cleared, so a full count can only come from this run and not from the
    // one before.
    engine.segmentUpdate(regions.image, output,
                         {stroke(true, {{15, 20}, {30, 60}}), stroke(true, {{20, 20}, {21, 40}}, 3, true)});
    EXPECT_EQ(cv::countNonZero(output), int(output.total()));
    // A map of another size is not refined.
    cv::Mat smaller(40, 40, CV_8UC4, cv::Scalar(1, 2, 3, 255)), smallOut(40, 40, CV_8UC1, cv::Scalar(77));
    // The map belongs to a picture of 120 × 90, so a 40 × 40 picture finds nothing to refine and
    // its output keeps the 77.
    engine.segmentUpdate(smaller, smallOut, {stroke(true, {{5, 5}, {9, 9}}, 3, true)});
    EXPECT_EQ(cv::countNonZero(smallOut != 77), 0);
}

// The counterpart of the background stroke above. The whole map is checked, so pixels beyond the
// reach are held to it as well.
TEST_F(EngineTest, AForegroundStrokeNeverLowersTheMap) {
    std::vector<ScribbleStroke> strokes = {stroke(true, {{15, 20}, {30, 60}}), stroke(false, {{100, 15}, {95, 75}})};
    cv::Mat output(regions.image.size(), CV_8UC1);
    engine.segmentAll(regions.image, output, strokes);
    const std::vector<std::uint8_t> before = engine.probabilityMap();
    strokes.push_back(stroke(true, {{70, 40}, {80, 50}}, 4, true));
    engine.segmentUpdate(regions.image, output, strokes);
    for (std::size_t p = 0; p < before.size(); ++p) ASSERT_GE(engine.probabilityMap()[p], before[p]) << p;
}

// A record of many long strokes takes seconds to draw at full size: its stop is looked at
// while it is drawn, not only after.
TEST(ScribbleRecordTest, LongStrokesAreDrawnWithStopChecks) {
    std::vector<cv::Point> zigzag;
    // Runs between the left and right edges at each step, 3999 segments in all, with rows that
    // spread over the height.
    for (int i = 0; i < 4000; ++i) zigzag.push_back({i % 2 ? 119 : 0, (i * 7) % 90});
    JobControl control;
    cv::Mat mask(90, 120, CV_8UC1);
    // The short stroke shows that looking for a stop depends on the amount of drawing and is not
    // done for each stroke.
    ScribbleSegmentEngine::drawStroke(mask, stroke(false, {{15, 20}, {30, 60}}, 25), &control);
    EXPECT_EQ(control.checks(), 0u) << "a short stroke is drawn in one go";
    ScribbleSegmentEngine::drawStroke(mask, stroke(false, zigzag, 25), &control);
    EXPECT_GE(control.checks(), 10u);
    // A stop asked for while the stroke is drawn ends the drawing there.
    control.requestStop();
    // The request stays set in the control, so the next check made while drawing throws.
    EXPECT_THROW(ScribbleSegmentEngine::drawStroke(mask, stroke(false, zigzag, 25), &control), JobStopped);
}

TEST(ScribbleRecordTest, FarPointsDrawWhatTheirLineDrawsInside) {
    // About minus one billion: differences and squares of such coordinates do not fit in 32 bits.
    const int far = -(1 << 30);
    struct Case {
        cv::Point farStart, nearStart, end;
    };
    // Both starts lie on the same line through the end point, and -60 is already well outside the
    // picture, so the visible parts must be equal. The third line ends at x = -10 and, at width 5,
    // touches nothing inside.
    for (const Case c : {Case{{far, 10}, {-60, 10}, {20, 10}}, Case{{far, far}, {-60, -60}, {20, 20}},
                         Case{{far, 5}, {-60, 5}, {-10, 5}}}) {
        cv::Mat a(30, 40, CV_8UC1), b(30, 40, CV_8UC1);
        ScribbleSegmentEngine::drawStroke(a, stroke(true, {c.farStart, c.end}, 5));
        ScribbleSegmentEngine::drawStroke(b, stroke(true, {c.nearStart, c.end}, 5));
        EXPECT_EQ(cv::countNonZero(a != b), 0) << c.end;
    }
}

TEST(ScribbleRecordTest, ReadsStrokesAndRefusesShortRecords) {
    // Widths of 0, 9000 and -4 try both ends of the allowed range, which is 1 to 100 here because
    // 100 is passed to the reader.
    const std::vector<ScribbleStroke> strokes = {stroke(true, {{1, 2}, {3, 4}, {5, 6}}, 0),
                                                 stroke(false, {{7, 8}}, 9000, true), stroke(false, {}, -4)};
    const std::vector<std::uint8_t> record = strokeRecord(strokes);
    std::vector<ScribbleStroke> read;
    ASSERT_TRUE(readScribbleRecord(record, 100, read));
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[0].points, strokes[0].points);
    EXPECT_TRUE(read[0].foreground);
    EXPECT_EQ(read[0].width, 1) << "clamped up";
    EXPECT_EQ(read[1].width, 100) << "clamped to the longer side";
    EXPECT_TRUE(read[1].firstNew);
    EXPECT_TRUE(read[1].points.empty()) << "a single point draws nothing";
    EXPECT_EQ(read[2].width, 1);
    // Stops before the full length, as only the complete record is valid. An empty record is
    // refused too.
    for (std::size_t cut = 0; cut < record.size(); ++cut)
        EXPECT_FALSE(readScribbleRecord({record.data(), cut}, 100, read)) << cut;
    std::vector<std::uint8_t> negative = record;
    // Byte 3 is the top byte of the first little-endian word, so 0x80 sets its sign and makes the
    // number negative.
    negative[3] = 0x80;
    EXPECT_FALSE(readScribbleRecord(negative, 100, read));
    std::vector<std::uint8_t> huge = record;
    // The same word as the largest positive value, 2147483647, far more than the bytes that follow
    // can hold.
    huge[0] = 0xFF, huge[1] = 0xFF, huge[2] = 0xFF, huge[3] = 0x7F;
    EXPECT_FALSE(readScribbleRecord(huge, 100, read));
}

}  // namespace
}  // namespace extension::native::test
