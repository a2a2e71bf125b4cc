/*
 * Tunes glibc's malloc through mallopt; setting these thresholds also ends their dynamic
 * adjustment.
 */
#include "aeris/core/Heap.h"

#include <malloc.h>

namespace aeris {

void useProgramHeap() {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 32 << 20);
    mallopt(M_TOP_PAD, 16 << 20);
}

void giveFreeHeapBack() { malloc_trim(0); }

}  // namespace aeris
