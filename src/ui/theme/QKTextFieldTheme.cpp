#include "ui/theme/QKTextFieldTheme.h"

#include <cmath>

#include "aeris/artwork/ArtworkUses.h"
#include "aeris/text/TextField.h"
#include "aeris/text/TextLineMetrics.h"
#include "neb/controls/NEBTextField.h"
#include "neb/core/NEBClass.h"
#include "neb/core/NEBClasses.h"
#include "neb/theme/default/NEBThemeClips.h"

AERIS_ARTWORK_USES("textField", "hilite", "hilite.textField", "hilite.back", "disabled", "disabled.textField",
                   "disabled.back");

namespace ui {

void QKTextFieldTheme::defineClass() {
    neb::NEBClasses::registerClass(
        "qktextfieldtheme",
        neb::NEBClass::define<QKTextFieldTheme, neb::NEBDefaultTextFieldTheme>("ui::QKTextFieldTheme"));
}

void QKTextFieldTheme::refreshGraphics(const TextFieldPtr& control, const std::string& kind) {
    if (kind != REFRESH_TEXT) {
        NEBDefaultTextFieldTheme::refreshGraphics(control, kind);
        return;
    }
    const neb::Value data = control->get_themeData();
    auto shown = std::dynamic_pointer_cast<aeris::TextField>(neb::themeclips::part(data, "hilite.textField"));
    auto hidden = std::dynamic_pointer_cast<aeris::TextField>(neb::themeclips::part(data, "disabled.textField"));
    if (!shown || !hidden || shown->text() == control->get_text()) return;
    shown->setText(control->get_text());
    hidden->setText(control->get_text());
}

namespace {

// The height a field's text is centred by: its text's, or while it is empty the line the
// font would make (an empty field measures 0, and what the user then types would start at
// the middle and run below the well).
double centredHeight(const aeris::TextField& field) {
    if (!field.text().empty() || field.numLines() == 0) return field.textHeight();
    return field.getLineMetrics(0).height;
}

}  // namespace

void QKTextFieldTheme::fitLooksToHeight(const TextFieldPtr& control, const neb::Value& data) {
    const double height = control->get_height();
    for (const char* face : {"hilite", "disabled"}) {
        const std::string name = face;
        auto field =
            std::dynamic_pointer_cast<aeris::TextField>(neb::themeclips::part(data, (name + ".textField").c_str()));
        field->setY(std::floor((height - centredHeight(*field)) / 2));
        auto back = neb::themeclips::part(data, (name + ".back").c_str());
        back->setWidth(control->get_width());
        back->setY(5);
        back->setHeight(height - 10);
    }
}

}  // namespace ui
