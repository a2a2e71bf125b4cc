/*
 * Takes the orientation number from a loaded photo's primary EXIF directory, keeps it as a symbol
 * and redraws a bitmap upright by it. The constructor hands its loader straight to
 * populateResults, so that loader must already have its EXIF data.
 * createBitmapWithCorrectOrientation then applies the stored symbol through orient, which gets the
 * geometry from orientationMatrix; the last two are static and also work for a symbol from
 * elsewhere.
 */
#include "media/device/QKExifHandler.h"

#include <cmath>
#include <cstdlib>

#include "aeris/display/BitmapData.h"
#include "aeris/display/Matrix.h"
#include "convert/exif/ExifInfo.h"
#include "convert/exif/ExifLoader.h"
#include "convert/exif/IFD.h"

namespace media {

namespace {

// The value as the decimal integer its text holds; none for other text.
std::optional<double> numberOf(const aeris::Value& value) {
    if (value.isNumber()) return value.asNumber();
    // A list of one counts as its element, so [6] gives 6; a longer list falls through to none.
    if (value.isArray() && value.size() == 1) return numberOf(value.at(0));
    if (!value.isString()) return std::nullopt;
    const std::string& text = value.asString();
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    const long parsed = std::strtol(text.c_str(), &end, 10);
    // strtol leaves end at the start when it reads no digits, which tells "abc" from a real 0.
    // Text after the digits is ignored.
    if (end == text.c_str()) return std::nullopt;
    return static_cast<double>(parsed);
}

}  // namespace

QKExifHandler::QKExifHandler(const std::shared_ptr<convert::exif::ExifLoader>& loader) { populateResults(loader); }

void QKExifHandler::initResults() { iOrientation = EXIF_ORIENTATION_UNKNOWN; }

void QKExifHandler::populateResults(const std::shared_ptr<convert::exif::ExifLoader>& loader) {
    // Without EXIF data the earlier symbol stays; call initResults first when a handler is used
    // for another photo.
    if (!loader || !loader->exif()) return;
    const auto& ifds = loader->exif()->ifds();
    if (!ifds || !ifds->primary) return;
    for (const auto& [key, value] : ifds->primary->values()) {
        if (key != KEY_ORIENTATION) continue;
        const auto number = numberOf(value);
        iOrientation = number ? symbolFromNumericOrientation(*number) : EXIF_ORIENTATION_UNKNOWN;
    }
}

std::string QKExifHandler::symbolFromNumericOrientation(double orientation) {
    static const char* const symbols[] = {EXIF_ORIENTATION_TOP_LEFT,     EXIF_ORIENTATION_TOP_RIGHT,
                                          EXIF_ORIENTATION_BOTTOM_RIGHT, EXIF_ORIENTATION_BOTTOM_LEFT,
                                          EXIF_ORIENTATION_LEFT_TOP,     EXIF_ORIENTATION_RIGHT_TOP,
                                          EXIF_ORIENTATION_RIGHT_BOTTOM, EXIF_ORIENTATION_LEFT_BOTTOM};
    // The whole-number and range tests must come before the cast and the index. NaN also stops
    // here, since it differs from itself; 6 passes and picks symbols[5], right-top.
    if (orientation != std::floor(orientation) || orientation < 1 || orientation > 8) return EXIF_ORIENTATION_UNKNOWN;
    return symbols[static_cast<int>(orientation) - 1];
}

std::shared_ptr<aeris::BitmapData> QKExifHandler::createBitmapWithCorrectOrientation(
    const std::shared_ptr<aeris::BitmapData>& bitmap, bool dispose) const {
    return orient(bitmap, iOrientation, dispose);
}

std::shared_ptr<aeris::BitmapData> QKExifHandler::orient(const std::shared_ptr<aeris::BitmapData>& bitmap,
                                                         const std::string& orientation, bool dispose) {
    if (!bitmap) return bitmap;
    bool turned = false;
    const auto m = orientationMatrix(orientation, bitmap->width(), bitmap->height(), turned);
    // No matrix means nothing to turn: the caller gets its own bitmap back, undisposed even when
    // dispose is true.
    if (!m) return bitmap;
    auto upright = std::make_shared<aeris::BitmapData>(turned ? bitmap->height() : bitmap->width(),
                                                       turned ? bitmap->width() : bitmap->height(), true, 0);
    upright->draw(bitmap, m, std::nullopt, "", std::nullopt, false);
    // The source may go only now, after its pixels are drawn into the copy.
    if (dispose) bitmap->dispose();
    return upright;
}

std::optional<aeris::Matrix> QKExifHandler::orientationMatrix(const std::string& orientation, double W, double H,
                                                              bool& turned) {
    // Where a pixel edge (x, y) of the source lands: x' = a x + c y + tx, y' = b x + d y + ty.
    // Exact entries, so the quarter turns stay pure pixel permutations.
    std::optional<aeris::Matrix> m;
    turned = false;
    // Example for right-top with W = 4 and H = 3: x' = 3 - y and y' = x, so the corner (0, 0)
    // lands at (3, 0) and (0, 3) at (0, 0), a clockwise quarter turn into a 3 x 4 picture. The
    // translations bring the turned picture back to coordinates from 0 up.
    if (orientation == EXIF_ORIENTATION_TOP_RIGHT) m = aeris::Matrix(-1, 0, 0, 1, W, 0);
    else if (orientation == EXIF_ORIENTATION_BOTTOM_RIGHT) m = aeris::Matrix(-1, 0, 0, -1, W, H);
    else if (orientation == EXIF_ORIENTATION_BOTTOM_LEFT) m = aeris::Matrix(1, 0, 0, -1, 0, H);
    else if (orientation == EXIF_ORIENTATION_LEFT_TOP) m = aeris::Matrix(0, 1, 1, 0, 0, 0), turned = true;
    else if (orientation == EXIF_ORIENTATION_RIGHT_TOP) m = aeris::Matrix(0, 1, -1, 0, H, 0), turned = true;
    else if (orientation == EXIF_ORIENTATION_RIGHT_BOTTOM) m = aeris::Matrix(0, -1, -1, 0, H, W), turned = true;
    else if (orientation == EXIF_ORIENTATION_LEFT_BOTTOM) m = aeris::Matrix(0, -1, 1, 0, 0, W), turned = true;
    return m;
}

}  // namespace media
