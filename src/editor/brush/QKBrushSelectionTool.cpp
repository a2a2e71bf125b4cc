/*
 * Paints a selection with a brush: stamps collect in the layer manager's working bitmap during the
 * stroke, and the end of the stroke merges them into the selection as one undo group. Plain
 * strokes stamp the brush's own tip. Edge-aware strokes stamp iBrushBitmap, a polygon of rays that
 * grows step by step and shrinks back where iEdgeBitmap shows an edge. activate builds the tips,
 * the rays and the edge map and must run before a stroke; deactivating drops the edge tip, the map
 * and the rays. An empty ray array turns the ray methods into no-ops.
 */
#include "editor/brush/QKBrushSelectionTool.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "aeris/artwork/ArtworkUses.h"
#include "aeris/display/Bitmap.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/BlurFilter.h"
#include "aeris/display/ColorMatrixFilter.h"
#include "aeris/display/ColorTransform.h"
#include "aeris/display/Graphics.h"
#include "aeris/display/Matrix.h"
#include "aeris/display/Sprite.h"
#include "editor/app/QKLayer.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "editor/app/QKSelection.h"
#include "editor/brush/QKBrushTool.h"
#include "editor/tool/QKToolManager.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/resource/NEBLocale.h"
#include "ui/QKBasePanelModule.h"
#include "ui/QKControlBarView.h"
#include "utils/QKImageUtils.h"

AERIS_ARTWORK_USES("toolIconSelectionBrush");

namespace editor::brush {

using aeris::BitmapData;
using aeris::Point;
using aeris::Rectangle;
using aeris::Value;

namespace {

constexpr std::uint32_t WHITE = 0xFFFFFF;

}  // namespace

// Starts with a hard tip, unlike QKBrush's own default softness of 0.8; stored settings may change
// it later.
QKBrushSelectionTool::QKBrushSelectionTool()
    : iBrush(neb::NEBObject::create<QKBrush>()),
      iMaskShape(std::make_shared<aeris::Sprite>()),
      iIconSprite(std::make_shared<aeris::Sprite>()),
      iBrushCursorSprite(std::make_shared<aeris::Sprite>()) {
    iBrush->set_softness(0);
    iCanMoveSelection = true;
}

QKBrushSelectionTool::~QKBrushSelectionTool() = default;

// An absent attribute leaves the member as it is, and an edgeAware value other than "true"
// switches the mode off.
void QKBrushSelectionTool::readXML() {
    editor::tool::QKSelectionTool::readXML();
    const aeris::XML& xml = get_xml();
    if (auto v = xml.attributeIfPresent("sensivity")) iSensitivity = std::strtod(v->c_str(), nullptr);
    if (auto v = xml.attributeIfPresent("edgeAware")) iEdgeAware = *v == "true";
}

void QKBrushSelectionTool::setup() {
    editor::tool::QKSelectionTool::setup();
    updateBrushCursor();
    if (auto view = editorView()) view->registerCursor(cursorName(), iBrushCursorSprite);
}

std::string QKBrushSelectionTool::getCursorForPoint(app::QKEditorView&, const Point&) { return cursorName(); }

// Draws a circle in view units: size 75 at zoom 2 gives a radius of 75, and without a view the
// zoom counts as 1. Corner ellipses as wide as the rectangle make it round. The broad white line
// lies under the thin black one, so the outline shows on dark and light images.
void QKBrushSelectionTool::updateBrushCursor() {
    auto view = editorView();
    const double r = iBrush->get_size() / 2 * (view ? view->get_zoomFactor() : 1.0);
    aeris::Graphics& g = iBrushCursorSprite->graphics();
    g.clear();
    g.lineStyle(3, 0xFFFFFF, 0.5, false, "normal", "", "", 3);
    g.drawRoundRect(-r, -r, 2 * r, 2 * r, 2 * r, 2 * r);
    g.lineStyle(1, 0x000000, 0.9, false, "normal", "", "", 3);
    g.drawRoundRect(-r, -r, 2 * r, 2 * r, 2 * r, 2 * r);
}

// Shows flow as the disc's opacity and softness as its blur: softness 0 gives a blur of 1,
// softness 0.8 one of 9. The size does not show in the icon.
void QKBrushSelectionTool::updateBrushIcon() {
    aeris::Graphics& g = iIconSprite->graphics();
    g.clear();
    g.beginFill(0xFFFFFF, iBrush->get_flow());
    g.drawRoundRect(0, 0, 30, 30, 30, 30);
    g.endFill();
    const double blur = iBrush->get_softness() * 10 + 1;
    iIconSprite->setFilters({std::make_shared<aeris::BlurFilter>(blur, blur, 3)});
}

bool QKBrushSelectionTool::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    if (message->get_selector() == "edgeaware") {
        iEdgeAware = message->get_data().get("selected").asBool();
        // With the option off, buildEdgeMap builds nothing even on activation. Marking the map
        // dirty makes the next stroke build it.
        if (!iEdgeBitmap) iEdgeBitmapDirty = true;
        settingsChanged();
        return true;
    }
    return editor::tool::QKSelectionTool::controlMessage(message);
}

