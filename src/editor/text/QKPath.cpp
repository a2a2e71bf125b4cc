/*
 * Holds an outline as a list of points whose curve handles are offsets from the point, and
 * converts it between text, XML, glyph outlines, curve objects and drawing calls. The drawing
 * methods share one walk and differ in how they map coordinates and how much they draw. An edge
 * takes its kind from the point it arrives at, and the last point is followed by the first again.
 * Loading and copying append points and take their owner from shared_from_this, so the path must
 * already be held by a shared pointer.
 */
#include "editor/text/QKPath.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "aeris/core/XMLList.h"
#include "aeris/display/DisplayObject.h"
#include "aeris/display/Matrix.h"
#include "aeris/display/Sprite.h"
#include "editor/text/QKCurve.h"
#include "editor/text/QKFontUtils.h"

namespace editor::text {

namespace {

using aeris::Point;

// Shared by all paths: a change affects how walk draws curves from then on, while createCurves
// uses the value passed to it.
int cCurveTessel = 20;

Point plus(const Point& a, const Point& b) { return Point(a.x + b.x, a.y + b.y); }
// An edge is straight only when both adjoining handles are zero; a single non-zero offset makes it
// a curve.
bool hasHandles(const PathPoint& current, const PathPoint& next) {
    return current.nextC.x != 0 || current.nextC.y != 0 || next.prevC.x != 0 || next.prevC.y != 0;
}

// Decimal text to a number: "" gives 0, text that is not a number NaN.
double textNumber(const std::string& text) {
    std::size_t begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos) return 0;
    const std::size_t end = text.find_last_not_of(" \t\r\n") + 1;
    const std::string trimmed = text.substr(begin, end - begin);
    char* stop = nullptr;
    const double v = std::strtod(trimmed.c_str(), &stop);
    // strtod stops at the first character it cannot use, so "1.5a" is refused here instead of
    // passing as 1.5.
    if (stop != trimmed.c_str() + trimmed.size()) return std::numeric_limits<double>::quiet_NaN();
    if (trimmed.find_first_of("xXpP") != std::string::npos) return std::numeric_limits<double>::quiet_NaN();
    return v;
}

// Two decimals, halves away from zero; 0 is the empty text.
std::string fixed2(double v) {
    if (v == 0) return "";
    if (std::isnan(v)) return "NaN";
    const double scaled = std::abs(v) * 100;
    // The magnitude is rounded and the sign put back afterwards: -1.236 becomes 123.6, then 124,
    // and is written as "-1.24".
    const double rounded = std::floor(scaled + 0.5);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s%.2f", v < 0 ? "-" : "", rounded / 100);
    return buffer;
}

// Empty pieces are kept so that field positions hold: "l,,5" gives three fields. Empty text gives
// one empty piece, which lets setPointData read f[0] without a check.
std::vector<std::string> splitText(const std::string& text, char separator) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        const std::size_t at = text.find(separator, start);
        out.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return out;
        start = at + 1;
    }
}

}  // namespace

int QKPath::curveTessel() { return cCurveTessel; }
void QKPath::setCurveTessel(int tessel) { cCurveTessel = tessel; }

PathPointPtr QKPath::createLinePathPoint(const std::string& type, double x, double y,
                                         const std::shared_ptr<QKPath>& owner) {
    auto point = std::make_shared<PathPoint>();
    point->type = type;
    point->position = Point(x, y);
    point->owner = owner;
    return point;
}

void QKPath::copyPathPoint(const PathPoint& from, PathPoint& to) {
    to.type = from.type;
    to.position = from.position;
    to.prevC = from.prevC;
    to.nextC = from.nextC;
    to.selected = from.selected;
    to.owner = from.owner;
}

PathPointPtr QKPath::clonePathPoint(const PathPoint& point) {
    auto copy = std::make_shared<PathPoint>(point);
    copy->selected = false;
    return copy;
}

PathPointPtr QKPath::createPathPoint(const std::string& type, const Point& position,
                                     const std::optional<Point>& prevC, const std::optional<Point>& nextC) {
    auto point = std::make_shared<PathPoint>();
    point->type = type;
    point->position = position;
    point->prevC = prevC.value_or(Point());
    point->nextC = nextC.value_or(Point());
    return point;
}

// Each point becomes its type, x, y and the two handles. Zeros print as empty text and trailing
// ones are dropped, though type, x and y stay: a line point at (10, 5) with only nextC.x = 2 gives
// "l,10.00,5.00,,,2.00", and without handles "l,10.00,5.00".
std::string QKPath::generatePathData() const {
    std::string out;
    for (std::size_t i = 0; i < iPathPoints.size(); ++i) {
        const PathPoint& p = *iPathPoints[i];
        std::vector<std::string> fields{p.type == POINT_TYPE_MOVE       ? "m"
                                        : p.type == POINT_TYPE_LINE     ? "l"
                                        : p.type == POINT_TYPE_CLOSEMOVE ? "c"
                                                                         : "",
                                        fixed2(p.position.x), fixed2(p.position.y), fixed2(p.prevC.x),
                                        fixed2(p.prevC.y),    fixed2(p.nextC.x),    fixed2(p.nextC.y)};
        while (fields.size() > 3 && textNumber(fields.back()) == 0) fields.pop_back();
        if (i > 0) out += ';';
        for (std::size_t f = 0; f < fields.size(); ++f) out += (f ? "," : "") + fields[f];
    }
    return out;
}

