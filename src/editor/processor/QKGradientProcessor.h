#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "aeris/core/XML.h"
#include "aeris/display/Matrix.h"
#include "aeris/display/Rectangle.h"
#include "editor/processor/QKGradientObjects.h"
#include "editor/processor/QKPanelImageProcessor.h"

namespace aeris {
class BitmapData;
class Graphics;
class MovieClip;
class Sprite;
}  // namespace aeris

namespace neb {
class NEBUndoGroup;
class NEBUndoManager;
}  // namespace neb

namespace editor::processor {

// Multi-stop linear and radial gradients ("qkgradientprocessor"); with isAlpha="true" the
// same class fades the layer out along a gradient of opacities. This part is the
// gradient as data: its stops (kept sorted by position), the current geometry in document
// points over the working rectangle `startRect`, the preset lists with their XML format
// and store, the processor's own undo history of every stop, geometry and preset change
// (notify selector "undoGradient"), and the fills of the runtime's vector graphics.
//
// The panel objects it tells about changes are found by name in the open panel's
// reference dispatcher: "editorView" (ui::QKGradientEditorInterface), "listView"
// (ui::QKItemViewInterface), "undoButton" and "redoButton".
//
// The session: the command opens the panel "gradientModule" (refID the same) at the
// bottom; its set-up puts the document into its modal state and composes the preview in
// the working bitmap after every step of the processor's own history: the gradient alone
// inside the selection, or (fade mask) the layer, hidden meanwhile, with its opacity
// multiplied by the gradient's. Apply draws the gradient over the layer (replaces the
// layer by the faded copy) as one document step "Draw Gradient"; cancel leaves the layer.
// Closing the panel keeps the gradient in use for the next opening.
//
// On the canvas (the editor view's tempTrackSprite) the geometry shows as a start spot, an
// end spot and, radial, a scale spot on the ellipse across the axis; a drag moves the spot
// under the finger (scale over end over start) or the whole gradient, live, and commits
// one "Set Positions" step at the release. A scale drag begun on the start point keeps
// the scale (no division by a zero distance).
//
// Preset lists read from the store are checked: a gradient with a number that is no
// finite number, a position outside 0 to 1 or out of order, or fewer than two stops is
// dropped and logged; a stored list that leaves no gradient gives the built-in list.
// Every change of the preset list is stored at once.
class QKGradientProcessor : public QKPanelImageProcessor {
public:
    static constexpr std::uint32_t ALPHA_COLOR = 0xCC4444;
    static constexpr int TYPE_LINEAR = 0;
    static constexpr int TYPE_RADIAL = 1;
    static constexpr const char* UNDO_NOTIFY = "undoGradient";
    static constexpr const char* PREF_KEY = "gradientPrefXML";
    static constexpr const char* MASK_PREF_KEY = "gradientMaskPrefXML";
    static constexpr const char* RESOURCE_ID = "gradients";
    static constexpr const char* MASK_RESOURCE_ID = "gradientmasks";
    // The runtime's gradient space: a linear gradient runs from -819.2 to 819.2.
    static constexpr double GRADIENT_HALF = 819.2;
    static constexpr int VIEW_MODE_ITEMS = 0;
    static constexpr int VIEW_MODE_EDITOR = 1;
    static constexpr const char* MODULE_ID = "gradientModule";
    static constexpr const char* UNDO_TITLE = "Draw Gradient";
    static constexpr int TRACK_NONE = 0;
    static constexpr int TRACK_START = 1;
    static constexpr int TRACK_END = 2;
    static constexpr int TRACK_MOVE = 3;
    static constexpr int TRACK_YSCALE = 4;
    static constexpr const char* SPOT_CLIP = "qkSpotPlainIcon";
    static constexpr double OVERLAY_LIMIT = 2048;

    QKGradientProcessor();

    // "isAlpha" ("true" makes the fade mask).
    void readXML() override;

    const std::vector<QKGradientObjectPtr>& get_gradientList() const { return iGradientList; }
    const std::shared_ptr<neb::NEBUndoManager>& get_undoManager() const { return iUndoManager; }
    std::vector<QKColorStopPtr>& get_stopList() { return iStopArray; }
    int get_viewMode() const { return iViewMode; }
    bool get_isAlpha() const { return iIsAlpha; }
    const QKGradientObjectPtr& get_currentGradient() const { return iCurrentGradient; }
    void set_currentGradient(const QKGradientObjectPtr& gradient) { iCurrentGradient = gradient; }
    int get_type() const { return iType; }
    const aeris::Point& get_startPoint() const { return iStartPoint; }
    const aeris::Point& get_endPoint() const { return iEndPoint; }
    double get_yScale() const { return iYScale; }
    const aeris::Rectangle& get_startRect() const { return iStartRect; }
    void set_startRect(const aeris::Rectangle& rect) { iStartRect = rect; }
    // A new, empty history (each opening of the panel).
    void resetUndoManager();

