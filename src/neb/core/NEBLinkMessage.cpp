/*
 * Runs the linking gesture in three steps: start records the start point and shows the arrow, each
 * move probes for a target and redraws, and the end removes the arrow and reports whether a target
 * was found. The same message object is offered to the candidates on every move, so its target and
 * stop flag are cleared before each probe. Drawing reads the target and its rectangle from the
 * message, and therefore has to follow the probe.
 */
#include "neb/core/NEBLinkMessage.h"

#include <cmath>
#include <numbers>

#include "aeris/artwork/ArtworkUses.h"
#include "aeris/core/ClassState.h"
#include "aeris/display/DisplayObjectContainer.h"
#include "aeris/display/Sprite.h"
#include "aeris/window/Mouse.h"
#include "neb/core/NEBApplicationInterface.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/core/NEBWorkspaceInterface.h"
#include "neb/core/NullReference.h"

namespace neb {

// Names the clip, the parts drawLinkTargetLine looks up and their containers; a renamed part has
// to change in both places.
AERIS_ARTWORK_USES("linkMessageArrow", "cursor", "core", "core.start", "core.end", "core.lineAll", "core.lineAll.line",
                   "core.lineAll.erase", "core.rect");

namespace {

const aeris::ClassState::Entry kNEBLinkMessageState(&NEBLinkMessage::resetForTesting);

// The named child at a dotted path of the arrow clip.
std::shared_ptr<aeris::DisplayObject> arrowPart(const std::shared_ptr<aeris::DisplayObjectContainer>& arrow,
                                                const std::string& path) {
    // Walks one name per pass. For "core.lineAll.line" the dots are at 4 and 12, so the names
    // start at 0, 5 and 13. After the last dot, find returns npos and substr takes the rest of the
    // path. A missing child or a part that is no container leaves null, which raises the error
    // with the full path.
    std::shared_ptr<aeris::DisplayObject> part = arrow;
    std::size_t from = 0;
    while (part && from <= path.size()) {
        auto dot = path.find('.', from);
        auto container = std::dynamic_pointer_cast<aeris::DisplayObjectContainer>(part);
        part = container ? container->getChildByName(path.substr(from, dot - from)) : nullptr;
        if (dot == std::string::npos) break;
        from = dot + 1;
    }
    if (!part) throwNullReference("linkMessageArrow." + path);
    return part;
}

}  // namespace

NEBLinkMessage::NEBLinkMessage(const std::string& selector, const NEBObjectPtr& sender) : NEBMessage(selector, sender) {
    iType = TYPE_LINK;
}

void NEBLinkMessage::resetForTesting() {
    cStartPoint.reset();
    cLinkArrow.reset();
}

void NEBLinkMessage::findLinkTargetForPoint(const aeris::Point& point) {
    auto candidates = NEBApplicationInterface::requireWorkspace()->probeTargetsForPoint(point);
    // A stop set during the previous move would otherwise end this probe before its first
    // candidate.
    iStopPropagate = false;
    // The message must already be owned by a shared_ptr here, since candidates receive a shared
    // reference to it.
    auto self = sharedAs<NEBLinkMessage>();
    for (const auto& candidate : candidates) {
        if (iStopPropagate) break;
        if (candidate->takeMessage(self)) break;
    }
}

void NEBLinkMessage::drawLinkTargetLine(bool show, const aeris::Point& start, const aeris::Point& end) {
    auto workspace = NEBApplicationInterface::requireWorkspace();
    auto topLayer = workspace->get_topLayer();
    if (!topLayer) throwNullReference("NEBWorkspace.topLayer");
    if (!show) {
        if (cLinkArrow) {
            topLayer->removeChild(cLinkArrow);
            // With the pointer cleared, the next call with show set loads a new clip and adds it
            // again.
            cLinkArrow = nullptr;
        }
        return;
    }
    if (!cLinkArrow) {
        cLinkArrow = workspace->loadImageClip(ARROW_RESOURCE);
        if (!cLinkArrow) throwNullReference(ARROW_RESOURCE);
        topLayer->addChild(cLinkArrow);
    }
    // The points arrive in global coordinates, while the clip's parts are placed in those of the
    // top layer.
    const aeris::Point s = topLayer->globalToLocal(start);
    const aeris::Point e = topLayer->globalToLocal(end);
    const double dx = e.x - s.x, dy = e.y - s.y;
    const double length = std::hypot(dx, dy);
    // Start and end coincide on the first draw, where there is no direction; the angle is then 0
    // and the rotation 180.
    const double angle = length == 0 ? 0 : NEBCoreUtils::angleFromPoint(dx, dy);
    const double rotation = angle / std::numbers::pi * 180 + 180;
    // The target is held weakly, so one that has been destroyed since the probe counts as no
    // target.
    const bool hasTarget = get_linkTarget() != nullptr;

    auto cursor = arrowPart(cLinkArrow, "cursor");
    cursor->setVisible(hasTarget);
    cursor->setX(std::floor(e.x));
    cursor->setY(std::floor(e.y));
    auto tail = arrowPart(cLinkArrow, "core.start");
    tail->setX(s.x);
    tail->setY(s.y);
    tail->setRotation(rotation);
    auto head = arrowPart(cLinkArrow, "core.end");
    // The head gives way to the cursor marker once there is a target; the shaft below depends on
    // the length alone.
    head->setVisible(!hasTarget && length > 10);
    head->setX(e.x);
    head->setY(e.y);
    head->setRotation(rotation);
    // The shaft runs from 8 units short of the head back to the tail.
    auto line = arrowPart(cLinkArrow, "core.lineAll.line");
    line->setVisible(length > 10);
    // The clip is reused between moves, so the rotation left by the previous draw is cleared
    // before the width is set, and the new one is applied last. With angle 0, length 100 and the
    // head at x = 100, the shaft is placed at x = 92 with width 91.
    line->setRotation(0);
    line->setX(e.x + std::cos(angle + std::numbers::pi) * 8);
    line->setY(e.y + std::sin(angle + std::numbers::pi) * 8);
    line->setWidth(length - 9);
    line->setRotation(rotation);

    // Both corners are converted, so the size b - a is in the layer's units even if the layer is
    // scaled.
    const aeris::Point a = topLayer->globalToLocal(aeris::Point(iGlobalTargetRect.x, iGlobalTargetRect.y));
    const aeris::Point b = topLayer->globalToLocal(
        aeris::Point(iGlobalTargetRect.x + iGlobalTargetRect.width, iGlobalTargetRect.y + iGlobalTargetRect.height));
    auto erase = arrowPart(cLinkArrow, "core.lineAll.erase");
    erase->setVisible(hasTarget);
    auto frame = arrowPart(cLinkArrow, "core.rect");
    frame->setVisible(hasTarget);
    if (!hasTarget) return;
    // The margin is added on both sides: a target from x = 10 to 50 with margin 8 gives x = 2 and
    // width 56.
    auto place = [&](const std::shared_ptr<aeris::DisplayObject>& part, double margin) {
        part->setX(std::floor(a.x - margin));
        part->setY(std::floor(a.y - margin));
        part->setWidth(std::floor(b.x - a.x + 2 * margin));
        part->setHeight(std::floor(b.y - a.y + 2 * margin));
    };
    place(erase, 7);
    place(frame, 8);
}

void NEBLinkMessage::startLinkFetching(const aeris::Point& point) {
    cStartPoint = point;
    iGlobalMousePoint = point;
    iLinkTarget.reset();
    // The target is cleared first, so this zero-length draw hides the marker, head, shaft and
    // frame.
    drawLinkTargetLine(true, *cStartPoint, *cStartPoint);
    aeris::Mouse::hide();
}

void NEBLinkMessage::currentLinkFetching(const aeris::Point& point) {
    iGlobalMousePoint = point;
    // Without this, a move onto empty space would keep the target of the previous move.
    iLinkTarget.reset();
    findLinkTargetForPoint(point);
    drawLinkTargetLine(true, cStartPoint.value_or(point), point);
}

bool NEBLinkMessage::endLinkFetching(const aeris::Point& point) {
    iGlobalMousePoint = point;
    drawLinkTargetLine(false, cStartPoint.value_or(point), point);
    aeris::Mouse::show();
    // Answers false as well when the target found by the last move no longer exists.
    return get_linkTarget() != nullptr;
}

}  // namespace neb
