// The colour panel opened from the layout resource/ui/colorpanel.xml in a container:
// set-up from the stored page and slider mode, the refresh, the opacity row, closing,
// and the answers to its controls (live versus final, typed values, masks, the page
// switch, the swatch grid).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "ColorTestSupport.h"
#include "aeris/display/Graphics.h"
#include "aeris/display/GraphicsData.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/controls/NEBButton.h"
#include "neb/controls/NEBRadioGroup.h"
#include "neb/controls/NEBSlider.h"
#include "neb/resource/NEBXMLResource.h"
#include "neb/view/NEBText.h"
#include "neb/view/NEBViewStack.h"
#include "ui/QKColorModule.h"
#include "ui/QKColorPickView.h"
#include "ui/QKItemView.h"
#include "ui/QKItemViewInterface.h"
#include "ui/QKNumberField.h"

namespace ui::test {
namespace {

// Configures the panel as the control bar's colour item does, and logs what it is told.
class ColorOpener : public neb::NEBMessageHandler {
public:
    // Answers the setup message by configuring the panel that sent it. The cast gives null for any
    // other sender, so only a QKColorModule is configured. Whatever arrives is logged, setup
    // included, and the result is false in all cases.
    bool takeMessage(const neb::NEBMessagePtr& message) override {
        auto panel = std::dynamic_pointer_cast<QKColorModule>(message->get_sender());
        if (message->get_selector() == QKBasePanelModule::SELECTOR_SETUP && panel) {
            // Makes this object the panel's control target; the later colour reports counted by
            // finals() depend on it.
            panel->set_controlTarget(sharedAs<neb::NEBObject>());
            panel->enableAlpha(true);
            panel->setAlpha(alpha);
            // The initial colour is what the preview keeps as its old half, while the next call
            // sets the current colour. Both start equal here and drift apart once a test changes
            // the colour.
            panel->setInitialColor(color);
            panel->setRGBCompColor(color, true);
        }
        selectors.push_back(message->get_selector());
        return false;
    }
    // Counts the final reports logged since openColorPanel() last cleared the list. Live changes
    // use other selectors and are not counted.
    int finals() const {
        return static_cast<int>(
            std::count(selectors.begin(), selectors.end(), QKColorModule::COLOR_CHANGED_FINAL_SELECTOR));
    }
    // Read only while the setup message is handled, so a test has to change color or alpha before
    // it opens the panel.
    std::uint32_t color = 0x336699;
    double alpha = 1;
    std::vector<std::string> selectors;
};

// Fixture that opens the panel through the ordinary openPanel() route and then plays the part of
// its controls: tests set a control's value, hand the panel the matching message and read back the
// colour object, the parts and the opener's log.
class ColorPanelTest : public ColorWorld {
protected:
    ColorPanelTest() {
        usePanel();
        // openPanel() is given the model and no container, so the model must carry it before the
        // first opening.
        model->container = container;
        opener = neb::NEBObject::create<ColorOpener>();
    }
    // Runs before the members and the ColorWorld base are destroyed, so open panels close while
    // the opener, model and container still exist.
    ~ColorPanelTest() override { container->forceCloseChildren(nullptr); }

    // Stored preferences and the opener's values must be in place before this call, because the
    // panel takes them up while opening. The result is null if the opened module is not a
    // QKColorModule.
    std::shared_ptr<QKColorModule> openColorPanel() {
        aeris::Point at(0, 0);
        panel = std::dynamic_pointer_cast<QKColorModule>(QKPanelModule::openPanel(
            model, nullptr, "colorPanelModule", opener, QKBasePanelModule::POSITION_MODE_CENTER, &at));
        settle();
        // Drops the messages of the opening itself, setup included, so finals() starts from zero
        // in the test.
        opener->selectors.clear();
        return panel;
    }
    // Needed between two openings in one test. Afterwards panel is null, and part() and the
    // helpers built on it must not be used until the next opening.
    void closeColorPanel() {
        container->forceCloseChildren(nullptr);
        settle();
        panel = nullptr;
    }

