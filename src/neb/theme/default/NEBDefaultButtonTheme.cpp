/*
 * Draws buttons from artwork clips that hold one complete face per state. initGraphics picks the
 * clip by button type, attaches it and sets the title font of each face. refreshGraphics reads the
 * button's flags, shows the matching face, and writes title, size, check mark or picture into that
 * face. calcMinWidth measures a title field in the attached clip, so initGraphics has to come
 * before it and a refresh has to have written the text.
 */
#include "neb/theme/default/NEBDefaultButtonTheme.h"

#include <cmath>

#include "aeris/artwork/ArtworkUses.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/text/TextField.h"
#include "neb/controls/NEBButton.h"
#include "neb/resource/NEBImage.h"
#include "neb/theme/NEBTheme.h"
#include "neb/theme/default/NEBThemeClips.h"

AERIS_ARTWORK_USES("pushButton", "hilite", "selected", "disabled", "hiliteF", "selectedF", "hilite.title",
                   "hilite.back", "selected.title", "selected.back", "disabled.title", "disabled.back", "hiliteF.title",
                   "hiliteF.back", "selectedF.title", "selectedF.back");
AERIS_ARTWORK_USES("checkBox", "hilite.title", "hilite.back.select", "selected.title", "selected.back.select",
                   "disabled.title", "disabled.back.select");
AERIS_ARTWORK_USES("radio", "hilite.title", "hilite.back.select", "selected.title", "selected.back.select",
                   "disabled.title", "disabled.back.select");
AERIS_ARTWORK_USES("toolButton", "hilite.title", "hilite.back", "hilite.backSelected", "hilite.image", "selected.title",
                   "selected.back", "selected.backSelected", "selected.image", "disabled.title", "disabled.back",
                   "disabled.backSelected", "disabled.image");

