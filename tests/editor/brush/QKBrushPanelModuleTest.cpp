// The brush panels opened from resource/ui/brushpanels.xml in a container: typed sizes,
// hardness and opacity clamp and show whole numbers or percent; a text that is no number
// changes nothing; a slider drag updates field and preview on every move and reports the
// change once; the landscape container puts the controls beside the preview; the simple
// panel keeps the opener's softness display.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "editor/brush/QKBrush.h"
#include "editor/brush/QKBrushOwner.h"
#include "editor/brush/QKBrushPanelModule.h"
#include "editor/brush/QKBrushView.h"
#include "editor/brush/QKSimpleBrushPanelModule.h"
#include "neb/application/NEBFramework.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/controls/NEBControlClasses.h"
#include "neb/controls/NEBSlider.h"
#include "neb/theme/NEBSliderTheme.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/display/MouseEvent.h"
#include "aeris/window/Window.h"
#include "neb/core/NEBEventMessage.h"
#include "neb/resource/NEBLocale.h"
#include "neb/theme/default/ArtworkColour.h"
#include "support/Picture.h"
#include "support/PixelWords.h"
#include "support/VirtualScreen.h"
#include "support/XWindow.h"
#include "ui/PanelTestSupport.h"
#include "ui/QKNumberField.h"
#include "ui/theme/QKApplicationTheme.h"
#include "ui/theme/QKDecorTheme.h"
#include "ui/theme/QKSliderTheme.h"
#include "ui/theme/QKTheme.h"
#include "ui/theme/QKThemeClasses.h"

