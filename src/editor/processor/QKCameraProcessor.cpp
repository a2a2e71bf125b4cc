/*
 * Fills the document from a camera: it opens a session, shows live frames in the working bitmap,
 * takes a picture and draws it when the fill is applied. Panel messages enter at controlMessage
 * and mostly just ask the camera for something; the answers arrive as status events in
 * onCameraStatusChange, which moves the session on. iLastSelector links the two, telling the
 * finished event whether to show the photo, change cameras or cancel. With a selection, a
 * temporary bitmap sits between camera and working bitmap so that the mask can be applied. startUI
 * has to come before a session, as it makes the preview bitmap openCamera needs.
 */
#include "editor/processor/QKCameraProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "aeris/core/ClassState.h"
#include "aeris/core/Timer.h"
#include "aeris/core/TimerEvent.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/Stage.h"
#include "aeris/ext/ExtensionContext.h"
#include "aeris/ext/Reflectable.h"
#include "aeris/ext/StatusEvent.h"
#include "editor/app/QKEditorView.h"
#include "editor/app/QKLayer.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "editor/app/QKSelection.h"
#include "editor/processor/QKImageProcessorManager.h"
#include "editor/processor/QKPanelProcessorKit.h"
#include "extension/QKCamera.h"
#include "extension/QKCameraCapabilities.h"
#include "neb/controls/NEBButton.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/resource/NEBImage.h"
#include "neb/theme/NEBButtonTheme.h"
#include "neb/resource/NEBImageResource.h"
#include "neb/resource/NEBLocale.h"
#include "neb/view/NEBViewStack.h"
#include "ui/QKBasePanelModule.h"
#include "ui/QKControlBarView.h"
#include "utils/QKRuntime.h"

namespace editor::processor {

namespace {

using Camera = std::shared_ptr<extension::QKCamera>;

// The cameras, listed once.
struct CameraList {
    // Tells "looked and found none" from "not looked yet", which an empty vector alone could not.
    bool listed = false;
    std::vector<Camera> cameras;
};
// The list is a function-local static, so it is built on first use and does not depend on the
// order in which other statics are set up.
CameraList& cameraList() {
    static CameraList list;
    return list;
}
// Gives ClassState a function that puts the list back to unlisted, after which the next lookup
// enumerates the cameras again.
const aeris::ClassState::Entry kCameraListState([] { cameraList() = CameraList{}; });

// Returns a reference into the shared list. A reset replaces the contents, so copy the camera
// pointer if it is needed for longer.
const std::vector<Camera>& availableCameras() {
    auto& list = cameraList();
    if (!list.listed) {
        // Set before the enumeration, so a device without cameras is asked once and not on every
        // lookup.
        list.listed = true;
        if (auto found = extension::QKCamera::enumerateCameras()) list.cameras = *found;
    }
    return list.cameras;
}

// Splits at each bar and keeps empty parts: "a|b" gives "a" and "b", "a|" gives "a" and an empty
// part, and a text without a bar gives itself. The result has at least one part, which is why
// callers may read parts[0] unchecked.
std::vector<std::string> codeParts(const std::string& code) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t bar = code.find('|', start);
        parts.push_back(code.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos) return parts;
        start = bar + 1;
    }
}

// A decimal integer at the start of the text; none without leading digits.
std::optional<int> leadingInt(const std::string& text) {
    const char* begin = text.c_str();
    char* end = nullptr;
    const long value = std::strtol(begin, &end, 10);
    // strtol leaves end at begin when it converts nothing, so "abc" gives none. A sign and
    // trailing text are accepted: "-1002 failed" gives -1002.
    if (end == begin) return std::nullopt;
    return int(value);
}

// The position is dropped: sizes travel as maps whose x and y are 0.
aeris::Value sizeValue(const aeris::Rectangle& r) {
    return aeris::Value::map({{"x", 0.0}, {"y", 0.0}, {"width", r.width}, {"height", r.height}});
}

// A property of a plain map or of a script object (the camera hands either).
aeris::Value propertyOf(const aeris::Value& v, std::string_view name) {
    if (v.isMap()) return v.get(name);
    aeris::Value out;
    if (auto object = v.isObject() ? std::dynamic_pointer_cast<aeris::ext::Reflectable>(v.asObject<aeris::Object>())
                                   : nullptr;
        object && object->getProperty(name, out))
        return out;
    // Null stands for a missing property, for an object that is not reflectable and for a plain
    // value alike, so callers test the type of what they get.
    return aeris::Value();
}

// Changes a map in place, hence the non-const reference. A value that is neither a map nor a
// reflectable object is left as it is, without an error.
void setPropertyOf(aeris::Value& v, std::string_view name, aeris::Value value) {
    if (v.isMap()) return v.set(name, std::move(value));
    if (auto object = v.isObject() ? std::dynamic_pointer_cast<aeris::ext::Reflectable>(v.asObject<aeris::Object>())
                                   : nullptr)
        object->setProperty(name, value);
}

// Gives a size only if both width and height are numbers; one missing side makes the whole size
// none.
std::optional<aeris::Rectangle> sizeOf(const aeris::Value& v) {
    const aeris::Value w = propertyOf(v, "width"), h = propertyOf(v, "height");
    if (!w.isNumber() || !h.isNumber()) return std::nullopt;
    return aeris::Rectangle(0, 0, w.asNumber(), h.asNumber());
}

}  // namespace

QKCameraProcessor::QKCameraProcessor() {
    iWantsTouch = true;
    iNeedsShrinkPreview = true;
    iPreviewTimer = std::make_shared<aeris::Timer>(PREVIEW_TIMER_INTERVAL);
    iRotationTimer = std::make_shared<aeris::Timer>(ROTATION_TIMER_INTERVAL);
    // iPreviewScale divides the working size in startUI. A stage whose longer side is 2048 or more
    // uses the high-DPI divisor, and without a stage the default stays.
    if (const auto stage = utils::QKRuntime::stage())
        if (std::max(stage->stageWidth(), stage->stageHeight()) >= 2048) iPreviewScale = PREVIEW_SCALE_HIGH_DPI;
    getInitialCamera();
}

QKCameraProcessor::~QKCameraProcessor() {
    // The tick listeners hold a bare this, so the timers must not run on once the processor is
    // gone.
    iPreviewTimer->stop();
    iRotationTimer->stop();
    stopListening();
}

// Drops the cached list, so the next lookup enumerates again. Processors that already exist keep
// the camera they hold.
void QKCameraProcessor::resetCamerasForTesting() { cameraList() = CameraList{}; }

