#pragma once

#include <memory>

#include "neb/core/NEBObject.h"

namespace neb {

// Stands for the responder chain, so that a UI element can name the chain as its target
// (the id "targetChain"): every message it takes goes to the workspace's chain walk.
class NEBChainDispatcher : public NEBObject {
public:
    NEBChainDispatcher();

    // cInstance: the dispatcher constructed last; null before the framework made one.
    static std::shared_ptr<NEBChainDispatcher> get_instance() { return cInstance; }

    // Needs the application and its workspace (null-reference error otherwise).
    bool takeMessage(const NEBMessagePtr& message) override;

protected:
    void construct(const aeris::XML& xml) override;

private:
    static inline std::shared_ptr<NEBChainDispatcher> cInstance;
};

}  // namespace neb
