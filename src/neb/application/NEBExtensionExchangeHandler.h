#pragma once

#include <memory>
#include <string>

#include "neb/core/NEBMessageHandler.h"

namespace neb {

class NEBExtensionPackage;
class NEBStateMessage;

// The hook for a server-side extension store. This class does nothing: a subclass that
// talks to a store overrides the three operations and answers the state message each is
// given (the state LOAD_SUCCESS, for retrieveExtensions with the package files in the
// data field "files"; any other state for a failure). Made with NEBObject::create, it
// registers itself as the extension handler's exchange (NEBExtensionHandler::
// RegisterExtensionExchange), the last one made winning.
//
// What a store hands over goes through the same loading as any other extension: code
// libraries are refused, resources load.
//
// Main thread only.
class NEBExtensionExchangeHandler : public NEBMessageHandler {
public:
    static constexpr const char* LOAD_SUCCESS = "LoadSuccess";
    static constexpr const char* LOAD_ERROR = "LoadError";

    virtual void removeExtension(const std::string& name, const std::shared_ptr<NEBStateMessage>& message);
    virtual void retrieveExtensions(const std::shared_ptr<NEBStateMessage>& message);
    virtual void storeExtension(const NEBExtensionPackage& package, const std::shared_ptr<NEBStateMessage>& message);

    std::string className() const override { return "NEBExtensionExchangeHandler"; }

protected:
    void construct(const aeris::XML& xml) override;
};

}  // namespace neb
