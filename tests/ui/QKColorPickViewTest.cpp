// The pick views' touches (which message at finger down, move and up, for each role),
// the loupe's magnified map, the preview's halves and the web-safe grid's cells.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ColorTestSupport.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/display/Bitmap.h"
#include "aeris/display/Shape.h"
#include "neb/core/NEBControlMessage.h"
#include "ui/QKColorModule.h"
#include "ui/QKColorPickView.h"

namespace ui::test {
namespace {

// A colour module that logs the selectors its pick views send.
class LoggingColorModule : public QKColorModule {
public:
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override {
        selectors.push_back(message->get_selector());
        return QKColorModule::controlMessage(message);
    }
    std::vector<std::string> selectors;
};

using Selectors = std::vector<std::string>;
const std::string kLive = QKColorPickView::COLORCHANGED_SELECTOR;
const std::string kFinal = QKColorPickView::COLORCHANGED_FINAL_SELECTOR;

class ColorPickViewTest : public ColorWorld {
protected:
    ColorPickViewTest() {
        module = neb::NEBObject::create<LoggingColorModule>();
        module->set_containerView(container);
        module->setup();  // the snapshot bitmap; no layout, so no controls
        // A known picture under everything: left half red, right half blue.
        auto canvas = std::make_shared<aeris::Shape>();
        canvas->graphics().beginFill(0xFF0000, 1);
        canvas->graphics().drawRect(0, 0, W / 2, H);
        canvas->graphics().endFill();
        canvas->graphics().beginFill(0x0000FF, 1);
        canvas->graphics().drawRect(W / 2, 0, W / 2, H);
        canvas->graphics().endFill();
        mainView->get_drawContainer()->addChild(canvas);
    }

    std::shared_ptr<QKColorPickView> view(const std::string& type, double x, double y, double w, double h) {
        auto made = neb::NEBObject::createWithXML<QKColorPickView>(aeris::XML::parse(
            "<qkcolorpickview type='" + type + "' width='" + num(w) + "' height='" + num(h) + "'/>"));
        made->set_module(module);
        mainView->addSubview(made);
        made->moveTo(x, y);
        made->initGraphics();
        made->refreshGraphics();
        return made;
    }

