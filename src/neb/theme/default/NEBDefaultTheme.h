#pragma once

#include <string>

#include "neb/theme/NEBTheme.h"

namespace neb {

// The framework's own look. Its standard font comes from the string table (the "Mac"
// keys on a Mac, the "Win" keys elsewhere), read after the theme element, so the table
// and not the element decides the font.
class NEBDefaultTheme : public NEBTheme {
public:
    NEBDefaultTheme();

    double get_smallFontSize() const override { return iSmallFontSize; }
    double get_normalFontSize() const override { return iNormalFontSize; }
    double get_largeFontSize() const override { return iLargeFontSize; }
    double get_disabledFontAlpha() const override { return iDisabledAlpha; }
    double get_hiliteFontAlpha() const override { return iHiliteAlpha; }
    double get_selectedFontAlpha() const override { return iSelectAlpha; }
    bool get_standardFontIsEmbedded() const override { return iThemeFontEmbed; }
    std::string getStandardFontName() const override { return iThemeFont; }
    // Points added to the size given to setStandardFont, and the vertical offset of a
    // text field given the standard font.
    virtual double get_themeFontSizeDelta() const { return iThemeFontSizeDelta; }
    virtual double get_themeFontYDelta() const { return iThemeFontYDelta; }
    // Gives the field the standard font at size + the size delta as its default format,
    // moves it down by the y delta and applies the alpha: as the field's alpha with an
    // embedded font, as a grey (floor((1 - alpha) * 255) per channel) in place of black
    // with a device font. An embedded font that is not registered falls back to the
    // device font, so the text never goes invisible. The field itself is kept.
    void setStandardFont(aeris::TextField& textField, double size, double alpha = -1) override;
    // Lines along the sides of the view's drawFrame bits, in its front layer.
    void drawViewFrame(const std::shared_ptr<NEBObject>& view) override;

    // Binds the default theme classes to their registry rows.
    static void defineClasses();

protected:
    void construct(const aeris::XML& xml) override;

    std::string iThemeFont;
    bool iThemeFontEmbed = false;
    double iThemeFontSizeDelta = 0;
    double iThemeFontYDelta = 0;
    double iNormalFontSize = 10;
    double iSmallFontSize = 9;
    double iLargeFontSize = 12;
    double iDisabledAlpha = 0.3;
    double iHiliteAlpha = 0.8;
    double iSelectAlpha = 0.9;
};

}  // namespace neb