// ---- cameras ----

Camera QKCameraProcessor::getCameraForPosition(const std::optional<std::string>& position) const {
    // Without a position the first camera in the list is taken. Null means that no camera matches.
    for (const auto& camera : availableCameras())
        if (!position || camera->position() == *position) return camera;
    return nullptr;
}

// Prefers the back camera and otherwise takes the first one listed. iCamera stays null on a device
// without cameras, which is why the session methods test it.
void QKCameraProcessor::getInitialCamera() {
    iCamera = getCameraForPosition(std::string(extension::QKCamera::POSITION_BACK));
    if (!iCamera) iCamera = getCameraForPosition();
}

// Only notes the new camera and ends the running session. The exchange itself happens when the old
// camera reports that it has finished, since iCamera must still be the old one to be stopped and
// cancelled. Returns false, with nothing changed, if the position has no camera or already has the
// current one.
bool QKCameraProcessor::switchCamera(const std::string& position) {
    auto camera = getCameraForPosition(position);
    if (!camera || camera == iCamera) return false;
    iNewCamera = camera;
    endFilterSession();
    return true;
}

// Goes to the front camera from the back one, and to the back camera from any other position.
// Returns the position being switched to, or none if no switch was begun.
std::optional<std::string> QKCameraProcessor::toggleCamera() {
    if (!iCamera) return std::nullopt;
    const std::string target = iCamera->position() == extension::QKCamera::POSITION_BACK
                                   ? extension::QKCamera::POSITION_FRONT
                                   : extension::QKCamera::POSITION_BACK;
    // iNewCamera is tested again because the finished handler clears it, should that run before
    // switchCamera returns.
    if (switchCamera(target) && iNewCamera) return iNewCamera->position();
    return std::nullopt;
}

// ---- the session ----

void QKCameraProcessor::startUI(const std::shared_ptr<app::QKModel>& model,
                                const std::shared_ptr<::ui::QKBasePanelModule>&) {
    iModel = model;
    iApplied = false;
    if (!model) return;
    const aeris::Rectangle& working = model->workingRect();
    // Remembered for the whole session: updateWorkingBitmapDataWithTempBitmapData uses it as the
    // place where the layer's and the camera's pixels go.
    iWorkingRectOffset = aeris::Point(working.x, working.y);
    auto layers = model->layerManager();
    auto target = layers ? layers->workingBitmapData() : nullptr;
    if (target) {
        // The camera delivers frames at a reduced size. The lower bound of 1 keeps a very small
        // document from asking for an empty bitmap.
        const int w = std::max(1, target->width() / iPreviewScale), h = std::max(1, target->height() / iPreviewScale);
        iCameraPreviewBitmapData = std::make_shared<aeris::BitmapData>(w, h, true, 0xFFFFFFFF);
        aeris::Matrix m;
        // Scales from the real sizes and not by iPreviewScale, which takes up the rounding of the
        // division. For a target of 1000 x 751 and a divisor of 2, the preview is 500 x 375 and
        // the factors are 2 and 751 / 375, so the last row is still covered.
        m.scale(double(target->width()) / w, double(target->height()) / h);
        iCameraPreviewMatrix = m;
        // Made only for a non-empty selection. Later code takes the existence of this bitmap as
        // the sign that camera pixels must go through the mask.
        if (model->selection() && !model->selection()->empty())
            iTempPreviewBitmapData =
                std::make_shared<aeris::BitmapData>(target->width(), target->height(), true, 0xFFFFFFFF);
    }
    // The panel sits at the bottom like the other fills' panels.
    panelkit::openBottomPanel(model, MODULE_ID, std::static_pointer_cast<neb::NEBObject>(shared_from_this()),
                              MODULE_ID, true);
}

// Timers stop before the bitmaps go, because their ticks draw into them. Paths that have already
// freed the bitmaps may still call this, as each destroy method accepts null.
void QKCameraProcessor::endUI() {
    iPreviewTimer->stop();
    iRotationTimer->stop();
    destroyPreviewBitmapData();
    destroyTempBitmapData();
    destroyCameraPictureBitmapData();
    progressEnd();
    QKPanelImageProcessor::endUI();
}

// Also used for a retake and after a camera change, so a photo from the previous round is dropped
// first. The session continues in onCameraStatusChange once the camera reports that it is open.
void QKCameraProcessor::startFilterSession() {
    destroyCameraPictureBitmapData();
    if (iCamera) openCamera();
}

// Keeps at most one listener: the previous camera's is removed before the new one is added. The
// processor must already be owned by a shared pointer, so this cannot be called from the
// constructor.
void QKCameraProcessor::listenTo(const Camera& camera) {
    stopListening();
    iListening = camera ? camera->extensionContext() : nullptr;
    if (!iListening) return;
    // A weak reference, so that the listener does not keep the processor alive; a status that
    // arrives after its end is ignored.
    std::weak_ptr<QKCameraProcessor> weak = sharedAs<QKCameraProcessor>();
    iStatusListener = iListening->addEventListener(aeris::StatusEvent::STATUS, [weak](const aeris::EventPtr& e) {
        auto self = weak.lock();
        auto status = std::dynamic_pointer_cast<aeris::StatusEvent>(e);
        if (self && status) self->onCameraStatusChange(status->level(), status->code());
    });
}

// The context is remembered apart from iCamera, so the listener is removed from the object it was
// added to even if iCamera has changed since.
void QKCameraProcessor::stopListening() {
    if (iListening) iListening->removeEventListener(iStatusListener);
    iListening = nullptr;
    iStatusListener = {};
}

bool QKCameraProcessor::openCamera() {
    if (!iCamera || !iCameraPreviewBitmapData) return false;
    // Listening begins before the open call, so that a status sent during it is not missed. If
    // opening fails, the listener is taken off again.
    listenTo(iCamera);
    const bool opened = iCamera->open(iCameraPreviewBitmapData->width(), iCameraPreviewBitmapData->height(), false);
    if (!opened) stopListening();
    return opened;
}

// Requests the end and leaves the listener in place, since the finished status that follows
// decides what happens next.
bool QKCameraProcessor::closeCamera() { return iCamera && iCamera->cancel(); }

