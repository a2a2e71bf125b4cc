#pragma once

// Runtime bitmaps and byte arrays from test images, for the "am" and "ss" tests.

#include <opencv2/core.hpp>

#include <cstring>
#include <memory>
#include <vector>

#include "aeris/core/ByteArray.h"
#include "aeris/display/BitmapData.h"

namespace extension::native::test {

// The image's pixels in the top-left of a bitmap (at least the image's size; the rest
// holds `fill`): BGRA images as they are, grey ones as opaque grey.
inline std::shared_ptr<aeris::BitmapData> bitmapOfMat(const cv::Mat& image, int width = 0, int height = 0,
                                                      std::uint32_t fill = 0) {
    auto b = std::make_shared<aeris::BitmapData>(std::max(width, image.cols), std::max(height, image.rows), true, fill);
    for (int y = 0; y < image.rows; ++y) {
        if (image.channels() == 4)
            std::memcpy(b->row(y), image.ptr(y), std::size_t(image.cols) * 4);
        else
            for (int x = 0; x < image.cols; ++x) b->row(y)[x] = 0xFF000000u | image.at<std::uint8_t>(y, x) * 0x010101u;
    }
    b->markChanged();
    return b;
}

inline std::shared_ptr<aeris::ByteArray> byteArrayOf(const std::vector<std::uint8_t>& content) {
    auto a = std::make_shared<aeris::ByteArray>();
    for (auto v : content) a->writeByte(v);
    a->setPosition(0);
    return a;
}

}  // namespace extension::native::test
