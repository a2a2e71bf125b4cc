// The colour picker and the on-screen keyboard in a started application
// (tests/neb/composite2/pickerapp): the driver reads the framework's own resources from
// resource/framework beside the application, and the picker's companions are used by
// input on the headless stage, drawn by the default theme.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "../driver/AppFolder.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/Conversions.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/Keyboard.h"
#include "aeris/display/Sprite.h"
#include "aeris/display/Stage.h"
#include "aeris/text/TextInput.h"
#include "neb/application/NEBApplication.h"
#include "neb/application/NEBFramework.h"
#include "neb/composite2/NEBColorGridView.h"
#include "neb/composite2/NEBMobileKeyboard.h"
#include "neb/controls/NEBButton.h"
#include "neb/controls/NEBColorField.h"
#include "neb/controls/NEBSlider.h"
#include "neb/controls/NEBTextField.h"
#include "neb/resource/NEBClassDomain.h"
#include "neb/resource/NEBResource.h"
#include "neb/resource/NEBResourceItem.h"
#include "neb/view/NEBDialog.h"
#include "neb/view/NEBText.h"
#include "neb/view/NEBWorkspace.h"
#include "support/Picture.h"

namespace neb::test {
namespace {

using lumora::test::Picture;

// Runs a whole application from a folder on an 800 by 600 stage and works the colour picker and
// the on-screen keyboard through mouse, key and text input. A test calls start() first, which
// fills in stage, workspace and field; openPicker() then sets view, and companion() looks up
// controls in that view's dialog. Results are read from the field, from the companions or from
// rendered pixels. Closing is checked through the static instance() of the picker or the keyboard,
// which is null once it has gone.
class PickerAppTest : public ::testing::Test {
protected:
    // Registered before a test body runs, so the class name is known by the time start() loads the
    // application.
    void SetUp() override {
        NEBClassDomain::currentDomain()->define("PickerTestCursor", [] { return std::make_shared<aeris::Sprite>(); });
    }
    // A test that stops early can leave the picker's modal dialog open. It is cancelled here,
    // while the stage, the loop and the class state still exist, since the fixture's members are
    // destroyed after TearDown.
    void TearDown() override {
        if (auto open = NEBColorView::instance()) open->dialog()->stopModal(NEBDialog::RESPONSE_CANCEL);
    }

    void start() {
        stage = aeris::Stage::create(800, 600);
        // The folder's start returns an error text, and empty means success; comparing it with ""
        // puts the reason into the failure message.
        ASSERT_EQ(folder.start(stage, *loop.loop()), "");
        workspace = std::dynamic_pointer_cast<NEBWorkspace>(NEBApplication::get_instance()->get_workspace());
        ASSERT_TRUE(workspace);
        field = std::dynamic_pointer_cast<NEBColorField>(workspace->findViewByID("field"));
        ASSERT_TRUE(field);
    }

    // A tap on the colour field opens the picker below it; the release away from the
    // grid leaves it open.
    void openPicker() {
        tap(field, 20, 12);
        view = std::dynamic_pointer_cast<NEBColorGridView>(NEBColorView::instance());
        ASSERT_TRUE(view) << "the drawn picker opens";
    }
    // Needs openPicker() or another assignment to view first. A missing id and a control of
    // another type both give null together with a failure that names the id.
    template <class T>
    std::shared_ptr<T> companion(const std::string& id) {
        auto found = std::dynamic_pointer_cast<T>(view->dialog()->findViewByID(id));
        EXPECT_TRUE(found) << id;
        return found;
    }
    static aeris::Point at(const NEBViewPtr& view, double x, double y) {
        return view->get_displayObject()->localToGlobal(aeris::Point(x, y));
    }
    void tap(const NEBViewPtr& on, double x, double y) {
        // The stage point is worked out once, so the release goes to the same place even if the
        // press opens or moves something.
        const auto p = at(on, x, y);
        stage->mouseDown(p.x, p.y);
        stage->mouseUp(p.x, p.y);
    }
    void key(std::uint32_t code) {
        stage->keyDown(code);
        stage->keyUp(code);
    }

