/*
 * Loads a bar's artwork clip, puts it in the draw container and fits it to the view at each
 * refresh. The theme data is the one place the clip is kept between these calls.
 */
#include "gallery/ui/QKGalleryBars.h"

#include "aeris/artwork/MovieClip.h"
#include "aeris/display/Sprite.h"
#include "neb/resource/NEBImage.h"
#include "neb/resource/NEBImageResource.h"

namespace ui {

namespace {

std::shared_ptr<aeris::MovieClip> barClip(const neb::NEBView& view) {
    const auto data = view.get_themeData();
    return data.isMap() ? data.get("clip").asObject<aeris::MovieClip>() : nullptr;
}

}  // namespace

void QKGalleryBarView::initGraphics() {
    NEBView::initGraphics();
    auto image = neb::NEBImageResource::loadImage(artworkId());
    auto clip = image ? image->getMovieClip() : nullptr;
    // A failed load stores null, and the other methods then skip the clip.
    iThemeData = aeris::Value::map({{"clip", clip ? aeris::Value(clip) : aeris::Value(nullptr)}});
    if (clip && iDrawContainer) iDrawContainer->addChild(clip);
}

void QKGalleryBarView::deleteGraphics() {
    // The clip is found through the theme data, so it must be removed before that is cleared.
    if (auto clip = barClip(*this); clip && iDrawContainer) iDrawContainer->removeChild(clip);
    iThemeData = aeris::Value();
    NEBView::deleteGraphics();
}

void QKGalleryBarView::refreshGraphics(const std::string& kind) {
    NEBView::refreshGraphics(kind);
    if (auto clip = barClip(*this)) {
        clip->setWidth(iWidth);
        clip->setHeight(iHeight);
    }
}

}  // namespace ui
