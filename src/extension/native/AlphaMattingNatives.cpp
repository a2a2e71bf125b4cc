// The "am" context: one alpha-matting job per context, set up by "init" from copies of the
// image and the trimap, run on its own thread by "run", polled by "getProgress" and
// "getResult", ended by "release", a new "init" or the context's end. Every path that ends
// a job stops it at its next check and joins its thread before freeing anything.

#include <opencv2/imgproc.hpp>

#include <memory>
#include <new>

#include "aeris/ext/NativeContext.h"
#include "extension/native/ImageJob.h"
#include "extension/native/LumoraExtension.h"
#include "extension/native/MultiScaleMatting.h"
#include "extension/native/NativeArgs.h"

namespace extension::native {

using aeris::ext::BitmapLock;
using aeris::ext::NativeContext;
using namespace imageJobCodes;
using AmArgs = std::span<const NativeValue>;

namespace {

class ECAMWorker : public ImageJob {
public:
    ECAMWorker(cv::Mat image, cv::Mat trimap) : image_(std::move(image)), trimap_(std::move(trimap)) {}
    ~ECAMWorker() override { stop(); }

    // A fresh matting for every run; the poller reads this one until the next launch.
    bool begin() {
        stop();
        matting_ = std::make_unique<MultiScaleMatting>(image_, trimap_, &control());
        return launch();
    }
    int progress() { return matting_ ? matting_->getProgress() : 0; }
    const cv::Mat& alpha() const { return matting_->alpha(); }
    int width() const { return image_.cols; }
    int height() const { return image_.rows; }

protected:
    void work() override { matting_->run(); }

private:
    cv::Mat image_, trimap_;
    std::unique_ptr<MultiScaleMatting> matting_;
};

// The context's native data: its job, if any, and whether "run" was called for it.
struct ECAlphaMattingData {
    std::unique_ptr<ECAMWorker> job;
    bool started = false;
};

NativeValue amCode(int code) { return NativeValue::fromInt32(code); }

std::shared_ptr<ECAlphaMattingData> amData(NativeContext& context) {
    return context.nativeDataAs<ECAlphaMattingData>();
}

NativeValue amInit(NativeContext& context, AmArgs args) {
    auto data = amData(context);
    std::uint32_t width = 0, height = 0;
    BitmapLock imageLock, trimapLock;
    codec::PixelView image, trimap;
    if (!data || !readUint32(argument(args, 0), width) || !readUint32(argument(args, 1), height) ||
        !lockBitmap(argument(args, 2), imageLock, image) || !lockBitmap(argument(args, 3), trimapLock, trimap))
        return amCode(kGlue);
    if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF || image.width < width ||
        image.height < height || trimap.width < width || trimap.height < height)
        return amCode(kWrongParam);
    data->job.reset();
    data->started = false;
    try {
        cv::Mat imageCopy = copyBgra(image, width, height), grey;
        const cv::Mat trimapView(int(height), int(width), CV_8UC4, trimap.bits, trimap.stride);
        cv::cvtColor(trimapView, grey, cv::COLOR_BGRA2GRAY);
        data->job = std::make_unique<ECAMWorker>(std::move(imageCopy), std::move(grey));
    } catch (const std::bad_alloc&) {
        return amCode(kOutOfMemory);
    } catch (const cv::Exception& e) {
        return amCode(e.code == cv::Error::StsNoMem ? kOutOfMemory : kError);
    }
    return amCode(kSuccess);
}

NativeValue amRun(NativeContext& context, AmArgs) {
    auto data = amData(context);
    if (!data || !data->job) return amCode(kGlue);
    try {
        data->started = true;
        return amCode(data->job->begin() ? kSuccess : kError);
    } catch (const std::bad_alloc&) {
        return amCode(kOutOfMemory);
    }
}

NativeValue amGetProgress(NativeContext& context, AmArgs) {
    auto data = amData(context);
    return amCode(data && data->job && data->started ? data->job->progress() : 0);
}

NativeValue amGetResult(NativeContext& context, AmArgs args) {
    auto data = amData(context);
    if (!data) return amCode(kGlue);
    if (!data->job) return amCode(kWrongParam);  // a poller must not wait for a job that is not there
    ECAMWorker& job = *data->job;
    const int status = data->started ? job.status() : kRunning;
    const NativeValue& targetValue = argument(args, 0);
    if (targetValue.isNull()) return amCode(status);
    BitmapLock lock;
    codec::PixelView target;
    if (!lockBitmap(targetValue, lock, target)) return amCode(kGlue);
    if (target.width < std::uint32_t(job.width()) || target.height < std::uint32_t(job.height()))
        return amCode(kWrongParam);
    if (status != kDone) return amCode(status);
    writeGreyAsWhite(job.alpha(), target);
    lock.invalidateRect(0, 0, std::uint32_t(job.width()), std::uint32_t(job.height()));
    return amCode(kDone);
}

NativeValue amRelease(NativeContext& context, AmArgs) {
    auto data = amData(context);
    if (!data) return amCode(kGlue);
    data->job.reset();
    data->started = false;
    return amCode(kSuccess);
}

}  // namespace

std::vector<aeris::ext::NativeFunctionEntry> alphaMattingFunctions() {
    return {{"init", amInit},
            {"run", amRun},
            {"getProgress", amGetProgress},
            {"getResult", amGetResult},
            {"release", amRelease}};
}

void setUpAlphaMattingContext(NativeContext& context, aeris::ext::ContextSetup& setup) {
    context.setNativeData(std::make_shared<ECAlphaMattingData>());
    setup.functions = alphaMattingFunctions();
    setup.finalizer = [](NativeContext& c) {
        if (auto data = amData(c)) data->job.reset();
    };
}

}  // namespace extension::native
