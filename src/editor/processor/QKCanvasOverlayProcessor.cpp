/*
 * Carries a canvas tool from the opening of its bottom panel to its close and slides the panel's
 * extended view in and out. Messages come to controlMessage, which tests them in a fixed order and
 * hands what it does not know to the base class. Set-up stores the panel in iModule, and the
 * look-ups by name go through it, so they need a set-up first. iFieldsVisible is the one state
 * that lasts between runs; the undo manager is replaced at each set-up.
 */
#include "editor/processor/QKCanvasOverlayProcessor.h"

#include <algorithm>
#include <utility>

#include "editor/app/QKEditorView.h"
#include "editor/app/QKModel.h"
#include "editor/processor/QKPanelProcessorKit.h"
#include "neb/controls/NEBButton.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBMessage.h"
#include "neb/resource/NEBImageResource.h"
#include "neb/view/NEBView.h"
#include "ui/QKBaseContainerView.h"
#include "ui/QKBasePanelModule.h"
#include "ui/QKPanelMessageRoute.h"

namespace editor::processor {

namespace kit = panelkit;

namespace {

// True for the selector shared by all tools or for one of the tool's own; an empty list leaves
// just the shared one.
bool names(const std::vector<std::string>& own, const char* common, const std::string& selector) {
    return selector == common || std::find(own.begin(), own.end(), selector) != own.end();
}

}  // namespace

// The step notice is kept as a pointer and not copied, so its text must outlive the processor, as
// a literal does. An undo manager is made here already because updateUndoButtons dereferences it
// without a test.
QKCanvasOverlayProcessor::QKCanvasOverlayProcessor(std::string panelModuleName, const char* stepNotice,
                                                   std::vector<std::string> applyNames,
                                                   std::vector<std::string> cancelNames)
    : iUndoManager(neb::NEBObject::create<neb::NEBUndoManager>()),
      iPanelModuleName(std::move(panelModuleName)),
      iStepNotice(stepNotice),
      iApplyNames(std::move(applyNames)),
      iCancelNames(std::move(cancelNames)) {
    iWantsTouch = true;
}

void QKCanvasOverlayProcessor::postCreate() {
    QKPanelImageProcessor::postCreate();
    // makeClips is pure virtual, so it cannot run from the constructor; here the tool's own part
    // of the object exists.
    makeClips();
}

std::string QKCanvasOverlayProcessor::getCursorForPoint(app::QKEditorView&, const aeris::Point&) {
    return app::QKEditorView::CURSOR_NAME_POINTER;
}

void QKCanvasOverlayProcessor::startUI(const std::shared_ptr<app::QKModel>& model,
                                       const std::shared_ptr<::ui::QKBasePanelModule>&) {
    iModel = model;
    kit::openBottomPanel(model, iPanelModuleName, self(), iPanelModuleName, false);
}

// ---- the panel's lifecycle ----

bool QKCanvasOverlayProcessor::ownsPanel(const std::shared_ptr<::ui::QKBasePanelModule>& module) const {
    return module && module->get_refID() == iPanelModuleName;
}

void QKCanvasOverlayProcessor::setupPanel(const std::shared_ptr<::ui::QKBasePanelModule>& module) {
    if (!ownsPanel(module) || !canOpen()) return;
    // A fresh manager leaves the steps of the last run out of reach of the undo button.
    iUndoManager = neb::NEBObject::create<neb::NEBUndoManager>();
    iModule = module;
    kit::adoptPanel(module, self(), fieldNames(), fieldCount());
    preparePanel(module);
    kit::enterModal(iModel.lock());
    openOverlay();
    neb::NEBMessage::registerForBroadcast(neb::NEBUndoManager::SELECTOR_UNDOCHANGED, self());
}

// The overlay closes while the editor is still modal, the reverse of set-up. canOpen is not asked
// here, so closeOverlay can also run for a panel whose set-up was refused.
void QKCanvasOverlayProcessor::closePanel(const std::shared_ptr<::ui::QKBasePanelModule>& module) {
    if (!ownsPanel(module)) return;
    closeOverlay(module);
    kit::leaveModal(iModel.lock());
    neb::NEBMessage::unregisterForBroadcast(neb::NEBUndoManager::SELECTOR_UNDOCHANGED, self());
}

bool QKCanvasOverlayProcessor::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    const std::string& sel = message->get_selector();
    if (names(iApplyNames, SELECTOR_APPLY, sel)) {
        commitOverlay();
        return true;
    }
    if (names(iCancelNames, SELECTOR_CANCEL, sel)) {
        cancelOverlay();
        return true;
    }
    if (sel == neb::NEBUndoManager::SELECTOR_UNDOCHANGED) {
        // The broadcast can come from another undo manager, so the sender is compared with the
        // current one. The message counts as handled either way.
        if (message->get_sender() == iUndoManager) updateUndoButtons();
        return true;
    }
    if (::ui::routePanelMessage(
            message, [&](const auto& sender) { setupPanel(sender); }, [&](const auto& sender) { closePanel(sender); },
            ::ui::QKBasePanelModule::SELECTOR_WILL_CLOSE))
        return true;
    if (sel == "undoButton" || sel == "redoButton") {
        // A press that canStep refuses is still consumed and does not go on to the base class.
        if (!canStep()) return true;
        if (sel == "undoButton")
            iUndoManager->undoGroup();
        else
            iUndoManager->redoGroup();
        return true;
    }
    if (sel == iStepNotice) {
        stepChanged();
        return true;
    }
    if (sel == "toggleExtendedView") {
        // A toggle during a slide is dropped before the flag flips: showExtendedView reckons its
        // target from the panel's present position, which in mid-slide is not a resting place.
        if (::ui::QKBaseContainerView::get_transitionRunning()) return true;
        iFieldsVisible = !iFieldsVisible;
        showExtendedView(iFieldsVisible, true);
        // The bottom stack moves by the height of the fields: with a view 80 high its position
        // grows by 80 on showing and falls by 80 on hiding.
        const double h = extendedHeight();
        if (auto module = iModule.lock())
            if (auto container = module->get_containerView())
                container->set_bottomStackPos(container->get_bottomStackPos() + (iFieldsVisible ? h : -h));
        extendedViewMoved();
        return true;
    }
    // Second half of the animated hide, under the name showExtendedView gives that transition. The
    // fields come out and the panel shrinks only now, so they remain in the panel while it slides.
    if (sel == "hideExtended") {
        auto module = iModule.lock();
        auto panel = module ? module->get_view() : nullptr;
        auto extended = std::dynamic_pointer_cast<neb::NEBView>(getPanelObject("extendedView"));
        if (extended) extended->removeFromSuperview();
        if (panel && extended) panel->sizeTo(panel->get_width(), panel->get_height() - extended->get_height());
        extendedViewMoved();
        return true;
    }
    return QKPanelImageProcessor::controlMessage(message);
}

