// Labels, static texts and decor views on the default decor themes and the application's
// artwork: faces by state and style, placement of title and image, measuring, text
// formats, the decor clips' placement, the element's alphas and a missing clip.

#include <gtest/gtest.h>

#include "ClipThemeWorld.h"

#include <memory>
#include <string>

#include "aeris/artwork/ArtworkLibrary.h"
#include "aeris/core/Errors.h"
#include "aeris/display/Sprite.h"
#include "aeris/text/TextField.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/theme/default/NEBDefaultDecorTheme.h"
#include "neb/view/NEBDecorView.h"
#include "neb/view/NEBText.h"

namespace neb {
namespace {

// A view that hands the theme whatever its public fields hold. Setting a field does not redraw
// anything, so a test calls labelRefreshGraphics after each change.
class TestLabel : public NEBView, public NEBDecorLabelInterface {
public:
    std::string decorTitle() const override { return title; }
    bool decorEnabled() const override { return enabled; }
    std::shared_ptr<aeris::DisplayObject> decorImage() const override { return image; }
    std::string title;
    bool enabled = true;
    std::shared_ptr<aeris::DisplayObject> image;
};

// The text counterpart of the label above. Its defaults leave the size to the small or large style
// and the alignment to the theme.
class TestText : public NEBView, public NEBDecorTextInterface {
public:
    std::string decorText() const override { return text; }
    bool decorSmall() const override { return small; }
    double decorTextSize() const override { return size; }
    std::string decorAlign() const override { return align; }
    std::string text = "Some words";
    bool small = true;
    // Stands for no size of its own; the style then decides, 10 for small and 12 for large.
    double size = TEXT_SIZE_DEFAULT;
    std::string align = "default";
};

// Each call makes a new sprite, so two squares of equal size still count as different images.
std::shared_ptr<aeris::Sprite> square(double side) {
    auto s = std::make_shared<aeris::Sprite>();
    s->graphics().beginFill(0xFF0000, 1);
    s->graphics().drawRect(0, 0, side, side);
    s->graphics().endFill();
    return s;
}

class DefaultDecorThemeTest : public test::ClipThemeWorld {
protected:
    DefaultDecorThemeTest() : ClipThemeWorld({"label", "textClip", "decorBox", "decorHLine", "decorVLine"}) {
        NEBTheme::createTheme(aeris::XML());
        // The instances are fetched only after createTheme, and the tests call them directly
        // instead of going through a view.
        theme = NEBDecorTheme::get_instance();
        views = NEBDecorViewTheme::get_instance();
    }

    std::shared_ptr<TestLabel> label(double w, double h) {
        auto made = NEBObject::create<TestLabel>();
        made->set_width(w);
        made->set_height(h);
        // Width and height are set before the theme builds the graphics.
        theme->labelInitGraphics(made);
        return made;
    }
    std::shared_ptr<TestText> text(bool small) {
        auto made = NEBObject::create<TestText>();
        made->set_width(150);
        made->set_height(30);
        made->small = small;
        theme->textInitGraphics(made);
        return made;
    }
    // Gives null when the face has no such part or when the part is not a text field.
    static std::shared_ptr<aeris::TextField> field(const std::shared_ptr<NEBView>& view, const std::string& face) {
        return std::dynamic_pointer_cast<aeris::TextField>(part(view, face + ".textField"));
    }

