/*
 * Gives panel processors their common steps: reading and writing number texts, finding objects in
 * a panel by name, opening panels, placing the canvas beside them, and recording undo steps. The
 * lookups and the canvas and panel opening helpers return null or do nothing when a document,
 * panel or object is absent, so callers can chain them. adoptPanel, releaseEditor and the undo
 * helpers use their main pointer unchecked. enterModal and leaveModal belong together, and
 * openStep supplies the group that recordPair and recordAngle write to.
 */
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

// Returns NAN unless the whole text is a number: "12 " gives 12, "12px" and "" give NAN. strtod
// skips leading blanks and also takes forms such as "1e3" and "inf", so a caller must check the
// range as well.
double typedNumber(const std::string& text) {
    const char* start = text.c_str();
    char* end = nullptr;
    const double value = std::strtod(start, &end);
    // strtod leaves end at the start when it read nothing; without this test an empty text would
    // pass as 0.
    if (end == start) return NAN;
    while (*end == ' ' || *end == '\t') ++end;
    return *end ? NAN : value;
}

std::string shaderSource(const char* name) {
    auto library = QKShaderManager::instance();
    return library ? library->getShaderSourceForName(name) : std::string();
}

// Rounds down, not towards zero: 2.9 gives "2" and -0.5 gives "-1". The value must be finite and
// fit a long long, so a NAN from typedNumber has to be caught before.
std::string wholeText(double v) { return std::to_string(static_cast<long long>(std::floor(v))); }

// Rounds up, 2.1 to "3", under the same limits as wholeText.
std::string ceilText(double v) { return std::to_string(static_cast<long long>(std::ceil(v))); }

// Replaces one occurrence at most and returns the text unchanged if the key is absent. The text is
// taken by value, so the caller's string stays as it was.
std::string replaceFirst(std::string text, const std::string& key, const std::string& value) {
    const auto at = text.find(key);
    if (at != std::string::npos) text.replace(at, key.size(), value);
    return text;
}

std::string fillInfo(const std::string& text, double first) { return replaceFirst(text, "%1", wholeText(first)); }

// "%1 x %2" with 640.7 and 480 becomes "640 x 480".
std::string fillInfo(const std::string& text, double first, double second) {
    return replaceFirst(fillInfo(text, first), "%2", wholeText(second));
}

std::shared_ptr<aeris::DisplayObject> clipOf(const char* artworkID) {
    auto image = neb::NEBImageResource::loadImage(artworkID);
    std::shared_ptr<aeris::DisplayObject> clip = image ? image->getMovieClip() : nullptr;
    // An empty sprite stands in for missing artwork, so the result is never null and scaledClipOf
    // can use it unchecked.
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
    // The part of the zoom left after its whole step: 1.5 gives 1.5, 2.5 gives 1.25 and 3 gives 1.
    // Below 1 the floor would be 0, so the division is avoided.
    return z >= 1 ? z / std::floor(z) : 1;
}

std::shared_ptr<app::QKEditorView> canvasOf(const std::weak_ptr<app::QKModel>& model) {
    auto m = model.lock();
    return m ? m->canvasView() : nullptr;
}

// Asks the canvas view first, then the editor view's own factor, and falls back to 1 when the
// document or both views are gone.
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

