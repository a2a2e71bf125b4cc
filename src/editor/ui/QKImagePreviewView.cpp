/*
 * Composes a picture, a title and an alpha mask into one offscreen bitmap and shows it in the draw
 * container. loadImage starts a new bitmap and setImage reuses an existing one; both then run
 * compose, which bakes in the title as it is at that moment. A title set later therefore shows
 * only after the next loadImage or setImage.
 */
#include "editor/ui/QKImagePreviewView.h"

#include "aeris/display/Bitmap.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/BitmapDataChannel.h"
#include "aeris/display/BlendMode.h"
#include "aeris/display/Matrix.h"
#include "aeris/display/Sprite.h"
#include "aeris/io/Capabilities.h"
#include "aeris/text/TextField.h"
#include "aeris/text/TextFormat.h"
#include "neb/application/NEBFramework.h"
#include "neb/resource/NEBImage.h"
#include "neb/resource/NEBImageResource.h"
#include "neb/theme/NEBTheme.h"
#include "ui/theme/QKTheme.h"

namespace editor::ui {

namespace {

constexpr double kTitleSize = 38, kSmallestTitleSize = 12;
// The height under the title's top: it is drawn at height - 30.
constexpr double kTitleBand = 30;
constexpr std::uint32_t kTitleColour = 0xBBBBBB;

}  // namespace

void QKImagePreviewView::readXML() {
    neb::NEBView::readXML();
    if (!iXML) return;
    if (iXML.hasAttribute("previewImage")) iPreviewImage = iXML.attribute("previewImage");
    if (iXML.hasAttribute("flipped")) iFlipped = iXML.attribute("flipped") == "true";
}

void QKImagePreviewView::newOffscreen(std::uint32_t fill, double alpha) {
    // One preview at a time: a new one replaces the last one's bitmap.
    if (iOffscreenBitmap && iOffscreenBitmap->parent() == iDrawContainer) iDrawContainer->removeChild(iOffscreenBitmap);
    // The old bitmap lets go of its pixels before they are disposed, so it never refers to
    // disposed data.
    if (iOffscreenBitmap) iOffscreenBitmap->setBitmapData(nullptr);
    if (iOffscreen) iOffscreen->dispose();
    iOffscreen = std::make_shared<aeris::BitmapData>(static_cast<int>(iWidth), static_cast<int>(iHeight), true, fill);
    iOffscreenBitmap = std::make_shared<aeris::Bitmap>(iOffscreen);
    iDrawContainer->addChild(iOffscreenBitmap);
    iOffscreenBitmap->setAlpha(alpha);
}

std::shared_ptr<aeris::TextField> QKImagePreviewView::titleField() const {
    auto field = std::make_shared<aeris::TextField>();
    auto theme = neb::NEBTheme::get_instance();
    auto appTheme = std::dynamic_pointer_cast<::ui::QKTheme>(theme);
    std::string font = appTheme ? appTheme->getStandardBoldFontName() : std::string();
    auto framework = neb::NEBFramework::get_instance();
    if (aeris::Capabilities::language() == "ja" && framework && framework->get_os() == "NEBOSIOS")
        font = ::ui::QKTheme::JAPANESE_SYSTEM_FONT_NAME;
    field->setEmbedFonts(theme && theme->get_standardFontIsEmbedded());
    field->setWidth(iWidth - 20);
    // A long name at the full size ran past the preview's edges ("Old Se"): smaller until
    // it fits the box right of the title's start and the band under it.
    for (double size = kTitleSize;; size -= 2) {
        field->setDefaultTextFormat(aeris::TextFormat(font, size, kTitleColour, true));
        field->setText(iTitle);
        // Sizes fall from 38 in steps of 2 and stop at 12 even if the text still does not fit. In
        // a view 150 wide the field is 130, so the text may be at most 126 wide and 30 high.
        if (size <= kSmallestTitleSize ||
            (field->textWidth() <= field->width() - 4 && field->textHeight() <= kTitleBand))
            break;
    }
    return field;
}

void QKImagePreviewView::compose(bool flipped) {
    auto mask = neb::NEBImageResource::loadImage(MASK_ID);
    auto field = titleField();
    // Cloned before anything is drawn, so the mask starts at the same size with only the fill,
    // whose red is 0. Wherever the mask art does not reach, the preview becomes transparent.
    auto maskBitmap = iOffscreen->clone();
    const double s = iWidth / DESIGN_WIDTH;
    // One factor serves both axes: a view 300 wide gives s = 2, and whatever falls below the
    // view's height is cut off.
    if (auto picture = iImage ? iImage->get_displayObject() : nullptr)
        iOffscreen->draw(picture, aeris::Matrix(s, 0, 0, s, 0, 0));
    iOffscreen->draw(field, aeris::Matrix(1, 0, 0, 1, 20, iHeight - 30), std::nullopt, aeris::BlendMode::SCREEN,
                     std::nullopt, true);
    if (auto maskPicture = mask ? mask->get_displayObject() : nullptr) {
        // Mirrors the mask alone, not the picture: with s = 2, x = 0 lands at 300 and x = 150 at
        // 0, so it still covers the same width.
        const aeris::Matrix m = flipped ? aeris::Matrix(-s, 0, 0, s, DESIGN_WIDTH * s, 0) : aeris::Matrix(s, 0, 0, s, 0, 0);
        maskBitmap->draw(maskPicture, m, std::nullopt, "", std::nullopt, true);
    }
    // Must come last: drawing after the alpha is set would put pixels back into the masked areas.
    iOffscreen->copyChannel(maskBitmap, iOffscreen->rect(), aeris::Point(0, 0), aeris::BitmapDataChannel::RED,
                            aeris::BitmapDataChannel::ALPHA);
    maskBitmap->dispose();
}

void QKImagePreviewView::loadImage(const std::string& resID) {
    iPreviewImage = resID;
    iImage = neb::NEBImageResource::loadImage(resID);
    newOffscreen(0x00000000, 0.85);
    compose(iFlipped);
}

void QKImagePreviewView::setImage(const std::shared_ptr<neb::NEBImage>& image) {
    // With the id cleared, a later initGraphics does not load an earlier resource in place of this
    // image.
    iPreviewImage.clear();
    iImage = image;
    if (!iOffscreen) {
        newOffscreen(0xFF000000, 0.75);
    } else {
        // The opaque fill wipes the last picture, title and alpha from the reused bitmap; the
        // display alpha stays as it was set when the bitmap was made.
        iOffscreen->fillRect(iOffscreen->rect(), 0xFF000000);
    }
    compose(false);
}

void QKImagePreviewView::initGraphics() {
    // The preview shows: effect panels are where users see what an effect does.
    if (!iPreviewImage.empty()) loadImage(iPreviewImage);
}

void QKImagePreviewView::deleteGraphics() {
    if (iOffscreenBitmap && iOffscreenBitmap->parent() == iDrawContainer) iDrawContainer->removeChild(iOffscreenBitmap);
    if (iOffscreen) iOffscreen->dispose();
    iOffscreen = nullptr;
    iOffscreenBitmap = nullptr;
    iImage = nullptr;
}

}  // namespace editor::ui
