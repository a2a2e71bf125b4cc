// Labels and static texts in the application's look: the id flags, alignment, faces,
// sizes, placement and measuring, the element's alphas and a missing clip or child.

#include "QKNotingTheme.h"
#include "QKTestArtwork.h"
#include "QKThemeWorld.h"

#include <cmath>
#include <memory>
#include <string>

#include "aeris/artwork/ArtworkLibrary.h"
#include "aeris/core/Errors.h"
#include "aeris/display/Sprite.h"
#include "aeris/text/TextField.h"
#include "aeris/text/TextFormat.h"
#include "neb/core/NEBClasses.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/theme/NEBDecorTheme.h"
#include "ui/theme/QKDecorTheme.h"

namespace ui::test {
namespace {

class Label : public neb::NEBView, public neb::NEBDecorLabelInterface {
public:
    std::string decorTitle() const override { return title; }
    bool decorEnabled() const override { return enabled; }
    std::shared_ptr<aeris::DisplayObject> decorImage() const override { return image; }
    std::string title = "Opacity";
    bool enabled = true;
    std::shared_ptr<aeris::DisplayObject> image;
};

class Text : public neb::NEBView, public neb::NEBDecorTextInterface {
public:
    std::string decorText() const override { return text; }
    bool decorSmall() const override { return small; }
    double decorTextSize() const override { return size; }
    std::string decorAlign() const override { return align; }
    std::string text = "Brush size";
    bool small = true;
    double size = TEXT_SIZE_DEFAULT;
    std::string align = "default";
};

class QKDecorThemeTest : public QKThemeWorld {
protected:
    // The base gets the names of the two clips these tests draw with. Creating the theme makes it
    // the family's current instance, which the first test relies on. The noting theme records the
    // font formats asked of it, so it has to exist before a label or text is initialised.
    QKDecorThemeTest() : QKThemeWorld({"label", "textClip"}) {
        theme = neb::NEBObject::create<QKDecorTheme>();
        fonts = neb::NEBObject::create<QKNotingTheme>();
    }

    // Makes a label with its faces built but not refreshed. The id is set before labelInitGraphics
    // because the flags in it are read there: the alignment test looks at the fields without a
    // refresh.
    std::shared_ptr<Label> label(const std::string& id, double w = 100, double h = 30) {
        auto made = neb::NEBObject::create<Label>();
        made->set_id(id);
        made->set_width(w);
        made->set_height(h);
        theme->labelInitGraphics(made);
        return made;
    }
    // Makes a text 150 by 30 with both faces built but not refreshed. The wrapping and centring
    // checks further down count on these two numbers.
    std::shared_ptr<Text> text(const std::string& id, bool small = true) {
        auto made = neb::NEBObject::create<Text>();
        made->set_id(id);
        made->set_width(150);
        made->set_height(30);
        made->small = small;
        theme->textInitGraphics(made);
        return made;
    }
    // Gives the text field of one face, "hilite" or "disabled" for labels, "small" or "large" for
    // texts. The cast yields null when the part is of another type.
    static std::shared_ptr<aeris::TextField> field(const std::shared_ptr<neb::NEBView>& view, const std::string& face) {
        return std::dynamic_pointer_cast<aeris::TextField>(part(view, face + ".textField"));
    }
    // A format without an alignment reads as "none", so a field that was never aligned fails the
    // comparison with a readable value.
    static std::string alignOf(const aeris::TextField& f) { return f.defaultTextFormat().align.value_or("none"); }

