/*
 * Turns ray radii into a stamp: deformMaskShape moves the rays against the edge map,
 * updatMaskShape draws them as a filled path, and that shape is drawn into the stamp bitmap.
 * setBrush just stores values; a new size or softness needs buildEdgeBrush, since updateEdgeBrush
 * keeps the bitmap and blur it finds. A stroke calls startStroke once and drawFromTo per segment,
 * with rays and distance counter carried from one segment to the next. Both bitmaps are owned here
 * and disposed when replaced.
 */
#include "editor/brush/QKEdgeAwareBrush.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "aeris/display/BitmapData.h"
#include "aeris/display/BitmapFilterQuality.h"
#include "aeris/display/BlurFilter.h"
#include "aeris/display/ColorMatrixFilter.h"
#include "aeris/display/Graphics.h"
#include "aeris/display/Shape.h"
#include "utils/QKImageUtils.h"

namespace editor::brush {

namespace {

constexpr int kMoveTo = 1;
constexpr int kLineTo = 2;

// How much an edge of grey value v pulls a ray in: 0 on flat ground, 1 from 64 up, a
// smooth step between.
double edgePull(std::uint32_t blue) {
    // The cap at 0.25 makes 64 (64 / 255 = 0.251) a full edge already; a grey value of 32 gives u
    // = 0.50 and a pull of about 0.5.
    const double u = std::min(blue / 255.0, 0.25) / 0.25;
    return 3 * u * u - 2 * u * u * u;
}

}  // namespace

QKEdgeAwareBrush::QKEdgeAwareBrush() : iMaskShape(std::make_shared<aeris::Shape>()) {
    iBlurFilter = std::make_shared<aeris::BlurFilter>();
    initPointArray(aeris::Point(iSize / 2, iSize / 2));
}

QKEdgeAwareBrush::~QKEdgeAwareBrush() {
    if (iBrushBitmap) iBrushBitmap->dispose();
    dropEdgeBitmap();
}

void QKEdgeAwareBrush::setBrush(double size, double softness, double flow, std::uint32_t color) {
    iSize = size;
    iSoftness = softness;
    iFlow = flow;
    iColor = color;
}

int QKEdgeAwareBrush::minSteps() const { return static_cast<int>(std::floor(iSize * iSoftness / 4)) + 1; }

// Softness trades reach for blur: at size 20 a hard brush reaches 10, while softness 1 reaches 5
// and leaves 5 to the blur that buildEdgeBrush sets.
double QKEdgeAwareBrush::maxRadius() const { return iSize / 2 - iSize / 4 * iSoftness; }

void QKEdgeAwareBrush::initPointArray(const aeris::Point& center) {
    iPosVector.assign(2 * RAY_COUNT, 0);
    iCmdVector.assign(RAY_COUNT, kLineTo);
    iCmdVector[0] = kMoveTo;
    for (int i = 0; i < RAY_COUNT; ++i) {
        const double angle = i * 2 * std::numbers::pi / RAY_COUNT;
        Ray& ray = iRays[static_cast<std::size_t>(i)];
        ray.d = aeris::Point(std::cos(angle), std::sin(angle));
        ray.p = aeris::Point(center.x + ray.d.x * START_RADIUS, center.y + ray.d.y * START_RADIUS);
        ray.r = ray.compR = START_RADIUS;
        iPosVector[2 * i] = ray.p.x;
        iPosVector[2 * i + 1] = ray.p.y;
    }
}

void QKEdgeAwareBrush::resetPointArray() { initPointArray(aeris::Point(iSize / 2, iSize / 2)); }

void QKEdgeAwareBrush::deformMaskShape(const aeris::Point& pos, const std::optional<aeris::Matrix>& toEdgeMap) {
    const double half = iSize / 2;
    const double maxR = maxRadius();
    for (Ray& ray : iRays) {
        const double r = ray.r;
        double f = 0;
        if (iEdgeBitmap) {
            aeris::Point s(pos.x + ray.d.x * r, pos.y + ray.d.y * r);
            if (toEdgeMap) s = toEdgeMap->transformPoint(s);
            // Truncated towards zero; beyond the map the pixel reads as 0.
            const std::uint32_t blue = iEdgeBitmap->getPixel(static_cast<int>(s.x), static_cast<int>(s.y)) & 0xFF;
            f = edgePull(blue);
        }
        // At sensitivity 0.75 a full edge pulls by 6 * r / maxR: with r 4 and maxR 10 that is 2.4,
        // so the ray goes to 2.6 instead of 5. The test on maxR keeps a brush of size 0 from
        // dividing by zero.
        const double pull = maxR > 0 ? 8 * iSensitivity * f * r / maxR : 0;
        ray.compR = std::min(maxR, r + 1 - pull);
    }
    // Smoothing needs its own pass, because it reads compR of the following ray, which must
    // already hold this sample's value. A ray at 5 with neighbours at 5 and 1 becomes (10 + 5 + 1)
    // / 4 = 4.
    for (int i = 0; i < RAY_COUNT; ++i) {
        const double next = iRays[static_cast<std::size_t>((i + 1) % RAY_COUNT)].compR;
        const double prev = iRays[static_cast<std::size_t>((i + RAY_COUNT - 1) % RAY_COUNT)].compR;
        Ray& ray = iRays[static_cast<std::size_t>(i)];
        ray.r = (2 * ray.compR + next + prev) / 4;
        ray.p = aeris::Point(half + ray.d.x * (ray.r + 1), half + ray.d.y * (ray.r + 1));
        iPosVector[2 * i] = ray.p.x;
        iPosVector[2 * i + 1] = ray.p.y;
    }
}

// Colour and flow are read at each redraw, so they change without a rebuild. Flow is squared into
// the fill's alpha: 0.5 fills at 0.25.
void QKEdgeAwareBrush::updatMaskShape() {
    auto& graphics = iMaskShape->graphics();
    graphics.clear();
    graphics.beginFill(iColor, iFlow * iFlow);
    graphics.drawPath(iCmdVector, iPosVector);
    graphics.endFill();
}

void QKEdgeAwareBrush::buildEdgeBrush() {
    const int side = static_cast<int>(iSize / 2 + iSize / 2 + 2);
    if (iBrushBitmap && (iBrushBitmap->width() != side || iBrushBitmap->height() != side)) {
        iBrushBitmap->dispose();
        iBrushBitmap.reset();
    } else if (iBrushBitmap) {
        iBrushBitmap->fillRect(iBrushBitmap->rect(), 0);
    }
    const double blur = iSize / 4 * iSoftness;
    if (blur > 0) {
        iBlurFilter = std::make_shared<aeris::BlurFilter>(blur, blur, aeris::BitmapFilterQuality::MEDIUM);
        iMaskShape->setFilters({iBlurFilter});
    } else {
        iMaskShape->setFilters({});
    }
    if (!iBrushBitmap) iBrushBitmap = std::make_shared<aeris::BitmapData>(std::max(side, 1), std::max(side, 1), true, 0);
    updatMaskShape();
    iBrushBitmap->draw(iMaskShape);
}

void QKEdgeAwareBrush::updateEdgeBrush() {
    if (!iBrushBitmap) return buildEdgeBrush();
    iBrushBitmap->fillRect(iBrushBitmap->rect(), 0);
    updatMaskShape();
    iBrushBitmap->draw(iMaskShape);
}

void QKEdgeAwareBrush::dropEdgeBitmap() {
    if (iEdgeBitmap) iEdgeBitmap->dispose();
    iEdgeBitmap.reset();
}

void QKEdgeAwareBrush::rebuildEdgeBitmap(const std::shared_ptr<aeris::BitmapData>& layerPixels,
                                         const std::shared_ptr<aeris::BitmapData>& scratch) {
    dropEdgeBitmap();
    if (layerPixels) {
        iEdgeBitmap = layerPixels->clone();
        utils::QKImageUtils::calculateEdgeMap(layerPixels, iEdgeBitmap, aeris::Point(0, 0), scratch);
        if (scratch) scratch->fillRect(scratch->rect(), 0);
        // The three colour rows are equal, so the blue channel that deformMaskShape reads carries
        // the whole grey value. A difference of 255 in red alone becomes 76 and pulls fully; in
        // blue alone it becomes 29 and pulls by about 0.43.
        const std::vector<double> grey = {0.299, 0.587, 0.114, 0, 0, 0.299, 0.587, 0.114, 0, 0,
                                          0.299, 0.587, 0.114, 0, 0, 0,     0,     0,     1, 0};
        iEdgeBitmap->applyFilter(iEdgeBitmap, iEdgeBitmap->rect(), aeris::Point(0, 0), aeris::ColorMatrixFilter(grey));
    }
    buildEdgeBrush();
}

void QKEdgeAwareBrush::startStroke() {
    iTrackCounter = 0;
    resetPointArray();
    updateEdgeBrush();
}

aeris::Point QKEdgeAwareBrush::firstStampPosition(const aeris::Point& pos) const {
    return aeris::Point(pos.x - iSize * 0.5, pos.y - iSize * 0.5);
}

aeris::Point QKEdgeAwareBrush::drawFromTo(const aeris::Point& from, const aeris::Point& to, const StampFunction& stamp,
                                          const std::optional<aeris::Matrix>& toEdgeMap) {
    const double count = std::max(1.0, std::hypot(to.x - from.x, to.y - from.y));
    const double half = iSize / 2;
    // minSteps is at least 1, so steps is at least 2 and j % steps can equal 1. Size 20 with
    // softness 1 gives 7 and stamps samples 1, 8 and 15.
    const int steps = minSteps() + 1;
    const int before = iTrackCounter;
    // Decided once per segment, from the distance covered before it. At size 20 a segment that
    // starts below 6 pixels deforms at all its samples; later, long segments keep the last outline
    // and skip the pixel lookups.
    const bool deformHere = before < half - START_RADIUS || count < MAX_EDGE_CHECK_PIXELS;
    iTrackCounter = static_cast<int>(before + count);
    aeris::Point o = from;
    for (int j = 1; j <= count; ++j) {
        const double t = j / count;
        o = aeris::Point(from.x * (1 - t) + to.x * t, from.y * (1 - t) + to.y * t);
        if (deformHere) deformMaskShape(o, toEdgeMap);
        if (j % steps == 1) {
            if (deformHere) updateEdgeBrush();
            if (stamp && iBrushBitmap) stamp(aeris::Point(o.x - half, o.y - half), iBrushBitmap->rect());
        }
    }
    return o;
}

}  // namespace editor::brush
