/*
 * Turns freehand Keep and Remove strokes into a selection computed by an external engine. A
 * pointer gesture collects points, and its end packs them into an undo message; undoMessage is
 * where the stroke list and the two counters change. With both kinds present,
 * startScribbleSelection hands the engine a reduced layer image and the strokes, then stateMessage
 * polls until finishRun scales the mask up and applies it. The undo group travels with the run, so
 * whichever path ends the run must also settle that group. initSession and clearSession bracket
 * the work, and the session number makes strokes of closed sessions inert.
 */
#include "editor/tool/QKScribbleSelectionTool.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "aeris/artwork/ArtworkUses.h"
#include "aeris/core/ByteArray.h"
#include "aeris/core/TimeFunctions.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/Graphics.h"
#include "aeris/display/Matrix.h"
#include "aeris/display/Sprite.h"
#include "editor/app/QKLayer.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "editor/app/QKSelection.h"
#include "editor/tool/QKToolManager.h"
#include "extension/QKExtensionWrapper.h"
#include "extension/QKSS.h"
#include "neb/application/NEBUndoManager.h"
#include "neb/core/NEBApplicationInterface.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/core/NEBUndoMessage.h"
#include "neb/resource/NEBImageResource.h"
#include "neb/resource/NEBLocale.h"
#include "ui/QKControlBarView.h"
#include "utils/QKDebugOutput.h"

AERIS_ARTWORK_USES("toolIconScribbleSelection");

namespace editor::tool {

using aeris::BitmapData;
using aeris::Point;
using aeris::Rectangle;
using aeris::Value;

namespace {

constexpr const char* kPollSelector = "scribbleSelection";
// Written by endPointTracking and matched by undoMessage and undoDelete; a stroke under another
// selector would go to the base class and never reach the stroke list.
constexpr const char* kUndoSelector = "scribble";
constexpr const char* kTitleKey = "$$$/QKSelectionTool/Scribble Selection=Scribble Selection";

// Null when the wrapper or its module is absent. Strokes are still recorded then, but no run
// starts, because endPointTracking and startScribbleSelection both test for it.
std::shared_ptr<extension::QKExtensionWrapper> engine() {
    auto facade = extension::QKExtensionWrapper::get_instance();
    return facade && facade->isAvailable(extension::QKExtensionWrapper::EXT_MODULE_SS) ? facade : nullptr;
}

Value toggleValues(bool selected) { return Value::array({Value("QKBarButtonTypeToggle"), Value(true), Value(selected)}); }

// Reads the group's data, changes one key and writes it back, so other keys survive. clearSession
// later deletes the groups whose flag is false and leaves those without the flag alone.
void setCreatesSelection(const neb::NEBUndoGroupPtr& group, bool creates) {
    Value data = group->get_data();
    if (!data.isMap()) data = Value::map();
    data.set("createsSelection", creates);
    group->set_data(data);
}

}  // namespace

// One static instance built on first call, so the hooks are shared by all tools of this class.
// Each use tests its hook first, since an unset one is an empty function.
QKScribbleSelectionTool::Hooks& QKScribbleSelectionTool::hooks() {
    static Hooks h;
    return h;
}

QKScribbleSelectionTool::QKScribbleSelectionTool()
    : iBrushCursorSprite(std::make_shared<aeris::Sprite>()),
      iContainer(std::make_shared<aeris::Sprite>()),
      iMask(std::make_shared<aeris::Sprite>()),
      iSprite(std::make_shared<aeris::Sprite>()),
      iWorkingSprite(std::make_shared<aeris::Sprite>()) {
    iSprite->setCacheAsBitmap(true);
    // Child order puts the stroke being drawn above the finished ones. Strokes are drawn opaque;
    // the container's alpha makes them translucent, and the mask cuts off whatever runs outside
    // the document rectangle.
    iContainer->addChild(iMask);
    iContainer->addChild(iSprite);
    iContainer->addChild(iWorkingSprite);
    iContainer->setAlpha(0.5);
    iContainer->setMask(iMask);
    iUsesModeButton = false;
}

void QKScribbleSelectionTool::readXML() {
    QKSelectionTool::readXML();
    const aeris::XML& xml = get_xml();
    // Only the exact text "true" turns this on; a missing attribute leaves the current value
    // untouched.
    if (auto v = xml.attributeIfPresent("useMerged")) iUseMerged = *v == "true";
    if (auto v = xml.attributeIfPresent("type")) iType = integerOf(*v);
}

bool QKScribbleSelectionTool::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    const std::string& selector = message->get_selector();
    if (selector == "scribbleKeep") {
        setType(TYPE_LIKE);
        return true;
    }
    if (selector == "scribbleRemove") {
        setType(TYPE_DONTLIKE);
        return true;
    }
    return QKSelectionTool::controlMessage(message);
}