void QKPath::setPointData(const std::string& data) {
    for (const std::string& piece : splitText(data, ';')) {
        const auto f = splitText(piece, ',');
        const std::string type = f[0] == "m" ? POINT_TYPE_MOVE : f[0] == "c" ? POINT_TYPE_CLOSEMOVE : POINT_TYPE_LINE;
        // An absent field and an empty one differ: a missing coordinate becomes NaN, an empty one
        // 0. Missing handles become 0, which matches the trailing fields that generatePathData
        // drops.
        auto field = [&](std::size_t i, double absent) { return f.size() > i ? textNumber(f[i]) : absent; };
        const double nan = std::numeric_limits<double>::quiet_NaN();
        auto point = createPathPoint(type, Point(field(1, nan), field(2, nan)), Point(field(3, 0), field(4, 0)),
                                     Point(field(5, 0), field(6, 0)));
        point->owner = std::static_pointer_cast<QKPath>(shared_from_this());
        iPathPoints.push_back(point);
    }
}

void QKPath::readXML() {
    neb::NEBObject::readXML();
    const aeris::XML& xml = get_xml();
    if (auto data = xml.attributeIfPresent(TRACK_TYPE_PATHPOINTS)) setPointData(*data);
    // The compact attribute takes precedence: once there are points the child elements are not
    // read, so a path stored in both forms is not doubled.
    if (!iPathPoints.empty()) return;
    const aeris::XMLList children = xml.elements();
    for (std::size_t i = 0; i < children.length(); ++i) {
        const aeris::XML e = children[i];
        if (e.localName() != "point") continue;
        auto number = [&](const char* name) {
            auto text = e.attributeIfPresent(name);
            return text ? textNumber(*text) : 0.0;
        };
        const std::string type = e.attributeIfPresent("type").value_or(POINT_TYPE_LINE);
        auto point = createPathPoint(type, Point(number("x"), number("y")), Point(number("px"), number("py")),
                                     Point(number("nx"), number("ny")));
        point->owner = std::static_pointer_cast<QKPath>(shared_from_this());
        iPathPoints.push_back(point);
    }
}

std::shared_ptr<QKPath> QKPath::clone() {
    auto copy = neb::NEBObject::create<QKPath>();
    copyTo(*copy);
    return copy;
}

// Appends without clearing the target. The points are new objects owned by the target, so moving
// one later does not alter the source.
void QKPath::copyTo(QKPath& target) {
    const auto owner = std::static_pointer_cast<QKPath>(target.shared_from_this());
    const std::size_t n = iPathPoints.size();  // copying into itself appends each point once
    for (std::size_t i = 0; i < n; ++i) {
        const PathPoint& p = *iPathPoints[i];
        auto point = target.createPathPoint(p.type, p.position, p.prevC, p.nextC);
        point->owner = owner;
        target.iPathPoints.push_back(point);
    }
}

std::vector<QKCurve> QKPath::createCurves(double tessel) const {
    std::vector<QKCurve> curves;
    const std::size_t n = iPathPoints.size();
    if (n < 2) return curves;
    Point start = iPathPoints[0]->position;
    for (std::size_t i = 0; i < n; ++i) {
        const PathPoint& current = *iPathPoints[i];
        // The modulo adds a step from the last point to the first. A path that begins with a move
        // gets no curve from that step and so is not closed by it.
        const PathPoint& next = *iPathPoints[(i + 1) % n];
        const Point pc = current.position, pn = next.position;
        if (next.type == POINT_TYPE_LINE) {
            if (hasHandles(current, next)) curves.emplace_back(pc, plus(pc, current.nextC), plus(pn, next.prevC), pn, tessel);
            else curves.emplace_back(pc, pc, pn, pn, tessel);
        } else if (next.type == POINT_TYPE_CLOSEMOVE) {
            // A closing edge runs straight back to the start of the current subpath; the next
            // point only begins the following one.
            curves.emplace_back(pc, pc, start, start, tessel);
            start = pn;
        } else if (next.type == POINT_TYPE_MOVE) {
            start = pn;
        }
    }
    return curves;
}

