#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "aeris/display/Matrix.h"
#include "aeris/display/Point.h"
#include "aeris/display/Rectangle.h"
#include "editor/processor/QKCanvasOverlayProcessor.h"
#include "neb/application/NEBUndoManager.h"

namespace aeris {
class DisplayObject;
class Sprite;
}

namespace editor::processor {

// Crops the document, turned about its centre by a rotation that the canvas previews:
// an axis-aligned crop frame over a darkened surround, eight size handles, a rotation
// handle beside the image and a straighten line. Each move, resize, turn or straighten is a
// step of the panel's own undo manager; Apply turns every layer and cuts it to the frame in
// one document step "Apply Crop" (one resampling per layer, nothing of the frame lost);
// Cancel changes nothing. The panel is "cropModule".
//
// A turn fits the frame into the turned image (the largest centred rectangle of the image's
// proportions) as long as no move or resize by hand is among the applied steps.
class QKCropProcessor : public QKCanvasOverlayProcessor {
public:
    static constexpr int TRACK_NONE = 0;
    static constexpr int TRACK_TRANSLATE = 1;
    static constexpr int TRACK_SIZE = 2;
    static constexpr int TRACK_ROTATE = 3;
    static constexpr int TRACK_STRAIGHTEN = 4;
    static constexpr int TRACK_STRAIGHTEN_PREVIEW = 5;
    static constexpr const char* UNDO_SELECTOR_POSITION = "setPosition";
    static constexpr const char* UNDO_SELECTOR_SIZE = "setSize";
    static constexpr const char* UNDO_SELECTOR_ROTATION = "setRotation";
    static constexpr const char* MODULE_ID = "cropModule";
    static constexpr double MIN_SIDE = 10;
    static constexpr double MAX_SIDE = 4096;

    struct ScaleSpot {
        aeris::Point spot, center;
        int xDir = 0, yDir = 0;
        bool xSize = false, ySize = false;
    };

    QKCropProcessor();
    ~QKCropProcessor() override;

    virtual void updateExtendedFields();
    virtual void initSelection();
    void showSelection(bool visible) override;
    virtual void updateStraighten();
    virtual void updateSelection();
    virtual void clearSelection();
    virtual aeris::Point getRotationSpot() const;
    virtual ScaleSpot getScaleSpot(int index) const;
    virtual void updateTransform();
    virtual void doUpdateTransform(const aeris::Matrix& matrix);
    virtual void drawLine(const aeris::Point& from, const aeris::Point& to, aeris::Sprite& sprite);

    // ---- geometry ----
    virtual aeris::Point getTransformedPoint(const aeris::Point& p) const;
    virtual aeris::Point getCenter() const;
    static double angleFromPoints(const aeris::Point& p1, const aeris::Point& p2);
    // Degrees in [0, 360) that make the line p1–p2 horizontal or vertical.
    static double calculateAngle(const aeris::Point& p1, const aeris::Point& p2);
    // The largest centred rectangle of the image's proportions inside the turned image, in
    // view pixels; the whole image at no turn.
    virtual aeris::Rectangle calculateCropRect() const;
    // The same in document pixels for a W × H image turned by `rotation` about its centre.
    static aeris::Rectangle fitRect(double width, double height, double rotation);
    static aeris::Rectangle createRectFrom2(const aeris::Point& p1, const aeris::Point& p2);
    static std::optional<aeris::Point> lineIntersectLine(const aeris::Point& p1, const aeris::Point& p2,
                                                         const aeris::Point& p3, const aeris::Point& p4);
    virtual void setPosAndSizeFromRect(const aeris::Rectangle& rect);
    virtual bool canCalculateCropRect() const;
    virtual void snapPosition(aeris::Point& p) const;

