/*
 * Picks the clip for a decor view from its style and the "qkblack" flag in its id, and refuses
 * styles that have none before the framework's setup starts.
 */
#include "ui/theme/QKDecorViewTheme.h"

#include "aeris/artwork/ArtworkUses.h"
#include "neb/core/NEBClass.h"
#include "neb/core/NEBClasses.h"
#include "neb/core/NullReference.h"
#include "neb/view/NEBDecorView.h"

namespace ui {

AERIS_ARTWORK_USES("decorBoxBlack");
AERIS_ARTWORK_USES("decorHLineBlack");
AERIS_ARTWORK_USES("decorVLineBlack");

void QKDecorViewTheme::defineClass() {
    neb::NEBClasses::registerClass(
        "qkdecorviewtheme",
        neb::NEBClass::define<QKDecorViewTheme, neb::NEBDefaultDecorViewTheme>("ui::QKDecorViewTheme"));
}

void QKDecorViewTheme::initGraphics(const neb::NEBObjectPtr& object) {
    auto view = std::dynamic_pointer_cast<neb::NEBDecorView>(object);
    // An object that is no decor view is passed over without an error.
    if (!view) return;
    // Checked ahead of the framework's setup, so a failure happens before that has changed
    // anything on the view.
    if (!clipIdFor(*view)) {
        neb::throwNullReference("artwork clip for the decoration style \"" + view->get_decoStyle() + "\" of " +
                                view->toString() + " in " + className());
    }
    NEBDefaultDecorViewTheme::initGraphics(object);
}

// Null stands for an unknown style, with or without the black flag; initGraphics turns it into the
// error.
const char* QKDecorViewTheme::clipIdFor(const neb::NEBDecorView& view) const {
    const bool black = view.get_id().find("qkblack") != std::string::npos;
    const std::string& style = view.get_decoStyle();
    if (style == "box") return black ? "decorBoxBlack" : "decorBox";
    if (style == "hline") return black ? "decorHLineBlack" : "decorHLine";
    if (style == "vline") return black ? "decorVLineBlack" : "decorVLine";
    return nullptr;
}

}  // namespace ui
