// The wheel chooser in the running editor: a test layout places a wheel button over the
// editor's container and fills it with the tool manager's tools. Item sizes and places
// on the wheel for a finger, the dead zone, the slide and the tap-then-pick gestures, and
// a layout whose container is no panel container, all through the tracking calls on the
// virtual clock.

#include <cmath>

#include "EditorScreen.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/display/BlendMode.h"
#include "aeris/display/Sprite.h"
#include "aeris/text/TextField.h"
#include "editor/tool/QKToolManager.h"
#include "editor/ui/QKWheelIconButton.h"
#include "editor/ui/QKWheelIconView.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBCoreUtils.h"
#include "ui/QKContainerView.h"
#include "ui/QKPanelModule.h"
#include "ui/QKPanelView.h"

namespace editor::ui::test {
namespace {

using aeris::Point;

class PickTarget : public neb::NEBObject {
public:
    bool takeMessage(const neb::NEBMessagePtr& message) override {
        auto control = std::dynamic_pointer_cast<neb::NEBControlMessage>(message);
        if (!control) return false;
        selectors.push_back(control->get_selector());
        auto button = std::dynamic_pointer_cast<QKWheelIconButton>(control->get_sender());
        picked.push_back(button ? button->get_selectedItem() : -1);
        return true;
    }
    std::vector<std::string> selectors;
    std::vector<int> picked;
};

constexpr double kButton = 60;
const Point kCentre(kButton / 2, kButton / 2);

// The finger at `radius` from the wheel's centre, pointing at `position`, in the
// button's coordinates (the wheel is centred on the button).
Point finger(double position, double radius) {
    const double angle = position * M_PI - M_PI / 2;
    return {kCentre.x + radius * std::cos(angle), kCentre.y + radius * std::sin(angle)};
}

class WheelChooserTest : public EditorScreen {
protected:
    void SetUp() override {
        ASSERT_TRUE(start(640, 800));
        openEditor();
        ASSERT_TRUE(model_);
        manager_ = std::dynamic_pointer_cast<editor::tool::QKToolManager>(model_->toolManager());
        ASSERT_TRUE(manager_);
    }

    // A 60-pixel wheel button in the middle of the container whose items are the four
    // tools in turn, named "Item 0", "Item 1", ...
    std::shared_ptr<QKWheelIconButton> wheelButton(int count, const std::string& containerView = "editorContainer") {
        auto button = std::dynamic_pointer_cast<QKWheelIconButton>(neb::NEBCoreUtils::createObjectTree(
            aeris::XML::parse("<qkwheeliconbutton id='testWheel' selector='wheelPicked' containerView='" +
                              containerView + "' x='290' y='370' width='60' height='60'/>")));
        if (!button) return nullptr;
        model_->containerView()->addSubview(button);
        button->set_target(target_);
        const char* tools[] = {"paintTool", "penTool", "sprayTool", "eraserTool"};
        for (int i = 0; i < count; ++i) {
            auto tool = manager_->getToolForID(tools[i % 4]);
            button->addItem(tool, tool->get_id(), tool->get_iconID(), "Item " + std::to_string(i), "tools");
        }
        button->setup();
        return button;
    }
    // The middle of an item's icon in the item layer.
    static Point iconCentre(const QKWheelIconButton& button, int i) {
        const auto& icon = button.get_itemList()[static_cast<std::size_t>(i)]->icon;
        return {icon->x() + icon->width() / 2, icon->y() + icon->height() / 2};
    }
    static double iconSize(const QKWheelIconButton& button, int i) {
        return button.get_itemList()[static_cast<std::size_t>(i)]->icon->scaleX() * QKWheelIconView::ITEM_SIZE;
    }

