// The application's button theme on the application's artwork: clip ids by type and id
// flags, the face shown per state, the check-box and tool layouts, images (inverted on a
// selected push button), minimum widths, the clip pool and a missing clip or child.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "QKThemeWorld.h"
#include "aeris/artwork/ArtworkLibrary.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/display/BlendMode.h"
#include "aeris/display/Sprite.h"
#include "aeris/core/XMLList.h"
#include "aeris/text/TextField.h"
#include "neb/controls/NEBButton.h"
#include "neb/resource/NEBImage.h"
#include "support/TempDir.h"
#include "ui/theme/QKButtonTheme.h"

namespace ui::test {
namespace {

using neb::NEBButton;
using neb::NEBObject;

// Builds buttons from markup, lets the theme draw them from artwork clips and reads the visible
// faces, titles and images back from the clip's children. Most tests go through the button, whose
// postCreate makes the graphics and whose refreshGraphics updates them after a change. Others
// start from an unbuilt button and call the theme directly, to look at the clip between set-up and
// the first refresh. A button's clip sits in its theme data and its draw container until
// deleteGraphics returns it to a pool shared by clip id. Tests of pooling and of missing artwork
// therefore depend on which buttons were drawn before.
class QKButtonThemeTest : public QKThemeWorld {
protected:
    QKButtonThemeTest()
        : QKThemeWorld({"pushButton", "pushButtonBlue", "pushBarButton", "pushBarButtonBlue", "checkBox", "radio",
                        "toolButton"}) {
        // Kept so that tests can call initGraphics, refreshGraphics and calcMinWidth on the theme
        // itself, past the button.
        buttons = NEBObject::create<QKButtonTheme>();
    }

    // A button of the markup's attributes, 80 x 20 unless they say otherwise, drawn.
    static std::shared_ptr<NEBButton> button(const std::string& attributes) {
        auto made = unbuilt(attributes);
        made->postCreate();
        return made;
    }
    // Makes the button without graphics, so a test can set an image or a state before the first
    // drawing. Giving a width drops both default sizes, so such a caller has to give a height too.
    static std::shared_ptr<NEBButton> unbuilt(const std::string& attributes) {
        const bool sized = attributes.find("width=") != std::string::npos;
        return NEBObject::createWithXML<NEBButton>(aeris::XML::parse(
            "<button " + std::string(sized ? "" : "width=\"80\" height=\"20\" ") + attributes + "/>"));
    }
    // Joins the names of the visible faces with spaces, in the order of the list. Two faces
    // showing at once give "hilite selected", which fails a comparison with a single name. A face
    // the clip does not have is passed over, so the same helper serves types without return-key
    // faces.
    static std::string shown(const std::shared_ptr<NEBButton>& b) {
        std::string out;
        for (const char* state : {"hilite", "selected", "disabled", "hiliteF", "selectedF"}) {
            auto p = part(b, state);
            if (p && p->visible()) out += out.empty() ? state : std::string(" ") + state;
        }
        return out;
    }
    // Null if the child is not a text field.
    static std::shared_ptr<aeris::TextField> title(const std::shared_ptr<NEBButton>& b, const std::string& state) {
        return std::dynamic_pointer_cast<aeris::TextField>(part(b, state + ".title"));
    }
    // The image takes its size from the filled rectangle, so w and h decide where the theme has to
    // centre it.
    static std::shared_ptr<neb::NEBImage> image(double w, double h) {
        auto sprite = std::make_shared<aeris::Sprite>();
        sprite->graphics().beginFill(0xFF0000, 1);
        sprite->graphics().drawRect(0, 0, w, h);
        sprite->graphics().endFill();
        auto made = NEBObject::create<neb::NEBImage>();
        made->initFromDisplayObject(sprite);
        return made;
    }
    // Sizes the field's font so that its text measures just over `above` pixels (the
    // smallest size that does, found by halving).
    static double widenJustOver(aeris::TextField& field, double above) {
        const std::string text = field.text();
        // The text is set again after the format, so that the width is measured at the new size.
        auto measureAt = [&](double size) {
            aeris::TextFormat format = field.defaultTextFormat();
            format.size = size;
            field.setDefaultTextFormat(format);
            field.setText(text);
            return field.textWidth();
        };
        // Size 1 must measure at most the limit and size 100 more than it. Each halving keeps low
        // on the narrow side and high on the wide side; after 40 of them the gap of 99 is far
        // below any visible difference.
        double low = 1, high = 100;
        for (int i = 0; i < 40; ++i) {
            const double middle = (low + high) / 2;
            (measureAt(middle) > above ? high : low) = middle;
        }
        // Measures at high once more, because the last trial may have left the field at a size
        // that is too narrow.
        return measureAt(high);
    }