void QKBrushSelectionTool::activate(bool active) {
    editor::tool::QKSelectionTool::activate(active);
    if (active) {
        iBrush->buildBrush();
        // The rays must exist before buildEdgeBrush, which draws the polygon they span; with an
        // empty array the tip would stay blank.
        initPointArray(Point(iBrush->get_size() / 2, iBrush->get_size() / 2));
        buildEdgeBrush();
        // Forced, because a map kept from before may not match the layer that is current now.
        buildEdgeMap(true);
        return;
    }
    if (iEdgeBitmap) iEdgeBitmap->dispose();
    if (iBrushBitmap) iBrushBitmap->dispose();
    iEdgeBitmap = nullptr;
    iBrushBitmap = nullptr;
    iPointArray.clear();
}

void QKBrushSelectionTool::setupSettingsBar(::ui::QKControlBarView& bar) {
    editor::tool::QKSelectionTool::setupSettingsBar(bar);
    updateBrushIcon();
    auto self = std::static_pointer_cast<QKBrushSelectionTool>(shared_from_this());
    bar.addControl(Value(nullptr), ::ui::QKControlBarView::TYPE_BRUSHSETTINGS, "settings",
                   neb::NEBLocale::getStringForKey("$$$/QKBrushTool/Brush=Brush"), nullptr,
                   Value::array({Value(self), Value(iIconSprite)}), 0);
    bar.addControl(Value(nullptr), ::ui::QKControlBarView::TYPE_CHECKBOX, "edgeaware",
                   neb::NEBLocale::getStringForKey("$$$/QKBrushTool/Edge Aware=Edge Aware"), nullptr,
                   Value::array({Value(iEdgeAware), Value(true)}), 0);
}

// ---- the stroke ----

void QKBrushSelectionTool::startPointTracking(app::QKEditorView& view, const Point& point,
                                              const std::shared_ptr<neb::NEBEventMessage>& msg) {
    // A map in iTrackingInfo marks a touch already being tracked; a second start must not reset
    // the running stroke's counter and last point.
    if (iTrackingInfo.isMap()) return;
    editor::tool::QKSelectionTool::startPointTracking(view, point, msg);
    iTrackCounter = 0;
    if (iEdgeAware) {
        // Every edge-aware stroke starts again from the small polygon, so the shape left by the
        // last stroke does not carry over. The tip is redrawn after the reset to match.
        resetPointArray();
        buildEdgeMap(false);
        updateEdgeBrush();
    }
    iLastPoint = point;
}

