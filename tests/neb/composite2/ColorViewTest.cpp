#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "../controls/ControlTestSupport.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/Matrix.h"
#include "aeris/display/Sprite.h"
#include "neb/composite2/NEBColorView.h"
#include "neb/composite2/NEBComposite2Classes.h"
#include "neb/controls/NEBColorField.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/theme/NEBColorFieldTheme.h"
#include "neb/view/NEBDialog.h"

namespace neb::test {
namespace {

class QuietColorFieldTheme : public NEBColorFieldTheme {
public:
    void refreshGraphics(const FieldPtr&, const std::string&) override {}
};

// The picker "cv" at (300, 20), 210 x 120 (cells of 10), reporting to "t"; a colour
// field "f" at (20, 100) whose presses open that picker.
class ColorViewTest : public ControlWorld {
protected:
    static constexpr double kLeft = 300;
    static constexpr double kTop = 20;

    ColorViewTest() {
        NEBComposite2Classes::define();
        NEBObject::create<QuietColorFieldTheme>();
        NEBColorPickerInterface::set_selectColor(&ColorViewTest::open);
    }

    // Stands in for the dialog's opening: the view in the window becomes the open picker.
    static bool open(const std::shared_ptr<NEBObject>& handler, const aeris::Point&, bool, bool, std::int32_t color,
                     double alpha, const std::string& mode) {
        if (NEBColorView::get_instance()) return false;
        auto view = opened();
        NEBColorView::set_activeView(view);
        NEBColorPickerInterface::set_instance(view);
        view->setDelegate(std::dynamic_pointer_cast<NEBMessageHandler>(handler));
        view->setCurrentColor(color, alpha, mode);
        return true;
    }
    static std::shared_ptr<NEBColorView>& opened() {
        static std::shared_ptr<NEBColorView> view;
        return view;
    }
    ~ColorViewTest() override { opened() = nullptr; }

    std::shared_ptr<NEBColorView> startPicker() {
        startWith(
            "<colorview id=\"cv\" x=\"300\" y=\"20\" width=\"210\" height=\"120\"/>"
            "<colorfield id=\"f\" x=\"20\" y=\"100\" width=\"30\" height=\"20\" target=\"t\" selector=\"col\"/>"
            "<recordingTarget id=\"t\" x=\"0\" y=\"300\" width=\"10\" height=\"10\"/>");
        view = object<NEBColorView>("cv");
        opened() = view;
        target = object<RecordingTarget>("t");
        return view;
    }
    void openWith(std::int32_t color, double alpha = 1, const std::string& mode = "normal") {
        ASSERT_TRUE(open(target, aeris::Point(), true, true, color, alpha, mode));
    }
    // The stage point in the middle of a cell.
    static aeris::Point cell(int column, int row) { return aeris::Point(kLeft + column * 10 + 5, kTop + row * 10 + 5); }
    std::vector<std::string> reports() {
        std::vector<std::string> out;
        for (const auto& message : target->messages) out.push_back(message->get_selector());
        return out;
    }

