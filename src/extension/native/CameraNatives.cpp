// The "camera[static]" and "camera" contexts: the cameras of the machine and one camera
// driven per context (CameraTask). The functions answer at once; outcomes arrive as
// "state" and "command" status events of the context.

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <utility>

#include "aeris/ext/NativeContext.h"
#include "extension/native/CameraTask.h"
#include "extension/native/CameraTask360.h"
#include "extension/native/LumoraExtension.h"
#include "extension/native/NativeArgs.h"

namespace extension::native {

using aeris::ext::BitmapLock;
using aeris::ext::NativeContext;
using aeris::ext::NativeStatus;
using Args = std::span<const NativeValue>;

// Declared ahead of its definition at the end because open, inside the unnamed namespace, records
// each new task here.
std::weak_ptr<CameraTask>& lastOpened();

namespace {

constexpr const char* kCameraClass = "com.orvane.lumora.extension.QKCamera";

// What a context keeps between calls. The object stays the same while open replaces the task in
// it, and the generation tells the events of one task from those of the next.
struct CameraData {
    std::shared_ptr<CameraTask> task;
    std::uint64_t generation = 0;  // of `task`; main thread only
};

std::shared_ptr<CameraData> cameraData(NativeContext& context) { return context.nativeDataAs<CameraData>(); }
// Hands out a shared pointer, so the task lives until the calling function ends even if the
// context lets go of it meanwhile. Null before the first open.
std::shared_ptr<CameraTask> taskOf(NativeContext& context) {
    const auto data = cameraData(context);
    return data ? data->task : nullptr;
}

// An empty id is refused just like a value that is not text.
bool readCommandId(const NativeValue& value, std::string& out) {
    return value.toUTF8(out) == NativeStatus::Ok && !out.empty();
}

// Makes an object for each camera, or a plain map with the same properties where the script class
// cannot be created. The orientation is 0 in both.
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

// Checks all its arguments before it changes anything, so a refused call leaves the present task
// and its events untouched. True means the opening was requested; the outcome comes as an event.
NativeValue open(NativeContext& context, Args args) {
    const auto data = cameraData(context);
    if (!data) return NativeValue::fromBool(false);
    // A camera still in use stays; one being closed is let go of first, in the new task.
    if (data->task && data->task->state() != kCameraFinished && !data->task->closeRequested())
        return NativeValue::fromBool(false);
    NativeValue idValue;
    std::string deviceId;
    // The camera is given as an object with a deviceId, as enumerateCameras returns them; a plain
    // map will do as well.
    if (argument(args, 0).getProperty("deviceId", idValue) != NativeStatus::Ok ||
        idValue.toUTF8(deviceId) != NativeStatus::Ok || deviceId.empty())
        return NativeValue::fromBool(false);
    std::int32_t width = 0, height = 0;
    // Both sides must be from 1 to 4096.
    if (argument(args, 1).toInt32(width) != NativeStatus::Ok || argument(args, 2).toInt32(height) != NativeStatus::Ok ||
        width <= 0 || height <= 0 || width > 4096 || height > 4096)
        return NativeValue::fromBool(false);
    const std::weak_ptr<NativeContext> weak = context.weak_from_this();
    // Raised only once the call can no longer be refused; raising it earlier would silence the
    // events of a task that stays in use.
    const std::uint64_t generation = ++data->generation;
    const std::weak_ptr<CameraData> weakData = data;
    // The events of a task the context has replaced are its last user's, not the new one's.
    auto send = [weak, weakData, generation](const std::string& code, const std::string& level) {
        if (const auto target = weak.lock())
            target->dispatchStatusEvent(code, level, [weakData, generation] {
                // Say the first task has generation 1 and a second open raises the number to 2: an
                // event of the first then compares 1 with 2 and no longer counts. It does not
                // count either once the data is gone.
                const auto current = weakData.lock();
                return current && current->generation == generation;
            });
    };
    bool byDevice = false;
    // The result is not checked, so a missing flag does not make the call fail.
    readBool(argument(args, 3), byDevice);
    // Takes the old task out of the context so it can be passed on below. The new task needs it
    // because the old one may still be closing its camera.
    auto previous = std::exchange(data->task, nullptr);
    // A finished task has nothing left to let go of.
    if (previous && previous->state() == kCameraFinished) previous = nullptr;
    if (byDevice) data->task = std::make_shared<CameraTask360>(send, deviceId, width, height);
    else data->task = std::make_shared<CameraTask>(send, deviceId, width, height);
    // Recorded weakly, so this does not keep a camera alive.
    lastOpened() = data->task;
    data->task->requestOpen(std::move(previous));
    return NativeValue::fromBool(true);
}

// Start and stop only in the open state.
template <bool (CameraTask::*Request)(const std::string&)>
NativeValue previewCommand(NativeContext& context, Args args) {
    const auto task = taskOf(context);
    std::string id;
    // The id is the second argument; the first is not read here.
    if (!task || task->state() != kCameraOpen || !readCommandId(argument(args, 1), id)) return NativeValue::fromBool(false);
    return NativeValue::fromBool(((*task).*Request)(id));
}

// Answers true even with nothing to cancel. The task stays in the context, so getFinishCode can
// still ask it for its result.
NativeValue cancel(NativeContext& context, Args) {
    if (const auto task = taskOf(context)) task->requestClose(kCameraOK);
    return NativeValue::fromBool(true);
}

// Shared by the preview frame and the picture, which differ only in the task's copy function. It
// writes straight into the script's bitmap, given as the second argument.
template <bool (CameraTask::*Copy)(std::uint8_t*, std::size_t, int, int)>
NativeValue copyInto(NativeContext& context, Args args) {
    const auto task = taskOf(context);
    BitmapLock lock;
    // The task is tested first, so without one the bitmap is not locked at all.
    if (!task || argument(args, 1).acquireBitmap(lock) != NativeStatus::Ok) return NativeValue::fromBool(false);
    const bool copied = ((*task).*Copy)(lock.bits(), lock.stride(), int(lock.width()), int(lock.height()));
    // Only a bitmap that was really written is marked as changed, and this has to happen while the
    // lock is still held. A false answer means no image was copied.
    if (copied) lock.invalidateRect(0, 0, lock.width(), lock.height());
    lock.release();
    return NativeValue::fromBool(copied);
}

// Unlike the preview commands, this does not look at the state itself; the task decides whether a
// picture can be taken.
NativeValue takePicture(NativeContext& context, Args args) {
    const auto task = taskOf(context);
    std::string id;
    if (!task || !readCommandId(argument(args, 1), id)) return NativeValue::fromBool(false);
    return NativeValue::fromBool(task->requestTakePicture(id));
}

// The position of a name is its number in CameraModes::flash, from 0 for "off" to 2 for "auto".
// "torch" appears among the capabilities, but as a setting it has a field of its own.
constexpr const char* kFlashNames[] = {"off", "on", "auto", "torch"};
// The position of a name is its number in CameraModes::focus.
constexpr const char* kFocusNames[] = {"fixed", "auto", "continuous-video"};

// An object of the script class, or a plain map with the same properties where the
// class is not registered.
NativeValue newValueObject(const char* className, std::initializer_list<std::pair<const char*, NativeValue>> fields) {
    // The values go to the class's constructor in the order of the fields, so that order matters
    // even though the names are used only for the map.
    std::vector<NativeValue> args;
    for (const auto& field : fields) args.push_back(field.second);
    NativeValue object;
    if (NativeValue::newObject(className, args, object) == NativeStatus::Ok) return object;
    aeris::Value map = aeris::Value::map();
    for (const auto& field : fields) map.set(field.first, field.second.value());
    return NativeValue(std::move(map));
}

// A size in the form the script expects: a rectangle at 0, 0, or a map with the same four
// properties.
NativeValue sizeRect(int width, int height) {
    const NativeValue args[] = {NativeValue::fromInt32(0), NativeValue::fromInt32(0), NativeValue::fromInt32(width),
                                NativeValue::fromInt32(height)};
    NativeValue rect;
    if (NativeValue::newObject("flarion.geom.Rectangle", args, rect) == NativeStatus::Ok) return rect;
    return NativeValue(aeris::Value::map({{"x", 0}, {"y", 0}, {"width", width}, {"height", height}}));
}

// Each value is used as an index without a check, so it must lie within the table passed along.
NativeValue textList(const std::vector<int>& values, const char* const* names) {
    std::vector<aeris::Value> items;
    for (int v : values) items.emplace_back(names[v]);
    return NativeValue(aeris::Value::array(std::move(items)));
}

// Describes a camera by its deviceId and needs no open task. An unknown camera or an unreadable id
// gives null.
NativeValue getCapabilities(NativeContext& context, Args args) {
    if (!cameraData(context)) return NativeValue::null();
    NativeValue idValue;
    std::string deviceId;
    if (argument(args, 0).getProperty("deviceId", idValue) != NativeStatus::Ok ||
        idValue.toUTF8(deviceId) != NativeStatus::Ok)
        return NativeValue::null();
    const auto capabilities = cameraCapabilities(deviceId);
    if (!capabilities) return NativeValue::null();
    // Called once for each of the two size lists, so preview and picture get separate arrays with
    // the same content.
    auto sizes = [&capabilities] {
        std::vector<aeris::Value> rects;
        for (auto [w, h] : capabilities->sizes) rects.push_back(sizeRect(w, h).value());
        return NativeValue(aeris::Value::array(std::move(rects)));
    };
    // Flash modes are null, not an empty list, where the device gives none. Zoom ratios, exposure
    // range and frame rates are fixed values here, not read from the device.
    return newValueObject(
        "com.orvane.lumora.extension.QKCameraCapabilities",
        {{"supportedPreviewSizes", sizes()},
         {"supportedPictureSizes", sizes()},
         {"supportedFlashModes",
          capabilities->flashModes ? textList(*capabilities->flashModes, kFlashNames) : NativeValue::null()},
         {"supportedFocusModes", textList(capabilities->focusModes, kFocusNames)},
         {"supportedZoomRatios", NativeValue::null()},
         {"evMin", NativeValue::fromInt32(0)},
         {"evMax", NativeValue::fromInt32(0)},
         {"fpsRanges", NativeValue::null()}});
}

// Null without a task, and also while the task has no parameters to give.
NativeValue getParameters(NativeContext& context, Args) {
    const auto task = taskOf(context);
    const auto modes = task ? task->parameters() : std::nullopt;
    if (!modes) return NativeValue::null();
    // The torch wins over the flash mode: torch 1 with flash 2 reads "torch", torch 0 with flash 2
    // reads "auto". A flash number outside 0 to 2 reads "off".
    const char* flash = modes->torch > 0 ? "torch" : modes->flash >= 0 && modes->flash <= 2 ? kFlashNames[modes->flash] : "off";
    const char* focus = modes->focus >= 0 && modes->focus <= 2 ? kFocusNames[modes->focus] : "fixed";
    return newValueObject("com.orvane.lumora.extension.QKCameraParameters",
                          {{"flashMode", NativeValue::fromUTF8(flash)},
                           {"focusMode", NativeValue::fromUTF8(focus)},
                           {"previewSize", sizeRect(modes->width, modes->height)},
                           {"pictureSize", sizeRect(modes->width, modes->height)},
                           {"zoomRatio", NativeValue::fromInt32(100)},
                           {"evUnits", NativeValue::fromInt32(0)},
                           {"fpsRange", NativeValue::null()}});
}

// Writes the two results only when both sides could be read, so a failure leaves them as they
// were.
bool readSize(const NativeValue& rect, int& width, int& height) {
    NativeValue w, h;
    std::int32_t iw = 0, ih = 0;
    if (rect.getProperty("width", w) != NativeStatus::Ok || rect.getProperty("height", h) != NativeStatus::Ok ||
        w.toInt32(iw) != NativeStatus::Ok || h.toInt32(ih) != NativeStatus::Ok)
        return false;
    width = iw;
    height = ih;
    return true;
}

// Collects the wanted changes in a CameraModes and hands them over in one request, so one bad
// value means that none of them is applied. Properties that are missing or null leave their fields
// at the defaults of CameraModes.
NativeValue setParameters(NativeContext& context, Args args) {
    const auto task = taskOf(context);
    if (!task || args.size() < 3) return NativeValue::fromBool(false);
    const NativeValue& object = args[1];
    CameraModes modes;
    // Remembers an unknown flash or focus name until the end, where it refuses the call.
    bool acceptable = true;
    NativeValue value;
    std::string text;
    if (object.getProperty("flashMode", value) == NativeStatus::Ok && !value.isNull() &&
        value.toUTF8(text) == NativeStatus::Ok) {
        if (text == "torch") {
            modes.torch = 1;
            // Torch and flash are set together so that they cannot contradict each other.
            modes.flash = 0;
        } else {
            modes.torch = 0;
            // Searches only the first three names, since "torch" was dealt with above. "auto" is
            // found at position 2, which becomes the flash number.
            const auto name = std::find(std::begin(kFlashNames), std::begin(kFlashNames) + 3, text);
            if (name == std::begin(kFlashNames) + 3) acceptable = false;
            else modes.flash = int(name - std::begin(kFlashNames));
        }
    }
    if (object.getProperty("focusMode", value) == NativeStatus::Ok && !value.isNull()) {
        // A focus mode that is not text is treated like an unknown name and refuses the call.
        const auto name = value.toUTF8(text) == NativeStatus::Ok
                              ? std::find(std::begin(kFocusNames), std::end(kFocusNames), text)
                              : std::end(kFocusNames);
        if (name == std::end(kFocusNames)) acceptable = false;
        else modes.focus = int(name - std::begin(kFocusNames));
    }
    NativeValue preview, picture;
    // The sizes count only as a pair; if either is missing, no size is set.
    if (object.getProperty("previewSize", preview) == NativeStatus::Ok && !preview.isNull() &&
        object.getProperty("pictureSize", picture) == NativeStatus::Ok && !picture.isNull()) {
        int pw = 0, ph = 0, qw = 0, qh = 0;
        // Preview and picture share one size, as CameraModes has a single width and height.
        if (!readSize(preview, pw, ph) || !readSize(picture, qw, qh) || pw != qw || ph != qh)
            return NativeValue::fromBool(false);
        const auto& table = kCameraPresets;
        // The pair must be one of the presets exactly; 0 or negative sides therefore need no test
        // of their own.
        if (std::find(std::begin(table), std::end(table), std::pair{pw, ph}) == std::end(table))
            return NativeValue::fromBool(false);
        modes.width = pw;
        modes.height = ph;
    }
    std::string id;
    if (!acceptable || !readCommandId(args[2], id)) return NativeValue::fromBool(false);
    return NativeValue::fromBool(task->requestSetParameters(modes, id));
}

// Without data the code is unknown; before the first open it is OK. Otherwise the current task
// answers, even after it has been cancelled.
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
            {"getFinishCode", getFinishCode},
            {"getCapabilities", getCapabilities},
            {"getParameters", getParameters},
            {"setParameters", setParameters}};
}

// The context starts without a task, and until open succeeds the functions that need one answer
// false or null.
void setUpCameraContext(NativeContext& context, aeris::ext::ContextSetup& setup) {
    context.setNativeData(std::make_shared<CameraData>());
    setup.functions = cameraFunctions();
    setup.finalizer = [](NativeContext& context) {
        // Lets go of the task with the context, even if something else still holds the data
        // object.
        if (const auto data = context.nativeDataAs<CameraData>()) data->task.reset();
    };
}

// The static lives inside the function so that it is built at the first call, whichever source
// file that comes from.
std::weak_ptr<CameraTask>& lastOpened() {
    static std::weak_ptr<CameraTask> task;
    return task;
}

// Null when no camera has been opened yet or the last task is gone. The pointer returned keeps the
// task alive as long as the caller holds it.
std::shared_ptr<CameraTask> lastOpenedCameraTask() { return lastOpened().lock(); }

}  // namespace extension::native
