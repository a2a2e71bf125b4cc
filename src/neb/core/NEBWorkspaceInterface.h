#pragma once

#include <memory>

#include "neb/core/NEBMessage.h"

namespace neb {

// What the kernel needs of the one workspace of the application: the walk along the
// responder chain. The view core's NEBWorkspace implements it.
class NEBWorkspaceInterface {
public:
    virtual ~NEBWorkspaceInterface() = default;

    // Offers the message to the responders in chain order: within the active dialog only
    // while one is open; otherwise the tool window's and the document window's focus
    // chains, the document, the workspace's own focus chain, the workspace and last the
    // application. Ends at the first true answer (true) or when a responder set the
    // message's stop flag (false); false when every responder declined.
    virtual bool dispatchChainMessage(const NEBMessagePtr& message) = 0;
};

}  // namespace neb
