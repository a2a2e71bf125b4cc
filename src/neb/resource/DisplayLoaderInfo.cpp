/*
 * Reads the main loop's rate on each call, storing none itself.
 */
#include "neb/resource/DisplayLoaderInfo.h"

#include "aeris/core/MainLoop.h"

namespace neb {

double DisplayLoaderInfo::frameRate() const { return aeris::MainLoop::instance()->frameRate(); }

}  // namespace neb
