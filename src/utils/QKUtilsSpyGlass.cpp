// The colour picker's loupe.
#include "aeris/artwork/ArtworkUses.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/display/Bitmap.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/Matrix.h"
#include "aeris/display/Shape.h"
#include "aeris/display/Sprite.h"
#include "aeris/display/Stage.h"
#include "neb/core/NullReference.h"
#include "neb/resource/NEBImage.h"
#include "neb/resource/NEBImageResource.h"
#include "neb/view/NEBView.h"
#include "utils/QKRuntime.h"
#include "utils/QKUtils.h"

namespace utils {

// These are the names setupSpyGlass looks up at run time; a change to one must be made in both
// places.
AERIS_ARTWORK_USES("colorPickerSpyGlass", "layer");

namespace {

// The 14 picked pixels become 84 when magnified by 6, enough to cover the 70 pixel map even after
// moveSpyGlass shifts them by -4.
constexpr int kSpyMapSide = 70;
constexpr int kSpySourceSide = 36;
constexpr int kSpyPickSide = 14;
constexpr double kSpyMagnification = 6;

aeris::Point spyLocal(const QKUtils::SpyGlass& glass, const aeris::Point& stagePoint) {
    return glass.view->get_displayObject()->globalToLocal(stagePoint);
}

}  // namespace

// The circle reaches 2 pixels past each side of the 70 pixel map but cuts its corners, which lie
// about 49 from the centre against a radius of 37.
void QKUtils::maskSpyGlassLayer(aeris::DisplayObjectContainer& layer) {
    auto round = std::make_shared<aeris::Shape>();
    round->graphics().beginFill(0xFFFFFF, 1);
    round->graphics().drawCircle(35, 35, 37);
    round->graphics().endFill();
    // The mask lives beside the pixels, in the layer's own coordinates.
    layer.addChild(round);
    layer.setMask(round);
}

// Puts the loupe above the finger and centred on it: a finger at (100, 300) gives (55, 145). Near
// an edge the result is clamped so the 90 by 90 area stays inside; if the bounds are smaller than
// that, their left and top edges win.
aeris::Point QKUtils::spyGlassPlace(const aeris::Point& finger, const aeris::Rectangle& bounds) {
    constexpr double kWidth = 90, kRing = 90;
    double x = finger.x - 45, y = finger.y - 155;
    x = std::max(bounds.x, std::min(x, bounds.x + bounds.width - kWidth));
    y = std::max(bounds.y, std::min(y, bounds.y + bounds.height - kRing));
    return {x, y};
}

// Builds the loupe and attaches it to the view's sprite. A missing view, sprite, artwork or layer
// ends in a null reference error. The map starts plain black and shows pixels only after
// moveSpyGlass has run.
std::shared_ptr<QKUtils::SpyGlass> QKUtils::setupSpyGlass(const std::shared_ptr<neb::NEBView>& view) {
    auto sprite = view ? view->get_displayObject() : nullptr;
    if (!sprite) neb::throwNullReference("QKUtils.setupSpyGlass view");
    auto image = neb::NEBImageResource::loadImage("colorPickerSpyGlass");
    auto clip = image ? image->getMovieClip() : nullptr;
    if (!clip) neb::throwNullReference("colorPickerSpyGlass");
    auto layer = std::dynamic_pointer_cast<aeris::DisplayObjectContainer>(clip->getChildByName("layer"));
    if (!layer) neb::throwNullReference("colorPickerSpyGlass.layer");

    auto glass = std::make_shared<SpyGlass>();
    glass->view = view;
    // A view with no extent still gets a bitmap of at least one pixel each way.
    const int width = std::max(1, static_cast<int>(view->get_width()));
    const int height = std::max(1, static_cast<int>(view->get_height()));
    glass->pickMap = std::make_shared<aeris::BitmapData>(width, height, true, 0);
    // Taken before the loupe is added to the sprite, so the loupe never appears in its own
    // picture. Later changes to the view do not reach this snapshot.
    glass->pickMap->draw(sprite);
    glass->mainSprite = std::make_shared<aeris::Sprite>();
    glass->mainSprite->setCacheAsBitmap(true);
    glass->mainSprite->setCacheAsBitmapMatrix(aeris::Matrix());
    glass->mainSprite->addChild(clip);
    glass->map = std::make_shared<aeris::BitmapData>(kSpyMapSide, kSpyMapSide, true, 0xFF000000);
    glass->sourceMap = std::make_shared<aeris::BitmapData>(kSpySourceSide, kSpySourceSide, true, 0);
    layer->addChild(std::make_shared<aeris::Bitmap>(glass->map));
    maskSpyGlassLayer(*layer);
    sprite->addChild(glass->mainSprite);
    return glass;
}

// Does nothing once removeSpyGlass has released the bitmaps.
void QKUtils::moveSpyGlass(SpyGlass& glass, const aeris::Point& stagePoint) {
    if (!glass.map) return;
    const aeris::Point local = spyLocal(glass, stagePoint);
    const double zoom = QKRuntime::zoomFactor() > 0 ? QKRuntime::zoomFactor() : 1;
    auto stage = glass.view->get_displayObject()->stage();
    // Without a stage, the window is made so large that clamping has no effect at ordinary
    // coordinates.
    const aeris::Rectangle window =
        stage ? aeris::Rectangle(0, 0, stage->stageWidth() / zoom, stage->stageHeight() / zoom)
              : aeris::Rectangle(-1e9, -1e9, 2e9, 2e9);
    const aeris::Point at = spyGlassPlace(aeris::Point(stagePoint.x / zoom, stagePoint.y / zoom), window);
    glass.mainSprite->setX(at.x);
    glass.mainSprite->setY(at.y);
    glass.map->fillRect(aeris::Rectangle(0, 0, kSpyMapSide, kSpyMapSide), 0xFF000000);
    // Near the view's edge the copied square can reach outside the snapshot; clearing first keeps
    // pixels of the previous position from showing there.
    glass.sourceMap->fillRect(aeris::Rectangle(0, 0, kSpySourceSide, kSpySourceSide), 0);
    glass.sourceMap->copyPixels(glass.pickMap, aeris::Rectangle(local.x - 6, local.y - 6, kSpyPickSide, kSpyPickSide),
                                aeris::Point(0, 0));
    // The square starts 6 pixels before the finger, so the picked pixel has index 6 and lands on 6
    // * 6 - 4 = 32 up to 38, centred on 35, the middle of the map.
    glass.map->draw(glass.sourceMap, aeris::Matrix(kSpyMagnification, 0, 0, kSpyMagnification, -4, -4), std::nullopt,
                    "", std::nullopt, false);
}

// Reads the snapshot, not the magnified map, and drops alpha: 0xFF336699 returns 0x336699. After
// removal the result is 0, the same as black.
std::uint32_t QKUtils::getSpyGlassColor(const SpyGlass& glass, const aeris::Point& stagePoint) {
    if (!glass.pickMap) return 0;
    const aeris::Point local = spyLocal(glass, stagePoint);
    // Floor, not a plain cast: -0.5 must become -1, outside the snapshot, where a cast would give
    // pixel 0.
    return glass.pickMap->getPixel32(static_cast<int>(std::floor(local.x)), static_cast<int>(std::floor(local.y))) &
           0x00FFFFFFu;
}

void QKUtils::removeSpyGlass(SpyGlass& glass) {
    if (glass.view && glass.view->get_displayObject()) {
        auto sprite = glass.view->get_displayObject();
        sprite->setCacheAsBitmap(false);
        // The parent test avoids removing a sprite that has already been detached or moved
        // elsewhere.
        if (glass.mainSprite && glass.mainSprite->parent() == sprite) sprite->removeChild(glass.mainSprite);
    }
    // Emptying the pointers is what makes later move and colour calls return early, and lets this
    // method run twice.
    for (auto* bitmap : {&glass.map, &glass.sourceMap, &glass.pickMap}) {
        if (*bitmap) (*bitmap)->dispose();
        bitmap->reset();
    }
}

}  // namespace utils
