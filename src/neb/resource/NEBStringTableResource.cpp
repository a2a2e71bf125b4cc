/*
 * Fills a string-table item with its text from one of three sources, tried in order: the element's
 * first child when there is no url, then the package, then a queued load. The first two finish
 * inside construct and leave the item ready; the load finishes later in resourceLoaded or
 * resourceError.
 */
#include "neb/resource/NEBStringTableResource.h"

#include "aeris/core/ByteArray.h"
#include "aeris/net/URLLoader.h"
#include "neb/resource/NEBResource.h"
#include "neb/resource/ResourceSupport.h"

namespace neb {

void NEBStringTableResource::construct(const aeris::XML& xml) {
    NEBResourceItem::construct(xml);
    iStringTableData.clear();
    if (iUrl.empty()) {
        aeris::XML first = iXML.childAt(0);
        if (!first.isNull()) iStringTableData = first.toString();
        return;
    }
    if (auto bytes = packageData()) {
        iStringTableData = resource_support::textFromBytes(*bytes);
        return;
    }
    // Through the load queue, so that security errors and the time limit end it too.
    startLoad("text");
}

std::optional<std::string> NEBStringTableResource::getStringData(const std::string& id) {
    // The cast turns both an unknown id and an item of another kind into nullopt. A table that is
    // still loading or has failed gives an empty string instead.
    auto item = std::dynamic_pointer_cast<NEBStringTableResource>(NEBResource::getResourceForID(id));
    if (!item) return std::nullopt;
    return item->get_stringTableData();
}

void NEBStringTableResource::resourceLoaded(const aeris::EventPtr& event) {
    auto loader = event ? event->targetAs<aeris::URLLoader>() : nullptr;
    iStringTableData = loader ? loader->text() : std::string();
    finishLoad();
}

void NEBStringTableResource::resourceError(const aeris::EventPtr& event) {
    // Cleared before the base call, which finishes the item and may let the resource answer at
    // once.
    iStringTableData.clear();
    NEBResourceItem::resourceError(event);
}

}  // namespace neb
