/*
 * Draws buttons from pooled artwork clips and lays them out. Setup picks a clip by button type and
 * id and sets the title fonts; each refresh then shows the face that fits the button's state and
 * writes the title, sizes and image into it. The steps share nothing but the button's theme data,
 * where the faces are looked up by name, so setup has to come before a refresh or a width
 * calculation. The width calculation measures the title field as it stands and writes no text
 * itself.
 */
#include "ui/theme/QKButtonTheme.h"

#include <cmath>

#include "aeris/artwork/ArtworkUses.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/display/BlendMode.h"
#include "aeris/text/TextField.h"
#include "neb/controls/NEBButton.h"
#include "neb/core/NEBClass.h"
#include "neb/core/NEBClasses.h"
#include "neb/core/NullReference.h"
#include "neb/resource/NEBImage.h"
#include "neb/theme/default/NEBThemeClips.h"
#include "ui/theme/QKTheme.h"
#include "ui/theme/QKThemeClips.h"

// Part names are paths, the face first and then the child. The lists differ as the layouts in
// refreshGraphics do: just push clips have the "F" faces, just tool faces have "backSelected", and
// the mark faces of check boxes and radio buttons have no image but a "select" inside their back.
#define QK_PUSH_FACES                                                                                          \
    "hilite.title", "hilite.back", "hilite.image", "selected.title", "selected.back", "selected.image",        \
        "disabled.title", "disabled.back", "disabled.image", "hiliteF.title", "hiliteF.back", "hiliteF.image", \
        "selectedF.title", "selectedF.back", "selectedF.image"
#define QK_MARK_FACES                                                                                 \
    "hilite.title", "hilite.back.select", "selected.title", "selected.back.select", "disabled.title", \
        "disabled.back.select"
#define QK_TOOL_FACES                                                                                          \
    "hilite.title", "hilite.back", "hilite.backSelected", "hilite.image", "selected.title", "selected.back",   \
        "selected.backSelected", "selected.image", "disabled.title", "disabled.back", "disabled.backSelected", \
        "disabled.image"

// These declarations spell out by hand the part names of the macros above, so a part added to or
// dropped from a macro needs the same change in each declaration of that kind of clip.
AERIS_ARTWORK_USES("pushButton", "hilite.title", "hilite.back", "hilite.image", "selected.title", "selected.back",
                   "selected.image", "disabled.title", "disabled.back", "disabled.image", "hiliteF.title",
                   "hiliteF.back", "hiliteF.image", "selectedF.title", "selectedF.back", "selectedF.image");
AERIS_ARTWORK_USES("pushButtonBlue", "hilite.title", "hilite.back", "hilite.image", "selected.title", "selected.back",
                   "selected.image", "disabled.title", "disabled.back", "disabled.image", "hiliteF.title",
                   "hiliteF.back", "hiliteF.image", "selectedF.title", "selectedF.back", "selectedF.image");
AERIS_ARTWORK_USES("pushBarButton", "hilite.title", "hilite.back", "hilite.image", "selected.title", "selected.back",
                   "selected.image", "disabled.title", "disabled.back", "disabled.image", "hiliteF.title",
                   "hiliteF.back", "hiliteF.image", "selectedF.title", "selectedF.back", "selectedF.image");
AERIS_ARTWORK_USES("pushBarButtonBlue", "hilite.title", "hilite.back", "hilite.image", "selected.title",
                   "selected.back", "selected.image", "disabled.title", "disabled.back", "disabled.image",
                   "hiliteF.title", "hiliteF.back", "hiliteF.image", "selectedF.title", "selectedF.back",
                   "selectedF.image");
AERIS_ARTWORK_USES("checkBox", "hilite.title", "hilite.back.select", "selected.title", "selected.back.select",
                   "disabled.title", "disabled.back.select");
AERIS_ARTWORK_USES("radio", "hilite.title", "hilite.back.select", "selected.title", "selected.back.select",
                   "disabled.title", "disabled.back.select");
AERIS_ARTWORK_USES("toolButton", "hilite.title", "hilite.back", "hilite.backSelected", "hilite.image", "selected.title",
                   "selected.back", "selected.backSelected", "selected.image", "disabled.title", "disabled.back",
                   "disabled.backSelected", "disabled.image");