bool QKCameraProcessor::startPreview() {
    if (!iCamera) return false;
    auto model = iModel.lock();
    auto canvas = model ? model->canvasView() : nullptr;
    auto tool = canvas ? canvas->get_currentTool() : nullptr;
    // Remembers whether a visible selection was hidden here, so that stopPreview shows it again
    // only in that case.
    iShowSelection = tool && tool->selectionVisible();
    if (iShowSelection) tool->hideSelection();
    iCamera->startPreview();
    iPreviewing = true;
    // The guard keeps a second call from adding a second listener, which would fetch two frames
    // per tick. The timer itself is started by the panel's did-setup message, not here.
    if (!iPreviewTick)
        iPreviewTick = iPreviewTimer->addEventListener(aeris::TimerEvent::TIMER, [this](const aeris::EventPtr&) {
            onPreviewTimer();
        });
    return true;
}

// Undoes startPreview: no more frames are fetched, the camera's preview stops and a selection
// hidden for it returns. The preview timer goes on running because it also turns the button icons.
bool QKCameraProcessor::stopPreview() {
    if (!iCamera) return false;
    if (iPreviewTick) iPreviewTimer->removeEventListener(iPreviewTick);
    iPreviewTick = {};
    iPreviewing = false;
    iCamera->stopPreview();
    if (iShowSelection) {
        auto model = iModel.lock();
        auto canvas = model ? model->canvasView() : nullptr;
        if (auto tool = canvas ? canvas->get_currentTool() : nullptr) tool->showSelection();
    }
    return true;
}

// The preview ends before the camera is cancelled. The session is not over on return; that is
// known when the finished status arrives.
void QKCameraProcessor::endFilterSession() {
    stopPreview();
    closeCamera();
}

void QKCameraProcessor::takePicture() {
    if (iCamera) iCamera->takePicture();
}

// The flag pairs the host's calls: repeated starts or ends reach it once. While it is set,
// onPreviewTimer leaves the working bitmap alone.
void QKCameraProcessor::progressStart() {
    if (iProgress) return;
    iProgress = true;
    if (auto host = QKProcessorHost::instance()) host->progressStart();
}

void QKCameraProcessor::progressEnd() {
    if (!iProgress) return;
    iProgress = false;
    if (auto host = QKProcessorHost::instance()) host->progressEnd();
}

void QKCameraProcessor::onCameraStatusChange(const std::string& level, const std::string& code) {
    using C = extension::QKCamera;
    auto model = iModel.lock();
    if (level == C::LEVEL_COMMAND) {
        // A command's status has the form name|result. Without a number after the bar there is
        // nothing to judge, and the status is ignored.
        const auto parts = codeParts(code);
        const auto result = parts.size() > 1 ? leadingInt(parts[1]) : std::nullopt;
        if (!result) return;
        const int value = result.value();
        if (parts[0] == C::COMMAND_START_PREVIEW && value == C::CAMERA_OK) {
            // The order matters: enableCaptureUI also enables the flash button, and
            // prepareUIForCamera then disables it again for a camera without flash.
            enableCaptureUI(true);
            prepareUIForDevice();
            prepareUIForCamera(iCamera);
        } else if (value != C::CAMERA_OK) {
            // A preview or picture that failed would leave the panel waiting for ever.
            failSession(value);
        }
        return;
    }
    if (level != C::LEVEL_STATE || !iCamera) return;
    if (code == C::STATE_OPEN) {
        // The desktop's cameras are taken at 4 : 3.
        auto parameters = iCamera->getParameters();
        auto capabilities = iCamera->capabilities();
        // Without parameters or capabilities the settings are left alone and the preview below
        // starts with what the camera has.
        if (!parameters.isNull() && capabilities) {
            const auto preview =
                extension::QKCameraCapabilities::getLargestSize(capabilities->getPreviewSizesForAspectRatio(4, 3));
            if (preview) {
                setPropertyOf(parameters, "previewSize", sizeValue(*preview));
                // Picture sizes are chosen among those that go with the preview size, so that the
                // photo matches what was shown.
                const auto sizes = capabilities->getPictureSizesForPreviewSize(preview);
                auto picture = model ? extension::QKCameraCapabilities::getSmallestSizeWithMinDimensions(
                                           sizes, model->width(), model->height())
                                     : std::nullopt;
                // If no size reaches the document's width and height, or there is no model, the
                // largest one is used and the picture is enlarged when drawn.
                if (!picture) picture = extension::QKCameraCapabilities::getLargestSize(sizes);
                if (picture) setPropertyOf(parameters, "pictureSize", sizeValue(*picture));
            }
            const auto& focus = capabilities->supportedFocusModes();
            if (focus && std::find(focus->begin(), focus->end(), "auto") != focus->end())
                setPropertyOf(parameters, "focusMode", std::string("auto"));
            // getParameters handed out a value that was changed here, so it has to be given back,
            // and this is done before the preview starts.
            iCamera->setParameters(parameters);
        }
        startPreview();
    } else if (code == C::STATE_PICTURE_TAKEN) {
        // Lasts until the finished status or a failure calls progressEnd.
        progressStart();
    } else if (code == C::STATE_PICTURE_READY) {
        stopPreview();
        // The buffer must have the size the camera was set to. A missing size, or a side below 1,
        // leaves photo null and ends in the failure branch.
        const auto size = sizeOf(propertyOf(iCamera->getParameters(), "pictureSize"));
        std::shared_ptr<aeris::BitmapData> photo;
        if (size && size->width >= 1 && size->height >= 1)
            photo = std::make_shared<aeris::BitmapData>(int(size->width), int(size->height), true, 0xFFFFFFFF);
        if (photo && model && iCamera->getPictureData(photo)) {
            destroyCameraPictureBitmapData();
            // Cuts the middle of the photo to the document's proportions, so that the later
            // scaling to the working bitmap does not distort it.
            const aeris::Rectangle crop = fitRectInRect(photo->rect(), model->width(), model->height());
            iCameraPictureBitmapData = std::make_shared<aeris::BitmapData>(
                std::max(1, int(crop.width)), std::max(1, int(crop.height)), true, 0xFFFFFFFF);
            iCameraPictureBitmapData->copyPixels(photo, crop, aeris::Point(0, 0));
        } else {
            if (photo) photo->dispose();
            return failSession(C::CAMERA_COMMAND_FAILED);
        }
        if (photo) photo->dispose();
        stopPreview();
        // The picture is not drawn yet. Cancelling brings the finished status, and that branch
        // puts it into the document.
        closeCamera();
    } else if (code == C::STATE_FINISHED) {
        // This session has nothing more to say, so the listener goes first; the branches below may
        // open another camera, which adds its own.
        stopListening();
        progressEnd();
        iFinishCode = iCamera->getFinishCode();
        // A cancelled camera is a normal end, as switching and closing both go through cancel.
        // Other codes are shown to the user and end the fill.
        if (iFinishCode != C::CAMERA_OK && iFinishCode != CAMERA_CANCELED) {
            showError(iFinishCode);
            cancelAndEnd();
        } else if (iLastSelector == SELECTOR_CAPTURE && iCameraPictureBitmapData && model) {
            auto working = model->layerManager() ? model->layerManager()->workingBitmapData() : nullptr;
            if (working) {
                aeris::Matrix m;
                m.scale(double(working->width()) / iCameraPictureBitmapData->width(),
                        double(working->height()) / iCameraPictureBitmapData->height());
                // Without a selection the photo covers the working bitmap directly; with one it
                // goes through the temporary bitmap and the mask, as the live frames did.
                if (!iTempPreviewBitmapData) {
                    working->draw(iCameraPictureBitmapData, m, std::nullopt, "", std::nullopt, true);
                } else {
                    iTempPreviewBitmapData->draw(iCameraPictureBitmapData, m, std::nullopt, "", std::nullopt, true);
                    updateWorkingBitmapDataWithTempBitmapData();
                }
            }
            showPage(1);
            enableAcceptUI(true);
        } else if (iLastSelector == SELECTOR_TOGGLE_CAMERA) {
            // Completes switchCamera: the old camera has ended, so the new one can take its place
            // and open a session of its own.
            if (iNewCamera) {
                iCamera = iNewCamera;
                iNewCamera = nullptr;
                startFilterSession();
            }
        } else {
            // Neither a finished capture nor a switch, so the user has closed or cancelled and the
            // whole fill ends.
            cancelAndEnd();
        }
        // Cleared so that an old capture or switch does not decide how the next session's end is
        // understood.
        iLastSelector.clear();
    }
}

