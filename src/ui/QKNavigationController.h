#pragma once

#include <memory>
#include <string>
#include <vector>

#include "neb/core/NEBMessageHandler.h"
#include "ui/QKSlideHolds.h"

namespace neb {
class NEBReferenceDispatcher;
class NEBView;
}  // namespace neb

namespace ui {

class QKNavigationController;

// The controller of one browser screen: its view comes from the main object of the module
// resource `moduleId` (its object "mainView"), or is set in code when there is none. It
// is told when its view will and did appear and disappear.
class QKViewController : public neb::NEBMessageHandler {
public:
    std::shared_ptr<QKNavigationController> get_navigationController() const { return iNavigationController.lock(); }
    void set_navigationController(const std::shared_ptr<QKNavigationController>& c) { iNavigationController = c; }
    const std::shared_ptr<neb::NEBView>& get_view() const { return iView; }
    void set_view(const std::shared_ptr<neb::NEBView>& view) { iView = view; }
    const std::string& get_title() const { return iTitle; }
    void set_title(const std::string& title) { iTitle = title; }
    const std::string& get_moduleId() const { return iModuleId; }
    void set_moduleId(const std::string& id) { iModuleId = id; }
    const std::shared_ptr<neb::NEBReferenceDispatcher>& get_refDispatcher() const { return iRefDispatcher; }
    void set_refDispatcher(const std::shared_ptr<neb::NEBReferenceDispatcher>& d) { iRefDispatcher = d; }
    bool get_isHome() const { return iIsHome; }
    void set_isHome(bool home) { iIsHome = home; }

    void postCreate() override {}
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>&) override { return false; }
    virtual void load();
    virtual void unload();
    virtual void viewWillAppear() {}
    virtual void viewDidAppear() {}
    virtual void viewWillDisappear() {}
    virtual void viewDidDisappear() {}

    std::string className() const override { return "QKViewController"; }

protected:
    std::weak_ptr<QKNavigationController> iNavigationController;
    std::shared_ptr<neb::NEBView> iView;
    std::string iTitle;
    bool iIsHome = false;
    std::string iModuleId;
    std::shared_ptr<neb::NEBReferenceDispatcher> iRefDispatcher;
};

// A stack of view controllers whose top view is shown in a host view, at once or by two
// 200 ms slides (a push moves both views left, a pop right). The delegate hears
// "navigationWillChange" at every push and pop and "navigationDidChange" once the
// incoming view shows. Each slide holds a busy level and an orientation-lock count until
// it ends, or until the controller is unloaded or deleted.
class QKNavigationController : public neb::NEBMessageHandler {
public:
    static constexpr const char* SELECTOR_NAVIGATION_WILL_CHANGE = "navigationWillChange";
    static constexpr const char* SELECTOR_NAVIGATION_DID_CHANGE = "navigationDidChange";
    static constexpr const char* SLIDE_APPEAR = "appear";
    static constexpr const char* SLIDE_DISAPPEAR = "disappear";
    static constexpr int SLIDE_DURATION = 200;

    ~QKNavigationController() override;

    std::shared_ptr<neb::NEBMessageHandler> get_delegate() const { return iDelegate.lock(); }
    void set_delegate(const std::shared_ptr<neb::NEBMessageHandler>& d) { iDelegate = d; }
    std::shared_ptr<neb::NEBView> get_navigationView() const { return iNavigationView.lock(); }
    void set_navigationView(const std::shared_ptr<neb::NEBView>& v) { iNavigationView = v; }
    std::shared_ptr<QKViewController> get_rootViewController() const;
    const std::shared_ptr<QKViewController>& get_currentViewController() const { return iCurrentViewController; }
    const std::vector<std::shared_ptr<QKViewController>>& get_viewControllers() const { return iViewControllers; }
    std::size_t runningSlides() const { return iSlides.size(); }

    void postCreate() override;
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;

    void pushViewController(const std::shared_ptr<QKViewController>& controller, bool animated);
    void popViewController(bool animated);
    // Unloads every controller, top first; views stay where they are; running slides give
    // back what they hold.
    void unloadViewController();
    void popToRootViewController(bool animated);
    void popToHomeController(bool animated);
    void popToViewController(const std::shared_ptr<QKViewController>& controller, bool animated);
    void sendDelegateMessage(const std::string& selector);
    void navigateToControllerNoTransition(const std::shared_ptr<QKViewController>& incoming,
                                          const std::shared_ptr<QKViewController>& outgoing, bool unloadOutgoing);
    void navigateToControllerViewTransition(const std::shared_ptr<QKViewController>& incoming,
                                            const std::shared_ptr<QKViewController>& outgoing, bool push,
                                            bool unloadOutgoing);

    std::string className() const override { return "QKNavigationController"; }

protected:
    // The current controller without a push, a slide or a delegate message.
    void setCurrentDirectly(const std::shared_ptr<QKViewController>& controller) { iCurrentViewController = controller; }

private:
    std::weak_ptr<neb::NEBMessageHandler> iDelegate;
    std::weak_ptr<neb::NEBView> iNavigationView;
    std::vector<std::shared_ptr<QKViewController>> iViewControllers;
    std::shared_ptr<QKViewController> iCurrentViewController;
    QKSlideHolds iSlides;
};

}  // namespace ui
