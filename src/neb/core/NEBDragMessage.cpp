/*
 * Runs a drag as a series of steps: each probes the handlers under the pointer, tells the old and
 * new target, picks the operation from the modifiers, and refreshes images and cursor when
 * something changed. startDragging comes first, because it sets the point that image offsets and
 * the glide back are measured from and pushes the cursor that later steps pop. One message object
 * serves every send, so its selector and stop flag are rewritten as it goes. Targets are held
 * weakly, so one destroyed during the drag reads as no target.
 */
#include "neb/core/NEBDragMessage.h"

#include <algorithm>
#include <cmath>

#include "aeris/core/TimeFunctions.h"
#include "aeris/core/Timer.h"
#include "aeris/core/TimerEvent.h"
#include "aeris/display/Bitmap.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/Sprite.h"
#include "neb/core/NEBApplicationInterface.h"
#include "neb/core/NEBClipboard.h"
#include "neb/core/NEBEventMessage.h"
#include "neb/core/NEBFrameworkInterface.h"
#include "neb/core/NEBWorkspaceInterface.h"
#include "neb/core/NullReference.h"

namespace neb {

namespace {

// The framework cursor ids of the drag states.
constexpr const char* kDragCursorNone = "dragCursorNone";
constexpr const char* kDragCursorMove = "dragCursor";
constexpr const char* kDragCursorCopy = "dragCursorCopy";
constexpr const char* kDragCursorLink = "dragCursorLink";

}  // namespace

NEBDragMessage::NEBDragMessage(const NEBObjectPtr& sender)
    : NEBMessage("", sender), iClipboard(NEBObject::create<NEBClipboard>()) {
    iType = TYPE_DRAG;
}

NEBDragMessage::~NEBDragMessage() {
    if (iSnapBackTimer) iSnapBackTimer->stop();
}

std::shared_ptr<NEBWorkspaceInterface> NEBDragMessage::workspace() {
    return NEBApplicationInterface::requireWorkspace();
}

bool NEBDragMessage::stepChanged(const aeris::Point& point) const {
    return iDragTarget.lock() != iLastDragTarget.lock() || iFinalOperation != iLastOperation ||
           point.x != iLastMouse.x || point.y != iLastMouse.y;
}

void NEBDragMessage::rememberStep(const aeris::Point& point) {
    iLastDragTarget = iDragTarget;
    iLastOperation = iFinalOperation;
    iLastMouse = point;
}

void NEBDragMessage::addDragImage(const std::shared_ptr<aeris::DisplayObject>& image, double width, double height,
                                  bool hilite, const std::optional<aeris::Point>& position) {
    if (!image) throwNullReference("drag image");
    auto ws = workspace();
    auto topLayer = ws->get_topLayer();
    if (!topLayer) throwNullReference("NEBWorkspace.topLayer");
    // An image without a parent has no placement of its own, so it is measured as if it lay
    // directly in the top layer.
    aeris::Matrix toScreen = image->parent() ? image->concatenatedMatrix() : topLayer->concatenatedMatrix();
    aeris::Matrix fromScreen = topLayer->concatenatedMatrix();
    fromScreen.invert();
    aeris::Matrix toLayer = toScreen;
    toLayer.concat(fromScreen);
    // Only scale and rotation matter for the size; with the translation left in, the drawing would
    // land away from the bitmap's origin. The position travels separately in the stored pos.
    toScreen.tx = toScreen.ty = 0;
    toLayer.tx = toLayer.ty = 0;
    const aeris::Point screenSize = toScreen.deltaTransformPoint(aeris::Point(width, height));
    const aeris::Point layerSize = toLayer.deltaTransformPoint(aeris::Point(width, height));
    // A snapshot needs at least one pixel each way.
    auto pixels = [](double extent) { return std::max(1, static_cast<int>(std::ceil(std::abs(extent)))); };
    auto snapshot = std::make_shared<aeris::BitmapData>(pixels(screenSize.x), pixels(screenSize.y), true, 0);
    snapshot->draw(image, toScreen, std::nullopt, "", std::nullopt, true);
    auto bitmap = std::make_shared<aeris::Bitmap>(snapshot);
    // The snapshot is in screen pixels, so the layer's scale is taken out again: at layer scale 2,
    // a 50 unit wide image is drawn 100 pixels wide and shown at scale 0.5.
    bitmap->setScaleX(fromScreen.a);
    bitmap->setScaleY(fromScreen.d);
    auto clip = std::make_shared<aeris::Sprite>();
    clip->addChild(bitmap);
    if (hilite) ws->drawDragFrame(clip, aeris::Rectangle(0, 0, layerSize.x, layerSize.y));
    iDragImages.push_back({position ? *position : image->localToGlobal(aeris::Point(0, 0)), clip});
}

bool NEBDragMessage::sendTo(const NEBObjectPtr& handler, const char* selector) {
    iSelector = selector;
    return handler->takeMessage(sharedAs<NEBDragMessage>());
}

// The stop flag is cleared first because an earlier probe may have set it on this same message. It
// is tested before the next candidate is asked, so a handler that both stops and accepts still
// becomes the target.
NEBObjectPtr NEBDragMessage::findDragTargetForPoint(const aeris::Point& point) {
    iStopPropagate = false;
    iSelector = SELECTOR_DRAG_ACCEPT;
    for (const auto& candidate : workspace()->probeTargetsForPoint(point)) {
        if (iStopPropagate) break;
        if (sendTo(candidate, SELECTOR_DRAG_ACCEPT)) return candidate;
    }
    return nullptr;
}

aeris::Point NEBDragMessage::getLocalMouse(const aeris::DisplayObject& viewDisplay) const {
    return viewDisplay.globalToLocal(iGlobalMousePoint);
}

void NEBDragMessage::startDragImages(const aeris::Point& point) {
    auto topLayer = workspace()->get_topLayer();
    if (!topLayer) throwNullReference("NEBWorkspace.topLayer");
    for (const auto& image : iDragImages) {
        image.clip->setAlpha(0.8);
        topLayer->addChild(image.clip);
    }
    updateDragImages(point);
}

void NEBDragMessage::updateDragImages(const aeris::Point& point) {
    auto topLayer = workspace()->get_topLayer();
    if (!topLayer) throwNullReference("NEBWorkspace.topLayer");
    const aeris::Point start = iStartPoint.value_or(aeris::Point());
    for (const auto& image : iDragImages) {
        // Each image keeps its offset to the pointer: with its corner at x 100 and the drag
        // started at 120, a pointer at 150 puts the corner at 130, before conversion to layer
        // coordinates.
        auto local =
            topLayer->globalToLocal(aeris::Point(image.pos.x + point.x - start.x, image.pos.y + point.y - start.y));
        image.clip->setX(std::floor(local.x));
        image.clip->setY(std::floor(local.y));
    }
}

// A clip that was not added or is already removed has no parent and is skipped, so a repeated call
// does no harm.
void NEBDragMessage::endDragImages(const aeris::Point&) {
    for (const auto& image : iDragImages) {
        if (auto parent = image.clip->parent()) parent->removeChild(image.clip);
    }
}

void NEBDragMessage::snapBackDragImages(const aeris::Point& point) {
    stopSnapBack();
    iSnapBackPoint = point;
    iSnapBackTime = aeris::getTimer();
    iSnapBackTimer = std::make_shared<aeris::Timer>(1, 0);
    // The message owns the timer, so the listener holds it weakly to avoid a reference cycle.
    std::weak_ptr<NEBDragMessage> self = sharedAs<NEBDragMessage>();
    iSnapBackTimer->addEventListener(aeris::TimerEvent::TIMER, [self](const aeris::EventPtr& event) {
        if (auto message = self.lock()) message->snapBackTimer(event);
    });
    // The glide finishes even when the source lets the message go.
    holdForDelivery(iSnapBackTimer);
    iSnapBackTimer->start();
}

void NEBDragMessage::stopSnapBack() {
    if (!iSnapBackTimer) return;
    auto timer = std::move(iSnapBackTimer);
    timer->stop();
    // Releasing the delivery hold may drop the last reference to this message; the local one
    // delays destruction until the function returns.
    auto keep = sharedAs<NEBDragMessage>();
    releaseDelivery(timer.get());
}

void NEBDragMessage::snapBackTimer(const std::shared_ptr<aeris::Event>& event) {
    auto keep = sharedAs<NEBDragMessage>();
    const int elapsed = aeris::getTimer() - iSnapBackTime;
    const aeris::Point start = iStartPoint.value_or(aeris::Point());
    // Progress follows the clock, not the number of ticks, so late ticks don't lengthen the glide.
    // Released at x 300 after starting at 100, the pointer position used after 50 ms is 250 (t =
    // 0.25).
    if (elapsed < SNAP_BACK_TIME) {
        const double t = elapsed / static_cast<double>(SNAP_BACK_TIME);
        updateDragImages(
            aeris::Point(iSnapBackPoint.x * (1 - t) + start.x * t, iSnapBackPoint.y * (1 - t) + start.y * t));
    } else {
        stopSnapBack();
        endDragImages(start);
    }
    if (NEBFrameworkInterface::get_updateAfterEvent()) {
        if (auto tick = std::dynamic_pointer_cast<aeris::TimerEvent>(event)) tick->updateAfterEvent();
    }
}

void NEBDragMessage::drag(const aeris::Point& point) {
    // Stored before probing, since handlers may call getLocalMouse while they answer.
    iGlobalMousePoint = point;
    auto candidate = findDragTargetForPoint(point);
    auto current = iDragTarget.lock();
    if (candidate == current) {
        if (current) sendTo(current, SELECTOR_DRAG_CONTINUE);
        return;
    }
    // The old target hears the exit while it is still the current one; the new one is set before
    // its enter message, so dragTarget() already answers it there.
    if (current) sendTo(current, SELECTOR_DRAG_EXIT);
    iDragTarget = candidate;
    if (candidate) sendTo(candidate, SELECTOR_DRAG_ENTER);
}

void NEBDragMessage::resetOps() { setDragOperations(DRAG_OPERATION_MOVE, DRAG_OPERATION_COPY, DRAG_OPERATION_LINK); }

// An omitted candidate is 0, which shares no bit with the allowed set and is therefore passed
// over.
void NEBDragMessage::setDragOperations(std::uint32_t first, std::uint32_t second, std::uint32_t third) {
    iFirstOp = first;
    iSecondOp = second;
    iThirdOp = third;
}

void NEBDragMessage::setOperationIndex(const std::shared_ptr<NEBEventMessage>& eventMsg) {
    if (!eventMsg) throwNullReference("drag event message");
    iOperationIndex = eventMsg->get_shiftKey() ? 1 : eventMsg->get_ctrlKey() ? 2 : 0;
}

void NEBDragMessage::calculateDragOpertation(const std::shared_ptr<NEBEventMessage>& eventMsg) {
    if (!eventMsg) throwNullReference("drag event message");
    iFinalOperation = DRAG_OPERATION_NONE;
    // With the default candidates, Control gives link, move, copy; if only move and copy are
    // allowed (3), link (4) fails the test and move is chosen. Shift swaps the first two and
    // leaves the third last.
    std::uint32_t order[3] = {iFirstOp, iSecondOp, iThirdOp};
    if (eventMsg->get_shiftKey()) {
        order[0] = iSecondOp;
        order[1] = iFirstOp;
    } else if (eventMsg->get_ctrlKey()) {
        order[0] = iThirdOp;
        order[1] = iFirstOp;
        order[2] = iSecondOp;
    }
    for (std::uint32_t candidate : order) {
        if (candidate & iDragOperations) {
            iFinalOperation = candidate;
            return;
        }
    }
}

void NEBDragMessage::updateDragCursor() {
    const char* cursor = kDragCursorNone;
    if (iDragTarget.lock()) {
        // The operation is compared as a whole value, so a candidate that combines several bits
        // shows the none cursor.
        if (iFinalOperation == DRAG_OPERATION_MOVE) cursor = kDragCursorMove;
        if (iFinalOperation == DRAG_OPERATION_COPY) cursor = kDragCursorCopy;
        if (iFinalOperation == DRAG_OPERATION_LINK) cursor = kDragCursorLink;
    }
    workspace()->pushCursor(cursor);
}

void NEBDragMessage::startDragging(const aeris::Point& point, const std::shared_ptr<NEBEventMessage>& eventMsg) {
    if (!eventMsg) throwNullReference("drag event message");
    iStartPoint = point;
    iDragTarget.reset();
    startDragImages(point);
    setOperationIndex(eventMsg);
    // The defaults are restored before the probe and the operation is calculated after it, so
    // candidates a handler sets during this step count for this step only.
    resetOps();
    drag(point);
    calculateDragOpertation(eventMsg);
    updateDragCursor();
    rememberStep(point);
}

void NEBDragMessage::currentDragging(const aeris::Point& point, const std::shared_ptr<NEBEventMessage>& eventMsg) {
    setOperationIndex(eventMsg);
    resetOps();
    drag(point);
    calculateDragOpertation(eventMsg);
    // The target has already had its continue message here; only the redrawing and the cursor
    // exchange are saved when nothing changed.
    if (!stepChanged(point)) return;
    updateDragImages(point);
    workspace()->popCursor();
    updateDragCursor();
    rememberStep(point);
}

bool NEBDragMessage::endDragging(const aeris::Point& point, const std::shared_ptr<NEBEventMessage>& eventMsg) {
    setOperationIndex(eventMsg);
    resetOps();
    drag(point);
    calculateDragOpertation(eventMsg);
    // Takes off the drag cursor without pushing another, which balances the push made by
    // startDragging or the last changed step.
    workspace()->popCursor();
    auto target = iDragTarget.lock();
    // The operation is settled before the drop is sent, so the target can read finalOperation
    // while handling it.
    if (target && sendTo(target, SELECTOR_DRAG_DROP)) {
        endDragImages(point);
        return true;
    }
    snapBackDragImages(point);
    return false;
}

void NEBDragMessage::showDragHilite(const NEBObjectPtr& view, const std::optional<aeris::Rectangle>& rect) {
    if (!view) throwNullReference("drag hilite view");
    workspace()->showDragHilite(view, rect);
}

void NEBDragMessage::hideDragHilite(const NEBObjectPtr& view) {
    if (!view) throwNullReference("drag hilite view");
    workspace()->hideDragHilite(view);
}

}  // namespace neb