void QKBrushSelectionTool::currentPointTracking(app::QKEditorView& view, const Point& start, const Point& current,
                                                const Point& previous,
                                                const std::shared_ptr<neb::NEBEventMessage>& msg) {
    if (!iTrackingInfo.isMap()) return;
    editor::tool::QKSelectionTool::currentPointTracking(view, start, current, previous, msg);
    // Moving an existing selection is handled wholly by the base class call above; nothing may be
    // painted then.
    if (isTransformTracking()) return;
    view.set_forceCursorVisible(true);
    view.set_cursorPosition(current);
    view.updateCursor();
    auto model = get_model();
    auto layers = model ? model->layerManager() : nullptr;
    // When no working bitmap can be had, iLastPoint stays, so the next move covers this distance
    // as well.
    if (!layers || !layers->beginWorkingBitmap(iBrush->get_opacity(), "layer", false)) return;
    const int dx = static_cast<int>(std::abs(iLastPoint.x - current.x));
    const int dy = static_cast<int>(std::abs(iLastPoint.y - current.y));
    // One step per pixel along the longer axis: from (10, 10) to (14, 20) gives 10 steps. The
    // point returned is where drawing got to, not necessarily the current one, and the next move
    // goes on from there.
    iLastPoint = drawFromTo(layers->workingBitmapData(), iLastPoint, current, std::max({1, dx, dy}));
}

// Lays a white patch through the tip's alpha, so only the tip's shape and strength matter. Merging
// alpha lets overlapping stamps build up instead of replacing each other. The width is rounded up
// so that the patch covers a fractional rectangle.
void QKBrushSelectionTool::stamp(BitmapData& bitmap, const Point& position, const std::shared_ptr<BitmapData>& alpha,
                                 const Rectangle& sourceRect) {
    auto patch = QKBrushTool::getSolidColorPatch(WHITE, static_cast<int>(std::ceil(sourceRect.width)));
    bitmap.copyPixels(patch, sourceRect, position, alpha, Point(0, 0), true);
}

Point QKBrushSelectionTool::drawFromTo(const std::shared_ptr<BitmapData>& bitmap, const Point& from, const Point& to,
                                       int steps) {
    // A move too short for a stamp returns the starting point, so short moves add up until they
    // reach the spacing.
    if (!bitmap || steps < iBrush->minSteps(iEdgeAware)) return from;
    Point result = from;
    const Rectangle sourceRect = iBrush->get_bitmapRect();
    if (iEdgeAware) {
        const double s = iBrush->get_size();
        // The tip starts small and a ray gains at most about one pixel per deformation, so the
        // first part of a stroke is always deformed until the tip has had time to grow. For size
        // 75 that holds while the counter is below 33.5.
        const bool early = iTrackCounter < s / 2 - 4;
        iTrackCounter += steps;
        // After that, a long segment keeps the shape it has and saves the ray work at every pixel;
        // shorter ones go on following edges.
        const bool deform = early || steps < MAX_EDGE_CHECK_PIXELS;
        for (int i = 1; i <= steps; ++i) {
            const double t = double(i) / steps;
            result = Point(from.x * (1 - t) + to.x * t, from.y * (1 - t) + to.y * t);
            if (deform) {
                deformMaskShape(result);
                ++iTrackCounter;
            }
            // Rays are updated at every step but stamped only at odd ones: 10 steps stamp at 1, 3,
            // 5, 7 and 9. The first step always stamps, and the returned point is still the end of
            // the segment.
            if (i % 2 == 0) continue;
            const Point position(result.x - s / 2, result.y - s / 2);
            if (deform) updateEdgeBrush();
            if (iBrushBitmap) stamp(*bitmap, position, iBrushBitmap, sourceRect);
        }
        return result;
    }
    const int step = iBrush->minSteps(false);
    // Stamps at whole multiples of the spacing. With a spacing of 4 and 10 steps they fall at 4
    // and 8, and the point at 8 is returned, so the last 2 steps count towards the next move and
    // the spacing stays even.
    for (int u = step; u <= steps; u += step) {
        const double t = double(u) / steps;
        result = Point(from.x * (1 - t) + to.x * t, from.y * (1 - t) + to.y * t);
        stamp(*bitmap, iBrush->getBitmapPos(result), iBrush->get_bitmapData(), sourceRect);
    }
    return result;
}

