/*
 * Checks the 4 x 4 Bezier warp in two layers: first the bare grid mathematics, hit test and handle
 * drags on a processor without a document, then whole panel sessions on a document in a view. The
 * mathematics and the fine render are compared with Python, which works out the same surface or
 * the same textured mesh on its own. A session goes through open, start, drags, an apply or cancel
 * message and closing the panel. Grid steps are counted on the warp's own undo manager, while an
 * apply counts as one group on the document's.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "TransformFixture.h"
#include "editor/processor/QKWarpProcessor.h"
#include "utils/QKUtils.h"

namespace editor::processor::test {
namespace {

using aeris::Point;
using aeris::Rectangle;
using Warp = QKWarpProcessor;
using utils::QKUtils;
constexpr double kWarpTestPi = 3.14159265358979323846;

// A warp over `rect` with the grid at its thirds, without a document.
std::shared_ptr<Warp> gridOver(const Rectangle& rect) {
    // The info carries nothing but the rectangle. It goes in before the reset, since the points
    // are laid out over the rectangle the warp holds at that moment.
    auto warp = neb::NEBObject::create<Warp>();
    Warp::WarpInfo info;
    info.warpRect = rect;
    warp->setWarpArrayFromInfo(info);
    warp->resetWarpArray();
    return warp;
}

// The points run row by row, so index i is column i % 4 and row i / 4. Standard libraries may draw
// different numbers from one seed, so tests derive their expected values from the returned grid
// and never from fixed coordinates.
Warp::Grid randomGrid(unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> jitter(-40, 40);
    Warp::Grid g(16);
    for (int i = 0; i < 16; ++i) g[std::size_t(i)] = Point((i % 4) * 100 + jitter(rng), (i / 4) * 80 + jitter(rng));
    return g;
}

// The record the hit test gives for a handle (the nearest within a pixel of its place).
Warp::TrackInfo grab(const Warp& warp, int handle) {
    // Asks for hits at the handle's own position with a reach of a millionth, so the front hit,
    // the nearest, is that handle unless another stands on the same spot. With no hit the test is
    // marked failed and a default record comes back, which avoids reading the front of an empty
    // list.
    const auto hits = warp.getWarpControlPoint(warp.getWarpControlPoints()[std::size_t(handle)], 1e-6);
    EXPECT_FALSE(hits.empty()) << handle;
    return hits.empty() ? Warp::TrackInfo() : hits.front();
}

// One drag move of a handle from where it stands to `to`.
void move(Warp& warp, int handle, const Point& to) {
    // A fresh record is grabbed for each call, so every move starts from the state the last one
    // left. Tests that need several moves within one drag call perturbWarpMesh themselves and pass
    // the same record again.
    const Point from = warp.getWarpControlPoints()[std::size_t(handle)];
    warp.perturbWarpMesh(from, to, false, grab(warp, handle));
}

void expectNear(const Point& a, const Point& b, double tolerance, const std::string& what) {
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
}

// Copies the raw bytes of the doubles, which the scripts read back as np.float64. Nothing is
// rounded on the way, as it would be in text, and tolerances of 1e-9 stay meaningful.
std::vector<std::uint8_t> doubleBytes(const std::vector<double>& values) {
    std::vector<std::uint8_t> out(values.size() * sizeof(double));
    std::memcpy(out.data(), values.data(), out.size());
    return out;
}

// The inverse of doubleBytes. The count is rounded down, so trailing bytes short of a whole double
// are dropped.
std::vector<double> bytesToDoubles(const std::vector<std::uint8_t>& bytes) {
    std::vector<double> out(bytes.size() / sizeof(double));
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(double));
    return out;
}

TEST(WarpPatch, TheSurfaceIsNumpysDeCasteljauAndConvertsBackWithin1e9) {
    lumora::test::TempDir dir;
    const Warp::Grid grid = randomGrid(3);
    auto warp = gridOver(Rectangle(10, 20, 300, 240));
    // Written straight into the processor's grid after the rectangle is set. The rectangle stays
    // the undeformed domain that warpPoint measures u and v against, while the surface comes from
    // the random points.
    warp->warpArray() = grid;
    // Parameters on the thirds, the borders and between.
    std::vector<double> uv;
    // Seven values of u by six of v give 42 pairs, stored flat as u, v, u, v.
    for (double u : {0.0, 1.0 / 3, 0.25, 0.5, 2.0 / 3, 0.9, 1.0})
        for (double v : {0.0, 0.1, 1.0 / 3, 0.6, 2.0 / 3, 1.0}) uv.insert(uv.end(), {u, v});
    std::vector<double> points;
    for (const Point& p : grid) points.insert(points.end(), {p.x, p.y});
    // Each row of the grid is reduced at u first and the four results then at v. A point's column
    // therefore goes with u and its row with v, the same layout as index c + 4 * r below.
    const std::string script =
        "P = np.frombuffer(load(0).tobytes(), dtype=np.float64).reshape(4, 4, 2)\n"
        "UV = np.frombuffer(load(1).tobytes(), dtype=np.float64).reshape(-1, 2)\n"
        "def casteljau(c, t):\n"
        "    c = [np.array(p) for p in c]\n"
        "    while len(c) > 1: c = [(1 - t) * c[i] + t * c[i + 1] for i in range(len(c) - 1)]\n"
        "    return c[0]\n"
        "out = [casteljau([casteljau(P[r], u) for r in range(4)], v) for u, v in UV]\n"
        "np.array(out, dtype=np.float64).tofile(D + '/out0.raw')\n";
    const auto expected = bytesToDoubles(lumora::test::PythonOracle::run(dir.path(), script, {doubleBytes(points), doubleBytes(uv)}, 1)[0]);
    // Must stop the test on a mismatch, since the loop below indexes expected by the length of uv.
    ASSERT_EQ(expected.size(), uv.size());
    const Warp::Grid real = Warp::getMeshRealPointsForBezier(grid);
    for (std::size_t i = 0; i < uv.size() / 2; ++i) {
        const double u = uv[2 * i], v = uv[2 * i + 1];
        // Turns the parameters into a place in the rectangle: u = 0.5, v = 0.1 becomes (160, 44).
        // warpPoint has to undo this before it evaluates the surface.
        const Point at = warp->warpPoint(Point(10 + u * 300, 20 + v * 240));
        expectNear(at, Point(expected[2 * i], expected[2 * i + 1]), 1e-9, "u " + std::to_string(u) + " v " + std::to_string(v));
        // The real points are the surface at the thirds.
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r)
                if (std::abs(u - c / 3.0) < 1e-12 && std::abs(v - r / 3.0) < 1e-12)
                    expectNear(real[std::size_t(c + 4 * r)], at, 1e-9, "real point");
    }
    // Control points to real points and back must be lossless, because the drags set real points
    // and the grid stores control points.
    for (unsigned seed = 1; seed < 6; ++seed) {
        const Warp::Grid g = randomGrid(seed);
        const Warp::Grid back = Warp::getMeshBezierPointsForReal(Warp::getMeshRealPointsForBezier(g));
        for (int i = 0; i < 16; ++i) expectNear(back[std::size_t(i)], g[std::size_t(i)], 1e-9, "round trip " + std::to_string(i));
    }
    // Four evenly spaced points on a line are their own control points.
    Point a(0, 0), s1(1, 2), s2(2, 4), d(3, 6);
    // The two middle arguments go in as points on the curve at a third and two thirds and come
    // out, in place, as control points. On an evenly divided straight line both are the same.
    Warp::convertAnchorsToBezierCurve(a, s1, s2, d);
    expectNear(s1, Point(1, 2), 1e-12, "s1");
    expectNear(s2, Point(2, 4), 1e-12, "s2");
}

TEST(WarpPatch, HandlesOfAnUndeformedGridAndTheHitTest) {
    auto warp = gridOver(Rectangle(30, 60, 270, 180));
    // Seventeen handles: 0 to 11 stand on the border, 12 to 16 drive the interior and the bends.
    // The tests below pick handles by these indices, so the order matters.
    const std::vector<Point> h = warp->getWarpControlPoints();
    ASSERT_EQ(h.size(), 17u);
    const double x0 = 30, y0 = 60, w = 270, hh = 180;
    expectNear(h[12], Point(x0 + 7 * w / 9, y0 + 7 * hh / 9), 1e-9, "rotate");
    expectNear(h[13], Point(x0 + w / 2, y0 + hh / 2), 1e-9, "translate");
    expectNear(h[14], Point(x0 + 2 * w / 3, y0 + hh / 3), 1e-9, "scale");
    expectNear(h[15], Point(x0 + 5 * w / 6, y0 + hh / 2), 1e-9, "bend horizontal");
    expectNear(h[16], Point(x0 + w / 2, y0 + hh / 6), 1e-9, "bend vertical");
    // Undeformed: the real points are the grid, the surface the identity.
    const Rectangle bounds = warp->getWarpRect();
    for (auto [got, want] : {std::pair{bounds.x, 30.0}, {bounds.y, 60.0}, {bounds.width, 270.0}, {bounds.height, 180.0}})
        EXPECT_NEAR(got, want, 1e-9);
    expectNear(warp->warpPoint(Point(101.5, 77.25)), Point(101.5, 77.25), 1e-9, "identity");
    // Outside the rectangle, by however little, a point stays as it is.
    EXPECT_EQ(warp->warpPoint(Point(29.999, 100)), Point(29.999, 100));

    // With a side of 300 the thirds fall on 100 and 200, which lets the distances in the table be
    // read off directly.
    auto square = gridOver(Rectangle(0, 0, 300, 300));
    const struct {
        const char* what;
        Point touch;
        double reach;
        // Expected modes, nearest hit first. An empty list means that no handle is hit.
        std::vector<int> modes;
    } cases[] = {
        {"the scale handle alone", {200, 101}, 4, {Warp::WARP_MODE_INTERIOR_SCALE}},
        {"exactly at the reach of a corner is no hit", {4, 0}, 4, {}},
        {"far from every handle", {60, 230}, 4, {}},
        {"a corner", {1, 1}, 4, {Warp::WARP_MODE_LINEAR}},
        {"an edge point", {100, 2}, 4, {Warp::WARP_MODE_COONS}},
        // Scale (200, 100) at 3.2, translate (150, 150) at 67.5, then others: nearest first.
        {"several in reach, nearest first", {197.44, 101.92}, 80, {Warp::WARP_MODE_INTERIOR_SCALE, Warp::WARP_MODE_INTERIOR_TRANSLATE}},
    };
    for (const auto& c : cases) {
        auto hits = square->getWarpControlPoint(c.touch, c.reach);
        std::vector<int> modes;
        for (const auto& hit : hits) modes.push_back(hit.warpMode);
        // Within 80 of that touch lie both bend handles too, at about 70.3 and 71.2. The table
        // names just the two nearest, so the rest is cut off here; the order of the distances is
        // still checked for all hits.
        if (c.modes.size() == 2) modes.resize(std::min<std::size_t>(modes.size(), 2));
        EXPECT_EQ(modes, c.modes) << c.what;
        for (std::size_t i = 1; i < hits.size(); ++i) EXPECT_LE(hits[i - 1].distance, hits[i].distance) << c.what;
    }
    // A corner hit carries the same mesh index twice, here 15, the last of the 16 points.
    const auto corner = square->getWarpControlPoint(Point(299, 299), 4);
    ASSERT_EQ(corner.size(), 1u);
    EXPECT_EQ(corner[0].meshIndex, 15);
    EXPECT_EQ(corner[0].meshIndex2, 15);
    // An edge hit names the touched point first and then the other inner point of the same edge:
    // (0, 101) is nearest to point 4 at (0, 100), and its partner down the left edge is point 8.
    const auto edge = square->getWarpControlPoint(Point(0, 101), 4);
    ASSERT_EQ(edge.size(), 1u);
    EXPECT_EQ(edge[0].meshIndex, 4);
    EXPECT_EQ(edge[0].meshIndex2, 8);
}

TEST(WarpPerturbation, CornersEdgesAndBends) {
    {
        auto warp = gridOver(Rectangle(0, 0, 300, 300));
        const Warp::Grid before = warp->warpArray();
        // Working out the interior anew from an undeformed border must give the thirds again, or
        // the first drag would make the picture jump.
        warp->calcInteriorPoints(true, true);
        for (int i = 0; i < 16; ++i) expectNear(warp->warpArray()[std::size_t(i)], before[std::size_t(i)], 1e-9, "thirds stay");
        // A corner by (30, 0): its near edge handles by 20, the far ones by 10; edges stay straight.
        move(*warp, 0, Point(30, 0));
        const Warp::Grid& p = warp->warpArray();
        expectNear(p[1], Point(120, 0), 1e-9, "P1");
        expectNear(p[4], Point(20, 100), 1e-9, "P4");
        expectNear(p[2], Point(210, 0), 1e-9, "P2");
        expectNear(p[8], Point(10, 200), 1e-9, "P8");
        const Warp::Grid real = Warp::getMeshRealPointsForBezier(p);
        // The left edge now runs from (30, 0) to (0, 300), and a third of the way down that line x
        // is 20.
        EXPECT_NEAR(real[4].x, 20, 1e-9) << "left edge straight";
    }
    {
        // The top edge's point R1 under the finger; the other edges and R0, R2, R3 stay.
        auto warp = gridOver(Rectangle(0, 0, 300, 300));
        const Warp::Grid before = Warp::getMeshRealPointsForBezier(warp->warpArray());
        move(*warp, 1, Point(110, -25));
        const Warp::Grid real = Warp::getMeshRealPointsForBezier(warp->warpArray());
        expectNear(real[1], Point(110, -25), 1e-9, "R1");
        // The interior points 5, 6, 9 and 10 are left out of the list, as they may follow the
        // edge.
        for (int i : {0, 2, 3, 4, 7, 8, 11, 12, 13, 14, 15}) expectNear(real[std::size_t(i)], before[std::size_t(i)], 1e-9, "R" + std::to_string(i));
    }
    // A bend shifts the two middle rows or columns of control points by the finger's full way
    // along one axis; the other axis is ignored. The handle itself follows only two thirds of it,
    // because the real points at the thirds give those control points a weight of 4/9 + 2/9. A
    // finger going from 250 to 280 shifts the points by 30 and the handle by 20, to 270.
    const struct {
        const char* what;
        int handle;
        Point finger;
        std::vector<int> moved;
        Point by;
        Point handleAfter;
    } bends[] = {
        {"bend right", 15, {280, 150}, {4, 5, 6, 7, 8, 9, 10, 11}, {30, 0}, {270, 150}},
        {"bend left", 15, {200, 150}, {4, 5, 6, 7, 8, 9, 10, 11}, {-50, 0}, {250 - 100.0 / 3, 150}},
        {"bend up", 16, {150, 20}, {1, 2, 5, 6, 9, 10, 13, 14}, {0, -30}, {150, 30}},
    };
    for (const auto& c : bends) {
        auto warp = gridOver(Rectangle(0, 0, 300, 300));
        const Warp::Grid before = warp->warpArray();
        // The handle is looked up before the call, while the grid is still undeformed, so the way
        // from there to the finger is exactly what the table expects.
        warp->perturbWarpMesh(warp->getWarpControlPoints()[std::size_t(c.handle)], c.finger, false, grab(*warp, c.handle));
        for (int i = 0; i < 16; ++i) {
            const bool moved = std::find(c.moved.begin(), c.moved.end(), i) != c.moved.end();
            const Point& b = before[std::size_t(i)];
            expectNear(warp->warpArray()[std::size_t(i)], moved ? Point(b.x + c.by.x, b.y + c.by.y) : b, 1e-9,
                       std::string(c.what) + " P" + std::to_string(i));
        }
        expectNear(warp->getWarpControlPoints()[std::size_t(c.handle)], c.handleAfter, 1e-9, c.what);
    }
}

TEST(WarpPerturbation, InteriorRotationScaleAndTranslation) {
    {
        auto warp = gridOver(Rectangle(0, 0, 300, 300));
        const Point centre(150, 150), handle = warp->getWarpControlPoints()[12];
        // One record serves all three moves, as in a single drag. The angle is thus measured from
        // where the drag began and not from the move before.
        const auto record = grab(*warp, 12);
        // rotatePoint turns the arm in place, so the turns add up: 0.5 pi, then 0.9 pi, then 1.1
        // pi. The last is the same direction as -0.9 pi, hence the hold at the negative quarter
        // turn.
        Point arm(handle.x - centre.x, handle.y - centre.y);
        QKUtils::rotatePoint(arm, kWarpTestPi / 2);
        warp->perturbWarpMesh(handle, Point(centre.x + arm.x, centre.y + arm.y), false, record);
        EXPECT_NEAR(warp->interiorRotation(), kWarpTestPi / 2, 1e-9);
        // At a quarter turn the interior stands turned and 3.25 times as far out, whatever the scale.
        const Warp::Grid& p = warp->warpArray();
        // P5 starts at (100, 100), which is (-50, -50) from the centre. A quarter turn makes that
        // (50, -50), and 3.25 times as far out puts it at (312.5, -12.5).
        expectNear(p[5], Point(150 + 3.25 * 50, 150 - 3.25 * 50), 1e-9, "P5 turned");
        QKUtils::rotatePoint(arm, kWarpTestPi * 0.4);
        warp->perturbWarpMesh(handle, Point(centre.x + arm.x, centre.y + arm.y), false, record);
        EXPECT_NEAR(warp->interiorRotation(), kWarpTestPi / 2, 1e-9) << "held at a quarter turn";
        QKUtils::rotatePoint(arm, kWarpTestPi * 0.2);
        warp->perturbWarpMesh(handle, Point(centre.x + arm.x, centre.y + arm.y), false, record);
        EXPECT_NEAR(warp->interiorRotation(), -kWarpTestPi / 2, 1e-9) << "past half a turn the sign flips";
    }
    // On each axis the scale is its value at the drag's start plus 6 * (finger offset / start
    // offset - 1), held between -4 and 4. Moving from 50 to 60 gives 1 + 6 * 0.2 = 2.2, and 120
    // would give 9.4, so 4. Shift applies the larger value to both axes, compared with its sign:
    // in the mirrored case x is far below zero, so y's 1 wins.
    const struct {
        const char* what;
        Point finger;  // from the centre of the interior real points (150, 150)
        bool shift;
        Point scale;
    } scales[] = {
        // The handle starts at (200, 100): 50 right of and 50 above the centre.
        {"a fifth further right", {60, -50}, false, {1 + 6 * 10.0 / 50, 1}},
        {"far right: held at 4", {120, -50}, false, {4, 1}},
        {"shift takes the larger", {60, -25}, true, {2.2, 2.2}},
        {"mirrored, shift", {-50, -50}, true, {1, 1}},
        {"level with the centre: -5, held at -4", {50, 0}, false, {1, -4}},
    };
    for (const auto& c : scales) {
        auto warp = gridOver(Rectangle(0, 0, 300, 300));
        warp->perturbWarpMesh(Point(200, 100), Point(150 + c.finger.x, 150 + c.finger.y), c.shift, grab(*warp, 14));
        expectNear(warp->interiorScale(), c.scale, 1e-9, c.what);
    }
    {
        // A handle that started level with the centre on an axis, the finger still level: that
        // axis keeps its scale (no 0 / 0 in the grid).
        auto warp = gridOver(Rectangle(0, 0, 300, 300));
        // The record is filled by hand, since on an undeformed grid the scale handle does not
        // stand level with the centre. Its x offset is 0 at the start and at the finger, which
        // leaves x at the 1.5 it started with. For y the offset goes from -50 to -30, giving 1 + 6
        // * 0.6 - 6 = -1.4.
        Warp::TrackInfo record;
        record.warpMode = Warp::WARP_MODE_INTERIOR_SCALE;
        record.midP = Point(150, 150);
        record.startP = Point(150, 100);
        record.startScale = Point(1.5, 1);
        warp->perturbWarpMesh(Point(150, 100), Point(150, 120), false, record);
        expectNear(warp->interiorScale(), Point(1.5, 1 + 6 * 30.0 / 50 - 6), 1e-9, "0 / 0");
        // A NaN in the scale would spread into the grid, and one such point is enough to spoil the
        // mesh.
        for (const Point& p : warp->warpArray()) EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
    }
    {
        // A translate drag goes on from the translation it found, by the finger's way.
        auto warp = gridOver(Rectangle(0, 0, 300, 300));
        move(*warp, 13, Point(180, 140));
        expectNear(warp->interiorTranslation(), Point(30, -10), 1e-9, "first drag");
        const Point handle = warp->getWarpControlPoints()[13];
        expectNear(handle, Point(180, 140), 1e-9, "the handle under the finger");
        // Grabbed after the first drag, so the record starts from the translation (30, -10). A
        // drag without any way must leave that value alone.
        const auto record = grab(*warp, 13);
        warp->perturbWarpMesh(handle, handle, false, record);
        expectNear(warp->interiorTranslation(), Point(30, -10), 1e-9, "no jump at the second drag's start");
        warp->perturbWarpMesh(handle, Point(handle.x + 5, handle.y + 7), false, record);
        expectNear(warp->interiorTranslation(), Point(35, -3), 1e-9, "t + d");
    }
}

// The fine render judged by cv2.remap through the same 20 x 20 mesh: each double-size
// sample takes the texel its triangle's affine map gives (no smoothing, texel centres at
// pixel centres); halved by taking one sample of four, or their mean where the render was
// tiled. Returns the expected bytes of `area` and which pixels lie off the seams (away from
// triangle edges and texel borders, where a sample may fall either way).
struct RemapOracle {
    // One holds four bytes per pixel, the other one byte per pixel, nonzero where the comparison
    // counts.
    std::vector<std::uint8_t> bytes, offSeam;
};
RemapOracle remapOracle(const std::filesystem::path& dir, const aeris::BitmapData& texture, const Warp::Grid& grid,
                        const Rectangle& area, bool tiled) {
    // The mesh comes from the same dicing routine the processor's helpers offer, so this judges
    // how the triangles are textured and not how the surface is evaluated. It holds 400 points as
    // x, y pairs, row by row.
    std::vector<double> mesh(2 * 20 * 20);
    QKUtils::dicePatchMesh(grid, mesh, 20, 20, 1.0, Point(0, 0));
    // Everything travels as doubles, the flag included; the script turns the sizes back into
    // integers.
    const std::vector<double> params = {double(texture.width()), double(texture.height()), area.x, area.y,
                                        area.width, area.height, tiled ? 1.0 : 0.0};
    // Each cell becomes two triangles sharing the diagonal from its first to its last corner, and
    // later triangles overwrite earlier ones where the mesh folds over itself. Samples that no
    // triangle covers keep the map value -10, which lies outside the texture and reads as 0. The
    // half pixel taken off u * TW and v * TH is there because cv2 puts texel centres on whole
    // numbers.
    const std::string script = R"(
f64 = lambda i: np.frombuffer(load(i).tobytes(), dtype=np.float64)
TW, TH, Rx, Ry, Rw, Rh, tiled = f64(2)
TW, TH, Rw, Rh = int(TW), int(TH), int(Rw), int(Rh)
tex = load(0).reshape(TH, TW, 4)
V = (f64(1).reshape(400, 2) - [Rx, Ry]) * 2
n = 20
UV = np.array([[j / (n - 1), i / (n - 1)] for i in range(n) for j in range(n)])
w2, h2 = 2 * Rw, 2 * Rh
mapx = np.full((h2, w2), -10.0, np.float32)
mapy = np.full((h2, w2), -10.0, np.float32)
near = np.full((h2, w2), np.inf)
for i in range(n - 1):
    for j in range(n - 1):
        d = j + i * n
        for tri in ((d, d + 1, d + n + 1), (d, d + n + 1, d + n)):
            A, B, C = V[list(tri)]
            x0 = max(0, int(np.floor(min(A[0], B[0], C[0]))) - 1); x1 = min(w2, int(np.ceil(max(A[0], B[0], C[0]))) + 1)
            y0 = max(0, int(np.floor(min(A[1], B[1], C[1]))) - 1); y1 = min(h2, int(np.ceil(max(A[1], B[1], C[1]))) + 1)
            if x0 >= x1 or y0 >= y1: continue
            py, px = np.mgrid[y0:y1, x0:x1] + 0.5
            den = (B[0] - A[0]) * (C[1] - A[1]) - (B[1] - A[1]) * (C[0] - A[0])
            if den == 0: continue
            l1 = ((px - A[0]) * (C[1] - A[1]) - (py - A[1]) * (C[0] - A[0])) / den
            l2 = ((B[0] - A[0]) * (py - A[1]) - (B[1] - A[1]) * (px - A[0])) / den
            l0 = 1 - l1 - l2
            inside = (l0 >= -1e-9) & (l1 >= -1e-9) & (l2 >= -1e-9)
            # Distance to the triangle's edges: each weight times the height over its edge.
            heights = [abs(den) / np.hypot(*(Q - P)) for P, Q in ((B, C), (C, A), (A, B))]
            dist = np.minimum(np.minimum(np.abs(l0) * heights[0], np.abs(l1) * heights[1]), np.abs(l2) * heights[2])
            u = l0 * UV[tri[0], 0] + l1 * UV[tri[1], 0] + l2 * UV[tri[2], 0]
            v = l0 * UV[tri[0], 1] + l1 * UV[tri[1], 1] + l2 * UV[tri[2], 1]
            sub = (slice(y0, y1), slice(x0, x1))
            mapx[sub] = np.where(inside, u * TW - 0.5, mapx[sub])
            mapy[sub] = np.where(inside, v * TH - 0.5, mapy[sub])
            near[sub] = np.minimum(near[sub], dist)
S = cv2.remap(tex, mapx, mapy, cv2.INTER_NEAREST, borderMode=cv2.BORDER_CONSTANT, borderValue=0).astype(np.float64)
fx, fy = mapx + 0.5, mapy + 0.5
border = (np.abs(fx - np.rint(fx)) < 0.01) | (np.abs(fy - np.rint(fy)) < 0.01)
good = (near > 0.1) & ~border
if tiled:
    out = (S[0::2, 0::2] + S[1::2, 0::2] + S[0::2, 1::2] + S[1::2, 1::2]) / 4
    ok = good[0::2, 0::2] & good[1::2, 0::2] & good[0::2, 1::2] & good[1::2, 1::2]
else:
    out = S[0::2, 0::2]
    ok = good[0::2, 0::2]
save(0, np.clip(np.rint(out), 0, 255))
save(1, ok)
)";
    // The order of the inputs is the order of the load indices in the script: texture, mesh,
    // parameters.
    auto results = lumora::test::PythonOracle::run(dir, script, {lumora::test::bytesOf(texture), doubleBytes(mesh), doubleBytes(params)}, 2);
    return {results[0], results[1]};
}

// The warp processor on a document in a view at 100 %, with a stand-in of its panel.
class WarpTest : public ProcessorFixture {
protected:
    void SetUp() override {
        // The base class goes first, as the lines below use the manager that it provides.
        ProcessorFixture::SetUp();
        warp->set_id("warpProcessor");
        manager->setProcessorList({warp});
        module->set_refID("warpModule");
        module->set_refDispatcher(dispatcher);
        // The buttons are registered under the names by which the tests look them up, so the tests
        // can see the warp switch them on and off.
        for (const char* name : {"undoButton", "redoButton"}) {
            buttons[name] = neb::NEBObject::create<neb::NEBControl>();
            dispatcher->addReference(buttons[name], name);
        }
    }
    void TearDown() override {
        // The view lets go of the model before the base class tears the rest down. A test that
        // never opened a document has no canvas.
        if (canvas) canvas->set_model(nullptr);
        ProcessorFixture::TearDown();
    }
    // A document whose layer holds the fixture's pattern inside `content` only (the whole
    // document when empty).
    void open(int width, int height, const Rectangle& content = Rectangle()) {
        makeDocument(width, height);
        if (content.width > 0) {
            auto layer = model->layerManager()->currentLayer();
            auto pixels = layer->lockBigBitmapData();
            // The pattern is cloned before the layer is cleared, and only the content part is
            // copied back to its old place. Everything outside becomes fully transparent.
            auto pattern = pixels->clone();
            pixels->fillRect(pixels->rect(), 0);
            pixels->copyPixels(pattern, content, Point(content.x, content.y));
            layer->unlockBigBitmapData(true);
        }
        canvas = neb::NEBObject::create<app::QKEditorView>();
        canvas->sizeTo(width + 20, height + 150);
        canvas->set_model(model);
        canvas->sizeTo(width + 20, height + 150);
        canvas->layerInserted(model->layerList()[0], 0);
        canvas->setupView(width + 20, height + 150);
    }
    // The filter is started before the setup message, which hands the warp the panel module and
    // with it the dispatcher holding the buttons.
    void start() {
        manager->startUIFilter(model, warp, nullptr);
        neb::NEBControlMessage::send(warp, ::ui::QKBasePanelModule::SELECTOR_SETUP, module);
    }
    void closePanel() { neb::NEBControlMessage::send(warp, ::ui::QKBasePanelModule::SELECTOR_WILL_CLOSE, module); }
    bool send(const std::string& selector) { return neb::NEBControlMessage::send(warp, selector, nullptr); }
    // A drag of a handle to `to`: down, a fast move, up.
    void drag(int handle, const Point& to) { dragFrom(warp->getWarpControlPoints()[std::size_t(handle)], to); }
    void dragFrom(const Point& from, const Point& to) {
        warp->startPointTracking(*canvas, from, nullptr);
        // The fourth argument is the finger's previous position. Passing the start makes the whole
        // way one step, which counts as fast; the slow move in the reduced texture test passes a
        // point close by.
        warp->currentPointTracking(*canvas, from, to, from, nullptr);
        warp->endPointTracking(*canvas, from, to, to, nullptr);
    }
    // Counts the warp's own history. The document's undo manager is a different one and does not
    // grow with the drags.
    int steps() const { return warp->undoManager()->get_stackCounter(); }
    bool enabled(const char* button) { return buttons[button]->get_enabled(); }
    // The warp bitmap within `area`, as bytes.
    std::vector<std::uint8_t> warped(const Rectangle& area) {
        auto part = std::make_shared<aeris::BitmapData>(int(area.width), int(area.height), true, 0);
        part->copyPixels(warp->warpBitmapData(), area, Point(0, 0));
        return lumora::test::bytesOf(*part);
    }
    // Largest gap over the pixels marked, and how many were marked.
    static std::pair<int, int> gapOffSeams(const std::vector<std::uint8_t>& got, const RemapOracle& oracle) {
        int worst = 0, counted = 0;
        for (std::size_t i = 0; i < oracle.offSeam.size(); ++i) {
            if (!oracle.offSeam[i]) continue;
            ++counted;
            for (int c = 0; c < 4; ++c) worst = std::max(worst, std::abs(int(got[4 * i + c]) - int(oracle.bytes[4 * i + c])));
        }
        return {worst, counted};
    }

    // The test framework builds a new object for each test, so no warp, module or button carries
    // over. Within one test the loops do reuse them for several documents.
    std::shared_ptr<Warp> warp = neb::NEBObject::create<Warp>();
    std::shared_ptr<::ui::QKBasePanelModule> module = neb::NEBObject::create<::ui::QKBasePanelModule>();
    std::shared_ptr<neb::NEBReferenceDispatcher> dispatcher = neb::NEBObject::create<neb::NEBReferenceDispatcher>();
    std::map<std::string, std::shared_ptr<neb::NEBControl>> buttons;
    std::shared_ptr<app::QKEditorView> canvas;
};

TEST_F(WarpTest, AnUntouchedGridRendersTheSourceExactlyAndAppliesWithoutAChange) {
    for (const Rectangle content : {Rectangle(50, 55, 60, 50), Rectangle()}) {
        SCOPED_TRACE(content.width > 0 ? "one render bitmap" : "tiles");
        open(160, 160, content);
        const auto before = layerWords();
        start();
        ASSERT_TRUE(warp->warpOpen());
        const Rectangle source = warp->sourceRect();
        EXPECT_EQ(source, content.width > 0 ? content : Rectangle(0, 0, 160, 160));
        EXPECT_EQ(warp->warpRectangle(), source);
        // Without a selection this rectangle is the whole document, even when the source is
        // cropped to the visible content. With one it is the selection, as a later test shows.
        EXPECT_EQ(warp->calculateRectFromArray(), Rectangle(0, 0, 160, 160));
        EXPECT_FALSE(enabled("undoButton"));
        // A tap on a handle without moving is one step, finely rendered.
        const Point corner = warp->getWarpControlPoints()[0];
        // Even without movement the release renders finely, which makes the byte comparison below
        // a test of the fine render and not of the picture shown at the start.
        dragFrom(corner, corner);
        EXPECT_EQ(steps(), 1);
        EXPECT_TRUE(enabled("undoButton"));
        EXPECT_EQ(warped(source), lumora::test::bytesOf(*warp->sourceBitmapData()));
        const int depth = model->undoManager()->get_stackCounter();
        send("ApplyWarp");
        closePanel();
        EXPECT_FALSE(warp->warpOpen());
        // The apply leaves a group in the document's history although the layer comes out
        // identical.
        EXPECT_EQ(model->undoManager()->get_stackCounter(), depth + 1);
        EXPECT_EQ(model->undoManager()->getUndoString(), "Undo Apply Warp");
        EXPECT_EQ(layerWords(), before);
        EXPECT_FALSE(model->modal());
        // The next round opens another document, so the view is detached before the model it
        // displays is released.
        canvas->set_model(nullptr);
        model->releaseModel();
    }
}

TEST_F(WarpTest, TheFineRenderIsTheRemapThroughTheSameMesh) {
    const struct {
        const char* what;
        Rectangle content;
        bool tiled;
    } cases[] = {{"one render bitmap", {50, 55, 60, 50}, false}, {"tiles", {}, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        open(160, 160, c.content);
        start();
        const Rectangle source = warp->sourceRect();
        // Bent: the interior turned and moved, a corner and an edge point pulled in.
        const Point mid(source.x + source.width / 2, source.y + source.height / 2);
        drag(12, Point(warp->getWarpControlPoints()[12].x - 6, warp->getWarpControlPoints()[12].y + 9));
        drag(13, Point(mid.x + 4, mid.y - 3));
        drag(0, Point(source.x + 7, source.y + 5));
        drag(10, Point(warp->getWarpControlPoints()[10].x + 3, warp->getWarpControlPoints()[10].y - 6));
        ASSERT_EQ(steps(), 4);
        const Rectangle area = warp->renderRect();
        // Tiles are used once the double-size render reaches the document's size on either side.
        // The whole document gives 320 against 160, so tiles; the 60 x 50 content gives about 120,
        // which fits into one bitmap.
        ASSERT_EQ(2 * area.width >= 160 || 2 * area.height >= 160, c.tiled);
        const auto oracle = remapOracle(dir.path(), *warp->sourceBitmapData(), warp->warpArray(), area, c.tiled);
        const auto [worst, counted] = gapOffSeams(warped(area), oracle);
        // Two levels of slack per channel absorb rounding in the render and in the mean of four
        // samples.
        EXPECT_LE(worst, 2);
        // Guards against an empty comparison: if the seams ruled out most pixels, a gap of 0 would
        // prove little.
        EXPECT_GT(counted, int(area.width * area.height) / 2);
        // Nothing is drawn beyond the area.
        auto outside = warp->warpBitmapData()->clone();
        // With the area blanked, the bounds of all pixels with any alpha must be empty.
        outside->fillRect(area, 0);
        EXPECT_EQ(outside->getColorBoundsRect(0xFF000000, 0, false), Rectangle());
        send("CancelWarp");
        closePanel();
        canvas->set_model(nullptr);
        model->releaseModel();
    }
}

TEST_F(WarpTest, StepsUndoAndRedoWithTheButtonsAndResetIsAStepThatRenders) {
    open(160, 160, Rectangle(40, 40, 80, 80));
    start();
    const Rectangle source = warp->sourceRect();
    const auto untouched = warped(source);
    // A touch off every handle starts nothing.
    dragFrom(Point(5, 150), Point(30, 120));
    EXPECT_EQ(steps(), 0);
    EXPECT_EQ(warp->trackMode(), Warp::TRACK_NONE);
    drag(0, Point(50, 47));
    const Warp::Grid first = warp->warpArray();
    // The source is joined in because the bent picture may have left parts of it. Pixels an undo
    // failed to clear there would otherwise go unnoticed.
    const auto afterFirst = warped(warp->renderRect().union_(source));
    drag(15, Point(130, 80));
    EXPECT_EQ(steps(), 2);
    EXPECT_TRUE(enabled("undoButton"));
    EXPECT_FALSE(enabled("redoButton"));
    send("undoButton");
    EXPECT_EQ(warp->warpArray(), first);
    EXPECT_EQ(warped(warp->renderRect().union_(source)), afterFirst);
    EXPECT_TRUE(enabled("redoButton"));
    send("redoButton");
    EXPECT_NE(warp->warpArray(), first);
    // Another manager's notice leaves the panel's buttons alone.
    buttons["undoButton"]->set_enabled(false);
    model->undoManager()->addGroup(model->undoManager()->createGroup("elsewhere"));
    EXPECT_FALSE(enabled("undoButton"));
    buttons["undoButton"]->set_enabled(true);

    // Reset is a step: the grid and the picture back at once, undoable.
    const Warp::Grid bent = warp->warpArray();
    send("ResetWarp");
    EXPECT_EQ(steps(), 3);
    EXPECT_EQ(warped(source), untouched);
    EXPECT_EQ(warp->interiorRotation(), 0);
    send("ResetWarp");
    EXPECT_EQ(steps(), 3) << "a reset of the reset grid is no step";
    send("undoButton");
    EXPECT_EQ(warp->warpArray(), bent);
    // Brings the reset back, so the grid applied below is the undeformed one.
    send("redoButton");
    // Applied after the reset: the layer as it was.
    const auto before = layerWords();
    send("ApplyWarp");
    closePanel();
    EXPECT_EQ(layerWords(), before);
}

TEST_F(WarpTest, TheReducedTextureIsAHalfOrAQuarterAndNeverEmpty) {
    const struct {
        int width, height;
        Rectangle selected;
        int lowWidth, lowHeight;
    } cases[] = {{1024, 6, {}, 512, 3}, {1025, 6, {}, 256, 1}, {40, 40, {10, 10, 1, 1}, 1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        open(c.width, c.height);
        if (c.selected.width > 0) {
            auto mask = model->selection()->bitmapData();
            mask->fillRect(c.selected, 0xFFFFFFFF);
            model->selection()->update();
        }
        start();
        ASSERT_TRUE(warp->reducedBitmapData());
        EXPECT_EQ(warp->reducedBitmapData()->width(), c.lowWidth);
        EXPECT_EQ(warp->reducedBitmapData()->height(), c.lowHeight);
        // A slow move renders coarsely.
        const Point corner = warp->getWarpControlPoints()[15];
        warp->startPointTracking(*canvas, corner, nullptr);
        warp->currentPointTracking(*canvas, corner, Point(corner.x + 0.5, corner.y + 0.5), Point(corner.x + 0.25, corner.y + 0.25), nullptr);
        // The handles' clips are hidden while the finger drags and must all return when it lifts.
        for (const auto& clip : warp->spotClips()) EXPECT_FALSE(clip->visible());
        warp->endPointTracking(*canvas, corner, Point(corner.x + 0.5, corner.y + 0.5), corner, nullptr);
        for (const auto& clip : warp->spotClips()) EXPECT_TRUE(clip->visible());
        send("CancelWarp");
        closePanel();
        canvas->set_model(nullptr);
        model->releaseModel();
    }
}

TEST_F(WarpTest, TheSelectionFollowsTheWarpedPixels) {
    open(128, 128);
    // An opaque layer, a hard selection in its middle.
    auto layer = model->layerManager()->currentLayer();
    auto pixels = layer->lockBigBitmapData();
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) pixels->row(y)[x] = 0xFF000000u | std::uint32_t(x * 2) << 16 | std::uint32_t(y * 2) << 8 | 0x40;
    pixels->markChanged();
    layer->unlockBigBitmapData(true);
    const auto before = layerCopy();
    model->selection()->bitmapData()->fillRect(Rectangle(32, 40, 48, 40), 0xFFFFFFFF);
    model->selection()->update();
    // A clone is needed, as applying the warp changes the selection's mask.
    auto maskBefore = model->selection()->bitmapData()->clone();
    start();
    EXPECT_EQ(warp->sourceRect(), Rectangle(32, 40, 48, 40));
    EXPECT_EQ(warp->calculateRectFromArray(), Rectangle(32, 40, 48, 40));
    // The bottom right corner pulled in, the interior moved.
    drag(11, Point(70, 72));
    drag(13, Point(60, 56));
    // Taken before the apply, like the copy of the warp bitmap below: closing the session drops
    // that bitmap. Only inside this union may the layer or the mask change.
    const Rectangle H = warp->renderRect().union_(warp->sourceRect());
    auto warpedCopy = warp->warpBitmapData()->clone();
    send("ApplyWarp");
    closePanel();
    auto after = layerCopy();
    auto mask = model->selection()->bitmapData();
    ASSERT_FALSE(model->selection()->empty());
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) {
            const bool inH = H.contains(x + 0.5, y + 0.5);
            const std::uint32_t m = mask->getPixel32(x, y) >> 24;
            if (!inH) {
                ASSERT_EQ(m, maskBefore->getPixel32(x, y) >> 24) << x << "," << y;
                ASSERT_EQ(after->getPixel32(x, y), before->getPixel32(x, y)) << x << "," << y;
                continue;
            }
            // The layer is opaque and the selection hard, so the alpha of the warped pixels alone
            // is the new mask.
            ASSERT_EQ(m, warpedCopy->getPixel32(x, y) >> 24) << x << "," << y;
            // Outside the source, beyond the warped pixels, the layer stays.
            if (!Rectangle(32, 40, 48, 40).contains(x + 0.5, y + 0.5) && (warpedCopy->getPixel32(x, y) >> 24) == 0)
                ASSERT_EQ(after->getPixel32(x, y), before->getPixel32(x, y)) << x << "," << y;
        }
    // Pixels the warp carried away from the source leave it transparent.
    EXPECT_EQ(after->getPixel32(33, 41) >> 24, 255u) << "the corner stays";
    // The source ends before 80 on both axes, so (79, 79) is its last pixel. The corner was pulled
    // in to (70, 72), which leaves that pixel uncovered.
    EXPECT_EQ(warpedCopy->getPixel32(79, 79) >> 24, 0u);
    EXPECT_EQ(after->getPixel32(79, 79) >> 24, 0u);
    // A single undo must bring back both the layer and the selection.
    model->undoManager()->undoGroup();
    EXPECT_EQ(layerWords(), lumora::test::wordsOf(*before));
    EXPECT_EQ(lumora::test::wordsOf(*model->selection()->bitmapData()), lumora::test::wordsOf(*maskBefore));
}

TEST_F(WarpTest, ApplyCancelAndClosingInAnyOrderChangeNothingTwice) {
    // The first message that ends the session decides the outcome. Whatever follows must neither
    // apply again nor revert what was applied.
    const struct {
        const char* what;
        std::vector<const char*> order;
        bool applied;
    } cases[] = {
        {"apply, cancel, close", {"ApplyWarp", "CancelWarp", "close"}, true},
        {"cancel, apply, close", {"CancelWarp", "ApplyWarp", "close"}, false},
        {"close, apply, cancel", {"close", "ApplyWarp", "CancelWarp"}, false},
        {"close, close", {"close", "close"}, false},
        {"the framework's apply, then its cancel", {"QKPanelImageProcessorApply", "QKPanelImageProcessorCancel", "close"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        open(96, 96, Rectangle(20, 20, 50, 50));
        // Half-transparent and larger than the content, so a selection altered by a cancelled warp
        // would show up in the mask comparison.
        model->selection()->bitmapData()->fillRect(Rectangle(10, 10, 70, 70), 0x80FFFFFF);
        model->selection()->update();
        const auto layerBefore = layerWords();
        const auto maskBefore = lumora::test::wordsOf(*model->selection()->bitmapData());
        const int depth = model->undoManager()->get_stackCounter();
        start();
        // Without a real deformation the applied layer would equal the old one and the check for a
        // change below could not tell the cases apart.
        drag(5, Point(60, 30));
        for (const char* step : c.order) {
            if (std::string(step) == "close")
                closePanel();
            else
                send(step);
        }
        EXPECT_FALSE(model->modal());
        EXPECT_EQ(model->undoManager()->get_stackCounter(), depth + (c.applied ? 1 : 0));
        if (!c.applied) {
            EXPECT_EQ(layerWords(), layerBefore);
            EXPECT_EQ(lumora::test::wordsOf(*model->selection()->bitmapData()), maskBefore);
        } else {
            EXPECT_NE(layerWords(), layerBefore);
        }
        EXPECT_FALSE(warp->warpBitmapData());
        // The next warp starts with a history of its own.
        start();
        EXPECT_EQ(steps(), 0);
        send("CancelWarp");
        closePanel();
        canvas->set_model(nullptr);
        model->releaseModel();
    }
}

// An S-bent top edge carries pixels above its real points: the fine render and Apply keep
// them.
TEST_F(WarpTest, PixelsTheSurfaceCarriesBeyondItsRealPointsAreKept) {
    open(160, 160, Rectangle(40, 60, 90, 60));
    start();
    // The top edge stands at 60, and its two inner points go up and down by 15. The control points
    // that reach those places lie 67.5 off the edge, so the curve rises about 19.5 between the
    // corner and the first point, to roughly y 40.5. That is above the highest real point at 45,
    // and bounds taken from the real points would cut it off.
    drag(1, Point(70, 45));
    drag(2, Point(100, 75));
    const double realTop = warp->getWarpRect().y;
    ASSERT_NEAR(realTop, 45, 1e-9);
    const Rectangle area = warp->renderRect();
    EXPECT_LT(area.y, realTop - 1);
    auto warped = warp->warpBitmapData()->clone();
    // The strip of whole pixel rows above the highest real point.
    const Rectangle above(0, 0, 160, std::floor(realTop));
    const Rectangle carried = warped->getColorBoundsRect(0xFF000000, 0, false).intersection(above);
    ASSERT_GT(carried.height, 0) << "pixels above the real points";
    // A corner far off the document: the render stays within it.
    drag(11, Point(400, 300));
    EXPECT_EQ(warp->renderRect().intersection(Rectangle(0, 0, 160, 160)), warp->renderRect());
    // Takes back the corner drag, so what is applied is the S-bent grid that the cloned bitmap
    // shows.
    send("undoButton");
    send("ApplyWarp");
    closePanel();
    auto after = layerCopy();
    // This strip lies above the source, which starts at 60, and the layer is empty there. The
    // applied pixels must therefore equal the warped ones exactly, with nothing mixed in.
    for (int y = int(carried.y); y < int(carried.bottom()); ++y)
        for (int x = int(carried.x); x < int(carried.right()); ++x)
            ASSERT_EQ(after->getPixel32(x, y), warped->getPixel32(x, y)) << x << "," << y;
}

}  // namespace
}  // namespace editor::processor::test
