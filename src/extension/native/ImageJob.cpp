/*
 * Runs one image job on its own thread: launch ends any earlier run, work() does the job, and its
 * outcome or exception becomes the status.
 */
#include "extension/native/ImageJob.h"

#include <new>

namespace extension::native {

using namespace imageJobCodes;

ImageJob::~ImageJob() { stop(); }

bool ImageJob::launch() {
    // The old run must be joined first, or resetting control_ would withdraw its stop request.
    stop();
    control_.reset();
    status_.store(kRunning);
    if (start()) return true;
    status_.store(kError);
    return false;
}

void ImageJob::stop() {
    control_.requestStop();
    join();
}

void ImageJob::run() {
    int status = kDone;
    try {
        work();
    } catch (const JobStopped&) {
        status = kError;  // nobody polls a stopped job
    } catch (const std::bad_alloc&) {
        status = kOutOfMemory;
    } catch (const cv::Exception& e) {
        status = e.code == cv::Error::StsNoMem ? kOutOfMemory : kError;
    } catch (...) {
        status = kError;
    }
    // Release order makes work()'s results visible to a thread that reads this status with
    // acquire.
    status_.store(status, std::memory_order_release);
}

cv::Mat copyBgra(const codec::PixelView& view, std::uint32_t width, std::uint32_t height) {
    // The clone owns its pixels, so it outlives the view.
    return cv::Mat(int(height), int(width), CV_8UC4, view.bits, view.stride).clone();
}

void writeGreyAsWhite(const cv::Mat& grey, const codec::PixelView& view) {
    for (int y = 0; y < grey.rows; ++y) {
        const std::uint8_t* in = grey.ptr<std::uint8_t>(y);
        std::uint32_t* out = view.row(std::uint32_t(y));
        // Repeats the grey in all four bytes: 0x80 becomes 0x80808080.
        for (int x = 0; x < grey.cols; ++x) out[x] = std::uint32_t(in[x]) * 0x01010101u;
    }
}

}  // namespace extension::native
