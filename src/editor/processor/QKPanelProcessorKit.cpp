#include "editor/processor/QKPanelProcessorKit.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "aeris/artwork/MovieClip.h"
#include "aeris/display/Sprite.h"
#include "editor/app/QKCanvasGeometry.h"
#include "editor/app/QKEditorView.h"
#include "editor/app/QKModel.h"
#include "editor/app/QKModelServices.h"
#include "editor/processor/QKShaderManager.h"
#include "neb/application/NEBFramework.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/controls/NEBControl.h"
#include "neb/core/NEBUndoMessage.h"
#include "neb/resource/NEBImage.h"
#include "neb/resource/NEBImageResource.h"
#include "neb/resource/NEBLocale.h"
#include "neb/view/NEBView.h"
#include "ui/QKBaseContainerView.h"
#include "ui/QKBasePanelModule.h"
#include "ui/QKColumnListPanel.h"
#include "ui/QKControlBarView.h"
#include "ui/QKImagePreviewInterface.h"
#include "ui/QKNumberFieldInterface.h"
#include "ui/QKPanelView.h"

namespace editor::processor::panelkit {

bool either(const std::string& selector, const char* a, const char* b) { return selector == a || selector == b; }

double typedNumber(const std::string& text) {
    const char* start = text.c_str();
    char* end = nullptr;
    const double value = std::strtod(start, &end);
    if (end == start) return NAN;
    while (*end == ' ' || *end == '\t') ++end;
    return *end ? NAN : value;
}

std::string shaderSource(const char* name) {
    auto library = QKShaderManager::instance();
    return library ? library->getShaderSourceForName(name) : std::string();
}

std::string wholeText(double v) { return std::to_string(static_cast<long long>(std::floor(v))); }

std::string ceilText(double v) { return std::to_string(static_cast<long long>(std::ceil(v))); }

std::string replaceFirst(std::string text, const std::string& key, const std::string& value) {
    const auto at = text.find(key);
    if (at != std::string::npos) text.replace(at, key.size(), value);
    return text;
}

std::string fillInfo(const std::string& text, double first) { return replaceFirst(text, "%1", wholeText(first)); }

std::string fillInfo(const std::string& text, double first, double second) {
    return replaceFirst(fillInfo(text, first), "%2", wholeText(second));
}

std::shared_ptr<aeris::DisplayObject> clipOf(const char* artworkID) {
    auto image = neb::NEBImageResource::loadImage(artworkID);
    std::shared_ptr<aeris::DisplayObject> clip = image ? image->getMovieClip() : nullptr;
    return clip ? clip : std::make_shared<aeris::Sprite>();
}

std::shared_ptr<aeris::DisplayObject> scaledClipOf(const char* artworkID, double scale) {
    auto clip = clipOf(artworkID);
    clip->setScaleX(scale);
    clip->setScaleY(scale);
    return clip;
}

double interfaceZoom() {
    auto framework = neb::NEBFramework::get_instance();
    return framework ? framework->get_zoomFactor() : 1;
}

double scaleRemainder() {
    const double z = interfaceZoom();
    return z >= 1 ? z / std::floor(z) : 1;
}

std::shared_ptr<app::QKEditorView> canvasOf(const std::weak_ptr<app::QKModel>& model) {
    auto m = model.lock();
    return m ? m->canvasView() : nullptr;
}

double canvasZoomOf(const std::weak_ptr<app::QKModel>& model) {
    if (auto view = canvasOf(model)) return view->get_zoomFactor();
    auto m = model.lock();
    return m && m->editorView() ? m->editorView()->zoomFactor : 1;
}

void openBottomPanel(const std::shared_ptr<app::QKModel>& model, const std::string& moduleName,
                     const neb::NEBObjectPtr& delegate, const std::string& refID, bool dontClose, aeris::Point* at) {
    if (!model) return;
    auto container = std::dynamic_pointer_cast<::ui::QKBaseContainerView>(model->containerView());
    if (!container) return;
    container->openPanel(nullptr, moduleName, delegate, ::ui::QKBasePanelModule::POSITION_MODE_BOTTOM, at, dontClose,
                         refID, 0, 200);
}

aeris::Rectangle areaBesidePanel(const aeris::Rectangle& free, const aeris::Rectangle& panel, int docWidth,
                                 int docHeight) {
    const double right = free.x + free.width, bottom = free.y + free.height;
    const double panelRight = panel.x + panel.width, panelBottom = panel.y + panel.height;
    if (!(panel.width > 0) || !(panel.height > 0) || panel.x >= right || panel.y >= bottom || panelRight <= free.x ||
        panelBottom <= free.y)
        return free;
    const aeris::Rectangle sides[] = {
        {free.x, free.y, std::max(0.0, panel.x - free.x), free.height},
        {free.x, free.y, free.width, std::max(0.0, panel.y - free.y)},
        {panelRight, free.y, std::max(0.0, right - panelRight), free.height},
        {free.x, panelBottom, free.width, std::max(0.0, bottom - panelBottom)},
    };
    const aeris::Rectangle* best = &sides[0];
    double bestZoom = -1;
    for (const auto& side : sides) {
        const double zoom =
            side.width > 0 && side.height > 0 ? app::canvas::fitZoom(side.width, side.height, docWidth, docHeight) : 0;
        if (zoom > bestZoom) best = &side, bestZoom = zoom;
    }
    return *best;
}

namespace {

// A view's box in the container's own coordinates, wherever it is laid.
aeris::Rectangle boxIn(const neb::NEBView& container, const neb::NEBView& view) {
    auto inside = container.get_displayObject();
    auto shown = view.get_displayObject();
    if (!inside || !shown) return aeris::Rectangle(view.get_x(), view.get_y(), view.get_width(), view.get_height());
    const aeris::Point a = inside->globalToLocal(shown->localToGlobal(aeris::Point(0, 0)));
    const aeris::Point b =
        inside->globalToLocal(shown->localToGlobal(aeris::Point(view.get_width(), view.get_height())));
    return aeris::Rectangle(std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y));
}

}  // namespace

