// The editor's bars: binding from the module resource, their places for the orientation,
// the free area, undo buttons, pan-and-zoom notices, showing and hiding with transitions,
// the modal state, presentation mode, and the paste from the clipboard.
#include <algorithm>
#include <cmath>

#include "aeris/display/BitmapData.h"
#include "aeris/display/Matrix.h"
#include "aeris/display/Shape.h"
#include "aeris/display/Sprite.h"
#include "editor/app/QKEditorView.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "editor/app/QKModelServices.h"
#include "neb/controls/NEBControl.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/view/NEBView.h"

namespace editor::app {

// "containerView" resolves to the module's main object, and other names go through the XML: the
// attribute's value is the id of the object to find. Without XML those other lookups give null, so
// a document can exist with its bars unbound.
void QKModel::postCreate() {
    neb::NEBModule::postCreate();
    const aeris::XML xml = iXML;
    auto main = iMainObject;
    bindObjects([&](const std::string& attribute) -> neb::NEBObjectPtr {
        if (attribute == "containerView") return main;
        return xml.isNull() ? nullptr : neb::NEBCoreUtils::getObjectForID(xml.attribute(attribute));
    });
}

// The name lookup is passed in, so the same binding works for any source of objects. A name that
// is missing, or whose object has another type, leaves its field null, and a second call
// overwrites what the first one bound.
void QKModel::bindObjects(const std::function<neb::NEBObjectPtr(const std::string& attribute)>& lookup) {
    auto bind = [&]<class T>(std::shared_ptr<T>& field, const char* attribute) {
        field = std::dynamic_pointer_cast<T>(lookup(attribute));
    };
    // Unlike the fields below, the layer manager is replaced just when the lookup finds one; a
    // null result keeps the manager already set.
    if (auto manager = std::dynamic_pointer_cast<QKLayerManager>(lookup("layerManager"))) iLayerManager = manager;
    bind(iTopBar, "topBar");
    bind(iBottomBar, "bottomBar");
    bind(iBottomBarBack, "bottomBarBack");
    bind(iLayerView, "layerView");
    bind(iUndoButton, "undoButton");
    bind(iRedoButton, "redoButton");
    bind(iShowAllButton, "showAllButton");
    bind(iShowTopButton, "showTopButton");
    bind(iHideTopButton, "hideTopButton");
    bind(iDoneButton, "doneButton");
    bind(iToolSettingsContainer, "toolSettingsContainer");
    bind(iContainerView, "containerView");
    // The canvas takes the document: its view state becomes the model's.
    if (auto canvas = std::dynamic_pointer_cast<QKEditorView>(lookup("editorView"))) {
        canvas->set_model(sharedAs<QKModel>());
        // The callbacks live on the canvas, so a strong pointer in them would keep the model alive
        // as long as the canvas. Each one locks the weak pointer and does nothing, or gives an
        // empty rectangle, once the model has gone.
        std::weak_ptr<QKModel> weak = sharedAs<QKModel>();
        // getEmptyContentArea uses the container and both bars without checking them, so they are
        // checked here.
        canvas->emptyContentArea = [weak] {
            auto self = weak.lock();
            return self && self->iContainerView && self->iTopBar && self->iBottomBar ? self->getEmptyContentArea()
                                                                                     : aeris::Rectangle();
        };
        canvas->showHiddenLayerNotice = [weak] {
            if (auto self = weak.lock()) self->hiddenLayerWarning();
        };
    }
    if (iContainerView) QKModelServices::instance()->bindContainer(*this);
}

// The show methods return early when the state already matches, so the flags are first set to the
// opposite of what is wanted. That forces the bars to be placed and the show-all button to be made
// transparent. The container, both bars, the done button and the show-all button must be bound
// before this call.
void QKModel::setupPanels() {
    iBottomBarVisible = false;
    iTopBarVisible = false;
    iShowAllButtonVisible = true;
    arrangeOrientation();
    groundBottomBarBack();
    showBottomBar(true, false, "none");
    showTopBar(true, false, "none");
    showShowAllButton(false, false, "none", 200);
}

// The area comes from where the bars are now, not from their flags, so a bar in mid-slide counts
// at its current place. With a container 1000 high, a top bar ending at 60, a bottom bar at 900
// and panel tops at 300 and 700, the result starts at 60 and is 640 high.
aeris::Rectangle QKModel::getEmptyContentArea() {
    double top = 0;
    double bottom = iContainerView->get_height();
    const double topBarEnd = iTopBar->get_y() + iTopBar->get_height();
    if (topBarEnd > top) top = topBarEnd;
    if (iBottomBar->get_y() < bottom) bottom = iBottomBar->get_y();
    // The centre is fixed before the loop, so its value does not depend on the order of the
    // panels. In the example it is 480: the panel at 700 lowers the bottom edge, and the one at
    // 300 is ignored.
    const double centre = top + (bottom - top) / 2;
    for (double v : QKModelServices::instance()->panelTops(*this)) {
        if (v > centre && v < bottom) bottom = v;
    }
    return aeris::Rectangle(0, top, iContainerView->get_width(), bottom - top);
}

// Undo is disabled when there is nothing to undo, while redo is hidden altogether. Each button is
// compared with its new state first, so it is redrawn just on a change.
void QKModel::updateUndoButtons() {
    if (!iUndoButton || !iRedoButton) return;  // a document without its bars
    const bool canUndo = iUndoManager->canUndo();
    if (iUndoButton->get_enabled() != canUndo) {
        iUndoButton->set_enabled(canUndo);
        iUndoButton->refreshGraphics("");
    }
    const bool canRedo = iUndoManager->canRedo();
    if (iRedoButton->get_visible() != canRedo) {
        iRedoButton->set_visible(canRedo);
        iRedoButton->refreshGraphics("");
    }
}

namespace {

// Who hears of pan and zoom: the active processor and the current tool, as the model
// knows them (view state, tool manager) and as the canvas knows them; an object that is
// several of these hears once.
class PanZoomListeners {
public:
    // The three moments of one gesture, each mapped in add() to the listener method of the same
    // meaning.
    enum Step { WILL, CHANGED, DID };

