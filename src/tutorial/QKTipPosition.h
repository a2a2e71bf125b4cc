#pragma once

#include <optional>
#include <string>

#include "aeris/display/Point.h"

namespace tutorial {

// Where a tip or coach mark points: a point in the content view's coordinates, the
// placement code (QKTutorial::POS_*), and what the path that resolved the name learnt.
struct QKTipPosition {
    aeris::Point position{0, 0};
    int type = 0;
    std::optional<std::string> tipType;
    std::optional<std::string> posInfo;
    std::optional<std::string> toolID;
    std::optional<double> idx;
    std::optional<int> octant;
    std::optional<aeris::Point> viewSize;
};

}  // namespace tutorial
