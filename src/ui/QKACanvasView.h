#pragma once

#include <memory>
#include <string>

#include "neb/view/NEBView.h"
#include "ui/QKMediaHostInterfaces.h"

namespace neb {
class NEBCanvas3D;
class NEBContext3D;
}  // namespace neb

namespace ui {

class QKAView;

// The bridge from the view tree to the GPU: an ordinary view owning a GPU canvas on the
// application's GPU context, whose one subview (the content view, built from everything
// inside the element) is the root of a GPU view tree hung under the canvas root.
//
// A render target of QKContext3D from postCreate to deleteView while visible; it adopts
// the context at its first frame and again after a loss. The canvas root follows the
// view's global position, also when an ancestor moves (taken again every frame); the
// back buffer reaches from the stage's corner to the view's far corner (its size times
// the zoom factor past that position), so a view below or right of the corner is drawn
// whole. Main thread only.
class QKACanvasView : public neb::NEBView, public QKCanvasViewInterface {
public:
    static constexpr const char* SELECTOR_DISPLAY_REFRESH = "QKContext3DDisplayRefresh";
    static constexpr const char* SELECTOR_CONTEXT_LOST = "NEBContext3DContextLost";

    QKACanvasView();

    const std::shared_ptr<QKAView>& get_contentView() const { return iContentView; }
    const std::shared_ptr<neb::NEBCanvas3D>& get_canvas() const { return iCanvas; }
    bool initialized() const { return iIsInitialized; }

    void set_x(double x) override;
    void set_y(double y) override;
    void set_visible(bool visible) override;
    void readXML() override;
    void postCreate() override;
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    void deleteView() override;
    void sizeTo(double width, double height) override;

    void enableRendering(bool on) override;
    bool onContextLost(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool onDisplayRefresh(const std::shared_ptr<neb::NEBControlMessage>& message);
    void render(const std::shared_ptr<neb::NEBContext3D>& context);

    std::string className() const override { return "QKACanvasView"; }

protected:
    void construct(const aeris::XML& xml) override;

private:
    void followGlobalPosition();
    void resizeToView();

    std::shared_ptr<QKAView> iContentView;
    std::shared_ptr<neb::NEBCanvas3D> iCanvas;
    bool iIsInitialized = false;
};

}  // namespace ui