// ---- look-ups ----

neb::NEBObjectPtr QKCanvasOverlayProcessor::self() {
    return std::static_pointer_cast<neb::NEBObject>(shared_from_this());
}

std::shared_ptr<app::QKEditorView> QKCanvasOverlayProcessor::canvas() const { return kit::canvasOf(iModel); }

double QKCanvasOverlayProcessor::canvasZoom() const { return kit::canvasZoomOf(iModel); }

neb::NEBObjectPtr QKCanvasOverlayProcessor::getPanelObject(const std::string& name) const {
    return kit::panelObject(iModule, name);
}

void QKCanvasOverlayProcessor::updateUndoButtons() { kit::updateUndoButtons(iModule, *iUndoManager); }

neb::NEBUndoGroupPtr QKCanvasOverlayProcessor::openStep(const char* titleKey) {
    return kit::openStep(iUndoManager, titleKey, iStepNotice, self());
}

void QKCanvasOverlayProcessor::showSelection(bool visible) {
    // Without a canvas or a track sprite nothing happens.
    if (auto view = canvas())
        if (auto track = view->get_tempTrackSprite()) track->setVisible(visible);
}

// ---- the extended view ----

void QKCanvasOverlayProcessor::setButtonImage(const char* item, const char* artwork) {
    auto button = std::dynamic_pointer_cast<neb::NEBButton>(getPanelObject(item));
    if (!button) return;
    button->set_image(neb::NEBImageResource::loadImage(artwork));
    button->refreshGraphics();
}

void QKCanvasOverlayProcessor::setExtendedButtonImage() {
    // The icon names what a press will do, so visible fields show the hide icon.
    setButtonImage("extendedViewButton", iFieldsVisible ? "qkHideExtendedIcon" : "qkShowExtendedIcon");
}

double QKCanvasOverlayProcessor::extendedHeight() const {
    auto extended = std::dynamic_pointer_cast<neb::NEBView>(getPanelObject("extendedView"));
    // Zero without an extended view, which leaves the bottom stack where it is.
    return extended ? extended->get_height() : 0;
}

void QKCanvasOverlayProcessor::restoreExtendedView() {
    // The visible case takes the extended view to be in the panel already and sets just the icon;
    // otherwise it is taken out without a slide.
    if (iFieldsVisible)
        setExtendedButtonImage();
    else
        showExtendedView(false, false);
}

void QKCanvasOverlayProcessor::returnExtendedView(const std::shared_ptr<::ui::QKBasePanelModule>& module) {
    auto extended = std::dynamic_pointer_cast<neb::NEBView>(getPanelObject("extendedView"));
    // The superview test keeps a view that is still in place from being added again.
    if (extended && !extended->get_superview() && module->get_view()) module->get_view()->addSubview(extended);
}

// Keeps the panel's bottom edge in place at rest. A panel at y 600, 100 high, with fields 80 high
// goes to y 520 and 180 high, so the edge stays at 700; hiding reverses both. In the animated hide
// the panel slides to y 600 still 180 high, and the "hideExtended" message then cuts it to 100.
void QKCanvasOverlayProcessor::showExtendedView(bool show, bool animate) {
    auto module = iModule.lock();
    auto panel = module ? std::static_pointer_cast<neb::NEBView>(module->get_view()) : nullptr;
    auto extended = std::dynamic_pointer_cast<neb::NEBView>(getPanelObject("extendedView"));
    if (panel && extended) {
        const double h = extended->get_height();
        if (show) {
            const double y = panel->get_y() - h;
            if (animate)
                ::ui::QKBaseContainerView::transitionView("showExtended", panel, self(),
                                                          ::ui::QKBaseContainerView::TRANSITION_MOVE,
                                                          aeris::Point(panel->get_x(), y), nullptr, 200);
            else
                panel->moveTo(panel->get_x(), y);
            panel->sizeTo(panel->get_width(), panel->get_height() + h);
            panel->addSubview(extended);
        } else if (animate) {
            ::ui::QKBaseContainerView::transitionView("hideExtended", panel, self(),
                                                      ::ui::QKBaseContainerView::TRANSITION_MOVE,
                                                      aeris::Point(panel->get_x(), panel->get_y() + h), nullptr, 200);
        } else {
            extended->removeFromSuperview();
            panel->moveTo(panel->get_x(), panel->get_y() + h);
            panel->sizeTo(panel->get_width(), panel->get_height() - h);
        }
    }
    // The icon follows iFieldsVisible and not `show`, so a caller must set the flag before this
    // call.
    setExtendedButtonImage();
}

}  // namespace editor::processor
