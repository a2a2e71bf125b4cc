#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "aeris/core/Object.h"
#include "aeris/core/Value.h"
#include "aeris/display/Rectangle.h"
#include "aeris/ext/Reflectable.h"

namespace extension {

using CameraSizes = std::vector<aeris::Rectangle>;

// What a camera can do, as the native side builds it by name from eight arguments:
// preview sizes, picture sizes, flash modes (null without flash), focus modes, zoom
// ratios (null without zoom), lowest and highest exposure value, frame-rate ranges. Sizes
// carry meaning in their width and height only. The size choices pick a preview size and
// a picture size of the same aspect ratio.
class QKCameraCapabilities : public aeris::Object, public aeris::ext::Reflectable {
public:
    static constexpr const char* kQualifiedName = "com.orvane.lumora.extension.QKCameraCapabilities";
    static constexpr const char* FLASH_MODE_AUTO = "auto";
    static constexpr const char* FLASH_MODE_OFF = "off";
    static constexpr const char* FLASH_MODE_ON = "on";
    static constexpr const char* FLASH_MODE_RED_EYE = "red-eye";
    static constexpr const char* FLASH_MODE_TORCH = "torch";
    static constexpr const char* FOCUS_MODE_AUTO = "auto";
    static constexpr const char* FOCUS_MODE_AUTO_CONTINUOUS = "continuous-video";
    static constexpr const char* FOCUS_MODE_EDOF = "edof";
    static constexpr const char* FOCUS_MODE_FIXED = "fixed";
    static constexpr const char* FOCUS_MODE_INFINITY = "infinity";
    static constexpr const char* FOCUS_MODE_MACRO = "macro";

    QKCameraCapabilities(std::optional<CameraSizes> previewSizes, std::optional<CameraSizes> pictureSizes,
                         std::optional<std::vector<std::string>> flashModes,
                         std::optional<std::vector<std::string>> focusModes,
                         std::optional<std::vector<double>> zoomRatios, double minEV, double maxEV,
                         aeris::Value fpsRanges = aeris::Value(nullptr));
    // From the native side's positional arguments (arrays of rectangles, texts, numbers).
    static std::shared_ptr<QKCameraCapabilities> fromArguments(std::span<const aeris::Value> args);
    static void registerNativeClass();

    const std::optional<CameraSizes>& supportedPreviewSizes() const { return iSupportedPreviewSizes; }
    const std::optional<CameraSizes>& supportedPictureSizes() const { return iSupportedPictureSizes; }
    const std::optional<std::vector<std::string>>& supportedFlashModes() const { return iSupportedFlashModes; }
    const std::optional<std::vector<std::string>>& supportedFocusModes() const { return iSupportedFocusModes; }
    const std::optional<std::vector<double>>& supportedZoomRatios() const { return iSupportedZoomRatios; }
    double evMin() const { return iMinEV; }
    double evMax() const { return iMaxEV; }

    bool isExposureCompensationSupported() const { return iMinEV != 0 || iMaxEV != 0; }  // NaN counts as not 0
    bool isZoomSupported() const { return iSupportedZoomRatios.has_value(); }
    bool isFlashSupported() const { return iSupportedFlashModes.has_value(); }
    std::optional<CameraSizes> getPreviewSizesForAspectRatio(double ratioWidth = 4, double ratioHeight = 3) const;
    std::optional<CameraSizes> getPictureSizesForAspectRatio(double ratioWidth = 4, double ratioHeight = 3) const;
    std::optional<CameraSizes> getPictureSizesForPreviewSize(const std::optional<aeris::Rectangle>& previewSize) const;

    // |w / h − width / height| < 0.01, in the list's order.
    static std::optional<CameraSizes> getMatchingAspectRatio(const std::optional<CameraSizes>& sizes, int ratioWidth,
                                                             int ratioHeight);
    // Strictly larger (smaller) areas replace the candidate; ties keep the earlier size.
    static std::optional<aeris::Rectangle> getLargestSize(const std::optional<CameraSizes>& sizes);
    static std::optional<aeris::Rectangle> getSmallestSize(const std::optional<CameraSizes>& sizes);
    static std::optional<aeris::Rectangle> getSmallestSizeWithMinDimensions(const std::optional<CameraSizes>& sizes,
                                                                            double minWidth, double minHeight);

    std::string toString() const override;
    std::string className() const override { return "QKCameraCapabilities"; }
    bool getProperty(std::string_view name, aeris::Value& out) const override;
    bool setProperty(std::string_view, const aeris::Value&) override { return false; }

private:
    std::string fpsText() const;

    std::optional<CameraSizes> iSupportedPreviewSizes;
    std::optional<CameraSizes> iSupportedPictureSizes;
    std::optional<std::vector<std::string>> iSupportedFlashModes;
    std::optional<std::vector<std::string>> iSupportedFocusModes;
    std::optional<std::vector<double>> iSupportedZoomRatios;
    double iMinEV;
    double iMaxEV;
    aeris::Value iFpsRanges;
};

}  // namespace extension
