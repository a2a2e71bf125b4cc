/*
 * Registers the accordion-panel theme under its element name and changes two steps of the
 * framework's default: error reporting in initGraphics and the title's capitals.
 */
#include "ui/theme/QKAccordionPanelTheme.h"

#include "aeris/text/LocaleText.h"
#include "neb/core/NEBClass.h"
#include "neb/core/NEBClasses.h"
#include "ui/theme/QKFamilyFailure.h"

namespace ui {

void QKAccordionPanelTheme::defineClass() {
    neb::NEBClasses::registerClass(
        "qkaccordionpaneltheme",
        neb::NEBClass::define<QKAccordionPanelTheme, neb::NEBDefaultAccordionPanelTheme>("ui::QKAccordionPanelTheme"));
}

void QKAccordionPanelTheme::initGraphics(const PanelPtr& panel) {
    // The base does all the building; inFamily wraps it so that a failure names this family.
    inFamily("QKAccordionPanelTheme", [&] { NEBDefaultAccordionPanelTheme::initGraphics(panel); });
}

std::string QKAccordionPanelTheme::titleInCapitals(const std::string& title) const {
    return aeris::toLocaleUpperCase(title);
}

}  // namespace ui
