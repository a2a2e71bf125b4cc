#pragma once

#include <memory>
#include <string>

#include "aeris/core/Value.h"
#include "aeris/display/Point.h"
#include "aeris/display/Rectangle.h"
#include "editor/tool/QKTool.h"

namespace aeris {
class Bitmap;
class DisplayObject;
}  // namespace aeris

namespace editor::app {
class QKSelection;
}

namespace editor::tool {

// The base of the tools that edit the selection mask. One mode (new, add, remove) is
// shared by every selection tool; a pen's eraser end gives remove and its side button add
// for the length of a gesture (the button wins). A tool's drawn shape reaches the mask only
// through drawToSelection, which merges it in the mode as one "Change Selection" step;
// clearSelection is one "Clear Selection" step. In the new mode a drag that starts on a
// selected pixel moves the selection when the tool allows it (iCanMoveSelection).
//
// The end of a gesture runs deferred under the native busy spinner (doEndPointTracking,
// which subclasses override and call last); an end that arrives while one is pending is
// dropped, and one that comes after the tool was switched off changes nothing (the busy
// state of a selection move still ends). The mode saved at the start comes back
// afterwards. Script thread only.
class QKSelectionTool : public QKTool {
public:
    static constexpr int MODE_NEW = 0;
    static constexpr int MODE_ADD = 1;
    static constexpr int MODE_REMOVE = 2;
    static constexpr double END_SPINNER_DELAY_MS = 500;

    QKSelectionTool();

    static int get_mode() { return iMode; }
    static void set_mode(int mode) { iMode = mode; }
    static void resetForTesting() { iMode = MODE_NEW; }

    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    void setupSettingsBar(::ui::QKControlBarView& bar) override;
    void activate(bool active) override;
    void setupSettings() override;
    void updateSelection() override;

    // A gesture that starts while an earlier one's end is pending is dropped as a whole:
    // the pending end still needs that gesture's record and points.
    void startTouchTracking(app::QKEditorView& view, aeris::Value touch,
                            const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void currentTouchTracking(app::QKEditorView& view, aeris::Value touch,
                              const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void endTouchTracking(app::QKEditorView& view, aeris::Value touch,
                          const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void startPointTracking(app::QKEditorView& view, const aeris::Point& point,
                            const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void currentPointTracking(app::QKEditorView& view, const aeris::Point& start, const aeris::Point& current,
                              const aeris::Point& previous, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void endPointTracking(app::QKEditorView& view, const aeris::Point& start, const aeris::Point& current,
                          const aeris::Point& previous, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    virtual void doEndPointTracking(app::QKEditorView& view, const aeris::Point& start, const aeris::Point& current,
                                    const aeris::Point& previous, const std::shared_ptr<neb::NEBEventMessage>& msg);

    virtual void updateModeButtons();
    virtual void checkModeForSelection();
    // `shape` is drawn in the coordinates of `rect` (its origin at the rectangle's corner);
    // `rect` is where it lands in the document.
    virtual void drawToSelection(const std::shared_ptr<aeris::DisplayObject>& shape, const aeris::Rectangle& rect);
    virtual void clearSelection(bool animate = true);
    virtual void setupPanel(const neb::NEBObjectPtr&) {}
    virtual void closePanel(const neb::NEBObjectPtr&) {}

    virtual void setupTransformTracking(app::QKEditorView& view, const aeris::Point& point);
    virtual void doTransformTracking(app::QKEditorView& view, const aeris::Point& start, const aeris::Point& current);
    virtual void submitTransformTracking(const aeris::Point& start, const aeris::Point& current);
    bool isTransformTracking() const;

    // The gesture record (null between gestures): "moved", "movesSelection".
    const aeris::Value& get_trackingInfo() const { return iTrackingInfo; }
    bool get_canMoveSelection() const { return iCanMoveSelection; }
    bool get_usesModeButton() const { return iUsesModeButton; }
    // The moving copy of the overlay while a selection move runs.
    const std::shared_ptr<aeris::Bitmap>& get_transformBitmap() const { return iTransformBitmap; }

    std::string className() const override { return "QKSelectionTool"; }

protected:
    // The document's selection, or null.
    std::shared_ptr<app::QKSelection> selection() const;
    bool selectionEmpty() const;
    // The canvas the tool manager drives, or null.
    std::shared_ptr<app::QKEditorView> editorView() const;
    // A rectangle at (0, 0) of the document's size.
    aeris::Rectangle documentBounds() const;
    bool moved() const;
    // An attribute's number as an integer: text that is no number gives 0, fractions drop.
    static int integerOf(const std::string& text);

    static int iMode;
    aeris::Value iTrackingInfo;
    bool iCanMoveSelection = false;
    bool iUsesModeButton = true;
    std::shared_ptr<aeris::Bitmap> iTransformBitmap;
    aeris::Point iTransformOrigin;
    bool iGestureDropped = false;
    // Moves on at every deactivation: a deferred end of a gesture from before does nothing.
    unsigned iActivation = 0;
};

}  // namespace editor::tool