    std::shared_ptr<NEBDecorTheme> theme;
    std::shared_ptr<NEBDecorViewTheme> views;
};

TEST_F(DefaultDecorThemeTest, ALabelShowsTitleAndImageOnTheFaceOfItsState) {
    auto l = label(100, 30);
    theme->labelRefreshGraphics(l, "");
    EXPECT_FALSE(field(l, "hilite")->visible()) << "no title";
    EXPECT_FALSE(part(l, "hilite.image")->visible()) << "no image";
    // Without a title the label measures 0, with no padding added.
    EXPECT_EQ(theme->getLabelTextWidth(l), 0);

    l->title = "Opacity";
    auto icon = square(16);
    l->image = icon;
    theme->labelRefreshGraphics(l, "");
    EXPECT_TRUE(field(l, "hilite")->visible());
    EXPECT_EQ(field(l, "hilite")->text(), "Opacity");
    EXPECT_EQ(field(l, "hilite")->width(), 100);
    auto holder = std::dynamic_pointer_cast<aeris::DisplayObjectContainer>(part(l, "hilite.image"));
    // The 16 wide image sits at the right end, 100 - 16 = 84, and is centred vertically: (30 - 16)
    // / 2 = 7.
    EXPECT_EQ(holder->x(), 84);
    EXPECT_EQ(holder->y(), 7);
    const double titleWidth = field(l, "hilite")->textWidth();
    EXPECT_GT(titleWidth, 0);
    // The measure is the text width plus 8 plus 84, the same figure as the image's x on this
    // label.
    EXPECT_EQ(theme->getLabelTextWidth(l), titleWidth + 8 + 84);
    EXPECT_EQ(field(l, "hilite")->width(), 100) << "measuring leaves the width";

    // The same image again adds nothing; another replaces it.
    theme->labelRefreshGraphics(l, "");
    EXPECT_EQ(holder->numChildren(), 1);
    auto other = square(16);
    l->image = other;
    theme->labelRefreshGraphics(l, "");
    EXPECT_EQ(holder->numChildren(), 1);
    // Compares the object itself, since both squares look the same.
    EXPECT_EQ(holder->getChildAt(0), other);

    // Switching the state swaps the faces, and the title has to be carried over to the disabled
    // one.
    l->enabled = false;
    theme->labelRefreshGraphics(l, "");
    EXPECT_FALSE(part(l, "hilite")->visible());
    EXPECT_TRUE(part(l, "disabled")->visible());
    EXPECT_EQ(field(l, "disabled")->text(), "Opacity");
    l->enabled = true;
    theme->labelRefreshGraphics(l, "");
    EXPECT_TRUE(part(l, "hilite")->visible());
    EXPECT_FALSE(part(l, "disabled")->visible());

    theme->labelDeleteGraphics(l);
    // Deleting resets the theme data to null and also takes the clip out of the view's container.
    EXPECT_TRUE(l->get_themeData().isNull());
    EXPECT_EQ(l->get_drawContainer()->numChildren(), 0);
}

TEST_F(DefaultDecorThemeTest, StaticTextsTakeTheSizeOfTheirStyleAndTheirAlignment) {
    struct Case {
        bool small;
        double size;
        const char* align;
        double wantSize;
        // Null means the alignment is not one the theme takes over; the test then checks only that
        // "justify" did not reach the format.
        const char* wantAlign;
    };
    // The first two rows leave the size to the style, 10 or 12; in the last two the explicit 14
    // wins over both styles.
    const Case cases[] = {
        {true, NEBDecorTextInterface::TEXT_SIZE_DEFAULT, "default", 10, "left"},
        {false, NEBDecorTextInterface::TEXT_SIZE_DEFAULT, "center", 12, "center"},
        {true, 14, "right", 14, "right"},
        {false, 14, "justify", 14, nullptr},
    };
    for (const Case& c : cases) {
        auto t = text(c.small);
        t->size = c.size;
        t->align = c.align;
        theme->textRefreshGraphics(t, "");
        const char* face = c.small ? "small" : "large";
        EXPECT_TRUE(part(t, face)->visible());
        EXPECT_FALSE(part(t, c.small ? "large" : "small")->visible());
        auto f = field(t, face);
        // The theme must return the field of the face that is showing, not that of the hidden one.
        EXPECT_EQ(theme->textGetTextField(t), f);
        EXPECT_EQ(f->text(), "Some words");
        EXPECT_EQ(f->width(), 150);
        EXPECT_EQ(f->height(), 30);
        // An unset size reads as 0 here and so fails the comparison.
        EXPECT_EQ(f->defaultTextFormat().size.value_or(0), c.wantSize) << c.align;
        if (c.wantAlign) {
            EXPECT_EQ(f->defaultTextFormat().align.value_or(""), c.wantAlign);
        } else {
            EXPECT_NE(f->defaultTextFormat().align.value_or(""), "justify");
        }
        // With no image to allow for, a static text measures its text width plus 8.
        EXPECT_EQ(theme->getTextWidth(t), f->textWidth() + 8);
        EXPECT_EQ(f->width(), 150) << "measuring leaves the width";
        EXPECT_GT(theme->getTextHeight(t), 0);
    }
}

TEST_F(DefaultDecorThemeTest, TheFacesTakeTheElementsAlphasAsGreys) {
    NEBCoreUtils::createObjectTree(aeris::XML::parse("<decorThemeDefault labelHiliteFontAlpha='0.5'/>"));
    // The member still holds the pointer fetched in the constructor, so it is fetched again after
    // the markup has created a theme with the new alpha.
    theme = NEBDecorTheme::get_instance();
    auto l = label(100, 20);
    // A device font turns only black text grey (DefaultThemeTest); the artwork's light
    // captions keep their colours.
    EXPECT_EQ(field(l, "hilite")->textColor(), 0xECECECu);
    EXPECT_EQ(field(l, "disabled")->textColor(), 0xA3A3A3u);
    auto t = text(true);
    EXPECT_EQ(field(t, "small")->textColor(), 0xECECECu);
    EXPECT_EQ(field(t, "large")->textColor(), 0xECECECu);
}

TEST_F(DefaultDecorThemeTest, DecorClipsFollowTheViewsSize) {
    struct Case {
        const char* style;
        double w, h;
        double x, y, clipW, clipH;
    };
    // Fractions are cut off: a box of 100.7 x 20.2 gets a clip of 100 x 20. Lines are 2 thick and
    // centred across the view: (10 - 2) / 2 = 4 for the horizontal one, and (7 - 2) / 2 = 2.5, cut
    // to 2, for the vertical one.
    const Case cases[] = {
        {"box", 100.7, 20.2, 0, 0, 100, 20},
        {"hline", 80, 10, 0, 4, 80, 2},
        {"vline", 7, 60, 2, 0, 2, 60},
    };
    for (const Case& c : cases) {
        auto v = NEBObject::create<NEBDecorView>();
        // Clears whatever graphics the new view may already have, so that initGraphics below
        // starts afresh. The style is set before that call because it decides which clip is made.
        views->deleteGraphics(v);
        v->set_decoStyle(c.style);
        v->set_width(c.w);
        v->set_height(c.h);
        views->initGraphics(v);
        views->refreshGraphics(v, "");
        auto clip = v->get_themeData().get("clip").asObject<aeris::MovieClip>();
        // Stops the test here if there is no clip, as the lines below read through the pointer.
        ASSERT_TRUE(clip) << c.style;
        EXPECT_EQ(clip->x(), c.x) << c.style;
        EXPECT_EQ(clip->y(), c.y) << c.style;
        EXPECT_NEAR(clip->width(), c.clipW, 1e-9) << c.style;
        EXPECT_NEAR(clip->height(), c.clipH, 1e-9) << c.style;
        views->deleteGraphics(v);
        EXPECT_EQ(v->get_drawContainer()->numChildren(), 0);
    }
    auto odd = NEBObject::create<NEBDecorView>();
    views->deleteGraphics(odd);
    // A style with no clip is accepted quietly: init and refresh both run and the container stays
    // empty.
    odd->set_decoStyle("dots");
    views->initGraphics(odd);
    views->refreshGraphics(odd, "");
    EXPECT_EQ(odd->get_drawContainer()->numChildren(), 0) << "no clip for another style";
    EXPECT_EQ(views->get_middleThickness(), 4);
}

TEST_F(DefaultDecorThemeTest, TheBareInterfaceMeasuresNothing) {
    // This is the base theme class, not the default one. It answers -1 for each measure and null
    // for the text field, so callers can tell "not measured" from a real width of 0.
    auto bare = NEBObject::create<NEBDecorTheme>();
    auto t = NEBObject::create<TestText>();
    auto l = NEBObject::create<TestLabel>();
    EXPECT_EQ(bare->getTextWidth(t), -1);
    EXPECT_EQ(bare->getTextHeight(t), -1);
    EXPECT_EQ(bare->getLabelTextWidth(l), -1);
    EXPECT_FALSE(bare->textGetTextField(t));
}

TEST_F(DefaultDecorThemeTest, AMissingClipFailsNamingItAndLeavesNoThemeData) {
    // Points the library at a folder that does not provide the label clip. The base fixture's
    // destructor resets the library, so the swap does not outlast this test.
    aeris::ArtworkLibrary::setInstance(
        std::make_shared<aeris::ArtworkLibrary>(lumora::test::sourceDir() / "tests" / "support"));
    auto l = NEBObject::create<TestLabel>();
    try {
        theme->labelInitGraphics(l);
        // Reached only if labelInitGraphics returns without throwing.
        ADD_FAILURE() << "no error";
    } catch (const aeris::Error& error) {
        // The message must contain the clip's id in quotes, so that the missing clip can be
        // identified from the error alone.
        EXPECT_NE(std::string(error.what()).find("\"label\""), std::string::npos) << error.what();
    }
    // A failed init must leave the view as it was before: null theme data and nothing in the
    // container.
    EXPECT_TRUE(l->get_themeData().isNull());
    EXPECT_EQ(l->get_drawContainer()->numChildren(), 0);
}

}  // namespace
}  // namespace neb

