#pragma once

#include <memory>
#include <string>

#include "editor/app/QKEditorView.h"
#include "editor/app/QKModelServices.h"
#include "editor/processor/QKImageProcessor.h"

namespace neb {
class NEBView;
}

namespace ui {
class QKBasePanelModule;
}

namespace editor::processor {

// An interactive processor: while its panel is open it works on one document (`model`),
// previews into the layer manager's working bitmap, may take canvas touches (converted to
// bitmap points) and shows an optional custom top bar with a title and a reset button.
// Registered as "qkpanelimageprocessor".
//
// The model is held weakly: a document that closes while the panel is open is not kept
// alive by it, and every operation that needs it checks that it is still there.
class QKPanelImageProcessor : public QKImageProcessor,
                              public app::QKCanvasProcessor,
                              public app::QKModelPanZoomListener {
public:
    static constexpr const char* SELECTOR_APPLY = "QKPanelImageProcessorApply";
    static constexpr const char* SELECTOR_CANCEL = "QKPanelImageProcessorCancel";
    // The editor view's cross cursor.
    static constexpr const char* CURSOR_NAME_CROSS = "QKCrossCursor";
    // The largest stage sprite (width times height) that may be cached: 4096 by 4096.
    static constexpr double MAX_CACHED_STAGE_PIXELS = 16777216;

    QKPanelImageProcessor();
    ~QKPanelImageProcessor() override;

    // Base, then "customBarView" (a view) and "label" (a localisation key).
    void postCreate() override;
    // A handled message makes the canvas redraw.
    bool handleControlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    // "QKPanelModuleRequestClose" cancels the processor (SELECTOR_CANCEL sent to itself).
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    void cleanupModelData() override;

    std::shared_ptr<app::QKModel> get_model() const { return iModel.lock(); }
    void set_model(const std::shared_ptr<app::QKModel>& model) { iModel = model; }
    std::shared_ptr<::ui::QKBasePanelModule> get_module() const { return iModule.lock(); }
    void set_module(const std::shared_ptr<::ui::QKBasePanelModule>& module) { iModule = module; }
    bool get_wantsTouch() const { return iWantsTouch; }
    void set_wantsTouch(bool wantsTouch) { iWantsTouch = wantsTouch; }
    bool get_wantsReset() const { return iWantsReset; }
    const std::string& get_label() const { return iLabel; }
    const std::shared_ptr<aeris::BitmapData>& get_invertSelectionMap() const { return iInvertSelectionMap; }
    bool get_needsShrinkPreview() const { return iNeedsShrinkPreview; }
    int get_shrinkSize() const { return iShrinkPreviewSize; }
    virtual std::shared_ptr<neb::NEBView> getCustomBarView() const { return iCustomBarView; }

    // The bar's "filterTitleText" shows the label, "filterResetButton" shows when the
    // processor wants a reset; nothing without a custom bar.
    virtual void setupBarView();
    // The layer's pixels wherever the selection is not full, transparent where it is; left
    // as it was with an empty selection.
    virtual void calcInvertSelection(app::QKModel& model);
    virtual void cleanupInvertSelection();
    // Around the preview bitmap, for subclasses that precompute maps.
    virtual void setupMaps(app::QKModel& model);
    virtual void disposeMaps(app::QKModel& model);
    virtual aeris::Value getControlsArray();
    // Stores the model; the base ignores the module.
    virtual void startUI(const std::shared_ptr<app::QKModel>& model,
                         const std::shared_ptr<::ui::QKBasePanelModule>& module);
    // Closes every panel open over the document, value messages held back meanwhile.
    virtual void endUI();
    virtual bool safeToCacheStageSprite(double stageWidth, double stageHeight) const;
    // A subclass answers true when its settings would leave the image unchanged.
    virtual bool hasNeutralSettings();
    // True for a processor whose preview is the GPU compositor's filter in GPU mode (the
    // processor manager then starts it through startGPUUIFilter).
    virtual bool previewsOnGPU() const { return false; }

    // ---- canvas input (QKCanvasProcessor) ----
    // Only single-finger touches (count 0) reach point tracking, in bitmap points.
    void startTouchTracking(app::QKEditorView& view, aeris::Value touch,
                            const std::shared_ptr<neb::NEBEventMessage>& message) override;
    void currentTouchTracking(app::QKEditorView& view, aeris::Value touch,
                              const std::shared_ptr<neb::NEBEventMessage>& message) override;
    void endTouchTracking(app::QKEditorView& view, aeris::Value touch,
                          const std::shared_ptr<neb::NEBEventMessage>& message) override;
    std::string getCursorForPoint(app::QKEditorView& view, const aeris::Point& point) override;
    // Pan and zoom notices (both the canvas's and the model's); nothing in the base.
    void panZoomWillChange() override {}
    void panZoomChanged() override {}
    void panZoomDidChange() override {}

    std::string className() const override { return "QKPanelImageProcessor"; }

protected:
    std::weak_ptr<app::QKModel> iModel;
    std::weak_ptr<::ui::QKBasePanelModule> iModule;
    std::shared_ptr<neb::NEBView> iCustomBarView;
    std::string iLabel;
    bool iWantsTouch = false;
    bool iWantsReset = false;
    std::shared_ptr<aeris::BitmapData> iInvertSelectionMap;
    bool iNeedsShrinkPreview = false;
    int iShrinkPreviewSize = 2048;
};

using QKPanelImageProcessorPtr = std::shared_ptr<QKPanelImageProcessor>;

}  // namespace editor::processor
