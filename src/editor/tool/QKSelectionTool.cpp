/*
 * Turns pointer gestures into changes of the document's selection mask, under a mode that every
 * selection tool shares. A gesture begins in startPointTracking, which saves the mode and opens
 * the tracking record; currentPointTracking may turn it into a move of the selection;
 * endPointTracking defers the finish to doEndPointTracking, which submits a move, closes the
 * record and restores the mode. Shapes drawn by subclasses go through drawToSelection, which
 * merges them into the mask inside one undo group. Switching the tool off bumps a counter, so a
 * finish still waiting from before is recognised and skipped.
 */
#include "editor/tool/QKSelectionTool.h"

#include <cmath>
#include <cstdlib>

#include "aeris/artwork/ArtworkUses.h"
#include "aeris/core/ClassState.h"
#include "aeris/display/Bitmap.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/DisplayObject.h"
#include "aeris/display/Graphics.h"
#include "aeris/display/Sprite.h"
#include "editor/app/QKModel.h"
#include "editor/app/QKSelection.h"
#include "editor/tool/QKToolManager.h"
#include "neb/core/NEBApplicationInterface.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/resource/NEBImageResource.h"
#include "neb/resource/NEBLocale.h"
#include "ui/QKControlBarHandlers.h"
#include "ui/QKControlBarView.h"
#include "ui/QKProgressSprite.h"

// The image name is the one setupSettingsBar passes to loadImage, so the two have to change
// together.
AERIS_ARTWORK_USES("settingsSelectionMode", "state1", "state2", "state3");

namespace editor::tool {

using aeris::BitmapData;
using aeris::Point;
using aeris::Rectangle;
using aeris::Value;

int QKSelectionTool::iMode = QKSelectionTool::MODE_NEW;

namespace {

const aeris::ClassState::Entry kQKSelectionToolState(&QKSelectionTool::resetForTesting);

constexpr const char* CHANGE_KEY = "$$$/QKSelectionTool/Change Selection=Change Selection";
constexpr const char* CLEAR_KEY = "$$$/QKSelectionTool/Clear Selection=Clear Selection";

// Building the bar item and refreshing it both use this, so the order of the values stays the same
// in both places; the last one is the selected mode.
Value modeValues(int mode) {
    return Value::array({Value(::ui::QKButtonBarHandler::TYPE_TRISTATE), Value(true), Value(mode)});
}

// The caller checks the model for null first, and has to submit the group once its changes are
// recorded.
neb::NEBUndoGroupPtr undoGroup(app::QKModel& model, const char* key) {
    return model.undoManager()->createGroup(neb::NEBLocale::getStringForKey(key), "", nullptr);
}

}  // namespace

// Because the mode is static, constructing any selection tool puts all the existing ones back to
// the new mode too.
QKSelectionTool::QKSelectionTool() { iMode = MODE_NEW; }

// ---- shared helpers ----

std::shared_ptr<app::QKSelection> QKSelectionTool::selection() const {
    auto model = get_model();
    return model ? model->selection() : nullptr;
}

// A missing model or selection counts as empty, so callers need no null check of their own.
bool QKSelectionTool::selectionEmpty() const {
    auto s = selection();
    return !s || s->empty();
}

std::shared_ptr<app::QKEditorView> QKSelectionTool::editorView() const {
    auto manager = get_toolmanager();
    return manager ? manager->get_editorView() : nullptr;
}

Rectangle QKSelectionTool::documentBounds() const {
    auto model = get_model();
    return model ? Rectangle(0, 0, model->width(), model->height()) : Rectangle();
}

// Between gestures the record is null, not a map, so this gives false instead of reading a missing
// key.
bool QKSelectionTool::moved() const {
    return iTrackingInfo.isMap() && iTrackingInfo.get("moved").asBool();
}

// "12.9" gives 12 and "-2.9" gives -2, because the cast drops the fraction toward zero. Infinity
// and NaN give 0, as casting them to int is undefined.
int QKSelectionTool::integerOf(const std::string& text) {
    const double v = std::strtod(text.c_str(), nullptr);
    return std::isfinite(v) ? static_cast<int>(v) : 0;
}

bool QKSelectionTool::isTransformTracking() const {
    return iTrackingInfo.isMap() && iTrackingInfo.get("movesSelection").asBool();
}

// ---- messages, bar, activation ----

bool QKSelectionTool::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    const std::string& selector = message->get_selector();
    if (selector == "QKPanelModuleSetup") {
        setupPanel(message->get_sender());
        return true;
    }
    if (selector == "QKPanelModuleClose") {
        closePanel(message->get_sender());
        return true;
    }
    // The mode is set for all selection tools, not just the one that received the message.
    if (selector == "mode") {
        iMode = message->get_data().get("selectIndex").asInt();
        settingsChanged();
        return true;
    }
    return false;
}

