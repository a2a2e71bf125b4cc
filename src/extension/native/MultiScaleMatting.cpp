/*
 * Solves a matte from coarse to fine: the smallest level whole, then each larger one in patches
 * that start from the enlarged result of the level before. Alpha and distance maps pass from level
 * to level; distance sets the patch order and the patch size. The trimap passed to refineLevel is
 * also its work list, as solved areas are overwritten with a marker value. The solver reports its
 * iterations back through setIterationProgress, which feeds the atomics that getProgress reads
 * from the polling thread and gives a stop its chance to end the solve.
 */
#include "extension/native/MultiScaleMatting.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace extension::native {

namespace {

constexpr int kIterationLimit = 100;

}  // namespace

// The cv::Mat members share the caller's pixels, so those must stay unchanged until run() ends.
// alpha_ is a real copy and holds the trimap until the last level is done, also when a stop cuts
// the run short.
MultiScaleMatting::MultiScaleMatting(const cv::Mat& image, const cv::Mat& trimap, JobControl* control)
    : image_(image), trimap_(trimap), control_(control) {
    trimap_.copyTo(alpha_);
}

void MultiScaleMatting::check() {
    if (control_) control_->check();
}

void MultiScaleMatting::setIterationProgress(int iteration, int limit) {
    iteration_.store(float(iteration));
    iterationLimit_.store(float(limit));
    check();
}

// Level 1 of 3 at iteration 50 of 100 gives 1/3 + 0.5/3 = 0.5, so 50.
int MultiScaleMatting::getProgress() {
    float p = 0;
    const float count = levelCount_.load();
    if (count > 0) {
        p = level_.load() / count;
        const float limit = iterationLimit_.load();
        if (limit > 0) p += (iteration_.load() / limit) / count;
    }
    // The iteration count starts again with each patch, so the raw fraction falls back within a
    // level; the highest answer so far is held.
    if (p < progress_) p = progress_;
    // Written as a negation so that NaN ends as 1 too.
    if (!(p < 1)) p = 1;
    progress_ = p;
    return int(p * 100);
}

// For 1000 × 500 the count is 3 and the sizes are 256 × 128, 512 × 256 and 1000 × 500. The last
// entry is the exact image size, so an image of at most 256 a side has one level at its own size.
std::vector<cv::Size> MultiScaleMatting::levelSizes(int width, int height) {
    int count = 1;
    for (int s = 256; s < std::max(width, height); s *= 2) ++count;
    // A very long and thin image keeps at least one row or column on the coarsest level.
    cv::Size size = width > height ? cv::Size(256, std::max(1, int(256LL * height / width)))
                                   : cv::Size(std::max(1, int(256LL * width / height)), 256);
    std::vector<cv::Size> sizes;
    for (int i = 0; i < count; ++i) {
        sizes.push_back(i == count - 1 ? cv::Size(width, height) : size);
        size = cv::Size(std::min(2 * size.width, width), std::min(2 * size.height, height));
    }
    return sizes;
}

void MultiScaleMatting::run() {
    level_ = 0;
    levelCount_ = 0;
    iteration_ = 0;
    iterationLimit_ = 0;
    const std::vector<cv::Size> sizes = levelSizes(image_.cols, image_.rows);
    const int count = int(sizes.size());
    cv::Mat previousAlpha, previousDistance;
    // Tested on the full-size trimap, because scaling blends its hard edges into in-between values
    // that would look like a band.
    const bool band = cv::countNonZero((trimap_ != 0) & (trimap_ != 255)) > 0;
    for (int i = 0; i < count; ++i) {
        check();
        level_ = float(i);
        levelCount_ = float(count);
        iteration_ = 0;
        iterationLimit_ = 0;
        const cv::Size size = sizes[i];
        cv::Mat levelImage, levelTrimap, levelAlpha, levelDistance;
        if (size == image_.size())
            levelImage = image_;
        else
            cv::resize(image_, levelImage, size, 0, 0, cv::INTER_LINEAR);
        if (i == 0) {
            if (size == trimap_.size())
                trimap_.copyTo(levelTrimap);
            else
                cv::resize(trimap_, levelTrimap, size, 0, 0, cv::INTER_LINEAR);
            levelTrimap.copyTo(levelAlpha);
            levelTrimap.setTo(128, (levelTrimap != 0) & (levelTrimap != 255));
            cv::Mat toBackground, toForeground;
            // Gives each pixel its distance to the nearest background pixel, the next call that to
            // the nearest foreground one. The larger of the two is kept, and known pixels get 0.
            // This level is solved whole, so only the finer levels use the map.
            cv::distanceTransform(levelTrimap > 0, toBackground, cv::DIST_L2, 3);
            cv::distanceTransform(levelTrimap < 255, toForeground, cv::DIST_L2, 3);
            levelDistance = cv::max(toBackground, toForeground);
            levelDistance.setTo(0, levelTrimap != 128);
            CMatteSolver solver(levelImage, levelTrimap, levelAlpha);
            solver.Run(kIterationLimit, this);
        } else {
            cv::resize(previousAlpha, levelAlpha, size, 0, 0, cv::INTER_LINEAR);
            levelTrimap = levelAlpha.clone();
            levelTrimap.setTo(128, (levelAlpha != 0) & (levelAlpha != 255));
            if (band) {
                // The coarse alpha is only a start: on a textured background it is 0 or
                // 255 inside the band and soft beside it, far from this level's own
                // solution. The band as drawn stays unknown, the pixels known as drawn.
                cv::Mat drawn;
                if (size == trimap_.size())
                    drawn = trimap_;
                else
                    cv::resize(trimap_, drawn, size, 0, 0, cv::INTER_LINEAR);
                const cv::Mat known = (drawn == 0) | (drawn == 255);
                levelTrimap.setTo(128, ~known);
                drawn.copyTo(levelTrimap, known);
                drawn.copyTo(levelAlpha, known);
            }
            cv::resize(previousDistance, levelDistance, size, 0, 0, cv::INTER_LINEAR);
            // Distances count pixels of their own level, so 30 becomes 60 at twice the size. A
            // last step of less than two scales them alike, which leaves the order unchanged.
            levelDistance *= 2;
            refineLevel(levelImage, levelTrimap, levelAlpha, levelDistance);
        }
        if (i == count - 1) levelAlpha.copyTo(alpha_);
        // These share the level's buffers without copying; the level's Mats are declared inside
        // the loop, so the next level starts with new ones.
        previousAlpha = levelAlpha;
        previousDistance = levelDistance;
        if (levelFinished) levelFinished(i, i == count - 1 ? alpha_ : levelAlpha);
    }
    // 100 of 100 makes the fraction 1, whatever the number of levels was.
    level_ = 100;
    levelCount_ = 100;
    iteration_ = 0;
    iterationLimit_ = 0;
}

