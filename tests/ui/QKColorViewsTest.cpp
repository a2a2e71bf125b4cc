// The colour picker's views: the colour well (opening the panel from a test panel, the
// recent colours and their strip), the swatch view (scrolling, taps, flings), the pick
// views' touches and the slider tracks drawn by the module.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "ColorTestSupport.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/core/TimeFunctions.h"
#include "aeris/core/Timer.h"
#include "aeris/display/Sprite.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/controls/NEBRadioGroup.h"
#include "neb/controls/NEBSlider.h"
#include "ui/QKColorField.h"
#include "ui/QKColorModule.h"
#include "ui/QKColorPickView.h"
#include "ui/QKSwatchView.h"
#include "ui/theme/QKLevelSlider.h"
#include "ui/theme/QKLevelSliderTheme.h"

namespace ui::test {
namespace {

using Recent = std::vector<std::int32_t>;

// Fixture for the well, swatch strip and slider track tests. It registers a small panel holding
// one colour well, and its target writes what the well sends into the shared log, so tests can
// count reports instead of inspecting the well's internals.
class ColorViewsTest : public ColorWorld {
protected:
    ColorViewsTest() {
        usePanel();
        // The qualified call runs NEBView's own sizeTo even if the workspace's class overrides it.
        // The size matters to the strip, which flips when it would reach past the bottom at H.
        application->workspace->neb::NEBView::sizeTo(W, H);
        stage->addChild(application->workspace->get_displayObject());
        model->container = container;
        // The well is 40 x 40 and starts at 336699. The drag distances and strip heights in the
        // tests below are worked out from that 40. Its selector, wellColor, is the text that
        // reports() looks for.
        neb::NEBResource::loadResource(aeris::XML::parse(
            "<resource><moduleResource id='wellTestPanel'><qkpanelmodule id='wellTestPanel' view='wellTestView'>"
            "<objects><qkpanelview id='wellTestView' width='200' height='100'>"
            "<qkcolorfield id='wellTestWell' module='wellTestPanel' x='20' y='20' width='40' height='40' "
            "color='336699' selector='wellColor'/>"
            "</qkpanelview></objects></qkpanelmodule></moduleResource></resource>"));
        wellTarget = target("well");
    }
    // The destructor body runs before model and wellTarget are destroyed, so panels still open are
    // closed while the objects they were given exist.
    ~ColorViewsTest() override { container->forceCloseChildren(nullptr); }

    // Opens the registered panel at (100, 100) and returns its well with the logging target
    // attached. The result is null if the panel did not open or holds no QKColorField under that
    // id, so callers that go on to use the well should assert it first.
    std::shared_ptr<QKColorField> openWellPanel() {
        aeris::Point at(100, 100);
        auto testPanel = QKPanelModule::openPanel(model, nullptr, "wellTestPanel", nullptr,
                                                  QKBasePanelModule::POSITION_MODE_ABSOLUT, &at);
        settle();
        if (!testPanel) return nullptr;
        auto well = std::dynamic_pointer_cast<QKColorField>(testPanel->get_view()->findViewByID("wellTestWell"));
        if (well) well->set_target(wellTarget);
        return well;
    }
    // Presses and releases at one point with no currentMouseTracking call between, so the view
    // sees a touch without movement. The point is in the view's own coordinates.
    static void tap(const std::shared_ptr<neb::NEBView>& view, aeris::Point at = {10, 10}) {
        view->startMouseTracking(at, nullptr);
        view->endMouseTracking(at, at, at, nullptr);
    }
    // Counts the well's reports since the log was last cleared. An entry is the target's name, a
    // colon and the selector.
    int reports() const { return static_cast<int>(std::count(log.begin(), log.end(), "well:wellColor")); }

