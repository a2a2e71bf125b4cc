#pragma once

#include <memory>
#include <vector>

#include "aeris/display/Point.h"
#include "aeris/display/Rectangle.h"
#include "editor/app/QKBaseTumulusHandler.h"
#include "editor/app/QKCanvasGeometry.h"
#include "editor/app/QKCompositeProgram.h"

namespace aeris {
class Context3D;
class IndexBuffer3D;
class Program3D;
class Texture;
class VertexBuffer3D;
}  // namespace aeris

namespace editor::app {

// The device compositor's model view: the whole document as one quad on the shared GPU
// context, composited by the generated program of its layer stack into one picture of the
// document around the view, which every display refresh of QKContext3D shows at the
// editor's pan and zoom. The picture is taken again when the view leaves it, when its
// scale changes outside a gesture (during one it is scaled, up to twice) and when the
// filter draws again. A lost context is answered by building the model view again on the
// new one.
class QKTumulusHandler : public QKBaseTumulusHandler {
public:
    bool isAvailable() const override { return true; }
    void setupModelView(const std::shared_ptr<QKModel>& model, const aeris::Rectangle& viewRect) override;
    void stopModelView() override;
    void setModelScale(double scale) override { iScaleX = iScaleY = scale; }
    void setPosition(const aeris::Point& p) override { iPositionOffset = aeris::Point(p.x, p.y); }
    void setGestureCache(bool on) override;
    void modelPixelsChanged() override;
    // Whether a gesture runs (its frames may move and scale the picture).
    bool inGesture() const { return iGesture; }
    // Draws one frame now (without presenting) and copies the back buffer into the bitmap.
    void readBack(const std::shared_ptr<aeris::BitmapData>& target);
    // The same with the layers composited straight into the view, as a picture is taken.
    void readBackComposite(const std::shared_ptr<aeris::BitmapData>& target);
    // The filter's constants, from the delegate while it is asked for them.
    void setGPUParam(const std::vector<double>& values, int firstRegister) override;
    // The filter's program source; while the model view runs its program is built at once
    // and the delegate asked for its constants.
    void setShaderSource(const std::string& source) override;
    // The filter pass: the current layer through the filter program, kept to the selection;
    // the picture of the composite is taken again.
    void updateRenderTexture() override;
    // The filtered current layer, document-sized, into the target's top-left corner, read
    // from its texture: the back buffer and the picture presented last stay as they are.
    void renderFilterToBitmap(const std::shared_ptr<aeris::BitmapData>& target) override;
    // The filter's tail appended to its source: filtered ft2 where selected, ft1 elsewhere.
    static std::string filterTail();
    bool filterReady() const { return iShaderProgram != nullptr; }
    bool modelViewReady() const { return iProgram != nullptr; }
    const QKCompositeProgram& composite() const { return iComposite; }

    // The perspective layer stack of the exploded 3D view.
    void setupView(const std::shared_ptr<aeris::DisplayObject>& displayObject, const aeris::Rectangle& viewRect,
                   const std::shared_ptr<QKModel>& model) override;
    void stopView() override;
    void updateView() override;
    void setXRotation(double d) override { iWorld.rotationX = d; }
    void setYRotation(double d) override { iWorld.rotationY = d; }
    void setScale(double v) override { iWorld.zOffset = v; }
    void setZScale(double v) override { iWorld.zScale = v; }
    bool perspectiveReady() const { return iPerspectiveProgram != nullptr; }
    const std::vector<double>& alphaArray() const { return iAlphaArray; }

    bool takeMessage(const neb::NEBMessagePtr& message) override;
    std::string className() const override { return "QKTumulusHandler"; }

private:
    // Builds buffers, textures and the program on the shared context; false without one.
    bool initializeModelView();
    void releaseModelView();
    void drawModelView();
    // The unit quad over the whole target (top row first) and the bound quad buffer.
    void fullTargetQuad();
    // The composite at the current pan and zoom into a target of the given size whose
    // top-left is the view's point (x, y).
    void drawComposite(double x, double y, double width, double height);
    // The same at the given zoom and document origin.
    void drawComposite(double x, double y, double width, double height, double scale, const aeris::Point& position);
    // The filter program from the source and its tail, then "gsaShaderInitSelector" to the
    // delegate; none for an empty source or one that does not assemble (logged).
    void buildShaderProgram();
    // The picture of the composite, taken again when the view has left it, its scale has
    // changed outside a gesture or the filter drew again.
    void drawPicture();
    // A new picture at the current pan and zoom, into the spare texture: what it shares
    // with the shown one copied, the rest left to composite.
    void startTake();
    // Composites about `budget` more of the new picture's pixels; true when that made it
    // whole and it became the shown one.
    bool continueTake(double budget);
    // The texture's texels, `scale` view pixels each, its corner at (x, y) of a target of
    // the given size.
    void drawTexture(const std::shared_ptr<aeris::Texture>& texture, double x, double y, double width, double height,
                     double scale = 1);

    std::shared_ptr<QKModel> iModel;
    aeris::Rectangle iRectangle;
    bool iRunning = false;
    std::shared_ptr<aeris::Context3D> iContext3D;
    std::shared_ptr<aeris::VertexBuffer3D> iBuffer;
    std::shared_ptr<aeris::IndexBuffer3D> iIndexBuffer;
    std::shared_ptr<aeris::Program3D> iProgram;
    std::vector<std::shared_ptr<aeris::Texture>> iCompositeList;
    std::shared_ptr<aeris::Texture> iRenderTexture;
    std::shared_ptr<aeris::Texture> iLayerTexture;
    std::shared_ptr<aeris::Texture> iSelectionTexture;
    std::shared_ptr<aeris::Program3D> iShaderProgram;
    QKCompositeProgram iComposite;
    int iBitmapWidth = 1;
    int iBitmapHeight = 1;
    double iRenderAlpha = 1;
    double iScaleX = 1;
    double iScaleY = 1;
    aeris::Point iPositionOffset;
    bool iGesture = false;
    bool iGestureTaken = false;
    canvas::GestureCache iGestureCache;
    std::shared_ptr<aeris::Texture> iGestureTexture;
    // The picture being taken (a gesture's takes span frames), else the one before.
    std::shared_ptr<aeris::Texture> iSpareTexture;
    struct Take {
        canvas::GestureCache cache;
        // Still to composite, in the new picture's pixels; none when no take is under way.
        std::vector<aeris::Rectangle> rects;
    };
    Take iTake;
    std::shared_ptr<aeris::Program3D> iGestureProgram;

    bool initializePerspective();
    void releasePerspective();
    std::shared_ptr<QKModel> iStackModel;
    aeris::Rectangle iStackRect;
    bool iStackRunning = false;
    canvas::WorldParams iWorld;
    std::shared_ptr<aeris::Context3D> iStackContext;
    std::shared_ptr<aeris::VertexBuffer3D> iStackBuffer;
    std::shared_ptr<aeris::IndexBuffer3D> iStackIndices;
    std::shared_ptr<aeris::Program3D> iPerspectiveProgram;
    std::vector<std::shared_ptr<aeris::Texture>> iTexList;
    std::vector<double> iAlphaArray;
    int iQuadWidth = 512;
    int iQuadHeight = 512;
};

}  // namespace editor::app
