/*
 * Restyles switch bar parts on top of the framework's default theme. Making a part first demands
 * the application's theme object, from which the title hook then takes the bold font, size and
 * alpha. The layout hook places the title and stretches the piece.
 */
#include "ui/theme/QKSwitchBarTheme.h"

#include <cmath>

#include "aeris/artwork/ArtworkUses.h"
#include "aeris/display/DisplayObject.h"
#include "aeris/text/TextField.h"
#include "neb/core/NEBClass.h"
#include "neb/core/NEBClasses.h"
#include "neb/menu/NEBSwitchBar.h"
#include "ui/theme/QKTheme.h"

AERIS_ARTWORK_USES("switchBar", "hilite.title", "hilite.left", "hilite.middle", "hilite.right", "selected.title",
                   "selected.left", "selected.middle", "selected.right", "partSelected.title", "partSelected.left",
                   "partSelected.middle", "partSelected.right");

namespace ui {

void QKSwitchBarTheme::defineClass() {
    neb::NEBClasses::registerClass(
        "qkswitchbartheme",
        neb::NEBClass::define<QKSwitchBarTheme, neb::NEBDefaultSwitchBarTheme>("ui::QKSwitchBarTheme"));
}

void QKSwitchBarTheme::partInitGraphics(const PartPtr& part) {
    QKTheme::instance();
    NEBDefaultSwitchBarTheme::partInitGraphics(part);
}

void QKSwitchBarTheme::setTitleFont(aeris::TextField& title, const std::string& face) {
    auto theme = QKTheme::instance();
    // A title that is not yet a marked copy is replaced in its parent by this call, so the
    // reference passed in then names the removed field.
    theme->setStandardBoldFont(title, theme->get_largeFontSize(),
                               face == "hilite" ? theme->get_hiliteFontAlpha() : theme->get_selectedFontAlpha());
}

void QKSwitchBarTheme::faceLaidOut(const PartPtr& part, aeris::DisplayObject& piece, aeris::TextField& title) {
    // Rounding down keeps the title on a whole pixel: a part 25 high with text 14 high gives 5.5,
    // so y is 5.
    title.setY(std::floor((part->get_height() - title.textHeight()) / 2));
    piece.setHeight(part->get_height());
    // Filters are drawn anew for the new text.
    title.setFilters(title.filters());
}

}  // namespace ui