    // Initialised before the constructor body runs, which is why the body can already set its
    // container.
    std::shared_ptr<PanelTestModel> model = std::make_shared<PanelTestModel>();
    std::shared_ptr<LogTarget> wellTarget;
};

TEST_F(ColorViewsTest, AWellOpensThePanelAndTakesItsChanges) {
    auto well = openWellPanel();
    ASSERT_TRUE(well);
    tap(well);
    // The panel has to finish opening before the well's module is looked at.
    settle();
    auto panel = well->get_colorModule();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->get_controlTarget(), well);
    EXPECT_EQ(panel->getRGBCompColor(), 0x336699u);
    // The initial colour carries opacity in its top byte: 0x336699 at full opacity is 0xFF336699.
    // getRGBCompColor, checked just above, has no such byte.
    EXPECT_EQ(panel->get_initialColor(), 0xFF336699u);
    EXPECT_TRUE(well->get_drawSelected());
    EXPECT_EQ(reports(), 0);  // a tap reports nothing

    // Setting the colour and telling the target are separate steps here; the well's value and its
    // report are checked after notifyTarget.
    panel->setRGBCompColor(0x00FF80);
    panel->notifyTarget();
    EXPECT_EQ(well->get_colorValue(), 0x00FF80);
    EXPECT_EQ(reports(), 1);
    EXPECT_EQ(QKColorField::get_swatchArray()[0], 0x00FF80);
    // The same colour arrives again, this time as the non-final message handed straight to the
    // well. It still counts as a report, unlike a strip pick of the well's own colour, which sends
    // nothing.
    auto changed = std::make_shared<neb::NEBControlMessage>(QKColorModule::COLOR_CHANGED_SELECTOR, panel, false);
    well->takeMessage(changed);
    EXPECT_EQ(reports(), 2);

