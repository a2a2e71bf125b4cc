/*
 * Moves a panel by animating one property of a textured quad while the panel's own view is hidden.
 * beginTransitionAs takes the snapshot, chooses the property with its two end values and starts an
 * animation whose completion calls finish. finish and release call each other, and iRunning makes
 * the shared clean-up run once per transition. doUpdate renews the snapshot when the zoom factor
 * has changed.
 */
#include "ui/QKAPanelTransitionSprite.h"

#include "aeris/core/Errors.h"
#include "aeris/display/Sprite.h"
#include "neb/animation/NEBAnimation.h"
#include "neb/core/NEBApplicationInterface.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/gpustage/NEBCanvas3D.h"
#include "neb/gpustage/NEBContext3D.h"
#include "neb/gpustage/NEBTexture.h"
#include "ui/QKBaseContainerView.h"
#include "ui/QKBasePanelModule.h"
#include "ui/QKPanelView.h"
#include "utils/QKRuntime.h"
#include "utils/QKUtils.h"

namespace ui {

// The throw comes before any change, so a failed call leaves no busy level or frame rate to give
// back. The view stays hidden at the end too: finish does not show it again.
void QKAPanelTransitionSprite::beginTransitionAs(int kind, const std::shared_ptr<neb::NEBStateMessage>& message) {
    auto canvas = get_canvas3D();
    if (!canvas) throw aeris::IllegalOperationError(NOT_IN_TREE_TEXT);
    auto app = neb::NEBApplicationInterface::get_instance();
    if (app) app->startBusy();
    iRunning = true;
    takeSnapshot();
    iPanelModule->get_view()->set_visible(false);
    utils::QKUtils::setFrameRate(60);
    const double zoom = iZoom;

    // Travel is the container's size times the snapshot's zoom: 800 units at zoom 2 slide by 1600.
    // Without a container the distance is 0.
    auto container = iPanelModule->get_containerView();
    const double w = (container ? container->get_width() : 0) * zoom, h = (container ? container->get_height() : 0) * zoom;
    std::string property;
    double from = 0, to = 0;
    switch (kind) {
        case TRANSITION_TO_BOTTOM: property = "y", from = 0, to = h; break;
        case TRANSITION_FROM_BOTTOM: property = "y", from = h, to = 0; break;
        case TRANSITION_FROM_RIGHT: property = "x", from = w, to = 0; break;
        case TRANSITION_TO_RIGHT: property = "x", from = 0, to = w; break;
        case TRANSITION_ALPHA_FADE_IN: property = "alpha", from = 0, to = 1; break;
        case TRANSITION_ALPHA_FADE_OUT: property = "alpha", from = 1, to = 0; break;
        default:
            // NONE, and a kind it does not know, end at once.
            finish(message, true);
            return;
    }
    setAnimatedProperty(property, from);
    auto animation = neb::NEBBasicAnimation::animationWithPropertyAndValues(property, from, to);
    animation->set_duration(DURATION);
    // Held weakly, so the closure does not keep the sprite alive; if the sprite is gone by then,
    // nothing is reported.
    std::weak_ptr<QKAPanelTransitionSprite> weak = std::static_pointer_cast<QKAPanelTransitionSprite>(self());
    animation->set_completeClosure([weak, message](const std::shared_ptr<neb::NEBAnimation>&) {
        if (auto sprite = weak.lock()) sprite->finish(message, true);
    });
    addAnimation(animation);
}

void QKAPanelTransitionSprite::takeSnapshot() {
    const double zoom = utils::QKRuntime::zoomFactor();
    iZoom = zoom;
    auto look = iPanelModule->get_view()->get_displayObject();
    const bool shown = look->visible();
    double z = 1;
    // At zoom 2 the factors are 0.5 × 2 = 1; at 1.5 the view keeps scale 1 and z stays 1.
    // Afterwards the scale is set to 1, not to an earlier value, so the view's display object must
    // normally stand at scale 1.
    if (zoom >= 2) {
        look->setScaleX(0.5);
        look->setScaleY(0.5);
        z = zoom;
    }
    look->setVisible(true);
    auto texture = neb::NEBTexture::createTextureFromDisplayObjectWithZoom(look, z, true);
    look->setVisible(shown);
    look->setScaleX(1);
    look->setScaleY(1);
    if (auto canvas = get_canvas3D()) {
        if (auto context = canvas->get_context()) context->bindTexture(texture);
    }
    setTexture(texture);
    set_scaleX(zoom);
    set_scaleY(zoom);
}

void QKAPanelTransitionSprite::doUpdate(double elapsed) {
    NEBSprite3D::doUpdate(elapsed);
    if (iZoom != 0 && iZoom != utils::QKRuntime::zoomFactor() && iPanelModule->get_view()) takeSnapshot();
}

void QKAPanelTransitionSprite::finish(const std::shared_ptr<neb::NEBStateMessage>& message, bool report) {
    if (!iRunning) return;
    // Cleared first: release() below calls finish again, which must then return without ending the
    // busy level twice.
    iRunning = false;
    if (auto app = neb::NEBApplicationInterface::get_instance()) app->endBusy();
    utils::QKUtils::resetFrameRate();
    if (report && message) {
        message->set_state(STATE_COMPLETE);
        message->send();
        neb::Value data = message->get_data();
        utils::QKUtils::releaseObject(data);
    }
    if (report) release();
}

void QKAPanelTransitionSprite::release() {
    // Released before its end: the busy level and frame rate come back, unreported.
    finish(nullptr, false);
    NEBSprite3D::release();
}

}  // namespace ui
