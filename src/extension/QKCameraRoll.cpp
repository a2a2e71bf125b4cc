/*
 * Passes photo library and camera screen calls on to two extension contexts, each kept in its own
 * static slot. An operation first asks for its context, which fills the slot on first use, and
 * gives up quietly when there is none. Library calls then go through callRoll(), which relies on
 * that check having been made. Answers come back loosely typed and are reduced to a bitmap, a bool
 * or nothing. The two slots are reset separately.
 */
#include "extension/QKCameraRoll.h"

#include "aeris/core/ByteArray.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/Errors.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/NativeGeometry.h"
#include "aeris/ext/ExtensionContext.h"
#include "extension/QKExtensionIDs.h"

namespace extension {

using aeris::Value;

namespace {

// Returned by reference, so that contextInSlot() and resetForTesting() work on the same pointer. A
// static local to the function is built at the first call, whatever the order of static
// initialisation between source files.
std::shared_ptr<aeris::ExtensionContext>& rollContext() {
    static std::shared_ptr<aeris::ExtensionContext> cExtensionContext;
    return cExtensionContext;
}

std::shared_ptr<aeris::ExtensionContext>& cameraUIContext() {
    static std::shared_ptr<aeris::ExtensionContext> cExtensionContext;
    return cExtensionContext;
}

const aeris::ClassState::Entry kQKCameraRollState(&QKCameraRoll::resetForTesting);
const aeris::ClassState::Entry kQKCameraUIState(&QKCameraUI::resetForTesting);

// Call it only after isAvailable() answered true: the slot is dereferenced without a test, and an
// empty one would crash.
template <class... A>
Value callRoll(const std::string& name, A&&... args) {
    return rollContext()->call(name, std::forward<A>(args)...);
}

BitmapDataPtr rollBitmap(const Value& v) { return v.asObject<aeris::BitmapData>(); }

// Sends null for an absent text, which keeps it apart from an empty one.
Value optionalText(const std::optional<std::string>& s) { return s ? Value(*s) : Value(nullptr); }

}  // namespace

std::shared_ptr<aeris::ExtensionContext> QKCameraRoll::getExtensionContext() {
    return contextInSlot(rollContext(), "cameraroll");
}

bool QKCameraRoll::isAvailable() { return getExtensionContext() != nullptr; }

void QKCameraRoll::browseImages(const std::vector<std::string>& path, int index) {
    if (!isAvailable()) return;
    std::vector<Value> ids(path.begin(), path.end());
    callRoll("browseImages", Value::array(std::move(ids)), index);
}

void QKCameraRoll::requestThumbnail(const std::string& id) {
    if (isAvailable()) callRoll("requestThumbnail", id);
}

BitmapDataPtr QKCameraRoll::getThumbnail(const std::string& id) {
    return isAvailable() ? rollBitmap(callRoll("getThumbnail", id)) : nullptr;
}

void QKCameraRoll::requestImage(const std::string& id, const std::string& extra, int longerSide) {
    if (!isAvailable()) return;
    // The limit goes along only when it is above 0: 1024 makes a call with three arguments, 0 or
    // -1 one with two.
    if (longerSide > 0) callRoll("requestImage", id, extra, longerSide);
    else callRoll("requestImage", id, extra);
}

BitmapDataPtr QKCameraRoll::getImage(const std::string& id) {
    return isAvailable() ? rollBitmap(callRoll("getImage", id)) : nullptr;
}

void QKCameraRoll::cancelPendingRequests() {
    if (isAvailable()) callRoll("cancelPendingRequests");
}

// Only a boolean true counts as saved; null, a number or a text all give false. `why` is written
// only for a text answer, so without a context it keeps what it held, and the caller should clear
// it first.
bool QKCameraRoll::addImage(const std::string& name, const ByteArrayPtr& bytes, bool flag,
                            const std::optional<std::string>& title, const std::optional<std::string>& description,
                            std::string* why) {
    if (!isAvailable()) return false;
    const Value answer =
        callRoll("addImage", name, bytes ? Value(bytes) : Value(nullptr), flag, optionalText(title), optionalText(description));
    // The extension answers the cause's words when the save failed.
    if (why && answer.isString()) *why = answer.asString();
    return answer.isBool() && answer.asBool();
}

bool QKCameraRoll::pickImage(const std::optional<aeris::Rectangle>& origin, bool fromCamera) {
    if (!isAvailable()) return false;
    const Value rect = origin ? Value(std::make_shared<aeris::RectangleObject>(*origin)) : Value(nullptr);
    try {
        // False when no picker came up (no screen, no camera, one already up).
        const Value answer = callRoll("pickImage", rect, fromCamera);
        // Only an explicit false means refusal. An answer that is no boolean, such as null, counts
        // as the picker having taken the call.
        return !answer.isBool() || answer.asBool();
    } catch (const aeris::Error&) {
        // A context without the picker: no answer will come.
        return false;
    }
}

// A call that throws is treated like a picture that is not there. getThumbnail() and getImage() of
// this class have no such catch and let the error reach their caller.
BitmapDataPtr QKCameraRoll::getPickedImage() {
    if (!isAvailable()) return nullptr;
    try {
        return rollBitmap(callRoll("getPickedImage"));
    } catch (const aeris::Error&) {
        return nullptr;
    }
}

void QKCameraRoll::accessCheck() {
    if (isAvailable()) callRoll("accessCheck");
}

// Reads the slot directly, since getExtensionContext() would make a context just to dispose of it.
// Clearing the slot afterwards keeps later calls off the disposed context.
void QKCameraRoll::resetForTesting() {
    if (auto& ctx = rollContext()) ctx->dispose();
    rollContext() = nullptr;
}

std::shared_ptr<aeris::ExtensionContext> QKCameraUI::getExtensionContext() {
    return contextInSlot(cameraUIContext(), "cameraui");
}

bool QKCameraUI::isAvailable() { return getExtensionContext() != nullptr; }

void QKCameraUI::launch(const std::string& mediaType, bool lockToLandscape) {
    if (auto ctx = getExtensionContext()) ctx->call("launch", mediaType, lockToLandscape);
}

// Null stands for three cases the caller cannot tell apart: no context, a call that threw, and an
// answer without a bitmap.
BitmapDataPtr QKCameraUI::getImage() {
    auto ctx = getExtensionContext();
    if (!ctx) return nullptr;
    try {
        return rollBitmap(ctx->call("getImage"));
    } catch (const aeris::Error&) {
        return nullptr;
    }
}

void QKCameraUI::resetForTesting() {
    if (auto& ctx = cameraUIContext()) ctx->dispose();
    cameraUIContext() = nullptr;
}

}  // namespace extension