void QKCameraProcessor::showError(int code) {
    // The alert needs no answer here: the fill ends with it.
    if (auto model = iModel.lock())
        app::QKModelServices::instance()->showAlert(
            *model, neb::NEBLocale::getStringForKey("$$$/QKCameraProcessor/Camera error=Camera Error"),
            getErrorString(code), "", "OK_TITLE");
}

void QKCameraProcessor::failSession(int code) {
    // The listener must go before closeCamera. Otherwise the finished status caused by closing
    // could run its own branch and end the fill a second time.
    stopListening();
    progressEnd();
    stopPreview();
    closeCamera();
    showError(code);
    cancelAndEnd();
}

// Ends the fill without a result: frees the bitmaps, leaves the modal state, has the manager
// cancel the filter and closes the UI.
void QKCameraProcessor::cancelAndEnd() {
    destroyPreviewBitmapData();
    destroyTempBitmapData();
    destroyCameraPictureBitmapData();
    auto model = iModel.lock();
    if (model) model->exitModal(true);
    // Holding a shared pointer keeps the processor alive until endUI has run, even if the manager
    // lets go of it while cancelling.
    auto self = std::static_pointer_cast<QKImageProcessor>(shared_from_this());
    if (auto manager = iProcessorManager.lock(); manager && model) manager->cancelFilter(*model, self);
    endUI();
}

// Reads a frame into the small preview bitmap and draws it enlarged into the one given. Returns
// false and leaves that bitmap untouched when the camera has no new frame or something needed is
// missing.
bool QKCameraProcessor::getNextCameraPreviewFrame(const std::shared_ptr<aeris::BitmapData>& bitmap) {
    if (!iCamera || !iCameraPreviewBitmapData || !iCameraPreviewMatrix || !bitmap) return false;
    if (!iCamera->getNextPreviewFrame(iCameraPreviewBitmapData)) return false;
    bitmap->draw(iCameraPreviewBitmapData, iCameraPreviewMatrix);
    return true;
}

void QKCameraProcessor::updateWorkingBitmapDataWithTempBitmapData() {
    auto model = iModel.lock();
    auto layers = model ? model->layerManager() : nullptr;
    auto working = layers ? layers->workingBitmapData() : nullptr;
    auto layer = layers ? layers->currentLayer() : nullptr;
    auto pixels = layer ? layer->bitmapData() : nullptr;
    auto mask = model && model->selection() ? model->selection()->bitmapData() : nullptr;
    if (!iTempPreviewBitmapData || !working || !pixels) return;
    const aeris::Rectangle rect = model->workingRect();
    working->lock();
    // Begins from the layer's own pixels each time. Without this, partly selected pixels would
    // blend over the previous frame instead of over the layer.
    working->copyPixels(pixels, rect, iWorkingRectOffset);
    working->copyPixels(iTempPreviewBitmapData, rect, iWorkingRectOffset, mask, iWorkingRectOffset, true);
    working->unlock();
}

void QKCameraProcessor::onPreviewTimer() {
    // No frame is drawn after stopPreview or while a picture is being processed, although the
    // timer keeps ticking.
    if (!iCamera || !iPreviewing || iProgress) return;
    auto model = iModel.lock();
    if (!model) return;
    if (auto canvas = model->canvasView(); canvas && canvas->get_trackMode() != app::QKEditorView::TRACK_MODE_NONE)
        return;
    auto working = model->layerManager() ? model->layerManager()->workingBitmapData() : nullptr;
    if (!iTempPreviewBitmapData) {
        getNextCameraPreviewFrame(working);
    } else if (getNextCameraPreviewFrame(iTempPreviewBitmapData)) {
        // Runs only after a new frame has arrived; otherwise the working bitmap already shows the
        // latest one.
        updateWorkingBitmapDataWithTempBitmapData();
    }
}

// Draws the stored photo into the destination and uses it up: the picture is freed on success, so
// a second call without a new capture returns false.
bool QKCameraProcessor::process(app::QKModel& model, const std::shared_ptr<aeris::BitmapData>& source,
                                const std::shared_ptr<aeris::BitmapData>& destination,
                                const std::optional<aeris::Rectangle>&, const std::vector<aeris::Value>&) {
    destroyPreviewBitmapData();
    destroyTempBitmapData();
    if (!iCameraPictureBitmapData || !destination) return false;
    aeris::Matrix m;
    m.scale(double(destination->width()) / iCameraPictureBitmapData->width(),
            double(destination->height()) / iCameraPictureBitmapData->height());
    auto selection = model.selection();
    if (!selection || selection->empty()) {
        destination->draw(iCameraPictureBitmapData, m, std::nullopt, "", std::nullopt, true);
        destroyCameraPictureBitmapData();
        return true;
    }
    // With a selection the photo is first scaled into a transparent bitmap of the destination's
    // size, because draw takes the matrix and copyPixels takes the mask.
    auto placed = std::make_shared<aeris::BitmapData>(destination->width(), destination->height(), true, 0);
    placed->draw(iCameraPictureBitmapData, m, std::nullopt, "", std::nullopt, true);
    destroyCameraPictureBitmapData();
    auto mask = selection->bitmapData();
    destination->lock();
    // The source goes in first, so that the area outside the selection keeps its pixels and soft
    // edges blend with them.
    if (source) destination->copyPixels(source, source->rect(), aeris::Point(0, 0));
    destination->copyPixels(placed, placed->rect(), aeris::Point(0, 0), mask, aeris::Point(0, 0), true);
    destination->unlock();
    placed->dispose();
    return true;
}

