#pragma once

#include <functional>

namespace aeris {

// What work sized by time measures itself on (a frame's slice of stamps, the idle frames'
// pictures), in ms on a monotonic scale whose zero is arbitrary: the steady clock, not the
// loop's, so that work on a virtual loop still takes the time it takes. A test costs the
// work its own way with a Scope. Main thread only.
class WorkClock {
public:
    static double now();

    // Installs `clock` for the Scope's lifetime and puts the previous one back: a fixture's
    // clock, which often holds the fixture, never outlives it. A ClassState reset gives the
    // steady clock back too.
    class Scope {
    public:
        explicit Scope(std::function<double()> clock);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        std::function<double()> previous_;
    };
};

}  // namespace aeris