    // Members are destroyed in reverse order, so the view, field, workspace and stage let go of
    // their objects before the folder, the class state and the loop scope end. Keep the two scopes
    // ahead of whatever relies on them.
    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    aeris::ClassState::Scope classState;
    AppFolder folder{"tests/neb/composite2/pickerapp", {"artwork", "framework"}};
    std::shared_ptr<aeris::Stage> stage;
    std::shared_ptr<NEBWorkspace> workspace;
    std::shared_ptr<NEBColorField> field;
    std::shared_ptr<NEBColorGridView> view;
};

std::string fileOf(const std::string& id) {
    auto item = NEBResource::getResourceForID(id);
    auto resource = item ? item->get_resource() : nullptr;
    return resource ? resource->get_resFileUrl() : "<none>";
}

struct StartCase {
    const char* name;
    const char* toc;  // extra lines of the table of contents
    // The file expected to supply nebMobileKeyboardLayout. It also decides whether the test goes
    // on to use the keyboard.
    const char* layoutFile;
};

class FrameworkResourceTest : public PickerAppTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(FrameworkResourceTest, TheDriverReadsTheFrameworksOwnResources) {
    const StartCase& c = GetParam();
    // The table of contents has to be written before start(), which reads it. The case's extra
    // line is put after the two files that are listed in every case.
    folder.app.write("resource/resources.nebtoc", std::string("<resources><file url=\"framework.xml\"/>"
                                                              "<file url=\"application.xml\"/>") +
                                                      c.toc + "</resources>");
    // Written in every case, but listed in the table of contents in just one of them. Its layout
    // is an empty keyboard element.
    folder.app.write("resource/own.xml",
                     "<resources><resource id=\"own\"><xmlResource id=\"nebMobileKeyboardLayout\"><keyboard/>"
                     "</xmlResource></resource></resources>");
    start();
    EXPECT_EQ(fileOf("nebColorView"), "resource/framework/nebColorView.xml");
    EXPECT_EQ(fileOf("nebMobileKeyboard"), "resource/framework/nebMobileKeyboard.xml");
    EXPECT_EQ(fileOf("nebMobileKeyboardLayout"), c.layoutFile);
    // Adds one for each record with this url, so a file read twice would give 2. In the case that
    // lists the file itself, the entry is relative to the resource folder, while the record
    // carries the path with "resource/" in front.
    int keyboardFiles = 0;
    for (const auto& record : NEBFramework::get_instance()->get_resFileList())
        keyboardFiles += record.url == "resource/framework/nebMobileKeyboard.xml";
    EXPECT_EQ(keyboardFiles, 1);