std::string QKCameraProcessor::getUndoTitle() {
    return neb::NEBLocale::getStringForKey("$$$/QKImageProcessor/AddCameraFill=Add Camera Fill");
}

// Disposes of the pixels at once instead of waiting for the last reference. Null is accepted, so
// the several ways of ending may each call it.
void QKCameraProcessor::destroyCameraPictureBitmapData() {
    if (iCameraPictureBitmapData) iCameraPictureBitmapData->dispose();
    iCameraPictureBitmapData = nullptr;
}

void QKCameraProcessor::destroyTempBitmapData() {
    if (iTempPreviewBitmapData) iTempPreviewBitmapData->dispose();
    iTempPreviewBitmapData = nullptr;
}

void QKCameraProcessor::destroyPreviewBitmapData() {
    if (iCameraPreviewBitmapData) iCameraPreviewBitmapData->dispose();
    iCameraPreviewBitmapData = nullptr;
    // The matrix is derived from the bitmap's size and goes with it. From here on openCamera
    // returns false until startUI makes both again.
    iCameraPreviewMatrix.reset();
}

// ---- messages ----

bool QKCameraProcessor::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    const std::string& selector = message->get_selector();
    using panelkit::either;
    // Only what ends the camera's session decides what its end means: a zoom or flash
    // change between a capture and the camera's end must not lose the picture.
    if (either(selector, SELECTOR_CAPTURE, SELECTOR_CANCEL_CAPTURE) ||
        either(selector, SELECTOR_TOGGLE_CAMERA, ::ui::QKBasePanelModule::SELECTOR_REQUEST_CLOSE))
        iLastSelector = selector;
    auto model = iModel.lock();
    auto self = std::static_pointer_cast<QKImageProcessor>(shared_from_this());
    if (selector == ::ui::QKBasePanelModule::SELECTOR_SETUP) {
        setupPanel(std::dynamic_pointer_cast<::ui::QKBasePanelModule>(message->get_sender()));
    } else if (selector == ::ui::QKBasePanelModule::SELECTOR_CLOSE) {
        closePanel(std::dynamic_pointer_cast<::ui::QKBasePanelModule>(message->get_sender()));
    } else if (selector == ::ui::QKBasePanelModule::SELECTOR_DID_SETUP) {
        prepareUIForDevice();
        const auto stage = utils::QKRuntime::stage();
        // The starting point for onRotationTimer, which acts only on a change from this value.
        iPrevDeviceOrientation = stage ? stage->deviceOrientation() : std::string();
        iButtonRotationRequested = getButtonRotation();
        // The icons begin upright and turn step by step towards the requested angle, starting with
        // the first timer ticks.
        iButtonRotationCurrent = 0;
        updateButtonRotation();
        // The two timers share the work: the rotation timer looks for a new device orientation,
        // and the preview timer moves the icons one step per tick. The guards keep a second setup
        // from adding the listeners twice.
        if (!iRotationTick)
            iRotationTick = iRotationTimer->addEventListener(aeris::TimerEvent::TIMER,
                                                             [this](const aeris::EventPtr&) { onRotationTimer(); });
        if (!iFrameTick)
            iFrameTick = iPreviewTimer->addEventListener(aeris::TimerEvent::TIMER,
                                                         [this](const aeris::EventPtr&) { onRotationFrameTimer(); });
        iRotationTimer->start();
        iPreviewTimer->start();
        startFilterSession();
    } else if (selector == SELECTOR_TOGGLE_CAMERA) {
        // The controls stay off until the new camera's preview has started, so nothing can be
        // pressed between two sessions.
        enableCaptureUI(false);
        toggleCamera();
    } else if (selector == SELECTOR_CAPTURE) {
        enableCaptureUI(false);
        takePicture();
    } else if (either(selector, SELECTOR_CANCEL, SELECTOR_CANCEL_ACCEPT) || selector == "CancelFilter") {
        cancelAndEnd();
    } else if (either(selector, "QKPanelModuleRequestClose", SELECTOR_CANCEL_CAPTURE)) {
        // After a cancelled capture the panel is not closed here: the camera's finished status
        // leads to cancelAndEnd.
        endFilterSession();
    } else if (either(selector, SELECTOR_ZOOM, SELECTOR_ZOOM_LIVE)) {
        // The slider's value is a position in the list of supported ratios, not a ratio.
        // updateZoom limits it to the list.
        iZoomRatioIndex = int(message->get_data().get("value").asNumber());
        updateZoom(iCamera);
        updateUIForCamera(iCamera);
    } else if (selector == SELECTOR_TOGGLE_FLASH) {
        // Goes round the modes: with off, on and auto, index 2 is followed by 0.
        if (!iFlashModes.empty()) iFlashModeIndex = (iFlashModeIndex + 1) % int(iFlashModes.size());
        updateFlash(iCamera);
        updateUIForCamera(iCamera);
    } else if (either(selector, SELECTOR_APPLY, SELECTOR_KEEP) || selector == "ApplyFilter") {
        // The preview bitmaps are no longer needed, but the photo must stay, as process draws it.
        // endUI frees the photo and therefore comes after applyFilter.
        destroyPreviewBitmapData();
        destroyTempBitmapData();
        iApplied = true;
        if (auto manager = iProcessorManager.lock()) manager->applyFilter(model, self, false, false);
        endUI();
    } else if (selector == SELECTOR_RETAKE) {
        enableAcceptUI(false);
        // The camera was closed after the capture, so a retake opens it anew; the capture controls
        // return when its preview starts.
        startFilterSession();
    } else if (selector == QKImageProcessorManager::FILTER_APPLY_DONE_SELECTOR) {
        if (model) model->exitModal(true);
    } else {
        return QKPanelImageProcessor::controlMessage(message);
    }
    return true;
}

// ---- controls ----

neb::NEBObjectPtr QKCameraProcessor::panelObject(const std::string& name) const {
    return panelkit::panelObject(iModule, name);
}

