#include "ui/theme/QKMenuButtonTheme.h"

#include "aeris/artwork/ArtworkUses.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/text/TextField.h"
#include "neb/core/NEBClass.h"
#include "neb/core/NEBClasses.h"
#include "neb/menu/NEBMenuButton.h"
#include "neb/theme/default/NEBThemeClips.h"
#include "ui/theme/QKTheme.h"

AERIS_ARTWORK_USES("menuButton", "hilite.title", "selected.title", "disabled.title");

namespace ui {

void QKMenuButtonTheme::defineClass() {
    // The registry knows the family's interface as the base, as the theme resource does;
    // the drawing is shared with the framework's menu-button look.
    neb::NEBClasses::registerClass(
        "qkmenubuttontheme",
        neb::NEBClass::define<QKMenuButtonTheme, neb::NEBMenuButtonTheme>("ui::QKMenuButtonTheme"));
}

std::shared_ptr<neb::NEBTheme> QKMenuButtonTheme::fontTheme() const { return QKTheme::instance(); }

void QKMenuButtonTheme::refreshGraphics(const ButtonPtr& button, const std::string& reason) {
    NEBDefaultMenuButtonTheme::refreshGraphics(button, reason);
    const char* face = !button->get_enabled()       ? "disabled.title"
                       : button->get_clickHilited() ? "selected.title"
                                                    : "hilite.title";
    if (auto title =
            std::dynamic_pointer_cast<aeris::TextField>(neb::themeclips::part(button->get_themeData(), face))) {
        title->setFilters(title->filters());
    }
}

}  // namespace ui
