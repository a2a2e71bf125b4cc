/*
 * Opens and closes the on-screen keyboard over the workspace. Setup runs the base module's setup,
 * fits the keyboard window between the dock margins, passes the text and password flag to the view
 * and hides the touch cursor; close shows that cursor again before the base module closes.
 */
#include "neb/composite2/NEBMobileKeyboard.h"

#include <cmath>

#include "aeris/core/Conversions.h"
#include "aeris/core/Utf16.h"
#include "aeris/core/XML.h"
#include "neb/application/NEBApplication.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/core/NEBMobileCursorInterface.h"
#include "neb/cursor/NEBMobileCursor.h"
#include "neb/view/NEBWindow.h"
#include "neb/view/NEBWorkspace.h"

namespace neb {

namespace {

// A NaN margin counts as 0, because it would otherwise turn the window's position and size into
// NaN.
double keyboardMargin(double margin) { return std::isnan(margin) ? 0 : margin; }

void showTouchCursorIfAny(bool show) {
    if (auto cursor = std::dynamic_pointer_cast<NEBMobileCursor>(NEBMobileCursorInterface::get_instance()))
        cursor->showTouchCursor(show);
}

}  // namespace

void NEBMobileKeyboardPanel::postCreate() {
    NEBMobileKeyboard::postCreate();
    // Held weakly, so setup has to lock it and skips the view when there is none.
    iView = std::dynamic_pointer_cast<NEBMobileKeyboardView>(NEBCoreUtils::getObjectForID(iXML.attribute("view")));
}

void NEBMobileKeyboardPanel::setup(const std::string& text, const NEBObjectPtr& target, bool password) {
    NEBMobileKeyboard::setup(text, target, password);
    auto view = iView.lock();
    auto window = getKeyboardWindow();
    auto application = NEBApplication::get_instance();
    auto workspace = application ? std::dynamic_pointer_cast<NEBWorkspace>(application->get_workspace()) : nullptr;
    if (window && workspace) {
        const double left = keyboardMargin(workspace->get_leftDockMargin());
        const double top = keyboardMargin(workspace->get_topDockMargin());
        window->moveTo(left, top);
        // A workspace 1000 wide with a left margin of 50 and a NaN right margin gives a width of
        // 950.
        window->sizeTo(workspace->get_width() - left - keyboardMargin(workspace->get_rightDockMargin()),
                       workspace->get_height() - top - keyboardMargin(workspace->get_bottomDockMargin()));
    }
    if (view) view->setup(text, password);
    showTouchCursorIfAny(false);
}

void NEBMobileKeyboardPanel::close() {
    showTouchCursorIfAny(true);
    NEBMobileKeyboard::close();
}

}  // namespace neb
