/*
 * Draws an editor document on the GPU in two ways: as a flat composite with a filter previewed on
 * the current layer, and as a stack of layer quads in perspective. For the flat view the layers
 * are flattened into a few textures, a filter pass redraws the current layer's texture where the
 * selection allows, and the composite is kept in an offscreen picture that pans and zooms can
 * reuse. Refresh messages drive both views, and GPU objects are built on demand, so a release is
 * followed by a rebuild at the next frame. The two views keep separate state but share one
 * registration for refreshes and context loss. Within the flat view the filter pass has to run
 * before compositing, and a new picture replaces the shown one when it is whole.
 */
#include "editor/app/QKTumulusHandler.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "aeris/core/Errors.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/ColorTransform.h"
#include "aeris/display/Matrix.h"
#include "aeris/display/Matrix3D.h"
#include "aeris/gpu/Context3D.h"
#include "editor/app/QKCanvasGeometry.h"
#include "editor/app/QKLayer.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "editor/app/QKSelection.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBMessage.h"
#include "neb/gpustage/NEBContext3D.h"
#include "neb/gpustage/NEBShader3D.h"
#include "utils/QKContext3D.h"
#include "utils/QKDebugOutput.h"

namespace editor::app {

// Stopping first keeps a second call from registering twice or leaking the earlier view's
// textures. The result of the build is not checked: without a usable context iProgram stays null,
// and the refresh handler tries again at the next frame.
void QKTumulusHandler::setupModelView(const std::shared_ptr<QKModel>& model, const aeris::Rectangle& viewRect) {
    stopModelView();
    iModel = model;
    iRectangle = viewRect;
    iRunning = true;
    auto self = sharedAs<neb::NEBObject>();
    neb::NEBMessage::registerForBroadcast(neb::NEBContext3D::SELECTOR_CONTEXT_LOST, self);
    utils::QKContext3D::get_instance()->addRenderTarget(self);
    initializeModelView();
}

void QKTumulusHandler::stopModelView() {
    if (!iRunning) return;
    iRunning = false;
    iGesture = false;
    auto self = sharedAs<neb::NEBObject>();
    neb::NEBMessage::unregisterForBroadcast(neb::NEBContext3D::SELECTOR_CONTEXT_LOST, self);
    utils::QKContext3D::get_instance()->removeRenderTarget(self);
    releaseModelView();
    iModel = nullptr;
}

// GPU objects are disposed only while their context is alive, but the references are dropped in
// either case. iRenderTexture is not disposed by name because it is also an entry of
// iCompositeList. iShaderSource and iModel survive, which is what lets initializeModelView rebuild
// the same view, filter included.
void QKTumulusHandler::releaseModelView() {
    if (iContext3D && !iContext3D->isDisposed()) {
        for (std::size_t k = 0; k < iCompositeList.size(); ++k) iContext3D->setTextureAt(static_cast<int>(k), nullptr);
        for (const auto& t : iCompositeList) t->dispose();
        for (const auto& t : {iLayerTexture, iSelectionTexture})
            if (t) t->dispose();
        for (const auto& p : {iShaderProgram, iGestureProgram})
            if (p) p->dispose();
        for (const auto& t : {iGestureTexture, iSpareTexture})
            if (t) t->dispose();
        if (iBuffer) iBuffer->dispose();
        if (iIndexBuffer) iIndexBuffer->dispose();
        if (iProgram) iProgram->dispose();
    }
    iCompositeList.clear();
    iRenderTexture = iLayerTexture = iSelectionTexture = nullptr;
    iShaderProgram = iGestureProgram = nullptr;
    iGestureTexture = iSpareTexture = nullptr;
    iGestureTaken = false;
    iTake.rects.clear();
    iBuffer = nullptr;
    iIndexBuffer = nullptr;
    iProgram = nullptr;
    iContext3D = nullptr;
}

// Returns false with nothing built when there is no live context or no model. iProgram is created
// last and doubles as the mark that the view is ready: the drawing and read-back methods test it,
// so it must stay after the textures and buffers.
bool QKTumulusHandler::initializeModelView() {
    auto context = utils::QKContext3D::get_instance()->get_context3D();
    if (!context || context->isDisposed() || !iModel) return false;
    iContext3D = context;
    iContext3D->configureBackBuffer(static_cast<int>(iRectangle.width), static_cast<int>(iRectangle.height), 0, false);
    // The composite comes out premultiplied: it is laid over what lies below as it is.
    iContext3D->setBlendFactors("one", "oneMinusSourceAlpha");
    iBuffer = iContext3D->createVertexBuffer(4, 4);
    // Four vertices of four numbers: x, y, then the texture's u, v. The position equals the
    // texture coordinate at each corner of the unit quad, so the matrices alone decide where the
    // quad lands.
    iBuffer->uploadFromVector({0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 1, 1, 1, 1}, 0, 4);
    iIndexBuffer = iContext3D->createIndexBuffer(6);
    iIndexBuffer->uploadFromVector({0, 1, 2, 0, 2, 3}, 0, 6);

    const auto& layers = iModel->layerList();
    std::vector<QKCompositeProgram::Layer> info;
    // Stays -1 when no layer of the list is the current one, and that value is passed to the plan
    // as it is.
    int current = -1;
    for (std::size_t i = 0; i < layers.size(); ++i) {
        info.push_back({layers[i]->visible(), layers[i]->blendMode()});
        if (layers[i] == iModel->layerManager()->currentLayer()) current = static_cast<int>(i);
    }
    iComposite = QKCompositeProgram::plan(info, current);
    iBitmapWidth = QKCompositeProgram::textureSide(iModel->width());
    iBitmapHeight = QKCompositeProgram::textureSide(iModel->height());
    auto bitmap = std::make_shared<aeris::BitmapData>(iBitmapWidth, iBitmapHeight, true, 0);
    // The order of these textures is the order of the samplers: entry k of iCompositeList is bound
    // to sampler k in drawComposite, which has to agree with the fragment source made from the
    // same plan. One bitmap serves every texture, hence the clearing at the start of each turn.
    for (const auto& t : iComposite.textures()) {
        bitmap->fillRect(aeris::Rectangle(0, 0, iBitmapWidth, iBitmapHeight), 0);
        for (int i : t.layers) {
            const QKLayerPtr& layer = layers[static_cast<std::size_t>(i)];
            if (t.current) {
                // The current layer is uploaded without its opacity, which goes to the composite
                // shader as a constant instead. The filter thus works on the layer's own pixel
                // values. Other layers have their opacity drawn into the bitmap below.
                iRenderAlpha = layer->alpha();
                // The current layer's own pixels, read only: nothing is written back.
                auto pixels = layer->lockBigBitmapData();
                if (pixels)
                    bitmap->copyPixels(pixels, aeris::Rectangle(0, 0, pixels->width(), pixels->height()),
                                       aeris::Point(0, 0));
                layer->unlockBigBitmapData(false);
            } else {
                layer->drawBitmapData(bitmap, std::nullopt, aeris::ColorTransform(1, 1, 1, layer->alpha()));
            }
        }
        auto texture = iContext3D->createTexture(iBitmapWidth, iBitmapHeight, "bgra", t.current);
        texture->uploadFromBitmapData(bitmap);
        iCompositeList.push_back(texture);
        // The composite samples the same texture object the filter writes, so a finished pass
        // shows without any rebinding. The separate copy is needed because a pass cannot sample
        // its own target, and because filtering again with new parameters must start from the
        // original pixels.
        if (t.current) {
            // The filter pass draws into the current layer's texture from an unfiltered copy.
            iRenderTexture = texture;
            iLayerTexture = iContext3D->createTexture(iBitmapWidth, iBitmapHeight, "bgra", true);
            iLayerTexture->uploadFromBitmapData(bitmap);
        }
    }
    // The selection mask; an empty selection selects the whole document.
    bitmap->fillRect(aeris::Rectangle(0, 0, iBitmapWidth, iBitmapHeight), 0);
    // The bitmap may be larger than the document; what lies outside the filled or copied part
    // keeps alpha 0 and so counts as unselected for the filter.
    auto selection = iModel->selection();
    if (!selection || selection->empty() || !selection->bitmapData())
        bitmap->fillRect(aeris::Rectangle(0, 0, iModel->width(), iModel->height()), 0xFFFFFFFF);
    else
        bitmap->copyPixels(selection->bitmapData(),
                           aeris::Rectangle(0, 0, selection->bitmapData()->width(), selection->bitmapData()->height()),
                           aeris::Point(0, 0));
    iSelectionTexture = iContext3D->createTexture(iBitmapWidth, iBitmapHeight, "bgra", true);
    iSelectionTexture->uploadFromBitmapData(bitmap);
    bitmap->dispose();
    buildShaderProgram();
    // Set here too, because buildShaderProgram returns before setting it when no filter source has
    // been given.
    iRenderTextureDirty = true;
    iProgram = iContext3D->createProgram();
    iProgram->upload(neb::NEBShader3D::compileShader("vertex", QKCompositeProgram::vertexSource()),
                     neb::NEBShader3D::compileShader("fragment", iComposite.fragmentSource()));
    return true;
}

// Replaces the filter program by one made from iShaderSource plus filterTail. A source that does
// not compile is logged and leaves no program; updateRenderTexture then returns at once and
// iRenderTexture keeps the pixels it has. The delegate hears of a new program only after success.
void QKTumulusHandler::buildShaderProgram() {
    if (iShaderProgram) iShaderProgram->dispose();
    iShaderProgram = nullptr;
    if (iShaderSource.empty() || !iContext3D || iContext3D->isDisposed()) return;
    try {
        auto program = iContext3D->createProgram();
        program->upload(neb::NEBShader3D::compileShader("vertex", QKCompositeProgram::vertexSource()),
                        neb::NEBShader3D::compileShader("fragment", iShaderSource + filterTail()));
        iShaderProgram = program;
    } catch (const aeris::Error& e) {
        utils::QKDebugOutput::debugStr(std::string("GPU filter: ") + e.what());
        return;
    }
    iRenderTextureDirty = true;
    if (iFilterDelegate)
        iFilterDelegate->takeMessage(
            neb::NEBControlMessage::createMessage(GSA_SHADER_INIT_SELECTOR, sharedAs<neb::NEBObject>(), false));
}

// Before the view is ready the source is just stored, and initializeModelView compiles it later.
// Once iProgram exists the filter is rebuilt immediately.
void QKTumulusHandler::setShaderSource(const std::string& source) {
    iShaderSource = source;
    if (iProgram) buildShaderProgram();
}

// Mixes the filter's result with the original by the selection's alpha s. The filter source must
// leave the original colour in ft1 and the filtered one in ft2, and fc0.x must hold 1. With s =
// 0.25, original 0.4 and filtered 0.8 the output is 0.8 * 0.25 + 0.4 * 0.75 = 0.5. ft0 and ft3 are
// overwritten.
std::string QKTumulusHandler::filterTail() {
    return "mov ft0, v0\ntex ft3, ft0, fs1 <2d,linear,nomip>\nmul ft2, ft2, ft3.w\nsub ft3.w, fc0.x, ft3.w\n"
           "mul ft1, ft1, ft3.w\nadd ft2, ft2, ft1\nmov oc, ft2\n";
}

// Meant to be called by the filter delegate while it answers the parameter message in
// updateRenderTexture. The values go straight to the context and are not remembered here, so they
// have to be given again for each pass. Without a live context they are dropped.
void QKTumulusHandler::setGPUParam(const std::vector<double>& values, int firstRegister) {
    if (iContext3D && !iContext3D->isDisposed()) iContext3D->setProgramConstantsFromVector("fragment", firstRegister, values);
}

// Maps the unit quad onto the whole target: (0, 0) goes to clip (-1, 1), the top left, and (1, 1)
// to (1, -1), the bottom right. Vertex input 0 reads the position, input 1 the texture coordinate
// two numbers further on.
void QKTumulusHandler::fullTargetQuad() {
    aeris::Matrix3D m;
    m.appendScale(2, -2, 1);
    m.appendTranslation(-1, 1, 0);
    iContext3D->setProgramConstantsFromMatrix("vertex", 0, m, true);
    iContext3D->setVertexBufferAt(0, iBuffer, 0, "float2");
    iContext3D->setVertexBufferAt(1, iBuffer, 2, "float2");
}

// Runs the filter from iLayerTexture into iRenderTexture. Without a filter program or a current
// layer it does nothing and the dirty flag stays set, so a later frame tries again.
void QKTumulusHandler::updateRenderTexture() {
    if (!iShaderProgram || !iRenderTexture || !iContext3D || iContext3D->isDisposed()) return;
    // iRenderTexture is one of these and may still be bound from the last composite; it must not
    // be a sampler while it is the target.
    for (std::size_t k = 0; k < iCompositeList.size(); ++k) iContext3D->setTextureAt(static_cast<int>(k), nullptr);
    iContext3D->setRenderToTexture(iRenderTexture);
    // The filter's output replaces the target's pixels, alpha included. The blend used for
    // compositing is put back at the end, since the drawing methods count on finding it.
    iContext3D->setBlendFactors("one", "zero");
    iContext3D->clear(0, 0, 0, 0);
    iContext3D->setProgram(iShaderProgram);
    iContext3D->setTextureAt(0, iLayerTexture);
    iContext3D->setTextureAt(1, iSelectionTexture);
    fullTargetQuad();
    // Asked after the program is set and before the draw, so that the delegate's constants are the
    // ones this pass uses.
    if (iFilterDelegate) {
        auto ask = neb::NEBControlMessage::createMessage(GSA_SHADER_SETPARAMS_SELECTOR, sharedAs<neb::NEBObject>(), false);
        iFilterDelegate->takeMessage(ask);
    }
    iContext3D->drawTriangles(iIndexBuffer);
    iContext3D->setTextureAt(0, nullptr);
    iContext3D->setTextureAt(1, nullptr);
    iContext3D->setRenderToBackBuffer();
    iContext3D->setBlendFactors("one", "oneMinusSourceAlpha");
    iRenderTextureDirty = false;
    // A filtered layer drawn again: the picture is taken again.
    iGestureTaken = false;
    iTake.rects.clear();
}

// Gives the current layer alone, without its opacity, the other layers or the view's zoom. With no
// filter program that is the unfiltered layer. If there is no current layer the target is left
// untouched.
void QKTumulusHandler::renderFilterToBitmap(const std::shared_ptr<aeris::BitmapData>& target) {
    if (!iProgram && iRunning) initializeModelView();
    if (!iRenderTexture || !iContext3D || iContext3D->isDisposed() || !target) return;
    if (iRenderTextureDirty) updateRenderTexture();
    // Read from the pass's own target: the back buffer keeps the picture the screen shows.
    iContext3D->setRenderToTexture(iRenderTexture);
    iContext3D->drawToBitmapData(target);
    iContext3D->setRenderToBackBuffer();
}

void QKTumulusHandler::drawComposite(double x, double y, double width, double height) {
    drawComposite(x, y, width, height, iScaleX, iPositionOffset);
}

// Composites the document so that the view's point (x, y) falls on the target's top left corner.
// Width and height are those of the whole render target, not of the part wanted; continueTake
// narrows the drawing with a scissor instead.
void QKTumulusHandler::drawComposite(double x, double y, double width, double height, double scale,
                                     const aeris::Point& position) {
    iContext3D->setProgram(iProgram);
    iContext3D->setVertexBufferAt(0, iBuffer, 0, "float2");
    iContext3D->setVertexBufferAt(1, iBuffer, 2, "float2");
    for (std::size_t k = 0; k < iCompositeList.size(); ++k)
        iContext3D->setTextureAt(static_cast<int>(k), iCompositeList[k]);
    // The unit quad at the document's pan and zoom, in target pixels, then to clip space
    // (top of the target at clip y 1).
    aeris::Matrix3D m =
        canvas::modelTransform(iBitmapWidth, iBitmapHeight, scale, scale, aeris::Point(position.x - x, position.y - y));
    // For a target 800 wide, pixel 0 becomes -400 and then -1, and pixel 800 becomes 400 and then
    // 1. The negative y factor turns the downward pixel axis into the upward clip axis.
    m.appendTranslation(-width / 2, -height / 2, 0);
    m.appendScale(2 / width, -2 / height, 1);
    iContext3D->setProgramConstantsFromMatrix("vertex", 0, m, true);
    iContext3D->setProgramConstantsFromVector("fragment", QKCompositeProgram::CONSTANTS_REGISTER,
                                              QKCompositeProgram::constants(iRenderAlpha));
    iContext3D->drawTriangles(iIndexBuffer);
}

// Leaves the frame in the back buffer without presenting it, which lets readBack copy it first and
// the refresh handler present it.
void QKTumulusHandler::drawModelView() {
    if (!iProgram || !iContext3D || iContext3D->isDisposed()) return;
    if (iRenderTextureDirty) updateRenderTexture();
    drawPicture();
}

void QKTumulusHandler::setGestureCache(bool on) {
    // The picture stays: after a gesture it is taken again only where it no longer shows
    // the composite exactly.
    iGesture = on;
}

void QKTumulusHandler::modelPixelsChanged() {
    // The layers' textures were uploaded when the view began: the next frame uploads them anew.
    if (iRunning) releaseModelView();
}

// Prepares a new picture in iSpareTexture and lists in iTake.rects what still has to be
// composited. The shown picture in iGestureTexture is left alone until continueTake finishes.
// Needs a live context.
void QKTumulusHandler::startTake() {
    const double docW = iModel ? iModel->width() : iBitmapWidth, docH = iModel ? iModel->height() : iBitmapHeight;
    const bool had = iGestureTexture && iGestureTaken;
    iTake.cache = canvas::gestureCacheArea(docW, docH, iScaleX, iPositionOffset, iRectangle.width, iRectangle.height,
                                           aeris::Texture::MAX_SIDE);
    const aeris::Rectangle& a = iTake.cache.area;
    // An area narrower or lower than one pixel still gets a texture, as the side is taken from at
    // least 1.
    const int tw = QKCompositeProgram::textureSide(std::max(1, static_cast<int>(a.width)));
    const int th = QKCompositeProgram::textureSide(std::max(1, static_cast<int>(a.height)));
    // The shown picture's corner in the new one's pixels: at the same scale and a whole
    // pixel away, what the two share is copied and only the rest composited.
    const canvas::GestureCache& shown = iGestureCache;
    // Subtracting the position makes both corners relative to the document. A shown area at x -100
    // with position 20 has its corner at -120; a new one at -50 with position 40 has it at -90. So
    // dx is -30, and column 30 of the old picture lands on column 0 of the new.
    const double dx = (shown.area.x - shown.position.x) - (a.x - iTake.cache.position.x);
    const double dy = (shown.area.y - shown.position.y) - (a.y - iTake.cache.position.y);
    // The copy samples the nearest texel, so a fractional shift or another scale would give pixels
    // that differ from those a fresh composite produces beside them.
    const bool keep = had && shown.scale == iTake.cache.scale && dx == std::floor(dx) && dy == std::floor(dy);
    // The spare is usually the previous picture's texture, handed over by the swap in
    // continueTake, and is reused when its size still fits.
    if (iSpareTexture && (iSpareTexture->width() != tw || iSpareTexture->height() != th)) {
        iSpareTexture->dispose();
        iSpareTexture = nullptr;
    }
    if (!iSpareTexture) iSpareTexture = iContext3D->createTexture(tw, th, "bgra", true);
    if (!iGestureProgram) {
        iGestureProgram = iContext3D->createProgram();
        iGestureProgram->upload(
            neb::NEBShader3D::compileShader("vertex", QKCompositeProgram::vertexSource()),
            neb::NEBShader3D::compileShader("fragment", "tex oc, v0, fs0 <2d,nearest,clamp,nomip>\n"));
    }
    iContext3D->setRenderToTexture(iSpareTexture);
    iContext3D->clear(0, 0, 0, 0);
    // Rectangles are in the spare texture's own pixels, beginning with the whole area.
    iTake.rects = {aeris::Rectangle(0, 0, a.width, a.height)};
    if (keep) {
        const aeris::Rectangle shared =
            aeris::Rectangle(dx, dy, shown.area.width, shown.area.height).intersection(iTake.rects[0]);
        // With an area of 1000 by 800 and dx = -30, dy = 0, the shared part is 970 by 800. That
        // leaves a strip of 30 by 800, or 24000 pixels instead of 800000. The copy blends over the
        // transparent clear, so it arrives unchanged.
        if (!shared.isEmpty()) {
            drawTexture(iGestureTexture, dx, dy, tw, th);
            iTake.rects = canvas::rectangleMinus(iTake.rects[0], shared);
        }
    }
    iContext3D->setRenderToBackBuffer();
}

// Composites about `budget` pixels of the take under way. Returns true only in the call that
// completes it, and false both when there is nothing to do and when some is left. startTake must
// have made iSpareTexture before.
bool QKTumulusHandler::continueTake(double budget) {
    if (iTake.rects.empty()) return false;
    const aeris::Rectangle& a = iTake.cache.area;
    iContext3D->setRenderToTexture(iSpareTexture);
    // The composite replaces what the clear or the copy left there.
    iContext3D->setBlendFactors("one", "zero");
    while (!iTake.rects.empty() && budget > 0) {
        aeris::Rectangle& r = iTake.rects.back();
        // Dropping empty rectangles first also keeps the width from being 0 in the division below.
        if (r.isEmpty()) {
            iTake.rects.pop_back();
            continue;
        }
        // Whole rows of the rectangle, as many as the budget's pixels hold.
        const double rows = std::min(r.height, std::max(1.0, std::ceil(budget / r.width)));
        // The same full quad is drawn for each part and the scissor keeps the wanted rows, so the
        // parts meet without seams.
        iContext3D->setScissorRectangle(aeris::Rectangle(r.x, r.y, r.width, rows));
        // At the pan and zoom the take began with, whichever frame draws this part.
        drawComposite(a.x, a.y, iSpareTexture->width(), iSpareTexture->height(), iTake.cache.scale,
                      iTake.cache.position);
        budget -= rows * r.width;
        r.y += rows;
        r.height -= rows;
        if (r.height <= 0) iTake.rects.pop_back();
    }
    // Left in place, the scissor would also cut the drawing to the back buffer that follows.
    iContext3D->setScissorRectangle(std::nullopt);
    iContext3D->setBlendFactors("one", "oneMinusSourceAlpha");
    iContext3D->setRenderToBackBuffer();
    if (!iTake.rects.empty()) return false;
    // The texture and its cache description change together, because drawPicture places one by the
    // other. The old picture's texture becomes the spare of the next take.
    std::swap(iGestureTexture, iSpareTexture);
    iGestureCache = iTake.cache;
    iGestureTaken = true;
    return true;
}

// Shows the view from the kept picture and decides how much of a newer one to composite in this
// frame. The order matters: a stale take is dropped, a valid one continued, and only then is the
// shown picture tested, since continuing may just have replaced it.
void QKTumulusHandler::drawPicture() {
    const double viewW = iRectangle.width, viewH = iRectangle.height;
    const double docW = iModel ? iModel->width() : iBitmapWidth, docH = iModel ? iModel->height() : iBitmapHeight;
    // Out of a gesture (`exact`) a picture shows the view only at its own scale, moved by
    // whole pixels; a moving frame may scale one.
    auto shows = [&](const canvas::GestureCache& cache, bool exact) {
        return canvas::gestureCacheCovers(cache, docW, docH, iScaleX, iPositionOffset, viewW, viewH, exact);
    };
    // At rest the take under way must become this view's exact picture.
    if (!iGesture && !iTake.rects.empty() && !shows(iTake.cache, true)) iTake.rects.clear();
    const bool taken = iGestureTexture && iGestureTaken;
    // A take goes on by a quarter of the view's pixels in a moving frame (a whole take is up
    // to four views), about as long to composite as the frame's own drawing; by a whole view
    // in one at rest, which comes less often.
    if (taken && !iTake.rects.empty()) continueTake(viewW * viewH / (iGesture ? 4 : 1));
    // Also taken for the first frame and after a filter pass, when no valid picture exists.
    // startTake then creates iGestureProgram before drawTexture needs it.
    if (!taken || !shows(iGestureCache, false)) {
        // The frame cannot wait: the take under way ends now if it shows this frame,
        // otherwise a new one is taken whole.
        if (iTake.rects.empty() || !shows(iTake.cache, !iGesture)) startTake();
        continueTake(std::numeric_limits<double>::infinity());
    } else if (iTake.rects.empty() && (iGesture ? canvas::gestureCacheNearsEdge(iGestureCache, docW, docH, iScaleX,
                                                                                iPositionOffset, viewW, viewH)
                                                : !shows(iGestureCache, true))) {
        // In a gesture, begun while the picture still shows the view, so that it is whole
        // before the view leaves the old one; at rest, the scaled picture stays until this.
        startTake();
    }
    iContext3D->clear(0, 0, 0, 0);
    // The whole texture, its area's corner where the document has moved it.
    const aeris::Rectangle quad = canvas::gestureCacheQuad(iGestureCache, iScaleX, iPositionOffset);
    // A picture taken at scale 1 and shown at 1.5 is enlarged 1.5 times; at the picture's own
    // scale the factor is 1.
    drawTexture(iGestureTexture, quad.x, quad.y, viewW, viewH, iScaleX / iGestureCache.scale);
}

// Draws the whole texture with its corner at pixel (x, y) of a target of the given width and
// height, enlarged by scale. Used both for copying into a new picture and for showing one.
// iGestureProgram must exist.
void QKTumulusHandler::drawTexture(const std::shared_ptr<aeris::Texture>& texture, double x, double y, double width,
                                   double height, double scale) {
    // drawComposite leaves its textures bound, and this program samples only sampler 0.
    for (std::size_t k = 1; k < iCompositeList.size(); ++k) iContext3D->setTextureAt(static_cast<int>(k), nullptr);
    iContext3D->setProgram(iGestureProgram);
    iContext3D->setTextureAt(0, texture);
    iContext3D->setVertexBufferAt(0, iBuffer, 0, "float2");
    iContext3D->setVertexBufferAt(1, iBuffer, 2, "float2");
    aeris::Matrix3D m =
        canvas::modelTransform(texture->width(), texture->height(), scale, scale, aeris::Point(x, y));
    m.appendTranslation(-width / 2, -height / 2, 0);
    m.appendScale(2 / width, -2 / height, 1);
    iContext3D->setProgramConstantsFromMatrix("vertex", 0, m, true);
    iContext3D->drawTriangles(iIndexBuffer);
    // After a swap this texture can become the target of the next take, so it must not stay bound.
    iContext3D->setTextureAt(0, nullptr);
}

// Reads what a screen frame would show, so during a gesture it may be a scaled picture. The copy
// is made from the back buffer before anything is presented.
void QKTumulusHandler::readBack(const std::shared_ptr<aeris::BitmapData>& target) {
    if (!iProgram && iRunning) initializeModelView();
    drawModelView();
    if (iContext3D && !iContext3D->isDisposed()) iContext3D->drawToBitmapData(target);
}

// Composites straight into the back buffer at the current pan and zoom, passing over the kept
// picture, so the pixels are exact even in the middle of a gesture. Nothing is presented, and
// without a ready view the target is left as it was.
void QKTumulusHandler::readBackComposite(const std::shared_ptr<aeris::BitmapData>& target) {
    if (!iProgram && iRunning) initializeModelView();
    if (!iProgram || !iContext3D || iContext3D->isDisposed()) return;
    if (iRenderTextureDirty) updateRenderTexture();
    iContext3D->clear(0, 0, 0, 0);
    drawComposite(0, 0, iRectangle.width, iRectangle.height);
    iContext3D->drawToBitmapData(target);
}

// Only registers and stores; the GPU objects are built by the first updateView. The model's size
// is read at once, so the model must not be null.
void QKTumulusHandler::setupView(const std::shared_ptr<aeris::DisplayObject>&, const aeris::Rectangle& viewRect,
                                 const std::shared_ptr<QKModel>& model) {
    stopView();
    iStackModel = model;
    iStackRect = viewRect;
    canvas::perspectiveQuadSize(model->width(), model->height(), iQuadWidth, iQuadHeight);
    iStackRunning = true;
    auto self = sharedAs<neb::NEBObject>();
    neb::NEBMessage::registerForBroadcast(neb::NEBContext3D::SELECTOR_CONTEXT_LOST, self);
    utils::QKContext3D::get_instance()->addRenderTarget(self);
}

// The registration is shared with the flat view, so it is given up only when that one is not
// running; otherwise the flat view would get no more refreshes.
void QKTumulusHandler::stopView() {
    if (!iStackRunning) return;
    iStackRunning = false;
    auto self = sharedAs<neb::NEBObject>();
    if (!iRunning) neb::NEBMessage::unregisterForBroadcast(neb::NEBContext3D::SELECTOR_CONTEXT_LOST, self);
    if (!iRunning) utils::QKContext3D::get_instance()->removeRenderTarget(self);
    releasePerspective();
    iStackModel = nullptr;
}

// iTexList and iAlphaArray run in parallel, one entry per drawn layer, and are cleared together.
void QKTumulusHandler::releasePerspective() {
    if (iStackContext && !iStackContext->isDisposed()) {
        iStackContext->setTextureAt(0, nullptr);
        for (const auto& t : iTexList) t->dispose();
        if (iStackBuffer) iStackBuffer->dispose();
        if (iStackIndices) iStackIndices->dispose();
        if (iPerspectiveProgram) iPerspectiveProgram->dispose();
    }
    iTexList.clear();
    iAlphaArray.clear();
    iStackBuffer = nullptr;
    iStackIndices = nullptr;
    iPerspectiveProgram = nullptr;
    iStackContext = nullptr;
}

bool QKTumulusHandler::initializePerspective() {
    auto context = utils::QKContext3D::get_instance()->get_context3D();
    if (!context || context->isDisposed() || !iStackModel) return false;
    iStackContext = context;
    iStackContext->configureBackBuffer(static_cast<int>(iStackRect.width), static_cast<int>(iStackRect.height), 2,
                                       false);
    iStackBuffer = iStackContext->createVertexBuffer(4, 5);
    // Four vertices of five numbers: x, y, z, then u, v. Unlike the flat view's quad this one is
    // centred on the origin and runs from -1 to 1.
    iStackBuffer->uploadFromVector({-1, 1, 0, 0, 1, -1, -1, 0, 0, 0, 1, -1, 0, 1, 0, 1, 1, 0, 1, 1}, 0, 4);
    iStackIndices = iStackContext->createIndexBuffer(6);
    iStackIndices->uploadFromVector({0, 1, 2, 0, 2, 3}, 0, 6);
    // A transparent texel divides by 1, not 0.
    iPerspectiveProgram = iStackContext->createProgram();
    // Undoes the premultiplied alpha. sge yields 1 when alpha is 0 and otherwise 0, and adding
    // alpha gives the divisor. A colour of 0.2 at alpha 0.5 is divided by 0.5 and becomes 0.4.
    // Alpha is then multiplied by the layer's opacity from fc0.x, and the sourceAlpha blend in
    // updateView applies the result to the colour.
    iPerspectiveProgram->upload(
        neb::NEBShader3D::compileShader("vertex",
                                        "dp4 op.x, va0, vc0\ndp4 op.y, va0, vc1\ndp4 op.z, va0, vc2\n"
                                        "dp4 op.w, va0, vc3\nmov v0, va1.xyzw"),
        neb::NEBShader3D::compileShader("fragment",
                                        "mov ft0, v0\ntex ft1, ft0, fs0 <2d,linear,nomip>\n"
                                        "sub ft3.w, fc0.y, fc0.y\nsge ft3.w, ft3.w, ft1.w\nadd ft3.w, ft3.w, ft1.w\n"
                                        "div ft1.xyz, ft1.xyz, ft3.w\nmul ft1.w, ft1.w, fc0.x\nmov oc, ft1\n"));
    const auto& layers = iStackModel->layerList();
    std::vector<bool> visible;
    std::vector<double> alpha;
    // Without a current layer the window is chosen around the first one.
    int current = 0;
    for (std::size_t i = 0; i < layers.size(); ++i) {
        visible.push_back(layers[i]->visible());
        alpha.push_back(layers[i]->alpha());
        if (layers[i] == iStackModel->layerManager()->currentLayer()) current = static_cast<int>(i);
    }
    canvas::LayerWindow window = canvas::layerWindow(visible, alpha, current);
    iAlphaArray = window.alphas;
    const int side = canvas::PERSPECTIVE_TEXTURE_SIZE;
    auto bitmap = std::make_shared<aeris::BitmapData>(side, side, true, 0);
    // The two axes are scaled separately to fill a square texture: a 2000 by 1000 document is
    // reduced twice as much across as down.
    aeris::Matrix fit;
    fit.scale(double(side) / iStackModel->width(), double(side) / iStackModel->height());
    for (int i = window.start; i < window.start + window.count; ++i) {
        bitmap->fillRect(aeris::Rectangle(0, 0, side, side), 0);
        // Drawn without a colour transform for the opacity, which reaches the shader through
        // iAlphaArray instead.
        layers[static_cast<std::size_t>(i)]->drawBitmapData(bitmap, fit, std::nullopt, std::nullopt, true);
        auto texture = iStackContext->createTexture(side, side, "bgra", false);
        texture->uploadFromBitmapData(bitmap);
        iTexList.push_back(texture);
    }
    bitmap->dispose();
    iWorld.width = iQuadWidth;
    iWorld.height = iQuadHeight;
    // Centres the quad: a view 1000 wide with a quad of 600 puts it at x 200.
    iWorld.x = (iStackRect.width - iQuadWidth) / 2;
    iWorld.y = (iStackRect.height - iQuadHeight) / 2;
    return true;
}

// Builds on the first frame and again after a release. If that fails the frame is skipped and the
// next refresh tries again. Unlike drawModelView it presents the frame itself.
void QKTumulusHandler::updateView() {
    if (!iStackRunning) return;
    if (!iPerspectiveProgram && !initializePerspective()) return;
    iStackContext->clear(0, 0, 0, 1);
    iStackContext->setBlendFactors("sourceAlpha", "oneMinusSourceAlpha");
    iStackContext->setProgram(iPerspectiveProgram);
    iStackContext->setVertexBufferAt(0, iStackBuffer, 0, "float3");
    iStackContext->setVertexBufferAt(1, iStackBuffer, 3, "float2");
    // The pan goes into a copy, so iWorld keeps the centred placement and offsets do not add up
    // from frame to frame.
    canvas::WorldParams p = iWorld;
    p.positionOffset = iPositionOffset;
    for (std::size_t i = 0; i < iTexList.size(); ++i) {
        aeris::Matrix3D m = canvas::perspectiveLayerMatrix(p, static_cast<int>(i), iStackRect.width, iStackRect.height);
        iStackContext->setTextureAt(0, iTexList[i]);
        iStackContext->setProgramConstantsFromMatrix("vertex", 0, m, true);
        iStackContext->setProgramConstantsFromVector("fragment", 0, {iAlphaArray[i], 1, 1, 1});
        iStackContext->drawTriangles(iStackIndices);
    }
    iStackContext->present();
}

// Handles context loss and display refreshes, passing other messages to the base class. Either
// view may be affected by a loss, so both are released.
bool QKTumulusHandler::takeMessage(const neb::NEBMessagePtr& message) {
    const std::string& selector = message->get_selector();
    if (selector == neb::NEBContext3D::SELECTOR_CONTEXT_LOST) {
        // The old context's resources went with it; the next frame builds on the new one.
        releaseModelView();
        releasePerspective();
        return false;
    }
    // Tested before the flat view: while both are running, a refresh draws the perspective stack
    // only.
    if (selector == utils::QKContext3D::SELECTOR_DISPLAY_REFRESH && iStackRunning) {
        updateView();
        return false;
    }
    if (selector == utils::QKContext3D::SELECTOR_DISPLAY_REFRESH && iRunning) {
        if (!iProgram) initializeModelView();
        drawModelView();
        if (iContext3D && !iContext3D->isDisposed()) iContext3D->present();
        return false;
    }
    return QKBaseTumulusHandler::takeMessage(message);
}

}  // namespace editor::app
