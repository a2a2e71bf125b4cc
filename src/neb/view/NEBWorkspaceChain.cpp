// Dialogs, the responder chain, key and text dispatch and the keyboard tab order.

#include <algorithm>
#include <cmath>

#include "aeris/display/KeyboardEvent.h"
#include "aeris/display/MouseEvent.h"
#include "aeris/display/Sprite.h"
#include "neb/core/NEBApplicationInterface.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/core/NEBEventMessage.h"
#include "neb/core/NEBFrameworkInterface.h"
#include "neb/core/NullReference.h"
#include "neb/view/NEBDialog.h"
#include "neb/view/NEBWorkspace.h"

namespace neb {

namespace {

// Keeps the stack of open dialogs and routes key and text messages along the responder chain.
// Opening and closing a dialog move iActiveDialogWindow, and that pointer decides whether
// dispatchChainMessage stays inside the dialog or walks tool window, document window, document,
// workspace and application. Key and text events enter that walk under one shared flag,
// iKeyDispatching, and refresh the cursor afterwards. The tab order falls back on the same active
// windows, the dialog first.
constexpr std::uint32_t kKeyCommand = 15;
constexpr std::uint32_t kKeyShift = 16;
constexpr std::uint32_t kKeyControl = 17;
constexpr std::uint32_t kKeyAlt = 18;

// Clears a flag when the dispatch ends, also by an error.
class FlagGuard {
public:
    // Clearing sets the flag to false rather than restoring an earlier value, so callers test the
    // flag before they create a guard.
    explicit FlagGuard(bool& flag) : flag_(flag) { flag_ = true; }
    ~FlagGuard() { flag_ = false; }
    // A copy would clear the flag at its own end, while the dispatch is still running.
    FlagGuard(const FlagGuard&) = delete;
    FlagGuard& operator=(const FlagGuard&) = delete;

private:
    bool& flag_;
};

}  // namespace

// ---- dialogs ----

void NEBWorkspace::placeDialog(const std::shared_ptr<NEBDialog>& dialog) {
    // A dialog larger than the workspace (a wide one in a portrait window) is made to fit,
    // a margin to each side: its controls follow by their size behaviour.
    constexpr double kMargin = 10;
    // With a workspace of 320 by 480, a dialog of 400 by 200 becomes 300 by 200 and, if centred,
    // lands at x 10, y 93. A workspace of 20 or less in either direction skips the step, as the
    // target size would not be positive.
    if (iWidth > 2 * kMargin && iHeight > 2 * kMargin &&
        (dialog->get_width() > iWidth - 2 * kMargin || dialog->get_height() > iHeight - 2 * kMargin))
        dialog->sizeTo(std::min(dialog->get_width(), iWidth - 2 * kMargin),
                       std::min(dialog->get_height(), iHeight - 2 * kMargin));
    const double w = dialog->get_width();
    const double h = dialog->get_height();
    // Centred dialogs sit above the middle, with a third of the free height over them. The size
    // behaviour below centres each axis separately and uses half.
    if (dialog->get_centerPosition()) {
        dialog->moveTo(std::floor((iWidth - w) / 2), std::floor((iHeight - h) / 3));
        return;
    }
    double x = dialog->get_x();
    double y = dialog->get_y();
    if (dialog->get_sizeBehaveX() == SIZE_BEHAVIOUR_CENTER) x = std::floor((iWidth - w) / 2);
    if (dialog->get_sizeBehaveY() == SIZE_BEHAVIOUR_CENTER) y = std::floor((iHeight - h) / 2);
    if (x != dialog->get_x() || y != dialog->get_y()) dialog->moveTo(x, y);
}

void NEBWorkspace::refreshDocumentWindows() {
    if (!iContentView) return;
    // The loop runs over a copy of the list, so a refresh that changes the subviews cannot
    // invalidate it.
    const auto windows = iContentView->get_subviews();
    for (const auto& view : windows) {
        auto window = std::dynamic_pointer_cast<NEBWindow>(view);
        if (window && window->get_type() == TYPE_DOCUMENT) window->refreshGraphics(REFRESH_ALL);
    }
}

void NEBWorkspace::openDialog(const std::shared_ptr<NEBDialog>& dialog) {
    if (!dialog) throwNullReference("dialog of NEBWorkspace.openDialog");
    iDialogStack.push_back(dialog);
    placeDialog(dialog);
    dialog->showWindow(true);
    dialog->bringToFront();
    // A click-modal dialog leaves the activation of the windows beneath untouched, and closeDialog
    // skips the matching reactivation.
    if (!dialog->get_clickModal()) {
        if (iActiveDialogWindow) {
            iActiveDialogWindow->activate(false);
        } else {
            if (iActiveToolWindow) iActiveToolWindow->activate(false);
            if (iActiveDocWindow) {
                iActiveDocWindow->activate(false);
                refreshDocumentWindows();
            }
        }
    }
    // Set before activate, so a message dispatched during activation already goes to the new
    // dialog.
    iActiveDialogWindow = dialog;
    dialog->activate(true);
}

void NEBWorkspace::closeDialog(const std::shared_ptr<NEBDialog>& dialog) {
    if (!dialog) throwNullReference("dialog of NEBWorkspace.closeDialog");
    if (dialog == iLastCloseWindow) iLastCloseWindow = nullptr;
    dialog->activate(false);
    dialog->showWindow(false);
    // The dialog given leaves the stack wherever it stands; only closing the top one
    // changes which window is active.
    const bool wasTop = !iDialogStack.empty() && iDialogStack.back() == dialog;
    auto it = std::find(iDialogStack.begin(), iDialogStack.end(), dialog);
    if (it != iDialogStack.end()) iDialogStack.erase(it);
    // Closing a dialog further down leaves the top one active, and the windows beneath stay as
    // they are.
    if (!wasTop) return;
    if (!iDialogStack.empty()) {
        // The pointer moves to the new top dialog even after a click-modal one. Only the activate
        // call is left out.
        iActiveDialogWindow = iDialogStack.back();
        if (!dialog->get_clickModal()) iActiveDialogWindow->activate(true);
        return;
    }
    // Cleared first, because dispatchChainMessage does not reach the document and tool windows
    // while it is set.
    iActiveDialogWindow = nullptr;
    if (dialog->get_clickModal()) return;
    if (iActiveDocWindow) iActiveDocWindow->activate(true);
    if (iActiveToolWindow) iActiveToolWindow->activate(true);
    refreshDocumentWindows();
}

// ---- the responder chain ----

bool NEBWorkspace::focusWalk(const NEBWindowPtr& window, const NEBMessagePtr& message, bool& handled) {
    auto offer = [&](const NEBObjectPtr& station) {
        if (station->takeMessage(message)) {
            handled = true;
            return true;
        }
        // A station that declines but sets the stop flag also ends the walk. The result is then
        // true while handled stays false, so callers must return handled, not the result.
        return message->get_stopPropagate();
    };
    // The walk climbs from the focus view and breaks at the first window, so the window itself is
    // offered the message once, last. Without a focus view only the window is asked.
    for (auto view = window->get_focusView(); view; view = view->get_superview()) {
        if (view->get_isWindow()) break;
        if (offer(view)) return true;
    }
    return offer(window);
}

bool NEBWorkspace::dispatchChainMessage(const NEBMessagePtr& message) {
    if (!message) throwNullReference("message of NEBWorkspace.dispatchChainMessage");
    bool handled = false;
    if (iActiveDialogWindow) {
        // The dialog ends the walk whatever it answers.
        focusWalk(iActiveDialogWindow, message, handled);
        return handled;
    }
    if (iActiveToolWindow && focusWalk(iActiveToolWindow, message, handled)) return handled;
    if (iActiveDocWindow) {
        if (focusWalk(iActiveDocWindow, message, handled)) return handled;
        // The document is no view and so not part of the focus walk. It gets its turn here, with
        // the same two ways to end the chain.
        if (auto document = iActiveDocWindow->get_document()) {
            if (document->takeMessage(message)) return true;
            if (message->get_stopPropagate()) return false;
        }
    }
    if (focusWalk(sharedAs<NEBWindow>(), message, handled)) return handled;
    auto application = std::dynamic_pointer_cast<NEBObject>(NEBApplicationInterface::get_instance());
    if (!application) throwNullReference("NEBApplication.instance");
    return application->takeMessage(message);
}

bool NEBWorkspace::keyEvent(const std::shared_ptr<NEBEventMessage>& message) {
    const std::uint32_t code = message->get_keyCode();
    const bool down = message->get_isKeyDown();
    if (down || message->get_isKeyUp()) {
        // The modifier flags are updated before the re-entry test below, so they stay current even
        // for a key event that is not dispatched.
        if (code == kKeyShift) NEBEventMessage::set_cShiftKey(down);
        if (code == kKeyControl) NEBEventMessage::set_cControlKey(down);
        if (code == kKeyCommand) NEBEventMessage::set_cCommandKey(down);
        if (code == kKeyAlt) NEBEventMessage::set_cAltKey(down);
    }
    // A modifier changes an ongoing drag at once, without waiting for a mouse move.
    if (auto tracker = cMouseTrackView; tracker && (code == kKeyAlt || code == kKeyShift || code == kKeyControl)) {
        auto sprite = tracker->get_displayObject();
        const aeris::Point point = NEBCoreUtils::getMousePos(*sprite);
        // The made-up move carries the state of this event's key: pressing Alt sets the Alt flag,
        // releasing it sends the move with the flag off.
        auto move = std::make_shared<aeris::MouseEvent>(aeris::MouseEvent::MOUSE_MOVE, true, false, point.x, point.y,
                                                        sprite, down && code == kKeyControl, down && code == kKeyAlt,
                                                        down && code == kKeyShift, true, 0);
        const aeris::Point global = sprite->localToGlobal(point);
        // The tracker may read stage coordinates, so they are filled in from the same local point.
        move->stageX = global.x;
        move->stageY = global.y;
        auto moveMessage = std::make_shared<NEBEventMessage>(nullptr, move);
        tracker->currentMouseTracking(cMouseTrackStart, point, cMouseTrackCurrent, true, moveMessage);
    }
    // A key event arriving during a key or text dispatch is declined, which keeps the chain from
    // being entered again from within.
    if (iKeyDispatching) return false;
    bool handled = false;
    {
        // The inner block ends the guard before the screen and cursor updates, so the flag covers
        // the dispatch alone.
        FlagGuard guard(iKeyDispatching);
        handled = dispatchChainMessage(message);
    }
    if (NEBFrameworkInterface::get_updateAfterEvent()) {
        if (auto key = std::dynamic_pointer_cast<aeris::KeyboardEvent>(message->get_event())) key->updateAfterEvent();
    }
    updateCursor();
    return handled;
}

bool NEBWorkspace::textEvent(const std::shared_ptr<NEBEventMessage>& message) {
    if (iKeyDispatching) return false;
    bool handled = false;
    {
        FlagGuard guard(iKeyDispatching);
        handled = dispatchChainMessage(message);
    }
    updateCursor();
    return handled;
}

// ---- keyboard tab order ----

NEBView::ViewList NEBWorkspace::createTabList(const NEBViewPtr& view) {
    NEBViewPtr root = view;
    if (!root) root = iActiveDialogWindow;
    if (!root) root = iActiveToolWindow;
    if (!root) root = iActiveDocWindow;
    ViewList result;
    if (!root) return result;
    const auto subviews = root->get_subviews();
    for (const auto& subview : subviews) {
        // A hidden view drops out with everything inside it.
        if (!subview->get_visible()) continue;
        const double x = subview->get_x();
        const double y = subview->get_y();
        // Finds the first entry that comes later. At equal y, a view at x 20 goes before one at x
        // 80; equal positions keep subview order.
        auto at = std::find_if(result.begin(), result.end(), [&](const NEBViewPtr& entry) {
            return y < entry->get_y() || (y == entry->get_y() && x < entry->get_x());
        });
        auto index = at - result.begin();
        if (subview->focusEnabled()) result.insert(result.begin() + index, subview);
        if (!subview->get_subviews().empty()) {
            // The block goes in at the index the container has just taken and pushes it back:
            // container P with A and B gives A, B, P. A container that takes no focus still
            // contributes its views.
            const ViewList block = createTabList(subview);
            result.insert(result.begin() + index, block.begin(), block.end());
        }
    }
    return result;
}

}  // namespace neb
