/*
 * Turns drags on five handles into level values, and those values into three 256-entry colour
 * maps. iValues holds four groups of five numbers, composite first and then red, green and blue,
 * and iEditMode picks the group the sliders show. updateValues derives the handle pixels from that
 * group and recalcPositions does the reverse, so whichever side changes must be followed by the
 * matching call. A drag picks its handle in startMouseTracking; each move then runs moveHandle,
 * recalcPositions and refreshGraphics before a message goes to the target.
 */
#include "editor/ui/QKLevelView.h"

#include <algorithm>
#include <cmath>

#include "aeris/display/BitmapData.h"
#include "aeris/display/BlendMode.h"
#include "aeris/display/Graphics.h"
#include "aeris/display/Matrix.h"
#include "aeris/display/Shape.h"
#include "aeris/display/Sprite.h"
#include "editor/processor/QKProcessorPixels.h"
#include "neb/controls/NEBRadioGroup.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/core/NEBFrameworkInterface.h"

namespace editor::ui {

namespace {

constexpr double kMargin = QKLevelView::HANDLE_MARGIN;
// Indexed by edit mode: white stands for the composite, and histogram c takes entry c + 1.
constexpr std::uint32_t kChannelColours[4] = {0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF};

}  // namespace

QKLevelView::QKLevelView() {
    iCanHaveFocus = true;
    iWantsOverEvents = true;
    updateValues();
}

// Maps v from min..max to outMin..outMax along a power curve. With min 0.2, max 0.6, v 0.4 and
// output 0..1 the fraction is 0.5: gamma 0 gives 0.5, gamma 1 about 0.71 and gamma -1 gives 0.25.
double QKLevelView::levelFunc(double min, double max, double gamma, double v, double outMin, double outMax) {
    // Tested before the lower bound, so with min equal to max the function is a plain step: v at
    // the point gives outMax, below it outMin. The second test also keeps the division below away
    // from an empty range.
    if (v >= max) return outMax;
    if (v <= min || max <= min) return outMin;
    // Both branches meet at exponent 1 for gamma 0; gamma 1 gives 1/2 and gamma -1 gives 2, so the
    // two directions mirror each other.
    const double exponent = gamma < 0 ? 1 - gamma : 1 / (gamma + 1);
    return outMin + (outMax - outMin) * std::pow((v - min) / (max - min), exponent);
}

void QKLevelView::getMapValues(std::vector<std::uint32_t>& red, std::vector<std::uint32_t>& green,
                               std::vector<std::uint32_t>& blue) const {
    const double* c = iValues.data();
    std::vector<std::uint32_t>* maps[3] = {&red, &green, &blue};
    const int shifts[3] = {16, 8, 0};
    for (int k = 0; k < 3; ++k) {
        // Skips the composite group: red starts at element 5, green at 10, blue at 15.
        const double* own = iValues.data() + 5 * (k + 1);
        for (int i = 0; i < 256; ++i) {
            // The channel's own levels run first and the composite levels run on their result;
            // swapping the two would change the outcome, as the curves do not commute.
            const double channel = levelFunc(own[0], own[1], own[2], i / 255.0, own[3], own[4]);
            const double v = levelFunc(c[0], c[1], c[2], channel, c[3], c[4]) * 255;
            // Truncated; values outside 0..1 cannot reach a neighbouring channel's byte.
            const auto n = std::uint32_t(std::clamp(v, 0.0, 255.0));
            // Entries are appended, so the caller passes empty vectors to get exactly 256. Each is
            // already shifted into place: a red result of 128 is stored as 0x800000.
            maps[k]->push_back(n << shifts[k]);
        }
    }
}

// No values means the neutral set. The handle positions follow at once, but the picture stays as
// it was until refreshGraphics runs.
void QKLevelView::setValues(const std::optional<Values>& values) {
    iValues = values ? *values : NEUTRAL;
    updateValues();
}

void QKLevelView::reset() {
    iValues = NEUTRAL;
    updateValues();
}

void QKLevelView::setHistogram(const std::shared_ptr<aeris::BitmapData>& bitmap) {
    // Starts below any real count and is raised to 0 at the end, so a missing or disposed bitmap
    // leaves 256 zero counts per channel and a maximum of 0.
    iMaxCount = -1;
    for (auto& counts : iCounts) counts.assign(256, 0);
    if (bitmap && !bitmap->disposed()) {
        const auto histogram = processor::QKProcessorPixels::histogram(*bitmap);
        for (std::size_t i = 0; i < 256; ++i)
            for (std::size_t c = 0; c < 3; ++c) {
                const double count = histogram[c][i];
                // One maximum across all three channels keeps their heights comparable.
                if (count > iMaxCount) iMaxCount = int(count);
                iCounts[c][i] = count;
            }
    }
    iMaxCount = std::max(iMaxCount, 0);
}

void QKLevelView::setEditMode(int mode) {
    // Stored unchecked. For a mode outside 0..3 updateValues and recalcPositions return before
    // group() can point past the twenty values, and the handles stay where they were.
    iEditMode = mode;
    updateValues();
    refreshGraphics();
}

void QKLevelView::updateValues() {
    if (iEditMode < EDIT_MODE_RGB || iEditMode > EDIT_MODE_B) return;
    // The track is the width less a margin at each end. At width 260 it is 200 pixels long, so a
    // value of 0.25 lands at 80.
    const double s = iWidth - 2 * kMargin;
    const double* g = group();
    iStartPos = g[0] * s + kMargin;
    iEndPos = g[1] * s + kMargin;
    // Gamma runs from -1 at the black handle to 1 at the white one, with 0 halfway. It is relative
    // to those two, so they must be computed first.
    iGammaPos = iStartPos + (iEndPos - iStartPos) * (g[2] + 1) / 2;
    iOutStartPos = g[3] * s + kMargin;
    iOutEndPos = g[4] * s + kMargin;
}

void QKLevelView::recalcPositions() {
    if (iEditMode < EDIT_MODE_RGB || iEditMode > EDIT_MODE_B) return;
    const double s = iWidth - 2 * kMargin;
    // A view too narrow for its margins has no slider to read.
    if (s <= 0) return;
    double* g = group();
    g[0] = (iStartPos - kMargin) / s;
    g[1] = (iEndPos - kMargin) / s;
    // With the two handles on one spot the ratio is undefined, so the stored gamma is kept.
    if (iEndPos > iStartPos) g[2] = 2 * (iGammaPos - iStartPos) / (iEndPos - iStartPos) - 1;
    g[3] = (iOutStartPos - kMargin) / s;
    g[4] = (iOutEndPos - kMargin) / s;
}

void QKLevelView::postCreate() {
    neb::NEBView::postCreate();
    // Runs with or without the attribute, so a target given through set_target before this point
    // is dropped.
    iTarget.reset();
    if (auto id = iXML ? iXML.attributeIfPresent("target") : std::nullopt)
        if (auto target = std::dynamic_pointer_cast<neb::NEBMessageHandler>(neb::NEBCoreUtils::getObjectForID(*id)))
            iTarget = target;
}

void QKLevelView::resizeView(double width, double height) {
    neb::NEBView::resizeView(width, height);
    // Positions are pixels and go stale with the width; deriving them from the values leaves the
    // values themselves untouched.
    updateValues();
}

void QKLevelView::initGraphics() {
    // Child order is stacking order: the histograms lie under the handles and the hint layer is on
    // top.
    for (auto& shape : iShapes) {
        shape = std::make_shared<aeris::Sprite>();
        shape->setBlendMode(aeris::BlendMode::ADD);
        iDrawContainer->addChild(shape);
    }
    iSelectionLayer = std::make_shared<aeris::Shape>();
    iDrawContainer->addChild(iSelectionLayer);
    iHintLayer = std::make_shared<aeris::Sprite>();
    iDrawContainer->addChild(iHintLayer);
}

void QKLevelView::drawBackground(aeris::Graphics& g) const {
    g.lineStyle();
    g.beginFill(0x000000, 0.3);
    g.drawRoundRect(0, 0, iWidth, iHeight, 4, 4);
    g.endFill();
}

// Draws one closed shape: from the base line at the left margin through a point per count, then
// back along the base. In a view 100 high, a count of half the maximum lies at y 50. Before the
// first setHistogram the vector is empty, so the loop, and its division by n, never runs.
void QKLevelView::drawHistogram(aeris::Sprite& layer, std::uint32_t colour, const std::vector<double>& counts) const {
    aeris::Graphics& g = layer.graphics();
    g.clear();
    g.beginFill(colour, 0.3334);
    const double w = iWidth, h = iHeight, s = w - 2 * kMargin;
    const double n = double(counts.size());
    g.moveTo(kMargin, h);
    // Without a count (an empty layer) every bar stays on the base line.
    for (std::size_t i = 0; i < counts.size(); ++i)
        g.lineTo(kMargin + double(i) * s / n, iMaxCount > 0 ? h - h * counts[i] / iMaxCount : h);
    g.lineTo(w - kMargin, h);
    g.lineTo(kMargin, h);
    g.endFill();
}

void QKLevelView::refreshGraphics(const std::string& kind) {
    neb::NEBView::refreshGraphics(kind);
    // setEditMode can be called before initGraphics has made the layers.
    if (!iSelectionLayer) return;
    const double w = iWidth, h = iHeight;
    aeris::Graphics& g = iSelectionLayer->graphics();
    g.clear();
    g.lineStyle();
    g.beginFill(0x000000, 0.33);
    // Darkens the stretches of the upper half that lie outside the black and white points.
    g.drawRoundRect(kMargin, 0, iStartPos - kMargin, h / 2, 3, 3);
    g.drawRoundRect(iEndPos, 0, w - kMargin - iEndPos, h / 2, 3, 3);
    g.endFill();
    g.beginFill(0xFFFFFF, 0.2);
    g.drawRoundRect(iStartPos - 15, h / 4 - 15, iEndPos - iStartPos + 30, 30, 30, 30);
    g.endFill();
    g.lineStyle(2, 0xFFFFFF, 1);
    for (double x : {iStartPos, iGammaPos, iEndPos}) {
        g.beginFill(0xFFFFFF, 0.5);
        g.drawCircle(x, h / 4, 15);
        g.endFill();
    }
    for (double x : {iOutStartPos, iOutEndPos}) {
        g.beginFill(0xFFFFFF, 0.5);
        g.drawCircle(x, 3 * h / 4, 15);
        g.endFill();
    }
    // The bar and histograms do not depend on handle positions, so a drag skips them.
    if (kind == "handles") return;
    aeris::Graphics& back = iDrawContainer->graphics();
    back.clear();
    back.lineStyle();
    aeris::Matrix box;
    box.createGradientBox(w - 2 * kMargin, 30);
    // iEditMode may hold any number, and here it indexes a table of four.
    const int mode = std::clamp(iEditMode, 0, 3);
    back.beginGradientFill("linear", {0x000000, kChannelColours[mode]}, {0.2, 0.2}, {0, 255}, box, "pad", "rgb");
    back.drawRoundRect(kMargin / 2, 3 * h / 4 - 15, w - kMargin, 30, 30, 30);
    back.endFill();
    drawBackground(back);
    for (int c = 0; c < 3; ++c) drawHistogram(*iShapes[std::size_t(c)], kChannelColours[c + 1], iCounts[std::size_t(c)]);
}

void QKLevelView::startMouseTracking(const aeris::Point& start, const std::shared_ptr<neb::NEBEventMessage>&) {
    // Off for the drag only: a redraw after every move event is what the drag saves.
    if (!iTracking) iUpdateAfterEventBefore = neb::NEBFrameworkInterface::get_updateAfterEvent();
    // While this is set, a second start does not save the flag again; it would save the false set
    // below and lose the real setting.
    iTracking = true;
    neb::NEBFrameworkInterface::set_updateAfterEvent(false);
    iTrackMode = TRACK_MODE_NONE;
    iActionDirty = false;
    iActionDirtyCounter = 0;
    const double x = start.x;
    if (start.y < iHeight / 2) {
        // The white point wins a tie with the black point, and gamma must be strictly nearer than
        // both. With handles at 30, 130 and 230, a press at 170 is 140, 40 and 60 away and takes
        // gamma.
        iTrackMode = TRACK_MODE_END;
        const double toStart = std::abs(x - iStartPos), toEnd = std::abs(x - iEndPos);
        if (toStart < toEnd) iTrackMode = TRACK_MODE_START;
        if (std::abs(x - iGammaPos) < std::min(toStart, toEnd)) iTrackMode = TRACK_MODE_GAMMA;
    } else {
        iTrackMode = std::abs(x - iOutEndPos) < std::abs(x - iOutStartPos) ? TRACK_MODE_OUTEND : TRACK_MODE_OUTSTART;
    }
    // Remembers where gamma sits between the end points, so that moving either of them keeps the
    // proportion and thus the gamma value.
    iGammaValue = iEndPos > iStartPos ? (iGammaPos - iStartPos) / (iEndPos - iStartPos) : 0.5;
}

// Moves the picked handle within its limits. The end points of a slider keep 6 pixels between
// them; where the gap and the margin conflict, the limit applied last, by the outer call, wins.
void QKLevelView::moveHandle(double x) {
    const double w = iWidth;
    switch (iTrackMode) {
        case TRACK_MODE_START:
            iStartPos = std::min(std::max(x, kMargin), iEndPos - 6);
            // With a ratio of 0.5 and the white point at 230, dragging black from 30 to 80 carries
            // gamma from 130 to 155.
            iGammaPos = iStartPos + (iEndPos - iStartPos) * iGammaValue;
            break;
        case TRACK_MODE_END:
            iEndPos = std::min(std::max(x, iStartPos + 6), w - kMargin);
            iGammaPos = iStartPos + (iEndPos - iStartPos) * iGammaValue;
            break;
        case TRACK_MODE_GAMMA:
            iGammaPos = x;
            // Gamma stays a pixel inside the end points, so its value does not reach -1 or 1 by
            // dragging.
            if (iGammaPos <= iStartPos) iGammaPos = iStartPos + 1;
            if (iGammaPos >= iEndPos) iGammaPos = iEndPos - 1;
            break;
        case TRACK_MODE_OUTSTART:
            iOutStartPos = std::min(std::max(x, kMargin), iOutEndPos - 6);
            break;
        case TRACK_MODE_OUTEND:
            iOutEndPos = std::max(std::min(x, w - kMargin), iOutStartPos + 6);
            break;
        default:
            break;
    }
}

void QKLevelView::currentMouseTracking(const aeris::Point&, const aeris::Point& current, const aeris::Point&,
                                       bool moved, const std::shared_ptr<neb::NEBEventMessage>&) {
    if (moved) {
        iActionDirty = true;
        // Each move restarts the count of still ticks.
        iActionDirtyCounter = 0;
        if (iTrackMode == TRACK_MODE_NONE) return;
        moveHandle(current.x);
        recalcPositions();
        refreshGraphics("handles");
        if (iLiveAction) send(LEVELS_CHANGE_SELECTOR);
        return;
    }
    // Calls without movement act as hold ticks. The second one in a row sends the change and
    // clears the flag, so a longer rest sends nothing more until the next move.
    if (!iLiveAction && iActionDirty && ++iActionDirtyCounter >= 2) {
        iActionDirty = false;
        send(LEVELS_CHANGE_SELECTOR);
    }
}

void QKLevelView::endMouseTracking(const aeris::Point&, const aeris::Point& end, const aeris::Point&,
                                   const std::shared_ptr<neb::NEBEventMessage>&) {
    if (iTracking) neb::NEBFrameworkInterface::set_updateAfterEvent(iUpdateAfterEventBefore);
    iTracking = false;
    if (iTrackMode == TRACK_MODE_NONE) return;
    // A press alone moves nothing, so this is where a click without a drag brings the handle to
    // the pointer.
    moveHandle(end.x);
    recalcPositions();
    refreshGraphics("handles");
    send(LEVELS_FINALCHANGE_SELECTOR);
}

void QKLevelView::send(const char* selector) {
    // The target is held weakly, so the view does not keep it alive; lock gives null once it is
    // gone.
    neb::NEBControlMessage::send(iTarget.lock(), selector, sharedAs<neb::NEBObject>());
}

bool QKLevelView::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    const std::string& selector = message->get_selector();
    if (selector == "ResetLevels") {
        // Resets all four channel groups, not just the one on show.
        reset();
        refreshGraphics("handles");
        send(LEVELS_FINALCHANGE_SELECTOR);
        return true;
    }
    if (selector == "RGBMode") {
        // The selected item's index is used directly as the edit mode. The message counts as
        // handled even when its sender is no radio group.
        if (auto radio = std::dynamic_pointer_cast<neb::NEBRadioGroup>(message->get_sender()))
            setEditMode(radio->get_selectedItem());
        return true;
    }
    return neb::NEBView::controlMessage(message);
}

}  // namespace editor::ui
