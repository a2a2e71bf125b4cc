#pragma once

#include <memory>
#include <string>

#include "neb/resource/NEBResourceItem.h"

namespace neb {

// Binary data: the resource package's own buffer, or loaded by URL; null without "url".
class NEBBinaryResource : public NEBResourceItem {
public:
    NEBBinaryResource() = default;

    // The item's buffer itself (not a copy).
    virtual std::shared_ptr<aeris::ByteArray> get_binaryData() const { return iBinaryData; }
    // A copy of all the bytes of the binary item registered under the id, positioned at
    // 0; null when there is no such item or it holds no bytes.
    static std::shared_ptr<aeris::ByteArray> getBinaryData(const std::string& id);

    void resourceLoaded(const aeris::EventPtr& event) override;
    void resourceError(const aeris::EventPtr& event) override;

protected:
    void construct(const aeris::XML& xml) override;

    std::shared_ptr<aeris::ByteArray> iBinaryData;
};

}  // namespace neb
