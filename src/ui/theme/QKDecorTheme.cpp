/*
 * Sets up and refreshes labels and static texts on top of the framework's decor look, steered by
 * flags found in the view's id. Setup attaches a clip and gives its text fields fonts, alignment
 * and alpha; for static texts it also stores each field's starting height in the view's theme
 * data. placeText later reads those heights back, so it depends on textInitGraphics having run.
 * The font alphas come from readXML and are used at setup.
 */
#include "ui/theme/QKDecorTheme.h"

#include <cmath>
#include <optional>

#include "aeris/artwork/ArtworkUses.h"
#include "aeris/text/TextField.h"
#include "aeris/text/TextFormat.h"
#include "neb/core/NEBClass.h"
#include "neb/core/NEBClasses.h"
#include "neb/theme/default/NEBThemeClips.h"
#include "neb/view/NEBView.h"
#include "ui/theme/QKTheme.h"

AERIS_ARTWORK_USES("label", "hilite", "hilite.textField", "hilite.image", "disabled", "disabled.textField",
                   "disabled.image");
AERIS_ARTWORK_USES("labelBlack", "hilite", "hilite.textField", "hilite.image", "disabled", "disabled.textField",
                   "disabled.image");
AERIS_ARTWORK_USES("textClip", "small", "small.textField", "large", "large.textField");
AERIS_ARTWORK_USES("textClipBlack", "small", "small.textField", "large", "large.textField");

