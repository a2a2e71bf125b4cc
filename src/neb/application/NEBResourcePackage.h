#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace aeris {
class ByteArray;
}

namespace neb {

// One file of a resource package: its path under the resource folder, its content-type
// label, whether it was stored compressed, and its bytes (already inflated).
struct NEBPackageEntry {
    std::string path;
    std::string type;
    bool compress = false;
    std::shared_ptr<aeris::ByteArray> byteArray;
};

// The reader of resource packages (".nebpkg"): big-endian integers, texts as a 16-bit
// byte count and UTF-8, no padding:
//   int32 header (not used), int32 entry count N (0 or less: none), then N times
//   text path, text type, uint8 compressed flag, int32 size S, S bytes
//   (a zlib stream when compressed; a size of 0 or less holds no bytes).
//
// A package comes from outside, so nothing in it is trusted: a count or size that points
// past the data, a damaged compressed entry, or entries that would inflate past the
// limit end the read with an IOError that names the entry, instead of reading on.
class NEBResourcePackage {
public:
    // Bytes all entries of one package may inflate to together; 512 MiB unless set.
    static std::size_t get_inflateLimit();
    static void set_inflateLimit(std::size_t bytes);

    // Every entry in package order; the read position of `bytes` moves to the end.
    static std::vector<NEBPackageEntry> read(aeris::ByteArray& bytes);
    // From the read position: the entry count and the entries (the part extension
    // packages share); and one text, both checked as above.
    static std::vector<NEBPackageEntry> readEntries(aeris::ByteArray& bytes);
    static std::string readText(aeris::ByteArray& bytes, const std::string& what);
};

}  // namespace neb
