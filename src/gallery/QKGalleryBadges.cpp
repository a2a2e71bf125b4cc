/*
 * Draws pictures of the application's artwork into new bitmaps for the gallery cells. Both picture
 * makers fetch their clip through artwork(), which turns a missing library, a thrown aeris::Error
 * and an empty clip alike into null. They part ways on that null: the folder strip still comes
 * back, as plain opaque white, while a badge comes back as null, so its caller has to check.
 * Nothing is kept between calls, so a caller that wants to reuse a picture has to hold on to it.
 */
#include "gallery/QKGalleryBadges.h"

#include <algorithm>
#include <cmath>

#include "aeris/artwork/ArtworkLibrary.h"
#include "aeris/artwork/ArtworkUses.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/core/Errors.h"
#include "aeris/display/Bitmap.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/Matrix.h"

namespace gallery {

namespace {

AERIS_ARTWORK_USES("gallery3DProgressClip");
AERIS_ARTWORK_USES("syncFileStatusSyncedClip");
AERIS_ARTWORK_USES("syncFileStatusErrorClip");
AERIS_ARTWORK_USES("syncFileStatusProgressQueuedClip");
AERIS_ARTWORK_USES("syncFileStatusWaitingWifiClip");

}  // namespace

std::shared_ptr<aeris::MovieClip> QKGalleryBadges::artwork(const char* id) {
    auto library = aeris::ArtworkLibrary::instance();
    try {
        auto clip = library ? library->createClip(id) : nullptr;
        return clip && clip->width() > 0 && clip->height() > 0 ? clip : nullptr;
    } catch (const aeris::Error&) {
        return nullptr;
    }
}

std::shared_ptr<aeris::BitmapData> QKGalleryBadges::folderProgressStrip(double zoom) {
    // Whole steps only: zoom 0.5 gives 1 and a 256 by 12 picture, zoom 2.7 gives 2 and 512 by 24.
    const int s = std::max(int(std::floor(zoom)), 1);
    auto strip = std::make_shared<aeris::BitmapData>(STRIP_WIDTH, STRIP_HEIGHT, true, 0xFFFFFFFF);
    if (auto clip = artwork("gallery3DProgressClip")) strip->draw(clip);
    auto picture = std::make_shared<aeris::BitmapData>(STRIP_WIDTH * s, STRIP_HEIGHT * s, true, 0);
    picture->draw(std::make_shared<aeris::Bitmap>(strip), aeris::Matrix(s, 0, 0, s, 0, 0), std::nullopt, "",
                  std::nullopt, false);
    return picture;
}

std::shared_ptr<aeris::BitmapData> QKGalleryBadges::badge(const std::string& state, double zoom) {
    const char* id = state == STATE_SYNCED     ? "syncFileStatusSyncedClip"
                     : state == STATE_ERROR    ? "syncFileStatusErrorClip"
                     : state == STATE_PROGRESS ? "syncFileStatusProgressQueuedClip"
                     : state == STATE_WAITING  ? "syncFileStatusWaitingWifiClip"
                                               : nullptr;
    auto clip = id ? artwork(id) : nullptr;
    if (!clip) return nullptr;
    // Rounded up so that a part pixel at the right or bottom edge keeps its room: a clip 15 wide
    // at zoom 1.5 needs 22.5 and gets 23. The floor of 1 keeps a tiny zoom from asking for a
    // bitmap of no size.
    const int w = std::max(1, int(std::ceil(clip->width() * zoom))), h = std::max(1, int(std::ceil(clip->height() * zoom)));
    auto picture = std::make_shared<aeris::BitmapData>(w, h, true, 0);
    picture->draw(clip, aeris::Matrix(zoom, 0, 0, zoom, 0, 0), std::nullopt, "", std::nullopt, true);
    return picture;
}

}  // namespace gallery
