/*
 * Draws a time bar by loading its artwork clip for the bar, then resizing and toggling the parts
 * of that clip. Until initGraphics has attached the clip, refreshGraphics finds no filled part and
 * returns. The margin read from the XML is one value shared by the bars this theme draws.
 */
#include "neb/theme/default/NEBDefaultTimeBarTheme.h"

#include <cmath>

#include "aeris/artwork/ArtworkUses.h"
#include "aeris/core/Conversions.h"
#include "aeris/display/DisplayObject.h"
#include "neb/controls/NEBTimeBar.h"
#include "neb/theme/default/NEBThemeClips.h"

AERIS_ARTWORK_USES("timeBar", "back", "backdisabled", "bar");

namespace neb {

void NEBDefaultTimeBarTheme::readXML() {
    NEBTimeBarTheme::readXML();
    if (!iXML.hasAttribute("timeBarMargin")) return;
    const double margin = aeris::toNumber(iXML.attribute("timeBarMargin"));
    // A NaN margin would give every bar a NaN width.
    if (!std::isnan(margin)) iTimeBarMargin = margin;
}

double NEBDefaultTimeBarTheme::getTimeBarMargin(const BarPtr&) { return iTimeBarMargin; }

void NEBDefaultTimeBarTheme::initGraphics(const BarPtr& bar) {
    themeclips::attach(bar, CLIP_ID, {"back", "backdisabled", "bar"}, className());
}

void NEBDefaultTimeBarTheme::deleteGraphics(const BarPtr& bar) { themeclips::detach(bar); }

void NEBDefaultTimeBarTheme::refreshGraphics(const BarPtr& bar, const std::string& change) {
    const Value data = bar->get_themeData();
    auto filled = themeclips::part(data, "bar");
    if (!filled) return;
    // Width 210, margin 5 and fraction 0.5 give floor(200 * 0.5) = 100.
    const double length = std::floor((bar->get_width() - 2 * iTimeBarMargin) * bar->valueFraction());
    if (change == NEBTimeBar::REFRESH_BARSIZE) {
        filled->setWidth(length);
        return;
    }
    auto back = themeclips::part(data, "back");
    auto backDisabled = themeclips::part(data, "backdisabled");
    const bool enabled = bar->get_enabled();
    back->setWidth(bar->get_width());
    backDisabled->setWidth(bar->get_width());
    back->setVisible(enabled);
    filled->setVisible(enabled);
    backDisabled->setVisible(!enabled);
    // The filled part is hidden while disabled, so a full refresh leaves its width until the bar
    // is enabled again.
    if (enabled) filled->setWidth(length);
}

}  // namespace neb
