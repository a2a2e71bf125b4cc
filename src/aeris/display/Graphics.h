#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "aeris/display/GraphicsData.h"
#include "aeris/display/GraphicsStyles.h"
#include "aeris/display/Matrix.h"
#include "aeris/display/Rectangle.h"

namespace aeris {

class BitmapData;

// Vector drawing of a Shape or Sprite. Calls are recorded and drawn in order each time
// the owner renders. Fills use the even-odd rule unless drawPath asks for non-zero;
// an open fill is closed at endFill, at the next beginFill and when drawing is read.
// Lines are stroked segment by segment with the line style current when drawn; the
// implicit closing edge of a fill is not stroked.
class Graphics {
public:
    Graphics() = default;
    Graphics(const Graphics&) = delete;
    Graphics& operator=(const Graphics&) = delete;

    void clear();
    // No thickness (NaN) switches lines off. Thickness 0 is a hairline one device pixel
    // wide. Unknown caps, joints or scale modes fall back to the defaults.
    void lineStyle(double thickness = std::numeric_limits<double>::quiet_NaN(), uint32_t color = 0, double alpha = 1.0,
                   bool pixelHinting = false, const std::string& scaleMode = LineScaleMode::NORMAL,
                   const std::string& caps = "", const std::string& joints = "", double miterLimit = 3);
    void beginFill(uint32_t color, double alpha = 1.0);
    // Ratios are 0..255 along the gradient; the gradient square of side 1638.4 centred on
    // the origin is placed by `matrix` (see Matrix::createGradientBox).
    void beginGradientFill(const std::string& type, const std::vector<uint32_t>& colors,
                           const std::vector<double>& alphas, const std::vector<double>& ratios,
                           const std::optional<Matrix>& matrix = std::nullopt,
                           const std::string& spreadMethod = SpreadMethod::PAD,
                           const std::string& interpolationMethod = InterpolationMethod::RGB,
                           double focalPointRatio = 0);
    // Without repeat the edge pixels extend beyond the bitmap.
    void beginBitmapFill(const std::shared_ptr<BitmapData>& bitmap, const std::optional<Matrix>& matrix = std::nullopt,
                         bool repeat = true, bool smooth = false);
    void endFill();

    void moveTo(double x, double y);
    void lineTo(double x, double y);
    void curveTo(double controlX, double controlY, double anchorX, double anchorY);
    void cubicCurveTo(double c1x, double c1y, double c2x, double c2y, double anchorX, double anchorY);

    void drawRect(double x, double y, double width, double height);
    // ellipseHeight NaN means the same as ellipseWidth.
    void drawRoundRect(double x, double y, double width, double height, double ellipseWidth,
                       double ellipseHeight = std::numeric_limits<double>::quiet_NaN());
    void drawCircle(double x, double y, double radius);
    void drawEllipse(double x, double y, double width, double height);
    // Commands are GraphicsPathCommand values consuming their coordinates from `data`;
    // the winding applies to the current fill.
    void drawPath(const std::vector<int>& commands, const std::vector<double>& data,
                  const std::string& winding = GraphicsPathWinding::EVEN_ODD);
    // Vertices are x, y pairs; indices are triples (consecutive vertices when empty);
    // uvtData holds u, v or u, v, t per vertex (t the perspective factor) and maps the
    // current bitmap fill onto the triangles.
    void drawTriangles(const std::vector<double>& vertices, const std::vector<int>& indices = {},
                       const std::vector<double>& uvtData = {}, const std::string& culling = TriangleCulling::NONE);

    void copyFrom(const Graphics& other);

    // ---- for the renderer and the owner ----
    // The drawing as primitives, with any open fill closed.
    const std::vector<gfx::Primitive>& primitives() const;
    bool empty() const { return primitives().empty(); }
    // Bounds of the drawing mapped through `m`, with or without line widths.
    Rectangle bounds(const Matrix& m, bool withStrokes) const;
    Rectangle extent(const Matrix& m, bool withStrokes, bool ink) const;
    // Bounds of every pixel the drawing may touch (miter joins, square caps and pixel
    // hinting included).
    Rectangle inkBounds(const Matrix& m) const;
    // Whether a point in local coordinates lies on a fill or a line.
    bool hitTest(double x, double y) const;
    uint64_t version() const { return version_; }
    // Bitmaps used by fills (so the owner can watch them).
    std::vector<std::shared_ptr<BitmapData>> bitmaps() const;
    void setChangeHandler(std::function<void()> handler) { onChange_ = std::move(handler); }

private:
    void changed();
    void closeFill();
    void flushStroke();
    void addSegment(const gfx::PathOp& op);
    void ensureStarted();
    void startFill(const gfx::Fill& fill);

    std::vector<gfx::Primitive> prims_;
    gfx::Path fillPath_;
    std::vector<gfx::Primitive> pendingStrokes_;  // strokes drawn inside the open fill
    gfx::Path strokePath_;
    bool fillOpen_ = false;
    gfx::Fill fill_;
    bool fillEvenOdd_ = true;
    gfx::Line line_;
    double penX_ = 0, penY_ = 0;
    double startX_ = 0, startY_ = 0;  // start of the current fill subpath
    uint64_t version_ = 0;
    // The drawing with the open fill shown closed, rebuilt when the version moves.
    mutable std::vector<gfx::Primitive> snapshot_;
    mutable uint64_t snapshotVersion_ = ~uint64_t(0);
    std::function<void()> onChange_;
};

}  // namespace aeris