    // Looks a control up by its id in the open panel's dispatcher. An unknown id or a different
    // type gives null, which most callers dereference directly, so name and type must fit the
    // layout.
    template <class T>
    std::shared_ptr<T> part(const char* name) const {
        return std::dynamic_pointer_cast<T>(panel->get_refDispatcher()->getReference(neb::Value(std::string(name))));
    }
    std::shared_ptr<neb::NEBSlider> slider(const char* name) const { return part<neb::NEBSlider>(name); }
    std::shared_ptr<QKNumberField> field(const char* name) const { return part<QKNumberField>(name); }
    std::string labelText(const char* name) const { return part<neb::NEBLabel>(name)->get_title(); }

    // Hands the message straight to the panel and returns its answer, without passing through a
    // dispatcher. With test set, the panel is only asked whether it would take the message.
    bool send(const std::string& selector, const neb::NEBObjectPtr& sender, bool test = false) {
        auto message = std::make_shared<neb::NEBControlMessage>(selector, sender, test);
        return panel->takeMessage(message);
    }
    // A tap on a number field: its keypad opens or closes.
    void tapField(const char* name) {
        // Press and release at the same point, with no movement between them, make this a tap and
        // not a drag.
        auto f = field(name);
        f->startMouseTracking({5, 5}, nullptr);
        f->endMouseTracking({5, 5}, {5, 5}, {5, 5}, nullptr);
        settle();
    }
    // A text left in a number field when its keypad's close key is pressed.
    void type(const char* name, const std::string& text) {
        // The keypad must be closed beforehand, since a tap on a field with an open keypad closes
        // it. A failed assertion here leaves only this helper; the calling test runs on.
        tapField(name);
        ASSERT_TRUE(field(name)->get_panel()) << name << ": no keypad";
        field(name)->set_text(text);
        // Setting the text alone reports nothing to the panel; the close key is what commits it.
        field(name)->processKey(QKNumberKeys::KEY_CLOSE);
        settle();
    }
    // The index is that of the radio button, not of the chapter: 2 (HSB) and 3 (RGB) both show
    // chapter 2 and differ only in slider mode. The message is sent by hand after the selection is
    // set.
    void choosePage(int index, bool test = false) {
        auto group = part<neb::NEBRadioGroup>("viewRadioGroup");
        group->set_selectedItem(index);
        send("viewChanged", group, test);
    }

