/*
 * Keeps a tree of nodes whose transforms and colours are rebuilt lazily while it is drawn. Setters
 * only raise a stale flag and mark the canvas; render() then updates the node, refreshes its
 * matrices, draws it and goes down to its children, passing on whether matrix or colour changed. A
 * parent must be rendered before its children because their global matrices build on its own.
 * Adding and removing children keeps the parent and canvas links in step with the child list.
 */
#include "neb/gpustage/NEBDisplayObject3D.h"

#include <algorithm>
#include <cmath>

#include "aeris/core/Errors.h"
#include "aeris/gpu/Context3D.h"
#include "neb/core/NullReference.h"
#include "neb/gpustage/NEBCanvas3D.h"
#include "neb/gpustage/NEBContext3D.h"
#include "neb/gpustage/NEBRenderHelper3D.h"
#include "neb/gpustage/NEBTexture.h"

namespace neb {

NEBColor NEBColor::fromUint(uint32_t color) {
    // Each byte is divided by 255: 0xFF8000 gives red 1, green 128/255 (about 0.502) and blue 0.
    return NEBColor(((color >> 16) & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0, (color & 0xFF) / 255.0, 1);
}

NEBDisplayObject3D::NEBDisplayObject3D() = default;
NEBDisplayObject3D::~NEBDisplayObject3D() = default;

std::shared_ptr<NEBDisplayObject3D> NEBDisplayObject3D::self() {
    // Works only on a node owned by a shared_ptr, so not in a constructor. addChildAt() and
    // render() both depend on it.
    return std::static_pointer_cast<NEBDisplayObject3D>(shared_from_this());
}

void NEBDisplayObject3D::set_visible(bool v) {
    iVisible = v;
    // A hidden node is skipped by render() and misses its parent's matrix changes. Marking its
    // matrix stale makes the global matrix of the subtree be rebuilt when it is shown again.
    matrixStale();
}

double NEBDisplayObject3D::get_width() const { return std::abs(iWidth * iScale.x); }

void NEBDisplayObject3D::set_width(double v) {
    // The base width stays as it is and the scale absorbs the change: with a base of 200, writing
    // 100 sets scaleX to 0.5.
    iScale.x = v / iWidth;
    matrixStale();
}

double NEBDisplayObject3D::get_height() const { return std::abs(iHeight * iScale.y); }

void NEBDisplayObject3D::set_height(double v) {
    iScale.y = v / iHeight;
    matrixStale();
}

void NEBDisplayObject3D::set_alpha(double v) {
    iAlpha = v;
    // Alpha does not enter the matrices, so only the colour is marked stale.
    iNeedUpdateColor = true;
    markChanged();
}

void NEBDisplayObject3D::set_position(const aeris::Vector3D& p) {
    iPosition.setTo(p.x, p.y, p.z);
    matrixStale();
}

// Generates one setter per component, so that none of them can forget to mark the matrix stale.
#define NEB_NODE_SETTER(name, field)                \
    void NEBDisplayObject3D::set_##name(double v) { \
        field = v;                                  \
        matrixStale();                              \
    }
NEB_NODE_SETTER(x, iPosition.x)
NEB_NODE_SETTER(y, iPosition.y)
NEB_NODE_SETTER(z, iPosition.z)
NEB_NODE_SETTER(scaleX, iScale.x)
NEB_NODE_SETTER(scaleY, iScale.y)
NEB_NODE_SETTER(scaleZ, iScale.z)
NEB_NODE_SETTER(pivotX, iPivot.x)
NEB_NODE_SETTER(pivotY, iPivot.y)
NEB_NODE_SETTER(pivotZ, iPivot.z)
NEB_NODE_SETTER(rotationX, iRotation.x)
NEB_NODE_SETTER(rotationY, iRotation.y)
NEB_NODE_SETTER(rotationZ, iRotation.z)
#undef NEB_NODE_SETTER

void NEBDisplayObject3D::setAnimatedProperty(const std::string& name, double value) {
    using Setter = void (NEBDisplayObject3D::*)(double);
    // Going through the setters rather than the fields means an animated value raises the same
    // stale flags as a direct call. A new animatable property needs an entry here.
    static const std::pair<const char*, Setter> setters[] = {
        {"width", &NEBDisplayObject3D::set_width},
        {"height", &NEBDisplayObject3D::set_height},
        {"alpha", &NEBDisplayObject3D::set_alpha},
        {"x", &NEBDisplayObject3D::set_x},
        {"y", &NEBDisplayObject3D::set_y},
        {"z", &NEBDisplayObject3D::set_z},
        {"scaleX", &NEBDisplayObject3D::set_scaleX},
        {"scaleY", &NEBDisplayObject3D::set_scaleY},
        {"scaleZ", &NEBDisplayObject3D::set_scaleZ},
        {"pivotX", &NEBDisplayObject3D::set_pivotX},
        {"pivotY", &NEBDisplayObject3D::set_pivotY},
        {"pivotZ", &NEBDisplayObject3D::set_pivotZ},
        {"rotationX", &NEBDisplayObject3D::set_rotationX},
        {"rotationY", &NEBDisplayObject3D::set_rotationY},
        {"rotationZ", &NEBDisplayObject3D::set_rotationZ},
    };
    for (const auto& [n, setter] : setters) {
        if (name == n) {
            (this->*setter)(value);
            return;
        }
    }
    throw aeris::ReferenceError("Error #1010: The node has no number property \"" + name + "\".",
                                aeris::errorIds::UNDEFINED_PROPERTY);
}

void NEBDisplayObject3D::markChanged() const {
    // The canvas is held weakly; a node without one, or whose canvas is gone, does nothing here.
    if (auto canvas = iCanvas3D.lock()) canvas->markChanged();
}

void NEBDisplayObject3D::setCanvas(const std::shared_ptr<NEBCanvas3D>& canvas) {
    markChanged();  // the canvas it leaves
    iCanvas3D = canvas;
    // Now reaches the canvas it joins; with a null canvas this does nothing.
    markChanged();
    for (const auto& child : iChildren) child->setCanvas(canvas);
}

void NEBDisplayObject3D::handleContextLost() {
    doHandleContextLost();
    // Walks a copy of the list, so a handler may add or remove children without upsetting the
    // loop.
    for (const auto& child : std::vector<NEBDisplayObject3DPtr>(iChildren)) child->handleContextLost();
}

void NEBDisplayObject3D::setPivotToCenter() {
    // Uses the unscaled size: a base width of 101 gives a pivot of 50. The Z pivot is left alone.
    set_pivotX(std::floor(iWidth / 2));
    set_pivotY(std::floor(iHeight / 2));
}

void NEBDisplayObject3D::addAnimation(const std::shared_ptr<NEBAnimation>& animation) {
    if (!animation) throwNullReference("animation");
    animation->set_subject(std::static_pointer_cast<NEBDisplayObject3D>(shared_from_this()));
    NEBCoreAnimationManager::instance()->addAnimation(animation);
}

void NEBDisplayObject3D::cancelAllAnimations() {
    NEBCoreAnimationManager::instance()->cancelAllAnimationsForSubject(this);
}

void NEBDisplayObject3D::setSize(double width, double height) {
    iWidth = width;
    iHeight = height;
    // The matrix need not go stale: the base size enters only the model-view-projection matrix,
    // which each render rebuilds.
    markChanged();
}

NEBDisplayObject3DPtr NEBDisplayObject3D::addChild(const NEBDisplayObject3DPtr& child) {
    return addChildAt(child, iChildren.size());
}

NEBDisplayObject3DPtr NEBDisplayObject3D::addChildAt(const NEBDisplayObject3DPtr& child, std::size_t index) {
    if (!child) throwNullReference("child");
    // Marking this node's matrix stale makes its next render report a matrix change to its
    // children, so the new child computes its global matrix under this parent.
    matrixStale();
    auto at = std::find(iChildren.begin(), iChildren.end(), child);
    if (at != iChildren.end()) {
        child->set_parent(nullptr);
        child->setCanvas(nullptr);
        iChildren.erase(at);
    }
    child->set_parent(self());
    child->setCanvas(get_canvas3D());
    // The index is limited after a possible removal. With children A, B, C, adding A again at the
    // end asks for index 3; removal leaves two, so it goes in at 2 and the order is B, C, A.
    iChildren.insert(iChildren.begin() + std::ptrdiff_t(std::min(index, iChildren.size())), child);
    return child;
}

void NEBDisplayObject3D::removeChild(const NEBDisplayObject3DPtr& child) {
    auto at = std::find(iChildren.begin(), iChildren.end(), child);
    if (at != iChildren.end()) removeChildAt(std::size_t(at - iChildren.begin()));
}

void NEBDisplayObject3D::removeFromParent() {
    if (auto parent = get_parent()) {
        // The parent's list may hold the last reference to this node, so it is kept alive until
        // the parent link has been cleared.
        auto keep = self();
        parent->removeChild(keep);
        iParent.reset();
    }
}

void NEBDisplayObject3D::removeChildAt(std::size_t index) {
    if (index >= iChildren.size()) return;
    // This copy keeps the child alive, and its links are cleared before it leaves the list.
    NEBDisplayObject3DPtr child = iChildren[index];
    markChanged();
    child->set_parent(nullptr);
    child->setCanvas(nullptr);
    iChildren.erase(iChildren.begin() + std::ptrdiff_t(index));
}

NEBDisplayObject3DPtr NEBDisplayObject3D::getChildAt(std::size_t index) const {
    return index < iChildren.size() ? iChildren[index] : nullptr;
}

void NEBDisplayObject3D::updateMatrix() {
    iNeedUpdateMatrix = false;
    iModelMatrix.identity();
    // Scale and rotation act around the pivot, so the order matters. With pivot x 50, scale 2, no
    // rotation and position x 10, the point at 50 goes to 0, 0, 50, then 60; the point at 100 goes
    // to 50, 100, 150, then 160.
    iModelMatrix.appendTranslation(-iPivot.x, -iPivot.y, -iPivot.z);
    iModelMatrix.appendScale(iScale.x, iScale.y, iScale.z);
    iModelMatrix.appendRotation(iRotation.x, aeris::Vector3D::X_AXIS);
    iModelMatrix.appendRotation(iRotation.y, aeris::Vector3D::Y_AXIS);
    iModelMatrix.appendRotation(iRotation.z, aeris::Vector3D::Z_AXIS);
    iModelMatrix.appendTranslation(iPivot.x, iPivot.y, iPivot.z);
    iModelMatrix.appendTranslation(iPosition.x, iPosition.y, iPosition.z);
}

void NEBDisplayObject3D::updateModelViewProjectionMatrix(NEBRenderHelper3D& helper) {
    iModelViewProjectionMatrix.identity();
    // Geometry of unit size is stretched to the base size first, so x = 1 becomes iWidth before
    // the node's own scale applies.
    iModelViewProjectionMatrix.appendScale(iWidth, iHeight, 1);
    iModelViewProjectionMatrix.append(iGlobalModelMatrix);
    iModelViewProjectionMatrix.append(helper.getViewProjectionMatrix());
}

// An override must clear this flag too, or each render reports a colour change to the whole
// subtree.
void NEBDisplayObject3D::updateColor() { iNeedUpdateColor = false; }

void NEBDisplayObject3D::renderToTexture(const std::shared_ptr<NEBTexture>& texture) {
    auto canvas = get_canvas3D();
    if (!canvas) throwNullReference("canvas3D");
    if (!texture) throwNullReference("texture");
    NEBRenderHelper3D& helper = canvas->get_renderHelper();
    auto context = canvas->get_context();
    if (!context) throwNullReference("context");
    helper.set_context(context);  // a tree drawn before the canvas's first frame
    const auto& platform = context->get_context();
    // The current target is read before the switch below, so that it can be put back after
    // drawing.
    const auto previous = platform ? platform->renderTarget() : nullptr;
    context->setRenderToTexture(texture, false, 2, 0);
    // The helper's matrices are overwritten in place, so the camera is kept as copies.
    aeris::Matrix3D view = helper.viewMatrix().clone();
    aeris::Matrix3D projection = helper.projectionMatrix().clone();
    helper.viewMatrix().identity();
    helper.viewMatrix().appendTranslation(-texture->get_textureWidth() / 2, -texture->get_textureHeight() / 2, 0);
    helper.projectionMatrix() = NEBRenderHelper3D::createOrtographicMatrix(0, texture->get_textureWidth(), 0,
                                                                           texture->get_textureHeight(), 0, 1);
    helper.updateViewProjectionMatrix();
    // The camera goes back even when drawing fails, so the canvas keeps working.
    auto restore = [&] {
        helper.viewMatrix() = view;
        helper.projectionMatrix() = projection;
        helper.updateViewProjectionMatrix();
    };
    try {
        canvas->clearContext();
        render(helper, false, false);
        // A previous target can only have come from a non-null platform context, so using platform
        // here needs no further check.
        if (previous)
            platform->setRenderToTexture(previous);
        else
            context->setRenderToBackBuffer();
    } catch (...) {
        restore();
        throw;
    }
    restore();
}

void NEBDisplayObject3D::release() {
    releaseChildren();
    removeFromParent();
}

void NEBDisplayObject3D::releaseChildren() {
    while (!iChildren.empty()) {
        // The local reference keeps the child alive while its own release() takes it out of this
        // list.
        NEBDisplayObject3DPtr child = iChildren.front();
        child->release();
        // A subclass's release that kept the child in the list must not loop for ever.
        if (!iChildren.empty() && iChildren.front() == child) iChildren.erase(iChildren.begin());
    }
    iChildren = {};
    markChanged();
}

void NEBDisplayObject3D::update(double elapsed) {
    // The delegate runs before the subclass's doUpdate(), which therefore sees and can override
    // what the delegate set.
    if (auto d = get_delegate()) {
        d->displayObjectUpdate(*this, elapsed);
        markChanged();  // it may change anything each frame
    }
    doUpdate(elapsed);
}

void NEBDisplayObject3D::render(NEBRenderHelper3D& helper, bool parentMatrixChanged, bool parentColorChanged) {
    if (!iVisible) return;
    // The delegate or an update may detach this node, and without this reference it could be
    // destroyed in the middle of its own render.
    auto keep = self();
    // Updating comes before the stale checks, so transforms and alpha changed by it show in this
    // same frame.
    update(helper.get_elapsed());
    bool matrixChanged = false;
    if (iNeedUpdateMatrix) {
        updateMatrix();
        matrixChanged = true;
    }
    matrixChanged = matrixChanged || parentMatrixChanged;
    if (matrixChanged) {
        iGlobalModelMatrix.identity();
        iGlobalModelMatrix.append(iModelMatrix);
        // The parent has already refreshed its global matrix in this pass. A node moved by 10
        // under a parent moved by 100 ends up at 110.
        if (auto parent = get_parent()) iGlobalModelMatrix.append(parent->iGlobalModelMatrix);
    }
    bool colorChanged = iNeedUpdateColor || parentColorChanged;
    if (colorChanged) updateColor();
    // By now the model and global matrices are done: a transform set in this callback waits for
    // the next render, while a new base size still counts, as it is read just below.
    if (auto d = get_delegate()) d->displayObjectRender(*this);
    updateModelViewProjectionMatrix(helper);
    // The flag is read once, so the push and pop stay paired even if drawing changes it.
    bool clipping = iIsClipping;
    if (clipping) helper.pushClipping(*this);
    doRender(helper);
    // A copy again: a child added while drawing waits for the next render.
    for (const auto& child : std::vector<NEBDisplayObject3DPtr>(iChildren))
        if (child->get_visible()) child->render(helper, matrixChanged, colorChanged);
    if (clipping) helper.popClipping();
}

double NEBDisplayObject3D::getGlobalAlpha() const {
    auto parent = get_parent();
    // Multiplies up to the root on each call and caches nothing: 0.5 under a parent of 0.5 gives
    // 0.25.
    return parent ? iAlpha * parent->getGlobalAlpha() : iAlpha;
}

}  // namespace neb
