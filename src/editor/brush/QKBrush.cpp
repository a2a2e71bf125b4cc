/*
 * Draws round brush tips with cairo as black bitmaps whose alpha carries the flow, and keeps
 * recently used ones in a small cache keyed by size, flow and softness. buildBrush() selects or
 * draws the tip for the current settings and sets iBrushRect, which the placement methods and the
 * full form of minSteps() read, so it has to run after a setting changes and before they are used.
 * The remaining methods turn the settings into drawing parameters and store them in XML.
 */
#include "editor/brush/QKBrush.h"

#include <cairo.h>

#include <cmath>
#include <cstdint>

#include "aeris/display/BitmapData.h"
#include "aeris/display/Sprite.h"
#include "editor/brush/QKBrushRounding.h"

namespace editor::brush {

using brushmath::rounded;
using brushmath::truncated;

using aeris::Point;

namespace {


// Rounds what is saved: 0.456 is stored as "0.46", so a setting read back can differ slightly from
// the one in use.
std::string twoDecimals(double v) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", v);
    return buffer;
}

}  // namespace

QKBrush::QKBrush() = default;

QKBrush::~QKBrush() = default;

void QKBrush::set_size(double size) {
    // NaN compares false and is refused with the sizes above the maximum.
    if (size <= BRUSH_MAX_SIZE) iBrushSize = size;
}

// Two pixels of margin, then up to half as much again for the soft edge: size 20 gives 22 at
// softness 0, floor(22 * 1.25) = 27 at 0.5 and 33 at 1.
int QKBrush::tipSide() const { return static_cast<int>(std::floor((iBrushSize + 2) * (get_softness() / 2 + 1))); }

// Packs the size above two bytes for flow and softness, which must lie in 0 to 1 to stay within
// their bytes. Size 20, flow 1 and softness 0 give 20 * 65536 + 255 * 256 = 1376000.
std::uint32_t QKBrush::getKeyForBrush(int size, double flow) const {
    auto s = static_cast<std::uint32_t>(rounded(get_softness() * 255));
    auto f = static_cast<std::uint32_t>(rounded(flow * 255));
    return (static_cast<std::uint32_t>(size) * 65536u) | (f * 256u) | s;
}

// The current tip is held by both the list and iBrushBitmap, so it is not disposed in the loop but
// released when both let go.
void QKBrush::clearBrushCache() {
    // A tip held elsewhere too (a queued stamp's) goes with its last holder.
    for (const auto& bitmap : iBrushCache)
        if (bitmap && bitmap.use_count() == 1) bitmap->dispose();
    iBrushCache.clear();
    iBrushLookup.clear();
    iBrushBitmap = nullptr;
}

// The cache and its keys are parallel lists, least recently used first, and must change together.
// A hit on B in [A, B, C] reorders both to [A, C, B]; a miss appends the new tip and drops the
// front one when the limit is passed.
void QKBrush::buildBrush() {
    int side = tipSide();
    iBrushRect.width = side;
    iBrushRect.height = side;
    std::uint32_t key = getKeyForBrush(truncated(iBrushSize), iFlow);
    std::size_t index = 0;
    while (index < iBrushLookup.size() && iBrushLookup[index] != key) ++index;
    if (index == iBrushLookup.size()) {
        iBrushBitmap = nullptr;
        buildCoreBrush();
        iBrushCache.push_back(iBrushBitmap);
        iBrushLookup.push_back(key);
        if (iBrushCache.size() > static_cast<std::size_t>(MAX_CACHED_BRUSHES)) {
            if (iBrushCache.front() && iBrushCache.front().use_count() == 1) iBrushCache.front()->dispose();
            iBrushCache.erase(iBrushCache.begin());
            iBrushLookup.erase(iBrushLookup.begin());
        }
        return;
    }
    // Taken before the erase below, so the tip keeps a holder while it moves to the end.
    iBrushBitmap = iBrushCache[index];
    if (index + 1 != iBrushCache.size()) {
        iBrushCache.erase(iBrushCache.begin() + static_cast<std::ptrdiff_t>(index));
        iBrushLookup.erase(iBrushLookup.begin() + static_cast<std::ptrdiff_t>(index));
        iBrushCache.push_back(iBrushBitmap);
        iBrushLookup.push_back(key);
    }
}

void QKBrush::buildCoreBrush() {
    int side = tipSide();
    iBrushRect.width = side;
    iBrushRect.height = side;
    buildBrush_gradient();
}