namespace editor::brush::test {
namespace {

using ::ui::test::PanelTestModel;

// A tool as far as the panels reach it: its brush and the two notices.
class RecordingOwner : public QKBrushOwner {
public:
    // Counts the panel's two notices separately, so a test can tell a live change from a stored
    // one and check that they come in equal number.
    std::shared_ptr<QKBrush> getBrush() override { return brush; }
    std::uint32_t possiblePressureFlags() override { return 3; }
    std::uint32_t getPressureFlags() override { return 0; }
    void setPressureFlags(std::uint32_t) override {}
    void brushChanged() override { ++changes; }
    // What a tool stores: the brush's settings as written at the time.
    void settingsChanged() override {
        // The snapshot is text taken at the moment of the notice, so it does not follow the brush
        // afterwards. A test can keep a copy and compare it later to show that nothing was written
        // in between.
        ++stores;
        aeris::XML xml = aeris::XML::parse("<tool/>");
        brush->settingsToXML(xml);
        stored = xml.toXMLString();
    }
    std::shared_ptr<QKBrush> brush = neb::NEBObject::create<QKBrush>();
    int changes = 0, stores = 0;
    std::string stored;
};

// Hands the owner to a panel when it reports its set-up, as the tools do.
class OwnerHook : public neb::NEBMessageHandler {
public:
    // Messages other than the set-up notice are refused with false. The sender is cast rather than
    // assumed, and the softness flag goes only to the simple panel, after it has its owner.
    bool takeMessage(const neb::NEBMessagePtr& message) override {
        if (message->get_selector() != ::ui::QKBasePanelModule::SELECTOR_SETUP) return false;
        if (auto panel = std::dynamic_pointer_cast<QKBrushPanelModule>(message->get_sender())) {
            panel->set_owner(owner);
            if (auto simple = std::dynamic_pointer_cast<QKSimpleBrushPanelModule>(panel)) simple->set_hasSoftness(softness);
        }
        return true;
    }
    // Both fields are read while a panel sets itself up, so a test that wants other values must
    // write them before it calls openPanel. Changing them later does not reach a panel that is
    // already open.
    std::shared_ptr<RecordingOwner> owner;
    bool softness = true;
};

// Reads a file of the source tree whole. A path that cannot be opened gives an empty string rather
// than an error, so a wrong path shows up later, in the parse or in a panel that does not open.
std::string sourceText(const char* path) {
    std::ifstream in(lumora::test::sourceDir() / path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The panels in a container without a window. Pointer work is done by calling the tracking methods
// directly, and time passes only when the test advances the loop.
class BrushPanelTest : public ::ui::test::PanelWorld {
protected:
    BrushPanelTest() {
        neb::NEBControlClasses::define();
        // Classes are defined base first, then given their markup names, each with the markup name
        // it extends: the simple panel extends qkbrushpanelmodule, which extends qkpanelmodule.
        // Consolidation comes last, once all three names are in, and before any markup that uses
        // them is loaded.
        neb::NEBClass::define<QKBrushView, neb::NEBView>("editor::QKBrushView");
        neb::NEBClass::define<QKBrushPanelModule, ::ui::QKPanelModule>("editor::QKBrushPanelModule");
        neb::NEBClass::define<QKSimpleBrushPanelModule, QKBrushPanelModule>("editor::QKSimpleBrushPanelModule");
        neb::NEBClasses::addClass("qkbrushview", neb::NEBClass::find("editor::QKBrushView"), "view");
        neb::NEBClasses::addClass("qkbrushpanelmodule", neb::NEBClass::find("editor::QKBrushPanelModule"),
                                  "qkpanelmodule");
        neb::NEBClasses::addClass("qksimplebrushpanelmodule", neb::NEBClass::find("editor::QKSimpleBrushPanelModule"),
                                  "qkbrushpanelmodule");
        neb::NEBClasses::consolidateClasses();
        neb::NEBObject::create<neb::NEBDefaultTheme>();
        neb::NEBObject::create<neb::NEBDefaultDecorTheme>();
        neb::NEBObject::create<neb::NEBSliderTheme>();
        neb::NEBObject::create<neb::NEBDefaultButtonTheme>();  // the keypad's keys
        neb::NEBResource::loadResource(
            aeris::XML::parse("<resource><imageResource id='textClip' className='textClip'/>"
                              "<imageResource id='pushButton' className='pushButton'/>"
                              "<imageResource id='slider' className='slider'/>"
                              "<imageResource id='numberField' className='numberField'/></resource>"));
        // The real panel and keypad markup is loaded, not a copy for the test, so renaming an id
        // there, such as controlContainer or Key1, breaks the lookups below.
        neb::NEBResource::loadResource(aeris::XML::parse(sourceText("resource/ui/brushpanels.xml")));
        neb::NEBResource::loadResource(aeris::XML::parse(sourceText("resource/ui/keypad.xml")));
        loop->advance(10);
        neb::NEBLocale::get_instance()->setupFormatter();  // typed numbers are read by the locale
        model->container = container;
        // The hook has its owner before any test body runs, and openPanel passes the hook along as
        // the one to receive the panel's messages.
        hook->owner = owner;
        // The tests count on these starting values: 40 shows as "40" in the size field, and 0.5 as
        // "50" in the hardness field, which is in percent.
        owner->brush->set_size(40);
        owner->brush->set_hardness(0.5);
    }

    // Opens a panel by its markup id and lets it settle. The result is null when nothing opened or
    // when the panel is of another class than asked for, so callers assert it before use.
    template <class Panel>
    std::shared_ptr<Panel> openPanel(const char* id) {
        aeris::Point at(100, 100);
        auto panel = std::dynamic_pointer_cast<Panel>(::ui::QKPanelModule::openPanel(
            model, nullptr, id, hook, ::ui::QKBasePanelModule::POSITION_MODE_CENTER, &at));
        settle();
        return panel;
    }
    // A tap on a number field opens its keypad over the panel; the text is left in it
    // and the keypad's close key pressed, as a user does.
    void type(const std::shared_ptr<::ui::QKNumberFieldInterface>& f, const std::string& text) {
        auto field = std::dynamic_pointer_cast<::ui::QKNumberField>(f);
        // The ASSERT checks need a void function and leave only this helper, not the test that
        // called it.
        ASSERT_TRUE(field) << "the panel's fields are the keypad's";
        // Taken before the tap, so that the keypad can be shown to add exactly one panel to the
        // stack instead of replacing the one below it.
        const auto before = container->get_panelStack().size();
        // Start and end at the same point, with no move between them, make the tap.
        field->startMouseTracking({5, 5}, nullptr);
        field->endMouseTracking({5, 5}, {5, 5}, {5, 5}, nullptr);
        settle();
        auto keypad = field->get_panel();
        ASSERT_TRUE(keypad) << "no keypad";
        EXPECT_EQ(container->get_panelStack().back(), keypad);
        EXPECT_EQ(container->get_panelStack().size(), before + 1) << "the panel stays open under the keypad";
        // The text is put in whole, which lets a test enter strings such as "abc" without looking
        // for keys. The close key then ends the entry, and the field must have let go of its
        // keypad afterwards.
        field->set_text(text);
        field->processKey(::ui::QKNumberKeys::KEY_CLOSE);
        settle();
        EXPECT_FALSE(field->get_panel());
    }
    // A drag of the slider's thumb to the track fractions, as the pointer does it.
    void drag(const std::shared_ptr<neb::NEBSlider>& slider, std::vector<double> fractions) {
        // Fractions are of the slider's width and may lie outside 0 to 1 to drag past an end: on a
        // slider 200 wide, -0.2 is x = -40. The list must not be empty, since its first entry is
        // the press.
        const double w = slider->get_width(), y = slider->get_height() / 2;
        std::vector<aeris::Point> points;
        for (double f : fractions) points.emplace_back(f * w, y);
        slider->startMouseTracking(points.front(), nullptr);
        // The first point is only the press, so n fractions make n - 1 moves. The release repeats
        // the last point and adds no further travel.
        for (std::size_t i = 1; i < points.size(); ++i) {
            loop->advance(10);
            slider->currentMouseTracking(points.front(), points[i], points[i - 1], true, nullptr);
        }
        slider->endMouseTracking(points.front(), points.back(), points.back(), nullptr);
    }

    std::shared_ptr<PanelTestModel> model = std::make_shared<PanelTestModel>();
    std::shared_ptr<RecordingOwner> owner = std::make_shared<RecordingOwner>();
    std::shared_ptr<OwnerHook> hook = neb::NEBObject::create<OwnerHook>();
};

TEST_F(BrushPanelTest, TypedValuesClampAndShowWholeNumbers) {
    auto panel = openPanel<QKBrushPanelModule>("brushPanelModule");
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->get_id(), "brushPanel");  // the brush tools know it by this id
    ASSERT_TRUE(panel->get_brushView());
    EXPECT_EQ(panel->get_sizeField()->get_text(), "40");
    EXPECT_EQ(panel->get_hardnessField()->get_text(), "50");
    EXPECT_DOUBLE_EQ(panel->get_sizeSlider()->get_sliderValue(), 40);
    // The size is in pixels from 1 to 200, the other three are percent in the field and a fraction
    // in the brush: "150" for hardness shows "100" and stores 1, "35" for alpha stores 0.35. "
    // 12.5" shows that a leading blank is accepted and the fraction dropped, giving 12. Hardness
    // can be typed down to 0, while its slider stops at 0.01.
    struct Case {
        const char* field;
        const char* typed;
        const char* shows;
        double value;
    } cases[] = {
        {"size", "250", "200", 200}, {"size", "0", "1", 1},          {"size", " 12.5", "12", 12},
        {"hardness", "150", "100", 1}, {"hardness", "-5", "0", 0},   {"alpha", "35", "35", 0.35},
        {"flow", "80", "80", 0.8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.typed);
        // Read anew for each row, so each typed value must account for exactly one store,
        // including those that were clamped.
        const int stores = owner->stores;
        const std::string name = c.field;
        // The names are compared one after another and whatever is left means flow. A new kind of
        // row needs its own branch in all three chains: field, slider and brush value.
        auto field = name == "size" ? panel->get_sizeField()
                     : name == "hardness" ? panel->get_hardnessField()
                     : name == "alpha"    ? panel->get_alphaField()
                                          : panel->get_flowField();
        auto slider = name == "size" ? panel->get_sizeSlider()
                      : name == "hardness" ? panel->get_hardnessSlider()
                      : name == "alpha"    ? panel->get_alphaSlider()
                                           : panel->get_flowSlider();
        type(field, c.typed);
        EXPECT_EQ(field->get_text(), c.shows);
        const auto& b = *owner->brush;
        const double value = name == "size" ? b.get_size()
                             : name == "hardness" ? b.get_hardness()
                             : name == "alpha"    ? b.get_opacity()
                                                  : b.get_flow();
        EXPECT_NEAR(value, c.value, 1e-12);
        // The slider has to follow the typed value too, and it holds the brush's unit, not the
        // percent that the field shows.
        EXPECT_NEAR(slider->get_sliderValue(), c.value, 1e-12);
        EXPECT_EQ(owner->stores, stores + 1);
    }
    // After all the rows the two notices are level: a typed value gives one of each.
    EXPECT_EQ(owner->changes, owner->stores);
}

TEST_F(BrushPanelTest, TextThatIsNoNumberChangesNeitherBrushNorSettings) {
    auto panel = openPanel<QKBrushPanelModule>("brushPanelModule");
    ASSERT_TRUE(panel);
    // A valid entry first gives the opacity a value other than full and leaves a written snapshot,
    // so the checks below have something that a wrong store would alter.
    type(panel->get_alphaField(), "60");
    const std::string stored = owner->stored;
    const int stores = owner->stores;
    // Nothing typed, a lone sign, a blank with a sign, letters, and a percent sign without digits:
    // each has no digit to read, so the field must go back to the text it had.
    for (const char* typed : {"", "-", " +", "abc", "%"}) {
        SCOPED_TRACE(typed);
        type(panel->get_sizeField(), typed);
        type(panel->get_hardnessField(), typed);
        type(panel->get_alphaField(), typed);
        type(panel->get_flowField(), typed);
        EXPECT_DOUBLE_EQ(owner->brush->get_size(), 40);
        EXPECT_DOUBLE_EQ(owner->brush->get_hardness(), 0.5);
        EXPECT_DOUBLE_EQ(owner->brush->get_opacity(), 0.6);
        EXPECT_DOUBLE_EQ(owner->brush->get_flow(), 1);
        EXPECT_EQ(panel->get_alphaField()->get_text(), "60");
        EXPECT_EQ(panel->get_sizeField()->get_text(), "40");
    }
    // Five texts in four fields make twenty refused entries, and not one of them may count as a
    // store or alter the stored text.
    EXPECT_EQ(owner->stores, stores);
    EXPECT_EQ(owner->stored, stored);
}

TEST_F(BrushPanelTest, ADragUpdatesEveryMoveAndReportsOnce) {
    auto panel = openPanel<QKBrushPanelModule>("brushPanelModule");
    ASSERT_TRUE(panel);
    auto view = panel->get_brushView();
    // Opening the panel may already have drawn the preview, so the counts are compared with what
    // they are now, not with zero.
    const int tips = view->get_tipDraws(), frames = view->get_frameDraws();
    // One press and three moves, the last of them beyond the start of the track. The tip must
    // therefore be drawn at least three more times, while the frame around it stays as it was.
    drag(panel->get_hardnessSlider(), {0.5, 0.3, 0.1, -0.2});
    EXPECT_NEAR(owner->brush->get_hardness(), 0.01, 1e-12);  // a slider at 0 gives 0.01
    // The field shows percent, so 0.01 reads as "1".
    EXPECT_EQ(panel->get_hardnessField()->get_text(), "1");
    // Although the brush followed every move, the owner hears of the whole drag once.
    EXPECT_EQ(owner->changes, 1);
    EXPECT_EQ(owner->stores, 1);
    EXPECT_GE(view->get_tipDraws(), tips + 3);
    EXPECT_EQ(view->get_frameDraws(), frames);
    // Opacity neither rebuilds nor redraws the preview.
    const int tipsBefore = view->get_tipDraws();
    drag(panel->get_alphaSlider(), {0.9, 0.5});
    type(panel->get_alphaField(), "20");
    EXPECT_EQ(view->get_tipDraws(), tipsBefore);
    // One for the hardness drag, one for the opacity drag and one for the typed opacity.
    EXPECT_EQ(owner->changes, 3);
}

TEST_F(BrushPanelTest, ALandscapeContainerPutsTheControlsBesideThePreview) {
    // The width is the same in both rows and only the height differs, so it is the shape of the
    // container that decides: 1024 by 768 is wider than high, 1024 by 1200 is not.
    struct Case {
        double w, h;
        bool landscape;
    } cases[] = {{1024, 768, true}, {1024, 1200, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.w);
        // The size is set before the panel opens, because the test looks at the layout chosen on
        // opening.
        container->sizeTo(c.w, c.h);
        auto panel = openPanel<QKBrushPanelModule>("brushPanelModule");
        ASSERT_TRUE(panel);
        auto preview = panel->get_brushView();
        auto controls = std::dynamic_pointer_cast<neb::NEBView>(
            panel->get_refDispatcher()->getReference(aeris::Value(std::string("controlContainer"))));
        if (c.landscape) {
            // The 20 leaves room for 10 pixels on either side of the preview. The panel's width
            // adds 10 more to the right of the controls, which makes 30, and its height has 10
            // above and 10 below the preview.
            EXPECT_EQ(controls->get_x(), preview->get_width() + 20);
            EXPECT_EQ(controls->get_y(), 10);
            EXPECT_EQ(panel->get_view()->get_width(), preview->get_width() + controls->get_width() + 30);
            EXPECT_EQ(panel->get_view()->get_height(), preview->get_height() + 20);
        } else {
            // In the upright layout the controls keep the left margin and stand below the preview,
            // and the panel has a fixed size.
            EXPECT_EQ(controls->get_x(), 10);
            EXPECT_EQ(controls->get_y(), 170);
            EXPECT_EQ(panel->get_view()->get_width(), 360);
            EXPECT_EQ(panel->get_view()->get_height(), 330);
        }
        // The panel is closed before the next size is tried, so each row opens into an empty
        // container.
        container->forceCloseChildren(nullptr);
        settle();
    }
}

// The preview drawn into a bitmap and probed along a radius from its centre, at f = size
// / antiZoom: the light ring from 0.66 f to 0.7 f (white at 0.8), the dark disc inside it,
// the tip at the flow in the middle: soft, it fades out by the tip's edge; hard, it stays
// white to f / 2. A zoom of 2 draws as 1, a zoom of 1.5 at two thirds.
TEST_F(BrushPanelTest, ThePreviewRingDiscAndTipFollowTheBrushAndTheZoom) {
    auto panel = openPanel<QKBrushPanelModule>("brushPanelModule");
    ASSERT_TRUE(panel && panel->get_brushView());
    auto view = panel->get_brushView();
    const int w = int(view->get_width()), h = int(view->get_height());
    // Refreshes the preview in the named way and copies it into a bitmap that starts fully
    // transparent. Where the preview draws nothing the alpha stays 0, which the check outside the
    // ring depends on.
    auto shot = [&](const std::string& kind) {
        view->refreshGraphics(kind);
        auto b = std::make_shared<aeris::BitmapData>(w, h, true, 0);
        b->draw(view->get_drawContainer());
        return b;
    };
    // The straight colour of the pixel whose centre lies r right of the view's centre.
    auto at = [&](const std::shared_ptr<aeris::BitmapData>& b, double r) {
        return b->getPixel32(int(std::floor(w / 2.0 + r)), h / 2);
    };
    struct Case {
        const char* name;
        double zoom, softness, f;
    };
    // f is worked out by hand for the size of 90 set below: at a zoom of 2 the scale is 1 and f
    // stays 90, at 1.5 it is 90 / 1.5 = 60.
    const Case cases[] = {{"soft, zoom 2", 2, 0.5, 90}, {"soft, zoom 1.5", 1.5, 0.5, 60}, {"hard, zoom 1", 1, 0, 90}};
    // The preview takes its scale from the framework's zoom, so a framework must exist before the
    // zoom can be set.
    auto framework = neb::NEBObject::create<neb::NEBFramework>();
    owner->brush->set_size(90);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        framework->set_zoomFactor(c.zoom);
        owner->brush->set_softness(c.softness);
        // The tip has to be built again after size or softness change and before the shot, or the
        // preview would be probed with the earlier tip.
        owner->brush->buildBrush();
        const double f = c.f;
        const auto full = shot(""), brushOnly = shot(QKBrushView::REFRESH_BRUSHONLY);
        // The middle of the ring: for f = 90 it runs from 59.4 to 63 and the probe is at 61.2.
        // White at 0.8 has an alpha of 0.8 × 255 = 204, which is 0xCC.
        EXPECT_EQ(at(full, 0.68 * f), 0xCCFFFFFFu) << "the ring";
        // The extra 1.5 pixels step over the smoothed outer edge: for f = 90 the ring ends at 63
        // and the probe is at 64.5.
        EXPECT_EQ(at(full, 0.7 * f + 1.5) >> 24, 0u) << "outside the ring";
        // Just inside the ring and outside the tip: for f = 90 the probe is at 56.7, the tip ends
        // at 45 and the ring starts at 59.4.
        const std::uint32_t disc = at(full, 0.63 * f);
        EXPECT_EQ(disc >> 24, 0xFFu) << "the disc";
        EXPECT_NEAR(double(disc & 0xFF), 0x28, 12) << "the disc, a soft tip's last glow over it";
        EXPECT_EQ(at(full, 0.5), 0xFFFFFFFFu) << "the tip's middle at flow 1";
        // Probed a little inside the tip's edge, at 40.5 of 45 for f = 90. One colour channel is
        // enough, as the tip is white over a dark disc and a fading tip lowers it.
        const std::uint32_t edge = (at(full, 0.45 * f) >> 16) & 0xFF;
        if (c.softness > 0)
            EXPECT_LT(edge, 0xC0u) << "soft: fading towards the tip's edge";
        else
            EXPECT_EQ(edge, 0xFFu) << "hard: white to f / 2";
        EXPECT_EQ(lumora::test::wordsOf(*full), lumora::test::wordsOf(*brushOnly)) << "brushonly draws the same";
    }
    // A framework zoom below 1 draws at scale 1.
    framework->set_zoomFactor(0.75);
    EXPECT_EQ(QKBrushView::get_antiZoom(), 1);
    // Only the part of the zoom beyond its whole number is left in the scale: 2.4 / 2 = 1.2.
    framework->set_zoomFactor(2.4);
    EXPECT_DOUBLE_EQ(QKBrushView::get_antiZoom(), 1.2);
    // A hard tip of 4 pixels or less is a square from the centre, the brush size wide.
    framework->set_zoomFactor(1);
    owner->brush->set_softness(0);
    // The bitmap of a tip can be wider than the brush size, so the loop goes down from 4 to the
    // first size whose bitmap is at most 4 pixels wide instead of naming one.
    for (double size = 4; size >= 1; --size) {
        owner->brush->set_size(size);
        owner->brush->buildBrush();
        if (owner->brush->get_bitmapRect().width <= 4) break;
    }
    // The loop can also end without a match, so the width is checked again. The size must be at
    // least 2 because the pixel probed below covers 1 to 2 from the centre in both directions.
    ASSERT_LE(owner->brush->get_bitmapRect().width, 4);
    ASSERT_GE(owner->brush->get_size(), 2);
    const auto tiny = shot("");
    EXPECT_EQ(tiny->getPixel32(w / 2 + 1, h / 2 + 1), 0xFFFFFFFFu) << "inside the square, outside the ring";
}

TEST_F(BrushPanelTest, TheSimplePanelOffersTheSizeAndKeepsTheOpenersSoftness) {
    // Set before opening, since the hook hands it over during set-up.
    hook->softness = false;
    auto panel = openPanel<QKSimpleBrushPanelModule>("simpleBrushPanelModule");
    ASSERT_TRUE(panel);
    EXPECT_FALSE(panel->get_hasSoftness());
    EXPECT_EQ(panel->get_sizeField()->get_text(), "40");
    type(panel->get_sizeField(), "300");
    EXPECT_EQ(panel->get_sizeField()->get_text(), "200");
    EXPECT_DOUBLE_EQ(owner->brush->get_size(), 200);
    // The refused text leaves the clamped 200 in place and is not stored, so the count after it is
    // still the one from the first entry.
    type(panel->get_sizeField(), "x");
    EXPECT_DOUBLE_EQ(owner->brush->get_size(), 200);
    EXPECT_EQ(owner->stores, 1);
    // Dragged to the very start of the track, the size stops at 1, not 0.
    drag(panel->get_sizeSlider(), {0.2, 0.1, 0.0});
    EXPECT_DOUBLE_EQ(owner->brush->get_size(), 1);
    EXPECT_EQ(owner->stores, 2);
    // Other selectors are the panel system's.
    EXPECT_FALSE(panel->controlMessage(std::make_shared<neb::NEBControlMessage>("hardnessField", nullptr, false)));
}

}  // namespace
}  // namespace editor::brush::test