namespace ui {

namespace {

using DisplayPtr = std::shared_ptr<aeris::DisplayObject>;
using neb::NEBButton;

constexpr const char* FAMILY = "ui::QKButtonTheme";

// Turns a missing part into a null-reference error that carries its name, so callers can use the
// result without a test.
DisplayPtr face(const neb::Value& data, const char* name) {
    auto found = neb::themeclips::part(data, name);
    if (!found) neb::throwNullReference(std::string("button face \"") + name + "\"");
    return found;
}

DisplayPtr childOf(const DisplayPtr& parent, const char* name) {
    auto found = neb::themeclips::child(parent, name);
    if (!found) neb::throwNullReference(std::string("button child \"") + name + "\"");
    return found;
}

// Fails in two ways: childOf reports a missing "title" by name, and a "title" that is not a text
// field is reported here.
std::shared_ptr<aeris::TextField> titleOf(const DisplayPtr& state) {
    auto title = std::dynamic_pointer_cast<aeris::TextField>(childOf(state, "title"));
    if (!title) neb::throwNullReference("button title");
    return title;
}

// Matches the flag anywhere in the id and minds case: "saveqkbar2" holds "qkbar", "saveQKBar" does
// not.
bool has(const std::string& id, const char* flag) { return id.find(flag) != std::string::npos; }

// The button's image centred in the face's holder; a push button's is inverted while the
// button is selected.
void placeImage(const NEBButton& button, const DisplayPtr& state, bool invertWhenSelected) {
    auto holder = std::dynamic_pointer_cast<aeris::DisplayObjectContainer>(childOf(state, "image"));
    if (!holder) neb::throwNullReference("button image holder");
    auto image = button.get_currentImage();
    // Called with null too when the button has no image, ahead of the early return, so the holder
    // is also told when an image has gone.
    neb::themeclips::holdImage(holder, image ? image->get_displayObject() : nullptr);
    if (!image) return;
    // Both modes are written because the holder keeps its blend mode between refreshes; setting
    // INVERT alone would leave the image inverted after the button is deselected.
    if (invertWhenSelected)
        holder->setBlendMode(button.get_selected() ? aeris::BlendMode::INVERT : aeris::BlendMode::NORMAL);
    // Measured after holdImage, so the size is that of the current image. Whole pixels: a holder
    // 25 wide in a button of 100 gives 37.5, hence 37; in a button of 20 it gives -2.5, hence -3,
    // and overhangs both sides.
    holder->setX(std::floor((button.get_width() - holder->width()) / 2));
    holder->setY(std::floor((button.get_height() - holder->height()) / 2));
}

}  // namespace

void QKButtonTheme::defineClass() {
    neb::NEBClasses::registerClass("qkbuttontheme",
                                   neb::NEBClass::define<QKButtonTheme, neb::NEBButtonTheme>("ui::QKButtonTheme"));
}

std::string QKButtonTheme::clipIdFor(const std::string& type, const std::string& id) {
    if (type == NEBButton::TYPE_PUSH) {
        // The two flags are tested independently, so their order in the id does not matter:
        // "qkblue-qkbar" and "qkbar-qkblue" both give "pushBarButtonBlue". The other types ignore
        // them.
        const bool bar = has(id, "qkbar");
        const bool blue = has(id, "qkblue");
        return bar ? (blue ? "pushBarButtonBlue" : "pushBarButton") : (blue ? "pushButtonBlue" : "pushButton");
    }
    if (type == NEBButton::TYPE_CHECKBOX) return "checkBox";
    if (type == NEBButton::TYPE_RADIO) return "radio";
    if (type == NEBButton::TYPE_TOOL) return "toolButton";
    return "";
}

void QKButtonTheme::initGraphics(const ButtonPtr& button) {
    const std::string& type = button->get_type();
    const std::string clipId = clipIdFor(type, button->get_id());
    if (clipId.empty()) {
        // An empty map, not unset data: refreshGraphics returns quietly for a map without a clip
        // but throws when the data is no map at all.
        button->set_themeData(neb::Value::map());
        return;
    }
    const bool push = type == NEBButton::TYPE_PUSH;
    const bool tool = type == NEBButton::TYPE_TOOL;
    // The empty id was dealt with above, so a type that is neither push nor tool is a check box or
    // a radio button here, and both take the mark faces.
    auto clip = push   ? qkclips::attachPooled(button, FAMILY, clipId, {QK_PUSH_FACES})
                : tool ? qkclips::attachPooled(button, FAMILY, clipId, {QK_TOOL_FACES})
                       : qkclips::attachPooled(button, FAMILY, clipId, {QK_MARK_FACES});
    auto theme = QKTheme::instance();
    const double size = theme->get_largeFontSize();
    // Fonts are set at setup and not in refreshGraphics, so a changed font size reaches a button
    // through this class when its graphics are initialised again.
    auto font = [&](const char* state, double alpha) {
        auto title = titleOf(clip->getChildByName(state));
        if (push || tool) {
            theme->setStandardBoldFont(*title, size, alpha);
        } else {
            theme->setStandardFont(*title, size, alpha);
        }
    };
    font("hilite", theme->get_hiliteFontAlpha());
    font("selected", theme->get_selectedFontAlpha());
    font("disabled", theme->get_disabledFontAlpha());
}

void QKButtonTheme::deleteGraphics(const ButtonPtr& button) { qkclips::detachPooled(button); }

// The kind of refresh is ignored: every call redoes visibility, text and layout in full.
void QKButtonTheme::refreshGraphics(const ButtonPtr& button, const std::string&) {
    const neb::Value data = button->get_themeData();
    if (!data.isMap()) neb::throwNullReference(button->toString() + " has no button artwork");
    if (!data.get("clip").asObject<aeris::MovieClip>()) return;
    const std::string& type = button->get_type();
    const bool push = type == NEBButton::TYPE_PUSH;
    const bool enabled = button->get_enabled();
    const bool selected = button->get_selected();
    // A push button toggled on shows it by its inverted image; one without an image (a
    // chosen one of several titles, as the export's formats) keeps the pressed face instead,
    // else it would look as the others.
    const bool pressed = button->get_clickHilited() || (push && selected && enabled && !button->get_currentImage());
    // False for types other than push, which keeps the lookups below from asking for "hiliteF" or
    // "selectedF" in clips that lack them; face() would throw.
    const bool returnKey = push && button->get_returnKeyFocus();
    const double w = button->get_width();
    const double h = button->get_height();

    face(data, "hilite")->setVisible(enabled && !pressed && !returnKey);
    face(data, "selected")->setVisible(pressed && !returnKey);
    face(data, "disabled")->setVisible(!enabled);
    if (push) {
        face(data, "hiliteF")->setVisible(returnKey && enabled && !pressed);
        face(data, "selectedF")->setVisible(returnKey && pressed);
    }
    const char* normal = returnKey ? "hiliteF" : "hilite";
    const char* down = returnKey ? "selectedF" : "selected";
    // Disabled wins over pressed, and the return key just swaps the pair of faces: an enabled
    // return-key button held down gets "selectedF". Only this face is laid out below; the others
    // keep their old text and sizes until a refresh picks them.
    const DisplayPtr state = face(data, !enabled ? "disabled" : pressed ? down : normal);

    auto title = titleOf(state);
    title->setText(button->get_title());
    // The field keeps the left edge it has and ends at the button's right edge: with w 80 and x 4
    // it is 76 wide. Check boxes and radio buttons replace this width further down.
    title->setWidth(w - title->x());
    titleOf(face(data, "disabled"))->setAlpha(QKTheme::instance()->get_disabledFontAlpha());
    state->setX(0);
    state->setY(0);

    auto back = childOf(state, "back");
    if (push) {
        back->setWidth(std::floor(w));
        back->setHeight(std::floor(h));
        // The text height counts only after setText above. With h 22 and a text 15 high the offset
        // is 3.5, floored to 3.
        title->setY(std::floor((h - title->textHeight()) / 2));
        placeImage(*button, state, true);
    } else if (type == NEBButton::TYPE_CHECKBOX || type == NEBButton::TYPE_RADIO) {
        // The mark keeps its artwork size, unlike the backs of push and tool buttons, and the
        // title takes the rest after a gap of 10: a mark 14 wide in a button of 120 puts the title
        // at x 24 with width 96.
        const double backWidth = back->width();
        title->setWidth(w - (10 + backWidth));
        title->setHeight(h);
        title->setY(std::floor((h - title->textHeight()) / 2));
        title->setX(backWidth + 10);
        childOf(back, "select")->setVisible(selected);
        back->setY(std::floor((h - back->height()) / 2));
    } else if (type == NEBButton::TYPE_TOOL) {
        back->setWidth(std::floor(w));
        back->setHeight(std::floor(h));
        // A tool button at rest shows no background unless its id holds "showback"; being pressed
        // or selected brings it up, on the disabled face as well.
        back->setVisible(has(button->get_id(), "showback") || pressed || selected);
        // On the resting face a selected button shows "backSelected" along with "back", both at
        // the button's size.
        if (enabled && !pressed) {
            auto backSelected = childOf(state, "backSelected");
            backSelected->setWidth(std::floor(w));
            backSelected->setHeight(std::floor(h));
            backSelected->setVisible(selected);
        }
        title->setY(std::floor((h - title->textHeight()) / 2));
        placeImage(*button, state, false);
        // The disabled face is the normal one dimmed: its chosen background (never sized, a
        // square in the corner) stays hidden and its image takes the disabled titles' alpha.
        if (!enabled) {
            childOf(state, "backSelected")->setVisible(false);
            childOf(state, "image")->setAlpha(QKTheme::instance()->get_disabledFontAlpha());
        }
    }
    title->setFilters(title->filters());
}

// The current minimum passed in is ignored; the result comes from the artwork and title alone.
double QKButtonTheme::calcMinWidth(const ButtonPtr& button, double) {
    const std::string& type = button->get_type();
    const bool push = type == NEBButton::TYPE_PUSH;
    // Decided before the theme data is touched, so a type without artwork gets 0 instead of the
    // error face() would throw on its empty map.
    if (!push && type != NEBButton::TYPE_CHECKBOX && type != NEBButton::TYPE_RADIO) return 0;
    const neb::Value data = button->get_themeData();
    const bool enabled = button->get_enabled();
    const auto base = face(data, !enabled ? "disabled" : button->get_clickHilited() ? "selected" : "hilite");
    const double textWidth = titleOf(base)->textWidth();
    // A title 61.3 wide gives 85.3, rounded up to 86 so that the text is never cut by a fraction
    // of a pixel.
    if (push) return std::ceil(textWidth + 24);
    // The 10 is the gap refreshGraphics leaves between mark and title, so the two have to change
    // together. A mark 14 wide and a title of 61.3 give 89.3, hence 90.
    return std::ceil(childOf(base, "back")->width() + 10 + textWidth + 4);
}

}  // namespace ui
