#include "neb/controls/NEBTimeBar.h"

#include <algorithm>
#include <cmath>

#include "aeris/core/Conversions.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/theme/NEBTimeBarTheme.h"

namespace neb {

void NEBTimeBar::readXML() {
    NEBControl::readXML();
    auto number = [&](const char* name) { return aeris::toNumber(iXML.attribute(name)); };
    if (iXML.hasAttribute("minValue")) iMinValue = number("minValue");
    if (iXML.hasAttribute("maxValue")) iMaxValue = number("maxValue");
    if (iXML.hasAttribute("timeBarValue")) iTimeBarValue = number("timeBarValue");
}

bool NEBTimeBar::controlMessage(const std::shared_ptr<NEBControlMessage>& message) {
    if (message->get_isTestMessage() || message->get_selector() != "showValue") return false;
    const double v = message->get_data().get("value").asNumber();
    const double value = std::min(std::max(v, iMinValue), iMaxValue);
    iTimeBarValue = std::isnan(value) ? iMinValue : value;
    refreshGraphics(REFRESH_BARSIZE);
    return true;
}

void NEBTimeBar::initGraphics() { requireTheme<NEBTimeBarTheme>("time-bar")->initGraphics(sharedAs<NEBTimeBar>()); }

void NEBTimeBar::deleteGraphics() {
    if (auto theme = NEBTimeBarTheme::get_instance()) theme->deleteGraphics(sharedAs<NEBTimeBar>());
}

void NEBTimeBar::refreshGraphics(const std::string& kind) {
    if (auto theme = NEBTimeBarTheme::get_instance()) theme->refreshGraphics(sharedAs<NEBTimeBar>(), kind);
}

double NEBTimeBar::valueFraction() const {
    const double range = iMaxValue - iMinValue;
    if (!(range > 0)) return 0;
    const double t = (iTimeBarValue - iMinValue) / range;
    return std::isnan(t) ? 0 : std::clamp(t, 0.0, 1.0);
}

}  // namespace neb
