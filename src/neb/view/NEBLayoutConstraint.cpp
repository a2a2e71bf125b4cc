/*
 * Reads a constraint's sizes from its XML element and prints them. A subclass's readXML runs the
 * one here first, then overrides through readNumber, which leaves its target alone when the
 * attribute is missing.
 */
#include "neb/view/NEBLayoutConstraint.h"

#include "aeris/core/Conversions.h"
#include "neb/view/NEBView.h"

namespace neb {

NEBLayoutConstraint::NEBLayoutConstraint() = default;
NEBLayoutConstraint::~NEBLayoutConstraint() = default;

void NEBLayoutConstraint::set_pixelSize(double size) {
    iSize = size;
    iCalculatedSize = size;
}

bool NEBLayoutConstraint::readNumber(const char* name, double& out) const {
    if (!iXML.hasAttribute(name)) return false;
    out = aeris::toNumber(iXML.attribute(name));
    return true;
}

void NEBLayoutConstraint::readXML() {
    NEBObject::readXML();
    // Unknown type text is stored as "auto", because calculateAutoWeights looks for exactly that
    // word.
    if (iXML.hasAttribute("type")) iType = iXML.attribute("type") == TYPE_FIXED ? TYPE_FIXED : TYPE_AUTO;
    double size = 0;
    if (readNumber("size", size)) set_pixelSize(size);
    readNumber("minSize", iMinSize);
}

std::string NEBLayoutConstraint::toString() const {
    using aeris::numberToString;
    return NEBObject::toString() + " defSize: " + numberToString(iSize) + " size: " + numberToString(iOldSize) +
           " -> " + numberToString(iCalculatedSize) + ", pos: " + numberToString(iOldPosition) + " -> " +
           numberToString(iPosition) + ", minSize: " + numberToString(iMinSize);
}

}  // namespace neb