// Finds the panel-free rectangle in which the document fits at the largest zoom. Its candidates
// have their sides on the borders of the free area or on panel edges. For a free area of 1000 by
// 800 with a panel over x 700 to 1000, the cuts are x 0, 700, 1000 and y 0, 800, and the result is
// 700 by 800 at the left.
aeris::Rectangle areaBesidePanels(const aeris::Rectangle& free, const std::vector<aeris::Rectangle>& panels,
                                  int docWidth, int docHeight) {
    const double right = free.x + free.width, bottom = free.y + free.height;
    std::vector<double> xs{free.x, right}, ys{free.y, bottom};
    std::vector<aeris::Rectangle> inside;
    for (const auto& panel : panels) {
        const double panelRight = panel.x + panel.width, panelBottom = panel.y + panel.height;
        // Skips panels that are empty or lie outside; one that merely touches the border counts as
        // outside. The negated comparisons also reject a NaN size.
        if (!(panel.width > 0) || !(panel.height > 0) || panel.x >= right || panel.y >= bottom ||
            panelRight <= free.x || panelBottom <= free.y)
            continue;
        inside.push_back(panel);
        // Only edges strictly inside are added, as the borders are already in the lists.
        for (double x : {panel.x, panelRight})
            if (x > free.x && x < right) xs.push_back(x);
        for (double y : {panel.y, panelBottom})
            if (y > free.y && y < bottom) ys.push_back(y);
    }
    if (inside.empty()) return free;
    std::sort(xs.begin(), xs.end());
    // unique removes neighbouring equals only, so the sort must come first. Left in, duplicates
    // would yield rectangles of zero width or height.
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    auto overlapsPanel = [&](double l, double t, double r, double b) {
        // Strict comparisons, because candidates share edges with panels and touching must not
        // count as overlap.
        for (const auto& p : inside)
            if (p.x < r && p.x + p.width > l && p.y < b && p.y + p.height > t) return true;
        return false;
    };
    // If the panels cover everything, this zero-size rectangle is what the caller gets.
    aeris::Rectangle best(free.x, free.y, 0, 0);
    double bestZoom = -1, bestArea = -1;
    // Tries each pair of x cuts with each pair of y cuts. Three panels give at most 8 cuts per
    // axis, so 28 * 28 = 784 rectangles.
    for (std::size_t l = 0; l < xs.size(); ++l)
        for (std::size_t r = l + 1; r < xs.size(); ++r)
            for (std::size_t t = 0; t < ys.size(); ++t)
                for (std::size_t b = t + 1; b < ys.size(); ++b) {
                    // Taller ones from this top only meet more panels.
                    if (overlapsPanel(xs[l], ys[t], xs[r], ys[b])) break;
                    const double w = xs[r] - xs[l], h = ys[b] - ys[t];
                    const double zoom = app::canvas::fitZoom(w, h, docWidth, docHeight);
                    // Equal zooms are decided by area; if that is equal too, the first one found
                    // stays. Starting at -1 lets a zoom of 0 be taken.
                    if (zoom > bestZoom || (zoom == bestZoom && w * h > bestArea))
                        best = aeris::Rectangle(xs[l], ys[t], w, h), bestZoom = zoom, bestArea = w * h;
                }
    return best;
}

namespace {

// A view's box in the container's own coordinates, wherever it is laid.
aeris::Rectangle boxIn(const neb::NEBView& container, const neb::NEBView& view) {
    auto inside = container.get_displayObject();
    auto shown = view.get_displayObject();
    // Without display objects the view's own position is used, which matches only if the view lies
    // directly in the container.
    if (!inside || !shown) return aeris::Rectangle(view.get_x(), view.get_y(), view.get_width(), view.get_height());
    const aeris::Point a = inside->globalToLocal(shown->localToGlobal(aeris::Point(0, 0)));
    const aeris::Point b =
        inside->globalToLocal(shown->localToGlobal(aeris::Point(view.get_width(), view.get_height())));
    // Minimum and absolute difference keep the size positive even if the mapping swaps the two
    // corners.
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
        // The cast above also fails for a null module, so null has to be tested here.
        auto view = module ? module->get_view() : nullptr;
        if (view && view->get_visible()) covers.push_back(boxIn(*container, *view));
    }
    // With no visible panel the canvas keeps its place; an open layers panel alone does not move
    // it.
    if (covers.empty()) return;
    // The layers panel left open beside the panel hides the picture too.
    if (auto layers = model->layerView(); layers && layers->get_visible()) covers.push_back(boxIn(*container, *layers));
    const aeris::Rectangle free =
        areaBesidePanels(model->getEmptyContentArea(), covers, model->width(), model->height());
    canvas->fitBesidePanel(free, container->get_width(), container->get_height());
}

// Acts only on a canvas already placed beside a panel, so one the user has positioned otherwise is
// left alone.
void refitCanvasBesidePanels(const std::shared_ptr<app::QKModel>& model) {
    auto canvas = model ? model->canvasView() : nullptr;
    if (canvas && canvas->besidePanel()) fitCanvasBesidePanels(model);
}

