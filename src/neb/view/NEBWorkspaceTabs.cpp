// Tabbed document windows. These are the simplest forms the rest of the workspace relies
// on: no window gets a tab and the tabbed mode is never switched on.

#include <algorithm>

#include "neb/view/NEBWorkspace.h"

namespace neb {

void NEBWorkspace::createWindowTabInfo(const NEBWindowPtr&) {}

void NEBWorkspace::deleteWindowTabInfo(const NEBWindowPtr&) {}

std::int32_t NEBWorkspace::getTabIdxForPoint(const aeris::Point&) {
    return -1;
}

std::int32_t NEBWorkspace::getTabIdxForWindow(const NEBWindowPtr& window) {
    auto it = std::find(iTabWindowList.begin(), iTabWindowList.end(), window);
    return it == iTabWindowList.end() ? -1 : static_cast<std::int32_t>(it - iTabWindowList.begin());
}

void NEBWorkspace::calculateTabs() {}

void NEBWorkspace::toggleTabWindows(bool) {}

}  // namespace neb
