#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "aeris/core/XML.h"
#include "aeris/display/ColorTransform.h"
#include "aeris/display/Point.h"
#include "aeris/display/Rectangle.h"
#include "neb/core/NEBMessageHandler.h"

namespace aeris {
class BitmapData;
class Sprite;
}  // namespace aeris

namespace editor::brush {

// The brush tip shared by the brush-using tools: mode (paint, pen, spray, erase) and the
// four user settings (size, softness, opacity, flow). The tip bitmap is black; its shape
// is in the alpha channel (flow at the centre, falling linearly from the hardness radius
// to 0 at the rim). The 30 most recently used tips are cached by size, flow and softness.
// Its owner applies colour, erasing and opacity when it composites the tip.
class QKBrush : public neb::NEBMessageHandler {
public:
    static constexpr std::uint32_t PRESSURE_SIZE = 1;
    static constexpr std::uint32_t PRESSURE_FLOW = 2;
    static constexpr int MODE_PAINT = 1;
    static constexpr int MODE_PEN = 2;
    static constexpr int MODE_SPRAY = 3;
    static constexpr int MODE_ERASE = 4;
    static constexpr int BRUSH_MAX_SIZE = 200;
    static constexpr int MAX_CACHED_BRUSHES = 30;

    QKBrush();
    ~QKBrush() override;

    int get_mode() const { return iMode; }
    void set_mode(int mode) { iMode = mode; }
    bool get_doesSpray() const { return iMode == MODE_SPRAY; }
    bool get_doesErase() const { return iMode == MODE_ERASE; }
    bool get_supportsSoftness() const { return !get_doesSpray(); }
    double get_opacity() const { return iOpacity; }
    void set_opacity(double opacity) { iOpacity = opacity; }
    double get_flow() const { return iFlow; }
    void set_flow(double flow) { iFlow = flow; }
    // A spray brush reads as fully soft whatever is stored.
    double get_softness() const { return get_supportsSoftness() ? iSoftness : 1.0; }
    void set_softness(double softness) { iSoftness = softness; }
    double get_hardness() const { return 1.0 - get_softness(); }
    void set_hardness(double hardness) { iSoftness = 1.0 - hardness; }
    double get_size() const { return iBrushSize; }
    // Above BRUSH_MAX_SIZE (or NaN) the size stays as it is.
    void set_size(double size);
    // Stores the size as stored settings do, without the setter's bound (a stored size
    // above the maximum stays in force through pressure changes).
    void storeSize(double size) { iBrushSize = size; }
    double get_maxSize() const { return iBrushMaxSize; }
    void set_maxSize(double size) { iBrushMaxSize = size; }
    const std::shared_ptr<aeris::BitmapData>& get_bitmapData() const { return iBrushBitmap; }
    // Stamps with a tip built before, its size and flow left as they are (a stamp queued under
    // another pressure); buildBrush or another call gives the tip back.
    void useTip(const std::shared_ptr<aeris::BitmapData>& tip, const aeris::Rectangle& rect) {
        iBrushBitmap = tip;
        iBrushRect = rect;
    }
    // The live tip rectangle (x, y 0; width = height = tip side).
    aeris::Rectangle& get_bitmapRect() { return iBrushRect; }
    const aeris::Rectangle& get_bitmapRect() const { return iBrushRect; }

    // The tip side for the current settings: floor((size + 2) × (softness / 2 + 1)).
    int tipSide() const;
    std::uint32_t getKeyForBrush(int size, double flow) const;
    void clearBrushCache();
    void buildBrush();
    void buildCoreBrush();
    void buildBrush_gradient();
    aeris::Point getBitmapOffset() const;
    aeris::Point getBitmapPos(const aeris::Point& p) const;
    int minSteps(bool softOnly) const;
    void drawBrushOutline(aeris::Sprite& sprite, const aeris::Point& p, bool clear) const;
    // Empty when the opacity is 1.
    std::optional<aeris::ColorTransform> createDrawingColorTransform() const;
    std::string getDrawingBlendMode() const;
    void settingsFromXML(const aeris::XML& xml);
    void settingsToXML(aeris::XML& xml) const;

    // The cache, least recently used first (for tests and the bench).
    const std::vector<std::shared_ptr<aeris::BitmapData>>& cache() const { return iBrushCache; }
    const std::vector<std::uint32_t>& cacheKeys() const { return iBrushLookup; }

    std::string className() const override { return "QKBrush"; }

private:
    int iMode = MODE_PAINT;
    double iBrushSize = 75;
    double iBrushMaxSize = BRUSH_MAX_SIZE;
    double iSoftness = 0.8;
    double iOpacity = 1;
    double iFlow = 1;
    std::shared_ptr<aeris::BitmapData> iBrushBitmap;
    aeris::Rectangle iBrushRect{0, 0, 77, 77};
    std::vector<std::shared_ptr<aeris::BitmapData>> iBrushCache;
    std::vector<std::uint32_t> iBrushLookup;
};

using QKBrushPtr = std::shared_ptr<QKBrush>;

}  // namespace editor::brush
