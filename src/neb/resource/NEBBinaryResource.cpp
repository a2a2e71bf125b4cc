/*
 * Fills a binary item either at once from the resource package or later through the load queue,
 * where resourceLoaded() or resourceError() settles the buffer.
 */
#include "neb/resource/NEBBinaryResource.h"

#include "aeris/core/ByteArray.h"
#include "aeris/net/URLLoader.h"
#include "neb/resource/NEBResource.h"

namespace neb {

void NEBBinaryResource::construct(const aeris::XML& xml) {
    NEBResourceItem::construct(xml);
    // Cleared first, so constructing again without a URL does not keep the old bytes.
    iBinaryData.reset();
    if (iUrl.empty()) return;
    if (auto bytes = packageData()) {
        iBinaryData = bytes;
        return;
    }
    // Through the load queue, so that security errors and the time limit end it too.
    startLoad("binary");
}

std::shared_ptr<aeris::ByteArray> NEBBinaryResource::getBinaryData(const std::string& id) {
    auto item = std::dynamic_pointer_cast<NEBBinaryResource>(NEBResource::getResourceForID(id));
    if (!item || !item->iBinaryData || item->iBinaryData->length() == 0) return nullptr;
    // The new array takes over the byte order as well, so multi-byte reads give the same values as
    // on the item's own buffer.
    auto copy = std::make_shared<aeris::ByteArray>(item->iBinaryData->bytes());
    copy->setEndian(item->iBinaryData->endian());
    copy->setPosition(0);
    return copy;
}

void NEBBinaryResource::resourceLoaded(const aeris::EventPtr& event) {
    auto loader = event ? event->targetAs<aeris::URLLoader>() : nullptr;
    iBinaryData = loader ? loader->bytes() : nullptr;
    finishLoad();
}

void NEBBinaryResource::resourceError(const aeris::EventPtr& event) {
    iBinaryData.reset();
    NEBResourceItem::resourceError(event);
}

}  // namespace neb
