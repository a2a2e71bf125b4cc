// The browsers' navigation: the GPU navigation view and its bar, and the navigation
// controller with its view controllers: push and pop slides, the controllers' hooks, the
// target's and delegate's messages, and busy levels and lock counts given back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "aeris/artwork/MovieClip.h"
#include "aeris/display/MouseEvent.h"
#include "aeris/text/TextField.h"
#include "neb/animation/NEBAnimation.h"
#include "neb/application/NEBApplication.h"
#include "neb/application/NEBContainer.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/core/NEBEventMessage.h"
#include "ui/PanelTestSupport.h"
#include "ui/QKAViews.h"
#include "ui/QKNavigationController.h"
#include "ui/QKNavigationView.h"
#include "ui/theme/QKTheme.h"
#include "ui/theme/QKThemeClasses.h"
#include "utils/QKOrientationLock.h"

namespace ui::test {
namespace {

using ::testing::ElementsAre;

// Stands in for the application and only counts: each start adds one and each end takes one off,
// so a test that ends at 0 has seen every busy level given back.
class BusyApplication : public WorkspaceApplication {
public:
    void startBusy() override { ++busy; }
    void endBusy() override { --busy; }
    int busy = 0;
};

// A controller with a view of its own, logging its hooks as "name:hook".
class LogController : public QKViewController {
public:
    // An empty title falls back to the name, which is why the bar shows "A" for a controller made
    // as "A". The log is kept as a plain pointer, so it must outlive the controller.
    static std::shared_ptr<LogController> make(const std::string& name, Log& log, const std::string& title = "") {
        auto c = neb::NEBObject::create<LogController>();
        c->name = name;
        c->log = &log;
        c->iTitle = title.empty() ? name : title;
        return c;
    }
    // Makes a view only when there is none, so a view set before the push, such as the press
    // test's PressView, is the one that slides.
    void load() override {
        note("load");
        if (!iView) iView = neb::NEBObject::create<QKAView>();
    }
    // The note comes before the base class does its work, so the log places the unload ahead of
    // whatever the base sets off.
    void unload() override {
        note("unload");
        QKViewController::unload();
    }
    void viewWillAppear() override { note("willAppear"); }
    void viewDidAppear() override { note("didAppear"); }
    void viewWillDisappear() override { note("willDisappear"); }
    void viewDidDisappear() override { note("didDisappear"); }
    // The selector is logged even when the answer is false, so the log shows who was asked and not
    // just who handled the message. The default false lets the message go on to the next
    // controller.
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& m) override {
        note(m->get_selector());
        return answer;
    }
    void note(const std::string& what) { log->push_back(name + ":" + what); }
    std::string name;
    Log* log = nullptr;
    bool answer = false;
};

// Common ground for the navigation tests: it sets up an application, resources and a theme, owns
// the views built from markup, and measures orientation locks against the count found at the
// start.
class NavigationWorld : public PanelWorld {
protected:
    NavigationWorld() {
        WorkspaceApplication::start();
        // Set after the workspace has started, so that the counting application is the instance in
        // place when the controllers raise busy levels.
        neb::NEBApplicationInterface::set_instance(app);
        neb::NEBResource::loadResource(aeris::XML::parse(
            "<resource><imageResource id='galleryPathControlItemClip' className='galleryPathControlItemClip'/>"
            "<imageResource id='backButton' className='backButton'/></resource>"));
        QKThemeClasses::define();
        QKTheme::resetPoolForTesting();
        theme = neb::NEBObject::create<QKTheme>();
        // The orientation lock is one shared instance, so its count at the start is kept as a base
        // and subtracted later instead of being taken for zero.
        locks = utils::QKOrientationLock::instance()->lockedIndex();
    }
    // Deletes each view still listed. A test that deletes one of them itself must take it out of
    // the list first, or it would be deleted a second time here.
    ~NavigationWorld() override {
        for (auto& v : views) v->deleteView();
    }
    template <class T>
    std::shared_ptr<T> make(const std::string& markup) {
        // The markup's element has to create a T: for another type the cast gives null, and both
        // the caller and the destructor use the pointer unchecked.
        auto v = std::dynamic_pointer_cast<T>(neb::NEBCoreUtils::createObjectTree(aeris::XML::parse(markup)));
        views.push_back(v);
        return v;
    }
    // The counts the slides hold (the engine holds one of its own while any runs).
    int lockCount() const {
        // With a base of 0 and one view sliding, the index reads 2: one lock for the slide and one
        // for the engine. The result is 2 - 0 - 1 = 1. Once nothing runs, the engine's share is no
        // longer taken off.
        return utils::QKOrientationLock::instance()->lockedIndex() - locks -
               (QKBaseContainerView::get_transitionRunning() ? 1 : 0);
    }
    void slide() { settle(); }
    // What the target heard, with the view's controller name.
    std::vector<std::string> heard() {
        std::vector<std::string> out;
        // The exchange leaves the log empty, so each call gives just the lines since the last one.
        // Tests also call heard() and drop the result to start afresh before the step they are
        // about.
        for (const auto& line : std::exchange(log, {})) out.push_back(line);
        return out;
    }

