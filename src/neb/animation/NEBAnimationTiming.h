#pragma once

#include <functional>

namespace neb {

// Easing curves over t in 0..1: each gives 0 at t = 0 and 1 at t = 1 (the back curves
// within rounding); back and elastic curves leave 0..1 in between.
class NEBAnimationTiming {
public:
    using Function = std::function<double(double)>;

    static double linear(double t);
    static double easeIn(double t);
    static double easeOut(double t);
    static double easeInOut(double t);
    static double easeOutIn(double t);
    static double easeInBack(double t);
    static double easeOutBack(double t);
    static double easeInOutBack(double t);
    static double easeOutInBack(double t);
    static double easeInElastic(double t);
    static double easeOutElastic(double t);
    static double easeInOutElastic(double t);
    static double easeOutInElastic(double t);
    static double easeInBounce(double t);
    static double easeOutBounce(double t);
    static double easeInOutBounce(double t);
    static double easeOutInBounce(double t);
    // f on the first half of t, g on the second, each squeezed into half the range.
    static double easeCombined(double (*f)(double), double (*g)(double), double t);
};

}  // namespace neb
