#pragma once

#include <cstdint>

#include "neb/view/NEBViewVisibleTransition.h"

namespace neb {

// Fades the trigger view in to its own alpha or out from it. While it runs the view is
// locked and its view container is composited as one layer (so overlapping subviews
// fade as a whole); both are restored after the end messages.
class NEBViewAlphaTransition : public NEBViewVisibleTransition {
public:
    NEBViewAlphaTransition();
    ~NEBViewAlphaTransition() override;

    void startTransition(std::int32_t time) override;
    void nextTick(double progress) override;
    void stopTransition() override;

protected:
    void construct(const aeris::XML& xml) override;

    double iViewAlpha = 1;
};

}  // namespace neb
