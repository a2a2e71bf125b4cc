/*
 * Extends the framework's colour well with an optional shadow layer and an elliptical swatch.
 * Setup attaches the clip, a refresh lets the framework do its work before sizing the shadow, and
 * drawSwatch replaces the drawing of the colour.
 */
#include "ui/theme/QKColorFieldTheme.h"

#include <cstdint>

#include "aeris/artwork/ArtworkUses.h"
#include "aeris/display/DisplayObject.h"
#include "aeris/display/Graphics.h"
#include "aeris/display/Rectangle.h"
#include "neb/controls/NEBColorField.h"
#include "neb/core/NEBClass.h"
#include "neb/core/NEBClasses.h"
#include "neb/theme/default/NEBThemeClips.h"
#include "utils/QKUtils.h"

AERIS_ARTWORK_USES("colorfield", "normal", "disabled", "selected", "preview", "shadow", "colornone", "colormultiple",
                   "content");

namespace ui {

void QKColorFieldTheme::defineClass() {
    neb::NEBClasses::registerClass(
        "qkcolorfieldtheme",
        neb::NEBClass::define<QKColorFieldTheme, neb::NEBDefaultColorFieldTheme>("ui::QKColorFieldTheme"));
}

void QKColorFieldTheme::initGraphics(const FieldPtr& field) {
    // "shadow" is left out of this list though the artwork declaration names it; refreshGraphics
    // looks it up and does without it when it is not there.
    neb::themeclips::attach(field, CLIP_ID,
                            {"normal", "disabled", "selected", "preview", "colornone", "colormultiple", "content"},
                            className());
}

void QKColorFieldTheme::refreshGraphics(const FieldPtr& field, const std::string& kind) {
    NEBDefaultColorFieldTheme::refreshGraphics(field, kind);
    if (auto shadow = neb::themeclips::part(field->get_themeData(), "shadow")) {
        shadow->setWidth(field->get_width());
        shadow->setHeight(field->get_height());
    }
}

void QKColorFieldTheme::drawSwatch(aeris::Graphics& g, const aeris::Rectangle& r, const neb::NEBColorField& field) {
    double alpha = 1;
    // Without alpha support the colour is drawn opaque whatever the field's alpha value says. With
    // it, an alpha of 0.5 draws the checkerboard first, so that it shows through the colour laid
    // over the same ellipse.
    if (field.get_supportsAlpha() && field.get_alphaValue() != 1) {
        alpha = field.get_alphaValue();
        utils::QKUtils::beginCheckerFill(g, 5, 0, 0);
        g.drawEllipse(r.x, r.y, r.width, r.height);
        g.endFill();
    }
    g.beginFill(static_cast<std::uint32_t>(field.get_colorValue()), alpha);
    g.drawEllipse(r.x, r.y, r.width, r.height);
    g.endFill();
}

}  // namespace ui