void QKScribbleSelectionTool::setupSettingsBar(::ui::QKControlBarView& bar) {
    QKSelectionTool::setupSettingsBar(bar);
    // The returned indexes are kept because updateTypeButtons addresses the buttons by them. The
    // selector names given here are the ones controlMessage matches.
    iIndexBtnKeep = bar.addControl(Value(nullptr), ::ui::QKControlBarView::TYPE_BUTTON, "scribbleKeep",
                                   neb::NEBLocale::getStringForKey("$$$/QKSScribblelectionTool/Keep=Keep"),
                                   neb::NEBImageResource::loadImage("scribbleStateAddIcon"), toggleValues(true), 0);
    iIndexBtnRemove =
        bar.addControl(Value(nullptr), ::ui::QKControlBarView::TYPE_BUTTON, "scribbleRemove",
                       neb::NEBLocale::getStringForKey("$$$/QKSScribblelectionTool/Remove=Remove"),
                       neb::NEBImageResource::loadImage("scribbleStateRemoveIcon"), toggleValues(false), 0);
}

void QKScribbleSelectionTool::setup() {
    readSettings();
    updateBrushCursor();
    // The sprite itself is registered, and updateBrushCursor later redraws the same object. The
    // name has to equal the one getCursorForPoint returns.
    if (auto view = editorView()) view->registerCursor(iToolIdent + "Cursor", iBrushCursorSprite);
}

void QKScribbleSelectionTool::setType(int type) {
    iType = type;
    updateTypeButtons();
}

void QKScribbleSelectionTool::updateTypeButtons() {
    auto manager = get_toolmanager();
    auto bar = manager ? manager->get_settingsBar() : nullptr;
    // Only a bar built for this tool holds its buttons at these indexes.
    if (!bar || iIndexBtnKeep < 0 || bar->get_target() != shared_from_this()) return;
    // Both buttons are rewritten on each change so that they act as a pair: with TYPE_DONTLIKE,
    // Keep gets false and Remove gets true.
    bar->setControlValues(iIndexBtnKeep, toggleValues(iType == TYPE_LIKE));
    bar->setControlValues(iIndexBtnRemove, toggleValues(iType == TYPE_DONTLIKE));
    bar->updateItem(iIndexBtnKeep);
    bar->updateItem(iIndexBtnRemove);
}

std::string QKScribbleSelectionTool::getCursorForPoint(app::QKEditorView&, const Point&) {
    return iToolIdent + "Cursor";
}

// Converts the on-screen stroke width to layer pixels, rounded down. With a base of 15, zoom 2
// gives floor(7.5) = 7 and zoom 0.5 gives 30; without a view, zoom counts as 1.
void QKScribbleSelectionTool::calcRadius() {
    auto view = editorView();
    const double zoom = view ? view->get_zoomFactor() : 1;
    const double f = std::floor(iBaseRadius / zoom);
    if (f != iRadius) iRadius = f;
}

void QKScribbleSelectionTool::updateBrushCursor() {
    auto view = editorView();
    const double zoom = view ? view->get_zoomFactor() : 1;
    // iRadius is used as a full stroke width, hence the half. Width 7 at zoom 2 gives r = 7, a
    // circle 14 across on screen, matching the line that will be drawn.
    const double r = iRadius / 2 * zoom;
    aeris::Graphics& g = iBrushCursorSprite->graphics();
    g.clear();
    // A wide translucent white ring under a thin black one keeps the cursor visible on dark and
    // light images alike. Corner sizes equal to the full side turn the rounded rectangle into a
    // circle.
    g.lineStyle(3, 0xFFFFFF, 0.5, false, "normal");
    g.drawRoundRect(-r, -r, 2 * r, 2 * r, 2 * r, 2 * r);
    g.lineStyle(1, 0x000000, 0.9, false, "normal");
    g.drawRoundRect(-r, -r, 2 * r, 2 * r, 2 * r, 2 * r);
}

