/*
 * Draws a node tree through a GPU context, either onto the screen or into a bitmap, and leaves out
 * a frame that would match the last one. A context must be adopted first; until then the drawing
 * calls step the clock and return. Both drawing paths then run in the same order: step the clock,
 * ask needsFrame, drop the old frame record, clear, draw the tree between two messages to the
 * target, and write a new record at the end. That record, the changed flag and a counter shared by
 * the canvases decide whether the next frame is needed.
 */
#include "neb/gpustage/NEBCanvas3D.h"

#include <algorithm>
#include <bit>

#include "aeris/core/MainLoop.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/Stage.h"
#include "aeris/gpu/Context3D.h"
#include "aeris/gpu/GpuStage.h"
#include "neb/application/NEBFramework.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NullReference.h"
#include "neb/gpustage/NEBContext3D.h"
#include "neb/gpustage/NEBGpuRenderer.h"
#include "neb/gpustage/NEBMesh.h"
#include "neb/gpustage/NEBShader3D.h"
#include "neb/gpustage/NEBSprite3D.h"

namespace neb {

namespace {
// Falls back to a zoom of 1 when no framework instance exists, so a canvas can be built without
// one.
double frameworkZoom() {
    auto framework = NEBFramework::get_instance();
    return framework ? framework->get_zoomFactor() : 1.0;
}
}  // namespace

// The render helper is built before the body can reject a null stage, hence the zero sizes in its
// initialiser. It reads iStage, not the parameter, which has already been moved from; this relies
// on iStage being declared before iRenderHelper.
NEBCanvas3D::NEBCanvas3D(std::shared_ptr<aeris::Stage> stage, std::optional<aeris::Rectangle> bounds,
                         std::string renderMode, int stageIndex)
    : iStage(std::move(stage)),
      iStageID(stageIndex),
      iRenderMode(std::move(renderMode)),
      iBounds(bounds),
      iRenderHelper(iStage ? iStage->stageWidth() : 0, iStage ? iStage->stageHeight() : 0, frameworkZoom()),
      iRootDisplayObject(NEBObject::create<NEBDisplayObject3D>()) {
    if (!iStage) throwNullReference("stage");
    initDefaultPrograms();
}

NEBCanvas3D::~NEBCanvas3D() = default;

// Each program gets a vertex shader compiled for it alone, so releasing one program does not touch
// another's shader. The names are registered outside the canvas, which is how handleContextLost
// finds the programs again.
void NEBCanvas3D::initDefaultPrograms() {
    auto program = [](const std::string& fragment) {
        auto vertex = NEBShader3D::compileShader(NEBShader3D::VERTEX, NEBShader3D::VERTEX_SHADER_DEFAULT);
        return std::make_shared<NEBProgram3D>(std::move(vertex),
                                              NEBShader3D::compileShader(NEBShader3D::FRAGMENT, fragment));
    };
    NEBProgram3D::registerProgram(NEBProgram3D::DEFAULT_TEXTURE, program(NEBShader3D::FRAGMENT_SHADER_DEFAULT));
    NEBProgram3D::registerProgram(NEBProgram3D::DEFAULT_COLOR, program(NEBShader3D::FRAGMENT_SHADER_COLOR));
    NEBProgram3D::registerProgram(NEBProgram3D::TEXTURE_ONLY, program(NEBShader3D::FRAGMENT_SHADER_TEXTURE_ONLY));
    NEBProgram3D::registerProgram(NEBProgram3D::TEXTURE_NEAREST,
                                  program(NEBShader3D::FRAGMENT_SHADER_TEXTURE_NEAREST));
}

// The root node is released but the pointer to it stays. With iContext empty, later render and
// resize calls return before they reach the tree.
void NEBCanvas3D::dispose() {
    if (iRootDisplayObject) iRootDisplayObject->release();
    if (iPictureTarget && !iPictureTarget->disposed()) iPictureTarget->dispose();
    iPictureTarget.reset();
    iContext.reset();
    markChanged();
}

// Needs the canvas to be owned by a shared_ptr already, because shared_from_this is used for the
// tree and for the message; the constructor could not do this work. iContext is set before
// onResizeCanvas, which returns without one, and the setup message goes last so that its receiver
// finds the canvas already sized.
void NEBCanvas3D::initFromContext3D(const std::shared_ptr<NEBContext3D>& context) {
    if (!context) throwNullReference("context");
    iContext = context;
    markChanged();
    iContext->setEnableErrorChecking(iHasErrorChecking);
    iContext->setCulling("back");
    iContext->setDepthTest(false, "always");
    iIsInitialized = true;
    iRootDisplayObject->setCanvas(std::static_pointer_cast<NEBCanvas3D>(shared_from_this()));
    onResizeCanvas();
    sendMessage(SELECTOR_CONTEXT_SETUP);
}

// Expects iContext to be the new context already, since the helper is pointed at it here. The old
// programs are released before their names are registered again, and the tree is told last, when
// the replacements are in place.
void NEBCanvas3D::handleContextLost() {
    for (const char* name : {NEBProgram3D::DEFAULT_TEXTURE, NEBProgram3D::DEFAULT_COLOR, NEBProgram3D::TEXTURE_ONLY,
                             NEBProgram3D::TEXTURE_NEAREST}) {
        auto program = NEBProgram3D::getProgram(name);
        if (!program) throwNullReference(name);
        program->release();
    }
    initDefaultPrograms();
    NEBGeometryUtils::disposeNormalizedQuad();
    markChanged();
    iRenderHelper.set_context(iContext);
    iRootDisplayObject->handleContextLost();
}

void NEBCanvas3D::onResizeCanvas() {
    if (!iContext) return;
    resizeCanvas(iBounds ? *iBounds : aeris::Rectangle(0, 0, iStage->stageWidth(), iStage->stageHeight()));
}

void NEBCanvas3D::resizeCanvas(const aeris::Rectangle& rect) {
    if (!iContext) return;
    const auto& platform = iContext->get_context();
    if (!platform || platform->driverInfo() == NEBContext3D::DRIVER_DISPOSED) return;
    // Stored before the steps that may fail, so holdsItsBackBuffer can compare against what was
    // asked for and render can try again. A lost context returns earlier and keeps the previous
    // rectangle.
    iCanvasRect = rect;
    markChanged();
    try {
        auto layers = aeris::gpuStages(iStage);
        if (iStageID < 0 || std::size_t(iStageID) >= layers.size()) throwNullReference("gpuStage");
        layers[std::size_t(iStageID)]->setX(rect.x);
        layers[std::size_t(iStageID)]->setY(rect.y);
        iContext->configureBackBuffer(int(rect.width), int(rect.height), int(iAntialiasing), false, false);
        iRenderHelper.resizeCanvas(rect.x, rect.y, rect.width, rect.height, false);
    } catch (const aeris::Error&) {
        // The steps before the failing one stay done; the next resize tries again.
    }
}

// The sizes are truncated just as resizeCanvas truncates them: a width of 100.7 asks for 100 and
// is compared with 100, so a fractional rectangle does not cause a resize on each frame. With no
// rectangle recorded the answer is true, and render relies on that when it dereferences
// iCanvasRect. The caller must have checked iContext.
bool NEBCanvas3D::holdsItsBackBuffer() const {
    const auto& platform = iContext->get_context();
    auto layers = aeris::gpuStages(iStage);
    if (!iCanvasRect || !platform || iStageID < 0 || std::size_t(iStageID) >= layers.size()) return true;
    const auto& layer = layers[std::size_t(iStageID)];
    return platform->backBufferWidth() == int(iCanvasRect->width) &&
           platform->backBufferHeight() == int(iCanvasRect->height) && layer->x() == iCanvasRect->x &&
           layer->y() == iCanvasRect->y;
}

void NEBCanvas3D::sendMessage(const char* selector) {
    auto target = get_target();
    if (!target) return;
    auto message = std::make_shared<NEBControlMessage>(
        selector, std::static_pointer_cast<NEBObject>(shared_from_this()), false, NEBControlMessage::STATE_NONE);
    Value data = Value::map();
    data.set("context", iContext ? Value(iContext) : Value::null());
    message->set_data(data);
    target->takeMessage(message);
}

void NEBCanvas3D::set_veil(double opacity) {
    // Clamping comes before the comparison, so setting 1.5 on a veil already at 1 changes nothing
    // and costs no frame.
    opacity = std::clamp(opacity, 0.0, 1.0);
    if (opacity == iVeil) return;
    iVeil = opacity;
    markChanged();
}

void NEBCanvas3D::renderVeil() {
    if (iVeil <= 0 || !iCanvasRect) return;
    if (!iVeilSprite) iVeilSprite = NEBObject::create<NEBSprite3D>();
    // The whole back buffer, in the camera's units from its corner.
    iVeilSprite->setSize(iCanvasRect->width, iCanvasRect->height);
    // The alpha is the veil's opacity; the background colour's own alpha plays no part.
    iVeilSprite->setColor(NEBColor(iBackgroundColor.red, iBackgroundColor.green, iBackgroundColor.blue, iVeil));
    iVeilSprite->render(iRenderHelper, true, true);
}

void NEBCanvas3D::clearContext() {
    if (!iContext) throwNullReference("context");
    iContext->clear(iBackgroundColor.red, iBackgroundColor.green, iBackgroundColor.blue, iBackgroundColor.alpha);
}

bool NEBCanvas3D::needsFrame(const std::shared_ptr<aeris::BitmapData>& into) const {
    const auto& platform = iContext->get_context();
    if (iChanged || !iLastFrame || !platform || !iTarget.expired()) return true;
    const FrameRecord& last = *iLastFrame;
    // An expired weak pointer locks to null and so differs from the live context, which forces a
    // frame even if a new context took the old one's address.
    if (last.platform.lock() != platform || last.wrapper.lock() != iRenderHelper.get_context() ||
        last.uploads != platform->uploads() || last.sharedChanges != cSharedChanges ||
        last.camera != iRenderHelper.revision())
        return true;
    // A last frame that went to the other kind of destination fails here too: a bitmap frame
    // leaves onScreen false, and a screen frame leaves the bitmap pointer empty. Alternating
    // between the two therefore draws each time.
    if (into ? last.into.lock() != into || last.intoVersion != into->version()
             : !last.onScreen || last.pictureChanges != platform->pictureChanges())
        return true;
    return NEBGpuRenderer::name(platform) == NEBGpuRenderer::MALI_400_MP;
}

// Must run after the present or the read-back, so that counter steps caused by this frame are part
// of the record. If presenting moves pictureChanges from 7 to 8, then 8 is stored, and a later 9
// means something else happened.
void NEBCanvas3D::recordFrame(const std::shared_ptr<aeris::BitmapData>& into) {
    const auto& platform = iContext->get_context();
    if (!platform) return;
    FrameRecord last;
    last.platform = platform;
    last.wrapper = iRenderHelper.get_context();
    last.onScreen = !into;
    last.pictureChanges = platform->pictureChanges();
    last.uploads = platform->uploads();
    last.sharedChanges = cSharedChanges;
    last.camera = iRenderHelper.revision();
    last.into = into;
    last.intoVersion = into ? into->version() : 0;
    iLastFrame = std::move(last);
}

// Runs before the early returns of both drawing paths, so time does not pile up over skipped
// frames. Timer values of 1000 and then 1016 give 0.016 seconds. It also sets the wrapper that
// needsFrame compares with the last frame's.
void NEBCanvas3D::stepClock(const std::shared_ptr<NEBContext3D>& context) {
    double now = aeris::MainLoop::instance()->getTimer();
    iRenderHelper.set_elapsed(iLastRenderTime ? (now - *iLastRenderTime) / 1000 : 0.0);
    iRenderHelper.set_context(context);
    iLastRenderTime = now;
}

void NEBCanvas3D::render(const std::shared_ptr<NEBContext3D>& context) {
    stepClock(context);
    if (!iContext) return;
    // Comes before needsFrame because resizeCanvas marks the canvas changed, so a back buffer or
    // layer altered by another canvas leads to a redraw in this same call.
    if (!holdsItsBackBuffer()) resizeCanvas(*iCanvasRect);
    if (!needsFrame(nullptr)) return;
    // Marks made while the tree draws (a delegate's, a transition's) are for the next frame;
    // a frame that fails is not taken for the one shown.
    iChanged = false;
    iLastFrame.reset();
    clearContext();
    sendMessage(SELECTOR_WILL_RENDER);
    iRootDisplayObject->render(iRenderHelper, false, false);
    // Drawn after the tree so that it lies over it, and before the did-render message and the
    // present.
    renderVeil();
    sendMessage(SELECTOR_DID_RENDER);
    iContext->swapBuffers();
    if (NEBGpuRenderer::name(iContext->get_context()) == NEBGpuRenderer::MALI_400_MP) clearContext();
    recordFrame(nullptr);
}

const std::shared_ptr<aeris::Texture>& NEBCanvas3D::pictureTarget(aeris::Context3D& platform, int width, int height) {
    // A 300 by 200 bitmap gets a 512 by 256 texture. A side of 0 gives 1.
    const int w = int(std::bit_ceil(unsigned(width))), h = int(std::bit_ceil(unsigned(height)));
    if (iPictureTarget && !iPictureTarget->disposed() && iPictureTarget->width() == w && iPictureTarget->height() == h)
        return iPictureTarget;
    // The old texture goes before the new one is made. If creation throws, the member still holds
    // the disposed texture, and the disposed() test makes the next call create another.
    if (iPictureTarget && !iPictureTarget->disposed()) iPictureTarget->dispose();
    iPictureTarget = platform.createTexture(w, h, "bgra", true);
    return iPictureTarget;
}

void NEBCanvas3D::renderToBitmapData(const std::shared_ptr<NEBContext3D>& context,
                                     const std::shared_ptr<aeris::BitmapData>& into) {
    stepClock(context);
    if (!iContext || !into) return;
    const auto& platform = iContext->get_context();
    if (!platform || platform->driverInfo() == NEBContext3D::DRIVER_DISPOSED) return;
    if (!needsFrame(into)) return;
    iChanged = false;
    iLastFrame.reset();
    try {
        const int width = into->width(), height = into->height();
        const auto target = pictureTarget(*platform, width, height);
        // Straight to the platform: the wrapper's call would mark every canvas changed, and
        // no canvas samples this texture.
        platform->setRenderToTexture(target);
        // The camera of a canvas the bitmap's size, its clip space moved onto the target's
        // top-left corner: the picture, perspective and clips as in a back buffer that size.
        iRenderHelper.resizeCanvas(0, 0, width, height, false);
        // For 300 pixels in a 512 texture sx is 0.586, so clip x from -1 to 1 becomes -1 to 0.172.
        // For 200 in 256 sy is 0.781, so clip y from 1 down to -1 becomes 1 down to -0.563. The
        // left and top edges stay put. The scale must precede the translation, or the offset would
        // be scaled as well.
        const double sx = double(width) / target->width(), sy = double(height) / target->height();
        aeris::Matrix3D& projection = iRenderHelper.projectionMatrix();
        projection.appendScale(sx, sy, 1);
        projection.appendTranslation(sx - 1, 1 - sy, 0);
        clearContext();
        sendMessage(SELECTOR_WILL_RENDER);
        iRootDisplayObject->render(iRenderHelper, false, false);
        sendMessage(SELECTOR_DID_RENDER);
        // The read-back has to happen while the texture is still the render target, before the
        // switch to the back buffer.
        platform->drawToBitmapData(into);
        platform->setRenderToBackBuffer();
        recordFrame(into);
    } catch (const aeris::Error&) {
        // The next frame tries again; the canvases after this one draw where they expect.
        if (!platform->isDisposed()) platform->setRenderToBackBuffer();
    }
}

}  // namespace neb
