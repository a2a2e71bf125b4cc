#pragma once

#include <memory>
#include <string>

#include "neb/theme/NEBColorFieldTheme.h"

namespace aeris {
class Graphics;
class Rectangle;
}  // namespace aeris

namespace neb {

// The framework's colour-well look, from the artwork clip "colorfield" (children
// "normal", "disabled", "selected", "preview", "colornone", "colormultiple" and the
// sprite "content" that receives the colour). The colour fills the field inset by 3 (a
// preview: the whole field); a translucent colour of a field with alpha support is
// painted over white with a black lower-left half. Every refresh redraws everything. The
// clip lives in themeData ("clip"); a missing clip or child fails initGraphics naming
// it and the field, leaving no theme data behind.
class NEBDefaultColorFieldTheme : public NEBColorFieldTheme {
public:
    static constexpr const char* CLIP_ID = "colorfield";

    void initGraphics(const FieldPtr& field) override;
    void deleteGraphics(const FieldPtr& field) override;
    void refreshGraphics(const FieldPtr& field, const std::string& change) override;

    std::string className() const override { return "NEBDefaultColorFieldTheme"; }

protected:
    // Draws the colour of an enabled field in "normal" mode into its cleared content, in
    // the swatch rectangle.
    virtual void drawSwatch(aeris::Graphics& graphics, const aeris::Rectangle& swatch, const NEBColorField& field);
};

}  // namespace neb
