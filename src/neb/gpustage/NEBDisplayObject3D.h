#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "aeris/display/Matrix3D.h"
#include "aeris/display/Vector3D.h"
#include "neb/animation/NEBAnimation.h"
#include "neb/core/NEBMessageHandler.h"

namespace neb {

class NEBAnimation;
class NEBCanvas3D;
class NEBDisplayObject3D;
class NEBRenderHelper3D;
class NEBTexture;

// An RGBA colour of the GPU classes, components 0..1.
struct NEBColor {
    double red = 1, green = 1, blue = 1, alpha = 1;

    NEBColor() = default;
    NEBColor(double r, double g, double b, double a = 1) : red(r), green(g), blue(b), alpha(a) {}
    // 0xRRGGBB; the top byte is ignored and alpha is 1.
    static NEBColor fromUint(uint32_t color);
};

// Hears of every update and render of the nodes it is delegate of.
class NEBDisplayObject3DDelegate {
public:
    virtual ~NEBDisplayObject3DDelegate() = default;
    virtual void displayObjectUpdate(NEBDisplayObject3D& node, double elapsed) = 0;
    virtual void displayObjectRender(NEBDisplayObject3D& node) = 0;
};

// A node of the GPU display tree: base size (canvas units, before scale), position,
// scale, pivot, rotation about X, Y and Z in degrees, alpha, visibility, clipping of its
// subtree to its rectangle, and ordered children drawn after it. Subclasses draw in
// doRender and animate in doUpdate.
//
// Model matrix M = T(position) · T(pivot) · Rz · Ry · Rx · S · T(−pivot); the global
// matrix is M followed by the parent's global matrix. Transform setters mark the matrix
// stale, alpha the colour; a render rebuilds what is stale and passes the change down.
//
// The node owns its children (release releases them); a node is in one parent's list
// at most, and every node of a subtree has its root's canvas. The delegate is held
// weakly. renderToTexture needs the node's canvas (null-reference error otherwise).
//
// A canvas draws a frame only when what it shows changed since its last one: every writer
// here (and a child added or taken out) tells the node's canvas, and a node with a delegate
// keeps its canvas drawing every frame, as the delegate hears of each. A subclass that
// changes what it draws in another way calls markChanged().
class NEBDisplayObject3D : public NEBMessageHandler, public NEBAnimatable {
public:
    NEBDisplayObject3D();
    ~NEBDisplayObject3D() override;

    bool get_visible() const { return iVisible; }
    void set_visible(bool v);
    // |base width × scaleX|; writing sets scaleX (the mirroring sign is lost).
    double get_width() const;
    void set_width(double v);
    double get_height() const;
    void set_height(double v);
    double get_alpha() const { return iAlpha; }
    void set_alpha(double v);
    // The vector itself: changing it directly does not mark the matrix stale (its canvas
    // draws the next frame all the same).
    aeris::Vector3D& get_position() {
        markChanged();
        return iPosition;
    }
    const aeris::Vector3D& position() const { return iPosition; }
    void set_position(const aeris::Vector3D& p);
    double get_x() const { return iPosition.x; }
    void set_x(double v);
    double get_y() const { return iPosition.y; }
    void set_y(double v);
    double get_z() const { return iPosition.z; }
    void set_z(double v);
    double get_scaleX() const { return iScale.x; }
    void set_scaleX(double v);
    double get_scaleY() const { return iScale.y; }
    void set_scaleY(double v);
    double get_scaleZ() const { return iScale.z; }
    void set_scaleZ(double v);
    double get_pivotX() const { return iPivot.x; }
    void set_pivotX(double v);
    double get_pivotY() const { return iPivot.y; }
    void set_pivotY(double v);
    double get_pivotZ() const { return iPivot.z; }
    void set_pivotZ(double v);
    double get_rotationX() const { return iRotation.x; }
    void set_rotationX(double v);
    double get_rotationY() const { return iRotation.y; }
    void set_rotationY(double v);
    double get_rotationZ() const { return iRotation.z; }
    void set_rotationZ(double v);
    std::shared_ptr<NEBDisplayObject3DDelegate> get_delegate() const { return iDelegate.lock(); }
    void set_delegate(const std::shared_ptr<NEBDisplayObject3DDelegate>& d) {
        iDelegate = d;
        markChanged();
    }
    std::shared_ptr<NEBDisplayObject3D> get_parent() const { return iParent.lock(); }
    void set_parent(const std::shared_ptr<NEBDisplayObject3D>& p) {
        iParent = p;
        markChanged();
    }
    const aeris::Matrix3D& get_globalModelMatrix() const { return iGlobalModelMatrix; }
    const aeris::Matrix3D& get_modelMatrix() const { return iModelMatrix; }
    const aeris::Matrix3D& get_modelViewProjectionMatrix() const { return iModelViewProjectionMatrix; }
    bool get_isClipping() const { return iIsClipping; }
    void set_isClipping(bool v) {
        iIsClipping = v;
        markChanged();
    }
    std::shared_ptr<NEBCanvas3D> get_canvas3D() const { return iCanvas3D.lock(); }
    const std::vector<std::shared_ptr<NEBDisplayObject3D>>& get_children() const { return iChildren; }
    double baseWidth() const { return iWidth; }
    double baseHeight() const { return iHeight; }

