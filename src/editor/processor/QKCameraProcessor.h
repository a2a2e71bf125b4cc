#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "aeris/core/ListenerId.h"
#include "aeris/display/Matrix.h"
#include "aeris/display/Point.h"
#include "aeris/display/Rectangle.h"
#include "editor/processor/QKPanelImageProcessor.h"

namespace aeris {
class ExtensionContext;
class Timer;
}  // namespace aeris
namespace extension {
class QKCamera;
}
namespace neb {
class NEBButton;
class NEBImage;
}  // namespace neb

namespace editor::processor {

// The camera fill ("qkcameraprocessor"): while its panel "cameraModule" is open the camera's
// live frames are drawn into the working bitmap every 20 ms, scaled to the document and
// inside the selection; a picture taken is cut to the document's aspect ratio around its
// centre, shown in place and kept ("Add Camera Fill", one step) or taken again. The back
// camera first; HUD buttons over the canvas switch cameras and step the flash modes, a
// slider zooms. Every camera call answers at once; the session follows the camera's status
// events.
class QKCameraProcessor : public QKPanelImageProcessor {
public:
    static constexpr const char* MODULE_ID = "cameraModule";
    static constexpr int PREVIEW_SCALE = 4;
    static constexpr int PREVIEW_SCALE_HIGH_DPI = 8;
    static constexpr int PREVIEW_TIMER_INTERVAL = 20;
    static constexpr int ROTATION_TIMER_INTERVAL = 250;
    static constexpr int ROTATION_DEGREE_STEP = 18;
    static constexpr int HUD_BUTTON_MARGIN_H = 10, HUD_BUTTON_MARGIN_V = 10;
    static constexpr int HUD_BUTTON_WIDTH = 60, HUD_BUTTON_HEIGHT = 60;
    static constexpr int CAMERA_CANCELED = 1000;
    static constexpr const char* SELECTOR_CAPTURE = "selectorCapture";
    static constexpr const char* SELECTOR_CANCEL_CAPTURE = "selectorCancelCapture";
    static constexpr const char* SELECTOR_ZOOM = "selectorZoom";
    static constexpr const char* SELECTOR_ZOOM_LIVE = "selectorZoomLive";
    static constexpr const char* SELECTOR_TOGGLE_CAMERA = "selectorToggleCamera";
    static constexpr const char* SELECTOR_TOGGLE_FLASH = "selectorToggleFlash";
    static constexpr const char* SELECTOR_RETAKE = "selectorRetake";
    static constexpr const char* SELECTOR_CANCEL_ACCEPT = "selectorCancelAccept";
    static constexpr const char* SELECTOR_KEEP = "selectorKeep";
    static constexpr const char* IMAGE_FLASH_MODE_AUTO = "qkFlashAutoIcon";
    static constexpr const char* IMAGE_FLASH_MODE_ON = "qkFlashOnIcon";
    static constexpr const char* IMAGE_FLASH_MODE_OFF = "qkFlashOffIcon";
    static constexpr const char* IMAGE_TOGGLE_CAMERA = "qkCameraRotateIcon";

    QKCameraProcessor();
    ~QKCameraProcessor() override;

    void startUI(const std::shared_ptr<app::QKModel>& model,
                 const std::shared_ptr<::ui::QKBasePanelModule>& module) override;
    void endUI() override;
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    // The picture scaled to the destination; through the selection over the source.
    bool process(app::QKModel& model, const std::shared_ptr<aeris::BitmapData>& source,
                 const std::shared_ptr<aeris::BitmapData>& destination,
                 const std::optional<aeris::Rectangle>& rect = std::nullopt,
                 const std::vector<aeris::Value>& args = {}) override;
    std::string getUndoTitle() override;

    // ---- cameras ----
    // The first listed camera at the position (any with none); null without one.
    std::shared_ptr<extension::QKCamera> getCameraForPosition(const std::optional<std::string>& position = {}) const;
    void getInitialCamera();
    bool isCameraAvailable() const { return iCamera != nullptr; }
    bool switchCamera(const std::string& position);
    // The new camera's position, or none when there is no other.
    std::optional<std::string> toggleCamera();
    const std::shared_ptr<extension::QKCamera>& camera() const { return iCamera; }
    // The cameras are listed once; tests list them again.
    static void resetCamerasForTesting();

    // ---- the session ----
    void startFilterSession();
    bool openCamera();
    bool closeCamera();
    bool startPreview();
    bool stopPreview();
    void endFilterSession();
    void takePicture();
    void onCameraStatusChange(const std::string& level, const std::string& code);
    bool getNextCameraPreviewFrame(const std::shared_ptr<aeris::BitmapData>& bitmap);
    void updateWorkingBitmapDataWithTempBitmapData();
    void onPreviewTimer();

