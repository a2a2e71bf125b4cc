#include "neb/theme/default/NEBDefaultTheme.h"

#include <cmath>
#include <cstdint>

#include "aeris/core/Conversions.h"
#include "aeris/display/Sprite.h"
#include "aeris/io/Capabilities.h"
#include "aeris/text/Font.h"
#include "aeris/text/TextField.h"
#include "aeris/text/TextFormat.h"
#include "neb/core/NEBClass.h"
#include "neb/resource/NEBLocale.h"
#include "neb/theme/default/NEBDefaultAccordionPanelTheme.h"
#include "neb/theme/default/NEBDefaultButtonTheme.h"
#include "neb/theme/default/NEBDefaultColorFieldTheme.h"
#include "neb/theme/default/NEBDefaultScrollBarTheme.h"
#include "neb/theme/default/NEBDefaultSliderTheme.h"
#include "neb/theme/default/NEBDefaultSplitViewTheme.h"
#include "neb/theme/default/NEBDefaultTextFieldTheme.h"
#include "neb/theme/default/NEBDefaultTimeBarTheme.h"
#include "neb/theme/default/NEBDefaultWindowTheme.h"
#include "neb/view/NEBView.h"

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

void NEBDefaultTheme::setStandardFont(aeris::TextField& textField, double size, double alpha) {
    bool embedded = false;
    if (iThemeFontEmbed) {
        for (const auto& font : aeris::Font::enumerateFonts(false)) {
            if (font->fontName() == iThemeFont) embedded = true;
        }
    }
    textField.setDefaultTextFormat(aeris::TextFormat(iThemeFont, size + iThemeFontSizeDelta));
    textField.setEmbedFonts(embedded);
    textField.setY(textField.y() + iThemeFontYDelta);
    if (alpha == -1) return;
    if (embedded) {
        textField.setAlpha(alpha);
    } else if (textField.textColor() == 0) {
        const auto v = static_cast<std::uint32_t>(std::floor((1 - alpha) * 255)) & 0xFF;
        textField.setTextColor(v * 65536 + v * 256 + v);
    }
}

void NEBDefaultTheme::drawViewFrame(const std::shared_ptr<NEBObject>& object) {
    auto view = std::dynamic_pointer_cast<NEBView>(object);
    auto layer = view ? view->get_frontLayer() : nullptr;
    if (!layer) return;
    const double w = view->get_width();
    const double h = view->get_height();
    const std::int32_t sides = view->get_drawFrame();
    auto& g = layer->graphics();
    g.lineStyle(1, iIsDarkTheme ? 0x808080 : 0x606060, 1);
    if (sides & NEBView::FRAME_TOP) {
        g.moveTo(0, 0.5);
        g.lineTo(w, 0.5);
    }
    if (sides & NEBView::FRAME_LEFT) {
        g.moveTo(0.5, 0);
        g.lineTo(0.5, h);
    }
    if (sides & NEBView::FRAME_BOTTOM) {
        g.moveTo(0, h - 0.5);
        g.lineTo(w, h - 0.5);
    }
    if (sides & NEBView::FRAME_RIGHT) {
        g.moveTo(w - 0.5, 0);
        g.lineTo(w - 0.5, h);
    }
}

void NEBDefaultTheme::defineClasses() {
    NEBTheme::defineClasses();
    NEBClass::define<NEBDefaultTheme, NEBTheme>("neb::NEBDefaultTheme");
    NEBClass::define<NEBDefaultWindowTheme, NEBWindowTheme>("neb::NEBDefaultWindowTheme");
    NEBClass::define<NEBDefaultSliderTheme, NEBSliderTheme>("neb::NEBDefaultSliderTheme");
    NEBClass::define<NEBDefaultTextFieldTheme, NEBTextFieldTheme>("neb::NEBDefaultTextFieldTheme");
    NEBClass::define<NEBDefaultColorFieldTheme, NEBColorFieldTheme>("neb::NEBDefaultColorFieldTheme");
    NEBClass::define<NEBDefaultTimeBarTheme, NEBTimeBarTheme>("neb::NEBDefaultTimeBarTheme");
    NEBClass::define<NEBDefaultButtonTheme, NEBButtonTheme>("neb::NEBDefaultButtonTheme");
    NEBClass::define<NEBDefaultScrollBarTheme, NEBScrollBarTheme>("neb::NEBDefaultScrollBarTheme");
    NEBClass::define<NEBSplitViewTheme, NEBMessageHandler>("neb::NEBSplitViewTheme");
    NEBClass::define<NEBDefaultSplitViewTheme, NEBSplitViewTheme>("neb::NEBDefaultSplitViewTheme");
    NEBClass::define<NEBAccordionPanelTheme, NEBMessageHandler>("neb::NEBAccordionPanelTheme");
    NEBClass::define<NEBDefaultAccordionPanelTheme, NEBAccordionPanelTheme>("neb::NEBDefaultAccordionPanelTheme");
}

}  // namespace neb
