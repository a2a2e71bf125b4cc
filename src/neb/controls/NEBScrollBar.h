#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "neb/controls/NEBControl.h"
#include "neb/view/NEBScrollBarInterface.h"

namespace neb {

// A scroll bar: an arrow at each end (a line per press, repeated while held), the free
// track (a view per press), the thumb (dragged by the finger's total displacement) and the
// wheel (a line per unit; positive scrolls back). The value runs from 0 to content size
// minus view size; a bar wider than high is horizontal. Every change redraws and sends
// one plain message with data "value". Lengths along the bar come from the scroll-bar
// theme. Steps clamp only on the side they move toward; the drag clamps both sides.
// A bar whose view is not smaller than its content ignores presses and the wheel.
//
// The accessors only store.
class NEBScrollBar : public NEBControl, public NEBScrollBarInterface {
public:
    static constexpr const char* CHANGE_STARTDRAG = "startDrag";
    static constexpr const char* CHANGE_ENDDRAG = "endDrag";
    static constexpr const char* CHANGE_MOVEIN = "enter";
    static constexpr const char* CHANGE_MOVEOUT = "exit";
    static constexpr std::int32_t TRACK_THUMB = 0;
    static constexpr std::int32_t TRACK_BTN1 = 1;
    static constexpr std::int32_t TRACK_BTN2 = 2;
    static constexpr std::int32_t TRACK_PAGE = 3;

    // The thumb's length and its position along the bar, for hit tests and themes.
    struct ThumbGeometry {
        double length = 0;
        double position = 0;
    };

    double get_scrollValue() const override { return iScrollValue; }
    void set_scrollValue(double value) override { iScrollValue = value; }
    double get_contentSize() const override { return iContentSize; }
    void set_contentSize(double size) override { iContentSize = size; }
    virtual double get_lineSize() const { return iLineSize; }
    virtual void set_lineSize(double size) { iLineSize = size; }
    double get_viewSize() const override { return iViewSize; }
    void set_viewSize(double size) override { iViewSize = size; }
    virtual bool get_isHorizontal() const { return iWidth > iHeight; }
    virtual bool get_button1Hilite() const { return iButton1Hilite; }
    virtual bool get_button2Hilite() const { return iButton2Hilite; }
    std::int32_t get_trackMode() const { return iTrackMode; }
    void set_selector(const std::string& selector) override { NEBControl::set_selector(selector); }
    void set_target(const NEBObjectPtr& target) override { NEBControl::set_target(target); }

    // "scrollValue", "contentSize", "viewSize", "lineSize".
    void readXML() override;
    void initGraphics() override;
    void deleteGraphics() override;
    void refreshGraphics(const std::string& kind = REFRESH_ALL) override;
    void startMouseTracking(const aeris::Point& start, const std::shared_ptr<NEBEventMessage>& msg) override;
    void currentMouseTracking(const aeris::Point& start, const aeris::Point& current, const aeris::Point& previous,
                              bool moved, const std::shared_ptr<NEBEventMessage>& msg) override;
    void endMouseTracking(const aeris::Point& start, const aeris::Point& end, const aeris::Point& previous,
                          const std::shared_ptr<NEBEventMessage>& msg) override;
    void mouseEnter() override;
    void mouseExit() override;
    void mouseWheel(const aeris::Point& point, double horizontal, double vertical) override;
    // Data "value" only.
    void setupMessage(const ControlMessagePtr& message) override;

    virtual void mouseStateChanged(const std::string& change);

    // With nothing to scroll the thumb stands at its start.
    ThumbGeometry thumbGeometry();

    std::string className() const override { return "NEBScrollBar"; }

protected:
    bool scrollable() const { return iEnabled && iViewSize < iContentSize; }
    double maxValue() const { return iContentSize - iViewSize; }
    double axis(const aeris::Point& point) const { return get_isHorizontal() ? point.x : point.y; }
    double thumbSpace();
    void report();
    void stepBack(double amount);
    void stepForward(double amount);

    double iScrollValue = 0;
    double iContentSize = 2;
    double iLineSize = 0.1;
    double iViewSize = 1;
    bool iButton1Hilite = false;
    bool iButton2Hilite = false;
    std::int32_t iTrackMode = TRACK_THUMB;
    double iTrackStart = std::numeric_limits<double>::quiet_NaN();
};

}  // namespace neb
