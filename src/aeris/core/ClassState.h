#pragma once

namespace aeris {

// Class-level state a run builds up: instances, registries and hooks held by classes
// rather than objects. Every class that keeps some registers, once, how to put it back
// as a new run finds it; tests start and end each case from there with one
// ClassState::Scope (as MainLoop::Scope does for the loop), not with a list of resets.
// A class registers from its own .cpp, so a program resets exactly the classes it links.
// Main thread only.
class ClassState {
public:
    using Reset = void (*)();

    // Registers a reset while the program loads; define one at namespace scope:
    //   const aeris::ClassState::Entry kClassState(&Foo::resetForTesting);
    struct Entry {
        explicit Entry(Reset reset);
    };

    // Runs every registered reset (they are independent of each other).
    static void resetAll();

    // Resets everything when made and again when it goes. Make it after the test's
    // MainLoop::Scope, so that timers the resets stop still find their loop.
    class Scope {
    public:
        Scope() { resetAll(); }
        ~Scope() { resetAll(); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
    };
};

}  // namespace aeris