    // ---- tracking and steps ----
    void startPointTracking(app::QKEditorView& view, const aeris::Point& point,
                            const std::shared_ptr<neb::NEBEventMessage>& event) override;
    void currentPointTracking(app::QKEditorView& view, const aeris::Point& startPoint,
                              const aeris::Point& currentPoint, const aeris::Point& previousPoint,
                              const std::shared_ptr<neb::NEBEventMessage>& event) override;
    void endPointTracking(app::QKEditorView& view, const aeris::Point& startPoint, const aeris::Point& currentPoint,
                          const aeris::Point& previousPoint,
                          const std::shared_ptr<neb::NEBEventMessage>& event) override;
    virtual void setPosition(double x, double y);
    virtual void setSize(double width, double height);
    void panZoomChanged() override { updateSelection(); }
    std::string getUndoTitle() override { return "Apply Crop"; }
    static aeris::Rectangle transformRectangle(const aeris::Rectangle& rect, const std::optional<aeris::Matrix>& matrix);
    // Hands the crop to the activity spinner; `cropDocument` does the work.
    virtual void applyCrop();
    virtual void cropDocument();
    virtual void updateStraightenUI();
    virtual void applyStraighten();
    virtual bool onTrackModeStraighten(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    virtual void setPositionUndo(double x, double y, const neb::NEBUndoGroupPtr& group);
    virtual void setSizeUndo(double width, double height, const neb::NEBUndoGroupPtr& group);
    virtual void setRotationUndo(double angle, const neb::NEBUndoGroupPtr& group);
    bool undoMessage(const std::shared_ptr<neb::NEBUndoMessage>& message) override;

    const aeris::Point& position() const { return iPosition; }
    const aeris::Point& size() const { return iSize; }
    double rotation() const { return iRotation; }
    bool straightening() const { return iIsStraighting; }
    bool lockAspectRatio() const { return iLockAspectRatio; }
    bool snapping() const { return iSnapping; }
    int trackMode() const { return iTrackMode; }
    void setStraightenLine(const aeris::Point& start, const aeris::Point& end) {
        iStraightenStart = start;
        iStraightenEnd = end;
    }

    std::string className() const override { return "QKCropProcessor"; }

protected:
    void makeClips() override;
    // Apply and Cancel of a straighten end the straighten only.
    void commitOverlay() override;
    void cancelOverlay() override;
    // Not without a document.
    bool canOpen() override;
    const char* const* fieldNames() const override;
    int fieldCount() const override { return 4; }
    void preparePanel(const std::shared_ptr<::ui::QKBasePanelModule>& module) override;
    // The frame over the whole working rectangle, unturned.
    void openOverlay() override;
    void closeOverlay(const std::shared_ptr<::ui::QKBasePanelModule>& module) override;
    void stepChanged() override;

private:
    bool fieldInt(const std::string& name, double& value) const;
    void abandon();

    aeris::Point iPosition{0, 0};
    aeris::Point iSize{0, 0};
    aeris::Rectangle iStartRect;
    bool iLockAspectRatio = false;
    bool iSnapping = true;
    aeris::Point iScaleCenter{0, 0};
    ScaleSpot iScaleInfo;
    double iRotation = 0;
    std::array<std::shared_ptr<aeris::DisplayObject>, 8> iSpotClipArray;
    std::shared_ptr<aeris::DisplayObject> iSpotRotateClip;
    int iTrackMode = TRACK_NONE;
    std::string iPositionInfoTxt;
    std::string iSizeInfoTxt;
    std::string iRotationInfoTxt;
    bool iIsStraighting = false;
    std::shared_ptr<aeris::DisplayObject> iSpotStartClip;
    std::shared_ptr<aeris::DisplayObject> iSpotEndClip;
    std::shared_ptr<aeris::Sprite> iSelectionSprite;
    aeris::Point iStraightenStart{0, 0};
    aeris::Point iStraightenEnd{0, 0};
    bool iDoCalculateCrop = true;
    // The touch-down record ("oldPos", "oldSize", "oldRotatation").
    aeris::Point iOldPos, iOldSize;
    double iOldRotation = 0;
    bool iStraightenGrabbed = false;
    bool iStraightenGrabbedEnd = false;
    aeris::Point iStraightenDown;
};

}  // namespace editor::processor
