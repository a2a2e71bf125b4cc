#pragma once

#include <functional>
#include <memory>

#include "neb/theme/NEBWindowTheme.h"

namespace neb {

// The framework's own window look: plain vector frames drawn into each window's drawing
// container. Documents and dialogs have a 24 unit title bar, tool windows a 16 unit one
// with a 2 unit border; the styles "plain" and "simple", the workspace and menus give the
// whole window to the content. The workspace is filled unless it is transparent.
//
// Showing and hiding tool windows, dialogs and menus may animate: the transitions module
// sets transitionFunction, which answers true when it started a transition that ends
// with the window shown or hidden; otherwise the window's visibility is set at once.
//
// A tab record's "tabRect" is a map {x, y, width, height} in workspace coordinates.
//
// The 13 metrics are read from the theme element's attributes of the same names
// ("dockHorizMargin" ...); the defaults are those below.
class NEBDefaultWindowTheme : public NEBWindowTheme {
public:
    using TransitionFunction = std::function<bool(const WindowPtr& window, bool show)>;

    static std::shared_ptr<NEBDefaultWindowTheme> get_instance() { return cInstance; }
    static inline TransitionFunction transitionFunction;

    std::optional<aeris::Rectangle> getContentRect(const WindowPtr& window) override;
    bool pointInCloseRegion(const WindowPtr& window, const aeris::Point& point) override;
    bool pointInMoveRegion(const WindowPtr& window, const aeris::Point& point) override;
    bool pointInSizeRegion(const WindowPtr& window, const aeris::Point& point) override;
    void initGraphics(const WindowPtr& window) override;
    void deleteGraphics(const WindowPtr& window) override;
    void refreshGraphics(const WindowPtr& window, const std::string& part) override;
    void showWindow(const WindowPtr& window, bool show) override;
    void startWindowDrag(const WindowPtr& window) override;
    void endWindowDrag(const WindowPtr& window) override;
    double getDockHorizMargin(const WindowPtr& window) override;
    double getDockVertMargin(const WindowPtr& window) override;
    double getDockHorizFinalMargin() override { return iDockHorizFinalMargin; }
    double getDockVertFinalMargin() override { return iDockVertFinalMargin; }
    void drawDockLine(const std::shared_ptr<aeris::Sprite>& sprite, double x1, double y1, double x2,
                      double y2) override;
    double getTabLeftOffset() override { return iTabLeftOffset; }
    double getTabRightOffset() override { return iTabRightOffset; }
    double getTabHorizOffset() override { return iTabHorizOffset; }
    double getTabTopOffset() override { return iTabTopOffset; }
    double getTabHeight() override { return iTabHeight; }
    double getTabContentVertOffset() override { return iTabContentVertOffset; }
    double getTabWidth(const Value& tab) override;
    bool pointInTabCloseRegion(const Value& tab, const aeris::Point& point) override;
    void initToolTip(const Value& tip) override;
    void deleteToolTip(const Value& tip) override;
    void showToolTip(const Value& tip) override;
    void hideToolTip(const Value& tip) override;
    void refreshToolTip(const Value& tip) override;
    void drawDragHilite(const std::shared_ptr<aeris::Sprite>& sprite, const aeris::Rectangle& rect) override;
    void drawDragFrame(const std::shared_ptr<aeris::Sprite>& sprite, const aeris::Rectangle& rect) override;

    void readXML() override;

protected:
    void construct(const aeris::XML& xml) override;
    // The height of the title bar, 0 for frameless windows.
    double titleHeight(const WindowPtr& window) const;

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
    static inline std::shared_ptr<NEBDefaultWindowTheme> cInstance;
};

}  // namespace neb