    // While the panel is open a drag shows no strip; a second tap closes the panel.
    well->startMouseTracking(aeris::Point(10, 10), nullptr);
    // The drag covers 50 pixels, well over half the height of 20, so the distance alone would show
    // the strip. The open panel is what holds it back.
    well->currentMouseTracking(aeris::Point(10, 10), aeris::Point(10, 60), aeris::Point(10, 10), true, nullptr);
    EXPECT_FALSE(well->get_isSwatchMode());
    well->endMouseTracking(aeris::Point(10, 10), aeris::Point(10, 60), aeris::Point(10, 10), nullptr);
    // Closing takes time as well; the well lets go of its module and its selected look by the time
    // this returns.
    settle();
    EXPECT_FALSE(well->get_colorModule());
    EXPECT_FALSE(well->get_drawSelected());
}

// What to do without a document model was left open; the tap used to go nowhere silently.
TEST_F(ColorViewsTest, AWellWithoutDocumentModelOpensNothingAndLogs) {
    // Made on its own and put straight into the main view, this well has no panel from which to
    // get a document model.
    auto well = neb::NEBObject::create<QKColorField>();
    well->sizeTo(40, 40);
    mainView->addSubview(well);
    tap(well);
    EXPECT_FALSE(well->get_colorModule());
    EXPECT_TRUE(container->get_panelStack().empty());
    // An assert rather than an expect, because back() on an empty container is undefined.
    ASSERT_FALSE(debug.empty());
    EXPECT_NE(debug.back().find("no document model"), std::string::npos);
}

TEST_F(ColorViewsTest, RecentColoursKeepFiveAndPicksSwapToTheFront) {
    auto well = openWellPanel();
    // The well's own 336699 from the XML is not among the five: opening the panel leaves the list
    // as it was.
    EXPECT_EQ(QKColorField::get_swatchArray(), (Recent{0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF}));
    // A new colour goes in at the front and pushes the last one, blue, off the end.
    well->set_colorValue(0x123456);
    EXPECT_EQ(QKColorField::get_swatchArray(), (Recent{0x123456, 0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00}));
    // White is already in the list, so setting it neither moves it nor adds a second entry. The
    // move to the front happens on a strip pick, further down.
    well->set_colorValue(0xFFFFFF);
    EXPECT_EQ(QKColorField::get_swatchArray(), (Recent{0x123456, 0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00}));
    // Makes the well black, so that the later pick of green is a real change. Clearing the log
    // afterwards lets reports() count from zero.
    well->setColor(0x000000, 1);
    log.clear();

    // A drag of exactly half the height does not show the strip; further does.
    const aeris::Point start(20, 20);
    well->startMouseTracking(start, nullptr);
    // From y 20 to y 40 is exactly 20, half of the well's 40, and the comparison is strict. One
    // pixel more, at y 41, opens the strip.
    well->currentMouseTracking(start, aeris::Point(20, 40), start, true, nullptr);
    EXPECT_FALSE(well->get_isSwatchMode());
    well->currentMouseTracking(start, aeris::Point(20, 41), start, true, nullptr);
    ASSERT_TRUE(well->get_isSwatchMode());
    EXPECT_TRUE(well->get_swatchClip()->parent());
    // Five entries as tall as the well give 5 x 40 = 200. The index is the y within the strip
    // divided by 40: 199 falls in entry 4, while 200 and -1 lie outside and give -1.
    const aeris::Rectangle hit = well->get_swatchRect();
    EXPECT_EQ(hit.y, 0);
    EXPECT_EQ(hit.height, 200);
    EXPECT_EQ(well->getSwatchIndex(aeris::Point(500, 199)), 4);  // only the height counts
    EXPECT_EQ(well->getSwatchIndex(aeris::Point(0, 200)), -1);
    EXPECT_EQ(well->getSwatchIndex(aeris::Point(0, -1)), -1);
    // 170 / 40 is 4.25, so entry 4 is picked. It trades places with entry 0: green comes to the
    // front and 0x123456 goes to the end, while the three between stay put.
    well->endMouseTracking(start, aeris::Point(20, 170), start, nullptr);  // entry 4: green
    EXPECT_EQ(well->get_colorValue(), 0x00FF00);
    EXPECT_EQ(QKColorField::get_swatchArray(), (Recent{0x00FF00, 0x000000, 0xFFFFFF, 0xFF0000, 0x123456}));
    EXPECT_EQ(reports(), 1);
    EXPECT_FALSE(well->get_swatchClip()->parent());
    EXPECT_FALSE(well->get_colorModule());  // a strip release never opens the panel

    // Picking the well's own colour sends nothing.
    well->startMouseTracking(start, nullptr);
    // The drag of 30 shows the strip again, and the release at y 10 lands on entry 0, which is now
    // the green the well already has.
    well->currentMouseTracking(start, aeris::Point(20, 50), start, true, nullptr);
    well->endMouseTracking(start, aeris::Point(20, 10), start, nullptr);
    EXPECT_EQ(reports(), 1);
}

TEST_F(ColorViewsTest, TheStripFlipsUpNearTheWorkspacesBottom) {
    auto well = neb::NEBObject::create<QKColorField>();
    well->sizeTo(40, 40);
    mainView->addSubview(well);
    // A strip hanging down from here would run from H - 100 to H + 100, past the workspace's
    // bottom edge.
    well->moveTo(100, H - 100);
    well->initGraphics();
    well->startMouseTracking(aeris::Point(0, 0), nullptr);
    well->currentMouseTracking(aeris::Point(0, 0), aeris::Point(0, 30), aeris::Point(0, 0), true, nullptr);
    ASSERT_TRUE(well->get_isSwatchMode());
    // Flipped, the strip ends level with the well's bottom: 40 - 200 = -160. The rectangle is
    // relative to the well, whereas the clip's child is placed at the well's y plus that offset, H
    // - 100 - 160.
    EXPECT_EQ(well->get_swatchRect().y, -160);
    EXPECT_EQ(well->get_swatchRect().height, 200);
    EXPECT_EQ(well->get_swatchClip()->getChildByName("swatch")->y(), H - 100 - 160);
    // The flipped strip covers y -160 to 40, so a release at 300 is outside it.
    well->endMouseTracking(aeris::Point(0, 0), aeris::Point(0, 300), aeris::Point(0, 0), nullptr);
    well->deleteGraphics();
}

// ---- swatch view ----

// A swatch view whose fling can be started at a chosen speed.
class SwatchViewProbe : public QKSwatchView {
public:
    // Puts the view into a fling without a swipe. The last time is set to now, so a scrollTimer()
    // call right after sees next to no elapsed time and hardly moves. The timer is created but not
    // started here; the test makes the step itself.
    void slowFling(double speed) {
        iSpeed = speed;
        iLastTime = aeris::getTimer();
        iWipeTimer = std::make_shared<aeris::Timer>(5, 0);
    }
};

// Adds swatch views to the colour fixture. The colour module is created directly, without a panel,
// as the views only need it to hand the picked colour to.
class SwatchViewTest : public ColorViewsTest {
protected:
    // Builds a strip 60 high, attached to the module before its graphics are made. Swatches are 40
    // wide, so the default 320 shows eight of them.
    std::shared_ptr<QKSwatchView> strip(double width = 320) {
        auto view = neb::NEBObject::createWithXML<QKSwatchView>(
            aeris::XML::parse("<qkswatchview width='" + num(width) + "' height='60'/>"));
        mainView->addSubview(view);
        view->set_colorModule(colorModule);
        view->initGraphics();
        return view;
    }
    std::shared_ptr<QKColorModule> colorModule = neb::NEBObject::create<QKColorModule>();
};

TEST_F(SwatchViewTest, PositionsWrapAroundTheStrip) {
    prefs().set("SwatchColor1", neb::Value(0x336699));
    auto view = strip();
    EXPECT_EQ(view->get_displayCount(), 8);
    EXPECT_EQ(view->get_colorCount(), 40);
    EXPECT_EQ(QKColorModule::getSwatchArray().size(), 40u);
    // Half of the 40 colours.
    EXPECT_EQ(view->get_colorIndex(), 20);  // half the strip when nothing is stored
    const struct {
        double p;
        // The whole strip is 40 x 40 = 1600 long. -10 wraps to 1590, which is swatch 39 with 30
        // left over; 1610 wraps to 10, swatch 0; 85 is two swatches and 5.
        int index;
        double offset;
    } cases[] = {{-10, 39, 30}, {1610, 0, 10}, {85, 2, 5}, {0, 0, 0}};
    for (const auto& c : cases) {
        view->setScrollDisplayPos(c.p);
        EXPECT_EQ(view->get_colorIndex(), c.index) << c.p;
        EXPECT_EQ(view->get_scrollPos(), c.offset) << c.p;
    }
}

TEST_F(SwatchViewTest, ATapPicksTheSwatchUnderItAndTheModuleTakesIt) {
    // Both the module's static index and the stored preference are set before the view is built,
    // so that it starts at swatch 0 instead of the middle of the strip.
    QKColorModule::set_swatchIndex(0);
    prefs().set("swatchIndex", neb::Value(0));
    // The preference keys count from 1 and the indices from 0, so SwatchColor39 is the swatch at
    // index 38.
    prefs().set("SwatchColor39", neb::Value(0x336699));
    auto view = strip();
    EXPECT_EQ(view->get_colorIndex(), 0);
    // An unusual opacity, so the check below can tell that a picked swatch replaces the colour and
    // leaves the opacity alone.
    colorModule->setAlpha(0.4);
    // The current index sits in slot 4 of the eight. x 85 is slot 2, two to the left of it, and 0
    // - 2 wraps to 38.
    tap(view, aeris::Point(85, 20));
    EXPECT_EQ(view->get_trackedIndex(), 38);
    EXPECT_EQ(colorModule->getRGBCompColor(), 0x336699u);  // the tapped swatch became the colour
    EXPECT_EQ(colorModule->get_alpha(), 0.4);
    // x 125 is slot 3, which would give index 39 if the bar at the bottom took taps as swatches.
    tap(view, aeris::Point(125, 55));  // on the navigation bar: nothing
    EXPECT_EQ(view->get_trackedIndex(), 38);
    // A finger moving only up and down is a tap at its release.
    view->startMouseTracking(aeris::Point(165, 5), nullptr);
    // x 165 is slot 4, the current index itself. The 25 pixels of vertical movement must not turn
    // the touch into a scroll, or the release would pick nothing.
    view->currentMouseTracking(aeris::Point(165, 5), aeris::Point(165, 30), aeris::Point(165, 5), true, nullptr);
    view->endMouseTracking(aeris::Point(165, 5), aeris::Point(165, 30), aeris::Point(165, 30), nullptr);
    EXPECT_EQ(view->get_trackedIndex(), 0);
    // A colour written into the middle slot is kept at once.
    view->setTrackedColor(0xABCDEF);
    // Reading the array after a restart shows that the colour was stored when it was written, with
    // no closing step in between.
    restart();
    EXPECT_EQ(QKColorModule::getSwatchArray(40)[0], 0xABCDEFu);
}

TEST_F(SwatchViewTest, ReleasesSnapAndFlingsSettle) {
    auto view = strip();
    QKColorModule::set_swatchIndex(0);
    // A slow swipe snaps: beyond 20 to the next colour, at 20 it stays.
    for (double offset : {21.0, 20.0}) {
        // Position 400 is swatch 10 with no offset. Moving the finger left adds to the position,
        // so the two swipes end at 421 and 420 and snap to 11 and 10.
        view->setScrollDisplayPos(400);
        const aeris::Point start(200, 20);
        view->startMouseTracking(start, nullptr);
        aeris::Point previous = start;
        for (double x = start.x - 2; x >= start.x - offset; x -= 2) {
            const aeris::Point at(x, 20);
            view->currentMouseTracking(start, at, previous, true, nullptr);
            previous = at;
        }
        // Steps of 2 from 200 stop at 180, which is the end for offset 20. For offset 21 one more
        // move is needed to reach 179.
        if (previous.x != start.x - offset) {
            const aeris::Point at(start.x - offset, 20);
            view->currentMouseTracking(start, at, previous, true, nullptr);
            previous = at;
        }
        // A still finger before the release slows the speed down.
        for (int i = 0; i < 4; ++i) view->currentMouseTracking(start, previous, previous, true, nullptr);
        // The release snaps rather than flings because the speed has dropped this low; without the
        // still calls before it the swipe could leave a fling running.
        EXPECT_LE(std::abs(view->get_speed()), 1);
        EXPECT_EQ(view->get_scrollPos(), offset);
        view->endMouseTracking(start, previous, previous, nullptr);
        EXPECT_FALSE(view->get_isFlinging());
        EXPECT_EQ(view->get_scrollPos(), 0);
        EXPECT_EQ(view->get_colorIndex(), offset > 20 ? 11 : 10) << offset;
        // The module's static index has to follow the view's after the snap.
        EXPECT_EQ(QKColorModule::get_swatchIndex(), view->get_colorIndex());
    }
    // A fast swipe flings on the 5 ms timer and settles on a whole swatch.
    const aeris::Point start(300, 20);
    view->startMouseTracking(start, nullptr);
    // Two moves of 60 take the position from 400, where the last snap left it, to 520. Anything
    // above that after the release comes from the fling.
    view->currentMouseTracking(start, aeris::Point(240, 20), start, true, nullptr);
    view->currentMouseTracking(start, aeris::Point(180, 20), aeris::Point(240, 20), true, nullptr);
    view->endMouseTracking(start, aeris::Point(180, 20), aeris::Point(180, 20), nullptr);
    ASSERT_TRUE(view->get_isFlinging());
    loop->advance(20);
    EXPECT_GT(view->getScrollDisplayPos(), 520);  // still moving on
    // A new touch stops the fling where it is.
    view->startMouseTracking(aeris::Point(10, 10), nullptr);
    EXPECT_FALSE(view->get_isFlinging());
    const double held = view->getScrollDisplayPos();
    // Long enough for ten ticks of the 5 ms timer, so a fling that was still running would show as
    // a changed position.
    loop->advance(50);
    EXPECT_EQ(view->getScrollDisplayPos(), held);
    view->endMouseTracking(aeris::Point(10, 10), aeris::Point(10, 10), aeris::Point(10, 10), nullptr);

    view->startMouseTracking(start, nullptr);
    view->currentMouseTracking(start, aeris::Point(240, 20), start, true, nullptr);
    view->endMouseTracking(start, aeris::Point(240, 20), aeris::Point(240, 20), nullptr);
    // The bound of 2000 ticks, ten seconds of loop time, makes a fling that does not settle fail
    // the check below instead of hanging the test.
    for (int i = 0; i < 2000 && view->get_isFlinging(); ++i) loop->advance(5);
    EXPECT_FALSE(view->get_isFlinging());
    EXPECT_EQ(view->get_scrollPos(), 0);
    EXPECT_EQ(QKColorModule::get_swatchIndex(), view->get_colorIndex());
}

TEST_F(SwatchViewTest, FlingSnapBandsAtLowSpeed) {
    const struct {
        double offset;
        int index;
        bool settles;
    } cases[] = {{3, 5, true}, {37, 6, true}, {20, 5, false}};
    for (const auto& c : cases) {
        // A new view for each case, since a settled fling would otherwise carry over into the next
        // one.
        auto view = neb::NEBObject::createWithXML<SwatchViewProbe>(
            aeris::XML::parse("<qkswatchview width='320' height='60'/>"));
        view->initGraphics();
        view->setScrollDisplayPos(5 * 40 + c.offset);
        view->slowFling(10);
        view->scrollTimer();  // no time has passed: the position stays, only the bands act
        EXPECT_EQ(view->get_colorIndex(), c.index) << c.offset;
        EXPECT_EQ(view->get_scrollPos(), c.settles ? 0 : c.offset) << c.offset;
        EXPECT_EQ(view->get_isFlinging(), !c.settles) << c.offset;
        view->deleteGraphics();
    }
}

// ---- slider tracks ----

std::shared_ptr<aeris::BitmapData> drawTrack(const std::shared_ptr<aeris::Sprite>& sprite, int w, int h) {
    // Starts fully transparent, so a pixel the track leaves undrawn reads as 0.
    auto bitmap = std::make_shared<aeris::BitmapData>(w, h, true, 0);
    bitmap->draw(sprite);
    return bitmap;
}

// Shift 16 takes red, 8 green and 0 blue: 0x336699 with shift 8 gives 0x66.
int channelOf(std::uint32_t pixel, int shift) { return static_cast<int>((pixel >> shift) & 0xFF); }

TEST_F(ColorViewsTest, SliderTrackColoursFollowTheMask) {
    aeris::Point at(0, 0);
    storePage(3, 1);
    auto panel = std::dynamic_pointer_cast<QKColorModule>(QKPanelModule::openPanel(
        model, nullptr, "colorPanelModule", nullptr, QKBasePanelModule::POSITION_MODE_CENTER, &at));
    ASSERT_TRUE(panel);
    settle();
    // Finds a slider by its id through the panel's reference dispatcher. The result is null when
    // the id is unknown or names another kind of object, and ends() does not check for that.
    auto slider = [&](const char* id) {
        return std::dynamic_pointer_cast<neb::NEBSlider>(panel->get_refDispatcher()->getReference(neb::Value(id)));
    };
    panel->setRGBCompColor(0x336699);
    auto ends = [&](const char* id) { return std::make_pair(slider(id)->get_startColor(), slider(id)->get_endColor()); };
    // Each track runs its own channel from 00 to FF and keeps the other two at the current colour,
    // so red goes from 0x006699 to 0xFF6699.
    EXPECT_EQ(ends("rSlider"), std::make_pair(0x006699, 0xFF6699));
    EXPECT_EQ(ends("gSlider"), std::make_pair(0x330099, 0x33FF99));
    EXPECT_EQ(ends("bSlider"), std::make_pair(0x336600, 0x3366FF));
    // Mask 0 changes no colours; HSB mode leaves the hue slider's colours alone.
    panel->get_colorObject()->rgbR = 1;
    panel->updateSliderColors(0);
    EXPECT_EQ(ends("gSlider"), std::make_pair(0x330099, 0x33FF99));
    // Puts red back, 0x33 / 255 = 0.2, so the mode switch starts from the original colour.
    panel->get_colorObject()->rgbR = 0.2;
    auto group = std::dynamic_pointer_cast<neb::NEBRadioGroup>(
        panel->get_refDispatcher()->getReference(neb::Value("viewRadioGroup")));
    group->set_selectedItem(2);
    panel->takeMessage(std::make_shared<neb::NEBControlMessage>("viewChanged", group, false));
    // A copy taken after the switch, so the expected ends come from the HSB values the module then
    // holds.
    const auto c = *panel->get_colorObject();
    EXPECT_EQ(ends("rSlider"), std::make_pair(0x006699, 0xFF6699));
    // In HSB mode the second slider is saturation, from 0 to 1 at the current hue and brightness,
    // and the third is brightness in the same way.
    EXPECT_EQ(ends("gSlider"), std::make_pair(QKColorModule::hsbToRGB(c.hsbH, 0, c.hsbB),
                                              QKColorModule::hsbToRGB(c.hsbH, 1, c.hsbB)));
    EXPECT_EQ(ends("bSlider"), std::make_pair(QKColorModule::hsbToRGB(c.hsbH, c.hsbS, 0),
                                              QKColorModule::hsbToRGB(c.hsbH, c.hsbS, 1)));
}

TEST_F(ColorViewsTest, HueAndOpacityTracksProbe) {
    auto module = neb::NEBObject::create<QKColorModule>();
    auto sprite = std::make_shared<aeris::Sprite>();
    const aeris::Rectangle rect(0, 0, 200, 20);
    auto c = module->get_colorObject();
    // Full strength: the spectrum's stops, red at both ends.
    c->hsbS = 1, c->hsbB = 1;
    module->drawHueSliderBackground(nullptr, sprite, rect);
    auto hue = drawTrack(sprite, 200, 20);
    EXPECT_EQ(hue->getPixel(10, 10) & 0xFF0000, 0xFF0000u);
    // The green stop is at 82 of 255, which on a 200 wide track is pixel 64.
    const std::uint32_t green = hue->getPixel(static_cast<int>(82 / 255.0 * 200), 10);
    EXPECT_GT(channelOf(green, 8), 240);
    EXPECT_LT(channelOf(green, 16), 20);
    EXPECT_EQ(hue->getPixel(190, 10) & 0xFF0000, 0xFF0000u);
    // Half brightness: the spectrum at alpha S x B over grey 127.
    c->hsbB = 0.5;
    module->drawHueSliderBackground(nullptr, sprite, rect);
    hue = drawTrack(sprite, 200, 20);
    const std::uint32_t left = hue->getPixel(2, 10);
    // At weight 1 x 0.5 the red is 0.5 x 255 + 0.5 x 127 = 191. The grey alone gives green about
    // 63.5, and the start of the ramp adds the rest up to about 72.
    EXPECT_NEAR(channelOf(left, 16), 191, 3);
    EXPECT_NEAR(channelOf(left, 8), 72, 4);  // 2 px into the red-to-yellow ramp
    // No saturation: plain grey as bright as the colour.
    c->hsbS = 0;
    module->drawHueSliderBackground(nullptr, sprite, rect);
    EXPECT_EQ(drawTrack(sprite, 200, 20)->getPixel(100, 10), 0x7F7F7Fu);

    // Opacity: the checkerboard at the left, the opaque colour at the right, whatever
    // the current opacity.
    module->setRGBCompColor(0x3366CC, false);
    // If this opacity were worked into the track, its right end would be mostly checkerboard
    // instead of the full colour.
    module->setAlpha(0.2);
    module->drawAlphaSliderBackground(nullptr, sprite, rect);
    auto ramp = drawTrack(sprite, 200, 20);
    EXPECT_NE(ramp->getPixel(2, 2), ramp->getPixel(2, 7));  // two greys of the checker
    // Rows 2 and 7 fall on different greys and rows 2 and 12 on the same one, so the pattern
    // repeats after ten pixels.
    EXPECT_EQ(ramp->getPixel(2, 2), ramp->getPixel(2, 12));
    // Two pixels short of the end a trace of the checkerboard still shows through, hence the
    // tolerance of 3.
    const std::uint32_t right = ramp->getPixel(198, 10);
    EXPECT_NEAR(channelOf(right, 16), 0x33, 3);
    EXPECT_NEAR(channelOf(right, 0), 0xCC, 3);
}

TEST_F(ColorViewsTest, LevelTracksLeaveTheMarginAtBothEnds) {
    auto module = neb::NEBObject::create<QKColorModule>();
    module->setRGBCompColor(0x3366CC, true);
    // Full saturation and brightness, set directly, let the hue track show its pure stops. The
    // opacity track is still expected in the blue 0xCC of the colour set above.
    module->get_colorObject()->hsbS = 1;
    module->get_colorObject()->hsbB = 1;
    for (const char* margins : {R"(<t verticalThumbMargin="0" thumbMargin="0"/>)", R"(<t/>)"}) {
        SCOPED_TRACE(margins);
        // The new theme is not kept here; its margin is read back through instance() below. One
        // run has zero margins and the other the theme's defaults.
        neb::NEBObject::createWithXML<QKLevelSliderTheme>(aeris::XML::parse(margins));
        auto level = neb::NEBObject::create<QKLevelSlider>();
        level->sizeTo(20, 100);
        const double m = QKLevelSliderTheme::instance()->getThumbMargin(level);
        auto sprite = std::make_shared<aeris::Sprite>();
        const aeris::Rectangle rect(0, 0, 20, 100);
        // The track is drawn along the slider's height and its gradient starts after the margin,
        // so the probe sits one pixel below m.
        module->drawAlphaLevelBackground(level, sprite, rect);
        auto alpha = drawTrack(sprite, 20, 100);
        // Opaque at the top (the start of a vertical track), checkerboard at the bottom.
        EXPECT_NEAR(channelOf(alpha->getPixel(10, static_cast<int>(m) + 1), 0), 0xCC, 8);
        const std::uint32_t bottom = alpha->getPixel(10, 98);
        EXPECT_TRUE(bottom == alpha->getPixel(5, 98) || bottom != 0x3366CCu);
        // Drawn into the same sprite as the opacity track, which must not show through in the
        // colours probed next.
        module->drawHueLevelBackground(level, sprite, rect);
        auto hue = drawTrack(sprite, 20, 100);
        // Red at the top and the bottom, magenta after the first stop going down.
        EXPECT_EQ(hue->getPixel(10, 1) & 0xFF0000, 0xFF0000u);
        EXPECT_EQ(hue->getPixel(10, 98) & 0xFF0000, 0xFF0000u);
        // The gradient covers the height less a margin at each end. With m = 0 the stop at 41 of
        // 255 is pixel 16; with a margin it moves inward along with the ends.
        const std::uint32_t magenta = hue->getPixel(10, static_cast<int>(m + (100 - 2 * m) * 41 / 255.0));
        EXPECT_GT(channelOf(magenta, 0), 240);
        EXPECT_LT(channelOf(magenta, 8), 20);
    }
    // A slider that is no level slider is refused with a log, not drawn.
    auto plain = neb::NEBObject::create<neb::NEBSlider>();
    // A fresh sprite, because the check for empty graphics would mean nothing on one that had been
    // drawn on before.
    auto sprite = std::make_shared<aeris::Sprite>();
    module->drawHueLevelBackground(plain, sprite, aeris::Rectangle(0, 0, 20, 100));
    EXPECT_TRUE(sprite->graphics().empty());
    EXPECT_FALSE(debug.empty());
}

}  // namespace
}  // namespace ui::test