    std::shared_ptr<editor::tool::QKToolManager> manager_;
    std::shared_ptr<PickTarget> target_ = std::make_shared<PickTarget>();
};

TEST_F(WheelChooserTest, TenItemsForAFingerAtRadius62) {
    auto button = wheelButton(10);
    ASSERT_TRUE(button);
    button->startMouseTracking(kCentre, nullptr);
    auto wheel = button->get_wheelView();
    ASSERT_TRUE(wheel) << "the press opens the wheel panel with its wheel";
    // The panel: 400 x 400, centred on the button, no panel frame.
    auto panelView = button->get_panelModule()->get_view();
    EXPECT_EQ(panelView->get_width(), 400);
    EXPECT_EQ(wheel->get_width(), 400);
    const Point wheelCentre = wheel->get_displayObject()->localToGlobal(Point(200, 200));
    const Point buttonCentre = button->get_displayObject()->localToGlobal(kCentre);
    EXPECT_NEAR(wheelCentre.x, buttonCentre.x, 1e-9);
    EXPECT_NEAR(wheelCentre.y, buttonCentre.y, 1e-9);
    auto frame = std::dynamic_pointer_cast<::ui::QKPanelView>(panelView)->backgroundClip();
    EXPECT_TRUE(!frame || !frame->visible()) << "a plain panel shows no frame";

    // u = 0.5 at radius 62; the finger at 0.3 marks item 2.
    button->currentMouseTracking(kCentre, finger(0.3, 62), kCentre, true, nullptr);
    EXPECT_EQ(wheel->get_selectedItem(), 2);
    struct Case {
        int i;
        double size;
    };
    for (const Case& c : {Case{0, 40.212}, Case{1, 40.212}, Case{2, 54.130}, Case{3, 46.177}, Case{9, 40.212}}) {
        SCOPED_TRACE("item " + std::to_string(c.i));
        EXPECT_NEAR(iconSize(*button, c.i), c.size, 1e-3);
    }
    EXPECT_NEAR(iconCentre(*button, 2).x, 120.38, 0.01);
    EXPECT_NEAR(iconCentre(*button, 2).y, -105.40, 0.01);
    const Point first = iconCentre(*button, 0);
    EXPECT_NEAR(std::atan2(first.y, first.x) * 180 / M_PI, -76.005, 1e-3);

    // Only the marked icon is inverted, at 0.9; the marker is its size and on it.
    const auto& items = button->get_itemList();
    for (int i = 0; i < 10; ++i) {
        const bool marked = i == 2;
        EXPECT_EQ(items[static_cast<std::size_t>(i)]->icon->blendMode(),
                  marked ? aeris::BlendMode::INVERT : aeris::BlendMode::NORMAL)
            << i;
        EXPECT_EQ(items[static_cast<std::size_t>(i)]->icon->alpha(), marked ? 0.9 : 1) << i;
    }
    auto select = wheel->clipChild("select");
    ASSERT_TRUE(select) << "the artwork's marker";
    auto clip = std::dynamic_pointer_cast<aeris::DisplayObjectContainer>(select->parent());
    const aeris::Rectangle marker = select->getBounds(clip);
    EXPECT_NEAR(marker.width, 54.130, 0.5);
    EXPECT_NEAR(marker.x + marker.width / 2, 120.38, 0.5);
    EXPECT_NEAR(marker.y + marker.height / 2, -105.40, 0.5);
    // The label names the item at its resting place (0.27778), 218 out and 20 right.
    auto info = std::dynamic_pointer_cast<aeris::DisplayObjectContainer>(wheel->clipChild("info"));
    ASSERT_TRUE(info);
    const double rest = (0.1 + 2 * 0.8 / 9) * M_PI - M_PI / 2;
    EXPECT_NEAR(info->x(), 218 * std::cos(rest) + 20, 1e-6);
    EXPECT_NEAR(info->y(), 218 * std::sin(rest), 1e-6);
    auto text = std::dynamic_pointer_cast<aeris::TextField>(info->getChildByName("text"));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text(), "Item 2");
    EXPECT_NEAR(info->getChildByName("back")->width(), text->textWidth() + 60, 1e-6);
    // The middle shows the marked item's icon at 1.5 x.
    ASSERT_EQ(wheel->get_iconSprite()->numChildren(), 1);
    EXPECT_EQ(wheel->get_iconSprite()->getChildAt(0)->scaleX(), 1.5);