void QKScribbleSelectionTool::setStrokeStyle(aeris::Sprite& sprite, int type, double width) {
    sprite.graphics().lineStyle(width, type == TYPE_LIKE ? 0x00FF00 : 0xFF0000, 1.0, false, "normal", "", "", 3);
}

void QKScribbleSelectionTool::drawPointsToSprite(aeris::Sprite& sprite, const std::vector<Point>& points, int type,
                                                 double width) {
    setStrokeStyle(sprite, type, width);
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (i == 0) sprite.graphics().moveTo(points[i].x, points[i].y);
        else sprite.graphics().lineTo(points[i].x, points[i].y);
    }
}

void QKScribbleSelectionTool::drawScribblesToSprite(aeris::Sprite& sprite) {
    // Redraws from the whole list, since an undone stroke can't be erased from the drawing by
    // itself.
    sprite.graphics().clear();
    for (const Stroke& s : iScribbles) drawPointsToSprite(sprite, s.points, s.type, s.width);
}

void QKScribbleSelectionTool::refreshMask() {
    auto model = get_model();
    aeris::Graphics& g = iMask->graphics();
    g.clear();
    g.lineStyle();
    g.beginFill(0xFFFFFF, 1);
    // Without a model the rectangle is 0 by 0, so the mask lets nothing of the strokes through.
    g.drawRect(0, 0, model ? model->width() : 0, model ? model->height() : 0);
    g.endFill();
}

void QKScribbleSelectionTool::showCoachMarks(const std::string& id) const {
    if (hooks().showCoachMarks) hooks().showCoachMarks(id);
}

void QKScribbleSelectionTool::select() { showCoachMarks("coachMarksScribbleSelectToolKeep"); }

// ---- lifecycle ----

void QKScribbleSelectionTool::activate(bool active) {
    QKSelectionTool::activate(active);
    auto model = get_model();
    if (active) {
        iCurrentLayer = model && model->layerManager() ? model->layerManager()->currentLayer() : nullptr;
        refreshMask();
        if (iCurrentLayer && iCurrentLayer->sprite()) iCurrentLayer->sprite()->addChild(iContainer);
        initSession();
        return;
    }
    // The session closes while iCurrentLayer is still set and the container still attached.
    // showSelection follows because a gesture may have left the selection hidden.
    clearSession();
    if (auto parent = iContainer->parent()) parent->removeChild(iContainer);
    showSelection();
    iCurrentLayer = nullptr;
}

void QKScribbleSelectionTool::layerChanged() {
    auto model = get_model();
    auto layer = model && model->layerManager() ? model->layerManager()->currentLayer() : nullptr;
    // A notification that leaves the current layer the same must not end the session, or the
    // user's strokes would be lost. A real change does end it, as strokes are in the old layer's
    // coordinates.
    if (layer == iCurrentLayer) return;
    iCurrentLayer = layer;
    clearSession();
    initSession();
    if (iCurrentLayer && iCurrentLayer->sprite()) iCurrentLayer->sprite()->addChild(iContainer);
}

void QKScribbleSelectionTool::modelSizeChanged() {
    // The engine session and the strokes belong to the old size, so they are dropped before the
    // mask is rebuilt for the new one.
    clearSession();
    initSession();
    refreshMask();
}

void QKScribbleSelectionTool::panZoomChanged() {
    // The radius comes first, because the cursor is drawn from it.
    calcRadius();
    updateBrushCursor();
}

void QKScribbleSelectionTool::releaseSelectionDisplayHandler() {
    QKTool::releaseSelectionDisplayHandler();
    // A running run still owns its bytes.
    if (iScribbleByteArray && !iRunning) {
        iScribbleByteArray->clear();
        iScribbleByteArray = nullptr;
    }
}

// ---- gestures ----