    // ---- stops ----
    static QKColorStopPtr createStop(std::uint32_t color = 0, double alpha = 1.0, double position = 0.0);
    void sortStops();
    // No undo, no view update: for the stop editor while a finger drags.
    void insertStop(const QKColorStopPtr& stop);
    void removeStop(const QKColorStopPtr& stop);
    // The stop the gradient has at `position`, not inserted. On an empty list: an opaque
    // black stop.
    QKColorStopPtr createStopForPosition(double position) const;
    void changeStop(const QKColorStopPtr& stop, std::uint32_t color, double alpha, double position);
    void insertStopUser(const QKColorStopPtr& stop);
    void removeStopUser(const QKColorStopPtr& stop);

    // ---- gradients and presets ----
    QKGradientObjectPtr createGradientObject() const;
    void setToGradientObject(const QKGradientObjectPtr& gradient);
    void setFromGradient(const QKGradientObjectPtr& gradient);
    void reverse();
    void addGradient();
    void insertGradientUser(const QKGradientObjectPtr& gradient, int idx);
    void removeGradientUser(const QKGradientObjectPtr& gradient);
    void insertGradientUndo(const QKGradientObjectPtr& gradient, int idx, const std::shared_ptr<neb::NEBUndoGroup>& group);
    void removeGradientUndo(const QKGradientObjectPtr& gradient, const std::shared_ptr<neb::NEBUndoGroup>& group);
    // Adds the document's gradients; the first becomes the last used one when there is
    // none. `checked`: gradients that are no sound gradient are dropped (logged).
    void readGradients(const aeris::XML& xml, bool checked = false);
    aeris::XML writeGradients() const;
    // The stored list of this variant, else (none stored, or none of it sound) the
    // built-in one.
    void loadGradients();
    // The last used gradient and the presets into the store, saved.
    void storeGradients();

    // ---- undo ----
    void setTypeUndo(int type, const std::shared_ptr<neb::NEBUndoGroup>& group);
    void setPositionsUndo(const aeris::Point& start, const aeris::Point& end, double yScale,
                          const std::shared_ptr<neb::NEBUndoGroup>& group);
    void changeStopUndo(const QKColorStopPtr& stop, std::uint32_t color, double alpha, double position,
                        const std::shared_ptr<neb::NEBUndoGroup>& group);
    void insertStopUndo(const QKColorStopPtr& stop, const std::shared_ptr<neb::NEBUndoGroup>& group);
    void removeStopUndo(const QKColorStopPtr& stop, const std::shared_ptr<neb::NEBUndoGroup>& group);
    bool undoMessage(const std::shared_ptr<neb::NEBUndoMessage>& message) override;
    void updateUndoButtons();

    // ---- the session ----
    void startUI(const std::shared_ptr<app::QKModel>& model,
                 const std::shared_ptr<::ui::QKBasePanelModule>& module) override;
    virtual void setupPanel(const std::shared_ptr<::ui::QKBasePanelModule>& module);
    virtual void closePanel(const std::shared_ptr<::ui::QKBasePanelModule>& module);
    // The preview in the working bitmap from the current gradient.
    void updateGradient();
    // The preview of the current gradient into `working` (document size): through the
    // selection's mask when there is one; the fade mask starts from the layer's pixels.
    void composePreview(const std::shared_ptr<aeris::BitmapData>& working,
                        const std::shared_ptr<aeris::BitmapData>& selection,
                        const std::shared_ptr<aeris::BitmapData>& layerPixels);
    void drawGradient(aeris::Graphics& graphics, const aeris::Point& start, const aeris::Point& end, double yScale) const;
    void applyGradient();
    void cancelGradient();
    void listViewMsg(const std::shared_ptr<neb::NEBControlMessage>& message);
    // One step "Set Type": the type with its default points over the working rectangle.
    void setType(int type);
    // One step "Set Positions".
    void setPositions(const aeris::Point& start, const aeris::Point& end, double yScale);
    std::string getUndoTitle() override { return UNDO_TITLE; }

