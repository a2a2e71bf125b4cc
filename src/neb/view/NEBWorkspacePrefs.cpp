// Window preferences: the layout of the tool windows (visibility, place, size, dock
// state and index) and the tabbed mode as one element, written for worksets and applied
// again.

#include <algorithm>
#include <cctype>
#include <cmath>

#include "aeris/core/Conversions.h"
#include "aeris/display/Stage.h"
#include "neb/application/NEBFramework.h"
#include "neb/core/NEBClass.h"
#include "neb/view/NEBWorkspace.h"

namespace neb {

namespace {

// Drag-palette containers keep their own record in the "containers" element.
bool isDragPaletteContainer(const NEBWindow& window) {
    const NEBClass* container = NEBClass::find("neb::NEBDragPaletteContainer");
    return container && NEBClass::of(window)->isSubclassOf(container);
}

}  // namespace

aeris::XML NEBWorkspace::writeWindowPrefXML() {
    aeris::XML prefs = aeris::XML::element("windowPrefs");
    prefs.setAttribute("windowsAsTabs", iTabbedWindows ? "true" : "false");
    aeris::XML windows = aeris::XML::element("windows");
    const ViewList subviews = iContentView ? iContentView->get_subviews() : ViewList();
    for (const auto& view : subviews) {
        auto window = std::dynamic_pointer_cast<NEBWindow>(view);
        if (!window || window->get_id().empty() || window->get_type() != TYPE_TOOL || isDragPaletteContainer(*window)) {
            continue;
        }
        aeris::XML entry = aeris::XML::element("window");
        entry.setAttribute("id", window->get_id());
        entry.setAttribute("visible", window->get_visible() ? "true" : "false");
        entry.setAttribute("x", aeris::numberToString(window->get_x()));
        entry.setAttribute("y", aeris::numberToString(window->get_y()));
        entry.setAttribute("width", aeris::numberToString(window->get_width()));
        entry.setAttribute("height", aeris::numberToString(window->get_height()));
        entry.setAttribute("dockState", window->get_dockState());
        entry.setAttribute("dockIdx", std::to_string(getWindowDockIdx(window)));
        windows.appendChild(entry);
    }
    prefs.appendChild(windows);
    prefs.appendChild(cPaletteLayoutWriter ? cPaletteLayoutWriter() : aeris::XML::element("containers"));
    return prefs;
}

// A stored place from a larger screen (or a damaged store) could put the title bar where
// nothing can reach it: the bar stays within the workspace's height and a grip of it
// within its width.
void NEBWorkspace::keepTitleBarOnScreen(const NEBWindowPtr& window) {
    constexpr double kGrip = 40;
    constexpr double kLeastBar = 16;
    // At start the places are read before the workspace takes the stage's size: the
    // stage, where there is one, tells the screen.
    double w = get_width();
    double h = get_height();
    if (auto stage = iDisplayObject ? iDisplayObject->stage() : nullptr) {
        const aeris::Point corner =
            iDisplayObject->globalToLocal(aeris::Point(stage->stageWidth(), stage->stageHeight()));
        w = corner.x;
        h = corner.y;
    }
    if (w <= 0 || h <= 0) return;
    const double bar = std::max(kLeastBar, window->getContentViewRect(true).y);
    const double grip = std::min(kGrip, window->get_width());
    const double x = std::clamp(window->get_x(), grip - window->get_width(), std::max(0.0, w - grip));
    const double y = std::clamp(window->get_y(), 0.0, std::max(0.0, h - bar));
    if (x != window->get_x() || y != window->get_y()) window->moveTo(x, y);
}

void NEBWorkspace::readWindowPrefXML(const aeris::XML& xml) {
    const auto elements = xml.elements();
    const aeris::XML windowList = elements.length() > 0 ? elements[0] : aeris::XML();
    WindowList matched;
    if (!windowList.isNull() && iContentView) {
        for (const aeris::XML& entry : windowList.elements()) {
            const std::string id = entry.attribute("id");
            const ViewList subviews = iContentView->get_subviews();
            for (const auto& view : subviews) {
                auto window = std::dynamic_pointer_cast<NEBWindow>(view);
                if (!window || window->get_id() != id) continue;
                matched.push_back(window);
                window->set_visible(entry.attribute("visible") == "true");
                Value data = window->get_data();
                for (const char* key : {"x", "y", "width", "height"}) {
                    std::string name = std::string("pref") + key;
                    name[4] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[4])));
                    data.set(name, aeris::toNumber(entry.attribute(key)));
                }
                data.set("prefDockState", entry.attribute("dockState"));
                data.set("prefDockIdx", entry.attribute("dockIdx"));
            }
        }
    }

    if (cPaletteLayoutReader) cPaletteLayoutReader(elements.length() > 1 ? elements[1] : aeris::XML(), matched);

    for (const auto& window : matched) {
        if (window->get_dockState() == DOCK_NONE) continue;
        undockWindow(window);
        window->removeFromSuperview();
        iContentView->addSubview(window);
    }

    // By index as a number: text order would put "10" before "2".
    const auto dockIndex = [](const NEBWindowPtr& window) {
        return aeris::toInt32(aeris::toNumber(window->get_data().get("prefDockIdx").asString()));
    };
    std::stable_sort(matched.begin(), matched.end(),
                     [&](const NEBWindowPtr& a, const NEBWindowPtr& b) { return dockIndex(a) < dockIndex(b); });

    for (const auto& window : matched) {
        const Value data = window->get_data();
        // A stored value that is no number (a damaged store) keeps what the window has.
        const auto stored = [&](const char* key, double current) {
            const double value = data.get(key).asNumber();
            return std::isfinite(value) ? value : current;
        };
        window->sizeTo(stored("prefWidth", window->get_width()), stored("prefHeight", window->get_height()));
        window->moveTo(stored("prefX", window->get_x()), stored("prefY", window->get_y()));
        keepTitleBarOnScreen(window);
        const std::string state = data.get("prefDockState").asString();
        // A state that names no edge (a damaged store) leaves the window floating.
        if (state != DOCK_NONE && getDockListForState(state)) {
            dockWindow(window, state, dockIndex(window));
            window->removeFromSuperview();
            iContentView->addSubview(window);
            window->refreshGraphics(REFRESH_ALL);
        }
    }
    calculateDocking();

    if (xml.hasAttribute("windowsAsTabs")) {
        if ((xml.attribute("windowsAsTabs") == "true") != iTabbedWindows) toggleTabWindows(false);
    } else if (auto framework = NEBFramework::get_instance();
               framework && framework->get_os() == NEBFramework::OS_WINDOWS) {
        toggleTabWindows(false);
    }
}

void NEBWorkspace::windowPrefsChange() { iWindowPrefsDirty = true; }

}  // namespace neb