std::shared_ptr<neb::NEBImage> QKCameraProcessor::imageFor(const std::string& key) const {
    if (key == "auto") return neb::NEBImageResource::loadImage(IMAGE_FLASH_MODE_AUTO);
    if (key == "on") return neb::NEBImageResource::loadImage(IMAGE_FLASH_MODE_ON);
    if (key == "off") return neb::NEBImageResource::loadImage(IMAGE_FLASH_MODE_OFF);
    // Other keys are taken as resource names, which lets the camera toggle's image pass through
    // the same method.
    return neb::NEBImageResource::loadImage(key);
}

std::shared_ptr<neb::NEBButton> QKCameraProcessor::makeHudButton(const char* id, double y, const std::string& sizeY,
                                                                 const char* selector) {
    auto button = neb::NEBObject::createWithXML<neb::NEBButton>(
        aeris::XML::parse(std::string("<button id=\"") + id + "\" type=\"tool\"/>"));
    // Buttons begin hidden and disabled. They appear once the device's cameras and the current
    // camera's abilities are known.
    button->set_enabled(false);
    button->set_visible(false);
    button->moveTo(HUD_BUTTON_MARGIN_H, y);
    button->sizeTo(HUD_BUTTON_WIDTH, HUD_BUTTON_HEIGHT);
    button->set_sizeBehaveX("left");
    button->set_sizeBehaveY(sizeY);
    // Through the panel's references, whose delegate is this processor (a button holding
    // the processor itself would keep it alive).
    if (auto module = iModule.lock()) button->set_target(module->get_refDispatcher());
    button->set_selector(selector);
    return button;
}

void QKCameraProcessor::setupPanel(const std::shared_ptr<::ui::QKBasePanelModule>& module) {
    auto model = iModel.lock();
    if (!model) return;
    // Set before anything else because panelObject finds the panel's controls through it and
    // makeHudButton takes its dispatcher from it.
    iModule = module;
    if (module) {
        panelkit::adoptPanel(module, std::static_pointer_cast<neb::NEBObject>(shared_from_this()), nullptr, 0);
        if (auto bar = std::dynamic_pointer_cast<::ui::QKControlBarView>(panelObject("zoomControlBarView"))) {
            bar->set_target(std::static_pointer_cast<neb::NEBObject>(shared_from_this()));
            bar->set_containerView(module->get_containerView());
            bar->set_module(module);
            // The slider is made with an empty range and hidden below; prepareUIForCamera gives it
            // its range when the camera offers zoom. The index is kept, as later calls address the
            // control by it, and a negative one means there is no slider.
            iZoomSliderControlIdx = bar->addControl(aeris::Value(), ::ui::QKControlBarView::TYPE_SLIDER, SELECTOR_ZOOM,
                                                    "", neb::NEBImageResource::loadImage("qkZoomIcon"),
                                                    aeris::Value::array({0.0, 0.0, 1.0}), 3000);
            bar->setControlIconCentered(iZoomSliderControlIdx, true);
            bar->setControlVisible(iZoomSliderControlIdx, false);
            bar->calcLayout();
        }
    }
    if (auto container = model->containerView()) {
        iButtonToggleCamera = makeHudButton("buttonToggleCamera", HUD_BUTTON_MARGIN_V, "top", SELECTOR_TOGGLE_CAMERA);
        iButtonToggleCamera->set_image(imageFor(IMAGE_TOGGLE_CAMERA));
        // Placed from the container's lower edge, and kept there by the "bottom" behaviour when
        // the height changes.
        iButtonToggleFlash = makeHudButton("buttonToggleFlash",
                                           container->get_height() - (HUD_BUTTON_MARGIN_V + HUD_BUTTON_HEIGHT),
                                           "bottom", SELECTOR_TOGGLE_FLASH);
        for (const auto& button : {iButtonToggleCamera, iButtonToggleFlash}) {
            container->addSubview(button);
            // Drawn where a theme draws buttons (not in a bare test view).
            if (!neb::NEBButtonTheme::get_instance()) continue;
            button->initGraphics();
            button->refreshGraphics("");
        }
    }
    updateButtonRotation();
    // The modal state begun here is left again through exitModal, which closing, cancelling and a
    // finished apply each call.
    model->startModal(false, "none");
}

void QKCameraProcessor::closePanel(const std::shared_ptr<::ui::QKBasePanelModule>&) {
    // Walks over pointers to the members, so that the members themselves are cleared and not
    // copies of them.
    for (auto* button : {&iButtonToggleCamera, &iButtonToggleFlash}) {
        if (*button) (*button)->removeFromSuperview();
        *button = nullptr;
    }
    if (auto model = iModel.lock()) model->exitModal(true);
}

// Page 0 holds the capture controls and page 1 the ones for keeping or retaking the photo. The
// number is recorded even if the panel has no stack to switch.
void QKCameraProcessor::showPage(int page) {
    iShownPage = page;
    if (auto stack = std::dynamic_pointer_cast<neb::NEBViewStack>(panelObject("viewStack"))) {
        stack->switchToView(aeris::Value(double(page)), false);
        stack->refreshGraphics();
    }
}

void QKCameraProcessor::prepareUIForDevice() {
    showPage(0);
    // Switching makes sense only with a camera on both sides, so with one of them missing the
    // toggle stays hidden.
    const bool both = getCameraForPosition(std::string(extension::QKCamera::POSITION_BACK)) &&
                      getCameraForPosition(std::string(extension::QKCamera::POSITION_FRONT));
    if (iButtonToggleCamera && iButtonToggleCamera->get_visible() != both) {
        iButtonToggleCamera->set_visible(both);
        iButtonToggleCamera->refreshGraphics("");
    }
}