    // ---- canvas handles ----
    // The handle clips.
    void postCreate() override;
    void initSelection();
    void updateSelection();
    void clearSelection();
    void showSelection(bool visible);
    void drawGradientCircle(aeris::Graphics& graphics) const;
    // The scale spot: yScale x |d| from the start, at right angles to d.
    aeris::Point scalePoint() const;
    // Pulls p into the square of +-limit along the line through p and the origin (or
    // (0, 0)); true when p was not strictly inside.
    static bool clamp(aeris::Point& p, double limit, const aeris::Point* origin = nullptr);
    static double angleFromPoints(const aeris::Point& p1, const aeris::Point& p2);
    int get_trackMode() const { return iTrackMode; }
    void startPointTracking(app::QKEditorView& view, const aeris::Point& point,
                            const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void currentPointTracking(app::QKEditorView& view, const aeris::Point& start, const aeris::Point& current,
                              const aeris::Point& previous, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void endPointTracking(app::QKEditorView& view, const aeris::Point& start, const aeris::Point& current,
                          const aeris::Point& previous, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void panZoomChanged() override { updateSelection(); }
    const std::shared_ptr<aeris::MovieClip>& spotClip(int which) const {
        return which == TRACK_START ? iSpotStartClip : which == TRACK_END ? iSpotEndClip : iSpotScaleClip;
    }
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    const std::shared_ptr<aeris::BitmapData>& get_gradientMap() const { return iGradientMap; }

    // ---- fills ----
    struct FillArrays {
        std::vector<std::uint32_t> colors;
        std::vector<double> alphas;
        std::vector<double> ratios;
    };
    // The stops' colours (ALPHA_COLOR for a fade mask), opacities and ratios 0 to 255.
    FillArrays createArrays(const std::vector<QKColorStopPtr>* stops = nullptr) const;
    static aeris::Matrix createMatrix(int type, const aeris::Point& start, const aeris::Point& end, double yScale = 1.0);
    void beginGradientRectFill(aeris::Graphics& graphics, const aeris::Rectangle& rect) const;
    void beginGradientIconFill(aeris::Graphics& graphics, const aeris::Rectangle& rect) const;
    void beginGradientObjIconFill(aeris::Graphics& graphics, const aeris::Rectangle& rect,
                                  const QKGradientObject& gradient) const;

    std::string className() const override { return "QKGradientProcessor"; }

protected:
    // Clears the bitmap outside the rectangle.
    static void clearAround(aeris::BitmapData& bitmap, const aeris::Rectangle& rect);
    // A point kept in a message or the drag memory.
    static aeris::Value pointValue(const aeris::Point& p);
    static aeris::Point pointOf(const aeris::Value& v);
    std::shared_ptr<neb::NEBUndoGroup> createUndoGroup(const std::string& titleKey);
    void addUndoGroup(const std::shared_ptr<neb::NEBUndoGroup>& group);
    // A panel object by name; null without an open panel or object.
    neb::NEBObjectPtr panelObject(const char* name) const;
    void tellEditor(bool inserted) const;
    void tellList() const;
    void beginFill(aeris::Graphics& graphics, int type, const std::vector<QKColorStopPtr>& stops,
                   const aeris::Matrix& matrix) const;

    std::vector<QKColorStopPtr> iStopArray;
    std::vector<QKGradientObjectPtr> iGradientList;
    QKGradientObjectPtr iCurrentGradient;
    bool iIsAlpha = false;
    std::shared_ptr<neb::NEBUndoManager> iUndoManager;
    int iType = TYPE_LINEAR;
    aeris::Point iStartPoint;
    aeris::Point iEndPoint;
    double iYScale = 1;
    aeris::Rectangle iStartRect;
    int iViewMode = VIEW_MODE_ITEMS;
    std::shared_ptr<aeris::Sprite> iGradientSprite;
    std::shared_ptr<aeris::BitmapData> iGradientMap;
    bool iListening = false;
    std::shared_ptr<aeris::MovieClip> iSpotStartClip, iSpotEndClip, iSpotScaleClip;
    int iTrackMode = TRACK_NONE;

private:
    // The panel's control messages by selector; the others go to the base class.
    static const neb::NEBDispatchTable& panelMessages();
    // Closes the panels opened over the gradient panel.
    void closePanelsAbove();
    bool onListView(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool onUndoChanged(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool onPanelSetup(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool onPanelWillClose(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool onApply(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool onCancel(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool onUndoButton(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool onRedoButton(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool onLinearSelector(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool onRadialSelector(const std::shared_ptr<neb::NEBControlMessage>& message);
    // The panel's reverse button also closes the panels above; the plain message does not.
    bool onReverseSelector(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool onReverse(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool onViewSwitch(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool onAddGradient(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool onUndoNotify(const std::shared_ptr<neb::NEBControlMessage>& message);
};

}  // namespace editor::processor
