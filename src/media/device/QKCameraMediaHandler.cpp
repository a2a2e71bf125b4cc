/*
 * Opens a camera screen as soon as the source is set up and turns what comes back into one upright
 * bitmap for loadBitmapData(). Setup picks one of two routes: the extension's context, whose
 * status events lead to a ready bitmap, or the runtime's CameraUI, whose promise is read through
 * an ExifLoader and turned upright first. iLoader marks the read in progress, and a load event
 * counts only while its loader is still there. Closing removes the listeners and drops the loader.
 */
#include "media/device/QKCameraMediaHandler.h"

#include "aeris/core/IOErrorEvent.h"
#include "aeris/core/SecurityErrorEvent.h"
#include "aeris/display/Bitmap.h"
#include "aeris/display/BitmapData.h"
#include "aeris/ext/ExtensionContext.h"
#include "aeris/ext/StatusEvent.h"
#include "aeris/net/CameraRoll.h"
#include "aeris/net/URLRequest.h"
#include "convert/exif/ExifLoader.h"
#include "extension/QKExtensionWrapper.h"
#include "media/device/QKExifHandler.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/resource/DisplayLoaderInfo.h"
#include "neb/resource/NEBLocale.h"

namespace media {

QKCameraMediaHandler::QKCameraMediaHandler() {
    iImageID = "mediaCameraClip";
    iType = TYPE;
    iUIName = neb::NEBLocale::getStringForKey("$$$/QKCameraMediaHandler/Camera=Camera");
    iName = "Camera";
    iModuleID = "cameraMediaHandler";
}

bool QKCameraMediaHandler::cameraToShow() {
    if (aeris::CameraUI::isSupported()) return true;
    auto facade = extension::QKExtensionWrapper::get_instance();
    return facade && facade->CameraUIIsAvailable();
}

void QKCameraMediaHandler::handlerDidSetup() {
    QKMediaHandler::handlerDidSetup();
    // Cleared first because setup can run again, and openCamera() tries iCameraUI before the
    // extension: a runtime camera kept from an earlier setup would win over the context found
    // below.
    iCameraUI = nullptr;
    iExtensionContext = nullptr;
    std::weak_ptr<QKCameraMediaHandler> weak = sharedAs<QKCameraMediaHandler>();
    auto facade = extension::QKExtensionWrapper::get_instance();
    iExtensionContext = facade ? facade->getExtensionContext(extension::QKExtensionWrapper::EXT_MODULE_CAMERAUI) : nullptr;
    if (iExtensionContext) {
        // The listener holds the source weakly, so the context's listener list does not keep it
        // alive; an event that comes after its end finds no self and is dropped.
        iStatusListener = iExtensionContext->addEventListener(aeris::StatusEvent::STATUS, [weak](const aeris::EventPtr& e) {
            auto self = weak.lock();
            auto status = std::dynamic_pointer_cast<aeris::StatusEvent>(e);
            if (self && status) self->handleStatusEvent(status->level());
        });
        openCamera();
        return;
    }
    iCameraUI = aeris::CameraUI::create();
    iCompleteListener = iCameraUI->addEventListener(aeris::MediaEvent::COMPLETE, [weak](const aeris::EventPtr& e) {
        auto self = weak.lock();
        auto media = std::dynamic_pointer_cast<aeris::MediaEvent>(e);
        if (self && media) self->imageSelected(media->data());
    });
    openCamera();
}

void QKCameraMediaHandler::openCamera() {
    if (iCameraUI) {
        iCameraUI->launch("image");
    } else if (iExtensionContext) {
        if (auto facade = extension::QKExtensionWrapper::get_instance()) facade->CameraUILaunch("image", true);
    }
}

void QKCameraMediaHandler::invokeAgain() { openCamera(); }

bool QKCameraMediaHandler::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& msg) {
    if (msg->get_selector() == "camera") {
        openCamera();
        return true;
    }
    return QKMediaHandler::controlMessage(msg);
}

