/*
 * Turns the stage to a named orientation, or to whichever one gives a wanted shape. setAspectRatio
 * only picks the orientation and leaves the turn to setOrientation, which swaps the size before
 * sending its event, so ORIENTATION_CHANGE listeners already see the new width and height.
 */
#include "aeris/core/Errors.h"
#include "aeris/display/Stage.h"
#include "aeris/display/StageOrientationEvent.h"

namespace aeris {

namespace {

bool sideways(const std::string& orientation) {
    return orientation == StageOrientation::ROTATED_LEFT || orientation == StageOrientation::ROTATED_RIGHT;
}

}  // namespace

std::string Stage::deviceOrientation() const { return StageOrientation::UNKNOWN; }

void Stage::setOrientation(const std::string& newOrientation) {
    if (newOrientation != StageOrientation::DEFAULT && newOrientation != StageOrientation::UPSIDE_DOWN &&
        !sideways(newOrientation))
        throw ArgumentError("\"" + newOrientation + "\" is not an orientation the stage can take.", 2008);
    if (newOrientation == orientation_) return;
    const std::string before = orientation_;
    orientation_ = newOrientation;
    // Only a step between upright and sideways swaps the sides: default to rotatedRight makes
    // 800x600 into 600x800, while rotatedLeft to rotatedRight keeps the size.
    if (sideways(before) != sideways(newOrientation)) setSize(stageHeight(), stageWidth());
    dispatchEvent(std::make_shared<StageOrientationEvent>(StageOrientationEvent::ORIENTATION_CHANGE, false, false,
                                                          before, newOrientation));
}

void Stage::setAspectRatio(const std::string& aspectRatio) {
    const bool portrait = aspectRatio == StageAspectRatio::PORTRAIT;
    if (!portrait && aspectRatio != StageAspectRatio::LANDSCAPE) {
        if (aspectRatio == StageAspectRatio::ANY) return;
        throw ArgumentError("\"" + aspectRatio + "\" is not an aspect ratio.", 2008);
    }
    const bool isPortrait = stageHeight() > stageWidth();
    // A square counts as not portrait above, so without the second test asking for portrait would
    // turn it and gain nothing.
    if (portrait == isPortrait || stageHeight() == stageWidth()) return;
    setOrientation(sideways(orientation_) ? StageOrientation::DEFAULT : StageOrientation::ROTATED_RIGHT);
}

}  // namespace aeris
