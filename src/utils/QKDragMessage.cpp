/*
 * Turns a display object into a bitmap snapshot, carries it under the finger on the top layer and
 * enlarges it briefly as the drag begins. addDragImage builds the sprite and may start the timer;
 * startDragImages fixes the point from which later finger moves are measured. From then on finger
 * moves and timer ticks place the image independently, both through placedCorner, with handleTimer
 * using the last finger point stored by the other two. endDragImages comes last, since it detaches
 * the sprites and disposes the bitmap they draw from.
 */
#include "utils/QKDragMessage.h"

#include "neb/theme/NEBWindowTheme.h"

#include <cmath>

#include "aeris/core/TimeFunctions.h"
#include "aeris/core/Timer.h"
#include "aeris/core/TimerEvent.h"
#include "aeris/display/Bitmap.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/DisplayObjectContainer.h"
#include "aeris/display/Matrix.h"
#include "aeris/display/PixelSnapping.h"
#include "aeris/display/Sprite.h"
#include "utils/QKRuntime.h"

namespace utils {

namespace {

// Keeps scale and rotation but drops the position. A clip lying at (300, 200) would otherwise be
// drawn that far from the origin of a bitmap only as big as the clip.
aeris::Matrix withoutTranslation(aeris::Matrix m) {
    m.tx = 0;
    m.ty = 0;
    return m;
}

// The length of the transformed unit vector, so rotation does not spoil it: a quarter turn at
// scale 2 has a = 0 and b = 2, and still gives 2.
double horizontalScale(const aeris::Matrix& m) { return std::hypot(m.a, m.b); }
double verticalScale(const aeris::Matrix& m) { return std::hypot(m.c, m.d); }

// Without a top layer the global point is used unchanged.
aeris::Point toTopLayer(const aeris::Point& global) {
    const auto layer = QKRuntime::topLayer();
    return layer ? layer->globalToLocal(global) : global;
}

}  // namespace

QKDragMessage::QKDragMessage(const neb::NEBObjectPtr& sender)
    : neb::NEBDragMessage(sender), iTimer(std::make_shared<aeris::Timer>(TIMER_INTERVAL)) {}

QKDragMessage::~QKDragMessage() { iTimer->stop(); }

bool QKDragMessage::isGrowing() const { return iTimer->running(); }

void QKDragMessage::addDragImage(const std::shared_ptr<aeris::DisplayObject>& clip, double width, double height,
                                 bool withFrame, const std::optional<aeris::Point>& position) {
    const auto reference = QKRuntime::workspaceSprite();
    const aeris::Matrix referenceMatrix = reference ? reference->concatenatedMatrix() : aeris::Matrix();
    // A clip with no parent has no place on screen to measure, so it is captured at the
    // workspace's scale.
    aeris::Matrix capture = clip->parent() ? clip->concatenatedMatrix() : referenceMatrix;
    aeris::Matrix toReference = referenceMatrix;
    toReference.invert();
    capture = withoutTranslation(capture);

    // Rotation or mirroring can make either extent negative, hence the absolute values; the
    // minimum of 1 keeps a tiny or empty clip from asking for a bitmap without pixels.
    const aeris::Point bitmapSize = capture.deltaTransformPoint({width, height});
    iBitmapData = std::make_shared<aeris::BitmapData>(std::max(1, static_cast<int>(std::abs(bitmapSize.x))),
                                                      std::max(1, static_cast<int>(std::abs(bitmapSize.y))), true, 0);
    iBitmapData->draw(clip, capture, std::nullopt, "", std::nullopt, true);
    auto view = std::make_shared<aeris::Bitmap>(iBitmapData, aeris::PixelSnapping::AUTO, true);
    // Undoes the workspace's scale, as the bitmap holds screen pixels: at scale 2 a clip 100 wide
    // is captured 200 wide and shown at 0.5, which is 100 again.
    view->setScaleX(horizontalScale(toReference));
    view->setScaleY(verticalScale(toReference));
    auto sprite = std::make_shared<aeris::Sprite>();
    sprite->addChild(view);
    if (withFrame) {
        if (auto theme = neb::NEBWindowTheme::get_instance()) {
            aeris::Matrix viewMatrix = capture;
            viewMatrix.concat(toReference);
            const aeris::Point frameSize = withoutTranslation(viewMatrix).deltaTransformPoint({width, height});
            theme->drawDragFrame(sprite, aeris::Rectangle(0, 0, frameSize.x, frameSize.y));
        }
    }

    // The position stays global here; it is converted to the top layer's space at each placement.
    DragImage image{position ? *position : clip->localToGlobal({0, 0}), sprite};
    if (iWantsScale) {
        const double now = aeris::getTimer();
        const aeris::Point oldSize{sprite->width(), sprite->height()};
        // The image is appended only at the end of this method, so the present list size is the
        // index it will get. A sprite 100 wide is set to grow to 170.
        iDragInfo = Growth{now, now + SCALING_DURATION, oldSize,
                           aeris::Point(oldSize.x * DRAG_SCALING, oldSize.y * DRAG_SCALING), iDragImages.size()};
        // Listening needs the message held by its owner, so not from the constructor.
        iTimer->addEventListener(aeris::TimerEvent::TIMER, this, &QKDragMessage::handleTimer);
        iTimer->start();
    }
    iDragImages.push_back(std::move(image));
}

// Shifts the image by the finger's travel since the start, then steps back half its size to centre
// it. With pos.x 300, a finger gone from 50 to 80 and a width of 40, x is 300 + 80 - 50 - 20 =
// 310.
aeris::Point QKDragMessage::placedCorner(const DragImage& image, const aeris::Point& finger, double w, double h) const {
    return {image.pos.x + finger.x - iStartPoint.x - w / 2, image.pos.y + finger.y - iStartPoint.y - h / 2};
}

void QKDragMessage::startDragImages(const aeris::Point& globalPoint) {
    iStartPoint = globalPoint;
    iGlobalMousePoint = globalPoint;
    const auto layer = QKRuntime::topLayer();
    for (const auto& image : iDragImages) {
        image.clip->setAlpha(DRAG_ALPHA);
        if (layer) layer->addChild(image.clip);
        const aeris::Point corner =
            toTopLayer(placedCorner(image, globalPoint, image.clip->width(), image.clip->height()));
        image.clip->setX(std::floor(corner.x));
        image.clip->setY(std::floor(corner.y));
    }
}

void QKDragMessage::updateDragImages(const aeris::Point& globalPoint) {
    iGlobalMousePoint = globalPoint;
    // The target is held weakly, so one destroyed during the drag counts as no target and the
    // image turns translucent again.
    const bool overTarget = !iDragTarget.expired();
    for (const auto& image : iDragImages) {
        const aeris::Point corner =
            toTopLayer(placedCorner(image, globalPoint, image.clip->width(), image.clip->height()));
        image.clip->setAlpha(overTarget ? 1.0 : DRAG_ALPHA);
        image.clip->setX(std::floor(corner.x));
        image.clip->setY(std::floor(corner.y));
    }
}

void QKDragMessage::handleTimer() {
    if (!iDragInfo || iDragInfo->imageIndex >= iDragImages.size()) {
        iTimer->stop();
        return;
    }
    const Growth& g = *iDragInfo;
    // f may pass 1 while t is capped, so a late tick still ends exactly on newSize. For a width of
    // 100, 25 ms into the 50 gives t = 0.5 and 170 * 0.5 + 100 * 0.5 = 135.
    const double f = (aeris::getTimer() - g.startTime) / (g.endTime - g.startTime);
    const double t = std::min(1.0, f);
    const aeris::Point size{std::floor(g.newSize.x * t + g.oldSize.x * (1 - t)),
                            std::floor(g.newSize.y * t + g.oldSize.y * (1 - t))};
    const DragImage& image = iDragImages[g.imageIndex];
    const aeris::Point corner = toTopLayer(placedCorner(image, iGlobalMousePoint, size.x, size.y));
    // The scale is taken from oldSize and replaces the whole matrix, so steps do not compound: a
    // width of 135 from 100 sets 1.35, whatever the previous tick set.
    image.clip->setMatrix(aeris::Matrix(size.x / g.oldSize.x, 0, 0, size.y / g.oldSize.y, corner.x, corner.y));
    // Tested after the matrix is set, so the timer stops only once the full size has been applied.
    if (f > 1) iTimer->stop();
}

void QKDragMessage::endDragImages(const aeris::Point& globalPoint) {
    (void)globalPoint;
    iTimer->stop();
    iTimer->removeEventListener(aeris::TimerEvent::TIMER, this, &QKDragMessage::handleTimer);
    // A sprite has no parent if it was never put on a layer, and then there is nothing to detach.
    for (const auto& image : iDragImages)
        if (auto parent = image.clip->parent()) parent->removeChild(image.clip);
    iDragInfo.reset();
    if (iBitmapData) iBitmapData->dispose();
    iBitmapData.reset();
}

}  // namespace utils
