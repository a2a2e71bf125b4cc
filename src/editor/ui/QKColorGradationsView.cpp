/*
 * Lets the user shape four tone curves by touch and turns them into 256-entry lookup tables. Curve
 * points live in 0..1 with y upward, while touches and drawing use view pixels with y downward, so
 * both directions convert through the margin and graph size. After a point is added, moved or
 * deleted, recalcPoints must run before anything is drawn or looked up, because both read the
 * handles it stores. A touch first picks or adds a point and fixes its drag limits; later moves
 * rely on that index and those limits until the release reports the change to the panel module.
 */
#include "editor/ui/QKColorGradationsView.h"

#include <algorithm>
#include <cmath>

#include "aeris/display/Graphics.h"
#include "aeris/display/Shape.h"
#include "aeris/display/Sprite.h"
#include "neb/controls/NEBRadioGroup.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/cursor/NEBCursor.h"
#include "ui/QKBasePanelModule.h"

namespace editor::ui {

namespace {

constexpr double kGraphMargin = QKColorGradationsView::CURVE_VIEW_MARGIN;

// A colour attribute: "0x" hexadecimal, else decimal, up to the first other character;
// no leading number gives 0.
std::uint32_t colourText(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    int base = 10;
    // An index equal to the length is valid for compare, so empty or blank text passes through
    // here and ends as 0.
    if (text.compare(i, 2, "0x") == 0 || text.compare(i, 2, "0X") == 0) {
        base = 16;
        i += 2;
    }
    std::uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0) break;
        // The mask keeps the low 32 bits, so overlong input drops its leading digits:
        // "0x1FF000000" gives 0xFF000000.
        value = (value * std::uint64_t(base) + std::uint64_t(digit)) & 0xFFFFFFFFu;
    }
    return std::uint32_t(value);
}

// The y polynomial of segment P-Q at input u, clamped; x is linear in t by the thirds rule.
double segmentValue(const QKColorGradationsView::Point& p, const QKColorGradationsView::Point& q, double u) {
    // The division needs q.x above p.x, which risingList demands of incoming lists.
    const double t = (u - p.x) / (q.x - p.x);
    // Only the product of vector and length matters, so either may carry the sign. On the default
    // line a is 1/3 and b is 2/3; at u = 0.5 the terms add up to 0 + 0.125 + 0.25 + 0.125 = 0.5.
    const double y0 = p.y, a = p.y + p.vectorY * p.len1, b = q.y + q.vectorY * q.len2, y1 = q.y;
    const double t2 = t * t, t3 = t2 * t;
    const double y = (3 * (t2 - t) - t3 + 1) * y0 + 3 * (t3 - 2 * t2 + t) * a + 3 * (t2 - t3) * b + t3 * y1;
    // Steep handles can carry the cubic past the graph even when both points lie inside it.
    return std::clamp(y, 0.0, 1.0);
}

// Equal neighbours fail as well as falling ones, since their distance in x becomes a divisor. NaN
// and infinity are refused before the comparison.
bool risingList(const QKColorGradationsView::PointList& list) {
    if (list.size() < 2) return false;
    for (std::size_t k = 0; k < list.size(); ++k) {
        if (!std::isfinite(list[k].x) || !std::isfinite(list[k].y)) return false;
        if (k > 0 && !(list[k].x > list[k - 1].x)) return false;
    }
    return true;
}

}  // namespace

// Each list starts with two points; the code that takes front, back or the first segment without a
// check depends on that minimum.
QKColorGradationsView::QKColorGradationsView() {
    for (auto& list : iCurves) list = defaultList();
    iCanHaveFocus = true;
    iWantsOverEvents = true;
}

// These vectors and lengths are the ones recalcPoints would give for the same two points, so the
// line can be used without calling it.
QKColorGradationsView::PointList QKColorGradationsView::defaultList() {
    Point start, end;
    start.vectorX = start.vectorY = 1.0 / 3;
    start.len1 = start.len2 = 1;
    end.x = end.y = 1;
    end.vectorX = end.vectorY = 1.0 / 3;
    end.len1 = end.len2 = -1;
    return {start, end};
}

// ---- the curve model ----

