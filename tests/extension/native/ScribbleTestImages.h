#pragma once

// A two-region picture for the scribble tests: a warm region on the left and a cool one on
// the right, split along a wavy line, both with a gradient and noise; and stroke records.

#include <opencv2/core.hpp>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "extension/native/ScribbleSegmentEngine.h"

namespace extension::native::test {

struct TwoRegions {
    cv::Mat image;  // BGRA
    cv::Mat truth;  // 255 in the left region
};

inline TwoRegions twoRegions(int w, int h, unsigned seed = 7) {
    TwoRegions r{cv::Mat(h, w, CV_8UC4), cv::Mat(h, w, CV_8UC1)};
    std::mt19937 random(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool left = x < w * 0.45 + 8 * std::sin(y / 9.0);
            const int noise = int(random() % 17) - 8;
            auto* px = r.image.ptr<std::uint8_t>(y) + 4 * x;
            const int shade = 30 * y / h;
            const int b = left ? 40 + shade : 200 - shade, g = left ? 90 + shade : 150,
                      rr = left ? 210 - shade : 50 + shade;
            px[0] = std::uint8_t(std::clamp(b + noise, 0, 255));
            px[1] = std::uint8_t(std::clamp(g + noise, 0, 255));
            px[2] = std::uint8_t(std::clamp(rr + noise, 0, 255));
            px[3] = 255;
            r.truth.at<std::uint8_t>(y, x) = left ? 255 : 0;
        }
    return r;
}

inline ScribbleStroke stroke(bool foreground, std::vector<cv::Point> points, int width = 3, bool firstNew = false) {
    ScribbleStroke s;
    s.foreground = foreground;
    s.firstNew = firstNew;
    s.width = width;
    s.points = std::move(points);
    return s;
}

// The record the scribble tool writes for these strokes.
inline std::vector<std::uint8_t> strokeRecord(const std::vector<ScribbleStroke>& strokes) {
    std::vector<std::uint8_t> out;
    auto word = [&out](std::int32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(std::uint32_t(v) >> (8 * i)));
    };
    word(std::int32_t(strokes.size()));
    for (const auto& s : strokes) {
        word(s.foreground ? 255 : 0);
        word(s.firstNew ? 255 : 0);
        word(s.width);
        word(std::int32_t(s.points.size()));
        for (const auto& p : s.points) {
            word(p.x);
            word(p.y);
        }
        if (s.points.size() < 2)
            for (std::size_t i = s.points.size(); i < 1; ++i) {
                word(0);
                word(0);
            }
    }
    return out;
}

inline double agreement(const cv::Mat& a, const cv::Mat& b) {
    return 1.0 - double(cv::countNonZero(a != b)) / double(a.total());
}

}  // namespace extension::native::test
