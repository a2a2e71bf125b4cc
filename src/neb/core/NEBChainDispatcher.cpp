#include "neb/core/NEBChainDispatcher.h"

#include "neb/core/NEBApplicationInterface.h"
#include "neb/core/NEBWorkspaceInterface.h"
#include "neb/core/NullReference.h"

namespace neb {

NEBChainDispatcher::NEBChainDispatcher() = default;

void NEBChainDispatcher::construct(const aeris::XML& xml) {
    cInstance = sharedAs<NEBChainDispatcher>();
    NEBObject::construct(xml);
}

bool NEBChainDispatcher::takeMessage(const NEBMessagePtr& message) {
    auto application = NEBApplicationInterface::get_instance();
    if (!application) throwNullReference("NEBApplication.instance");
    auto workspace = application->get_workspace();
    if (!workspace) throwNullReference("NEBApplication.workspace");
    return workspace->dispatchChainMessage(message);
}

}  // namespace neb
