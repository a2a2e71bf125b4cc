#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "InputTestSupport.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/Graphics.h"
#include "aeris/display/Sprite.h"
#include "neb/resource/NEBClassDomain.h"
#include "neb/resource/NEBImage.h"
#include "neb/resource/NEBLocale.h"
#include "neb/resource/NEBResource.h"
#include "neb/theme/NEBDecorTheme.h"
#include "neb/view/NEBText.h"

namespace neb::test {
namespace {

using testing::ElementsAre;

// Writes what texts and labels ask of the decor theme; measures a label's title at 6
// pixels a character.
class RecordingDecorTheme : public NEBDecorTheme {
public:
    // The theme interface passes plain objects. The cast is unchecked, so the text methods rely on
    // getting a NEBText and the label methods on a NEBLabel.
    void textInitGraphics(const NEBObjectPtr& textObject) override {
        auto text = std::static_pointer_cast<NEBText>(textObject);
        note("text init " + text->get_text());
    }
    void textRefreshGraphics(const NEBObjectPtr& textObject, const std::string&) override {
        auto text = std::static_pointer_cast<NEBText>(textObject);
        // Writes the style as the view holds it, so a wrongly read attribute shows up in the log
        // line. A size of -1 means that none was given.
        note("text refresh '" + text->get_text() + "' " + (text->get_small() ? "small" : "large") + " size " +
             aeris::numberToString(text->get_textSize()) + " align " + text->get_align());
    }
    // A fixed number that no layout here would produce, so a text reporting 42 must have asked the
    // theme.
    double getTextHeight(const NEBObjectPtr&) override { return 42; }
    void labelInitGraphics(const NEBObjectPtr& labelObject) override {
        auto label = std::static_pointer_cast<NEBLabel>(labelObject);
        note("label init " + label->get_title());
    }
    void labelRefreshGraphics(const NEBObjectPtr& labelObject, const std::string&) override {
        auto label = std::static_pointer_cast<NEBLabel>(labelObject);
        note("label refresh '" + label->get_title() + "' " + (label->get_enabled() ? "enabled" : "disabled") +
             (label->get_image() ? " image" : ""));
    }
    // Six for each character plus 8, so "Opacity" measures 7 * 6 + 8 = 50. An empty title measures
    // 0, without the 8.
    double getLabelTextWidth(const NEBObjectPtr& labelObject) override {
        auto label = std::static_pointer_cast<NEBLabel>(labelObject);
        return label->get_title().empty() ? 0 : 6.0 * static_cast<double>(label->get_title().size()) + 8;
    }
    static void note(const std::string& line) { inputLog().push_back(line); }
};

// Image resources of plain coloured boxes: "box200x100", "box50x50".
class StaticViewsTest : public ViewWorld {
protected:
    StaticViewsTest() {
        decor = NEBObject::create<RecordingDecorTheme>();
        // Each name serves both as the class name in the domain and as the resource id that markup
        // refers to.
        for (const auto& [name, w, h] : {std::tuple{"box200x100", 200, 100}, std::tuple{"box50x50", 50, 50}}) {
            // Plain copies, because a lambda cannot portably capture structured bindings. They are
            // captured by value since the function outlives this pass of the loop.
            const double width = w, height = h;
            NEBClassDomain::currentDomain()->define(name, [width, height] {
                // A new sprite for each call, so two image views never share one display object.
                auto sprite = std::make_shared<aeris::Sprite>();
                sprite->graphics().beginFill(0x3366CC);
                sprite->graphics().drawRect(0, 0, width, height);
                sprite->graphics().endFill();
                return sprite;
            });
        }
        NEBResource::loadResource(
            aeris::XML::parse("<resource><imageResource id=\"box200x100\" className=\"box200x100\"/>"
                              "<imageResource id=\"box50x50\" className=\"box50x50\"/></resource>"));
        // Drops whatever the set-up has logged, so a test starts with an empty log.
        inputLog().clear();
    }
    // Held by the fixture so that the theme lives as long as the test does.
    std::shared_ptr<RecordingDecorTheme> decor;
};

TEST_F(StaticViewsTest, ImagesAreScaledAndPlacedByFitMode) {
    // With fit and constrain the smaller ratio counts: 200x100 in 100x100 is scaled by 0.5 to
    // 100x50 and centred at y (100 - 50) / 2 = 25. With fit alone both sides are stretched to the
    // view. Without fit the size stays, and the place depends on which sides are larger: an image
    // larger both ways starts at 0,0, while the exact match in height is centred at (100 - 200) /
    // 2 = -50.
    const struct {
        const char* image;
        const char* attributes;
        double w, h;
        const char* placed;  // x, y, width, height of the image
    } cases[] = {
        {"box200x100", "fit=\"true\" constrain=\"true\"", 100, 100, "0,25 100x50"},
        {"box200x100", "fit=\"true\" constrain=\"true\"", 400, 100, "100,0 200x100"},  // may be enlarged
        {"box200x100", "fit=\"true\"", 100, 100, "0,0 100x100"},
        {"box200x100", "", 100, 50, "0,0 200x100"},     // larger both ways
        {"box200x100", "", 100, 200, "0,50 200x100"},   // wider, lower
        {"box200x100", "", 100, 100, "-50,0 200x100"},  // rh exactly 1: the last row
        {"box200x100", "", 300, 50, "50,0 200x100"},    // narrower, higher
        {"box50x50", "", 100, 100, "25,25 50x50"},
        {"box50x50", "", 75, 75, "13,13 50x50"},  // 12.5 rounded half up
    };
    for (const auto& c : cases) {
        auto view = build<NEBImageView>("<imageView image=\"" + std::string(c.image) + "\" width=\"" +
                                        aeris::numberToString(c.w) + "\" height=\"" + aeris::numberToString(c.h) +
                                        "\" " + c.attributes + "/>");
        // Scaling and placing are checked after this call, which applies the fit mode.
        view->refreshGraphics();
        auto image = view->get_image();
        ASSERT_TRUE(image);
        const std::string placed = aeris::numberToString(image->get_x()) + "," + aeris::numberToString(image->get_y()) +
                                   " " + aeris::numberToString(image->get_width()) + "x" +
                                   aeris::numberToString(image->get_height());
        EXPECT_EQ(placed, c.placed) << c.image << " " << c.attributes << " in " << c.w << "x" << c.h;
    }
}

TEST_F(StaticViewsTest, ImageViewsMaskUnlessToldAndDropReplacedImages) {
    auto masked = build<NEBImageView>("<imageView image=\"box200x100\" width=\"100\" height=\"100\"/>");
    auto spilling =
        build<NEBImageView>("<imageView image=\"box200x100\" width=\"100\" height=\"100\" mask=\"false\"/>");
    EXPECT_TRUE(masked->get_hasMask());
    EXPECT_FALSE(spilling->get_hasMask());
    for (const auto& view : {masked, spilling}) {
        view->refreshGraphics();
        // The image is 200 wide and starts at -50, so it covers x up to 150. The pixel at 140 is
        // therefore inside the image but outside the view of 100, and its colour tells whether the
        // mask works. Black means clipped.
        auto shot = std::make_shared<aeris::BitmapData>(200, 120, false, 0xFF000000);
        auto holder = std::make_shared<aeris::Sprite>();  // a drawn object's own mask counts inside a parent
        holder->addChild(view->get_displayObject());
        shot->draw(holder);
        EXPECT_EQ(shot->getPixel(10, 10), 0x3366CCu) << "placed at -50: its middle fills the view";
        EXPECT_EQ(shot->getPixel(140, 10), view->get_hasMask() ? 0u : 0x3366CCu) << "beyond the view's right edge";
    }
    auto container = masked->get_drawContainer();
    // Counted before the image is taken away, so the check does not depend on what else the
    // container holds.
    const int before = container->numChildren();
    masked->set_image(nullptr);
    EXPECT_EQ(container->numChildren(), before - 1);
    // Refreshing without an image has to be harmless.
    masked->refreshGraphics();
    // An unknown name still builds a view, just one without an image.
    auto unknown = build<NEBImageView>("<imageView image=\"noSuchImage\" width=\"10\" height=\"10\"/>");
    EXPECT_FALSE(unknown->get_image());
}

TEST_F(StaticViewsTest, TextsReadTheirStyleAndDrawThroughTheTheme) {
    NEBResource::loadResource(aeris::XML::parse("<resource><stringTableResource id=\"s\" className=\"\"/></resource>"));
    // The key carries its text after the equals sign, and that is what the view shows, the same as
    // a direct lookup gives.
    auto localised = build<NEBText>("<text text=\"$$$/NEBAlert/button/title/OK=OK\" width=\"80\" height=\"20\"/>");
    EXPECT_EQ(localised->get_text(), NEBLocale::getStringForKey("$$$/NEBAlert/button/title/OK=OK"));
    EXPECT_EQ(localised->get_text(), "OK");
    inputLog().clear();
    const struct {
        const char* attributes;
        const char* refresh;
    } cases[] = {
        {"small=\"true\"", "text refresh 'x' small size -1 align default"},
        {"small=\"yes\"", "text refresh 'x' large size -1 align default"},
        {"textSize=\"14\" align=\"justify\"", "text refresh 'x' large size 14 align justify"},
        {"small=\"true\" textSize=\"12\" align=\"center\"", "text refresh 'x' small size 12 align center"},
    };
    for (const auto& c : cases) {
        inputLog().clear();
        auto text = build<NEBText>("<text text=\"x\" width=\"80\" height=\"20\" " + std::string(c.attributes) + "/>");
        // Building alone causes one init followed by one refresh. ElementsAre also fails on an
        // additional line.
        EXPECT_THAT(inputLog(), ElementsAre("text init x", c.refresh)) << c.attributes;
    }
    auto longText = build<NEBText>("<text text=\"a very long text indeed\" width=\"80\" height=\"20\"/>");
    // The title would be far wider than 30, so the result shows that a text does not widen its
    // minimum for its content.
    longText->set_defMinWidth(30);
    EXPECT_EQ(longText->calcMinWidth(), 30) << "the text's own width plays no part";
    EXPECT_EQ(longText->getTextHeight(), 42);
    EXPECT_FALSE(longText->get_isContainer());
}

TEST_F(StaticViewsTest, LabelsShowTitleImageAndEnabledLook) {
    auto plain = build<NEBLabel>("<label title=\"Opacity\" width=\"100\" height=\"20\"/>");
    // "yes" is not accepted as true and leaves the label disabled, while the labels without the
    // attribute are enabled.
    auto disabled = build<NEBLabel>("<label title=\"Size\" enabled=\"yes\" image=\"box50x50\" width=\"100\"/>");
    auto empty = build<NEBLabel>("<label width=\"100\"/>");
    // The log is not cleared between the three builds, so this also checks that each label is
    // initialised before it is refreshed.
    EXPECT_THAT(inputLog(),
                ElementsAre("label init Opacity", "label refresh 'Opacity' enabled", "label init Size",
                            "label refresh 'Size' disabled image", "label init ", "label refresh '' enabled"));
    // The minimum comes from the theme's measurement, 50, and not from the width of 100 in the
    // markup.
    EXPECT_EQ(plain->calcMinWidth(), 6 * 7 + 8);
    empty->set_defMinWidth(20);
    // An empty title measures 0, so the default minimum decides.
    EXPECT_EQ(empty->calcMinWidth(), 20) << "never below defMinWidth";
    EXPECT_FALSE(empty->get_image());
    inputLog().clear();
    // Cleared by hand, so that the flag found set below can only come from changing the title.
    plain->set_minSizeDirty(false);
    plain->set_title("Flow");
    EXPECT_TRUE(plain->get_minSizeDirty());
    EXPECT_TRUE(inputLog().empty()) << "nothing redrawn until refreshGraphics";
    plain->refreshGraphics();
    EXPECT_THAT(inputLog(), ElementsAre("label refresh 'Flow' enabled"));
}

}  // namespace
}  // namespace neb::test