    std::shared_ptr<PanelTestModel> model = std::make_shared<PanelTestModel>();
    std::shared_ptr<ColorOpener> opener;
    std::shared_ptr<QKColorModule> panel;
};

// Opens the panel once for each stored pair of preferences and checks page, button, slider mode
// and the ranges of the number fields.
TEST_F(ColorPanelTest, SetupFollowsTheStoredPageAndSliderMode) {
    const struct {
        const char* what;
        neb::Value viewType, sliderType;
        // page is the chapter shown and button the selected radio item. They differ for a stored
        // view type of 3, which gives chapter 2 with button 3.
        int page, button;
        bool rgb;
        // Null where the slider page is not the one shown; the checks of labels, units and ranges
        // are then skipped.
        const char* rLabel;
        const char* units[3];
        double ranges[3];
    } cases[] = {
        {"nothing stored", neb::Value(), neb::Value(), 0, 0, false, nullptr, {}, {}},
        {"RGB sliders", neb::Value(3), neb::Value(1), 2, 3, true, "Red", {"", "", ""}, {255, 255, 255}},
        {"HSB sliders", neb::Value(2), neb::Value(0), 2, 2, false, "Hue", {"\u00B0", "%", "%"}, {360, 100, 100}},
        {"swatches", neb::Value(1), neb::Value(0), 1, 1, false, nullptr, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // An empty Value stands for a preference that was never stored, so the first case shows
        // the defaults: chapter 0 and HSB sliders.
        prefs().set("colorViewType", c.viewType);
        prefs().set("colorSliderType", c.sliderType);
        ASSERT_TRUE(openColorPanel());
        EXPECT_EQ(panel->get_viewType(), c.page);
        EXPECT_EQ(part<neb::NEBViewStack>("contentView")->get_currentChapterIndex(), c.page);
        EXPECT_EQ(part<neb::NEBRadioGroup>("viewRadioGroup")->get_selectedItem(), c.button);
        EXPECT_EQ(panel->get_sliderType(), c.rgb ? 1 : 0);
        // In HSB mode the first slider paints its track through a function; in RGB mode it has
        // none and its track is described by a start and an end colour. The opacity slider has a
        // function in both modes.
        EXPECT_EQ(static_cast<bool>(slider("rSlider")->get_backDrawFunction()), !c.rgb);
        EXPECT_TRUE(static_cast<bool>(slider("alphaSlider")->get_backDrawFunction()));
        if (c.rLabel) {
            EXPECT_EQ(labelText("rLabel"), c.rLabel);
            const char* fields[] = {"rText", "gText", "bText"};
            for (int row = 0; row < 3; ++row) {
                EXPECT_EQ(field(fields[row])->get_unitString(), c.units[row]);
                EXPECT_EQ(field(fields[row])->get_minValue(), 0);
                EXPECT_EQ(field(fields[row])->get_maxValue(), c.ranges[row]);
            }
        }
        // The number keypads open over the editor; the grid shows the default list.
        EXPECT_EQ(field("rText")->get_containerView(), container);
        EXPECT_EQ(part<QKItemView>("colorSwatchView")->get_itemList().size(), QKColorModule::colorSwatchList().size());
        EXPECT_EQ(part<QKItemView>("colorSwatchView")->get_itemSize(), 50);
        // 320 / 50 is 6.4, and only whole columns count.
        EXPECT_EQ(part<QKItemView>("colorSwatchView")->get_columnCount(), 6) << "six in 320";
        EXPECT_TRUE(part<QKItemView>("colorSwatchView")->get_editable());
        ASSERT_TRUE(panel->get_pickBitmap());
        EXPECT_EQ(panel->get_pickBitmap()->width(), 1024);
        EXPECT_EQ(panel->get_pickBitmap()->height(), 1024);
        closeColorPanel();
    }
    // Upright containers give the same square snapshot.
    container->sizeTo(768, 1024);
    openColorPanel();
    // The container is now 768 wide, yet the snapshot is 1024 wide: its side does not follow the
    // container's width.
    EXPECT_EQ(panel->get_pickBitmap()->width(), 1024);
}

// Covers how one component appears in different places: rounded in the text fields, unrounded in
// the sliders and cut to a whole byte in the packed preview colour.
TEST_F(ColorPanelTest, ShownValuesRoundAndWheelPageLeavesSlidersAlone) {
    storePage(2, 0);
    opener->alpha = 0.5;
    openColorPanel();
    auto c = panel->get_colorObject();
    c->hsbH = 1, c->hsbS = 0.125, c->hsbB = 1;
    // The HSB fields were written directly, which leaves the RGB fields stale; they must be
    // recomputed before the refresh reads them.
    panel->updateRGBFromHSB(*c);
    panel->updateUI(false);
    // A hue of 1 is shown as 360 and does not wrap to 0. The saturation below is 0.125 * 100 =
    // 12.5 and rounds up to 13.
    EXPECT_EQ(field("rText")->get_text(), "360");
    EXPECT_EQ(field("gText")->get_text(), "13");
    EXPECT_EQ(field("alphaText")->get_text(), "50");
    // 0.5 * 255, kept with its fraction; sliders run from 0 to 255 whatever range the field beside
    // them has.
    EXPECT_EQ(slider("alphaSlider")->get_sliderValue(), 127.5);
    EXPECT_EQ(slider("rSlider")->get_sliderValue(), 255);

    panel->changeView(QKColorModule::COLOR_VIEW_TYPE_WHEEL);
    panel->setAlpha(0.25);
    panel->setRGBCompColor(0x00FF00, true);
    EXPECT_EQ(field("rText")->get_text(), "360");  // the slider page keeps its values
    EXPECT_EQ(field("alphaText")->get_text(), "25");
    // Opacity is truncated when packed: 0.25 * 255 = 63.75 gives 0x3F. The old colour keeps the
    // opacity from the opening, 127.5 cut to 0x7F, although the panel's own is now 0.25.
    EXPECT_EQ(part<QKColorPickView>("previewView")->get_newColor(), 0x3F00FF00u);
    EXPECT_EQ(part<QKColorPickView>("previewView")->get_oldColor(), 0x7F336699u);
}

TEST_F(ColorPanelTest, OpacityRowShrinksThePanelOnceAndCentresIt) {
    openColorPanel();
    auto view = panel->get_view();
    // Both heights are taken while the row is still shown, as the opener enabled opacity during
    // setup.
    const double height = view->get_height();
    const double row = part<neb::NEBView>("alphaView")->get_height();
    panel->enableAlpha(false);
    EXPECT_FALSE(panel->get_colorObject()->supportsAlpha);
    EXPECT_FALSE(part<neb::NEBView>("alphaView")->get_visible());
    EXPECT_EQ(view->get_height(), height - row);
    // Rounded down so that the centred panel sits on whole pixels even when the remaining space is
    // odd.
    EXPECT_EQ(view->get_y(), std::floor((H - view->get_height()) / 2));
    EXPECT_EQ(view->get_x(), std::floor((W - view->get_width()) / 2));
    panel->enableAlpha(true);
    EXPECT_TRUE(part<neb::NEBView>("alphaView")->get_visible());
    // Showing the row again does not give the height back; the panel stays at its reduced size.
    EXPECT_EQ(view->get_height(), height - row);
}

// A slider's change message updates the colour, the fields, the preview and the other tracks
// without a final report; the end message sends exactly one.
TEST_F(ColorPanelTest, SlidersAreLiveAndTheirReleaseIsFinal) {
    storePage(3, 1);
    openColorPanel();
    auto r = slider("rSlider");
    r->set_sliderValue(127.5);
    send("rSliderChange", r);
    auto c = panel->get_colorObject();
    // 127.5 / 255. The same value reads 128 in the field, which rounds, but 0x7F in the preview,
    // which truncates.
    EXPECT_EQ(c->rgbR, 0.5);
    EXPECT_EQ(field("rText")->get_text(), "128");
    // Blue is the largest component and the spread is 0.2, so the hue is (4 + (0.5 - 0.4) / 0.2) /
    // 6 = 4.5 / 6.
    EXPECT_DOUBLE_EQ(c->hsbH, 0.75);  // recomputed from (0.5, 0.4, 0.6)
    EXPECT_EQ(part<QKColorPickView>("previewView")->get_newColor() & 0xFFFFFF, 0x7F6699u);
    EXPECT_EQ(opener->finals(), 0);
    // The other two tracks follow the new red.
    EXPECT_EQ(slider("gSlider")->get_startColor(), QKColorModule::rgbToComp(0.5, 0, 0.6));
    EXPECT_EQ(slider("bSlider")->get_endColor(), QKColorModule::rgbToComp(0.5, 0.4, 1));
    send("sliderChangeEnd", r);
    EXPECT_EQ(opener->finals(), 1);

    choosePage(2);  // HSB
    // Full saturation and brightness leave the result to the hue alone. c still points at the
    // panel's live colour object after the page switch.
    c->hsbS = 1, c->hsbB = 1;
    r->set_sliderValue(255);
    // The same selector now drives the hue, because the rows change meaning with the slider mode.
    // A hue of 1 gives the same red as a hue of 0.
    send("rSliderChange", r);
    EXPECT_EQ(c->hsbH, 1);
    EXPECT_EQ(field("rText")->get_text(), "360");
    EXPECT_EQ(panel->getRGBCompColor(), 0xFF0000u);
}

// Committing a typed value clamps it to the field's range, moves the slider and sends a final
// report.
TEST_F(ColorPanelTest, TypedValuesClampAndMaskTheOtherTracks) {
    storePage(3, 1);
    openColorPanel();
    auto c = panel->get_colorObject();
    auto tracks = [&] {
        return std::vector<std::int32_t>{slider("rSlider")->get_startColor(), slider("gSlider")->get_startColor(),
                                         slider("bSlider")->get_startColor()};
    };
    type("rText", "300");
    EXPECT_EQ(c->rgbR, 1);
    EXPECT_EQ(slider("rSlider")->get_sliderValue(), 255);
    EXPECT_EQ(opener->finals(), 1);
    const struct {
        // Whether each track's start colour changes when this field is edited. With (10, 20, 30),
        // typing 200 for green leaves the green start at (10, 0, 30), but the red and blue tracks
        // contain green and change.
        const char* field;
        bool changes[3];
    } masks[] = {{"rText", {false, true, true}}, {"gText", {true, false, true}}, {"bText", {true, true, false}}};
    for (const auto& m : masks) {
        SCOPED_TRACE(m.field);
        // Each pass starts again from 10, 20 and 30, so that 200 is a real change for whichever
        // field is tested.
        type("rText", "10");
        type("gText", "20");
        type("bText", "30");
        const auto before = tracks();
        type(m.field, "200");
        const auto after = tracks();
        for (int row = 0; row < 3; ++row) EXPECT_EQ(before[row] != after[row], m.changes[row]) << row;
    }
    choosePage(2);  // HSB
    type("rText", "180");
    EXPECT_EQ(c->hsbH, 0.5);
    // 180 of 360 degrees is a hue of 0.5, and the slider stands at half of 255.
    EXPECT_EQ(slider("rSlider")->get_sliderValue(), 127.5);
    type("gText", "50");
    EXPECT_EQ(c->hsbS, 0.5);
    type("alphaText", "50");
    EXPECT_EQ(c->alpha, 0.5);
    EXPECT_EQ(slider("alphaSlider")->get_sliderValue(), 127.5);
    type("alphaText", "-5");
    EXPECT_EQ(c->alpha, 0);
}

// Text that is no number used to turn the component into NaN, packed as black.
TEST_F(ColorPanelTest, TextThatIsNoNumberChangesNothing) {
    for (int page : {2, 3}) {
        SCOPED_TRACE(page);
        // Page 2 goes with slider mode 0 (HSB) and page 3 with mode 1 (RGB), so the subtraction
        // gives the matching mode.
        storePage(page, page - 2);
        openColorPanel();
        // A copy, not a reference: the panel changes its colour object in place, and a reference
        // would compare the object with itself.
        const QKColorObject before = *panel->get_colorObject();
        const double sliderBefore = slider("gSlider")->get_sliderValue();
        const std::string shownBefore = field("gText")->get_text();
        for (const char* text : {"abc", "", "--"}) {
            type("gText", text);
            type("alphaText", text);
        }
        const QKColorObject& after = *panel->get_colorObject();
        EXPECT_EQ(after.rgbR, before.rgbR);
        EXPECT_EQ(after.rgbG, before.rgbG);
        EXPECT_EQ(after.hsbS, before.hsbS);
        EXPECT_EQ(after.alpha, before.alpha);
        EXPECT_EQ(panel->getRGBCompColor(), 0x336699u);
        EXPECT_EQ(slider("gSlider")->get_sliderValue(), sliderBefore);
        // The rejected text does not stay in the field either; the last valid value is shown
        // again.
        EXPECT_EQ(field("gText")->get_text(), shownBefore);
        EXPECT_EQ(field("alphaText")->get_text(), "100");
        // Pressing the close key sends no final report when the text was rejected.
        EXPECT_EQ(opener->finals(), 0);
        closeColorPanel();
    }
}

// During a pick only the preview follows. The HSB values and the fields wait for the final
// message, which also reports once to the opener.
TEST_F(ColorPanelTest, PicksAreLiveUntilTheirFinalMessage) {
    storePage(2, 0);
    openColorPanel();
    auto strip = part<QKColorPickView>("stripView");
    const QKColorObject before = *panel->get_colorObject();
    const std::string shown = field("rText")->get_text();
    strip->set_trackColor(0xFF8000);
    send(QKColorPickView::COLORCHANGED_SELECTOR, strip);
    EXPECT_EQ(part<QKColorPickView>("previewView")->get_newColor() & 0xFFFFFF, 0xFF8000u);
    // The hue still belongs to 0x336699, although the preview already shows orange.
    EXPECT_EQ(panel->get_colorObject()->hsbH, before.hsbH);
    EXPECT_EQ(field("rText")->get_text(), shown);
    EXPECT_EQ(opener->finals(), 0);
    send(QKColorPickView::COLORCHANGED_FINAL_SELECTOR, strip);
    // 0xFF8000 has full red, 128 / 255 green and no blue, so its hue is 60 * 0.502 = 30.1 degrees,
    // shown as 30.
    EXPECT_EQ(field("rText")->get_text(), "30");
    EXPECT_EQ(opener->finals(), 1);
}

// Unlike type(), this goes through the keypad's own buttons and dispatcher, so it also covers the
// way from a key to the field.
TEST_F(ColorPanelTest, ANumberFieldsKeypadOpensOverThePanelAndItsNumberArrives) {
    storePage(3, 1);
    openColorPanel();
    tapField("rText");
    auto keypad = field("rText")->get_panel();
    ASSERT_TRUE(keypad);
    const auto& stack = container->get_panelStack();
    ASSERT_EQ(stack.size(), 2u) << "the colour panel stays open under the keypad";
    EXPECT_EQ(stack.front(), panel);
    EXPECT_EQ(stack.back(), keypad);
    EXPECT_EQ(keypad->get_refID(), "rText");
    // The keys as the keypad's buttons send them, through its dispatcher.
    auto dispatcher = keypad->get_refDispatcher();
    for (const char* id : {"Key1", "Key2", "Key8", "KeyCloseqkblue"}) {
        auto key = std::dynamic_pointer_cast<neb::NEBObject>(dispatcher->getReference(neb::Value(std::string(id))));
        ASSERT_TRUE(key) << id;
        // The digits arrive one at a time and the last key closes the keypad. The first digit
        // replaces the 51 shown for 0x33; appended to it, the number would have been clamped to
        // 255.
        neb::NEBControlMessage::send(dispatcher, QKNumberKeys::SELECTOR_KEY, key);
    }
    settle();
    EXPECT_FALSE(field("rText")->get_panel());
    EXPECT_EQ(container->get_panelStack().size(), 1u);
    EXPECT_EQ(field("rText")->get_text(), "128");
    // A typed 128 is stored as 128 / 255 and not as a half, so it packs to 0x80, where the
    // slider's 127.5 packed to 0x7F.
    EXPECT_EQ(panel->get_colorObject()->rgbR, 128.0 / 255);
    EXPECT_EQ(slider("rSlider")->get_sliderValue(), 128);
    EXPECT_EQ(part<QKColorPickView>("previewView")->get_newColor() & 0xFF0000, 0x800000u);

    // Beyond the range the field keeps to it.
    type("gText", "300");
    EXPECT_EQ(field("gText")->get_text(), "255");
    EXPECT_EQ(panel->get_colorObject()->rgbG, 1);
}

TEST_F(ColorPanelTest, PageSwitchWritesBothPreferences) {
    storePage(2, 0);
    openColorPanel();
    // Emptied after the opening, so that a write caused by the test message below would show.
    prefs().set("colorSliderType", neb::Value());
    EXPECT_TRUE(send("viewChanged", part<neb::NEBRadioGroup>("viewRadioGroup"), true));
    EXPECT_TRUE(prefs().get("colorSliderType").isNullOrUndefined());  // a test changes nothing
    choosePage(3);
    EXPECT_EQ(panel->get_viewType(), 2);
    EXPECT_EQ(panel->get_sliderType(), 1);
    EXPECT_EQ(labelText("rLabel"), "Red");
    EXPECT_EQ(field("rText")->get_maxValue(), 255);
    // The view preference stores the radio index, 3, while get_viewType() gives the chapter, 2.
    EXPECT_EQ(prefs().get("colorViewType").asInt(), 3);
    EXPECT_EQ(prefs().get("colorSliderType").asInt(), 1);
    choosePage(1);
    EXPECT_EQ(panel->get_viewType(), 1);
    EXPECT_EQ(part<neb::NEBViewStack>("contentView")->get_currentChapterIndex(), 1);
    EXPECT_EQ(prefs().get("colorViewType").asInt(), 1);
    // Leaving for the swatch page keeps the stored slider mode.
    EXPECT_EQ(prefs().get("colorSliderType").asInt(), 1);
    // A selector the panel does not know goes to the panel base, whose answer returns.
    EXPECT_FALSE(send("somethingElse", panel));
}

// Sends the panel the messages the grid would send and checks that the swatch list and the grid's
// items stay in step.
TEST_F(ColorPanelTest, SwatchGridTapsDeletesMovesAndAdds) {
    openColorPanel();
    auto grid = part<QKItemView>("colorSwatchView");
    // A reference to the list the panel itself works on. After editing it directly, the test must
    // call updateItems() with the new count before it uses the grid's items.
    auto& list = QKColorModule::colorSwatchList();
    list.clear();
    for (std::uint32_t c : {0x336699u, 0x111111u, 0x222222u, 0x333333u, 0x444444u})
        list.push_back(std::make_shared<QKColorSwatch>(c));
    grid->updateItems(5);
    // The index picks one of the grid's current items and must be within them. newIndex is added
    // only when it is given, as for a sort.
    auto gridSend = [&](const char* selector, int index, neb::Value newIndex = neb::Value()) {
        auto message = std::make_shared<neb::NEBControlMessage>(selector, grid, false);
        message->get_data().set("item", neb::Value(std::static_pointer_cast<aeris::Object>(
                                            grid->get_itemList()[static_cast<std::size_t>(index)])));
        if (!newIndex.isUndefined()) message->get_data().set("newIndex", newIndex);
        return panel->takeMessage(message);
    };
    panel->setAlpha(0.4);
    EXPECT_TRUE(gridSend(QKItemViewInterface::SELECTOR_CLICK, 0));
    EXPECT_EQ(panel->getRGBCompColor(), 0x336699u);
    // A swatch carries only a colour, so tapping it leaves the opacity alone. The report is sent
    // although this swatch has the colour the panel already had.
    EXPECT_EQ(panel->get_alpha(), 0.4);
    EXPECT_EQ(opener->finals(), 1);

    // The new index counts after the swatch has been taken out: 0x336699 leaves position 0 and
    // ends at position 3, between 0x333333 and 0x444444.
    gridSend(QKItemViewInterface::SELECTOR_SORT, 0, neb::Value(3));
    std::vector<double> order;
    for (const auto& s : list) order.push_back(s->rgb);
    EXPECT_EQ(order, (std::vector<double>{0x111111, 0x222222, 0x333333, 0x336699, 0x444444}));

    panel->setRGBCompColor(0xABCDEF);
    send("addSwatch", part<QKColorPickView>("previewView"));
    ASSERT_EQ(list.size(), 6u);
    // New swatches go to the front of the list.
    EXPECT_EQ(list[0]->rgb, 0xABCDEF);
    EXPECT_EQ(grid->get_itemList().size(), 6u);

    while (!list.empty()) gridSend(QKItemViewInterface::SELECTOR_DELETE, static_cast<int>(list.size()) - 1);
    // The loop deletes from the end and takes its index from the list but the item from the grid,
    // so it works only because both shrink with each message.
    EXPECT_TRUE(grid->get_itemList().empty());
}

TEST_F(ColorPanelTest, SwatchItemsDrawAFramedSquare) {
    openColorPanel();
    auto grid = part<QKItemView>("colorSwatchView");
    ASSERT_FALSE(grid->get_itemList().empty());
    auto item = grid->get_itemList()[0];
    // The item refers to the swatch object itself, which lets a message about an item be traced
    // back to its list entry.
    EXPECT_EQ(item->refObject, QKColorModule::colorSwatchList()[0]);
    // Drawn into a bitmap: the faint frame at (2, 0) 46 x 46, the colour at (5, 3) 40 x 40.
    auto bitmap = std::make_shared<aeris::BitmapData>(50, 50, true, 0);
    bitmap->draw(item->sprite, aeris::Matrix());
    const std::uint32_t colour = static_cast<std::uint32_t>(QKColorModule::colorSwatchList()[0]->rgb);
    // (25, 23) is the middle of the colour square: 5 + 20 across and 3 + 20 down.
    EXPECT_EQ(bitmap->getPixel32(25, 23) & 0xFFFFFF, colour);
    EXPECT_EQ(bitmap->getPixel32(25, 23) >> 24, 0xFFu);
    // x = 3 lies inside the frame, which starts at 2, but left of the square, which starts at 5.
    // The tolerance accepts 25 as well as 26 for 10 % of 255.
    EXPECT_NEAR(bitmap->getPixel32(3, 23) >> 24, 25.5, 1);   // 10 % black
    EXPECT_EQ(bitmap->getPixel32(1, 23) >> 24, 0u);    // left of the frame
    EXPECT_EQ(bitmap->getPixel32(25, 47) >> 24, 0u);   // below the frame
    EXPECT_NEAR(bitmap->getPixel32(25, 44) >> 24, 25.5, 1);  // under the colour square
}

// The stored list used to be written at every closing and never read again.
TEST_F(ColorPanelTest, SwatchesSurviveARestartAndReadForXmllint) {
    // "valid" is printed only if xmllint succeeds, and its error output is captured too, so an
    // exact match with "valid" also rules out warnings.
    auto lint = [&](const aeris::XML& xml, const std::string& name) {
        const auto file = storage.write(name, xml.toXMLString());
        return commandOutput("xmllint --noout '" + file.string() + "' 2>&1 && echo valid");
    };
    const aeris::XML defaults = neb::NEBXMLResource::getXML("colorswatches");
    ASSERT_FALSE(defaults.isNull());
    EXPECT_EQ(lint(defaults, "colorswatches.xml"), "valid\n");
    openColorPanel();
    const std::size_t count = QKColorModule::colorSwatchList().size();
    // With nothing stored yet, the list comes from the default resource, one swatch for each
    // element.
    EXPECT_EQ(count, defaults.elements().length());
    panel->setRGBCompColor(0xABCDEF);
    send("addSwatch", part<QKColorPickView>("previewView"));
    // Closing is what writes the list to the preferences, so the stored value is read only
    // afterwards.
    closeColorPanel();
    const neb::Value stored = prefs().get("colorPrefXML");
    ASSERT_TRUE(stored.isXML());
    EXPECT_EQ(lint(stored.asXML(), "colorPrefXML.xml"), "valid\n");
    // Colours are stored as lower-case hex digits without a prefix, in list order, so the added
    // swatch comes first.
    EXPECT_EQ(stored.asXML().elements()[0].attribute("rgb"), "abcdef");

    // Opened again in the same run: the list is not read again.
    openColorPanel();
    EXPECT_EQ(QKColorModule::colorSwatchList().size(), count + 1);
    closeColorPanel();

    // The list outlives a closed panel, so reopening alone proves nothing about the stored copy;
    // after the restart the added swatch has to come from the preferences.
    restart();
    openColorPanel();
    auto& list = QKColorModule::colorSwatchList();
    ASSERT_EQ(list.size(), count + 1);
    EXPECT_EQ(list[0]->rgb, 0xABCDEF);
}

}  // namespace
}  // namespace ui::test