void QKScribbleSelectionTool::startPointTracking(app::QKEditorView& view, const Point& p,
                                                 const std::shared_ptr<neb::NEBEventMessage>&) {
    // On a missing or hidden layer iTrackingInfo is not set up, and the move and end handlers test
    // for that map before doing anything.
    if (!iCurrentLayer || !iCurrentLayer->visible()) return;
    iScribblePoints = {p};
    iTrackingInfo = Value::map({{"moved", false}, {"lastPoint", Value::map({{"x", p.x}, {"y", p.y}})}});
    calcRadius();
    hideSelection();
    // The width is fixed here for the live line; later moves only append segments to it, without
    // redrawing the collected points.
    setStrokeStyle(*iWorkingSprite, iType, iRadius);
    iWorkingSprite->graphics().moveTo(p.x, p.y);
    view.set_forceCursorVisible(true);
    view.updateCursor();
}

void QKScribbleSelectionTool::currentPointTracking(app::QKEditorView&, const Point&, const Point& current,
                                                   const Point&, const std::shared_ptr<neb::NEBEventMessage>&) {
    if (!iCurrentLayer || !iCurrentLayer->visible() || !iTrackingInfo.isMap()) return;
    iScribblePoints.push_back(current);
    iSprite->setVisible(true);
    iWorkingSprite->graphics().lineTo(current.x, current.y);
    iTrackingInfo.set("moved", true);
}

void QKScribbleSelectionTool::endPointTracking(app::QKEditorView& view, const Point&, const Point& current,
                                               const Point&, const std::shared_ptr<neb::NEBEventMessage>&) {
    if (!iCurrentLayer || !iCurrentLayer->visible() || !iTrackingInfo.isMap()) return;
    auto model = get_model();
    // A tap without movement records nothing and just shows the selection again. A recorded stroke
    // therefore holds at least three points: the start, one move and the end.
    if (iTrackingInfo.get("moved").asBool() && model) {
        iScribblePoints.push_back(current);
        auto manager = model->undoManager();
        auto group = manager->createGroup(neb::NEBLocale::getStringForKey(kTitleKey), "", nullptr);
        auto message = group->createMessage(kUndoSelector, std::static_pointer_cast<neb::NEBObject>(shared_from_this()));
        Value points = Value::array();
        // The points are copied into the message, so redo can rebuild the stroke after
        // iScribblePoints has been reused by a later gesture.
        for (const Point& q : iScribblePoints) points.push(Value::map({{"x", q.x}, {"y", q.y}}));
        Value data = message->get_data();
        data.set("session", iSession);
        data.set("type", iType);
        data.set("points", points);
        message->set_data(data);
        group->preSubmit();
        // Tested after preSubmit, because the counters change in undoMessage and must already
        // include this stroke. The first Remove after a Keep thus qualifies at once.
        const bool ok = iLiked >= 1 && iDontLiked >= 1 && engine() != nullptr;
        setCreatesSelection(group, ok);
        if (ok && iRunning) {
            // The stroke is kept at once; the run after the current one sees it.
            setCreatesSelection(group, false);
            manager->addGroup(group);
            // Merely requests another run; finishRun starts it. Several strokes drawn during one
            // run set the same flag and so share a single follow-up.
            iRunAgain = true;
        } else if (!ok || !startScribbleSelection(group)) {
            setCreatesSelection(group, false);
            manager->addGroup(group);
            showSelection();
        }
        // Hints at the kind still missing. A second Keep makes iLiked 2, so the hint does not
        // repeat.
        if (iLiked == 1 && iDontLiked == 0) showCoachMarks("coachMarksScribbleSelectToolRemove");
        if (iLiked == 0 && iDontLiked == 1) showCoachMarks("coachMarksScribbleSelectToolKeep");
    } else {
        showSelection();
    }
    // The live line can go, as undoMessage has redrawn the finished strokes into iSprite.
    // Resetting iTrackingInfo makes stray move or end events do nothing.
    iWorkingSprite->graphics().clear();
    iTrackingInfo = Value(nullptr);
    view.set_forceCursorVisible(false);
    view.updateCursor();
}

// ---- strokes in undo ----

