#include "ui/QKACanvasView.h"

#include <algorithm>
#include <cmath>

#include "aeris/core/XML.h"
#include "aeris/display/Bitmap.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/Rectangle.h"
#include "aeris/display/Sprite.h"
#include "aeris/display/Stage.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBMessage.h"
#include "neb/gpustage/NEBCanvas3D.h"
#include "neb/gpustage/NEBContext3D.h"
#include "ui/QKAView.h"
#include "utils/QKContext3D.h"
#include "utils/QKRuntime.h"

namespace ui {

using utils::QKContext3D;

QKACanvasView::QKACanvasView()
    : iCanvas(neb::NEBObject::create<neb::NEBCanvas3D>(utils::QKRuntime::stage())),
      iZoom(utils::QKRuntime::zoomFactor()) {
    iCanvas->set_backgroundColor(neb::NEBColor(50 / 255.0, 50 / 255.0, 50 / 255.0, 1));
    iCanvas->get_renderHelper().set_zoomFactor(iZoom);
}

void QKACanvasView::construct(const aeris::XML& xml) {
    NEBView::construct(xml);
    if (!iSubviews.empty()) iContentView = std::dynamic_pointer_cast<QKAView>(iSubviews.front());
    if (!iContentView) {
        iContentView = neb::NEBObject::create<QKAView>();
        addSubview(iContentView);
    }
    iCanvas->get_displayObject()->addChild(iContentView->get_displayObject3D());
}

void QKACanvasView::readXML() {
    // A copy: the layout's own element stays as written for the next screen built from it.
    iXML = iXML.copy();
    auto content = aeris::XML::element("qkaview");
    for (const aeris::XML& child : iXML.elements()) content.appendChild(child.copy());
    iXML.setChildren(content);
    // Before the base reads the position, which the canvas would otherwise follow.
    iInDisplayList = iXML.attributeIfPresent("inDisplayList").value_or("") == "true";
    iDrawsFirst = iInDisplayList && iXML.attributeIfPresent("drawFirst").value_or("") == "true";
    NEBView::readXML();
}

void QKACanvasView::postCreate() {
    NEBView::postCreate();
    iContentView->set_x(0);
    iContentView->set_y(0);
    iContentView->set_width(iWidth);
    iContentView->set_height(iHeight);
    iContentView->set_sizeBehaveX(SIZE_BEHAVIOUR_SCALE);
    iContentView->set_sizeBehaveY(SIZE_BEHAVIOUR_SCALE);
    auto self = sharedAs<QKACanvasView>();
    // One laid out hidden starts drawing when it is shown.
    if (get_visible()) QKContext3D::get_instance()->addRenderTarget(self, iDrawsFirst);
    neb::NEBMessage::registerForBroadcast(SELECTOR_CONTEXT_LOST, self);
}

void QKACanvasView::enableRendering(bool on) {
    auto self = sharedAs<QKACanvasView>();
    // Shown again, the picture may have gone meanwhile.
    if (iCanvas) iCanvas->markChanged();
    if (on)
        QKContext3D::get_instance()->addRenderTarget(self, iDrawsFirst);
    else
        QKContext3D::get_instance()->removeRenderTarget(self);
}

void QKACanvasView::set_visible(bool visible) {
    enableRendering(visible);
    NEBView::set_visible(visible);
}

void QKACanvasView::followGlobalPosition() {
    // Drawn into its own picture, the canvas starts at the back buffer's corner.
    if (!iCanvas || iInDisplayList) return;
    // On whole pixels: a view at a fraction (a 50-unit bar at a zoom of 5/3) would draw
    // every sprite of the tree between two pixels, blurred.
    const aeris::Point at = iDisplayObject->localToGlobal(aeris::Point(0, 0));
    const aeris::Point global(std::round(at.x), std::round(at.y));
    const auto& root = iCanvas->get_displayObject();
    if (root->get_x() == global.x && root->get_y() == global.y) return;
    root->set_x(global.x);
    root->set_y(global.y);
    if (iIsInitialized) resizeToView();
}

void QKACanvasView::set_x(double x) {
    NEBView::set_x(x);
    followGlobalPosition();
}

void QKACanvasView::set_y(double y) {
    NEBView::set_y(y);
    followGlobalPosition();
}

void QKACanvasView::resizeToView() {
    if (iInDisplayList) return;
    const double zoom = utils::QKRuntime::zoomFactor();
    // The back buffer starts at the stage's corner, where the root's global position is
    // counted from: it reaches to the view's far corner.
    const auto& root = iCanvas->get_displayObject();
    iCanvas->resizeCanvas(aeris::Rectangle(0, 0, std::max(0.0, root->get_x()) + iWidth * zoom,
                                           std::max(0.0, root->get_y()) + iHeight * zoom));
}

void QKACanvasView::sizeTo(double width, double height) {
    NEBView::sizeTo(width, height);
    if (iCanvas) resizeToView();
}

bool QKACanvasView::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    const std::string& selector = message->get_selector();
    if (selector == SELECTOR_CONTEXT_LOST) return onContextLost(message);
    if (selector == SELECTOR_DISPLAY_REFRESH) return onDisplayRefresh(message);
    return NEBView::controlMessage(message);
}

