#include "neb/composite2/NEBMobileKeyboard.h"

#include <cmath>
#include <regex>

#include "aeris/core/ClassState.h"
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

void resetMobileKeyboardState() {
    if (NEBMobileKeyboard::get_active()) NEBMobileKeyboardInterface::set_instance(nullptr);
}
const aeris::ClassState::Entry kNEBMobileKeyboardState(&resetMobileKeyboardState);

double keyboardMargin(double margin) { return std::isnan(margin) ? 0 : margin; }

void showTouchCursorIfAny(bool show) {
    if (auto cursor = std::dynamic_pointer_cast<NEBMobileCursor>(NEBMobileCursorInterface::get_instance()))
        cursor->showTouchCursor(show);
}

}  // namespace

std::shared_ptr<NEBMobileKeyboard> NEBMobileKeyboard::editText(const std::string& text, const NEBObjectPtr& target,
                                                               bool password) {
    auto keyboard = std::dynamic_pointer_cast<NEBMobileKeyboard>(NEBModule::createFromResource(MODULE_RESOURCE));
    if (!keyboard) return nullptr;
    keyboard->setup(text, target, password);
    return keyboard;
}

void NEBMobileKeyboard::postCreate() {
    NEBModule::postCreate();
    iView = std::dynamic_pointer_cast<NEBMobileKeyboardView>(NEBCoreUtils::getObjectForID(iXML.attribute("view")));
}

std::shared_ptr<NEBWindow> NEBMobileKeyboard::getKeyboardWindow() {
    auto view = iView.lock();
    return view ? view->getWindow() : nullptr;
}

void NEBMobileKeyboard::setup(const std::string& text, const NEBObjectPtr& target, bool password) {
    auto view = iView.lock();
    auto window = view ? view->getWindow() : nullptr;
    auto application = NEBApplication::get_instance();
    auto workspace = application ? std::dynamic_pointer_cast<NEBWorkspace>(application->get_workspace()) : nullptr;
    cInstance = sharedAs<NEBMobileKeyboard>();
    NEBMobileKeyboardInterface::set_instance(sharedAs<NEBMobileKeyboard>());
    iTarget = target;
    if (window && workspace) {
        const double left = keyboardMargin(workspace->get_leftDockMargin());
        const double top = keyboardMargin(workspace->get_topDockMargin());
        window->moveTo(left, top);
        window->sizeTo(workspace->get_width() - left - keyboardMargin(workspace->get_rightDockMargin()),
                       workspace->get_height() - top - keyboardMargin(workspace->get_bottomDockMargin()));
    }
    if (view) view->setup(text, password);
    if (window) window->showWindow(true);
    showTouchCursorIfAny(false);
}

void NEBMobileKeyboard::submitText(const std::string& text) {
    iText = text;
    if (auto target = iTarget.lock()) NEBControlMessage::send(target, SELECTOR_TEXT_CHANGED, sharedAs<NEBObject>());
    close();
}

void NEBMobileKeyboard::close() {
    showTouchCursorIfAny(true);
    if (auto window = getKeyboardWindow()) window->showWindow(false);
    if (cInstance.lock().get() == this) {
        cInstance.reset();
        NEBMobileKeyboardInterface::set_instance(nullptr);
    }
    deleteModule();
}

}  // namespace neb
