#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "neb/transition/NEBTransition.h"

namespace aeris {
class BitmapFilter;
class BlurFilter;
}  // namespace aeris

namespace neb {

// Moves, sizes and scales several views together, with a motion blur on those that
// move. The trigger's data holds "commands": one map per view with "view", "newX",
// "newY", "newWidth", "newHeight" and optionally "newScaleX"/"newScaleY"; the start
// fills in the start values. The trigger's data "target", when set, receives the end
// message instead of the trigger. The mode is not used.
//
// All commands share one blur filter whose values only ever go up during a run: once
// any view moved vertically, the views moving only horizontally get the vertical blur
// too.
class NEBViewMultiMoveTransition : public NEBTransition {
public:
    static constexpr double MOTION_BLUR = 20;

    NEBViewMultiMoveTransition();
    ~NEBViewMultiMoveTransition() override;

    NEBObjectPtr get_messageTarget() const override;

    void startTransition(std::int32_t time) override;
    void nextTick(double progress) override;
    void stopTransition() override;

protected:
    void construct(const aeris::XML& xml) override;
    Value commands() const;

    std::vector<std::shared_ptr<aeris::BitmapFilter>> iFilters;
    std::shared_ptr<aeris::BlurFilter> iBlurFilter;
};

}  // namespace neb