    // ---- controls ----
    void setupPanel(const std::shared_ptr<::ui::QKBasePanelModule>& module);
    void closePanel(const std::shared_ptr<::ui::QKBasePanelModule>& module);
    void prepareUIForDevice();
    void prepareUIForCamera(const std::shared_ptr<extension::QKCamera>& camera);
    void updateFlash(const std::shared_ptr<extension::QKCamera>& camera);
    void updateZoom(const std::shared_ptr<extension::QKCamera>& camera);
    void updateUIForCamera(const std::shared_ptr<extension::QKCamera>& camera);
    std::string formatTextCallback(double value) const;
    void enableCaptureUI(bool enable = true);
    void enableAcceptUI(bool enable = true);
    void onRotationTimer();
    void onRotationFrameTimer();
    void updateButtonRotation();

    // The largest rectangle of the ratio width : height centred in `rectangle`.
    static aeris::Rectangle fitRectInRect(const aeris::Rectangle& rectangle, double width, double height);
    static std::string getErrorString(int code, bool detailed = false);
    static double degreesForOrientation(const std::string& orientation);
    // The icons' angle for the stage's device and interface orientations (never 180).
    static int buttonRotationFor(const std::string& device, const std::string& interface);
    int getButtonRotation() const;
    // One 18-degree step of the icons from `current` towards `requested`.
    static int rotationStep(int current, int requested);

    const std::vector<std::string>& flashModes() const { return iFlashModes; }
    int flashModeIndex() const { return iFlashModeIndex; }
    int zoomRatioIndex() const { return iZoomRatioIndex; }
    int finishCode() const { return iFinishCode; }
    bool applied() const { return iApplied; }
    const std::shared_ptr<aeris::BitmapData>& pictureBitmapData() const { return iCameraPictureBitmapData; }
    const std::shared_ptr<neb::NEBButton>& toggleCameraButton() const { return iButtonToggleCamera; }
    const std::shared_ptr<neb::NEBButton>& toggleFlashButton() const { return iButtonToggleFlash; }
    int buttonRotationCurrent() const { return iButtonRotationCurrent; }
    int buttonRotationRequested() const { return iButtonRotationRequested; }
    // The page the panel's view stack shows: 0 capture, 1 accept.
    int shownPage() const { return iShownPage; }

    std::string className() const override { return "QKCameraProcessor"; }

private:
    void destroyCameraPictureBitmapData();
    void destroyTempBitmapData();
    void destroyPreviewBitmapData();
    void showPage(int page);
    void cancelAndEnd();
    void showError(int code);
    // Shows the failure and ends the fill; the camera's later answers are not heard.
    void failSession(int code);
    void progressStart();
    void progressEnd();
    void listenTo(const std::shared_ptr<extension::QKCamera>& camera);
    void stopListening();
    std::shared_ptr<neb::NEBButton> makeHudButton(const char* id, double y, const std::string& sizeY,
                                                  const char* selector);
    neb::NEBObjectPtr panelObject(const std::string& name) const;
    std::shared_ptr<neb::NEBImage> imageFor(const std::string& key) const;

    std::shared_ptr<extension::QKCamera> iCamera;
    std::shared_ptr<extension::QKCamera> iNewCamera;
    std::shared_ptr<aeris::Timer> iPreviewTimer;
    std::shared_ptr<aeris::Timer> iRotationTimer;
    aeris::ListenerId iPreviewTick{};
    aeris::ListenerId iFrameTick{};
    aeris::ListenerId iRotationTick{};
    std::string iLastSelector;
    std::shared_ptr<aeris::BitmapData> iCameraPreviewBitmapData;
    std::optional<aeris::Matrix> iCameraPreviewMatrix;
    std::shared_ptr<aeris::BitmapData> iTempPreviewBitmapData;
    std::shared_ptr<aeris::BitmapData> iCameraPictureBitmapData;
    aeris::Point iWorkingRectOffset;
    int iFinishCode = 0;
    int iZoomRatioIndex = -1;
    std::vector<std::string> iFlashModes;
    int iFlashModeIndex = -1;
    bool iShowSelection = false;
    bool iApplied = false;
    bool iProgress = false;
    bool iPreviewing = false;
    int iPreviewScale = PREVIEW_SCALE;
    int iZoomSliderControlIdx = -1;
    int iShownPage = 0;
    std::shared_ptr<neb::NEBButton> iButtonToggleCamera;
    std::shared_ptr<neb::NEBButton> iButtonToggleFlash;
    std::string iPrevDeviceOrientation;
    int iButtonRotationRequested = 0;
    int iButtonRotationCurrent = 0;
    std::shared_ptr<aeris::ExtensionContext> iListening;
    aeris::ListenerId iStatusListener{};
};

}  // namespace editor::processor
