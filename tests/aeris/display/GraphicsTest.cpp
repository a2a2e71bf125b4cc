/*
 * Draws small vector shapes into bitmaps and reads pixels back to check fills, gradients, textured
 * triangles, winding, lines and bounds. A test issues commands to a shape's graphics, rasterises
 * the shape through render() or BitmapData::draw, and compares pixels with colours worked out from
 * pixel centres, which lie half a unit in from the pixel's corner. Flat colours and unsmoothed
 * texels are mostly compared exactly, while gradients and partly covered edges get a tolerance.
 * Shapes and bitmaps are built inside each test, so nothing carries over between tests.
 */
#include <gtest/gtest.h>

#include "PixelTestSupport.h"
#include "aeris/display/Shape.h"

using namespace aeris;
using aeris::test::bitmap;
using aeris::test::hex;
using aeris::test::near;

namespace {

// Draws the shape into a transparent bitmap of the given size.
std::shared_ptr<BitmapData> render(const ShapePtr& s, int w, int h) {
    // Starting from zero lets a test read 0 as "nothing was drawn here".
    auto b = std::make_shared<BitmapData>(w, h, true, 0);
    b->draw(s);
    return b;
}

// t = 0 is red and t = 1 is blue, with channels rounded to nearest: t = 0.51 gives red 125 and
// blue 130, so 0xFF7D0082.
uint32_t redBlue(double t) {  // rgb interpolation between red and blue
    auto c = [](double v) { return uint32_t(v + 0.5); };
    return 0xFF000000u | (c(255 * (1 - t)) << 16) | c(255 * t);
}

}  // namespace

TEST(Graphics, LinearGradientSpreads) {
    struct Case {
        const char* spread;
        int x;
        uint32_t expected;
    } cases[] = {
        {"pad", 0, redBlue(0.01)},      {"pad", 25, redBlue(0.51)},
        {"pad", 75, redBlue(1)},         // beyond the box: the last colour
        {"repeat", 60, redBlue(0.21)},   // starts again
        {"reflect", 60, redBlue(0.79)},  // runs back
    };
    // The gradient box is 50 wide but the rectangle is 100, so columns from 50 on show the spread
    // mode. Column 25 samples 25.5 / 50 = 0.51. Column 60 samples 60.5 / 50 = 1.21, which repeats
    // as 0.21 and reflects as 1 - 0.21 = 0.79.
    for (const Case& c : cases) {
        auto s = std::make_shared<Shape>();
        Matrix box;
        box.createGradientBox(50, 10);
        s->graphics().beginGradientFill("linear", {0xFF0000, 0x0000FF}, {1, 1}, {0, 255}, box, c.spread);
        s->graphics().drawRect(0, 0, 100, 10);
        auto b = render(s, 100, 10);
        uint32_t got = b->getPixel32(c.x, 5);
        EXPECT_TRUE(near(got, c.expected, 4)) << c.spread << " x " << c.x << ": " << hex(got);
    }
}

TEST(Graphics, RadialFocalAndLinearLightGradients) {
    auto s = std::make_shared<Shape>();
    Matrix box;
    box.createGradientBox(40, 40);
    s->graphics().beginGradientFill("radial", {0xFFFFFF, 0x000000}, {1, 1}, {0, 255}, box);
    s->graphics().drawRect(0, 0, 40, 40);
    auto b = render(s, 40, 40);
    // The tolerances allow for pixel centres missing the ideal spots. This one is about 0.7 from
    // the centre of a radius of 20, so it is already some 9 levels below white.
    EXPECT_TRUE(near(b->getPixel32(20, 20), 0xFFFFFFFF, 12)) << hex(b->getPixel32(20, 20));
    EXPECT_TRUE(near(b->getPixel32(20, 0), 0xFF000000, 8)) << hex(b->getPixel32(20, 0));
    // The pixel centre is about 10.5 from the middle, a little over half the radius, so the value
    // is near 121 rather than exactly 0x80.
    EXPECT_TRUE(near(b->getPixel32(30, 20), 0xFF808080, 8)) << hex(b->getPixel32(30, 20));

    // A focal point to the right moves the bright spot there.
    auto f = std::make_shared<Shape>();
    f->graphics().beginGradientFill("radial", {0xFFFFFF, 0x000000}, {1, 1}, {0, 255}, box, "pad", "rgb", 0.75);
    f->graphics().drawRect(0, 0, 40, 40);
    auto fb = render(f, 40, 40);
    // Columns 33 and 7 lie about equally far from the centre, so without the focal shift the right
    // one would not be brighter. The gradient is grey, so one channel is enough to compare.
    EXPECT_GT(fb->getPixel32(33, 20) & 0xFF, fb->getPixel32(7, 20) & 0xFF);

    // Mixing in linear light keeps the middle brighter than plain rgb mixing.
    auto lin = std::make_shared<Shape>();
    Matrix wide;
    wide.createGradientBox(100, 10);
    lin->graphics().beginGradientFill("linear", {0xFF0000, 0x0000FF}, {1, 1}, {0, 255}, wide, "pad", "linearRGB");
    lin->graphics().drawRect(0, 0, 100, 10);
    uint32_t mid = render(lin, 100, 10)->getPixel32(50, 5);
    // Half intensity in linear light encodes to about 188 (0xBC) per channel, where plain mixing
    // would give about 128. Red is slightly lower than blue because the sample sits at 50.5 / 100,
    // just past the middle.
    EXPECT_TRUE(near(mid, 0xFFBA00BC, 6)) << hex(mid);
}