// ---- on screen: a real window on the shared private X server, the application's theme,
// the pointer driven by xdotool ----

namespace editor::brush::test {
namespace {

// Wider than high, so the container picks the layout with the controls beside the preview, which
// the test checks.
constexpr int kScreenW = 700, kScreenH = 560;
constexpr std::uint32_t kScreenGround = 0x505050;
// xdotool and the capture both find the window by this title, so it has to be unique on the shared
// display.
constexpr const char* kScreenTitle = "lumora-brush-panel-on-screen";

// The same panels and owner as above, but the pointer is real: xdotool moves it, the window
// delivers the events to the stage, and the stage hands them to the container.
class BrushPanelOnScreenXTest : public BrushPanelTest {
protected:
    BrushPanelOnScreenXTest() {
        ::ui::QKThemeClasses::define();
        ::ui::QKTheme::resetPoolForTesting();
        neb::NEBObject::create<::ui::QKTheme>();
        neb::NEBObject::create<::ui::QKSliderTheme>();
        neb::NEBObject::create<::ui::QKDecorTheme>();
        loop->advance(10);
        // The container is taken off the base fixture's stage before that stage is replaced by one
        // of the window's size. The main view and the container are resized with it, so that
        // panels are laid out for the same area.
        stage->removeChild(container->get_displayObject());
        stage = aeris::Stage::create(kScreenW, kScreenH);
        stage->setColor(kScreenGround);
        mainView->sizeTo(kScreenW, kScreenH);
        container->sizeTo(kScreenW, kScreenH);
        stage->addChild(container->get_displayObject());
        for (const char* type : {aeris::MouseEvent::MOUSE_DOWN, aeris::MouseEvent::MOUSE_MOVE,
                                 aeris::MouseEvent::MOUSE_UP}) {
            // The stage keeps its listeners, so they hold the container weakly and do nothing once
            // it is gone.
            std::weak_ptr<::ui::QKBaseContainerView> weak = container;
            stage->addEventListener(type, [weak](const aeris::EventPtr& event) {
                if (auto c = weak.lock()) c->mouseEvent(std::make_shared<neb::NEBEventMessage>(nullptr, event));
            });
        }
    }
    ~BrushPanelOnScreenXTest() override {
        // Runs before the base fixture is torn down, while container and stage still exist. Panels
        // go first, then running transitions, then the window, which is null when the test was
        // skipped.
        if (container) container->forceCloseChildren(nullptr);
        ::ui::QKBaseContainerView::killAllTransitions();
        if (shown) shown->close();
        ::ui::QKTheme::resetPoolForTesting();
    }

