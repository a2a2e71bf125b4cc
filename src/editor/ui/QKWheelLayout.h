#pragma once

#include <vector>

#include "aeris/display/Point.h"

namespace editor::ui {

// Where a wheel chooser's icons stand around its centre while a finger moves on it: at
// rest they share 80 % of the right half turn; the item under the finger grows toward
// ITEM_MAX_FACTOR x ITEM_SIZE as the finger leaves the TOUCH_BORDER dead zone, and the
// others give way. Positions run from 0 (straight above) to 1 (straight below).
class QKWheelLayout {
public:
    static constexpr double ITEM_SIZE = 38;
    static constexpr double ITEM_MAX_FACTOR = 2;
    static constexpr double ITEM_RADIUS = 160;
    static constexpr double TOUCH_BORDER = 40;
    static constexpr double ITEM_MARGIN = 0.1;
    static constexpr double SCALE_RANGE = 0.1;

    struct Item {
        double restPosition = 0;
        double position = 0;
        aeris::Point centre;  // from the wheel's centre
        double size = 0;
    };

    // The resting place of item i of n; a single item stands in the middle.
    static double restPosition(int i, int n);
    // The nearest item to a position.
    static int itemAt(double position, int n);
    // The position a finger at `offset` from the centre points to, kept inside the items'
    // span.
    static double positionFor(const aeris::Point& offset);
    // The n items for a finger at `position`, `radius` from the centre.
    static std::vector<Item> layout(int n, double position, double radius);
};

}  // namespace editor::ui
