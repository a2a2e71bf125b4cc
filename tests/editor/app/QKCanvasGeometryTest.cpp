// The canvas arithmetic: fitting, pan and zoom steps, thresholds, cursor and info
// placement, the 3D layer view and the compositor's matrices (recomputed by numpy).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iomanip>

#include "aeris/display/BitmapData.h"
#include "editor/app/QKCanvasGeometry.h"
#include "support/TempDir.h"

using aeris::Matrix3D;
using aeris::Point;
using aeris::Rectangle;
using namespace editor::app::canvas;

TEST(QKCanvasGeometry, FitsTheDocumentIntoTheArea) {
    struct Case {
        double viewW, viewH, areaW, areaH;
        int docW, docH;
        double interfaceZoom, zoom, x, y;
    };
    const Case cases[] = {
        // 618 / 3072 is the tighter side; centred in the view's own size.
        {1024, 768, 1024, 768, 4096, 3072, 1, 0.201171875, (1024 - 4096 * 0.201171875) / 2, 75},
        // Smaller than the area: 100 %, centred.
        {1024, 768, 1024, 768, 200, 100, 1, 1, 412, 334},
        {1024, 768, 1024, 768, 200, 100, 2, 1, 412, 334},
        // An interface zoom below 1 (a window under 480 px) has a finite area factor.
        {400, 300, 400, 300, 1000, 1000, 0.75, (150 * 0.75) / 1000, (400 - 112.5) / 2, (300 - 112.5) / 2},
        // Views within the bars' allowance (no area left, or none at all): the smallest
        // zoom, centred, never a zero or negative scale.
        {300, 100, 300, 100, 1000, 500, 1, MIN_ZOOM, 100, 25},
        {300, 150, 300, 150, 1000, 500, 1, MIN_ZOOM, 100, 50},
        {10, 10, 10, 10, 200, 100, 1, MIN_ZOOM, -5, 0},
    };
    for (const Case& c : cases) {
        PanZoom pz = setupFit(c.viewW, c.viewH, c.areaW, c.areaH, c.docW, c.docH, c.interfaceZoom);
        EXPECT_DOUBLE_EQ(pz.zoom, c.zoom) << c.docW << " at " << c.interfaceZoom;
        EXPECT_DOUBLE_EQ(pz.offset.x, c.x);
        EXPECT_DOUBLE_EQ(pz.offset.y, c.y);
        EXPECT_TRUE(std::isfinite(pz.zoom));
    }
    EXPECT_EQ(wholeInterfaceZoom(0.5), 1);
    EXPECT_EQ(wholeInterfaceZoom(2.5), 2);
    EXPECT_DOUBLE_EQ(interfaceAreaFactor(2.5), 1.25);
}

