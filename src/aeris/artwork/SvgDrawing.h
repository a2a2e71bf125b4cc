#pragma once

#include <string>

#include "aeris/display/Matrix.h"
#include "aeris/display/Rectangle.h"
#include "aeris/text/GObjectPtr.h"

typedef struct _cairo cairo_t;
typedef struct _RsvgHandle RsvgHandle;

namespace aeris {

// One piece of artwork drawing: a small SVG document rendered by librsvg. Coordinates
// are the document's user units, unclipped (content may lie left of or above the origin).
// Immutable once made; shared by every clip that shows it. Main thread only.
class SvgDrawing {
public:
    // Raises ArgumentError when the document cannot be read.
    explicit SvgDrawing(const std::string& svg);
    ~SvgDrawing();
    SvgDrawing(const SvgDrawing&) = delete;
    SvgDrawing& operator=(const SvgDrawing&) = delete;

    // What the drawing covers, with strokes (ink) or without (geometry).
    const Rectangle& inkBounds() const { return ink_; }
    const Rectangle& geometryBounds() const { return geometry_; }
    bool empty() const { return ink_.isEmpty(); }
    // Whether it fills with a gradient or a pattern.
    bool hasGradient() const { return gradient_; }

    // Draws into cr with user units mapped by m (cr's own matrix is replaced meanwhile).
    void draw(cairo_t* cr, const Matrix& m) const;
    // Whether the drawing covers the point (any alpha), in user units.
    bool covers(double x, double y) const;

private:
    GObjectPtr<RsvgHandle> handle_;
    Rectangle viewport_;  // the document's own user units, mapped one to one
    Rectangle ink_;
    Rectangle geometry_;
    bool gradient_ = false;
};

}  // namespace aeris
