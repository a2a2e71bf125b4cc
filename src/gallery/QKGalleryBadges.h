#pragma once

#include <memory>
#include <string>

namespace aeris {
class BitmapData;
class MovieClip;
}  // namespace aeris

namespace gallery {

// The pictures of a cell's sync states, for the cells once the store reports sync
// statuses: the badges of a synced, failed, queued or Wi-Fi-waiting project and the moving strip of a
// busy folder, drawn from the application's artwork at a zoom factor.
class QKGalleryBadges {
public:
    static constexpr int STRIP_WIDTH = 256;
    static constexpr int STRIP_HEIGHT = 12;
    static constexpr const char* STATE_SYNCED = "syncedClip";
    static constexpr const char* STATE_ERROR = "errorClip";
    static constexpr const char* STATE_PROGRESS = "progressClip";
    static constexpr const char* STATE_WAITING = "waitingClip";

    // A clip of the application's artwork; null without the artwork or for one of no size.
    static std::shared_ptr<aeris::MovieClip> artwork(const char* id);
    // The strip's texture picture: s = max(floor(zoom), 1); 256·s by 12·s pixels, the
    // artwork's strip drawn over opaque white and scaled by s, so that it fills the whole
    // picture at every zoom (drawn at its own size twice side by side, the lower half of a
    // zoom-2 picture would stay blank).
    static std::shared_ptr<aeris::BitmapData> folderProgressStrip(double zoom);
    // A badge's picture (STATE_SYNCED, STATE_ERROR, STATE_PROGRESS or STATE_WAITING) at the zoom; null for
    // another state or without the artwork.
    static std::shared_ptr<aeris::BitmapData> badge(const std::string& state, double zoom);
};

}  // namespace gallery
