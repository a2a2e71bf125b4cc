#pragma once

#include <memory>

#include "neb/view/NEBLayoutConstraint.h"

namespace neb {

// A column of a layout manager; its element may give "width" and "minWidth", which win
// over "size" and "minSize".
class NEBLayoutColumn : public NEBLayoutConstraint {
public:
    void readXML() override;
};

using NEBLayoutColumnPtr = std::shared_ptr<NEBLayoutColumn>;

}  // namespace neb
