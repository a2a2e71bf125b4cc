/*
 * Holds the raw bytes of one resource item. They come at once from the package data, or later from
 * a load that ends in resourceLoaded; a failed load leaves none.
 */
#include "editor/text/QKBinaryResource.h"

#include "aeris/net/URLLoader.h"
#include "neb/resource/NEBResource.h"

namespace editor::text {

void QKBinaryResource::construct(const aeris::XML& xml) {
    neb::NEBResourceItem::construct(xml);
    iBinaryData = nullptr;
    if (iUrl.empty()) return;
    if (auto bytes = packageData()) {
        iBinaryData = bytes;
        return;
    }
    startLoad("binary");
}

void QKBinaryResource::resourceLoaded(const aeris::EventPtr& event) {
    auto loader = event ? event->targetAs<aeris::URLLoader>() : nullptr;
    iBinaryData = loader ? loader->bytes() : nullptr;
    finishLoad();
}

void QKBinaryResource::resourceError(const aeris::EventPtr& event) {
    iBinaryData = nullptr;
    neb::NEBResourceItem::resourceError(event);
}

aeris::ByteArrayPtr QKBinaryResource::getBinaryData(const std::string& id) {
    auto item = std::dynamic_pointer_cast<QKBinaryResource>(neb::NEBResource::getResourceForID(id));
    if (!item || !item->iBinaryData) return nullptr;
    // The copy gives the caller its own position, so reading it moves nothing for others who ask
    // for the same id.
    auto copy = item->iBinaryData->clone();
    copy->setPosition(0);
    return copy;
}

}  // namespace editor::text
