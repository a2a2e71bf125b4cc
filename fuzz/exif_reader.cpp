// The EXIF reader on arbitrary bytes (imported photos come from anywhere): it must never
// read outside the data, never loop, and hold no value larger than the data could carry.
// fuzz-max-len: 65536
// fuzz-link: convert_exif
// fuzz-cover: convert/exif/ExifInfo.cpp convert/exif/IFD.cpp

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "aeris/core/ByteArray.h"
#include "convert/exif/ExifInfo.h"

using convert::exif::ExifInfo;
using convert::exif::IFD;

namespace {

void check(const std::shared_ptr<IFD>& ifd, std::size_t size) {
    if (!ifd) return;
    if (ifd->entries().size() > ifd->numEnt()) std::abort();
    for (const auto& entry : ifd->entries()) {
        const auto& value = entry.data();
        if (value.isArray() && (!entry.type() || value.size() * entry.type()->size > size)) std::abort();
        if (value.isString() && value.asString().size() > size) std::abort();
        if (!value.isNull() && !entry.type()) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ExifInfo info(std::span<const std::uint8_t>(data, size));
    if (!info.tiffHeader()) {
        if (info.ifds() || info.thumbnailData()) std::abort();
        return 0;
    }
    if (info.tiffHeader()->position() + 8 > size) std::abort();
    if (const auto& ifds = info.ifds()) {
        check(ifds->primary, size);
        check(ifds->exif, size);
        check(ifds->gps, size);
        check(ifds->thumbnail, size);
        check(ifds->interoperability, size);
    }
    if (info.thumbnailData() && info.thumbnailData()->length() > size) std::abort();
    return 0;
}