    // The lists are fixed here, so a callback that switches the tool does not alter who hears the
    // current step. Processors are added first, and both lists share iSeen: an object that is both
    // processor and tool is told as a processor.
    PanZoomListeners(const std::shared_ptr<QKEditorViewState>& view, const std::shared_ptr<QKModelToolManager>& tools) {
        auto canvas = view ? view->canvasView() : nullptr;
        if (view) add(std::dynamic_pointer_cast<QKModelPanZoomListener>(view->currentProcessor()), iProcessors);
        if (canvas) add(canvas->get_currentProcessor(), iProcessors);
        if (tools) add(tools->currentTool(), iTools);
        if (canvas) add(canvas->get_currentTool(), iTools);
    }
    void processors(Step step) const {
        for (const auto& hear : iProcessors) hear(step);
    }
    void tools(Step step) const {
        for (const auto& hear : iTools) hear(step);
    }

private:
    template <class T>
    void add(const std::shared_ptr<T>& object, std::vector<std::function<void(Step)>>& list) {
        if (!object) return;
        // Casting to void gives the address of the complete object. The same object reached
        // through two different interfaces may have two pointer values, and comparing those would
        // let it hear twice.
        const void* identity = dynamic_cast<const void*>(object.get());
        if (std::find(iSeen.begin(), iSeen.end(), identity) != iSeen.end()) return;
        iSeen.push_back(identity);
        // The captured shared pointer keeps the listener alive until the notifications end, even
        // if a callback drops it elsewhere.
        list.push_back([object](Step step) {
            if (step == WILL) object->panZoomWillChange();
            else if (step == CHANGED) object->panZoomChanged();
            else object->panZoomDidChange();
        });
    }

