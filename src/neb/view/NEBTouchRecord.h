#pragma once

#include "aeris/core/Value.h"
#include "aeris/display/Point.h"

namespace neb {

// Reading and writing the points of a touch record. A record is a map that views and
// tools read by name:
//
//   id            int: the runtime's touch point id
//   type          int: the phase applied last (NEBView::TOUCH_BEGIN ... TOUCH_CANCEL)
//   target        the owning NEBView
//   time          int: the runtime's clock at the last update
//   startPoint, currentPoint, previousPoint: points in the owner's coordinates, each a
//                 map {x, y} of its own
//   msg           the NEBEventMessage of the last update
//   count         int: the ordinal among the owner's live touches
//   ignore        Boolean: the contact is larger than 50 in either direction
//   intent        "unknown", "pen" or "eraser"
//   buttonDown    Boolean: tool button 0 of a stylus is held
class NEBTouchRecord {
public:
    // A new map {x, y}.
    static Value makePoint(const aeris::Point& point);
    // The point under the key of a record (0, 0 when absent).
    static aeris::Point point(const Value& record, const char* key);
};

}  // namespace neb
