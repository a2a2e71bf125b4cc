/*
 * Draws colour fields by sizing the frames and marks of an artwork clip and painting the colour
 * into its content sprite. initGraphics attaches the clip and deleteGraphics detaches it; between
 * the two, refreshGraphics chooses the frame first and then the mark or colour from the field's
 * mode. Only the normal mode reaches drawSwatch, which a subclass can override to paint
 * differently.
 */
#include "neb/theme/default/NEBDefaultColorFieldTheme.h"

#include "aeris/artwork/ArtworkUses.h"
#include "aeris/display/Graphics.h"
#include "aeris/display/Rectangle.h"
#include "aeris/display/Sprite.h"
#include "neb/controls/NEBColorField.h"
#include "neb/theme/default/NEBThemeClips.h"

AERIS_ARTWORK_USES("colorfield", "normal", "disabled", "selected", "preview", "colornone", "colormultiple", "content");

namespace neb {

void NEBDefaultColorFieldTheme::initGraphics(const FieldPtr& field) {
    themeclips::attach(field, CLIP_ID,
                       {"normal", "disabled", "selected", "preview", "colornone", "colormultiple", "content"},
                       className());
}

void NEBDefaultColorFieldTheme::deleteGraphics(const FieldPtr& field) { themeclips::detach(field); }

void NEBDefaultColorFieldTheme::refreshGraphics(const FieldPtr& field, const std::string&) {
    const Value data = field->get_themeData();
    auto normal = themeclips::part(data, "normal");
    // One missing part is enough to tell that no clip is attached: initGraphics asks for all the
    // children together, so the other frames and marks are used below without a test.
    if (!normal) return;
    auto disabled = themeclips::part(data, "disabled");
    auto selected = themeclips::part(data, "selected");
    auto preview = themeclips::part(data, "preview");
    auto none = themeclips::part(data, "colornone");
    auto multiple = themeclips::part(data, "colormultiple");
    auto content = std::dynamic_pointer_cast<aeris::Sprite>(themeclips::part(data, "content"));
    const double w = field->get_width();
    const double h = field->get_height();
    // The swatch lies inside the frame: a field of 40 by 20 gives 34 by 14 at (3, 3). A preview
    // replaces this with the full 40 by 20 at (0, 0).
    aeris::Rectangle r(3, 3, w - 6, h - 6);
    preview->setVisible(field->get_isPreview());
    for (const auto& frame : {disabled, normal, selected, preview}) {
        frame->setWidth(w);
        frame->setHeight(h);
    }
    // Preview is tested before the selected look, and both before the enabled flag, so a disabled
    // field in preview shows only the preview frame.
    if (field->get_isPreview()) {
        disabled->setVisible(false);
        normal->setVisible(false);
        selected->setVisible(false);
        r = aeris::Rectangle(0, 0, w, h);
    } else if (field->get_drawSelected()) {
        disabled->setVisible(false);
        normal->setVisible(false);
        selected->setVisible(true);
    } else {
        disabled->setVisible(!field->get_enabled());
        normal->setVisible(field->get_enabled());
        selected->setVisible(false);
    }
    for (const auto& mark : {none, multiple}) {
        mark->setX(r.x);
        mark->setWidth(r.width);
        mark->setY(r.y);
        mark->setHeight(r.height);
    }
    const std::string& mode = field->get_colorMode();
    if (mode == NEBColorField::MODE_NORMAL) {
        none->setVisible(false);
        multiple->setVisible(false);
        if (!content) return;
        aeris::Graphics& g = content->graphics();
        g.clear();
        // The content was cleared just before, so a disabled field shows no colour at all.
        if (!field->get_enabled()) return;
        drawSwatch(g, r, *field);
    } else if (mode == NEBColorField::MODE_NONE) {
        none->setVisible(true);
        multiple->setVisible(false);
    } else if (mode == NEBColorField::MODE_MULTIPLE) {
        none->setVisible(false);
        multiple->setVisible(true);
    }
}

void NEBDefaultColorFieldTheme::drawSwatch(aeris::Graphics& g, const aeris::Rectangle& r, const NEBColorField& field) {
    double alpha = 1;
    if (field.get_supportsAlpha() && field.get_alphaValue() != 1) {
        g.beginFill(0xFFFFFF, 1);
        g.drawRect(r.x, r.y, r.width, r.height);
        g.endFill();
        g.beginFill(0x000000, 1);
        // The path runs from top left to bottom right to bottom left, which fills the lower-left
        // triangle. Red at alpha 0.5 then looks light red over the white half and dark red over
        // the black one, so the translucency can be seen.
        g.moveTo(r.x, r.y);
        g.lineTo(r.x + r.width, r.y + r.height);
        g.lineTo(r.x, r.y + r.height);
        g.lineTo(r.x, r.y);
        g.endFill();
        alpha = field.get_alphaValue();
    }
    // For an opaque colour, or a field without alpha support, alpha is still 1 here and the colour
    // is painted directly.
    g.beginFill(static_cast<std::uint32_t>(field.get_colorValue()), alpha);
    g.drawRect(r.x, r.y, r.width, r.height);
    g.endFill();
}

}  // namespace neb