void QKColorGradationsView::recalcPoints(PointList& list) {
    const std::size_t n = list.size();
    if (n < 2) return;
    // Inner points read only their neighbours' positions, so their order is free, but they must be
    // finished before the end points, which read their handles.
    for (std::size_t k = 1; k + 1 < n; ++k) {
        const Point &p = list[k - 1], &nx = list[k + 1];
        Point& c = list[k];
        const double dx = nx.x - p.x, dy = nx.y - p.y;
        // With vectorX at 1 the lengths are plain distances in x. For points at x = 0, 0.3 and 0.9
        // the middle one gets len1 = 0.2 and len2 = -0.1.
        c.vectorX = dx / dx;
        c.vectorY = dy / dx;
        c.len1 = (nx.x - c.x) / 3;
        c.len2 = -(c.x - p.x) / 3;
    }
    Point &first = list.front(), &last = list.back();
    if (n == 2) {
        first.vectorX = last.vectorX = (last.x - first.x) / 3;
        first.vectorY = last.vectorY = (last.y - first.y) / 3;
        first.len1 = first.len2 = 1;
        last.len1 = last.len2 = -1;
        return;
    }
    const Point& s = list[1];
    // The neighbour's near handle lies two thirds of the way along the segment, so half of that
    // lands on the first third. With the neighbour at 0.3 its handle is at 0.2 and vectorX becomes
    // 0.1, which keeps x linear in t.
    first.vectorX = (s.x + s.vectorX * s.len2 - first.x) / 2;
    first.vectorY = (s.y + s.vectorY * s.len2 - first.y) / 2;
    first.len1 = 1;
    const Point& t = list[n - 2];
    // This vector points back towards the neighbour, so len2 is positive here, unlike the -1 of
    // the two-point case.
    last.vectorX = (t.x + t.vectorX * t.len1 - last.x) / 2;
    last.vectorY = (t.y + t.vectorY * t.len1 - last.y) / 2;
    last.len2 = 1;
}

double QKColorGradationsView::getValueForX(double x) const {
    const PointList& list = pointArray();
    if (x <= 0) return list.front().y;
    if (x >= 1) return list.back().y;
    for (std::size_t k = 0; k + 1 < list.size(); ++k)
        if (list[k].x <= x && x <= list[k + 1].x) return segmentValue(list[k], list[k + 1], x);
    // Reached when no segment holds x, as can happen if the list's ends stop short of 0 or 1.
    return list.back().y;
}

std::vector<std::uint32_t> QKColorGradationsView::getLUT(int mode, const std::vector<std::uint32_t>* source,
                                                         int shift) const {
    // A mode outside 0..3 reads the nearest valid curve instead of indexing past the array.
    const PointList& list = iCurves[std::size_t(std::clamp(mode, 0, 3))];
    std::vector<std::uint32_t> table(256);
    // q carries over from entry to entry because u only rises, so one pass over the points serves
    // the whole table.
    std::size_t q = 1;
    for (int i = 0; i < 256; ++i) {
        const double u = i / 255.0;
        // As many segments on as the entry needs: points nearer than 1/255 skip none.
        while (list[q].x < u && q + 1 < list.size()) ++q;
        table[std::size_t(i)] = std::uint32_t(std::floor(segmentValue(list[q - 1], list[q], u) * 255 + 0.5));
    }
    if (!source) return table;
    std::vector<std::uint32_t> out;
    out.reserve(source->size());
    // A source index above 255 gives 0, and masking the shift keeps it below the 32-bit width,
    // where shifting would be undefined. On the default line, index 10 with shift 16 gives
    // 0x0A0000.
    for (std::uint32_t index : *source) out.push_back((index < 256 ? table[index] : 0u) << (shift & 31));
    return out;
}

// ---- the processor's side ----

void QKColorGradationsView::setCurveMode(int mode) {
    iCurveMode = mode;
    // The index belongs to the list edited so far and would mean another point in the new one.
    iCurPointIdx = -1;
    // A mode outside the four curves is stored, but editing stays on the previous list.
    if (mode >= MODE_CURVE && mode <= MODE_BLUE) iEditedList = mode;
    refreshGraphics();
}

bool QKColorGradationsView::setPoints(const std::optional<Curves>& points) {
    if (!points) {
        for (auto& list : iCurves) list = defaultList();
    } else {
        // A list that is too short or goes back in x would divide by zero in its tangents.
        for (const auto& list : *points)
            if (!risingList(list)) return false;
        iCurves = *points;
        // Handles that came with the points are overwritten; only the positions count.
        for (auto& list : iCurves) recalcPoints(list);
    }
    // set_curveMode may have stored a mode without switching lists, so the two are brought
    // together here.
    if (iCurveMode >= MODE_CURVE && iCurveMode <= MODE_BLUE) iEditedList = iCurveMode;
    iCurPointIdx = -1;
    refreshGraphics();
    return true;
}

