#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace aeris {

// A ZIP archive that came from outside, read from its central directory (so entries
// written streamed, with their sizes after the data, read like any other). Entries are
// stored or deflated; anything the reader cannot check is refused rather than guessed:
// multi-part and 64-bit archives, encrypted entries, names that are absolute, hold "..",
// ".", empty parts, backslashes or NUL, a name given twice, symbolic links, entries whose
// data lies outside the archive, and data that inflates to another size or checksum
// than the directory says. Reading an entry holds no more than its size: a large one is
// inflated twice, first to count through a small window what its data holds, then into
// memory of the size the directory gives once the data has shown it (a size the directory
// lies about costs a window, not that size). Refusals raise IOError
// (DECOMPRESSION_FAILED) naming the entry.
class ZipArchive {
public:
    struct Limits {
        std::size_t maxEntries = 65536;
        // Each entry and all entries together, inflated.
        std::uint64_t maxEntryBytes = std::uint64_t(1) << 30;
        std::uint64_t maxTotalBytes = std::uint64_t(4) << 30;
    };
    struct Entry {
        std::string name;  // folders end with "/"
        std::uint16_t method = 0;
        std::uint32_t crc = 0;
        std::uint64_t compressedSize = 0;
        std::uint64_t size = 0;
        std::uint64_t dataOffset = 0;
        bool executable = false;
        bool isDirectory() const { return !name.empty() && name.back() == '/'; }
    };

    // Reads and checks the directory; `bytes` must outlive the archive.
    explicit ZipArchive(std::string_view bytes) : ZipArchive(bytes, Limits{}) {}
    ZipArchive(std::string_view bytes, const Limits& limits);

    const std::vector<Entry>& entries() const { return entries_; }
    const Entry* find(std::string_view name) const;
    // The entry's content, inflated and checked.
    std::string read(const Entry& entry) const;

    // Whether a name is a safe relative path of this archive's kind (see above).
    static bool isSafeName(std::string_view name);

private:
    // A deflated entry's content, checked against the size the directory gives.
    static std::string inflateEntry(const Entry& entry, std::string_view data);

    std::string_view bytes_;
    Limits limits_;
    std::vector<Entry> entries_;
};

}  // namespace aeris
