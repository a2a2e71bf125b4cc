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

// Read on every span and row: a relaxed load, as a test's scope sets it between cases.
std::atomic<bool>& wideSwitch() {
    static std::atomic<bool> wide{WideVectors::available()};
    return wide;
}

}  // namespace

bool WideVectors::available() {
    static const bool has = processorHasAvx2();
    return has;
}

bool WideVectors::on() { return wideSwitch().load(std::memory_order_relaxed); }

WideVectors::Scope::Scope(bool on) : was_(WideVectors::on()) {
    wideSwitch().store(on && available(), std::memory_order_relaxed);
}

WideVectors::Scope::~Scope() { wideSwitch().store(was_, std::memory_order_relaxed); }

}  // namespace aeris
