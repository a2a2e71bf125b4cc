// The swap-file readers on arbitrary file contents: bitmap files read by rectangle and
// shrunk, rectangle files read whole. They must never touch memory outside the target,
// and a rectangle file they accept lies inside its bitmap.
// fuzz-max-len: 1048576
// fuzz-link: codec
// fuzz-cover: codec/BitmapFiles.cpp

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "codec/BitmapFiles.h"

using namespace codec;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One scratch file per run, removed at exit.
    struct Scratch {
        std::string path;
        Scratch() {
            char name[] = "/tmp/lumora-fuzz-bitmap-XXXXXX";
            const int fd = mkstemp(name);
            if (fd >= 0) close(fd);
            path = name;
        }
        ~Scratch() { unlink(path.c_str()); }
    };
    static const Scratch scratch;
    const std::string& path = scratch.path;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);

    std::vector<std::uint32_t> pixels(16 * 16);
    PixelView view{reinterpret_cast<std::uint8_t*>(pixels.data()), 16, 16, 64};
    bitmapFileRead(path, view, RectU32{0, 0, 8, 8}, PointU32{8, 8});
    bitmapFileResample(path, view, RectU32{1, 1, 12, 9}, RectU32{0, 0, 5, 4});

    RectFileHeader header;
    if (rectFileReadHeader(path, header)) {
        if (std::uint64_t(header.rect.x) + header.rect.width > header.width ||
            std::uint64_t(header.rect.y) + header.rect.height > header.height)
            std::abort();
        if (std::uint64_t(header.width) * header.height <= 1u << 20) {
            std::vector<std::uint32_t> whole(std::size_t(header.width) * header.height);
            PixelView target{reinterpret_cast<std::uint8_t*>(whole.data()), header.width, header.height,
                             std::size_t(header.width) * 4};
            rectFileReadPixels(path, header, target);
        }
    }
    return 0;
}