namespace neb {
namespace {

// The static text and label of UI XML on the default decor theme: localised text, the
// style's size, the alignment, the label's title.
TEST_F(DefaultDecorThemeTest, StaticTextAndLabelFromUiXmlDrawThroughTheTheme) {
    NEBViewClasses::define();
    // Without the small attribute a text uses the large face. In the last row textSize replaces
    // that face's 12 with 14, and "justify" is again not taken over.
    const struct {
        const char* markup;
        const char* face;
        double size;
    } cases[] = {
        {R"(<text width="150" height="30" text="Small words" small="true"/>)", "small", 10},
        {R"(<text width="150" height="30" text="Large words"/>)", "large", 12},
        {R"(<text width="150" height="30" text="Sized" textSize="14" align="justify"/>)", "large", 14},
    };
    for (const auto& c : cases) {
        // Adds the markup to every failure message in this pass, since the checks below do not
        // name the case themselves.
        SCOPED_TRACE(c.markup);
        // The cast gives null if the markup made another type of object, which the assertion then
        // catches.
        auto view = std::dynamic_pointer_cast<NEBText>(NEBCoreUtils::createObjectTree(aeris::XML::parse(c.markup)));
        ASSERT_TRUE(view);
        // Here the view's own methods are called, so the path from view to theme is tested as
        // well, unlike in the tests that call the theme directly.
        view->initGraphics();
        view->refreshGraphics();
        auto f = field(view, c.face);
        ASSERT_TRUE(f);
        // Compares with the view's text instead of the markup, because the text may have been
        // localised.
        EXPECT_EQ(f->text(), view->get_text());
        EXPECT_EQ(f->defaultTextFormat().size.value_or(0), c.size);
        EXPECT_NE(f->defaultTextFormat().align.value_or(""), "justify");
        EXPECT_GT(view->getTextHeight(), 0);
    }
    auto label = std::dynamic_pointer_cast<NEBLabel>(
        NEBCoreUtils::createObjectTree(aeris::XML::parse(R"(<label width="120" height="20" title="Name"/>)")));
    ASSERT_TRUE(label);
    label->initGraphics();
    label->refreshGraphics();
    // The label has a title, so its minimum width must be above 0; the exact figure depends on the
    // font and is not checked.
    EXPECT_GT(label->calcMinWidth(), 0);
}

}  // namespace
}  // namespace neb