TEST(Graphics, BitmapFillRepeatAndMatrix) {
    auto tile = bitmap(2, 2, {{0, 0, 0xFFFF0000}, {1, 0, 0xFF00FF00}, {0, 1, 0xFF0000FF}, {1, 1, 0xFFFFFFFF}});
    struct Case {
        bool repeat;
        double scale;
        int x, y;
        uint32_t expected;
    } cases[] = {
        {true, 1, 2, 0, 0xFFFF0000},                                 // tiles again
        {true, 1, 3, 1, 0xFFFFFFFF},  {false, 1, 4, 0, 0xFF00FF00},  // the edge pixel extends
        {false, 1, 4, 3, 0xFFFFFFFF}, {true, 2, 1, 0, 0xFFFF0000},   // scaled by the matrix
        {true, 2, 2, 0, 0xFF00FF00},
    };
    // The pixel centre goes back through the matrix to find its texel. At scale 2, column 1 gives
    // 1.5 / 2 = 0.75, texel 0 (red), and column 2 gives 2.5 / 2 = 1.25, texel 1 (green). Without
    // repeat, column 4 is held at texel 1.
    for (const Case& c : cases) {
        auto s = std::make_shared<Shape>();
        s->graphics().beginBitmapFill(tile, Matrix(c.scale, 0, 0, c.scale, 0, 0), c.repeat, false);
        s->graphics().drawRect(0, 0, 6, 4);
        auto b = render(s, 6, 4);
        EXPECT_EQ(hex(b->getPixel32(c.x, c.y)), hex(c.expected))
            << "repeat " << c.repeat << " scale " << c.scale << " at " << c.x << "," << c.y;
    }
}

TEST(Graphics, WindingRules) {
    // Two squares, one inside the other, drawn the same way round.
    std::vector<int> cmds = {1, 2, 2, 2, 2, 1, 2, 2, 2, 2};
    // Each command takes one x, y pair, so ten commands need these twenty numbers. Each square
    // returns to its starting corner.
    std::vector<double> data = {0, 0, 20, 0, 20, 20, 0, 20, 0, 0, 5, 5, 15, 5, 15, 15, 5, 15, 5, 5};
    for (const char* winding : {"evenOdd", "nonZero"}) {
        auto s = std::make_shared<Shape>();
        s->graphics().beginFill(0x000000);
        s->graphics().drawPath(cmds, data, winding);
        s->graphics().endFill();
        auto b = render(s, 20, 20);
        uint32_t centre = b->getPixel32(10, 10);
        // The centre is enclosed twice in the same direction. An even count leaves a hole under
        // evenOdd, while a winding of 2 is not zero and so fills.
        EXPECT_EQ(hex(centre), std::string(winding) == "evenOdd" ? "00000000" : "FF000000") << winding;
        EXPECT_EQ(hex(b->getPixel32(2, 2)), "FF000000") << winding;
    }
    // Plain fills are even-odd: overlapping rectangles of one fill cancel out.
    auto s = std::make_shared<Shape>();
    s->graphics().beginFill(0x000000);
    s->graphics().drawRect(0, 0, 10, 10);
    s->graphics().drawRect(5, 0, 10, 10);
    auto b = render(s, 20, 10);
    EXPECT_EQ(hex(b->getPixel32(2, 5)), "FF000000");
    // Column 7 lies in both rectangles, which span 0..10 and 5..15; columns 2 and 12 lie in one
    // each.
    EXPECT_EQ(hex(b->getPixel32(7, 5)), "00000000");
    EXPECT_EQ(hex(b->getPixel32(12, 5)), "FF000000");
}

