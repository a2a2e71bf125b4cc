#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "aeris/display/Point.h"
#include "neb/core/NEBDragMessage.h"

namespace aeris {
class BitmapData;
class DisplayObject;
class DisplayObjectContainer;
class Sprite;
class Timer;
}  // namespace aeris

namespace utils {

// The application's drag message: the dragged thing shows as a screen-resolution
// snapshot centred under the finger, at opacity DRAG_ALPHA away from a drop target and
// opaque over one, and (wantsScale) grows to DRAG_SCALING times its size over
// SCALING_DURATION ms as the drag begins. No drag cursor is shown.
//
// The kernel's drag transaction (start, continue, end, drop targets) is not built yet:
// until it is, its caller drives the image steps below directly and tells the message
// its drop target; the start point, the last finger point and the target are kept here.
// Images are placed on the top layer (QKRuntime::topLayer) and snapshotted relative to
// the workspace's sprite (QKRuntime::workspaceSprite). Main thread only.
class QKDragMessage : public neb::NEBDragMessage {
public:
    static constexpr double DRAG_SCALING = 1.7;
    static constexpr double SCALING_DURATION = 50;
    static constexpr double DRAG_ALPHA = 0.6;
    static constexpr double TIMER_INTERVAL = 10;

    explicit QKDragMessage(const neb::NEBObjectPtr& sender);
    ~QKDragMessage() override;

    // Snapshots `clip` (width x height in its own space) and adds it as a drag image,
    // centred on `position` (global; the clip's origin when none). The window theme's
    // frame (withFrame) comes with the theme.
    void addDragImage(const std::shared_ptr<aeris::DisplayObject>& clip, double width, double height,
                      bool withFrame = false, const std::optional<aeris::Point>& position = std::nullopt) override;
    void startDragImages(const aeris::Point& globalPoint) override;
    void updateDragImages(const aeris::Point& globalPoint) override;
    // Stops the growth and takes the images away.
    void endDragImages(const aeris::Point& globalPoint) override;
    void updateDragCursor() override {}
    bool wantsScale() const { return iWantsScale; }
    void set_wantsScale(bool wants) { iWantsScale = wants; }
    void set_dragTarget(const neb::NEBObjectPtr& target) { iDragTarget = target; }
    bool isGrowing() const;

    struct DragImage {
        aeris::Point pos;
        std::shared_ptr<aeris::Sprite> clip;
    };
    const std::vector<DragImage>& dragImages() const { return iDragImages; }
    const std::shared_ptr<aeris::BitmapData>& bitmapData() const { return iBitmapData; }

    std::string className() const override { return "QKDragMessage"; }

private:
    struct Growth {
        double startTime, endTime;
        aeris::Point oldSize, newSize;
        std::size_t imageIndex;
    };

    void handleTimer();
    aeris::Point placedCorner(const DragImage& image, const aeris::Point& finger, double w, double h) const;

    std::shared_ptr<aeris::Timer> iTimer;
    std::optional<Growth> iDragInfo;
    bool iWantsScale = true;
    std::shared_ptr<aeris::BitmapData> iBitmapData;
    // Kept here until the kernel's transaction holds them.
    std::vector<DragImage> iDragImages;
    aeris::Point iStartPoint;
    aeris::Point iGlobalMousePoint;
    std::weak_ptr<neb::NEBObject> iDragTarget;
};

}  // namespace utils
