// The GPU view stack: chapters switched at once or by sliding, requests and their
// notifications, the focus each chapter keeps, and the busy level a slide gives back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "neb/core/NEBCoreUtils.h"
#include "neb/view/NEBWindow.h"
#include "ui/PanelTestSupport.h"
#include "ui/QKViewStack.h"

namespace ui::test {
namespace {

using ::testing::ElementsAre;

class BusyCounter : public WorkspaceApplication {
public:
    void startBusy() override { ++busy; }
    void endBusy() override { --busy; }
    int busy = 0;
};

class ViewStackTest : public PanelWorld {
protected:
    ViewStackTest() {
        WorkspaceApplication::start();
        neb::NEBApplicationInterface::set_instance(app);
        window = std::dynamic_pointer_cast<neb::NEBWindow>(neb::NEBCoreUtils::createObjectTree(aeris::XML::parse(
            "<window width='320' height='400'><qkviewstack id='stack' width='300' height='200'>"
            "<qkaview id='A' width='300' height='200' visible='false'><qkaview id='field' canHaveFocus='true'/></qkaview>"
            "<qkaview id='B' width='300' height='200' visible='false'/>"
            "<qkaview id='C' width='100' height='50' visible='false'/></qkviewstack></window>")));
        stack = std::dynamic_pointer_cast<QKViewStack>(window->findViewByID("stack"));
        stack->set_target(to);
    }
    ~ViewStackTest() override { window->deleteView(); }
    std::shared_ptr<neb::NEBView> chapter(const char* id) const {
        return std::dynamic_pointer_cast<neb::NEBView>(stack->findViewByID(id));
    }
    std::string shown() const {
        auto v = stack->get_currentChapterView();
        return v ? v->get_id() : "";
    }
    std::shared_ptr<neb::NEBControlMessage> request(const char* selector, double value, bool test = false,
                                                    const neb::NEBObjectPtr& sender = nullptr) {
        auto m = std::make_shared<neb::NEBControlMessage>(selector, sender, test);
        neb::Value data = neb::Value::map();
        data.set("value", value);
        m->set_data(data);
        return m;
    }
    std::shared_ptr<BusyCounter> app = std::make_shared<BusyCounter>();
    std::shared_ptr<neb::NEBWindow> window;
    std::shared_ptr<QKViewStack> stack;
    std::shared_ptr<LogTarget> to = target("owner");
};

TEST_F(ViewStackTest, SwitchesAtOnceAndAnswersRequests) {
    EXPECT_EQ(shown(), "A") << "with none visible the first shows";
    stack->switchToView(neb::Value("A"), true);
    stack->switchToView(neb::Value(7), true);
    stack->switchToView(neb::Value(-1), true);
    stack->switchToView(neb::Value(1.5), true);
    EXPECT_TRUE(log.empty()) << "the current chapter or none: nothing";
    stack->switchToView(neb::Value(2), false);
    EXPECT_EQ(shown(), "C");
    EXPECT_EQ(chapter("C")->get_width(), 300) << "sized to the stack";
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(stack->takeMessage(request("nextChapter", 0)));
    EXPECT_EQ(shown(), "A") << "the next chapter is always the first";
    EXPECT_THAT(std::exchange(log, {}), ElementsAre("owner:viwSwitched"));
    EXPECT_EQ(to->last->get_data().get("value").asNumber(), 0);
    EXPECT_TRUE(stack->takeMessage(request("switchView", 1, true)));
    EXPECT_EQ(shown(), "A") << "a test switches nothing";
    EXPECT_TRUE(stack->takeMessage(request("switchView", 1, false, to)));
    EXPECT_EQ(shown(), "B");
    EXPECT_TRUE(log.empty()) << "the target's own request earns no reply";
    auto empty = std::dynamic_pointer_cast<QKViewStack>(
        neb::NEBCoreUtils::createObjectTree(aeris::XML::parse("<qkviewstack/>")));
    EXPECT_FALSE(empty->takeMessage(request("switchView", 0, true)));
    empty->deleteView();
    to->last = nullptr;
}

TEST_F(ViewStackTest, SlidesHoldABusyLevelUntilTheChapterStandsInPlace) {
    stack->set_direction(QKViewStack::DIRECTION_LEFT);
    auto a = chapter("A"), b = chapter("B");
    stack->switchToView(neb::Value("B"), false);
    EXPECT_EQ(b->get_x(), 300);
    EXPECT_TRUE(a->get_visible());
    EXPECT_EQ(app->busy, 1);
    for (int frame = 0; frame < 40 && b->get_x() != 0; ++frame) {
        EXPECT_EQ(app->busy, 1) << "at x " << b->get_x();
        loop->advance(10);
    }
    EXPECT_EQ(b->get_x(), 0);
    EXPECT_EQ(app->busy, 0) << "the frame that draws it in place takes presses";
    EXPECT_TRUE(log.empty()) << "the notification keeps to the next frame";
    settle();
    EXPECT_FALSE(a->get_visible());
    EXPECT_EQ(app->busy, 0);
    EXPECT_THAT(std::exchange(log, {}), ElementsAre("owner:viwSwitchedAnimated"));

    // Deleted while sliding: the busy level comes back all the same.
    stack->set_direction(QKViewStack::DIRECTION_RIGHT);
    stack->switchToView(neb::Value("A"), false);
    EXPECT_EQ(a->get_x(), -300);
    EXPECT_EQ(app->busy, 1);
    window->deleteView();
    EXPECT_EQ(app->busy, 0);
    settle();
    EXPECT_EQ(app->busy, 0);
    window = neb::NEBObject::create<neb::NEBWindow>();
}

TEST_F(ViewStackTest, EachChapterGetsItsFocusBack) {
    auto field = chapter("field");
    window->setFocusView(field);
    stack->switchToView(neb::Value("B"), false);
    window->setFocusView(nullptr);
    stack->switchToView(neb::Value("A"), false);
    EXPECT_EQ(window->get_focusView(), field);
    EXPECT_TRUE(chapter("A")->get_data().get(QKViewStack::FORMER_FOCUS).isNull());
}

}  // namespace
}  // namespace ui::test
