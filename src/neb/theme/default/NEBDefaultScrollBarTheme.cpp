#include "neb/theme/default/NEBDefaultScrollBarTheme.h"

#include <cmath>

#include "aeris/artwork/ArtworkUses.h"
#include "aeris/core/Conversions.h"
#include "aeris/display/DisplayObjectContainer.h"
#include "neb/controls/NEBScrollBar.h"
#include "neb/theme/default/NEBThemeClips.h"

AERIS_ARTWORK_USES("scrollBar", "horiz", "vert", "horiz.hilite.backAll", "horiz.hilite.back", "horiz.hilite.thumb",
                   "horiz.disabled.backAll", "horiz.disabled.back", "horiz.disabled.thumb", "vert.hilite.backAll",
                   "vert.hilite.back", "vert.hilite.thumb", "vert.disabled.backAll", "vert.disabled.back",
                   "vert.disabled.thumb");

namespace neb {

namespace {

std::shared_ptr<aeris::DisplayObject> scrollBarChild(const std::shared_ptr<aeris::DisplayObject>& parent,
                                                     const char* name) {
    auto container = std::dynamic_pointer_cast<aeris::DisplayObjectContainer>(parent);
    return container ? container->getChildByName(name) : nullptr;
}

// Places a part along the bar's axis only.
void placeAlongBar(const std::shared_ptr<aeris::DisplayObject>& part, bool horizontal, double position, double length) {
    if (!part) return;
    if (horizontal) {
        part->setX(position);
        if (length >= 0) part->setWidth(length);
    } else {
        part->setY(position);
        if (length >= 0) part->setHeight(length);
    }
}

}  // namespace

void NEBDefaultScrollBarTheme::readXML() {
    NEBScrollBarTheme::readXML();
    auto read = [&](const char* name, double& field) {
        if (!iXML.hasAttribute(name)) return;
        const double value = aeris::toNumber(iXML.attribute(name));
        if (!std::isnan(value)) field = value;
    };
    read("buttonSize", iButtonSize);
    read("thumbMargin", iThumbMargin);
    read("thumbOffset", iThumbOffset);
}

double NEBDefaultScrollBarTheme::getButtonSize(const BarPtr&) { return iButtonSize; }

double NEBDefaultScrollBarTheme::getThumbMargin(const BarPtr&) { return iThumbMargin; }

double NEBDefaultScrollBarTheme::getThumbOffset(const BarPtr&) { return iThumbOffset; }

double NEBDefaultScrollBarTheme::getThumbSpace(const BarPtr&, double barLength) {
    return barLength - 2 * (iThumbMargin + iThumbOffset);
}

void NEBDefaultScrollBarTheme::initGraphics(const BarPtr& bar) { themeclips::attach(bar, CLIP_ID, {"horiz", "vert"}); }

void NEBDefaultScrollBarTheme::deleteGraphics(const BarPtr& bar) { themeclips::detach(bar); }

void NEBDefaultScrollBarTheme::refreshGraphics(const BarPtr& bar, const std::string&) {
    const Value data = bar->get_themeData();
    auto horizLayout = themeclips::part(data, "horiz");
    auto vertLayout = themeclips::part(data, "vert");
    if (!horizLayout || !vertLayout) return;
    const bool horizontal = bar->get_isHorizontal();
    horizLayout->setVisible(horizontal);
    vertLayout->setVisible(!horizontal);
    const auto layout = horizontal ? horizLayout : vertLayout;
    const bool scrollable = bar->get_contentSize() > bar->get_viewSize();
    const bool active = bar->get_enabled() && scrollable;
    auto hilite = scrollBarChild(layout, "hilite");
    auto disabled = scrollBarChild(layout, "disabled");
    if (hilite) hilite->setVisible(active);
    if (disabled) disabled->setVisible(!active);
    const auto face = active ? hilite : disabled;
    if (!face) return;

    const double length = horizontal ? bar->get_width() : bar->get_height();
    placeAlongBar(scrollBarChild(face, "back"), horizontal, iThumbOffset, length - 2 * iThumbOffset);
    placeAlongBar(scrollBarChild(face, "backAll"), horizontal, 0, length);
    if (auto button1 = scrollBarChild(face, "button1")) {
        auto button2 = scrollBarChild(face, "button2");
        button1->setVisible(bar->get_button1Hilite());
        placeAlongBar(button1, horizontal, 0, -1);
        if (button2) {
            button2->setVisible(bar->get_button2Hilite());
            placeAlongBar(button2, horizontal, length - 17, -1);
        }
    }
    auto thumb = scrollBarChild(face, "thumb");
    auto back = scrollBarChild(face, "back");
    if (!scrollable) {
        if (thumb) thumb->setVisible(false);
        if (back) back->setVisible(false);
        return;
    }
    const double space = getThumbSpace(bar, length);
    const double thumbLength = std::floor(space * bar->get_viewSize() / bar->get_contentSize());
    const double thumbPosition =
        std::floor(bar->get_scrollValue() / (bar->get_contentSize() - bar->get_viewSize()) * (space - thumbLength));
    placeAlongBar(thumb, horizontal, std::floor(thumbPosition + iThumbOffset),
                  std::floor(thumbLength + 2 * iThumbMargin));
    if (thumb) thumb->setVisible(true);
    if (back) back->setVisible(true);
}

}  // namespace neb
