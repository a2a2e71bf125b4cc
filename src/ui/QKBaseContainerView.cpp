/*
 * Runs the full-screen wipe from one static record, cTransitionInfo. Both set-up calls fill a
 * record and pass it to setup, which registers a delegate with QKContext3D; each message the
 * delegate takes leads to updateTransition. That builds the GPU objects when the record has no
 * usable context, then draws both pictures at the current slidePos. The frames neither move
 * slidePos nor end the wipe: the caller does both, ending it with stopFSTransition.
 */
#include "ui/QKBaseContainerView.h"

#include "aeris/core/ClassState.h"
#include "aeris/core/Errors.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/Matrix.h"
#include "aeris/display/Sprite.h"
#include "aeris/display/Stage.h"
#include "aeris/gpu/Context3D.h"
#include "aeris/gpu/Context3DConstants.h"
#include "aeris/gpu/GpuStage.h"
#include "neb/application/NEBFramework.h"
#include "neb/core/NEBApplicationInterface.h"
#include "neb/core/NEBWorkspaceInterface.h"
#include "neb/core/NullReference.h"
#include "neb/gpustage/GSAMiniAssembler.h"
#include "neb/view/NEBView.h"
#include "utils/QKContext3D.h"
#include "utils/QKDebugOutput.h"

