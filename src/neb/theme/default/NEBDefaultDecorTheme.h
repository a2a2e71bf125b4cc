#pragma once

#include <memory>
#include <string>

#include "neb/theme/NEBDecorTheme.h"
#include "neb/theme/NEBDecorViewTheme.h"

namespace aeris {
class TextFormat;
}

namespace neb {

class NEBDecorView;
class NEBView;

// The framework's label and static-text look from the artwork clips "label" (faces
// "hilite" and "disabled", each with "textField" and an "image" holder) and "textClip"
// (faces "small" and "large", each with "textField"). The clip lives in themeData
// ("clip"); a missing clip or child fails the init naming it and leaves no theme data.
// The four alphas are read from the element's attributes of the same names
// ("labelHiliteFontAlpha" ...); a text that is no number gives NaN.
class NEBDefaultDecorTheme : public NEBDecorTheme {
public:
    void readXML() override;

    void labelInitGraphics(const NEBObjectPtr& label) override;
    void labelDeleteGraphics(const NEBObjectPtr& label) override;
    // Shows the face of the enabled state, the title at the label's width and the image
    // right-aligned and centred vertically.
    void labelRefreshGraphics(const NEBObjectPtr& label, const std::string& reason) override;
    void textInitGraphics(const NEBObjectPtr& text) override;
    void textDeleteGraphics(const NEBObjectPtr& text) override;
    void textRefreshGraphics(const NEBObjectPtr& text, const std::string& reason) override;
    double getTextHeight(const NEBObjectPtr& text) override;
    // textWidth + 8 of the whole text on one line; the field keeps the view's width.
    double getTextWidth(const NEBObjectPtr& text) override;
    std::shared_ptr<aeris::TextField> textGetTextField(const NEBObjectPtr& text) override;
    // textWidth + 8 of the title (0 without one) plus the x of the image holder when the
    // label has an image.
    double getLabelTextWidth(const NEBObjectPtr& label) override;

    std::string className() const override { return "NEBDefaultDecorTheme"; }

protected:
    // The format a refresh gives the text's field: the view's size (the theme's normal
    // size for a small text, its large size otherwise) and alignment.
    virtual aeris::TextFormat textFormat(const NEBView& view, const NEBDecorTextInterface& text) const;
    // Places the field once it has the view's width and height; here it stays put.
    virtual void placeText(const NEBView&, const NEBDecorTextInterface&, aeris::TextField&) {}

    double iLabelHiliteFontAlpha = 0.6;
    double iLabelDisabledFontAlpha = 0.3;
    double iTextSmallFontAlpha = 0.8;
    double iTextLargeFontAlpha = 0.9;
};

// The decor-view look: the clip "decorBox", "decorHLine" or "decorVLine" by the view's
// style, stretched to the view (lines keep their thickness and are centred); another
// style gets no clip.
class NEBDefaultDecorViewTheme : public NEBDecorViewTheme {
public:
    void initGraphics(const NEBObjectPtr& view) override;
    void deleteGraphics(const NEBObjectPtr& view) override;
    void refreshGraphics(const NEBObjectPtr& view, const std::string& reason) override;
    double get_middleThickness() const override { return 4; }

    std::string className() const override { return "NEBDefaultDecorViewTheme"; }

protected:
    // The clip of the view's style; null for a style that has none.
    virtual const char* clipIdFor(const NEBDecorView& view) const;
};

}  // namespace neb
