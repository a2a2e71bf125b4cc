#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "aeris/display/Point.h"
#include "editor/brush/QKBrushOwner.h"
#include "editor/processor/QKPanelImageProcessor.h"
#include "ui/QKControlBarItem.h"

namespace aeris {
class BitmapData;
class Event;
class Shape;
class Sprite;
}  // namespace aeris

namespace neb {
class NEBUndoManager;
}

namespace editor::app {
class QKLayer;
}

namespace ui {
class QKControlBarView;
}

namespace editor::brush {

class QKBrush;

// Refines the selection's border: the user paints a band over the doubtful edge, alpha
// matting of the band (the selection known inside, its outside known outside) decides
// soft alpha there, and Apply makes the matte the selection as one "Refine Edge" step.
//
// While its panel is open an overlay layer tops the stack (red at half opacity outside the
// mask shown: the selection first, then each preview matte) and is the current layer, so
// strokes show in the stroke buffer above it. Each committed stroke is one group of a
// private history ("undoButton"/"redoButton") and asks for a preview run at the preview
// reduction (2, big documents 4); Apply runs at the final reduction (1, big 2). One run at a
// time, polled once a frame.
//
// Runs always end cleanly: Cancel during a run releases it (no result reaches the removed
// overlay) and leaves the modal state; Apply during a preview run drops it and starts the
// final run; a negative poll answer is logged ("AMGetResult: code") and ends the run.
// Registered as "qkrefineedgeprocessor"; the document starts it directly.
class QKRefineEdgeProcessor : public processor::QKPanelImageProcessor,
                              public QKBrushOwner,
                              public ::ui::QKControlBarPanelOwner {
public:
    static constexpr int MODE_ADD = 0;
    static constexpr int MODE_REM = 1;
    static constexpr const char* MODULE_ID = "controlBarFilterModule";
    static constexpr const char* REF_ID = "refineEdgeModule";
    static constexpr const char* BRUSH_REF_ID = "brushModule";
    static constexpr std::uint32_t MASK_COLOR = 0;
    static constexpr std::uint32_t MASK_BACK_COLOR = 0xFFFF0000;
    static constexpr double MASK_ALPHA = 0.5;
    // A preview run shows progress only once it has lasted this long.
    static constexpr int PREVIEW_PROGRESS_AFTER_MS = 1000;

    QKRefineEdgeProcessor();
    ~QKRefineEdgeProcessor() override;

    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    bool undoMessage(const std::shared_ptr<neb::NEBUndoMessage>& message) override;
    bool undoDelete(const std::shared_ptr<neb::NEBUndoMessage>& message, bool forward) override;
    void startUI(const std::shared_ptr<app::QKModel>& model,
                 const std::shared_ptr<::ui::QKBasePanelModule>& module) override;
    void startPointTracking(app::QKEditorView& view, const aeris::Point& p,
                            const std::shared_ptr<neb::NEBEventMessage>& message) override;
    void currentPointTracking(app::QKEditorView& view, const aeris::Point& start, const aeris::Point& current,
                              const aeris::Point& previous, const std::shared_ptr<neb::NEBEventMessage>& message) override;
    void endPointTracking(app::QKEditorView& view, const aeris::Point& start, const aeris::Point& current,
                          const aeris::Point& previous, const std::shared_ptr<neb::NEBEventMessage>& message) override;

    // ---- the band brush (QKBrushOwner) ----
    std::shared_ptr<QKBrush> getBrush() override { return iBrush; }
    std::uint32_t possiblePressureFlags() override { return 0; }
    std::uint32_t getPressureFlags() override { return 0; }
    void setPressureFlags(std::uint32_t) override {}
    void brushChanged() override;
    void settingsChanged() override {}
    virtual void doEndPointTrackingWork();

    // ---- panels (also the brush item's, QKControlBarPanelOwner) ----
    void setupPanel(const std::shared_ptr<::ui::QKBasePanelModule>& panel) override;
    virtual void createParamUI(const std::shared_ptr<::ui::QKBasePanelModule>& panel);
    virtual void doRefineEdegSetupPanel(const std::shared_ptr<::ui::QKBasePanelModule>& panel);
    virtual void didSetupPanel(const std::shared_ptr<::ui::QKBasePanelModule>& panel);
    virtual void willClosePanel(const std::shared_ptr<::ui::QKBasePanelModule>& panel);
    void closePanel(const std::shared_ptr<::ui::QKBasePanelModule>& panel) override;

    virtual void initWorkingBrush();
    virtual void releaseWorkingBrush();
    virtual void initRefineBitmapData();
    virtual void releaseRefineBitmapData();
    virtual void initLayers();
    virtual void releaseLayers();
    // The overlay shows `mask`: clear where selected, red where not.
    virtual void updatePreview(const std::shared_ptr<aeris::BitmapData>& mask);

    // ---- the matting run ----
    virtual void startAlphaMatting(bool preview);
    virtual void checkAlphaMatting();
    virtual void startTimer();
    virtual void endTimer();
    virtual void checkError(const std::string& name, int code);

    // Stamps `steps` dabs from just after `from` to `to`; answers the last dab's centre.
    virtual aeris::Point drawFromTo(const aeris::Point& from, const aeris::Point& to, int steps);
    virtual void drawBrushOutline(app::QKEditorView* view, const aeris::Point& p);
    virtual void buildBrushOutline(aeris::Shape& shape, double zoom);
    virtual void updateBrushButton();
    virtual void updateToggleButtons();
    virtual void updateApplyButton(bool enabled) { iDidRefinements = enabled; }
    virtual void updateUndoButtons() {}

    std::uint32_t getCurrentColor() const { return iMode == MODE_ADD ? MASK_COLOR : MASK_BACK_COLOR; }
    bool getCurrentColorTransparent() const { return getCurrentColor() < 0x1000000; }

    int get_mode() const { return iMode; }
    bool get_running() const { return iRunning; }
    bool get_didRefinements() const { return iDidRefinements; }
    double get_quality() const { return iQuality; }
    double get_previewQuality() const { return iPreviewQuality; }
    double get_radius() const { return iRadius; }
    // The size of the run in progress (or of the last one started).
    int get_runWidth() const { return iRunWidth; }
    int get_runHeight() const { return iRunHeight; }
    bool get_runIsPreview() const { return iRunIsPreview; }
    const std::shared_ptr<app::QKLayer>& get_workingLayer() const { return iWorkingLayer; }
    const std::shared_ptr<aeris::BitmapData>& get_refineBitmapData() const { return iRefineBitmapData; }
    const std::shared_ptr<aeris::BitmapData>& get_workingBrush() const { return iWorkingBrush; }
    const std::shared_ptr<aeris::Shape>& get_brushOutlineShape() const { return iBrushOutlineShape; }
    const std::shared_ptr<aeris::Sprite>& get_buttonBrush() const { return iButtonBrush; }
    const std::shared_ptr<neb::NEBUndoManager>& get_undoManager() const { return iUndoManager; }

    std::string className() const override { return "QKRefineEdgeProcessor"; }

private:
    bool ours(const std::shared_ptr<::ui::QKBasePanelModule>& panel) const;
    void onEnterFrame(const std::shared_ptr<aeris::Event>& event);
    // Stops the run in progress on both sides (native job freed, polling and busy ended).
    void releaseRun();
    // What closePanel leaves for the end of a final run.
    void finishModal();
    void applyResult(const std::shared_ptr<aeris::BitmapData>& full);

    bool iRunning = false;
    int iRunningTime = 0;
    bool iIsPreview = false;
    double iQuality = 2.0;
    double iPreviewQuality = 4.0;
    double iRadius = 50.0;
    std::shared_ptr<QKBrush> iBrush;
    int iMode = MODE_ADD;
    bool iDidRefinements = false;
    std::shared_ptr<app::QKLayer> iSourceLayer;
    std::shared_ptr<app::QKLayer> iWorkingLayer;
    std::shared_ptr<aeris::BitmapData> iRefineBitmapData;
    std::shared_ptr<aeris::BitmapData> iWorkingBrush;
    std::shared_ptr<aeris::Shape> iBrushOutlineShape;
    std::shared_ptr<aeris::Sprite> iButtonBrush;
    std::shared_ptr<neb::NEBUndoManager> iUndoManager;
    int iIndexBtnAdd = -1;
    int iIndexBtnClear = -1;
    std::shared_ptr<::ui::QKControlBarView> iControlBarView;

    // The stroke in progress.
    bool iMoved = false;
    aeris::Point iLastPoint;
    // The run in progress: its kind and size, fixed at its start.
    bool iRunIsPreview = false;
    double iRunFactor = 1;
    int iRunWidth = 0;
    int iRunHeight = 0;
    bool iProgressShown = false;
    // The final run's end still owes the modal exit that closePanel left to it.
    bool iModalPending = false;
    std::shared_ptr<aeris::Shape> iFrameSource;
};

}  // namespace editor::brush
