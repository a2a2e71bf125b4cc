#include "neb/core/NEBObject.h"

#include "neb/core/NEBClasses.h"

namespace neb {

NEBObject::NEBObject() : iData(Value::map()) {}

NEBObject::~NEBObject() = default;

void NEBObject::runConstruction(const aeris::XML& xml) {
    if (iConstructed) return;
    iConstructed = true;
    construct(xml);
}

void NEBObject::construct(const aeris::XML& xml) {
    iXML = xml;
    if (!iXML.isNull()) readXML();
}

void NEBObject::readXML() {
    if (iXML.hasAttribute("id")) iID = iXML.attribute("id");
}

void NEBObject::postCreate() {}

bool NEBObject::takeMessage(const NEBMessagePtr&) { return false; }

std::string NEBObject::toString() const {
    // Appended piece by piece: g++ 12 sees an impossible size in "[" + std::string&&
    // once this is inlined into a larger unit.
    std::string text = "[";
    text += NEBClasses::nameForObject(*this);
    if (!iID.empty()) text += " '" + iID + "'";
    return text + "]";
}

std::string NEBObject::className() const { return NEBClasses::nameForObject(*this); }

}  // namespace neb