// The walk of drawPath over points mapped by `map`; a negative part draws every step
// with whole curves (the sprite form).
template <typename Map>
void QKPath::walk(QKVectorTarget& target, double part, Map map) const {
    const std::size_t n = iPathPoints.size();
    Point start = map(iPathPoints[0]->position);
    target.moveTo(start.x, start.y);
    const bool whole = part < 0;
    // part counts steps, not length: with n = 4 and part = 0.375 the budget is 1.5, so the first
    // step is drawn whole and a line in the second by half. Moves use up a step too.
    double budget = whole ? static_cast<double>(n) : n * part;
    // The walk is defined for the n steps of the path: a larger part draws them once.
    for (std::size_t i = 0; budget > 0 && i < n; ++i, budget -= 1) {
        const PathPoint& current = *iPathPoints[i];
        const PathPoint& next = *iPathPoints[(i + 1) % n];
        if (next.type == POINT_TYPE_MOVE) {
            start = map(next.position);
            target.moveTo(start.x, start.y);
        } else if (next.type == POINT_TYPE_LINE) {
            const Point pc = map(current.position), pn = map(next.position);
            if (hasHandles(current, next)) {
                // Handles are added before mapping, because map may contain a translation, which
                // must apply to the resulting point and not to the offset.
                QKCurve::drawCurve(pc, map(plus(current.position, current.nextC)), map(plus(next.position, next.prevC)),
                                   pn, cCurveTessel, &target, whole ? 1.0 : std::min(budget, 1.0));
            } else if (budget < 1) {
                target.lineTo(pc.x + (pn.x - pc.x) * budget, pc.y + (pn.y - pc.y) * budget);
            } else {
                target.lineTo(pn.x, pn.y);
            }
        } else if (next.type == POINT_TYPE_CLOSEMOVE) {
            // A closing edge is drawn in full even when less than one step of the budget is left.
            target.lineTo(start.x, start.y);
            start = map(next.position);
            target.moveTo(start.x, start.y);
        }
    }
}

void QKPath::drawPath(QKVectorTarget& target, double part) const {
    if (iPathPoints.size() < 2) return;
    // The clamp keeps a negative part from selecting the whole-path mode of walk. NaN becomes 0 as
    // well, since std::max then returns its first argument. At 0 only the initial move is issued.
    walk(target, std::max(0.0, part), [](const Point& p) { return p; });
}

void QKPath::drawMatrixPath(QKVectorTarget& target, const aeris::Matrix& matrix, double part) const {
    if (iPathPoints.size() < 2) return;
    walk(target, std::max(0.0, part), [&](const Point& p) { return matrix.transformPoint(p); });
}

void QKPath::drawPathForSprite(aeris::Sprite& sprite, const aeris::DisplayObject& source) const {
    if (iPathPoints.size() < 2) return;
    QKGraphicsTarget target(sprite.graphics());
    // Points go from the source's space through global coordinates into the sprite's, so the
    // outline lands on the source even when the two have different transforms.
    walk(target, -1, [&](const Point& p) { return sprite.globalToLocal(source.localToGlobal(p)); });
}

std::shared_ptr<QKPath> QKPath::createGlyphPath(const FontRecord& font, const GlyphRecord& glyph, double size,
                                                const Point&) {
    // A glyph without an outline, such as a space, gives null, so callers must check the result.
    if (glyph.pathData.empty()) return nullptr;
    auto path = neb::NEBObject::create<QKPath>();
    // Adding the ascent makes y count from the top of the line instead of the baseline: with
    // ascent 0.75 and size 20, y = -0.5 becomes 5.
    auto map = [&](double x, double y) { return Point(x * size, (y + font.ascent) * size); };
    auto append = [&](const char* type, const Point& p) {
        auto point = createLinePathPoint(type, p.x, p.y, path);
        path->iPathPoints.push_back(point);
        return point;
    };
    Point s = map(glyph.pathData[0].x, glyph.pathData[0].y), p = s;
    append(POINT_TYPE_MOVE, s);
    for (std::size_t i = 1; i < glyph.pathData.size(); ++i) {
        const PathCommand& c = glyph.pathData[i];
        switch (c.type) {
            case PathCommand::PATHDATA_TYPE_MOVE:
                s = p = map(c.x, c.y);
                append(POINT_TYPE_MOVE, p);
                break;
            case PathCommand::PATHDATA_TYPE_CLOSEMOVE:
                s = p = map(c.x, c.y);
                append(POINT_TYPE_CLOSEMOVE, p);
                break;
            case PathCommand::PATHDATA_TYPE_LINE:
                p = map(c.x, c.y);
                append(POINT_TYPE_LINE, p);
                break;
            case PathCommand::PATHDATA_TYPE_CURVE: {
                const Point c1 = map(c.x1, c.y1), c2 = map(c.x2, c.y2), e = map(c.x3, c.y3);
                // The first control point belongs to the point already stored, the second to the
                // new one, so last must be taken before append. The end is stored as a line point;
                // the handles make it draw as a curve.
                PathPoint& last = *path->iPathPoints.back();
                last.nextC = Point(c1.x - last.position.x, c1.y - last.position.y);
                auto end = append(POINT_TYPE_LINE, e);
                end->prevC = Point(c2.x - e.x, c2.y - e.y);
                p = e;
                break;
            }
            default:
                break;
        }
    }
    // No command follows to close the last subpath, so a straight edge back to its start is added
    // unless the outline already ended there.
    if (p.x != s.x || p.y != s.y) append(POINT_TYPE_LINE, s);
    return path;
}

}  // namespace editor::text
