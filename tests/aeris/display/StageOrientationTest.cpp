/*
 * Drives one 400x300 stage through orientation and aspect ratio requests and checks exactly which
 * events follow. Two listeners write to one shared log, so the order between resize and
 * orientation events is checked as well as their content. The second half starts from the upside
 * down state the first half leaves, so the steps can't be reordered freely.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "aeris/core/Errors.h"
#include "aeris/display/Stage.h"
#include "aeris/display/StageOrientationEvent.h"

namespace aeris {
namespace {

TEST(StageOrientationTest, TurningSwapsTheSidesAndSaysSo) {
    auto stage = Stage::create(400, 300);
    EXPECT_EQ(stage->orientation(), "default");
    EXPECT_EQ(stage->deviceOrientation(), "unknown");
    auto log = std::make_shared<std::vector<std::string>>();
    // The stage is captured as a raw pointer because a shared_ptr held by its own listener would
    // keep it alive. The size is read during the event, so the log shows that the sides were
    // swapped before it was sent.
    stage->addEventListener(Event::RESIZE, [log, s = stage.get()](const std::shared_ptr<Event>&) {
        log->push_back("resize " + std::to_string(s->stageWidth()) + "x" + std::to_string(s->stageHeight()));
    });
    stage->addEventListener(StageOrientationEvent::ORIENTATION_CHANGE, [log](const std::shared_ptr<Event>& e) {
        auto& o = static_cast<StageOrientationEvent&>(*e);
        log->push_back("change " + o.beforeOrientation + ">" + o.afterOrientation);
    });
    stage->setOrientation(StageOrientation::ROTATED_LEFT);
    stage->setOrientation(StageOrientation::ROTATED_RIGHT);  // still sideways: no resize
    stage->setOrientation(StageOrientation::ROTATED_RIGHT);  // the same: nothing
    stage->setOrientation(StageOrientation::UPSIDE_DOWN);
    // When the sides swap, the resize comes before the orientation change.
    EXPECT_EQ(*log, (std::vector<std::string>{"resize 300x400", "change default>rotatedLeft",
                                              "change rotatedLeft>rotatedRight", "resize 400x300",
                                              "change rotatedRight>upsideDown"}));
    EXPECT_THROW(stage->setOrientation("unknown"), ArgumentError);
    EXPECT_THROW(stage->setOrientation("sideways"), ArgumentError);

    log->clear();
    stage->setAspectRatio(StageAspectRatio::LANDSCAPE);  // already landscape
    stage->setAspectRatio(StageAspectRatio::ANY);
    EXPECT_TRUE(log->empty());
    // From upside down, portrait settles on rotatedRight, and the old width of 400 becomes the
    // height.
    stage->setAspectRatio(StageAspectRatio::PORTRAIT);
    EXPECT_EQ(stage->stageHeight(), 400);
    EXPECT_EQ(stage->orientation(), "rotatedRight");
    EXPECT_THROW(stage->setAspectRatio("square"), ArgumentError);
}

}  // namespace
}  // namespace aeris