void MultiScaleMatting::refineLevel(const cv::Mat& levelImage, cv::Mat& levelTrimap, cv::Mat& levelAlpha,
                                    const cv::Mat& levelDistance) {
    const cv::Mat known = (levelTrimap == 0) | (levelTrimap == 255);
    levelTrimap.copyTo(levelAlpha, known);
    const int width = levelTrimap.cols, height = levelTrimap.rows;
    // The seeds in the order the search would find them: smallest distance first, raster
    // order on ties. A seed's distance never changes and a pixel only ever stops being
    // unknown, so the next seed is the first candidate still unknown.
    std::vector<std::int32_t> candidates;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* t = levelTrimap.ptr<std::uint8_t>(y);
        const float* d = levelDistance.ptr<float>(y);
        for (int x = 0; x < width; ++x)
            if ((t[x] == 128 || t[x] == 200) && d[x] < 1e8f) candidates.push_back(y * width + x);
    }
    // Seeds index the map as one flat array, so levelDistance must be continuous and of the
    // trimap's size, as a fresh cv::resize result is.
    const float* distance = levelDistance.ptr<float>(0);
    std::stable_sort(candidates.begin(), candidates.end(),
                     [distance](std::int32_t a, std::int32_t b) { return distance[a] < distance[b]; });
    for (const std::int32_t seed : candidates) {
        const int x = seed % width, y = seed / width;
        const std::uint8_t t = levelTrimap.at<std::uint8_t>(y, x);
        // An earlier patch has already covered this seed.
        if (t != 128 && t != 200) continue;
        check();
        // Half the patch side: distance 40 gives 45, raised to 150; 200 gives 205; 400 is cut to
        // 300.
        const int h = std::clamp(int(std::trunc(distance[seed] + 5)), 150, 300);
        const cv::Rect patch(cv::Point(std::max(x - h, 0), std::max(y - h, 0)),
                             cv::Point(std::min(x + h, width), std::min(y + h, height)));
        // Clones keep the solver's writes out of the level; only the inner part is copied back.
        // The alpha clone carries what earlier patches solved in the overlap.
        cv::Mat patchImage = levelImage(patch).clone(), patchTrimap = levelTrimap(patch).clone(),
                patchAlpha = levelAlpha(patch).clone();
        {
            // Solved to the tolerance like the coarsest level: ten iterations leave a
            // textured band several alpha levels from this level's solution.
            CMatteSolver solver(patchImage, patchTrimap, patchAlpha);
            solver.Run(kIterationLimit, this);
        }
        // Only the middle is kept, since pixels near the patch edge lack surroundings: h = 150
        // keeps 110 each way and drops a margin of 40, unless the image border clips it.
        const int r = int(h * 2.2 / 3);
        const cv::Rect inner(cv::Point(std::max(x - r, 0), std::max(y - r, 0)),
                             cv::Point(std::min(x + r, width), std::min(y + r, height)));
        patchAlpha(inner - patch.tl()).copyTo(levelAlpha(inner));
        // 100 is neither 128 nor 200, so no later seed is taken here. The seed lies inside this
        // rectangle and is thus settled by its own patch.
        levelTrimap(inner).setTo(100);
    }
}

}  // namespace extension::native
