/*
 * Keeps a stack of screen controllers and swaps the view shown in a host view. Push, pop and the
 * jumps to root, home or a given controller first update the stack, then hand the incoming and
 * outgoing controllers to one of two navigate methods. The immediate one makes all appear and
 * disappear calls itself. The sliding one makes the "will" calls and starts slides in iSlides;
 * their ends return as control messages, where controlMessage makes the "did" calls and unloads a
 * popped controller. Controllers build their view in load and delete it in unload.
 */
#include "ui/QKNavigationController.h"

#include <algorithm>

#include "neb/application/NEBModule.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/view/NEBView.h"
#include "ui/QKBaseContainerView.h"

namespace ui {

// ---- QKViewController ----

void QKViewController::load() {
    // Without a module id the view set in code stays as it is.
    if (iModuleId.empty()) return;
    auto module = neb::NEBModule::createFromResource(iModuleId);
    if (!module) return;
    iRefDispatcher = std::dynamic_pointer_cast<neb::NEBReferenceDispatcher>(module->get_mainObject());
    if (iRefDispatcher) {
        // This controller becomes the dispatcher's delegate before its view is fetched.
        iRefDispatcher->set_delegate(sharedAs<neb::NEBObject>());
        iView = iRefDispatcher->get_objects().get("mainView").asObject<neb::NEBView>();
    }
    // The view outlives the module in iView, so it is detached from its superview before the
    // module is deleted.
    if (iView) iView->removeFromSuperview();
    module->deleteModule();
}

// Deletes the view as well as dropping it. A controller with a module id can be loaded again
// afterwards; one whose view was set in code needs a new set_view first.
void QKViewController::unload() {
    iRefDispatcher = nullptr;
    if (iView) iView->deleteView();
    iView = nullptr;
}

// ---- QKNavigationController ----

QKNavigationController::~QKNavigationController() = default;

// Ids that resolve to nothing, or to an object of another class, leave the member null; the code
// below then sends no delegate message or shows no view.
void QKNavigationController::postCreate() {
    iDelegate = std::dynamic_pointer_cast<neb::NEBMessageHandler>(
        neb::NEBCoreUtils::getObjectForID(iXML.attribute("delegate")));
    iNavigationView =
        std::dynamic_pointer_cast<neb::NEBView>(neb::NEBCoreUtils::getObjectForID(iXML.attribute("navigationView")));
}

std::shared_ptr<QKViewController> QKNavigationController::get_rootViewController() const {
    return iViewControllers.empty() ? nullptr : iViewControllers.front();
}

void QKNavigationController::sendDelegateMessage(const std::string& selector) {
    if (auto delegate = get_delegate())
        neb::NEBControlMessage::send(delegate, selector, sharedAs<neb::NEBObject>());
}

// The controller must not be null. The outgoing one stays on the stack and keeps its view, so a
// later pop can show it without loading it again.
void QKNavigationController::pushViewController(const std::shared_ptr<QKViewController>& controller, bool animated) {
    auto outgoing = iCurrentViewController;
    iCurrentViewController = controller;
    iViewControllers.push_back(controller);
    // Set before load, so an overriding load can already reach its navigation controller.
    controller->set_navigationController(sharedAs<QKNavigationController>());
    controller->load();
    // Sent after the stack has changed and the view is loaded: the delegate already sees the new
    // current controller.
    sendDelegateMessage(SELECTOR_NAVIGATION_WILL_CHANGE);
    if (animated)
        navigateToControllerViewTransition(controller, outgoing, true, false);
    else
        navigateToControllerNoTransition(controller, outgoing, false);
}

// Popping the last controller leaves a null incoming one, so its view goes and nothing replaces
// it. The outgoing controller is taken from iCurrentViewController, which setCurrentDirectly can
// make differ from the stack's top.
void QKNavigationController::popViewController(bool animated) {
    auto outgoing = iCurrentViewController;
    if (!iViewControllers.empty()) iViewControllers.pop_back();
    iCurrentViewController = iViewControllers.empty() ? nullptr : iViewControllers.back();
    sendDelegateMessage(SELECTOR_NAVIGATION_WILL_CHANGE);
    if (animated)
        navigateToControllerViewTransition(iCurrentViewController, outgoing, false, true);
    else
        navigateToControllerNoTransition(iCurrentViewController, outgoing, true);
}

void QKNavigationController::unloadViewController() {
    // Released first, so a slide end that still arrives finds no hold in controlMessage and
    // touches no unloaded controller.
    iSlides.releaseAll();
    // Moved to a local list, so code run by an unload sees an empty stack and cannot disturb this
    // loop.
    const auto controllers = std::move(iViewControllers);
    iViewControllers.clear();
    for (auto it = controllers.rbegin(); it != controllers.rend(); ++it) (*it)->unload();
    iCurrentViewController = nullptr;
}

void QKNavigationController::popToRootViewController(bool animated) {
    if (iViewControllers.size() > 1) popToViewController(get_rootViewController(), animated);
}

void QKNavigationController::popToHomeController(bool animated) {
    if (iViewControllers.size() < 2) return;
    // Searches downwards from just below the top, so the nearest home wins and the top itself is
    // not considered. With homes at 0 and 1 in a stack of four, i = 3 tests index 2, then i = 2
    // tests index 1 and stops there. Without a home below the top nothing happens.
    for (std::size_t i = iViewControllers.size() - 1; i > 0; --i) {
        if (iViewControllers[i - 1]->get_isHome()) {
            popToViewController(iViewControllers[i - 1], animated);
            return;
        }
    }
}

void QKNavigationController::popToViewController(const std::shared_ptr<QKViewController>& controller, bool animated) {
    if (!controller) return;
    auto it = std::find(iViewControllers.begin(), iViewControllers.end(), controller);
    if (it == iViewControllers.end()) return;
    const std::size_t index = std::size_t(it - iViewControllers.begin());
    if (index + 1 < iViewControllers.size()) {
        // Takes out the controllers between the target and the top, so one pop leads straight to
        // the target. From A, B, C, D to A, index is 0, B and C are removed, and popping D from A,
        // D reveals A.
        std::vector<std::shared_ptr<QKViewController>> skipped(iViewControllers.begin() + std::ptrdiff_t(index) + 1,
                                                               iViewControllers.end() - 1);
        iViewControllers.erase(iViewControllers.begin() + std::ptrdiff_t(index) + 1, iViewControllers.end() - 1);
        // These were covered already, so they are unloaded without any disappear calls.
        for (const auto& c : skipped) c->unload();
    }
    popViewController(animated);
}

void QKNavigationController::navigateToControllerNoTransition(const std::shared_ptr<QKViewController>& incoming,
                                                              const std::shared_ptr<QKViewController>& outgoing,
                                                              bool unloadOutgoing) {
    if (outgoing) {
        outgoing->viewWillDisappear();
        if (auto view = outgoing->get_view()) view->removeFromSuperview();
        outgoing->viewDidDisappear();
        // Unloaded last, because unload deletes the view that viewDidDisappear may still want to
        // use.
        if (unloadOutgoing) outgoing->unload();
    }
    // After the last pop there is nothing to show, and the delegate gets no "navigationDidChange".
    if (!incoming) return;
    auto host = get_navigationView();
    auto view = incoming->get_view();
    // A missing host or view skips the placing, but the controller and the delegate are still
    // told.
    if (host && view) {
        host->addSubview(view);
        view->moveTo(0, 0);
        view->sizeTo(host->get_width(), host->get_height());
    }
    incoming->viewWillAppear();
    incoming->viewDidAppear();
    sendDelegateMessage(SELECTOR_NAVIGATION_DID_CHANGE);
}

void QKNavigationController::navigateToControllerViewTransition(const std::shared_ptr<QKViewController>& incoming,
                                                                const std::shared_ptr<QKViewController>& outgoing,
                                                                bool push, bool unloadOutgoing) {
    auto host = get_navigationView();
    const double W = host ? host->get_width() : 0, H = host ? host->get_height() : 0;
    auto self = sharedAs<neb::NEBObject>();
    if (incoming && incoming->get_view()) {
        auto view = incoming->get_view();
        if (host) host->addSubview(view);
        // On a push with W = 320 the incoming view starts at 320 and the outgoing one ends at
        // -320; on a pop the signs swap. Both cover the same distance in the same time, so they
        // move side by side.
        view->moveTo(push ? W : -W, 0);
        view->sizeTo(W, H);
        incoming->viewWillAppear();
        iSlides.start(SLIDE_APPEAR, view, self, aeris::Point(0, 0), aeris::Value(incoming), SLIDE_DURATION, true,
                      true);
    }
    if (outgoing && outgoing->get_view()) {
        // Carries what controlMessage needs at the end of the slide: a popped controller is no
        // longer on the stack then, and the unload flag tells a pop from a push.
        aeris::Value record = aeris::Value::map();
        record.set("controller", aeris::Value(outgoing));
        record.set("unload", unloadOutgoing);
        outgoing->viewWillDisappear();
        iSlides.start(SLIDE_DISAPPEAR, outgoing->get_view(), self, aeris::Point(push ? -W : W, 0), record,
                      SLIDE_DURATION, true, true);
    }
}

bool QKNavigationController::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    const std::string& selector = message->get_selector();
    // The slides report their end under the names they were started with; other selectors are left
    // unhandled.
    if (selector != SLIDE_APPEAR && selector != SLIDE_DISAPPEAR) return false;
    auto record = message->get_data().get("info").asObject<QKTransitionRecord>();
    if (!record) return true;
    // A slide whose hold was given back already (unloaded, replaced) changes nothing more.
    if (!iSlides.end(selector, record->view)) return true;
    if (selector == SLIDE_APPEAR) {
        if (auto controller = record->refObject.asObject<QKViewController>()) controller->viewDidAppear();
        sendDelegateMessage(SELECTOR_NAVIGATION_DID_CHANGE);
        return true;
    }
    auto controller = record->refObject.get("controller").asObject<QKViewController>();
    if (controller) {
        // Same order as without a slide: view out of the host, controller told, then unloaded if
        // it was popped.
        if (auto view = controller->get_view()) view->removeFromSuperview();
        controller->viewDidDisappear();
        if (record->refObject.get("unload").asBool()) controller->unload();
    }
    return true;
}

}  // namespace ui
