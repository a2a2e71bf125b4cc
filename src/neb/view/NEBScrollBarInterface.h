#pragma once

#include <memory>
#include <string>

#include "aeris/display/Point.h"

namespace neb {

class NEBObject;

// What a view needs of its scroll bars: the values it hands them, where they report to,
// and the wheel. The controls' scroll bar implements it; a view keeps its bars as views
// and reaches them through this interface.
class NEBScrollBarInterface {
public:
    virtual ~NEBScrollBarInterface() = default;

    // The control message the bar sends and its receiver.
    virtual void set_selector(const std::string& selector) = 0;
    virtual void set_target(const std::shared_ptr<NEBObject>& target) = 0;
    virtual double get_contentSize() const = 0;
    virtual void set_contentSize(double size) = 0;
    virtual double get_viewSize() const = 0;
    virtual void set_viewSize(double size) = 0;
    virtual double get_scrollValue() const = 0;
    virtual void set_scrollValue(double value) = 0;
    // Takes the amount of the bar's own orientation, changes the value and reports it.
    virtual void mouseWheel(const aeris::Point& point, double horizontal, double vertical) = 0;
};

}  // namespace neb
