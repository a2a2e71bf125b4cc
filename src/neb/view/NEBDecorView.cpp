/*
 * Reads the style and leaves all drawing to the theme, to which it passes itself as a plain
 * NEBObject. Without a theme instance the graphics calls do nothing; without a "style" attribute
 * the current style stays.
 */
#include "neb/view/NEBDecorView.h"

#include "neb/theme/NEBDecorViewTheme.h"

namespace neb {

void NEBDecorView::readXML() {
    NEBView::readXML();
    if (iXML.hasAttribute("style")) iDecoStyle = iXML.attribute("style");
}

void NEBDecorView::initGraphics() {
    if (auto theme = NEBDecorViewTheme::get_instance()) theme->initGraphics(sharedAs<NEBObject>());
}

void NEBDecorView::deleteGraphics() {
    if (auto theme = NEBDecorViewTheme::get_instance()) theme->deleteGraphics(sharedAs<NEBObject>());
}

void NEBDecorView::refreshGraphics(const std::string& kind) {
    if (auto theme = NEBDecorViewTheme::get_instance()) theme->refreshGraphics(sharedAs<NEBObject>(), kind);
}

}  // namespace neb
