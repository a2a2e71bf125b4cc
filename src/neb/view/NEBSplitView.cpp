/*
 * Divides a view's area between two subviews with a movable divider between them, side by side or
 * one above the other. Resizes, drags, the size setters and the fraction setter share one path:
 * setTrackInfo records the current geometry in iChangeInfo, the caller computes new sizes there,
 * and sizeAndPosViews writes them to the views. Resizes, drags and the size setters also pass
 * through checkHorzSizes or checkVertSizes, which apply the minimums and may collapse a view to 0,
 * which hides it. refreshGraphics derives the divider's rectangle from the placed views, and the
 * cursor and the mouse tracking test against it. The theme supplies the thickness, the snap factor
 * and the drawing.
 */
#include "neb/view/NEBSplitView.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "aeris/core/ClassState.h"
#include "aeris/core/Conversions.h"
#include "neb/theme/NEBSplitViewTheme.h"
#include "neb/view/NEBLayoutManager.h"
#include "neb/view/NEBWindow.h"

namespace neb {

namespace {

const aeris::ClassState::Entry kNEBSplitViewState(&NEBSplitView::resetClassState);

// Key in a subview's data map under which handleShowHide keeps the view that had the focus when
// the subview was hidden.
constexpr const char* kFormerFocusView = "splitViewFormerFocusView";

// Halves go up for either sign: 2.5 gives 3 and -2.5 gives -2.
double splitRounded(double v) { return std::floor(v + 0.5); }
double splitTruncated(double v) { return static_cast<double>(aeris::toInt32(v)); }

}  // namespace

std::shared_ptr<NEBSplitViewTheme> NEBSplitView::theme() const { return NEBSplitViewTheme::get_instance(); }

double NEBSplitView::get_middleThickness() const {
    auto t = theme();
    return t ? t->get_middleThickness() : 0;
}

// Changes state: every call flips the flag and answers the new value, so the pixel left over by
// rounding goes to the two views in turn. Call it once per resize and keep the answer.
bool NEBSplitView::get_addRestToFirst() {
    iAddRestToFirst = !iAddRestToFirst;
    return iAddRestToFirst;
}

// A hidden view counts as 0 in these getters although the view object keeps its last size.
double NEBSplitView::get_currView1Width() const { return iView1 && iView1->get_visible() ? iView1->get_width() : 0; }
double NEBSplitView::get_currView1Height() const { return iView1 && iView1->get_visible() ? iView1->get_height() : 0; }
double NEBSplitView::get_currView2Width() const { return iView2 && iView2->get_visible() ? iView2->get_width() : 0; }
double NEBSplitView::get_currView2Height() const { return iView2 && iView2->get_visible() ? iView2->get_height() : 0; }
double NEBSplitView::get_currView1Size() const {
    return get_arrangedHorizontally() ? get_currView1Width() : get_currView1Height();
}
double NEBSplitView::get_currView2Size() const {
    return get_arrangedHorizontally() ? get_currView2Width() : get_currView2Height();
}

// When just one view is visible it takes the whole size change, whatever mode is set; the
// configured mode counts when both are shown or both hidden.
std::string NEBSplitView::get_workingSizeMode() const {
    const bool shown1 = iView1 && iView1->get_visible();
    const bool shown2 = iView2 && iView2->get_visible();
    if (shown1 && !shown2) return SIZEMODE_FIRST;
    if (shown2 && !shown1) return SIZEMODE_SECOND;
    return iSizeMode;
}

// The part of a size change that goes to the first view. In proportional mode it is the view's
// present part of the net size, so a view of 100 in a net size of 400 gets 0.25; modes not handled
// here give an even 0.5.
double NEBSplitView::view1Factor() const {
    const std::string mode = get_workingSizeMode();
    if (mode == SIZEMODE_FIRST) return 1;
    if (mode == SIZEMODE_SECOND) return 0;
    if (mode == SIZEMODE_BOTH && cProptionalSizing) {
        if (get_arrangedHorizontally()) return get_currView1Width() / get_nettoWidth();
        if (get_arrangedVertically()) return get_currView1Height() / get_nettoHeight();
    }
    return 0.5;
}

double NEBSplitView::get_view2Factor() const {
    const std::string mode = get_workingSizeMode();
    if (mode == SIZEMODE_FIRST) return 0;
    if (mode == SIZEMODE_SECOND) return 1;
    if (mode == SIZEMODE_BOTH && cProptionalSizing) {
        if (get_arrangedHorizontally()) return get_currView2Width() / get_nettoWidth();
        if (get_arrangedVertically()) return get_currView2Height() / get_nettoHeight();
    }
    return 0.5;
}

// Unlike view1Factor this ignores the size mode, and it is 0 while the first view is hidden. The
// result is in the form updateFromMainParameters takes.
double NEBSplitView::getView1Fraction() const {
    if (get_arrangedHorizontally()) return get_currView1Width() / get_nettoWidth();
    if (get_arrangedVertically()) return get_currView1Height() / get_nettoHeight();
    return 0.5;
}

// ---- creation ----

void NEBSplitView::readXML() {
    // Absent attributes leave the fields as they are. For the three flags any text other than
    // "false" means true.
    NEBView::readXML();
    auto number = [&](const char* name) { return aeris::toNumber(iXML.attribute(name)); };
    if (iXML.hasAttribute("enabled")) iEnabled = iXML.attribute("enabled") != "false";
    if (iXML.hasAttribute("minSize1")) iMinSize1 = number("minSize1");
    if (iXML.hasAttribute("minSize2")) iMinSize2 = number("minSize2");
    if (iXML.hasAttribute("hideable1")) iHideable1 = iXML.attribute("hideable1") != "false";
    if (iXML.hasAttribute("hideable2")) iHideable2 = iXML.attribute("hideable2") != "false";
    if (iXML.hasAttribute("arrange")) iArrangement = iXML.attribute("arrange");
    if (iXML.hasAttribute("sizeMode")) iSizeMode = iXML.attribute("sizeMode");
}

// The first two subviews, in order, become the divided views; further ones are not managed here,
// and a view already assigned is kept.
void NEBSplitView::postCreate() {
    for (const auto& subview : get_subviews()) {
        if (!iView1) {
            iView1 = subview;
        } else if (!iView2) {
            iView2 = subview;
        }
    }
    calcViewsSizeBehave();
    NEBView::postCreate();
}

// The divided direction gets the LEFT or TOP behaviour because this class sets the sizes along it
// itself; the other direction gets SCALE, since resizes and drags do not compute new sizes across
// the divider.
void NEBSplitView::calcViewsSizeBehave() {
    const char* x = nullptr;
    const char* y = nullptr;
    if (get_arrangedHorizontally()) {
        x = SIZE_BEHAVIOUR_LEFT;
        y = SIZE_BEHAVIOUR_SCALE;
    } else if (get_arrangedVertically()) {
        x = SIZE_BEHAVIOUR_SCALE;
        y = SIZE_BEHAVIOUR_TOP;
    } else {
        return;
    }
    for (const auto& view : {iView1, iView2}) {
        if (!view) continue;
        view->set_sizeBehaveX(x);
        view->set_sizeBehaveY(y);
    }
}

// Must run before anything reads iChangeInfo. The begin values stay fixed while the new values are
// recomputed, as during a drag.
void NEBSplitView::setTrackInfo() {
    if (!iChangeInfo) iChangeInfo = std::make_unique<ChangeInfo>();
    ChangeInfo& info = *iChangeInfo;
    info.begView2X = iView2 ? iView2->get_x() : 0;
    info.begView2Y = iView2 ? iView2->get_y() : 0;
    info.begView1Width = get_currView1Width();
    info.begView1Height = get_currView1Height();
    info.begView2Width = get_currView2Width();
    info.begView2Height = get_currView2Height();
    info.newView2X = info.begView2X;
    info.newView2Y = info.begView2Y;
    // The new sizes start from the real sizes, even of a hidden view. Starting from 0 would leave
    // the size across the divider at 0, and sizeAndPosViews shows a view only when both its sizes
    // are above 0.
    info.newView1Width = iView1 ? iView1->get_width() : 0;
    info.newView1Height = iView1 ? iView1->get_height() : 0;
    info.newView2Width = iView2 ? iView2->get_width() : 0;
    info.newView2Height = iView2 ? iView2->get_height() : 0;
}

// ---- sizes ----

double NEBSplitView::calculateMinSize(const std::string& direction) {
    double s1 = iView1 ? iView1->calculateMinSize(direction) : 0;
    double s2 = iView2 ? iView2->calculateMinSize(direction) : 0;
    if (iMinSize1 > s1) s1 = iMinSize1;
    if (iMinSize2 > s2) s2 = iMinSize2;
    const double thickness = get_middleThickness();
    double result = 0;
    if (direction == NEBLayoutManager::LAYOUT_HORIZONTAL) {
        if (get_arrangedHorizontally()) result = s1 + s2 + thickness;
        if (get_arrangedVertically()) result = std::max(s1, s2);
        if (!(result > iDefMinWidth)) result = iDefMinWidth;
        iMinWidth = result;
    } else {
        if (get_arrangedHorizontally()) result = std::max(s1, s2);
        if (get_arrangedVertically()) result = s1 + s2 + thickness;
        if (!(result > iDefMinHeight)) result = iDefMinHeight;
        iMinHeight = result;
    }
    return result;
}

void NEBSplitView::resizeView(double width, double height) {
    const double oldWidth = iWidth;
    const double oldHeight = iHeight;
    NEBView::resizeView(width, height);
    // Uses the change the base class really made, which may differ from the one asked for.
    updateViewsFromSizing(iWidth - oldWidth, iHeight - oldHeight);
}

void NEBSplitView::updateViewsFromSizing(double dx, double dy) {
    setTrackInfo();
    // Read once, because the getter flips on each call.
    const bool restToFirst = get_addRestToFirst();
    ChangeInfo& info = *iChangeInfo;
    // Both shares are cut to whole numbers and the remainder goes to one view, so nothing is lost.
    // With a change of 5 and factors of 0.5 each share is 2 and the rest is 1, giving 3 and 2 or,
    // on the next resize, 2 and 3.
    auto share = [&](double delta, double& share1, double& share2) {
        const double a1 = splitTruncated(view1Factor() * delta);
        const double a2 = splitTruncated(get_view2Factor() * delta);
        const double rest = delta - a1 - a2;
        share1 = restToFirst ? splitTruncated(a1 + rest) : a1;
        share2 = restToFirst ? a2 : splitTruncated(a2 + rest);
    };
    double share1 = 0;
    double share2 = 0;
    if (get_arrangedHorizontally()) {
        share(dx, share1, share2);
        info.newView1Width = info.begView1Width + share1;
        info.newView2Width = info.begView2Width + share2;
        checkHorzSizes(info);
    } else if (get_arrangedVertically()) {
        share(dy, share1, share2);
        info.newView1Height = info.begView1Height + share1;
        info.newView2Height = info.begView2Height + share2;
        checkVertSizes(info);
    }
    sizeAndPosViews(info);
}

// Called when a view would fall below its minimum; answers either the minimum or 0, never a size
// between. With a minimum of 100 and a snap factor of 0.25, a view standing at 100 collapses once
// less than 25 is wanted, and a hidden one returns at 100 once at least 75 is wanted. The gap
// keeps the view from flickering around one threshold. A view still larger than its minimum stops
// there first.
double NEBSplitView::calcSnapSize(bool hideable, double current, double wanted, double minimum) const {
    if (!hideable) return minimum;
    auto t = theme();
    const double snap = t ? t->get_snapFactor() : 0.25;
    if (current == minimum && wanted < snap * minimum) return 0;
    if (current == 0 && wanted < (1 - snap) * minimum) return 0;
    return minimum;
}

// The larger of the configured minimum and the view's own counts. Each correction gives the other
// view the remaining net width, and the second view is checked last, so its minimum wins when both
// do not fit: with a net width of 150 and fixed minimums of 100 and 80 the result is 70 and 80.
void NEBSplitView::checkHorzSizes(ChangeInfo& info) {
    double min1 = iMinSize1;
    if (iView1 && iView1->get_minWidth() > min1) min1 = iView1->get_minWidth();
    double min2 = iMinSize2;
    if (iView2 && iView2->get_minWidth() > min2) min2 = iView2->get_minWidth();
    if (info.newView1Width < min1) {
        info.newView1Width = calcSnapSize(iHideable1, get_currView1Width(), info.newView1Width, min1);
        info.newView2Width = get_nettoWidth() - info.newView1Width;
    }
    if (info.newView2Width < min2) {
        info.newView2Width = calcSnapSize(iHideable2, get_currView2Width(), info.newView2Width, min2);
        info.newView1Width = get_nettoWidth() - info.newView2Width;
    }
    // Computed last, from the corrected width. With the first view collapsed the second starts
    // right after the divider, which stays reachable at the edge.
    info.newView2X = info.newView1Width + get_middleThickness();
}

void NEBSplitView::checkVertSizes(ChangeInfo& info) {
    double min1 = iMinSize1;
    if (iView1 && iView1->get_minHeight() > min1) min1 = iView1->get_minHeight();
    double min2 = iMinSize2;
    if (iView2 && iView2->get_minHeight() > min2) min2 = iView2->get_minHeight();
    if (info.newView1Height < min1) {
        info.newView1Height = calcSnapSize(iHideable1, get_currView1Height(), info.newView1Height, min1);
        info.newView2Height = get_nettoHeight() - info.newView1Height;
    }
    if (info.newView2Height < min2) {
        info.newView2Height = calcSnapSize(iHideable2, get_currView2Height(), info.newView2Height, min2);
        info.newView1Height = get_nettoHeight() - info.newView2Height;
    }
    info.newView2Y = info.newView1Height + get_middleThickness();
}

void NEBSplitView::handleShowHide(const NEBViewPtr& view, bool show) {
    if (!view || show == view->get_visible()) return;
    auto window = getWindow();
    const NEBViewPtr focus = window ? window->get_focusView() : nullptr;
    if (show) {
        view->set_visible(true);
        // The focus goes back only if nothing else holds it now and the remembered view still lies
        // inside this one.
        if (window && !focus) {
            const Value data = view->get_data();
            auto former = data.isMap() ? data.get(kFormerFocusView).asObject<NEBView>() : nullptr;
            if (former && view->contains(former)) window->setFocusView(former);
        }
        return;
    }
    if (focus && view->contains(focus)) {
        Value data = view->get_data();
        // Data of another kind is replaced by a new map to hold the entry.
        if (!data.isMap()) {
            data = Value::map();
            view->set_data(data);
        }
        data.set(kFormerFocusView, Value(focus));
    }
    view->set_visible(false);
}

void NEBSplitView::sizeAndPosViews(const ChangeInfo& info) {
    const bool show1 = info.newView1Width > 0 && info.newView1Height > 0;
    const bool show2 = info.newView2Width > 0 && info.newView2Height > 0;
    handleShowHide(iView1, show1);
    handleShowHide(iView2, show2);
    // The second view is moved even while hidden, because calcMiddleSectionRect takes the
    // divider's far edge from its position.
    if (iView2 && (info.newView2X != iView2->get_x() || info.newView2Y != iView2->get_y()))
        iView2->moveTo(splitRounded(info.newView2X), splitRounded(info.newView2Y));
    // A hidden view is not resized and so keeps its last size for setTrackInfo.
    if (iView1 && show1 && (iView1->get_width() != info.newView1Width || iView1->get_height() != info.newView1Height))
        iView1->sizeTo(splitRounded(info.newView1Width), splitRounded(info.newView1Height));
    if (iView2 && show2 && (iView2->get_width() != info.newView2Width || iView2->get_height() != info.newView2Height))
        iView2->sizeTo(splitRounded(info.newView2Width), splitRounded(info.newView2Height));
}

// Turns the wanted size into a divider movement, so minimums and snapping apply as in a drag. With
// views of 100 and 200, a size of 130 moves the divider by 30 and leaves 170 for the second.
bool NEBSplitView::setView1Size(double size) {
    setTrackInfo();
    if (get_arrangedHorizontally()) {
        updateViewsFromSplitting(size - iChangeInfo->begView1Width, 0);
    } else if (get_arrangedVertically()) {
        updateViewsFromSplitting(0, size - iChangeInfo->begView1Height);
    } else {
        updateViewsFromSplitting(0, 0);
    }
    sizeAndPosViews(*iChangeInfo);
    return true;
}

bool NEBSplitView::setView2Size(double size) {
    setTrackInfo();
    if (get_arrangedHorizontally()) {
        // The sign is reversed, since the second view shrinks when the divider moves forward:
        // going from 200 to 150 is a movement of 50.
        updateViewsFromSplitting(iChangeInfo->begView2Width - size, 0);
    } else if (get_arrangedVertically()) {
        updateViewsFromSplitting(0, iChangeInfo->begView2Height - size);
    } else {
        updateViewsFromSplitting(0, 0);
    }
    sizeAndPosViews(*iChangeInfo);
    return true;
}

// Sets the sizes in both directions, and applies neither minimums nor snapping; a fraction of 0
// hides the first view.
void NEBSplitView::updateFromMainParameters(double fraction) {
    setTrackInfo();
    ChangeInfo& info = *iChangeInfo;
    const double thickness = get_middleThickness();
    if (get_arrangedHorizontally()) {
        // Only the first size is rounded down and the second takes the remainder, so both fill the
        // net size: 301 at 0.5 gives 150 and 151.
        info.newView1Width = std::floor(get_nettoWidth() * fraction);
        info.newView1Height = iHeight;
        info.newView2Width = get_nettoWidth() - info.newView1Width;
        info.newView2Height = iHeight;
        info.newView2X = info.newView1Width + thickness;
        info.newView2Y = 0;
    } else if (get_arrangedVertically()) {
        info.newView1Width = iWidth;
        info.newView1Height = std::floor(get_nettoHeight() * fraction);
        info.newView2Width = iWidth;
        info.newView2Height = get_nettoHeight() - info.newView1Height;
        info.newView2X = 0;
        info.newView2Y = info.newView1Height + thickness;
    }
    sizeAndPosViews(info);
    calcViewsSizeBehave();
}

// Needs a preceding setTrackInfo. The movement counts from the recorded begin sizes, not from the
// last step, and what one view gains the other loses.
void NEBSplitView::updateViewsFromSplitting(double dx, double dy) {
    ChangeInfo& info = *iChangeInfo;
    if (get_arrangedHorizontally()) {
        info.newView1Width = info.begView1Width + dx;
        info.newView2Width = info.begView2Width - dx;
        checkHorzSizes(info);
    } else if (get_arrangedVertically()) {
        info.newView1Height = info.begView1Height + dy;
        info.newView2Height = info.begView2Height - dy;
        checkVertSizes(info);
    }
    sizeAndPosViews(info);
}

// ---- drawing ----

void NEBSplitView::initGraphics() {
    if (auto t = theme()) t->initGraphics(sharedAs<NEBSplitView>());
}

void NEBSplitView::deleteGraphics() {
    if (auto t = theme()) t->deleteGraphics(sharedAs<NEBSplitView>());
}

void NEBSplitView::refreshGraphics(const std::string& kind) {
    NEBView::refreshGraphics(REFRESH_ALL);
    // Must come after the views are placed and before the theme draws. Hit tests use this
    // rectangle until the next refresh.
    calcMiddleSectionRect();
    if (auto t = theme()) t->refreshGraphics(sharedAs<NEBSplitView>(), kind);
}

void NEBSplitView::calcMiddleSectionRect() {
    aeris::Rectangle& r = iMiddleSectionRect;
    if (get_arrangedHorizontally()) {
        r.x = get_currView1Width();
        r.y = 0;
        r.width = (iView2 ? iView2->get_x() : iWidth) - r.x;
        r.height = iHeight;
    } else if (get_arrangedVertically()) {
        r.x = 0;
        r.y = get_currView1Height();
        r.width = iWidth;
        r.height = (iView2 ? iView2->get_y() : iHeight) - r.y;
    }
}

// ---- dragging ----

bool NEBSplitView::inMiddleSection(const aeris::Point& p) const {
    const aeris::Rectangle& r = iMiddleSectionRect;
    // The far edges are excluded: a divider at 100 with a width of 6 covers 100 up to but not
    // including 106.
    return p.x >= r.x && p.x < r.x + r.width && p.y >= r.y && p.y < r.y + r.height;
}

std::string NEBSplitView::getCursorForPoint(const aeris::Point& point) {
    if (iEnabled && inMiddleSection(point)) {
        if (get_arrangedHorizontally()) return "splitSizeHCursor";
        if (get_arrangedVertically()) return "splitSizeVCursor";
    }
    return NEBView::getCursorForPoint(point);
}

void NEBSplitView::startMouseTracking(const aeris::Point& start, const std::shared_ptr<NEBEventMessage>&) {
    if (iEnabled && inMiddleSection(start)) {
        setTrackInfo();
    } else {
        // Resizes and the size setters leave a record behind, so a press outside the divider has
        // to drop it, or the following moves would drag the divider.
        iChangeInfo = nullptr;
    }
}

void NEBSplitView::currentMouseTracking(const aeris::Point& start, const aeris::Point& current, const aeris::Point&,
                                        bool moved, const std::shared_ptr<NEBEventMessage>&) {
    if (!iEnabled || !moved || !iChangeInfo) return;
    // The distance runs from the press point, which matches the fixed begin sizes, so moving the
    // pointer back restores the earlier sizes without drift.
    updateViewsFromSplitting(splitRounded(current.x - start.x), splitRounded(current.y - start.y));
    refreshGraphics("move");
}

void NEBSplitView::endMouseTracking(const aeris::Point&, const aeris::Point&, const aeris::Point&,
                                    const std::shared_ptr<NEBEventMessage>&) {
    if (iEnabled) iChangeInfo = nullptr;
}

}  // namespace neb
