#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "neb/view/NEBViewVisibleTransition.h"

namespace aeris {
class BitmapFilter;
class BlurFilter;
}  // namespace aeris

namespace neb {

// Fades the trigger view between alpha 0 and 1 while blurring it (32 to 0 when showing,
// 0 to 32 when hiding). The view's own filters are put back after the end messages.
class NEBViewBlurTransition : public NEBViewVisibleTransition {
public:
    static constexpr double MAX_BLUR = 32;

    NEBViewBlurTransition();
    ~NEBViewBlurTransition() override;

    void startTransition(std::int32_t time) override;
    void nextTick(double progress) override;
    void stopTransition() override;

protected:
    void construct(const aeris::XML& xml) override;

    std::vector<std::shared_ptr<aeris::BitmapFilter>> iFilters;
    std::vector<std::shared_ptr<aeris::BitmapFilter>> iLastFilters;
    std::shared_ptr<aeris::BlurFilter> iBlurFilter;
};

}  // namespace neb
