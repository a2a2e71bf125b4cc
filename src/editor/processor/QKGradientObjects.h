#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "aeris/core/Object.h"
#include "aeris/display/Point.h"

namespace editor::processor {

// One stop of a gradient, shared by reference: the stop list, the stop editor's
// selection and the undo records hold the same record, and a stop is found by identity.
// A fade mask's stops carry no colour that is ever read or drawn.
class QKColorStop : public aeris::Object {
public:
    QKColorStop(std::uint32_t c = 0, double a = 1.0, double p = 0.0) : color(c), alpha(a), position(p) {}
    std::uint32_t color;  // 0xRRGGBB
    double alpha;         // 0 to 1
    double position;      // 0 at the start point, 1 at the end point
    std::string className() const override { return "QKColorStop"; }
};

using QKColorStopPtr = std::shared_ptr<QKColorStop>;

// A whole gradient as a preset or the last one used, shared by reference. Its points
// are fractions of the working rectangle and its yScale is normalised by the rectangle's
// aspect, so a preset fits any canvas or selection.
class QKGradientObject : public aeris::Object {
public:
    int type = 0;
    aeris::Point startPoint;
    aeris::Point endPoint;
    double yScale = 1;
    std::vector<QKColorStopPtr> stops;
    std::string className() const override { return "QKGradientObject"; }
};

using QKGradientObjectPtr = std::shared_ptr<QKGradientObject>;

}  // namespace editor::processor
