#pragma once

#include <opencv2/core.hpp>

#include <atomic>
#include <cstdint>

#include "codec/PixelView.h"
#include "codec/Thread.h"
#include "extension/native/JobControl.h"

namespace extension::native {

// Answers of the "am" and "ss" natives (the script side's kECAM… / kECSS… constants).
namespace imageJobCodes {
inline constexpr int kSuccess = 0;
inline constexpr int kError = -1000;
inline constexpr int kOutOfMemory = -1002;
inline constexpr int kWrongParam = -1005;
inline constexpr int kGlue = -3000;
inline constexpr int kDone = 1000;
inline constexpr int kRunning = 1001;
}  // namespace imageJobCodes

// A long image job of one extension context on its own thread. launch() starts work() on a
// new thread; stop() asks it to end at its next check and joins it; the destructor stops.
// Whatever work() throws ends the job with a negative status instead of leaving the thread.
class ImageJob : public codec::Thread {
public:
    ~ImageJob() override;

    // False, with the status kError, when no thread could start. Stops a running work first.
    bool launch();
    void stop();
    // kRunning from launch until the work ends, then kDone or a negative code; kRunning
    // before the first launch too. Acquire: a kDone publishes the work's results.
    int status() const { return status_.load(std::memory_order_acquire); }
    JobControl& control() { return control_; }

protected:
    virtual void work() = 0;

private:
    void run() final;

    JobControl control_;
    std::atomic<int> status_{imageJobCodes::kRunning};
};

// The top-left width × height pixels of a bitmap as an 8-bit 4-channel image (B, G, R, A),
// copied row by row at the bitmap's stride.
cv::Mat copyBgra(const codec::PixelView& view, std::uint32_t width, std::uint32_t height);
// Writes every value v of an 8-bit grey image as the word with A = R = G = B = v into the
// top-left of the bitmap: premultiplied white at that opacity.
void writeGreyAsWhite(const cv::Mat& grey, const codec::PixelView& view);

}  // namespace extension::native
