// The workspace's tool tip. These are the simplest forms the rest of the workspace relies
// on: no tip is set up or shown.

#include "neb/view/NEBWorkspace.h"

namespace neb {

void NEBWorkspace::setupToolTip() {}

Value NEBWorkspace::findToolTipInfo() {
    return Value(nullptr);
}

void NEBWorkspace::resetToolTip() {}

bool NEBWorkspace::checkToolTip(const std::shared_ptr<NEBTimerMessage>&) {
    return false;
}

}  // namespace neb
