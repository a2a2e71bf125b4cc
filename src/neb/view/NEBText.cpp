/*
 * Implements a text, an image and a label view. The text and the label hold their values and leave
 * creating, drawing and measuring to the decor theme's instance, which is fetched anew at each
 * call. The image view puts its image's display object into the draw container itself and places
 * it at each refresh. Images named in XML are loaded in construct, once readXML has stored the ID,
 * and are shown when initGraphics runs.
 */
#include "neb/view/NEBText.h"

#include <algorithm>
#include <cmath>

#include "aeris/core/Conversions.h"
#include "aeris/display/Sprite.h"
#include "neb/resource/NEBImage.h"
#include "neb/resource/NEBImageResource.h"
#include "neb/resource/NEBLocale.h"
#include "neb/theme/NEBDecorTheme.h"

namespace neb {

// ---- NEBText ----

void NEBText::readXML() {
    NEBView::readXML();
    if (iXML.hasAttribute("text")) iText = NEBLocale::getStringForKey(iXML.attribute("text"));
    if (iXML.hasAttribute("small")) iIsSmall = iXML.attribute("small") == "true";
    if (iXML.hasAttribute("textSize")) iTextSize = aeris::toNumber(iXML.attribute("textSize"));
    if (iXML.hasAttribute("align")) iTextAlign = iXML.attribute("align");
}

void NEBText::initGraphics() {
    if (auto theme = NEBDecorTheme::get_instance()) theme->textInitGraphics(sharedAs<NEBText>());
}

void NEBText::deleteGraphics() {
    if (auto theme = NEBDecorTheme::get_instance()) theme->textDeleteGraphics(sharedAs<NEBText>());
}

void NEBText::refreshGraphics(const std::string& kind) {
    NEBView::refreshGraphics(kind);
    if (auto theme = NEBDecorTheme::get_instance()) theme->textRefreshGraphics(sharedAs<NEBText>(), kind);
}

double NEBText::getTextHeight() {
    auto theme = NEBDecorTheme::get_instance();
    // -1 means there was no theme to measure with, so it must not be used as a length.
    return theme ? theme->getTextHeight(sharedAs<NEBText>()) : -1;
}

// ---- NEBImageView ----

namespace {

// Halves go up for negative values too: 2.5 gives 3 and -2.5 gives -2, where std::round would give
// -3.
double roundedHalfUp(double v) { return std::floor(v + 0.5); }

}  // namespace

void NEBImageView::construct(const aeris::XML& xml) {
    NEBView::construct(xml);
    if (!iImageID.empty()) iImage = NEBImageResource::loadImage(iImageID);
}

void NEBImageView::readXML() {
    // Set before the base class reads "mask", so that mask="false" can still turn it off.
    iHasMask = true;
    NEBView::readXML();
    if (iXML.hasAttribute("image")) iImageID = iXML.attribute("image");
    if (iXML.hasAttribute("fit")) iFit = iXML.attribute("fit") == "true";
    if (iXML.hasAttribute("constrain")) iConstrain = iXML.attribute("constrain") == "true";
}

void NEBImageView::set_image(const std::shared_ptr<NEBImage>& image) {
    auto container = get_drawContainer();
    if (iImage && container) {
        // The old picture is removed only if it still sits in this container; it may have been
        // given another parent since.
        if (auto shown = iImage->get_displayObject(); shown && shown->parent() == container)
            container->removeChild(shown);
    }
    iImage = image;
    if (iImage && container) {
        if (auto shown = iImage->get_displayObject()) container->addChild(shown);
    }
}

void NEBImageView::initGraphics() {
    auto container = get_drawContainer();
    if (!iImage || !container) return;
    if (auto shown = iImage->get_displayObject()) container->addChild(shown);
}

void NEBImageView::deleteGraphics() {
    auto container = get_drawContainer();
    if (!iImage || !container) return;
    if (auto shown = iImage->get_displayObject(); shown && shown->parent() == container) container->removeChild(shown);
}

void NEBImageView::refreshGraphics(const std::string& kind) {
    NEBView::refreshGraphics(kind);
    if (!iImage) return;
    const double w = iWidth;
    const double h = iHeight;
    const double ow = iImage->get_origWidth();
    const double oh = iImage->get_origHeight();
    // A picture whose drawing starts inside its box (artwork with a margin) measures the
    // drawing only: scaled, the drawing is placed, not the box it came in.
    const auto drawn = iImage->get_displayObject();
    const aeris::Rectangle own = drawn ? drawn->getBounds(drawn) : aeris::Rectangle();
    if (iFit && iConstrain) {
        // The smaller ratio fits the whole image in. A 400 x 100 image in a 200 x 100 view gets s
        // = 0.5 and size 200 x 50, so it starts at y 25. A drawing that begins 10 inside its box
        // is moved back by 10 * 0.5 = 5.
        const double s = std::min(w / ow, h / oh);
        iImage->set_width(ow * s);
        iImage->set_height(oh * s);
        iImage->set_x(roundedHalfUp((w - iImage->get_width()) / 2) - own.x * s);
        iImage->set_y(roundedHalfUp((h - iImage->get_height()) / 2) - own.y * s);
        return;
    }
    if (iFit) {
        iImage->set_width(w);
        iImage->set_height(h);
        // Each axis has its own scale: an inset of 10 in a width of 100 shown at 200 becomes 20
        // and is taken off. The check keeps a width of 0 out of the division.
        iImage->set_x(ow > 0 ? -own.x * w / ow : 0);
        iImage->set_y(oh > 0 ? -own.y * h / oh : 0);
        return;
    }
    // The image's own size is set again because an earlier refresh with fit on may have scaled it.
    iImage->set_width(ow);
    iImage->set_height(oh);
    const double rw = w / ow;
    const double rh = h / oh;
    const double centredX = roundedHalfUp((w - ow) / 2);
    const double centredY = roundedHalfUp((h - oh) / 2);
    // An image wider than the view but less high starts at x 0 and is centred in height: 150 x 40
    // in a 100 x 100 view goes to 0, 30.
    if (rw < 1 && rh > 1) {
        iImage->set_x(0);
        iImage->set_y(centredY);
    } else if (rw > 1 && rh < 1) {
        iImage->set_x(centredX);
        iImage->set_y(0);
    } else if (rw < 1 && rh < 1) {
        iImage->set_x(0);
        iImage->set_y(0);
    } else {
        iImage->set_x(centredX);
        iImage->set_y(centredY);
    }
}

// ---- NEBLabel ----

std::shared_ptr<aeris::DisplayObject> NEBLabel::decorImage() const {
    return iImage ? iImage->get_displayObject() : nullptr;
}

void NEBLabel::construct(const aeris::XML& xml) {
    NEBView::construct(xml);
    if (!iImageID.empty()) iImage = NEBImageResource::loadImage(iImageID);
}

void NEBLabel::readXML() {
    NEBView::readXML();
    if (iXML.hasAttribute("title")) iTitle = NEBLocale::getStringForKey(iXML.attribute("title"));
    if (iXML.hasAttribute("image")) iImageID = iXML.attribute("image");
    if (iXML.hasAttribute("enabled")) iEnabled = iXML.attribute("enabled") == "true";
}

void NEBLabel::set_title(const std::string& title) {
    iTitle = title;
    // calcMinWidth uses the theme's measure of the label, so a new title can outdate the minimum
    // sizes up the tree.
    setMinSizeDirty();
}

void NEBLabel::set_image(const std::shared_ptr<NEBImage>& image) {
    iImage = image;
    setMinSizeDirty();
}

double NEBLabel::calcMinWidth() {
    auto theme = NEBDecorTheme::get_instance();
    // Without a theme the width is -1 and the default minimum wins.
    const double measured = theme ? theme->getLabelTextWidth(sharedAs<NEBLabel>()) : -1;
    return std::max(measured, iDefMinWidth);
}

void NEBLabel::initGraphics() {
    if (auto theme = NEBDecorTheme::get_instance()) theme->labelInitGraphics(sharedAs<NEBLabel>());
}

void NEBLabel::deleteGraphics() {
    if (auto theme = NEBDecorTheme::get_instance()) theme->labelDeleteGraphics(sharedAs<NEBLabel>());
}

void NEBLabel::refreshGraphics(const std::string& kind) {
    if (auto theme = NEBDecorTheme::get_instance()) theme->labelRefreshGraphics(sharedAs<NEBLabel>(), kind);
}

}  // namespace neb