    // The running application opens the drawn picker from a colour field and the
    // keyboard's decks for a text field.
    openPicker();
    // The picker is modal, so it is closed before the keyboard gets its turn.
    view->dialog()->stopModal(NEBDialog::RESPONSE_CANCEL);
    // The application's own layout defines no keys, so the checks of decks and the cancel key
    // below apply to the framework's layout alone.
    if (std::string(c.layoutFile) != "resource/framework/nebMobileKeyboard.xml") return;
    auto text = std::dynamic_pointer_cast<NEBView>(workspace->findViewByID("name"));
    NEBMobileKeyboard::editText("abc", text, false);
    auto keyboard = std::dynamic_pointer_cast<NEBMobileKeyboardPanel>(NEBMobileKeyboard::instance());
    ASSERT_TRUE(keyboard);
    auto keys = keyboard->get_view();
    EXPECT_EQ(keys->get_keyInfos().size(), 3u);
    // Taps the middle of the cancel key; key rects are in the view's coordinates. The tap closes
    // the keyboard during the loop, and the shared pointer in keys keeps the view alive until the
    // loop is done.
    for (const auto& k : keys->get_keyInfos()[static_cast<std::size_t>(keys->get_currentDeck())].keys)
        if (k->type == "cancel") tap(keys, k->rect.x + k->rect.width / 2, k->rect.y + k->rect.height / 2);
    EXPECT_FALSE(NEBMobileKeyboard::instance());
}

// The closing lambda makes each case's name the last part of its test name. GoogleTest wants these
// names to be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Starts, FrameworkResourceTest,
    ::testing::Values(StartCase{"FrameworkFiles", "", "resource/framework/nebMobileKeyboard.xml"},
                      // Read before the framework's, the application's item of the same id is kept.
                      StartCase{"ApplicationsOwnLayout", "<file url=\"own.xml\"/>", "resource/own.xml"},
                      // Listed by the application as well, a framework file is read once.
                      StartCase{"FrameworkFileListed", "<file url=\"framework/nebMobileKeyboard.xml\"/>",
                                "resource/framework/nebMobileKeyboard.xml"}),
    [](const ::testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

// The keys that type no letter show the artwork's marks: light strokes or captions inside
// each of them (only the frame and the back before), and the OK key its accent plate. The
// space key shows the letters' blank icon.
TEST_F(PickerAppTest, TheKeyboardsFunctionKeysShowTheirMarks) {
    start();
    auto text = std::dynamic_pointer_cast<NEBView>(workspace->findViewByID("name"));
    NEBMobileKeyboard::editText("abc", text, false);
    auto keyboard = std::dynamic_pointer_cast<NEBMobileKeyboardPanel>(NEBMobileKeyboard::instance());
    ASSERT_TRUE(keyboard);
    auto keys = keyboard->get_view();
    // The surface is read right after this, so a frame has to be rendered first for the keyboard
    // to be in the picture.
    stage->renderFrame();
    Picture picture = lumora::test::pictureOf(stage->surface());
    lumora::test::writePNG(picture, lumora::test::artifactDir() / "keyboard-letters.png");
    // Counts light pixels, leaving out 4 units along each edge so that the key's frame does not
    // count. Green and blue must both exceed 0xA0: the OK plate 0x2F6FB8 has enough blue (0xB8)
    // but too little green (0x6F), so the plate by itself adds nothing and the mark on it is what
    // counts.
    auto lightInside = [&](const NEBMobileKeyboardView::Key& k) {
        const auto a = at(keys, k.rect.x + 4, k.rect.y + 4);
        const auto b = at(keys, k.rect.right() - 4, k.rect.bottom() - 4);
        int light = 0;
        for (int y = static_cast<int>(a.y); y < static_cast<int>(b.y); ++y)
            for (int x = static_cast<int>(a.x); x < static_cast<int>(b.x); ++x)
                light += (picture.at(x, y) & 0xFF) > 0xA0 && ((picture.at(x, y) >> 8) & 0xFF) > 0xA0;
        return light;
    };
    // Compares the deck that is current now with the picture taken last. Both must belong
    // together, so after a deck change the picture has to be taken again before this is called.
    // Every key of a listed type is checked, and a type without any key fails through found.
    auto checkDeck = [&](const std::vector<std::string>& types) {
        const auto& deck = keys->get_keyInfos()[static_cast<std::size_t>(keys->get_currentDeck())];
        for (const auto& type : types) {
            SCOPED_TRACE(type);
            bool found = false;
            for (const auto& k : deck.keys) {
                if (k->type != type) continue;
                found = true;
                if (type == "space")
                    EXPECT_EQ(lightInside(*k), 0) << "the space key shows no mark";
                else
                    EXPECT_GT(lightInside(*k), 20) << "the key shows its mark";
                if (type == "ok") {
                    // The plate's colour is compared exactly, so the probe sits 12 units above the
                    // key's centre, at a spot that the mark leaves bare.
                    const auto middle = at(keys, k->rect.x + k->rect.width / 2, k->rect.y + k->rect.height / 2 - 12);
                    EXPECT_EQ(picture.at(static_cast<int>(middle.x), static_cast<int>(middle.y)), 0x2F6FB8u)
                        << "the OK plate";
                }
            }
            EXPECT_TRUE(found);
        }
    };
    checkDeck({"shift", "delete", "numberToggle", "cancel", "space", "ok"});
    // The numbers' deck: its toggles to the letters and to the signs.
    for (const auto& k : keys->get_keyInfos()[0].keys)
        if (k->type == "numberToggle") tap(keys, k->rect.x + k->rect.width / 2, k->rect.y + k->rect.height / 2);
    ASSERT_EQ(keys->get_currentDeck(), 1);
    // The first picture still shows the letters, so a new frame is rendered and read before the
    // numbers' deck is checked.
    stage->renderFrame();
    picture = lumora::test::pictureOf(stage->surface());
    lumora::test::writePNG(picture, lumora::test::artifactDir() / "keyboard-numbers.png");
    checkDeck({"alphaToggle", "deckToggle", "delete", "cancel", "space", "ok"});
    // Closes the keyboard by its cancel key, since TearDown takes care of the picker but not of
    // the keyboard.
    for (const auto& k : keys->get_keyInfos()[1].keys)
        if (k->type == "cancel") tap(keys, k->rect.x + k->rect.width / 2, k->rect.y + k->rect.height / 2);
}

TEST_F(PickerAppTest, TheAlphaSliderPreviewsWhileDraggedAndFinishesAtRelease) {
    start();
    openPicker();
    auto slider = companion<NEBSlider>("nebColorAlphaSlider");
    auto alphaText = companion<NEBText>("nebColorAlphaText");
    auto preview = companion<NEBColorField>("nebColorPreview");
    ASSERT_TRUE(slider && alphaText && preview);
    EXPECT_EQ(alphaText->get_text(), "1");
    const double y = slider->get_height() / 2;
    const auto press = at(slider, slider->get_width() * 0.25, y);
    // Press and drag points are both worked out before any input, at a quarter and at half of the
    // slider's width.
    const auto drag = at(slider, slider->get_width() * 0.5, y);
    stage->mouseDown(press.x, press.y);
    stage->mouseMove(drag.x, drag.y);
    EXPECT_EQ(NEBColorView::instance(), view) << "still open while the slider moves";
    // The value at half width is checked against a wide range, 0.2 to 0.8, not against 0.5. It is
    // then kept as the exact number that the slider, the preview and, after the release, the field
    // must all hold.
    const double alpha = view->get_alphaValue();
    EXPECT_GT(alpha, 0.2);
    EXPECT_LT(alpha, 0.8);
    EXPECT_EQ(alpha, slider->get_sliderValue());
    EXPECT_EQ(preview->get_alphaValue(), alpha);
    // The text shows the value rounded to one decimal, while the value itself stays unrounded:
    // 0.47 gives floor(4.7 + 0.5) / 10 = 0.5, and 0.44 gives floor(4.9) / 10 = 0.4.
    EXPECT_EQ(alphaText->get_text(), aeris::numberToString(std::floor(alpha * 10 + 0.5) / 10));
    stage->mouseUp(drag.x, drag.y);
    EXPECT_FALSE(NEBColorView::instance());
    // The release hands over the alpha and closes the picker; the colour the field started with is
    // kept.
    EXPECT_EQ(field->get_alphaValue(), alpha);
    EXPECT_EQ(field->get_colorValue(), 0x00FF00);
}

TEST_F(PickerAppTest, ATypedColourIsTakenAtReturn) {
    start();
    // Covers a colour name, six digits after "#", three digits and a "0x" prefix. With three
    // digits each one is doubled, so f80 becomes FF8800.
    const std::pair<const char*, std::int32_t> typed[] = {
        {"orange", 0xFFA500}, {"#336699", 0x336699}, {"f80", 0xFF8800}, {"0xff8000", 0xFF8000}};
    for (const auto& [text, color] : typed) {
        SCOPED_TRACE(text);
        // Taken from the field before the picker opens. The field keeps the colour of the round
        // before, so the second round expects the text for 0xFFA500.
        const std::string shown = NEBColorGridView::getColorStringValue(field->get_colorValue());
        openPicker();
        auto colorText = companion<NEBTextField>("nebColorText");
        ASSERT_TRUE(colorText);
        EXPECT_EQ(colorText->get_text(), shown);
        // The tap gives the text field the focus, and Ctrl+A then selects the colour already
        // shown, so the first typed character replaces it. Without the selection the new text
        // would be mixed with the old.
        tap(colorText, colorText->get_width() / 2, colorText->get_height() / 2);
        aeris::InputModifiers ctrl;
        ctrl.ctrl = true;
        stage->keyDown(aeris::Keyboard::A, 0, ctrl);
        stage->keyUp(aeris::Keyboard::A, 0, ctrl);
        // Sends one input per character, as typing does, so the picker has to stay open through
        // partial texts such as "f8".
        for (const char* c = text; *c; ++c) aeris::sendTextInput(stage, std::string(1, *c));
        EXPECT_EQ(NEBColorView::instance(), view) << "typing alone does not finish";
        key(aeris::Keyboard::ENTER);
        EXPECT_FALSE(NEBColorView::instance());
        EXPECT_EQ(field->get_colorValue(), color);
    }
}

TEST_F(PickerAppTest, NoColourEscapeAndOpeningAgain) {
    start();
    openPicker();
    auto none = companion<NEBButton>("nebColorNone");
    ASSERT_TRUE(none);
    // This button finishes at once: the picker closes and the field's mode becomes MODE_NONE,
    // which the next opening then shows as "None".
    tap(none, none->get_width() / 2, none->get_height() / 2);
    EXPECT_FALSE(NEBColorView::instance());
    EXPECT_EQ(field->get_colorMode(), NEBColorField::MODE_NONE);

    openPicker();
    EXPECT_EQ(companion<NEBTextField>("nebColorText")->get_text(), "None");
    EXPECT_EQ(companion<NEBColorField>("nebColorPreview")->get_colorMode(), NEBColorField::MODE_NONE);
    key(aeris::Keyboard::ESCAPE);
    EXPECT_FALSE(NEBColorView::instance()) << "Escape presses the cancel button";
    // The field was already without a colour before Escape, so the unchanged mode shows that
    // cancelling has set nothing.
    EXPECT_EQ(field->get_colorMode(), NEBColorField::MODE_NONE);

    // Also while the colour text has the focus and holds typed text.
    openPicker();
    auto colorText = companion<NEBTextField>("nebColorText");
    tap(colorText, colorText->get_width() / 2, colorText->get_height() / 2);
    // The typed "f" must be dropped by Escape; had it been taken as a colour, the field would have
    // left MODE_NONE.
    aeris::sendTextInput(stage, "f");
    key(aeris::Keyboard::ESCAPE);
    EXPECT_FALSE(NEBColorView::instance());
    EXPECT_EQ(field->get_colorMode(), NEBColorField::MODE_NONE);

    // Without alpha and no-colour support their companions are hidden.
    field->set_supportsAlpha(false);
    field->set_supportsNoColor(false);
    openPicker();
    for (const char* id : {"nebColorAlphaSlider", "nebColorAlphaText", "nebColorAlphaLabel", "nebColorNone"})
        EXPECT_FALSE(companion<NEBView>(id)->get_visible()) << id;
    EXPECT_TRUE(companion<NEBView>("nebColorText")->get_visible());
    key(aeris::Keyboard::ESCAPE);
    EXPECT_FALSE(NEBColorView::instance());
}

// The picker in the middle of the colour field's one gesture: pressed on the field, the
// finger rests on cell 141 (column 15, row 6), which is framed and previewed.
TEST_F(PickerAppTest, TheScreenShowsThePickerWithAFrameOnACell) {
    start();
    const auto press = at(field, 20, 12);
    // Pressed without a release, so the button is still down when the pointer reaches the grid.
    // This is why view is set here and not through openPicker(), which taps.
    stage->mouseDown(press.x, press.y);
    view = std::dynamic_pointer_cast<NEBColorGridView>(NEBColorView::instance());
    ASSERT_TRUE(view);
    // Cells are 10 units wide and high, 21 to a row. (155, 65) is the middle of column 15, row 6,
    // which gives 6 * 21 + 15 = 141.
    const auto cell = at(view, 155, 65);
    stage->mouseMove(cell.x, cell.y);
    EXPECT_EQ(view->get_colorIdx(), 141);
    stage->renderFrame();
    const Picture picture = lumora::test::pictureOf(stage->surface());
    lumora::test::writePNG(picture, lumora::test::artifactDir() / "color-picker.png");
    auto pixel = [&](const NEBViewPtr& on, double x, double y) {
        const auto p = at(on, x, y);
        return picture.at(static_cast<int>(p.x), static_cast<int>(p.y));
    };
    // Cell middles lie at 5 past a multiple of 10 and gaps on the multiples, so x 10 falls between
    // columns 0 and 1. The last cell's middle (205, 115) is column 20, row 11.
    const struct {
        const char* what;
        double x, y;
        std::uint32_t rgb;
    } probes[] = {
        {"the framed cell", 155, 65, 0xFF0000}, {"a gap between cells", 10, 15, 0x000000},
        {"column 1, row 1", 15, 15, 0x333333},  {"the last cell", 205, 115, 0xFFFFFF},
        {"column 3, row 0", 35, 5, 0x000000},   {"a web-safe cell", 45, 15, 0x003333},
    };
    for (const auto& p : probes) EXPECT_EQ(pixel(view, p.x, p.y), p.rgb) << p.what;
    // The white frame lies on the cell's edges, lighter than the black gaps it covers.
    for (const auto& [x, y] : {std::pair{150, 65}, std::pair{155, 60}, std::pair{160, 65}, std::pair{155, 70}})
        EXPECT_GE(pixel(view, x, y) & 0xFF, 0x7Fu) << x << "," << y;
    // The framed cell is pure red and the gaps are black, neither with any blue, so the blue found
    // on the four edges above comes from the white frame; 0x7F is about half of full white. This
    // point is one cell further left, where the gap must have stayed black.
    EXPECT_EQ(pixel(view, 140, 65), 0x000000u) << "the gap left of the framed cell";
    auto preview = companion<NEBColorField>("nebColorPreview");
    ASSERT_TRUE(preview);
    EXPECT_EQ(pixel(preview, 20, 11), 0xFF0000u) << "the preview shows the cell's colour";
    EXPECT_EQ(companion<NEBTextField>("nebColorText")->get_text(), "FF0000");

    // Letting go over the cell ends the gesture that began on the field: the cell's colour is
    // taken and the picker closes.
    stage->mouseUp(cell.x, cell.y);
    EXPECT_FALSE(NEBColorView::instance());
    EXPECT_EQ(field->get_colorValue(), 0xFF0000);
}

}  // namespace
}  // namespace neb::test