    std::vector<const void*> iSeen;
    std::vector<std::function<void(Step)>> iProcessors;
    std::vector<std::function<void(Step)>> iTools;
};

}  // namespace

// Listeners are collected anew for each step, so a tool that becomes current between this call and
// panZoomDidChange hears the later step without having heard this one.
void QKModel::panZoomWillChange() {
    const PanZoomListeners listeners(iEditorView, iToolManager);
    listeners.processors(PanZoomListeners::WILL);
    listeners.tools(PanZoomListeners::WILL);
}

void QKModel::panZoomChanged(bool layers) {
    const PanZoomListeners listeners(iEditorView, iToolManager);
    listeners.processors(PanZoomListeners::CHANGED);
    listeners.tools(PanZoomListeners::CHANGED);
    updateSelectionDisplay();
    // Big documents show the part in view at each step.
    if (!iLayerManager || !iBigMode) return;
    // The parameters are set up even when the caller asks for no layer update.
    iLayerManager->setupPanZoomParams();
    if (layers) iLayerManager->updateLayerPanZoom();
}

// Processors hear before the layers are updated and tools after, so a tool's panZoomDidChange runs
// with the layers already updated.
void QKModel::panZoomDidChange(bool layers) {
    const PanZoomListeners listeners(iEditorView, iToolManager);
    if (iLayerManager) iLayerManager->setupPanZoomParams();
    listeners.processors(PanZoomListeners::DID);
    // Outside big mode panZoomChanged leaves the layers alone, so they are updated here whatever
    // the caller passes. In big mode the caller decides.
    if (layers || !iBigMode) updateLayerPanZoom();
    listeners.tools(PanZoomListeners::DID);
}

// Successive calls walk the layers in opposite directions, switched by the low bit of
// iLayerIteration: at 0 the list order is used, at 1 the reverse.
void QKModel::updateLayerPanZoom() {
    const bool fromTop = (iLayerIteration & 1) == 1;
    iLayerIteration ^= 1;
    // A copy is reversed and walked, so the document's own layer order stays as it is.
    std::vector<QKLayerPtr> layers = iLayerList;
    if (fromTop) std::reverse(layers.begin(), layers.end());
    for (const auto& layer : layers) layer->updatePanZoom();
}

void QKModel::arrangeOrientation() {
    // A square container counts as portrait.
    const bool landscape = iContainerView->get_width() > iContainerView->get_height();
    if (landscape) {
        if (iHideTopButton) iHideTopButton->set_visible(true);
        if (iShowTopButton) iShowTopButton->set_visible(false);
        // In landscape the done button stands to the right of the hide button: if that is 44 wide,
        // the done button goes to x = 44.
        iDoneButton->moveTo(iHideTopButton ? iHideTopButton->get_width() : 0, 0);
    } else {
        if (iHideTopButton) iHideTopButton->set_visible(false);
        if (iShowTopButton) iShowTopButton->set_visible(false);
        iDoneButton->moveTo(0, 0);
    }
    // A hidden top bar returns at once, without a transition; a shown one is left as it is.
    showTopBar(true, false, "none");
}

namespace {

// Views drawn to their size (the bars' backgrounds) draw again after a resize.
void refreshTree(const std::shared_ptr<neb::NEBView>& view) {
    // Null is accepted, so refreshBars can pass bars that were not bound.
    if (!view) return;
    view->refreshGraphics();
    for (const auto& subview : view->get_subviews()) refreshTree(subview);
}

}  // namespace

void QKModel::refreshBars() {
    refreshTree(iTopBar);
    refreshTree(iBottomBar);
    refreshTree(iLayerView);
    // The backgrounds are rectangles of a fixed size, so they must be drawn again from the bars'
    // current sizes.
    groundBottomBarBack();
}

void QKModel::groundBottomBarBack() {
    auto sprite = iBottomBarBack ? iBottomBarBack->get_displayObject() : nullptr;
    if (!sprite) return;
    // Beneath the view's artwork, which it keeps in a child of the sprite.
    auto& g = sprite->graphics();
    // Clearing first makes repeated calls replace the rectangle instead of piling up new ones.
    g.clear();
    g.beginFill(EDITOR_BACK_COLOR, 1);
    g.drawRect(0, 0, iBottomBarBack->get_width(), iBottomBarBack->get_height());
    g.endFill();
    // And the whole bar on the tool options' ground: at a fractional window zoom the tool
    // options' edge and the bar's meet inside one pixel row, each covering part of it, and
    // the document showed through that row between them.
    auto bar = iBottomBar ? iBottomBar->get_displayObject() : nullptr;
    if (!bar) return;
    auto& ground = bar->graphics();
    ground.clear();
    ground.beginFill(TOOL_OPTIONS_GROUND, 1);
    ground.drawRect(0, 0, iBottomBar->get_width(), iBottomBar->get_height());
    ground.endFill();
}

void QKModel::sizeChanged() {
    // The current tool hears of the new size before the layer manager does.
    if (auto tool = iToolManager ? iToolManager->currentTool() : nullptr) tool->sizeChanged();
    if (iLayerManager) iLayerManager->sizeChanged();
}

void QKModel::layerChanged() {
    if (auto tool = iToolManager ? iToolManager->currentTool() : nullptr) tool->layerChanged();
}

// Runs the follow-up step of an unanimated change: the selector comes back to the model as a
// message. "none" is not among the selectors panelMessage handles, so it takes no step there.
void QKModel::sendToSelf(const std::string& selector) {
    neb::NEBControlMessage::send(sharedAs<neb::NEBObject>(), selector, nullptr, neb::NEBControlMessage::STATE_NONE);
}

namespace {

// A bar slid out of the window stays there until it slides back: marked so that the screen
// walk does not take its controls for misplaced ones.
void park(neb::NEBView& bar, bool parked) {
    aeris::Value data = bar.get_data();
    // Other keys in the bar's data are kept; data that is not a map is replaced by a new one,
    // which the bar gets through set_data below.
    if (!data.isMap()) data = aeris::Value::map();
    data.set("parked", parked);
    bar.set_data(data);
}

}  // namespace

// The flag changes before the bar moves, so a repeated call during the slide does nothing. When
// hidden, the bar lies just above the window: one 60 high goes to y = -60.
void QKModel::showTopBar(bool show, bool animate, const std::string& selector) {
    if (show == iTopBarVisible) return;
    iTopBarVisible = show;
    park(*iTopBar, !show);
    const aeris::Point to(0, show ? 0 : -iTopBar->get_height());
    if (animate) {
        QKModelServices::instance()->transitionView(*this, selector, iTopBar, QKModelServices::TRANSITION_MOVE, to,
                                                    200);
        return;
    }
    iTopBar->moveTo(to.x, to.y);
    sendToSelf(selector);
}

void QKModel::showBottomBar(bool show, bool animate, const std::string& selector) {
    if (show == iBottomBarVisible) return;
    iBottomBarVisible = show;
    park(*iBottomBar, !show);
    const double height = iContainerView->get_height();
    // In a container 1000 high, a bar 80 high is shown at y = 920 and hidden at y = 1000. Its x is
    // kept.
    const aeris::Point to(iBottomBar->get_x(), show ? height - iBottomBar->get_height() : height);
    if (animate) {
        QKModelServices::instance()->transitionView(*this, selector, iBottomBar, QKModelServices::TRANSITION_MOVE,
                                                    to, 200);
        return;
    }
    iBottomBar->moveTo(to.x, to.y);
    sendToSelf(selector);
}

void QKModel::showShowAllButton(bool show, bool animate, const std::string& selector, double duration) {
    if (show == iShowAllButtonVisible) return;
    iShowAllButtonVisible = show;
    if (animate) {
        // For an alpha transition the target point carries the opacity in its x: 1 shown, 0
        // hidden.
        QKModelServices::instance()->transitionView(*this, selector, iShowAllButton,
                                                    QKModelServices::TRANSITION_ALPHA, aeris::Point(show ? 1 : 0, 0),
                                                    static_cast<int>(duration));
    } else {
        iShowAllButton->get_displayObject()->setAlpha(show ? 1 : 0);
    }
    iShowAllButton->get_displayObject()->setFilters({});
    // Sent last, so the follow-up step finds the alpha and filters already set. With animation,
    // the selector was handed to transitionView instead.
    if (!animate) sendToSelf(selector);
}

void QKModel::startModal(bool animate, const std::string& selector) {
    if (iIsModal) return;
    // Set before the bars move: without animation the follow-up message is sent during showTopBar,
    // and its "hideTopBarModalAnimation" step needs this flag to be true.
    iIsModal = true;
    if (iToolManager) iToolManager->modelStartsModal();
    if (iSelectionDisplay) iSelectionDisplay->hide();
    aeris::Value data = get_data();
    // The flags are stored before the bars are hidden, because hiding changes them; exitModal
    // reads them to restore the same bars.
    data.set("bottomBarVisible", aeris::Value(iBottomBarVisible));
    data.set("topBarVisible", aeris::Value(iTopBarVisible));
    if (iBottomBarVisible) showBottomBar(false, animate, "none");
    // A caller without a follow-up of its own gets the step that puts the modal top bar in place.
    // Presentation mode passes its own selector and so gets no modal bar.
    const std::string topSelector = selector == "none" ? "hideTopBarModalAnimation" : selector;
    if (iTopBarVisible) showTopBar(false, animate, topSelector);
    data.set("showTopButtonVisible", aeris::Value(iShowTopButton && iShowTopButton->get_visible()));
    if (iShowTopButton) iShowTopButton->set_visible(false);
    // Not stored: exitModal calls updateUndoButtons, which decides again from the undo history.
    if (iRedoButton) iRedoButton->set_visible(false);
}

namespace {

// A missing key or a value that is not a boolean reads as false, so a bar with no stored state
// counts as hidden.
bool storedFlag(const aeris::Value& data, const char* key) {
    const aeris::Value value = data.get(key);
    return value.isBool() && value.asBool();
}

}  // namespace

// In a modal state the bars are hidden, so the flags stored by startModal are used and the area
// stays what it was before. With a container 1000 high and bars of 60 and 80, it starts at 60 and
// is 860 high in both cases.
aeris::Rectangle QKModel::areaBetweenBars() const {
    if (!iContainerView || !iTopBar || !iBottomBar) return aeris::Rectangle();
    const aeris::Value data = const_cast<QKModel*>(this)->get_data();
    const bool top = iIsModal ? storedFlag(data, "topBarVisible") : iTopBarVisible;
    const bool bottom = iIsModal ? storedFlag(data, "bottomBarVisible") : iBottomBarVisible;
    const double from = top ? iTopBar->get_height() : 0;
    const double to = iContainerView->get_height() - (bottom ? iBottomBar->get_height() : 0);
    // Bars taller together than the container give a height of zero, not a negative one.
    return aeris::Rectangle(0, from, iContainerView->get_width(), std::max(0.0, to - from));
}

void QKModel::exitModal(bool animate) {
    if (!iIsModal) return;
    if (iModalTopBar && iModalTopBar->get_superview()) iModalTopBar->removeFromSuperview();
    const aeris::Value data = get_data();
    // A bar that was hidden before the modal state stays hidden, as its flag already matches the
    // stored value.
    showBottomBar(storedFlag(data, "bottomBarVisible"), animate, "none");
    showTopBar(storedFlag(data, "topBarVisible"), animate, "none");
    if (iShowTopButton) iShowTopButton->set_visible(storedFlag(data, "showTopButtonVisible"));
    // Cleared before the canvas, the tools and the selection display are told, so they find the
    // model out of its modal state.
    iIsModal = false;
    // A panel that previewed had the picture fitted beside it: it goes back where it was.
    if (auto canvas = canvasView()) canvas->leavePanel();
    if (iToolManager) iToolManager->modelExitsModal();
    if (iSelectionDisplay) iSelectionDisplay->show();
    updateUndoButtons();
}

// Returns true for each selector in the list, even when the bar is already in the wanted state,
// and false for others so that the caller can treat them as not handled. A new command needs both
// an entry in the list and a branch below.
bool QKModel::panelMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    static const std::vector<std::string> kSelectors = {
        "hideAll", "showAll", "hideBottomBar", "showBottomBar", "hideTopBar", "showTopBar",
        "showBottomBarAnimation", "showBottomBarButtonAnimation", "showTopBarButtonAnimation",
        "hideTopBarButtonAnimation", "showTopBarModalAnimation", "hideTopBarModalAnimation",
        "showShowAllButtonAnimation", "exitModalTransition"};
    const std::string& selector = message->get_selector();
    if (std::find(kSelectors.begin(), kSelectors.end(), selector) == kSelectors.end()) return false;
    // Asking whether a bar command is handled changes no bar.
    if (message->get_isTestMessage()) return true;
    auto services = QKModelServices::instance();
    auto closeAllAtOnce = [&] { services->forceCloseChildren(*this); };
    if (selector == "hideAll") {
        if (iShowAllButtonVisible) return true;
        services->forceCloseChildren(*this);
        // Presentation mode is a chain: the bars hide, then "showShowAllButtonAnimation" changes
        // the background and fades in the show-all button.
        startModal(true, "showShowAllButtonAnimation");
        services->trackAppSpecific("Editor Toolbar: Presentation Mode");
    } else if (selector == "showAll") {
        // The way back: the button fades out, then "exitModalTransition" restores the background
        // and leaves the modal state.
        if (iShowAllButtonVisible) showShowAllButton(false, true, "exitModalTransition", 50);
    } else if (selector == "hideBottomBar") {
        if (!iBottomBarVisible) return true;
        closeAllAtOnce();
        showBottomBar(false, true, "showBottomBarButtonAnimation");
        services->trackAppSpecific("Editor Left Bar: Show/Hide");
    } else if (selector == "showBottomBar") {
        if (iBottomBarVisible) return true;
        closeAllAtOnce();
        showBottomBar(true, true, "showBottomBarButtonAnimation");
        services->trackAppSpecific("Editor Bottom Bar: Show/Hide");
    } else if (selector == "hideTopBar") {
        if (!iTopBarVisible) return true;
        closeAllAtOnce();
        showTopBar(false, true, "hideTopBarButtonAnimation");
        services->trackAppSpecific("Editor Top Bar: Show/Hide");
    } else if (selector == "showTopBar") {
        if (iTopBarVisible) return true;
        closeAllAtOnce();
        showTopBar(true, true, "showTopBarButtonAnimation");
        if (iShowTopButton) iShowTopButton->set_visible(false);
        services->trackAppSpecific("Editor Top Bar: Show/Hide");
    } else if (selector == "hideTopBarButtonAnimation") {
        // The button that brings the bar back appears as a follow-up to hiding it, whereas
        // showTopBar hides that button straight away.
        if (iShowTopButton) iShowTopButton->set_visible(true);
    } else if (selector == "hideTopBarModalAnimation") {
        // The modal state may have ended before this message arrives; the modal bar must not be
        // added then.
        if (iIsModal && iModalTopBar) {
            if (iModalTopBar->get_superview()) iModalTopBar->removeFromSuperview();
            // The modal bar takes the container's current width and keeps its own height.
            iModalTopBar->sizeTo(iContainerView->get_width(), iModalTopBar->get_height());
            iContainerView->addSubview(iModalTopBar);
        }
    } else if (selector == "showShowAllButtonAnimation") {
        if (iEditorView) iEditorView->updateBackColor(PRESENTATION_BACK_COLOR);
        showShowAllButton(true, true, "none", 200);
    } else if (selector == "exitModalTransition") {
        if (iEditorView) iEditorView->updateBackColor(EDITOR_BACK_COLOR);
        exitModal(true);
    }
    return true;
}

