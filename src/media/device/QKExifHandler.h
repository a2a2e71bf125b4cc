#pragma once

#include <memory>
#include <optional>
#include <string>

#include "aeris/display/Matrix.h"

namespace aeris {
class BitmapData;
}

namespace convert::exif {
class ExifLoader;
}

namespace media {

// A photo's EXIF orientation, read from a loader that has finished, and the upright
// picture it asks for. Turns and mirrors are exact pixel moves (no smoothing).
class QKExifHandler {
public:
    static constexpr const char* KEY_ORIENTATION = "Orientation";
    static constexpr const char* EXIF_ORIENTATION_UNKNOWN = "exifOrientationUnknown";
    static constexpr const char* EXIF_ORIENTATION_TOP_LEFT = "exifOrientationTopLeft";
    static constexpr const char* EXIF_ORIENTATION_TOP_RIGHT = "exifOrientationTopRight";
    static constexpr const char* EXIF_ORIENTATION_BOTTOM_RIGHT = "exifOrientationBottomRight";
    static constexpr const char* EXIF_ORIENTATION_BOTTOM_LEFT = "exifOrientationBottomLeft";
    static constexpr const char* EXIF_ORIENTATION_LEFT_TOP = "exifOrientationLeftTop";
    static constexpr const char* EXIF_ORIENTATION_RIGHT_TOP = "exifOrientationRightTop";
    static constexpr const char* EXIF_ORIENTATION_RIGHT_BOTTOM = "exifOrientationRightBottom";
    static constexpr const char* EXIF_ORIENTATION_LEFT_BOTTOM = "exifOrientationLeftBottom";

    explicit QKExifHandler(const std::shared_ptr<convert::exif::ExifLoader>& loader = nullptr);

    const std::string& get_orientation() const { return iOrientation; }
    void initResults();
    // The primary IFD's "Orientation" (a number, or text holding one); unchanged without.
    void populateResults(const std::shared_ptr<convert::exif::ExifLoader>& loader);
    // 1 to 8 give their symbols; every other value (2.5 included) unknown.
    static std::string symbolFromNumericOrientation(double orientation);

    // The source itself for top-left or unknown (never disposed); otherwise a new bitmap
    // (width and height exchanged for 5 to 8), the source disposed when asked.
    std::shared_ptr<aeris::BitmapData> createBitmapWithCorrectOrientation(
        const std::shared_ptr<aeris::BitmapData>& bitmap, bool dispose = true) const;
    // The same for an orientation symbol (others: the source).
    static std::shared_ptr<aeris::BitmapData> orient(const std::shared_ptr<aeris::BitmapData>& bitmap,
                                                     const std::string& orientation, bool dispose = true);
    // Where a W x H picture's pixel edges land upright (exact entries); none for top-left
    // and unknown. `turned`: width and height exchange.
    static std::optional<aeris::Matrix> orientationMatrix(const std::string& orientation, double width, double height,
                                                          bool& turned);

private:
    std::string iOrientation = EXIF_ORIENTATION_UNKNOWN;
};

}  // namespace media
