/*
 * Draws labels, text views and simple decor shapes from artwork clips. The label and text methods
 * take a plain object and work only if it is both a view and the matching decor interface;
 * otherwise drawing does nothing and measuring returns -1. Their clips hold two faces, of which
 * one is shown at a time, and each call works out the current face anew from the object. The decor
 * view theme at the end stretches a whole clip instead. In each case the init method attaches the
 * clip that the later calls look up in the view's theme data.
 */
#include "neb/theme/default/NEBDefaultDecorTheme.h"

#include <algorithm>
#include <cmath>

#include "aeris/artwork/ArtworkUses.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/core/Conversions.h"
#include "aeris/display/Sprite.h"
#include "aeris/text/TextField.h"
#include "aeris/text/TextFormat.h"
#include "neb/theme/NEBTheme.h"
#include "neb/theme/default/NEBThemeClips.h"
#include "neb/view/NEBDecorView.h"
#include "neb/view/NEBView.h"

AERIS_ARTWORK_USES("label", "hilite", "hilite.textField", "hilite.image", "disabled", "disabled.textField",
                   "disabled.image");
AERIS_ARTWORK_USES("textClip", "small", "small.textField", "large", "large.textField");
AERIS_ARTWORK_USES("decorBox");
AERIS_ARTWORK_USES("decorHLine");
AERIS_ARTWORK_USES("decorVLine");

