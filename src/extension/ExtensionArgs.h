#pragma once

#include <optional>

#include "aeris/core/Value.h"
#include "aeris/display/Point.h"
#include "aeris/display/Rectangle.h"

namespace extension {

// Rectangles and points travel to the natives as plain objects read by property name
// ("x", "y", "width", "height"); null stands for an absent one.
inline aeris::Value rectValue(const aeris::Rectangle& r) {
    return aeris::Value::map({{"x", r.x}, {"y", r.y}, {"width", r.width}, {"height", r.height}});
}
inline aeris::Value rectValue(const std::optional<aeris::Rectangle>& r) {
    return r ? rectValue(*r) : aeris::Value(nullptr);
}
inline aeris::Value pointValue(const aeris::Point& p) { return aeris::Value::map({{"x", p.x}, {"y", p.y}}); }
inline aeris::Value pointValue(const std::optional<aeris::Point>& p) {
    return p ? pointValue(*p) : aeris::Value(nullptr);
}

}  // namespace extension
