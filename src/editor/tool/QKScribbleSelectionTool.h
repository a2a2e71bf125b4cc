#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "aeris/core/Value.h"
#include "aeris/display/Point.h"
#include "editor/tool/QKSelectionTool.h"

namespace aeris {
class BitmapData;
class ByteArray;
class Sprite;
}  // namespace aeris

namespace neb {
class NEBUndoGroup;
class NEBUndoMessage;
class NEBStateMessage;
}  // namespace neb

namespace editor::app {
class QKLayer;
}

namespace editor::tool {

// Selects an object from rough Keep and Remove strokes (class id
// "qkscribbleselectiontool"). Each finished stroke is one "Scribble Selection" step; once
// the session holds both kinds, a stroke's end starts a run of the extension's scribble
// engine ("ss") on the current layer reduced by `iQuality`, polled every 100 ms on the
// runtime clock, and the mask that comes back replaces the selection inside the stroke's
// step. A session lasts from activation (or a layer or size change) to deactivation;
// ending it drops the steps that changed no selection.
//
// A run belongs to its stroke's group until it ends: a failed result ends it (busy and
// progress over, buffers freed) and the stroke enters undo alone; a stroke drawn during a
// run enters undo at once and one more run with all strokes follows the current one; a
// session closed during a run ends the run first. Script thread only.
class QKScribbleSelectionTool : public QKSelectionTool {
public:
    static constexpr int TYPE_LIKE = 0;
    static constexpr int TYPE_DONTLIKE = 1;
    static constexpr double POLL_MS = 100;
    static constexpr int PROGRESS_AFTER_MS = 1000;
    static constexpr int SPINNER_DELAY_MS = 500;

    // One stroke of the session, in the current layer's bitmap coordinates.
    struct Stroke {
        int type = TYPE_LIKE;
        std::vector<aeris::Point> points;
        double width = 0;
        bool update = false;
    };

    // What a run shows beyond the document; unset hooks show nothing. The application
    // installs its progress display and coach marks.
    struct Hooks {
        std::function<void()> progressStart;
        std::function<void(double done, double total)> progressBusy;
        std::function<void()> progressEnd;
        std::function<void(const std::string& id)> showCoachMarks;
    };
    static Hooks& hooks();

    QKScribbleSelectionTool();

    void readXML() override;
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    bool undoMessage(const std::shared_ptr<neb::NEBUndoMessage>& message) override;
    bool undoDelete(const std::shared_ptr<neb::NEBUndoMessage>& message, bool forward) override;
    bool stateMessage(const std::shared_ptr<neb::NEBStateMessage>& message) override;
    void setupSettingsBar(::ui::QKControlBarView& bar) override;
    void setup() override;
    void activate(bool active) override;
    void select() override;
    std::string getCursorForPoint(app::QKEditorView& view, const aeris::Point& point) override;
    void startPointTracking(app::QKEditorView& view, const aeris::Point& point,
                            const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void currentPointTracking(app::QKEditorView& view, const aeris::Point& start, const aeris::Point& current,
                              const aeris::Point& previous, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void endPointTracking(app::QKEditorView& view, const aeris::Point& start, const aeris::Point& current,
                          const aeris::Point& previous, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void panZoomChanged() override;
    void layerChanged() override;
    void modelSizeChanged() override;
    void releaseSelectionDisplayHandler() override;

    bool get_useMerged() const { return iUseMerged; }
    void set_useMerged(bool v) { iUseMerged = v; }
    int get_type() const { return iType; }
    void set_type(int type) { iType = type; }

    virtual void updateBrushCursor();
    virtual void setType(int type);
    // True when a run started; the run then adds the group to undo when it ends.
    virtual bool startScribbleSelection(const std::shared_ptr<neb::NEBUndoGroup>& group);
    virtual void checkError(const std::string& name, int code);
    virtual void createSource(int quality, double width, double height);
    virtual void createScribbleBytes();
    virtual void calcRadius();
    virtual void initSession();
    virtual void clearSession();
    virtual void updateTypeButtons();
    virtual void drawScribblesToSprite(aeris::Sprite& sprite);
    virtual void drawPointsToSprite(aeris::Sprite& sprite, const std::vector<aeris::Point>& points, int type,
                                    double width);
    virtual void refreshMask();

    // ---- state, for the canvas and tests ----
    const std::vector<Stroke>& get_scribbles() const { return iScribbles; }
    int get_liked() const { return iLiked; }
    int get_dontLiked() const { return iDontLiked; }
    double get_radius() const { return iRadius; }
    // The stroke width on screen (15 by default).
    void set_baseRadius(double radius) { iBaseRadius = radius; }
    double get_quality() const { return iQuality; }
    int get_session() const { return iSession; }
    bool get_haveSession() const { return iHaveSession; }
    bool get_running() const { return iRunning; }
    bool get_isUpdate() const { return iIsUpdate; }
    int get_indexBtnKeep() const { return iIndexBtnKeep; }
    int get_indexBtnRemove() const { return iIndexBtnRemove; }
    const std::shared_ptr<aeris::ByteArray>& get_scribbleByteArray() const { return iScribbleByteArray; }
    const std::shared_ptr<aeris::BitmapData>& get_source() const { return iSource; }
    const std::shared_ptr<aeris::Sprite>& get_container() const { return iContainer; }
    const std::shared_ptr<aeris::Sprite>& get_strokeSprite() const { return iSprite; }
    const std::shared_ptr<aeris::Sprite>& get_workingSprite() const { return iWorkingSprite; }
    const std::shared_ptr<aeris::Sprite>& get_maskSprite() const { return iMask; }
    const std::shared_ptr<aeris::Sprite>& get_brushCursorSprite() const { return iBrushCursorSprite; }

    std::string className() const override { return "QKScribbleSelectionTool"; }

private:
    static void setStrokeStyle(aeris::Sprite& sprite, int type, double width);
    // The run is over (finished, failed or dropped): busy and progress end, the buffers go.
    void endRun();
    void finishRun();
    void showCoachMarks(const std::string& id) const;

    bool iUseMerged = false;
    int iType = TYPE_LIKE;
    double iQuality = 2;
    int iSession = 0;
    bool iHaveSession = false;
    bool iRunning = false;
    int iRunningTime = 0;
    bool iIsUpdate = false;
    int iLiked = 0;
    int iDontLiked = 0;
    std::shared_ptr<aeris::BitmapData> iSource;
    std::shared_ptr<aeris::BitmapData> iDestination;
    double iBaseRadius = 15;
    double iRadius = 15;
    std::shared_ptr<aeris::Sprite> iBrushCursorSprite;
    std::shared_ptr<aeris::Sprite> iContainer;
    std::shared_ptr<aeris::Sprite> iMask;
    std::shared_ptr<aeris::Sprite> iSprite;
    std::shared_ptr<aeris::Sprite> iWorkingSprite;
    std::vector<Stroke> iScribbles;
    std::vector<aeris::Point> iScribblePoints;
    std::shared_ptr<aeris::ByteArray> iScribbleByteArray;
    std::shared_ptr<app::QKLayer> iCurrentLayer;
    int iIndexBtnKeep = -1;
    int iIndexBtnRemove = -1;

    // The group of the running run; the serial tells its poll from a dropped run's.
    std::shared_ptr<neb::NEBUndoGroup> iRunGroup;
    int iRunSerial = 0;
    bool iBusy = false;
    bool iProgressShown = false;
    // A stroke ended during a run: one more run with all strokes follows.
    bool iRunAgain = false;
};

}  // namespace editor::tool
