/*
 * Runs the commands that bring a picture into the editor from the photo library, the clipboard or
 * the camera. Library and camera commands choose their source during construction: the native
 * extension, which answers by status events, or the runtime's own classes, which hand over a media
 * promise to load. Either way the picture is limited to the import size, delivered as a layer or a
 * new document, and the run is finished. Orientation locks, spinners and loaders answer later, so
 * callbacks hold the command weakly and check whether the run has already ended.
 */
#include "gallery/QKDocumentCommands.h"

#include <algorithm>

#include "aeris/core/ClassState.h"
#include "aeris/core/Errors.h"
#include "aeris/core/IOErrorEvent.h"
#include "aeris/core/MainLoop.h"
#include "aeris/core/SecurityErrorEvent.h"
#include "aeris/display/Bitmap.h"
#include "aeris/display/BitmapData.h"
#include "aeris/ext/ExtensionContext.h"
#include "aeris/ext/StatusEvent.h"
#include "aeris/net/CameraRoll.h"
#include "aeris/net/URLRequest.h"
#include "convert/exif/ExifLoader.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "extension/QKExtensionWrapper.h"
#include "extension/QKNEUtils.h"
#include "media/device/QKExifHandler.h"
#include "media/device/QKInnerExifLoader.h"
#include "neb/resource/DisplayLoaderInfo.h"
#include "neb/resource/NEBLocale.h"
#include "ui/QKProgressSprite.h"
#include "utils/QKClipboard.h"
#include "utils/QKImportPixelWidth.h"
#include "utils/QKUtils.h"

