/*
 * Opens the colour picker over a small scene, works it with mouse and key events or direct calls,
 * and compares the colour the view holds with the selectors a recording target receives. The
 * fixture loads the picker's resource, startPicker builds the scene, openWith starts a run and
 * cell turns grid positions into stage points. One picker can be open at a time, so a run has to
 * end before the next one starts. Cells are numbered row by row, 21 to a row. Two tests start
 * other programs, to check the colour names against python3 and the resource against xmllint.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "../controls/ControlTestSupport.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/Keyboard.h"
#include "aeris/display/Matrix.h"
#include "aeris/display/Sprite.h"
#include "aeris/text/TextInput.h"
#include "neb/composite2/NEBColorGridView.h"
#include "neb/composite2/NEBComposite2Classes.h"
#include "neb/controls/NEBColorField.h"
#include "neb/controls/NEBTextField.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/resource/NEBResource.h"
#include "neb/view/NEBText.h"
#include "neb/theme/NEBColorFieldTheme.h"
#include "neb/theme/NEBSliderTheme.h"
#include "neb/view/NEBDialog.h"
#include "support/TempDir.h"
#include "support/VirtualScreen.h"

namespace neb::test {
namespace {

// Draws nothing for the fields it themes, since its refreshGraphics is empty.
class QuietColorFieldTheme : public NEBColorFieldTheme {
public:
    void refreshGraphics(const FieldPtr&, const std::string&) override {}
};

// The framework's picker resource; a colour field "f" at (20, 100) whose presses open it
// and a target "t" that the runs opened by the tests report to.
class ColorViewTest : public ControlWorld {
protected:
    // The resource is loaded last, when the classes, the themes and the picker's entry point are
    // already in place.
    ColorViewTest() {
        NEBComposite2Classes::define();
        NEBObject::create<QuietColorFieldTheme>();
        NEBObject::create<NEBSliderTheme>();
        NEBObject::create<PlainTextFieldTheme>();
        NEBColorView::installEntryPoint();
        std::ifstream file(lumora::test::sourceDir() / "resource/framework/nebColorView.xml");
        std::stringstream all;
        all << file.rdbuf();
        // Each child of the file's root element is loaded as a resource of its own.
        for (const aeris::XML& resource : aeris::XML::parse(all.str()).elements()) NEBResource::loadResource(resource);
    }

    // A run still open holds its dialog; ending it lets the module go.
    ~ColorViewTest() override {
        // instance() is null once a run has ended, so a test that closed its picker has nothing to
        // stop here.
        if (auto open = NEBColorView::instance()) open->dialog()->stopModal(NEBDialog::RESPONSE_CANCEL);
    }

    // The field covers x 20 to 50 and y 100 to 120 on the stage, so a press at (25, 105) lands on
    // it. The target is looked up after startWith, which builds the object.
    void startPicker() {
        startWith(
            "<colorfield id=\"f\" x=\"20\" y=\"100\" width=\"30\" height=\"20\" target=\"t\" selector=\"col\"/>"
            "<recordingTarget id=\"t\" x=\"0\" y=\"300\" width=\"10\" height=\"10\"/>");
        target = object<RecordingTarget>("t");
    }
    // Starts a run and takes hold of its view. A failed ASSERT leaves this function but not the
    // test that called it, so the caller goes on with the previous view or none. Both flags are
    // true here; with both false the alpha controls and the no-colour button are hidden, which the
    // companion test checks with its own call.
    void openWith(std::int32_t color, double alpha = 1, const std::string& mode = "normal") {
        ASSERT_TRUE(NEBColorView::selectColor(target, aeris::Point(300, 20), true, true, color, alpha, mode));
        view = std::dynamic_pointer_cast<NEBColorGridView>(NEBColorView::instance());
        ASSERT_TRUE(view) << "the drawn picker takes the run";
    }
    // The stage point in the middle of a cell.
    aeris::Point cell(int column, int row) {
        // Cells are 10 units wide and high, so adding 5 gives the middle: cell(15, 6) is the local
        // point (155, 65). Positions off the grid work too and serve as releases outside it, for
        // example cell(40, 3) at (405, 35). The view must be set before this is called.
        return view->get_displayObject()->localToGlobal(aeris::Point(column * 10 + 5, row * 10 + 5));
    }
    // Selectors in the order they arrived. The list grows across runs, so tests with several runs
    // clear the target's messages in between.
    std::vector<std::string> reports() {
        std::vector<std::string> out;
        for (const auto& message : target->messages) out.push_back(message->get_selector());
        return out;
    }

    // Keeps the view alive after its run has ended, which lets the tests read the chosen colour
    // when instance() is already null.
    std::shared_ptr<NEBColorGridView> view;
    std::shared_ptr<RecordingTarget> target;
};

// Asks Python's webcolors package for its table, one "name hex" pair to a line with the leading #
// cut off. Without python3 or the package nothing is printed and the map stays empty, which the
// caller takes as a reason to skip.
std::map<std::string, std::int32_t> cssColourNames() {
    std::map<std::string, std::int32_t> names;
    FILE* out = popen(
        "/usr/bin/python3 -c \"import webcolors\n"
        "for n, h in webcolors.CSS3_NAMES_TO_HEX.items(): print(n, h[1:])\" 2>/dev/null",
        "r");
    if (!out) return names;
    char name[64];
    char hex[16];
    // The widths 63 and 15 leave room for the closing zero in both buffers. Reading stops at the
    // end of the output or at a line that doesn't give two words.
    while (std::fscanf(out, "%63s %15s", name, hex) == 2)
        names[name] = static_cast<std::int32_t>(std::stol(hex, nullptr, 16));
    pclose(out);
    return names;
}

// Compares the tables in both directions: names the picker lacks are collected, shared names must
// agree in colour, and the picker may have no name of its own.
TEST(ColorViewNames, TheNameTableIsTheCssTableWithoutFiveVariants) {
    const auto css = cssColourNames();
    if (css.empty()) GTEST_SKIP() << "python3-webcolors is not installed (scripts/setup installs it)";
    std::map<std::string, std::int32_t> ours;
    for (const auto& [name, color] : NEBColorGridView::colorTable()) ours[name] = color;
    // A name listed twice in the table would collapse in the map and make this count too small.
    EXPECT_EQ(ours.size(), 142u);
    std::vector<std::string> missing;
    for (const auto& [name, color] : css) {
        auto found = ours.find(name);
        if (found == ours.end()) {
            missing.push_back(name);
        } else {
            EXPECT_EQ(found->second, color) << name;
            // The lookup by text has to give the same colour as the table entry.
            EXPECT_EQ(NEBColorGridView::getColorFromString(name), color) << name;
        }
    }
    for (const auto& [name, color] : ours) EXPECT_TRUE(css.count(name)) << name << " is no CSS colour name";
    EXPECT_THAT(missing,
                testing::UnorderedElementsAre("darkslategrey", "dimgrey", "lightgray", "lightslategrey", "slategrey"));
}

// What a program prints for a command line; nullopt when it fails.
std::optional<std::string> outputOf(const std::string& command) {
    FILE* out = popen(command.c_str(), "r");
    if (!out) return std::nullopt;
    std::string text;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, out)) text += buffer;
    // pclose waits for the program and returns its status, so an exit code other than zero
    // discards the text. A successful program that prints nothing still yields an optional holding
    // an empty string, which counts as true.
    return pclose(out) == 0 ? std::optional(text) : std::nullopt;
}

// The picker's resource as another XML reader sees it: well formed, and the view's seven
// companions are elements of the classes and selectors the picker expects.
TEST(ColorViewResource, TheCompanionsAreWiredByIdAndSelector) {
    const auto xmllint = lumora::test::findProgram("xmllint");
    if (!xmllint) GTEST_SKIP() << "xmllint is not installed (scripts/setup installs it)";
    const auto dir = lumora::test::sourceDir() / "resource/framework";
    for (const char* name : {"nebColorView.xml", "nebMobileKeyboard.xml"})
        EXPECT_TRUE(outputOf(*xmllint + " --noout '" + (dir / name).string() + "' 2>&1")) << name;
    const std::string file = (dir / "nebColorView.xml").string();
    // Evaluates one XPath expression on the picker's resource. The shell gets the expression in
    // single quotes, so the expressions themselves use double quotes. A failed call gives
    // "<error>", which none of the expected values equals, and the line end that xmllint prints is
    // removed.
    auto query = [&](const std::string& xpath) {
        std::string value =
            outputOf(*xmllint + " --xpath '" + xpath + "' '" + file + "' 2>/dev/null").value_or("<error>");
        if (!value.empty() && value.back() == '\n') value.pop_back();
        return value;
    };
    // Builds the path to the element whose id stands in the given attribute of the colorview. If
    // the id leads nowhere, name() of the path is an empty string and the case fails.
    auto companion = [](const char* attribute) {
        return std::string("//*[@id=string(//colorview/@") + attribute + ")]";
    };
    // The concat cases check two attributes in one comparison, as in "210x120" for the size of the
    // grid: 21 columns and 12 rows of 10 units.
    const struct {
        std::string xpath, value;
    } cases[] = {
        {"string(//moduleResource/@id)", "nebColorView"},
        {"string(//module/@mainObject)", "nebColorView"},
        {"concat(//colorview/@width, \"x\", //colorview/@height)", "210x120"},
        {"name(" + companion("alphaslider") + ")", "slider"},
        {"name(" + companion("alphatext") + ")", "text"},
        {"name(" + companion("colortext") + ")", "textField"},
        {"name(" + companion("dialog") + ")", "dialog"},
        {"name(" + companion("alphalabel") + ")", "text"},
        {"name(" + companion("nocolorbutton") + ")", "button"},
        {"name(" + companion("colorpreview") + ")", "colorfield"},
        {"string(" + companion("alphaslider") + "/@selector)", "alphaslidervalue"},
        {"string(" + companion("alphaslider") + "/@endMouseSelector)", "endalphavalue"},
        {"concat(" + companion("alphaslider") + "/@minValue, \"-\", " + companion("alphaslider") + "/@maxValue)",
         "0-1"},
        {"string(" + companion("colortext") + "/@returnSelector)", "colortextvalue"},
        {"string(" + companion("nocolorbutton") + "/@selector)", "nocolor"},
        {"string(" + companion("colorpreview") + "/@isPreview)", "true"},
        {"count(//*[@target=\"nebColorView\"])", "3"},
        // Escape presses the dialog's cancel button.
        {"string(//button[@id=string(//dialog/@cancelButton)]/@selector)", "responseCancel"},
        // The controls lie inside the dialog, below the grid.
        {"count(//dialog/*[@y >= 130 and @y + @height <= 226 and @x >= 0 and @x + @width <= 230])", "7"},
    };
    for (const auto& c : cases) EXPECT_EQ(query(c.xpath), c.value) << c.xpath;
}

TEST(ColorViewNames, ColourTextsReadAndWrite) {
    // Names are read in either case. Three hex digits are doubled one by one, so F80 becomes
    // FF8800, and a leading # or 0x and leading spaces are skipped. Text that is neither a name
    // nor hex gives 0, and so does lightgray, one of the five names the table leaves out.
    const std::pair<const char*, std::int32_t> reads[] = {
        {"red", 0xFF0000},
        {"RED", 0xFF0000},
        {"blue", 0x0000FF},
        {"aliceblue", 0xF0F8FF},
        {"darkgrey", 0xA9A9A9},
        {"lightgray", 0},
        {"fff", 0xFFFFFF},
        {"f00", 0xFF0000},
        {"0f0", 0x00FF00},
        {"F80", 0xFF8800},
        {"0xff8800", 0xFF8800},
        {"FF8000", 0xFF8000},
        {"ff8000", 0xFF8000},
        {"#FF8000", 0xFF8000},
        {"#f80", 0xFF8800},
        {"", 0},
        {"xyz", 0},
        {"  12ab", 0x12AB},
    };
    for (const auto& [text, color] : reads) EXPECT_EQ(NEBColorGridView::getColorFromString(text), color) << text;
    // Written colours are padded to six capital digits, so 0xFF becomes 0000FF.
    EXPECT_EQ(NEBColorGridView::getColorStringValue(0), "000000");
    EXPECT_EQ(NEBColorGridView::getColorStringValue(0xFF8000), "FF8000");
    EXPECT_EQ(NEBColorGridView::getColorStringValue(0xFF), "0000FF");
}

TEST_F(ColorViewTest, TheGridAndTheOpeningCell) {
    startPicker();
    openWith(0);
    // The index is row * 21 + column: 127 is row 6, column 1, and 232 is row 11, column 1. Red,
    // white and black each stand in more than one cell here, which matters for the openings below.
    const std::pair<int, std::int32_t> cells[] = {{1, 0x000000},  {106, 0xFFFFFF}, {127, 0xFF0000}, {3, 0x000000},
                                                  {8, 0x00FF00},  {251, 0xFFFFFF}, {141, 0xFF0000}, {0, 0},
                                                  {22, 0x333333}, {232, 0xFF00FF}};
    for (const auto& [index, color] : cells) EXPECT_EQ(view->getColorForIndex(index), color) << index;
    // A colour found in several cells opens on the last of them: red is at 127 and 141 and opens
    // at 141. A colour the grid doesn't hold gives -1.
    const std::pair<std::int32_t, int> openings[] = {{0xFFFFFF, 251}, {0xFF0000, 141}, {0x000000, 233}, {0x123456, -1}};
    for (const auto& [color, index] : openings) {
        view->setCurrentColor(color, 1, "normal");
        EXPECT_EQ(view->get_colorIdx(), index) << color;
    }
    // The right and bottom edges no longer belong to the grid: x 209 is in column 20, while x 210
    // gives -1. Negative points need care, because -5 / 10 cut to an integer is 0 and would pass
    // for the first column.
    const std::pair<aeris::Point, int> points[] = {{{5, 5}, 0},    {{-5, 5}, -1},  {{209, 119}, 251},
                                                   {{210, 5}, -1}, {{5, 120}, -1}, {{-10, 5}, -1}};
    for (const auto& [point, index] : points) EXPECT_EQ(view->getColorIdxForPoint(point), index);
}

TEST_F(ColorViewTest, PressingDraggingAndReleasingPicksACell) {
    startPicker();
    // The report depends on how the run ends compared with how it began. A changed colour sends
    // newcolor, an unchanged one endcolor, and a run that began with none and ends off the grid
    // nocolor. Picking the opening colour still counts as new when the mode was none or multiple,
    // since the mode itself changes. A release outside brings the opening colour back, as 0x123456
    // shows.
    const struct {
        const char* name;
        std::int32_t openColor;
        const char* mode;
        std::pair<int, int> press, release;
        std::int32_t color;
        const char* report;
    } cases[] = {
        {"another cell", 0xFF0000, "normal", {1, 1}, {5, 3}, 0x006699, "newcolor"},
        {"the same cell", 0xFF0000, "normal", {3, 1}, {15, 6}, 0xFF0000, "endcolor"},
        {"released outside", 0x123456, "normal", {5, 3}, {40, 3}, 0x123456, "endcolor"},
        {"none, released outside", 0, "none", {5, 3}, {-5, 3}, 0, "nocolor"},
        {"none, then its own colour", 0xFF0000, "none", {15, 6}, {15, 6}, 0xFF0000, "newcolor"},
        {"multiple, then its colour", 0xFF0000, "multiple", {15, 6}, {15, 6}, 0xFF0000, "newcolor"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        target->messages.clear();
        openWith(c.openColor, 1, c.mode);
        // The points are taken after openWith because cell converts them through the view of the
        // current run.
        const auto press = cell(c.press.first, c.press.second);
        const auto release = cell(c.release.first, c.release.second);
        stage->mouseDown(press.x, press.y);
        // The pointer passes halfway between the two cells, so the release ends a real drag and
        // not just a click.
        stage->mouseMove((press.x + release.x) / 2, (press.y + release.y) / 2);
        stage->mouseUp(release.x, release.y);
        EXPECT_EQ(view->get_colorValue(), c.color);
        EXPECT_THAT(reports(), testing::ElementsAre(c.report));
        EXPECT_FALSE(NEBColorView::instance()) << "the picker is free again";
    }
}

TEST_F(ColorViewTest, HoveringPreviewsAndLeavingRestores) {
    startPicker();
    // 0x123456 is in no cell, so its return at the end can't come from a cell under the pointer.
    openWith(0x123456, 0.5, "multiple");
    stage->mouseMove(cell(0, 0).x, cell(0, 0).y);  // entering previews nothing yet
    EXPECT_EQ(view->get_colorValue(), 0x123456);
    // Column 1 holds pure colours: row 6 is cell 127, red, and row 8 is cell 169, blue.
    stage->mouseMove(cell(1, 6).x, cell(1, 6).y);
    EXPECT_EQ(view->get_colorValue(), 0xFF0000);
    // A preview shows one definite colour, so the multiple state is suspended until the pointer
    // leaves the grid.
    EXPECT_FALSE(view->get_multiColorSelected());
    stage->mouseMove(cell(1, 8).x, cell(1, 8).y);
    EXPECT_EQ(view->get_colorValue(), 0x0000FF);
    stage->mouseMove(700, 700);
    EXPECT_EQ(view->get_colorValue(), 0x123456);
    EXPECT_TRUE(view->get_multiColorSelected());
    EXPECT_EQ(view->get_alphaValue(), 0.5);
    // Without a press nothing is chosen, so the target hears nothing of the previews.
    EXPECT_TRUE(reports().empty());
}

TEST_F(ColorViewTest, TheFrameSurroundsTheSelectedCell) {
    startPicker();
    // Draws the view on an opaque grey ground of the grid's own size. Grey is none of the expected
    // pixels, so a spot the view left undrawn would fail the probes.
    auto shoot = [&] {
        auto shot = std::make_shared<aeris::BitmapData>(210, 120, false, 0xFF808080);
        shot->draw(view->get_displayObject());
        return shot;
    };
    openWith(0x123456);  // no cell: no frame
    const auto plain = shoot();
    // The first run must end here, or the second openWith would be refused.
    view->dialog()->stopModal(NEBDialog::RESPONSE_CANCEL);
    openWith(0xFF0000);  // cell 141: column 15, row 6
    const auto framed = shoot();
    // These pixels must be equal in both pictures: the frame may not touch the inside of its cell
    // or spots away from it.
    const struct {
        int x, y;
        std::uint32_t pixel;
    } probes[] = {
        {155, 65, 0xFFFF0000},   // inside the cell
        {10, 15, 0xFF000000},    // a gap between cells
        {15, 15, 0xFF333333},    // column 1, row 1
        {205, 115, 0xFFFFFFFF},  // the last cell
    };
    for (const auto& p : probes) {
        EXPECT_EQ(plain->getPixel32(p.x, p.y), p.pixel) << p.x << "," << p.y;
        EXPECT_EQ(framed->getPixel32(p.x, p.y), p.pixel) << p.x << "," << p.y;
    }
    // The white line lies on the cell's edges: lighter than the black gap it covers.
    for (const auto& [x, y] : {std::pair{150, 65}, std::pair{155, 60}, std::pair{160, 65}, std::pair{155, 70}}) {
        EXPECT_EQ(plain->getPixel32(x, y) & 0xFFFFFF, 0u) << x << "," << y;
        // The four points are the middles of the edges of cell 141, which spans x 150 to 160 and y
        // 60 to 70. The mask takes the blue channel. White covering half of a black pixel gives
        // about 0x7F, so a line spread over two pixels still passes.
        EXPECT_GE(framed->getPixel32(x, y) & 0xFF, 0x7Fu) << x << "," << y;
    }
}

TEST_F(ColorViewTest, AColourFieldPicksInOneGesture) {
    startPicker();
    auto field = object<NEBColorField>("f");
    field->set_colorValue(0x00FF00);
    // The button stays down from here to the mouseUp on the grid: the press opens the picker and
    // the same gesture goes on to choose the cell.
    stage->mouseDown(25, 105);
    view = std::dynamic_pointer_cast<NEBColorGridView>(NEBColorView::instance());
    ASSERT_TRUE(view);
    // 148 is row 7, column 1. Green is also in cell 8, in the top row, but the later cell wins.
    EXPECT_EQ(view->get_colorIdx(), 148) << "the last cell of the colour";
    stage->mouseMove(cell(1, 9).x, cell(1, 9).y);
    EXPECT_EQ(view->get_colorValue(), 0xFFFF00);
    // There is no move to row 10 before the release, so the colour has to come from the release
    // point itself: cyan, and not the yellow last previewed.
    stage->mouseUp(cell(1, 10).x, cell(1, 10).y);
    EXPECT_EQ(field->get_colorValue(), 0x00FFFF);
    // Calling back() on an empty vector is undefined, so the test has to stop here if no message
    // came.
    ASSERT_FALSE(target->messages.empty());
    EXPECT_EQ(target->data.back().get("value").asInt(), 0x00FFFF);
    EXPECT_FALSE(NEBColorView::instance());
}

// Hands the selectors straight to the view, without the controls that normally send them. A null
// report marks the message that must leave the run open.
TEST_F(ColorViewTest, CompanionMessagesFinishOnce) {
    startPicker();
    const struct {
        const char* selector;
        const char* report;
    } cases[] = {{"nocolor", "nocolor"}, {"endalphavalue", "endcolor"}, {"alphaslidervalue", nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selector);
        target->messages.clear();
        openWith(0xFF0000);
        // With neither colour nor alpha changed, the end of a slider drag reports endcolor; the
        // test below moves the slider and gets newcolor.
        EXPECT_TRUE(view->takeMessage(std::make_shared<NEBControlMessage>(c.selector, nullptr, false)));
        if (c.report) {
            EXPECT_THAT(reports(), testing::ElementsAre(c.report));
            EXPECT_FALSE(NEBColorView::instance());
        } else {
            EXPECT_TRUE(reports().empty());
            EXPECT_EQ(NEBColorView::instance(), view) << "still open while the slider moves";
            view->dialog()->stopModal(NEBDialog::RESPONSE_CANCEL);
        }
    }
}

// The companions of the framework's picker resource, used through the stage.
TEST_F(ColorViewTest, TheAlphaSliderTheTypedColourAndTheNoColourButton) {
    startPicker();
    // Looks the control up in the dialog of whichever run is current, so it can be used again
    // after each openWith.
    auto companion = [&](const char* id) {
        return std::dynamic_pointer_cast<NEBView>(view->dialog()->findViewByID(id));
    };
    auto stagePoint = [&](const char* id, double x, double y) {
        return companion(id)->get_displayObject()->localToGlobal(aeris::Point(x, y));
    };

    openWith(0xFF0000);
    const aeris::Point left = stagePoint("nebColorAlphaSlider", 0, 11), middle = stagePoint("nebColorAlphaSlider", 63, 11);
    stage->mouseDown(left.x, left.y);
    // While the thumb moves, the slider's messages update the alpha and its text but must not end
    // the run. The release does that.
    stage->mouseMove(middle.x, middle.y);
    EXPECT_NEAR(view->get_alphaValue(), 0.5, 0.02);
    EXPECT_EQ(std::dynamic_pointer_cast<NEBText>(companion("nebColorAlphaText"))->get_text(), "0.5");
    EXPECT_TRUE(reports().empty()) << "the run stays open while the thumb moves";
    stage->mouseUp(middle.x, middle.y);
    // The colour is still red; the changed alpha alone is enough for newcolor.
    EXPECT_THAT(reports(), testing::ElementsAre("newcolor"));
    EXPECT_NEAR(view->get_alphaValue(), 0.5, 0.02) << "what the delegate reads from the sender";

    target->messages.clear();
    openWith(0xFF0000);
    auto colorText = std::dynamic_pointer_cast<NEBTextField>(companion("nebColorText"));
    EXPECT_EQ(colorText->get_text(), "FF0000");
    const aeris::Point text = stagePoint("nebColorText", 35, 10);
    stage->mouseDown(text.x, text.y);
    stage->mouseUp(text.x, text.y);
    aeris::InputModifiers ctrl;
    // Ctrl+A selects the old FF0000, so that the typed text replaces it and isn't added to it.
    ctrl.ctrl = true;
    stage->keyDown(aeris::Keyboard::A, 0, ctrl);
    stage->keyUp(aeris::Keyboard::A, 0, ctrl);
    for (char c : std::string("#ff8000")) aeris::sendTextInput(stage, std::string(1, c));
    // Enter makes the field send its return selector, which ends the run with the typed colour.
    stage->keyDown(aeris::Keyboard::ENTER, 13);
    stage->keyUp(aeris::Keyboard::ENTER, 13);
    EXPECT_THAT(reports(), testing::ElementsAre("newcolor"));
    EXPECT_EQ(view->get_colorValue(), 0xFF8000);

    target->messages.clear();
    openWith(0xFF0000);
    const aeris::Point button = stagePoint("nebColorNone", 37, 11);
    stage->mouseDown(button.x, button.y);
    stage->mouseUp(button.x, button.y);
    EXPECT_THAT(reports(), testing::ElementsAre("nocolor"));

    // Called directly because openWith passes true for both flags. This run stays open, and the
    // fixture's destructor ends it.
    ASSERT_TRUE(NEBColorView::selectColor(target, aeris::Point(300, 20), false, false, 0xFF0000, 1, "normal"));
    view = std::dynamic_pointer_cast<NEBColorGridView>(NEBColorView::instance());
    for (const char* id : {"nebColorAlphaSlider", "nebColorAlphaText", "nebColorAlphaLabel", "nebColorNone"})
        EXPECT_FALSE(companion(id)->get_visible()) << id;
    EXPECT_TRUE(companion("nebColorText")->get_visible());
}

TEST_F(ColorViewTest, APickerClosedByEscapeOpensAgain) {
    startPicker();
    openWith(0xFF0000);
    // The refused call must leave the open run alone, which the single endcolor below confirms.
    EXPECT_FALSE(NEBColorView::selectColor(target, aeris::Point(), true, true, 0, 1, "normal")) << "one at a time";
    view->dialog()->stopModal(NEBDialog::RESPONSE_CANCEL);  // what Escape and the close box do
    EXPECT_THAT(reports(), testing::ElementsAre("endcolor"));
    EXPECT_FALSE(NEBColorView::instance());
    openWith(0x0000FF);
    // Blue opens on row 8, column 1, which is 8 * 21 + 1 = 169.
    EXPECT_EQ(view->get_colorIdx(), 169);
}

}  // namespace
}  // namespace neb::test