void QKCameraProcessor::prepareUIForCamera(const Camera& camera) {
    showPage(0);
    if (!camera) return;
    auto capabilities = camera->capabilities();
    const auto parameters = camera->getParameters();
    // "Off" is in the list from the start, so it is never empty after this and can be indexed at
    // 0.
    iFlashModes = {extension::QKCameraCapabilities::FLASH_MODE_OFF};
    iFlashModeIndex = 0;
    const bool flash = capabilities && capabilities->supportedFlashModes();
    if (flash) {
        const auto& modes = *capabilities->supportedFlashModes();
        // The last mode found wins, which makes auto the preferred one. A camera with on and auto
        // gives off, on, auto and index 2; one with just on gives off, on and index 1.
        for (const char* mode : {extension::QKCameraCapabilities::FLASH_MODE_ON, extension::QKCameraCapabilities::FLASH_MODE_AUTO})
            if (std::find(modes.begin(), modes.end(), mode) != modes.end()) {
                iFlashModes.push_back(mode);
                iFlashModeIndex = int(iFlashModes.size()) - 1;
            }
        updateFlash(camera);
    }
    if (iButtonToggleFlash) {
        iButtonToggleFlash->set_image(imageFor(iFlashModes[std::size_t(iFlashModeIndex)]));
        iButtonToggleFlash->set_visible(flash);
        iButtonToggleFlash->set_enabled(flash);
        iButtonToggleFlash->refreshGraphics("");
        // The image was just replaced, so the current angle has to be put on the new one.
        updateButtonRotation();
    }
    const auto& zooms = capabilities ? capabilities->supportedZoomRatios() : std::nullopt;
    const bool zoom = zooms && !zooms->empty();
    auto bar = std::dynamic_pointer_cast<::ui::QKControlBarView>(panelObject("zoomControlBarView"));
    if (bar && iZoomSliderControlIdx >= 0) bar->setControlVisible(iZoomSliderControlIdx, zoom);
    if (zoom) {
        const aeris::Value ratio = propertyOf(parameters, "zoomRatio");
        const double current = ratio.isNumber() ? ratio.asNumber() : -1;
        const auto at = std::find(zooms->begin(), zooms->end(), current);
        // A ratio that is not a number, or is not in the list, starts the slider at index 0.
        iZoomRatioIndex = at == zooms->end() ? 0 : int(at - zooms->begin());
        if (bar && iZoomSliderControlIdx >= 0)
            bar->setControlValues(iZoomSliderControlIdx,
                                  aeris::Value::array({0.0, 0.0, double(zooms->size() - 1), 1.0, false, "", 1.0, 0.0}));
        updateZoom(camera);
    }
    if (bar) bar->calcLayout();
    updateUIForCamera(camera);
}

// Writes the chosen mode into the camera's parameters, and only when it differs from the present
// one, which saves a needless call to the camera.
void QKCameraProcessor::updateFlash(const Camera& camera) {
    if (!camera || iFlashModes.empty()) return;
    iFlashModeIndex = std::clamp(iFlashModeIndex, 0, int(iFlashModes.size()) - 1);
    auto parameters = camera->getParameters();
    if (parameters.isNull()) return;
    const std::string& mode = iFlashModes[std::size_t(iFlashModeIndex)];
    const aeris::Value current = propertyOf(parameters, "flashMode");
    if (current.isString() && current.asString() == mode) return;
    setPropertyOf(parameters, "flashMode", mode);
    camera->setParameters(parameters);
}

void QKCameraProcessor::updateZoom(const Camera& camera) {
    if (!camera) return;
    auto capabilities = camera->capabilities();
    const auto& zooms = capabilities ? capabilities->supportedZoomRatios() : std::nullopt;
    if (!zooms || zooms->empty()) return;
    // The index can come straight from the slider's message, so it is limited here before use:
    // with four ratios, 7 becomes 3.
    iZoomRatioIndex = std::clamp(iZoomRatioIndex, 0, int(zooms->size()) - 1);
    auto parameters = camera->getParameters();
    if (parameters.isNull()) return;
    const double ratio = (*zooms)[std::size_t(iZoomRatioIndex)];
    const aeris::Value current = propertyOf(parameters, "zoomRatio");
    // Live zooming may send the same position many times; the camera is called just when the ratio
    // changes.
    if (current.isNumber() && current.asNumber() == ratio) return;
    setPropertyOf(parameters, "zoomRatio", ratio);
    camera->setParameters(parameters);
}

void QKCameraProcessor::updateUIForCamera(const Camera& camera) {
    if (!camera) return;
    auto capabilities = camera->capabilities();
    if (capabilities && capabilities->supportedFlashModes() && iButtonToggleFlash && !iFlashModes.empty()) {
        iButtonToggleFlash->set_image(imageFor(iFlashModes[std::size_t(std::max(0, iFlashModeIndex))]));
        iButtonToggleFlash->refreshGraphics("");
        updateButtonRotation();
    }
    auto bar = std::dynamic_pointer_cast<::ui::QKControlBarView>(panelObject("zoomControlBarView"));
    if (capabilities && capabilities->supportedZoomRatios() && bar && iZoomSliderControlIdx >= 0)
        if (auto item = bar->getContolItemAt(iZoomSliderControlIdx)) {
            // Writes the index back after updateZoom has limited it, so the slider shows what the
            // camera was given.
            item->value = iZoomRatioIndex;
            bar->updateItem(iZoomSliderControlIdx);
        }
}

std::string QKCameraProcessor::formatTextCallback(double value) const {
    auto capabilities = iCamera ? iCamera->capabilities() : nullptr;
    const auto& zooms = capabilities ? capabilities->supportedZoomRatios() : std::nullopt;
    // Written as !(value >= 0) so that NaN is refused along with negative numbers; the upper test
    // keeps the index inside the list.
    if (!zooms || !(value >= 0) || value >= double(zooms->size())) return "";
    // Ratios are in hundredths: a listed 250 is formatted as 2.5 and followed by "x". A fractional
    // slider value is cut down, so 2.7 reads entry 2.
    return neb::NEBLocale::formatFloat((*zooms)[std::size_t(value)] / 100, 1, false) + "x";
}

// Switches the capture page's buttons, the two buttons over the canvas and the zoom slider
// together. Controls not found are passed over, so it may be called before the panel is complete.
void QKCameraProcessor::enableCaptureUI(bool enable) {
    for (const char* name : {"buttonCapture", "buttonCancelCapture"})
        if (auto button = std::dynamic_pointer_cast<neb::NEBButton>(panelObject(name))) {
            button->set_enabled(enable);
            button->refreshGraphics("");
        }
    for (const auto& button : {iButtonToggleFlash, iButtonToggleCamera})
        if (button) {
            button->set_enabled(enable);
            button->refreshGraphics("");
        }
    if (auto bar = std::dynamic_pointer_cast<::ui::QKControlBarView>(panelObject("zoomControlBarView"));
        bar && iZoomSliderControlIdx >= 0)
        bar->setControlEnabled(iZoomSliderControlIdx, enable);
}

// The counterpart for the accept page: on once the photo is shown, off again when a retake begins.
void QKCameraProcessor::enableAcceptUI(bool enable) {
    for (const char* name : {"buttonRetake", "buttonKeep", "buttonCancelAccept"})
        if (auto button = std::dynamic_pointer_cast<neb::NEBButton>(panelObject(name))) {
            button->set_enabled(enable);
            button->refreshGraphics("");
        }
}

