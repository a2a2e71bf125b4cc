/*
 * A panel button that shows a picture in place of text, on artwork with one face per state. The
 * picture can be set before or after the graphics exist: iPicture holds it, and it is attached to
 * the layer in iThemeData once there is one. Deleting the graphics drops the clip and layer but
 * keeps the picture, so building them again brings it back. refreshGraphics chooses the face from
 * iPanel and iEnabled.
 */
#include "editor/text/QKFontPopup.h"

#include <algorithm>
#include <cmath>

#include "aeris/artwork/ArtworkUses.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/display/Bitmap.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/Sprite.h"
#include "aeris/text/TextField.h"
#include "aeris/text/TextFieldType.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/resource/NEBImage.h"
#include "neb/resource/NEBImageResource.h"
#include "ui/QKBasePanelModule.h"
#include "neb/theme/NEBTheme.h"
#include "ui/theme/QKTheme.h"

namespace editor::text {

AERIS_ARTWORK_USES("numberField", "hilite", "disabled", "focus");

namespace {

// These must match the child names in the artwork clip; a face that is missing is skipped.
constexpr const char* kFaces[] = {"hilite", "disabled", "focus"};

// Null and pictures that are not bitmaps pass through untouched.
void disposeIfBitmap(const std::shared_ptr<aeris::DisplayObject>& picture) {
    if (auto bitmap = std::dynamic_pointer_cast<aeris::Bitmap>(picture); bitmap && bitmap->bitmapData())
        bitmap->bitmapData()->dispose();
}

}  // namespace

QKFontPopup::QKFontPopup() { iPositionMode = ::ui::QKBasePanelModule::POSITION_MODE_LEFT; }

// Null before initGraphics, after deleteGraphics and when the artwork did not load, so callers
// have to check.
std::shared_ptr<aeris::Sprite> QKFontPopup::pictureLayer() const {
    return iThemeData.isMap() ? iThemeData.get("layer").asObject<aeris::Sprite>() : nullptr;
}

void QKFontPopup::setIcon(const std::string& iconID, const std::string& scaleMode, bool clickInvert, double scale) {
    auto layer = pictureLayer();
    if (iPicture && layer && iPicture->parent() == layer) layer->removeChild(iPicture);
    iPicture = nullptr;
    iIconID = iconID;
    iClickInvertIcon = clickInvert;
    if (!iconID.empty()) {
        auto image = neb::NEBImageResource::loadImage(iconID);
        iPicture = image ? image->getMovieClip() : nullptr;
    }
    // iIcon is null when the picture is not a Sprite, a Bitmap for instance; the code here works
    // with iPicture.
    iIcon = std::dynamic_pointer_cast<aeris::Sprite>(iPicture);
    if (iPicture) place(scaleMode, scale);
}

// The popup takes over the picture's bitmap data: it is disposed when another picture is set here
// or the view is deleted, so the caller must not go on using it.
void QKFontPopup::setIconDisplayObject(const std::shared_ptr<aeris::DisplayObject>& icon,
                                       const std::string& scaleMode, bool clickInvert, double scale) {
    auto layer = pictureLayer();
    if (iPicture && layer && iPicture->parent() == layer) layer->removeChild(iPicture);
    // Setting the same object again must not dispose the pixels about to be shown.
    if (iPicture != icon) disposeIfBitmap(iPicture);
    iPicture = icon;
    iIcon = std::dynamic_pointer_cast<aeris::Sprite>(icon);
    iClickInvertIcon = clickInvert;
    if (iPicture) place(scaleMode, scale);
}

void QKFontPopup::place(const std::string& scaleMode, double scale) {
    const double w = iPicture->width(), h = iPicture->height();
    double factor = 1;
    // Fits the picture into nine tenths of the popup: 200 x 50 in 100 x 30 gives 0.9 * min(0.5,
    // 0.6) = 0.45, placed at x 5, y 3. The factor can exceed 1 for a small picture. An empty one
    // keeps factor 1, which avoids dividing by zero.
    if (scaleMode == "downscale" && w > 0 && h > 0) factor = 0.9 * std::min(iWidth / w, iHeight / h);
    else if (scaleMode == "scale") factor = scale;
    if (auto layer = pictureLayer()) layer->addChild(iPicture);
    // Whole pixels, not thrown a pixel off by the rounding of the scale (0.9 x 0.4).
    auto offset = [](double free) { return std::floor(free / 2 + 1e-9); };
    iPicture->setX(offset(iWidth - w * factor));
    iPicture->setY(offset(iHeight - h * factor));
    iPicture->setScaleX(factor);
    iPicture->setScaleY(factor);
}

void QKFontPopup::postCreate() {
    ::ui::QKBasePanelButton::postCreate();
    // Adopts an icon that is already in iIcon while no picture has been set through the setters.
    if (!iIcon || iPicture) return;
    iPicture = iIcon;
    if (auto layer = pictureLayer()) layer->addChild(iPicture);
}

bool QKFontPopup::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    if (message->get_selector() != ::ui::QKBasePanelModule::SELECTOR_WILL_CLOSE)
        return ::ui::QKBasePanelButton::controlMessage(message);
    // Cleared before the refresh, because refreshGraphics shows "focus" for as long as iPanel is
    // set.
    iPanel = nullptr;
    refreshGraphics(REFRESH_ALL);
    return true;
}

