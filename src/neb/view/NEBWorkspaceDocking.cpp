// Docking of tool and menu windows along the workspace's four edges: the dock lists,
// the layout of the bands with their margins and dock lines, and the dock background.

#include <algorithm>
#include <cmath>

#include "aeris/display/Graphics.h"
#include "aeris/display/Rectangle.h"
#include "aeris/display/Sprite.h"
#include "neb/application/NEBFramework.h"
#include "neb/theme/NEBWindowTheme.h"
#include "neb/view/NEBDialog.h"
#include "neb/view/NEBWorkspace.h"

namespace neb {

namespace {

// These keys live in the window's own data: dockWindow writes them and undockWindow reads them
// back, so both must keep to the same names.
constexpr const char* UNDOCKED_SIZE_BEHAVE_X = "undockedSizeBehaveX";
constexpr const char* UNDOCKED_SIZE_BEHAVE_Y = "undockedSizeBehaveY";
constexpr const char* UNDOCKED_LAYER = "undockedLayer";
constexpr const char* UNDOCKED_WIDTH = "undockedWidth";
constexpr const char* UNDOCKED_HEIGHT = "undockedHeight";
// Distance by which getDockLine widens a line on every side. A line from x 0 to 1000 at y 58 has
// no height of its own, yet catches points with x from -5 to below 1005 and y from 53 to below 63.
constexpr double kDockLineReach = 5;

}  // namespace

// Hands out the member list itself, so callers insert and erase in place. DOCK_NONE and any
// unknown string give null, which callers treat as not docked.
NEBWorkspace::WindowList* NEBWorkspace::getDockListForState(const std::string& state) {
    if (state == DOCK_TOP) return &iTopDock;
    if (state == DOCK_BOTTOM) return &iBottomDock;
    if (state == DOCK_LEFT) return &iLeftDock;
    if (state == DOCK_RIGHT) return &iRightDock;
    return nullptr;
}

// The index counts hidden windows too, as calculateDocking does for its lines. A null window, a
// floating one and one missing from the list of its own state all give -1.
std::int32_t NEBWorkspace::getWindowDockIdx(const NEBWindowPtr& window) {
    auto* list = window ? getDockListForState(window->get_dockState()) : nullptr;
    if (!list) return -1;
    auto it = std::find(list->begin(), list->end(), window);
    return it == list->end() ? -1 : static_cast<std::int32_t>(it - list->begin());
}

// Puts the window into the list of one edge but lays nothing out; calculateDocking must follow. A
// window that is already docked has to go through undockWindow first, because nothing here takes
// it out of its former list and it would be laid out twice.
void NEBWorkspace::dockWindow(const NEBWindowPtr& window, const std::string& state, std::int32_t idx) {
    if (!window) return;
    const std::string type = window->get_type();
    if (type != TYPE_TOOL && type != TYPE_MENU) return;
    window->set_dockState(state);
    // The floating size and size behaviour must be saved now, since the next calculateDocking
    // overwrites them with the docked ones.
    if (state != DOCK_NONE) {
        Value data = window->get_data();
        data.set(UNDOCKED_SIZE_BEHAVE_X, window->get_sizeBehaveX());
        data.set(UNDOCKED_SIZE_BEHAVE_Y, window->get_sizeBehaveY());
        data.set(UNDOCKED_LAYER, window->get_layer());
        data.set(UNDOCKED_WIDTH, window->get_width());
        data.set(UNDOCKED_HEIGHT, window->get_height());
        // Menu windows stay on the layer they have; the other docked windows share the docked tool
        // layer.
        if (type != TYPE_MENU) window->set_layer(LAYER_TOOLDOCKED);
    }
    WindowList* list = getDockListForState(window->get_dockState());
    if (!list) return;
    // An index that is negative or not below the list size appends. With three windows docked, 1
    // inserts before the second, while 3 and -1 both append.
    if (idx < 0 || static_cast<std::size_t>(idx) >= list->size()) {
        list->push_back(window);
    } else {
        list->insert(list->begin() + idx, window);
    }
}

// Takes the window out of its list and gives back what dockWindow saved. The position is left
// alone and the remaining windows close the gap only when calculateDocking runs again.
void NEBWorkspace::undockWindow(const NEBWindowPtr& window) {
    if (!window) return;
    const std::string state = window->get_dockState();
    if (WindowList* list = getDockListForState(state)) {
        auto it = std::find(list->begin(), list->end(), window);
        if (it != list->end()) list->erase(it);
    }
    // Saved values that were never written keep the window as it is: a size of no number
    // or a workspace layer would break it.
    const Value data = window->get_data();
    // Docking at the top or bottom stretches the width and docking at a side the height, so just
    // that dimension is restored. A 200 by 150 window stretched to 1000 by 150 at the top returns
    // to width 200 and keeps whatever height it has now.
    if (window->get_canSize()) {
        if (state == DOCK_TOP || state == DOCK_BOTTOM) {
            if (data.get(UNDOCKED_WIDTH).isNumber()) {
                window->sizeTo(data.get(UNDOCKED_WIDTH).asNumber(), window->get_height());
            }
        } else if (data.get(UNDOCKED_HEIGHT).isNumber()) {
            window->sizeTo(window->get_width(), data.get(UNDOCKED_HEIGHT).asNumber());
        }
    }
    if (data.get(UNDOCKED_SIZE_BEHAVE_X).isString())
        window->set_sizeBehaveX(data.get(UNDOCKED_SIZE_BEHAVE_X).asString());
    if (data.get(UNDOCKED_SIZE_BEHAVE_Y).isString())
        window->set_sizeBehaveY(data.get(UNDOCKED_SIZE_BEHAVE_Y).asString());
    if (data.get(UNDOCKED_LAYER).isNumber()) window->set_layer(data.get(UNDOCKED_LAYER).asInt());
    window->set_dockState(DOCK_NONE);
}

// Redraws from nothing on each call, so an inactive workspace ends up with an empty background.
void NEBWorkspace::updateDockBackground() {
    if (!iDockBackground) return;
    aeris::Graphics& graphics = iDockBackground->get_displayObject()->graphics();
    graphics.clear();
    if (!iIsActive) return;
    const double W = iWidth;
    const double H = iHeight;
    // A margin that is not a number counts as 0 here; otherwise it would spread through the
    // subtractions below and spoil the side bands' height as well.
    const double top = std::isnan(iTopDockMargin) ? 0 : iTopDockMargin;
    const double bottom = std::isnan(iBottomDockMargin) ? 0 : iBottomDockMargin;
    const double left = std::isnan(iLeftDockMargin) ? 0 : iLeftDockMargin;
    const double right = std::isnan(iRightDockMargin) ? 0 : iRightDockMargin;
    graphics.lineStyle();
    graphics.beginFill(0x000000, 0.3);
    if (top > 0) graphics.drawRect(0, 0, W, top);
    if (bottom > 0) graphics.drawRect(0, H - bottom, W, bottom);
    // The side bands fill just the space between top and bottom, so the translucent fills do not
    // overlap and darken the corners. With H 800, top 50, bottom 30 and left 200, the left band is
    // 200 wide and 720 high, starting at y 50.
    if (left > 0) graphics.drawRect(0, top, left, H - top - bottom);
    if (right > 0) graphics.drawRect(W - right, top, right, H - top - bottom);
    graphics.endFill();
}

// The index has the meaning dockWindow gives it: j stands for the place before window j, and the
// list size for the place after the last window.
void NEBWorkspace::addDockLine(const std::string& type, std::int32_t idx, double x1, double y1, double x2, double y2,
                               bool canSize) {
    iDockLines.push(Value::map(
        {{"type", type}, {"idx", idx}, {"x1", x1}, {"y1", y1}, {"x2", x2}, {"y2", y2}, {"canSize", canSize}}));
}

// Each margin serves as a running offset while its band is stacked inward from the edge, and ends
// as the band's full depth. Top and bottom must come first because the side bands take their
// vertical extent from them. Background, dialogs and tabs follow once all four margins are final.
void NEBWorkspace::calculateDocking() {
    auto theme = NEBWindowTheme::get_instance();
    const double vertFinal = theme ? theme->getDockVertFinalMargin() : 0;
    const double horizFinal = theme ? theme->getDockHorizFinalMargin() : 0;
    auto horizMargin = [&](const NEBWindowPtr& w) { return theme ? theme->getDockHorizMargin(w) : 0.0; };
    auto vertMargin = [&](const NEBWindowPtr& w) { return theme ? theme->getDockVertMargin(w) : 0.0; };
    // Starting from 0 makes a repeated call give the same layout instead of stacking onto the
    // previous depths.
    iTopDockMargin = iBottomDockMargin = iLeftDockMargin = iRightDockMargin = 0;
    iDockLines = Value::array();
    const double W = iWidth;
    const double H = iHeight;
    const auto size = [](const WindowList& list) { return static_cast<std::int32_t>(list.size()); };

    // Each line carries the canSize of the last visible window before it; hidden windows
    // keep their index.
    bool canSize = false;
    for (std::int32_t j = 0; j < size(iTopDock); ++j) {
        const NEBWindowPtr window = iTopDock[static_cast<std::size_t>(j)];
        if (!window->get_visible()) continue;
        // The line is recorded before the window's own margin is added, so it lies against the
        // window before it. With a vertical margin of 2, a final margin of 4 and heights 30 and
        // 20, the lines fall at 0, 32 and 58 and the windows at y 2 and 34.
        addDockLine(DOCK_TOP, j, 0, iTopDockMargin, W, iTopDockMargin, canSize);
        const double hm = horizMargin(window);
        iTopDockMargin += vertMargin(window);
        window->moveTo(hm, iTopDockMargin);
        window->set_sizeBehaveY(SIZE_BEHAVIOUR_TOP);
        // A menu fills the width at the top even when it can't be sized by the user; the bottom
        // band makes no such exception.
        if (window->get_canSize() || window->get_type() == TYPE_MENU) {
            window->set_sizeBehaveX(SIZE_BEHAVIOUR_SCALE);
            window->sizeTo(W - 2 * hm, window->get_height());
        }
        iTopDockMargin += window->get_height();
        canSize = window->get_canSize();
    }
    // A band without visible windows stays at exactly 0, which leaves no gap and is what sideY and
    // sideHeight test for.
    if (iTopDockMargin > 0) iTopDockMargin += horizFinal;
    addDockLine(DOCK_TOP, size(iTopDock), 0, iTopDockMargin, W, iTopDockMargin, canSize);

    canSize = false;
    for (std::int32_t j = 0; j < size(iBottomDock); ++j) {
        const NEBWindowPtr window = iBottomDock[static_cast<std::size_t>(j)];
        if (!window->get_visible()) continue;
        addDockLine(DOCK_BOTTOM, j, 0, H - iBottomDockMargin, W, H - iBottomDockMargin, canSize);
        const double hm = horizMargin(window);
        iBottomDockMargin += vertMargin(window);
        // The bottom band grows upward, so index 0 lies lowest. With H 800, a margin of 2 and a
        // height of 30, the first window sits at y 768.
        window->moveTo(hm, H - iBottomDockMargin - window->get_height());
        window->set_sizeBehaveY(SIZE_BEHAVIOUR_BOTTOM);
        if (window->get_canSize()) {
            window->set_sizeBehaveX(SIZE_BEHAVIOUR_SCALE);
            window->sizeTo(W - 2 * hm, window->get_height());
        }
        iBottomDockMargin += window->get_height();
        canSize = window->get_canSize();
    }
    if (iBottomDockMargin > 0) iBottomDockMargin += horizFinal;
    addDockLine(DOCK_BOTTOM, size(iBottomDock), 0, H - iBottomDockMargin, W, H - iBottomDockMargin, canSize);

    // The side bands lie between the top and bottom bands.
    auto sideY = [&](double vm) { return iTopDockMargin == 0 ? vm : iTopDockMargin; };
    // Next to an empty band a side window keeps its own theme margin from the workspace edge; next
    // to a filled one the band's depth already includes the final gap. With H 800, y 58, no bottom
    // band and a margin of 2, the height is 740 and the window ends at 798.
    auto sideHeight = [&](double y, double vm) { return H - y - (iBottomDockMargin == 0 ? vm : iBottomDockMargin); };

    canSize = false;
    for (std::int32_t j = 0; j < size(iLeftDock); ++j) {
        const NEBWindowPtr window = iLeftDock[static_cast<std::size_t>(j)];
        if (!window->get_visible()) continue;
        addDockLine(DOCK_LEFT, j, iLeftDockMargin, iTopDockMargin, iLeftDockMargin, H - iBottomDockMargin, canSize);
        const double vm = vertMargin(window);
        iLeftDockMargin += horizMargin(window);
        const double y = sideY(vm);
        window->moveTo(iLeftDockMargin, y);
        window->set_sizeBehaveX(SIZE_BEHAVIOUR_LEFT);
        if (window->get_canSize()) {
            window->set_sizeBehaveY(SIZE_BEHAVIOUR_SCALE);
            window->sizeTo(window->get_width(), sideHeight(y, vm));
        }
        iLeftDockMargin += window->get_width();
        canSize = window->get_canSize();
    }
    if (iLeftDockMargin > 0) iLeftDockMargin += vertFinal;
    addDockLine(DOCK_LEFT, size(iLeftDock), iLeftDockMargin, iTopDockMargin, iLeftDockMargin, H - iBottomDockMargin,
                canSize);

    canSize = false;
    for (std::int32_t j = 0; j < size(iRightDock); ++j) {
        const NEBWindowPtr window = iRightDock[static_cast<std::size_t>(j)];
        if (!window->get_visible()) continue;
        addDockLine(DOCK_RIGHT, j, W - iRightDockMargin, iTopDockMargin, W - iRightDockMargin, H - iBottomDockMargin,
                    canSize);
        const double vm = vertMargin(window);
        iRightDockMargin += horizMargin(window);
        const double y = sideY(vm);
        // The right band grows leftward, so index 0 is outermost and the window's own width has to
        // be taken off to get its left edge.
        window->moveTo(W - iRightDockMargin - window->get_width(), y);
        window->set_sizeBehaveX(SIZE_BEHAVIOUR_RIGHT);
        if (window->get_canSize()) {
            window->set_sizeBehaveY(SIZE_BEHAVIOUR_SCALE);
            window->sizeTo(window->get_width(), sideHeight(y, vm));
        }
        iRightDockMargin += window->get_width();
        canSize = window->get_canSize();
    }
    if (iRightDockMargin > 0) iRightDockMargin += vertFinal;
    addDockLine(DOCK_RIGHT, size(iRightDock), W - iRightDockMargin, iTopDockMargin, W - iRightDockMargin,
                H - iBottomDockMargin, canSize);

    updateDockBackground();

    if (iActiveDialogWindow) {
        // Looping over a copy keeps the iteration valid even if the stack changes while dialogs
        // are placed.
        const DialogList dialogs = iDialogStack;
        for (const auto& dialog : dialogs) placeDialog(dialog);
    }
    calculateTabs();
}

// Returns the first line in reach, or a null value. The flags speak of the line's direction:
// horizontal admits top and bottom, vertical admits left and right. Lines are stored top, bottom,
// left, right, so near a corner with both flags set a top line wins over a side line.
Value NEBWorkspace::getDockLine(const aeris::Point& point, bool vertical, bool horizontal) {
    for (const Value& line : iDockLines.items()) {
        const std::string type = line.get("type").asString();
        const bool isHorizontal = type == DOCK_TOP || type == DOCK_BOTTOM;
        if (isHorizontal ? !horizontal : !vertical) continue;
        const double x1 = line.get("x1").asNumber();
        const double y1 = line.get("y1").asNumber();
        const aeris::Rectangle reach(x1 - kDockLineReach, y1 - kDockLineReach,
                                     line.get("x2").asNumber() - x1 + 2 * kDockLineReach,
                                     line.get("y2").asNumber() - y1 + 2 * kDockLineReach);
        if (point.x >= reach.x && point.x < reach.x + reach.width && point.y >= reach.y &&
            point.y < reach.y + reach.height) {
            return line;
        }
    }
    return Value(nullptr);
}

// The given size is divided by the zoom factor, so 1200 at zoom 1.5 becomes 800 in workspace
// units. Docking is calculated afterwards because it works from the new size.
void NEBWorkspace::sizeTo(double width, double height) {
    if (iContentView) iContentView->set_minSizeDirty(false);
    auto framework = NEBFramework::get_instance();
    const double zoom = framework ? framework->get_zoomFactor() : 1;
    NEBWindow::sizeTo(width / zoom, height / zoom);
    calculateDocking();
}

}  // namespace neb
