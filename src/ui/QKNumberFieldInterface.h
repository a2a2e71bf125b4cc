#pragma once

#include <memory>
#include <string>

namespace ui {

class QKBaseContainerView;

// What panels use of the number field (a view that shows a number with its unit and
// opens its keypad panel in `containerView`; it sends its selector when a typed value is
// committed). The number field fills it in; panels redraw it through the view's
// refreshGraphics.
class QKNumberFieldInterface {
public:
    virtual ~QKNumberFieldInterface() = default;

    virtual std::string get_text() const = 0;
    virtual void set_text(const std::string& text) = 0;
    virtual void set_unitString(const std::string& unit) = 0;
    virtual void set_minValue(double value) = 0;
    virtual void set_maxValue(double value) = 0;
    // Decimal places kept; 0 keeps whole numbers.
    virtual void set_clampDigits(int digits) = 0;
    virtual void set_containerView(const std::shared_ptr<QKBaseContainerView>& container) = 0;
    // Clamps the number to the minimum and maximum and redraws.
    virtual void clamp() = 0;
};

}  // namespace ui
