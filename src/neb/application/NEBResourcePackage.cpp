/*
 * Turns the bytes of a package into a list of entries, checking each announced length against the
 * bytes that remain before reading it. read skips the header and leaves the rest to readEntries,
 * which can also start in the middle of a larger stream. A failed check ends in damaged, which
 * throws, so a caller gets either the complete list or an error. The inflated size is limited for
 * the package as a whole, through one budget that the compressed entries share.
 */
#include "neb/application/NEBResourcePackage.h"

#include <cstdint>

#include "aeris/core/ByteArray.h"
#include "aeris/core/Errors.h"

namespace neb {

namespace {

// Shared by the whole process. readEntries takes its budget from it at the start, so a change
// applies from the next read.
std::size_t gInflateLimit = std::size_t{512} * 1024 * 1024;

// The smallest entry: two empty texts, the flag and the size.
constexpr std::size_t MIN_ENTRY_BYTES = 2 + 2 + 1 + 4;

[[noreturn]] void damaged(const std::string& what) {
    throw aeris::IOError("damaged resource package: " + what, aeris::errorIds::DECOMPRESSION_FAILED);
}

// People count from 1: index 0 becomes "entry 1", followed by the path in quotes once that is
// known.
std::string entryName(std::size_t index, const std::string& path) {
    std::string name = "entry " + std::to_string(index + 1);
    if (!path.empty()) name += " ('" + path + "')";
    return name;
}

// Compares with what remains instead of adding to the position, so a huge count cannot overflow
// the check.
void need(const aeris::ByteArray& bytes, std::size_t count, const std::string& what) {
    if (bytes.bytesAvailable() < count) {
        damaged(what + " needs " + std::to_string(count) + " bytes, only " + std::to_string(bytes.bytesAvailable()) +
                " remain");
    }
}

std::string packageText(aeris::ByteArray& bytes, const std::string& what) {
    need(bytes, 2, what);
    std::size_t length = bytes.readUnsignedShort();
    need(bytes, length, what);
    // The length was read only to check it. Stepping back over its two bytes lets readUTF read the
    // prefix again itself.
    bytes.setPosition(bytes.position() - 2);
    return bytes.readUTF();
}

}  // namespace

std::size_t NEBResourcePackage::get_inflateLimit() { return gInflateLimit; }

void NEBResourcePackage::set_inflateLimit(std::size_t bytes) { gInflateLimit = bytes; }

std::vector<NEBPackageEntry> NEBResourcePackage::read(aeris::ByteArray& bytes) {
    bytes.setEndian(aeris::Endian::BIG);
    bytes.setPosition(0);
    // Covers the header and the entry count, four bytes each.
    need(bytes, 8, "the header");
    bytes.readInt();
    return readEntries(bytes);
}

std::string NEBResourcePackage::readText(aeris::ByteArray& bytes, const std::string& what) {
    // The byte order is not set here, so the length is read in whatever order the caller has set
    // on the bytes.
    return packageText(bytes, what);
}

std::vector<NEBPackageEntry> NEBResourcePackage::readEntries(aeris::ByteArray& bytes) {
    bytes.setEndian(aeris::Endian::BIG);
    need(bytes, 4, "the entry count");
    const std::int32_t count = bytes.readInt();
    std::vector<NEBPackageEntry> entries;
    if (count <= 0) return entries;
    // Tested before reserve, so a false count cannot claim memory. 12 entries need at least 12 * 9
    // = 108 bytes and are refused when 100 remain; the 64-bit product cannot overflow.
    if (static_cast<std::uint64_t>(count) * MIN_ENTRY_BYTES > bytes.bytesAvailable()) {
        damaged("it announces " + std::to_string(count) + " entries in " + std::to_string(bytes.bytesAvailable()) +
                " bytes");
    }
    std::size_t budget = gInflateLimit;
    entries.reserve(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i) {
        NEBPackageEntry entry;
        entry.path = packageText(bytes, "the path of " + entryName(i, ""));
        entry.type = packageText(bytes, "the type of " + entryName(i, entry.path));
        need(bytes, 5, "the size of " + entryName(i, entry.path));
        entry.compress = bytes.readUnsignedByte() != 0;
        const std::int32_t size = bytes.readInt();
        entry.byteArray = std::make_shared<aeris::ByteArray>();
        // An entry without data keeps an empty array, never a null one, and is not inflated even
        // when flagged as compressed.
        if (size > 0) {
            need(bytes, static_cast<std::size_t>(size), "the data of " + entryName(i, entry.path));
            bytes.readBytes(*entry.byteArray, 0, static_cast<std::size_t>(size));
            if (entry.compress) {
                try {
                    entry.byteArray->uncompress(aeris::CompressionAlgorithm::ZLIB, budget);
                } catch (const aeris::Error&) {
                    damaged(entryName(i, entry.path) + " is not a valid zlib stream or inflates past " +
                            std::to_string(gInflateLimit) + " bytes in all");
                }
                // Only inflated entries use up the budget: with a limit of 100 bytes, one that
                // inflates to 60 leaves 40 for all that follow.
                budget -= entry.byteArray->length();
            }
            // Rewound so that the receiver reads from the first byte.
            entry.byteArray->setPosition(0);
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace neb
