#pragma once

#include <memory>
#include <string>

#include "neb/view/NEBView.h"

namespace aeris {
class MovieClip;
}

namespace ui {

class QKBasePanelModule;

// The root view of every panel. Its artwork (image resource "panelClip", kept under
// "clip" in themeData) has a background "core" and an "arrow" with one frame per edge:
// 1 left, 2 right, 3 top, 4 bottom. A panel without a bar points the arrow at its
// opener in the float modes and hides it in the others. A view without the artwork
// places no arrow.
class QKPanelView : public neb::NEBView {
public:
    static constexpr int BAR_TYPE_NONE = 0;
    static constexpr int BAR_TYPE_FULL = 1;
    static constexpr int BAR_TYPE_BOTTOM = 2;
    static constexpr int BAR_TYPE_TOP = 3;
    static constexpr double ARROW_SIZE = 10;
    static constexpr const char* ARTWORK_ID = "panelClip";

    virtual std::shared_ptr<QKBasePanelModule> get_module() const { return iModule.lock(); }
    virtual void set_module(const std::shared_ptr<QKBasePanelModule>& module) { iModule = module; }
    virtual int get_barType() const { return iBarType; }
    virtual void set_barType(int type) { iBarType = type; }
    // The arrow clip; null without the artwork.
    std::shared_ptr<aeris::MovieClip> arrow() const;

    virtual void setup();
    virtual void updateArrow();

    void readXML() override;
    void initGraphics() override;
    void deleteGraphics() override;
    // Stretches the background over the view.
    void refreshGraphics(const std::string& kind = REFRESH_ALL) override;
    std::string className() const override { return "QKPanelView"; }

protected:
    std::weak_ptr<QKBasePanelModule> iModule;
    bool iWhiteBackground = false;
    int iBarType = BAR_TYPE_NONE;
};

}  // namespace ui
