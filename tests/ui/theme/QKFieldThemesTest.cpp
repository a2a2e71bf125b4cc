// Text fields and colour wells in the application's look: text-only refreshes, states,
// the fields centred on their text and the backgrounds inset; the swatch disc and its
// checkerboard, the state layers and mode marks, and a missing clip or child.

#include "QKTestArtwork.h"
#include "QKThemeWorld.h"

#include <cmath>
#include <memory>
#include <string>

#include "aeris/artwork/MovieClip.h"
#include "aeris/core/Errors.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/Sprite.h"
#include "aeris/text/TextField.h"
#include "neb/controls/NEBColorField.h"
#include "neb/controls/NEBTextField.h"
#include "neb/theme/NEBColorFieldTheme.h"
#include "neb/theme/NEBTextFieldTheme.h"
#include "ui/theme/QKColorFieldTheme.h"
#include "ui/theme/QKTextFieldTheme.h"

namespace ui::test {
namespace {

// Drives the theme with real text field controls. The control keeps the text, state and size, and
// the theme copies them to the two faces, "hilite" and "disabled", when it is refreshed.
class QKTextFieldThemeTest : public QKThemeWorld {
protected:
    QKTextFieldThemeTest() : QKThemeWorld({"textField"}) { theme = neb::NEBObject::create<QKTextFieldTheme>(); }

    // The refresh at the end makes sure the faces exist and are laid out at the given size before
    // a test looks at them.
    std::shared_ptr<neb::NEBTextField> control(double w, double h) {
        auto made = neb::NEBObject::create<neb::NEBTextField>();
        made->set_width(w);
        made->set_height(h);
        made->refreshGraphics();
        return made;
    }
    static std::shared_ptr<aeris::TextField> field(const std::shared_ptr<neb::NEBView>& view, const std::string& face) {
        return std::dynamic_pointer_cast<aeris::TextField>(part(view, face + ".textField"));
    }

    std::shared_ptr<QKTextFieldTheme> theme;
};

TEST_F(QKTextFieldThemeTest, FieldsCentreOnTheirTextAndBacksAreInset) {
    auto c = control(100, 30);
    for (const char* face : {"hilite", "disabled"}) {
        auto f = field(c, face);
        // The field is 4 narrower than the control: 100 - 4 = 96.
        EXPECT_EQ(f->width(), 96) << face;
        // Empty, the field is centred on the line its font makes: what is typed into it
        // then stands where a text set from code does.
        ASSERT_EQ(f->textHeight(), 0) << face;
        EXPECT_EQ(f->y(), std::floor((30 - f->getLineMetrics(0).height) / 2)) << face;
        auto back = part(c, std::string(face) + ".back");
        EXPECT_EQ(back->width(), 100) << face;
        // The background keeps the full width but loses 5 at the top and 5 at the bottom: 30 - 10
        // = 20.
        EXPECT_EQ(back->y(), 5) << face;
        EXPECT_EQ(back->height(), 20) << face;
    }
    EXPECT_EQ(theme->getTextField(c), field(c, "hilite"));

    // The field handed out follows the state, so callers have to ask again after enabling or
    // disabling the control.
    c->set_enabled(false);
    theme->refreshGraphics(c, "");
    EXPECT_FALSE(part(c, "hilite")->visible());
    EXPECT_TRUE(part(c, "disabled")->visible());
    EXPECT_EQ(theme->getTextField(c), field(c, "disabled"));
    c->set_enabled(true);
    theme->refreshGraphics(c, "");
    EXPECT_TRUE(part(c, "hilite")->visible());
    EXPECT_EQ(theme->getTextField(c), field(c, "hilite"));

    // Taken while the field is empty, to show below that typing the first letter does not make the
    // line jump.
    const double emptyY = field(c, "hilite")->y();
    c->set_text("Layer 1");
    theme->refreshGraphics(c, "");
    EXPECT_EQ(field(c, "hilite")->y(), std::floor((30 - field(c, "hilite")->textHeight()) / 2));
    EXPECT_EQ(field(c, "hilite")->y(), emptyY) << "a text moved the field";

    theme->deleteGraphics(c);
    EXPECT_TRUE(c->get_themeData().isNull());
    EXPECT_EQ(c->get_drawContainer()->numChildren(), 0);
}

TEST_F(QKTextFieldThemeTest, ATextRefreshCopiesAChangedTextOnly) {
    auto c = control(100, 30);
    c->set_text("Layer 1");
    // State and width change along with the text, so the text-only refresh has something it must
    // leave alone.
    c->set_enabled(false);
    c->set_width(160);
    theme->refreshGraphics(c, QKTextFieldTheme::REFRESH_TEXT);
    EXPECT_EQ(field(c, "hilite")->text(), "Layer 1");
    // Both faces get the text, also the one that is not shown, so a later change of state needs no
    // copy.
    EXPECT_EQ(field(c, "disabled")->text(), "Layer 1");
    EXPECT_TRUE(part(c, "hilite")->visible()) << "no state change";
    EXPECT_EQ(field(c, "hilite")->width(), 96) << "no size change";

    // An unchanged text is not assigned: a selection in the field survives.
    field(c, "hilite")->setSelection(2, 4);
    // Assigning a text would reset the selection. Both the text-only and the full refresh
    // therefore have to compare first; the full one still applies the pending width, 160 - 4 =
    // 156.
    theme->refreshGraphics(c, QKTextFieldTheme::REFRESH_TEXT);
    theme->refreshGraphics(c, "");
    EXPECT_EQ(field(c, "hilite")->selectionBeginIndex(), 2);
    EXPECT_EQ(field(c, "hilite")->selectionEndIndex(), 4);
    EXPECT_EQ(field(c, "hilite")->width(), 156);
}

TEST_F(QKTextFieldThemeTest, AMissingClipFailsNamingItAndLeavesNoThemeData) {
    auto c = control(100, 30);
    c->set_id("layerName");
    // control() has already built the graphics, so they are removed first; initGraphics then
    // starts from an empty view. The id is set before, because the message has to quote it.
    c->deleteGraphics();
    useNoArtwork();
    expectFailureNaming([&] { theme->initGraphics(c); }, {"\"textField\"", "'layerName'", "QKTextFieldTheme"});
    EXPECT_TRUE(c->get_themeData().isNull());
    EXPECT_EQ(c->get_drawContainer()->numChildren(), 0);
}

// A colour well whose press opened the colour view.
class Well : public neb::NEBColorField {
public:
    // Sets the inherited flag directly, so the selected look can be drawn without a press and
    // without opening a colour view.
    void setDrawSelected(bool on) { iDrawSelected = on; }
};

class QKColorFieldThemeTest : public QKThemeWorld {
protected:
    QKColorFieldThemeTest() : QKThemeWorld({"colorfield"}) { theme = neb::NEBObject::create<QKColorFieldTheme>(); }

