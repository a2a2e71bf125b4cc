// The runtime's picture decoders (PNG, JPEG, GIF, BMP) on arbitrary bytes: they must never
// crash, and whatever they refuse they refuse with their own error. A picture they accept
// has the size its header gave and no more pixels than a bitmap may hold.
// fuzz-max-len: 1048576
// fuzz-link: aeris_image

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "aeris/core/Errors.h"
#include "aeris/display/BitmapData.h"
#include "aeris/image/ImageDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> bytes(data, size);
    aeris::ImageInfo info;
    bool probed = false;
    try {
        info = aeris::ImageDecoder::probe(bytes);
        probed = true;
    } catch (const aeris::IOError&) {}
    try {
        auto bitmap = aeris::ImageDecoder::decode(bytes);
        if (!bitmap) std::abort();
        const std::int64_t w = bitmap->width(), h = bitmap->height();
        if (w * h > aeris::BitmapData::MAX_PIXELS) std::abort();
        // A GIF's screen may be 0 in its header and then comes from its first frame.
        if (probed && info.format != aeris::ImageFormat::GIF && (info.width != w || info.height != h)) std::abort();
        // Touch every pixel so a half-written bitmap shows up.
        std::uint32_t sum = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) sum += bitmap->row(y)[x];
        volatile std::uint32_t keep = sum;
        (void)keep;
    } catch (const aeris::IOError& e) {
        if (e.errorID() != 2124) std::abort();
    }
    return 0;
}
