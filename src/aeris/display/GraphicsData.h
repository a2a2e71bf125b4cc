#pragma once

// Recorded drawing of a Graphics object, shared by the renderer, bounds and hit testing.
// Not part of the public interface.

#include <cstdint>
#include <memory>
#include <vector>

#include "aeris/display/Matrix.h"

namespace aeris {

class BitmapData;

namespace gfx {

struct PathOp {
    enum Type : uint8_t { Move, Line, Quad, Cubic } type;
    double p[6];  // control points then end point
};
using Path = std::vector<PathOp>;

enum class Spread : uint8_t { Pad, Reflect, Repeat };

struct Gradient {
    bool radial = false;
    std::vector<uint32_t> colors;  // 0xRRGGBB
    std::vector<double> alphas;
    std::vector<double> ratios;  // 0..255
    Matrix matrix;
    Spread spread = Spread::Pad;
    bool linearRGB = false;
    double focal = 0;
};

struct Fill {
    enum Kind : uint8_t { None, Solid, GradientFill, BitmapFill } kind = None;
    uint32_t color = 0;
    double alpha = 1;
    std::shared_ptr<Gradient> gradient;
    std::shared_ptr<BitmapData> bitmap;
    Matrix matrix;
    bool repeat = true;
    bool smooth = false;
};

enum class Cap : uint8_t { Round, None, Square };
enum class Join : uint8_t { Round, Bevel, Miter };
enum class ScaleMode : uint8_t { Normal, None, Horizontal, Vertical };

struct Line {
    bool active = false;
    double thickness = 0;
    uint32_t color = 0;
    double alpha = 1;
    bool pixelHinting = false;
    ScaleMode scaleMode = ScaleMode::Normal;
    Cap cap = Cap::Round;
    Join join = Join::Round;
    double miterLimit = 3;
};

// How much a line's thickness grows under m, as its scale mode says.
double strokeScale(const Line& line, const Matrix& m);

struct Mesh {
    std::vector<double> vertices;  // x, y pairs
    std::vector<int> indices;      // triples; empty means consecutive vertices
    std::vector<double> uvt;       // u, v (and t) per vertex
    int uvtStride = 0;             // 0 (none), 2 or 3
    int culling = 0;               // 0 none, 1 positive, -1 negative
};

struct Primitive {
    enum Kind : uint8_t { FillPath, StrokePath, Triangles } kind;
    Path path;
    bool evenOdd = true;
    Fill fill;
    Line line;
    std::shared_ptr<Mesh> mesh;
};

}  // namespace gfx
}  // namespace aeris