bool QKScribbleSelectionTool::undoMessage(const std::shared_ptr<neb::NEBUndoMessage>& message) {
    if (message->get_selector() != kUndoSelector) return QKSelectionTool::undoMessage(message);
    const Value data = message->get_data();
    // A stroke from a closed session is reported as handled but changes nothing, since its list
    // and engine state no longer exist.
    if (data.get("session").asNumber() != iSession) return true;
    const int type = data.get("type").asInt();
    const bool undo = message->get_isUndo();
    // After undo or redo the engine's last result no longer matches the strokes, so the next run
    // passes 0 instead of 1 to SSRun.
    if (undo || message->get_isRedo()) iIsUpdate = false;
    if (undo) {
        // Removes the newest stroke, which relies on undo going in reverse order of drawing.
        if (!iScribbles.empty()) iScribbles.pop_back();
    } else {
        Stroke s;
        s.type = type;
        const Value& points = data.get("points");
        for (std::size_t i = 0; i < points.size(); ++i)
            s.points.emplace_back(points.at(i).get("x").asNumber(), points.at(i).get("y").asNumber());
        s.width = iRadius;
        // Evaluated before this stroke is counted. For Keep, Remove, Keep the flags are false,
        // false, true: only a stroke that follows a complete pair is marked as an update.
        s.update = iLiked != 0 && iDontLiked != 0;
        iScribbles.push_back(std::move(s));
    }
    const int d = undo ? -1 : 1;
    if (type == TYPE_LIKE) iLiked += d;
    if (type == TYPE_DONTLIKE) iDontLiked += d;
    drawScribblesToSprite(*iSprite);
    // Strokes stay visible while one kind is missing. With both present they are hidden, and
    // currentPointTracking shows them again during the next stroke.
    iSprite->setVisible(iLiked == 0 || iDontLiked == 0);
    return true;
}

bool QKScribbleSelectionTool::undoDelete(const std::shared_ptr<neb::NEBUndoMessage>& message, bool forward) {
    // Nothing needs freeing here, because the stroke's points live in the message's own data.
    if (message->get_selector() == kUndoSelector) return true;
    return QKSelectionTool::undoDelete(message, forward);
}

// ---- the session ----

void QKScribbleSelectionTool::checkError(const std::string& name, int code) {
    // Only logs; a caller that must react to the failure has to test the code itself.
    if (code != 0) utils::QKDebugOutput::debugStr(name + ": " + std::to_string(code));
}

// Resets the strokes and counters but not the session number, which clearSession raises.
// iHaveSession is set even without an engine, so clearSession still cleans up the steps of strokes
// that were merely recorded.
void QKScribbleSelectionTool::initSession() {
    iType = TYPE_LIKE;
    iIsUpdate = false;
    iLiked = 0;
    iDontLiked = 0;
    updateTypeButtons();
    iScribbles.clear();
    if (auto facade = engine()) checkError("SSInit", facade->SSInit());
    iHaveSession = true;
}

void QKScribbleSelectionTool::clearSession() {
    if (!iHaveSession) return;
    // The worker goes before the engine closes: the run ends as dropped, its stroke alone.
    if (iRunning) {
        // Copied first, because endRun clears iRunGroup. A follow-up run's group holds no stroke
        // message and is dropped instead of becoming an empty undo step.
        auto group = iRunGroup;
        endRun();
        if (group && !group->get_messageArray().empty()) {
            setCreatesSelection(group, false);
            if (auto manager = group->get_undoManager()) manager->addGroup(group);
        }
    }
    iRunAgain = false;
    auto model = get_model();
    if (model && model->undoManager()) {
        auto manager = model->undoManager();
        // A copy of the stack is walked, newest first, because deleteGroup changes the manager's
        // own. A group without the flag reads as undefined and is kept, as are steps that changed
        // the selection.
        const std::vector<neb::NEBUndoGroupPtr> stack = manager->get_groupStack();
        for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
            const Value creates = (*it)->get_data().get("createsSelection");
            if (!creates.isUndefined() && !creates.asBool()) manager->deleteGroup(*it, false);
        }
        model->updateUndoButtons();
    }
    // Stroke messages in the steps that remain carry the old number, so undoMessage ignores them
    // from here on.
    ++iSession;
    iScribbles.clear();
    iSprite->graphics().clear();
    auto facade = engine();
    if (facade) checkError("SSRelease", facade->SSRelease());
    iHaveSession = false;
}

void QKScribbleSelectionTool::createSource(int quality, double width, double height) {
    iSource = std::make_shared<BitmapData>(int(width), int(height), true, 0x00000000);
    if (iCurrentLayer)
        iCurrentLayer->drawBitmapData(iSource, aeris::Matrix(1.0 / quality, 0, 0, 1.0 / quality, 0, 0), std::nullopt,
                                      std::nullopt, true);
}