void QKSelectionTool::setupSettingsBar(::ui::QKControlBarView& bar) {
    if (!iUsesModeButton) return;
    // The item shows the shared mode from the start: another selection tool may have left
    // it at add or remove.
    bar.addControl(Value(nullptr), ::ui::QKControlBarView::TYPE_BUTTON, "mode",
                   neb::NEBLocale::getStringForKey("$$$/QKSelectionTool/Mode=Mode"),
                   neb::NEBImageResource::loadImage("settingsSelectionMode"), modeValues(iMode), 0);
}

void QKSelectionTool::updateModeButtons() {
    if (!iUsesModeButton) return;
    auto manager = get_toolmanager();
    auto bar = manager ? manager->get_settingsBar() : nullptr;
    // Only a bar built for this tool holds its mode item at 0.
    if (!bar || bar->get_target() != shared_from_this()) return;
    bar->setControlValues(0, modeValues(iMode));
    bar->updateItem(0);
}

// With nothing selected there is nothing to remove, so the remove mode falls back to new. It runs
// when the settings are set up and after each selection update.
void QKSelectionTool::checkModeForSelection() {
    if (iMode != MODE_REMOVE || !selectionEmpty()) return;
    iMode = MODE_NEW;
    updateModeButtons();
}

void QKSelectionTool::activate(bool active) {
    QKTool::activate(active);
    if (active) return;
    // The count moves on before the cleanup; a deferred end captured the old value and will no
    // longer match it.
    ++iActivation;
    if (auto view = editorView(); view && view->get_tempTrackSprite()) view->get_tempTrackSprite()->graphics().clear();
    // A move cut short loses its floating copy here and the mask is left as it was, since only
    // submitTransformTracking calls moveBy.
    if (iTransformBitmap) {
        if (auto parent = iTransformBitmap->parent()) parent->removeChild(iTransformBitmap);
        iTransformBitmap = nullptr;
    }
    iTrackingInfo = Value(nullptr);
}

void QKSelectionTool::setupSettings() { checkModeForSelection(); }

void QKSelectionTool::updateSelection() {
    if (iSelectionDisplayHandler) {
        // This has to come before update(), because it applies to the next update. The
        // movesSelection flag is still set while a move is being submitted, so an update arriving
        // then is recognised as the end of a move.
        if (isTransformTracking()) iSelectionDisplayHandler->skipFadeOutNextTime();
        iSelectionDisplayHandler->update();
    }
    checkModeForSelection();
}

// ---- the gesture ----

void QKSelectionTool::startTouchTracking(app::QKEditorView& view, Value touch,
                                         const std::shared_ptr<neb::NEBEventMessage>& msg) {
    // The decision is taken once and kept until the gesture ends. If each call checked the spinner
    // itself, one finishing halfway would let through moves and an end whose start was never seen.
    iGestureDropped = ::ui::QKProgressSprite::wrapperCount() != 0;
    if (!iGestureDropped) QKTool::startTouchTracking(view, std::move(touch), msg);
}

void QKSelectionTool::currentTouchTracking(app::QKEditorView& view, Value touch,
                                           const std::shared_ptr<neb::NEBEventMessage>& msg) {
    if (!iGestureDropped) QKTool::currentTouchTracking(view, std::move(touch), msg);
}

void QKSelectionTool::endTouchTracking(app::QKEditorView& view, Value touch,
                                       const std::shared_ptr<neb::NEBEventMessage>& msg) {
    if (!iGestureDropped) QKTool::endTouchTracking(view, std::move(touch), msg);
    iGestureDropped = false;
}

