#include "ui/theme/QKTextFieldTheme.h"

#include <cmath>

#include "aeris/artwork/ArtworkUses.h"
#include "aeris/text/TextField.h"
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

void QKTextFieldTheme::fitLooksToHeight(const TextFieldPtr& control, const neb::Value& data) {
    const double height = control->get_height();
    for (const char* face : {"hilite", "disabled"}) {
        const std::string name = face;
        auto field =
            std::dynamic_pointer_cast<aeris::TextField>(neb::themeclips::part(data, (name + ".textField").c_str()));
        field->setY(std::floor((height - field->textHeight()) / 2));
        auto back = neb::themeclips::part(data, (name + ".back").c_str());
        back->setWidth(control->get_width());
        back->setY(5);
        back->setHeight(height - 10);
    }
}

}  // namespace ui
