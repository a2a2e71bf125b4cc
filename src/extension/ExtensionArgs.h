#pragma once

#include <memory>
#include <optional>

#include "aeris/core/Value.h"
#include "aeris/display/NativeGeometry.h"
#include "aeris/display/Point.h"
#include "aeris/display/Rectangle.h"

namespace extension {

// Rectangles and points travel to the natives as the runtime's own geometry objects,
// which native code reads by property name ("x", "y", "width", "height"); null stands
// for an absent one.
inline aeris::Value rectValue(const aeris::Rectangle& r) {
    return aeris::Value(std::make_shared<aeris::RectangleObject>(r));
}
inline aeris::Value rectValue(const std::optional<aeris::Rectangle>& r) {
    return r ? rectValue(*r) : aeris::Value(nullptr);
}
inline aeris::Value pointValue(const aeris::Point& p) { return aeris::Value(std::make_shared<aeris::PointObject>(p)); }
inline aeris::Value pointValue(const std::optional<aeris::Point>& p) {
    return p ? pointValue(*p) : aeris::Value(nullptr);
}

}  // namespace extension
