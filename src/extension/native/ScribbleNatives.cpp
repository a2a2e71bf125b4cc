// The "ss" context: one scribble-selection job per context with its own segmentation
// engine, so incremental runs build on the context's last full run. "run" copies the image
// and the strokes and holds the output bitmap; the worker segments into its own mask, and
// the mask reaches the output on the script thread when "getResult" first sees the run
// finished. Ending a job (release, a new init, the context's end) or starting a new run
// stops a running one at its next check and joins it first.

#include <memory>
#include <new>

#include "aeris/ext/NativeContext.h"
#include "extension/native/ImageJob.h"
#include "extension/native/LumoraExtension.h"
#include "extension/native/NativeArgs.h"
#include "extension/native/ScribbleSegmentEngine.h"

namespace extension::native {

using aeris::ext::BitmapLock;
using aeris::ext::ByteArrayLock;
using aeris::ext::NativeContext;
using namespace imageJobCodes;
using SsArgs = std::span<const NativeValue>;

namespace {

class ECSSWorker : public ImageJob {
public:
    ECSSWorker() {
        engine_.create();
        engine_.setControl(&control());
    }
    ~ECSSWorker() override {
        stop();
        engine_.destroy();
    }

    bool begin(cv::Mat image, std::vector<ScribbleStroke> strokes, bool updateOnly, NativeValue output) {
        stop();
        image_ = std::move(image);
        strokes_ = std::move(strokes);
        updateOnly_ = updateOnly;
        output_ = std::move(output);
        delivered_ = false;
        ran_ = true;
        return launch();
    }

    bool ran() const { return ran_; }
    bool delivered() const { return delivered_; }
    // The finished mask into the output bitmap, once; false when the bitmap is gone or
    // smaller than the image now.
    bool deliver() {
        BitmapLock lock;
        codec::PixelView view;
        const bool ok = lockBitmap(output_, lock, view) && view.width >= std::uint32_t(selection_.cols) &&
                        view.height >= std::uint32_t(selection_.rows);
        if (ok) {
            writeGreyAsWhite(selection_, view);
            lock.invalidateRect(0, 0, std::uint32_t(selection_.cols), std::uint32_t(selection_.rows));
        }
        delivered_ = true;
        output_ = NativeValue::null();
        return ok;
    }

protected:
    void work() override {
        // Nothing selected unless the engine writes a selection.
        selection_ = cv::Mat::zeros(image_.size(), CV_8UC1);
        if (updateOnly_)
            engine_.segmentUpdate(image_, selection_, strokes_);
        else
            engine_.segmentAll(image_, selection_, strokes_);
    }

private:
    ScribbleSegmentEngine engine_;
    cv::Mat image_, selection_;
    std::vector<ScribbleStroke> strokes_;
    bool updateOnly_ = false;
    NativeValue output_ = NativeValue::null();
    bool delivered_ = false, ran_ = false;
};

struct ECScribbleSegmentData {
    std::unique_ptr<ECSSWorker> job;
};

NativeValue ssCode(int code) { return NativeValue::fromInt32(code); }

std::shared_ptr<ECScribbleSegmentData> ssData(NativeContext& context) {
    return context.nativeDataAs<ECScribbleSegmentData>();
}

NativeValue ssInit(NativeContext& context, SsArgs) {
    auto data = ssData(context);
    if (!data) return ssCode(kGlue);
    data->job.reset();
    try {
        data->job = std::make_unique<ECSSWorker>();
    } catch (const std::bad_alloc&) {
        return ssCode(kOutOfMemory);
    }
    return ssCode(kSuccess);
}

NativeValue ssRun(NativeContext& context, SsArgs args) {
    auto data = ssData(context);
    std::uint32_t width = 0, height = 0, mode = 0;
    BitmapLock imageLock, outputLock;
    ByteArrayLock strokeLock;
    codec::PixelView image, output;
    if (!data || !data->job || !readUint32(argument(args, 0), width) || !readUint32(argument(args, 1), height) ||
        !lockBitmap(argument(args, 2), imageLock, image) || !lockBitmap(argument(args, 3), outputLock, output) ||
        !lockBytes(argument(args, 4), strokeLock) || !readUint32(argument(args, 5), mode))
        return ssCode(kGlue);
    if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF || image.width < width ||
        image.height < height || output.width < width || output.height < height)
        return ssCode(kWrongParam);
    std::vector<ScribbleStroke> strokes;
    try {
        if (!readScribbleRecord({strokeLock.bytes(), strokeLock.length()}, int(std::max(width, height)), strokes))
            return ssCode(kWrongParam);
        cv::Mat copy = copyBgra(image, width, height);
        return ssCode(data->job->begin(std::move(copy), std::move(strokes), mode == 1, argument(args, 3)) ? kSuccess
                                                                                                          : kError);
    } catch (const std::bad_alloc&) {
        return ssCode(kOutOfMemory);
    } catch (const cv::Exception&) {
        return ssCode(kOutOfMemory);
    }
}

NativeValue ssGetProgress(NativeContext&, SsArgs) { return ssCode(0); }

NativeValue ssGetResult(NativeContext& context, SsArgs) {
    auto data = ssData(context);
    if (!data) return ssCode(kGlue);
    if (!data->job) return ssCode(kWrongParam);  // a poller must not wait for a job that is not there
    ECSSWorker& job = *data->job;
    if (!job.ran()) return ssCode(kRunning);
    const int status = job.status();
    if (status != kDone || job.delivered()) return ssCode(status);
    return ssCode(job.deliver() ? kDone : kWrongParam);
}

NativeValue ssRelease(NativeContext& context, SsArgs) {
    auto data = ssData(context);
    if (!data) return ssCode(kGlue);
    data->job.reset();
    return ssCode(kSuccess);
}

}  // namespace

std::vector<aeris::ext::NativeFunctionEntry> scribbleFunctions() {
    return {{"init", ssInit},
            {"run", ssRun},
            {"getProgress", ssGetProgress},
            {"getResult", ssGetResult},
            {"release", ssRelease}};
}

void setUpScribbleContext(NativeContext& context, aeris::ext::ContextSetup& setup) {
    context.setNativeData(std::make_shared<ECScribbleSegmentData>());
    setup.functions = scribbleFunctions();
    setup.finalizer = [](NativeContext& c) {
        if (auto data = ssData(c)) data->job.reset();
    };
}

}  // namespace extension::native
