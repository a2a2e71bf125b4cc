#pragma once

// A drawing target that draws nothing: the font targets only check that drawing holds.

#include <cstdint>

#include "editor/text/QKFontUtils.h"

namespace fuzz {

class NullTarget final : public editor::text::QKVectorTarget {
public:
    void moveTo(double, double) override {}
    void lineTo(double, double) override {}
    void curveTo(double, double, double, double) override {}
    void beginFill(std::uint32_t, double) override {}
    void endFill() override {}
};

}  // namespace fuzz
