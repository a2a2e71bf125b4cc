#pragma once

#include <array>
#include <memory>
#include <string>

#include "aeris/core/ListenerId.h"
#include "aeris/display/Matrix.h"
#include "aeris/display/Point.h"
#include "aeris/display/Rectangle.h"
#include "editor/processor/QKCanvasOverlayProcessor.h"
#include "neb/application/NEBUndoManager.h"

namespace aeris {
class DisplayObject;
class Event;
}

namespace ui {
class QKControlBarView;
}

namespace editor::processor {

// The base of the interactive transforms: one affine transform (scale, then skew, then
// rotation, then the position as translation) of a start rectangle of content, shown with
// an outline and handles over the canvas, changed by handle drags, nudges, typed values
// and flips, each change one group of the processor's own undo manager. Apply hands the
// result to `doFinalTransform`; the subclasses show and write their content through the
// hooks. Registered as "editor::QKBaseTransformProcessor" by the subclasses' classes.
//
// Mapping of a content point p (content coordinates start at (startRectX, startRectY)):
//   F(p) = R(rotation) · K(skew) · S(scale) · p + position, with
//   K = [1, −tan kx; tan ky, 1]. getInvTransformedPointCustom undoes the skew with
//   [1, tan kx; −tan ky, 1], which is exact only while one skew angle is 0: with both
//   non-zero its answer is the exact inverse times (1 + tan kx · tan ky).
class QKBaseTransformProcessor : public QKCanvasOverlayProcessor {
public:
    static constexpr int TRACK_NONE = 0;
    static constexpr int TRACK_TRANSLATE = 1;
    static constexpr int TRACK_SCALE = 2;
    static constexpr int TRACK_ROTATE = 3;
    static constexpr int TRACK_SKEW = 4;
    static constexpr int TRACK_NUDGE = 5;
    static constexpr int TRACK_SKEW_X = 0;
    static constexpr int TRACK_SKEW_Y = 1;
    // No scale factor gets smaller than this in magnitude (typed or dragged).
    static constexpr double MIN_SCALE = 0.001;
    static constexpr const char* UNDO_NOTIFY = "undoTransform";

    // A scale handle: where it lies, the opposite point that stays, what it scales.
    struct ScaleSpot {
        aeris::Point spot;
        aeris::Point center;
        bool xScale = true;
        bool yScale = true;
    };

    QKBaseTransformProcessor();
    ~QKBaseTransformProcessor() override;

    virtual double startRectX() const { return iUseStartRectXY ? iStartRect.x : 0; }
    virtual double startRectY() const { return iUseStartRectXY ? iStartRect.y : 0; }
    virtual double startRectW() const { return iStartRect.width; }
    virtual double startRectH() const { return iStartRect.height; }
    virtual double maxXPixels() const { return 4096; }
    virtual double maxYPixels() const { return 4096; }

    // ---- panel ----
    virtual void updateExtendedFields();
    virtual void setupTransform();
    virtual void setupControlBarView(const std::shared_ptr<::ui::QKControlBarView>& bar);
    virtual void updateCommandList();

    // ---- the overlay ----
    virtual void initSelection();
    virtual void clearSelection();
    virtual void updateSelection();

    // ---- geometry ----
    virtual void doUpdateTransform(const aeris::Matrix& matrix);
    virtual void updateTransform();
    virtual aeris::Point getTransformedPoint(const aeris::Point& p) const;
    virtual aeris::Point getTransformedPointCustom(const aeris::Point& p, const aeris::Point& position,
                                                   const aeris::Point& scale, const aeris::Point& skew,
                                                   double rotation) const;
    virtual aeris::Point getInvTransformedPointCustom(const aeris::Point& p, const aeris::Point& position,
                                                      const aeris::Point& scale, const aeris::Point& skew,
                                                      double rotation) const;
    virtual aeris::Point getInvSkewTransformedPoint(const aeris::Point& p) const;
    virtual aeris::Point getInvScaleTransformedPoint(const aeris::Point& p) const;
    virtual aeris::Point getCenter() const;
    virtual aeris::Point getRotationSpot() const;
    virtual aeris::Point getSkewXSpot() const;
    virtual aeris::Point getSkewYSpot() const;
    virtual ScaleSpot getScaleSpot(int index) const;
    static void rotatePoint(aeris::Point& p, double angle);
    static void skewPoint(aeris::Point& p, double skewX, double skewY);
    static double angleFromPoints(const aeris::Point& p1, const aeris::Point& p2);
    // The matrix of the given values (scale, skew, rotation, then position).
    static aeris::Matrix buildMatrix(const aeris::Point& position, const aeris::Point& scale,
                                     const aeris::Point& skew, double rotation);
    virtual aeris::Matrix getTransformMatrix() const;

    // ---- tracking ----
    virtual void snapPosition(aeris::Point& p) const;
    void startPointTracking(app::QKEditorView& view, const aeris::Point& point,
                            const std::shared_ptr<neb::NEBEventMessage>& event) override;
    void currentPointTracking(app::QKEditorView& view, const aeris::Point& startPoint,
                              const aeris::Point& currentPoint, const aeris::Point& previousPoint,
                              const std::shared_ptr<neb::NEBEventMessage>& event) override;
    void endPointTracking(app::QKEditorView& view, const aeris::Point& startPoint, const aeris::Point& currentPoint,
                          const aeris::Point& previousPoint,
                          const std::shared_ptr<neb::NEBEventMessage>& event) override;
    virtual void nudgeWait();
    virtual void endScaling() {}

