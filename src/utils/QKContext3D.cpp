/*
 * Feeds GPU render targets from one shared holder. Adding a target requests a context if there is
 * none; the create event stores it, wraps it and sizes its back buffer, and each stage frame then
 * passes one reused control message to the targets. Targets may be registered before a context
 * exists, since frames skip them until the event has stored one. The same event handler also takes
 * a replacement context and then broadcasts the loss. A second list holds the targets still
 * waiting for their first frame, and it decides what is drawn while rendering is inactive.
 */
#include "utils/QKContext3D.h"

#include <algorithm>

#include "aeris/core/ClassState.h"
#include "aeris/core/ErrorEvent.h"
#include "aeris/display/DisplayObjectContainer.h"
#include "aeris/display/Stage.h"
#include "aeris/gpu/Context3D.h"
#include "aeris/gpu/GpuStage.h"
#include "aeris/io/Capabilities.h"
#include "neb/animation/NEBAnimation.h"
#include "neb/application/NEBFramework.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NullReference.h"
#include "neb/gpustage/NEBContext3D.h"
#include "neb/gpustage/NEBGpuRenderer.h"
#include "utils/QKDebugOutput.h"

namespace utils {

using neb::NEBControlMessage;

const aeris::ClassState::Entry kQKContext3DState(&QKContext3D::resetForTesting);

QKContext3D::QKContext3D() = default;
QKContext3D::~QKContext3D() = default;

const std::shared_ptr<QKContext3D>& QKContext3D::get_instance() {
    if (!cInstance) {
        cInstance = neb::NEBObject::create<QKContext3D>();
        // The message needs the shared pointer as an argument, so it is made after creation, not
        // in the constructor. An instance made in another way has no iControlMsg, which refresh
        // dereferences.
        cInstance->iControlMsg = std::make_shared<NEBControlMessage>(SELECTOR_DISPLAY_REFRESH, cInstance, false,
                                                                     NEBControlMessage::STATE_NONE);
        cInstance->iControlMsg->set_data(aeris::Value::map());
    }
    return cInstance;
}

void QKContext3D::resetForTesting() {
    if (!cInstance) return;
    // Moving the pointer out empties cInstance before dispose runs, while the local holder keeps
    // the object alive until the end.
    auto holder = std::move(cInstance);
    cInstance.reset();
    try {
        holder->dispose();
    } catch (const aeris::Error&) {
        // A loop or stage already gone: nothing is left to release.
    }
}

// A stage given to set_stage wins. Otherwise the root container is used if it is itself a stage,
// else the stage it sits on. Throws rather than returning null, so callers use the result
// unchecked.
std::shared_ptr<aeris::Stage> QKContext3D::stage() const {
    if (iStage) return iStage;
    auto framework = neb::NEBFramework::get_instance();
    auto root = framework ? framework->get_rootContainer() : nullptr;
    if (!root) neb::throwNullReference("stage");
    auto asStage = std::dynamic_pointer_cast<aeris::Stage>(root);
    auto s = asStage ? asStage : root->stage();
    if (!s) neb::throwNullReference("stage");
    return s;
}

// Looked up anew on each call. Index 0 is read without a size check, so the stage must have at
// least one GpuStage.
std::shared_ptr<aeris::GpuStage> QKContext3D::firstGpuStage() const { return aeris::gpuStages(stage())[0]; }

void QKContext3D::setup() {
    if (iContext3D) return;
    auto gpu = firstGpuStage();
    // Two targets added before the context arrives run setup twice; this check keeps the second
    // run from adding the listeners again. They go on before the request so that its outcome
    // cannot be missed.
    if (iListenedStage != gpu) {
        gpu->addEventListener(aeris::GpuStage::CONTEXT3D_CREATE, this, &QKContext3D::onContext3DCreated);
        gpu->addEventListener(aeris::ErrorEvent::ERROR, this, &QKContext3D::contextError);
        iListenedStage = gpu;
    }
    iContextFailed = false;
    gpu->requestContext3D("auto", "baseline");
    gpu->setX(0);
    gpu->setY(0);
}

void QKContext3D::onContext3DCreated(const aeris::EventPtr&) {
    // Read before set_context3D overwrites the member; it separates the first context from a
    // replacement.
    bool first = !iContext3D;
    auto gpu = firstGpuStage();
    if (iContext3D && iContext3D != gpu->context3D()) iContext3D->dispose(false);
    set_gpuStage(gpu);
    set_context3D(gpu->context3D());
    if (!iContext3D) return;
    iContextFailed = false;
    auto wrapper = neb::NEBObject::create<neb::NEBContext3D>();
    wrapper->init(iContext3D);
    set_context(wrapper);
    auto s = stage();
    // Configured before the broadcasts, so receivers that react to a loss find a wrapper with its
    // back buffer already set up.
    wrapper->configureBackBuffer(s->stageWidth(), s->stageHeight(), 2, false, false);
    wrapper->setEnableErrorChecking(aeris::Capabilities::isDebugger());
    // With a first context nothing was lost. For a replacement the wrapper handles the loss itself
    // before others hear of it.
    if (!first) {
        wrapper->handleContextLost();
        broadcast(neb::NEBContext3D::SELECTOR_CONTEXT_LOST);
        broadcast(neb::NEBContext3D::SELECTOR_CONTEXT_LOST_HANDLED);
    }
}

void QKContext3D::broadcast(const char* selector) {
    neb::NEBMessage::broadcast(std::make_shared<NEBControlMessage>(
        selector, std::static_pointer_cast<neb::NEBObject>(shared_from_this()), false, NEBControlMessage::STATE_NONE));
}

void QKContext3D::contextError(const std::shared_ptr<aeris::ErrorEvent>& event) {
    // Without a context the application runs on without GPU drawing: frames skip the
    // targets until a later request succeeds.
    iContextFailed = true;
    std::string text = CONTEXT_ERROR_PREFIX;
    text += event ? event->text() : std::string();
    utils::QKDebugOutput::debugStr(text);
}

// A target already registered keeps its place, even if `first` differs this time.
void QKContext3D::addRenderTarget(const neb::NEBObjectPtr& target, bool first) {
    if (!target) neb::throwNullReference("target");
    if (std::find(iRenderTargetVec.begin(), iRenderTargetVec.end(), target) != iRenderTargetVec.end()) return;
    // With A and B registered, adding C with `first` gives C, A, B; adding D the same way gives D,
    // C, A, B.
    if (first)
        iRenderTargetVec.insert(iRenderTargetVec.begin(), target);
    else
        iRenderTargetVec.push_back(target);
    iTargetsWithoutFrame.push_back(target);
    startRendering();
}

void QKContext3D::removeRenderTarget(const neb::NEBObjectPtr& target) {
    auto at = std::find(iRenderTargetVec.begin(), iRenderTargetVec.end(), target);
    if (at == iRenderTargetVec.end()) return;
    iRenderTargetVec.erase(at);
    // Without this, a target removed before its first frame would stay held and keep
    // everyTargetFramed false.
    std::erase(iTargetsWithoutFrame, target);
    if (iRenderTargetVec.empty()) stopRendering();
}

// Runs for every newly added target, so a request that failed earlier is repeated here while there
// is still no context.
void QKContext3D::startRendering() {
    if (!iContext3D) setup();
    firstGpuStage()->setVisible(true);
    stage()->addEventListener(aeris::Event::ENTER_FRAME, this, &QKContext3D::onEnterFrame);
}

// Only hides the GpuStage. The frame listener stays, so animations go on stepping. On MALI_400_MP
// the stage stays visible and onEnterFrame paints the background instead.
void QKContext3D::stopRendering() {
    if (neb::NEBGpuRenderer::name(iContext3D) != neb::NEBGpuRenderer::MALI_400_MP) firstGpuStage()->setVisible(false);
}

void QKContext3D::refresh(const neb::NEBObjectPtr& target) {
    // The entries are written through this Value with no set_data afterwards, so this relies on a
    // map Value sharing its contents with the message.
    aeris::Value data = iControlMsg->get_data();
    data.set("context3D", aeris::Value(iContext3D));
    data.set("context", aeris::Value(iContext));
    iControlMsg->set_selector(SELECTOR_DISPLAY_REFRESH);
    // Erased before the call: a target that removes and re-adds itself while drawing stays marked
    // for a first frame.
    std::erase(iTargetsWithoutFrame, target);
    target->takeMessage(iControlMsg);
}

void QKContext3D::onEnterFrame(const aeris::EventPtr&) {
    std::size_t n = iRenderTargetVec.size();
    neb::NEBCoreAnimationManager::instance()->update();
    if (n > 0 && iContext3D && (iActiveRendering || !iTargetsWithoutFrame.empty())) {
        // Returning here leaves the first-frame list untouched, so those targets are still due
        // when a new context arrives.
        if (iContext3D->driverInfo() == neb::NEBContext3D::DRIVER_DISPOSED) return;
        // Keeps this object alive if a target drops the last outside reference to it during the
        // loop.
        auto keep = std::static_pointer_cast<QKContext3D>(shared_from_this());
        if (!iActiveRendering) {
            // A copy: a target may add or remove targets while it draws.
            const auto first = iTargetsWithoutFrame;
            for (const auto& target : first)
                if (std::find(iRenderTargetVec.begin(), iRenderTargetVec.end(), target) != iRenderTargetVec.end())
                    refresh(target);
            return;
        }
        // n limits the pass to the count at the start of the frame, so targets appended meanwhile
        // wait for the next one; the live size guards against removals.
        for (std::size_t i = 0; i < n && i < iRenderTargetVec.size(); ++i) {
            // A copy of the pointer, so the target outlives its own removal during refresh.
            neb::NEBObjectPtr target = iRenderTargetVec[i];
            refresh(target);
        }
    } else if (iContext3D && !iContext3D->isDisposed() &&
               neb::NEBGpuRenderer::name(iContext3D) == neb::NEBGpuRenderer::MALI_400_MP) {
        // Reached with no targets, or when rendering is inactive and all have had their first
        // frame. The default colour is 136/255, about 0.53 per channel.
        const neb::NEBColor& c = iBackgroundColor;
        iContext3D->clear(c.red, c.green, c.blue, c.alpha, 1, 0, 0xFFFFFFFF);
        iContext3D->present();
        iContext3D->clear(c.red, c.green, c.blue, c.alpha, 1, 0, 0xFFFFFFFF);
    }
}

void QKContext3D::dispose() {
    std::shared_ptr<aeris::Stage> s;
    // stage() throws when no stage can be found; the rest of the release must still run.
    try {
        s = stage();
    } catch (const aeris::Error&) {}
    if (s) s->removeEventListener(aeris::Event::ENTER_FRAME, this, &QKContext3D::onEnterFrame);
    if (!iContext) return;
    if (iListenedStage) {
        // Both listeners come off before the context is disposed, so its disposal cannot call back
        // into this object. Forgetting the stage lets a later setup add them again.
        iListenedStage->removeEventListener(aeris::GpuStage::CONTEXT3D_CREATE, this, &QKContext3D::onContext3DCreated);
        iListenedStage->removeEventListener(aeris::ErrorEvent::ERROR, this, &QKContext3D::contextError);
        iListenedStage.reset();
    }
    if (iContext3D) {
        iContext3D->dispose(false);
        iContext3D.reset();
        iContext.reset();
    }
}

}  // namespace utils
