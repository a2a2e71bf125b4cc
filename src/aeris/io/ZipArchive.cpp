#include "aeris/io/ZipArchive.h"

#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <set>
#include <vector>

#include "aeris/core/Errors.h"

namespace aeris {

namespace {

constexpr std::uint32_t kZipLocalSignature = 0x04034b50;
constexpr std::uint32_t kZipCentralSignature = 0x02014b50;
constexpr std::uint32_t kZipEndSignature = 0x06054b50;
constexpr std::size_t kZipEndSize = 22;
constexpr std::size_t kZipCentralSize = 46;
constexpr std::size_t kZipLocalSize = 30;
constexpr unsigned kZipHostUnix = 3;
// Deflate yields at most 1032 bytes per byte of input (a 258-byte match per two bits at
// best): an entry that claims more than that of its data lies.
constexpr std::uint64_t kMaxDeflateRatio = 1032;
// The window an entry larger than it is inflated through first, to count what it holds.
constexpr std::size_t kCountingWindow = 64 * 1024;

std::uint32_t zipU16(std::string_view b, std::size_t at) {
    return static_cast<std::uint8_t>(b[at]) | static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 1])) << 8;
}

std::uint32_t zipU32(std::string_view b, std::size_t at) { return zipU16(b, at) | zipU16(b, at + 2) << 16; }

[[noreturn]] void refuseZip(const std::string& why) {
    std::string message = "The archive cannot be used: ";
    message += why;
    throw IOError(message, errorIds::DECOMPRESSION_FAILED);
}

[[noreturn]] void refuseZipEntry(const std::string& name, const char* why) {
    std::string message = "the entry \"";
    message += name;
    message += "\" ";
    message += why;
    refuseZip(message);
}

}  // namespace

bool ZipArchive::isSafeName(std::string_view name) {
    if (name.empty() || name.front() == '/') return false;
    if (name.find('\\') != std::string_view::npos || name.find('\0') != std::string_view::npos) return false;
    std::string_view rest = name;
    if (rest.back() == '/') rest.remove_suffix(1);
    while (true) {
        const std::size_t slash = rest.find('/');
        std::string_view part = rest.substr(0, slash);
        if (part.empty() || part == "." || part == "..") return false;
        if (slash == std::string_view::npos) return true;
        rest.remove_prefix(slash + 1);
    }
}

ZipArchive::ZipArchive(std::string_view bytes, const Limits& limits) : bytes_(bytes), limits_(limits) {
    if (bytes.size() < kZipEndSize) refuseZip("it is too short");
    // The end record sits behind the entries, followed only by its comment.
    std::size_t end = std::string_view::npos;
    const std::size_t lowest = bytes.size() > kZipEndSize + 0xFFFF ? bytes.size() - kZipEndSize - 0xFFFF : 0;
    for (std::size_t at = bytes.size() - kZipEndSize + 1; at-- > lowest;) {
        if (zipU32(bytes, at) == kZipEndSignature && at + kZipEndSize + zipU16(bytes, at + 20) == bytes.size()) {
            end = at;
            break;
        }
    }
    if (end == std::string_view::npos) refuseZip("it has no directory");
    const std::uint32_t count = zipU16(bytes, end + 10);
    const std::uint64_t dirSize = zipU32(bytes, end + 12);
    const std::uint64_t dirOffset = zipU32(bytes, end + 16);
    if (zipU16(bytes, end + 4) != 0 || zipU16(bytes, end + 6) != 0 || zipU16(bytes, end + 8) != count)
        refuseZip("it is split into parts");
    if (count == 0xFFFF || dirOffset == 0xFFFFFFFF || dirSize == 0xFFFFFFFF) refuseZip("it needs 64-bit fields");
    if (dirOffset + dirSize > end) refuseZip("its directory lies outside it");
    if (count > limits_.maxEntries) refuseZip("it has too many entries");

    std::set<std::string> names;
    std::uint64_t total = 0;
    std::size_t at = static_cast<std::size_t>(dirOffset);
    for (std::uint32_t i = 0; i < count; ++i) {
        if (at + kZipCentralSize > end || zipU32(bytes, at) != kZipCentralSignature)
            refuseZip("its directory is damaged");
        const std::size_t nameLen = zipU16(bytes, at + 28);
        const std::size_t extraLen = zipU16(bytes, at + 30);
        const std::size_t commentLen = zipU16(bytes, at + 32);
        if (at + kZipCentralSize + nameLen + extraLen + commentLen > end) refuseZip("its directory is damaged");
        Entry e;
        e.name = std::string(bytes.substr(at + kZipCentralSize, nameLen));
        const std::uint32_t madeBy = zipU16(bytes, at + 4);
        const std::uint32_t flags = zipU16(bytes, at + 8);
        e.method = static_cast<std::uint16_t>(zipU16(bytes, at + 10));
        e.crc = zipU32(bytes, at + 16);
        e.compressedSize = zipU32(bytes, at + 20);
        e.size = zipU32(bytes, at + 24);
        const std::uint32_t external = zipU32(bytes, at + 38);
        const std::uint64_t local = zipU32(bytes, at + 42);
        at += kZipCentralSize + nameLen + extraLen + commentLen;

        if (!isSafeName(e.name)) refuseZipEntry(e.name, "has a name that leads outside its folder");
        if (flags & 1) refuseZipEntry(e.name, "is encrypted");
        if (e.method != 0 && e.method != Z_DEFLATED) refuseZipEntry(e.name, "is compressed in an unknown way");
        if (e.compressedSize == 0xFFFFFFFF || e.size == 0xFFFFFFFF || local == 0xFFFFFFFF)
            refuseZipEntry(e.name, "needs 64-bit fields");
        if (e.method == 0 && e.compressedSize != e.size) refuseZipEntry(e.name, "has two sizes");
        if ((madeBy >> 8) == kZipHostUnix) {
            const std::uint32_t mode = external >> 16;
            if (S_ISLNK(mode)) refuseZipEntry(e.name, "is a link");
            e.executable = (mode & 0111) != 0;
        }
        std::string key = e.name;
        if (key.back() == '/') key.pop_back();
        if (!names.insert(key).second) refuseZipEntry(e.name, "is given twice");
        if (e.size > limits_.maxEntryBytes) refuseZipEntry(e.name, "is too large");
        total += e.size;
        if (total > limits_.maxTotalBytes) refuseZip("its content is too large");

        if (local + kZipLocalSize > dirOffset || zipU32(bytes, static_cast<std::size_t>(local)) != kZipLocalSignature)
            refuseZipEntry(e.name, "has no data");
        const std::size_t l = static_cast<std::size_t>(local);
        const std::size_t localName = zipU16(bytes, l + 26);
        const std::size_t localExtra = zipU16(bytes, l + 28);
        e.dataOffset = local + kZipLocalSize + localName + localExtra;
        if (e.dataOffset + e.compressedSize > dirOffset) refuseZipEntry(e.name, "has data outside the archive");
        // Both headers must name the same entry, or readers of either disagree on it.
        if (bytes.substr(l + kZipLocalSize, localName) != e.name) refuseZipEntry(e.name, "is named twice differently");
        entries_.push_back(std::move(e));
    }
}