// Between the bars as drawn (a top bar of 44 units, a bottom bar of 134 with the tool
// options): the document fills the free band less its margins, centred on it; fitted while
// the view still has its markup size, the resize that follows brings it to the same place.
TEST(QKCanvasGeometry, ADocumentIsFittedBetweenTheBars) {
    struct Case {
        const char* what;
        double areaW, areaH;
        Rectangle free;
        int docW, docH;
        double interfaceZoom, zoom, x, y;
    };
    const Case cases[] = {
        {"landscape, a 4:3 photo: the band's height decides", 640, 480, Rectangle(0, 44, 640, 302), 1200, 900, 1,
         282.0 / 900, (640 - 1200 * 282.0 / 900) / 2, 54},
        {"portrait: the width decides", 480, 640, Rectangle(0, 44, 480, 462), 1200, 900, 1, 460.0 / 1200, 10,
         44 + (462 - 900 * 460.0 / 1200) / 2},
        {"small, never enlarged", 640, 480, Rectangle(0, 44, 640, 302), 200, 100, 1, 1, 220, 145},
        {"a fractional interface zoom counts the band in view units", 640, 480, Rectangle(0, 44, 640, 302), 2000,
         1500, 1.5, (302 * 1.5 - 20) / 1500, (640 * 1.5 - 2000 * (302 * 1.5 - 20) / 1500) / 2, 44 * 1.5 + 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const double f = interfaceAreaFactor(c.interfaceZoom);
        const double viewW = c.areaW * f, viewH = c.areaH * f;
        PanZoom now = setupFitBetweenBars(viewW, viewH, c.areaW, c.areaH, c.free, c.docW, c.docH, c.interfaceZoom);
        EXPECT_DOUBLE_EQ(now.zoom, c.zoom);
        EXPECT_NEAR(now.offset.x, c.x, 1e-9);
        EXPECT_NEAR(now.offset.y, c.y, 1e-9);
        // The view at its markup size (768 x 1024) when fitted, resized after.
        PanZoom early = setupFitBetweenBars(768, 1024, c.areaW, c.areaH, c.free, c.docW, c.docH, c.interfaceZoom);
        const Point moved = sizeToOffset(early.offset, 768, 1024, viewW, viewH);
        EXPECT_NEAR(moved.x, std::floor(c.x), 1);
        EXPECT_NEAR(moved.y, std::floor(c.y), 1);
    }
}

TEST(QKCanvasGeometry, AFitIntoAContentAreaWithinItsMarginsTakesTheSmallestZoom) {
    for (const Rectangle& area : {Rectangle(0, 44, 300, 10), Rectangle(0, 0, 20, 400), Rectangle(0, 0, 0, 0)}) {
        PanZoom pz = resetZoom(1, Point(), area, 1000, 500, 1, Point());
        EXPECT_DOUBLE_EQ(pz.zoom, MIN_ZOOM) << area.width << " x " << area.height;
        EXPECT_DOUBLE_EQ(pz.offset.x, (area.width - 20 - 100) / 2 + area.x + 10);
    }
}

TEST(QKCanvasGeometry, ResizeKeepsTheCentreAndSnapsZoomSteps) {
    Point p = sizeToOffset(Point(100, 50), 1024, 768, 768, 1024);
    EXPECT_EQ(p.x, -28);
    EXPECT_EQ(p.y, 178);

    struct Snap {
        double zoom, delta, result;
    };
    const Snap snaps[] = {
        {1.0, 1.03, 1.0}, {1.0, 1.1, 1.1}, {2.0, 0.26, 0.25}, {1.0, 3.9, 4.0}, {1.0, 1.0412, 1.0},
        {1.0, 1.05, 1.05}, {0.5, 3.0, 3.0}, {0.97, 1.02 / 0.97, 1.0 / 0.97},
    };
    for (const Snap& s : snaps) EXPECT_DOUBLE_EQ(snapZoomDelta(s.zoom, s.delta), s.result) << s.zoom << " × " << s.delta;
}

TEST(QKCanvasGeometry, PinchKeepsTheDocumentPixelUnderTheMidpoint) {
    const Point a(300, 300), b(500, 300);
    struct Case {
        Point ca, cb;
        double zoom;
    };
    const Case cases[] = {
        {{280, 320}, {530, 320}, 1.25},  // spread and moved: 250 / 200
        {{100, 300}, {900, 300}, 4.0},   // 4 × snaps onto 400 %
        {{0, 300}, {1100, 300}, 4.0},    // 5.5 × stops at 400 %
        {{399, 300}, {401, 300}, 0.1},   // 0.01 × stops at 10 %
        {{350, 300}, {452, 300}, 0.5},   // 0.51 lies within 4 % of 50 %
    };
    for (const Case& c : cases) {
        PanZoom pz = pinchStep(1.0, Point(40, 60), a, b, c.ca, c.cb);
        EXPECT_DOUBLE_EQ(pz.zoom, c.zoom);
        // The document point under the start midpoint now lies under the current one.
        Point m0 = midpoint(a, b), m1 = midpoint(c.ca, c.cb);
        Point doc((m0.x - 40) / 1.0, (m0.y - 60) / 1.0);
        EXPECT_NEAR(doc.x * pz.zoom + pz.offset.x, m1.x, 1.0 + pz.zoom);
        EXPECT_NEAR(doc.y * pz.zoom + pz.offset.y, m1.y, 1.0 + pz.zoom);
    }
    // Zero start distance: the limit; zero at both ends: the zoom stays.
    EXPECT_DOUBLE_EQ(pinchStep(2.0, Point(), a, a, a, b).zoom, 4.0);
    PanZoom still = pinchStep(1.5, Point(10, 20), a, a, a, a);
    EXPECT_DOUBLE_EQ(still.zoom, 1.5);
    EXPECT_EQ(still.offset.x, 10);
    EXPECT_EQ(still.offset.y, 20);
}

TEST(QKCanvasGeometry, ThreeFingersFitOrReturnToFullSize) {
    // At 100 %: fit into the content area less a 10-unit margin.
    PanZoom fit = resetZoom(1.0, Point(5, 5), Rectangle(0, 40, 1024, 700), 2048, 1024, 1, Point(500, 400));
    EXPECT_DOUBLE_EQ(fit.zoom, 1004.0 / 2048);
    EXPECT_DOUBLE_EQ(fit.offset.x, 10);
    EXPECT_DOUBLE_EQ(fit.offset.y, (680 - 1024 * fit.zoom) / 2 + 50);
    // Elsewhere: 100 % about the fingers' centre.
    PanZoom full = resetZoom(0.5, Point(100, 100), Rectangle(), 2048, 1024, 1, Point(300, 200));
    EXPECT_DOUBLE_EQ(full.zoom, 1.0);
    EXPECT_EQ(full.offset.x, -100);  // (100 − 300) × 2 + 300
    EXPECT_EQ(full.offset.y, 0);
    // An interface zoom below 1 still gives a finite fit.
    EXPECT_TRUE(std::isfinite(resetZoom(1.0, Point(), Rectangle(0, 0, 300, 200), 600, 400, 0.5, Point()).zoom));
}

TEST(QKCanvasGeometry, WheelZoomsAboutThePointer) {
    struct Case {
        double zoom, delta, result;
    };
    const Case cases[] = {{1.0, 3, 1.15}, {0.97, 1, 1.0}, {3.9, 10, 4.0}, {0.12, -10, 0.1}, {0.98, 0, 1.0}, {1.1, 0, 1.1}};
    for (const Case& c : cases) {
        PanZoom pz = wheelZoom(c.zoom, Point(100, 100), Point(300, 200), c.delta);
        EXPECT_NEAR(pz.zoom, c.result, 1e-12) << c.zoom << " delta " << c.delta;
    }
    PanZoom pz = wheelZoom(1.0, Point(100, 100), Point(300, 200), 3);
    EXPECT_EQ(pz.offset.x, std::floor((100 - 300) * 1.15 + 300));
    EXPECT_EQ(pz.offset.y, std::floor((100 - 200) * 1.15 + 200));
}

// Notches in and as many out return to the zoom and place the run began at, through the
// snapped steps on the way (notch by notch, 0.97 in to 1.0 and out again ended at 0.95).
TEST(QKCanvasGeometry, AWheelRunInAndOutReturnsToItsStart) {
    struct Case {
        double zoom, notch;
        int notches;
    };
    const Case cases[] = {{0.805, 1, 8}, {0.97, 1, 8}, {1.43, 3, 8}, {0.12, -1, 8}, {3.7, 2, 8}, {0.5, 1, 1}};
    for (const Case& c : cases) {
        const PanZoom start{Point(-37, 12), c.zoom};
        const Point pointer(300.5, 200);
        double sum = 0;
        PanZoom shown = start;
        for (int i = 0; i < c.notches; ++i) shown = wheelRunZoom(start, pointer, sum += c.notch);
        EXPECT_NE(shown.zoom, start.zoom) << c.zoom;
        for (int i = 0; i < c.notches; ++i) shown = wheelRunZoom(start, pointer, sum -= c.notch);
        EXPECT_EQ(shown.zoom, start.zoom) << c.zoom;
        EXPECT_EQ(shown.offset.x, start.offset.x) << c.zoom;
        EXPECT_EQ(shown.offset.y, start.offset.y) << c.zoom;
    }
}

TEST(QKCanvasGeometry, GestureThresholds) {
    const Point start(100, 100);
    EXPECT_FALSE(movedPastTap(start, Point(114, 100)));  // 14: a tap
    EXPECT_TRUE(movedPastTap(start, Point(115, 100)));   // 15: a stroke
    EXPECT_FALSE(movedPastTap(start, Point(100, 86)));
    const Point thumb(200, 200);
    EXPECT_TRUE(grabsCursor(Point(229, 200), thumb));
    EXPECT_FALSE(grabsCursor(Point(230, 200), thumb));
    EXPECT_FALSE(grabsCursor(Point(218, 224), thumb));  // 30 on the diagonal
}

TEST(QKCanvasGeometry, CursorAndInfoTables) {
    struct Vis {
        bool thumb, pen, force, visible, marker;
    };
    const Vis table[] = {
        {false, false, false, false, false}, {true, false, false, true, true},  {false, true, false, true, false},
        {true, true, false, true, false},    {false, false, true, true, false}, {true, false, true, true, true},
    };
    for (const Vis& v : table) {
        CursorVisibility c = cursorVisibility(v.thumb, v.pen, v.force);
        EXPECT_EQ(c.visible, v.visible) << v.thumb << v.pen << v.force;
        EXPECT_EQ(c.thumb, v.marker) << v.thumb << v.pen << v.force;
    }
    Point click = clickCursorPosition(40, 20, 768, 2, 100);
    EXPECT_EQ(click.x, 50);
    EXPECT_EQ(click.y, 768 - 2 * 170 - 20 - 10);

    struct Info {
        double zoom;
        bool cache;
        double scale, x, y;
        bool root;
    };
    const Info infos[] = {
        {1, true, 1, 437, 80, true},        // (1024 − 150) / 2, 50 + 30
        {2, true, 2, 874, 130, true},       // (1024 × 2 − 150 × 2) / 2, 100 + 30
        {1.5, false, 1, 437, 105, false},   // s = 1.5 / 1
        {0.75, false, 1, 437, 67, false},   // below 1: no division by floor 0
        {0.75, true, 0.75, 455, 67, true},  // (1024 − 150 × 0.75) / 2
    };
    for (const Info& i : infos) {
        InfoPlacement p = infoWindowPlacement(1024, 150, 30, i.zoom, i.cache);
        EXPECT_DOUBLE_EQ(p.scale, i.scale) << i.zoom << i.cache;
        EXPECT_EQ(p.position.x, i.x) << i.zoom << i.cache;
        EXPECT_EQ(p.position.y, i.y) << i.zoom << i.cache;
        EXPECT_EQ(p.inRootContainer, i.root);
    }
    EXPECT_EQ(zoomLabel("%1 %", 0.201171875), "20 %");
    EXPECT_EQ(zoomLabel("%1 %", 1.15), "115 %");
}

TEST(QKCanvasGeometry, ExplodedLayerView) {
    Angles a = dragRotation({}, Point(100, 100), Point(300, 100));
    EXPECT_EQ(a.y, -80);  // −100 limited
    EXPECT_EQ(a.x, 0);
    a = dragRotation({10, 5}, Point(0, 0), Point(-20, 40));
    EXPECT_EQ(a.x, 30);
    EXPECT_EQ(a.y, 15);

    // Pinching together pushes the stack back, at most to 200.
    Stack3D s = pinch3D({}, Point(100, 300), Point(500, 300), Point(250, 310), Point(350, 310));
    EXPECT_EQ(s.depth, 200);
    EXPECT_EQ(s.position.y, 10);
    s = pinch3D({Point(500, 0), -50}, Point(100, 300), Point(200, 300), Point(0, 300), Point(400, 300));
    EXPECT_EQ(s.depth, -200);
    EXPECT_EQ(s.position.x, 512);

    Angles acc = accelerometerRotation(0.5, -0.25);
    EXPECT_DOUBLE_EQ(acc.x, 15);
    EXPECT_DOUBLE_EQ(acc.y, -30);

    // Software renderer: three layers at depths 200, 100 and 0 before the camera offset;
    // the top one at angles 0, 0 centred at half size.
    for (int i = 0; i < 3; ++i) {
        Matrix3D m = zLayerMatrix(i, 3, 400, 300, 0, 0, 800);
        EXPECT_DOUBLE_EQ(m.position().z, 800 + (2 - i) * 100);
    }
    Matrix3D top = zLayerMatrix(2, 3, 400, 300, 0, 0, 800);
    Projected corner = projectZ(top, 0, 0, 800, 600);
    EXPECT_DOUBLE_EQ(corner.t, 0.5);
    EXPECT_DOUBLE_EQ(corner.point.x, 400 - 100);
    EXPECT_DOUBLE_EQ(corner.point.y, 300 - 75);
    // Angles past 80 draw at 80.
    EXPECT_TRUE(zLayerMatrix(0, 1, 10, 10, 120, -95, 100) == zLayerMatrix(0, 1, 10, 10, 80, -80, 100));
}

TEST(QKCanvasGeometry, PerspectiveLayerWindow) {
    struct Case {
        int layers, current, start, count;
        std::vector<double> alphas;
    };
    const Case cases[] = {
        {3, 1, 0, 3, {1, 1, 1}},
        {10, 9, 3, 7, {0.5, 1, 1, 1, 1, 1, 1}},
        {10, 0, 0, 7, {1, 1, 1, 1, 1, 1, 0.5}},
        {10, 5, 2, 7, {0.5, 1, 1, 1, 1, 1, 0.5}},
        {0, 0, 0, 0, {}},
    };
    for (const Case& c : cases) {
        LayerWindow w = layerWindow(std::vector<bool>(c.layers, true), std::vector<double>(c.layers, 1.0), c.current);
        EXPECT_EQ(w.start, c.start) << c.layers << "/" << c.current;
        EXPECT_EQ(w.count, c.count);
        EXPECT_EQ(w.alphas, c.alphas);
    }
    // A hidden layer shows at 0.1 even at a faded end; opacity is halved, not replaced.
    std::vector<bool> visible(10, true);
    visible[3] = false;
    std::vector<double> alpha(10, 0.8);
    LayerWindow w = layerWindow(visible, alpha, 9);
    EXPECT_DOUBLE_EQ(w.alphas[0], 0.1);
    EXPECT_DOUBLE_EQ(w.alphas[1], 0.8);

    struct Quad {
        int w, h, qw, qh;
    };
    const Quad quads[] = {{2000, 1000, 512, 256}, {1000, 2000, 256, 512}, {1001, 1000, 512, 511}, {700, 700, 512, 512}};
    for (const Quad& q : quads) {
        int qw = 0, qh = 0;
        perspectiveQuadSize(q.w, q.h, qw, qh);
        EXPECT_EQ(qw, q.qw);
        EXPECT_EQ(qh, q.qh);
    }
}

TEST(QKCanvasGeometry, CompositorMatricesAgreeWithNumpy) {
    lumora::test::TempDir dir;
    std::ofstream out(dir / "cases.txt");
    out << std::setprecision(17);
    auto write = [&](const char* name, const Matrix3D& m, const std::vector<double>& args) {
        out << name;
        for (double v : m.rawData()) out << ' ' << v;
        for (double v : args) out << ' ' << v;
        out << '\n';
    };
    write("ortho", makeOrthoProjection(1280, 800), {1280, 800});
    write("perspective", makePerspectiveProjection(1280, 800, 1, 1000, 500), {1280, 800, 1, 1000, 500});
    const WorldParams params[] = {
        {},
        {512, 256, 2, 1, 1, -100, 40, 30, -45, Point(12, -7), 384, 272},
        {256, 512, 1, 0.5, 2, -50, 200, -80, 80, Point(-512, 512), 0, 0},
    };
    for (const WorldParams& p : params) {
        std::vector<double> args = {p.width,     p.height,    p.zScale,           p.scaleX,          p.scaleY,
                                    p.z,         p.zOffset,   p.rotationX,        p.rotationY,       p.positionOffset.x,
                                    p.positionOffset.y, p.x, p.y};
        write("world", worldTransform(p), args);
        for (int i : {0, 3, 6}) {
            std::vector<double> layerArgs = args;
            layerArgs.insert(layerArgs.end(), {double(i), 1280, 800});
            write("layer", perspectiveLayerMatrix(p, i, 1280, 800), layerArgs);
        }
    }
    write("model", modelTransform(300, 200, 1.5, 1.5, Point(40, -20)), {300, 200, 1.5, 1.5, 40, -20});
    out.close();
    const std::string script = (lumora::test::sourceDir() / "tests/editor/app/canvas_matrices.py").string();
    std::string command = "/usr/bin/python3 " + script + " " + (dir / "cases.txt").string() + " >" +
                          (dir / "out.txt").string() + " 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << dir.read("out.txt");

    // The documented reading of the projection: x pixels right of centre at depth z shows
    // 500 · x / z right of centre (the quad's right edge lies at x 512, 128 left of centre).
    Matrix3D m = perspectiveLayerMatrix(WorldParams{}, 0, 1280, 800);
    aeris::Vector3D c = m.transformVector(aeris::Vector3D(1, 0, 0));
    EXPECT_NEAR(c.x / c.w * 640, 500.0 * -128 / 600, 1e-9);
}

TEST(QKCanvasGeometry, CheckerAndStrips) {
    EXPECT_EQ(checkerWidth(95), 10);
    EXPECT_EQ(checkerHeight(41), 5);
    EXPECT_EQ(checkerWidth(100), 10);
    aeris::BitmapData checker(checkerWidth(95), checkerHeight(41), true, 0);
    const auto unchanged = checker.version();
    drawChecker(checker);
    // Its displays' cached pictures take the new pixels.
    EXPECT_GT(checker.version(), unchanged);
    EXPECT_EQ(checker.getPixel32(0, 0), 0xFFDDDDDDu);
    EXPECT_EQ(checker.getPixel32(1, 0), 0xFFFFFFFFu);
    EXPECT_EQ(checker.getPixel32(1, 1), 0xFFDDDDDDu);
    EXPECT_EQ(checker.getPixel32(9, 4), 0xFFFFFFFFu);
    Rectangle r = rightStrip(95, 41), b = bottomStrip(95, 41);
    EXPECT_EQ(r.x, 95);
    EXPECT_EQ(r.width, 10);
    EXPECT_EQ(r.height, 51);
    EXPECT_EQ(b.y, 41);
    EXPECT_EQ(b.width, 95);
    EXPECT_EQ(b.height, 10);
}
