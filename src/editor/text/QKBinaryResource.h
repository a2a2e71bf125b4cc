#pragma once

#include <memory>
#include <string>

#include "aeris/core/ByteArray.h"
#include "neb/resource/NEBResourceItem.h"

namespace editor::text {

// A resource item that holds raw bytes (the built-in outline fonts' files): from the
// resource package under its url, or loaded by url as binary data.
class QKBinaryResource : public neb::NEBResourceItem {
public:
    const aeris::ByteArrayPtr& binaryData() const { return iBinaryData; }
    // A fresh copy of the bytes of the binary item registered under id (position 0);
    // null when there is no such item or it holds nothing.
    static aeris::ByteArrayPtr getBinaryData(const std::string& id);

    void resourceLoaded(const aeris::EventPtr& event) override;
    void resourceError(const aeris::EventPtr& event) override;

protected:
    void construct(const aeris::XML& xml) override;

    aeris::ByteArrayPtr iBinaryData;
};

}  // namespace editor::text