void QKBrushSelectionTool::doEndPointTracking(app::QKEditorView& view, const Point& start, const Point& current,
                                              const Point& previous,
                                              const std::shared_ptr<neb::NEBEventMessage>& msg) {
    if (!isTransformTracking()) {
        // A touch without movement is a tap, and it clears the selection.
        if (!moved()) {
            clearSelection(true);
        } else if (auto model = get_model(); model && model->layerManager()) {
            auto layers = model->layerManager();
            auto working = layers->workingBitmapData();
            // Finds the smallest rectangle around all pixels that are not fully transparent, so
            // the mask and the change cover only the painted area. A stroke that left nothing
            // gives an empty one and changes no selection.
            const Rectangle t = working ? working->getColorBoundsRect(0xFFFFFFFF, 0x00000000, false) : Rectangle();
            auto s = selection();
            if (t.width != 0 && t.height != 0 && s) {
                auto mask = std::make_shared<BitmapData>(static_cast<int>(t.width), static_cast<int>(t.height), true,
                                                         0x00000000);
                // Adding and removing start from the existing selection inside the rectangle; a
                // new selection starts from an empty mask.
                if (iMode != MODE_NEW && s->bitmapData()) mask->copyPixels(s->bitmapData(), t, Point(0, 0));
                const double opacity = iBrush->get_opacity();
                std::optional<aeris::ColorTransform> ct;
                if (opacity != 1) ct = aeris::ColorTransform(1, 1, 1, opacity);
                // Shifted so that the painted area begins at the mask's origin: with t at (100,
                // 50), a pixel at (120, 80) lands at (20, 30). In remove mode the stroke's alpha
                // is taken out of the copied selection instead of being added.
                mask->draw(working, aeris::Matrix(1, 0, 0, 1, -t.x, -t.y), ct, iMode == MODE_REMOVE ? "erase" : "");
                auto group = model->undoManager()->createGroup(
                    neb::NEBLocale::getStringForKey("$$$/QKBrushSelectionTool/Change Selection=Change Selection"), "",
                    nullptr);
                // A new selection replaces the old one as a whole, while the other modes exchange
                // only the area of t, for which the mask already holds the merged result.
                if (iMode == MODE_NEW) {
                    s->replace(mask, t, group, false);
                } else {
                    s->swap(mask, t, group, false);
                }
                group->submit();
            }
            // Runs for an empty rectangle too, so the working bitmap is closed even when the
            // selection did not change.
            layers->endWorkingBitmap(t);
        }
        view.set_forceCursorVisible(false);
        view.updateCursor();
    }
    editor::tool::QKSelectionTool::doEndPointTracking(view, start, current, previous, msg);
}

// ---- panels and settings ----

void QKBrushSelectionTool::setupPanel(const neb::NEBObjectPtr& sender) {
    // Other panels may send this as well; only the brush panel gets an owner, and only if it takes
    // one. QKBrushPanelModule keeps it weakly, so an open panel does not keep the tool alive.
    auto panel = std::dynamic_pointer_cast<::ui::QKBasePanelModule>(sender);
    if (!panel || (panel->get_refID() != "brush" && panel->get_id() != "brushPanel")) return;
    if (auto holder = std::dynamic_pointer_cast<QKBrushOwnerPanel>(panel))
        holder->set_owner(std::static_pointer_cast<QKBrushSelectionTool>(shared_from_this()));
}

void QKBrushSelectionTool::closePanel(const neb::NEBObjectPtr& sender) {
    auto panel = std::dynamic_pointer_cast<::ui::QKBasePanelModule>(sender);
    if (!panel || panel->get_refID() != "brush") return;
    // Without an owner the panel's entries and drags find no brush and change nothing.
    if (auto holder = std::dynamic_pointer_cast<QKBrushOwnerPanel>(panel)) holder->set_owner(nullptr);
}

// Reads what settingsToXML writes; the names "edgeAware" and "stylus" must match in both. Absent
// attributes keep the current values. No tip is built here: activate or brushChanged does that.
void QKBrushSelectionTool::settingsFromXML(const aeris::XML& xml) {
    if (auto v = xml.attributeIfPresent("edgeAware")) iEdgeAware = *v == "true";
    if (auto v = xml.attributeIfPresent("stylus"))
        iPressureFlags = static_cast<std::uint32_t>(std::strtoul(v->c_str(), nullptr, 10));
    iBrush->settingsFromXML(xml);
}

