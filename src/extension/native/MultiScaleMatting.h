#pragma once

#include <opencv2/core.hpp>

#include <atomic>

#include "extension/native/JobControl.h"
#include "extension/native/MatteSolver.h"

namespace extension::native {

// Turns a colour image (8-bit, 4 channels) and a trimap (8-bit: 0 background, 255
// foreground, anything else unknown) into an alpha matte of the full size: solved whole on
// a copy whose longer side is 256, then level by level at twice the size, where only the
// still uncertain pixels are solved again in square patches taken nearest the known
// regions first. Where the trimap has an unknown band, every finer level solves that whole
// band again with the trimap's known pixels as they are; a trimap without one has only
// the border that the coarse copy softened solved.
//
// run() works on the job's thread and checks `control` at every level, patch and
// iteration (a stop ends it by JobStopped); getProgress() is for the polling thread.
class MultiScaleMatting : public IterationObserver {
public:
    MultiScaleMatting(const cv::Mat& image, const cv::Mat& trimap, JobControl* control = nullptr);

    void run();
    // Percent 0 … 100; never less than an earlier answer.
    int getProgress();
    const cv::Mat& alpha() const { return alpha_; }

    void setIterationProgress(int iteration, int limit) override;
    void refineLevel(const cv::Mat& levelImage, cv::Mat& levelTrimap, cv::Mat& levelAlpha,
                     const cv::Mat& levelDistance);

    // The level sizes run() works through, coarsest first (width, height).
    static std::vector<cv::Size> levelSizes(int width, int height);

    // Tests: called after each level with that level's alpha.
    std::function<void(int level, const cv::Mat& levelAlpha)> levelFinished;

private:
    void check();

    cv::Mat image_, trimap_, alpha_;
    JobControl* control_;
    float progress_ = 0;  // the poller's own
    std::atomic<float> level_{0}, levelCount_{0}, iteration_{0}, iterationLimit_{0};
};

}  // namespace extension::native