// Picking looks at x alone; the height of the touch matters only for a newly added point.
int QKColorGradationsView::addPoint(const aeris::Point& point) {
    PointList& list = edited();
    const int n = int(list.size());
    // Touches near the left or right edge take the end point, so nothing can be inserted there.
    if (point.x < 2 * kGraphMargin) return 0;
    if (point.x > iWidth - 2 * kGraphMargin) return n - 1;
    const double u = (point.x - kGraphMargin) / graphWidth(), v = (point.y - kGraphMargin) / graphHeight();
    // The margin as a fraction of the graph's width is the reach of a point. In a view 360 wide it
    // is 30 / 300 = 0.1, so with points at 0, 0.5 and 1 a touch at pixel 120 (u = 0.3) adds a
    // point, while one at 165 (u = 0.45) picks the middle one.
    const double a = kGraphMargin / graphWidth();
    const Point* p = &list[0];
    for (int k = 1;; ++k) {
        // Past the last point no gap is left to test. The comparisons are strict, so a touch
        // exactly on the edge of a reach can end as -2.
        if (k == n) return p->x - a < u && u < p->x + a ? n - 1 : -2;
        const Point& q = list[std::size_t(k)];
        if (p->x + a < u && u < q.x - a) {
            Point added;
            added.x = u;
            added.y = std::clamp(1 - v, 0.0, 1.0);
            added.vectorX = added.vectorY = 0;
            added.len1 = added.len2 = 0;
            // Inserting may move the list's storage, which invalidates p and q; neither is used
            // after this.
            list.insert(list.begin() + k, added);
            recalcPoints(list);
            return k;
        }
        if (p->x - a < u && u < p->x + a) return k - 1;
        p = &list[std::size_t(k)];
    }
}

// ---- view ----

void QKColorGradationsView::readXML() {
    neb::NEBView::readXML();
    if (!iXML) return;
    const std::pair<const char*, std::uint32_t*> colours[] = {
        {"curveColor", &iCurveColor}, {"redColor", &iRedColor}, {"greenColor", &iGreenColor}, {"blueColor", &iBlueColor}};
    for (const auto& [name, field] : colours)
        if (auto text = iXML.attributeIfPresent(name)) *field = colourText(*text);
}

void QKColorGradationsView::postCreate() {
    neb::NEBView::postCreate();
    // A module set before this call is dropped, and an id that finds no panel module leaves the
    // link empty.
    iModule.reset();
    if (auto id = iXML ? iXML.attributeIfPresent("module") : std::nullopt)
        if (auto module = std::dynamic_pointer_cast<::ui::QKBasePanelModule>(neb::NEBCoreUtils::getObjectForID(*id)))
            iModule = module;
}

void QKColorGradationsView::initGraphics() {
    iBackgroundLayer = std::make_shared<aeris::Shape>();
    // The background goes in first so that the curves lie above it. It is drawn once here, whereas
    // the selection layer is redrawn at each refresh.
    iDrawContainer->addChild(iBackgroundLayer);
    iSelectionLayer = std::make_shared<aeris::Shape>();
    iDrawContainer->addChild(iSelectionLayer);
    drawBackground(iBackgroundLayer->graphics());
}

void QKColorGradationsView::deleteGraphics() {
    // The parent test skips a shape that is not, or no longer, in the container.
    for (const auto& shape : {iSelectionLayer, iBackgroundLayer})
        if (shape && iDrawContainer && shape->parent() == iDrawContainer) iDrawContainer->removeChild(shape);
}

// Flips y: in a view of 360 by 360, (0, 0) lands on pixel (30, 330) and (1, 1) on (330, 30).
aeris::Point QKColorGradationsView::toView(double x, double y) const {
    return aeris::Point(kGraphMargin + x * graphWidth(), kGraphMargin + (1 - y) * graphHeight());
}

void QKColorGradationsView::drawBackground(aeris::Graphics& g) const {
    g.lineStyle();
    g.beginFill(0x000000, 0.3);
    g.drawRoundRect(0, 0, iWidth, iHeight, 4, 4);
    g.endFill();
    g.lineStyle(1, 0x484848, 1, false, "normal", "", "", 3);
    const double gw = graphWidth(), gh = graphHeight();
    // Five lines each way divide the graph into quarters; the -1 keeps the last one inside the
    // graph's far edge.
    for (int j = 0; j <= 4; ++j) {
        const double f = j / 4.0;
        g.moveTo(kGraphMargin, kGraphMargin + f * (gh - 1));
        g.lineTo(kGraphMargin + gw - 1, kGraphMargin + f * (gh - 1));
        g.moveTo(kGraphMargin + f * (gw - 1), kGraphMargin);
        g.lineTo(kGraphMargin + f * (gw - 1), kGraphMargin + gh - 1);
    }
}

