#pragma once

#include <memory>

#include "neb/view/NEBLayoutConstraint.h"

namespace neb {

// A row of a layout manager; its element may give "height" and "minHeight", which win
// over "size" and "minSize".
class NEBLayoutRow : public NEBLayoutConstraint {
public:
    void readXML() override;
};

using NEBLayoutRowPtr = std::shared_ptr<NEBLayoutRow>;

}  // namespace neb
