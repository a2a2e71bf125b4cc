#pragma once

#include <memory>
#include <string>

#include "aeris/core/ListenerId.h"
#include "media/QKMediaHandler.h"

namespace aeris {
class CameraUI;
class ExtensionContext;
class MediaPromise;
}  // namespace aeris

namespace convert::exif {
class ExifLoader;
}

namespace media {

// The camera as a source of the media browser (type "camera"): it opens the camera at
// once and hands the photo taken on, upright, as the base's IMAGE_LOADED. The extension's
// camera screen ("cameraui") when that context is there, else the runtime's camera
// screen. A cancel, an error or a failed load hands nothing on and leaves the source
// open; nothing arrives after close.
class QKCameraMediaHandler : public QKMediaHandler {
public:
    static constexpr const char* TYPE = "camera";

    QKCameraMediaHandler();

    // A camera screen of the runtime, or a camera the extension lists: without one the
    // browser is not offered the source at all (cameraToShow is asked before it is made).
    static bool cameraToShow();
    bool get_available() const override { return cameraToShow(); }
    void handlerDidSetup() override;
    void handlerWillClose() override;
    void invokeAgain() override;
    void openCamera();
    void imageSelected(const std::shared_ptr<aeris::MediaPromise>& promise);
    void imageLoaded();
    void applyBitmapData(const std::shared_ptr<convert::exif::ExifLoader>& loader);
    void handleStatusEvent(const std::string& level);
    // Whether a photo of the camera screen is being read.
    bool isLoading() const { return iLoader != nullptr; }
    // "camera" opens the camera again.
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& msg) override;
    std::string className() const override { return "QKCameraMediaHandler"; }

private:
    std::shared_ptr<aeris::CameraUI> iCameraUI;
    std::shared_ptr<aeris::ExtensionContext> iExtensionContext;
    std::shared_ptr<convert::exif::ExifLoader> iLoader;
    aeris::ListenerId iStatusListener{};
    aeris::ListenerId iCompleteListener{};
};

}  // namespace media
