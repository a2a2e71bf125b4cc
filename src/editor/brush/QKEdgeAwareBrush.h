#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "aeris/display/Matrix.h"
#include "aeris/display/Point.h"
#include "aeris/display/Rectangle.h"

namespace aeris {
class BitmapData;
class BlurFilter;
class Shape;
}  // namespace aeris

namespace editor::brush {

// The stamp of the edge-aware brush: a soft 48-sided polygon about the brush position
// whose rays grow one pixel a sample up to the brush's reach and are pulled in where the
// layer's edge map is bright, so that paint stops at colour edges. It renders the stamp,
// builds the edge map of a layer and walks a stroke segment, calling back for each stamp;
// the brush tool composites and records the changed area.
//
// Geometry is in stamp coordinates: the stamp bitmap is (size + 2) pixels square and the
// polygon's centre lies at (size / 2, size / 2). Main thread.
class QKEdgeAwareBrush {
public:
    static constexpr int MAX_EDGE_CHECK_PIXELS = 16;
    static constexpr int RAY_COUNT = 48;
    static constexpr double START_RADIUS = 4;

    struct Ray {
        aeris::Point p;     // vertex, stamp coordinates
        aeris::Point d;     // unit direction
        double r = START_RADIUS;      // smoothed radius
        double compR = START_RADIUS;  // radius of the last deformation, before smoothing
    };
    // A stamp at u (the stamp bitmap's top-left in target coordinates) covering `rect` of
    // the stamp bitmap.
    using StampFunction = std::function<void(const aeris::Point& u, const aeris::Rectangle& rect)>;

    QKEdgeAwareBrush();
    ~QKEdgeAwareBrush();
    QKEdgeAwareBrush(const QKEdgeAwareBrush&) = delete;
    QKEdgeAwareBrush& operator=(const QKEdgeAwareBrush&) = delete;

    // The brush it follows: size in pixels, softness and flow 0..1, colour 0xRRGGBB. Takes
    // effect at the next buildEdgeBrush.
    void setBrush(double size, double softness, double flow, std::uint32_t color);
    double size() const { return iSize; }
    double softness() const { return iSoftness; }
    double sensitivity() const { return iSensitivity; }
    // floor(size × softness / 4) + 1: the samples from one stamp to the next, less one.
    int minSteps() const;
    // The largest radius whose blurred polygon still fits the stamp bitmap.
    double maxRadius() const;

    // Rays of radius 4 about `center`.
    void initPointArray(const aeris::Point& center);
    // The same about the stamp centre of the current size.
    void resetPointArray();
    // One sample at pos (layer-bitmap coordinates; mapped by `toEdgeMap` when given): each
    // ray grows by a pixel, less where the edge map under its tip is bright; then each
    // radius is smoothed with its neighbours.
    void deformMaskShape(const aeris::Point& pos, const std::optional<aeris::Matrix>& toEdgeMap = std::nullopt);

    // The stamp bitmap anew for the brush (its size, blur and colour).
    void buildEdgeBrush();
    // The stamp redrawn from the rays without reallocation.
    void updateEdgeBrush();
    const std::shared_ptr<aeris::BitmapData>& brushBitmap() const { return iBrushBitmap; }

    // The edge map of a layer's pixels: the summed absolute differences to the four
    // neighbours, turned grey (BT.601 weights). The scratch bitmap (layer size) is cleared
    // afterwards. Null layer pixels drop the map. Rebuilds the stamp.
    void rebuildEdgeBitmap(const std::shared_ptr<aeris::BitmapData>& layerPixels,
                           const std::shared_ptr<aeris::BitmapData>& scratch);
    void dropEdgeBitmap();
    const std::shared_ptr<aeris::BitmapData>& edgeBitmap() const { return iEdgeBitmap; }

    // A stroke starts: rays back to radius 4, the distance counter at 0, the stamp redrawn.
    void startStroke();
    // The first stamp of a stroke: its top-left at pos − size / 2.
    aeris::Point firstStampPosition(const aeris::Point& pos) const;
    // The samples of one segment of at least one pixel: the rays follow edges at each
    // sample while the stroke is young (its first size / 2 − 4 pixels) or the segment is
    // shorter than MAX_EDGE_CHECK_PIXELS; every (minSteps + 1)-th sample, from the first,
    // is stamped. Answers the last sample, which falls short of `to` by the fraction of
    // the distance.
    aeris::Point drawFromTo(const aeris::Point& from, const aeris::Point& to, const StampFunction& stamp,
                            const std::optional<aeris::Matrix>& toEdgeMap = std::nullopt);
    int trackCounter() const { return iTrackCounter; }

    const std::array<Ray, RAY_COUNT>& rays() const { return iRays; }
    const std::vector<double>& positions() const { return iPosVector; }

private:
    void updatMaskShape();

    double iSize = 20;
    double iSoftness = 0;
    double iFlow = 1;
    std::uint32_t iColor = 0;
    double iSensitivity = 0.75;
    std::shared_ptr<aeris::Shape> iMaskShape;
    std::array<Ray, RAY_COUNT> iRays;
    std::shared_ptr<aeris::BitmapData> iEdgeBitmap;
    std::vector<double> iPosVector;
    std::vector<int> iCmdVector;
    std::shared_ptr<aeris::BitmapData> iBrushBitmap;
    std::shared_ptr<aeris::BlurFilter> iBlurFilter;
    int iTrackCounter = 0;
};

}  // namespace editor::brush