namespace neb {

namespace {

using DisplayPtr = std::shared_ptr<aeris::DisplayObject>;

// A null parent, or one that is no container, yields null, because a dynamic cast of a null
// pointer is null. Callers can therefore chain lookups, such as back and then select, without
// testing each step.
DisplayPtr buttonChild(const DisplayPtr& parent, const char* name) {
    auto container = std::dynamic_pointer_cast<aeris::DisplayObjectContainer>(parent);
    return container ? container->getChildByName(name) : nullptr;
}

std::shared_ptr<aeris::TextField> buttonTitle(const DisplayPtr& state) {
    return std::dynamic_pointer_cast<aeris::TextField>(buttonChild(state, "title"));
}

void setButtonPartVisible(const Value& data, const char* name, bool visible) {
    if (auto part = themeclips::part(data, name)) part->setVisible(visible);
}

}  // namespace

// An empty result makes initGraphics store an empty map, so refreshGraphics finds no hilite part
// and returns without drawing.
std::string NEBDefaultButtonTheme::clipIdForType(const std::string& type) {
    if (type == NEBButton::TYPE_PUSH) return "pushButton";
    if (type == NEBButton::TYPE_CHECKBOX) return "checkBox";
    if (type == NEBButton::TYPE_RADIO) return "radio";
    if (type == NEBButton::TYPE_TOOL) return "toolButton";
    return "";
}

void NEBDefaultButtonTheme::initGraphics(const ButtonPtr& button) {
    const std::string clipId = clipIdForType(button->get_type());
    if (clipId.empty()) {
        button->set_themeData(Value::map());
        return;
    }
    const bool push = button->get_type() == NEBButton::TYPE_PUSH;
    // Push buttons must also bring the two return-key faces. The other types are asked for three
    // faces only, since their clips are not declared to have the F pair.
    std::shared_ptr<aeris::MovieClip> clip =
        push ? themeclips::attach(button, clipId.c_str(), {"hilite", "selected", "disabled", "hiliteF", "selectedF"})
             : themeclips::attach(button, clipId.c_str(), {"hilite", "selected", "disabled"});
    auto theme = NEBTheme::get_instance();
    if (!theme) return;
    const double size = theme->get_normalFontSize();
    // Each face has its own title field, so the font is set face by face, with the alpha that
    // belongs to that state. A face whose title is missing or no text field is passed over.
    auto font = [&](const char* state, double alpha) {
        if (auto title = buttonTitle(clip->getChildByName(state))) theme->setStandardFont(*title, size, alpha);
    };
    font("hilite", theme->get_hiliteFontAlpha());
    font("selected", theme->get_selectedFontAlpha());
    font("disabled", theme->get_disabledFontAlpha());
    if (push) {
        font("hiliteF", theme->get_hiliteFontAlpha());
        font("selectedF", theme->get_selectedFontAlpha());
    }
}

void NEBDefaultButtonTheme::deleteGraphics(const ButtonPtr& button) { themeclips::detach(button); }

void NEBDefaultButtonTheme::refreshGraphics(const ButtonPtr& button, const std::string&) {
    const Value data = button->get_themeData();
    if (!themeclips::part(data, "hilite")) return;
    const bool enabled = button->get_enabled();
    const bool pressed = button->get_clickHilited();
    const bool selected = button->get_selected();
    const std::string& type = button->get_type();
    const bool push = type == NEBButton::TYPE_PUSH;
    // Only push clips have the F faces, so the flag is forced to false for the other types;
    // normalName and pressedName below then stay on parts those clips have.
    const bool returnKey = push && button->get_returnKeyFocus();

    setButtonPartVisible(data, "hilite", enabled && !pressed && !returnKey);
    setButtonPartVisible(data, "selected", pressed && !returnKey);
    setButtonPartVisible(data, "disabled", !enabled);
    if (push) {
        setButtonPartVisible(data, "hiliteF", returnKey && enabled && !pressed);
        setButtonPartVisible(data, "selectedF", returnKey && pressed);
    }
    const char* normalName = returnKey ? "hiliteF" : "hilite";
    const char* pressedName = returnKey ? "selectedF" : "selected";
    // Disabled wins over pressed, and pressed over normal. Only the chosen face is updated below;
    // the others keep their older text and size until a refresh chooses them.
    const DisplayPtr state = themeclips::part(data, !enabled ? "disabled" : pressed ? pressedName : normalName);
    if (!state) return;

    auto title = buttonTitle(state);
    if (title) {
        title->setText(button->get_title());
        // The field starts at its own x and gets the rest of the width: a button 100 wide with the
        // title at 20 leaves 80.
        title->setWidth(button->get_width() - title->x());
    }
    state->setX(0);
    state->setY(0);

    auto back = buttonChild(state, "back");
    if (push) {
        if (back) back->setWidth(button->get_width());
    } else if (type == NEBButton::TYPE_CHECKBOX || type == NEBButton::TYPE_RADIO) {
        // The mark is a child of back, not of the face itself, and it follows the selected flag,
        // which is separate from the face named "selected" (the pressed look).
        if (auto mark = buttonChild(back, "select")) mark->setVisible(selected);
    } else if (type == NEBButton::TYPE_TOOL) {
        const double w = std::floor(button->get_width());
        const double h = std::floor(button->get_height());
        if (back) {
            back->setWidth(w);
            back->setHeight(h);
            // An enabled button that wants a frame shows this one unless it is selected and not
            // pressed, when backSelected takes its place. A disabled selected button shows it even
            // if it wants no frame.
            back->setVisible((button->get_wantsFrame() && (pressed || !selected)) || (!enabled && selected));
        }
        if (!pressed && enabled) {
            if (auto backSelected = buttonChild(state, "backSelected")) {
                backSelected->setWidth(w);
                backSelected->setHeight(h);
                backSelected->setVisible(selected);
            }
        }
        auto holder = std::dynamic_pointer_cast<aeris::DisplayObjectContainer>(buttonChild(state, "image"));
        auto image = button->get_currentImage();
        auto picture = image ? image->get_displayObject() : nullptr;
        if (holder) {
            if (picture) {
                // The holder keeps one picture: the previous one is taken out before a different
                // one goes in, and a picture already there stays in place. The count is tested
                // because an empty holder has no child 0.
                if (!holder->contains(picture)) {
                    if (holder->numChildren() > 0) holder->removeChildAt(0);
                    holder->addChild(picture);
                }
                holder->setVisible(true);
                // Centred only now that the picture is in, since the holder's size comes from its
                // content. A button 41 wide with a picture 16 wide gives floor(12.5) = 12.
                holder->setX(std::floor((button->get_width() - holder->width()) / 2));
                holder->setY(std::floor((button->get_height() - holder->height()) / 2));
            } else {
                holder->setVisible(false);
            }
        }
    }
    if (title) title->setFilters(title->filters());
}

double NEBDefaultButtonTheme::calcMinWidth(const ButtonPtr& button, double) {
    const std::string& type = button->get_type();
    const Value data = button->get_themeData();
    const char* name = !button->get_enabled() ? "disabled" : button->get_clickHilited() ? "selected" : "hilite";
    auto title = buttonTitle(themeclips::part(data, name));
    if (!title) return 0;
    // Rounded up so the result is not narrower than the sum: text 51.2 wide gives ceil(75.2) = 76.
    // A check box with its title at 18 gives ceil(73.2) = 74 for the same text.
    if (type == NEBButton::TYPE_PUSH) return std::ceil(title->textWidth() + 24);
    if (type == NEBButton::TYPE_CHECKBOX || type == NEBButton::TYPE_RADIO)
        return std::ceil(title->x() + title->textWidth() + 4);
    // Tool buttons state no minimum of their own.
    return 0;
}

}  // namespace neb
