#pragma once

#include <cstdint>
#include <memory>

#include "aeris/core/Object.h"
#include "aeris/text/FontDescription.h"

namespace aeris {

// How a text element is drawn: its face, size in pixels (the em), colour 0xRRGGBB and
// alpha (0 to 1).
class ElementFormat : public Object {
public:
    explicit ElementFormat(std::shared_ptr<FontDescription> fontDescription = nullptr, double fontSize = 12,
                           std::uint32_t color = 0x000000, double alpha = 1)
        : fontDescription(fontDescription ? std::move(fontDescription) : std::make_shared<FontDescription>()),
          fontSize(fontSize),
          color(color),
          alpha(alpha) {}

    std::shared_ptr<FontDescription> fontDescription;
    double fontSize;
    std::uint32_t color;
    double alpha;

    std::string className() const override { return "ElementFormat"; }
};

}  // namespace aeris