namespace neb {

namespace {

// Measuring room: wide enough for any one line.
constexpr double kMeasureWidth = 16384;

// Builds a dotted path such as "small.textField". The result is null when the part is absent or is
// no text field, so callers test it.
std::shared_ptr<aeris::TextField> decorField(const Value& data, const std::string& face) {
    return std::dynamic_pointer_cast<aeris::TextField>(themeclips::part(data, (face + ".textField").c_str()));
}

// What the label methods need from one object. The label pointer is borrowed and owns nothing; it
// points into the same object as view, so it must not be kept longer than that object lives.
struct LabelParts {
    std::shared_ptr<NEBView> view;
    const NEBDecorLabelInterface* label = nullptr;
    std::string face;
};

// The two casts are independent, since an object may be a view without being a label or the
// reverse. Callers test both pointers before use; face stays empty when the object is no label.
LabelParts labelParts(const NEBObjectPtr& object) {
    LabelParts parts;
    parts.view = std::dynamic_pointer_cast<NEBView>(object);
    parts.label = dynamic_cast<const NEBDecorLabelInterface*>(object.get());
    if (parts.label) parts.face = parts.label->decorEnabled() ? "hilite" : "disabled";
    return parts;
}

struct TextParts {
    std::shared_ptr<NEBView> view;
    const NEBDecorTextInterface* text = nullptr;
    std::string face;
};

// Works like labelParts, but the face follows the text's small flag instead of the enabled flag.
TextParts textParts(const NEBObjectPtr& object) {
    TextParts parts;
    parts.view = std::dynamic_pointer_cast<NEBView>(object);
    parts.text = dynamic_cast<const NEBDecorTextInterface*>(object.get());
    if (parts.text) parts.face = parts.text->decorSmall() ? "small" : "large";
    return parts;
}

// Does nothing unless both a theme and the field exist, so the field then keeps the font it has.
void giveStandardFont(const Value& data, const char* face, double size, double alpha) {
    auto theme = NEBTheme::get_instance();
    auto field = decorField(data, face);
    if (theme && field) theme->setStandardFont(*field, size, alpha);
}

// The two faces get opposite visibility, so turning one on turns the other off.
void showFaces(const Value& data, const char* on, const char* off, bool first) {
    if (auto part = themeclips::part(data, on)) part->setVisible(first);
    if (auto part = themeclips::part(data, off)) part->setVisible(!first);
}

}  // namespace

// Each attribute is paired with the member it fills, so a new alpha needs one more row here. An
// absent attribute leaves its member unchanged.
void NEBDefaultDecorTheme::readXML() {
    NEBDecorTheme::readXML();
    const std::pair<const char*, double*> fields[] = {
        {"labelHiliteFontAlpha", &iLabelHiliteFontAlpha},
        {"labelDisabledFontAlpha", &iLabelDisabledFontAlpha},
        {"textSmallFontAlpha", &iTextSmallFontAlpha},
        {"textLargeFontAlpha", &iTextLargeFontAlpha},
    };
    for (const auto& [name, field] : fields) {
        if (iXML.hasAttribute(name)) *field = aeris::toNumber(iXML.attribute(name));
    }
}

void NEBDefaultDecorTheme::labelInitGraphics(const NEBObjectPtr& object) {
    auto view = std::dynamic_pointer_cast<NEBView>(object);
    if (!view) return;
    themeclips::attach(
        view, "label",
        {"hilite", "hilite.textField", "hilite.image", "disabled", "disabled.textField", "disabled.image"});
    const Value data = view->get_themeData();
    auto theme = NEBTheme::get_instance();
    const double size = theme ? theme->get_normalFontSize() : 10;
    // Both faces get their font at once, because a refresh switches between them without setting
    // fonts. The fallback size above only fills the argument: without a theme this helper does
    // nothing.
    giveStandardFont(data, "hilite", size, iLabelHiliteFontAlpha);
    giveStandardFont(data, "disabled", size, iLabelDisabledFontAlpha);
}

void NEBDefaultDecorTheme::labelDeleteGraphics(const NEBObjectPtr& object) {
    if (auto view = std::dynamic_pointer_cast<NEBView>(object)) themeclips::detach(view);
}

void NEBDefaultDecorTheme::labelRefreshGraphics(const NEBObjectPtr& object, const std::string&) {
    const LabelParts parts = labelParts(object);
    if (!parts.view || !parts.label) return;
    const Value data = parts.view->get_themeData();
    showFaces(data, "hilite", "disabled", parts.label->decorEnabled());
    const std::string title = parts.label->decorTitle();
    if (auto field = decorField(data, parts.face)) {
        // An empty title hides the field and leaves its old text in place; the next title that is
        // not empty shows it again.
        if (title.empty()) {
            field->setVisible(false);
        } else {
            field->setText(title);
            field->setWidth(parts.view->get_width());
            field->setVisible(true);
        }
    }
    auto holder = std::dynamic_pointer_cast<aeris::DisplayObjectContainer>(
        themeclips::part(data, (parts.face + ".image").c_str()));
    if (!holder) return;
    auto image = parts.label->decorImage();
    if (!image) {
        holder->setVisible(false);
        return;
    }
    // The same picture is not added twice; a different one replaces the old one, so the holder has
    // a single child.
    if (!holder->contains(image)) {
        if (holder->numChildren() > 0) holder->removeChildAt(0);
        holder->addChild(image);
    }
    holder->setVisible(true);
    // The picture sits at the right edge and is centred vertically, which needs the holder's size
    // after the picture was added. In a view of 100 by 21, a 16 by 16 picture goes to x 84 and y
    // floor(2.5) = 2.
    holder->setX(parts.view->get_width() - holder->width());
    holder->setY(std::floor((parts.view->get_height() - holder->height()) / 2));
}

double NEBDefaultDecorTheme::getLabelTextWidth(const NEBObjectPtr& object) {
    const LabelParts parts = labelParts(object);
    if (!parts.view || !parts.label) return -1;
    const Value data = parts.view->get_themeData();
    double width = 0;
    const std::string title = parts.label->decorTitle();
    if (auto field = decorField(data, parts.face); field && !title.empty()) {
        // The field is widened before measuring so that the view's present width cannot limit the
        // line, and set back to the view's width afterwards. The title is written here, so the
        // text part does not depend on an earlier refresh. Text 52 wide counts as 60.
        field->setWidth(kMeasureWidth);
        field->setText(title);
        width = field->textWidth() + 8;
        field->setWidth(parts.view->get_width());
    }
    if (parts.label->decorImage()) {
        if (auto holder = themeclips::part(data, (parts.face + ".image").c_str())) width += holder->x();
    }
    return width;
}

void NEBDefaultDecorTheme::textInitGraphics(const NEBObjectPtr& object) {
    auto view = std::dynamic_pointer_cast<NEBView>(object);
    if (!view) return;
    themeclips::attach(view, "textClip", {"small", "small.textField", "large", "large.textField"});
    const Value data = view->get_themeData();
    auto theme = NEBTheme::get_instance();
    // These sizes hold until the first refresh, where textFormat can set another one; the alphas
    // are given only here.
    giveStandardFont(data, "small", theme ? theme->get_smallFontSize() : 9, iTextSmallFontAlpha);
    giveStandardFont(data, "large", theme ? theme->get_largeFontSize() : 12, iTextLargeFontAlpha);
}

void NEBDefaultDecorTheme::textDeleteGraphics(const NEBObjectPtr& object) {
    if (auto view = std::dynamic_pointer_cast<NEBView>(object)) themeclips::detach(view);
}

void NEBDefaultDecorTheme::textRefreshGraphics(const NEBObjectPtr& object, const std::string&) {
    const TextParts parts = textParts(object);
    if (!parts.view || !parts.text) return;
    const Value data = parts.view->get_themeData();
    showFaces(data, "small", "large", parts.text->decorSmall());
    auto field = decorField(data, parts.face);
    if (!field) return;
    const aeris::TextFormat format = textFormat(*parts.view, *parts.text);
    // The default format is for text set later, and setTextFormat restyles the text already in the
    // field. Both are needed because the line below skips setText when the text is unchanged.
    field->setDefaultTextFormat(format);
    field->setTextFormat(format);
    if (field->text() != parts.text->decorText()) field->setText(parts.text->decorText());
    field->setWidth(parts.view->get_width());
    field->setHeight(parts.view->get_height());
    // Placing comes after text, format and size are set, so it can rely on the field's final
    // measures.
    placeText(*parts.view, *parts.text, *field);
    field->setFilters(field->filters());
}

// An explicit text size wins over the theme. With the default size and the base theme's values, a
// small text gets 10 and a large one 12; without a theme the size stays unset. An alignment other
// than the four named here is also left unset.
aeris::TextFormat NEBDefaultDecorTheme::textFormat(const NEBView&, const NEBDecorTextInterface& text) const {
    aeris::TextFormat format;
    const double size = text.decorTextSize();
    if (size != NEBDecorTextInterface::TEXT_SIZE_DEFAULT) {
        format.size = size;
    } else if (auto theme = NEBTheme::get_instance()) {
        // A small text is set at the normal size, not the small one.
        format.size = text.decorSmall() ? theme->get_normalFontSize() : theme->get_largeFontSize();
    }
    const std::string align = text.decorAlign();
    if (align == "default" || align == "left") {
        format.align = "left";
    } else if (align == "center" || align == "right") {
        format.align = align;
    }
    return format;
}

// Measures the text, format and width that the last refresh left in the field; it writes none of
// them, so a changed text needs a refresh first. It does switch the visible face to match the
// small flag.
double NEBDefaultDecorTheme::getTextHeight(const NEBObjectPtr& object) {
    const TextParts parts = textParts(object);
    if (!parts.view || !parts.text) return -1;
    const Value data = parts.view->get_themeData();
    showFaces(data, "small", "large", parts.text->decorSmall());
    auto field = decorField(data, parts.face);
    return field ? field->textHeight() : -1;
}

double NEBDefaultDecorTheme::getTextWidth(const NEBObjectPtr& object) {
    const TextParts parts = textParts(object);
    auto field = parts.view && parts.text ? decorField(parts.view->get_themeData(), parts.face) : nullptr;
    if (!field) return -1;
    // Widened for measuring and then set back, as in getLabelTextWidth. Unlike there, the text is
    // not written first, so the result is for the text already in the field.
    field->setWidth(kMeasureWidth);
    const double width = field->textWidth() + 8;
    field->setWidth(parts.view->get_width());
    return width;
}

// Returns the live field of the current face, not a copy. A text that changes between small and
// large uses another field, so callers should ask again rather than keep the pointer.
std::shared_ptr<aeris::TextField> NEBDefaultDecorTheme::textGetTextField(const NEBObjectPtr& object) {
    const TextParts parts = textParts(object);
    return parts.view && parts.text ? decorField(parts.view->get_themeData(), parts.face) : nullptr;
}

// ---- decor views ----

const char* NEBDefaultDecorViewTheme::clipIdFor(const NEBDecorView& view) const {
    const std::string& style = view.get_decoStyle();
    if (style == "box") return "decorBox";
    if (style == "hline") return "decorHLine";
    if (style == "vline") return "decorVLine";
    return nullptr;
}

void NEBDefaultDecorViewTheme::initGraphics(const NEBObjectPtr& object) {
    auto view = std::dynamic_pointer_cast<NEBDecorView>(object);
    if (!view) return;
    if (const char* clip = clipIdFor(*view)) {
        // No child names are required, because the clip is stretched as a whole.
        themeclips::attach(view, clip, {}, className());
    } else {
        // The empty map has no "clip" entry, so refreshGraphics returns early for such a style.
        view->set_themeData(Value::map());
    }
}

void NEBDefaultDecorViewTheme::deleteGraphics(const NEBObjectPtr& object) {
    if (auto view = std::dynamic_pointer_cast<NEBDecorView>(object)) themeclips::detach(view);
}

void NEBDefaultDecorViewTheme::refreshGraphics(const NEBObjectPtr& object, const std::string&) {
    auto view = std::dynamic_pointer_cast<NEBDecorView>(object);
    if (!view) return;
    const Value data = view->get_themeData();
    auto clip = data.isMap() ? data.get("clip").asObject<aeris::MovieClip>() : nullptr;
    if (!clip) return;
    // A view not laid out yet leaves the clip as it is: squeezed to nothing it could not
    // be stretched back.
    const double w = std::max(1.0, view->get_width());
    const double h = std::max(1.0, view->get_height());
    // The style is read again here, but the clip was chosen in initGraphics; a changed style
    // alters how the clip is placed, not which artwork it is.
    const std::string& style = view->get_decoStyle();
    if (style == "box") {
        clip->setX(0);
        clip->setY(0);
        clip->setWidth(std::floor(w));
        clip->setHeight(std::floor(h));
    } else if (style == "hline") {
        // Centres a band 2 high: a view 21 high gives floor(9.5) = 9. Only y and width are set, so
        // the line keeps the thickness of its artwork.
        clip->setY(std::floor((h - 2) / 2));
        clip->setWidth(std::floor(w));
    } else if (style == "vline") {
        // The same with the axes swapped: a view 40 wide puts the line at x 19, and only its
        // height is stretched.
        clip->setX(std::floor((w - 2) / 2));
        clip->setHeight(std::floor(h));
    }
}

}  // namespace neb
