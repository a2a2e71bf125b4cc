#include "ui/theme/QKMenuTheme.h"

#include <cmath>

#include "aeris/artwork/ArtworkUses.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/text/TextField.h"
#include "neb/core/NEBClass.h"
#include "neb/core/NEBClasses.h"
#include "neb/menu/NEBMenu.h"
#include "neb/theme/default/NEBThemeClips.h"
#include "ui/theme/QKTheme.h"

// Beyond what the framework's menu drawing reads: what the rows' last step places.
AERIS_ARTWORK_USES("menuItem", "back", "hilite.textField", "hilite.check", "disabled.textField", "disabled.check",
                   "selected.textField", "selected.check");

namespace ui {

void QKMenuTheme::defineClass() {
    // The registry knows the family's interface as the base, as the theme resource does;
    // the drawing is shared with the framework's menu look.
    neb::NEBClasses::registerClass("qkmenutheme",
                                   neb::NEBClass::define<QKMenuTheme, neb::NEBMenuTheme>("ui::QKMenuTheme"));
}

void QKMenuTheme::readXML() {
    const double defaults[] = {iLeftOffset,     iLeftItemOffset, iTitleWidthSpace,  iMenuVertOffset,
                               iItemWidthSpace, iItemHeight,     iDividerItemHeight};
    NEBDefaultMenuTheme::readXML();
    double* fields[] = {&iLeftOffset,     &iLeftItemOffset, &iTitleWidthSpace,  &iMenuVertOffset,
                        &iItemWidthSpace, &iItemHeight,     &iDividerItemHeight};
    for (std::size_t i = 0; i < std::size(fields); ++i) {
        if (std::isnan(*fields[i])) *fields[i] = defaults[i];
    }
}

std::shared_ptr<neb::NEBTheme> QKMenuTheme::fontTheme() const { return QKTheme::instance(); }

void QKMenuTheme::setFaceFont(neb::NEBTheme& theme, aeris::TextField& field, double size, double alpha, bool itemRow) {
    if (itemRow) {
        QKTheme::instance()->setStandardBoldFont(field, size, alpha);
    } else {
        theme.setStandardFont(field, size, alpha);
    }
}

void QKMenuTheme::placeItemFace(const EntryPtr& entry, const std::shared_ptr<aeris::MovieClip>& clip,
                                const std::shared_ptr<aeris::DisplayObject>& face) {
    const double rowHeight = entry->rect.height;
    if (auto back = neb::themeclips::child(clip, "back")) back->setHeight(rowHeight);
    if (!face) return;
    if (auto text = std::dynamic_pointer_cast<aeris::TextField>(neb::themeclips::child(face, "textField"))) {
        text->setY(std::floor((rowHeight - text->textHeight()) / 2));
    }
    if (auto check = neb::themeclips::child(face, "check")) check->setY(std::floor((rowHeight - check->height()) / 2));
}

}  // namespace ui