TEST(Graphics, TrianglesMapTheBitmap) {
    auto tile = bitmap(2, 2, {{0, 0, 0xFFFF0000}, {1, 0, 0xFF00FF00}, {0, 1, 0xFF0000FF}, {1, 1, 0xFFFFFFFF}});
    std::vector<double> v = {0, 0, 20, 0, 0, 20, 20, 20};
    // The two triangles share the edge between vertices 1 and 2, the diagonal x + y = 20. Of the
    // pixels checked below, (5, 5) falls in the first triangle and the other three in the second.
    std::vector<int> idx = {0, 1, 2, 1, 3, 2};
    for (bool withT : {false, true}) {
        // Here each vertex has three numbers instead of two. The third is the same for all
        // vertices, so the picture must not change.
        std::vector<double> uvt = withT ? std::vector<double>{0, 0, 1, 1, 0, 1, 0, 1, 1, 1, 1, 1}
                                        : std::vector<double>{0, 0, 1, 0, 0, 1, 1, 1};
        auto s = std::make_shared<Shape>();
        s->graphics().beginBitmapFill(tile, std::nullopt, false, false);
        s->graphics().drawTriangles(v, idx, uvt);
        s->graphics().endFill();
        auto b = render(s, 20, 20);
        EXPECT_EQ(hex(b->getPixel32(5, 5)), "FFFF0000") << withT;
        EXPECT_EQ(hex(b->getPixel32(15, 5)), "FF00FF00") << withT;
        EXPECT_EQ(hex(b->getPixel32(5, 15)), "FF0000FF") << withT;
        EXPECT_EQ(hex(b->getPixel32(15, 15)), "FFFFFFFF") << withT;
    }
    // Culling drops triangles by their turning direction on screen.
    struct Cull {
        const char* culling;
        bool drawn;
    } culls[] = {{"none", true}, {"positive", false}, {"negative", true}};
    for (const Cull& c : culls) {
        auto s = std::make_shared<Shape>();
        s->graphics().beginFill(0x000000);
        // With no indices, the vertices are taken in order, three to a triangle.
        s->graphics().drawTriangles({0, 0, 20, 0, 0, 20}, {}, {}, c.culling);  // clockwise on screen
        auto b = render(s, 20, 20);
        EXPECT_EQ(b->getPixel32(3, 3) != 0, c.drawn) << c.culling;
    }
}

// A textured mesh whose vertices stand where its texture coordinates point: every texel
// lands on its own pixel once (pixel centres, no smoothing), whatever the grid; texture
// coordinates beyond 0..1 repeat the bitmap.
TEST(Graphics, AnUndeformedMeshReturnsTheSourceExactly) {
    // The sizes do not divide evenly by the finer grids, so many vertices fall between pixels (37
    // / 4 = 9.25). That tests shared edges for gaps and for pixels drawn twice. Red encodes x and
    // green encodes y without overflowing a byte (at most 216 and 242), so a texel that is off by
    // one shows up.
    const int w = 37, h = 23;
    auto source = std::make_shared<BitmapData>(w, h, true, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) source->setPixel32(x, y, uint32_t(0xFF000000u | (x * 6) << 16 | (y * 11) << 8 | ((x ^ y) & 0xFF)));
    // Whole-number shifts must select the same texels. The shift of -2 puts the coordinates in
    // -2..-1, which also covers wrapping of negative values.
    const struct {
        int columns, rows;
        double shift;  // texture coordinates moved by this many bitmap widths and heights
    } grids[] = {{1, 1, 0}, {4, 4, 0}, {20, 20, 0}, {7, 3, 1}, {20, 20, -2}};
    for (const auto& g : grids) {
        std::vector<double> v, uv;
        std::vector<int> idx;
        // Vertices are stored row by row with columns + 1 in each row; the index arithmetic below
        // depends on this layout.
        for (int j = 0; j <= g.rows; ++j)
            for (int i = 0; i <= g.columns; ++i) {
                v.push_back(double(w) * i / g.columns);
                v.push_back(double(h) * j / g.rows);
                uv.push_back(double(i) / g.columns + g.shift);
                uv.push_back(double(j) / g.rows + g.shift);
            }
        for (int j = 0; j < g.rows; ++j)
            for (int i = 0; i < g.columns; ++i) {
                // The corners of a cell are top left, top right, bottom left and bottom right. In
                // a 4 x 4 grid, the cell at j = 1, i = 2 has a = 7, b = 8, c = 12 and d = 13.
                const int a = j * (g.columns + 1) + i, b = a + 1, c = a + g.columns + 1, d = c + 1;
                // Both triangles turn the same way and share the diagonal b to c.
                idx.insert(idx.end(), {a, b, c, b, d, c});
            }
        auto s = std::make_shared<Shape>();
        s->graphics().beginBitmapFill(source, std::nullopt, true, false);
        s->graphics().drawTriangles(v, idx, uv);
        s->graphics().endFill();
        auto out = render(s, w, h);
        // Counting first gives one failure per grid instead of one for every wrong pixel.
        int differing = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) differing += out->getPixel32(x, y) != source->getPixel32(x, y);
        EXPECT_EQ(differing, 0) << g.columns << " x " << g.rows << " shifted " << g.shift;
    }
}

