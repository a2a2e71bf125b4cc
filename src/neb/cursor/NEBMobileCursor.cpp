/*
 * Turns touches into mouse events at a hot spot away from the finger. processCursorEvent sorts
 * incoming mouse events into the down, move and up handlers: down picks the gesture by where the
 * finger lands and sets flags, move follows them, and up clears them. iCursorPos is the ring
 * centre in the container's coordinates; adding the static cTouchCursorOffset gives the hot spot.
 * Clones sent by postCloneEvent re-enter processCursorEvent and are passed on there. The offsets,
 * hooks and instance are static, so they outlive a gesture and are put back by resetForTesting.
 */
#include "neb/cursor/NEBMobileCursor.h"

#include <cmath>
#include <numbers>

#include "aeris/artwork/ArtworkLibrary.h"
#include "aeris/artwork/ArtworkUses.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/TimeFunctions.h"
#include "aeris/display/MouseEvent.h"
#include "aeris/display/Sprite.h"
#include "aeris/display/Stage.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/core/NullReference.h"
#include "neb/cursor/NEBCursor.h"

namespace neb {

// Names the same clip and parts that the code below looks up by string, so a renamed part has to
// change in both places.
AERIS_ARTWORK_USES("NEBTouchCursor", "core", "arrow");

namespace {

// Turns a vector about the origin by radians: (1, 0) turned by pi / 2 gives (0, 1).
aeris::Point rotatedBy(const aeris::Point& v, double angle) {
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    return aeris::Point(v.x * c - v.y * s, v.x * s + v.y * c);
}

double distanceBetween(const aeris::Point& a, const aeris::Point& b) { return std::hypot(a.x - b.x, a.y - b.y); }

}  // namespace

NEBMobileCursor::NEBMobileCursor() : iLastClickTime(aeris::getTimer()) {}

std::shared_ptr<NEBMobileCursor> NEBMobileCursor::createCursor(
    const std::shared_ptr<aeris::DisplayObjectContainer>& container, double width, double height) {
    auto cursor = std::make_shared<NEBMobileCursor>();
    cursor->initCursorSprite(container, width, height);
    // Made the instance only once built: a half-built cursor must not take the pointer.
    cMobileInstance = cursor;
    NEBMobileCursorInterface::set_instance(cursor);
    return cursor;
}

// Replaces both hooks together. Without a running hook processCursorEvent drops what it gets;
// without passOn, whatever it would pass on ends there.
void NEBMobileCursor::set_framework(RunningFunction running, EventFunction passOn) {
    cRunning = std::move(running);
    cPassOn = std::move(passOn);
}

// With the starting offset 1.3 * (-12, -100) = (-15.6, -130), a ring centred at (400, 300) has its
// hot spot at (384.4, 170).
aeris::Point NEBMobileCursor::hotSpot() const {
    return aeris::Point(iCursorPos.x + cTouchCursorOffset.x, iCursorPos.y + cTouchCursorOffset.y);
}

aeris::Point NEBMobileCursor::get_touchCursorPos() const { return hotSpot(); }

// 0 means that there is no artwork yet, as the frames shown here run from 1 to 7.
int NEBMobileCursor::get_coreFrame() const {
    auto core = iArtwork ? std::dynamic_pointer_cast<aeris::MovieClip>(iArtwork->getChildByName("core")) : nullptr;
    return core ? core->currentFrame() : 0;
}

std::shared_ptr<aeris::DisplayObject> NEBMobileCursor::arrow() const {
    return iArtwork ? iArtwork->getChildByName("arrow") : nullptr;
}

// Frames by state: 1 idle, 2 ring held, 3 click button held, 4 edit mode armed, 5 ring being
// moved, 6 cursor being turned, 7 after a direct touch.
void NEBMobileCursor::showCoreFrame(int frame) {
    auto core = iArtwork ? std::dynamic_pointer_cast<aeris::MovieClip>(iArtwork->getChildByName("core")) : nullptr;
    if (!core) throwNullReference("touch cursor artwork 'core'");
    core->gotoAndStop(frame);
}

// Has to follow each change of iCursorPos to keep the picture and the hit areas together. The
// sprite must exist.
void NEBMobileCursor::moveSprite() {
    iCursorSprite->setX(iCursorPos.x);
    iCursorSprite->setY(iCursorPos.y);
}

void NEBMobileCursor::initCursorSprite(const std::shared_ptr<aeris::DisplayObjectContainer>& container, double width,
                                       double height) {
    if (!container) throwNullReference("touch cursor container");
    auto artwork = aeris::ArtworkLibrary::instance()->createClip(ARTWORK_ID);
    if (!artwork) throwNullReference("touch cursor artwork");
    auto core = artwork->getChildByName("core");
    auto pointer = artwork->getChildByName("arrow");
    // The parts are checked before the first member is set, so a throw here leaves the cursor
    // without a sprite and the container unchanged.
    if (!std::dynamic_pointer_cast<aeris::MovieClip>(core) || !pointer)
        throwNullReference("touch cursor artwork parts");
    iRootContainer = container;
    iCursorSprite = std::make_shared<aeris::Sprite>();
    iCursorSprite->setCacheAsBitmap(true);
    iArtwork = artwork;
    iCursorSprite->addChild(artwork);
    // Works only after iArtwork is set, since showCoreFrame looks the part up there.
    showCoreFrame(1);
    core->setScaleX(cTouchCursorScale);
    core->setScaleY(cTouchCursorScale);
    // The arrow keeps its size; only its distance from the ring centre grows with the scaled core,
    // so a coordinate of -10 becomes -13.
    pointer->setX(pointer->x() * cTouchCursorScale);
    pointer->setY(pointer->y() * cTouchCursorScale);
    container->addChild(iCursorSprite);
    updateCursorSprite();
    iCursorPos = aeris::Point(width / 2, height / 2);
    moveSprite();
}

void NEBMobileCursor::updateCursorSprite() {
    if (!iCursorSprite) return;
    iCursorSprite->graphics().clear();
    if (auto pointer = arrow()) pointer->setVisible(NEBCursor::get_currentCursorID().empty());
}

void NEBMobileCursor::showTouchCursor(bool show) {
    // Kept apart from the sprite's own visibility: a direct touch hides the sprite for a while,
    // and processCursorUpEvent restores it from this flag.
    iHideTouchCursor = !show;
    if (iCursorSprite) iCursorSprite->setVisible(show);
}

// Keeps the hot spot still by moving the ring centre by the old offset minus the turned one. With
// the centre at (400, 300) and offset (-15.6, -130), a turn of pi / 2 gives the offset (130,
// -15.6) and the centre (254.4, 185.6); the hot spot is (384.4, 170) before and after.
void NEBMobileCursor::rotateCursor(double angle) {
    if (!iArtwork) throwNullReference("touch cursor artwork");
    iCursorAngle += angle;
    auto core = iArtwork->getChildByName("core");
    // The display rotation is in degrees, the angle in radians.
    core->setRotation(core->rotation() + angle * 180 / std::numbers::pi);
    const aeris::Point turned = rotatedBy(cTouchCursorOffset, angle);
    iCursorPos.x += cTouchCursorOffset.x - turned.x;
    iCursorPos.y += cTouchCursorOffset.y - turned.y;
    moveSprite();
    cTouchCursorOffset = turned;
    cTouchCursorClickOffset = rotatedBy(cTouchCursorClickOffset, angle);
    if (auto pointer = arrow()) {
        // The arrow moves to the new offset but is not turned itself; only the core rotates.
        pointer->setX(cTouchCursorOffset.x);
        pointer->setY(cTouchCursorOffset.y);
    }
    NEBCursor::updateCursor();
}

void NEBMobileCursor::postCloneEvent(const char* type, const aeris::MouseEvent& event) {
    auto stage = iRootContainer ? iRootContainer->stage() : nullptr;
    if (!stage) return;
    const aeris::Point local = hotSpot();
    auto clone = std::make_shared<aeris::MouseEvent>(type, event.bubbles(), event.cancelable(), local.x, local.y,
                                                     nullptr, event.ctrlKey, event.altKey, event.shiftKey);
    // The constructor took container coordinates; the stage position is converted from the same
    // point, so both describe the hot spot and not the finger.
    const aeris::Point global = iRootContainer->localToGlobal(local);
    clone->stageX = global.x;
    clone->stageY = global.y;
    // Set only around the dispatch, so that processCursorEvent recognises the clone and does not
    // treat it as a new touch.
    iIsCursorEvent = true;
    try {
        stage->dispatchEvent(clone);
    } catch (...) {
        // A throwing handler must not leave every later touch passed through raw.
        iIsCursorEvent = false;
        throw;
    }
    iIsCursorEvent = false;
}

void NEBMobileCursor::processCursorDownEvent(const aeris::MouseEvent& event) {
    const aeris::Point p = iRootContainer->globalToLocal(aeris::Point(event.stageX, event.stageY));
    iIsMouseTracking = true;
    const std::int32_t now = aeris::getTimer();
    // Ring and button areas cannot overlap: their centres are hypot(78, -37.7), about 86.6, apart,
    // more than the radii 39 + 39 = 78, and turning keeps that distance.
    const aeris::Point click(iCursorPos.x + cTouchCursorClickOffset.x, iCursorPos.y + cTouchCursorClickOffset.y);
    if (distanceBetween(p, iCursorPos) <= cTouchCursorRadius) {
        if (iIsEditRequest) {
            iMoveStartMouse = p;
            iMoveStartOffset = cTouchCursorOffset;
            iMoveStartPos = iCursorPos;
            iIsEditRequest = false;
            iIsMoveMode = true;
            showCoreFrame(5);
        } else {
            // Only touches on the ring set iLastClickTime, so both taps of the pair must land
            // there. The request takes effect with the next touch; this one still drags.
            if (now - iLastClickTime < NEBCoreUtils::getDblClickTime()) iIsEditRequest = true;
            iCursorDelta = aeris::Point(p.x - iCursorPos.x, p.y - iCursorPos.y);
            showCoreFrame(2);
        }
        iLastClickTime = now;
    } else if (distanceBetween(p, click) <= cTouchCursorClickRadius) {
        if (iIsEditRequest) {
            // Turning measures the finger from the hot spot, the pivot, while dragging measures it
            // from the ring centre.
            const aeris::Point tip = hotSpot();
            iCursorDelta = aeris::Point(p.x - tip.x, p.y - tip.y);
            iRotateAngle = 0;
            iIsRotateMode = true;
            iIsEditRequest = false;
            showCoreFrame(6);
        } else {
            iCursorDelta = aeris::Point(p.x - iCursorPos.x, p.y - iCursorPos.y);
            iIsEditRequest = false;
            showCoreFrame(3);
            iIsClickMouseTracking = true;
            postCloneEvent(aeris::MouseEvent::MOUSE_DOWN, event);
        }
    } else {
        // Puts the hot spot under the finger: for a touch at (200, 300) and offset (-15.6, -130)
        // the centre goes to (215.6, 430).
        iCursorDelta = cTouchCursorOffset;
        iCursorPos = aeris::Point(p.x - iCursorDelta.x, p.y - iCursorDelta.y);
        moveSprite();
        iIsClickMouseTracking = true;
        iIsDirectEvent = true;
        iIsEditRequest = false;
        iCursorSprite->setVisible(false);
        // The move goes first, so that handlers see the pointer arrive before it is pressed.
        postCloneEvent(aeris::MouseEvent::MOUSE_MOVE, event);
        postCloneEvent(aeris::MouseEvent::MOUSE_DOWN, event);
    }
}

void NEBMobileCursor::processCursorMoveEvent(const aeris::MouseEvent& event) {
    if (!iIsMouseTracking) return;
    const aeris::Point p = iRootContainer->globalToLocal(aeris::Point(event.stageX, event.stageY));
    if (iIsRotateMode) {
        const aeris::Point tip = hotSpot();
        // The whole turn since the touch began, brought back into (-pi, pi]: a difference of -340
        // degrees, for instance, counts as 20.
        double t = NEBCoreUtils::angleFromPoint(p.x - tip.x, p.y - tip.y) - NEBCoreUtils::angleFromPoint(iCursorDelta);
        if (t > std::numbers::pi) t -= 2 * std::numbers::pi;
        if (t <= -std::numbers::pi) t += 2 * std::numbers::pi;
        // rotateCursor adds to the current angle, so it gets only the change since the last move:
        // 0.3 after 0.2 turns by 0.1.
        rotateCursor(t - iRotateAngle);
        iRotateAngle = t;
        return;
    }
    iCursorPos = aeris::Point(p.x - iCursorDelta.x, p.y - iCursorDelta.y);
    moveSprite();
    postCloneEvent(aeris::MouseEvent::MOUSE_MOVE, event);
    if (iIsMoveMode) {
        const aeris::Point d(p.x - iMoveStartMouse.x, p.y - iMoveStartMouse.y);
        // What the centre gains the offset loses, so the hot spot stays. A drag by (10, 20) takes
        // centre (400, 300) to (410, 320) and offset (-15.6, -130) to (-25.6, -150); the sum
        // remains (384.4, 170).
        cTouchCursorOffset = aeris::Point(iMoveStartOffset.x - d.x, iMoveStartOffset.y - d.y);
        iCursorPos = aeris::Point(iMoveStartPos.x + d.x, iMoveStartPos.y + d.y);
        moveSprite();
        if (auto pointer = arrow()) {
            pointer->setX(cTouchCursorOffset.x);
            pointer->setY(cTouchCursorOffset.y);
        }
    }
}

void NEBMobileCursor::processCursorUpEvent(const aeris::MouseEvent& event) {
    iIsMouseTracking = false;
    // Turning the cursor or moving the ring changes only the cursor itself, so their end sends no
    // mouse events.
    if (!iIsRotateMode && !iIsMoveMode) {
        const aeris::Point p = iRootContainer->globalToLocal(aeris::Point(event.stageX, event.stageY));
        iCursorPos = aeris::Point(p.x - iCursorDelta.x, p.y - iCursorDelta.y);
        moveSprite();
        postCloneEvent(aeris::MouseEvent::MOUSE_MOVE, event);
        if (iIsDirectEvent) iCursorSprite->setVisible(!iHideTouchCursor);
        // A press is pending after a touch on the click button or a direct touch, not after a ring
        // drag. The flag is cleared before dispatching, so handlers already find it off.
        const bool pending = iIsClickMouseTracking;
        iIsClickMouseTracking = false;
        if (pending) postCloneEvent(aeris::MouseEvent::MOUSE_UP, event);
    }
    // Reads the mode flags, so it has to come before they are cleared. iIsEditRequest is left set
    // for the next touch.
    showCoreFrame(iIsEditRequest ? 4 : iIsDirectEvent ? 7 : 1);
    iIsDirectEvent = false;
    iIsMoveMode = false;
    iIsRotateMode = false;
}

bool NEBMobileCursor::processCursorEvent(const aeris::EventPtr& event) {
    // While the application is not running, events are dropped and not passed on.
    if (!event || !cRunning || !cRunning()) return false;
    const std::string& type = event->type();
    auto mouse = std::dynamic_pointer_cast<aeris::MouseEvent>(event);
    const bool pointer = mouse && (type == aeris::MouseEvent::MOUSE_DOWN || type == aeris::MouseEvent::MOUSE_MOVE ||
                                   type == aeris::MouseEvent::MOUSE_UP);
    if (iIsCursorEvent || !pointer || !iRootContainer) {
        if (cPassOn) cPassOn(event);
        return false;
    }
    if (type == aeris::MouseEvent::MOUSE_DOWN) {
        processCursorDownEvent(*mouse);
    } else if (type == aeris::MouseEvent::MOUSE_MOVE) {
        processCursorMoveEvent(*mouse);
    } else {
        processCursorUpEvent(*mouse);
    }
    return false;
}

// Centres the ring, not the hot spot. Before the sprite exists only the position is stored.
void NEBMobileCursor::sizeChanged(double width, double height) {
    iCursorPos = aeris::Point(width / 2, height / 2);
    if (iCursorSprite) moveSprite();
}

const aeris::ClassState::Entry kNEBMobileCursorState(&NEBMobileCursor::resetForTesting);

void NEBMobileCursor::resetForTesting() {
    // The interface may meanwhile hold another cursor, which then stays. The comparison needs
    // cMobileInstance, so it comes before that is cleared.
    if (cMobileInstance && NEBMobileCursorInterface::get_instance() == cMobileInstance)
        NEBMobileCursorInterface::set_instance(nullptr);
    cMobileInstance = nullptr;
    // Must agree with the initial values in the header: (-15.6, -130) and (78, -37.7).
    cTouchCursorOffset = aeris::Point(cTouchCursorScale * -12, cTouchCursorScale * -100);
    cTouchCursorClickOffset = aeris::Point(cTouchCursorScale * 30 + cTouchCursorClickRadius,
                                           cTouchCursorScale * -59 + cTouchCursorClickRadius);
    cRunning = nullptr;
    cPassOn = nullptr;
}

}  // namespace neb
