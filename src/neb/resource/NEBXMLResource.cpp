/*
 * Obtains an item's XML document from the element, the package or a queued load, and keeps it for
 * readers, who receive copies. Parsing happens as the data arrives, so markup errors surface as
 * load failures and not when the document is read.
 */
#include "neb/resource/NEBXMLResource.h"

#include "aeris/core/ByteArray.h"
#include "aeris/core/Errors.h"
#include "aeris/net/URLLoader.h"
#include "neb/resource/NEBResource.h"
#include "neb/resource/ResourceSupport.h"

namespace neb {

NEBXMLResource::NEBXMLResource() = default;

void NEBXMLResource::construct(const aeris::XML& xml) {
    NEBResourceItem::construct(xml);
    takeData();
}

void NEBXMLResource::takeData() {
    iXMLData = aeris::XML();
    if (iUrl.empty()) {
        // An element without children leaves a null document, with no failure recorded.
        iXMLData = iXML.childAt(0);
        return;
    }
    if (auto bytes = packageData()) {
        try {
            iXMLData = aeris::XML::parse(resource_support::textFromBytes(*bytes));
        } catch (const aeris::Error& error) {
            // The throw skipped the assignment, so iXMLData is still the null XML set at the top.
            failLoad(std::string("XML does not parse: ") + error.what());
        }
        return;
    }
    startLoad("text");
}

// Copying keeps a caller's edits out of the stored document, which later callers read too.
aeris::XML NEBXMLResource::get_xmlData() const { return iXMLData.isNull() ? aeris::XML() : iXMLData.copy(); }

aeris::XML NEBXMLResource::getXML(const std::string& id) {
    auto item = std::dynamic_pointer_cast<NEBXMLResource>(NEBResource::getResourceForID(id));
    return item ? item->get_xmlData() : aeris::XML();
}

void NEBXMLResource::resourceLoaded(const aeris::EventPtr& event) {
    auto loader = event ? event->targetAs<aeris::URLLoader>() : nullptr;
    try {
        iXMLData = aeris::XML::parse(loader ? loader->text() : std::string());
    } catch (const aeris::Error& error) {
        // The document is reset before failLoad, which also finishes the item; the return then
        // keeps finishLoad from running a second time.
        iXMLData = aeris::XML();
        failLoad(std::string("XML does not parse: ") + error.what());
        return;
    }
    finishLoad();
}

void NEBXMLResource::resourceError(const aeris::EventPtr& event) {
    iXMLData = aeris::XML();
    NEBResourceItem::resourceError(event);
}

}  // namespace neb
