// The scribble stroke record on arbitrary bytes: reading must stay inside the record, and
// a record that reads segments a small picture to its end without touching memory outside
// it, however far out or wide its strokes are.
// fuzz-max-len: 65536
// fuzz-link: extension_native
// fuzz-cover: extension/native/ScribbleSegmentEngine.cpp extension/native/ColorMixtureModel.cpp

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "extension/native/ScribbleSegmentEngine.h"

using namespace extension::native;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const cv::Mat image = [] {
        cv::Mat m(12, 16, CV_8UC4);
        for (int y = 0; y < m.rows; ++y)
            for (int x = 0; x < m.cols; ++x) m.at<cv::Vec4b>(y, x) = cv::Vec4b(x < 8 ? 30 : 200, 90, y * 20, 255);
        return m;
    }();
    std::vector<ScribbleStroke> strokes;
    if (!readScribbleRecord(std::span<const std::uint8_t>(data, size), 16, strokes)) return 0;
    for (const auto& s : strokes)
        if (s.width < 1 || s.width > 16) std::abort();
    ScribbleSegmentEngine engine;
    engine.create();
    cv::Mat output(image.size(), CV_8UC1, cv::Scalar(7));
    engine.segmentAll(image, output, strokes);
    engine.segmentUpdate(image, output, strokes);
    for (int y = 0; y < output.rows; ++y)
        for (int x = 0; x < output.cols; ++x) {
            const std::uint8_t v = output.at<std::uint8_t>(y, x);
            if (v != 0 && v != 255 && v != 7) std::abort();
        }
    engine.destroy();
    return 0;
}