void QKColorGradationsView::refreshGraphics(const std::string& kind) {
    neb::NEBView::refreshGraphics(kind);
    // Curves and mode can be set before initGraphics has made the layer; they are stored and
    // appear at a later refresh.
    if (!iSelectionLayer) return;
    aeris::Graphics& g = iSelectionLayer->graphics();
    g.clear();
    const std::uint32_t colours[] = {iCurveColor, iRedColor, iGreenColor, iBlueColor};
    // The other curves are drawn first, half transparent and without knobs, so the edited one ends
    // on top.
    for (int mode = MODE_CURVE; mode <= MODE_BLUE; ++mode)
        if (mode != iEditedList) drawCurve(iCurves[std::size_t(mode)], g, colours[mode], 0.5, false);
    g.lineStyle(2, 0x484848, 1, false, "normal", "", "", 3);
    // The diagonal marks the curve that changes nothing, for comparison.
    g.moveTo(kGraphMargin, iHeight - kGraphMargin);
    g.lineTo(iWidth - kGraphMargin, kGraphMargin);
    drawCurve(pointArray(), g, colours[iEditedList], 1, true);
}

void QKColorGradationsView::drawCurve(const PointList& list, aeris::Graphics& g, std::uint32_t color, double alpha,
                                      bool knobs) const {
    g.lineStyle(2, color, alpha, false, "normal", "", "", 3);
    const aeris::Point start = toView(list.front().x, list.front().y);
    g.moveTo(start.x, start.y);
    for (std::size_t k = 1; k < list.size(); ++k) {
        const Point &p = list[k - 1], &q = list[k];
        drawCubicCurve(toView(p.x, p.y), toView(p.x + p.vectorX * p.len1, p.y + p.vectorY * p.len1),
                       toView(q.x + q.vectorX * q.len2, q.y + q.vectorY * q.len2), toView(q.x, q.y), g);
    }
    if (!knobs) return;
    for (std::size_t i = 0; i < list.size(); ++i) {
        g.lineStyle(2, color, 1, false, "normal", "", "", 3);
        // The picked point's knob is filled more strongly than the rest.
        g.beginFill(color, int(i) == iCurPointIdx ? 0.75 : 0.2);
        const aeris::Point at = toView(list[i].x, list[i].y);
        g.drawCircle(at.x, at.y, kGraphMargin / 2);
        g.endFill();
    }
}

void QKColorGradationsView::drawCubicCurve(const aeris::Point& p0, const aeris::Point& c1, const aeris::Point& c2,
                                           const aeris::Point& p1, aeris::Graphics& g) const {
    // The step is 1/20, matching the 20 passes of the loop, so the last line ends at p1 apart from
    // rounding.
    constexpr double h = 0.05;
    // Coefficients of the cubic in powers of t, from which the starting differences below are
    // taken.
    const double ax = -p0.x + 3 * c1.x - 3 * c2.x + p1.x, ay = -p0.y + 3 * c1.y - 3 * c2.y + p1.y;
    const double bx = 3 * p0.x - 6 * c1.x + 3 * c2.x, by = 3 * p0.y - 6 * c1.y + 3 * c2.y;
    const double cx = 3 * (c1.x - p0.x), cy = 3 * (c1.y - p0.y);
    double x = p0.x, y = p0.y;
    // The first, second and third differences at t = 0; the third is constant for a cubic, so each
    // step needs only additions. A straight run from x = 0 to 300 with handles at 100 and 200 has
    // d1x = 15 and zero higher differences.
    double d1x = ax * h * h * h + bx * h * h + cx * h, d1y = ay * h * h * h + by * h * h + cy * h;
    double d2x = 6 * ax * h * h * h + 2 * bx * h * h, d2y = 6 * ay * h * h * h + 2 * by * h * h;
    const double d3x = 6 * ax * h * h * h, d3y = 6 * ay * h * h * h;
    for (int step = 0; step < 20; ++step) {
        x += d1x;
        y += d1y;
        // Only the drawn height is clamped; y itself runs on unclamped, or the later steps would
        // start from a wrong value.
        g.lineTo(x, std::clamp(y, kGraphMargin, iHeight - kGraphMargin));
        // d1 must take the old d2 before d2 advances; swapping the two would bend the curve.
        d1x += d2x;
        d1y += d2y;
        d2x += d3x;
        d2y += d3y;
    }
}

