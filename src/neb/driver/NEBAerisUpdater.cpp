#include "neb/driver/NEBAerisUpdater.h"

namespace neb {

NEBAerisUpdater::NEBAerisUpdater() = default;

}  // namespace neb
