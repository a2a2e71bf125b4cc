#pragma once

#include <functional>
#include <memory>
#include <string>

#include "aeris/core/ListenerId.h"
#include "gallery/QKCommand.h"
#include "utils/QKOrientationLock.h"

namespace aeris {
class BitmapData;
class CameraRoll;
class CameraUI;
class Event;
class ExtensionContext;
class MediaPromise;
}  // namespace aeris

namespace convert::exif {
class ExifLoader;
}

namespace editor::app {
class QKModel;
}

namespace utils {
class QKClipboard;
}

namespace media {
class QKServiceClient;
}

namespace neb {
class NEBStateMessage;
}

namespace gallery {

// What the document commands need of the application, filled in by it: the open
// document, opening one from a picture, the clipboard, the panels of the current screen.
struct QKDocumentCommandHost {
    std::function<std::shared_ptr<editor::app::QKModel>()> currentModel;
    std::function<void(const std::shared_ptr<aeris::BitmapData>&, bool isBlankDocument)> openModelWithBitmap;
    std::function<std::shared_ptr<utils::QKClipboard>()> clipboard;
    std::function<void()> closePanels;
    // An alert over the current screen: a run that ends without a picture says why.
    std::function<void(const std::string& title, const std::string& message)> tell;
    // The service-client manager's sign-in until the media import framework gives one:
    // starts it for the client, answering `reply` ("ServiceClientHandler_complete",
    // "ServiceClientHandler_error" or "ServiceclientHandler_canceled"); the cancel closes
    // its panel and answers nobody.
    std::function<void(const std::shared_ptr<media::QKServiceClient>&, const std::shared_ptr<neb::NEBStateMessage>& reply,
                       const std::string& panelName)>
        authenticate;
    std::function<void()> cancelAuthentication;

    static QKDocumentCommandHost& hooks();
    static void resetForTesting();
};

// The commands that open or change a document.
class QKDocumentCommand : public QKCommand {
public:
    // Limits the longer side to the import width (never enlarging): the same bitmap when
    // it fits, else a smoothed smaller one, the source disposed.
    static std::shared_ptr<aeris::BitmapData> limitImportSize(const std::shared_ptr<aeris::BitmapData>& bitmap);
    // The loader's picture turned upright, or null when its content is no bitmap. A turned
    // picture beyond the import width comes limited already (one smoothed draw).
    static std::shared_ptr<aeris::BitmapData> uprightPicture(const std::shared_ptr<convert::exif::ExifLoader>& loader);
    std::string className() const override { return "QKDocumentCommand"; }

protected:
    // A new transformable layer of the open document, else a new document of the picture;
    // the picture is the document's from here on.
    static void deliverPicture(const std::shared_ptr<aeris::BitmapData>& bitmap);
    // Runs the work under the native spinner, unless the command has ended meanwhile.
    void runUnderSpinner(std::function<void(QKDocumentCommand&)> work);
    // The extension's picker answering: the picture it picked, within the import size, to
    // `load` (none: finished), a cancel finished. False for any other level.
    bool answerPicker(const std::string& level,
                      std::function<void(QKDocumentCommand&, const std::shared_ptr<aeris::BitmapData>&)> load);
    template <class T>
    std::weak_ptr<T> weakSelf() {
        return std::static_pointer_cast<T>(shared_from_this());
    }
};

// A picture from the photo library: the extension's picker when the "cameraroll" context
// is there (portrait held while it shows), else the runtime's photo library (the open
// dialog in the pictures folder). Every end, cancels and failures included, finishes once
// and releases a lock taken exactly once. A picker that will not open (a context without
// one) hands over to the runtime's library.
class QKDocumentFromCameraRollCommand : public QKDocumentCommand {
public:
    static constexpr double PICKER_X = 0, PICKER_Y = 50, PICKER_WIDTH = 200, PICKER_HEIGHT = 300;
    // The command message's value of the control that asked (x, y, width, height in stage
    // coordinates): the picker opens beside it. Without it, at PICKER_*.
    static constexpr const char* VALUE_PICKER_ANCHOR = "pickerAnchor";

    void execute() override;
    void cancel() override;
    void finished() override;
    void dispose() override;

    void onCancel();
    void imageSelected(const std::shared_ptr<aeris::MediaPromise>& promise);
    void imageLoaded();
    void applyBitmapData(const std::shared_ptr<convert::exif::ExifLoader>& loader);
    void loadBitmapData(const std::shared_ptr<aeris::BitmapData>& bitmap);
    void handleStatusEvent(const std::string& level);
    void onDeviceIsPortrait();

    bool holdsOrientationLock() const { return iLock != 0; }
    std::string className() const override { return "QKDocumentFromCameraRollCommand"; }

protected:
    void construct(const aeris::XML& xml) override;

private:
    void listenToCameraRoll();
    void browseLibrary();
    void releaseLock();

    std::shared_ptr<aeris::ExtensionContext> iExtensionContext;
    std::shared_ptr<aeris::CameraRoll> iCameraRoll;
    std::shared_ptr<convert::exif::ExifLoader> iLoader;
    aeris::ListenerId iStatusListener{};
    utils::QKOrientationLock::Token iLock = 0;
};

// The clipboard's picture: finishes at once when there is none, or none can be had.
class QKDocumentFromClipboardCommand : public QKDocumentCommand {
public:
    void execute() override;
    void loadBitmapData(const std::shared_ptr<aeris::BitmapData>& bitmap);
    std::string className() const override { return "QKDocumentFromClipboardCommand"; }
};

// A new photo from the camera: the extension's picker with the camera as its source when
// the "cameraroll" context is there (portrait held), else the runtime's camera screen
// (landscape held, released before the photo loads, unless the system prohibits the lock).
// Without either it finishes at once. Every end finishes once, the lock released once.
class QKDocumentFromCameraCommand : public QKDocumentCommand {
public:
    void execute() override;
    void finished() override;
    void dispose() override;

    void cameraUICanceled();
    void cameraUIError();
    void imageSelected(const std::shared_ptr<aeris::MediaPromise>& promise);
    void onOrientationRestored();
    void imageLoaded();
    void applyBitmapData(const std::shared_ptr<convert::exif::ExifLoader>& loader);
    void loadBitmapData(const std::shared_ptr<aeris::BitmapData>& bitmap);
    void onDeviceIsPortrait();
    void onDeviceIsLandscape();
    void handleStatusEvent(const std::string& level);

    bool prohibitsOrientationLock() const { return iProhibitOrientationLock; }
    bool holdsOrientationLock() const { return iLock != 0; }
    std::string className() const override { return "QKDocumentFromCameraCommand"; }

protected:
    void construct(const aeris::XML& xml) override;

private:
    void releaseLock(utils::QKOrientationLock::Callback callback = nullptr);

    bool iReleaseOrientationOnFinish = true;
    bool iProhibitOrientationLock = false;
    std::shared_ptr<aeris::CameraUI> iCameraUI;
    std::shared_ptr<aeris::ExtensionContext> iExtensionContext;
    std::shared_ptr<aeris::MediaPromise> iPromise;
    std::shared_ptr<convert::exif::ExifLoader> iLoader;
    aeris::ListenerId iStatusListener{};
    utils::QKOrientationLock::Token iLock = 0;
};

}  // namespace gallery
