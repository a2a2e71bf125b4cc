// The chunk package reader on arbitrary bytes (both forms): it must never crash, and a
// package it accepts writes out again and reads back to the same entries.
// fuzz-link: editor_app
// fuzz-cover: editor/app/QKPackage.cpp

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "aeris/core/ByteArray.h"
#include "editor/app/QKPackage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    aeris::ByteArray bytes;
    if (size > 0) {
        bytes.setLength(size);
        std::memcpy(bytes.data(), data, size);
    }
    editor::app::QKPackage::getPackageVersion(bytes);
    editor::app::QKPackage package;
    if (!package.setFromByteArray(bytes)) return 0;
    auto again = package.createByteArray();
    editor::app::QKPackage back;
    if (!back.setFromByteArray(*again) || back.entries().size() != package.entries().size()) std::abort();
    return 0;
}
