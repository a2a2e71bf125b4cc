#pragma once

#include <memory>
#include <string>

#include "neb/view/NEBView.h"
#include "ui/QKMediaHostInterfaces.h"

namespace aeris {
class Bitmap;
class BitmapData;
}  // namespace aeris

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
// the context at its first frame and again after a loss. On the GPU layer the picture is
// dimmed by the view's alpha and its ancestors', as the display list dims what it draws. The canvas root follows the
// view's global position (rounded to whole pixels), also when an ancestor moves (taken again every frame); the
// back buffer reaches from the stage's corner to the view's far corner (its size times
// the zoom factor past that position), so a view below or right of the corner is drawn
// whole.
//
// With the attribute inDisplayList="true" the canvas draws each frame into a picture shown
// by the view itself, under its subviews' sprites, instead of onto the screen's GPU layer:
// a canvas that lives in a panel of the display list (over other views, under alerts)
// shows where the panel is and is covered like any view. Its root stays at the back
// buffer's corner and it leaves the GPU layer to the canvases that present. With
// drawFirst="true" besides, it draws each frame before them (a screen's bar beside the
// screen's presented canvas, whose picture must stay the frame's last). Main thread only.
//
// At rest (nothing in the GPU tree, the view's place or size changed since the last frame)
// a frame leaves the picture as it is shown: the canvas neither walks its tree nor draws.
class QKACanvasView : public neb::NEBView, public QKCanvasViewInterface {
public:
    static constexpr const char* SELECTOR_DISPLAY_REFRESH = "QKContext3DDisplayRefresh";
    static constexpr const char* SELECTOR_CONTEXT_LOST = "NEBContext3DContextLost";

    QKACanvasView();

    const std::shared_ptr<QKAView>& get_contentView() const { return iContentView; }
    const std::shared_ptr<neb::NEBCanvas3D>& get_canvas() const { return iCanvas; }
    bool initialized() const { return iIsInitialized; }
    bool inDisplayList() const { return iInDisplayList; }
    // The last frame drawn in display-list mode (device pixels), null before the first.
    const std::shared_ptr<aeris::BitmapData>& picture() const { return iPicture; }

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
    void renderIntoPicture(const std::shared_ptr<neb::NEBContext3D>& context);
    void followZoom();

    std::shared_ptr<QKAView> iContentView;
    std::shared_ptr<neb::NEBCanvas3D> iCanvas;
    bool iIsInitialized = false;
    bool iInDisplayList = false;
    bool iDrawsFirst = false;
    // The zoom factor the tree's places and looks were taken at.
    double iZoom;
    std::shared_ptr<aeris::BitmapData> iPicture;
    std::shared_ptr<aeris::Bitmap> iPictureShown;
};

}  // namespace ui
