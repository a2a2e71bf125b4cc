// The browser cell artwork laid out for the cell metrics.
#include <cmath>

#include "aeris/artwork/ArtworkUses.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/text/TextField.h"
#include "neb/core/NullReference.h"
#include "neb/resource/NEBImage.h"
#include "neb/resource/NEBImageResource.h"
#include "neb/theme/NEBTheme.h"
#include "utils/QKTableControlHelper.h"

namespace utils {

AERIS_ARTWORK_USES("tableControlClip", "back", "stroke", "folderClip", "selection", "selectionIcon", "itemText",
                   "layer");

namespace {

constexpr double kCellTextAlpha = 0.9;

QKApplicationThemeFonts& cellThemeFonts() {
    // The cast also gives null when a theme exists but lacks this interface, so both cases end in
    // the error below. The local pointer is gone on return: the reference holds only while
    // something else keeps the theme alive.
    auto fonts = std::dynamic_pointer_cast<QKApplicationThemeFonts>(neb::NEBTheme::get_instance());
    if (!fonts) neb::throwNullReference("QKTheme.instance");
    return *fonts;
}

std::shared_ptr<aeris::DisplayObject> cellPart(const aeris::MovieClip& clip, const char* name) {
    auto part = clip.getChildByName(name);
    if (!part) neb::throwNullReference(std::string("tableControlClip.") + name);
    return part;
}

}  // namespace

double QKTableControlHelper::itemTextHeight() { return cellThemeFonts().fontHeight(); }

// Looks up the parts before resizing or moving one, so artwork that lacks a part throws instead of
// giving a half laid out cell.
std::shared_ptr<aeris::MovieClip> QKTableControlHelper::createClip() {
    auto image = neb::NEBImageResource::loadImage("tableControlClip");
    auto clip = image ? image->getMovieClip() : nullptr;
    if (!clip) neb::throwNullReference("tableControlClip");
    auto& fonts = cellThemeFonts();
    auto back = cellPart(*clip, "back");
    auto stroke = cellPart(*clip, "stroke");
    auto badge = cellPart(*clip, "folderClip");
    auto selection = cellPart(*clip, "selection");
    auto selectionIcon = cellPart(*clip, "selectionIcon");
    auto text = std::dynamic_pointer_cast<aeris::TextField>(cellPart(*clip, "itemText"));
    if (!text) neb::throwNullReference("tableControlClip.itemText");

    const double textHeight = fonts.fontHeight();
    text->setHeight(textHeight);
    fonts.setStandardBoldFont(*text, fonts.normalFontSize(), kCellTextAlpha);

    // Read before the back takes the image size: the badge's factor is worked out from the size
    // the back was drawn at.
    const double drawnBackWidth = back->width();
    const double drawnBackHeight = back->height();
    const double imageWidth = cImageSize.width();
    const double imageHeight = cImageSize.height();
    back->setWidth(imageWidth);
    back->setHeight(imageHeight);
    // The frame becomes 132 by 132 around a 128 by 128 image; its position stays as the artwork
    // has it.
    stroke->setWidth(imageWidth + 4);
    stroke->setHeight(imageHeight + 4);

    badge->setVisible(false);
    // A back drawn with no width or height would divide by zero; the badge then keeps its drawn
    // size.
    if (drawnBackWidth > 0 && drawnBackHeight > 0) {
        const double s = std::max(badge->width() / drawnBackWidth, badge->height() / drawnBackHeight);
        badge->setWidth(badge->width() * s);
        badge->setHeight(badge->height() * s);
    }
    // Adding 0.5 before the floor rounds to the nearest whole unit: a badge 51 wide on a back of
    // 128 gives 38.5 and lands at 39.
    badge->setX(std::floor((back->width() - badge->width()) / 2 + 0.5));
    badge->setY(std::floor((back->height() - badge->height()) / 2 + 0.5));

    selection->setWidth(imageWidth + 4);
    selection->setHeight(imageHeight + 4);
    selectionIcon->setX((back->width() - selectionIcon->width()) / 2);
    selectionIcon->setY((back->height() - selectionIcon->height()) / 2);

    // With the current metrics the field starts at 3, 138 and ends at 131 across, inside the
    // cell's 140.
    text->setX(cItemTextLeftMargin);
    text->setY(imageHeight + cItemTextMargin);
    text->setHeight(textHeight);
    text->setWidth(imageWidth);
    text->setText("");

    selection->setVisible(false);
    selectionIcon->setVisible(false);
    clip->setCacheAsBitmap(true);
    clip->setMouseChildren(false);
    return clip;
}

}  // namespace utils
