// The application's popup and scroll-bar themes: the popup's title and faces, its filters
// on a resize; the scroll bar's metrics, track, arrows and thumb (the thumb 52 long at
// 74), the inactive face when the content fits, and missing artwork.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "QKThemeWorld.h"
#include "aeris/artwork/ArtworkLibrary.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/display/BlurFilter.h"
#include "aeris/text/TextField.h"
#include "neb/controls/NEBScrollBar.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/menu/NEBMenuClasses.h"
#include "neb/menu/NEBPopup.h"
#include "support/TempDir.h"
#include "ui/theme/QKPopupTheme.h"
#include "ui/theme/QKScrollBarTheme.h"

namespace ui::test {
namespace {

using neb::NEBObject;
using neb::NEBPopup;
using neb::NEBScrollBar;

// Drives the two themes through real controls: a test creates a theme, which becomes the current
// one, then builds a popup or scroll bar and reads the laid-out artwork by dotted part name, such
// as horiz.hilite.thumb. The theme has to exist before the control, because the control draws
// itself with whatever theme and artwork folder are current at that moment.
class QKPopupScrollBarThemeTest : public QKThemeWorld {
protected:
    // The menu classes are defined here, before a test can build a popup from its markup.
    QKPopupScrollBarThemeTest() : QKThemeWorld({"popup", "scrollBar"}) { neb::NEBMenuClasses::define(); }