void QKBrushSelectionTool::settingsToXML(aeris::XML& xml) {
    xml.setAttribute("edgeAware", iEdgeAware ? "true" : "false");
    xml.setAttribute("stylus", std::to_string(iPressureFlags));
    iBrush->settingsToXML(xml);
}

void QKBrushSelectionTool::brushChanged() {
    // The plain stamps use the brush's own tip: it follows the change too.
    iBrush->buildBrush();
    buildEdgeBrush();
    updateBrushIcon();
    updateBrushCursor();
}

// ---- the edge-aware tip ----

void QKBrushSelectionTool::initPointArray(const Point& centre) {
    iPointArray.assign(RAYS, Ray());
    for (int i = 0; i < RAYS; ++i) {
        const double a = i * 2 * std::numbers::pi / RAYS;
        Ray& ray = iPointArray[i];
        ray.d = Point(std::cos(a), std::sin(a));
        ray.p = Point(centre.x + 4 * ray.d.x, centre.y + 4 * ray.d.y);
    }
}

// Does nothing while the tool is inactive, when the array is empty; only activate fills it from
// that state.
void QKBrushSelectionTool::resetPointArray() {
    if (iPointArray.empty()) return;
    const double c = iBrush->get_size() / 2;
    initPointArray(Point(c, c));
}

void QKBrushSelectionTool::updateMaskShape() {
    aeris::Graphics& g = iMaskShape->graphics();
    g.clear();
    g.lineStyle();
    if (iPointArray.empty()) return;
    const double f = iBrush->get_flow();
    // The flow is squared, so overlapping stamps build up slowly at low settings: a flow of 0.5
    // fills with an alpha of 0.25.
    g.beginFill(0xFFFFFF, f * f);
    g.moveTo(iPointArray[0].p.x, iPointArray[0].p.y);
    for (int i = 1; i < RAYS; ++i) g.lineTo(iPointArray[i].p.x, iPointArray[i].p.y);
    g.lineTo(iPointArray[0].p.x, iPointArray[0].p.y);
    g.endFill();
}

void QKBrushSelectionTool::buildEdgeBrush() {
    const double s = iBrush->get_size();
    // One pixel of room on each side, cut to a whole number: 75 gives 77. A bitmap of the right
    // side is cleared and used again, another is disposed of.
    const int side = static_cast<int>(s + 2);
    if (iBrushBitmap) {
        if (iBrushBitmap->width() != side || iBrushBitmap->height() != side) {
            iBrushBitmap->dispose();
            iBrushBitmap = nullptr;
        } else {
            iBrushBitmap->fillRect(iBrushBitmap->rect(), 0x00000000);
        }
    }
    // Softness comes from blurring the polygon: size 80 at softness 0.5 gives a blur of 10.
    // deformMaskShape shortens the longest ray by the same amount, from 40 to 30, to leave room
    // for it. The filter must be set before the shape is drawn.
    const double b = s / 4 * iBrush->get_softness();
    if (b > 0) {
        iMaskShape->setFilters({std::make_shared<aeris::BlurFilter>(b, b, 2)});
    } else {
        iMaskShape->setFilters({});
    }
    if (!iBrushBitmap && side > 0) iBrushBitmap = std::make_shared<BitmapData>(side, side, true, 0x00000000);
    updateMaskShape();
    if (iBrushBitmap) iBrushBitmap->draw(iMaskShape);
}

// Redraws the tip from the current rays with the bitmap and blur that buildEdgeBrush set up. It
// must be cleared first, or a shrunken shape would be drawn over the larger one before it.
void QKBrushSelectionTool::updateEdgeBrush() {
    if (!iBrushBitmap) return;
    iBrushBitmap->fillRect(iBrushBitmap->rect(), 0x00000000);
    updateMaskShape();
    iBrushBitmap->draw(iMaskShape);
}