void QKScribbleSelectionTool::createScribbleBytes() {
    auto bytes = std::make_shared<aeris::ByteArray>();
    // The buffer is a run of 32-bit little-endian integers: the stroke count, then per stroke its
    // kind, update flag, width, point count and x, y pairs. At quality 2, one first Keep stroke of
    // width 15 through (10, 21) and (30, 40) becomes 1, 255, 0, 7, 2, 5, 10, 15, 20.
    bytes->setEndian(aeris::Endian::LITTLE);
    bytes->writeInt(static_cast<std::int32_t>(iScribbles.size()));
    for (const Stroke& s : iScribbles) {
        bytes->writeInt(s.type == TYPE_LIKE ? 255 : 0);
        bytes->writeInt(s.update ? 255 : 0);
        // Dividing could bring a thin stroke below one pixel: width 1 at quality 2 would truncate
        // to 0, so 1 is the floor.
        bytes->writeInt(static_cast<std::int32_t>(std::max(1.0, s.width / iQuality)));
        bytes->writeInt(static_cast<std::int32_t>(s.points.size()));
        for (const Point& p : s.points) {
            bytes->writeInt(static_cast<std::int32_t>(p.x / iQuality));
            bytes->writeInt(static_cast<std::int32_t>(p.y / iQuality));
        }
    }
    // Writing left the position at the end; reading has to begin at the stroke count.
    bytes->setPosition(0);
    iScribbleByteArray = bytes;
}

// Returning false leaves the group with the caller. The early tests come before anything is
// created, so a refused call does not disturb a run in progress.
bool QKScribbleSelectionTool::startScribbleSelection(const std::shared_ptr<neb::NEBUndoGroup>& group) {
    auto facade = engine();
    auto model = get_model();
    if (iRunning || !facade || !model) return false;
    if (!(iLiked >= 1 && iDontLiked >= 1)) return false;
    const int w = static_cast<int>(model->width() / iQuality);
    const int h = static_cast<int>(model->height() / iQuality);
    // A document one pixel wide gives 0.5, truncated to 0, and no bitmap of that size is created.
    if (w < 1 || h < 1) return false;
    createSource(static_cast<int>(iQuality), w, h);
    createScribbleBytes();
    iDestination = std::make_shared<BitmapData>(w, h, true, 0x00000000);
    // Success here only means the run was accepted; the outcome comes through SSGetResult. The
    // three buffers stay in members until endRun, since the run works with them meanwhile.
    const int r = facade->SSRun(w, h, iSource, iDestination, iScribbleByteArray, iIsUpdate ? 1 : 0);
    if (r != 0) {
        checkError("SSRun", r);
        return false;
    }
    iIsUpdate = true;
    iRunning = true;
    iRunningTime = aeris::getTimer();
    iRunGroup = group;
    ++iRunSerial;
    iBusy = true;
    if (auto app = neb::NEBApplicationInterface::get_instance()) app->startBusy();
    auto poll = std::make_shared<neb::NEBStateMessage>(kPollSelector, std::static_pointer_cast<neb::NEBObject>(shared_from_this()), "None");
    // The poll carries its run's serial. If this run has serial 1, endRun raises it to 2 and the
    // next run uses 3, so a late poll with 1 is discarded.
    poll->set_data(Value::map({{"run", iRunSerial}}));
    poll->sendLater(POLL_MS);
    return true;
}

// The flags ensure busy and progress are ended only if they were begun. Callers that still need
// the group or the mask must copy them before calling.
void QKScribbleSelectionTool::endRun() {
    if (iBusy) {
        iBusy = false;
        if (auto app = neb::NEBApplicationInterface::get_instance()) app->endBusy();
    }
    if (iProgressShown) {
        iProgressShown = false;
        if (hooks().progressEnd) hooks().progressEnd();
    }
    if (iSource) iSource->dispose();
    iSource = nullptr;
    if (iDestination) iDestination->dispose();
    iDestination = nullptr;
    if (iScribbleByteArray) iScribbleByteArray->clear();
    iScribbleByteArray = nullptr;
    iRunGroup = nullptr;
    iRunning = false;
    // A later poll of this run finds another serial.
    ++iRunSerial;
}

