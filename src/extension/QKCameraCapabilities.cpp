/*
 * Turns the loosely typed arguments of a native call into a fixed record of a camera's sizes,
 * modes, zoom ratios and exposure limits, and answers size choices, text and named properties from
 * it. Arguments enter through fromArguments(), whose converters keep a missing list (nullopt)
 * apart from an empty one. That difference runs on through the size filters and comes out again as
 * null in getProperty() and toString(). Nothing here changes the record once it is built, so the
 * queries can be made in any order.
 */
#include "extension/QKCameraCapabilities.h"

#include <cmath>
#include <sstream>

#include "aeris/display/NativeGeometry.h"
#include "aeris/ext/NativeClasses.h"

namespace extension {

using aeris::Rectangle;
using aeris::Value;

namespace {

// The runtime's int(): toward zero, NaN to 0, wrapped to 32 bits.
int toInt(double v) {
    // Infinities end here as well as NaN: std::fmod of an infinity is NaN, and casting that to an
    // integer is undefined.
    if (!std::isfinite(v)) return 0;
    // std::fmod brings the magnitude below 2^32, so the 64-bit cast is defined, and the unsigned
    // step does the wrapping: 4294967300.0 gives 4, 3000000000.0 gives -1294967296, -1.5 gives -1.
    return static_cast<int>(static_cast<std::uint32_t>(static_cast<std::int64_t>(std::fmod(std::trunc(v), 4294967296.0))));
}

// Takes rectangle objects whole and reads width and height from maps. An element of another kind
// is skipped, so the result can be shorter than the array and its indexes need not match.
std::optional<CameraSizes> sizesOf(const Value& v) {
    if (!v.isArray()) return std::nullopt;
    CameraSizes out;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (auto r = v[i].asObject<aeris::RectangleObject>()) out.push_back(r->value);
        else if (v[i].isMap()) out.emplace_back(0, 0, v[i]["width"].asNumber(), v[i]["height"].asNumber());
    }
    return out;
}

// Converts every element and skips none, so unlike sizesOf() the indexes stay those of the array.
std::optional<std::vector<std::string>> textsOf(const Value& v) {
    if (!v.isArray()) return std::nullopt;
    std::vector<std::string> out;
    for (std::size_t i = 0; i < v.size(); ++i) out.push_back(v[i].asString());
    return out;
}

std::optional<std::vector<double>> numbersOf(const Value& v) {
    if (!v.isArray()) return std::nullopt;
    std::vector<double> out;
    for (std::size_t i = 0; i < v.size(); ++i) out.push_back(v[i].asNumber());
    return out;
}

// Builds new rectangle objects on each call, so a reader who changes one does not change the
// stored sizes.
Value sizesValue(const std::optional<CameraSizes>& sizes) {
    if (!sizes) return Value(nullptr);
    std::vector<Value> items;
    for (const auto& r : *sizes) items.emplace_back(std::make_shared<aeris::RectangleObject>(r));
    return Value::array(std::move(items));
}

// A missing list prints "null" and an empty one prints nothing. Numbers use the stream's default
// six significant digits, so 1.2345678 shows as 1.23457.
template <class T>
std::string listText(const std::optional<std::vector<T>>& list) {
    if (!list) return "null";
    std::ostringstream out;
    for (std::size_t i = 0; i < list->size(); ++i) {
        if (i) out << ",";
        if constexpr (std::is_same_v<T, Rectangle>) out << (*list)[i].toString();
        else out << (*list)[i];
    }
    return out.str();
}

}  // namespace

QKCameraCapabilities::QKCameraCapabilities(std::optional<CameraSizes> previewSizes, std::optional<CameraSizes> pictureSizes,
                                           std::optional<std::vector<std::string>> flashModes,
                                           std::optional<std::vector<std::string>> focusModes,
                                           std::optional<std::vector<double>> zoomRatios, double minEV, double maxEV,
                                           Value fpsRanges)
    : iSupportedPreviewSizes(std::move(previewSizes)), iSupportedPictureSizes(std::move(pictureSizes)),
      iSupportedFlashModes(std::move(flashModes)), iSupportedFocusModes(std::move(focusModes)),
      iSupportedZoomRatios(std::move(zoomRatios)), iMinEV(minEV), iMaxEV(maxEV), iFpsRanges(std::move(fpsRanges)) {}

// Accepts fewer than eight arguments: a position past the end reads as null, which leaves a list
// at nullopt and a limit at NaN.
std::shared_ptr<QKCameraCapabilities> QKCameraCapabilities::fromArguments(std::span<const Value> a) {
    auto at = [&a](std::size_t i) { return i < a.size() ? a[i] : Value(nullptr); };
    // A limit that is no number becomes NaN rather than 0, because two zeros are what
    // isExposureCompensationSupported() takes for no support.
    auto number = [&at](std::size_t i) { return at(i).isNumber() ? at(i).asNumber() : std::nan(""); };
    return std::make_shared<QKCameraCapabilities>(sizesOf(at(0)), sizesOf(at(1)), textsOf(at(2)), textsOf(at(3)),
                                                  numbersOf(at(4)), number(5), number(6), at(7));
}

void QKCameraCapabilities::registerNativeClass() {
    aeris::ext::NativeClasses::registerClass(kQualifiedName, [](std::span<const Value> args) {
        return Value(fromArguments(args));
    });
}

