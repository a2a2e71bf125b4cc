#include "neb/theme/default/NEBDefaultTheme.h"

#include "aeris/core/Conversions.h"
#include "aeris/io/Capabilities.h"
#include "neb/core/NEBClass.h"
#include "neb/resource/NEBLocale.h"
#include "neb/theme/default/NEBDefaultWindowTheme.h"

namespace neb {

NEBDefaultTheme::NEBDefaultTheme() = default;

void NEBDefaultTheme::construct(const aeris::XML& xml) {
    NEBTheme::construct(xml);
    const bool mac = aeris::Capabilities::os().find("Mac") != std::string::npos;
    const std::string prefix = mac ? "$$$/NEBThemeFontMac/" : "$$$/NEBThemeFontWin/";
    iThemeFont = NEBLocale::getStringForKey(prefix + "FontName=Lucida Sans");
    iThemeFontEmbed = NEBLocale::getStringForKey(prefix + "Embedded=true") == "true";
    iThemeFontSizeDelta = aeris::toNumber(NEBLocale::getStringForKey(prefix + "SizeDelta=0"));
    iThemeFontYDelta = aeris::toNumber(NEBLocale::getStringForKey(prefix + "YDelta=0"));
}

void NEBDefaultTheme::defineClasses() {
    NEBTheme::defineClasses();
    NEBClass::define<NEBDefaultTheme, NEBTheme>("neb::NEBDefaultTheme");
    NEBClass::define<NEBDefaultWindowTheme, NEBWindowTheme>("neb::NEBDefaultWindowTheme");
}

}  // namespace neb
