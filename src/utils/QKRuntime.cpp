/*
 * Answers the utilities' questions about the running application, trying the matching hook first
 * and then the framework or a fixed default. The hooks are looked up at each call and no answer is
 * kept, so a changed hook takes effect at once. workspaceSprite and topLayer fall back on stage(),
 * so a stage hook alone redirects them too.
 */
#include "utils/QKRuntime.h"

#include "aeris/core/ClassState.h"
#include "aeris/display/DisplayObjectContainer.h"
#include "aeris/display/Stage.h"
#include "neb/application/NEBFramework.h"

namespace utils {

namespace {
const aeris::ClassState::Entry kQKRuntimeState(&QKRuntime::resetForTesting);
}

std::shared_ptr<aeris::Stage> QKRuntime::stage() {
    if (cHooks.stage) return cHooks.stage();
    const auto framework = neb::NEBFramework::get_instance();
    const auto root = framework ? framework->get_rootContainer() : nullptr;
    // Without a framework or a root container there is no stage, so callers must be ready for
    // null.
    if (!root) return nullptr;
    // The root container may be the stage itself; otherwise it is asked for the stage it belongs
    // to.
    if (auto asStage = std::dynamic_pointer_cast<aeris::Stage>(root)) return asStage;
    return root->stage();
}

std::string QKRuntime::os() {
    if (cHooks.os) return cHooks.os();
    const auto framework = neb::NEBFramework::get_instance();
    return framework ? framework->get_os() : neb::NEBFramework::OS_LINUX;
}

double QKRuntime::zoomFactor() {
    if (cHooks.zoomFactor) return cHooks.zoomFactor();
    const auto framework = neb::NEBFramework::get_instance();
    return framework ? framework->get_zoomFactor() : 1.0;
}

bool QKRuntime::shouldUseUnified() { return cHooks.shouldUseUnified ? cHooks.shouldUseUnified() : false; }

std::shared_ptr<aeris::DisplayObjectContainer> QKRuntime::workspaceSprite() {
    return cHooks.workspaceSprite ? cHooks.workspaceSprite() : stage();
}

std::shared_ptr<aeris::DisplayObjectContainer> QKRuntime::topLayer() {
    return cHooks.topLayer ? cHooks.topLayer() : stage();
}

}  // namespace utils
