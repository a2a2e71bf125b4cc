/*
 * Runs the matte system through a Python script in a separate process: the inputs go into one
 * binary file in a temporary directory, and the script's output file comes back as raw bytes.
 * referenceMatte builds on referenceSolve and shapes those bytes into a one-channel image of the
 * trimap's size.
 */
#pragma once

// The matte solver's system solved directly by numpy/scipy (matte_reference.py).

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace extension::native::test {

// A failing script is recorded as a test failure but does not stop the function, so callers check
// the result's size before they use it.
inline std::vector<std::uint8_t> referenceSolve(const cv::Mat& image, const cv::Mat& trimap, const cv::Mat& alpha) {
    lumora::test::TempDir dir;
    const auto input = dir / "system.bin", output = dir / "alpha.bin";
    {
        // The inner block closes the stream, so the whole file is on disk before the script reads
        // it.
        std::ofstream out(input, std::ios::binary);
        const std::uint32_t size[2] = {std::uint32_t(image.cols), std::uint32_t(image.rows)};
        out.write(reinterpret_cast<const char*>(size), sizeof size);
        // Written row by row, so padding between a Mat's rows stays out: 18 × 20 BGRA gives 8 +
        // 1440 + 360 + 360 = 2168 bytes.
        for (const cv::Mat* m : {&image, &trimap, &alpha})
            for (int y = 0; y < m->rows; ++y)
                out.write(reinterpret_cast<const char*>(m->ptr(y)), std::streamsize(m->cols * m->elemSize()));
    }
    const std::string script = (lumora::test::sourceDir() / "tests/extension/native/matte_reference.py").string();
    const std::string command = "/usr/bin/python3 " + script + " " + input.string() + " " + output.string();
    EXPECT_EQ(std::system(command.c_str()), 0);
    const std::string bytes = ::lumora::test::readWholeFile(output);
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

inline cv::Mat referenceMatte(const cv::Mat& image, const cv::Mat& trimap, const cv::Mat& alpha) {
    const std::vector<std::uint8_t> bytes = referenceSolve(image, trimap, alpha);
    if (bytes.size() != trimap.total()) return {};
    // The Mat only wraps the vector's memory, which dies on return; clone gives the result its own
    // pixels.
    return cv::Mat(trimap.rows, trimap.cols, CV_8UC1, const_cast<std::uint8_t*>(bytes.data())).clone();
}

}  // namespace extension::native::test
