#pragma once

#include <memory>
#include <string>

#include "aeris/core/XML.h"
#include "neb/resource/NEBResourceItem.h"

namespace neb {

// An XML document: from the resource package, loaded by URL, or the item element's
// first child. Markup that does not parse is the item's load failure.
class NEBXMLResource : public NEBResourceItem {
public:
    NEBXMLResource();

    // A new deep copy of the document on every call (null XML when there is none).
    virtual aeris::XML get_xmlData() const;
    // The copy of the XML item registered under the id; null XML when there is no XML
    // item of that id.
    static aeris::XML getXML(const std::string& id);

    void resourceLoaded(const aeris::EventPtr& event) override;
    void resourceError(const aeris::EventPtr& event) override;

protected:
    void construct(const aeris::XML& xml) override;
    // Takes the document from the package, the element or a load.
    virtual void takeData();

    aeris::XML iXMLData;
};

using NEBXMLResourcePtr = std::shared_ptr<NEBXMLResource>;

}  // namespace neb