void QKFontPopup::initGraphics() {
    neb::NEBView::initGraphics();
    // Made a map before loading, so without artwork the other methods simply find no clip.
    iThemeData = aeris::Value::map();
    auto image = neb::NEBImageResource::loadImage(ARTWORK_ID);
    auto clip = image ? image->getMovieClip() : nullptr;
    if (!clip) return;
    iThemeData.set("clip", aeris::Value(clip));
    auto theme = std::dynamic_pointer_cast<::ui::QKTheme>(neb::NEBTheme::get_instance());
    for (const char* name : kFaces) {
        auto face = std::dynamic_pointer_cast<aeris::MovieClip>(clip->getChildByName(name));
        auto field = face ? std::dynamic_pointer_cast<aeris::TextField>(face->getChildByName("textField")) : nullptr;
        if (!field) continue;
        if (theme) {
            theme->setStandardBoldFont(*field, theme->get_normalFontSize(),
                                       std::string(name) == "disabled" ? theme->get_disabledFontAlpha() : -1);
            // Looked up again after the font is set, so the settings below go to the field the
            // face holds by then.
            field = std::dynamic_pointer_cast<aeris::TextField>(face->getChildByName("textField"));
            if (!field) continue;
        }
        // The popup shows a picture, never text.
        field->setVisible(false);
        field->setSelectable(false);
        field->setMouseEnabled(false);
        field->setType(aeris::TextFieldType::DYNAMIC);
    }
    auto layer = std::make_shared<aeris::Sprite>();
    iThemeData.set("layer", aeris::Value(layer));
    clip->addChild(layer);
    // Attaches a picture that was set before the layer existed.
    if (iPicture) layer->addChild(iPicture);
    iDrawContainer->addChild(clip);
}

void QKFontPopup::deleteGraphics() {
    if (iThemeData.isMap()) {
        if (auto clip = iThemeData.get("clip").asObject<aeris::DisplayObject>()) iDrawContainer->removeChild(clip);
    }
    // From here pictureLayer() returns null, so a picture set now waits for the next initGraphics.
    iThemeData = nullptr;
    neb::NEBView::deleteGraphics();
}

void QKFontPopup::deleteView() {
    disposeIfBitmap(iPicture);
    ::ui::QKBasePanelButton::deleteView();
}

void QKFontPopup::refreshGraphics(const std::string& kind) {
    neb::NEBView::refreshGraphics(kind);
    auto clip = iThemeData.isMap() ? iThemeData.get("clip").asObject<aeris::MovieClip>() : nullptr;
    if (!clip) return;
    // An open panel outranks the enabled state: a disabled popup whose panel is open still shows
    // "focus".
    const char* shown = iPanel ? "focus" : iEnabled ? "hilite" : "disabled";
    for (const char* name : kFaces) {
        auto face = std::dynamic_pointer_cast<aeris::MovieClip>(clip->getChildByName(name));
        if (!face) continue;
        // Compared as a std::string, since comparing the two char pointers would test addresses,
        // not text.
        face->setVisible(std::string(name) == shown);
        if (auto back = face->getChildByName("back")) {
            back->setWidth(iWidth);
            back->setHeight(iHeight);
            back->setY(0);
        }
    }
}

}  // namespace editor::text