// ---- turning the icons ----

double QKCameraProcessor::degreesForOrientation(const std::string& orientation) {
    if (orientation == "rotatedRight") return 90;
    if (orientation == "upsideDown") return 180;
    if (orientation == "rotatedLeft") return -90;
    // The upright orientation and unknown names both count as 0.
    return 0;
}

int QKCameraProcessor::buttonRotationFor(const std::string& device, const std::string& interface) {
    // Folding by 180 treats a half turn as upright, so an upside-down device over an upright
    // interface gives 0. fmod keeps the sign: rotatedLeft over an upright interface stays at -90.
    double d = std::fmod(degreesForOrientation(device) - degreesForOrientation(interface), 180);
    // Here 180 - (-90) = 270 folds to 90, and the sign change makes it -90, which is returned as
    // 270.
    if (device == "upsideDown" && interface == "rotatedLeft") d = -d;
    // Brings the angle into 0 to 359, the range rotationStep works in: -90 becomes 270 and 90
    // stays 90.
    return int(std::fmod(d + 360, 360));
}

int QKCameraProcessor::getButtonRotation() const {
    const auto stage = utils::QKRuntime::stage();
    return stage ? buttonRotationFor(stage->deviceOrientation(), stage->orientation()) : 0;
}

// Moves one step towards the requested angle by the shorter way round. From 0 to 270 the
// difference is over 180, so it steps down through 360 instead of up. The step has to divide 90
// evenly, or the icons would pass the target without meeting it.
int QKCameraProcessor::rotationStep(int current, int requested) {
    if (current == requested) return current;
    const int diff = std::abs(current - requested);
    int step = ROTATION_DEGREE_STEP;
    if (diff > 180) step = current < requested ? -step : step;
    else step = current < requested ? step : -step;
    // Adding 360 first keeps the remainder from being negative when a step goes below 0.
    return (current + step + 360) % 360;
}

void QKCameraProcessor::onRotationTimer() {
    const auto stage = utils::QKRuntime::stage();
    if (!stage) return;
    const std::string device = stage->deviceOrientation();
    // "unknown" is passed over so that the icons keep their last angle when the device cannot tell
    // how it is held.
    if (device == iPrevDeviceOrientation || device == "unknown") return;
    iButtonRotationRequested = getButtonRotation();
    iPrevDeviceOrientation = device;
}

void QKCameraProcessor::onRotationFrameTimer() {
    // Nothing is redrawn once the icons have arrived, though the timer goes on for the preview.
    if (iButtonRotationRequested == iButtonRotationCurrent) return;
    iButtonRotationCurrent = rotationStep(iButtonRotationCurrent, iButtonRotationRequested);
    updateButtonRotation();
}

void QKCameraProcessor::updateButtonRotation() {
    // The icons turn about their centres; the buttons themselves stay.
    for (const auto& button : {iButtonToggleCamera, iButtonToggleFlash}) {
        auto image = button ? button->get_image() : nullptr;
        auto shown = image ? image->get_displayObject() : nullptr;
        if (!shown) continue;
        // Turning moves the middle of the image's bounds, so they are measured before and after,
        // and the image is shifted back by the difference. If the middle goes from x = 20 to x =
        // -20, x grows by 40.
        const auto before = shown->getBounds(shown->parent());
        shown->setRotation(iButtonRotationCurrent);
        const auto after = shown->getBounds(shown->parent());
        shown->setX(shown->x() + (before.x + before.width / 2) - (after.x + after.width / 2));
        shown->setY(shown->y() + (before.y + before.height / 2) - (after.y + after.height / 2));
        // At right angles the position is rounded to whole pixels to keep the icon sharp, 12.5
        // becoming 13. In between it is left alone, as rounding would make the turn jerky.
        if (std::fmod(iButtonRotationCurrent, 90) == 0) {
            shown->setX(std::floor(shown->x() + 0.5));
            shown->setY(std::floor(shown->y() + 0.5));
        }
    }
}

// ---- pure helpers ----

aeris::Rectangle QKCameraProcessor::fitRectInRect(const aeris::Rectangle& r, double width, double height) {
    // Finds the largest centred part of r with the proportions width : height. For a 1600 x 1200
    // photo and a 1000 x 1000 document, s is min(1.6, 1.2) = 1.2, and the result is 1200 x 1200 at
    // x = 200, y = 0. Width and height must not be 0, as both are divisors.
    const double s = std::min(r.width / width, r.height / height);
    return aeris::Rectangle(r.x + (r.width - s * width) / 2, r.y + (r.height - s * height) / 2, s * width, s * height);
}

std::string QKCameraProcessor::getErrorString(int code, bool detailed) {
    using C = extension::QKCamera;
    const char* key;
    // Success and cancelling have texts of their own in both modes. Other codes share one general
    // message unless detailed is set, and a code without an entry below then gets the
    // unknown-error text.
    if (code == C::CAMERA_OK) key = "$$$/QKCameraProcessor/NoError=No Error";
    else if (code == CAMERA_CANCELED) key = "$$$/QKCameraProcessor/OperationCanceled=Operation canceled";
    else if (!detailed)
        key = "$$$/QKCameraProcessor/CameraError=Unknown error occured. Please try again. If problem persists, "
              "restart the device.";
    else
        switch (code) {
            case -1000: key = "$$$/QKCameraProcessor/NoExtensionContext=No extension context"; break;
            case -1001: key = "$$$/QKCameraProcessor/CameraAlreadyOpen=The camera device is already open"; break;
            case -1002: key = "$$$/QKCameraProcessor/CameraOpenFailed=Opening the camera device failed"; break;
            case -1003: key = "$$$/QKCameraProcessor/UnhandledExceptionOccured=Unhandled exception occured"; break;
            case -1004: key = "$$$/QKCameraProcessor/ErrorInEGLSubsystem=Initializing the EGL subsystem failed"; break;
            case -1005:
                key = "$$$/QKCameraProcessor/ErrorInOpenGLESSubsystem=Initializing the OpenGL subsystem failed";
                break;
            case -2000: key = "$$$/QKCameraProcessor/CommandExecutionFailed=Command execution failed"; break;
            case -3000: key = "$$$/QKCameraProcessor/DeviceError=The camera device returned an error"; break;
            default: key = "$$$/QKCameraProcessor/UnknownError=Unknown error"; break;
        }
    return neb::NEBLocale::getStringForKey(key);
}

}  // namespace editor::processor
