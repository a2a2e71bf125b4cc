#pragma once

// Plain vector loops run compiled for AVX2 where WideVectors allows it (eight int32 or float
// lanes a step instead of four). The same operations in the same order (no fused
// multiply-add), so the same values. Not part of the public interface.

#include "aeris/display/WideVectors.h"

namespace aeris::filterkernel {

#define LUMORA_LOOP __attribute__((always_inline))

#if defined(__x86_64__)
template <class Loop, class... Args>
__attribute__((target("avx2"))) void runWide(const Loop& loop, Args... args) {
    loop(args...);
}
#endif

// Runs loop(args...), wide where it can. The loop's pointers come as its (restrict)
// arguments: captured, they could alias.
template <class Loop, class... Args>
void runLoop(const Loop& loop, Args... args) {
#if defined(__x86_64__)
    if (WideVectors::on()) return runWide(loop, args...);
#endif
    loop(args...);
}

}  // namespace aeris::filterkernel