    std::optional<lumora::test::Picture> capture(const std::string& name) {
        return lumora::test::captureWindow(*shown, *xwd, display, kScreenTitle, name);
    }
    int xdo(const std::string& arguments) { return lumora::test::xdotool(*xdotool, display, arguments); }
    // Pumps window events until the condition holds, for at most 20000 turns, and moves the loop's
    // time on by 10 at every 50th, 400 times in all. The condition is tested before each turn, so
    // one that already holds costs nothing, and once more at the end for the result.
    bool pumpUntil(const std::function<bool()>& done) {
        for (int turn = 0; turn < 20000 && !done(); ++turn) {
            shown->pumpEvents();
            if (turn % 50 == 49) loop->advance(10);
        }
        return done();
    }
    // Coordinates are cut to whole pixels for xdotool, and the stage's pointer is cut the same way
    // for the comparison. The wait matters because xdotool returns when the X pointer has moved,
    // which can be before the stage has been told.
    void moveTo(aeris::Point p) {
        ASSERT_EQ(xdo("mousemove --sync --window " + windowId + " " + std::to_string(static_cast<int>(p.x)) + " " +
                      std::to_string(static_cast<int>(p.y))),
                  0);
        pumpUntil([&] {
            return static_cast<int>(stage->mouseX()) == static_cast<int>(p.x) &&
                   static_cast<int>(stage->mouseY()) == static_cast<int>(p.y);
        });
    }
    // Counts the press before sending it and then waits until the stage has seen as many. The
    // counters are raised by listeners the test adds to the stage, so these must be in place
    // before the first press.
    void press() {
        ++downs;
        ASSERT_EQ(xdo("mousedown 1"), 0);
        pumpUntil([&] { return seenDowns >= downs; });
    }
    void release() {
        ++ups;
        ASSERT_EQ(xdo("mouseup 1"), 0);
        pumpUntil([&] { return seenUps >= ups; });
        // Letting go can open or close a panel, so that is left to finish before the next step
        // looks at the result.
        settle();
    }
    // A drag along the slider's track from one local x to another, in steps.
    void dragSlider(const std::shared_ptr<neb::NEBSlider>& slider, double fromX, double toX) {
        const double y = slider->get_height() / 2;
        auto at = [&](double x) { return slider->get_displayObject()->localToGlobal(aeris::Point(x, y)); };
        moveTo(at(fromX));
        press();
        // Five equal steps, the last exactly at the target. On a slider 200 wide, from 100 to -40,
        // they are 72, 44, 16, -12 and -40, so the pointer really leaves the track while the
        // button is down.
        for (int step = 1; step <= 5; ++step) moveTo(at(fromX + (toX - fromX) * step / 5));
        release();
    }