bool QKACanvasView::onDisplayRefresh(const std::shared_ptr<neb::NEBControlMessage>& message) {
    const aeris::Value data = message->get_data();
    render(data.isMap() ? data.get("context").asObject<neb::NEBContext3D>() : nullptr);
    return true;
}

void QKACanvasView::render(const std::shared_ptr<neb::NEBContext3D>& context) {
    if (!get_visible() || !iCanvas || !context) return;
    // Under a hidden view (the workspace while a wipe runs) nothing of the canvas shows: each
    // frame it drew there the wipe drew over, and the shared back buffer was sized to the
    // canvas and back to the wipe's, each time reading the last picture back. Shown again,
    // the canvas draws: another's picture came meanwhile.
    for (aeris::DisplayObjectPtr o = iDisplayObject ? iDisplayObject->parent() : nullptr; o; o = o->parent())
        if (!o->visible()) return;
    if (!iIsInitialized) {
        iCanvas->initFromContext3D(context);
        iIsInitialized = true;
        // Adopting sizes the back buffer to the stage; the view's own size is the canvas.
        resizeToView();
    }
    followZoom();
    if (iInDisplayList) {
        renderIntoPicture(context);
        return;
    }
    followGlobalPosition();
    // Under the display list the picture would keep its full strength where the views over
    // it are dimmed (their window under a modal dialog): it is dimmed as much.
    double shown = 1;
    for (std::shared_ptr<aeris::DisplayObject> o = iDisplayObject; o; o = o->parent()) shown *= o->alpha();
    iCanvas->set_veil(1 - shown);
    iCanvas->render(context);
}

void QKACanvasView::followZoom() {
    // The window's first size may come after the screen was built (the zoom follows the
    // size), or the user resizes it: the tree took its places and looks at the old zoom.
    const double zoom = utils::QKRuntime::zoomFactor();
    if (zoom == iZoom) return;
    iZoom = zoom;
    iCanvas->get_renderHelper().set_zoomFactor(zoom);
    iCanvas->markChanged();
    iContentView->zoomChanged();
    resizeToView();
}

void QKACanvasView::renderIntoPicture(const std::shared_ptr<neb::NEBContext3D>& context) {
    const double zoom = utils::QKRuntime::zoomFactor();
    const int width = std::max(1, int(std::ceil(iWidth * zoom))), height = std::max(1, int(std::ceil(iHeight * zoom)));
    if (!iPicture || iPicture->width() != width || iPicture->height() != height) {
        iPicture = std::make_shared<aeris::BitmapData>(width, height, false, 0xFF000000u);
        if (!iPictureShown) {
            iPictureShown = std::make_shared<aeris::Bitmap>(iPicture);
            iDisplayObject->addChildAt(iPictureShown, 0);
        } else {
            iPictureShown->setBitmapData(iPicture);
        }
        iPictureShown->setScaleX(1 / zoom);
        iPictureShown->setScaleY(1 / zoom);
    }
    iCanvas->renderToBitmapData(context, iPicture);
}

bool QKACanvasView::onContextLost(const std::shared_ptr<neb::NEBControlMessage>&) {
    iIsInitialized = false;
    if (!iCanvas) return true;
    if (auto context = QKContext3D::get_instance()->get_context()) {
        iCanvas->initFromContext3D(context);
        iCanvas->handleContextLost();
    }
    auto message = std::make_shared<neb::NEBControlMessage>(SELECTOR_CONTEXT_LOST, sharedAs<neb::NEBObject>(), false,
                                                            neb::NEBControlMessage::STATE_NONE);
    iContentView->takeMessage(message);
    return true;
}

void QKACanvasView::deleteView() {
    auto self = sharedAs<QKACanvasView>();
    neb::NEBMessage::unregisterForBroadcast(SELECTOR_CONTEXT_LOST, self);
    QKContext3D::get_instance()->removeRenderTarget(self);
    if (iCanvas) {
        // The content view releases its own tree below.
        iContentView->get_displayObject3D()->removeFromParent();
        iCanvas->dispose();
        iCanvas = nullptr;
    }
    if (iPictureShown && iPictureShown->parent()) iPictureShown->parent()->removeChild(iPictureShown);
    iPictureShown = nullptr;
    iPicture = nullptr;
    NEBView::deleteView();
}

}  // namespace ui