    // The setters leave the layout to the single refresh at the end, so the parts are measured
    // with the size, range, value and enabled state all in place.
    static std::shared_ptr<NEBScrollBar> bar(double width, double height, double content, double view, double value,
                                             bool enabled = true) {
        auto made = NEBObject::create<NEBScrollBar>();
        made->set_width(width);
        made->set_height(height);
        made->set_contentSize(content);
        made->set_viewSize(view);
        made->set_scrollValue(value);
        made->set_enabled(enabled);
        made->refreshGraphics();
        return made;
    }
    // The index counts from 0, so 1 chooses Multiply, and -1 chooses nothing. The tree comes back
    // already drawn: tests read its parts without a refresh of their own.
    static std::shared_ptr<NEBPopup> popup(std::int32_t selected) {
        return std::dynamic_pointer_cast<NEBPopup>(neb::NEBCoreUtils::createObjectTree(aeris::XML::parse(
            R"(<popup id="blend" width="150" height="30" selectedItem=")" + std::to_string(selected) +
            R"("><menuItem title="Normal"/><menuItem title="Multiply"/><menuItem title="Screen"/></popup>)")));
    }
    // Gives null when the part is not a text field, so a caller that dereferences the result
    // relies on the artwork having a text under that name.
    static std::shared_ptr<aeris::TextField> title(const std::shared_ptr<neb::NEBView>& view, const std::string& face) {
        return std::dynamic_pointer_cast<aeris::TextField>(part(view, face + ".title"));
    }
};

// Worked through for 200 long with the default margin 8 and offset 19: the thumb space is 200 - 2
// * 27 = 146, a quarter of it is 36.5, and a margin at each end makes 52.5, cut to 52. Value 375
// is half of the scroll range 1000 - 250, so the thumb stands half way between its ends 19 and
// 129, at 74. The track is the length less 19 at each end, 162.
TEST_F(QKPopupScrollBarThemeTest, TheScrollThumbIsSizedByTheViewAndPlacedByTheValue) {
    NEBObject::create<QKScrollBarTheme>();
    const struct {
        double width, height, content, view, value;
        double thumb, thumbAt, back, backAt, button2At;
    } cases[] = {
        {200, 15, 1000, 250, 375, 52, 74, 162, 19, 183}, {15, 200, 1000, 250, 375, 52, 74, 162, 19, 183},
        {200, 15, 1000, 250, 0, 52, 19, 162, 19, 183},   {200, 15, 1000, 250, 750, 52, 129, 162, 19, 183},
        {100, 15, 400, 100, 150, 27, 36, 62, 19, 83},
    };
    for (const auto& c : cases) {
        auto b = bar(c.width, c.height, c.content, c.view, c.value);
        // The longer side decides the orientation, and with it which group of the clip is laid out
        // and shown.
        const bool horizontal = c.width > c.height;
        const std::string face = horizontal ? "horiz.hilite." : "vert.hilite.";
        // Reads length and position along the bar's long side, so a lying and a standing bar of
        // the same length are held to the same figures.
        auto along = [&](const char* name) {
            auto p = part(b, face + name);
            return horizontal ? std::pair{p->width(), p->x()} : std::pair{p->height(), p->y()};
        };
        const std::string at =
            std::to_string(c.width) + "x" + std::to_string(c.height) + " at " + std::to_string(c.value);
        EXPECT_EQ(along("thumb"), std::pair(c.thumb, c.thumbAt)) << at;
        EXPECT_EQ(along("back"), std::pair(c.back, c.backAt)) << at;
        EXPECT_EQ(along("backAll"), std::pair(horizontal ? c.width : c.height, 0.0)) << at;
        EXPECT_EQ(along("button2").second, c.button2At) << at;
        EXPECT_EQ(along("button1").second, 0) << at;
        EXPECT_TRUE(part(b, horizontal ? "horiz" : "vert")->visible());
        EXPECT_FALSE(part(b, horizontal ? "vert" : "horiz")->visible());
        EXPECT_FALSE(part(b, face + "button1")->visible()) << "no arrow pressed";
    }
}

// Content that fits its view: the inactive face with no thumb and no track, never NaN.
TEST_F(QKPopupScrollBarThemeTest, ContentNotLongerThanTheViewShowsTheInactiveFace) {
    // The cases separate two results that are easy to mix up. Without a scroll range the bar takes
    // the inactive face and loses thumb and track; a disabled bar with a range takes the inactive
    // face but keeps both. Content 0 in view 0 is the case where a plain ratio would be 0 / 0.
    NEBObject::create<QKScrollBarTheme>();
    const struct {
        double content, view, value;
        bool enabled;
        bool active, thumb;
    } cases[] = {
        {250, 250, 0, true, false, false},  {100, 250, 0, true, false, false},    {0, 0, 0, true, false, false},
        {250, 250, 40, true, false, false}, {1000, 250, 375, false, false, true}, {1000, 250, 375, true, true, true},
    };
    for (const auto& c : cases) {
        auto b = bar(200, 15, c.content, c.view, c.value, c.enabled);
        const std::string face = c.active ? "horiz.hilite." : "horiz.disabled.";
        EXPECT_EQ(part(b, "horiz.hilite")->visible(), c.active) << c.content << "/" << c.view;
        EXPECT_EQ(part(b, "horiz.disabled")->visible(), !c.active) << c.content << "/" << c.view;
        EXPECT_EQ(part(b, face + "thumb")->visible(), c.thumb) << c.content << "/" << c.view;
        EXPECT_EQ(part(b, face + "back")->visible(), c.thumb) << c.content << "/" << c.view;
        EXPECT_TRUE(part(b, face + "backAll")->visible());
        // Checked on the hidden thumb too, since a NaN written to a display object would stay
        // there until the next layout.
        EXPECT_FALSE(std::isnan(part(b, face + "thumb")->x()));
        EXPECT_FALSE(std::isnan(part(b, face + "thumb")->width()));
        if (c.thumb) EXPECT_EQ(part(b, face + "thumb")->x(), 74) << "laid out on the inactive face too";
    }
}

// Three kinds of attribute differ: a missing one and text such as "big" keep the default, while an
// empty one counts as the number 0, as the margin 0 in the last case shows.
TEST_F(QKPopupScrollBarThemeTest, MetricsComeFromTheElementAndTextThatIsNoNumberKeepsTheDefault) {
    const struct {
        const char* element;
        double button, margin, offset;
    } cases[] = {
        {R"(<t/>)", 19, 8, 19},
        {R"(<t buttonSize="24" thumbMargin="6"/>)", 24, 6, 19},
        {R"(<t buttonSize="big" thumbMargin="" thumbOffset="12"/>)", 19, 0, 12},
    };
    for (const auto& c : cases) {
        auto theme = NEBObject::createWithXML<QKScrollBarTheme>(aeris::XML::parse(c.element));
        // The theme created last is the current one, so each pass of the loop replaces the theme
        // of the pass before.
        EXPECT_EQ(neb::NEBScrollBarTheme::get_instance(), theme);
        EXPECT_EQ(theme->getButtonSize(nullptr), c.button) << c.element;
        EXPECT_EQ(theme->getThumbMargin(nullptr), c.margin) << c.element;
        EXPECT_EQ(theme->getThumbOffset(nullptr), c.offset) << c.element;
        // The button size has no part in the thumb space: with buttonSize 24 and margin 6 the
        // space is still 300 - 2 * (6 + 19) = 250.
        EXPECT_EQ(theme->getThumbSpace(nullptr, 300), 300 - 2 * (c.margin + c.offset)) << c.element;
    }
}

TEST_F(QKPopupScrollBarThemeTest, APopupShowsTheChosenTitleInItsVisibleFace) {
    NEBObject::create<QKPopupTheme>();
    auto none = popup(-1);
    EXPECT_EQ(title(none, "hilite")->text(), "");
    auto p = popup(1);
    EXPECT_TRUE(part(p, "hilite")->visible());
    EXPECT_FALSE(part(p, "disabled")->visible());
    auto shown = title(p, "hilite");
    EXPECT_EQ(shown->text(), "Multiply");
    EXPECT_EQ(shown->width(), 150);
    // The title is centred by the height of its text, not of its field, and rounded down to a
    // whole pixel.
    EXPECT_EQ(shown->y(), std::floor((30 - shown->textHeight()) / 2));
    EXPECT_EQ(part(p, "hilite.back")->width(), 150);
    EXPECT_EQ(part(p, "hilite.back")->height(), 30);
    // Disabled: only the disabled face changes; the hidden one keeps its last title.
    p->set_selectedItem(2);
    // Both changes come before one refresh. A refresh between them would draw the still enabled
    // popup and put Screen into the hilite title, which has to stay at Multiply.
    p->set_enabled(false);
    p->refreshGraphics();
    EXPECT_EQ(title(p, "disabled")->text(), "Screen");
    EXPECT_EQ(title(p, "hilite")->text(), "Multiply");
    EXPECT_FALSE(part(p, "hilite")->visible());
    EXPECT_TRUE(part(p, "disabled")->visible());
}

TEST_F(QKPopupScrollBarThemeTest, PopupTitlesAreBoldInTheNormalSizeAndTakeTheirFiltersAgainOnResize) {
    NEBObject::create<QKPopupTheme>();
    auto p = popup(0);
    for (const char* face : {"hilite", "disabled"}) {
        // Both faces are formatted when the popup is built, the hidden one included. An unset bold
        // counts as false here and so fails the check instead of throwing.
        const aeris::TextFormat format = title(p, face)->defaultTextFormat();
        EXPECT_EQ(format.size.value_or(0), theme_->get_normalFontSize()) << face;
        EXPECT_TRUE(format.bold.value_or(false)) << face;
    }
    auto field = title(p, "hilite");
    field->setFilters({std::make_shared<aeris::BlurFilter>(2, 2, 1)});
    // Kept only to compare addresses: a different address after a refresh means the field was
    // given new filter objects.
    auto before = field->filterList().front().get();
    p->refreshGraphics(neb::NEBView::REFRESH_ALL);
    EXPECT_EQ(field->filterList().front().get(), before) << "not on a plain refresh";
    p->refreshGraphics(neb::NEBView::REFRESH_RESIZE);
    EXPECT_NE(field->filterList().front().get(), before) << "assigned again on a resize";
}

TEST_F(QKPopupScrollBarThemeTest, MissingArtworkFailsNamingFamilyClipChildAndViewButArrowsAreOptional) {
    // The folder is remembered because the test changes the shared library several times and needs
    // the full artwork again half way through.
    const auto normal = aeris::ArtworkLibrary::instance()->folder();
    lumora::test::TempDir folder;
    // A scroll bar without arrows, and a popup without its disabled title.
    std::string faces;
    for (const char* orientation : {"horiz", "vert"}) {
        faces += std::string("<g id=\"") + orientation + "\">";
        for (const char* face : {"hilite", "disabled"}) {
            // The tag after the double dash keeps the ids unique within the document, while parts
            // are looked up by what stands before it: thumb--horizhilite is found as
            // horiz.hilite.thumb.
            const std::string tag = std::string(orientation) + face;
            faces += "<g id=\"" + std::string(face) + "--" + tag + "\"><rect id=\"backAll--" + tag +
                     "\" width=\"100\" height=\"15\"/><rect id=\"back--" + tag +
                     "\" width=\"60\" height=\"9\"/><rect id=\"thumb--" + tag + "\" width=\"30\" height=\"11\"/></g>";
        }
        faces += "</g>";
    }
    folder.write("scrollBar.svg",
                 R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100"><g>)" + faces + "</g></svg>");
    folder.write("popup.svg", R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="120" height="20"><g>
      <g id="hilite"><g id="back--h"><rect width="120" height="20"/></g><text id="title--h" x="6" y="14">C</text></g>
      <g id="disabled"><g id="back--d"><rect width="120" height="20"/></g></g>
    </g></svg>)svg");
    aeris::ArtworkLibrary::setInstance(std::make_shared<aeris::ArtworkLibrary>(folder.path()));
    NEBObject::create<QKScrollBarTheme>();
    NEBObject::create<QKPopupTheme>();

    // The bar builds without button1 and button2, and its thumb stands where it does with the full
    // artwork, so the layout takes nothing from the arrows.
    auto plain = bar(200, 15, 1000, 250, 375);
    EXPECT_EQ(part(plain, "horiz.hilite.thumb")->x(), 74);

    // The popup is built from the full artwork, stripped of its graphics, and only then given the
    // folder with the gap. Built from that folder directly, it would throw inside the helper and
    // leave no object to inspect.
    aeris::ArtworkLibrary::setInstance(std::make_shared<aeris::ArtworkLibrary>(normal));
    auto p = popup(0);
    p->deleteGraphics();
    aeris::ArtworkLibrary::setInstance(std::make_shared<aeris::ArtworkLibrary>(folder.path()));
    try {
        p->initGraphics();
        ADD_FAILURE() << "no error";
    } catch (const aeris::Error& error) {
        const std::string what = error.what();
        // The child is named by its path in the clip, so the message tells the disabled title from
        // the hilite one, which is present.
        for (const char* named : {"ui::QKPopupTheme", "\"popup\"", "\"disabled.title\"", "'blend'"})
            EXPECT_NE(what.find(named), std::string::npos) << named << " in " << what;
    }
    // The failed start leaves neither theme data nor half-built children in the popup.
    EXPECT_TRUE(p->get_themeData().isNull());
    EXPECT_EQ(p->get_drawContainer()->numChildren(), 0);

    aeris::ArtworkLibrary::setInstance(
        std::make_shared<aeris::ArtworkLibrary>(lumora::test::sourceDir() / "tests" / "support"));
    // Creating from XML does not draw yet. The error comes from postCreate, inside the try, and
    // the bar is still there to be checked afterwards.
    auto b = NEBObject::createWithXML<NEBScrollBar>(aeris::XML::parse(R"(<scrollBar id="list"/>)"));
    try {
        b->postCreate();
        ADD_FAILURE() << "no error";
    } catch (const aeris::Error& error) {
        const std::string what = error.what();
        for (const char* named : {"ui::QKScrollBarTheme", "\"scrollBar\"", "'list'"})
            EXPECT_NE(what.find(named), std::string::npos) << named << " in " << what;
    }
    EXPECT_TRUE(b->get_themeData().isNull());
}

}  // namespace
}  // namespace ui::test