    std::shared_ptr<QKButtonTheme> buttons;
};

// Each row is checked twice, on the static lookup and on a drawn button, so the two cannot drift
// apart. The flags count anywhere in the id and in either order; "QKBAR" is no flag, and check
// boxes and tool buttons ignore them.
TEST_F(QKButtonThemeTest, ClipIdsFollowTheTypeAndTheCaseSensitiveIdFlags) {
    const struct {
        const char* type;
        const char* id;
        const char* clip;
    } cases[] = {
        {"push", "qkbarOK", "pushBarButton"},
        {"push", "cancelqkblue", "pushButtonBlue"},
        {"push", "xqkblueqkbar", "pushBarButtonBlue"},
        {"push", "OK", "pushButton"},
        {"push", "QKBAR", "pushButton"},
        {"push", "", "pushButton"},
        {"checkBox", "qkblue", "checkBox"},
        {"radio", "", "radio"},
        {"tool", "qkbar", "toolButton"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QKButtonTheme::clipIdFor(c.type, c.id), c.clip) << c.type << " " << c.id;
        const std::string id = *c.id ? std::string("id=\"") + c.id + "\" " : "";
        auto b = button(id + "type=\"" + c.type + "\"");
        EXPECT_EQ(b->get_themeData().get("clipName").asString(), c.clip) << c.type << " " << c.id;
        // The clip has to be the first child of the button's container as well as the one in its
        // theme data.
        EXPECT_EQ(b->get_drawContainer()->getChildAt(0), b->get_themeData().get("clip").asObject<aeris::MovieClip>());
    }
}

// Disabled wins over the return-key focus. Among enabled buttons the focus leads to the F faces on
// push buttons, with or without id flags, but not on check boxes.
TEST_F(QKButtonThemeTest, OneFaceShowsPerState) {
    const struct {
        const char* attributes;
        bool enabled, pressed;
        const char* shown;
    } cases[] = {
        {"", true, false, "hilite"},
        {"", true, true, "selected"},
        {"", false, false, "disabled"},
        {"returnKeyFocus=\"true\"", true, false, "hiliteF"},
        {"returnKeyFocus=\"true\"", true, true, "selectedF"},
        {"returnKeyFocus=\"true\"", false, false, "disabled"},
        {"id=\"qkbarqkblue\" returnKeyFocus=\"true\"", true, false, "hiliteF"},
        {"type=\"checkBox\" returnKeyFocus=\"true\"", true, false, "hilite"},
        {"type=\"tool\"", true, true, "selected"},
    };
    for (const auto& c : cases) {
        auto b = button(std::string("title=\"Save\" ") + c.attributes);
        // The state changes after the button is drawn, so the refresh has to switch faces within
        // the existing clip.
        b->set_enabled(c.enabled);
        b->set_clickHilited(c.pressed);
        b->refreshGraphics();
        EXPECT_EQ(shown(b), c.shown) << c.attributes << " enabled " << c.enabled << " pressed " << c.pressed;
    }
    // The title goes into the shown face; the disabled title keeps the disabled alpha.
    auto focus = button("title=\"Save\" returnKeyFocus=\"true\"");
    EXPECT_EQ(title(focus, "hiliteF")->text(), "Save");
    EXPECT_DOUBLE_EQ(title(focus, "disabled")->alpha(), theme_->get_disabledFontAlpha());
}

// The pointer drives the faces: down shows the pressed face, dragging out the normal one,
// back in the pressed one; a click on a check box toggles its mark.
TEST_F(QKButtonThemeTest, PressingAndDraggingChangeTheFace) {
    auto push = button("title=\"Save\" returnKeyFocus=\"true\"");
    const aeris::Point inside(40, 10), outside(200, 10);
    push->startMouseTracking(inside, nullptr);
    EXPECT_EQ(shown(push), "selectedF");
    // The second point is where the pointer is now and the third where it was before. This call
    // leaves the button, and the next one comes back in.
    push->currentMouseTracking(inside, outside, inside, true, nullptr);
    EXPECT_EQ(shown(push), "hiliteF");
    push->currentMouseTracking(inside, inside, outside, true, nullptr);
    EXPECT_EQ(shown(push), "selectedF");
    push->endMouseTracking(inside, inside, inside, nullptr);
    EXPECT_EQ(shown(push), "hiliteF");

    auto check = button("type=\"checkBox\" title=\"Keep\"");
    check->startMouseTracking(inside, nullptr);
    // This is the pressed face. The check mark is a separate child of the face and is looked at
    // after the click ends.
    EXPECT_EQ(shown(check), "selected");
    check->endMouseTracking(inside, inside, inside, nullptr);
    // Released inside, the box returns to its normal face and is now selected, which shows as the
    // mark and not as another face.
    EXPECT_EQ(shown(check), "hilite");
    EXPECT_TRUE(part(check, "hilite.back.select")->visible());
}

TEST_F(QKButtonThemeTest, TitlesTakeTheLargeFontBoldOnPushAndToolButtons) {
    const struct {
        const char* type;
        bool bold;
    } cases[] = {{"push", true}, {"tool", true}, {"checkBox", false}, {"radio", false}};
    for (const auto& c : cases) {
        auto b = button(std::string("type=\"") + c.type + "\" title=\"Go\"");
        for (const char* state : {"hilite", "selected", "disabled"}) {
            // An unset size reads as 0 and fails, while an unset bold counts as not bold, which is
            // right for check boxes and radio buttons.
            const aeris::TextFormat format = title(b, state)->defaultTextFormat();
            EXPECT_EQ(format.size.value_or(0), theme_->get_largeFontSize()) << c.type << " " << state;
            EXPECT_EQ(format.bold.value_or(false), c.bold) << c.type << " " << state;
        }
    }
}

// With a back 20 wide the title starts at 20 + 10 = 30 and takes the rest of the button, 200 - 30
// = 170.
TEST_F(QKButtonThemeTest, CheckBoxTitleStandsTenRightOfItsBack) {
    auto check = unbuilt("type=\"checkBox\" width=\"200\" height=\"20\" selected=\"true\" title=\"Keep layers\"");
    buttons->initGraphics(check);
    // Done between set-up and refresh, so the refresh lays the title out from this width and the
    // numbers do not depend on the artwork.
    part(check, "hilite.back")->setWidth(20);
    buttons->refreshGraphics(check, "");
    EXPECT_EQ(title(check, "hilite")->x(), 30);
    EXPECT_EQ(title(check, "hilite")->width(), 170);
    EXPECT_TRUE(part(check, "hilite.back.select")->visible());
    check->set_selected(false);
    buttons->refreshGraphics(check, "");
    EXPECT_FALSE(part(check, "hilite.back.select")->visible());
    // Checked and disabled: the disabled face with its mark.
    check->set_selected(true);
    check->set_enabled(false);
    buttons->refreshGraphics(check, "");
    EXPECT_EQ(shown(check), "disabled");
    EXPECT_TRUE(part(check, "disabled.back.select")->visible());
}

// The back shows for the id flag, a press or a selection; the selected back needs a selection. The
// flag is matched by case, so "toolShowBack" has no effect.
TEST_F(QKButtonThemeTest, ToolBackShowsWithTheShowbackFlagOrWhilePressedOrSelected) {
    const struct {
        const char* id;
        bool pressed, selected, back, backSelected;
    } cases[] = {
        {"", false, false, false, false},
        {"", true, false, true, false},
        {"", false, true, true, true},
        {"toolshowback", false, false, true, false},
        {"toolShowBack", false, false, false, false},
    };
    for (const auto& c : cases) {
        auto tool = button(std::string(*c.id ? "id=\"" + std::string(c.id) + "\" " : "") + "type=\"tool\"");
        tool->set_clickHilited(c.pressed);
        tool->set_selected(c.selected);
        tool->refreshGraphics();
        // A press switches to another face, so the back is looked up in the face that is showing.
        const std::string face = c.pressed ? "selected" : "hilite";
        EXPECT_EQ(part(tool, face + ".back")->visible(), c.back) << c.id << " " << c.pressed << c.selected;
        if (!c.pressed)
            EXPECT_EQ(part(tool, face + ".backSelected")->visible(), c.backSelected) << c.id << " " << c.selected;
    }
}

// Sizes are cut to whole pixels: 81.6 x 30.4 gives a back of 81 x 30. An image 20 wide in 81 would
// start at 30.5 and is expected at 30; 20 high in 30 starts at 5.
TEST_F(QKButtonThemeTest, ImagesAreCentredAndInvertedOnlyOnASelectedPushButton) {
    const struct {
        const char* type;
        bool selected;
        const char* blend;
    } cases[] = {
        {"push", false, aeris::BlendMode::NORMAL},
        {"push", true, aeris::BlendMode::INVERT},
        {"tool", true, aeris::BlendMode::NORMAL},
    };
    for (const auto& c : cases) {
        auto b = unbuilt(std::string("type=\"") + c.type + "\" width=\"81.6\" height=\"30.4\"");
        b->set_image(image(20, 20));
        // Selected is not pressed, so the button still shows the "hilite" face and the blend mode
        // is read from there.
        b->set_selected(c.selected);
        b->postCreate();
        const std::string face = "hilite";
        auto holder = part(b, face + ".image");
        EXPECT_TRUE(holder->visible());
        EXPECT_EQ(holder->x(), 30) << c.type;
        EXPECT_EQ(holder->y(), 5) << c.type;
        EXPECT_EQ(holder->blendMode(), c.blend) << c.type << " selected " << c.selected;
        EXPECT_EQ(part(b, face + ".back")->width(), 81) << c.type;
        EXPECT_EQ(part(b, face + ".back")->height(), 30) << c.type;
    }
    // Pressing moves the image into the pressed face; without an image the holder hides.
    auto push = unbuilt("");
    push->set_image(image(20, 20));
    push->postCreate();
    push->set_clickHilited(true);
    push->refreshGraphics();
    auto down = std::dynamic_pointer_cast<aeris::DisplayObjectContainer>(part(push, "selected.image"));
    // A display object has one parent at a time, so the pressed face gains the image and the
    // normal face's holder is left empty.
    EXPECT_EQ(down->numChildren(), 1);
    EXPECT_EQ(std::dynamic_pointer_cast<aeris::DisplayObjectContainer>(part(push, "hilite.image"))->numChildren(), 0);
    push->set_image(nullptr);
    push->refreshGraphics();
    EXPECT_FALSE(down->visible());
}

// The push numbers fit a title rounded up plus 24: 50.x becomes 51, and 51 + 24 = 75. For the
// check box, the back of 20 and the title of 40 leave 14 for the spaces around them.
TEST_F(QKButtonThemeTest, MinimumWidths) {
    // A push title 50.x wide: 75; a check box with back 20 and title 39.x: 74; a tool
    // button: 0, so its default minimum holds.
    auto push = button("title=\"Export now\"");
    // Text width can grow in steps as the font grows. The check makes sure that it landed between
    // 50 and 51, without which 75 would be the wrong expectation.
    EXPECT_LE(widenJustOver(*title(push, "hilite"), 50), 51);
    EXPECT_EQ(push->calcMinWidth(), 75);
    auto check = button("type=\"checkBox\" title=\"Keep all\"");
    part(check, "hilite.back")->setWidth(20);
    EXPECT_LE(widenJustOver(*title(check, "hilite"), 39), 40);
    EXPECT_EQ(check->calcMinWidth(), 74);
    auto tool = button("type=\"tool\" title=\"A long tool title\"");
    EXPECT_EQ(buttons->calcMinWidth(tool, 12), 0);
    // Measured on the face of the state: pressed, the pressed face's title.
    push->set_clickHilited(true);
    // The normal face keeps its title of 50.x, so measuring the wrong face would still give 75. An
    // empty title leaves the bare 24, unless the button's default minimum is larger.
    title(push, "selected")->setText("");
    EXPECT_EQ(push->calcMinWidth(), std::max(24.0, push->get_defMinWidth()));
}

// The project screen's bars hold their buttons at fixed widths: each fixed title (the
// ones set while running are left out) must fit inside its face, else it is cut.
TEST_F(QKButtonThemeTest, TheProjectScreensBarTitlesFitTheirButtons) {
    std::ifstream in(lumora::test::sourceDir() / "resource" / "ui" / "gallery.xml");
    std::stringstream text;
    text << in.rdbuf();
    const aeris::XML markup = aeris::XML::parse(text.str());
    int checked = 0;
    for (const char* bar : {"galleryTopBar", "galleryCloudBar", "galleryImportBar", "galleryManageBar",
                            "gallerySelectBar", "galleryMoveBar"}) {
        // Views are searched at any depth, since a bar may be nested inside others.
        for (const aeris::XML& view : markup.descendants("view")) {
            if (view.attribute("id") != bar) continue;
            // A bar drawn on the GPU holds GPU buttons in its canvas, drawn by the same buttons.
            aeris::XMLList buttons = view.elements("button");
            for (const aeris::XML& canvas : view.elements("qkacanvasview"))
                for (const char* kind : {"qkabutton", "qkabasepanelbutton"})
                    for (const aeris::XML& element : canvas.elements(kind)) buttons.push(element);
            // Here the name means the local list of markup elements and not the fixture's theme.
            for (const aeris::XML& element : buttons) {
                // A button without a title in the markup has nothing to measure.
                if (element.attribute("title").empty()) continue;
                // Only the size and title are taken over, so each one is measured as a plain push
                // button whatever its own id or kind.
                auto b = button("width=\"" + element.attribute("width") + "\" height=\"" + element.attribute("height") +
                                "\" title=\"" + element.attribute("title") + "\"");
                // Two pixels clear of either edge, where the face's border is drawn.
                EXPECT_LE(title(b, "hilite")->textWidth() + 4, b->get_width())
                    << element.attribute("id") << " \"" << b->get_title() << "\"";
                ++checked;
            }
        }
    }
    // If the bar ids changed, the loops would find nothing and the test would pass without
    // checking a title.
    EXPECT_GT(checked, 10) << "the bars were not found";
}

// The pool is keyed by clip id. A returned clip keeps its contents until the next button refreshes
// it.
TEST_F(QKButtonThemeTest, ClipsGoBackToThePoolAndComeBackWithTheirOldTitle) {
    auto first = button("title=\"First\"");
    auto clip = first->get_themeData().get("clip").asObject<aeris::MovieClip>();
    first->deleteGraphics();
    first->deleteGraphics();  // gives nothing back a second time
    EXPECT_TRUE(first->get_themeData().isNull());
    EXPECT_EQ(first->get_drawContainer()->numChildren(), 0);
    // The plain push clip is waiting in the pool. No check box was drawn, so its id has none.
    EXPECT_TRUE(QKTheme::hasClip("pushButton"));
    EXPECT_FALSE(QKTheme::hasClip("checkBox"));

    auto second = unbuilt("title=\"Second\"");
    // Set up through the theme without a refresh, which leaves the previous owner's title visible
    // for the check below.
    buttons->initGraphics(second);
    EXPECT_EQ(second->get_themeData().get("clip").asObject<aeris::MovieClip>(), clip);
    // Had the second deleteGraphics above returned the clip again, one would still be pooled here
    // and two buttons could share it.
    EXPECT_FALSE(QKTheme::hasClip("pushButton")) << "the clip was pooled once";
    EXPECT_EQ(title(second, "hilite")->text(), "First");
    buttons->refreshGraphics(second, "");
    EXPECT_EQ(title(second, "hilite")->text(), "Second");
    // A blue button takes a clip of its own id, not the pooled plain one.
    second->deleteGraphics();
    auto blue = button("id=\"okqkblue\"");
    EXPECT_NE(blue->get_themeData().get("clip").asObject<aeris::MovieClip>(), clip);
    // The plain clip that the second button gave back is still there, so the blue button did not
    // take it.
    EXPECT_TRUE(QKTheme::hasClip("pushButton"));
}

// A button set up again while it is drawn, as a wrapper sets up the button it holds, keeps
// the one clip it had: a second one laid over it stayed drawn beneath.
TEST_F(QKButtonThemeTest, AButtonSetUpAgainHoldsOnlyTheClipItHad) {
    auto b = button("title=\"Once\"");
    auto clip = b->get_themeData().get("clip").asObject<aeris::MovieClip>();
    ASSERT_TRUE(clip);
    // Runs on a button that already has its clip and must change neither the theme data nor the
    // container.
    buttons->initGraphics(b);
    EXPECT_EQ(b->get_themeData().get("clip").asObject<aeris::MovieClip>(), clip);
    EXPECT_EQ(b->get_drawContainer()->numChildren(), 1);
    // The clip must not go to the pool either, or another button could take it while this one
    // still shows it.
    EXPECT_FALSE(QKTheme::hasClip("pushButton"));
    buttons->refreshGraphics(b, "");
    EXPECT_EQ(shown(b), "hilite");
    EXPECT_EQ(title(b, "hilite")->text(), "Once");
}

// Buttons of other types (image buttons) have no look here and fail nothing.
TEST_F(QKButtonThemeTest, ImageButtonsHaveNoArtwork) {
    auto b = button("type=\"image\"");
    // The theme data is a map even without a clip. That sets an image button apart from one whose
    // set-up failed, where it is null.
    EXPECT_TRUE(b->get_themeData().isMap());
    EXPECT_EQ(b->get_drawContainer()->numChildren(), 0);
    b->refreshGraphics();
    // With no clip to measure, the button's default minimum width applies.
    EXPECT_EQ(b->calcMinWidth(), b->get_defMinWidth());
    b->deleteGraphics();
    EXPECT_TRUE(b->get_themeData().isNull());
}

// The clip written below has four of the five push faces, so set-up gets as far as
// "selectedF.title" before it fails. The suffixes such as "--h" keep the ids unique within the SVG
// and are not part of the child paths.
TEST_F(QKButtonThemeTest, AMissingClipOrChildFailsNamingItAndLeavesNoThemeData) {
    lumora::test::TempDir folder;
    // A push button clip without its pressed return-key face.
    folder.write("pushButton.svg", R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="80" height="20"><g>
      <g id="hilite"><g id="back--h"><rect width="80" height="20"/></g><g id="image--h"/><text id="title--h" x="2" y="14">B</text></g>
      <g id="selected"><g id="back--s"><rect width="80" height="20"/></g><g id="image--s"/><text id="title--s" x="2" y="14">B</text></g>
      <g id="disabled"><g id="back--d"><rect width="80" height="20"/></g><g id="image--d"/><text id="title--d" x="2" y="14">B</text></g>
      <g id="hiliteF"><g id="back--f"><rect width="80" height="20"/></g><g id="image--f"/><text id="title--f" x="2" y="14">B</text></g>
    </g></svg>)svg");
    // Replaces the library that clips come from, so it has to happen before the first button is
    // built. The folder holds a single clip, which makes the check box fail on the clip itself and
    // not on a child.
    aeris::ArtworkLibrary::setInstance(std::make_shared<aeris::ArtworkLibrary>(folder.path()));
    const struct {
        const char* attributes;
        const char* clip;
        const char* child;
    } cases[] = {
        {"id=\"save\"", "\"pushButton\"", "\"selectedF.title\""},
        {"id=\"save\" type=\"checkBox\"", "\"checkBox\"", "artwork clip"},
    };
    for (const auto& c : cases) {
        auto b = unbuilt(c.attributes);
        try {
            b->postCreate();
            // Reached if postCreate does not throw. Without it a silent success would skip the
            // message checks.
            ADD_FAILURE() << "no error for " << c.attributes;
        } catch (const aeris::Error& error) {
            const std::string what = error.what();
            // The message must name the theme class, the clip, what is missing and the button's
            // id, so that the broken artwork can be found from the error alone.
            for (const char* named : {"ui::QKButtonTheme", c.clip, c.child, "'save'"})
                EXPECT_NE(what.find(named), std::string::npos) << named << " in " << what;
        }
        EXPECT_TRUE(b->get_themeData().isNull()) << c.attributes;
        EXPECT_EQ(b->get_drawContainer()->numChildren(), 0) << c.attributes;
        // A refresh after the failed set-up has no clip to work on and must throw instead of
        // drawing nothing.
        EXPECT_THROW(buttons->refreshGraphics(b, ""), aeris::Error) << "no artwork to refresh";
    }
}

}  // namespace
}  // namespace ui::test
