#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "neb/theme/NEBWindowTheme.h"

namespace aeris {
class BitmapFilter;
}

namespace neb {

class NEBWorkspace;

// The framework's own window look, drawn from artwork clips chosen by the window's type
// and style: "workspace", "documentWindow" (documents and dialogs), "toolWindow",
// "menuWindow"; the style "simple" shows "plainWindow" and "plain" nothing. Each framed
// clip has the states "hilite" (active) and "disabled", whose named children the refresh
// shows, hides and stretches. The window's themeData holds the clip under "mainClip"; a
// missing clip or child fails initGraphics naming it, and the window keeps no themeData.
//
// Documents and dialogs have a 24 unit title bar, tool windows a 16 unit one inside a 2
// unit border. An inactive document or dialog shows its content at alpha 0.5 in a window
// at 0.95. Tool windows, dialogs and menus show and hide through the registered
// transitions "toolwindowtransition", "dialogtransition" and "menutransition" when
// there are such; otherwise at once.
//
// A "menuWindowClose" timer message addressed to the theme, with the window in its data
// under "window", fades the window out over its duration and hides it (at once for a
// duration of 0 or less). Tabs ("windowTab", "windowTabPane") and the tool tip ("toolTip")
// keep their clip in their record's themeData under "clip" (the pane's under "tabClip" in
// the workspace's). A tab record's "tabRect" is a map {x, y, width, height} in workspace
// coordinates. Hiding the tip fades it over 400 ms; a second hide restarts the fade and
// deleting the tip ends it.
//
// The 13 metrics are read from the theme element's attributes of the same names
// ("dockHorizMargin" ...); the defaults are those below.
class NEBDefaultWindowTheme : public NEBWindowTheme {
public:
    static constexpr const char* MENU_WINDOW_CLOSE = "menuWindowClose";
    static constexpr const char* TOOL_TIP_FADE = "showToolTip";

    std::optional<aeris::Rectangle> getContentRect(const WindowPtr& window) override;
    bool pointInCloseRegion(const WindowPtr& window, const aeris::Point& point) override;
    bool pointInMoveRegion(const WindowPtr& window, const aeris::Point& point) override;
    bool pointInSizeRegion(const WindowPtr& window, const aeris::Point& point) override;
    void initGraphics(const WindowPtr& window) override;
    void deleteGraphics(const WindowPtr& window) override;
    void refreshGraphics(const WindowPtr& window, const std::string& part) override;
    void showWindow(const WindowPtr& window, bool show) override;
    // A tool window goes half transparent with an added (zero) blur; the end of the drag
    // gives it back its opacity and the filters it had before.
    void startWindowDrag(const WindowPtr& window) override;
    void endWindowDrag(const WindowPtr& window) override;
    double getDockHorizMargin(const WindowPtr& window) override;
    double getDockVertMargin(const WindowPtr& window) override;
    double getDockHorizFinalMargin() override { return iDockHorizFinalMargin; }
    double getDockVertFinalMargin() override { return iDockVertFinalMargin; }
    // Fills the rounded rectangle 3 units around the line in the hilite colour at 0.8.
    void drawDockLine(const std::shared_ptr<aeris::Sprite>& sprite, double x1, double y1, double x2,
                      double y2) override;
    double getTabLeftOffset() override { return iTabLeftOffset; }
    double getTabRightOffset() override { return iTabRightOffset; }
    double getTabHorizOffset() override { return iTabHorizOffset; }
    double getTabTopOffset() override { return iTabTopOffset; }
    double getTabHeight() override { return iTabHeight; }
    double getTabContentVertOffset() override { return iTabContentVertOffset; }
    // floor(title width + add space [+ image space] [+ close space when active and
    // closable]); the title is the window's current one.
    double getTabWidth(const Value& tab) override;
    bool pointInTabCloseRegion(const Value& tab, const aeris::Point& point) override;
    bool pointInTabMenuRegion(double x, double y, double width, double height, const aeris::Point& point) override;
    std::optional<aeris::Point> getGlobalTabMenuPos(double x, double y, double width, double height,
                                                    const NEBObjectPtr& menu) override;
    void createWindowTab(const Value& tab) override;
    void deleteWindowTab(const Value& tab) override;
    void refreshWindowTab(const Value& tab) override;
    void initWindowTabBackground() override;
    void deleteWindowTabBackground() override;
    void refreshWindowTabBackground(double x, double y, double width, double height, bool showMenu) override;
    void initToolTip(const Value& tip) override;
    void deleteToolTip(const Value& tip) override;
    void showToolTip(const Value& tip) override;
    void hideToolTip(const Value& tip) override;
    // One line up to 200 wide, else wrapped at 200; the back 12 wider than the text. Keeps
    // the tip inside the workspace's width.
    void refreshToolTip(const Value& tip) override;
    void drawDragHilite(const std::shared_ptr<aeris::Sprite>& sprite, const aeris::Rectangle& rect) override;
    void drawDragFrame(const std::shared_ptr<aeris::Sprite>& sprite, const aeris::Rectangle& rect) override;

    bool timerMessage(const std::shared_ptr<NEBTimerMessage>& message) override;
    // A tick of the tip's fade: alpha 1 - progress, hidden at the end. Answers true.
    virtual bool fadeToolTip(const std::shared_ptr<NEBTimerMessage>& message);

    void readXML() override;

    std::string className() const override { return "NEBDefaultWindowTheme"; }

protected:
    // Whether a document's frame shows: not while the workspace shows tabs, unless the
    // document is the editor's.
    virtual bool showsDocumentFrame(const NEBWindow& window, bool tabbed) const;

    double iDockHorizMargin = 2;
    double iDockVertMargin = 2;
    double iDockHorizFinalMargin = 2;
    double iDockVertFinalMargin = 2;
    double iTabLeftOffset = 6;
    double iTabRightOffset = 18;
    double iTabHorizOffset = 2;
    double iTabTopOffset = 8;
    double iTabHeight = 20;
    double iTabContentVertOffset = 5;
    double iTabWidthAddSpace = 20;
    double iTabWidthImageSpace = 20;
    double iTabWidthCloseSpace = 15;

private:
    using FilterList = std::vector<std::shared_ptr<aeris::BitmapFilter>>;
    // The filters of windows being dragged as they were before the drag.
    std::vector<std::pair<std::weak_ptr<NEBWindow>, FilterList>> iDragFilters;
};

}  // namespace neb
