/*
 * Draws accordion panels by attaching an artwork clip to each panel and adjusting its children.
 * initGraphics attaches the clip and sets the title font once; refreshGraphics then rewrites size,
 * text, alpha and arrow from the panel's current state, and deleteGraphics detaches the clip. The
 * minimum width is measured on the text the last refresh wrote, while the minimum height needs
 * only the title height and the open flag.
 */
#include "neb/theme/default/NEBDefaultAccordionPanelTheme.h"

#include <algorithm>
#include <cmath>

#include "aeris/artwork/ArtworkUses.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/core/Conversions.h"
#include "aeris/text/TextField.h"
#include "neb/theme/NEBTheme.h"
#include "neb/theme/default/NEBThemeClips.h"
#include "neb/view/NEBAccordionView.h"

AERIS_ARTWORK_USES("accordionPanel", "back", "title", "arrow");

namespace neb {

namespace {

std::shared_ptr<aeris::TextField> accordionTitleField(const Value& data) {
    return std::dynamic_pointer_cast<aeris::TextField>(themeclips::part(data, "title"));
}

}  // namespace

void NEBDefaultAccordionPanelTheme::readXML() {
    NEBAccordionPanelTheme::readXML();
    if (!iXML.hasAttribute("titleHeight")) return;
    // Text that does not parse comes back as NaN; storing it would turn the heights computed from
    // iTitleHeight into NaN too.
    const double height = aeris::toNumber(iXML.attribute("titleHeight"));
    if (!std::isnan(height)) iTitleHeight = height;
}

// Works on a copy and shifts only the bytes a to z: "Café 2" becomes "CAFé 2".
std::string NEBDefaultAccordionPanelTheme::titleInCapitals(const std::string& title) const {
    // Titles are UTF-8: only ASCII letters change, the other bytes stay whole.
    std::string text = title;
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

double NEBDefaultAccordionPanelTheme::getTitleHeight(const PanelPtr&) { return iTitleHeight; }

void NEBDefaultAccordionPanelTheme::initGraphics(const PanelPtr& panel) {
    themeclips::attach(panel, CLIP_ID, {"back", "title", "arrow"});
    auto theme = NEBTheme::get_instance();
    if (!theme) return;
    if (auto title = accordionTitleField(panel->get_themeData()))
        theme->setStandardFont(*title, theme->get_smallFontSize(), theme->get_selectedFontAlpha());
}

void NEBDefaultAccordionPanelTheme::deleteGraphics(const PanelPtr& panel) { themeclips::detach(panel); }

void NEBDefaultAccordionPanelTheme::refreshGraphics(const PanelPtr& panel, const std::string&) {
    const Value data = panel->get_themeData();
    auto back = themeclips::part(data, "back");
    auto title = accordionTitleField(data);
    auto arrow = themeclips::part(data, "arrow");
    if (!back || !title || !arrow) return;
    back->setWidth(panel->get_width());
    back->setHeight(std::max(panel->get_height(), 30.0));
    title->setText(titleInCapitals(panel->get_title()));
    auto theme = NEBTheme::get_instance();
    // The fallbacks without a theme equal the alphas the NEBTheme base class returns.
    const double selected = theme ? theme->get_selectedFontAlpha() : 0.9;
    const double disabled = theme ? theme->get_disabledFontAlpha() : 0.3;
    const double alpha = panel->get_enabled() ? selected : disabled;
    title->setAlpha(alpha);
    arrow->setAlpha(alpha);
    arrow->setRotation(panel->get_uncollapsed() ? 90 : 0);
}

double NEBDefaultAccordionPanelTheme::calcMinWidth(const PanelPtr& panel, double) {
    const Value data = panel->get_themeData();
    auto title = accordionTitleField(data);
    auto arrow = themeclips::part(data, "arrow");
    if (!title || !arrow) return 0;
    // With an arrow 10 wide and text 60.4 wide this gives ceil(94.4) = 95.
    return std::ceil(arrow->width() + title->textWidth() + 24);
}

double NEBDefaultAccordionPanelTheme::calcMinHeight(const PanelPtr& panel, double) {
    // An open panel asks for 10 more than its title strip: with the default of 19 that is 29 open
    // and 19 closed.
    return std::ceil(panel->get_uncollapsed() ? iTitleHeight + 10 : iTitleHeight);
}

}  // namespace neb
