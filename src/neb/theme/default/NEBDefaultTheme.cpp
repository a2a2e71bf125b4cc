/*
 * Supplies the default theme's fonts, text alpha, view frames and class registrations. While it is
 * constructed, the element's sizes and alphas are read first and the standard font's name,
 * embedding and offsets follow from the string table. postCreate registers the embedded font,
 * which setStandardFont then looks for among the registered fonts to choose between embedded and
 * device text. defineClasses binds the default control themes to their names, together with the
 * two classes that supply the interface fonts.
 */
#include "neb/theme/default/NEBDefaultTheme.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "aeris/core/Conversions.h"
#include "aeris/display/Sprite.h"
#include "aeris/io/Capabilities.h"
#include "aeris/text/Font.h"
#include "aeris/text/TextField.h"
#include "aeris/text/TextFormat.h"
#include "neb/core/NEBClass.h"
#include "neb/resource/NEBClassDomain.h"
#include "neb/resource/NEBFontResource.h"
#include "neb/resource/NEBLocale.h"
#include "neb/theme/default/NEBDefaultAccordionPanelTheme.h"
#include "neb/theme/default/NEBDefaultButtonTheme.h"
#include "neb/theme/default/NEBDefaultColorFieldTheme.h"
#include "neb/theme/default/NEBDefaultDecorTheme.h"
#include "neb/theme/default/NEBDefaultListControlTheme.h"
#include "neb/theme/default/NEBDefaultMenuButtonTheme.h"
#include "neb/theme/default/NEBDefaultMenuTheme.h"
#include "neb/theme/default/NEBDefaultPopupTheme.h"
#include "neb/theme/default/NEBDefaultScrollBarTheme.h"
#include "neb/theme/default/NEBDefaultSliderTheme.h"
#include "neb/theme/default/NEBDefaultSplitViewTheme.h"
#include "neb/theme/default/NEBDefaultSwitchBarTheme.h"
#include "neb/theme/default/NEBDefaultTextFieldTheme.h"
#include "neb/theme/default/NEBDefaultTimeBarTheme.h"
#include "neb/theme/default/NEBDefaultWindowTheme.h"
#include "neb/view/NEBView.h"
#include "neb/view/NEBViewClasses.h"

