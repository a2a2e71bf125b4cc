// The default window look: frame geometry by type and style, the regions of the frame,
// the dock margins, the metrics from the theme element, and how windows are shown.

#include <gtest/gtest.h>

#include <string>

#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "aeris/core/XML.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/core/NEBObject.h"
#include "neb/resource/NEBLocale.h"
#include "neb/theme/default/NEBDefaultTheme.h"
#include "neb/theme/default/NEBDefaultWindowTheme.h"
#include "neb/view/NEBViewClasses.h"
#include "neb/view/NEBWindow.h"

namespace neb {
namespace {

class DefaultWindowThemeTest : public ::testing::Test {
protected:
    void SetUp() override {
        NEBDefaultTheme::defineClasses();
        NEBViewClasses::define();
        NEBObject::create<NEBLocale>();
        theme = NEBObject::create<NEBDefaultWindowTheme>();
    }

    static std::shared_ptr<NEBWindow> window(const std::string& type, const std::string& style = "normal") {
        auto w = NEBObject::create<NEBWindow>();
        w->set_type(type);
        w->set_style(style);
        w->set_width(200);
        w->set_height(100);
        return w;
    }

    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    std::shared_ptr<NEBDefaultWindowTheme> theme;
    aeris::ClassState::Scope classState;
};

TEST_F(DefaultWindowThemeTest, TheContentRectangleFollowsTypeAndStyle) {
    struct Case {
        const char* type;
        const char* style;
        aeris::Rectangle rect;
    };
    const Case cases[] = {
        {"document", "normal", {0, 24, 200, 76}}, {"dialog", "custom", {0, 24, 200, 76}},
        {"tool", "normal", {2, 16, 196, 82}},     {"workspace", "normal", {0, 0, 200, 100}},
        {"menu", "normal", {0, 0, 200, 100}},     {"document", "plain", {0, 0, 200, 100}},
        {"tool", "simple", {0, 0, 200, 100}},     {"palette", "normal", {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        auto rect = theme->getContentRect(window(c.type, c.style));
        ASSERT_TRUE(rect) << c.type;
        EXPECT_EQ(*rect, c.rect) << c.type << " " << c.style;
    }
}

TEST_F(DefaultWindowThemeTest, FrameRegionsLieInTheTitleBarAndTheCorner) {
    struct Case {
        const char* type;
        const char* style;
        double x, y;
        bool close, move, size;
    };
    const Case cases[] = {
        {"document", "normal", 187, 12, true, false, false}, {"document", "normal", 100, 12, false, true, false},
        {"document", "normal", 195, 95, false, false, true}, {"document", "normal", 100, 50, false, false, false},
        {"tool", "normal", 100, 20, false, false, false},    {"tool", "normal", 190, 8, true, false, false},
        {"document", "plain", 100, 12, false, false, false},
    };
    for (const Case& c : cases) {
        auto w = window(c.type, c.style);
        const aeris::Point p(c.x, c.y);
        EXPECT_EQ(theme->pointInCloseRegion(w, p), c.close) << c.type << " " << c.x << "," << c.y;
        EXPECT_EQ(theme->pointInMoveRegion(w, p), c.move) << c.type << " " << c.x << "," << c.y;
        EXPECT_EQ(theme->pointInSizeRegion(w, p), c.size) << c.type << " " << c.x << "," << c.y;
    }
}

TEST_F(DefaultWindowThemeTest, MenusDockedAtTopOrBottomHaveNoMargin) {
    struct Case {
        const char* type;
        const char* dock;
        double margin;
    };
    for (const Case& c : {Case{"tool", "dockTop", 2}, Case{"menu", "dockTop", 0}, Case{"menu", "dockBottom", 0},
                          Case{"menu", "dockLeft", 2}}) {
        auto w = window(c.type);
        w->set_dockState(c.dock);
        EXPECT_EQ(theme->getDockHorizMargin(w), c.margin) << c.type << " " << c.dock;
        EXPECT_EQ(theme->getDockVertMargin(w), c.margin) << c.type << " " << c.dock;
    }
}

TEST_F(DefaultWindowThemeTest, TheThemeElementSetsTheMetrics) {
    auto fromXML = std::dynamic_pointer_cast<NEBDefaultWindowTheme>(
        NEBCoreUtils::createObjectTree(aeris::XML::parse("<windowThemeDefault dockHorizMargin='7' tabHeight='30'/>")));
    ASSERT_TRUE(fromXML);
    EXPECT_EQ(NEBWindowTheme::get_instance(), fromXML);
    EXPECT_EQ(fromXML->getDockHorizMargin(window("tool")), 7);
    EXPECT_EQ(fromXML->getTabHeight(), 30);
    EXPECT_EQ(fromXML->getDockVertMargin(window("tool")), 2);
    EXPECT_EQ(fromXML->getTabLeftOffset(), 6);
    EXPECT_EQ(fromXML->getTabRightOffset(), 18);
}

TEST_F(DefaultWindowThemeTest, AnimatedKindsMayLeaveTheShowingToATransition) {
    int asked = 0;
    NEBDefaultWindowTheme::transitionFunction = [&](const NEBWindowTheme::WindowPtr&, bool) {
        ++asked;
        return true;
    };
    auto tool = window("tool");
    theme->showWindow(tool, false);
    EXPECT_TRUE(tool->get_visible());
    auto document = window("document");
    theme->showWindow(document, false);
    EXPECT_FALSE(document->get_visible());
    EXPECT_EQ(asked, 1);
    NEBDefaultWindowTheme::transitionFunction = nullptr;
    theme->showWindow(tool, false);
    EXPECT_FALSE(tool->get_visible());
}

}  // namespace
}  // namespace neb