    std::shared_ptr<LoggingColorModule> module;
};

TEST_F(ColorPickViewTest, EachRoleSendsItsMessagesAtDownMoveAndUp) {
    const struct {
        const char* type;
        Selectors down, move, up;
        std::uint32_t track;
    } cases[] = {
        {"colorwheel", {kLive}, {kLive}, {kFinal}, 0x0000FF},
        {"colorswatches", {}, {kLive}, {kFinal}, 0x0000FF},
        {"coloreyedropper", {}, {kLive}, {kFinal}, 0x0000FF},
        {"colorblack", {kFinal}, {}, {}, 0xFF000000},
        {"colorwhite", {kFinal}, {}, {}, 0xFFFFFFFF},
        {"nosuchrole", {}, {}, {}, 0xFFFFFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        // Over the red half; the finger moves on to the blue half.
        auto v = view(c.type, 100, 100, 200, 60);
        module->selectors.clear();
        v->startMouseTracking(aeris::Point(10, 10), nullptr);
        EXPECT_EQ(module->selectors, c.down);
        module->selectors.clear();
        v->currentMouseTracking(aeris::Point(10, 10), aeris::Point(10, 10), aeris::Point(10, 10), false, nullptr);
        EXPECT_TRUE(module->selectors.empty()) << "a call without movement changes nothing";
        v->currentMouseTracking(aeris::Point(10, 10), aeris::Point(500, 10), aeris::Point(10, 10), true, nullptr);
        EXPECT_EQ(module->selectors, c.move);
        module->selectors.clear();
        v->endMouseTracking(aeris::Point(10, 10), aeris::Point(500, 10), aeris::Point(500, 10), nullptr);
        EXPECT_EQ(module->selectors, c.up);
        EXPECT_EQ(v->get_trackColor(), c.track);
        EXPECT_FALSE(v->get_spyGlass());
        v->deleteGraphics();
        v->removeFromSuperview();
    }
}

TEST_F(ColorPickViewTest, TheEyedropperHidesThePanelsWhileItPicks) {
    definePanel("pickPanel", 200, 100);
    auto other = open("pickPanel", QKBasePanelModule::POSITION_MODE_ABSOLUT, {600, 50});
    settle();
    ASSERT_TRUE(other);
    other->get_view()->get_displayObject()->setAlpha(0.5);  // hidden for another reason
    auto dropper = view("coloreyedropper", 100, 100, 40, 40);
    dropper->startMouseTracking(aeris::Point(5, 5), nullptr);
    EXPECT_EQ(other->get_view()->get_displayObject()->alpha(), 0);
    ASSERT_TRUE(dropper->get_spyGlass());
    // Over the panel's place the snapshot shows the canvas under it.
    dropper->currentMouseTracking(aeris::Point(5, 5), aeris::Point(560, 10), aeris::Point(5, 5), true, nullptr);
    EXPECT_EQ(dropper->get_trackColor(), 0x0000FFu);
    dropper->endMouseTracking(aeris::Point(5, 5), aeris::Point(560, 10), aeris::Point(560, 10), nullptr);
    EXPECT_EQ(other->get_view()->get_displayObject()->alpha(), 1);
    EXPECT_EQ(module->getRGBCompColor(), 0x0000FFu);
}

TEST_F(ColorPickViewTest, TheLoupeMagnifiesSixTimesAroundTheFinger) {
    // The eyedropper, so that the view's own drawing is not what lies under the finger.
    auto strip = view("coloreyedropper", 400, 100, 40, 40);
    // At x 512 (stage) the canvas turns from red to blue: the finger one pixel left of it.
    strip->startMouseTracking(aeris::Point(111, 10), nullptr);
    auto map = strip->get_spyGlassMap();
    ASSERT_TRUE(map);
    EXPECT_EQ(map->getPixel(32, 35), 0xFF0000u);  // sample (6, 6): the pixel under the finger
    EXPECT_EQ(map->getPixel(37, 35), 0xFF0000u);
    EXPECT_EQ(map->getPixel(38, 35), 0x0000FFu);  // sample (7, 6): the next pixel, blue
    EXPECT_EQ(map->getPixel32(0, 0) >> 24, 0xFFu);
    // Beyond the snapshot's edge the loupe shows black and the pick is 0.
    strip->currentMouseTracking(aeris::Point(111, 10), aeris::Point(-500, -200), aeris::Point(111, 10), true,
                                nullptr);
    EXPECT_EQ(strip->get_trackColor(), 0u);
    EXPECT_EQ(map->getPixel(35, 35), 0u);
    strip->endMouseTracking(aeris::Point(111, 10), aeris::Point(-500, -200), aeris::Point(-500, -200), nullptr);
    EXPECT_TRUE(map->disposed());
}

TEST_F(ColorPickViewTest, PreviewHalvesAndTheirTaps) {
    auto preview = view("colorpreview", 100, 100, 110, 55);
    EXPECT_EQ(preview->get_newColor(), 0x88FFFFFFu);  // white left, red right, translucent
    EXPECT_EQ(preview->get_oldColor(), 0x88FF0000u);
    auto shot = std::make_shared<aeris::BitmapData>(110, 55, false, 0xFF000000);
    shot->draw(preview->get_displayObject());
    EXPECT_GT((shot->getPixel(20, 27) >> 8) & 0xFF, 0x80u);  // white over the checker
    EXPECT_LT((shot->getPixel(90, 27) >> 8) & 0xFF, 0x80u);  // red over the checker
    EXPECT_GT((shot->getPixel(90, 27) >> 16) & 0xFF, 0xA0u);
    const struct {
        aeris::Point at;
        Selectors sent;
    } taps[] = {
        {{55, 10}, {kFinal}},
        {{54.9, 10}, {QKColorPickView::ADD_SWATCH_SELECTOR}},
        {{10, 60}, {}},
    };
    preview->set_oldColor(0xFF336699);
    for (const auto& t : taps) {
        module->selectors.clear();
        preview->startMouseTracking(t.at, nullptr);
        EXPECT_EQ(module->selectors, t.sent) << t.at.x << "," << t.at.y;
    }
    EXPECT_EQ(module->getRGBCompColor(), 0x336699u);
}

TEST_F(ColorPickViewTest, GridCellsLeaveAGutterAndTheRemainderClear) {
    for (const auto& size : {std::make_pair(380, 60), std::make_pair(390, 65)}) {
        auto grid = view("colorswatches", 0, 0, size.first, size.second);
        auto bitmap = std::dynamic_pointer_cast<aeris::Bitmap>(
            std::dynamic_pointer_cast<aeris::Sprite>(grid->get_drawContainer()->getChildAt(0))->getChildAt(0));
        ASSERT_TRUE(bitmap);
        auto pixels = bitmap->bitmapData();
        EXPECT_EQ(pixels->getPixel32(0, 0), 0xFF000000u);       // black, top left
        EXPECT_EQ(pixels->getPixel32(8, 8), 0xFF000000u);
        EXPECT_EQ(pixels->getPixel32(9, 5) >> 24, 0u);          // the gutter
        EXPECT_EQ(pixels->getPixel32(15, 5), 0xFFFF0000u);     // column 1: red
        EXPECT_EQ(pixels->getPixel32(375, 55), 0xFFFFFFFFu);   // the last cell: white
        EXPECT_EQ(pixels->getPixel32(385, 30) >> 24, 0u) << size.first;   // beyond 38 columns
        EXPECT_EQ(pixels->getPixel32(100, size.second - 1) >> 24, 0u);    // the row's gutter or the rest
        grid->deleteGraphics();
        grid->removeFromSuperview();
    }
}

TEST_F(ColorPickViewTest, TargetIsToldOnlyOfFinishedChanges) {
    auto opener = target("opener");
    module->notifyTarget();  // no target: nothing
    module->set_controlTarget(opener);
    module->notifyTarget(true);
    EXPECT_TRUE(log.empty());
    module->notifyTarget();
    EXPECT_EQ(log, (Log{"opener:QKColorModuleColorChangedFinalSelector"}));
}

}  // namespace
}  // namespace ui::test