namespace {

// Inflates raw deflate `data` into `out` (`room` bytes), and on through a small window past
// it, `most` bytes at the most in all: how many it gave, `status` the last inflate's.
std::uint64_t inflateCounted(std::string_view data, char* out, std::size_t room, std::uint64_t most, int& status) {
    z_stream z{};
    status = inflateInit2(&z, -MAX_WBITS);
    if (status != Z_OK) return 0;
    std::vector<char> window(kCountingWindow);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    std::uint64_t produced = 0;
    while (produced < most) {
        const bool inOut = produced < room;
        const std::uint64_t avail = std::min<std::uint64_t>(inOut ? room - produced : window.size(), most - produced);
        z.next_out = reinterpret_cast<Bytef*>(inOut ? out + produced : window.data());
        z.avail_out = static_cast<uInt>(avail);
        status = inflate(&z, Z_NO_FLUSH);
        produced += avail - z.avail_out;
        // Room left means the input ran out (or the data is damaged) before the end.
        if (status == Z_STREAM_END || (status != Z_OK && status != Z_BUF_ERROR) || z.avail_out != 0) break;
    }
    inflateEnd(&z);
    return produced;
}

}  // namespace

std::string ZipArchive::inflateEntry(const Entry& entry, std::string_view data) {
    if (entry.size > entry.compressedSize * kMaxDeflateRatio)
        refuseZipEntry(entry.name, "gives a size larger than its data can inflate to");
    // One byte past the size the directory gives: a stream that would go on (a bomb, or a
    // lie) is refused once it has given that.
    const std::uint64_t cap = entry.size + 1;
    const auto check = [&](std::uint64_t produced, int status) {
        const bool goesOn = status == Z_OK || status == Z_BUF_ERROR;
        if (!goesOn && status != Z_STREAM_END) refuseZipEntry(entry.name, "is damaged");
        if (goesOn && produced < cap) refuseZipEntry(entry.name, "is cut short");
        if (produced != entry.size) refuseZipEntry(entry.name, "inflates to another size than its directory gives");
    };
    int status = Z_OK;
    // A larger entry is first inflated through the window alone: its memory is taken only
    // once its data has shown that it holds the size the directory gives, and then only that.
    if (entry.size > kCountingWindow) check(inflateCounted(data, nullptr, 0, cap, status), status);
    std::string out(static_cast<std::size_t>(entry.size), '\0');
    check(inflateCounted(data, out.data(), out.size(), cap, status), status);
    return out;
}

const ZipArchive::Entry* ZipArchive::find(std::string_view name) const {
    for (const Entry& e : entries_)
        if (e.name == name) return &e;
    return nullptr;
}

std::string ZipArchive::read(const Entry& entry) const {
    std::string_view data =
        bytes_.substr(static_cast<std::size_t>(entry.dataOffset), static_cast<std::size_t>(entry.compressedSize));
    std::string out;
    if (entry.method == 0) {
        out = std::string(data);
    } else {
        out = inflateEntry(entry, data);
    }
    const uLong crc =
        crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(out.data()), static_cast<uInt>(out.size()));
    if (crc != entry.crc) refuseZipEntry(entry.name, "is damaged");
    return out;
}

}  // namespace aeris
