#pragma once

#include <functional>
#include <memory>
#include <string>

#include "neb/resource/NEBXMLResource.h"

namespace neb {

// The XML of a document kind. Reading the item registers the kind with the document
// registry (through the hook the document layer sets), before the XML has arrived.
class NEBDocumentResource : public NEBXMLResource {
public:
    // (document type, resource name, icon id, extension, new-document selector, autoNew).
    using AddDocumentInfoFunction = std::function<void(const std::string&, const std::string&, const std::string&,
                                                       const std::string&, const std::string&, bool)>;

    NEBDocumentResource() = default;

    static std::shared_ptr<NEBDocumentResource> getDocumentResource(const std::string& id);
    // NEBDocument::addDocumentInfo, filled by the document layer; called only when set.
    static const AddDocumentInfoFunction& get_addDocumentInfoFunction();
    static void set_addDocumentInfoFunction(AddDocumentInfoFunction function);

    const std::string& get_documentType() const { return iDocumentType; }
    const std::string& get_icon() const { return iIcon; }
    const std::string& get_extension() const { return iExtension; }
    const std::string& get_newSelector() const { return iNewSelector; }
    bool get_autoNew() const { return iAutoNew; }

    void readXML() override;

protected:
    std::string iDocumentType;
    std::string iIcon;
    std::string iExtension;
    std::string iNewSelector;
    bool iAutoNew = false;
};

}  // namespace neb
