#pragma once

// AERIS_ASAN is 1 in a build with AddressSanitizer. AERIS_POISON and AERIS_UNPOISON mark a
// block kept for reuse as out of bounds and back (nothing without the sanitizer).
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define AERIS_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(AERIS_ASAN)
#define AERIS_ASAN 1
#endif

#if defined(AERIS_ASAN)
#include <sanitizer/asan_interface.h>
#define AERIS_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define AERIS_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define AERIS_POISON(p, n) ((void)(p), (void)(n))
#define AERIS_UNPOISON(p, n) ((void)(p), (void)(n))
#endif
