// Docking of tool and menu windows along the workspace's edges. These are the simplest
// forms the rest of the workspace relies on: the dock state is kept, the margins are 0,
// no band is laid out.

#include <algorithm>

#include "neb/application/NEBFramework.h"
#include "neb/view/NEBWorkspace.h"

namespace neb {

NEBWorkspace::WindowList* NEBWorkspace::getDockListForState(const std::string& state) {
    if (state == DOCK_TOP) return &iTopDock;
    if (state == DOCK_BOTTOM) return &iBottomDock;
    if (state == DOCK_LEFT) return &iLeftDock;
    if (state == DOCK_RIGHT) return &iRightDock;
    return nullptr;
}

std::int32_t NEBWorkspace::getWindowDockIdx(const NEBWindowPtr& window) {
    auto* list = window ? getDockListForState(window->get_dockState()) : nullptr;
    if (!list) return -1;
    auto it = std::find(list->begin(), list->end(), window);
    return it == list->end() ? -1 : static_cast<std::int32_t>(it - list->begin());
}

void NEBWorkspace::dockWindow(const NEBWindowPtr& window, const std::string& state, std::int32_t) {
    if (!window) return;
    const std::string type = window->get_type();
    if (type != TYPE_TOOL && type != TYPE_MENU) return;
    window->set_dockState(state);
}

void NEBWorkspace::undockWindow(const NEBWindowPtr& window) {
    if (window) window->set_dockState(DOCK_NONE);
}

void NEBWorkspace::updateDockBackground() {}

void NEBWorkspace::addDockLine(const std::string& type, std::int32_t idx, double x1, double y1, double x2,
                               double y2, bool canSize) {
    Value line = Value::map();
    line.set("type", type);
    line.set("idx", idx);
    line.set("x1", x1);
    line.set("y1", y1);
    line.set("x2", x2);
    line.set("y2", y2);
    line.set("canSize", canSize);
    iDockLines.push(line);
}

void NEBWorkspace::calculateDocking() {
    iTopDockMargin = iBottomDockMargin = iLeftDockMargin = iRightDockMargin = 0;
    iDockLines = Value::array();
    updateDockBackground();
    calculateTabs();
}

Value NEBWorkspace::getDockLine(const aeris::Point&, bool, bool) {
    return Value(nullptr);
}

void NEBWorkspace::sizeTo(double width, double height) {
    if (iContentView) iContentView->set_minSizeDirty(false);
    auto framework = NEBFramework::get_instance();
    const double zoom = framework ? framework->get_zoomFactor() : 1;
    NEBWindow::sizeTo(width / zoom, height / zoom);
    calculateDocking();
}

}  // namespace neb
