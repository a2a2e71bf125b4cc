#pragma once

#include <memory>
#include <optional>
#include <string>

#include "aeris/core/Value.h"
#include "aeris/display/Point.h"
#include "aeris/display/Rectangle.h"
#include "neb/core/NEBMessageHandler.h"

namespace aeris {
class Sprite;
}

namespace neb {

class NEBWindow;

// The family of window themes: window frames, tabs, docking guides, drag feedback and
// tool tips, and the frame geometry windows and the workspace ask for. The window theme
// constructed last is the family's instance.
class NEBWindowTheme : public NEBMessageHandler {
public:
    static std::shared_ptr<NEBWindowTheme> get_instance() { return cInstance; }

    // The interface answers neutrally (nothing drawn, 0, false, no rectangle or point);
    // real families override. A family used with windows answers a content rectangle.
    // Tab and tool-tip records are the workspace's maps (window, tabRect, themeData,
    // closeHilited, closeSelected, visible / text, view, offsetX, offsetY, visible,
    // themeData, displayObject ...).
    using WindowPtr = std::shared_ptr<NEBWindow>;

    // The content rectangle in the window's coordinates.
    virtual std::optional<aeris::Rectangle> getContentRect(const WindowPtr&) { return std::nullopt; }
    // Points in the window's coordinates.
    virtual bool pointInCloseRegion(const WindowPtr&, const aeris::Point&) { return false; }
    virtual bool pointInMoveRegion(const WindowPtr&, const aeris::Point&) { return false; }
    virtual bool pointInSizeRegion(const WindowPtr&, const aeris::Point&) { return false; }
    virtual void initGraphics(const WindowPtr&) {}
    virtual void deleteGraphics(const WindowPtr&) {}
    // The part is the window's refresh kind ("" for everything).
    virtual void refreshGraphics(const WindowPtr&, const std::string&) {}
    virtual void showWindow(const WindowPtr&, bool) {}
    virtual void startWindowDrag(const WindowPtr&) {}
    virtual void endWindowDrag(const WindowPtr&) {}
    virtual double getDockHorizMargin(const WindowPtr&) { return 0; }
    virtual double getDockVertMargin(const WindowPtr&) { return 0; }
    virtual double getDockHorizFinalMargin() { return 0; }
    virtual double getDockVertFinalMargin() { return 0; }
    virtual void drawDockLine(const std::shared_ptr<aeris::Sprite>&, double, double, double, double) {}
    virtual double getTabLeftOffset() { return 0; }
    virtual double getTabRightOffset() { return 0; }
    virtual double getTabHorizOffset() { return 0; }
    virtual double getTabTopOffset() { return 0; }
    virtual double getTabHeight() { return 0; }
    virtual double getTabContentVertOffset() { return 0; }
    virtual double getTabWidth(const Value&) { return 0; }
    virtual bool pointInTabCloseRegion(const Value&, const aeris::Point&) { return false; }
    virtual bool pointInTabMenuRegion(double, double, double, double, const aeris::Point&) { return false; }
    // Where the tab menu opens, in stage coordinates.
    virtual std::optional<aeris::Point> getGlobalTabMenuPos(double, double, double, double, const NEBObjectPtr&) {
        return std::nullopt;
    }
    virtual void createWindowTab(const Value&) {}
    virtual void deleteWindowTab(const Value&) {}
    virtual void refreshWindowTab(const Value&) {}
    virtual void initWindowTabBackground() {}
    virtual void deleteWindowTabBackground() {}
    virtual void refreshWindowTabBackground(double, double, double, double, bool) {}
    virtual void initToolTip(const Value&) {}
    virtual void deleteToolTip(const Value&) {}
    virtual void showToolTip(const Value&) {}
    virtual void hideToolTip(const Value&) {}
    virtual void refreshToolTip(const Value&) {}
    virtual void drawDragHilite(const std::shared_ptr<aeris::Sprite>&, const aeris::Rectangle&) {}
    virtual void drawDragFrame(const std::shared_ptr<aeris::Sprite>&, const aeris::Rectangle&) {}

    static void resetClassState() { cInstance = nullptr; }

protected:
    void construct(const aeris::XML& xml) override {
        cInstance = sharedAs<NEBWindowTheme>();
        NEBMessageHandler::construct(xml);
    }

private:
    static inline std::shared_ptr<NEBWindowTheme> cInstance;
};

}  // namespace neb