namespace ui {

namespace {

bool decorHasFlag(const neb::NEBView& view, const char* flag) { return view.get_id().find(flag) != std::string::npos; }

// Null when the part is missing or is no text field. The callers dereference the result at once,
// so the face they name has to have a "textField" in the attached clip.
std::shared_ptr<aeris::TextField> decorFaceField(const neb::Value& data, const char* face) {
    return std::dynamic_pointer_cast<aeris::TextField>(
        neb::themeclips::part(data, (std::string(face) + ".textField").c_str()));
}

// The default format covers text set later, the other call the text already in the field.
void decorAlignField(aeris::TextField& field, const std::string& align) {
    aeris::TextFormat format;
    format.align = align;
    field.setDefaultTextFormat(format);
    field.setTextFormat(format);
}

}  // namespace

void QKDecorTheme::defineClass() {
    neb::NEBClasses::registerClass("qkdecortheme",
                                   neb::NEBClass::define<QKDecorTheme, neb::NEBDefaultDecorTheme>("ui::QKDecorTheme"));
}

void QKDecorTheme::readXML() {
    // Pointers let the saving and the restoring loop run over the same four members; an alpha
    // added to the theme needs its entry here to get the same protection.
    double* const alphas[] = {&iLabelHiliteFontAlpha, &iLabelDisabledFontAlpha, &iTextSmallFontAlpha,
                              &iTextLargeFontAlpha};
    double kept[std::size(alphas)];
    // Taken before the framework's reading overwrites the members. An alpha of 0.8 that comes back
    // as NaN is put back to 0.8 below.
    for (std::size_t i = 0; i < std::size(alphas); ++i) kept[i] = *alphas[i];
    NEBDefaultDecorTheme::readXML();
    // A NaN alpha would reach the font's grey as an undefined integer.
    for (std::size_t i = 0; i < std::size(alphas); ++i) {
        if (std::isnan(*alphas[i])) *alphas[i] = kept[i];
    }
}

void QKDecorTheme::labelInitGraphics(const neb::NEBObjectPtr& object) {
    auto view = std::dynamic_pointer_cast<neb::NEBView>(object);
    if (!view) return;
    auto theme = QKTheme::instance();
    neb::themeclips::attach(
        view, decorHasFlag(*view, "qkblack") ? "labelBlack" : "label",
        {"hilite", "hilite.textField", "hilite.image", "disabled", "disabled.textField", "disabled.image"},
        className());
    const neb::Value data = view->get_themeData();
    const double size = theme->get_normalFontSize();
    theme->setStandardBoldFont(*decorFaceField(data, "hilite"), size, iLabelHiliteFontAlpha);
    theme->setStandardBoldFont(*decorFaceField(data, "disabled"), size, iLabelDisabledFontAlpha);
    // Stays empty when no flag is given and the artwork's title is not aligned left; the artwork's
    // own alignment then stands. With both flags in the id, left wins.
    std::optional<std::string> align;
    if (decorHasFlag(*view, "qkleftalign")) {
        align = "left";
    } else if (decorHasFlag(*view, "qkcenteralign")) {
        align = "center";
    } else if (decorFaceField(data, "hilite")->defaultTextFormat().align == "left") {
        // Captions stand against what the label describes, on its right.
        align = "right";
    }
    if (align) {
        // Both faces get the alignment, so the title does not jump when the label is enabled or
        // disabled.
        decorAlignField(*decorFaceField(data, "hilite"), *align);
        decorAlignField(*decorFaceField(data, "disabled"), *align);
    }
    if (decorHasFlag(*view, "qkalpha")) {
        decorFaceField(data, "hilite")->setAlpha(0.3);
        decorFaceField(data, "disabled")->setAlpha(0.3);
    }
}

void QKDecorTheme::labelRefreshGraphics(const neb::NEBObjectPtr& object, const std::string& kind) {
    // The framework goes first so that the text is in place to be measured and the height set
    // below is the one that lasts. A label 20 high with text of 13 puts the field at 3.
    NEBDefaultDecorTheme::labelRefreshGraphics(object, kind);
    auto view = std::dynamic_pointer_cast<neb::NEBView>(object);
    auto label = dynamic_cast<const neb::NEBDecorLabelInterface*>(object.get());
    if (!view || !label || label->decorTitle().empty()) return;
    auto field = decorFaceField(view->get_themeData(), label->decorEnabled() ? "hilite" : "disabled");
    field->setY(std::floor((view->get_height() - field->textHeight()) / 2));
}

void QKDecorTheme::textInitGraphics(const neb::NEBObjectPtr& object) {
    auto view = std::dynamic_pointer_cast<neb::NEBView>(object);
    if (!view) return;
    auto theme = QKTheme::instance();
    neb::themeclips::attach(view, decorHasFlag(*view, "qkblack") ? "textClipBlack" : "textClip",
                            {"small", "small.textField", "large", "large.textField"}, className());
    // placeText reads the two heights set through this local from the view's own theme data, so
    // the code relies on the map being shared with the view.
    neb::Value data = view->get_themeData();
    if (decorHasFlag(*view, "qkbold")) {
        theme->setStandardBoldFont(*decorFaceField(data, "small"), theme->get_normalFontSize(), iTextSmallFontAlpha);
        theme->setStandardBoldFont(*decorFaceField(data, "large"), theme->get_largeFontSize(), iTextLargeFontAlpha);
    } else {
        theme->setStandardFont(*decorFaceField(data, "small"), theme->get_normalFontSize(), iTextSmallFontAlpha);
        theme->setStandardFont(*decorFaceField(data, "large"), theme->get_largeFontSize(), iTextLargeFontAlpha);
    }
    if (decorHasFlag(*view, "qkalpha")) view->set_alpha(0.5);
    // Recorded at setup, before placeText can move the fields; taken later, it could be the
    // position of a centred line.
    data.set("startSYPos", neb::Value(decorFaceField(data, "small")->y()));
    data.set("startLYPos", neb::Value(decorFaceField(data, "large")->y()));
}

aeris::TextFormat QKDecorTheme::textFormat(const neb::NEBView& view, const neb::NEBDecorTextInterface& text) const {
    aeris::TextFormat format = NEBDefaultDecorTheme::textFormat(view, text);
    auto theme = QKTheme::instance();
    // The flag beats the text's own size setting. Without it just a small text of default size is
    // changed here, and other sizes stay as the framework chose them. A normal size of 11 with a
    // delta of 2 gives 13.
    if (decorHasFlag(view, "qklarge")) {
        format.size = theme->get_largeFontSize() + theme->get_themeFontSizeDelta();
    } else if (text.decorTextSize() == neb::NEBDecorTextInterface::TEXT_SIZE_DEFAULT && text.decorSmall()) {
        format.size = theme->get_normalFontSize() + theme->get_themeFontSizeDelta();
    }
    format.underline = decorHasFlag(view, "qkunderline");
    return format;
}

void QKDecorTheme::placeText(const neb::NEBView& view, const neb::NEBDecorTextInterface& text,
                             aeris::TextField& field) {
    if (field.numLines() == 1) {
        field.setY(std::floor((view.get_height() - field.textHeight()) * 0.5));
    } else {
        field.setY(view.get_themeData().get(text.decorSmall() ? "startSYPos" : "startLYPos").asNumber());
    }
}

}  // namespace ui
