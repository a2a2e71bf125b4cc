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
    // Gives the field the standard font at size + the size delta as its default format
    // and moves it down by the y delta; then, in a parent clip, replaces it by a copy
    // (cloneTextField) at the same index and with the same name that carries the alpha:
    // as its alpha with an embedded font, as a grey (floor((1 - alpha) * 255) per
    // channel) in place of black with a device font. Callers fetch the field again by
    // name afterwards. An embedded font that is not registered falls back to the device
    // font, so the text never goes invisible. A field without a parent keeps the alpha
    // itself.
    void setStandardFont(aeris::TextField& textField, double size, double alpha = -1) override;
    // A new field with the source's geometry, name, options, text, formats, filters and
    // look; the source is not changed.
    static std::shared_ptr<aeris::TextField> cloneTextField(const aeris::TextField& source);
    // Lines along the sides of the view's drawFrame bits in its front layer: black at
    // alpha 0.2, the left and top ones on the edge, the right and bottom ones one unit in.
    void drawViewFrame(const std::shared_ptr<NEBObject>& view) override;
    // Registers the font class of the font resource "nebUIFont" when the standard font is
    // embedded.
    void postCreate() override;

    // Binds the default theme classes to their registry rows, and defines the classes
    // "NEBUIFont" and "NEBUIBoldFont" in the current class domain: the regular and bold
    // faces of fonts-dejavu-core's "DejaVu Sans" under the standard font's name, for the
    // font resources "nebUIFont" and "nebUIBoldFont" to serve.
    static void defineClasses();

    // Reads the three sizes and three alphas ("smallFontSize" ... "selectedFontAlpha"; a
    // text that is no number gives NaN), then the theme's own attributes and families.
    void readXML() override;

protected:
    void construct(const aeris::XML& xml) override;
    // Reads the standard font from the string table; runs once the element is read.
    virtual void readThemeFont();
    // The number of the element's attribute, or `current` when the element has none (a
    // text that is no number gives NaN here).
    virtual double numberAttribute(const char* name, double current) const;
    // Gives a text field an alpha, unless it is -1: as its alpha with an embedded font;
    // with a device font, black text becomes the grey floor((1 - alpha) * 255) in each
    // channel (kept within 0..255, NaN gives black) and other colours stay.
    static void applyTextAlpha(aeris::TextField& textField, double alpha, bool embedded);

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