    // Returned without a refresh: the tests first set alpha, state or mode and then refresh the
    // theme themselves.
    std::shared_ptr<Well> well(double w, double h) {
        auto made = neb::NEBObject::create<Well>();
        made->set_width(w);
        made->set_height(h);
        made->set_colorValue(0xC02020);
        return made;
    }
    // The content alone, drawn over white.
    static std::shared_ptr<aeris::BitmapData> swatch(const std::shared_ptr<Well>& w) {
        // An opaque white bitmap of the well's size. Only the content is drawn into it, so state
        // layers and mode marks cannot tint the pixels that are compared.
        auto shot = std::make_shared<aeris::BitmapData>(static_cast<int>(w->get_width()),
                                                        static_cast<int>(w->get_height()), false, 0xFFFFFFFF);
        shot->draw(part(w, "content"));
        return shot;
    }

    std::shared_ptr<QKColorFieldTheme> theme;
};

TEST_F(QKColorFieldThemeTest, TheSwatchIsADiscInsetBy3OrFillingAPreview) {
    auto w = well(30, 30);
    theme->refreshGraphics(w, "");
    auto content = part(w, "content");
    // Measured in the content's own coordinates. In a well of 30 the disc starts at 3 and is 30 -
    // 2 * 3 = 24 wide.
    EXPECT_EQ(content->getBounds(content).x, 3);
    EXPECT_EQ(content->getBounds(content).width, 24);
    auto shot = swatch(w);
    EXPECT_EQ(shot->getPixel(15, 15), 0xC02020u);
    // The pixel (4, 4) lies inside the square from 3 to 27 but about 15 from the centre, outside
    // the radius of 12, so it stays white.
    EXPECT_EQ(shot->getPixel(4, 4), 0xFFFFFFu) << "a disc, not a square";
    for (const char* layer : {"normal", "disabled", "selected", "preview", "shadow"}) {
        EXPECT_EQ(part(w, layer)->width(), 30) << layer;
        EXPECT_EQ(part(w, layer)->height(), 30) << layer;
    }
    EXPECT_TRUE(part(w, "normal")->visible());
    EXPECT_FALSE(part(w, "preview")->visible());

    // A preview has no inset and no state layers: the disc grows to the full 30 and only the
    // preview layer is left of the four.
    w->set_isPreview(true);
    theme->refreshGraphics(w, "");
    EXPECT_EQ(content->getBounds(content).x, 0);
    EXPECT_EQ(content->getBounds(content).width, 30);
    for (const char* layer : {"normal", "disabled", "selected"}) EXPECT_FALSE(part(w, layer)->visible()) << layer;
    EXPECT_TRUE(part(w, "preview")->visible());
}

TEST_F(QKColorFieldThemeTest, ATranslucentColourLiesOverAChecker) {
    struct Case {
        bool supportsAlpha;
        double alpha;
        bool checker;
    };
    // The alpha counts only when the well supports it, so the second row is drawn opaque in spite
    // of its 0.5. At alpha 1 the board is covered, at 0 it shows by itself.
    const Case cases[] = {{true, 0.5, true}, {false, 0.5, false}, {true, 1, false}, {true, 0, true}};
    for (const Case& c : cases) {
        auto w = well(30, 30);
        w->set_supportsAlpha(c.supportsAlpha);
        w->set_alphaValue(c.alpha);
        theme->refreshGraphics(w, "");
        auto shot = swatch(w);
        // (6, 12) and (11, 12) lie in two neighbouring 5-pixel squares of the board.
        const std::uint32_t a = shot->getPixel(6, 12), b = shot->getPixel(11, 12);
        // Over the board the two neighbouring pixels differ, as each mixes with another grey;
        // without it both have the same plain colour.
        EXPECT_EQ(a != b, c.checker) << c.supportsAlpha << " " << c.alpha << std::hex << " " << a << " " << b;
        if (!c.checker) {
            EXPECT_EQ(a, 0xC02020u) << "opaque colour";
        }
        // With alpha 0 the two greys are seen unmixed. Either order is accepted, since the test
        // does not fix which square comes first.
        if (c.alpha == 0 && c.checker) {
            EXPECT_TRUE((a == 0x999999u && b == 0x888888u) || (a == 0x888888u && b == 0x999999u)) << std::hex << a;
        }
    }
}

TEST_F(QKColorFieldThemeTest, StateLayersAndModeMarks) {
    struct Case {
        bool enabled, drawSelected;
        const char* shown;
    };
    // Selected wins over disabled: the last row is both and shows the "selected" layer.
    const Case cases[] = {
        {true, false, "normal"}, {false, false, "disabled"}, {true, true, "selected"}, {false, true, "selected"}};
    for (const Case& c : cases) {
        auto w = well(40, 24);
        w->set_enabled(c.enabled);
        w->setDrawSelected(c.drawSelected);
        theme->refreshGraphics(w, "");
        for (const char* layer : {"normal", "disabled", "selected"}) {
            EXPECT_EQ(part(w, layer)->visible(), std::string(layer) == c.shown) << c.shown << " " << layer;
        }
        // The swatch is empty in a disabled well, also when the selected layer is the one on show.
        if (!c.enabled) {
            EXPECT_EQ(part(w, "content")->getBounds(part(w, "content")).width, 0) << "a disabled well shows no colour";
        }
    }

    // One well goes through all the modes, so each mark also has to disappear again when the mode
    // changes. "multiple" and "mixed" share a mark.
    auto w = well(40, 24);
    theme->refreshGraphics(w, "");
    const struct {
        const char* mode;
        bool none, multiple;
    } modes[] = {{"none", true, false}, {"multiple", false, true}, {"mixed", false, true}, {"normal", false, false}};
    for (const auto& m : modes) {
        w->set_colorMode(m.mode);
        theme->refreshGraphics(w, "");
        EXPECT_EQ(part(w, "colornone")->visible(), m.none) << m.mode;
        EXPECT_EQ(part(w, "colormultiple")->visible(), m.multiple) << m.mode;
        EXPECT_EQ(part(w, "colornone")->x(), 3);
        // The marks have the same inset of 3 as the swatch: 40 - 6 = 34 wide and 24 - 6 = 18 high.
        EXPECT_EQ(part(w, "colormultiple")->width(), 34);
        EXPECT_EQ(part(w, "colormultiple")->height(), 18);
        // The centre pixel keeps the colour in every mode, also in "none": a mode switches marks
        // on and off but does not erase the content.
        EXPECT_EQ(swatch(w)->getPixel(20, 12), 0xC02020u) << "the marks leave the last swatch: " << m.mode;
    }
}

TEST_F(QKColorFieldThemeTest, AMissingClipFailsNamingItAndLeavesNoThemeData) {
    auto w = well(30, 20);
    w->set_id("fillColor");
    // Anything built so far is removed, so that the checks below see only what the failed
    // initialisation leaves behind.
    w->deleteGraphics();
    useNoArtwork();
    expectFailureNaming([&] { theme->initGraphics(w); }, {"\"colorfield\"", "'fillColor'", "QKColorFieldTheme"});
    EXPECT_TRUE(w->get_themeData().isNull());
    EXPECT_EQ(w->get_drawContainer()->numChildren(), 0);
}

}  // namespace
}  // namespace ui::test