void QKColorGradationsView::changeFocus(bool focus) {
    neb::NEBView::changeFocus(focus);
    refreshGraphics();
}

void QKColorGradationsView::startMouseTracking(const aeris::Point& start, const std::shared_ptr<neb::NEBEventMessage>&) {
    iTrackDiff = aeris::Point(0, 0);
    iCurPointIdx = addPoint(start);
    const PointList& list = pointArray();
    const int n = int(list.size());
    if (iCurPointIdx >= 0) {
        const Point& p = list[std::size_t(iCurPointIdx)];
        // The distance from finger to knob is kept for the whole drag, so a point touched off
        // centre does not jump to the finger on the first move.
        iTrackDiff = aeris::Point(graphWidth() * p.x + kGraphMargin - start.x, graphHeight() * (1 - p.y) + kGraphMargin - start.y);
        if (iCurPointIdx == 0) {
            // Equal limits pin an end point in x, leaving only its height free.
            iMinX = iMaxX = 0;
        } else if (iCurPointIdx == n - 1) {
            iMinX = iMaxX = 1;
        } else {
            // The limits are taken once, at the touch; the neighbours do not move during the drag.
            // In a view 360 wide with neighbours at 0 and 1 they are 0.1 and 0.9.
            iMinX = list[std::size_t(iCurPointIdx - 1)].x + kGraphMargin / graphWidth();
            iMaxX = list[std::size_t(iCurPointIdx + 1)].x - kGraphMargin / graphWidth();
        }
    }
    iCurveDirty = false;
    iCurveDirtyCounter = 0;
    iCursorID = MOVE_CURSOR;
    neb::NEBCursor::updateCursor();
    refreshGraphics();
}

void QKColorGradationsView::currentMouseTracking(const aeris::Point&, const aeris::Point& current, const aeris::Point&,
                                                 bool moved, const std::shared_ptr<neb::NEBEventMessage>&) {
    if (!moved) {
        // A hold tick: the second one after a move sends the live change.
        if (iCurveDirty && ++iCurveDirtyCounter >= 2) {
            iCurveDirty = false;
            sendChange(true);
        }
        return;
    }
    // A touch that picked nothing leaves a negative index, which must not reach the list.
    if (iCurPointIdx < 0) return;
    double x = (current.x + iTrackDiff.x - kGraphMargin) / graphWidth();
    x = std::min(std::max(x, iMinX), iMaxX);
    const double y = std::clamp((current.y + iTrackDiff.y - kGraphMargin) / graphHeight(), 0.0, 1.0);
    Point& p = edited()[std::size_t(iCurPointIdx)];
    p.x = x;
    p.y = 1 - y;
    iCurveDirty = true;
    // Each move restarts the count, so the live change waits until the finger rests.
    iCurveDirtyCounter = 0;
    recalcPoints(edited());
    refreshGraphics();
}

void QKColorGradationsView::endMouseTracking(const aeris::Point&, const aeris::Point&, const aeris::Point&,
                                             const std::shared_ptr<neb::NEBEventMessage>&) {
    // Sent even without a move, since the touch alone may have added a point.
    sendChange(false);
}

void QKColorGradationsView::sendChange(bool test) {
    auto self = sharedAs<neb::NEBObject>();
    auto module = iModule.lock();
    if (test)
        neb::NEBControlMessage::test(module, CURVE_CHANGE_SELECTOR, self);
    else
        neb::NEBControlMessage::send(module, CURVE_CHANGE_SELECTOR, self);
}

bool QKColorGradationsView::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    const std::string& selector = message->get_selector();
    if (selector == "ResetFilter") {
        // All four curves go back to the default line, while the curve mode stays.
        setPoints(std::nullopt);
        sendChange(false);
        return true;
    }
    if (selector == "RGBMode") {
        if (auto radio = std::dynamic_pointer_cast<neb::NEBRadioGroup>(message->get_sender()))
            setCurveMode(radio->get_selectedItem());
        return true;
    }
    if (selector == "deleteKnob") {
        PointList& list = edited();
        // The end points cannot be deleted, so a list keeps at least two points; the negative "no
        // point" indices fail the same test.
        if (iCurPointIdx >= 1 && iCurPointIdx <= int(list.size()) - 2) {
            list.erase(list.begin() + iCurPointIdx);
            // Cleared before the redraw, or the knob that moved into this index would appear
            // picked.
            iCurPointIdx = -1;
            recalcPoints(list);
            refreshGraphics();
            sendChange(false);
        }
        return true;
    }
    return neb::NEBView::controlMessage(message);
}

}  // namespace editor::ui
