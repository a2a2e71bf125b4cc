#pragma once

#include <memory>
#include <string>

#include "neb/gpustage/NEBDisplayObject3D.h"
#include "neb/view/NEBView.h"

namespace aeris {
class DisplayObject;
}

namespace neb {
class NEBSprite3D;
}

namespace ui {

// A view whose look is drawn by GPU nodes. Its root node holds a draw container (its own
// sprites) and then a view container (the root nodes of its GPU subviews, in subview
// order). The node follows the view: position times the zoom factor (device pixels),
// size in interface units, visibility, alpha, and clipping for a masked view. The 2D
// sprites stay for coordinates and hit testing; they draw nothing of the look.
//
// Subclasses draw their look into 2D display objects and turn it into the theme sprite
// in refreshGraphics (setThemeFromDisplayObject); a context loss ("NEBContext3DContextLost")
// refreshes the view, then its subviews, parents first. Main thread only.
class QKAView : public neb::NEBView, public neb::NEBDisplayObject3DDelegate {
public:
    static constexpr const char* SELECTOR_CONTEXT_LOST = "NEBContext3DContextLost";

    QKAView();

    const neb::NEBDisplayObject3DPtr& get_displayObject3D() const { return iDisplayObject3D; }
    void set_displayObject3D(const neb::NEBDisplayObject3DPtr& node) { iDisplayObject3D = node; }
    const neb::NEBDisplayObject3DPtr& get_drawContainer3D() const { return iDrawContainer3D; }
    void set_drawContainer3D(const neb::NEBDisplayObject3DPtr& node) { iDrawContainer3D = node; }
    const neb::NEBDisplayObject3DPtr& get_viewContainer3D() const { return iViewContainer3D; }
    void set_viewContainer3D(const neb::NEBDisplayObject3DPtr& node) { iViewContainer3D = node; }
    const std::shared_ptr<neb::NEBSprite3D>& get_theme() const { return iTheme; }

    void set_x(double x) override;
    void set_y(double y) override;
    void set_alpha(double alpha) override;
    void set_visible(bool visible) override;
    void set_hasMask(bool hasMask) override;

    void readXML() override;
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    void deleteView() override;
    void addSubview(const neb::NEBViewPtr& view) override;
    void removeFromSuperview() override;
    void resizeView(double width, double height) override;
    void deleteGraphics() override;
    void refreshGraphics(const std::string& kind = REFRESH_ALL) override;

    virtual bool onContextLost(const std::shared_ptr<neb::NEBControlMessage>& message);
    // The zoom factor changed since the node's place and the look were taken: both are taken
    // again, then the subviews', parents first.
    virtual void zoomChanged();
    void displayObjectUpdate(neb::NEBDisplayObject3D&, double) override {}
    void displayObjectRender(neb::NEBDisplayObject3D&) override {}

    std::string className() const override { return "QKAView"; }

protected:
    // Releases the theme sprite, captures `look` at the zoom factor into a texture and, when
    // that gives one, shows it as the new theme sprite in the draw container.
    void setThemeFromDisplayObject(const std::shared_ptr<aeris::DisplayObject>& look);
    void releaseTheme();

    neb::NEBDisplayObject3DPtr iDisplayObject3D;
    neb::NEBDisplayObject3DPtr iDrawContainer3D;
    neb::NEBDisplayObject3DPtr iViewContainer3D;
    std::shared_ptr<neb::NEBSprite3D> iTheme;
};

// A GPU view that sends control messages to its target with its selector and a control
// state, through the one pooled control message, to the target only.
class QKAControl : public QKAView {
public:
    neb::NEBObjectPtr get_target() const { return iTarget.lock(); }
    void set_target(const neb::NEBObjectPtr& target) { iTarget = target; }
    const std::string& get_selector() const { return iSelector; }
    void set_selector(const std::string& selector) { iSelector = selector; }
    virtual bool get_enabled() const { return iEnabled; }
    virtual void set_enabled(bool enabled) { iEnabled = enabled; }

    void readXML() override;
    void postCreate() override;
    bool get_isContainer() const override { return false; }
    bool focusEnabled() override;

    // Puts "value" 0 and "selector" into the message's data; subclasses put their value.
    virtual void setupMessage(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool sendMessage(bool isTest = false, const std::string& state = "controlStateNone");
    bool sendStartMessage();
    bool sendCurrentMessage();
    bool sendEndMessage();
    bool sendCommitMessage();
    // False, and nothing taken from the pool, without a target.
    virtual bool internalSendMessage(bool isTest, const std::string& state = "controlStateNone");

    std::string className() const override { return "QKAControl"; }

protected:
    std::weak_ptr<neb::NEBObject> iTarget;
    std::string iSelector;
    bool iEnabled = true;
};

}  // namespace ui