    std::shared_ptr<BusyApplication> app = std::make_shared<BusyApplication>();
    std::vector<std::shared_ptr<neb::NEBView>> views;
    std::shared_ptr<QKTheme> theme;
    int locks = 0;
};

// Notes the notifications as "nav:selector:controller name".
class NavTarget : public neb::NEBMessageHandler {
public:
    bool takeMessage(const neb::NEBMessagePtr& m) override {
        auto view = m->get_data().get("view").asObject<neb::NEBView>();
        // The name is looked up from the view in the message, not from the sender. A view without
        // a controller, or with one that is not a LogController, is logged as "?".
        auto c = QKNavigationView::getViewControllerForView(view);
        auto named = std::dynamic_pointer_cast<LogController>(c);
        log->push_back("nav:" + m->get_selector() + ":" + (named ? named->name : "?"));
        return true;
    }
    // Must be set before the first message comes, since takeMessage writes through it without a
    // check; the fixture's constructor does so before it hands the target over.
    Log* log = nullptr;
};

class NavigationViewTest : public NavigationWorld {
protected:
    // The bar and the view each need to know the other: the tests push and pop on the view and
    // read the change from the bar's title and back button.
    NavigationViewTest() {
        nav = make<QKNavigationView>("<qknavigationview width='320' height='400'/>");
        bar = make<QKANavigationBar>("<qkanavigationbar width='320' height='44' title='Folders'/>");
        bar->set_navigationItem(nav);
        nav->set_navigationBar(bar);
        navTarget->log = &log;
        nav->set_target(navTarget);
    }
    // Measured from the clip, so the expected place of the title follows the button's real width.
    double backWidth() const { return bar->backButtonClip()->width(); }
    std::shared_ptr<QKNavigationView> nav;
    std::shared_ptr<QKANavigationBar> bar;
    std::shared_ptr<NavTarget> navTarget = neb::NEBObject::create<NavTarget>();
};

// The hooks split in two: the "will" ones come within the push and the "did" ones when the slide
// ends. Both pages move by the full width of 320, the new one from 320 to 0 and the covered one
// from 0 to -320.
TEST_F(NavigationViewTest, PushesSlideTheViewsAndTellTheirControllers) {
    auto a = LogController::make("A", log), b = LogController::make("B", log), c = LogController::make("C", log);
    nav->pushViewController(a, true);
    EXPECT_THAT(heard(), ElementsAre("A:load", "A:willAppear", "A:didAppear"));
    EXPECT_EQ(a->get_view()->get_x(), 0);
    EXPECT_EQ(a->get_view()->get_width(), 320);
    EXPECT_EQ(lockCount(), 0) << "the first view does not slide";
    EXPECT_FALSE(bar->backButtonClip()->visible());
    EXPECT_EQ(bar->titleClip()->x(), QKANavigationBar::ROOT_TITLE_X);
    EXPECT_EQ(bar->shownTitle(), "A");

    nav->pushViewController(b, true);
    EXPECT_THAT(heard(), ElementsAre("A:willDisappear", "B:load", "B:willAppear"));
    EXPECT_TRUE(bar->backButtonClip()->visible()) << "the bar changes at once";
    EXPECT_EQ(bar->titleClip()->x(), backWidth() + QKANavigationBar::TITLE_AFTER_BACK);
    EXPECT_EQ(b->get_view()->get_x(), 320);
    EXPECT_EQ(lockCount(), 1);
    loop->advance(160);  // the engine starts the clock at its next step
    EXPECT_EQ(b->get_view()->get_x(), 160) << "halfway after half the time";
    slide();
    // In the order the engine ends the two slides.
    EXPECT_THAT(heard(), ElementsAre("B:didAppear", "nav:QKNavigationViewEnded:B", "A:didDisappear",
                                     "nav:QKNavigationViewDisappeared:A"));
    EXPECT_FALSE(a->get_view()->get_visible());
    EXPECT_EQ(a->get_view()->get_x(), -320);
    EXPECT_EQ(lockCount(), 0);

    // Without animation each hook comes once.
    nav->pushViewController(c, false);
    // Here the covered controller finishes both of its hooks before the new one starts its own,
    // whereas a sliding push has both "will" hooks first and the "did" hooks at the end.
    EXPECT_THAT(heard(), ElementsAre("C:load", "B:willDisappear", "B:didDisappear", "C:willAppear", "C:didAppear"));
    EXPECT_FALSE(b->get_view()->get_visible());
    EXPECT_EQ(nav->get_numberOfViews(), 3u);
}

// A pop runs the push backwards: A returns from -320 to 0 while B leaves to the right, and B is
// unloaded only once its slide has ended.
TEST_F(NavigationViewTest, PopsSlideOutRightAndUnload) {
    auto a = LogController::make("A", log), b = LogController::make("B", log);
    nav->pushViewController(a, false);
    nav->pushViewController(b, true);
    slide();
    heard();
    nav->popView(false);  // slides all the same
    EXPECT_THAT(heard(), ElementsAre("B:willDisappear", "A:willAppear"));
    EXPECT_TRUE(a->get_view()->get_visible());
    EXPECT_EQ(bar->shownTitle(), "A");
    EXPECT_FALSE(bar->backButtonClip()->visible());
    EXPECT_EQ(lockCount(), 1);
    // Taken before the slide ends, because the controller is unloaded at that point and the check
    // below is about the view it had.
    auto bView = b->get_view();
    slide();
    // The target still finds B by its view in the three messages after the unload, so the link
    // from view to controller has to last until they are sent.
    EXPECT_THAT(heard(), ElementsAre("A:didAppear", "nav:QKNavigationViewDidAppear:A", "B:didDisappear", "B:unload",
                                     "nav:QKNavigationViewDisappeared:B", "nav:QKNavigationBack:B",
                                     "nav:QKNavigationViewEnded:B"));
    EXPECT_EQ(bView->get_superview(), nullptr);
    EXPECT_EQ(a->get_view()->get_x(), 0);
    EXPECT_EQ(lockCount(), 0);

    // The last view may be popped too. With no controller left to give a title, the bar falls back
    // to the one in its markup.
    nav->popView();
    slide();
    EXPECT_EQ(nav->get_numberOfViews(), 0u);
    EXPECT_EQ(bar->shownTitle(), "Folders") << "the bar's own title as root";
    heard();
    nav->popView();  // empty: nothing
    EXPECT_TRUE(heard().empty());
}

// The screen walk's hold stops both pages of a push and of a pop at its share of the
// course, however long the clock runs, without their ends; let go, they end by their clock.
// A transition of another kind runs on through the hold.
TEST_F(NavigationViewTest, AHeldSlideStopsAtItsShareUntilLetGo) {
    // The hold is static and would carry over into later tests, so a destructor lifts it however
    // the test body is left. A share of -1 means no hold.
    struct Release {
        ~Release() { QKBaseContainerView::holdSlides(-1); }
    } release;
    auto a = LogController::make("A", log), b = LogController::make("B", log);
    nav->pushViewController(a, false);
    heard();
    auto other = make<QKAView>("<qkaview width='10' height='10'/>");
    struct Case {
        const char* what;
        std::function<void()> start;
        double aHeld, bHeld;
        double aEnd, bEnd;
    };
    // A quarter of the 320 course is 80. In the push A goes from 0 to -80 and B from 320 to 240;
    // in the pop A goes from -320 to -240 and B from 0 to 80. The order matters, as the pop takes
    // off the B that the push put on.
    const std::vector<Case> cases = {
        {"a push", [&] { nav->pushViewController(b, true); }, -80, 240, -320, 0},
        {"a pop", [&] { nav->popView(); }, -240, 80, 0, 320},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QKBaseContainerView::holdSlides(0.25);
        c.start();
        // Read after the start, since a push loads the view, and before the end, since a pop
        // unloads its controller there.
        auto bView = b->get_view();
        QKBaseContainerView::transitionView("fade", other, nullptr, QKBaseContainerView::TRANSITION_ALPHA, 0.0, nullptr,
                                            100, false);
        heard();
        // Two seconds in all, far more than either the slide or the 100 ms fade needs, so a page
        // that stands still is held and not merely slow.
        for (int i = 0; i < 20; ++i) loop->advance(100);
        EXPECT_TRUE(QKBaseContainerView::slideHeld());
        EXPECT_EQ(a->get_view()->get_x(), c.aHeld);
        EXPECT_EQ(bView->get_x(), c.bHeld);
        EXPECT_TRUE(heard().empty()) << "a held slide does not end";
        EXPECT_EQ(other->get_alpha(), 0) << "a fade is not held";
        QKBaseContainerView::holdSlides(-1);
        slide();
        EXPECT_FALSE(QKBaseContainerView::slideHeld());
        EXPECT_EQ(a->get_view()->get_x(), c.aEnd);
        EXPECT_EQ(bView->get_x(), c.bEnd);
        EXPECT_FALSE(heard().empty()) << "the slide let go ends";
        EXPECT_EQ(lockCount(), 0);
        // Back to opaque, so that the next case's fade again has a way to go; left at 0, its check
        // would pass without any fade running.
        other->set_alpha(1);
    }
}

// A hold set while a push still slides stops it only on its way to the share: one drawn
// past it ends by its clock instead of going back there, and the next tap's slide holds.
TEST_F(NavigationViewTest, AHoldSetMidSlideStopsOnlyASlideShortOfItsShare) {
    // Lifts the shared hold on leaving, even when the test stops early.
    struct Release {
        ~Release() { QKBaseContainerView::holdSlides(-1); }
    } release;
    auto a = LogController::make("A", log), b = LogController::make("B", log);
    nav->pushViewController(a, false);
    heard();
    const struct {
        const char* what;
        int ranMs;  // of the push's 320 before the hold is set
        bool held;
    } cases[] = {
        {"set as the push starts", 0, true},
        {"set short of the share", 40, true},
        {"set past the share", 280, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        nav->pushViewController(b, true);
        // For 0 the clock is not advanced at all, so the hold is in place before the slide's first
        // step.
        if (c.ranMs) loop->advance(c.ranMs);
        QKBaseContainerView::holdSlides(0.25);
        for (int i = 0; i < 20; ++i) loop->advance(100);
        EXPECT_EQ(QKBaseContainerView::slideHeld(), c.held);
        // Held, B stands at 320 - 80 = 240 and A at -80. Not held, both have reached their ends, 0
        // and -320, and A is hidden.
        EXPECT_EQ(b->get_view()->get_x(), c.held ? 240 : 0);
        EXPECT_EQ(a->get_view()->get_x(), c.held ? -80 : -320);
        EXPECT_EQ(a->get_view()->get_visible(), c.held) << "the covered page's slide ended";
        // Lets a held push finish, so that the pop below starts from the same state in all three
        // cases: B at rest on top of A.
        QKBaseContainerView::holdSlides(-1);
        slide();
        heard();

        // The hold is set anew before the pop starts, so a push that ran past the share must leave
        // nothing behind that exempts the next slide. The pop also leaves A alone again for the
        // next case.
        QKBaseContainerView::holdSlides(0.25);
        auto bView = b->get_view();
        nav->popView();
        for (int i = 0; i < 20; ++i) loop->advance(100);
        EXPECT_TRUE(QKBaseContainerView::slideHeld()) << "the pop after it";
        EXPECT_EQ(a->get_view()->get_x(), -240);
        EXPECT_EQ(bView->get_x(), 80);
        QKBaseContainerView::holdSlides(-1);
        slide();
        heard();
        EXPECT_EQ(lockCount(), 0);
    }
}

TEST_F(NavigationViewTest, TheBarGoesBackOnlyFromItselfWhileItsButtonShows) {
    auto to = target("browser");
    bar->set_target(to);
    auto a = LogController::make("A", log, "A folder whose name is far too long for the bar's width at all");
    nav->pushViewController(a, false);
    log.clear();
    const std::string shown = bar->shownTitle();
    // The title is cut to fit the bar, and the cut shows as three dots at its end.
    EXPECT_EQ(shown.substr(shown.size() - 3), "...");
    // Press and release both lie on the bar, so the hidden back button is all that keeps this one
    // from sending anything.
    bar->endMouseTracking({20, 20}, {20, 20}, {20, 20}, nullptr);
    EXPECT_TRUE(log.empty()) << "the root title pops nothing";

    nav->pushViewController(LogController::make("B", log), false);
    log.clear();
    struct {
        aeris::Point release;
        bool enabled;
        // The bar is 320 by 44. A release at (200, 30) is still on it and goes back, one at (20,
        // 80) is below it and does not, and a disabled bar sends nothing even for a release that
        // would count.
        std::vector<std::string> sent;
    } cases[] = {{{20, 20}, true, {"browser:QKANavigationBack"}},
                 {{200, 30}, true, {"browser:QKANavigationBack"}},
                 {{20, 80}, true, {}},
                 {{20, 20}, false, {}}};
    for (const auto& c : cases) {
        bar->set_enabled(c.enabled);
        bar->endMouseTracking({20, 20}, c.release, c.release, nullptr);
        // The exchange empties the log for the next case, so a message left over from one release
        // cannot count for another.
        EXPECT_EQ(std::exchange(log, {}), c.sent) << c.release.x << "," << c.release.y;
    }
}

// The view offers the message to its controllers from the bottom of the stack up and stops at the
// first that answers true. B does, so C on top is not asked and the view reports the message as
// handled.
TEST_F(NavigationViewTest, UnhandledMessagesReachTheControllersBottomFirst) {
    auto a = LogController::make("A", log), b = LogController::make("B", log), c = LogController::make("C", log);
    for (auto& x : {a, b, c}) nav->pushViewController(x, false);
    b->answer = true;
    log.clear();
    auto m = std::make_shared<neb::NEBControlMessage>("openFolder", nullptr, false);
    EXPECT_TRUE(nav->takeMessage(m));
    EXPECT_THAT(log, ElementsAre("A:openFolder", "B:openFolder"));
}

TEST_F(NavigationViewTest, ADeletedNavigationViewGivesBackItsLocks) {
    auto a = LogController::make("A", log), b = LogController::make("B", log);
    nav->pushViewController(a, false);
    nav->pushViewController(b, true);
    // Popped while the push still slides, so the same views get a second slide before the first
    // has ended. The lock of the replaced slide has to be given back then, or the count would grow
    // with each quick change.
    nav->popView();
    EXPECT_EQ(lockCount(), 1) << "the pop's slide replaced the push's on the same view";
    nav->deleteView();
    // The fixture's destructor deletes what is listed, and this view is already deleted.
    views.erase(std::find(views.begin(), views.end(), nav));
    EXPECT_EQ(lockCount(), 0);
    // Runs the clock past the time the slides would have ended; a second release there would take
    // the count below 0.
    slide();
    EXPECT_EQ(lockCount(), 0) << "the ends of the slides give back nothing twice";
}

// ---- navigation controller ----

class NavigationControllerTest : public NavigationWorld {
protected:
    // The controller works on a plain host view instead of a navigation view and has a delegate in
    // place of a target. Both write to the same log, so the order between hooks and delegate
    // messages can be checked.
    NavigationControllerTest() {
        host = make<neb::NEBView>("<view width='320' height='400'/>");
        controller->set_navigationView(host);
        delegate->log = &log;
        delegate->name = "delegate";
        controller->set_delegate(delegate);
    }
    std::shared_ptr<neb::NEBView> host;
    std::shared_ptr<QKNavigationController> controller = neb::NEBObject::create<QKNavigationController>();
    std::shared_ptr<LogTarget> delegate = neb::NEBObject::create<LogTarget>();
};

// Unlike the navigation view, the controller slides in its first view too. Each moving view holds
// one busy level and one lock: 1 of each for the first push, 2 for the second, where A moves out
// as B moves in.
TEST_F(NavigationControllerTest, PushesAndPopsSlideFor200ms) {
    auto a = LogController::make("A", log), b = LogController::make("B", log);
    controller->pushViewController(a, true);
    EXPECT_THAT(heard(), ElementsAre("A:load", "delegate:navigationWillChange", "A:willAppear"));
    EXPECT_EQ(a->get_view()->get_x(), 320);
    EXPECT_EQ(app->busy, 1);
    EXPECT_EQ(lockCount(), 1);
    loop->advance(110);
    EXPECT_EQ(a->get_view()->get_x(), 160);
    slide();
    EXPECT_THAT(heard(), ElementsAre("A:didAppear", "delegate:navigationDidChange"));
    EXPECT_EQ(app->busy, 0);
    EXPECT_EQ(lockCount(), 0);

    controller->pushViewController(b, true);
    EXPECT_EQ(app->busy, 2);
    EXPECT_EQ(lockCount(), 2);
    slide();
    EXPECT_EQ(a->get_view()->get_superview(), nullptr) << "the covered view leaves the host";
    EXPECT_EQ(a->get_view()->get_x(), -320);
    heard();
    // At the start of a pop the revealed controller hears its "will" hook before the leaving one;
    // the navigation view does it the other way round.
    controller->popViewController(true);
    EXPECT_EQ(a->get_view()->get_x(), -320) << "the revealed view comes from the left";
    slide();
    EXPECT_THAT(heard(), ElementsAre("delegate:navigationWillChange", "A:willAppear", "B:willDisappear",
                                     "B:didDisappear", "B:unload", "A:didAppear", "delegate:navigationDidChange"));
    EXPECT_EQ(app->busy, 0);
    EXPECT_EQ(lockCount(), 0);

    controller->popViewController(true);  // the last one
    slide();
    // In these logs navigationDidChange follows the didAppear of the controller that comes up.
    // Popping the last one brings none up, so only navigationWillChange is heard.
    EXPECT_THAT(heard(), ElementsAre("delegate:navigationWillChange", "A:willDisappear", "A:didDisappear",
                                     "A:unload"));
    EXPECT_TRUE(host->get_subviews().empty());
}

// The two delegate messages enclose the hooks of each change, with the load ahead of them. The
// host ends up with the new view alone, as the covered one is taken out at once.
TEST_F(NavigationControllerTest, WithoutAnimationTheChangeIsImmediate) {
    auto a = LogController::make("A", log), b = LogController::make("B", log);
    controller->pushViewController(a, false);
    controller->pushViewController(b, false);
    EXPECT_THAT(host->get_subviews(), ElementsAre(b->get_view()));
    EXPECT_EQ(b->get_view()->get_width(), 320);
    EXPECT_THAT(heard(), ElementsAre("A:load", "delegate:navigationWillChange", "A:willAppear", "A:didAppear",
                                     "delegate:navigationDidChange", "B:load", "delegate:navigationWillChange",
                                     "A:willDisappear", "A:didDisappear", "B:willAppear", "B:didAppear",
                                     "delegate:navigationDidChange"));
}

TEST_F(NavigationControllerTest, PopsToRootAndHome) {
    std::vector<std::shared_ptr<LogController>> c;
    for (const char* n : {"A", "B", "C", "D"}) {
        c.push_back(LogController::make(n, log));
        controller->pushViewController(c.back(), false);
    }
    // Changes nothing here: the log of the pop to the root below still finds D on top and B and C
    // beneath it.
    controller->popToHomeController(false);  // no home below the top
    log.clear();
    controller->popToRootViewController(false);
    // B and C were covered and had already heard their disappear hooks, so they are just unloaded.
    // D was showing and gets the whole sequence.
    EXPECT_THAT(heard(), ElementsAre("B:unload", "C:unload", "delegate:navigationWillChange", "D:willDisappear",
                                     "D:didDisappear", "D:unload", "A:willAppear", "A:didAppear",
                                     "delegate:navigationDidChange"));
    EXPECT_EQ(controller->get_currentViewController(), c[0]);
    controller->popToRootViewController(false);  // one left: nothing
    EXPECT_TRUE(heard().empty());

    auto home = LogController::make("H", log), top = LogController::make("T", log);
    // The flag, not the place in the stack, marks the controller to stop at: with A, H and T
    // stacked, the pop ends at H and does not go on to A.
    home->set_isHome(true);
    controller->pushViewController(home, false);
    controller->pushViewController(top, false);
    heard();
    controller->popToHomeController(false);
    EXPECT_EQ(controller->get_currentViewController(), home);
}

TEST_F(NavigationControllerTest, UnloadingMidSlideGivesBackBusyAndLocks) {
    auto a = LogController::make("A", log), b = LogController::make("B", log);
    controller->pushViewController(a, false);
    controller->pushViewController(b, true);
    EXPECT_EQ(app->busy, 2);
    // Both slides are under way here, each with a busy level and a lock. Unloading has to return
    // them itself and at once, without waiting for the ends of the slides.
    controller->unloadViewController();
    EXPECT_EQ(app->busy, 0);
    EXPECT_EQ(lockCount(), 0);
    // Lets the time of the ended slides pass, to show that the counts are not lowered again below
    // 0.
    slide();
    EXPECT_EQ(app->busy, 0);
    EXPECT_EQ(lockCount(), 0);
    EXPECT_TRUE(controller->get_viewControllers().empty());

    // The sliding view itself deleted: its slide still ends and gives back what it holds.
    auto c = LogController::make("C", log);
    controller->pushViewController(c, true);
    EXPECT_EQ(app->busy, 1);
    // Only the view goes, while the controller stays in the stack. The levels must therefore hang
    // on the slide and not on the view still being there when it ends.
    c->get_view()->deleteView();
    slide();
    EXPECT_EQ(app->busy, 0);
    EXPECT_EQ(lockCount(), 0);

    // A controller built in code keeps the view set on it.
    auto plain = neb::NEBObject::create<QKViewController>();
    auto view = neb::NEBObject::create<neb::NEBView>();
    plain->set_view(view);
    plain->load();
    EXPECT_EQ(plain->get_view(), view);
}

// Presses meet the framework's busy check here, so the application is a real one.
class NavigationPressTest : public NavigationControllerTest {
protected:
    // Counts the presses that reach it.
    class PressView : public neb::NEBView {
    public:
        void startMouseTracking(const aeris::Point&, const std::shared_ptr<neb::NEBEventMessage>&) override {
            ++presses;
        }
        int presses = 0;
    };

    NavigationPressTest() {
        // Created after the base fixtures have put the counting application in place. These tests
        // read the levels from this one's get_busyCount, not from app->busy.
        real = std::dynamic_pointer_cast<neb::NEBApplication>(neb::NEBContainer::createFromXML(
            aeris::XML::parse("<application><windows><workspace/></windows></application>")));
    }
    // A press and its release at (x, y) of the host; whether the press reached `view`.
    bool tap(PressView& view, double x, double y) {
        // Compared with the count before the tap, so presses from earlier taps do not matter.
        const int before = view.presses;
        // The release follows even if the press was dropped, so no tap leaves a press open for the
        // next one.
        for (const char* type : {aeris::MouseEvent::MOUSE_DOWN, aeris::MouseEvent::MOUSE_UP}) {
            auto event = std::make_shared<aeris::MouseEvent>(type);
            event->stageX = x;
            event->stageY = y;
            // Sent to the host and not to the view, so the event takes the framework's own way
            // down, where the busy check can stop it.
            host->mouseEvent(std::make_shared<neb::NEBEventMessage>(nullptr, event));
        }
        return view.presses > before;
    }
    std::shared_ptr<neb::NEBApplication> real;
};

TEST_F(NavigationPressTest, ThePushedViewTakesPressesFromTheFrameThatDrawsItAtRest) {
    auto a = LogController::make("A", log), b = LogController::make("B", log);
    controller->pushViewController(a, false);
    auto view = neb::NEBObject::create<PressView>();
    // Must come before the push: the controller's load keeps a view it already has and would
    // otherwise make a plain one that counts nothing.
    b->set_view(view);
    controller->pushViewController(b, true);  // B slides in over A, which slides out
    heard();
    ASSERT_EQ(real->get_busyCount(), 2);
    EXPECT_FALSE(tap(*view, 300, 200)) << "dropped while the views move";

    // Busy on every frame that draws B on its way, not on the first one that draws it in place.
    std::vector<double> xs;
    std::vector<int> busy;
    // Ends at the first frame with the view in place. The limit of 40 frames is 400 ms, twice the
    // length of the slide, so a view that never arrives fails the check below instead of looping
    // forever.
    for (int frame = 0; frame < 40 && view->get_x() != 0; ++frame) {
        loop->advance(10);
        xs.push_back(view->get_x());
        busy.push_back(real->get_busyCount());
    }
    ASSERT_EQ(xs.back(), 0);
    // Makes sure there were frames on the way, since the loop below leaves out the last one and
    // would otherwise check nothing.
    ASSERT_GT(xs.size(), 2u);
    for (std::size_t i = 0; i + 1 < xs.size(); ++i) EXPECT_EQ(busy[i], 2) << "at x " << xs[i];
    EXPECT_EQ(busy.back(), 0);
    EXPECT_TRUE(tap(*view, 100, 200)) << "a tap on what that frame shows";
    EXPECT_TRUE(heard().empty()) << "the end messages come on a later frame";

    slide();
    // The end messages come from the slides' own ends, after the busy levels are already back, so
    // those ends must not return them once more.
    EXPECT_THAT(heard(), ElementsAre("A:didDisappear", "B:didAppear", "delegate:navigationDidChange"));
    EXPECT_EQ(real->get_busyCount(), 0) << "nothing given back twice";
    EXPECT_EQ(lockCount(), 0);
}

}  // namespace
}  // namespace ui::test