void openPreviewPanel(const std::shared_ptr<app::QKModel>& model, const std::string& moduleName,
                      const neb::NEBObjectPtr& delegate, const std::string& refID, bool dontClose) {
    auto container = model ? std::dynamic_pointer_cast<::ui::QKBaseContainerView>(model->containerView()) : nullptr;
    if (!container) return;
    // A square container counts as upright and gets the bottom panel, as does one without a
    // display object, which could not map the corner to global coordinates.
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

// Gives null for a closed panel, a missing dispatcher or an unknown name. Callers cast the result,
// and a cast of null is null again, so one test after the cast covers these cases.
neb::NEBObjectPtr panelObject(const std::weak_ptr<::ui::QKBasePanelModule>& module, const std::string& name) {
    auto m = module.lock();
    auto dispatcher = m ? m->get_refDispatcher() : nullptr;
    return dispatcher ? dispatcher->getReference(aeris::Value(name)) : nullptr;
}

// Accepts a null module: panelObject then finds no bar and the delegate step is skipped.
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
    // An empty ID changes the title alone, leaves the picture as it is and still returns true;
    // false means that the panel has no preview.
    if (!imageID.empty()) {
        preview->loadImage(imageID);
        if (auto view = std::dynamic_pointer_cast<neb::NEBView>(preview)) view->refreshGraphics("");
    }
    return true;
}

// The module must not be null, and fieldNames must hold at least fieldCount names. A name that
// leads to no number field is passed over.
void adoptPanel(const std::shared_ptr<::ui::QKBasePanelModule>& module, const neb::NEBObjectPtr& delegate,
                const char* const* fieldNames, int fieldCount) {
    module->set_dontClose(true);
    if (auto dispatcher = module->get_refDispatcher()) dispatcher->set_delegate(delegate);
    for (int i = 0; i < fieldCount; ++i)
        if (auto field = std::dynamic_pointer_cast<::ui::QKNumberFieldInterface>(panelObject(module, fieldNames[i])))
            field->set_containerView(module->get_containerView());
}

// names and texts run in parallel, so entry i of one belongs to entry i of the other and both need
// count entries.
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
        // Redraws a button only when its state really changes, which keeps frequent calls cheap.
        if (!control || control->get_enabled() == enabled) return;
        control->set_enabled(enabled);
        control->refreshGraphics();
    };
    refresh(panelObject(module, "undoButton"), manager.canUndo());
    refresh(panelObject(module, "redoButton"), manager.canRedo());
}

// The selection display is hidden before modal mode starts and leaveModal undoes this in reverse
// order, so each call needs its counterpart or the display stays hidden.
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
        // The cursor is updated after the processor is cleared; in the other order it could still
        // be the processor's.
        state->updateCursor();
    }
}

neb::NEBUndoGroupPtr openStep(const neb::NEBUndoManagerPtr& manager, const char* titleKey, const char* notify,
                              const neb::NEBObjectPtr& target) {
    return manager->createGroup(neb::NEBLocale::getStringForKey(titleKey), notify, target);
}

// Records one move of target as an old and a new value per coordinate: from (10, 20) to (30, 40)
// stores x 10 and 30, y 20 and 40. The group must come from openStep or a similar call and must
// not be null.
void recordPair(const neb::NEBUndoGroupPtr& group, const neb::NEBObjectPtr& target, const char* selector,
                const aeris::Point& from, double x, double y) {
    auto m = group->createMessage(selector, target);
    m->setValue("x", from.x, x);
    m->setValue("y", from.y, y);
    group->preSubmit();
}

void recordAngle(const neb::NEBUndoGroupPtr& group, const neb::NEBObjectPtr& target, const char* selector,
                 double from, double angle) {
    // Like recordPair, but with a single value under "angle", the old one first.
    auto m = group->createMessage(selector, target);
    m->setValue("angle", from, angle);
    group->preSubmit();
}

}  // namespace editor::processor::panelkit
