/*
 * Adapts the framework's window theme: it decides which windows get a drawing, which transition
 * shows them and how tabs and tool tips are made. Workspaces not in the simple style get no
 * drawing from here, and initGraphics and deleteGraphics must agree on that test. Most drawing
 * work is handed to the base class, in several places through inFamily with a family name.
 */
#include "ui/theme/QKWindowTheme.h"

#include "aeris/display/Sprite.h"
#include "neb/core/NEBApplicationInterface.h"
#include "neb/core/NEBClass.h"
#include "neb/core/NEBClasses.h"
#include "neb/core/NullReference.h"
#include "neb/view/NEBViewVisibleTransition.h"
#include "neb/view/NEBWindow.h"
#include "neb/view/NEBWorkspace.h"
#include "ui/theme/QKFamilyFailure.h"

namespace ui {

using neb::NEBWindow;

namespace {

constexpr const char* kWindowFamily = "QKWindowTheme";

// The workspace draws nothing of its own; only a "simple" one has the plain clip.
bool isBareWorkspace(const NEBWindow& window) {
    return window.get_type() == NEBWindow::TYPE_WORKSPACE && window.get_style() != NEBWindow::STYLE_SIMPLE;
}

}  // namespace

void QKWindowTheme::defineClass() {
    neb::NEBClasses::registerClass(
        "qkwindowtheme", neb::NEBClass::define<QKWindowTheme, neb::NEBDefaultWindowTheme>("ui::QKWindowTheme"));
}

bool QKWindowTheme::pointInCloseRegion(const WindowPtr& window, const aeris::Point& point) {
    // The flag comes first, so a window that cannot close has no close region, wherever the point
    // lies.
    return window->get_canClose() && NEBDefaultWindowTheme::pointInCloseRegion(window, point);
}

bool QKWindowTheme::pointInSizeRegion(const WindowPtr& window, const aeris::Point& point) {
    return window->get_canSize() && NEBDefaultWindowTheme::pointInSizeRegion(window, point);
}

void QKWindowTheme::initGraphics(const WindowPtr& window) {
    if (isBareWorkspace(*window)) {
        // Hiding the container is the whole set-up for such a workspace; no clip or theme data is
        // made.
        window->get_drawContainer()->setVisible(false);
        return;
    }
    inFamily(kWindowFamily, [&] { NEBDefaultWindowTheme::initGraphics(window); });
}

void QKWindowTheme::deleteGraphics(const WindowPtr& window) {
    // The bare workspace's themeData holds only the tab pane, which tabbed mode owns.
    if (!isBareWorkspace(*window)) NEBDefaultWindowTheme::deleteGraphics(window);
}

void QKWindowTheme::refreshGraphics(const WindowPtr& window, const std::string& kind) {
    NEBDefaultWindowTheme::refreshGraphics(window, kind);
    const neb::Value data = window->get_data();
    // The hiding follows the base refresh so that it has the last word. The flag is read from the
    // window's own data, not its theme data, and a window without a data map is left alone.
    if (data.isMap() && data.get(GROUND_HIDDEN).asBool()) window->get_drawContainer()->setVisible(false);
}

void QKWindowTheme::showWindow(const WindowPtr& window, bool show) {
    const std::string type = window->get_type();
    // Tool and menu windows share one transition and dialogs have their own; other types pass a
    // null name.
    const char* name = type == NEBWindow::TYPE_TOOL || type == NEBWindow::TYPE_MENU ? "toolwindowtransition"
                       : type == NEBWindow::TYPE_DIALOG                             ? "dialogtransition"
                                                                                    : nullptr;
    // When no transition takes the window on, its visibility is set directly, so the request still
    // takes effect.
    if (!neb::NEBViewVisibleTransition::showWindow(window, show, name)) window->set_visible(show);
}

void QKWindowTheme::endWindowDrag(const WindowPtr& window) {
    NEBDefaultWindowTheme::endWindowDrag(window);
    // This empties the whole filter list of the window, whatever put the filters there, once the
    // base class has ended the drag.
    window->get_displayObject()->setFilters({});
}

// A document draws its own frame only outside tabbed mode.
bool QKWindowTheme::showsDocumentFrame(const NEBWindow&, bool tabbed) const { return !tabbed; }

void QKWindowTheme::createWindowTab(const neb::Value& tab) {
    // A tab that is no map or holds no window still goes to the base class; the family text then
    // shows an empty id.
    auto window = tab.isMap() ? tab.get("window").asObject<NEBWindow>() : nullptr;
    const std::string family =
        std::string(kWindowFamily) + ", tab of window \"" + (window ? window->get_id() : "") + "\"";
    // The text is kept in a local string because the pointer from c_str must stay valid throughout
    // the call.
    inFamily(family.c_str(), [&] { NEBDefaultWindowTheme::createWindowTab(tab); });
}

void QKWindowTheme::initWindowTabBackground() {
    auto workspace = std::dynamic_pointer_cast<neb::NEBWorkspace>(neb::NEBApplicationInterface::requireWorkspace());
    if (!workspace) neb::throwNullReference("NEBApplication.workspace");
    // Tabbed mode on a workspace of any style: its themeData is made here when the frame
    // made none, and dropped again when the pane cannot be made.
    const bool made = !workspace->get_themeData().isMap();
    // An existing map is kept and only a missing one is made, so the drawing of a simple workspace
    // is not lost.
    if (made) workspace->set_themeData(neb::Value::map());
    try {
        inFamily(kWindowFamily, [&] { NEBDefaultWindowTheme::initWindowTabBackground(); });
    } catch (...) {
        // Only a map made by this call is dropped. Clearing one that was there before would cut
        // the workspace off from its own clip.
        if (made) workspace->set_themeData(neb::Value(nullptr));
        // The error is passed on unchanged after the clean-up, so the caller still learns that the
        // pane was not made.
        throw;
    }
}

void QKWindowTheme::initToolTip(const neb::Value& tip) {
    inFamily(kWindowFamily, [&] { NEBDefaultWindowTheme::initToolTip(tip); });
}

}  // namespace ui
