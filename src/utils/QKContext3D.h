#pragma once

#include <memory>
#include <string>
#include <vector>

#include "aeris/core/Event.h"
#include "neb/core/NEBMessageHandler.h"
#include "neb/gpustage/NEBDisplayObject3D.h"

namespace aeris {
class Context3D;
class ErrorEvent;
class GpuStage;
class Stage;
}  // namespace aeris

namespace neb {
class NEBContext3D;
class NEBControlMessage;
}  // namespace neb

namespace utils {

// The application's one holder of the GpuStage context: requests it when the first
// render target comes, wraps it in a NEBContext3D, and while targets exist shows the
// GpuStage and hands every target the one refresh message per frame (data "context3D"
// = the platform context, "context" = the wrapper). Every frame from the first
// startRendering on it first steps the GPU animations. While rendering is not active (the
// window inactive) frames skip the targets, except a target's first since it was added: a
// canvas shown then is drawn once instead of staying black.
//
// A re-created context (after a loss) replaces the old one, which is disposed, and is
// announced by the broadcasts "NEBContext3DContextLost" then
// "NEBContext3DContextLostHandled". A failed request is reported on the debug output
// (contextFailed() then reads true) and the application goes on without GPU drawing.
//
// The stage is the framework's root container's stage unless one was set. Main thread
// only; targets are held strongly while registered.
class QKContext3D : public neb::NEBMessageHandler {
public:
    static constexpr const char* SELECTOR_DISPLAY_REFRESH = "QKContext3DDisplayRefresh";
    static constexpr const char* CONTEXT_ERROR_PREFIX = "Cannot create Context3D ";

    QKContext3D();
    ~QKContext3D() override;

    static const std::shared_ptr<QKContext3D>& get_instance();
    // Disposes the holder and forgets it (class-wide state of tests).
    static void resetForTesting();

    const std::shared_ptr<aeris::Context3D>& get_context3D() const { return iContext3D; }
    void set_context3D(const std::shared_ptr<aeris::Context3D>& c) { iContext3D = c; }
    const std::shared_ptr<aeris::GpuStage>& get_gpuStage() const { return iGpuStage; }
    void set_gpuStage(const std::shared_ptr<aeris::GpuStage>& s) { iGpuStage = s; }
    const std::shared_ptr<neb::NEBContext3D>& get_context() const { return iContext; }
    void set_context(const std::shared_ptr<neb::NEBContext3D>& c) { iContext = c; }
    void set_stage(const std::shared_ptr<aeris::Stage>& stage) { iStage = stage; }
    bool contextFailed() const { return iContextFailed; }
    const std::vector<neb::NEBObjectPtr>& renderTargets() const { return iRenderTargetVec; }
    // Whether every target has been asked for its first frame (a canvas shown lately may not have).
    bool everyTargetFramed() const { return iTargetsWithoutFrame.empty(); }

    void setup();
    void dispose();
    void contextError(const std::shared_ptr<aeris::ErrorEvent>& event);
    void onContext3DCreated(const aeris::EventPtr& event);
    void setActiveRendering(bool active) { iActiveRendering = active; }
    // `first`: drawn before the others (a canvas read back into a picture beside one that
    // presents), so the frame last drawn each frame is the presented one.
    void addRenderTarget(const neb::NEBObjectPtr& target, bool first = false);
    void removeRenderTarget(const neb::NEBObjectPtr& target);
    void startRendering();
    void stopRendering();
    void onEnterFrame(const aeris::EventPtr& event);

    std::string className() const override { return "QKContext3D"; }

private:
    std::shared_ptr<aeris::Stage> stage() const;
    std::shared_ptr<aeris::GpuStage> firstGpuStage() const;
    void broadcast(const char* selector);
    void refresh(const neb::NEBObjectPtr& target);

    std::shared_ptr<aeris::Context3D> iContext3D;
    std::shared_ptr<aeris::GpuStage> iGpuStage;
    std::vector<neb::NEBObjectPtr> iRenderTargetVec;
    // Added and not refreshed yet.
    std::vector<neb::NEBObjectPtr> iTargetsWithoutFrame;
    std::shared_ptr<neb::NEBControlMessage> iControlMsg;
    neb::NEBColor iBackgroundColor{136 / 255.0, 136 / 255.0, 136 / 255.0, 1};
    bool iActiveRendering = true;
    bool iContextFailed = false;
    std::shared_ptr<neb::NEBContext3D> iContext;
    std::shared_ptr<aeris::Stage> iStage;
    std::shared_ptr<aeris::GpuStage> iListenedStage;

    static inline std::shared_ptr<QKContext3D> cInstance;
};

}  // namespace utils