    std::shared_ptr<QKDecorTheme> theme;
    std::shared_ptr<QKNotingTheme> fonts;
};

TEST_F(QKDecorThemeTest, IsTheFamilysThemeAndRegisteredUnderItsId) {
    EXPECT_EQ(neb::NEBDecorTheme::get_instance(), theme);
    // The class registry has to be consolidated before an element name such as qkdecortheme can be
    // turned into an object.
    neb::NEBClasses::consolidateClasses();
    auto built = neb::NEBCoreUtils::createObjectTree(aeris::XML::parse("<qkdecortheme/>"));
    EXPECT_TRUE(std::dynamic_pointer_cast<QKDecorTheme>(built));
    // The theme built from XML replaces the fixture's as the current instance; the last one
    // created wins.
    EXPECT_EQ(neb::NEBDecorTheme::get_instance(), built);
}

TEST_F(QKDecorThemeTest, LabelFlagsChooseTheAlignmentOverTheArtworks) {
    // Flags are found anywhere in the id, even joined to other words, and their case matters:
    // "QKLEFTALIGN" is no flag and keeps the artwork's "right". With both flags in the id, as in
    // the fourth row, left wins.
    const struct {
        const char* id;
        const char* align;
    } leftArtwork[] = {
        {"", "right"},
        {"layerNameqkleftalign", "left"},
        {"qkcenteralignlayerName", "center"},
        {"x qkleftalign qkcenteralign", "left"},
        {"QKLEFTALIGN", "right"},
    };
    for (const auto& c : leftArtwork) {
        auto l = label(c.id);
        EXPECT_EQ(alignOf(*field(l, "hilite")), c.align) << c.id;
        EXPECT_EQ(alignOf(*field(l, "disabled")), c.align) << c.id;
    }
    // Artwork that centres its captions keeps them centred without a flag.
    useTestArtwork();
    // The same empty id that gave "right" above now gives "center", so the unflagged alignment
    // comes from the clip and not from a constant in the theme.
    EXPECT_EQ(alignOf(*field(label(""), "hilite")), "center");
    EXPECT_EQ(alignOf(*field(label("qkleftalign"), "hilite")), "left");
}

TEST_F(QKDecorThemeTest, LabelTextIsBoldAtTheElementsAlphas) {
    struct Case {
        const char* id;
        bool enabled;
        double alpha;
    };
    // Without a flag the alpha is 0.6 enabled and 0.3 disabled. With qkalpha both states get 0.3,
    // so only the enabled row shows a change of value.
    const Case cases[] = {{"", true, 0.6}, {"", false, 0.3}, {"qkalpha", true, 0.3}, {"qkalpha", false, 0.3}};
    for (const Case& c : cases) {
        // Earlier labels also left records for these faces. Clearing them makes lastFor answer for
        // the label of this round.
        fonts->noted.clear();
        auto l = label(c.id);
        // The state changes after the faces are built, so it is the refresh that has to pick the
        // face.
        l->enabled = c.enabled;
        theme->labelRefreshGraphics(l, "");
        const char* face = c.enabled ? "hilite" : "disabled";
        auto f = field(l, face);
        EXPECT_TRUE(f->defaultTextFormat().bold.value_or(false)) << c.id;
        // Fatal, because the next lines dereference the record.
        ASSERT_TRUE(fonts->lastFor(face));
        EXPECT_EQ(fonts->lastFor(face)->size, fonts->get_normalFontSize());
        // The alpha can sit in two places. Unflagged, it goes into the format asked of the font
        // theme and the field itself stays at 1; flagged, it is set on the field. Checking both
        // keeps the two from being multiplied unnoticed.
        if (std::string(c.id).empty()) {
            EXPECT_EQ(fonts->lastFor(face)->alpha, c.alpha) << c.enabled;
            EXPECT_EQ(f->alpha(), 1);
        } else {
            EXPECT_EQ(f->alpha(), c.alpha) << "the flag's alpha replaces the element's";
        }
    }
    // Attributes replace the alphas; text that is no number keeps them.
    neb::NEBObject::createWithXML<QKDecorTheme>(aeris::XML::parse(
        R"(<qkdecortheme labelHiliteFontAlpha="0.5" labelDisabledFontAlpha="dim" textSmallFontAlpha=""/>)"));
    // The configured theme became the current instance when it was created. The helpers draw with
    // the member, so it has to be pointed at the new one before label() and text() run.
    theme = std::dynamic_pointer_cast<QKDecorTheme>(neb::NEBDecorTheme::get_instance());
    fonts->noted.clear();
    label("");
    text("");
    // The three attributes take three paths: "0.5" is used, "dim" is no number and leaves 0.3, and
    // the empty string counts as 0. The large text has no attribute here and keeps its 0.9.
    EXPECT_EQ(fonts->lastFor("hilite")->alpha, 0.5);
    EXPECT_EQ(fonts->lastFor("disabled")->alpha, 0.3);
    EXPECT_EQ(fonts->lastFor("small")->alpha, 0) << "empty text is 0";
    EXPECT_EQ(fonts->lastFor("large")->alpha, 0.9);
    EXPECT_EQ(fonts->lastFor("small")->size, fonts->get_normalFontSize());
    EXPECT_EQ(fonts->lastFor("large")->size, fonts->get_largeFontSize());
}

TEST_F(QKDecorThemeTest, ALabelShowsItsStateTitleAndImage) {
    auto l = label("", 100, 30);
    theme->labelRefreshGraphics(l, "");
    auto shown = field(l, "hilite");
    EXPECT_EQ(shown->text(), "Opacity");
    EXPECT_EQ(shown->width(), 100);
    // The field is centred in the height of 30 and rounded down to a whole pixel: a text 17 high
    // would stand at floor(6.5) = 6.
    EXPECT_EQ(shown->y(), std::floor((30 - shown->textHeight()) / 2));
    EXPECT_FALSE(part(l, "hilite.image")->visible());

    // Disabled: the disabled face gets the title, the hidden one keeps its old text.
    l->enabled = false;
    // State and title change together, so the two fields can be told apart afterwards: only the
    // face being shown is written.
    l->title = "Flow";
    theme->labelRefreshGraphics(l, "");
    EXPECT_FALSE(part(l, "hilite")->visible());
    EXPECT_TRUE(part(l, "disabled")->visible());
    EXPECT_EQ(field(l, "disabled")->text(), "Flow");
    EXPECT_EQ(field(l, "hilite")->text(), "Opacity");

    // A 24-wide image stands flush right at 76 and stays the holder's one child.
    l->enabled = true;
    // The icon needs drawn content, since its size of 24 by 24 comes from its graphics.
    auto icon = std::make_shared<aeris::Sprite>();
    icon->graphics().beginFill(0xFF0000, 1);
    icon->graphics().drawRect(0, 0, 24, 24);
    icon->graphics().endFill();
    l->image = icon;
    theme->labelRefreshGraphics(l, "");
    // The second refresh with the same image must not add it again; the child count of 1 below
    // depends on that.
    theme->labelRefreshGraphics(l, "");
    auto holder = std::dynamic_pointer_cast<aeris::DisplayObjectContainer>(part(l, "hilite.image"));
    // In a label of 100 by 30 the icon lands at x = 100 - 24 = 76 and y = (30 - 24) / 2 = 3.
    EXPECT_EQ(holder->x(), 76);
    EXPECT_EQ(holder->y(), 3);
    EXPECT_EQ(holder->numChildren(), 1);
    EXPECT_EQ(holder->getChildAt(0), icon);

    // Measures: title + 8 + the image's x; without a title only the image's x.
    EXPECT_EQ(theme->getLabelTextWidth(l), field(l, "hilite")->textWidth() + 8 + 76);
    // An empty title hides the field, and the gap of 8 goes with it, which leaves 76.
    l->title = "";
    theme->labelRefreshGraphics(l, "");
    EXPECT_FALSE(field(l, "hilite")->visible());
    EXPECT_EQ(theme->getLabelTextWidth(l), 76);
    // No refresh follows here: the measuring asks the view for its image and does not go by what
    // the holder still shows.
    l->image = nullptr;
    EXPECT_EQ(theme->getLabelTextWidth(l), 0);

    theme->labelDeleteGraphics(l);
    EXPECT_TRUE(l->get_themeData().isNull());
    EXPECT_EQ(l->get_drawContainer()->numChildren(), 0);
}

TEST_F(QKDecorThemeTest, StaticTextSizesFollowFlagsStyleAndTextSize) {
    // The expected sizes are read from the font theme, so the table states the rule and not the
    // numbers of one font setup.
    const double normal = fonts->get_normalFontSize();
    const double large = fonts->get_largeFontSize();
    const double delta = fonts->get_themeFontSizeDelta();
    struct Case {
        const char* id;
        bool small;
        double size;
        double want;
    };
    // An explicit size such as 14 is taken as it is, without the delta. The qklarge flag beats
    // both the small style and an explicit size and adds the delta, while a plain large text gets
    // the large size without it. A size of -1 in a row means that none is given.
    const Case cases[] = {
        {"", true, -1, normal + delta},
        {"", false, -1, large},
        {"", true, 14, 14},
        {"qklarge", true, -1, large + delta},
        {"xqklarge", false, 14, large + delta},
        {"QKLARGE", false, 14, 14},
    };
    for (const Case& c : cases) {
        auto t = text(c.id, c.small);
        t->size = c.size;
        theme->textRefreshGraphics(t, "");
        // The face follows the small style alone. A small text flagged qklarge is still drawn by
        // the "small" face, only with the larger size.
        const char* face = c.small ? "small" : "large";
        EXPECT_TRUE(part(t, face)->visible()) << c.id;
        EXPECT_FALSE(part(t, c.small ? "large" : "small")->visible()) << c.id;
        EXPECT_EQ(theme->textGetTextField(t), field(t, face));
        EXPECT_EQ(field(t, face)->defaultTextFormat().size.value_or(0), c.want) << c.id << " " << c.size;
        // An unset underline reads as true here, so the refresh has to switch it off explicitly to
        // pass.
        EXPECT_FALSE(field(t, face)->defaultTextFormat().underline.value_or(true));
    }
}

TEST_F(QKDecorThemeTest, StaticTextFlagsAlignmentAndPlacement) {
    auto plain = text("");
    EXPECT_EQ(plain->get_alpha(), 1);
    EXPECT_FALSE(field(plain, "small")->defaultTextFormat().bold.value_or(false));
    // The four parts run together in one id: bold is set on both faces at initialisation, the
    // alpha goes to the view itself, and the underline is checked after a refresh.
    auto flagged = text("hintqkboldqkalphaqkunderline");
    EXPECT_EQ(flagged->get_alpha(), 0.5);
    EXPECT_TRUE(field(flagged, "small")->defaultTextFormat().bold.value_or(false));
    EXPECT_TRUE(field(flagged, "large")->defaultTextFormat().bold.value_or(false));
    theme->textRefreshGraphics(flagged, "");
    EXPECT_TRUE(field(flagged, "small")->defaultTextFormat().underline.value_or(false));

    // "default" aligns left; a value other than the four leaves what the field has.
    for (const auto& [align, want] : {std::pair{"default", "left"}, std::pair{"right", "right"},
                                      std::pair{"center", "center"}, std::pair{"justify", "center"}}) {
        // The order of the pairs matters, as one text is used for all of them: "justify" comes
        // right after "center" and therefore still finds "center" in the field.
        plain->align = align;
        theme->textRefreshGraphics(plain, "");
        EXPECT_EQ(alignOf(*field(plain, "small")), want) << align;
    }

    // One line is centred in the view; wrapped it goes back to the artwork's place.
    auto t = text("", true);
    // The artwork's y of the small field, kept in the theme data at initialisation. It is read
    // before the refresh because the refresh moves the field.
    const double start = t->get_themeData().get("startSYPos").asNumber();
    theme->textRefreshGraphics(t, "");
    auto f = field(t, "small");
    ASSERT_EQ(f->numLines(), 1);
    EXPECT_EQ(f->y(), std::floor((30 - f->textHeight()) * 0.5));
    // If the centred place were the artwork's own, the later check that wrapping moves the field
    // back would prove nothing.
    EXPECT_NE(f->y(), start);
    t->text = "A text long enough to wrap onto a second line in a view of one hundred and fifty pixels";
    theme->textRefreshGraphics(t, "");
    ASSERT_GT(f->numLines(), 1);
    EXPECT_EQ(f->y(), start);
    EXPECT_EQ(theme->getTextHeight(t), f->textHeight());
    // More than 300 means more than twice the view's 150, which a wrapped field cannot give, so
    // the text was measured unwrapped.
    EXPECT_GT(theme->getTextWidth(t), 300) << "the width of one line";
    EXPECT_EQ(f->width(), 150) << "measuring gives the width back";
    // Getting the width back is not enough; the text has to be wrapped again as well.
    EXPECT_GT(f->numLines(), 1);

    theme->textDeleteGraphics(t);
    EXPECT_TRUE(t->get_themeData().isNull());
    EXPECT_EQ(t->get_drawContainer()->numChildren(), 0);
}

TEST_F(QKDecorThemeTest, AMissingClipOrChildFailsNamingItAndLeavesNoThemeData) {
    // Here "labelBlack" is missing and "textClip" has lost its large text field.
    useTestArtwork();
    // The first id carries the qkblack flag, which selects the "labelBlack" clip, so the whole
    // clip is missing. The second finds its clip but not a child of it, and the message has to
    // give the child's path. Clip and child stand in double quotes, the view's id in single ones.
    const struct {
        const char* id;
        bool isLabel;
        const char* words[3];
    } cases[] = {
        {"name qkblack", true, {"\"labelBlack\"", "QKDecorTheme", "'name qkblack'"}},
        {"hint", false, {"\"textClip\"", "\"large.textField\"", "'hint'"}},
    };
    for (const auto& c : cases) {
        std::shared_ptr<neb::NEBView> view;
        if (c.isLabel) {
            // The views are made by hand, since label() and text() would run the failing
            // initialisation outside the expectation.
            view = neb::NEBObject::create<Label>();
        } else {
            view = neb::NEBObject::create<Text>();
        }
        view->set_id(c.id);
        expectFailureNaming([&] { c.isLabel ? theme->labelInitGraphics(view) : theme->textInitGraphics(view); },
                            {c.words[0], c.words[1], c.words[2]});
        // A failed initialisation leaves the view as it was: no theme data and nothing added to
        // its container, even where the clip itself was found.
        EXPECT_TRUE(view->get_themeData().isNull()) << c.id;
        EXPECT_EQ(view->get_drawContainer()->numChildren(), 0) << c.id;
    }
}

}  // namespace
}  // namespace ui::test