void QKSelectionTool::startPointTracking(app::QKEditorView&, const Point&, const std::shared_ptr<neb::NEBEventMessage>&) {
    // The mode is saved before the pen overrides it; doEndPointTracking reads it back. The button
    // test comes second, so eraser and button together give add.
    iData.set("oldMode", iMode);
    if (iPenEraser) iMode = MODE_REMOVE;
    if (iPenButtonDown) iMode = MODE_ADD;
    updateModeButtons();
    iTrackingInfo = Value::map();
    iTrackingInfo.set("moved", false);
    iTrackingInfo.set("movesSelection", false);
}

void QKSelectionTool::currentPointTracking(app::QKEditorView& view, const Point& start, const Point& current,
                                           const Point&, const std::shared_ptr<neb::NEBEventMessage>&) {
    // Without an open record, as after a deactivation in mid-gesture, further moves are ignored.
    if (!iTrackingInfo.isMap()) return;
    iTrackingInfo.set("moved", true);
    if (iMode == MODE_NEW) {
        hideSelection();
        auto s = selection();
        // The top byte of the colour is its alpha, so a partly selected pixel also counts as a
        // hit. The test uses the start point, not the current one, and is repeated on later moves
        // for as long as no move of the selection is running.
        if (iCanMoveSelection && !isTransformTracking() && s && !s->empty() && (s->getColorAtPoint(start) >> 24) != 0)
            setupTransformTracking(view, start);
    }
    if (isTransformTracking()) doTransformTracking(view, start, current);
}

void QKSelectionTool::endPointTracking(app::QKEditorView& view, const Point& start, const Point& current,
                                       const Point& previous, const std::shared_ptr<neb::NEBEventMessage>& msg) {
    if (::ui::QKProgressSprite::wrapperCount() != 0) return;
    // Read now and captured by value, because a deactivation before the deferred call clears the
    // record, and the startBusy made here would then have no matching endBusy.
    const bool busy = isTransformTracking();
    if (busy)
        if (auto app = neb::NEBApplicationInterface::get_instance()) app->startBusy();
    // Weak pointers keep the waiting callback from extending the life of the tool or the view; the
    // points are captured as copies, since the references end with this call.
    std::weak_ptr<QKSelectionTool> weak = std::static_pointer_cast<QKSelectionTool>(shared_from_this());
    std::weak_ptr<app::QKEditorView> weakView = std::static_pointer_cast<app::QKEditorView>(view.shared_from_this());
    const unsigned activation = iActivation;
    ::ui::QKProgressSprite::wrapWithNativeSpinner(END_SPINNER_DELAY_MS, [=] {
        auto self = weak.lock();
        auto v = weakView.lock();
        if (self && v && self->iActivation == activation) {
            // On this path doEndPointTracking ends the busy state, so only the other branch does
            // it here.
            self->doEndPointTracking(*v, start, current, previous, msg);
        } else if (busy) {
            if (auto app = neb::NEBApplicationInterface::get_instance()) app->endBusy();
        }
    });
}

void QKSelectionTool::doEndPointTracking(app::QKEditorView&, const Point& start, const Point& current, const Point&,
                                         const std::shared_ptr<neb::NEBEventMessage>&) {
    // The mode is restored at the end of this method, so a subclass that draws its shape after
    // calling it would merge in the restored mode instead of the gesture's.
    if (isTransformTracking()) {
        submitTransformTracking(start, current);
        if (auto app = neb::NEBApplicationInterface::get_instance()) app->endBusy();
    }
    showSelection();
    iTrackingInfo = Value(nullptr);
    const Value old = iData.get("oldMode");
    if (old.isNumber()) iMode = old.asInt();
    updateModeButtons();
}

// ---- changing the mask ----

