#pragma once

#include <cstdint>

#include "neb/view/NEBViewVisibleTransition.h"

namespace neb {

// Reveals or covers the trigger view from its top edge by changing its height; position
// and width stay. A hidden view gets its full height back.
class NEBViewWipeTransition : public NEBViewVisibleTransition {
public:
    NEBViewWipeTransition();
    ~NEBViewWipeTransition() override;

    void startTransition(std::int32_t time) override;
    void nextTick(double progress) override;
    void stopTransition() override;

protected:
    void construct(const aeris::XML& xml) override;

    double iViewWidth = 0;
    double iViewHeight = 0;
};

}  // namespace neb
