/*
 * Turns presses, drags and wheel turns into a scroll value; each change ends in report, which
 * redraws and then messages the target. A press fixes iTrackMode and the later tracking calls act
 * by it: an arrow repeats its step, the thumb follows the finger from iTrackStart, and a page
 * press does nothing more. thumbGeometry serves the hit test, and the drag repeats its length
 * formula so that finger and thumb keep together.
 */
#include "neb/controls/NEBScrollBar.h"

#include <algorithm>
#include <cmath>

#include "aeris/core/Conversions.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/theme/NEBScrollBarTheme.h"

namespace neb {

namespace {

std::shared_ptr<NEBScrollBarTheme> scrollBarTheme() {
    auto theme = NEBScrollBarTheme::get_instance();
    // The bare interface's metrics serve a bar that has no theme yet.
    if (!theme) theme = std::make_shared<NEBScrollBarTheme>();
    return theme;
}

}  // namespace

void NEBScrollBar::readXML() {
    NEBControl::readXML();
    auto number = [&](const char* name) { return aeris::toNumber(iXML.attribute(name)); };
    if (iXML.hasAttribute("scrollValue")) iScrollValue = number("scrollValue");
    if (iXML.hasAttribute("contentSize")) iContentSize = number("contentSize");
    if (iXML.hasAttribute("viewSize")) iViewSize = number("viewSize");
    if (iXML.hasAttribute("lineSize")) iLineSize = number("lineSize");
}

void NEBScrollBar::initGraphics() {
    requireTheme<NEBScrollBarTheme>("scroll-bar")->initGraphics(sharedAs<NEBScrollBar>());
}

void NEBScrollBar::deleteGraphics() {
    if (auto theme = NEBScrollBarTheme::get_instance()) theme->deleteGraphics(sharedAs<NEBScrollBar>());
}

void NEBScrollBar::refreshGraphics(const std::string& kind) {
    if (auto theme = NEBScrollBarTheme::get_instance()) theme->refreshGraphics(sharedAs<NEBScrollBar>(), kind);
}

double NEBScrollBar::thumbSpace() {
    return scrollBarTheme()->getThumbSpace(sharedAs<NEBScrollBar>(), get_isHorizontal() ? iWidth : iHeight);
}

NEBScrollBar::ThumbGeometry NEBScrollBar::thumbGeometry() {
    auto theme = scrollBarTheme();
    auto self = sharedAs<NEBScrollBar>();
    const double space = thumbSpace();
    const double start = theme->getThumbMargin(self) + theme->getThumbOffset(self);
    ThumbGeometry thumb;
    // The negated tests also catch NaN, so the divisions below never have a zero or NaN divisor.
    if (!(iContentSize > 0) || !(maxValue() > 0)) {
        thumb.length = space;
        thumb.position = start;
        return thumb;
    }
    // With space 200, content 400, view 100 and value 150, the length is 50 and the position is
    // 150 / 300 * (200 - 50) = 75, plus start.
    thumb.length = std::floor(space * iViewSize / iContentSize);
    thumb.position = std::floor(iScrollValue / maxValue() * (space - thumb.length)) + start;
    return thumb;
}

void NEBScrollBar::report() {
    refreshGraphics(REFRESH_ALL);
    sendMessage();
}

void NEBScrollBar::stepBack(double amount) {
    iScrollValue = std::max(0.0, iScrollValue - amount);
    report();
}

void NEBScrollBar::stepForward(double amount) {
    iScrollValue = std::min(iScrollValue + amount, maxValue());
    report();
}

void NEBScrollBar::startMouseTracking(const aeris::Point& point, const std::shared_ptr<NEBEventMessage>&) {
    if (!scrollable()) return;
    auto theme = scrollBarTheme();
    auto self = sharedAs<NEBScrollBar>();
    const double pos = axis(point);
    const double length = get_isHorizontal() ? iWidth : iHeight;
    const double button = theme->getButtonSize(self);
    // Thumb is the default mode: a press that hits neither an arrow nor the free track keeps it
    // and starts a drag.
    iTrackMode = TRACK_THUMB;
    bool hitButton = false;
    if (pos < button) {
        iTrackMode = TRACK_BTN1;
        iButton1Hilite = true;
        hitButton = true;
        stepBack(iLineSize);
    }
    if (pos > length - button) {
        iTrackMode = TRACK_BTN2;
        iButton2Hilite = true;
        hitButton = true;
        stepForward(iLineSize);
    }
    if (hitButton) return;
    const double margin = theme->getThumbMargin(self);
    const ThumbGeometry thumb = thumbGeometry();
    // The margin widens the thumb's hit range on both sides. With the thumb at 75, length 50 and
    // margin 2, a press from 73 up to just under 127 grabs it, and anything outside moves by a
    // view.
    if (thumb.position - margin > pos) {
        iTrackMode = TRACK_PAGE;
        stepBack(iViewSize);
    } else if (thumb.position + thumb.length + margin <= pos) {
        iTrackMode = TRACK_PAGE;
        stepForward(iViewSize);
    }
    if (iTrackMode == TRACK_THUMB) {
        // Drags are measured from this value and not from the last move, so rounding of the drawn
        // thumb does not add up.
        iTrackStart = iScrollValue;
        mouseStateChanged(CHANGE_STARTDRAG);
    }
}

void NEBScrollBar::currentMouseTracking(const aeris::Point& start, const aeris::Point& current, const aeris::Point&,
                                        bool moved, const std::shared_ptr<NEBEventMessage>&) {
    if (!scrollable()) return;
    // A call without movement is the repeat of a held press; only the arrows act on it.
    if (!moved) {
        if (iTrackMode == TRACK_BTN1) stepBack(iLineSize);
        if (iTrackMode == TRACK_BTN2) stepForward(iLineSize);
        return;
    }
    if (iTrackMode != TRACK_THUMB) return;
    const double space = thumbSpace();
    // This must match the length in thumbGeometry. With space 200, content 400 and view 100 the
    // travel is 150 for a range of 300, so 10 pixels of drag change the value by 20.
    const double travel = space - std::floor(space * iViewSize / iContentSize);
    // Without travel the thumb fills the bar and stands at its start.
    const double value = travel > 0 ? iTrackStart + maxValue() * (axis(current) - axis(start)) / travel : 0;
    // Clamping would let NaN through, so it becomes 0 first. The scrollable() test above ensures
    // that maxValue() is above 0, as clamp needs its bounds in order.
    iScrollValue = std::clamp(std::isnan(value) ? 0.0 : value, 0.0, maxValue());
    report();
}

void NEBScrollBar::endMouseTracking(const aeris::Point&, const aeris::Point&, const aeris::Point&,
                                    const std::shared_ptr<NEBEventMessage>&) {
    if (scrollable() && iTrackMode == TRACK_THUMB) mouseStateChanged(CHANGE_ENDDRAG);
    // The highlight is cleared without asking scrollable(), so an arrow does not stay lit when the
    // bar was disabled during the press.
    if (iTrackMode == TRACK_BTN1) {
        iButton1Hilite = false;
        refreshGraphics(REFRESH_ALL);
    } else if (iTrackMode == TRACK_BTN2) {
        iButton2Hilite = false;
        refreshGraphics(REFRESH_ALL);
    }
}

void NEBScrollBar::mouseEnter() {
    if (iEnabled) mouseStateChanged(CHANGE_MOVEIN);
}

void NEBScrollBar::mouseExit() {
    if (iEnabled) mouseStateChanged(CHANGE_MOVEOUT);
}

void NEBScrollBar::mouseWheel(const aeris::Point&, double horizontal, double vertical) {
    const double d = get_isHorizontal() ? horizontal : vertical;
    if (!iEnabled || !(iContentSize > iViewSize) || d == 0) return;
    double value = iScrollValue - d * iLineSize;
    // Only the end being approached limits the value, so a value beyond the other end comes back
    // in steps and not in one jump.
    if (d < 0) value = std::min(value, maxValue());
    if (d > 0) value = std::max(value, 0.0);
    iScrollValue = value;
    report();
}

void NEBScrollBar::setupMessage(const ControlMessagePtr& message) {
    message->get_data().set("value", Value(iScrollValue));
}

void NEBScrollBar::mouseStateChanged(const std::string&) { refreshGraphics(REFRESH_ALL); }

}  // namespace neb
