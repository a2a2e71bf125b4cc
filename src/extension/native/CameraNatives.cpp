// The "camera[static]" and "camera" contexts: the cameras of the machine and one camera
// driven per context (CameraTask). The functions answer at once; outcomes arrive as
// "state" and "command" status events of the context.

#include "aeris/ext/NativeContext.h"
#include "extension/native/CameraTask.h"
#include "extension/native/LumoraExtension.h"
#include "extension/native/NativeArgs.h"

namespace extension::native {

using aeris::ext::BitmapLock;
using aeris::ext::NativeContext;
using aeris::ext::NativeStatus;
using Args = std::span<const NativeValue>;

std::weak_ptr<CameraTask>& lastOpened();

namespace {

constexpr const char* kCameraClass = "com.orvane.lumora.extension.QKCamera";

struct CameraData {
    std::shared_ptr<CameraTask> task;
};

std::shared_ptr<CameraData> cameraData(NativeContext& context) { return context.nativeDataAs<CameraData>(); }
std::shared_ptr<CameraTask> taskOf(NativeContext& context) {
    const auto data = cameraData(context);
    return data ? data->task : nullptr;
}

bool readCommandId(const NativeValue& value, std::string& out) {
    return value.toUTF8(out) == NativeStatus::Ok && !out.empty();
}

NativeValue enumerateCameras(NativeContext&, Args) {
    std::vector<aeris::Value> cameras;
    for (const auto& camera : enumerateCameraDevices()) {
        const NativeValue args[] = {NativeValue::fromUTF8(camera.id), NativeValue::fromUTF8(camera.position),
                                    NativeValue::fromUint32(0)};
        NativeValue object;
        if (NativeValue::newObject(kCameraClass, args, object) != NativeStatus::Ok)
            object = NativeValue(aeris::Value::map(
                {{"deviceId", camera.id}, {"position", camera.position}, {"orientation", 0}}));
        cameras.push_back(object.value());
    }
    return NativeValue(aeris::Value::array(std::move(cameras)));
}

NativeValue open(NativeContext& context, Args args) {
    const auto data = cameraData(context);
    if (!data) return NativeValue::fromBool(false);
    if (data->task && data->task->state() != kCameraFinished) return NativeValue::fromBool(false);
    NativeValue idValue;
    std::string deviceId;
    if (argument(args, 0).getProperty("deviceId", idValue) != NativeStatus::Ok ||
        idValue.toUTF8(deviceId) != NativeStatus::Ok || deviceId.empty())
        return NativeValue::fromBool(false);
    std::int32_t width = 0, height = 0;
    if (argument(args, 1).toInt32(width) != NativeStatus::Ok || argument(args, 2).toInt32(height) != NativeStatus::Ok ||
        width <= 0 || height <= 0 || width > 4096 || height > 4096)
        return NativeValue::fromBool(false);
    const std::weak_ptr<NativeContext> weak = context.weak_from_this();
    data->task = std::make_shared<CameraTask>(
        [weak](const std::string& code, const std::string& level) {
            if (const auto target = weak.lock()) target->dispatchStatusEvent(code, level);
        },
        deviceId, width, height);
    lastOpened() = data->task;
    data->task->requestOpen();
    return NativeValue::fromBool(true);
}

// Start and stop only in the open state.
template <bool (CameraTask::*Request)(const std::string&)>
NativeValue previewCommand(NativeContext& context, Args args) {
    const auto task = taskOf(context);
    std::string id;
    if (!task || task->state() != kCameraOpen || !readCommandId(argument(args, 1), id)) return NativeValue::fromBool(false);
    return NativeValue::fromBool(((*task).*Request)(id));
}

NativeValue cancel(NativeContext& context, Args) {
    if (const auto task = taskOf(context)) task->requestClose(kCameraOK);
    return NativeValue::fromBool(true);
}

template <bool (CameraTask::*Copy)(std::uint8_t*, std::size_t, int, int)>
NativeValue copyInto(NativeContext& context, Args args) {
    const auto task = taskOf(context);
    BitmapLock lock;
    if (!task || argument(args, 1).acquireBitmap(lock) != NativeStatus::Ok) return NativeValue::fromBool(false);
    const bool copied = ((*task).*Copy)(lock.bits(), lock.stride(), int(lock.width()), int(lock.height()));
    if (copied) lock.invalidateRect(0, 0, lock.width(), lock.height());
    lock.release();
    return NativeValue::fromBool(copied);
}

NativeValue takePicture(NativeContext& context, Args args) {
    const auto task = taskOf(context);
    std::string id;
    if (!task || !readCommandId(argument(args, 1), id)) return NativeValue::fromBool(false);
    return NativeValue::fromBool(task->requestTakePicture(id));
}

NativeValue getFinishCode(NativeContext& context, Args) {
    const auto data = cameraData(context);
    if (!data) return NativeValue::fromInt32(kCameraUnknown);
    return NativeValue::fromInt32(data->task ? data->task->result() : kCameraOK);
}

}  // namespace

std::vector<aeris::ext::NativeFunctionEntry> cameraStaticFunctions() { return {{"enumerateCameras", enumerateCameras}}; }

std::vector<aeris::ext::NativeFunctionEntry> cameraFunctions() {
    return {{"open", open},
            {"startPreview", previewCommand<&CameraTask::requestStartPreview>},
            {"stopPreview", previewCommand<&CameraTask::requestStopPreview>},
            {"cancel", cancel},
            {"getNextPreviewFrame", copyInto<&CameraTask::getNextPreviewFrame>},
            {"takePicture", takePicture},
            {"getPictureData", copyInto<&CameraTask::getPictureImage>},
            {"getFinishCode", getFinishCode}};
}

void setUpCameraContext(NativeContext& context, aeris::ext::ContextSetup& setup) {
    context.setNativeData(std::make_shared<CameraData>());
    setup.functions = cameraFunctions();
    setup.finalizer = [](NativeContext& context) {
        if (const auto data = context.nativeDataAs<CameraData>()) data->task.reset();
    };
}

std::weak_ptr<CameraTask>& lastOpened() {
    static std::weak_ptr<CameraTask> task;
    return task;
}

std::shared_ptr<CameraTask> lastOpenedCameraTask() { return lastOpened().lock(); }

}  // namespace extension::native
