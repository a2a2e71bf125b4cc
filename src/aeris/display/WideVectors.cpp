/*
 * Answers whether the wide loops may run, from two process-wide flags that start at what the
 * processor supports. The scopes save a flag, overwrite it and put it back, so nested scopes must
 * end in reverse order of creation. The AVX-512 answer needs both flags.
 */
#include "aeris/display/WideVectors.h"

#include <atomic>

namespace aeris {

namespace {

bool processorHasAvx2() {
#if defined(__x86_64__)
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

bool processorHasAvx512() {
#if defined(__x86_64__)
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
#else
    return false;
#endif
}

// Read on every span and row: a relaxed load, as a test's scope sets it between cases.
std::atomic<bool>& wideSwitch() {
    static std::atomic<bool> wide{WideVectors::available()};
    return wide;
}

std::atomic<bool>& widestSwitch() {
    static std::atomic<bool> widest{WideVectors::available512()};
    return widest;
}

}  // namespace

bool WideVectors::available() {
    static const bool has = processorHasAvx2();
    return has;
}

bool WideVectors::on() { return wideSwitch().load(std::memory_order_relaxed); }

WideVectors::Scope::Scope(bool on) : was_(WideVectors::on()) {
    // Asking for true cannot switch on what the processor lacks.
    wideSwitch().store(on && available(), std::memory_order_relaxed);
}

WideVectors::Scope::~Scope() { wideSwitch().store(was_, std::memory_order_relaxed); }

bool WideVectors::available512() {
    static const bool has = available() && processorHasAvx512();
    return has;
}

bool WideVectors::on512() { return on() && widestSwitch().load(std::memory_order_relaxed); }

// Saves the flag itself, not on512(): inside a Scope(false) on512() is false, and restoring that
// would leave the AVX-512 forms off afterwards.
WideVectors::Scope512::Scope512(bool on) : was_(widestSwitch().load(std::memory_order_relaxed)) {
    widestSwitch().store(on && available512(), std::memory_order_relaxed);
}

WideVectors::Scope512::~Scope512() { widestSwitch().store(was_, std::memory_order_relaxed); }

}  // namespace aeris
