/*
 * Converts pixels between premultiplied words and straight ARGB bytes through two lookup tables,
 * and holds a few small system helpers. Both tables are filled together on first use. The
 * conversions here go pixel by pixel through the header's inline word functions, which read a
 * table only for alpha 1 to 254.
 */
#include "codec/PixelFormat.h"

#include <sched.h>
#include <sys/mman.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>

namespace codec {

namespace {

struct Tables {
    std::array<std::uint8_t, 65536> premultiply{};
    std::array<std::uint8_t, 65536> unpremultiply{};
    Tables() {
        for (std::uint32_t c = 0; c < 256; ++c) {
            for (std::uint32_t a = 0; a < 256; ++a) {
                const std::uint32_t i = (c << 8) | a;
                // Colour 200 at alpha 128 gives (25600 + 127) / 255 = 100; the way back gives
                // (25500 + 64) / 128 = 199, which premultiplies to 100 again.
                premultiply[i] = std::uint8_t(a == 255 ? c : (c * a + 127) / 255);
                // For c > a the quotient would pass 255 and wrap in the byte: 200 at alpha 100
                // gives 510, stored as 254.
                if (a == 255)
                    unpremultiply[i] = std::uint8_t(c);
                else if (a == 0 || c > a)
                    unpremultiply[i] = 0;
                else
                    unpremultiply[i] = std::uint8_t((c * 255 + a / 2) / a);
            }
        }
    }
};

const Tables& tables() {
    // The language builds a local static once even when several threads arrive together, so worker
    // threads may convert without preparing the tables first.
    static const Tables t;
    return t;
}

}  // namespace

const std::uint8_t* premultiplyTable() { return tables().premultiply.data(); }
const std::uint8_t* unpremultiplyTable() { return tables().unpremultiply.data(); }

void wordsToArgb(const std::uint32_t* words, std::size_t count, std::uint8_t* out) {
    for (std::size_t i = 0; i < count; ++i) storeArgb(unpremultiplyWord(words[i]), out + 4 * i);
}

void argbToWords(const std::uint8_t* in, std::size_t count, std::uint32_t* words) {
    for (std::size_t i = 0; i < count; ++i) words[i] = premultiplyWord(loadArgb(in + 4 * i));
}

void unpremultiplyPixels(std::uint32_t* pixels, std::uint32_t width, std::uint32_t height, std::size_t stridePixels) {
    if (!pixels || width == 0 || height == 0 || stridePixels < width) return;
    for (std::uint32_t y = 0; y < height; ++y) {
        // Pixels between the width and the stride stay untouched.
        std::uint32_t* row = pixels + y * stridePixels;
        for (std::uint32_t x = 0; x < width; ++x) row[x] = unpremultiplyWord(row[x]);
    }
}

std::int64_t currentTimeMillis() {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    return std::int64_t(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
}

void adviseLargeBuffer(void* data, std::size_t size) {
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t kHuge = std::uintptr_t(2) << 20;
    // From 4 MiB up, at least one whole aligned 2 MiB page lies inside the buffer wherever it
    // starts.
    if (!data || size < 2 * kHuge) return;
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    // The start rounds up and the end down, so the advice never reaches memory outside the buffer:
    // 5 MiB starting at address 3 MiB give the range 4 to 8 MiB.
    const std::uintptr_t begin = (start + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t end = (start + size) & ~(kHuge - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)size;
#endif
}

unsigned processorCount() {
    // The processors this process may run on, which a container or a CPU set can limit.
    cpu_set_t set;
    CPU_ZERO(&set);
    // The call fails when the system's processor mask is larger than cpu_set_t; the count of
    // online processors then stands in.
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return unsigned(CPU_COUNT(&set));
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? unsigned(n) : 1u;
}

}  // namespace codec
