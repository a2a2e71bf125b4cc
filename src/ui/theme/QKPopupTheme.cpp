#include "ui/theme/QKPopupTheme.h"

#include <cmath>

#include "aeris/artwork/MovieClip.h"
#include "aeris/text/TextField.h"
#include "neb/core/NEBClass.h"
#include "neb/core/NEBClasses.h"
#include "neb/core/NullReference.h"
#include "neb/menu/NEBPopup.h"
#include "neb/theme/default/NEBThemeClips.h"
#include "neb/view/NEBView.h"
#include "ui/theme/QKTheme.h"
#include "ui/theme/QKThemeClips.h"

namespace ui {

namespace {

std::shared_ptr<aeris::TextField> popupTitle(const std::shared_ptr<aeris::DisplayObject>& from, const char* path) {
    auto title = std::dynamic_pointer_cast<aeris::TextField>(neb::themeclips::child(from, path));
    if (!title) neb::throwNullReference(std::string("popup title \"") + path + "\"");
    return title;
}

}  // namespace

void QKPopupTheme::defineClass() {
    neb::NEBClasses::registerClass("qkpopuptheme",
                                   neb::NEBClass::define<QKPopupTheme, neb::NEBDefaultPopupTheme>("ui::QKPopupTheme"));
}

void QKPopupTheme::initGraphics(const PopupPtr& popup) {
    auto clip = qkclips::attach(popup, "ui::QKPopupTheme", CLIP_ID,
                                {"hilite.title", "hilite.back", "disabled.title", "disabled.back"});
    auto theme = QKTheme::instance();
    const double size = theme->get_normalFontSize();
    theme->setStandardBoldFont(*popupTitle(clip, "hilite.title"), size, theme->get_hiliteFontAlpha());
    theme->setStandardBoldFont(*popupTitle(clip, "disabled.title"), size, theme->get_disabledFontAlpha());
}

void QKPopupTheme::refreshGraphics(const PopupPtr& popup, const std::string& kind) {
    const neb::Value data = popup->get_themeData();
    // A popup whose graphics were deleted (its window closed) has nothing to draw.
    if (!data.isMap() || !data.get("clip").asObject<aeris::MovieClip>()) return;
    auto face = neb::themeclips::part(data, popup->get_enabled() ? "hilite" : "disabled");
    if (!face) neb::throwNullReference(popup->toString() + " has no popup artwork");
    // The faces' visibility, the chosen item's title and the widths.
    NEBDefaultPopupTheme::refreshGraphics(popup, kind);
    auto title = popupTitle(face, "title");
    title->setY(std::floor((popup->get_height() - title->textHeight()) / 2));
    neb::themeclips::child(face, "back")->setHeight(popup->get_height());
    if (kind == neb::NEBView::REFRESH_RESIZE) title->setFilters(title->filters());
}

}  // namespace ui
