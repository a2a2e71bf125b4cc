// The gradient stop editor in the running editor: the bar between the touch-distance
// margins, presses that pick or insert stops, moves over 8 pixels, stops taken off above
// the view, one step of the processor's history per change, the colour and opacity panels
// a tap opens and closes; typed opacity that is no number, and a bar without room.

#include <cmath>

#include "EditorScreen.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/display/BitmapData.h"
#include "editor/processor/QKGradientProcessor.h"
#include "editor/ui/QKGradientEditorView.h"
#include "neb/application/NEBFramework.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/application/NEBUndoManager.h"
#include "neb/controls/NEBSlider.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBCoreUtils.h"
#include "ui/QKColorModule.h"
#include "ui/QKContainerView.h"
#include "ui/QKNumberFieldInterface.h"
#include "ui/QKPanelModule.h"

namespace editor::ui::test {
namespace {

using aeris::Point;
using processor::QKGradientProcessor;

// The tests call the view's mouse tracking methods directly and read the outcome from the
// processor, so its stop list and undo history are the main state under test. model_ comes from
// the opened editor; its container holds the views made here and is where the panels opened by a
// tap are closed.
class GradientEditorViewTest : public EditorScreen {
protected:
    // The zoom factor is set once the editor is open and before a view is made. With a margin of
    // 30, a view 600 wide has a bar of 540 pixels from x 30 to 570, and the coordinates in these
    // tests are worked out on that bar.
    void SetUp() override {
        ASSERT_TRUE(start(640, 800));
        openEditor();
        ASSERT_TRUE(model_);
        // Margins and touch distances in plain pixels.
        neb::NEBFramework::get_instance()->set_zoomFactor(1);
    }
    // Colours follow the order of the list: red, blue, green, then red again. Stops put in here
    // leave no undo step: the first test finds two steps after two inserting presses, although
    // this helper had already inserted two stops.
    std::shared_ptr<QKGradientProcessor> gradient(bool alpha, std::vector<std::pair<double, double>> stops) {
        auto p = neb::NEBObject::create<QKGradientProcessor>();
        if (alpha) {
            // The isAlpha attribute is what makes a tap open the opacity panel rather than the
            // colour panel.
            p->set_xml(aeris::XML::parse("<qkgradientprocessor isAlpha='true'/>"));
            p->readXML();
        }
        p->set_model(model_);
        p->set_startRect(aeris::Rectangle(0, 0, 200, 300));
        std::uint32_t colors[] = {0xFF0000, 0x0000FF, 0x00FF00};
        int i = 0;
        for (const auto& [position, opacity] : stops)
            p->insertStop(QKGradientProcessor::createStop(colors[i++ % 3], opacity, position));
        return p;
    }
    // A null result means the tag did not create a QKGradientEditorView. Otherwise the view is
    // attached to the editor's container, bound to the processor and refreshed before a test reads
    // its clips or pixels.
    std::shared_ptr<QKGradientEditorView> editor(const std::shared_ptr<QKGradientProcessor>& p, double width = 600) {
        auto view = std::dynamic_pointer_cast<QKGradientEditorView>(neb::NEBCoreUtils::createObjectTree(aeris::XML::parse(
            "<qkgradienteditorview id='testStops' width='" + std::to_string(width) + "' height='60'/>")));
        if (!view) return nullptr;
        model_->containerView()->addSubview(view);
        view->setup(p);
        view->refreshGraphics();
        return view;
    }
    // An empty path makes a tap, with press and release at the same point; otherwise the release
    // comes at the last point of the path. A test that needs the stop count while the finger is
    // still down has to send the calls itself.
    static void drag(QKGradientEditorView& view, Point from, std::vector<Point> path) {
        view.startMouseTracking(from, nullptr);
        for (const Point& p : path) view.currentMouseTracking(from, p, from, true, nullptr);
        view.endMouseTracking(from, path.empty() ? from : path.back(), from, nullptr);
    }
    static std::vector<double> positions(QKGradientProcessor& p) {
        std::vector<double> out;
        for (const auto& s : p.get_stopList()) out.push_back(s->position);
        return out;
    }
};

TEST_F(GradientEditorViewTest, PressesPickOrInsertAndEachChangeIsOneStep) {
    ASSERT_EQ(QKGradientEditorView::margin(), 30) << "the touch distance at zoom 1";
    auto p = gradient(false, {{0.25, 1}, {0.75, 1}});
    auto view = editor(p);
    ASSERT_TRUE(view) << "the class is registered";
    EXPECT_EQ(view->stopPosToViewPos(0), 30);
    EXPECT_EQ(view->stopPosToViewPos(1), 570);
    ASSERT_TRUE(view->stopClip(1));
    EXPECT_EQ(view->stopClip(1)->x(), 30 + 540 * 0.75);
    EXPECT_EQ(view->stopClip(1)->y(), QKGradientEditorView::STOP_YPOS);
    auto undo = p->get_undoManager();

    struct Press {
        double x;
        bool inserts;
        double position;
    };
    // The stops start at x 165 and 435. The presses at 20 and 590 are beyond the ends of the bar
    // and over 30 pixels from a stop, so they insert, with the position held at 0 and 1 instead of
    // -10/540 and 560/540. The press at 194 is 29 pixels from 165, just within the touch distance,
    // and picks that stop.
    for (const Press& press : {Press{20, true, 0}, Press{590, true, 1}, Press{30 + 135 + 29, false, 0.25}}) {
        SCOPED_TRACE(press.x);
        // Read anew for each press because the list grows through the loop: 2, then 3, then 4.
        const std::size_t before = p->get_stopList().size();
        view->startMouseTracking(Point(press.x, 200), nullptr);  // any height
        EXPECT_EQ(p->get_stopList().size(), before + (press.inserts ? 1 : 0));
        ASSERT_TRUE(view->get_selectedStop());
        EXPECT_EQ(view->get_selectedStop()->position, press.position);
        view->endMouseTracking(Point(press.x, 200), Point(press.x, 200), Point(press.x, 200), nullptr);
        if (press.inserts) EXPECT_EQ(undo->getUndoString(), "Undo Insert Color Stop");
        // The tap opened the colour panel; the next one on the same stop closes it.
        ::ui::QKPanelModule::closeChildren(
            std::dynamic_pointer_cast<::ui::QKContainerView>(model_->containerView())->get_model(), nullptr);
        settle();
    }
    // With a stop at 0 a press at x 20 picks it.
    const std::size_t count = p->get_stopList().size();
    // The same x inserted a stop in the loop. That stop now sits at x 30, 10 pixels away, so this
    // press picks it.
    view->startMouseTracking(Point(20, 20), nullptr);
    EXPECT_EQ(p->get_stopList().size(), count);
    view->endMouseTracking(Point(20, 20), Point(20, 20), Point(20, 20), nullptr);
    settle();
    // The two steps are the loop's two insertions; the tap at 194 and the one at 20 added none.
    EXPECT_EQ(undo->get_groupStack().size(), 2u) << "taps on stops record nothing";

    // 8 pixels is no move; 9 is one "Change Color Stop".
    auto stop = p->get_stopList()[1];
    // Index 1 is the 0.25 stop, because the stop inserted at 0 now comes before it; x is therefore
    // 165.
    const double x = view->stopPosToViewPos(stop->position);
    drag(*view, Point(x, 20), {Point(x + 8, 20)});
    EXPECT_EQ(stop->position, 0.25);
    EXPECT_EQ(undo->get_groupStack().size(), 2u);
    drag(*view, Point(x, 20), {Point(x + 9, 20)});
    // The whole 9 pixels count, not just the one past the threshold: 0.25 + 1/60 is about 0.2667.
    EXPECT_NEAR(stop->position, 0.25 + 9.0 / 540, 1e-12);
    EXPECT_EQ(undo->getUndoString(), "Undo Change Color Stop");
    undo->undoGroup();
    // The pointer was taken before the drag, so undo has to restore the position on the same stop
    // object.
    EXPECT_EQ(stop->position, 0.25);
}

TEST_F(GradientEditorViewTest, StopsLeaveAboveTheViewOnlyWhenMoreThanTwo) {
    auto two = gradient(false, {{0, 1}, {1, 0}});
    auto view = editor(two);
    ASSERT_TRUE(view);
    // Between opaque red and clear blue a tap at a quarter inserts 0xBF003F at 0.75.
    drag(*view, Point(30 + 135, 20), {});
    ASSERT_EQ(two->get_stopList().size(), 3u);
    // The new stop mixes its neighbours at a quarter of the way: red 255 * 0.75 = 191.25 and blue
    // 255 * 0.25 = 63.75, cut to 0xBF and 0x3F.
    EXPECT_EQ(two->get_stopList()[1]->color, 0xBF003Fu);
    EXPECT_DOUBLE_EQ(two->get_stopList()[1]->alpha, 0.75);
    settle();
    ::ui::QKPanelModule::closeChildren(
        std::dynamic_pointer_cast<::ui::QKContainerView>(model_->containerView())->get_model(), nullptr);
    settle();

    // "during" is the stop count with the finger at the last path point, "after" the count once it
    // is released, and "step" the undo string expected then. A negative y in the path is above the
    // view.
    struct Case {
        const char* name;
        std::vector<std::pair<double, double>> stops;
        double from;  // view x
        std::vector<Point> path;
        std::size_t during, after;
        const char* step;
    };
    const Case cases[] = {
        {"one of two stays", {{0, 1}, {1, 1}}, 30, {{100, -20}}, 2, 2, "Undo Change Color Stop"},
        {"one of three leaves and comes back", {{0, 1}, {0.5, 1}, {1, 1}}, 300, {{300, -20}, {300, 30}}, 3, 3, ""},
        {"one of three taken off", {{0, 1}, {0.5, 1}, {1, 1}}, 300, {{320, -20}}, 2, 2, "Undo Remove Color Stop"},
        {"a new one dragged off leaves nothing", {{0, 1}, {1, 1}}, 200, {{260, 20}, {260, -30}}, 2, 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = gradient(false, c.stops);
        auto v = editor(p);
        // The calls are sent one by one instead of through drag(), since the count has to be
        // checked before the release. In the last case the press at 200 is 170 pixels from the
        // nearest stop, so it inserts a third one, which may then be dragged off.
        v->startMouseTracking(Point(c.from, 20), nullptr);
        for (const Point& at : c.path) v->currentMouseTracking(Point(c.from, 20), at, Point(c.from, 20), true, nullptr);
        EXPECT_EQ(p->get_stopList().size(), c.during);
        v->endMouseTracking(Point(c.from, 20), c.path.back(), Point(c.from, 20), nullptr);
        EXPECT_EQ(p->get_stopList().size(), c.after);
        EXPECT_EQ(p->get_undoManager()->getUndoString(), c.step);
        // The case is recognised by its name, so renaming it would silently drop this check.
        if (std::string(c.name).find("new one") != std::string::npos)
            EXPECT_EQ(v->get_selectedStop(), p->get_stopList().front()) << "the first stop selected";
        settle();
        ::ui::QKPanelModule::closeChildren(
            std::dynamic_pointer_cast<::ui::QKContainerView>(model_->containerView())->get_model(), nullptr);
        settle();
        // Each case adds a new view with the same id to the same container, so the old one is
        // taken out first.
        v->removeFromSuperview();
    }
}

TEST_F(GradientEditorViewTest, PanelsFollowTheSelectedStopAndTypedOpacityIsChecked) {
    // A colour gradient: a tap opens the colour panel for the stop, a final colour is one
    // step, a tap on the same stop closes the panel.
    auto p = gradient(false, {{0, 1}, {1, 1}});
    auto view = editor(p);
    // x 570 is position 1, so the tap picks the second stop, which the helper made blue.
    drag(*view, Point(570, 20), {});
    settle();
    ASSERT_TRUE(view->get_colorModule()) << "the colour panel";
    EXPECT_EQ(view->get_colorModule()->getRGBCompColor(), 0x0000FFu);
    view->get_colorModule()->setRGBCompColor(0x336699, true);
    // The message carries no sender, so the view has to take the colour from the module it holds,
    // set just before.
    EXPECT_TRUE(neb::NEBControlMessage::send(view, ::ui::QKColorModule::COLOR_CHANGED_FINAL_SELECTOR, nullptr));
    EXPECT_EQ(p->get_stopList()[1]->color, 0x336699u);
    EXPECT_EQ(p->get_undoManager()->getUndoString(), "Undo Change Color Stop");
    drag(*view, Point(570, 20), {});
    settle();
    EXPECT_FALSE(view->get_colorModule()) << "a second tap on the stop closes it";

    // A fade mask: the opacity panel; typed text that is no number changes nothing.
    auto mask = gradient(true, {{0, 1}, {1, 0.5}});
    auto fade = editor(mask);
    drag(*fade, Point(570, 20), {});
    settle();
    auto opacity = fade->get_opacityModule();
    ASSERT_TRUE(opacity) << "the opacity panel";
    auto refs = opacity->get_refDispatcher();
    auto field =
        std::dynamic_pointer_cast<::ui::QKNumberFieldInterface>(refs->getReference(aeris::Value("valueField")));
    auto slider = std::dynamic_pointer_cast<neb::NEBSlider>(refs->getReference(aeris::Value("valueSlider")));
    ASSERT_TRUE(field && slider);
    // The field shows opacity as a percentage, while the slider runs on the same 0 to 1 scale as
    // the stop.
    EXPECT_EQ(field->get_text(), "50");
    EXPECT_EQ(slider->get_sliderValue(), 0.5);
    struct Typed {
        const char* text;
        double alpha;
        const char* shown;
    };
    // The entries build on each other, starting from opacity 0.5. "abc" puts the old "50" back in
    // the field; "150" is limited to opacity 1, while the field keeps the typed text.
    for (const Typed& t : {Typed{"abc", 0.5, "50"}, Typed{"45", 0.45, "45"}, Typed{"150", 1, "150"}}) {
        SCOPED_TRACE(t.text);
        // Counted per entry, so the check below sees whether this one text added a step.
        const std::size_t steps = mask->get_undoManager()->get_groupStack().size();
        field->set_text(t.text);
        EXPECT_TRUE(neb::NEBControlMessage::send(fade, "alphaText", nullptr));
        EXPECT_DOUBLE_EQ(mask->get_stopList()[1]->alpha, t.alpha);
        EXPECT_EQ(field->get_text(), t.shown);
        EXPECT_EQ(mask->get_undoManager()->get_groupStack().size(), steps + (std::string(t.text) == "abc" ? 0 : 1));
    }
    // The stop is at opacity 1 and the field at "150" here, so both have to change for the checks
    // to pass.
    slider->set_sliderValue(0.5);
    EXPECT_TRUE(neb::NEBControlMessage::send(fade, "sliderChangeEnd", nullptr));
    EXPECT_DOUBLE_EQ(mask->get_stopList()[1]->alpha, 0.5);
    EXPECT_EQ(field->get_text(), "50");

    // A bar without room between its margins draws nothing and maps every x to 0.
    auto narrow = editor(gradient(false, {{0, 1}, {1, 1}}), 40);
    auto shot = std::make_shared<aeris::BitmapData>(40, 60, true, 0);
    // The stop clips are hidden so that the pixel read below can only come from the bar.
    narrow->stopClip(0)->setVisible(false);
    narrow->stopClip(1)->setVisible(false);
    shot->draw(narrow->get_displayObject());
    EXPECT_EQ(shot->getPixel32(20, 15), 0u);
    // The bar's length would be 40 - 60 = -20, and a plain division would turn x 25 into -5 / -20
    // = 0.25.
    EXPECT_EQ(narrow->viewPosToStopPos(25), 0);
}

}  // namespace
}  // namespace editor::ui::test