bool QKModel::canPasteFromClipboard() { return QKModelServices::instance()->clipboardHasImage(); }

// Null means the clipboard holds no image, which the paste takes as nothing to do.
std::shared_ptr<aeris::BitmapData> QKModel::createClipboardBitmapData() {
    auto services = QKModelServices::instance();
    return services->clipboardHasImage() ? services->clipboardImage() : nullptr;
}

void QKModel::pasteFromClipboardTransform() {
    auto image = createClipboardBitmapData();
    if (!image) return;
    const double limitWidth = maxWidth(-1);
    const double limitHeight = maxHeight(-1);
    double factor = 1;
    double width = image->width();
    // Height is fitted first, then the width that results is checked. With limits of 2000 by 2000,
    // an image of 8000 by 4000 gets factor 0.5 and width 4000, then factor 0.25, and ends as 2000
    // by 1000. A smaller image is never enlarged.
    if (image->height() > limitHeight) {
        factor = limitHeight / image->height();
        width *= factor;
    }
    if (width > limitWidth) factor *= limitWidth / width;
    factor = std::min(factor, 1.0);
    if (factor < 1) {
        auto shrunk = std::make_shared<aeris::BitmapData>(static_cast<int>(image->width() * factor),
                                                          static_cast<int>(image->height() * factor), true,
                                                          0x00000000);
        shrunk->draw(image, aeris::Matrix(factor, 0, 0, factor, 0, 0), std::nullopt, "", std::nullopt, true);
        // The full-size image is released after it has been drawn into the smaller one, which
        // takes its place.
        image->dispose();
        image = shrunk;
    }
    QKModelServices::instance()->addTransformPhotoLayer(*this, image);
}

}  // namespace editor::app
