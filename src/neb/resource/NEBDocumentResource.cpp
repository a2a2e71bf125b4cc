/*
 * Reads a document kind's attributes and passes them to one process-wide hook, which has to be set
 * before the items are read, since earlier items are not passed on later.
 */
#include "neb/resource/NEBDocumentResource.h"

#include "neb/resource/NEBResource.h"

namespace neb {

namespace {

// A function-local static is built on first use, so the hook can be set even during static
// initialisation.
NEBDocumentResource::AddDocumentInfoFunction& addDocumentInfo() {
    static NEBDocumentResource::AddDocumentInfoFunction function;
    return function;
}

}  // namespace

std::shared_ptr<NEBDocumentResource> NEBDocumentResource::getDocumentResource(const std::string& id) {
    return std::dynamic_pointer_cast<NEBDocumentResource>(NEBResource::getResourceForID(id));
}

const NEBDocumentResource::AddDocumentInfoFunction& NEBDocumentResource::get_addDocumentInfoFunction() {
    return addDocumentInfo();
}

void NEBDocumentResource::set_addDocumentInfoFunction(AddDocumentInfoFunction function) {
    addDocumentInfo() = std::move(function);
}

void NEBDocumentResource::readXML() {
    NEBXMLResource::readXML();
    iDocumentType = iXML.attribute("documentType");
    iIcon = iXML.attribute("icon");
    iExtension = iXML.attribute("extension");
    iNewSelector = iXML.attribute("newSelector");
    // Only the exact text "true" counts; "True", "1" or a missing attribute gives false.
    iAutoNew = iXML.attribute("autoNew") == "true";
    // Copied: the hook may replace itself while it runs.
    if (auto function = addDocumentInfo()) {
        function(iDocumentType, iID, iIcon, iExtension, iNewSelector, iAutoNew);
    }
}

}  // namespace neb