void QKBrush::buildBrush_gradient() {
    // At least one pixel, so that an empty rectangle still yields a bitmap.
    int side = std::max(1, static_cast<int>(iBrushRect.width));
    iBrushBitmap = std::make_shared<aeris::BitmapData>(side, side, true, 0x00000000u);
    iBrushBitmap->lock();
    cairo_surface_t* surface = iBrushBitmap->surface();
    cairo_surface_flush(surface);
    cairo_t* cr = cairo_create(surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_GOOD);
    double softness = get_softness();
    if (softness > 0) {
        double c = side / 2.0;
        cairo_pattern_t* pattern = cairo_pattern_create_radial(c, c, 0, c, c, c);
        // Two stops of equal alpha make a solid core out to this fraction of the radius; from
        // there the alpha falls to 0 at the rim.
        double inner = rounded(get_hardness() * 255) / 255.0;
        cairo_pattern_add_color_stop_rgba(pattern, 0, 0, 0, 0, iFlow);
        cairo_pattern_add_color_stop_rgba(pattern, inner, 0, 0, 0, iFlow);
        cairo_pattern_add_color_stop_rgba(pattern, 1, 0, 0, 0, 0);
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
        cairo_set_source(cr, pattern);
        cairo_arc(cr, c, c, c, 0, 2 * M_PI);
        cairo_fill(cr);
        cairo_pattern_destroy(pattern);
    } else {
        cairo_set_source_rgba(cr, 0, 0, 0, iFlow);
        // Without softness the side is floor(size + 2), so a circle is drawn from size 3 up. Size
        // 2.5 gives side 4 and a plain square of 2.5 pixels.
        if (side > 4) {
            double r = iBrushSize / 2;
            cairo_arc(cr, r, r, r, 0, 2 * M_PI);
        } else {
            cairo_rectangle(cr, 0, 0, iBrushSize, iBrushSize);
        }
        cairo_fill(cr);
    }
    cairo_destroy(cr);
    cairo_surface_mark_dirty(surface);
    // The pixels were drawn through the cairo surface, so the bitmap has to be told that they
    // changed.
    iBrushBitmap->markChanged();
    iBrushBitmap->unlock();
}

Point QKBrush::getBitmapOffset() const { return Point(-iBrushRect.width * 0.5, -iBrushRect.height * 0.5); }

// Centres the tip on the point and snaps to whole pixels: with a side of 22, x = 100.3 gives 89.3,
// placed at 89.
Point QKBrush::getBitmapPos(const Point& p) const {
    return Point(rounded(p.x - iBrushRect.width / 2), rounded(p.y - iBrushRect.height / 2));
}

// The soft form uses the nominal size: size 20 at softness 1 gives 5 + 1 = 6. The full form uses
// the tip's side and also grows as flow drops: flow 0.5, softness 0 and side 22 give floor(1.65) +
// 1 = 2.
int QKBrush::minSteps(bool softOnly) const {
    double s = get_softness();
    if (softOnly) return truncated(std::floor(s * 0.25 * iBrushSize)) + 1;
    return truncated(std::floor(((1 - iFlow) * 0.15 + std::sqrt(s) * 0.1) * iBrushRect.width)) + 1;
}

// Traces the nominal size, not the wider soft tip; without `clear` the circle is added to what the
// sprite already shows.
void QKBrush::drawBrushOutline(aeris::Sprite& sprite, const Point& p, bool clear) const {
    aeris::Graphics& g = sprite.graphics();
    if (clear) g.clear();
    g.lineStyle(1, 255, 0.2, false, "normal", "", "", 3);
    g.drawCircle(p.x, p.y, iBrushSize / 2);
}

// Full opacity needs no transform; otherwise only the alpha is scaled.
std::optional<aeris::ColorTransform> QKBrush::createDrawingColorTransform() const {
    if (iOpacity == 1) return std::nullopt;
    return aeris::ColorTransform(1, 1, 1, iOpacity);
}

std::string QKBrush::getDrawingBlendMode() const { return iMode == MODE_ERASE ? "erase" : "layer"; }

// A missing attribute leaves its setting as it was, while text that is not a number reads as 0. No
// tip is built here; the next buildBrush() picks up the values.
void QKBrush::settingsFromXML(const aeris::XML& xml) {
    auto read = [&](const char* name, double& field) {
        if (auto v = xml.attributeIfPresent(name)) field = std::strtod(v->c_str(), nullptr);
    };
    read("brushSize", iBrushSize);
    read("brushSoftness", iSoftness);
    read("brushOpacity", iOpacity);
    read("brushFlow", iFlow);
}

void QKBrush::settingsToXML(aeris::XML& xml) const {
    xml.setAttribute("brushSize", twoDecimals(iBrushSize));
    xml.setAttribute("brushSoftness", twoDecimals(iSoftness));
    xml.setAttribute("brushOpacity", twoDecimals(iOpacity));
    xml.setAttribute("brushFlow", twoDecimals(iFlow));
}

}  // namespace editor::brush