    std::shared_ptr<NEBColorView> view;
    std::shared_ptr<RecordingTarget> target;
};

std::map<std::string, std::int32_t> cssColourNames() {
    std::map<std::string, std::int32_t> names;
    FILE* out = popen(
        "/usr/bin/python3 -c \"import webcolors\n"
        "for n, h in webcolors.CSS3_NAMES_TO_HEX.items(): print(n, h[1:])\" 2>/dev/null",
        "r");
    if (!out) return names;
    char name[64];
    char hex[16];
    while (std::fscanf(out, "%63s %15s", name, hex) == 2)
        names[name] = static_cast<std::int32_t>(std::stol(hex, nullptr, 16));
    pclose(out);
    return names;
}

TEST(ColorViewNames, TheNameTableIsTheCssTableWithoutFiveVariants) {
    const auto css = cssColourNames();
    if (css.empty()) GTEST_SKIP() << "python3-webcolors is not installed (scripts/setup installs it)";
    std::map<std::string, std::int32_t> ours;
    for (const auto& [name, color] : NEBColorView::colorTable()) ours[name] = color;
    EXPECT_EQ(ours.size(), 142u);
    std::vector<std::string> missing;
    for (const auto& [name, color] : css) {
        auto found = ours.find(name);
        if (found == ours.end()) {
            missing.push_back(name);
        } else {
            EXPECT_EQ(found->second, color) << name;
            EXPECT_EQ(NEBColorView::getColorFromString(name), color) << name;
        }
    }
    for (const auto& [name, color] : ours) EXPECT_TRUE(css.count(name)) << name << " is no CSS colour name";
    EXPECT_THAT(missing,
                testing::UnorderedElementsAre("darkslategrey", "dimgrey", "lightgray", "lightslategrey", "slategrey"));
}

TEST(ColorViewNames, ColourTextsReadAndWrite) {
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
    for (const auto& [text, color] : reads) EXPECT_EQ(NEBColorView::getColorFromString(text), color) << text;
    EXPECT_EQ(NEBColorView::getColorStringValue(0), "000000");
    EXPECT_EQ(NEBColorView::getColorStringValue(0xFF8000), "FF8000");
    EXPECT_EQ(NEBColorView::getColorStringValue(0xFF), "0000FF");
}

TEST_F(ColorViewTest, TheGridAndTheOpeningCell) {
    startPicker();
    const std::pair<int, std::int32_t> cells[] = {{1, 0x000000},  {106, 0xFFFFFF}, {127, 0xFF0000}, {3, 0x000000},
                                                  {8, 0x00FF00},  {251, 0xFFFFFF}, {141, 0xFF0000}, {0, 0},
                                                  {22, 0x333333}, {232, 0xFF00FF}};
    for (const auto& [index, color] : cells) EXPECT_EQ(view->getColorForIndex(index), color) << index;
    const std::pair<std::int32_t, int> openings[] = {{0xFFFFFF, 251}, {0xFF0000, 141}, {0x000000, 233}, {0x123456, -1}};
    for (const auto& [color, index] : openings) {
        view->setCurrentColor(color, 1, "normal");
        EXPECT_EQ(view->get_colorIdx(), index) << color;
    }
    const std::pair<aeris::Point, int> points[] = {{{5, 5}, 0},    {{-5, 5}, 0},   {{209, 119}, 251},
                                                   {{210, 5}, -1}, {{5, 120}, -1}, {{-10, 5}, -1}};
    for (const auto& [point, index] : points) EXPECT_EQ(view->getColorIdxForPoint(point), index);
}

TEST_F(ColorViewTest, PressingDraggingAndReleasingPicksACell) {
    startPicker();
    const struct {
        const char* name;
        std::int32_t openColor;
        const char* mode;
        aeris::Point press, release;
        std::int32_t color;
        const char* report;
    } cases[] = {
        {"another cell", 0xFF0000, "normal", cell(1, 0), cell(5, 3), 0x006699, "newcolor"},
        {"the same cell", 0xFF0000, "normal", cell(3, 0), cell(15, 6), 0xFF0000, "endcolor"},
        {"released outside", 0x123456, "normal", cell(5, 3), aeris::Point(kLeft + 300, kTop), 0x123456, "endcolor"},
        {"none, released outside", 0, "none", cell(5, 3), aeris::Point(kLeft - 50, kTop), 0, "nocolor"},
        {"none, then its own colour", 0xFF0000, "none", cell(15, 6), cell(15, 6), 0xFF0000, "newcolor"},
        {"multiple, then its colour", 0xFF0000, "multiple", cell(15, 6), cell(15, 6), 0xFF0000, "newcolor"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        target->messages.clear();
        openWith(c.openColor, 1, c.mode);
        stage->mouseDown(c.press.x, c.press.y);
        stage->mouseMove((c.press.x + c.release.x) / 2, (c.press.y + c.release.y) / 2);
        stage->mouseUp(c.release.x, c.release.y);
        EXPECT_EQ(view->get_colorValue(), c.color);
        EXPECT_THAT(reports(), testing::ElementsAre(c.report));
        EXPECT_FALSE(NEBColorView::get_instance()) << "the picker is free again";
    }
}

TEST_F(ColorViewTest, HoveringPreviewsAndLeavingRestores) {
    startPicker();
    openWith(0x123456, 0.5, "multiple");
    stage->mouseMove(cell(0, 0).x, cell(0, 0).y);  // entering previews nothing yet
    EXPECT_EQ(view->get_colorValue(), 0x123456);
    stage->mouseMove(cell(1, 6).x, cell(1, 6).y);
    EXPECT_EQ(view->get_colorValue(), 0xFF0000);
    EXPECT_FALSE(view->get_multiColorSelected());
    stage->mouseMove(cell(1, 8).x, cell(1, 8).y);
    EXPECT_EQ(view->get_colorValue(), 0x0000FF);
    stage->mouseMove(kLeft + 400, kTop + 400);
    EXPECT_EQ(view->get_colorValue(), 0x123456);
    EXPECT_TRUE(view->get_multiColorSelected());
    EXPECT_EQ(view->get_alphaValue(), 0.5);
    EXPECT_TRUE(reports().empty());
}

TEST_F(ColorViewTest, TheFrameSurroundsTheSelectedCell) {
    startPicker();
    auto shoot = [&] {
        auto shot = std::make_shared<aeris::BitmapData>(210, 120, false, 0xFF808080);
        shot->draw(view->get_displayObject());
        return shot;
    };
    openWith(0x123456);  // no cell: no frame
    const auto plain = shoot();
    NEBColorView::set_activeView(nullptr);
    openWith(0xFF0000);  // cell 141: column 15, row 6
    const auto framed = shoot();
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
        EXPECT_GE(framed->getPixel32(x, y) & 0xFF, 0x7Fu) << x << "," << y;
    }
}

TEST_F(ColorViewTest, AColourFieldPicksInOneGesture) {
    startPicker();
    auto field = object<NEBColorField>("f");
    field->set_colorValue(0x00FF00);
    stage->mouseDown(25, 105);
    EXPECT_EQ(NEBColorView::get_instance(), view);
    EXPECT_EQ(view->get_colorIdx(), 148) << "the last cell of the colour";
    stage->mouseMove(cell(1, 9).x, cell(1, 9).y);
    EXPECT_EQ(view->get_colorValue(), 0xFFFF00);
    stage->mouseUp(cell(1, 10).x, cell(1, 10).y);
    EXPECT_EQ(field->get_colorValue(), 0x00FFFF);
    ASSERT_FALSE(target->messages.empty());
    EXPECT_EQ(target->data.back().get("value").asInt(), 0x00FFFF);
    EXPECT_FALSE(NEBColorView::get_instance());
}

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
        EXPECT_TRUE(view->takeMessage(std::make_shared<NEBControlMessage>(c.selector, nullptr, false)));
        // The dialog's own ending afterwards reports nothing more.
        if (c.report) {
            view->takeMessage(std::make_shared<NEBStateMessage>(NEBColorView::COLORVIEW_STATE, view, "responseOk"));
            EXPECT_THAT(reports(), testing::ElementsAre(c.report));
            EXPECT_FALSE(NEBColorView::get_instance());
        } else {
            EXPECT_TRUE(reports().empty());
            EXPECT_EQ(NEBColorView::get_instance(), view) << "still open while the slider moves";
            view->takeMessage(std::make_shared<NEBStateMessage>(NEBColorView::COLORVIEW_STATE, view, "responseCancel"));
        }
    }
}

TEST_F(ColorViewTest, APickerClosedByEscapeOpensAgain) {
    startPicker();
    openWith(0xFF0000);
    EXPECT_FALSE(open(target, aeris::Point(), true, true, 0, 1, "normal")) << "one picker at a time";
    EXPECT_FALSE(
        view->takeMessage(std::make_shared<NEBStateMessage>(NEBColorView::COLORVIEW_STATE, view, "responseCancel")));
    EXPECT_TRUE(reports().empty());
    EXPECT_FALSE(NEBColorView::get_instance());
    openWith(0x0000FF);
    EXPECT_EQ(view->get_colorIdx(), 169);
}

}  // namespace
}  // namespace neb::test
