#pragma once

#include <array>
#include <memory>
#include <vector>

#include "aeris/display/Point.h"
#include "aeris/display/Rectangle.h"

namespace editor::text {

class QKVectorTarget;

// One cubic Bezier segment prepared for stepping: forward differences for iTessel steps
// of 1/iTessel and its length as the sum of the step chords, both kept current with the
// points. The curve owns copies of the points it is given.
class QKCurve {
public:
    static constexpr int ARRAY_SIZE = 10;  // grid cells per side of section()

    // A crossing: the parameter on the first curve and on the second.
    struct Hit {
        double t1 = 0, t2 = 0;
    };
    // A straight piece of a curve between two parameters.
    struct Segment {
        double t1 = 0, t2 = 0;
        aeris::Point p1, p2;
    };
    using Grid = std::array<std::vector<Segment>, ARRAY_SIZE * ARRAY_SIZE>;

    QKCurve(const aeris::Point& p1, const aeris::Point& p2, const aeris::Point& p3, const aeris::Point& p4,
            double tessel = 20);

    const aeris::Point& p1() const { return iP1; }
    const aeris::Point& p2() const { return iP2; }
    const aeris::Point& p3() const { return iP3; }
    const aeris::Point& p4() const { return iP4; }
    double length() const { return iLength; }

    aeris::Point getPointForT(double t) const;
    // The box of the four control points (holds the curve, not tightly).
    aeris::Rectangle bounds() const;
    std::vector<QKCurve> split(double t = 0.5) const;
    // The point at t, then its incoming and its outgoing control point.
    std::vector<aeris::Point> splitPoints(double t = 0.5) const;
    void flip();
    void calculate();
    void calculateLength();
    // Length fraction to parameter and back, by the step chords.
    double getLinearT(double s) const;
    double getTLinear(double t) const;
    aeris::Point getLinearPoint(double s) const;

    // Draws the leading fraction of the cubic as `steps` straight lines (no moveTo: the
    // caller places the pen at p1).
    static void drawCurve(const aeris::Point& p1, const aeris::Point& p2, const aeris::Point& p3,
                          const aeris::Point& p4, int steps, QKVectorTarget* target, double fraction = 1.0);
    // [ua, ub]: where the lines a1-a2 and b1-b2 cross, as fractions of each.
    static std::array<double, 2> lineSection(const aeris::Point& a1, const aeris::Point& a2, const aeris::Point& b1,
                                             const aeris::Point& b2);
    static std::vector<Hit> section(const QKCurve& a, const QKCurve& b);
    static std::vector<Hit> curveListSection(const QKCurve& a, const std::vector<const QKCurve*>& curves,
                                             const QKCurve* except = nullptr);
    static void renderInArray(const Segment& segment, const aeris::Rectangle& area, Grid& grid, double scale);
    static std::vector<Hit> checkArray(const Segment& segment, const aeris::Rectangle& area, const Grid& grid,
                                       double scale);

private:
    bool straight() const;
    std::vector<Segment> segments() const;

    aeris::Point iP1, iP2, iP3, iP4;
    double iTessel = 20;
    double iDx0 = 0, iDx1 = 0, iDx2 = 0, iDx3 = 0;
    double iDy0 = 0, iDy1 = 0, iDy2 = 0, iDy3 = 0;
    double iLength = 0;
};

}  // namespace editor::text
