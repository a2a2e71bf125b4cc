/*
 * Wraps a native camera as an object with its own "camera" context, while a shared
 * "camera[static]" context lists the devices. getExtensionContext registers the native classes
 * before it makes the shared context, and enumerateCameras reads QKCamera objects from that
 * context's answer. Instance calls pass the object itself as first argument, through callBool or a
 * direct call. Commands such as takePicture also append a fresh id and return it, or an empty text
 * when refused.
 */
#include "extension/QKCamera.h"

#include <cmath>
#include <sstream>

#include "aeris/core/ClassState.h"
#include "aeris/core/Errors.h"
#include "aeris/display/BitmapData.h"
#include "aeris/ext/ExtensionContext.h"
#include "aeris/ext/NativeClasses.h"
#include "extension/QKCameraCapabilities.h"
#include "extension/QKExtensionIDs.h"
#include "extension/native/CameraTask.h"

namespace extension {

using aeris::Value;

namespace {

std::shared_ptr<aeris::ExtensionContext>& staticContext() {
    static std::shared_ptr<aeris::ExtensionContext> cExtensionContext;
    return cExtensionContext;
}

std::uint32_t& autoincrement() {
    static std::uint32_t cAutoincrement = 0;
    return cAutoincrement;
}

constexpr const char* cIdPrefix = "id";

const aeris::ClassState::Entry kQKCameraState(&QKCamera::resetForTesting);

// Turns a failed creation into null, so callers test a pointer; exceptions other than aeris::Error
// still pass through.
std::shared_ptr<aeris::ExtensionContext> createContext(const char* type) {
    try {
        return aeris::ExtensionContext::createExtensionContext(native::kExtensionID, type);
    } catch (const aeris::Error&) {
        return nullptr;
    }
}

}  // namespace

QKCamera::QKCamera(std::string deviceId, std::string position, double orientation)
    : iDeviceId(std::move(deviceId)), iPosition(std::move(position)), iOrientation(orientation) {
    // Asking for the shared context first also registers the native classes; without it the camera
    // gets no context of its own.
    if (isAvailableStatic()) iExtensionContext = createContext("camera");
}

QKCamera::~QKCamera() {
    if (iExtensionContext) iExtensionContext->dispose();
}

std::shared_ptr<aeris::ExtensionContext> QKCamera::getExtensionContext() {
    auto& ctx = staticContext();
    if (!ctx) {
        // The static initializer runs the registrations once, before the first context, and not
        // again when a failed creation is retried or after resetForTesting.
        static const bool registered = (registerNativeClass(), QKCameraCapabilities::registerNativeClass(), true);
        (void)registered;
        ctx = createContext("camera[static]");
    }
    return ctx;
}

bool QKCamera::isAvailableStatic() { return getExtensionContext() != nullptr; }

std::unique_ptr<std::vector<std::shared_ptr<QKCamera>>> QKCamera::enumerateCameras() {
    if (!isAvailableStatic()) return nullptr;
    const Value list = getExtensionContext()->call("enumerateCameras");
    if (!list.isArray()) return nullptr;
    auto cameras = std::make_unique<std::vector<std::shared_ptr<QKCamera>>>();
    // Entries that are not QKCamera objects are skipped, so an empty list means no usable camera,
    // while null means no context or no list.
    for (std::size_t i = 0; i < list.size(); ++i)
        if (auto camera = list[i].asObject<QKCamera>()) cameras->push_back(std::move(camera));
    return cameras;
}

void QKCamera::prepareInBackground() { native::prepareCameraDevices(); }

// The counter is shared by all cameras, so ids do not repeat between objects until a reset or a
// 32-bit wrap; the first value is 1.
double QKCamera::getNextAutoincrement() { return double(++autoincrement()); }

void QKCamera::registerNativeClass() {
    // Missing or wrongly typed arguments fall back to an empty id, POSITION_UNKNOWN and 0 instead
    // of failing.
    aeris::ext::NativeClasses::registerClass(kQualifiedName, [](std::span<const Value> args) {
        const std::string id = args.size() > 0 && args[0].isString() ? args[0].asString() : "";
        const std::string position = args.size() > 1 && args[1].isString() ? args[1].asString() : POSITION_UNKNOWN;
        const double orientation = args.size() > 2 && args[2].isNumber() ? args[2].asNumber() : 0;
        return Value(std::make_shared<QKCamera>(id, position, orientation));
    });
}

void QKCamera::resetForTesting() {
    if (auto& ctx = staticContext()) ctx->dispose();
    staticContext() = nullptr;
    // Ids start again at "id1"; contexts owned by single cameras are left open.
    autoincrement() = 0;
}

// Needs a shared_ptr owner: a camera on the stack, or one still in its constructor, makes
// shared_from_this throw.
Value QKCamera::self() { return Value(std::static_pointer_cast<QKCamera>(shared_from_this())); }

std::shared_ptr<QKCameraCapabilities> QKCamera::capabilities() {
    // Only a non-null answer is kept, so a request that gave none is repeated on the next call.
    if (isAvailable() && !iCameraCapabilities)
        iCameraCapabilities = iExtensionContext->call("getCapabilities", self()).asObject<QKCameraCapabilities>();
    return iCameraCapabilities;
}

bool QKCamera::callBool(const std::string& name, std::span<const Value> more) {
    if (!isAvailable()) return false;
    std::vector<Value> args{self()};
    args.insert(args.end(), more.begin(), more.end());
    const Value answer = iExtensionContext->callWithArguments(name, args);
    return answer.isBool() && answer.asBool();
}

std::string QKCamera::command(const std::string& name, std::span<const Value> before) {
    if (!isAvailable()) return {};
    // The cast to an integer keeps decimals out of the text, giving "id1" rather than
    // "id1.000000".
    const std::string id = cIdPrefix + std::to_string(std::uint32_t(getNextAutoincrement()));
    std::vector<Value> more(before.begin(), before.end());
    // The id goes last: setParameters sends the camera, the parameters, then the id.
    more.emplace_back(id);
    return callBool(name, more) ? id : std::string();
}

bool QKCamera::open(double previewWidth, double previewHeight, bool trackDeviceOrientation) {
    const Value args[] = {previewWidth, previewHeight, trackDeviceOrientation};
    return callBool("open", args);
}

bool QKCamera::cancel() { return callBool("cancel", {}); }

Value QKCamera::getParameters() {
    if (!isAvailable()) return Value(nullptr);
    const Value answer = iExtensionContext->call("getParameters", self());
    return answer.isNullOrUndefined() ? Value(nullptr) : answer;
}

std::string QKCamera::setParameters(const Value& parameters) {
    const Value before[] = {parameters};
    return command("setParameters", before);
}

std::string QKCamera::startPreview() { return command("startPreview", {}); }
std::string QKCamera::stopPreview() { return command("stopPreview", {}); }
std::string QKCamera::takePicture() { return command("takePicture", {}); }

bool QKCamera::getPictureData(const BitmapDataPtr& bitmap) {
    const Value args[] = {bitmap ? Value(bitmap) : Value(nullptr)};
    return callBool("getPictureData", args);
}

bool QKCamera::getNextPreviewFrame(const BitmapDataPtr& bitmap) {
    const Value args[] = {bitmap ? Value(bitmap) : Value(nullptr)};
    return callBool("getNextPreviewFrame", args);
}

int QKCamera::getFinishCode() {
    // An unavailable camera answers CAMERA_UNKNOWN, but a native answer that is not a number reads
    // as 0.
    if (!isAvailable()) return CAMERA_UNKNOWN;
    const Value answer = iExtensionContext->call("getFinishCode", self());
    return answer.isNumber() ? int(answer.asNumber()) : 0;
}

std::string QKCamera::toString() const {
    std::ostringstream out;
    out << "[deviceId:" << iDeviceId << ", position:" << iPosition << ", orientation:" << iOrientation << "]";
    return out.str();
}

// An unknown name returns false and leaves out untouched.
bool QKCamera::getProperty(std::string_view name, Value& out) const {
    if (name == "deviceId") out = Value(iDeviceId);
    else if (name == "position") out = Value(iPosition);
    else if (name == "orientation") out = Value(iOrientation);
    else if (name == "isAvailable") out = Value(isAvailable());
    else return false;
    return true;
}

bool QKCamera::setProperty(std::string_view, const Value&) { return false; }

}  // namespace extension