void QKCameraMediaHandler::handleStatusEvent(const std::string& level) {
    if (!iExtensionContext) return;
    auto facade = extension::QKExtensionWrapper::get_instance();
    if (level == "pictureAvailable") {
        auto picture = facade ? facade->CameraUIGetImage() : nullptr;
        if (picture) loadBitmapData(picture);
    } else if (level == "pictureCancelled") {
        // The screen may still hold a picture: taken and dropped, so none is left behind.
        if (facade) facade->CameraUIGetImage();
    }
}

void QKCameraMediaHandler::imageSelected(const std::shared_ptr<aeris::MediaPromise>& promise) {
    // iCameraUI is set only on the runtime's route, the one that delivers promises.
    if (!promise || !iCameraUI) return;
    // A second photo replaces the first: the older load is closed, and its late events fail the
    // test in current below.
    if (iLoader) iLoader->close();
    iLoader = convert::exif::ExifLoader::create();
    std::weak_ptr<QKCameraMediaHandler> weak = sharedAs<QKCameraMediaHandler>();
    std::weak_ptr<convert::exif::ExifLoader> loaderWeak = iLoader;
    // Gives the source only while this very loader is its iLoader. The plain iLoader test comes
    // first because after a reset both sides could be null and would compare equal.
    auto current = [weak, loaderWeak]() -> std::shared_ptr<QKCameraMediaHandler> {
        auto self = weak.lock();
        return self && self->iLoader && self->iLoader == loaderWeak.lock() ? self : nullptr;
    };
    iLoader->contentLoaderInfo()->addEventListener(aeris::Event::COMPLETE, [current](const aeris::EventPtr&) {
        if (auto self = current()) self->imageLoaded();
    });
    // A failed load hands nothing on; the camera stays open for another try.
    auto failed = [current](const aeris::EventPtr&) {
        if (auto self = current()) self->iLoader = nullptr;
    };
    iLoader->contentLoaderInfo()->addEventListener(aeris::IOErrorEvent::IO_ERROR, failed);
    iLoader->addEventListener(aeris::IOErrorEvent::IO_ERROR, failed);
    iLoader->addEventListener(aeris::SecurityErrorEvent::SECURITY_ERROR, failed);
    // A file is loaded by its URL; without one the promise's bytes are read. With neither there is
    // nothing to wait for, and clearing iLoader makes isLoading() false again.
    if (promise->file()) {
        iLoader->load(aeris::URLRequest(promise->fileURL()));
    } else if (auto bytes = promise->readBytes()) {
        iLoader->loadBytes(bytes);
    } else {
        iLoader = nullptr;
    }
}

void QKCameraMediaHandler::imageLoaded() {
    // Taken out before use, so isLoading() is already false when the bitmap is handed on and
    // further events of this loader are ignored.
    auto loader = std::exchange(iLoader, nullptr);
    applyBitmapData(loader);
}

void QKCameraMediaHandler::applyBitmapData(const std::shared_ptr<convert::exif::ExifLoader>& loader) {
    auto shown = loader ? std::dynamic_pointer_cast<aeris::Bitmap>(loader->content()) : nullptr;
    auto pixels = shown ? shown->bitmapData() : nullptr;
    if (!pixels) return;
    auto upright = QKExifHandler(loader).createBitmapWithCorrectOrientation(pixels, true);
    // Unloaded only after the turn, which works on the loader's own content.
    loader->unload();
    loadBitmapData(upright);
}

void QKCameraMediaHandler::handlerWillClose() {
    QKMediaHandler::handlerWillClose();
    if (iLoader) iLoader->close();
    iLoader = nullptr;
    if (iCameraUI && iCompleteListener) iCameraUI->removeEventListener(iCompleteListener);
    iCompleteListener = {};
    if (iExtensionContext && iStatusListener) iExtensionContext->removeEventListener(iStatusListener);
    iStatusListener = {};
    iExtensionContext = nullptr;
}

}  // namespace media
