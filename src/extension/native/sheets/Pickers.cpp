/*
 * Connects the native functions to the camera and photo sheets and hands the chosen picture back
 * as a bitmap. A launch checks under the state's mutex that no sheet is up, opens one with the
 * lock released, and stores it in PickerState. When the user is done, the closure made by
 * answerInto keeps the picture, drops the sheet and dispatches an event. The picture then waits in
 * the state until a getter takes it out, once.
 */
#include "extension/native/sheets/Pickers.h"

#include "aeris/ext/NativeContext.h"
#include "extension/native/ServiceNatives.h"
#include "extension/native/sheets/CameraSheet.h"
#include "extension/native/sheets/PickerSheet.h"

namespace extension::native {

using aeris::ext::NativeContext;
using aeris::ext::NativeStatus;
using Args = std::span<const NativeValue>;

namespace {

constexpr int kPickedImageLimit = 4096;

// The sheet's answer on the main thread: the picture kept (an earlier one replaced), the
// sheet let go, then the event.
std::function<void(std::optional<PhotoPixels>)> answerInto(const std::shared_ptr<PickerState>& state,
                                                           const std::weak_ptr<NativeContext>& context,
                                                           const char* picked, const char* cancelled) {
    // The state holds the sheet and the sheet holds this closure, so a strong pointer here would
    // make a cycle that keeps both alive. The two event names are kept as bare pointers and must
    // outlive the sheet, as string literals do.
    const std::weak_ptr<PickerState> weak = state;
    return [weak, context, picked, cancelled](std::optional<PhotoPixels> picture) {
        const auto state = weak.lock();
        const auto target = context.lock();
        // Once the context or its state is gone, the answer is dropped without an event.
        if (!state || !target) return;
        const bool taken = picture.has_value();
        {
            std::lock_guard lock(state->mutex);
            state->sheet.reset();
            // A cancel leaves an earlier picture that has not been taken in place.
            if (taken) state->picture = std::move(picture);
        }
        // Sent with the mutex released, since a listener may ask for the picture at once and
        // takePickedImage() locks the same mutex.
        target->dispatchStatusEvent("", taken ? picked : cancelled);
    };
}

// Turns points into window pixels: x 10 at scale 2 becomes 20. False for null or an unreadable
// rectangle, and the picker is then centred.
bool readAnchor(const NativeValue& value, double scale, SheetRect& out) {
    codec::RectU32 rect;
    if (value.isNull() || !readRect(value, rect)) return false;
    out = {rect.x * scale, rect.y * scale, rect.width * scale, rect.height * scale};
    return true;
}

std::shared_ptr<void> showCamera(const SpinnerHost& host, std::function<void(std::optional<PhotoPixels>)> finish) {
    const auto camera = firstCameraId();
    if (!camera) return nullptr;
    return CameraSheet::show(host.x11Display, host.x11Window, host.contentScale, *camera, std::move(finish));
}

// The "cameraui" context's native data.
struct CameraUIData {
    std::shared_ptr<PickerState> state = std::make_shared<PickerState>();
};

// The return value is the same on every path; the caller learns the outcome from the events. Bad
// arguments or a camera screen already up send none.
NativeValue launchPicker(NativeContext& context, Args args) {
    const auto data = context.nativeDataAs<CameraUIData>();
    std::string mediaType;
    bool landscape = false;
    if (!data || argument(args, 0).toUTF8(mediaType) != NativeStatus::Ok || !readBool(argument(args, 1), landscape))
        return NativeValue();
    auto& state = *data->state;
    {
        std::lock_guard lock(state.mutex);
        if (state.sheet) return NativeValue();  // one camera screen at a time
    }
    // The desktop's stage does not turn, so the landscape lock has nothing to hold.
    const auto host = stageHost();
    auto finish = answerInto(data->state, context.weak_from_this(), "pictureAvailable", "pictureCancelled");
    auto sheet = host && host->x11Window ? showCamera(*host, finish) : nullptr;
    if (!sheet) {
        // No camera or no screen: the caller hears at once instead of waiting.
        context.dispatchStatusEvent("", "pictureCancelled");
        return NativeValue();
    }
    std::lock_guard lock(state.mutex);
    state.sheet = std::move(sheet);
    return NativeValue();
}

NativeValue getPickedImage(NativeContext& context, Args) {
    const auto data = context.nativeDataAs<CameraUIData>();
    return data ? takePickedImage(*data->state) : NativeValue::null();
}

}  // namespace

NativeValue pickImage(NativeContext& context, PickerState& state, Args args) {
    bool fromCamera = false;
    if (args.size() > 1 && !args[1].isNull()) readBool(args[1], fromCamera);
    {
        std::lock_guard lock(state.mutex);
        if (state.sheet) return NativeValue::fromBool(false);  // the picker that is up answers
    }
    const auto host = stageHost();
    if (!host || !host->x11Window) return NativeValue::fromBool(false);
    // The state lives in the context's data, which the context keeps while a sheet is up.
    std::shared_ptr<PickerState> shared(context.nativeData(), &state);
    // shared points at state but owns the context's whole data, so the weak pointer made from it
    // expires together with that data.
    auto finish = answerInto(shared, context.weak_from_this(), "imagePickerPicked", "imagePickerCanceled");
    std::shared_ptr<void> sheet;
    if (fromCamera) {
        sheet = showCamera(*host, finish);
    } else {
        SheetRect anchor;
        const bool anchored = readAnchor(argument(args, 0), host->contentScale > 0 ? host->contentScale : 1, anchor);
        sheet = PickerSheet::show(host->x11Display, host->x11Window, host->contentScale,
                                  anchored ? std::optional<SheetRect>(anchor) : std::nullopt, host->picture,
                                  host->width, finish);
    }
    // No event follows a false result, so the caller must not wait for one.
    if (!sheet) return NativeValue::fromBool(false);
    std::lock_guard lock(state.mutex);
    state.sheet = std::move(sheet);
    return NativeValue::fromBool(true);
}

std::vector<ShownPicker> shownPickers() {
    std::vector<ShownPicker> out;
    for (const SheetRect& r : PickerSheet::shownPopovers()) out.push_back({"photoPicker", r.x, r.y, r.width, r.height});
    return out;
}

NativeValue takePickedImage(PickerState& state) {
    std::optional<PhotoPixels> picture;
    {
        std::lock_guard lock(state.mutex);
        // The swap empties the state, so a second call gives null. The bitmap is built after the
        // lock is released.
        picture.swap(state.picture);
    }
    return picture ? uprightBitmap(std::move(*picture)) : NativeValue::null();
}

// The sheet is moved to a local and released after the unlock, so taking its window down does not
// hold the state's mutex.
void closePicker(PickerState& state) {
    std::shared_ptr<void> sheet;
    {
        std::lock_guard lock(state.mutex);
        sheet.swap(state.sheet);
        state.picture.reset();
    }
}

NativeValue uprightBitmap(PhotoPixels pixels) {
    std::uint32_t w = 0, h = 0;
    photoResultSize(pixels.width, pixels.height, kPickedImageLimit, w, h);
    if (w != pixels.width || h != pixels.height) pixels = scalePixels(pixels, w, h);
    // Forces the top byte, the alpha, to full: 0x00123456 becomes 0xFF123456.
    for (auto& word : pixels.words) word |= 0xFF000000u;
    return bitmapOfPixels(pixels);
}

void setUpCameraUIContext(NativeContext& context, aeris::ext::ContextSetup& setup) {
    context.setNativeData(std::make_shared<CameraUIData>());
    setup.functions = {{"launch", launchPicker}, {"getImage", getPickedImage}};
    // A context that ends while a sheet is up takes the sheet and any waiting picture with it.
    setup.finalizer = [](NativeContext& context) {
        if (const auto data = context.nativeDataAs<CameraUIData>()) closePicker(*data->state);
    };
}

}  // namespace extension::native
