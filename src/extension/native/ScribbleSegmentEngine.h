#pragma once

#include <opencv2/core.hpp>

#include <cstdint>
#include <span>
#include <vector>

#include "extension/native/ColorMixtureModel.h"
#include "extension/native/JobControl.h"

namespace extension::native {

// One stroke of the scribble tool, as read from its record.
struct ScribbleStroke {
    bool foreground = false;  // type 255
    bool firstNew = false;    // update 255: the first stroke of the newest batch
    int width = 1;
    std::vector<cv::Point> points;
};

// Reads a stroke record (little-endian 32-bit words: the count, then per stroke type,
// update, width, point count and the points; fewer than two points still take one point's
// place). False when the record is shorter than it says or a count is negative. Widths are
// clamped to 1 … longerSide (and to what a line can be drawn with).
bool readScribbleRecord(std::span<const std::uint8_t> bytes, int longerSide, std::vector<ScribbleStroke>& out);

// Exact squared Euclidean distance transform of a float image (lower envelope of
// parabolas, rows then columns): d(p) = min over q of |p − q|² + f(q).
void squaredDistanceTransform(cv::Mat& values);

// Geodesic distances over `map` (per-step cost |map(p) − map(q)|) from the pixels whose
// mask is seedValue; pixels whose mask is 255 − seedValue block the way. Unreached pixels
// keep kUnreached.
inline constexpr std::int32_t kUnreached = 536870911;
void geodesicDistance(const cv::Mat& mask, const std::vector<std::uint8_t>& map, std::uint8_t seedValue,
                      std::vector<std::int32_t>& distances, JobControl* control = nullptr);

// Turns foreground and background strokes into a selection: colour models of the strokes'
// edges give every unmarked pixel a foreground probability (kept between runs), and each
// unmarked pixel goes to whichever marked region is geodesically closer over that map. An
// incremental run changes the map only near its newest stroke. Masks: 255 foreground,
// 0 background, 128 unmarked. Checks `control` between passes.
class ScribbleSegmentEngine {
public:
    void create();
    void destroy();

    // image: 8-bit BGRA; output: 8-bit single channel of the same size, written only when
    // the strokes give a selection.
    void segmentAll(const cv::Mat& image, cv::Mat& output, const std::vector<ScribbleStroke>& strokes);
    void segmentUpdate(const cv::Mat& image, cv::Mat& output, const std::vector<ScribbleStroke>& strokes);

    void setControl(JobControl* control) { control_ = control; }
    int foregroundCount() const { return foregroundCount_; }
    const std::vector<std::uint8_t>& probabilityMap() const { return probabilityMap_; }
    ColorMixtureModel& foregroundModel() { return foregroundModel_; }
    ColorMixtureModel& backgroundModel() { return backgroundModel_; }

    // The passes, public for the tests.
    std::size_t drawOldStrokes(cv::Mat& mask, const std::vector<ScribbleStroke>& strokes) const;
    // control: looked at while a long stroke is drawn.
    static std::uint8_t drawStroke(cv::Mat& mask, const ScribbleStroke& stroke, JobControl* control = nullptr);
    bool trainModels(const cv::Mat& image, const cv::Mat& mask);
    void computeProbabilityMap(const cv::Mat& image, const cv::Mat& mask);
    static std::vector<std::uint8_t> strokeFalloff(const cv::Mat& strokeMask, float radiusSquared);
    void updateNearStroke(const cv::Mat& image, const cv::Mat& mask, const cv::Mat& strokeMask,
                          const std::vector<std::uint8_t>& falloff, std::uint8_t strokeValue);
    int geodesicSegment(const cv::Mat& mask, cv::Mat& output);
    // The probability formula of one unmarked pixel from its two densities.
    static std::uint8_t probability(float foreground, float background);

private:
    void check();

    ColorMixtureModel foregroundModel_, backgroundModel_;
    std::vector<std::uint8_t> probabilityMap_;
    cv::Size mapSize_;
    int foregroundCount_ = 0;
    JobControl* control_ = nullptr;
};

}  // namespace extension::native