    // Onto item 3 the middle changes, then the release away from the button picks it.
    button->currentMouseTracking(kCentre, finger(0.38, 62), finger(0.3, 62), true, nullptr);
    EXPECT_EQ(wheel->get_selectedItem(), 3);
    EXPECT_EQ(items[2]->icon->blendMode(), aeris::BlendMode::NORMAL);
    EXPECT_EQ(items[2]->icon->alpha(), 1);
    button->endMouseTracking(kCentre, finger(0.38, 62), finger(0.38, 62), nullptr);
    EXPECT_EQ(target_->selectors, std::vector<std::string>{"wheelPicked"});
    EXPECT_EQ(target_->picked, std::vector<int>{3});
    settle();
    EXPECT_FALSE(button->get_panelModule()) << "the pick closes the panel";
    EXPECT_FALSE(button->get_wheelView());
    ASSERT_EQ(button->get_iconSprite()->numChildren(), 1) << "the button shows item 3";
}

TEST_F(WheelChooserTest, FiveItemsDrawTheOthersTowardAFingerFarOut) {
    auto button = wheelButton(5);
    ASSERT_TRUE(button);
    button->startMouseTracking(kCentre, nullptr);
    ASSERT_TRUE(button->get_wheelView());
    button->currentMouseTracking(kCentre, finger(0.5, 150), kCentre, true, nullptr);
    const double slot = 160 * M_PI * 0.8 / 5;  // 80.42, more than 76
    EXPECT_NEAR(iconSize(*button, 2), 76, 1e-9) << "the item under the finger is smaller than its neighbours";
    EXPECT_NEAR(iconSize(*button, 0), slot, 1e-9);
    // Item 0 rests at 0.1 (straight up is 0) and moves toward the finger at 0.5.
    const Point first = iconCentre(*button, 0);
    const double position = (std::atan2(first.y, first.x) + M_PI / 2) / M_PI;
    EXPECT_GT(position, 0.1);
    const Point last = iconCentre(*button, 4);
    EXPECT_LT((std::atan2(last.y, last.x) + M_PI / 2) / M_PI, 0.9);
    button->endMouseTracking(kCentre, finger(0.5, 150), finger(0.5, 150), nullptr);
    EXPECT_EQ(target_->picked, std::vector<int>{2});
}

TEST_F(WheelChooserTest, TheDeadZoneKeepsTheMarkAndMagnifiesNothing) {
    auto button = wheelButton(10);
    ASSERT_TRUE(button);
    button->set_selectedItem(6);
    button->startMouseTracking(kCentre, nullptr);
    auto wheel = button->get_wheelView();
    ASSERT_TRUE(wheel);
    const double slot = 160 * M_PI * 0.8 / 10;
    auto atRest = [&] {
        for (int i = 0; i < 10; ++i) {
            EXPECT_NEAR(iconSize(*button, i), slot, 1e-9) << i;
            const Point c = iconCentre(*button, i);
            const double rest = (0.1 + i * 0.8 / 9) * M_PI - M_PI / 2;
            EXPECT_NEAR(c.x, 160 * std::cos(rest), 1e-9) << i;
            EXPECT_NEAR(c.y, 160 * std::sin(rest), 1e-9) << i;
        }
    };
    EXPECT_EQ(wheel->get_selectedItem(), 6);
    atRest();
    // Out to item 8, then back into the dead zone in another direction: 8 stays marked.
    button->currentMouseTracking(kCentre, finger(0.82, 100), kCentre, true, nullptr);
    EXPECT_EQ(wheel->get_selectedItem(), 8);
    button->currentMouseTracking(kCentre, finger(0.2, 30), finger(0.82, 100), true, nullptr);
    EXPECT_EQ(wheel->get_selectedItem(), 8);
    EXPECT_NEAR(wheel->get_touchAngle(), 0.82, 1e-9) << "the angle of the last point outside";
    atRest();
    // A still finger (moved false) changes nothing.
    button->currentMouseTracking(kCentre, finger(0.3, 100), finger(0.2, 30), false, nullptr);
    EXPECT_EQ(wheel->get_selectedItem(), 8);
    // Left of the centre the mark clamps to the ends of the fan.
    button->currentMouseTracking(kCentre, Point(kCentre.x - 60, kCentre.y - 80), kCentre, true, nullptr);
    EXPECT_EQ(wheel->get_selectedItem(), 0);
    button->currentMouseTracking(kCentre, Point(kCentre.x - 60, kCentre.y + 80), kCentre, true, nullptr);
    EXPECT_EQ(wheel->get_selectedItem(), 9);
    // Back inside the circle before the release: leaving it once is enough to pick.
    button->currentMouseTracking(kCentre, kCentre, kCentre, true, nullptr);
    button->endMouseTracking(kCentre, kCentre, kCentre, nullptr);
    EXPECT_EQ(target_->picked, std::vector<int>{9});
}

TEST_F(WheelChooserTest, ATapLeavesTheWheelOpenAndTheNextTouchPicks) {
    auto button = wheelButton(4);
    ASSERT_TRUE(button);
    // A tool whose icon changed since it was added: the wheel shows its new icon.
    auto pen = manager_->getToolForID("penTool");
    const std::string penIcon = pen->get_iconID();
    pen->set_iconID("toolIconEraser");
    button->startMouseTracking(kCentre, nullptr);
    button->currentMouseTracking(kCentre, Point(kCentre.x + 30, kCentre.y), kCentre, true, nullptr);
    button->endMouseTracking(kCentre, Point(kCentre.x + 30, kCentre.y), kCentre, nullptr);
    pen->set_iconID(penIcon);
    EXPECT_TRUE(target_->selectors.empty()) << "a tap picks nothing";
    auto wheel = button->get_wheelView();
    ASSERT_TRUE(wheel) << "the wheel stays open";
    EXPECT_EQ(button->get_itemList()[1]->iconID, "toolIconEraser");
    EXPECT_FALSE(wheel->get_data().get("dontClose").asBool());

    // The next touch, on the wheel itself, lifts in the dead zone: the marked item is
    // picked all the same.
    wheel->startMouseTracking(Point(210, 200), nullptr);
    wheel->endMouseTracking(Point(210, 200), Point(210, 200), Point(210, 200), nullptr);
    EXPECT_EQ(target_->picked, std::vector<int>{0});
    settle();
    EXPECT_FALSE(button->get_panelModule());

    // Tap, then a touch on the wheel that slides to the last item.
    button->startMouseTracking(kCentre, nullptr);
    button->endMouseTracking(kCentre, kCentre, kCentre, nullptr);
    wheel = button->get_wheelView();
    ASSERT_TRUE(wheel);
    wheel->startMouseTracking(Point(200, 200), nullptr);
    wheel->currentMouseTracking(Point(200, 200), Point(200, 330), Point(200, 200), true, nullptr);
    wheel->endMouseTracking(Point(200, 200), Point(200, 330), Point(200, 330), nullptr);
    EXPECT_EQ(target_->picked, (std::vector<int>{0, 3}));
    EXPECT_EQ(button->get_selectedItem(), 3);
    settle();

    // The container closing an open wheel (a touch outside it) picks nothing.
    button->startMouseTracking(kCentre, nullptr);
    button->endMouseTracking(kCentre, kCentre, kCentre, nullptr);
    ASSERT_TRUE(button->get_wheelView());
    ::ui::QKPanelModule::closeChildren(
        std::dynamic_pointer_cast<::ui::QKContainerView>(model_->containerView())->get_model(), nullptr);
    settle();
    EXPECT_FALSE(button->get_panelModule());
    EXPECT_FALSE(button->get_wheelView());
    EXPECT_EQ(target_->picked.size(), 2u);
}

TEST_F(WheelChooserTest, NoContainerOneItemAndTrackingWithoutAWheel) {
    // Tracking calls reaching a button with no wheel open do nothing.
    auto button = wheelButton(4);
    ASSERT_TRUE(button);
    button->currentMouseTracking(kCentre, finger(0.5, 100), kCentre, true, nullptr);
    button->endMouseTracking(kCentre, finger(0.5, 100), finger(0.5, 100), nullptr);
    EXPECT_TRUE(target_->selectors.empty());
    button->removeFromSuperview();

    // A layout whose container is no panel container opens nothing and says why.
    for (const char* container : {"editorCanvas", "noSuchView"}) {
        SCOPED_TRACE(container);
        auto loose = wheelButton(4, container);
        ASSERT_TRUE(loose);
        testing::internal::CaptureStderr();
        loose->startMouseTracking(kCentre, nullptr);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("testWheel"), std::string::npos) << log;
        EXPECT_NE(log.find("no panel container"), std::string::npos) << log;
        EXPECT_FALSE(loose->get_panelModule());
        loose->currentMouseTracking(kCentre, finger(0.5, 100), kCentre, true, nullptr);
        loose->endMouseTracking(kCentre, finger(0.5, 100), finger(0.5, 100), nullptr);
        EXPECT_TRUE(target_->selectors.empty());
        loose->removeFromSuperview();
    }

    // A single item stands in the middle of the fan and can be picked.
    auto single = wheelButton(1);
    ASSERT_TRUE(single);
    single->startMouseTracking(kCentre, nullptr);
    ASSERT_TRUE(single->get_wheelView());
    single->currentMouseTracking(kCentre, finger(0.2, 120), kCentre, true, nullptr);
    const Point c = iconCentre(*single, 0);
    EXPECT_TRUE(std::isfinite(c.x) && std::isfinite(c.y));
    EXPECT_NEAR(std::hypot(c.x, c.y), 160, 1e-6);
    single->endMouseTracking(kCentre, finger(0.2, 120), finger(0.2, 120), nullptr);
    EXPECT_EQ(target_->picked, std::vector<int>{0});
}

}  // namespace
}  // namespace editor::ui::test
