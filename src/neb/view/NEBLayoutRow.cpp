/*
 * Calls the base class first, so that the row's own attributes overwrite its values.
 */
#include "neb/view/NEBLayoutRow.h"

namespace neb {

void NEBLayoutRow::readXML() {
    NEBLayoutConstraint::readXML();
    double size = 0;
    if (readNumber("height", size)) set_pixelSize(size);
    readNumber("minHeight", iMinSize);
}

}  // namespace neb
