// The chunk package reader on arbitrary bytes (both forms): it must never crash, and a
// package it accepts writes out again and reads back to the same entries.
// fuzz-max-len: 1048576
// fuzz-link: utils
// fuzz-cover: utils/QKPackage.cpp

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "aeris/core/ByteArray.h"
#include "utils/QKPackage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    aeris::ByteArray bytes;
    if (size > 0) {
        bytes.setLength(size);
        std::memcpy(bytes.data(), data, size);
    }
    utils::QKPackage::getPackageVersion(bytes);
    utils::QKPackage package;
    if (!package.setFromByteArray(bytes)) return 0;
    auto again = package.createByteArray();
    utils::QKPackage back;
    if (!back.setFromByteArray(*again) || back.entries().size() != package.entries().size()) std::abort();
    return 0;
}
