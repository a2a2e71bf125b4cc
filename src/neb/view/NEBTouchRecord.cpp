/*
 * Converts points to {x, y} maps and back for touch records; an entry that is not a map reads as
 * 0, 0.
 */
#include "neb/view/NEBTouchRecord.h"

namespace neb {

Value NEBTouchRecord::makePoint(const aeris::Point& point) { return Value::map({{"x", point.x}, {"y", point.y}}); }

aeris::Point NEBTouchRecord::point(const Value& record, const char* key) {
    const Value& value = record.get(key);
    if (!value.isMap()) return aeris::Point();
    return aeris::Point(value.get("x").asNumber(), value.get("y").asNumber());
}

}  // namespace neb
