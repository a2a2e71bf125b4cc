/*
 * Computes the camera matrices of a canvas and keeps its scissor clips nested. resizeCanvas
 * rebuilds view and projection and marks their product stale, and getViewProjectionMatrix
 * multiplies them again on the next read. Clips are stored already cut to the canvas, so popping
 * only hands the previous one back to the context.
 */
#include "neb/gpustage/NEBRenderHelper3D.h"

#include <cmath>
#include <numbers>

#include "neb/core/NullReference.h"
#include "neb/gpustage/NEBContext3D.h"
#include "neb/gpustage/NEBDisplayObject3D.h"

namespace neb {

NEBRenderHelper3D::NEBRenderHelper3D(double width, double height, double zoomFactor) : iZoomFactor(zoomFactor) {
    resizeCanvas(0, 0, width, height);
}

NEBContext3D& NEBRenderHelper3D::context() const {
    if (!iContext) throwNullReference("render helper context");
    return *iContext;
}

void NEBRenderHelper3D::set_x(double v) {
    iPosition.x = v;
    iNeedUpdate = true;
    ++iRevision;
}

void NEBRenderHelper3D::set_y(double v) {
    iPosition.y = v;
    iNeedUpdate = true;
    ++iRevision;
}

void NEBRenderHelper3D::resizeCanvas(double x, double y, double width, double height, bool orthographic) {
    iNeedUpdate = true;
    ++iRevision;
    iCanvasSize = aeris::Rectangle(x, y, width, height);
    updateViewMatrix();
    aeris::Matrix3D perspective = createProjectionMatrix(0.1, 5000, 45, width / height);
    // 22.5 is half of the 45 degree field, so from this distance the plane z = 0 fills the canvas
    // exactly: height 480 gives 240 / 0.4142, about 579.
    double distance = (height / 2) / std::tan(22.5 * std::numbers::pi / 180);
    aeris::Matrix3D camera = lookAt(aeris::Vector3D(0, 0, 0), aeris::Vector3D(0, 0, -distance));
    camera.append(perspective);
    iProjectionMatrix = camera;
    if (orthographic) iProjectionMatrix = createOrtographicMatrix(0, width, 0, height, 0, 1);
}

// Does not mark the product stale itself. After set_x or set_y, call it before
// getViewProjectionMatrix, which clears the mark and would otherwise keep the old view.
void NEBRenderHelper3D::updateViewMatrix() {
    iViewMatrix.identity();
    iViewMatrix.appendTranslation(iPosition.x - iCanvasSize.width / 2, iPosition.y - iCanvasSize.height / 2, 0);
}

void NEBRenderHelper3D::updateViewProjectionMatrix() {
    iNeedUpdate = false;
    iRenderMatrix.identity();
    iRenderMatrix.append(iViewMatrix);
    iRenderMatrix.append(iProjectionMatrix);
}

const aeris::Matrix3D& NEBRenderHelper3D::getViewProjectionMatrix() {
    if (iNeedUpdate) updateViewProjectionMatrix();
    return iRenderMatrix;
}

void NEBRenderHelper3D::pushClipping(const NEBDisplayObject3D& node) {
    aeris::Rectangle r = acquireScissorRect();
    aeris::Vector3D corner = node.position();
    // The position is in the parent's space, so the parent's global matrix applies, not the node's
    // own. Without a parent it is used as it is.
    if (auto parent = node.get_parent()) corner = parent->get_globalModelMatrix().transformVector(corner);
    r.x = corner.x;
    r.y = corner.y;
    r.width = node.get_width() * iZoomFactor;
    r.height = node.get_height() * iZoomFactor;
    if (!iClippingStack.empty()) {
        const aeris::Rectangle& top = iClippingStack.back();
        if (!top.containsRect(r)) r = r.intersection(top);
    }
    aeris::Rectangle clip;  // nothing: a zero-size clip with no enclosing one hides all
    if (r.width == 0 && r.height == 0) {
        if (!iClippingStack.empty()) clip = iCanvasSize.intersection(iClippingStack.back());
    } else {
        clip = iCanvasSize.intersection(r);
    }
    // Raises when there is no context, and does so before the push, so the stack stays as it was.
    context().setScissorRectangle(clip);
    iClippingStack.push_back(clip);
}

void NEBRenderHelper3D::popClipping() {
    if (iClippingStack.empty()) return;
    aeris::Rectangle popped = iClippingStack.back();
    iClippingStack.pop_back();
    if (iClippingStack.empty())
        context().setScissorRectangle(std::nullopt);
    else
        context().setScissorRectangle(iClippingStack.back());
    releaseScissorRect(popped);
}

// A pooled rectangle still holds its old numbers, so the caller must write all four fields, as
// pushClipping does.
aeris::Rectangle NEBRenderHelper3D::acquireScissorRect() {
    if (iScissorRectPool.empty()) return aeris::Rectangle();
    aeris::Rectangle r = iScissorRectPool.back();
    iScissorRectPool.pop_back();
    return r;
}

void NEBRenderHelper3D::releaseScissorRect(const aeris::Rectangle& rectangle) { iScissorRectPool.push_back(rectangle); }

// For an eye at (0, 0, -d) looking at the origin, x is (-1, 0, 0), y is (0, 1, 0) and z is (0, 0,
// 1), so the result keeps x and y and turns z into -(z + d). The view must not run along y, where
// the first cross product is zero.
aeris::Matrix3D NEBRenderHelper3D::lookAt(const aeris::Vector3D& target, const aeris::Vector3D& eye) {
    aeris::Vector3D z = target.subtract(eye);
    z.normalize();
    aeris::Vector3D up(0, -1, 0);
    aeris::Vector3D x = up.crossProduct(z);
    x.normalize();
    aeris::Vector3D y = x.crossProduct(z);
    y.normalize();
    aeris::Matrix3D m({-x.x, -x.y, -x.z, 0, y.x, y.y, y.z, 0, -z.x, -z.y, -z.z, 0, 0, 0, 0, 1});
    m.prependTranslation(-eye.x, -eye.y, -eye.z);
    return m;
}

// Has no shift in x or y because the view matrix has already centred the canvas: at width 800, x =
// 0 arrives as -400 and becomes -1.
aeris::Matrix3D NEBRenderHelper3D::createOrtographicMatrix(double left, double right, double top, double bottom,
                                                           double near, double far) {
    return aeris::Matrix3D({2 / (right - left), 0, 0, 0, 0, 2 / (top - bottom), 0, 0, 0, 0, 1 / (far - near), 0, 0, 0,
                            near / (near - far), 1});
}

aeris::Matrix3D NEBRenderHelper3D::createProjectionMatrix(double near, double far, double fieldOfView, double aspect) {
    double t = near * std::tan(fieldOfView * std::numbers::pi / 360);
    double r = t * aspect;
    // The top is passed as -t, which makes the y scale negative, so growing y goes down the
    // screen.
    return createFrustumMatrix(-r, r, -t, t, near, far);
}

// Depth runs from 0 to 1: after the division by w = -z, z = -near gives 0 and z = -far gives 1.
aeris::Matrix3D NEBRenderHelper3D::createFrustumMatrix(double left, double right, double top, double bottom,
                                                       double near, double far) {
    double n = near, f = far;
    return aeris::Matrix3D({2 * n / (right - left), 0, (left + right) / (right - left), 0, 0, 2 * n / (top - bottom),
                            (top + bottom) / (top - bottom), 0, 0, 0, f / (n - f), -1, 0, 0, n * f / (n - f), 0});
}

}  // namespace neb
