#pragma once

// The one switch for every loop compiled for AVX2 (eight 32-bit lanes a step): on where the
// processor has it. Each such loop gives the same answers as its plain form, so a test turns
// the switch off to run the plain forms over the same case and compares.

namespace aeris {

class WideVectors {
public:
    // Whether the AVX2 forms run now: the processor has them and no scope turned them off.
    static bool on();
    // Whether this processor has AVX2 (asked once).
    static bool available();

    // The AVX2 forms off, or on where the processor has them, while it lives; as before after.
    class Scope {
    public:
        explicit Scope(bool on);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        bool was_;
    };

    // The same for the few loops with an AVX-512 form too (sixteen lanes, AVX-512BW): it runs
    // where the AVX2 forms do, the processor has it and no Scope512 turned it off.
    static bool on512();
    static bool available512();
    class Scope512 {
    public:
        explicit Scope512(bool on);
        ~Scope512();
        Scope512(const Scope512&) = delete;
        Scope512& operator=(const Scope512&) = delete;

    private:
        bool was_;
    };
};

}  // namespace aeris