namespace ui::test {
namespace {

class SlideOutTest : public NavigationWorld {
protected:
    // Moves the test loop and the animation manager on together in steps of 10 ms, updating the
    // manager by hand after each one. A time that is not a multiple of 10 is rounded up.
    void step(int ms) {
        for (int t = 0; t < ms; t += 10) {
            loop->advance(10);
            neb::NEBCoreAnimationManager::instance()->update();
        }
    }
};

TEST_F(SlideOutTest, TheSlideViewUncoversTheControllersViewAndComesBack) {
    // The slideView attribute names the child that moves by its id; slideView() gives null if it
    // was not found, hence the assertion before anything uses it.
    auto slide = make<QKASlideOutView>(
        "<qkaslideoutview width='320' height='400' slideView='cover'><qkaview id='cover' width='320' height='400'/></qkaslideoutview>");
    ASSERT_TRUE(slide->slideView());
    auto c = LogController::make("Menu", log);
    c->load();
    // The width decides how far the cover moves, here to x 120. The height of 50 is there to be
    // replaced: the slide stretches the view to the full 400.
    c->get_view()->sizeTo(120, 50);
    // Drops the load made just to size the view. Sliding out loads the controller again, which is
    // why the log at the end starts with a load.
    log.clear();
    EXPECT_FALSE(slide->get_isSlidedOut());
    slide->beginSlideOutWithViewController(c);
    EXPECT_TRUE(slide->get_isSlidedOut());
    // The first subview is the lowest, so the menu lies beneath the cover. The 3D container keeps
    // an order of its own and has to put the menu's object at index 0 as well.
    EXPECT_EQ(slide->get_subviews().front(), c->get_view()) << "underneath";
    EXPECT_EQ(slide->get_viewContainer3D()->getChildAt(0),
              std::dynamic_pointer_cast<QKAView>(c->get_view())->get_displayObject3D());
    EXPECT_EQ(c->get_view()->get_height(), 400);
    EXPECT_EQ(stage->frameRate(), 100) << "at least 60 while it slides";
    step(400);
    EXPECT_EQ(slide->slideView()->get_x(), 120);
    // The flat view and its 3D object each have an x of their own, and the two have to move
    // together.
    EXPECT_EQ(std::dynamic_pointer_cast<QKAView>(slide->slideView())->get_displayObject3D()->get_x(), 120);
    slide->endSlideOut();
    EXPECT_TRUE(slide->get_isSlidedOut()) << "until the closing slide ends";
    // Kept here because the controller is unloaded when the closing slide ends, and the view is
    // checked after that.
    auto view = c->get_view();
    step(400);
    EXPECT_FALSE(slide->get_isSlidedOut());
    EXPECT_EQ(slide->slideView()->get_x(), 0);
    EXPECT_EQ(view->get_superview(), nullptr);
    EXPECT_THAT(log, ElementsAre("Menu:load", "Menu:willAppear", "Menu:didAppear", "Menu:willDisappear",
                                 "Menu:didDisappear", "Menu:unload"));
}

}  // namespace
}  // namespace ui::test
