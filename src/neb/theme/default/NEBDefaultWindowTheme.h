#pragma once

#include "neb/theme/NEBWindowTheme.h"

namespace neb {

// The framework's own window look; its drawing comes with the window views.
class NEBDefaultWindowTheme : public NEBWindowTheme {};

}  // namespace neb
