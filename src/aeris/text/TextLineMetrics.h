#pragma once

namespace aeris {

// One line of a text field: x is where its first character starts in the field (the
// 2-pixel gutter included), width the line's text width, height ascent + descent +
// leading.
class TextLineMetrics {
public:
    TextLineMetrics() = default;
    TextLineMetrics(double x_, double width_, double height_, double ascent_, double descent_, double leading_)
        : x(x_), width(width_), height(height_), ascent(ascent_), descent(descent_), leading(leading_) {}

    double x = 0;
    double width = 0;
    double height = 0;
    double ascent = 0;
    double descent = 0;
    double leading = 0;
};

}  // namespace aeris
