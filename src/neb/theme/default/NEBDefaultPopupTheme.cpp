#include "neb/theme/default/NEBDefaultPopupTheme.h"

#include "aeris/artwork/ArtworkUses.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/text/TextField.h"
#include "neb/menu/NEBMenu.h"
#include "neb/menu/NEBPopup.h"
#include "neb/theme/NEBTheme.h"
#include "neb/theme/default/NEBThemeClips.h"

AERIS_ARTWORK_USES("popup", "hilite.title", "hilite.back", "disabled.title", "disabled.back");

namespace neb {

void NEBDefaultPopupTheme::initGraphics(const PopupPtr& popup) {
    auto clip = themeclips::attach(popup, CLIP_ID, {"hilite.title", "hilite.back", "disabled.title", "disabled.back"});
    auto theme = NEBTheme::get_instance();
    if (!theme) return;
    auto font = [&](const char* path, double alpha) {
        if (auto title = std::dynamic_pointer_cast<aeris::TextField>(themeclips::child(clip, path))) {
            theme->setStandardFont(*title, theme->get_normalFontSize(), alpha);
        }
    };
    font("hilite.title", theme->get_hiliteFontAlpha());
    font("disabled.title", theme->get_disabledFontAlpha());
}

void NEBDefaultPopupTheme::deleteGraphics(const PopupPtr& popup) { themeclips::detach(popup); }

void NEBDefaultPopupTheme::refreshGraphics(const PopupPtr& popup, const std::string&) {
    const Value data = popup->get_themeData();
    auto hilite = themeclips::part(data, "hilite");
    auto disabled = themeclips::part(data, "disabled");
    if (!hilite || !disabled) return;
    const bool enabled = popup->get_enabled();
    hilite->setVisible(enabled);
    disabled->setVisible(!enabled);
    const char* face = enabled ? "hilite" : "disabled";
    std::string text;
    const std::int32_t chosen = popup->get_selectedItem();
    auto menu = popup->get_menu();
    if (chosen != -1 && menu && chosen >= 0 && chosen < menu->getItemCount())
        text = menu->getItemAt(chosen)->get_title();
    auto title =
        std::dynamic_pointer_cast<aeris::TextField>(themeclips::part(data, (std::string(face) + ".title").c_str()));
    if (title) {
        title->setText(text);
        title->setWidth(popup->get_width());
    }
    if (auto back = themeclips::part(data, (std::string(face) + ".back").c_str())) back->setWidth(popup->get_width());
}

}  // namespace neb