void QKBrushSelectionTool::buildEdgeMap(bool force) {
    // Without force, a map is built only when marked dirty, so a stroke does not normally pay for
    // it. The mark stays when there is no layer or no source, and the next stroke tries again.
    if (!iEdgeAware || !(iEdgeBitmapDirty || force)) return;
    auto model = get_model();
    auto layer = model && model->layerManager() ? model->layerManager()->currentLayer() : nullptr;
    if (!layer) return;
    if (iEdgeBitmap) iEdgeBitmap->dispose();
    iEdgeBitmap = nullptr;
    auto source = layer->lockBigBitmapData();
    if (source) {
        // The clone gives the edge map the source's size and leaves the layer's own pixels
        // untouched.
        iEdgeBitmap = source->clone();
        utils::QKImageUtils::calculateEdgeMap(source, iEdgeBitmap);
        // Writes the same weighted grey into red, green and blue and keeps alpha, so
        // deformMaskShape can read the edge strength from the lowest byte alone. A pure red of 255
        // becomes about 76.
        const std::vector<double> luma = {0.299, 0.587, 0.114, 0, 0, 0.299, 0.587, 0.114, 0, 0,
                                          0.299, 0.587, 0.114, 0, 0, 0,     0,     0,     1, 0};
        iEdgeBitmap->applyFilter(iEdgeBitmap, iEdgeBitmap->rect(), Point(0, 0), aeris::ColorMatrixFilter(luma));
        iEdgeBitmapDirty = false;
    }
    // Pairs with the lock above and is reached with or without a source.
    layer->unlockBigBitmapData(false);
}

// Turns an edge strength of 0 to 255 into a smooth weight of 0 to 1 that is full from a quarter of
// the range, 63.75, upwards. A strength of 32 gives u of about 0.502 and a weight of about 0.503.
double QKBrushSelectionTool::edgeWeight(double v) {
    const double u = std::min(v / 255, 0.25) / 0.25;
    return 3 * u * u - 2 * u * u * u;
}

// Moves every ray by one step at the given canvas point: it grows by 1 on even ground and is
// pulled back in proportion to the edge under its end. The rays are then smoothed and their points
// set for updateMaskShape.
void QKBrushSelectionTool::deformMaskShape(const Point& point) {
    if (iPointArray.empty()) return;
    const double s = iBrush->get_size(), k = iBrush->get_softness();
    const double maxRay = s / 2 - s / 4 * k;
    for (Ray& ray : iPointArray) {
        const double length = ray.r;
        const double qx = point.x + ray.d.x * length, qy = point.y + ray.d.y * length;
        double edge = 0;
        if (iEdgeBitmap) {
            const int ix = static_cast<int>(qx), iy = static_cast<int>(qy);
            // The sign is tested before the cut to an integer, since -0.5 would become 0 and pass
            // as inside. Beyond the bitmap the edge counts as 0, so rays grow freely there.
            const bool inside = qx >= 0 && qy >= 0 && ix < iEdgeBitmap->width() && iy < iEdgeBitmap->height();
            edge = edgeWeight(inside ? (iEdgeBitmap->getPixel(ix, iy) & 0xFF) : 0);
        }
        // The pull rises with the ray's length. With a sensitivity of 1, a full edge, length 20
        // and maxRay 40 the change is -8 × 0.5 + 1 = -3, giving 17; without an edge it would be
        // 21.
        ray.compR = std::min(maxRay, length + (iSensitivity * -8 * edge * length / maxRay + 1));
    }
    const int n = RAYS;
    // A second pass, because each ray needs its neighbours' new lengths before smoothing. Its own
    // length counts twice: 20 between 12 and 20 gives (40 + 12 + 20) / 4 = 18. The modulo joins
    // the last ray to the first, and adding n keeps the index from going negative.
    for (int i = 0; i < n; ++i) {
        Ray& ray = iPointArray[i];
        ray.r = (2 * ray.compR + iPointArray[(i + 1) % n].compR + iPointArray[(i + n - 1) % n].compR) / 4;
        // The points are relative to the tip, whose centre is s / 2, not to the canvas; drawFromTo
        // subtracts the same s / 2 when it places the stamp.
        ray.p = Point(s / 2 + ray.d.x * (ray.r + 1), s / 2 + ray.d.y * (ray.r + 1));
    }
}

}  // namespace editor::brush