void QKSelectionTool::drawToSelection(const std::shared_ptr<aeris::DisplayObject>& shape, const Rectangle& rect) {
    auto model = get_model();
    auto s = selection();
    if (!model || !s || !shape) return;
    if (iMode == MODE_REMOVE && s->empty()) return;
    // Written as a negated comparison so that a NaN size is rejected as well.
    if (!(rect.width > 0) || !(rect.height > 0)) return;
    // Touching an edge is not overlap: x = -20 with width 20 has its right side at 0 and counts as
    // outside.
    const bool overlaps = rect.right() > 0 && rect.x < model->width() && rect.bottom() > 0 && rect.y < model->height();
    if (!overlaps) {
        // Outside the document a shape adds nothing and removes nothing; only a new
        // selection of nothing clears, as a tap off the image does.
        if (iMode == MODE_NEW) clearSelection(false);
        return;
    }
    const int w = static_cast<int>(rect.width), h = static_cast<int>(rect.height);
    // A size below one pixel, such as 0.6, passes the first check but truncates to 0 here.
    if (w <= 0 || h <= 0) return;
    auto bitmap = std::make_shared<BitmapData>(w, h, true, 0x00000000);
    if (iMode != MODE_NEW && s->bitmapData())
        bitmap->copyPixels(s->bitmapData(), Rectangle(rect.x, rect.y, w, h), Point(0, 0));
    // Remove draws with the erase blend, so the shape takes alpha away from the copied mask; new
    // and add draw normally.
    bitmap->draw(shape, std::nullopt, std::nullopt, iMode == MODE_REMOVE ? "erase" : "");
    auto group = undoGroup(*model, CHANGE_KEY);
    if (iMode == MODE_NEW) {
        s->replace(bitmap, rect, group);
    } else {
        s->swap(bitmap, rect, group);
    }
    group->submit();
}

void QKSelectionTool::clearSelection(bool animate) {
    auto model = get_model();
    auto s = selection();
    // Returning early on an empty selection avoids an undo step that changes nothing.
    if (!model || !s || s->empty()) return;
    auto group = undoGroup(*model, CLEAR_KEY);
    s->clear(group, animate);
    group->submit();
}

// ---- moving the selection ----

void QKSelectionTool::setupTransformTracking(app::QKEditorView& view, const Point&) {
    if (!iSelectionDisplayHandler) return;
    auto overlay = iSelectionDisplayHandler->getBitmapData();
    if (!overlay) return;
    const Rectangle bounds = overlay->getColorBoundsRect(0xFFFFFFFF, 0x00000000, false);
    if (!(bounds.width > 0) || !(bounds.height > 0)) return;
    // Set only after the overlay and its bounds have passed, so a failed setup leaves the gesture
    // an ordinary drag.
    iTrackingInfo.set("movesSelection", true);
    auto copy = std::make_shared<BitmapData>(static_cast<int>(bounds.width), static_cast<int>(bounds.height), true,
                                             0x00000000);
    copy->copyPixels(overlay, bounds, Point(0, 0));
    iTransformBitmap = std::make_shared<aeris::Bitmap>(copy);
    iTransformOrigin = Point(bounds.x, bounds.y);
    iTransformBitmap->setX(bounds.x);
    iTransformBitmap->setY(bounds.y);
    if (auto sprite = view.get_selectionSprite()) sprite->addChild(iTransformBitmap);
}

void QKSelectionTool::doTransformTracking(app::QKEditorView& view, const Point& start, const Point& current) {
    if (!iTransformBitmap) return;
    const Point a = view.bitmapToViewPoint(start);
    const Point b = view.bitmapToViewPoint(current);
    // The position is worked out from the origin each time, so errors don't add up. With the
    // origin at (40, 30), a start at view point (100, 100) and a current one at (112, 95), the
    // copy goes to (52, 25).
    iTransformBitmap->setX(iTransformOrigin.x + (b.x - a.x));
    iTransformBitmap->setY(iTransformOrigin.y + (b.y - a.y));
}

void QKSelectionTool::submitTransformTracking(const Point& start, const Point& current) {
    auto model = get_model();
    auto s = selection();
    if (model && s) {
        auto group = undoGroup(*model, CHANGE_KEY);
        // The mask moves in document coordinates, not view ones: from (10, 10) to (16, 8) is a
        // move by (6, -2).
        s->moveBy(Point(current.x - start.x, current.y - start.y), group);
        group->submit();
    }
    if (iTransformBitmap) {
        if (auto parent = iTransformBitmap->parent()) parent->removeChild(iTransformBitmap);
        if (auto data = iTransformBitmap->bitmapData()) data->dispose();
        iTransformBitmap = nullptr;
    }
    // Cleared last, so that an updateSelection raised by the submit above still sees a move in
    // progress.
    if (iTrackingInfo.isMap()) iTrackingInfo.set("movesSelection", false);
}

}  // namespace editor::tool