// Translucent texels lie over what the target holds, and a clip rectangle keeps the mesh
// inside it: a bent mesh drawn through a clip into a grey bitmap matches the same mesh
// drawn alone and laid over the grey by the bitmap's own compositing.
TEST(Graphics, ATexturedMeshLiesOverTheTargetWithinTheClip) {
    const int w = 40, h = 30;
    auto texture = std::make_shared<BitmapData>(16, 12, true, 0);
    // Alpha rises from 0 to 240 across the texture, so no texel is fully opaque and the target
    // shows through everywhere.
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x) texture->setPixel32(x, y, uint32_t((x * 16) << 24 | (y * 20) << 16 | 0x80 << 8 | x * 15));
    std::vector<double> v = {2, 1, 38, 4, 1, 29, 36, 27}, uv = {0, 0, 1, 0, 0, 1, 1, 1};
    std::vector<int> idx = {0, 1, 2, 1, 3, 2};
    auto s = std::make_shared<Shape>();
    s->graphics().beginBitmapFill(texture, std::nullopt, true, false);
    s->graphics().drawTriangles(v, idx, uv);
    s->graphics().endFill();
    auto alone = render(s, w, h);
    // Covers columns 5 to 24 and rows 6 to 20, so the probe at (4, 10) is just outside and (10,
    // 10) is inside.
    const Rectangle clip(5, 6, 20, 15);
    auto over = std::make_shared<BitmapData>(w, h, true, 0xFF606060);
    over->draw(s, std::nullopt, std::nullopt, "", clip);
    auto expected = std::make_shared<BitmapData>(w, h, true, 0xFF606060);
    // The clip serves as the source area and its corner as the destination, so the pixels keep
    // their positions.
    expected->copyPixels(alone, clip, Point(clip.x, clip.y), nullptr, std::nullopt, true);
    int worst = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int shift : {24, 16, 8, 0})
                worst = std::max(worst, std::abs(int((over->getPixel32(x, y) >> shift) & 0xFF) -
                                                 int((expected->getPixel32(x, y) >> shift) & 0xFF)));
    // One level of difference is accepted because the reference is rounded to bytes once when
    // drawn alone and again when laid over the grey.
    EXPECT_LE(worst, 1);
    EXPECT_EQ(over->getPixel32(4, 10), 0xFF606060u) << "outside the clip";
    // Guards against an empty pass: the two bitmaps would also agree if neither had received the
    // mesh.
    EXPECT_NE(over->getPixel32(10, 10), 0xFF606060u) << "inside it";
}

