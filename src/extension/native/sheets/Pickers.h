#pragma once

// The natives that show the extension's sheets: the "cameraui" context's camera screen
// and the photo library's picker ("pickImage", "getPickedImage" of "cameraroll").

#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "aeris/ext/NativeExtensions.h"
#include "extension/native/NativeArgs.h"
#include "extension/native/PhotoReader.h"

namespace extension::native {

// A picker of one context: the sheet that is up, and the picture chosen last.
struct PickerState {
    std::mutex mutex;
    std::shared_ptr<void> sheet;
    std::optional<PhotoPixels> picture;
};

// True when a picker came up: "imagePickerPicked" or "imagePickerCanceled" follows once.
NativeValue pickImage(aeris::ext::NativeContext& context, PickerState& state, std::span<const NativeValue> args);
// The chosen picture as a new bitmap, once; null without one.
NativeValue takePickedImage(PickerState& state);
void closePicker(PickerState& state);

// What a picker up now covers of the stage's window (its pixels), for the screen walk.
struct ShownPicker {
    const char* kind;
    double x, y, width, height;
};
std::vector<ShownPicker> shownPickers();

void setUpCameraUIContext(aeris::ext::NativeContext& context, aeris::ext::ContextSetup& setup);

// A new opaque bitmap of the pixels, its longer side at most 4096 (the library's rule).
NativeValue uprightBitmap(PhotoPixels pixels);
// A new bitmap holding exactly these pixels; null for an empty picture.
NativeValue bitmapOfPixels(const PhotoPixels& pixels);

}  // namespace extension::native
