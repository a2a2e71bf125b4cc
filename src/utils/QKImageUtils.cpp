/*
 * Remaps alpha and colour channels, scales display objects into bitmaps and writes a bitmap out as
 * PNG, next to a few lookup and geometry helpers. The channel operations build 256-entry tables
 * and pass through one remap helper, which writes into the target or, without one, back into the
 * source. Mask rendering combines such a remap or a copy with a tint that leaves alpha alone. No
 * state is kept between calls apart from two constant alpha tables built on first use.
 */
#include "utils/QKImageUtils.h"

#include "utils/QKUtils.h"

#include <algorithm>
#include <cmath>

#include "aeris/core/ByteArray.h"
#include "aeris/core/Errors.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/ColorTransform.h"
#include "aeris/display/DisplayObject.h"
#include "aeris/display/Matrix.h"
#include "neb/core/NullReference.h"
#include "neb/filesystem/NEBFile.h"
#include "neb/filesystem/NEBFileSystem.h"
#include "neb/resource/NEBImage.h"
#include "utils/QKPNGEncoder.h"

namespace utils {

using aeris::BitmapData;
using aeris::Point;
using aeris::Rectangle;
using Table = std::vector<std::uint32_t>;

namespace {

// A name's position is the index both lookups use, so reordering entries changes what an index
// already held by a caller means.
constexpr const char* kBlendModes[] = {"normal", "multiply", "darken", "lighten",  "hardlight",
                                       "screen", "invert",   "add",    "subtract", "difference"};

const BitmapData& required(const QKImageUtils::BitmapDataPtr& bitmap, const char* what) {
    if (!bitmap) neb::throwNullReference(what);
    return *bitmap;
}

// Remaps the source's whole rectangle into the target (the source when null) at (0, 0).
void remap(const QKImageUtils::BitmapDataPtr& source, const QKImageUtils::BitmapDataPtr& target,
           const std::optional<Table>& red, const std::optional<Table>& green, const std::optional<Table>& blue,
           const std::optional<Table>& alpha) {
    required(source, "the bitmap to remap");
    const auto& into = target ? target : source;
    into->paletteMap(source, source->rect(), Point(0, 0), red, green, blue, alpha);
}

// Each entry is a pixel contribution already shifted into place, so an alpha table can supply
// colour bits as well; makeSelection relies on that.
Table alphaTable(std::uint32_t (*entry)(std::uint32_t)) {
    Table t(256);
    for (std::uint32_t i = 0; i < 256; ++i) t[i] = entry(i);
    return t;
}

// Paints every pixel in (r, g, b) and keeps its alpha.
aeris::ColorTransform tint(std::uint32_t rgb) {
    return aeris::ColorTransform(0, 0, 0, 1, double((rgb >> 16) & 0xFF), double((rgb >> 8) & 0xFF), double(rgb & 0xFF),
                                 0);
}

}  // namespace

std::optional<std::string> QKImageUtils::getBlendMode(int index) {
    if (index < 0 || index >= int(std::size(kBlendModes))) return std::nullopt;
    return kBlendModes[index];
}

int QKImageUtils::getBlendModeIndex(const std::string& name) {
    for (int i = 0; i < int(std::size(kBlendModes)); ++i)
        if (name == kBlendModes[i]) return i;
    return -1;
}

double QKImageUtils::smoothstep(double edge0, double edge1, double x) {
    if (x >= edge1) return 1;
    // Equal edges act as a step, since x below them returns here before a division by zero. With
    // edges 0 and 10, x = 2.5 gives t = 0.25 and 0.1875 − 0.03125 = 0.15625.
    if (x <= edge0 || edge1 <= edge0) return 0;
    const double t = (x - edge0) / (edge1 - edge0);
    return 3 * t * t - 2 * t * t * t;
}

double QKImageUtils::pointCosAngle(const Point& a, const Point& b) {
    const double length = std::hypot(a.x, a.y) * std::hypot(b.x, b.y);
    if (length == 0) return 0;
    const double dot = a.x * b.x + a.y * b.y;
    // Rounding can leave the dot product of parallel vectors slightly above the product of their
    // lengths; returning ±1 keeps the result valid for acos.
    if (length < std::fabs(dot)) return dot < 0 ? -1 : 1;
    return dot / length;
}

Rectangle QKImageUtils::rectFromPoints(const Point& a, const Point& b) {
    // The corners may come in either order: (5, 1) and (2, 7) give x 2, y 1, width 3, height 6.
    const double x = std::min(a.x, b.x), y = std::min(a.y, b.y);
    return Rectangle(x, y, std::max(a.x, b.x) - x, std::max(a.y, b.y) - y);
}

void QKImageUtils::invertAlphaBitmap(const BitmapDataPtr& source, const BitmapDataPtr& target) {
    static const Table cInvertAlphaArray = alphaTable([](std::uint32_t i) { return (255 - i) << 24; });
    remap(source, target, std::nullopt, std::nullopt, std::nullopt, cInvertAlphaArray);
}

void QKImageUtils::quantizeAlphaBitmap(const BitmapDataPtr& source, const BitmapDataPtr& target) {
    static const Table cFullAlphaArray = alphaTable([](std::uint32_t i) { return i == 0 ? 0u : 0xFF000000u; });
    remap(source, target, std::nullopt, std::nullopt, std::nullopt, cFullAlphaArray);
}

void QKImageUtils::makeSelection(const BitmapDataPtr& bitmap) {
    // Zero tables remove the old colour, which would otherwise combine with the white that the
    // alpha table brings. Alpha 128 becomes 0x80FFFFFF.
    const Table none(256, 0);
    remap(bitmap, nullptr, none, none, none,
          alphaTable([](std::uint32_t i) { return i == 0 ? 0u : i << 24 | 0xFFFFFFu; }));
}

void QKImageUtils::makeHardSelection(const BitmapDataPtr& bitmap) {
    const Table none(256, 0);
    remap(bitmap, nullptr, none, none, none, alphaTable([](std::uint32_t i) { return i == 0 ? 0u : 0xFFFFFFFFu; }));
}

void QKImageUtils::applyCurveToBitmap(const std::vector<double>& curve, const BitmapDataPtr& source,
                                      const BitmapDataPtr& target) {
    Table red(256), green(256), blue(256);
    for (std::size_t i = 0; i < 256; ++i) {
        const double v = i < curve.size() ? curve[i] : 0;
        // The range tests come before the cast because converting a negative or NaN double to an
        // unsigned integer is undefined. Fractions are cut: 127.9 becomes 127.
        const std::uint32_t c = v >= 255 ? 255u : v >= 0 ? std::uint32_t(v) : 0u;  // NaN fails both tests
        red[i] = c << 16;
        green[i] = c << 8;
        blue[i] = c;
    }
    remap(source, target, red, green, blue, std::nullopt);
}

void QKImageUtils::renderMask(const BitmapDataPtr& mask, std::uint32_t color, std::uint32_t backgroundColor,
                              const BitmapDataPtr& target) {
    required(mask, "the mask to render");
    required(target, "the bitmap to render the mask into");
    // Above 0xFFFFFF means the top byte is not zero, so 0x01FF0000 counts as having alpha and
    // 0x00FF0000 does not.
    if (color > 0xFFFFFF) {
        if (backgroundColor > 0xFFFFFF) {
            target->fillRect(target->rect(), backgroundColor);
            target->draw(mask, std::nullopt, tint(color));
        } else {
            target->copyPixels(mask, mask->rect(), Point(0, 0));
            // The tint covers the whole target, so any part outside the mask's size is recoloured
            // too and keeps the alpha it had.
            target->colorTransform(target->rect(), tint(color));
        }
    } else {
        invertAlphaBitmap(mask, target);
        target->colorTransform(target->rect(), tint(backgroundColor));
    }
}

QKImageUtils::BitmapDataPtr QKImageUtils::blendOnMatteColor(const BitmapDataPtr& bitmap, std::uint32_t matte) {
    if (!bitmap) return nullptr;
    auto out = std::make_shared<BitmapData>(bitmap->width(), bitmap->height(), true, matte);
    // The last argument merges alpha; without it the bitmap's pixels would replace the matte
    // instead of being laid over it.
    out->copyPixels(bitmap, bitmap->rect(), Point(0, 0), nullptr, std::nullopt, true);
    return out;
}

QKImageUtils::BitmapDataPtr QKImageUtils::copyImageData(const std::shared_ptr<neb::NEBImage>& image, double maxSize) {
    if (!image) neb::throwNullReference("the image to copy");
    return copyImageDataFromDisplayObject(image->get_displayObject(), maxSize);
}

QKImageUtils::BitmapDataPtr QKImageUtils::copyImageDataFromDisplayObject(
    const std::shared_ptr<aeris::DisplayObject>& displayObject, double maxSize) {
    if (!displayObject) neb::throwNullReference("the display object to copy");
    const double limit = maxSize > 0 ? maxSize : kPixelLimitPerAxis;
    const double width = displayObject->width(), height = displayObject->height();
    double s = 1;
    // s stays 1 when both sides fit. An 8192 × 2048 object with limit 4096 takes min(0.5, 2) = 0.5
    // and becomes 4096 × 1024.
    if (limit < width || limit < height) s = std::min(limit / width, limit / height);
    auto out = std::make_shared<BitmapData>(int(width * s), int(height * s), true, 0);
    out->draw(displayObject, aeris::Matrix(s, 0, 0, s, 0, 0), std::nullopt, "", std::nullopt, true);
    return out;
}

QKImageUtils::BitmapDataPtr QKImageUtils::createBitmapDataFromDisplayObject(
    const std::shared_ptr<aeris::DisplayObject>& displayObject, double size) {
    if (!displayObject) neb::throwNullReference("the display object to copy");
    const aeris::Matrix saved = displayObject->matrix();
    // With the identity matrix in place, width and height below measure the object's own content,
    // without its scale or rotation.
    displayObject->setMatrix(aeris::Matrix());
    // The destructor puts the matrix back on every exit, also when creating or drawing the bitmap
    // throws.
    struct Restore {
        aeris::DisplayObject& object;
        aeris::Matrix matrix;
        ~Restore() { object.setMatrix(matrix); }
    } restore{*displayObject, saved};
    const double width = displayObject->width(), height = displayObject->height();
    // Not capped at 1: 100 × 50 with size 200 gives s = 2 and a 200 × 100 bitmap.
    const double s = std::min(size / width, size / height);
    auto out = std::make_shared<BitmapData>(int(width * s), int(height * s), true, 0);
    out->draw(displayObject, aeris::Matrix(s, 0, 0, s, 0, 0), std::nullopt, "", std::nullopt, true);
    return out;
}

void QKImageUtils::dumpBitmapDataToLocalDocumentsDirectory(const BitmapDataPtr& bitmap, const std::string& name) {
    const auto local = neb::NEBFileSystem::findById("localFS");
    if (!local) return;
    // Has to run before the name reaches appendFile.
    QKUtils::requirePlainFileName(name);
    auto file = local->getNewFileObject()->appendFile(name + ".png");
    // The encoder keeps nothing between files; a fresh one per dump.
    file->set_filedata(QKPNGEncoder().encode(bitmap));
    file->saveFile_sync();
}

}  // namespace utils
