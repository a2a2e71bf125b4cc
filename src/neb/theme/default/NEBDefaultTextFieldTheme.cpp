/*
 * Gives a text field control two complete looks, one enabled and one disabled, and switches
 * between them by visibility. initGraphics attaches the clip, sets the fonts and hands both
 * runtime fields to the control for setup. Each refresh copies the control's flags and size to the
 * fields and ends with fitLooksToHeight, which subclasses can override to place fields and
 * backgrounds differently. The fields are found by path in the control's themeData and not kept,
 * since setting a font may replace them.
 */
#include "neb/theme/default/NEBDefaultTextFieldTheme.h"

#include "aeris/artwork/ArtworkUses.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/text/TextField.h"
#include "neb/controls/NEBTextField.h"
#include "neb/theme/NEBTheme.h"
#include "neb/theme/default/NEBThemeClips.h"

AERIS_ARTWORK_USES("textField", "hilite", "hilite.textField", "hilite.back", "disabled", "disabled.textField",
                   "disabled.back");

namespace neb {

namespace {

// Gives null both for a missing child and for one that is not a text field.
std::shared_ptr<aeris::TextField> textFieldPart(const Value& data, const char* path) {
    return std::dynamic_pointer_cast<aeris::TextField>(themeclips::part(data, path));
}

}  // namespace

std::shared_ptr<aeris::TextField> NEBDefaultTextFieldTheme::getTextField(const TextFieldPtr& control) {
    // The answer changes with the enabled state, so a field obtained before the control was
    // enabled or disabled may belong to the hidden look.
    return textFieldPart(control->get_themeData(), control->get_enabled() ? "hilite.textField" : "disabled.textField");
}

void NEBDefaultTextFieldTheme::initGraphics(const TextFieldPtr& control) {
    auto clip = themeclips::attach(
        control, CLIP_ID,
        {"hilite", "hilite.textField", "hilite.back", "disabled", "disabled.textField", "disabled.back"}, className());
    // The fields take clicks, unlike the drawings of other controls.
    clip->setMouseChildren(true);
    const Value data = control->get_themeData();
    if (auto theme = NEBTheme::get_instance()) {
        // Alpha -1 leaves the enabled text's colour and alpha as the artwork has them.
        theme->setStandardFont(*textFieldPart(data, "hilite.textField"), theme->get_normalFontSize(), -1);
        theme->setStandardFont(*textFieldPart(data, "disabled.textField"), theme->get_normalFontSize(),
                               theme->get_disabledFontAlpha());
    }
    // Setup comes after the fonts and looks the fields up again: setStandardFont may have swapped
    // them for copies, and an earlier pointer would set up a field no longer on display.
    control->setupTextField(textFieldPart(data, "hilite.textField"));
    control->setupTextField(textFieldPart(data, "disabled.textField"));
}

void NEBDefaultTextFieldTheme::deleteGraphics(const TextFieldPtr& control) { themeclips::detach(control); }

void NEBDefaultTextFieldTheme::refreshGraphics(const TextFieldPtr& control, const std::string&) {
    const Value data = control->get_themeData();
    auto hilite = themeclips::part(data, "hilite");
    auto disabled = themeclips::part(data, "disabled");
    auto field = textFieldPart(data, "hilite.textField");
    auto disabledField = textFieldPart(data, "disabled.textField");
    if (!hilite || !disabled || !field || !disabledField) return;
    const bool enabled = control->get_enabled();
    hilite->setVisible(enabled);
    disabled->setVisible(!enabled);
    // Runs one change on the enabled and the disabled field alike, so the hidden look gets it too.
    const auto both = [&](auto&& apply) {
        apply(*field);
        apply(*disabledField);
    };
    if (control->get_multiline() != field->multiline())
        both([&](aeris::TextField& f) { f.setMultiline(control->get_multiline()); });
    if (control->get_wordWrap() != field->wordWrap())
        both([&](aeris::TextField& f) { f.setWordWrap(control->get_wordWrap()); });
    if (control->get_text() != field->text()) both([&](aeris::TextField& f) { f.setText(control->get_text()); });
    both([&](aeris::TextField& f) { f.setDisplayAsPassword(control->get_displayAsPassword()); });
    const double width = control->get_width();
    // A control 100 wide gets fields 96 wide, while its backgrounds take the full 100 in
    // fitLooksToHeight.
    if (field->width() != width - 4) both([&](aeris::TextField& f) { f.setWidth(width - 4); });
    fitLooksToHeight(control, data);
}

void NEBDefaultTextFieldTheme::fitLooksToHeight(const TextFieldPtr& control, const Value& data) {
    const double height = control->get_height();
    for (const char* face : {"hilite", "disabled"}) {
        const std::string name = face;
        // A field that already has the height is not set again.
        if (auto field = textFieldPart(data, (name + ".textField").c_str()); field && field->height() != height) {
            field->setHeight(height);
        }
        if (auto back = themeclips::part(data, (name + ".back").c_str())) {
            back->setWidth(control->get_width());
            back->setHeight(height);
        }
    }
}

}  // namespace neb
