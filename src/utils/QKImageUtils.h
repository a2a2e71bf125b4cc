#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "aeris/display/Point.h"
#include "aeris/display/Rectangle.h"

namespace aeris {
class BitmapData;
class DisplayObject;
}  // namespace aeris
namespace neb {
class NEBImage;
}

namespace utils {

// The bitmap operations tools, processors, the selection, converters and the gallery
// share. Static only; synchronous. A null bitmap or display object where one is needed
// raises the null-reference error (#1009). Remaps read straight (unmultiplied) channels
// and write straight values through the runtime's palette map.
class QKImageUtils {
public:
    using BitmapDataPtr = std::shared_ptr<aeris::BitmapData>;

    QKImageUtils() = delete;

    // ---- names and small geometry ----
    // The runtime blend-mode name at an index of the table ("normal", "multiply", "darken",
    // "lighten", "hardlight", "screen", "invert", "add", "subtract", "difference"); none
    // past it. The table's order is its own, not the project file's.
    static std::optional<std::string> getBlendMode(int index);
    static int getBlendModeIndex(const std::string& name);  // -1 when absent
    // 1 when x ≥ edge1 (tested first), 0 when x ≤ edge0 or the edges are reversed,
    // otherwise 3t² − 2t³.
    static double smoothstep(double edge0, double edge1, double x);
    // The cosine of the angle between two vectors; 0 when either is zero, kept within ±1.
    static double pointCosAngle(const aeris::Point& a, const aeris::Point& b);
    static aeris::Rectangle rectFromPoints(const aeris::Point& a, const aeris::Point& b);

    // ---- channel remaps (target null: the source itself; written at (0, 0)) ----
    // Alpha a becomes 255 − a, colour kept.
    static void invertAlphaBitmap(const BitmapDataPtr& source, const BitmapDataPtr& target = nullptr);
    // Alpha 0 stays 0, any other alpha becomes 255, colour kept.
    static void quantizeAlphaBitmap(const BitmapDataPtr& source, const BitmapDataPtr& target = nullptr);
    // White with each pixel's own alpha; alpha 0 becomes 0.
    static void makeSelection(const BitmapDataPtr& bitmap);
    // Opaque white wherever alpha is not 0; alpha 0 becomes 0.
    static void makeHardSelection(const BitmapDataPtr& bitmap);
    // Red, green and blue each through the same 256-entry curve, each value clamped to
    // 0..255 (not a number and missing entries count as 0), so no channel spills into
    // its neighbour; alpha kept.
    static void applyCurveToBitmap(const std::vector<double>& curve, const BitmapDataPtr& source,
                                   const BitmapDataPtr& target = nullptr);

    // ---- overlays and copies ----
    // Draws the mask into the target as a coloured overlay. color with a non-zero alpha
    // byte: over a backgroundColor fill when that has one too, else the mask's alpha in
    // the colour alone. color without alpha: the inverted mask in backgroundColor's RGB.
    // The two alpha bytes only choose; the result's alpha comes from the mask (or fill).
    static void renderMask(const BitmapDataPtr& mask, std::uint32_t color, std::uint32_t backgroundColor,
                           const BitmapDataPtr& target);
    // A new transparent bitmap filled with matte with the bitmap laid over it; none for none.
    static BitmapDataPtr blendOnMatteColor(const BitmapDataPtr& bitmap, std::uint32_t matte = 0xFFFFFFFF);
    // The largest side a document may have, the default limit of the copies.
    static constexpr double kPixelLimitPerAxis = 4096;
    // The image's display object through copyImageDataFromDisplayObject.
    static BitmapDataPtr copyImageData(const std::shared_ptr<neb::NEBImage>& image, double maxSize = 0);
    // The object as its parent sees it, scaled down (never up) to fit maxSize (≤ 0:
    // kPixelLimitPerAxis) on both sides, smoothed; sizes drop their fractions.
    static BitmapDataPtr copyImageDataFromDisplayObject(const std::shared_ptr<aeris::DisplayObject>& displayObject,
                                                        double maxSize = 0);
    // The object's own content fitted into a size × size square (scaled up or down); its
    // transform is put back afterwards.
    static BitmapDataPtr createBitmapDataFromDisplayObject(const std::shared_ptr<aeris::DisplayObject>& displayObject,
                                                           double size);

    // ---- neighbourhood filters ----
    // Fills the target with the per-channel sum (saturated) of |p − q| over each pixel
    // p and its four neighbours q moved by offset. Without a scratch bitmap a clone of
    // the source serves and is freed; a given one keeps the last pass.
    static void calculateEdgeMap(const BitmapDataPtr& source, const BitmapDataPtr& target,
                                 const std::optional<aeris::Point>& offset = std::nullopt,
                                 const BitmapDataPtr& scratch = nullptr);
    // Heals rect of the target: the bitmap's own smooth shading under rect with the fine
    // detail of the sample at rect − offset, through the mask's alpha (read from rect's
    // corner). heal works on whole-bitmap clones, heal2 on rect-sized patches (and does
    // nothing for an empty rect); both give the same pixels.
    static void heal(const BitmapDataPtr& bitmap, const std::optional<aeris::Point>& offset, const BitmapDataPtr& mask,
                     const BitmapDataPtr& target, const aeris::Rectangle& rect, double radius);
    static void heal2(const BitmapDataPtr& bitmap, const std::optional<aeris::Point>& offset, const BitmapDataPtr& mask,
                      const BitmapDataPtr& target, const aeris::Rectangle& rect, double radius);
    // The blur's integer weights: odd count n = floor(radius + 2) (+1 when even), weight
    // floor(n / e^(t²) + 0.5). A radius of 0, below −2 or not a number gives the single
    // weight 1 (the image stays as it is) instead of weights that are not numbers or none.
    static std::vector<double> gaussianKernel(double radius);
    // A row and then a column convolution with those weights (alpha too, edges clamped).
    static void applyGaussianBlurToBitmap(double radius, const BitmapDataPtr& source,
                                          const BitmapDataPtr& target = nullptr);
    // Three representative colours (0xAARRGGBB as read) from 256 random samples, chosen
    // in the YIQ chroma plane: a strong colour near the mean chroma, then the ones
    // farthest from it. random gives numbers in [0, 1) (default: a shared generator).
    static std::vector<std::uint32_t> calcPalette(const BitmapDataPtr& bitmap,
                                                  const std::function<double()>& random = {});

    // A development aid: writes the bitmap as "<name>.png" into the documents folder
    // through the first framework file system of id "localFS", replacing a file of that
    // name; without that file system nothing happens. A name that is empty, "." or "..",
    // or holds a slash, a backslash or a NUL byte is refused (ArgumentError #2008): the
    // file never lands outside the folder. Write errors reach the caller.
    static void dumpBitmapDataToLocalDocumentsDirectory(const BitmapDataPtr& bitmap, const std::string& name);
};

}  // namespace utils