namespace ui {

using utils::QKContext3D;
using utils::QKDebugOutput;

namespace {

const aeris::ClassState::Entry kQKBaseContainerViewState(&QKBaseContainerView::resetForTesting);

// Each dp4 multiplies the corner in va0 by one matrix row, so the matrix has to be uploaded
// transposed. va1 carries the texture coordinates on to the fragment program.
const char* const kWipeVertexSource =
    "dp4 op.x, va0, vc0\ndp4 op.y, va0, vc1\ndp4 op.z, va0, vc2\ndp4 op.w, va0, vc3\nmov v0, va1.xyzw";
const char* const kWipeFragmentSource = "mov ft0, v0\n\ntex ft1, ft0, fs0 <2d,linear,nomip>\n\nmov oc, ft1\n";

// Throws rather than return null, so callers use the result unchecked.
std::shared_ptr<aeris::DisplayObject> workspaceObject() {
    auto application = neb::NEBApplicationInterface::get_instance();
    auto workspace = application ? application->get_workspace() : nullptr;
    auto view = std::dynamic_pointer_cast<neb::NEBView>(workspace);
    if (!view || !view->get_displayObject()) neb::throwNullReference("workspace");
    return view->get_displayObject();
}

double zoomFactor() {
    auto framework = neb::NEBFramework::get_instance();
    return framework ? framework->get_zoomFactor() : 1.0;
}

void disposeQuietly(const std::shared_ptr<aeris::GpuObject>& object) {
    if (object) object->dispose();
}

}  // namespace

bool QKBaseContainerViewTransitionDelegate::takeMessage(const neb::NEBMessagePtr&) {
    QKBaseContainerView::updateTransition();
    return true;
}

void QKBaseContainerView::resetForTesting() {
    cTransitionList.clear();
    // The listener id is only of use with the stage it was added to, so the listener comes off
    // before both are cleared.
    if (auto stage = cLoopStage.lock()) stage->removeEventListener(cEnterFrameListener);
    cLoopStage.reset();
    cEnterFrameListener = {};
    cTransitionRunning = false;
    cLoopLock = 0;  // the lock object goes with its own reset
    if (!cTransitionInfo) return;
    try {
        stopFSTransition();
    } catch (const aeris::Error&) {
        cTransitionInfo.reset();  // the application or its stage went first
    }
}

void QKBaseContainerView::setup(std::unique_ptr<TransitionInfo> info, const aeris::DisplayObjectPtr& destination,
                                const std::string& mode) {
    // One wipe at a time: the running one gives back its target and GPU objects first.
    if (cTransitionInfo) stopFSTransition();
    info->dst = destination;
    info->dstType = SOURCETYPE_DISPLAYOBJECT;
    info->mode = mode;
    info->stage = workspaceObject()->stage();
    if (!info->stage) neb::throwNullReference("stage");
    info->context3D = nullptr;
    // The size is taken once. Back buffer, textures and slide distance all follow these values
    // until the wipe stops, even if the stage changes size meanwhile.
    info->width = info->stage->stageWidth();
    info->height = info->stage->stageHeight();
    info->slidePos = aeris::Point(0, 0);
    info->transitionDelegate = neb::NEBObject::create<QKBaseContainerViewTransitionDelegate>();
    // Copied out because info is empty after the move. The record is in place before the delegate
    // is registered, so that a frame message finds it.
    auto target = info->transitionDelegate;
    cTransitionInfo = std::move(info);
    QKContext3D::get_instance()->addRenderTarget(target);
}

void QKBaseContainerView::setupFSTransitionView(const aeris::DisplayObjectPtr& source,
                                                const aeris::DisplayObjectPtr& destination, const std::string& mode) {
    auto info = std::make_unique<TransitionInfo>();
    info->src = source;
    info->srcType = SOURCETYPE_DISPLAYOBJECT;
    setup(std::move(info), destination, mode);
}

void QKBaseContainerView::setupFSTransitionViewWithTexture(const std::shared_ptr<aeris::Texture>& source,
                                                           const aeris::DisplayObjectPtr& destination,
                                                           const std::string& mode) {
    // The wipe disposes this texture when it stops. The texture of a running wipe therefore cannot
    // serve as the next source: setup stops that wipe, and frees it, first.
    auto info = std::make_unique<TransitionInfo>();
    info->srcType = SOURCETYPE_TEXTURE;
    info->tex1 = source;
    setup(std::move(info), destination, mode);
}

// The reference points into the running record and must not be kept past stopFSTransition.
aeris::Point& QKBaseContainerView::get_slidePos() {
    if (!cTransitionInfo) neb::throwNullReference("transition");
    return cTransitionInfo->slidePos;
}

void QKBaseContainerView::set_slidePos(const aeris::Point& position) { get_slidePos() = position; }

// Only scales, so that width and height each span the 2 units of clip space; the caller adds the
// flip and the shift. Neither size may be zero.
aeris::Matrix3D QKBaseContainerView::makeOrthoProjection(double width, double height) {
    return aeris::Matrix3D({2 / width, 0, 0, 0, 0, 2 / height, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
}

std::shared_ptr<aeris::Texture> QKBaseContainerView::snapshot(TransitionInfo& info,
                                                              const aeris::DisplayObjectPtr& picture) {
    // Starts fully transparent, so a null picture gives an empty texture and whatever the picture
    // does not cover stays clear. The bitmap is only a step on the way to the texture and is
    // disposed after the upload.
    auto bitmap = std::make_shared<aeris::BitmapData>(info.bitmapWidth, info.bitmapHeight, true, 0);
    if (picture) {
        aeris::Matrix m;
        m.scale(info.factor * zoomFactor(), info.factor * zoomFactor());
        bitmap->draw(picture, m, std::nullopt, "", std::nullopt, false);
    }
    auto texture =
        info.context3D->createTexture(info.bitmapWidth, info.bitmapHeight, aeris::Context3DTextureFormat::BGRA, false);
    texture->uploadFromBitmapData(bitmap, 0);
    bitmap->dispose();
    return texture;
}

void QKBaseContainerView::initializeTransitionView() {
    if (!cTransitionInfo) return;
    TransitionInfo& info = *cTransitionInfo;
    info.context3D = QKContext3D::get_instance()->get_context3D();
    // Leaving context3D null makes updateTransition skip this frame and try again at the next
    // message; the workspace is not hidden by this attempt.
    if (!info.context3D || info.context3D->isDisposed()) {
        info.context3D = nullptr;
        QKDebugOutput::debugStr(NO_CONTEXT_TEXT);
        return;
    }
    aeris::Context3D& c = *info.context3D;
    // A failure here is logged and does not stop the set-up; holdBackBuffer checks the size again
    // before each frame is drawn.
    try {
        c.configureBackBuffer(int(info.width), int(info.height), 0, false);
    } catch (const aeris::Error& e) {
        std::string text = e.name();
        text += ": ";
        text += e.what();
        QKDebugOutput::debugStr(text);
    }
    c.setBlendFactors(aeris::Context3DBlendFactor::SOURCE_ALPHA, aeris::Context3DBlendFactor::ONE_MINUS_SOURCE_ALPHA);
    info.buffer = c.createVertexBuffer(4, 4);
    // Four corners of a unit square as x, y, u, v, with u and v equal to x and y. updateTransition
    // scales the square to pixels, and the six indices below split it into two triangles along a
    // diagonal.
    info.buffer->uploadFromVector({0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 1, 1, 1, 1}, 0, 4);
    neb::GSAMiniAssembler vertexAssembler(false), fragmentAssembler(false);
    std::vector<uint8_t> vertexBytes =
        vertexAssembler.assemble(aeris::Context3DProgramType::VERTEX, kWipeVertexSource, false);
    std::vector<uint8_t> fragmentBytes =
        fragmentAssembler.assemble(aeris::Context3DProgramType::FRAGMENT, kWipeFragmentSource, false);
    info.shaderProgram = c.createProgram();
    info.shaderProgram->upload(vertexBytes, fragmentBytes);
    vertexBytes.clear();
    fragmentBytes.clear();
    info.idxBuffer = c.createIndexBuffer(6);
    info.idxBuffer->uploadFromVector({0, 1, 2, 0, 2, 3}, 0, 6);

    // Takes the smallest powers of two that hold the stage. A stage of 1136 by 640 gives 2048 by
    // 1024, halved to 1024 by 512 with factor 0.5. The picture then fills 568 by 320 of it, before
    // any zoom, and updateTransition divides by the factor again to draw it at full size.
    info.bitmapWidth = 1;
    while (info.bitmapWidth < info.width) info.bitmapWidth *= 2;
    info.bitmapHeight = 1;
    while (info.bitmapHeight < info.height) info.bitmapHeight *= 2;
    info.factor = 1;
    if (info.width > WIDE_SCREEN) {
        info.factor = 0.5;
        info.bitmapWidth /= 2;
        info.bitmapHeight /= 2;
    }
    if (info.srcType == SOURCETYPE_DISPLAYOBJECT) {
        info.tex1 = snapshot(info, info.src);
    } else if (!info.tex1 || info.tex1->disposed()) {
        info.tex1 = snapshot(info, nullptr);  // the caller's texture went with a lost context
    }
    if (info.dstType == SOURCETYPE_DISPLAYOBJECT) info.tex2 = snapshot(info, info.dst);
    // Hidden only once both textures exist, so a set-up that gives up earlier leaves the workspace
    // as it was. The flag tells stopFSTransition whether there is anything to show again.
    workspaceObject()->setVisible(false);
    info.workspaceHidden = true;
}

void QKBaseContainerView::holdBackBuffer(TransitionInfo& info) {
    // A GPU canvas that drew meanwhile (the gallery's grid) leaves the shared back buffer at
    // its own size and the layer at its place: the wipe would show squeezed into them.
    aeris::Context3D& c = *info.context3D;
    try {
        if (!info.stage) return;
        auto layer = aeris::gpuStages(info.stage)[0];
        // Reconfigures only when something has changed the buffer or moved the layer. Both sides
        // are compared as whole numbers, so a fractional stage size does not cause a new buffer
        // every frame.
        if (c.backBufferWidth() == int(info.width) && c.backBufferHeight() == int(info.height) && layer->x() == 0 &&
            layer->y() == 0)
            return;
        layer->setX(0);
        layer->setY(0);
        c.configureBackBuffer(int(info.width), int(info.height), 0, false);
    } catch (const aeris::Error& e) {
        QKDebugOutput::debugStr(std::string(e.name()) + ": " + e.what());
    }
}

void QKBaseContainerView::releaseGpuObjects(TransitionInfo& info) {
    // The texture pointers stay set after this, unlike the others; updateTransition resets them
    // itself before a rebuild.
    disposeQuietly(info.tex1);
    disposeQuietly(info.tex2);
    disposeQuietly(info.buffer);
    disposeQuietly(info.idxBuffer);
    disposeQuietly(info.shaderProgram);
    info.buffer = nullptr;
    info.idxBuffer = nullptr;
    info.shaderProgram = nullptr;
}

void QKBaseContainerView::updateTransition() {
    if (!cTransitionInfo) return;
    TransitionInfo& info = *cTransitionInfo;
    auto current = QKContext3D::get_instance()->get_context3D();
    if (info.context3D && (info.context3D->isDisposed() || info.context3D != current)) {
        // The context was lost and re-created: what was made on the old one is gone.
        std::shared_ptr<aeris::Texture> callerTexture = info.srcType == SOURCETYPE_TEXTURE ? info.tex1 : nullptr;
        // Kept out of the release so that the caller's texture is not disposed here.
        // initializeTransitionView goes on using it if it is still alive and otherwise puts an
        // empty one in its place.
        if (callerTexture) info.tex1 = nullptr;
        releaseGpuObjects(info);
        info.tex1 = callerTexture;
        info.tex2 = nullptr;
        info.context3D = nullptr;
    }
    if (!info.context3D) {
        initializeTransitionView();
        if (!info.context3D) return;
    }
    aeris::Context3D& c = *info.context3D;
    // Comes before the clear, so that the clear and both pictures fall on a buffer of the right
    // size.
    holdBackBuffer(info);
    c.clear(0, 0, 0, 0);
    aeris::Matrix3D projection = makeOrthoProjection(info.width, info.height);
    // Moves the origin to the top left with y downwards. On a stage of 1000 by 600, the point (0,
    // 0) goes to (-1, 1) and (1000, 600) to (1, -1).
    projection.appendScale(1, -1, 1);
    projection.appendTranslation(-1, 1, 0);
    aeris::Matrix3D first;
    // The square covers the whole texture, padding included, and so may reach past the stage. The
    // shifts below are appended after this scale and therefore count in stage pixels.
    first.appendScale(info.bitmapWidth / info.factor, info.bitmapHeight / info.factor, 1);
    aeris::Matrix3D second = first;
    double sx = info.slidePos.x * info.width;
    std::shared_ptr<aeris::Texture> firstTexture, secondTexture;
    if (info.mode == "wipeleft" || info.mode == "wipeRight") {
        // The source stays still and the destination, drawn later, slides over it. A slidePos.x of
        // 1 puts it just past the right edge, -1 just past the left, and 0 covers the source.
        firstTexture = info.tex1;
        secondTexture = info.tex2;
        second.appendTranslation(sx, 0, 0);
    } else if (info.mode == "wipeleftboth") {
        // Both move side by side: 1 shows the source and 0 the destination. setup leaves
        // slidePos.x at 0, so a slide that begins with the source needs it set to 1 before the
        // first frame.
        firstTexture = info.tex1;
        secondTexture = info.tex2;
        first.appendTranslation(sx - info.width, 0, 0);
        second.appendTranslation(sx, 0, 0);
    } else if (info.mode == "wipebackboth") {
        // The destination lies to the left here, so the course is the reverse: 0 shows the source
        // and 1 the destination.
        firstTexture = info.tex2;
        secondTexture = info.tex1;
        first.appendTranslation(sx - info.width, 0, 0);
        second.appendTranslation(sx, 0, 0);
    }
    if (firstTexture && secondTexture) {
        // The projection goes last, after scale and shift, because it turns stage pixels into clip
        // space.
        first.append(projection);
        second.append(projection);
        c.setVertexBufferAt(0, info.buffer, 0, aeris::Context3DVertexBufferFormat::FLOAT_2);
        c.setVertexBufferAt(1, info.buffer, 2, aeris::Context3DVertexBufferFormat::FLOAT_2);
        c.setProgram(info.shaderProgram);
        for (const auto& [matrix, texture] : {std::pair{&first, firstTexture}, std::pair{&second, secondTexture}}) {
            c.setProgramConstantsFromMatrix(aeris::Context3DProgramType::VERTEX, 0, *matrix, true);
            c.setTextureAt(0, texture);
            c.drawTriangles(info.idxBuffer, 0, 2);
        }
        // Other users of the shared context must not find the wipe's objects bound.
        c.setTextureAt(0, nullptr);
        c.setVertexBufferAt(0, nullptr);
        c.setVertexBufferAt(1, nullptr);
        c.setProgram(nullptr);
    }
    c.present();
    ++info.framesDrawn;
}

void QKBaseContainerView::stopFSTransition() {
    if (!cTransitionInfo) return;
    // Taking the record out first means that no wipe counts as running from here on: a call back
    // into updateTransition or stopFSTransition returns at once.
    std::unique_ptr<TransitionInfo> info = std::move(cTransitionInfo);
    if (info->workspaceHidden) workspaceObject()->setVisible(true);
    QKContext3D::get_instance()->removeRenderTarget(info->transitionDelegate);
    releaseGpuObjects(*info);
    info->stage = nullptr;
    // The textures were disposed just above, so a live context must not keep them bound; a
    // disposed one is left alone.
    if (info->context3D && !info->context3D->isDisposed()) {
        info->context3D->setTextureAt(0, nullptr);
        info->context3D->setTextureAt(1, nullptr);
    }
    info->context3D = nullptr;
}

}  // namespace ui
