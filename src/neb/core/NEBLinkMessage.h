#pragma once

#include <memory>
#include <optional>
#include <string>

#include "aeris/display/Point.h"
#include "aeris/display/Rectangle.h"
#include "neb/core/NEBMessage.h"

namespace aeris {
class DisplayObjectContainer;
}

namespace neb {

// The linking gesture: from a start point a rubber-band arrow (the artwork clip of the
// image resource "linkMessageArrow") follows the pointer on the workspace's top layer
// while the system pointer is hidden; the views under the pointer are offered the
// message (deepest first, up to the window and its document) with its own selector.
// A candidate that accepts stores itself in linkTarget and its global area in
// globalRectangle and answers true; the arrow then shows a marker at the pointer and a
// frame 8 units around that area. The code that started the gesture reads linkTarget
// after endLinkFetching and makes the connection.
//
// The start point and the arrow are class-wide: one gesture at a time. Without an
// application workspace the steps raise the null-reference error.
class NEBLinkMessage : public NEBMessage {
public:
    static constexpr const char* TYPE_LINK = "NEBLinkMessage";
    static constexpr const char* ARROW_RESOURCE = "linkMessageArrow";

    NEBLinkMessage(const std::string& selector, const NEBObjectPtr& sender);

    virtual aeris::Point get_globalMousePoint() const { return iGlobalMousePoint; }
    virtual void set_globalMousePoint(const aeris::Point& point) { iGlobalMousePoint = point; }
    virtual NEBObjectPtr get_linkTarget() const { return iLinkTarget.lock(); }
    virtual void set_linkTarget(const NEBObjectPtr& target) { iLinkTarget = target; }
    virtual aeris::Rectangle get_globalRectangle() const { return iGlobalTargetRect; }
    virtual void set_globalRectangle(const aeris::Rectangle& rect) { iGlobalTargetRect = rect; }

    // Offers the message along the probe order until a candidate answers true or sets
    // stopPropagate.
    virtual void findLinkTargetForPoint(const aeris::Point& point);
    // Shows (loading it on first use) and places the arrow from start to end, or
    // removes it.
    virtual void drawLinkTargetLine(bool show, const aeris::Point& start, const aeris::Point& end);
    virtual void startLinkFetching(const aeris::Point& point);
    virtual void currentLinkFetching(const aeris::Point& point);
    // True when the last move found a link target. No probe runs at the release.
    virtual bool endLinkFetching(const aeris::Point& point);

    // The arrow while it is shown.
    static std::shared_ptr<aeris::DisplayObjectContainer> get_linkArrow() { return cLinkArrow; }
    // Forgets the start point and the arrow (tests).
    static void resetForTesting();

    std::string className() const override { return "NEBLinkMessage"; }

protected:
    aeris::Point iGlobalMousePoint;
    std::weak_ptr<NEBObject> iLinkTarget;
    aeris::Rectangle iGlobalTargetRect;

    static inline std::optional<aeris::Point> cStartPoint;
    static inline std::shared_ptr<aeris::DisplayObjectContainer> cLinkArrow;
};

}  // namespace neb