namespace gallery {

namespace {

constexpr double kSpinnerDelay = 200;

const aeris::ClassState::Entry kClassState(&QKDocumentCommandHost::resetForTesting);

// Where the native picker is anchored by default; the library command replaces it when its message
// carries an anchor.
aeris::Rectangle pickerOrigin() {
    return aeris::Rectangle(QKDocumentFromCameraRollCommand::PICKER_X, QKDocumentFromCameraRollCommand::PICKER_Y,
                            QKDocumentFromCameraRollCommand::PICKER_WIDTH,
                            QKDocumentFromCameraRollCommand::PICKER_HEIGHT);
}

// Null when there is no extension wrapper or it gives no such context; the commands then fall back
// to the runtime's own library or camera.
std::shared_ptr<aeris::ExtensionContext> cameraRollContext() {
    auto facade = extension::QKExtensionWrapper::get_instance();
    return facade ? facade->getExtensionContext(extension::QKExtensionWrapper::EXT_MODULE_CAMERAROLL) : nullptr;
}

// Turns the error thrown by instance() into null, which callers treat as "go on without a lock".
std::shared_ptr<utils::QKOrientationLock> orientationLock() {
    try {
        return utils::QKOrientationLock::instance();
    } catch (const aeris::Error&) {
        return nullptr;
    }
}

// Acquires the lock and runs `then` once the stage shows it, but never inside acquire:
// the token must be the caller's before what follows can end the run and release it.
utils::QKOrientationLock::Token acquireThen(utils::QKOrientationLock& lock, const char* mode, std::function<void()> then) {
    // Both flags are shared, since the callback can run long after this function has returned.
    auto inside = std::make_shared<bool>(true);
    auto due = std::make_shared<bool>(false);
    const auto token = lock.acquire(mode, [inside, due, then] {
        if (*inside) *due = true;
        else then();
    });
    *inside = false;
    // If the stage already shows the wanted mode and acquire calls back at once, `due` is set and
    // `then` waits for the main loop; by that time the caller has stored the token. A later
    // callback runs `then` directly.
    if (*due) aeris::MainLoop::instance()->callLater(then);
    return token;
}

// Listens on the loader for every end a load can have: the picture, a failed fetch or
// a failed decode (refused bytes included). Exactly one of the two is called.
void watchLoad(const std::shared_ptr<convert::exif::ExifLoader>& loader, std::function<void()> loaded,
               std::function<void()> failed) {
    // One flag shared by all the listeners below. It is set before the call, so an event raised
    // from within the callback is ignored too.
    auto ended = std::make_shared<bool>(false);
    auto once = [ended](const std::function<void()>& f) {
        if (*ended) return;
        *ended = true;
        f();
    };
    // Failures are reported in two places: the loader info and the loader itself are both listened
    // to for IO errors, the loader also for security errors.
    auto info = loader->contentLoaderInfo();
    info->addEventListener(aeris::Event::COMPLETE, [once, loaded](const aeris::EventPtr&) { once(loaded); });
    info->addEventListener(aeris::IOErrorEvent::IO_ERROR, [once, failed](const aeris::EventPtr&) { once(failed); });
    for (const char* type : {aeris::IOErrorEvent::IO_ERROR, aeris::SecurityErrorEvent::SECURITY_ERROR})
        loader->addEventListener(type, [once, failed](const aeris::EventPtr&) { once(failed); });
}

// Loads the promise's picture: by its file's URL (reading its EXIF too), else its bytes;
// a JPEG decodes no larger than the import size needs.
void loadPromise(const std::shared_ptr<convert::exif::ExifLoader>& loader,
                 const std::shared_ptr<aeris::MediaPromise>& promise) {
    // Set before either kind of load starts, so that it already applies when decoding begins.
    loader->setWantedLongerSide(utils::QKImportPixelWidth::get());
    if (promise->file()) {
        loader->load(aeris::URLRequest(promise->fileURL()));
        return;
    }
    // Without readable bytes an empty array is loaded instead, so the outcome still comes through
    // the loader's events and the waiting command has something to end on.
    auto bytes = promise->readBytes();
    if (bytes) loader->loadBytes(bytes);
    else loader->loadBytes(std::make_shared<aeris::ByteArray>());
}

}  // namespace

QKDocumentCommandHost& QKDocumentCommandHost::hooks() {
    static QKDocumentCommandHost host;
    return host;
}

// Assigns over the same object, so references obtained from hooks() earlier stay valid and see the
// reset state.
void QKDocumentCommandHost::resetForTesting() { hooks() = QKDocumentCommandHost{}; }

// Returns the same object when nothing has to shrink, otherwise the smaller picture from
// shrinkBitmap. With an import size of 1000, a 4000 x 3000 picture gets factor 0.25, while an 800
// x 600 one gets 1.25 and comes back untouched. The zero check keeps an empty picture out of the
// division.
std::shared_ptr<aeris::BitmapData> QKDocumentCommand::limitImportSize(const std::shared_ptr<aeris::BitmapData>& bitmap) {
    if (!bitmap) return bitmap;
    const double longest = std::max(bitmap->width(), bitmap->height());
    if (longest == 0) return bitmap;
    const double factor = static_cast<double>(utils::QKImportPixelWidth::get()) / longest;
    if (factor >= 1) return bitmap;
    return utils::QKUtils::shrinkBitmap(bitmap, factor, true);
}

// An open model with a layer manager gets the picture as a new layer to transform; otherwise a new
// model is opened with it. When neither is possible the picture is dropped silently, and the
// caller still finishes its run.
void QKDocumentCommand::deliverPicture(const std::shared_ptr<aeris::BitmapData>& bitmap) {
    if (!bitmap) return;
    auto& host = QKDocumentCommandHost::hooks();
    auto model = host.currentModel ? host.currentModel() : nullptr;
    if (model && model->layerManager()) {
        model->layerManager()->addTransformPhotoLayer(bitmap);
        return;
    }
    if (host.openModelWithBitmap) host.openModelWithBitmap(bitmap, true);
}

// Gives the loaded picture turned as its EXIF orientation asks, or null when the loader holds no
// bitmap. It uses up the loader's picture, since the loader is unloaded at the end, so call it
// once per completed load.
std::shared_ptr<aeris::BitmapData> QKDocumentCommand::uprightPicture(
    const std::shared_ptr<convert::exif::ExifLoader>& loader) {
    auto bitmap = loader ? std::dynamic_pointer_cast<aeris::Bitmap>(loader->content()) : nullptr;
    auto pixels = bitmap ? bitmap->bitmapData() : nullptr;
    if (!pixels) return nullptr;
    media::QKExifHandler handler(loader);
    bool turned = false;
    const auto orient = media::QKExifHandler::orientationMatrix(handler.get_orientation(), pixels->width(),
                                                                pixels->height(), turned);
    const double longest = std::max(pixels->width(), pixels->height());
    const double factor = static_cast<double>(utils::QKImportPixelWidth::get()) / longest;
    std::shared_ptr<aeris::BitmapData> upright;
    // Without an orientation matrix, or when the picture already fits, the handler does the
    // turning at full size and any shrinking is left to limitImportSize.
    if (orient && factor < 1) {
        // Turned and shrunk in one smoothed draw: the picture the import limit would make
        // of the upright one, without the full-size turned copy between.
        const double uprightW = turned ? pixels->height() : pixels->width();
        const double uprightH = turned ? pixels->width() : pixels->height();
        // With an import size of 2000, a 4000 x 3000 picture lying on its side has factor 0.5 and
        // upright sides 3000 x 4000, so the target is 1500 x 2000. The cast rounds down, so the
        // result never exceeds the limit.
        upright = std::make_shared<aeris::BitmapData>(static_cast<int>(uprightW * factor),
                                                      static_cast<int>(uprightH * factor), true, 0);
        // The matrix was computed for the full-size width and height, so the scale has to follow
        // the turn to land the picture in the smaller target.
        aeris::Matrix m = *orient;
        m.scale(factor, factor);
        upright->draw(pixels, m, std::nullopt, "", std::nullopt, true);
        // Released once drawn, so the full-size pixels don't stay in memory beside the new
        // picture.
        pixels->dispose();
    } else {
        upright = handler.createBitmapWithCorrectOrientation(pixels, true);
    }
    // The loader keeps showing its content: it lets go of the turned-away picture.
    loader->unload();
    return upright;
}

// Handles the two picker answers both extension-based commands share. A cancel finishes the run; a
// pick fetches the image under the spinner and passes it to `load`, which must end the run itself.
// Any other level returns false and leaves the run waiting.
bool QKDocumentCommand::answerPicker(
    const std::string& level, std::function<void(QKDocumentCommand&, const std::shared_ptr<aeris::BitmapData>&)> load) {
    if (level == "imagePickerCanceled") {
        finished();
        return true;
    }
    if (level != "imagePickerPicked") return false;
    runUnderSpinner([load](QKDocumentCommand& command) {
        auto facade = extension::QKExtensionWrapper::get_instance();
        auto picture = facade ? facade->CameraRollGetPickedImage() : nullptr;
        if (!picture) {
            command.finished();
            return;
        }
        // The picked image is only limited in size; the EXIF turning of uprightPicture belongs to
        // the loader path.
        load(command, limitImportSize(picture));
    });
    return true;
}

// The work is skipped when the command is gone or its run has ended by the time the spinner calls
// back, for example after a cancel. Work that does run has to lead to finished(), as nothing here
// does so.
void QKDocumentCommand::runUnderSpinner(std::function<void(QKDocumentCommand&)> work) {
    std::weak_ptr<QKDocumentCommand> weak = sharedAs<QKDocumentCommand>();
    ui::QKProgressSprite::wrapWithNativeSpinner(kSpinnerDelay, [weak, work] {
        auto self = weak.lock();
        if (self && !self->hasFinished()) work(*self);
    });
}

// ---- photo library ----

void QKDocumentFromCameraRollCommand::construct(const aeris::XML& xml) {
    QKDocumentCommand::construct(xml);
    iExtensionContext = cameraRollContext();
    if (iExtensionContext) {
        std::weak_ptr<QKDocumentFromCameraRollCommand> weak = sharedAs<QKDocumentFromCameraRollCommand>();
        // The listener holds the command weakly, so listening does not keep it alive; dispose
        // removes the listener with the stored handle.
        iStatusListener = iExtensionContext->addEventListener(aeris::StatusEvent::STATUS, [weak](const aeris::EventPtr& e) {
            auto self = weak.lock();
            auto status = std::dynamic_pointer_cast<aeris::StatusEvent>(e);
            if (self && status) self->handleStatusEvent(status->level());
        });
    } else {
        listenToCameraRoll();
    }
}

// Called during construction when there is no extension, and later from browseLibrary when the
// extension turns out to have no picker.
void QKDocumentFromCameraRollCommand::listenToCameraRoll() {
    iCameraRoll = std::make_shared<aeris::CameraRoll>();
    std::weak_ptr<QKDocumentFromCameraRollCommand> weak = sharedAs<QKDocumentFromCameraRollCommand>();
    iCameraRoll->addEventListener(aeris::MediaEvent::SELECT, [weak](const aeris::EventPtr& e) {
        auto self = weak.lock();
        auto media = std::dynamic_pointer_cast<aeris::MediaEvent>(e);
        if (self && media) self->imageSelected(media->data());
    });
    iCameraRoll->addEventListener(aeris::Event::CANCEL, [weak](const aeris::EventPtr&) {
        if (auto self = weak.lock()) self->onCancel();
    });
}

void QKDocumentFromCameraRollCommand::execute() {
    if (iExtensionContext) {
        auto lock = orientationLock();
        if (!lock) {
            onDeviceIsPortrait();
            return;
        }
        // The token is kept so that whatever ends the run can give the lock back, even while the
        // stage is still turning.
        iLock = acquireThen(*lock, utils::QKOrientationLock::LOCK_ORIENTATION_DEFAULT,
                            [weak = weakSelf<QKDocumentFromCameraRollCommand>()] {
                                if (auto self = weak.lock()) self->onDeviceIsPortrait();
                            });
        return;
    }
    if (iCameraRoll) {
        browseLibrary();
        return;
    }
    finished();
}

void QKDocumentFromCameraRollCommand::browseLibrary() {
    if (!iCameraRoll) listenToCameraRoll();
    iCameraRoll->browseForImage({});
}

void QKDocumentFromCameraRollCommand::onDeviceIsPortrait() {
    // The lock's answer can come after a cancel.
    if (hasFinished()) return;
    // A map under the anchor key replaces the default origin: x 10, y 20, width 44, height 44
    // becomes exactly that rectangle. Any other value, or no message, keeps the default.
    auto facade = extension::QKExtensionWrapper::get_instance();
    aeris::Rectangle origin = pickerOrigin();
    if (const aeris::Value anchor = iCommandMessage ? iCommandMessage->getValue(VALUE_PICKER_ANCHOR) : aeris::Value();
        anchor.isMap())
        origin = aeris::Rectangle(anchor.get("x").asNumber(), anchor.get("y").asNumber(),
                                  anchor.get("width").asNumber(), anchor.get("height").asNumber());
    // When the picker opens, the run stays open with the lock held until handleStatusEvent hears a
    // pick or a cancel. The camera command passes true as the second argument here.
    if (facade && facade->CameraRollPickImage(origin, false)) return;
    // No picker in this extension: the runtime's library, without the portrait hold.
    releaseLock();
    browseLibrary();
}

// Status events may still arrive after the run has ended, so they are dropped first.
void QKDocumentFromCameraRollCommand::handleStatusEvent(const std::string& level) {
    if (hasFinished()) return;
    answerPicker(level, [](QKDocumentCommand& command, const std::shared_ptr<aeris::BitmapData>& picture) {
        // The cast is valid because runUnderSpinner hands back the very command that called
        // answerPicker.
        static_cast<QKDocumentFromCameraRollCommand&>(command).loadBitmapData(picture);
    });
}

void QKDocumentFromCameraRollCommand::onCancel() { finished(); }

// Loads the chosen picture through a loader that the command keeps, so that cancel and dispose can
// close it. A missing promise ends the run.
void QKDocumentFromCameraRollCommand::imageSelected(const std::shared_ptr<aeris::MediaPromise>& promise) {
    if (hasFinished()) return;
    if (!promise) {
        finished();
        return;
    }
    iLoader = media::QKInnerExifLoader::create();
    std::weak_ptr<QKDocumentFromCameraRollCommand> weak = sharedAs<QKDocumentFromCameraRollCommand>();
    // The listeners go on before the load starts, so an end reported straight away is not missed.
    watchLoad(
        iLoader,
        [weak] {
            if (auto self = weak.lock()) self->imageLoaded();
        },
        [weak] {
            // A failed or refused load ends the run like a cancel.
            if (auto self = weak.lock()) self->cancel();
        });
    loadPromise(iLoader, promise);
}

void QKDocumentFromCameraRollCommand::imageLoaded() {
    if (hasFinished()) return;
    runUnderSpinner([](QKDocumentCommand& command) {
        auto& self = static_cast<QKDocumentFromCameraRollCommand&>(command);
        // The loader is read when the work runs; a run that has ended, and may have dropped its
        // loader, never gets this far.
        self.applyBitmapData(self.iLoader);
    });
}

void QKDocumentFromCameraRollCommand::applyBitmapData(const std::shared_ptr<convert::exif::ExifLoader>& loader) {
    auto picture = uprightPicture(loader);
    if (!picture) {
        finished();
        return;
    }
    // uprightPicture has usually shrunk the picture already, and then this returns it unchanged.
    // It takes effect when the handler did the turning and the result is still too large.
    loadBitmapData(limitImportSize(picture));
}

// Delivery comes first, because finished() reports the end to the requester and leads to the
// command's disposal.
void QKDocumentFromCameraRollCommand::loadBitmapData(const std::shared_ptr<aeris::BitmapData>& bitmap) {
    deliverPicture(bitmap);
    finished();
}

// Does nothing without a token. The token is cleared before the release, so a nested or repeated
// call can't give it back twice.
void QKDocumentFromCameraRollCommand::releaseLock() {
    if (!iLock) return;
    const auto token = iLock;
    iLock = 0;
    if (auto lock = orientationLock()) {
        try {
            lock->release(nullptr, token);
        } catch (const aeris::Error&) {
            // Already dropped by a reset of the whole stack.
        }
    }
}

// The loader is closed before the base ends the run, because that end disposes the command and
// clears iLoader.
void QKDocumentFromCameraRollCommand::cancel() {
    if (iLoader) iLoader->close();
    QKDocumentCommand::cancel();
}

// The portrait hold is given up before the base reports the end, so whoever is told can already
// ask for an orientation of its own. The check keeps a second call from doing anything.
void QKDocumentFromCameraRollCommand::finished() {
    if (hasFinished()) return;
    releaseLock();
    QKDocumentCommand::finished();
}

// Lets go of whatever can still call back: the status listener, the library object and the loader.
void QKDocumentFromCameraRollCommand::dispose() {
    QKDocumentCommand::dispose();
    if (iExtensionContext && iStatusListener) iExtensionContext->removeEventListener(iStatusListener);
    iStatusListener = {};
    iExtensionContext = nullptr;
    iCameraRoll = nullptr;
    if (iLoader) iLoader->close();
    iLoader = nullptr;
}

// ---- clipboard ----

void QKDocumentFromClipboardCommand::execute() {
    // The whole run happens inside execute, without lock, spinner or loader, so the command has
    // already finished when execute returns.
    auto& host = QKDocumentCommandHost::hooks();
    auto clipboard = host.clipboard ? host.clipboard() : nullptr;
    std::shared_ptr<aeris::BitmapData> picture;
    if (clipboard && clipboard->hasImage()) picture = clipboard->getImage();
    // An image announced but not given ends the run as no image does.
    if (!picture) {
        // Telling the user is optional, but the run ends with or without the hook.
        if (host.tell)
            host.tell(neb::NEBLocale::getStringForKey(utils::QKClipboard::NO_PICTURE_TITLE),
                      neb::NEBLocale::getStringForKey(utils::QKClipboard::NO_PICTURE));
        finished();
        return;
    }
    loadBitmapData(limitImportSize(picture));
}

void QKDocumentFromClipboardCommand::loadBitmapData(const std::shared_ptr<aeris::BitmapData>& bitmap) {
    deliverPicture(bitmap);
    finished();
}

// ---- camera ----

void QKDocumentFromCameraCommand::construct(const aeris::XML& xml) {
    // Settles which path execute takes: the extension's picker, the runtime's camera, or neither
    // when the device has no camera support.
    QKDocumentCommand::construct(xml);
    std::weak_ptr<QKDocumentFromCameraCommand> weak = sharedAs<QKDocumentFromCameraCommand>();
    iExtensionContext = cameraRollContext();
    if (iExtensionContext) {
        iProhibitOrientationLock = false;
        iStatusListener = iExtensionContext->addEventListener(aeris::StatusEvent::STATUS, [weak](const aeris::EventPtr& e) {
            auto self = weak.lock();
            auto status = std::dynamic_pointer_cast<aeris::StatusEvent>(e);
            if (self && status) self->handleStatusEvent(status->level());
        });
        return;
    }
    auto facade = extension::QKExtensionWrapper::get_instance();
    const aeris::Value major = facade ? facade->getSystemInfo(extension::QKNEUtils::SYSINFO_OS_VERSION_MAJOR)
                                      : aeris::Value::undefined();
    // An unknown or non-integer version counts as 0, which leaves the lock allowed. Without the
    // extension, version 16 still locks the orientation, while 17 and above open the camera
    // without it.
    const int version = major.isInt() ? static_cast<int>(major.asNumber()) : 0;
    iProhibitOrientationLock = version >= 17;
    if (!aeris::CameraUI::isSupported()) return;
    iCameraUI = aeris::CameraUI::create();
    iCameraUI->addEventListener(aeris::MediaEvent::COMPLETE, [weak](const aeris::EventPtr& e) {
        auto self = weak.lock();
        auto media = std::dynamic_pointer_cast<aeris::MediaEvent>(e);
        if (self && media) self->imageSelected(media->data());
    });
    iCameraUI->addEventListener(aeris::Event::CANCEL, [weak](const aeris::EventPtr&) {
        if (auto self = weak.lock()) self->cameraUICanceled();
    });
    iCameraUI->addEventListener(aeris::ErrorEvent::ERROR, [weak](const aeris::EventPtr&) {
        if (auto self = weak.lock()) self->cameraUIError();
    });
}

void QKDocumentFromCameraCommand::execute() {
    // Reset at the start, since imageSelected clears the first and fills the second during a run.
    iReleaseOrientationOnFinish = true;
    iPromise = nullptr;
    std::weak_ptr<QKDocumentFromCameraCommand> weak = sharedAs<QKDocumentFromCameraCommand>();
    // Opens the picker or camera through the given method, directly when no lock is to be had,
    // otherwise once the stage shows the mode. The outer lambda captures by reference and is used
    // only within execute; the inner one can run later and so copies what it needs.
    auto acquire = [&](const char* mode, void (QKDocumentFromCameraCommand::*open)()) {
        auto lock = iProhibitOrientationLock ? nullptr : orientationLock();
        if (!lock) {
            (this->*open)();
            return;
        }
        iLock = acquireThen(*lock, mode, [weak, open] {
            if (auto self = weak.lock()) ((*self).*open)();
        });
    };
    if (!iCameraUI) {
        // No camera at all: the run ends at once rather than waiting for nothing.
        if (!iExtensionContext) {
            finished();
            return;
        }
        // The extension's picker is opened under the default orientation, the runtime's camera
        // below under landscape.
        acquire(utils::QKOrientationLock::LOCK_ORIENTATION_DEFAULT, &QKDocumentFromCameraCommand::onDeviceIsPortrait);
        return;
    }
    acquire(utils::QKOrientationLock::LOCK_ASPECT_RATIO_LANDSCAPE, &QKDocumentFromCameraCommand::onDeviceIsLandscape);
}

// There is no library to fall back on here: a picker that does not open ends the run, while one
// that opens leaves it waiting for a status event.
void QKDocumentFromCameraCommand::onDeviceIsPortrait() {
    if (hasFinished()) return;
    auto facade = extension::QKExtensionWrapper::get_instance();
    // A context without the picker will never answer.
    if (!facade || !facade->CameraRollPickImage(pickerOrigin(), true)) finished();
}

// The lock's answer may come after the run has ended, when dispose may have cleared the camera
// object.
void QKDocumentFromCameraCommand::onDeviceIsLandscape() {
    if (hasFinished() || !iCameraUI) return;
    iCameraUI->launch("image");
}

void QKDocumentFromCameraCommand::handleStatusEvent(const std::string& level) {
    if (hasFinished() || !iExtensionContext) return;
    answerPicker(level, [](QKDocumentCommand& command, const std::shared_ptr<aeris::BitmapData>& picture) {
        static_cast<QKDocumentFromCameraCommand&>(command).loadBitmapData(picture);
    });
}

void QKDocumentFromCameraCommand::cameraUICanceled() { finished(); }

// The error's details are not read; the requester sees the same end as after a cancel.
void QKDocumentFromCameraCommand::cameraUIError() { finished(); }

// Keeps the promise and, if a lock is held, first gives it back and loads once the orientation is
// restored. Without a token the load starts at once.
void QKDocumentFromCameraCommand::imageSelected(const std::shared_ptr<aeris::MediaPromise>& promise) {
    if (hasFinished()) return;
    iPromise = promise;
    if ((iExtensionContext || iCameraUI) && !iProhibitOrientationLock && iLock) {
        // The release is under way from here on, so finished() no longer has to do it.
        iReleaseOrientationOnFinish = false;
        std::weak_ptr<QKDocumentFromCameraCommand> weak = sharedAs<QKDocumentFromCameraCommand>();
        releaseLock([weak] {
            if (auto self = weak.lock()) self->onOrientationRestored();
        });
        return;
    }
    onOrientationRestored();
}

// Reached directly or from the lock's callback, which can come after the run has ended; hence the
// check before a loader is made.
void QKDocumentFromCameraCommand::onOrientationRestored() {
    if (hasFinished()) return;
    if (!iPromise) {
        finished();
        return;
    }
    iLoader = convert::exif::ExifLoader::create();
    std::weak_ptr<QKDocumentFromCameraCommand> weak = sharedAs<QKDocumentFromCameraCommand>();
    // As in the library command, the listeners are attached before loading; a failed load finishes
    // the run.
    watchLoad(
        iLoader,
        [weak] {
            if (auto self = weak.lock()) self->imageLoaded();
        },
        [weak] {
            if (auto self = weak.lock()) self->finished();
        });
    loadPromise(iLoader, iPromise);
}

// Turns and delivers the picture directly, without the spinner the library command puts around
// this step.
void QKDocumentFromCameraCommand::imageLoaded() {
    if (hasFinished()) return;
    applyBitmapData(iLoader);
}

void QKDocumentFromCameraCommand::applyBitmapData(const std::shared_ptr<convert::exif::ExifLoader>& loader) {
    auto picture = uprightPicture(loader);
    if (!picture) {
        finished();
        return;
    }
    loadBitmapData(limitImportSize(picture));
}

// A null picture delivers nothing but still ends the run.
void QKDocumentFromCameraCommand::loadBitmapData(const std::shared_ptr<aeris::BitmapData>& bitmap) {
    deliverPicture(bitmap);
    finished();
}

// Gives the lock back and lets the callback run when that is done. With no token held the callback
// runs at once, so a caller waiting for the restored orientation is not left hanging.
void QKDocumentFromCameraCommand::releaseLock(utils::QKOrientationLock::Callback callback) {
    if (!iLock) {
        if (callback) callback();
        return;
    }
    const auto token = iLock;
    // Cleared before the release, whose callback may end the run and come back here through
    // finished().
    iLock = 0;
    auto lock = orientationLock();
    try {
        if (lock) {
            lock->release(std::move(callback), token);
            return;
        }
    } catch (const aeris::Error&) {
        // Dropped by a reset of the whole stack meanwhile.
    }
    if (callback) callback();
}

// Releases the lock unless imageSelected has already done so, then lets the base report the end; a
// second call does nothing.
void QKDocumentFromCameraCommand::finished() {
    if (hasFinished()) return;
    if (iReleaseOrientationOnFinish) releaseLock();
    QKDocumentCommand::finished();
}

// The base goes first, emptying the message and dropping the model; after that the listener, the
// camera and the loader are let go. Closing the loader matters when the run ends while a picture
// is still loading.
void QKDocumentFromCameraCommand::dispose() {
    QKDocumentCommand::dispose();
    if (iExtensionContext && iStatusListener) iExtensionContext->removeEventListener(iStatusListener);
    iStatusListener = {};
    iExtensionContext = nullptr;
    iCameraUI = nullptr;
    if (iLoader) iLoader->close();
    iLoader = nullptr;
}

}  // namespace gallery