void fitCanvasBesidePanels(const std::shared_ptr<app::QKModel>& model) {
    auto canvas = model ? model->canvasView() : nullptr;
    auto container = model ? std::dynamic_pointer_cast<::ui::QKBaseContainerView>(model->containerView()) : nullptr;
    if (!canvas || !container || !model->topBar() || !model->bottomBar()) return;
    std::vector<aeris::Rectangle> covers;
    for (const auto& module : container->get_panelStack()) {
        // A bar's list (Extras, a font) is a menu, gone at the next tap: the picture stays
        // where it is under it rather than jump there and back.
        if (std::dynamic_pointer_cast<::ui::QKBaseListPanelModule>(module)) continue;
        auto view = module ? module->get_view() : nullptr;
        if (view && view->get_visible()) covers.push_back(boxIn(*container, *view));
    }
    if (covers.empty()) return;
    // The layers panel left open beside the panel hides the picture too.
    if (auto layers = model->layerView(); layers && layers->get_visible()) covers.push_back(boxIn(*container, *layers));
    aeris::Rectangle free = model->getEmptyContentArea();
    for (const auto& cover : covers) free = areaBesidePanel(free, cover, model->width(), model->height());
    canvas->fitBesidePanel(free, container->get_width(), container->get_height());
}

void refitCanvasBesidePanels(const std::shared_ptr<app::QKModel>& model) {
    auto canvas = model ? model->canvasView() : nullptr;
    if (canvas && canvas->besidePanel()) fitCanvasBesidePanels(model);
}

void openPreviewPanel(const std::shared_ptr<app::QKModel>& model, const std::string& moduleName,
                      const neb::NEBObjectPtr& delegate, const std::string& refID, bool dontClose) {
    auto container = model ? std::dynamic_pointer_cast<::ui::QKBaseContainerView>(model->containerView()) : nullptr;
    if (!container) return;
    if (container->get_height() >= container->get_width() || !container->get_displayObject()) {
        container->openPanel(nullptr, moduleName, delegate, ::ui::QKBasePanelModule::POSITION_MODE_BOTTOM, nullptr,
                             dontClose, refID, 0, 200);
    } else {
        // The container's bottom right corner: a right panel ends there, its bottom on the
        // container's below the middle.
        aeris::Point corner = container->get_displayObject()->localToGlobal(
            aeris::Point(container->get_width(), container->get_height()));
        container->openPanel(nullptr, moduleName, delegate, ::ui::QKBasePanelModule::POSITION_MODE_RIGHT, &corner,
                             dontClose, refID, 0, 200);
    }
}

