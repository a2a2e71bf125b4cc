#pragma once

// Images for the matting tests: a disc with a soft edge of known profile over a flat, a
// graded or a textured background, and its trimap with an unknown band around the edge.

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace extension::native::test {

struct SoftDisc {
    cv::Mat image;   // 8-bit BGRA
    cv::Mat trimap;  // 0, 128, 255
    cv::Mat alpha;   // the true alpha, 0 … 255 (rounded)
    cv::Mat band;    // 255 where the trimap is unknown
};

enum class Background { flat, gradient, textured };

// Alpha falls linearly from 1 to 0 over `soft` pixels either side of the radius; the
// unknown band reaches `margin` pixels beyond the soft edge on both sides. The textured
// background is the gradient with stripes and fine grain that vary from pixel to pixel.
inline SoftDisc softDisc(int width, int height, Background background, double soft = 3, double margin = 4) {
    SoftDisc d;
    d.image.create(height, width, CV_8UC4);
    d.trimap.create(height, width, CV_8UC1);
    d.alpha.create(height, width, CV_8UC1);
    const double cx = width * 0.5, cy = height * 0.5, radius = std::min(width, height) * 0.32;
    const double fg[3] = {40, 170, 220};  // B, G, R
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double r = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
            const double a = std::clamp((radius + soft - r) / (2 * soft), 0.0, 1.0);
            double bg[3] = {200, 60, 30};
            if (background != Background::flat) {
                bg[0] = 60 + 150.0 * x / width;
                bg[1] = 40 + 120.0 * y / height;
                bg[2] = 180 - 100.0 * x / width;
            }
            if (background == Background::textured) {
                const double stripes = 30 * std::sin(0.9 * x + 0.4 * y);
                const std::uint32_t hash = std::uint32_t(x * 73856093u ^ y * 19349663u) * 2654435761u;
                for (int c = 0; c < 3; ++c)
                    bg[c] = std::clamp(bg[c] + stripes * (c == 1 ? -1 : 1) + double((hash >> (8 * c)) % 41) - 20, 0.0,
                                       255.0);
            }
            auto* px = d.image.ptr<std::uint8_t>(y) + 4 * x;
            for (int c = 0; c < 3; ++c) px[c] = std::uint8_t(std::lround(a * fg[c] + (1 - a) * bg[c]));
            px[3] = 255;
            d.alpha.at<std::uint8_t>(y, x) = std::uint8_t(std::lround(a * 255));
            d.trimap.at<std::uint8_t>(y, x) = r < radius - soft - margin ? 255 : r > radius + soft + margin ? 0 : 128;
        }
    d.band = d.trimap == 128;
    return d;
}

inline SoftDisc softDisc(int width, int height, bool gradient, double soft = 3, double margin = 4) {
    return softDisc(width, height, gradient ? Background::gradient : Background::flat, soft, margin);
}

// Mean absolute difference inside the mask, in alpha levels.
inline double meanError(const cv::Mat& a, const cv::Mat& b, const cv::Mat& mask) {
    cv::Mat diff;
    cv::absdiff(a, b, diff);
    return cv::mean(diff, mask)[0];
}

}  // namespace extension::native::test
