#pragma once

#include <memory>
#include <string>
#include <vector>

#include "editor/processor/QKPanelImageProcessor.h"
#include "neb/application/NEBUndoManager.h"

namespace editor::processor {

// The base of the processors that work on the canvas through handles of their own over a
// bottom panel (crop, the transforms, warp). The lifecycle: startUI opens the panel
// `iPanelModuleName`; its set-up gives the processor a fresh undo manager, adopts the
// panel and makes the editor modal, then the tool opens its overlay (`openOverlay`);
// its close lets the tool close the overlay (`closeOverlay`) and the editor leave its
// modal state. Apply and Cancel (SELECTOR_APPLY, SELECTOR_CANCEL or the tool's own names of
// them) commit or drop the tool's work (`commitOverlay`, `cancelOverlay`). Each change is a step of that undo manager ("undoButton", "redoButton"),
// an undone or redone step sends the notice given at construction (`stepChanged`). The
// panel may have an extended view of typed fields ("extendedView", toggled by
// "toggleExtendedView"), kept open or closed from one run to the next.
class QKCanvasOverlayProcessor : public QKPanelImageProcessor {
public:
    // Base, then the handle clips.
    void postCreate() override;
    std::string getCursorForPoint(app::QKEditorView& view, const aeris::Point& point) override;
    void startUI(const std::shared_ptr<app::QKModel>& model,
                 const std::shared_ptr<::ui::QKBasePanelModule>& module) override;
    // Only the panel `iPanelModuleName`; set-up does nothing where `canOpen` refuses.
    virtual void setupPanel(const std::shared_ptr<::ui::QKBasePanelModule>& module);
    virtual void closePanel(const std::shared_ptr<::ui::QKBasePanelModule>& module);
    // An object of the open panel by its reference name; null without one.
    virtual neb::NEBObjectPtr getPanelObject(const std::string& name) const;
    virtual void updateUndoButtons();
    // The canvas's track sprite (the overlay) shown or hidden.
    virtual void showSelection(bool visible);
    // The panel's extended view slid in above the panel or out.
    virtual void showExtendedView(bool show, bool animate);
    bool fieldsVisible() const { return iFieldsVisible; }
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;

    const neb::NEBUndoManagerPtr& undoManager() const { return iUndoManager; }

    std::string className() const override { return "QKCanvasOverlayProcessor"; }

protected:
    // `stepNotice` is the control message an undone or redone step sends to the processor.
    QKCanvasOverlayProcessor(std::string panelModuleName, const char* stepNotice, std::vector<std::string> applyNames,
                             std::vector<std::string> cancelNames);

    // ---- what each tool gives ----
    virtual void makeClips() = 0;
    // Whether the panel's set-up may open the overlay now.
    virtual bool canOpen() { return true; }
    // The panel's typed number fields.
    virtual const char* const* fieldNames() const { return nullptr; }
    virtual int fieldCount() const { return 0; }
    // After the panel is adopted, before the editor turns modal.
    virtual void preparePanel(const std::shared_ptr<::ui::QKBasePanelModule>& module) { (void)module; }
    virtual void openOverlay() = 0;
    virtual void closeOverlay(const std::shared_ptr<::ui::QKBasePanelModule>& module) = 0;
    // Whether the undo and redo buttons walk the steps now.
    virtual bool canStep() const { return true; }
    virtual void commitOverlay() = 0;
    virtual void cancelOverlay() = 0;
    virtual void stepChanged() = 0;
    // After the extended view slid in or out.
    virtual void extendedViewMoved() {}

    bool ownsPanel(const std::shared_ptr<::ui::QKBasePanelModule>& module) const;
    neb::NEBObjectPtr self();
    std::shared_ptr<app::QKEditorView> canvas() const;
    double canvasZoom() const;
    // A group of the processor's undo manager whose undo and redo send the step notice.
    neb::NEBUndoGroupPtr openStep(const char* titleKey);
    // The panel button `item` showing the artwork.
    void setButtonImage(const char* item, const char* artwork);
    void setExtendedButtonImage();
    double extendedHeight() const;
    // At set-up the extended view as the last run left it.
    void restoreExtendedView();
    // A hidden extended view goes back into the panel, which takes it down with the rest.
    void returnExtendedView(const std::shared_ptr<::ui::QKBasePanelModule>& module);

    neb::NEBUndoManagerPtr iUndoManager;
    std::string iPanelModuleName;
    bool iFieldsVisible = false;

private:
    const char* iStepNotice;
    const std::vector<std::string> iApplyNames, iCancelNames;
};

}  // namespace editor::processor
