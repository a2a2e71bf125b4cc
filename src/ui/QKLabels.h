#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "aeris/core/ListenerId.h"
#include "neb/controls/NEBButton.h"
#include "neb/view/NEBText.h"
#include "neb/view/NEBView.h"

namespace aeris {
class MovieClip;
class TextField;
class Timer;
}  // namespace aeris

namespace ui {

// A one-line label shortened with "..." at its end ("end"), in its middle ("middle") or
// not at all ("none") when it does not fit; `text` keeps the whole text.
class QKText : public neb::NEBText {
public:
    const std::string& get_truncate() const { return iTruncate; }
    void set_truncate(const std::string& mode) { iTruncate = mode; }
    std::shared_ptr<aeris::TextField> shownField() const;

    void readXML() override;
    void initGraphics() override;
    void refreshGraphics(const std::string& kind = REFRESH_ALL) override;
    void startMouseTracking(const aeris::Point&, const std::shared_ptr<neb::NEBEventMessage>&) override {}
    void currentMouseTracking(const aeris::Point&, const aeris::Point&, const aeris::Point&, bool,
                              const std::shared_ptr<neb::NEBEventMessage>&) override {}
    void endMouseTracking(const aeris::Point&, const aeris::Point&, const aeris::Point&,
                          const std::shared_ptr<neb::NEBEventMessage>&) override {}
    void mouseEnter() override {}
    void mouseMove(const aeris::Point&) override {}
    void mouseExit() override {}
    std::string className() const override { return "QKText"; }

protected:
    std::string iTruncate = "end";
};

// A label that acts as a link: drawn in its colour (a blue unless set) and sending its
// selector to its target whenever a touch on it ends.
class QKActionText : public QKText {
public:
    static constexpr std::int32_t DEFAULT_COLOR = 0x197BCE;

    neb::NEBObjectPtr get_target() const { return iTarget; }
    void set_target(const neb::NEBObjectPtr& target) { iTarget = target; }
    const std::string& get_selector() const { return iSelector; }
    void set_selector(const std::string& selector) { iSelector = selector; }
    bool get_enabled() const { return iEnabled; }
    void set_enabled(bool enabled) { iEnabled = enabled; }
    std::int32_t get_color() const { return iColor; }
    void set_color(std::int32_t color) { iColor = color; }

    void readXML() override;
    void postCreate() override;
    void initGraphics() override;
    void refreshGraphics(const std::string& kind = REFRESH_ALL) override;
    void endMouseTracking(const aeris::Point&, const aeris::Point&, const aeris::Point&,
                          const std::shared_ptr<neb::NEBEventMessage>&) override;
    void deleteView() override;
    std::string className() const override { return "QKActionText"; }

private:
    neb::NEBObjectPtr iTarget;
    std::string iSelector;
    bool iEnabled = true;
    std::int32_t iColor = -1;
};

// A view filled edge to edge with one opaque colour.
class QKColoredView : public neb::NEBView {
public:
    std::uint32_t get_color() const { return iColor; }
    void set_color(std::uint32_t color) { iColor = color; }
    void readXML() override;
    void initGraphics() override {}
    void deleteGraphics() override {}
    void refreshGraphics(const std::string& kind = REFRESH_ALL) override;
    std::string className() const override { return "QKColoredView"; }

private:
    std::uint32_t iColor = 0;
};

// A colour swatch button: an ellipse of its colour in the "searchColorButton" face, with
// a mark while selected.
class QKColorButton : public neb::NEBButtonBase {
public:
    std::uint32_t get_color() const { return iColor; }
    void set_color(std::uint32_t color) { iColor = color; }
    std::shared_ptr<aeris::MovieClip> clip() const;

    void readXML() override;
    void initGraphics() override;
    void deleteGraphics() override;
    void refreshGraphics(const std::string& kind = REFRESH_ALL) override;
    void mouseMove(const aeris::Point&) override {}
    std::string className() const override { return "QKColorButton"; }

private:
    std::uint32_t iColor = 0;
};

// A push button that shows a count beside its title; the two are centred together.
class QKNumberedButton : public neb::NEBButton {
public:
    double get_numberValue() const { return iNumberValue; }
    void set_numberValue(double value) { iNumberValue = value; }
    std::shared_ptr<aeris::MovieClip> numberedClip() const { return iNumberedClip; }
    // The face in use: "selected" while held, "hilite", or "disabled".
    std::shared_ptr<aeris::MovieClip> face() const;
    std::shared_ptr<aeris::MovieClip> buttonClip() const;

    void initGraphics() override;
    void deleteGraphics() override;
    void refreshGraphics(const std::string& kind = REFRESH_ALL) override;
    std::string className() const override { return "QKNumberedButton"; }

private:
    double iNumberValue = 0;
    std::shared_ptr<aeris::MovieClip> iNumberedClip;
    double iOriginalXPos = 0;
};

// A paged view over its first subview: dragged with a kinetic page scroll, or paged by
// the arrows of the indicator strip along its right edge, which also shows up to four
// page dots. Sends no messages.
class QKSwipeView : public neb::NEBView {
public:
    static constexpr int SCROLL_TYPE_NONE = 0;
    static constexpr int SCROLL_TYPE_VERTICAL = 1;
    static constexpr int SCROLL_TYPE_HORIZONTAL = 2;
    static constexpr const char* SCROLL_ID = "swipeView";
    static constexpr double TAP_DISTANCE = 8;
    static constexpr double PAGE_TIME = 200;

    int get_scrollType() const { return iScrollType; }
    int get_pageCount() const { return iPageCount; }
    int get_pageIdx() const { return iPageIdx; }
    bool get_scrolls() const { return iScrolls; }
    std::shared_ptr<aeris::MovieClip> clip() const;

    void readXML() override { NEBView::readXML(); }
    void postCreate() override;
    void deleteView() override;
    void initGraphics() override;
    void deleteGraphics() override;
    void refreshGraphics(const std::string& kind = REFRESH_ALL) override;
    void startMouseTracking(const aeris::Point& start, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void currentMouseTracking(const aeris::Point& start, const aeris::Point& current, const aeris::Point& previous,
                              bool moved, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void endMouseTracking(const aeris::Point& start, const aeris::Point& end, const aeris::Point& previous,
                          const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void mouseEnter() override {}
    void mouseMove(const aeris::Point&) override {}
    void mouseExit() override {}
    virtual void startScroll(int direction);
    virtual void animEvent();
    std::string className() const override { return "QKSwipeView"; }

private:
    neb::NEBView::ViewPtr content() const;
    void scrollVertFunc(double position);
    void scrollHorizFunc(double position);

    int iScrollType = SCROLL_TYPE_NONE;
    aeris::Point iStartViewPos;
    double iScrollMargin = 45;
    std::shared_ptr<aeris::Timer> iAnimTimer;
    aeris::ListenerId iAnimListener;
    int iAnimStartTime = 0;
    int iScrollDirection = 0;
    bool iScrolls = false;
    bool iSwiped = false;
    int iPageCount = 1;
    int iPageIdx = 0;
};

}  // namespace ui
