// The update package's ZIP reader on arbitrary bytes: the directory and every entry read
// within small limits. It must never crash, read outside the archive or hold more than
// the limits allow; an entry it gives is as long as the directory says, with a safe name.
// fuzz-max-len: 1048576
// fuzz-link: aeris_io
// fuzz-cover: aeris/io/ZipArchive.cpp

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string_view>

#include "aeris/io/ZipArchive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    aeris::ZipArchive::Limits limits;
    limits.maxEntries = 256;
    limits.maxEntryBytes = 1 << 20;
    limits.maxTotalBytes = 4 << 20;
    try {
        aeris::ZipArchive archive(std::string_view(reinterpret_cast<const char*>(data), size), limits);
        for (const auto& entry : archive.entries()) {
            if (!aeris::ZipArchive::isSafeName(entry.name) || archive.find(entry.name) != &entry) std::abort();
            try {
                if (archive.read(entry).size() != entry.size) std::abort();
            } catch (const std::exception&) {
                // A damaged entry is refused on its own.
            }
        }
    } catch (const std::exception&) {
        // Refused whole.
    }
    return 0;
}
