/*
 * Keeps a tree of GPU nodes in step with a tree of views, and lets controls report to a target.
 * The QKAView setters pass each change to the base view as well as to the root node, so the two
 * hold the same state. Looks are captured at the current zoom, so a zoom change or a lost context
 * runs refreshGraphics again here and then in the subviews. In QKAControl the send methods all go
 * through the virtual internalSendMessage, which has setupMessage fill the message before the
 * target gets it.
 */
#include "ui/QKAView.h"

#include "aeris/core/Conversions.h"
#include "aeris/core/XML.h"
#include "aeris/display/DisplayObject.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/gpustage/NEBSprite3D.h"
#include "neb/gpustage/NEBTexture.h"
#include "utils/QKRuntime.h"

namespace ui {

using neb::NEBDisplayObject3D;
using neb::NEBObject;

QKAView::QKAView()
    : iDisplayObject3D(NEBObject::create<NEBDisplayObject3D>()),
      iDrawContainer3D(NEBObject::create<NEBDisplayObject3D>()),
      iViewContainer3D(NEBObject::create<NEBDisplayObject3D>()) {
    iDisplayObject3D->addChild(iDrawContainer3D);
    iDisplayObject3D->addChild(iViewContainer3D);
}

void QKAView::set_x(double x) {
    NEBView::set_x(x);
    // The view keeps interface units and the node gets device pixels: x = 10 at zoom 1.5 puts the
    // node at 15.
    iDisplayObject3D->set_x(x * utils::QKRuntime::zoomFactor());
}

void QKAView::set_y(double y) {
    NEBView::set_y(y);
    iDisplayObject3D->set_y(y * utils::QKRuntime::zoomFactor());
}

void QKAView::set_alpha(double alpha) {
    iDisplayObject3D->set_alpha(alpha);
    NEBView::set_alpha(alpha);
}

void QKAView::set_visible(bool visible) {
    iDisplayObject3D->set_visible(visible);
    NEBView::set_visible(visible);
}

void QKAView::set_hasMask(bool hasMask) {
    NEBView::set_hasMask(hasMask);
    iDisplayObject3D->set_isClipping(hasMask);
}

void QKAView::readXML() {
    NEBView::readXML();
    // Goes through the setter again so that the node's clipping is switched on along with the
    // flag.
    if (iHasMask) set_hasMask(true);
    iDisplayObject3D->set_visible(get_visible());
    if (iXML.hasAttribute("alpha")) set_alpha(aeris::toNumber(iXML.attribute("alpha")));
}

bool QKAView::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    if (message->get_selector() == SELECTOR_CONTEXT_LOST) return onContextLost(message);
    return NEBView::controlMessage(message);
}

bool QKAView::onContextLost(const std::shared_ptr<neb::NEBControlMessage>& message) {
    refreshGraphics(REFRESH_ALL);
    // The loop runs over a copy, so a subview that adds or removes siblings while handling the
    // message cannot invalidate the iteration.
    const ViewList subviews = iSubviews;
    for (const auto& subview : subviews) subview->takeMessage(message);
    return true;
}

void QKAView::zoomChanged() {
    const double zoom = utils::QKRuntime::zoomFactor();
    // The node holds a product taken at the old zoom, so it is worked out again from the unscaled
    // position.
    iDisplayObject3D->set_x(get_x() * zoom);
    iDisplayObject3D->set_y(get_y() * zoom);
    refreshGraphics(REFRESH_ALL);
    const ViewList subviews = iSubviews;
    for (const auto& subview : subviews)
        if (auto gpuView = std::dynamic_pointer_cast<QKAView>(subview)) gpuView->zoomChanged();
}

void QKAView::deleteView() {
    NEBView::deleteView();
    iTheme.reset();
    iDisplayObject3D->release();
}

void QKAView::addSubview(const neb::NEBViewPtr& view) {
    // The base call comes first because the loop below looks for the view in iSubviews.
    NEBView::addSubview(view);
    auto gpuView = std::dynamic_pointer_cast<QKAView>(view);
    if (!gpuView) return;
    // The node goes among the GPU siblings where the view went among all subviews.
    std::size_t index = 0;
    // With subviews [GPU, plain, new GPU] the first adds one, the plain view adds nothing and the
    // search stops at the third, giving node index 1, not 2.
    for (const auto& subview : iSubviews) {
        if (subview == view) break;
        if (dynamic_cast<QKAView*>(subview.get())) ++index;
    }
    iViewContainer3D->addChildAt(gpuView->iDisplayObject3D, index);
}

