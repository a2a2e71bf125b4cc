// Tabbed document windows: one tab per visible document window in a row along the top
// of the central area, all tabbed windows sharing the area below it, only the active
// one showing its content.

#include <algorithm>

#include "aeris/display/Rectangle.h"
#include "aeris/display/Sprite.h"
#include "neb/theme/NEBWindowTheme.h"
#include "neb/transition/NEBAnimationManager.h"
#include "neb/view/NEBViewRectTransition.h"
#include "neb/view/NEBWorkspace.h"

namespace neb {

namespace {

// Holds the window's floating rectangle while it is tabbed; toggleTabWindows reads it to put the
// window back.
constexpr const char* OLD_TAB_RECT = "oldTabRect";
constexpr const char* VIEW_AS_TAB_TRANSITION = "viewastabtransition";

Value rectValue(double x, double y, double width, double height) {
    return Value::map({{"x", x}, {"y", y}, {"width", width}, {"height", height}});
}

Value windowRect(const NEBWindowPtr& window) {
    return rectValue(window->get_x(), window->get_y(), window->get_width(), window->get_height());
}

aeris::Rectangle toRectangle(const Value& rect) {
    return aeris::Rectangle(rect.get("x").asNumber(), rect.get("y").asNumber(), rect.get("width").asNumber(),
                            rect.get("height").asNumber());
}

// The registered tab transition as a fresh copy, when it is a rectangle transition.
std::shared_ptr<NEBViewRectTransition> viewAsTabTransition() {
    // Each run sets its own trigger and rectangles, which must not end up in the registered
    // transition.
    auto registered = NEBAnimationManager::get_instance()->getTransitionObject(VIEW_AS_TAB_TRANSITION);
    if (!registered) return nullptr;
    return std::dynamic_pointer_cast<NEBViewRectTransition>(registered->copyTransition());
}

}  // namespace

// The tab's rectangle stays empty until calculateTabs measures it. The window's present rectangle
// is saved as well, so a document created during tabbed mode also has a place to return to.
void NEBWorkspace::createWindowTabInfo(const NEBWindowPtr& window) {
    if (!window || window->get_type() != TYPE_DOCUMENT) return;
    Value tab = Value::map({{"window", Value(window)},
                            {"tabRect", rectValue(0, 0, 0, 0)},
                            {"themeData", Value(nullptr)},
                            {"closeHilited", false},
                            {"closeSelected", false},
                            {"visible", true}});
    if (auto theme = NEBWindowTheme::get_instance()) theme->createWindowTab(tab);
    window->set_tabInfo(tab);
    window->get_data().set(OLD_TAB_RECT, windowRect(window));
}

void NEBWorkspace::deleteWindowTabInfo(const NEBWindowPtr& window) {
    if (!window || window->get_type() != TYPE_DOCUMENT) return;
    // The theme needs the record to release its part of the tab, so this comes before the record
    // is dropped.
    if (auto theme = NEBWindowTheme::get_instance()) theme->deleteWindowTab(window->get_tabInfo());
    // The record names its window: dropping it ends that cycle.
    window->set_tabInfo(Value(nullptr));
}

// The result is an index into iTabWindowList. Tabs that did not fit are passed over but keep their
// index, and the right and bottom edges are exclusive, so a point on the border of two touching
// tabs hits just one.
std::int32_t NEBWorkspace::getTabIdxForPoint(const aeris::Point& point) {
    for (std::size_t i = 0; i < iTabWindowList.size(); ++i) {
        const Value tab = iTabWindowList[i]->get_tabInfo();
        if (!tab.get("visible").asBool()) continue;
        const aeris::Rectangle rect = toRectangle(tab.get("tabRect"));
        if (point.x >= rect.x && point.x < rect.x + rect.width && point.y >= rect.y && point.y < rect.y + rect.height) {
            return static_cast<std::int32_t>(i);
        }
    }
    return -1;
}

std::int32_t NEBWorkspace::getTabIdxForWindow(const NEBWindowPtr& window) {
    auto it = std::find(iTabWindowList.begin(), iTabWindowList.end(), window);
    return it == iTabWindowList.end() ? -1 : static_cast<std::int32_t>(it - iTabWindowList.begin());
}

// Works in two passes: the first measures the tabs and decides which fit, the second gives them
// their x and places the windows. It relies on the dock margins, so calculateDocking has to have
// run before.
void NEBWorkspace::calculateTabs() {
    if (!iTabbedWindows) return;
    auto theme = NEBWindowTheme::get_instance();
    const double W = iWidth;
    const double H = iHeight;
    const double L = iLeftDockMargin;
    const double R = iRightDockMargin;
    const double T = iTopDockMargin;
    const double B = iBottomDockMargin;
    const double h = theme ? theme->getTabHeight() : 0;
    const double t = theme ? theme->getTabTopOffset() : 0;
    const double g = theme ? theme->getTabHorizOffset() : 0;
    const double c = theme ? theme->getTabContentVertOffset() : 0;
    const double l = theme ? theme->getTabLeftOffset() : 0;
    const double r = theme ? theme->getTabRightOffset() : 0;
    const double available = W - L - R - r - l;

    const WindowList windows = iTabWindowList;
    double sum = 0;
    for (const auto& window : windows) {
        Value tab = window->get_tabInfo();
        if (!tab.isMap()) continue;
        const double width = theme ? theme->getTabWidth(tab) : 0;
        tab.set("tabRect", rectValue(0, T + t, width, h));
        sum += width + g;
        // The gap after a tab counts towards the room it needs. With 300 available, widths of 100
        // and a gap of 10, the sums are 110, 220 and 330: two tabs show, the third is hidden and
        // the window menu is enabled.
        tab.set("visible", available >= sum);
    }
    iTabWindowMenuEnabled = sum > available;

    double x = L + l;
    for (const auto& window : windows) {
        Value tab = window->get_tabInfo();
        if (tab.isMap()) {
            Value rect = tab.get("tabRect");
            rect.set("x", x);
            // Hidden tabs advance x too, so their places continue the row past the visible ones.
            x += rect.get("width").asNumber() + g;
            if (theme) theme->refreshWindowTab(tab);
        }
        // All tabbed windows get the same rectangle below, so showing the content of inactive ones
        // would let them cover each other.
        if (auto content = window->get_contentView()) content->set_visible(window->get_active());
        window->moveTo(L, T + t + h + c);
        // The height is what remains under the tab row. With H 800, T 58, B 0, t 4, h 24 and c 2,
        // the window starts at y 88 and is 712 high, ending at 800.
        window->sizeTo(W - L - R, H - T - B - h - t - c);
    }
    if (theme) theme->refreshWindowTabBackground(L, T, W - L - R, H - T - B, iTabWindowMenuEnabled);
}

// Switches to whichever mode is not current. Entering saves each document's rectangle before the
// tab layout replaces it; leaving brings the documents back to those rectangles.
void NEBWorkspace::toggleTabWindows(bool animate) {
    auto theme = NEBWindowTheme::get_instance();
    WindowList documents;
    const NEBView::ViewList subviews = iContentView ? iContentView->get_subviews() : NEBView::ViewList();
    if (!iTabbedWindows) {
        NEBWindowPtr animated;
        // Walking from the last subview to the first gives the last one the first tab.
        for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) {
            auto window = std::dynamic_pointer_cast<NEBWindow>(*it);
            if (!window || window->get_type() != TYPE_DOCUMENT) continue;
            // A hidden document gets no tab, but its rectangle is still saved and its size
            // behaviour still changed with the others.
            if (window->get_visible()) iTabWindowList.push_back(window);
            documents.push_back(window);
            window->get_data().set(OLD_TAB_RECT, windowRect(window));
            window->refreshGraphics(REFRESH_ALL);
            if (window == iActiveDocWindow) animated = window;
        }
        // Must be set before calculateTabs below, which returns at once while the flag is false.
        iTabbedWindows = true;
        if (theme) theme->initWindowTabBackground();
        for (const auto& window : documents) {
            window->set_sizeBehaveX(SIZE_BEHAVIOUR_SCALE);
            window->set_sizeBehaveY(SIZE_BEHAVIOUR_SCALE);
            window->refreshGraphics(REFRESH_ALL);
            window->updateContentRect();
            if (theme) theme->refreshWindowTab(window->get_tabInfo());
        }
        calculateTabs();
        if (iTabLayer) iTabLayer->setVisible(true);
        // The layout is already done, so the trigger's present rectangle is the tabbed one and
        // serves as the end; the start is the saved floating one. Just the active document is
        // animated.
        if (animate && animated) {
            if (auto transition = viewAsTabTransition()) {
                transition->set_mode(NEBTransition::MODE_FADEIN);
                transition->set_group(animated->get_id());
                transition->set_trigger(animated);
                transition->set_startRectangle(toRectangle(animated->get_data().get(OLD_TAB_RECT)));
                transition->setEndFromTrigger();
                NEBAnimationManager::get_instance()->addTransition(transition);
            }
        }
        return;
    }

    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) {
        auto window = std::dynamic_pointer_cast<NEBWindow>(*it);
        if (!window || window->get_type() != TYPE_DOCUMENT) continue;
        window->refreshGraphics(REFRESH_ALL);
        documents.push_back(window);
    }
    iTabbedWindows = false;
    for (const auto& window : documents) {
        window->set_sizeBehaveX(SIZE_BEHAVIOUR_LEFT);
        window->set_sizeBehaveY(SIZE_BEHAVIOUR_TOP);
        window->updateContentRect();
        const aeris::Rectangle old = toRectangle(window->get_data().get(OLD_TAB_RECT));
        std::shared_ptr<NEBViewRectTransition> transition;
        // Inactive windows, and the active one when no rectangle transition is registered, go
        // straight to their old rectangle. With a transition, that rectangle is its end and the
        // present one its start.
        if (animate && window->get_active()) transition = viewAsTabTransition();
        if (transition) {
            transition->set_mode(NEBTransition::MODE_FADEIN);
            transition->set_group(NEBTransition::GROUP_ALL);
            transition->set_trigger(window);
            transition->setStartFromTrigger();
            transition->set_endRectangle(old);
            NEBAnimationManager::get_instance()->addTransition(transition);
        } else {
            window->moveTo(old.x, old.y);
            window->sizeTo(old.width, old.height);
        }
        if (theme) theme->refreshWindowTab(window->get_tabInfo());
        window->refreshGraphics(REFRESH_ALL);
    }
    // calculateTabs hid the content of the inactive windows. It has to be shown again while the
    // list still names them.
    for (const auto& window : iTabWindowList) {
        if (auto content = window->get_contentView()) content->set_visible(true);
    }
    if (theme) theme->deleteWindowTabBackground();
    // Entering tabbed mode appends to this list, so leftovers would give a window two tabs.
    iTabWindowList = WindowList();
    if (iTabLayer) iTabLayer->setVisible(false);
}

}  // namespace neb
