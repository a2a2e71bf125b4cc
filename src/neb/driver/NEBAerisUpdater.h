#pragma once

#include "neb/application/NEBUpdater.h"

namespace neb {

// The runtime's updater. Without an update description configured every check returns
// at once (the base's rule); fetching and installing builds is not part of this runtime.
class NEBAerisUpdater : public NEBUpdater {
public:
    NEBAerisUpdater();
};

}  // namespace neb
