/*
 * Gives the override when one is set, otherwise the part of the driver text inside its brackets,
 * read from the context again on each call.
 */
#include "neb/gpustage/NEBGpuRenderer.h"

#include "aeris/core/ClassState.h"
#include "aeris/gpu/Context3D.h"

namespace neb {

const aeris::ClassState::Entry kNEBGpuRendererState([] { NEBGpuRenderer::setName(std::nullopt); });

std::string NEBGpuRenderer::name(const std::shared_ptr<aeris::Context3D>& context) {
    if (cName) return *cName;
    if (!context) return "";
    std::string info = context->driverInfo();
    auto open = info.find('(');
    // Searching from the end keeps inner brackets: "A (B (C))" gives "B (C)".
    auto close = info.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return info;
    return info.substr(open + 1, close - open - 1);
}

}  // namespace neb
