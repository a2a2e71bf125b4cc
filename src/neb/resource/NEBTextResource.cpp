/*
 * Fills a text item from the package during construct or, failing that, from a queued load that
 * ends in resourceLoaded or resourceError. Both sources go through the same line-end conversion,
 * so readers get the same form either way.
 */
#include "neb/resource/NEBTextResource.h"

#include "aeris/core/ByteArray.h"
#include "aeris/net/URLLoader.h"
#include "neb/resource/NEBResource.h"
#include "neb/resource/ResourceSupport.h"

namespace neb {

void NEBTextResource::construct(const aeris::XML& xml) {
    NEBResourceItem::construct(xml);
    iTextData.clear();
    // Without a url the item stays empty but ready; this is not recorded as a failure.
    if (iUrl.empty()) return;
    if (auto bytes = packageData()) {
        iTextData = resource_support::crlfToCr(resource_support::textFromBytes(*bytes));
        return;
    }
    startLoad("text");
}

std::optional<std::string> NEBTextResource::getTextData(const std::string& id) {
    auto item = std::dynamic_pointer_cast<NEBTextResource>(NEBResource::getResourceForID(id));
    if (!item) return std::nullopt;
    return item->get_textData();
}

void NEBTextResource::resourceLoaded(const aeris::EventPtr& event) {
    auto loader = event ? event->targetAs<aeris::URLLoader>() : nullptr;
    // The text is stored before finishLoad, since that call may report the resource as loaded and
    // readers may then ask for it.
    iTextData = resource_support::crlfToCr(loader ? loader->text() : std::string());
    finishLoad();
}

void NEBTextResource::resourceError(const aeris::EventPtr& event) {
    iTextData.clear();
    NEBResourceItem::resourceError(event);
}

}  // namespace neb