neb::NEBObjectPtr panelObject(const std::weak_ptr<::ui::QKBasePanelModule>& module, const std::string& name) {
    auto m = module.lock();
    auto dispatcher = m ? m->get_refDispatcher() : nullptr;
    return dispatcher ? dispatcher->getReference(aeris::Value(name)) : nullptr;
}

void layoutBarPanel(const std::shared_ptr<::ui::QKBasePanelModule>& module, const neb::NEBObjectPtr& delegate) {
    auto bar = std::dynamic_pointer_cast<::ui::QKControlBarView>(panelObject(module, "controlBarView"));
    if (bar) bar->calcLayout();
    if (auto dispatcher = module ? module->get_refDispatcher() : nullptr) dispatcher->set_delegate(delegate);
    if (bar) bar->set_firstItemAtStart(true);
}

bool showExample(const std::shared_ptr<::ui::QKBasePanelModule>& module, const std::string& title,
                 const std::string& imageID) {
    auto preview = std::dynamic_pointer_cast<::ui::QKImagePreviewInterface>(panelObject(module, "imageView"));
    if (!preview) return false;
    preview->set_title(title);
    if (!imageID.empty()) {
        preview->loadImage(imageID);
        if (auto view = std::dynamic_pointer_cast<neb::NEBView>(preview)) view->refreshGraphics("");
    }
    return true;
}

void adoptPanel(const std::shared_ptr<::ui::QKBasePanelModule>& module, const neb::NEBObjectPtr& delegate,
                const char* const* fieldNames, int fieldCount) {
    module->set_dontClose(true);
    if (auto dispatcher = module->get_refDispatcher()) dispatcher->set_delegate(delegate);
    for (int i = 0; i < fieldCount; ++i)
        if (auto field = std::dynamic_pointer_cast<::ui::QKNumberFieldInterface>(panelObject(module, fieldNames[i])))
            field->set_containerView(module->get_containerView());
}

void showFieldTexts(const std::weak_ptr<::ui::QKBasePanelModule>& module, const char* const* names,
                    const std::string* texts, int count) {
    for (int i = 0; i < count; ++i) {
        auto object = panelObject(module, names[i]);
        auto field = std::dynamic_pointer_cast<::ui::QKNumberFieldInterface>(object);
        if (!field) continue;
        field->set_text(texts[i]);
        if (auto view = std::dynamic_pointer_cast<neb::NEBView>(object)) view->refreshGraphics();
    }
}

void updateUndoButtons(const std::weak_ptr<::ui::QKBasePanelModule>& module, const neb::NEBUndoManager& manager) {
    auto refresh = [](const neb::NEBObjectPtr& object, bool enabled) {
        auto control = std::dynamic_pointer_cast<neb::NEBControl>(object);
        if (!control || control->get_enabled() == enabled) return;
        control->set_enabled(enabled);
        control->refreshGraphics();
    };
    refresh(panelObject(module, "undoButton"), manager.canUndo());
    refresh(panelObject(module, "redoButton"), manager.canRedo());
}

void enterModal(const std::shared_ptr<app::QKModel>& model) {
    if (!model) return;
    if (model->selectionDisplay()) model->selectionDisplay()->hide();
    model->startModal(false, "none");
}

void leaveModal(const std::shared_ptr<app::QKModel>& model) {
    if (!model) return;
    model->exitModal(true);
    if (model->selectionDisplay()) model->selectionDisplay()->show();
}

void releaseEditor(const std::shared_ptr<app::QKModel>& model) {
    if (auto state = model->editorView()) {
        state->setCurrentProcessor(nullptr);
        state->updateCursor();
    }
}

neb::NEBUndoGroupPtr openStep(const neb::NEBUndoManagerPtr& manager, const char* titleKey, const char* notify,
                              const neb::NEBObjectPtr& target) {
    return manager->createGroup(neb::NEBLocale::getStringForKey(titleKey), notify, target);
}

void recordPair(const neb::NEBUndoGroupPtr& group, const neb::NEBObjectPtr& target, const char* selector,
                const aeris::Point& from, double x, double y) {
    auto m = group->createMessage(selector, target);
    m->setValue("x", from.x, x);
    m->setValue("y", from.y, y);
    group->preSubmit();
}

void recordAngle(const neb::NEBUndoGroupPtr& group, const neb::NEBObjectPtr& target, const char* selector,
                 double from, double angle) {
    auto m = group->createMessage(selector, target);
    m->setValue("angle", from, angle);
    group->preSubmit();
}

}  // namespace editor::processor::panelkit
