/*
 * Counts the cores open to this process by its affinity mask, falling back on the hardware count.
 */
#include "aeris/core/OnThreads.h"

#include <sched.h>

#include <algorithm>

namespace aeris {

unsigned usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return unsigned(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace aeris
