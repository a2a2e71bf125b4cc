#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "aeris/core/Object.h"
#include "aeris/core/Value.h"
#include "aeris/ext/Reflectable.h"
#include "extension/QKNEUtils.h"

namespace aeris {
class ExtensionContext;
}

namespace extension {

class QKCameraCapabilities;

// One camera of the machine, driven through its own "camera" context: open at a preview
// size, preview frames fetched into bitmaps, pictures, parameters. Commands answer their
// id ("id1", "id2", ... shared by all cameras) and report through "command" status events
// of `extensionContext()` carrying that id; capture states through "state" events.
// Without the extension every call answers false, null or CAMERA_UNKNOWN.
// Parameters travel as the native side builds them (a map or object with the property
// names flashMode, focusMode, previewSize, pictureSize, ...). Main thread only.
class QKCamera : public aeris::Object, public aeris::ext::Reflectable {
public:
    static constexpr const char* kQualifiedName = "com.orvane.lumora.extension.QKCamera";
    static constexpr const char* POSITION_UNKNOWN = "unknown";
    static constexpr const char* POSITION_FRONT = "front";
    static constexpr const char* POSITION_BACK = "back";
    static constexpr const char* LEVEL_STATE = "state";
    static constexpr const char* LEVEL_COMMAND = "command";
    static constexpr const char* STATE_NOT_STARTED = "notStarted";
    static constexpr const char* STATE_STARTED = "started";
    static constexpr const char* STATE_OPEN = "open";
    static constexpr const char* STATE_PICTURE_TAKEN = "pictureTaken";
    static constexpr const char* STATE_PICTURE_READY = "pictureReady";
    static constexpr const char* STATE_CLOSED = "closed";
    static constexpr const char* STATE_FINISHED = "finished";
    static constexpr const char* STATE_UNKNOWN = "unknown";
    static constexpr const char* COMMAND_SET_PARAMETERS = "setParameters";
    static constexpr const char* COMMAND_START_PREVIEW = "startPreview";
    static constexpr const char* COMMAND_STOP_PREVIEW = "stopPreview";
    static constexpr const char* COMMAND_TAKE_PICTURE = "takePicture";
    static constexpr int CAMERA_OK = 0;
    static constexpr int CAMERA_COMMAND_FAILED = -2000;
    static constexpr int CAMERA_UNKNOWN = -9999;

    QKCamera(std::string deviceId, std::string position, double orientation);
    ~QKCamera() override;

    // The "camera[static]" context, made on first use.
    static std::shared_ptr<aeris::ExtensionContext> getExtensionContext();
    static bool isAvailableStatic();
    // The cameras; null without the extension.
    static std::unique_ptr<std::vector<std::shared_ptr<QKCamera>>> enumerateCameras();
    // Readies on a worker what enumerateCameras() needs (the media framework's first start
    // scans its plugins), so that a screen asking for the cameras at its set-up does not
    // wait for it. Once a process.
    static void prepareInBackground();
    static double getNextAutoincrement();
    // Lets the native side make cameras by name.
    static void registerNativeClass();
    static void resetForTesting();

    const std::shared_ptr<aeris::ExtensionContext>& extensionContext() const { return iExtensionContext; }
    bool isAvailable() const { return iExtensionContext != nullptr; }
    const std::string& deviceId() const { return iDeviceId; }
    const std::string& position() const { return iPosition; }
    double orientation() const { return iOrientation; }
    // Read once and kept; null (and asked again next time) when the native side has none.
    std::shared_ptr<QKCameraCapabilities> capabilities();

    bool open(double previewWidth, double previewHeight, bool trackDeviceOrientation = false);
    bool cancel();
    aeris::Value getParameters();
    // The command id, or empty when refused.
    std::string setParameters(const aeris::Value& parameters);
    std::string startPreview();
    std::string stopPreview();
    std::string takePicture();
    bool getPictureData(const BitmapDataPtr& bitmap);
    bool getNextPreviewFrame(const BitmapDataPtr& bitmap);
    int getFinishCode();

    std::string toString() const override;
    std::string className() const override { return "QKCamera"; }
    bool getProperty(std::string_view name, aeris::Value& out) const override;
    bool setProperty(std::string_view name, const aeris::Value& value) override;

private:
    aeris::Value self();
    bool callBool(const std::string& name, std::span<const aeris::Value> more);
    std::string command(const std::string& name, std::span<const aeris::Value> before);

    std::shared_ptr<aeris::ExtensionContext> iExtensionContext;
    std::string iDeviceId;
    std::string iPosition;
    double iOrientation;
    std::shared_ptr<QKCameraCapabilities> iCameraCapabilities;
};

}  // namespace extension
