#pragma once

#include <string>

#include "neb/theme/default/NEBDefaultWindowTheme.h"

namespace ui {

// The application's window look. It draws what the framework's does (frames by type and
// style, regions, dock lines, drag looks, tabs, their pane and the tool tip, from the
// same artwork), with these differences:
// - the workspace gets no clip of its own; its themeData is made when tabbed mode first
//   needs it, whatever the workspace's style;
// - the close region answers only for a window that can close, the size region only for
//   one that can size;
// - menus show and hide through "toolwindowtransition", dialogs through
//   "dialogtransition", tool windows through "toolwindowtransition";
// - a document's frame is hidden whenever the workspace shows tabs;
// - the end of a window drag leaves the window without filters.
// - a window whose data holds GROUND_HIDDEN true keeps its ground hidden, so that a GPU
//   picture under the display list shows through it.
// A missing clip or child fails naming this family, the clip, the child and the window.
class QKWindowTheme : public neb::NEBDefaultWindowTheme {
public:
    static constexpr const char* GROUND_HIDDEN = "groundHidden";

    static void defineClass();

    bool pointInCloseRegion(const WindowPtr& window, const aeris::Point& point) override;
    bool pointInSizeRegion(const WindowPtr& window, const aeris::Point& point) override;
    void initGraphics(const WindowPtr& window) override;
    void deleteGraphics(const WindowPtr& window) override;
    void refreshGraphics(const WindowPtr& window, const std::string& kind) override;
    void showWindow(const WindowPtr& window, bool show) override;
    void endWindowDrag(const WindowPtr& window) override;
    void createWindowTab(const neb::Value& tab) override;
    void initWindowTabBackground() override;
    void initToolTip(const neb::Value& tip) override;

    std::string className() const override { return "QKWindowTheme"; }

protected:
    bool showsDocumentFrame(const neb::NEBWindow& window, bool tabbed) const override;
};

}  // namespace ui
