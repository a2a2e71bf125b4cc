#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>


namespace aeris {
class BitmapData;
}

namespace editor::processor {

// What the curves adjustment uses of its panel's curve editor (the item "curvesView").
class QKCurvesViewInterface {
public:
    static constexpr int MODE_CURVE = 0;
    static constexpr int MODE_RED = 1;
    static constexpr int MODE_GREEN = 2;
    static constexpr int MODE_BLUE = 3;
    static constexpr const char* CURVE_CHANGED_SELECTOR = "CurveChanged";

    // One control point: position (0..1), tangent vector and its two lengths.
    struct Point {
        double x = 0, y = 0;
        double vectorX = 1.0 / 3, vectorY = 1.0 / 3;
        double len1 = 1, len2 = 1;
    };
    // Master, red, green, blue.
    using Curves = std::array<std::vector<Point>, 4>;

    virtual ~QKCurvesViewInterface() = default;
    // The channel's 256-entry table; with a base, entry i is the channel's entry at
    // base[i], shifted left by `shift` & 31.
    virtual std::vector<std::uint32_t> getLUT(int channel, const std::vector<std::uint32_t>* base = nullptr,
                                              int shift = 0) const = 0;
    // Null gives every curve its two default points (the identity). A set the editor
    // cannot hold is refused (false) and the curves stay.
    virtual bool setPoints(const std::optional<Curves>& points) = 0;
    virtual Curves getPoints() const = 0;
    virtual void setCurveMode(int channel) = 0;
    virtual int curveMode() const = 0;
};

// What the levels adjustment uses of its panel's level editor (the item "levelView").
class QKLevelViewInterface {
public:
    static constexpr const char* LEVELS_CHANGED_SELECTOR = "LevelsChanged";
    static constexpr const char* LEVELS_FINAL_CHANGED_SELECTOR = "LevelsFinalChanged";
    // Composite, red, green, blue; each input minimum, input maximum, gamma, output
    // minimum, output maximum (fractions of full scale).
    using Values = std::array<double, 20>;
    static constexpr Values NEUTRAL = {0, 1, 0, 0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1};

    virtual ~QKLevelViewInterface() = default;
    // Appends 256 entries to each table (red shifted by 16, green by 8).
    virtual void getMapValues(std::vector<std::uint32_t>& red, std::vector<std::uint32_t>& green,
                              std::vector<std::uint32_t>& blue) const = 0;
    // Null resets every group to neutral.
    virtual void setValues(const std::optional<Values>& values) = 0;
    virtual Values getValues() const = 0;
    virtual void setHistogram(const std::shared_ptr<aeris::BitmapData>& bitmap) = 0;
    virtual void set_liveAction(bool live) = 0;
    virtual bool get_liveAction() const = 0;
};

}  // namespace editor::processor