    // ---- steps ----
    virtual void flip(bool horizontal);
    virtual void setPosition(double x, double y);
    virtual void setScale(double x, double y);
    virtual void setSkew(double x, double y);
    virtual void setRotation(double angle);
    virtual void reset();
    void panZoomChanged() override { updateSelection(); }
    std::string getUndoTitle() override;
    virtual void doFinalTransform() {}
    virtual void applyTransform();
    virtual void cancelTransform();
    void endUI() override;
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    virtual void setPositionUndo(double x, double y, const neb::NEBUndoGroupPtr& group);
    virtual void setScaleUndo(double x, double y, const neb::NEBUndoGroupPtr& group);
    virtual void setSkewUndo(double x, double y, const neb::NEBUndoGroupPtr& group);
    virtual void setRotationUndo(double angle, const neb::NEBUndoGroupPtr& group);
    bool undoMessage(const std::shared_ptr<neb::NEBUndoMessage>& message) override;

    // ---- state, for the subclasses and tests ----
    const aeris::Point& position() const { return iPosition; }
    const aeris::Point& scale() const { return iScale; }
    const aeris::Point& skew() const { return iSkew; }
    double rotation() const { return iRotation; }
    const aeris::Rectangle& startRect() const { return iStartRect; }
    void setStartRect(const aeris::Rectangle& r) { iStartRect = r; }
    int trackMode() const { return iTrackMode; }
    int trackSkewMode() const { return iTrackSkewMode; }
    bool nudgingOn() const { return iNudgingOn; }
    bool lockAspectRatio() const { return iLockAspectRatio; }
    bool snapping() const { return iSnapping; }
    int nudgeFrames() const { return iNudgeFrames; }
    const std::array<std::shared_ptr<aeris::DisplayObject>, 4>& nudgeClips() const { return iNudgeClips; }
    const std::array<std::shared_ptr<aeris::DisplayObject>, 8>& spotClips() const { return iSpotClipArray; }

    std::string className() const override { return "QKBaseTransformProcessor"; }

protected:
    enum Nudge { EAST, WEST, NORTH, SOUTH };
    // The handle and arrow clips, once.
    void makeClips() override;
    const char* const* fieldNames() const override;
    int fieldCount() const override { return iSupportsFields ? 7 : 0; }
    // Nudging off, the control bar's buttons.
    void preparePanel(const std::shared_ptr<::ui::QKBasePanelModule>& module) override;
    // The content's start (`setupTransform`) under the outline and handles.
    void openOverlay() override;
    void closeOverlay(const std::shared_ptr<::ui::QKBasePanelModule>& module) override;
    void stepChanged() override;
    void commitOverlay() override;
    void cancelOverlay() override;
    void extendedViewMoved() override { updateSelection(); }
    aeris::Point toView(const app::QKEditorView& view, const aeris::Point& p) const;
    static double interfaceZoom();
    // The interface scale remainder: zoom / floor(zoom).
    static double scaleRemainder();
    std::string infoText(int mode) const;
    static void submitStep(const neb::NEBUndoGroupPtr& group);
    // A field's typed number; false when the text is no finite number.
    bool fieldNumber(const std::string& name, double& value) const;
    void fieldMessage(const std::string& selector);
    double panelHeight() const;
    void stopNudgeCountdown();

    aeris::Point iPosition{0, 0};
    aeris::Point iScale{1, 1};
    double iRotation = 0;
    aeris::Point iSkew{0, 0};
    aeris::Rectangle iStartRect;
    bool iLockAspectRatio = true;
    bool iSnapping = true;
    bool iSelectionPrepared = false;
    aeris::Point iScaleCenter{0, 0};
    ScaleSpot iScaleInfo;
    int iTrackMode = TRACK_NONE;
    int iTrackSkewMode = TRACK_SKEW_X;
    std::array<std::shared_ptr<aeris::DisplayObject>, 8> iSpotClipArray;
    std::shared_ptr<aeris::DisplayObject> iSpotRotateClip;
    std::shared_ptr<aeris::DisplayObject> iSpotSkewXClip;
    std::shared_ptr<aeris::DisplayObject> iSpotSkewYClip;
    std::array<std::shared_ptr<aeris::DisplayObject>, 4> iNudgeClips;
    bool iSupportsFields = false;
    bool iNudgingOn = false;
    std::string iPositionInfoTxt;
    std::string iScaleInfoTxt;
    std::string iRotationInfoTxt;
    std::string iSkewXInfoTxt;
    std::string iSkewYInfoTxt;
    bool iUseStartRectXY = false;
    std::weak_ptr<::ui::QKControlBarView> iControlBarView;
    int iIndexCommandList = -1;
    int iNudgeFrames = 0;
    // The display object whose frames run the nudge countdown, while it runs.
    std::shared_ptr<aeris::DisplayObject> iNudgeFrameSource;
    aeris::ListenerId iNudgeListener;
    // The drag's start values (the "oldPos", "oldScale", "oldRotatation", "oldSkew" of a drag).
    aeris::Point iOldPos;
    aeris::Point iOldScale;
    double iOldRotation = 0;
    aeris::Point iOldSkew;
};

}  // namespace editor::processor
