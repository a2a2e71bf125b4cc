#pragma once

#include <memory>
#include <optional>

#include "aeris/display/DisplayObject.h"

namespace aeris {

class SvgDrawing;

// A piece of a clip's vector artwork on the display list. Like a Shape it only draws:
// pointer events go to its clip.
//
// When its clip has a scale9Grid and the piece sits unmoved in the clip (as unnamed
// artwork does), the piece is drawn in nine slices: stretched with the clip, its corners
// keep their size.
class ArtworkShape : public DisplayObject {
public:
    explicit ArtworkShape(std::shared_ptr<const SvgDrawing> drawing);
    ~ArtworkShape() override;
    std::string className() const override { return "Shape"; }

    const std::shared_ptr<const SvgDrawing>& drawing() const { return drawing_; }
    void setDrawing(std::shared_ptr<const SvgDrawing> drawing);
    // The placement the artwork gave it (before any stretching of its clip).
    const Matrix& artworkMatrix() const { return artworkMatrix_; }
    void setArtworkMatrix(const Matrix& m) { artworkMatrix_ = m; }

    Rectangle contentBounds(const Matrix& m, bool withStrokes) const override;
    bool contentHitTest(double x, double y) const override;
    void renderContent(cairo_t* cr, const Matrix& m, const ColorTransform& ct, bool coverage) const override;
    bool drawingDependsOnClip() const override;

private:
    struct Slices;
    struct Raster;
    // The drawing's pixels at placement `m`, kept for the next draw; null when it is too
    // large to keep.
    const Raster* rasterAt(const Matrix& m) const;
    // The nine-slice layout for the current scaling, when it applies.
    bool slices(Slices& out) const;
    void drawPlain(cairo_t* cr, const Matrix& m) const;

    std::shared_ptr<const SvgDrawing> drawing_;
    Matrix artworkMatrix_;
    mutable std::unique_ptr<Raster> raster_;
};

}  // namespace aeris