// The tolerance is absolute, on the quotient. For 16:9 (1.7778) a size of 1366 by 768 (1.7786)
// passes, while 640 by 480 (1.3333) does not.
std::optional<CameraSizes> QKCameraCapabilities::getMatchingAspectRatio(const std::optional<CameraSizes>& sizes,
                                                                       int ratioWidth, int ratioHeight) {
    if (!sizes) return std::nullopt;
    CameraSizes out;
    // Both parts become double before dividing, or 4 / 3 would be 1. A ratioHeight of 0 gives
    // infinity or NaN, no comparison then holds, and the list comes back empty.
    const double ratio = double(ratioWidth) / double(ratioHeight);
    for (const auto& size : *sizes)
        if (std::fabs(ratio - size.width / size.height) < 0.01) out.push_back(size);
    return out;
}

// The ratio's parts are cut to whole numbers first, so 1.85 by 1 is matched as 1 by 1. Pass whole
// numbers such as 16 and 9.
std::optional<CameraSizes> QKCameraCapabilities::getPreviewSizesForAspectRatio(double w, double h) const {
    return getMatchingAspectRatio(iSupportedPreviewSizes, toInt(w), toInt(h));
}

std::optional<CameraSizes> QKCameraCapabilities::getPictureSizesForAspectRatio(double w, double h) const {
    return getMatchingAspectRatio(iSupportedPictureSizes, toInt(w), toInt(h));
}

// Uses the preview size itself as the ratio: 1280 by 720 selects pictures such as 1920 by 1080.
std::optional<CameraSizes> QKCameraCapabilities::getPictureSizesForPreviewSize(const std::optional<Rectangle>& size) const {
    if (!size) return std::nullopt;
    return getMatchingAspectRatio(iSupportedPictureSizes, toInt(size->width), toInt(size->height));
}

// Compares areas, not sides: 1920 by 1080 (2073600) wins over the taller 1600 by 1200 (1920000).
std::optional<Rectangle> QKCameraCapabilities::getLargestSize(const std::optional<CameraSizes>& sizes) {
    if (!sizes || sizes->empty()) return std::nullopt;
    Rectangle best = sizes->front();
    for (const auto& s : *sizes)
        if (s.width * s.height > best.width * best.height) best = s;
    return best;
}

std::optional<Rectangle> QKCameraCapabilities::getSmallestSize(const std::optional<CameraSizes>& sizes) {
    if (!sizes || sizes->empty()) return std::nullopt;
    Rectangle best = sizes->front();
    for (const auto& s : *sizes)
        if (s.width * s.height < best.width * best.height) best = s;
    return best;
}

// Both minimums must be met, and there is no fallback to a smaller size. With 1000 by 700 asked of
// 960x720, 1280x720 and 1920x1080, the first fails on width and 1280x720 has the smaller area of
// the rest.
std::optional<Rectangle> QKCameraCapabilities::getSmallestSizeWithMinDimensions(const std::optional<CameraSizes>& sizes,
                                                                               double minWidth, double minHeight) {
    if (!sizes) return std::nullopt;
    std::optional<Rectangle> best;
    for (const auto& s : *sizes)
        if (s.width >= minWidth && s.height >= minHeight && (!best || s.width * s.height < best->width * best->height))
            best = s;
    return best;
}

std::string QKCameraCapabilities::fpsText() const {
    if (!iFpsRanges.isArray()) return "null";
    std::string out;
    for (std::size_t i = 0; i < iFpsRanges.size(); ++i) {
        if (i) out += ',';
        out += iFpsRanges[i].asString();
    }
    return out;
}

std::string QKCameraCapabilities::toString() const {
    std::ostringstream out;
    out << "[supportedPreviewSizes:(" << listText(iSupportedPreviewSizes) << "), supportedPictureSizes:("
        << listText(iSupportedPictureSizes) << "), supportedFlashModes:(" << listText(iSupportedFlashModes)
        << "), supportedFocusModes:(" << listText(iSupportedFocusModes) << "), supportedZoomRatios:("
        << listText(iSupportedZoomRatios) << "), evMin:" << iMinEV << ", evMax:" << iMaxEV << ", fpsRanges:("
        << fpsText() << ")]";
    return out.str();
}

// An unknown name answers false and leaves `out` untouched. Missing lists are given as null, so a
// script can tell them from empty ones.
bool QKCameraCapabilities::getProperty(std::string_view name, Value& out) const {
    auto texts = [](const std::optional<std::vector<std::string>>& list) {
        if (!list) return Value(nullptr);
        return Value::array(std::vector<Value>(list->begin(), list->end()));
    };
    if (name == "supportedPreviewSizes") out = sizesValue(iSupportedPreviewSizes);
    else if (name == "supportedPictureSizes") out = sizesValue(iSupportedPictureSizes);
    else if (name == "supportedFlashModes") out = texts(iSupportedFlashModes);
    else if (name == "supportedFocusModes") out = texts(iSupportedFocusModes);
    else if (name == "supportedZoomRatios")
        out = iSupportedZoomRatios ? Value::array(std::vector<Value>(iSupportedZoomRatios->begin(), iSupportedZoomRatios->end()))
                                   : Value(nullptr);
    else if (name == "evMin") out = Value(iMinEV);
    else if (name == "evMax") out = Value(iMaxEV);
    else if (name == "fpsRanges") out = iFpsRanges;
    else return false;
    return true;
}

}  // namespace extension
