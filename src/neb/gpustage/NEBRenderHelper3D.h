#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "aeris/display/Matrix3D.h"
#include "aeris/display/Rectangle.h"
#include "aeris/display/Vector3D.h"

namespace neb {

class NEBContext3D;
class NEBDisplayObject3D;

// The camera and per-frame render state of one canvas: view (canvas units, origin top
// left, y down, centred on camera space), projection (a perspective camera at which the
// plane z = 0 maps one to one onto the canvas, or an orthographic one), their cached
// product, the frame's elapsed seconds, the context and the scissor stack of clipping
// nodes.
//
// Matrices act on column vectors; append applies after, prepend before. Writing x, y,
// viewMatrix or projectionMatrix does not rebuild anything: x and y mark the product
// stale and enter the view at the next updateViewMatrix; direct matrix writers call
// updateViewProjectionMatrix themselves.
//
// Clipping needs the context; every push is paired with a pop in the same frame.
//
// revision() counts the camera's changes (the writers, and each hand-out of a matrix to
// change in place), so a canvas can tell that its camera is as it was.
class NEBRenderHelper3D {
public:
    explicit NEBRenderHelper3D(double width = 0, double height = 0, double zoomFactor = 1);

    double get_elapsed() const { return iElapsed; }
    void set_elapsed(double v) { iElapsed = v; }
    double get_x() const { return iPosition.x; }
    void set_x(double v);
    double get_y() const { return iPosition.y; }
    void set_y(double v);
    aeris::Matrix3D& viewMatrix() {
        ++iRevision;
        return iViewMatrix;
    }
    aeris::Matrix3D& renderMatrix() {
        ++iRevision;
        return iRenderMatrix;
    }
    aeris::Matrix3D& projectionMatrix() {
        ++iRevision;
        return iProjectionMatrix;
    }
    uint64_t revision() const { return iRevision; }
    // Interface units to pixels, for the clipping nodes' sizes.
    double get_zoomFactor() const { return iZoomFactor; }
    void set_zoomFactor(double zoom) {
        if (zoom == iZoomFactor) return;
        iZoomFactor = zoom;
        ++iRevision;
    }
    const std::shared_ptr<NEBContext3D>& get_context() const { return iContext; }
    void set_context(const std::shared_ptr<NEBContext3D>& c) { iContext = c; }
    const aeris::Rectangle& canvasSize() const { return iCanvasSize; }
    const std::vector<aeris::Rectangle>& clippingStack() const { return iClippingStack; }

    void resizeCanvas(double x, double y, double width, double height, bool orthographic = false);
    void updateViewProjectionMatrix();
    void updateViewMatrix();
    const aeris::Matrix3D& getViewProjectionMatrix();
    // Scissors to the node's rectangle within the enclosing clip and the canvas. A clip
    // of zero width and height reuses the enclosing one, and with none clips everything.
    void pushClipping(const NEBDisplayObject3D& node);
    // Back to the enclosing clip, or no scissor after the outermost.
    void popClipping();
    aeris::Rectangle acquireScissorRect();
    void releaseScissorRect(const aeris::Rectangle& rectangle);

    static aeris::Matrix3D lookAt(const aeris::Vector3D& target, const aeris::Vector3D& eye);
    static aeris::Matrix3D createOrtographicMatrix(double left, double right, double top, double bottom,
                                                   double near = 0, double far = 1);
    static aeris::Matrix3D createProjectionMatrix(double near, double far, double fieldOfView, double aspect);
    static aeris::Matrix3D createFrustumMatrix(double left, double right, double top, double bottom, double near,
                                               double far);

private:
    NEBContext3D& context() const;

    aeris::Matrix3D iProjectionMatrix;
    aeris::Matrix3D iViewMatrix;
    aeris::Matrix3D iRenderMatrix;
    aeris::Rectangle iCanvasSize;
    bool iNeedUpdate = true;
    aeris::Vector3D iPosition;
    double iZoomFactor;
    std::vector<aeris::Rectangle> iClippingStack;
    std::vector<aeris::Rectangle> iScissorRectPool;
    double iElapsed = 0;
    std::shared_ptr<NEBContext3D> iContext;
    uint64_t iRevision = 0;
};

}  // namespace neb