TEST(Graphics, LineStyles) {
    struct Case {
        const char* what;
        double thickness;
        bool hinting;
        double scale;
        const char* scaleMode;
        int x;  // column to inspect
        uint32_t expected;
    } cases[] = {
        {"hinted 1px on a whole coordinate", 1, true, 1, "normal", 10, 0xFF000000},
        {"hinted 1px leaves the neighbour", 1, true, 1, "normal", 9, 0x00000000},
        {"unhinted 1px straddles two columns", 1, false, 1, "normal", 9, 0x80000000},
        {"unhinted 1px, other half", 1, false, 1, "normal", 10, 0x80000000},
        {"normal scale thickens", 1, false, 4, "normal", 38, 0xFF000000},
        {"scale mode none stays thin", 1, false, 4, "none", 38, 0x00000000},
    };
    // A 1px line at x = 10 covers 9.5 to 10.5, half of columns 9 and 10, hence alpha 0x80; hinting
    // puts it wholly in column 10. At scale 4 the line sits at x = 40: thickened it spans 38 to 42
    // and fills column 38, but kept at 1px it spans 39.5 to 40.5 and misses it.
    for (const Case& c : cases) {
        auto s = std::make_shared<Shape>();
        s->graphics().lineStyle(c.thickness, 0x000000, 1, c.hinting, c.scaleMode);
        s->graphics().moveTo(10, 0);
        s->graphics().lineTo(10, 10);
        s->setScaleX(c.scale);
        s->setScaleY(c.scale);
        auto b = std::make_shared<BitmapData>(60, 10, true, 0);
        // The shape's own scale takes effect through the matrix passed here; setting it on the
        // shape is not enough for draw().
        b->draw(s, s->matrix());
        EXPECT_TRUE(near(b->getPixel32(c.x, 5), c.expected, 2)) << c.what << ": " << hex(b->getPixel32(c.x, 5));
    }
    // No thickness means no line; caps decide how far a line reaches past its end.
    auto none = std::make_shared<Shape>();
    none->graphics().lineStyle();
    none->graphics().moveTo(0, 5);
    none->graphics().lineTo(10, 5);
    EXPECT_EQ(render(none, 20, 10)->getPixel32(5, 5), 0u);
    for (const char* cap : {"none", "square"}) {
        auto s = std::make_shared<Shape>();
        s->graphics().lineStyle(4, 0x000000, 1, false, "normal", cap);
        s->graphics().moveTo(5, 5);
        s->graphics().lineTo(10, 5);
        // The line ends at x = 10. A square cap adds half the thickness, 2, and so reaches 12 and
        // covers column 11; without a cap that column stays empty.
        bool past = render(s, 20, 10)->getPixel32(11, 5) != 0;
        EXPECT_EQ(past, std::string(cap) == "square") << cap;
    }
}

TEST(Graphics, ShapesAndBounds) {
    auto s = std::make_shared<Shape>();
    auto& g = s->graphics();
    g.beginFill(0x000000);
    g.drawRoundRect(0, 0, 20, 10, 10);
    g.endFill();
    auto b = render(s, 20, 10);
    EXPECT_EQ(b->getPixel32(0, 0), 0u);  // the corner is rounded off
    EXPECT_EQ(hex(b->getPixel32(10, 0)), "FF000000");

    auto curve = std::make_shared<Shape>();
    curve->graphics().beginFill(0);
    curve->graphics().moveTo(0, 0);
    curve->graphics().curveTo(50, 100, 100, 0);
    Rectangle cb = curve->getBounds(curve);
    // At t = 0.5 the quadratic gives y = 2·0.5·0.5·100 = 50. Bounds taken from the control point
    // would report 100.
    EXPECT_NEAR(cb.height, 50, 1e-9);  // the curve's peak, not its control point
    EXPECT_NEAR(cb.width, 100, 1e-9);

    auto circle = std::make_shared<Shape>();
    circle->graphics().beginFill(0);
    circle->graphics().drawCircle(10, 10, 10);
    // Compared exactly, so the way the circle is built from curves must not widen its bounds.
    EXPECT_EQ(circle->getBounds(circle), Rectangle(0, 0, 20, 20));
    EXPECT_TRUE(circle->graphics().hitTest(10, 10));
    // (1, 1) is inside the bounds but about 12.7 from the centre, beyond the radius of 10, so the
    // hit test has to follow the outline.
    EXPECT_FALSE(circle->graphics().hitTest(1, 1));

    // An open fill shows closed, and drawing on continues it.
    auto open = std::make_shared<Shape>();
    open->graphics().beginFill(0x000000);
    open->graphics().moveTo(0, 0);
    open->graphics().lineTo(10, 0);
    open->graphics().lineTo(10, 10);
    // Three points make a triangle closed along the diagonal from (10, 10) to (0, 0), and (8, 2)
    // lies inside it.
    EXPECT_EQ(hex(render(open, 10, 10)->getPixel32(8, 2)), "FF000000");
    // Rendering must not end the open path. This point turns the triangle into a square, which
    // brings in (2, 8), a pixel that was outside before.
    open->graphics().lineTo(0, 10);
    EXPECT_EQ(hex(render(open, 10, 10)->getPixel32(2, 8)), "FF000000");

    // clear() forgets the drawing and the line style.
    open->graphics().clear();
    open->graphics().moveTo(0, 5);
    open->graphics().lineTo(10, 5);
    // With neither a fill nor a line style in force, the move and line leave nothing to draw.
    EXPECT_TRUE(open->graphics().empty());
}
