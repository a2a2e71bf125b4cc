#pragma once

#include <string>

#include "neb/theme/default/NEBDefaultColorFieldTheme.h"

namespace ui {

// Colour wells in the application's look: the framework's layers plus a "shadow" sized
// to the well, and the colour as a disc inscribed in the swatch rectangle; a translucent
// colour of a well with alpha support lies over a grey checkerboard disc of 5-pixel
// squares.
class QKColorFieldTheme : public neb::NEBDefaultColorFieldTheme {
public:
    static void defineClass();

    void initGraphics(const FieldPtr& field) override;
    void refreshGraphics(const FieldPtr& field, const std::string& kind) override;

    std::string className() const override { return "QKColorFieldTheme"; }

protected:
    void drawSwatch(aeris::Graphics& graphics, const aeris::Rectangle& swatch,
                    const neb::NEBColorField& field) override;
};

}  // namespace ui