bool QKScribbleSelectionTool::stateMessage(const std::shared_ptr<neb::NEBStateMessage>& message) {
    if (message->get_selector() != kPollSelector) return true;
    if (!iRunning || message->get_data().get("run").asInt() != iRunSerial) return true;
    auto facade = extension::QKExtensionWrapper::get_instance();
    const int r = facade ? facade->SSGetResult() : extension::QKSS::kECSSResultErrorCallerExtensionNotAvailable;
    if (r == extension::QKSS::kECSSStatusRunning) {
        // Short runs finish without showing progress; from 1000 ms on, each poll updates it. The
        // wrapper can't be null here, as its absence yields an error code rather than the running
        // status.
        if (aeris::getTimer() - iRunningTime >= PROGRESS_AFTER_MS) {
            if (!iProgressShown && hooks().progressStart) hooks().progressStart();
            iProgressShown = true;
            if (hooks().progressBusy) hooks().progressBusy(facade->SSGetProgress(), 100);
        }
        // Sends the same message again, so the serial in its data stays with the run.
        message->sendLater(POLL_MS);
        return true;
    }
    if (r == extension::QKSS::kECSSStatusDone) {
        finishRun();
        return true;
    }
    checkError("SSGetResult", r);
    auto group = iRunGroup;
    endRun();
    // The failed run's stroke still becomes a step of its own, flagged as changing no selection. A
    // follow-up run has no stroke in its group, so nothing is added.
    if (group && !group->get_messageArray().empty()) {
        setCreatesSelection(group, false);
        if (auto manager = group->get_undoManager()) manager->addGroup(group);
    }
    showSelection();
    return true;
}

void QKScribbleSelectionTool::finishRun() {
    auto model = get_model();
    auto group = iRunGroup;
    std::shared_ptr<BitmapData> cut;
    Rectangle bounds;
    if (model && iDestination) {
        auto full = std::make_shared<BitmapData>(model->width(), model->height(), true, 0x00000000);
        // Enlarges the reduced mask to document size: at quality 2, the mask pixel at (10, 20)
        // lands at (20, 40).
        full->draw(iDestination, aeris::Matrix(iQuality, 0, 0, iQuality, 0, 0), std::nullopt, "", std::nullopt, true);
        // Finds the rectangle around the pixels that are not fully zero. If there are none, cut
        // stays null and the empty bounds are passed on.
        bounds = full->getColorBoundsRect(0xFFFFFFFF, 0x00000000, false);
        if (bounds.width != 0 && bounds.height != 0) {
            cut = std::make_shared<BitmapData>(int(bounds.width), int(bounds.height), true, 0x00000000);
            cut->copyPixels(full, bounds, Point(0, 0));
        }
        full->dispose();
    }
    // Must follow the copying above, because it disposes iDestination; cut is a separate bitmap
    // and outlives it.
    endRun();
    const bool again = iRunAgain;
    iRunAgain = false;
    auto weak = std::weak_ptr<neb::NEBObject>(std::static_pointer_cast<neb::NEBObject>(shared_from_this()));
    // The change may outlast the tool, so it holds a weak pointer and gives up if the tool, model
    // or group is gone. The mask and group are captured by value, since the members are already
    // reset.
    auto change = [weak, group, cut, bounds, again] {
        auto self = std::static_pointer_cast<QKScribbleSelectionTool>(weak.lock());
        auto model = self ? self->get_model() : nullptr;
        if (!self || !model || !group) return;
        // The selection change goes into the group before the group enters undo, so one undo step
        // covers both the stroke and its result.
        if (auto s = model->selection()) s->applyToSelection(cut, bounds, false, group, false, true);
        if (auto manager = group->get_undoManager()) manager->addGroup(group);
        self->showSelection();
        // Strokes drawn meanwhile: one more run with all of them, its own step.
        if (again && self->iHaveSession) {
            auto next = model->undoManager()->createGroup(neb::NEBLocale::getStringForKey(kTitleKey), "", nullptr);
            // Marked as creating a selection so that clearSession keeps the step. If the start
            // fails, the group is simply released, as its strokes already have their own steps.
            setCreatesSelection(next, true);
            self->startScribbleSelection(next);
        }
    };
    app::QKModelServices::instance()->wrapWithNativeSpinner(SPINNER_DELAY_MS, change);
    if (iLiked >= 1 && iDontLiked >= 1) showCoachMarks("coachMarksScribbleSelectToolRefine");
}

}  // namespace editor::tool
