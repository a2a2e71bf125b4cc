/*
 * Reads the shared attributes first, so column-specific width values overwrite what they set.
 */
#include "neb/view/NEBLayoutColumn.h"

namespace neb {

void NEBLayoutColumn::readXML() {
    NEBLayoutConstraint::readXML();
    double size = 0;
    if (readNumber("width", size)) set_pixelSize(size);
    readNumber("minWidth", iMinSize);
}

}  // namespace neb