    // Empty when a program is not installed. The test checks all three before it uses any of them.
    std::optional<std::string> xvfb = lumora::test::findProgram("Xvfb");
    std::optional<std::string> xdotool = lumora::test::findProgram("xdotool");
    std::optional<std::string> xwd = lumora::test::findProgram("xwd");
    std::string display, windowId;
    std::shared_ptr<aeris::Window> shown;
    // Button events sent by the test, and those that have arrived at the stage.
    int downs = 0, ups = 0, seenDowns = 0, seenUps = 0;
};

TEST_F(BrushPanelOnScreenXTest, SliderDragsAndKeypadTapsUnderXdotoolReportOnceAndTheFieldsFollow) {
    if (!xvfb || !xdotool || !xwd) GTEST_SKIP() << "Xvfb, xdotool or xwd is not installed (scripts/setup installs them)";
    // The program's one X server: the window system stays on the first display it used.
    const auto& screen = ::ui::test::themeScreen(*xvfb);
    ASSERT_FALSE(screen.display().empty()) << "Xvfb did not start";
    display = screen.display();
    lumora::test::EnvGuard env;
    // The environment has to name the private server before the window opens, while xdotool and
    // xwd are given the display as an argument.
    lumora::test::showOn(env, screen);
    aeris::WindowOptions options;
    options.title = kScreenTitle;
    // With a fixed size and no high DPI a stage unit is one window pixel, so stage coordinates
    // serve both for moving the pointer and for reading the captured picture.
    options.softwareRenderer = true;
    options.resizable = false;
    options.highDpi = false;
    shown = aeris::Window::open(stage, options);
    ASSERT_FALSE(shown->isHeadless());
    stage->addEventListener(aeris::MouseEvent::MOUSE_DOWN, [this](const aeris::EventPtr&) { ++seenDowns; });
    stage->addEventListener(aeris::MouseEvent::MOUSE_UP, [this](const aeris::EventPtr&) { ++seenUps; });
    shown->pumpEvents();
    shown->renderNow();
    windowId = lumora::test::xdotoolWindowId(*xdotool, display, kScreenTitle);
    ASSERT_FALSE(windowId.empty()) << "xdotool does not see the window";

    auto panel = openPanel<QKBrushPanelModule>("brushPanelModule");
    ASSERT_TRUE(panel);
    // The container is wider than high: the controls stand beside the preview.
    auto preview = panel->get_brushView();
    auto controls = std::dynamic_pointer_cast<neb::NEBView>(
        panel->get_refDispatcher()->getReference(aeris::Value(std::string("controlContainer"))));
    EXPECT_EQ(controls->get_x(), preview->get_width() + 20);
    const auto opened = capture("brush-panel-x-opened");
    ASSERT_TRUE(opened) << "xwd could not capture the window";
    // The panel's body shows the artwork's panel colour; the preview shows the tip.
    const aeris::Point body = panel->get_view()->get_displayObject()->localToGlobal(aeris::Point(10, 165));
    EXPECT_EQ(opened->at(static_cast<int>(body.x), static_cast<int>(body.y)),
              neb::test::artworkColour("panelBackground", "core", 40, 40, kScreenGround));
    // The exact colours of the preview are tested on a bitmap above. Here it is enough that its
    // middle differs from its corner, which shows that a tip reached the screen.
    const aeris::Point tip = preview->get_displayObject()->localToGlobal(
        aeris::Point(preview->get_width() / 2, preview->get_height() / 2));
    const aeris::Point well = preview->get_displayObject()->localToGlobal(aeris::Point(4, 4));
    EXPECT_NE(opened->at(static_cast<int>(tip.x), static_cast<int>(tip.y)),
              opened->at(static_cast<int>(well.x), static_cast<int>(well.y)));

    {
        SCOPED_TRACE("hardness dragged past the start");
        auto slider = panel->get_hardnessSlider();
        dragSlider(slider, slider->get_width() * 0.5, -40);
        EXPECT_NEAR(owner->brush->get_hardness(), 0.01, 1e-12);
        EXPECT_EQ(panel->get_hardnessField()->get_text(), "1");
        EXPECT_EQ(owner->changes, 1);
        EXPECT_EQ(owner->stores, 1);
    }
    {
        SCOPED_TRACE("size dragged past the end");
        auto slider = panel->get_sizeSlider();
        // Starts at 40 / 200 of the track, about where the thumb stands for a size of 40, and ends
        // 40 pixels past the right end, where the size must stop at 200.
        dragSlider(slider, slider->get_width() * 40 / 200, slider->get_width() + 40);
        EXPECT_DOUBLE_EQ(owner->brush->get_size(), 200);
        EXPECT_EQ(panel->get_sizeField()->get_text(), "200");
        EXPECT_EQ(owner->changes, 2);
        EXPECT_EQ(owner->stores, 2);
    }
    EXPECT_TRUE(capture("brush-panel-x-dragged"));
    {
        SCOPED_TRACE("150 typed on the keypad over the panel");
        auto field = std::dynamic_pointer_cast<::ui::QKNumberField>(panel->get_sizeField());
        ASSERT_TRUE(field);
        auto centre = [](const std::shared_ptr<neb::NEBView>& v) {
            return v->get_displayObject()->localToGlobal(aeris::Point(v->get_width() / 2, v->get_height() / 2));
        };
        moveTo(centre(field));
        press();
        release();
        auto keypad = field->get_panel();
        ASSERT_TRUE(keypad) << "a tap on the field opens the keypad";
        EXPECT_EQ(container->get_panelStack().front(), panel) << "the brush panel stays under it";
        // The field still holds "200" from the drag, and the digits replace it instead of being
        // added to it. The last id is the key that closes the keypad.
        for (const char* id : {"Key1", "Key5", "Key0", "KeyCloseqkblue"}) {
            auto key = std::dynamic_pointer_cast<neb::NEBView>(
                keypad->get_refDispatcher()->getReference(aeris::Value(std::string(id))));
            ASSERT_TRUE(key) << id;
            moveTo(centre(key));
            press();
            release();
        }
        EXPECT_FALSE(field->get_panel());
        EXPECT_DOUBLE_EQ(owner->brush->get_size(), 150);
        EXPECT_EQ(field->get_text(), "150");
        // Three digits and the close key add a single store to the two from the drags.
        EXPECT_EQ(owner->stores, 3);
    }
}

}  // namespace
}  // namespace editor::brush::test
