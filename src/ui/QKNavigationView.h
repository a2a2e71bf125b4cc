#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ui/QKAView.h"
#include "ui/QKSlideHolds.h"

namespace aeris {
class MovieClip;
class Sprite;
}  // namespace aeris

namespace ui {

class QKANavigationBar;
class QKViewController;

// A GPU view showing a stack of full-size views that slide in and out sideways on push
// and pop (`duration` ms, linear), telling the views' controllers (data "viewController")
// when they appear and disappear and unloading a popped one. The target hears the ends of
// the slides ("QKNavigationViewDisappeared", "QKNavigationBack", "QKNavigationViewEnded",
// "QKNavigationViewDidAppear", data "view"). The incoming push slide and the pop slide
// each hold an orientation-lock count until they end or the view is deleted. Child views
// of its element are pushed without animation.
class QKNavigationView : public QKAView {
public:
    static constexpr const char* NAVIGATION_FORE = "QKNavigationFore";
    static constexpr const char* NAVIGATION_BACK = "QKNavigationBack";
    static constexpr const char* SELECTOR_NAVIGATION_ENDED = "QKNavigationViewEnded";
    static constexpr const char* SELECTOR_VIEW_DISAPPEARED = "QKNavigationViewDisappeared";
    static constexpr const char* SELECTOR_VIEW_DIDAPPEAR = "QKNavigationViewDidAppear";
    static constexpr int TRANSITION_DURATION = 300;
    static constexpr const char* SLIDE_OUT = "QKNavigationView1";
    static constexpr const char* SLIDE_IN = "QKNavigationView2";
    static constexpr const char* SLIDE_CLOSE = "QKNavigationViewClose";
    static constexpr const char* SLIDE_BACK_IN = "QKNavigationViewPush";

    neb::NEBObjectPtr get_target() const { return iTarget.lock(); }
    void set_target(const neb::NEBObjectPtr& target) { iTarget = target; }
    std::shared_ptr<QKANavigationBar> get_navigationBar() const { return iNavigationBar.lock(); }
    void set_navigationBar(const std::shared_ptr<QKANavigationBar>& bar) { iNavigationBar = bar; }
    std::size_t get_numberOfViews() const { return iViewStack.size(); }
    const std::vector<neb::NEBViewPtr>& viewStack() const { return iViewStack; }
    int get_duration() const { return iDuration; }
    std::size_t runningSlides() const { return iSlides.size(); }

    void readXML() override;
    void postCreate() override;
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    void deleteView() override;
    void addSubview(const neb::NEBViewPtr& view) override;
    bool onContextLost(const std::shared_ptr<neb::NEBControlMessage>& message) override;

    void updateNavigationBar();
    // Without animation each controller hook is called once.
    void pushViewController(const std::shared_ptr<QKViewController>& controller, bool animated);
    void pushView(const neb::NEBViewPtr& view, bool animated);
    std::shared_ptr<QKViewController> getCurrentViewController() const;
    static std::shared_ptr<QKViewController> getViewControllerForView(const neb::NEBViewPtr& view);
    // Always slides.
    void popView(bool animated = true);
    void addSubviewInternal(const neb::NEBViewPtr& view);
    bool sendSelector(const std::string& selector, const neb::NEBViewPtr& view);

    std::string className() const override { return "QKNavigationView"; }

private:
    bool slideEnded(const std::string& selector, const neb::NEBViewPtr& view);

    std::vector<neb::NEBViewPtr> iViewStack;
    std::vector<neb::NEBViewPtr> iClosing;  // popped, still sliding out
    std::weak_ptr<neb::NEBObject> iTarget;
    int iDuration = TRANSITION_DURATION;
    std::weak_ptr<QKANavigationBar> iNavigationBar;
    QKSlideHolds iSlides;
};

// The bar over a navigation view: the top controller's title and, when there is something
// to go back to, a back button, drawn from artwork into one texture. A release on the bar
// while the back button shows sends "QKANavigationBack" to the target.
class QKANavigationBar : public QKAControl {
public:
    static constexpr const char* SELECTOR_NAVIGATION_BACK = "QKANavigationBack";
    static constexpr double TITLE_SIZE = 23;
    static constexpr double ROOT_TITLE_X = 15;
    static constexpr double TITLE_AFTER_BACK = 38;

    QKANavigationBar();

    std::shared_ptr<QKNavigationView> get_navigationItem() const { return iNavigationView.lock(); }
    void set_navigationItem(const std::shared_ptr<QKNavigationView>& view) { iNavigationView = view; }
    const std::string& get_title() const { return iTitle; }
    void set_title(const std::string& title) { iTitle = title; }
    const std::shared_ptr<aeris::MovieClip>& titleClip() const { return iClip; }
    const std::shared_ptr<aeris::MovieClip>& backButtonClip() const { return iBackButtonClip; }
    std::string shownTitle() const;

    void readXML() override;
    void postCreate() override;
    void sizeViewTo(double width, double height) override;
    void initGraphics() override;
    void deleteGraphics() override;
    void refreshGraphics(const std::string& kind = REFRESH_ALL) override;
    void endMouseTracking(const aeris::Point& start, const aeris::Point& end, const aeris::Point& previous,
                          const std::shared_ptr<neb::NEBEventMessage>& msg) override;

    void setNavigationItem(const std::string& title, bool isRoot);
    void createClips();

    std::string className() const override { return "QKANavigationBar"; }

private:
    std::shared_ptr<aeris::MovieClip> iClip;
    std::shared_ptr<aeris::MovieClip> iBackButtonClip;
    std::string iTitle;
    std::weak_ptr<QKNavigationView> iNavigationView;
    std::shared_ptr<aeris::Sprite> iContainerSprite;
};

}  // namespace ui