void QKAView::removeFromSuperview() {
    // Fetched before the base call, which detaches the view from its superview.
    auto superview = std::dynamic_pointer_cast<QKAView>(get_superview());
    NEBView::removeFromSuperview();
    if (superview) superview->iViewContainer3D->removeChild(iDisplayObject3D);
}

void QKAView::resizeView(double width, double height) {
    NEBView::resizeView(width, height);
    // Uses the stored size, not the arguments, so the node matches what the base call left in the
    // view.
    iDisplayObject3D->setSize(iWidth, iHeight);
}

void QKAView::refreshGraphics(const std::string& kind) {
    NEBView::refreshGraphics(kind);
    iDisplayObject3D->setSize(iWidth, iHeight);
}

void QKAView::releaseTheme() {
    if (!iTheme) return;
    // iTheme is already empty when release runs, so a nested call would stop at the check above.
    auto theme = std::move(iTheme);
    iTheme.reset();
    theme->release();
}

void QKAView::deleteGraphics() { releaseTheme(); }

void QKAView::setThemeFromDisplayObject(const std::shared_ptr<aeris::DisplayObject>& look) {
    // The old sprite goes first, so a null look or a failed capture leaves no theme at all.
    releaseTheme();
    if (!look) return;
    auto texture = neb::NEBTexture::createTextureFromDisplayObjectWithZoom(look, utils::QKRuntime::zoomFactor());
    if (!texture) return;
    iTheme = NEBObject::create<neb::NEBSprite3D>();
    iTheme->setTexture(texture);
    iDrawContainer3D->addChild(iTheme);
}

// ---- QKAControl ----

void QKAControl::readXML() {
    QKAView::readXML();
    if (iXML.hasAttribute("selector")) iSelector = iXML.attribute("selector");
    // Only the exact text "true" enables the control; any other value disables it, and a missing
    // attribute leaves the flag as it was.
    if (iXML.hasAttribute("enabled")) iEnabled = iXML.attribute("enabled") == "true";
}

void QKAControl::postCreate() {
    NEBView::postCreate();
    // Replaces any target set earlier. The reference is weak, so the control does not keep its
    // target alive.
    iTarget = neb::NEBCoreUtils::getObjectForID(iXML.attribute("target"));
}

bool QKAControl::focusEnabled() { return get_canHaveFocus() && iEnabled; }

void QKAControl::setupMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    aeris::Value data = message->get_data();
    // An existing map keeps its other keys. An override that puts its own value must call this
    // first, or "value" goes back to 0.
    if (!data.isMap()) data = aeris::Value::map();
    data.set("value", 0);
    data.set("selector", iSelector);
    message->set_data(data);
}

bool QKAControl::sendMessage(bool isTest, const std::string& state) { return internalSendMessage(isTest, state); }
bool QKAControl::sendStartMessage() { return internalSendMessage(false, neb::NEBControlMessage::STATE_START); }
bool QKAControl::sendCurrentMessage() { return internalSendMessage(false, neb::NEBControlMessage::STATE_CURRENT); }
bool QKAControl::sendEndMessage() { return internalSendMessage(false, neb::NEBControlMessage::STATE_END); }
bool QKAControl::sendCommitMessage() { return internalSendMessage(false, neb::NEBControlMessage::STATE_COMMIT); }

bool QKAControl::internalSendMessage(bool isTest, const std::string& state) {
    auto target = get_target();
    if (!target) return false;
    // Kept alive while the target may delete the control.
    auto self = sharedAs<QKAControl>();
    auto message = neb::NEBControlMessage::createMessage(iSelector, self, isTest, state);
    setupMessage(message);
    const bool answer = target->takeMessage(message);
    // The message returns to the pool once the target has answered, so a target must copy what it
    // needs later.
    neb::NEBControlMessage::releaseMessage(message);
    return answer;
}

}  // namespace ui