    // The property writers above by name, for animations.
    void setAnimatedProperty(const std::string& name, double value) override;

    void setCanvas(const std::shared_ptr<NEBCanvas3D>& canvas);
    // Tells the node's canvas (if any) that its next frame is to be drawn.
    void markChanged() const;
    // doHandleContextLost here, then on each child in order.
    void handleContextLost();
    // Pivot to the middle of the base size, rounded down.
    void setPivotToCenter();
    virtual void doHandleContextLost() {}
    // Subject := this node, then the animation manager runs it.
    void addAnimation(const std::shared_ptr<NEBAnimation>& animation);
    void cancelAllAnimations();
    void setSize(double width, double height);
    std::shared_ptr<NEBDisplayObject3D> addChild(const std::shared_ptr<NEBDisplayObject3D>& child);
    // A child already here moves to the index (counted after its removal); an index past
    // the end appends. Callers detach a node from another parent first.
    std::shared_ptr<NEBDisplayObject3D> addChildAt(const std::shared_ptr<NEBDisplayObject3D>& child, std::size_t index);
    void removeChild(const std::shared_ptr<NEBDisplayObject3D>& child);
    void removeFromParent();
    void removeChildAt(std::size_t index);
    std::shared_ptr<NEBDisplayObject3D> getChildAt(std::size_t index) const;
    void updateMatrix();
    void updateModelViewProjectionMatrix(NEBRenderHelper3D& helper);
    virtual void updateColor();
    // Draws the subtree into the texture with its global transform, then puts the
    // helper's camera and the target drawn into before back (the back buffer, or the
    // texture of a canvas drawing into a bitmap).
    void renderToTexture(const std::shared_ptr<NEBTexture>& texture);
    // Children first, then the node leaves its parent.
    virtual void release();
    void releaseChildren();
    void update(double elapsed);
    void render(NEBRenderHelper3D& helper, bool parentMatrixChanged = false, bool parentColorChanged = false);
    virtual void doUpdate(double elapsed) { (void)elapsed; }
    virtual void doRender(NEBRenderHelper3D& helper) { (void)helper; }
    double getGlobalAlpha() const;

    std::string className() const override { return "NEBDisplayObject3D"; }

protected:
    std::shared_ptr<NEBDisplayObject3D> self();
    void matrixStale() {
        iNeedUpdateMatrix = true;
        markChanged();
    }

    std::weak_ptr<NEBDisplayObject3DDelegate> iDelegate;
    double iWidth = 1;
    double iHeight = 1;
    double iAlpha = 1;
    bool iVisible = true;
    aeris::Vector3D iPivot;
    aeris::Vector3D iPosition;
    aeris::Vector3D iScale{1, 1, 1};
    aeris::Vector3D iRotation;
    aeris::Matrix3D iModelMatrix;
    aeris::Matrix3D iGlobalModelMatrix;
    aeris::Matrix3D iModelViewProjectionMatrix;
    bool iNeedUpdateMatrix = true;
    bool iNeedUpdateColor = true;
    bool iIsClipping = false;
    std::vector<std::shared_ptr<NEBDisplayObject3D>> iChildren;
    std::weak_ptr<NEBDisplayObject3D> iParent;
    std::weak_ptr<NEBCanvas3D> iCanvas3D;
};

using NEBDisplayObject3DPtr = std::shared_ptr<NEBDisplayObject3D>;

}  // namespace neb