namespace neb {

namespace {

// A free face from a system package, named as the theme asks for its font: regular and
// bold share the name, the format's bold flag picks the face.
std::shared_ptr<aeris::Object> uiFace(bool bold) {
    const std::string file = aeris::Font::deviceFontFile("DejaVu Sans", bold);
    // No font file for the face means no font object, and the caller gets null.
    if (file.empty()) return nullptr;
    // The theme is asked when the face is created, not when the class is defined, so the face
    // takes the standard font name in force at that time. Without a theme the name is empty.
    auto theme = NEBTheme::get_instance();
    return aeris::Font::fromFile(file, theme ? theme->getStandardFontName() : std::string());
}

}  // namespace

NEBDefaultTheme::NEBDefaultTheme() = default;

void NEBDefaultTheme::construct(const aeris::XML& xml) {
    // The base constructs first; reading the font afterwards lets the string table overwrite what
    // was there before.
    NEBTheme::construct(xml);
    readThemeFont();
}

void NEBDefaultTheme::readThemeFont() {
    const bool mac = aeris::Capabilities::os().find("Mac") != std::string::npos;
    const std::string prefix = mac ? "$$$/NEBThemeFontMac/" : "$$$/NEBThemeFontWin/";
    iThemeFont = NEBLocale::getStringForKey(prefix + "FontName=Lucida Sans");
    // Only the exact text "true" turns embedding on; other text counts as false.
    iThemeFontEmbed = NEBLocale::getStringForKey(prefix + "Embedded=true") == "true";
    iThemeFontSizeDelta = aeris::toNumber(NEBLocale::getStringForKey(prefix + "SizeDelta=0"));
    iThemeFontYDelta = aeris::toNumber(NEBLocale::getStringForKey(prefix + "YDelta=0"));
}

void NEBDefaultTheme::readXML() {
    // Pairs each attribute with the member it fills, so a missing attribute keeps the member's
    // present value: without "smallFontSize" the size stays 9. This runs before the base reads its
    // part, so the sizes and alphas are already set by then.
    const std::pair<const char*, double*> fields[] = {
        {"smallFontSize", &iSmallFontSize}, {"normalFontSize", &iNormalFontSize},
        {"largeFontSize", &iLargeFontSize}, {"disabledFontAlpha", &iDisabledAlpha},
        {"hiliteFontAlpha", &iHiliteAlpha}, {"selectedFontAlpha", &iSelectAlpha},
    };
    for (const auto& [name, field] : fields) *field = numberAttribute(name, *field);
    NEBTheme::readXML();
}

double NEBDefaultTheme::numberAttribute(const char* name, double current) const {
    return iXML.hasAttribute(name) ? aeris::toNumber(iXML.attribute(name)) : current;
}

void NEBDefaultTheme::applyTextAlpha(aeris::TextField& textField, double alpha, bool embedded) {
    // -1 means "leave the look alone" and is not an alpha value.
    if (alpha == -1) return;
    if (embedded) {
        textField.setAlpha(alpha);
        return;
    }
    // Only black is turned into grey. A field already greyed keeps its grey on a second call, even
    // with another alpha.
    if (textField.textColor() != 0) return;
    const double level = std::floor((1 - alpha) * 255);
    // NaN is caught before the clamp, which would pass it on to a conversion that is undefined for
    // it. An alpha of 2 gives -255 and is held at 0.
    const auto v = static_cast<std::uint32_t>(std::isnan(level) ? 0 : std::clamp(level, 0.0, 255.0));
    // The same level goes into red, green and blue: alpha 0.3 gives floor(178.5) = 178, which is
    // 0xB2B2B2.
    textField.setTextColor(v * 65536 + v * 256 + v);
}

void NEBDefaultTheme::postCreate() {
    NEBTheme::postCreate();
    if (!iThemeFontEmbed) return;
    // A resource that yields no font registers nothing, and setStandardFont then falls back to the
    // device font.
    if (auto font = NEBFontResource::createFont("nebUIFont")) aeris::Font::registerFont(font);
}

// The copy has no parent; the caller puts it on display. Only the properties set here are carried
// over, so another one that matters to a text field has to be added, or it is lost when
// setStandardFont replaces the field.
std::shared_ptr<aeris::TextField> NEBDefaultTheme::cloneTextField(const aeris::TextField& source) {
    auto copy = std::make_shared<aeris::TextField>();
    copy->setX(source.x());
    copy->setY(source.y());
    copy->setWidth(source.width());
    copy->setHeight(source.height());
    copy->setName(source.name());
    copy->setAntiAliasType(source.antiAliasType());
    copy->setAutoSize(source.autoSize());
    copy->setEmbedFonts(source.embedFonts());
    copy->setMultiline(source.multiline());
    copy->setWordWrap(source.wordWrap());
    copy->setTextColor(source.textColor());
    copy->setText(source.text());
    copy->setFilters(source.filters());
    copy->setDisplayAsPassword(source.displayAsPassword());
    copy->setType(source.type());
    copy->setSelectable(source.selectable());
    copy->setStyleSheet(source.styleSheet());
    copy->setDefaultTextFormat(source.defaultTextFormat());
    // The text is already in the copy when its format is set.
    copy->setTextFormat(source.getTextFormat());
    copy->setThickness(source.thickness());
    copy->setGridFitType(source.gridFitType());
    copy->setSharpness(source.sharpness());
    copy->setBlendMode(source.blendMode());
    copy->setAlpha(source.alpha());
    return copy;
}

void NEBDefaultTheme::setStandardFont(aeris::TextField& textField, double size, double alpha) {
    bool embedded = false;
    if (iThemeFontEmbed) {
        for (const auto& font : aeris::Font::enumerateFonts(false)) {
            // The registered name has to equal the theme font's name exactly; otherwise the flag
            // stays false, which selects the device font and also the grey in place of an alpha.
            if (font->fontName() == iThemeFont) embedded = true;
        }
    }
    // Format, embedding and y are set on the original before it is cloned, so the copy takes them
    // over. With a size delta of 1, a requested size of 10 gives 11.
    textField.setDefaultTextFormat(aeris::TextFormat(iThemeFont, size + iThemeFontSizeDelta));
    textField.setEmbedFonts(embedded);
    // The offset is added to the present y, so each call on the same field moves it once more.
    textField.setY(textField.y() + iThemeFontYDelta);
    auto parent = textField.parent();
    std::shared_ptr<aeris::TextField> copy;
    if (parent) copy = cloneTextField(textField);
    aeris::TextField& target = copy ? *copy : textField;
    // The alpha goes to the copy alone when there is one; the original keeps its own colour and
    // alpha.
    applyTextAlpha(target, alpha, embedded);
    if (!copy) return;
    // This pointer keeps the original alive after its parent lets go of it, until the method
    // returns.
    auto self = textField.sharedAs<aeris::DisplayObject>();
    // The index is read before the removal, so the copy takes the same place in the drawing order.
    const int index = parent->getChildIndex(self);
    parent->removeChild(self);
    parent->addChildAt(copy, index);
}

void NEBDefaultTheme::drawViewFrame(const std::shared_ptr<NEBObject>& object) {
    auto view = std::dynamic_pointer_cast<NEBView>(object);
    // An object that is not a view, or a view without a front layer, gets no frame.
    auto layer = view ? view->get_frontLayer() : nullptr;
    if (!layer) return;
    const double w = view->get_width();
    const double h = view->get_height();
    const std::int32_t sides = view->get_drawFrame();
    auto& g = layer->graphics();
    g.lineStyle(1, 0, 0.2, false, "normal", "", "", 3);
    // For a view of 100 by 50 the right line runs at x 99 and the bottom one at y 49, while the
    // left and top ones run at 0.
    const struct {
        std::int32_t flag;
        double x1, y1, x2, y2;
    } lines[] = {
        {NEBView::FRAME_LEFT, 0, 0, 0, h},
        {NEBView::FRAME_RIGHT, w - 1, 0, w - 1, h},
        {NEBView::FRAME_TOP, 0, 0, w, 0},
        {NEBView::FRAME_BOTTOM, 0, h - 1, w, h - 1},
    };
    for (const auto& line : lines) {
        // Each side has its own bit, so sides combine freely and 0 draws none.
        if (!(sides & line.flag)) continue;
        g.moveTo(line.x1, line.y1);
        g.lineTo(line.x2, line.y2);
    }
}

void NEBDefaultTheme::defineClasses() {
    // The base theme's classes are defined before the default ones that build on them.
    NEBTheme::defineClasses();
    NEBClass::define<NEBDefaultTheme, NEBTheme>("neb::NEBDefaultTheme");
    NEBClass::define<NEBDefaultWindowTheme, NEBWindowTheme>("neb::NEBDefaultWindowTheme");
    NEBClass::define<NEBDefaultSliderTheme, NEBSliderTheme>("neb::NEBDefaultSliderTheme");
    NEBClass::define<NEBDefaultTextFieldTheme, NEBTextFieldTheme>("neb::NEBDefaultTextFieldTheme");
    NEBClass::define<NEBDefaultColorFieldTheme, NEBColorFieldTheme>("neb::NEBDefaultColorFieldTheme");
    NEBClass::define<NEBDefaultTimeBarTheme, NEBTimeBarTheme>("neb::NEBDefaultTimeBarTheme");
    NEBClass::define<NEBDefaultButtonTheme, NEBButtonTheme>("neb::NEBDefaultButtonTheme");
    NEBClass::define<NEBDefaultScrollBarTheme, NEBScrollBarTheme>("neb::NEBDefaultScrollBarTheme");
    NEBClass::define<NEBDefaultListControlTheme, NEBListControlTheme>("neb::NEBDefaultListControlTheme");
    NEBClass::define<NEBDefaultDecorTheme, NEBDecorTheme>("neb::NEBDefaultDecorTheme");
    NEBViewClasses::define();  // the decor-view family's interface
    NEBClass::define<NEBDefaultDecorViewTheme, NEBDecorViewTheme>("neb::NEBDefaultDecorViewTheme");
    // The two names differ only in the bold flag; the face is loaded when the class is used, not
    // here.
    NEBClassDomain::currentDomain()->define("NEBUIFont", [] { return uiFace(false); });
    NEBClassDomain::currentDomain()->define("NEBUIBoldFont", [] { return uiFace(true); });
    NEBClass::define<NEBDefaultMenuTheme, NEBMenuTheme>("neb::NEBDefaultMenuTheme");
    NEBClass::define<NEBDefaultPopupTheme, NEBPopupTheme>("neb::NEBDefaultPopupTheme");
    NEBClass::define<NEBDefaultSwitchBarTheme, NEBSwitchBarTheme>("neb::NEBDefaultSwitchBarTheme");
    NEBClass::define<NEBDefaultMenuButtonTheme, NEBMenuButtonTheme>("neb::NEBDefaultMenuButtonTheme");
    // The split-view and accordion interfaces are defined here as well, each just ahead of the
    // default class that names it as its base.
    NEBClass::define<NEBSplitViewTheme, NEBMessageHandler>("neb::NEBSplitViewTheme");
    NEBClass::define<NEBDefaultSplitViewTheme, NEBSplitViewTheme>("neb::NEBDefaultSplitViewTheme");
    NEBClass::define<NEBAccordionPanelTheme, NEBMessageHandler>("neb::NEBAccordionPanelTheme");
    NEBClass::define<NEBDefaultAccordionPanelTheme, NEBAccordionPanelTheme>("neb::NEBDefaultAccordionPanelTheme");
}

}  // namespace neb
