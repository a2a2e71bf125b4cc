#pragma once

#include <memory>
#include <string>

#include "neb/view/NEBView.h"

namespace aeris {
class MovieClip;
}

namespace ui {

class QKBasePanelModule;
class QKHTMLView;

// The frame of every panel: a background clip (kept under "clip" in themeData) in one of
// four bar styles, taken from the view's id when it is read from XML ("qkbar" full bar,
// "qkbottombar" a bar 72 high at the bottom, "qktopbar" a bar at the top, otherwise a
// floating panel; the attribute "barType" overrides the id):
//   floating  "panelBackground" ("panelBackgroundW" with whiteBackground="true"): the
//             body "core" reaches 5 beyond the view on every side; "arrow" has one frame
//             per edge (1 left, 2 right, 3 top, 4 bottom) and points at the opener in
//             the float modes, hidden in the others
//   full      "viewBarBackground" over the view, 2 higher; turned to run vertically
//             when the view is not wider than high
//   bottom    "viewBarBackground", 72 high at the bottom
//   top       "viewBarTopBackground", at least 82 high, from 2 above the view
// A module in POSITION_MODE_PLAIN hides the background, so do the id marks "qkplain"
// and "qknoborder" (the latter fills the view with 0x303030 instead).
//
// While the container wipes the view (data "transition" a wipe kind) the mask reaches 5
// beyond the view on the three sides the wipe does not cross. The container's transition
// notices go on to the module. The frame itself takes no touch.
class QKPanelView : public neb::NEBView {
public:
    static constexpr int BAR_TYPE_NONE = 0;
    static constexpr int BAR_TYPE_FULL = 1;
    static constexpr int BAR_TYPE_BOTTOM = 2;
    static constexpr int BAR_TYPE_TOP = 3;
    static constexpr double ARROW_SIZE = 10;
    static constexpr double BORDER = 5;
    static constexpr double BOTTOM_BAR_HEIGHT = 72;
    static constexpr std::uint32_t NO_BORDER_COLOR = 0x303030;
    static constexpr const char* CLIP_PANEL = "panelBackground";
    static constexpr const char* CLIP_PANEL_WHITE = "panelBackgroundW";
    static constexpr const char* CLIP_BAR = "viewBarBackground";
    static constexpr const char* CLIP_TOP_BAR = "viewBarTopBackground";

    virtual std::shared_ptr<QKBasePanelModule> get_module() const { return iModule.lock(); }
    virtual void set_module(const std::shared_ptr<QKBasePanelModule>& module) { iModule = module; }
    virtual int get_barType() const { return iBarType; }
    // A view that already shows its background takes the clip of the new style.
    virtual void set_barType(int type);
    virtual bool get_whiteBackground() const { return iWhiteBackground; }
    // The background clip; null without graphics or without the artwork.
    std::shared_ptr<aeris::MovieClip> backgroundClip() const;
    // The arrow clip; null without the artwork.
    std::shared_ptr<aeris::MovieClip> arrow() const;

    virtual void setup();
    virtual void updateArrow();

    void readXML() override;
    void postCreate() override;
    void initGraphics() override;
    void deleteGraphics() override;
    void refreshGraphics(const std::string& kind = REFRESH_ALL) override;
    void refreshMask() override;
    // A panel that fills its container follows the container's size: what it holds, laid
    // out for the size it had, never holds it wider or taller.
    double calculateMinSize(const std::string& direction) override;
    // The transition notices go to the module and are answered true.
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    std::string className() const override { return "QKPanelView"; }

protected:
    void placeBackground(aeris::MovieClip& clip);

    std::weak_ptr<QKBasePanelModule> iModule;
    bool iWhiteBackground = false;
    int iBarType = BAR_TYPE_NONE;
};

// The frame of a panel showing a web page (attribute "htmlView"). Its module hears that
// a transition starts, not that it ended: the page view acts on the end itself.
class QKHTMLPanelView : public QKPanelView {
public:
    virtual std::shared_ptr<QKHTMLView> get_htmlView() const { return iHTMLView; }
    virtual void set_htmlView(const std::shared_ptr<QKHTMLView>& view) { iHTMLView = view; }

    void postCreate() override;
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    std::string className() const override { return "QKHTMLPanelView"; }

protected:
    std::shared_ptr<QKHTMLView> iHTMLView;
};

}  // namespace ui
