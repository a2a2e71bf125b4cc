/*
 * Computes easing curves as pure functions without shared state. In each family the out curve is
 * the in curve turned about the middle, out(t) = 1 - in(1 - t), and easeCombined() joins the two
 * into the in-out and out-in forms.
 */
#include "neb/animation/NEBAnimationTiming.h"

#include <cmath>
#include <numbers>

namespace neb {

namespace {
constexpr double kBackOvershoot = 1.70158;
constexpr double kElasticPeriod = 0.3;
// A quarter of the period, which puts the sine at -1 for t = 0, so that easeOutElastic starts at
// 0.
constexpr double kElasticPhase = 0.075;
}  // namespace

double NEBAnimationTiming::linear(double t) { return t; }
double NEBAnimationTiming::easeIn(double t) { return t * t * t; }
double NEBAnimationTiming::easeOut(double t) {
    double u = t - 1;
    return u * u * u + 1;
}
double NEBAnimationTiming::easeInOut(double t) { return easeCombined(easeIn, easeOut, t); }
double NEBAnimationTiming::easeOutIn(double t) { return easeCombined(easeOut, easeIn, t); }

// Dips below zero first, to about -0.1 near t = 0.42, before rising to 1.
double NEBAnimationTiming::easeInBack(double t) { return t * t * ((kBackOvershoot + 1) * t - kBackOvershoot); }
double NEBAnimationTiming::easeOutBack(double t) {
    double u = t - 1;
    return u * u * ((kBackOvershoot + 1) * u + kBackOvershoot) + 1;
}
double NEBAnimationTiming::easeInOutBack(double t) { return easeCombined(easeInBack, easeOutBack, t); }
double NEBAnimationTiming::easeOutInBack(double t) { return easeCombined(easeOutBack, easeInBack, t); }

double NEBAnimationTiming::easeInElastic(double t) {
    if (t == 0 || t == 1) return t;
    double u = t - 1;
    return std::pow(2, 10 * u) * std::sin((u - kElasticPhase) * 2 * std::numbers::pi / -kElasticPeriod);
}
double NEBAnimationTiming::easeOutElastic(double t) {
    // The formula alone would give about 1.0005 at t = 1, so the ends are returned exactly.
    if (t == 0 || t == 1) return t;
    return std::pow(2, -10 * t) * std::sin((t - kElasticPhase) * 2 * std::numbers::pi / kElasticPeriod) + 1;
}
double NEBAnimationTiming::easeInOutElastic(double t) { return easeCombined(easeInElastic, easeOutElastic, t); }
double NEBAnimationTiming::easeOutInElastic(double t) { return easeCombined(easeOutElastic, easeInElastic, t); }

double NEBAnimationTiming::easeInBounce(double t) { return 1 - easeOutBounce(1 - t); }
double NEBAnimationTiming::easeOutBounce(double t) {
    // Four arcs of one parabola. 7.5625 is 2.75 squared, so the first reaches 1 at t = 1/2.75;
    // there the second gives 0.25 + 0.75 = 1 as well, and the later joins also meet at 1.
    if (t < 1 / 2.75) return 7.5625 * t * t;
    if (t < 2 / 2.75) {
        double u = t - 1.5 / 2.75;
        return 7.5625 * u * u + 0.75;
    }
    if (t < 2.5 / 2.75) {
        double u = t - 2.25 / 2.75;
        return 7.5625 * u * u + 0.9375;
    }
    double u = t - 2.625 / 2.75;
    return 7.5625 * u * u + 0.984375;
}
double NEBAnimationTiming::easeInOutBounce(double t) { return easeCombined(easeInBounce, easeOutBounce, t); }
double NEBAnimationTiming::easeOutInBounce(double t) { return easeCombined(easeOutBounce, easeInBounce, t); }

// The halves meet at 0.5 because f(1) is 1 and g(0) is 0. easeInOut(0.25) is 0.5 * easeIn(0.5) =
// 0.0625, and easeInOut(0.75) is 0.5 * 0.875 + 0.5 = 0.9375.
double NEBAnimationTiming::easeCombined(double (*f)(double), double (*g)(double), double t) {
    if (t < 0.5) return 0.5 * f(2 * t);
    return 0.5 * g(2 * (t - 0.5)) + 0.5;
}

}  // namespace neb
