// The readers of data from outside whose cost a few bytes could once raise far beyond
// what those bytes hold: the update package's ZIP entries, a project's description and
// the object format's string references. Each hostile input is refused with its own
// sentence, holding at most a small multiple of its size; beside it, the case that still
// reads.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "aeris/core/Amf3.h"
#include "aeris/core/Errors.h"
#include "aeris/io/ZipArchive.h"
#include "projectfile/QKProjectFile.h"
#include "support/AllocationWatch.h"

// Only a build that watches allocations measures what the readers hold.
#ifdef LUMORA_ALLOCATION_HOOKS
namespace {

using Bytes = std::vector<std::uint8_t>;
using projectfile::QKProjectFile;

void putLE(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i));
}

std::string rawDeflate(const std::string& text) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, static_cast<uLong>(text.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// An archive of one deflated entry "a" holding `text`, its directory giving `declared`
// as the size.
std::string zipOf(const std::string& text, std::uint32_t declared) {
    const std::string data = rawDeflate(text);
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
    auto fields = [&](std::string& out) {
        putLE(out, 8, 2);  // deflated
        putLE(out, 0, 4);  // time and date
        putLE(out, crc, 4);
        putLE(out, static_cast<std::uint32_t>(data.size()), 4);
        putLE(out, declared, 4);
        putLE(out, 1, 2);  // name length
        putLE(out, 0, 2);  // extra length
    };
    std::string zip;
    putLE(zip, 0x04034b50, 4);
    putLE(zip, 20, 2);
    putLE(zip, 0, 2);
    fields(zip);
    zip += 'a';
    zip += data;
    const auto directory = static_cast<std::uint32_t>(zip.size());
    putLE(zip, 0x02014b50, 4);
    putLE(zip, 20, 2);
    putLE(zip, 20, 2);
    putLE(zip, 0, 2);
    fields(zip);
    zip += std::string(2 + 2 + 2 + 4 + 4, '\0');  // comment, disk, attributes, where the entry is
    zip += 'a';
    const auto directorySize = static_cast<std::uint32_t>(zip.size()) - directory;
    putLE(zip, 0x06054b50, 4);
    putLE(zip, 0, 4);
    putLE(zip, 1, 2);
    putLE(zip, 1, 2);
    putLE(zip, directorySize, 4);
    putLE(zip, directory, 4);
    putLE(zip, 0, 2);
    return zip;
}

std::string readZip(const std::string& zip) {
    try {
        aeris::ZipArchive archive(zip);
        return archive.read(archive.entries().at(0)).size() > 0 ? "read" : "empty";
    } catch (const aeris::Error& e) {
        return e.what();
    }
}

// A one-layer project whose description is `text`.
std::string projectWith(const std::string& text) {
    projectfile::QKProjectData data;
    data.width = data.height = 4;
    data.layers.push_back({"Ground", true, 1, 0, false, 0, 0, 4, 4, Bytes(64, 0x80)});
    std::string error;
    const Bytes file = QKProjectFile::writeToBytes(data, error);
    std::string out(file.begin(), file.end());
    // The chunks before the description: the header and the thumbnail.
    std::size_t at = 0;
    auto lengthAt = [&](std::size_t p) {
        return std::size_t(std::uint8_t(out[p + 4])) << 24 | std::size_t(std::uint8_t(out[p + 5])) << 16 |
               std::size_t(std::uint8_t(out[p + 6])) << 8 | std::size_t(std::uint8_t(out[p + 7]));
    };
    while (out.compare(at, 4, "INFO") != 0) at += 8 + lengthAt(at);
    std::string head = "INFO";
    for (int shift = 24; shift >= 0; shift -= 8) head += static_cast<char>(text.size() >> shift);
    return out.substr(0, at) + head + text + out.substr(at + 8 + lengthAt(at));
}

std::string readProject(const std::string& file) {
    const auto result = QKProjectFile::read(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()));
    return result.ok ? "read" : result.error;
}

const std::string kDescription =
    R"(<image width="4" height="4"><layers><layer name="Ground"/></layers><selection/></image>)";

void putU29(std::string& out, std::size_t v) {
    if (v >= 0x4000) out += static_cast<char>(0x80 | (v >> 14 & 0x7F));
    if (v >= 0x80) out += static_cast<char>(0x80 | (v >> 7 & 0x7F));
    out += static_cast<char>(v & 0x7F);
}

// An array of `count` values: a string of `text` bytes, then references to it.
std::string amf3Strings(std::size_t text, std::size_t count) {
    std::string out = "\x09";
    putU29(out, count << 1 | 1);
    out += '\x01';  // no named members
    out += '\x06';
    putU29(out, text << 1 | 1);
    out += std::string(text, 'n');
    for (std::size_t i = 1; i < count; ++i) out += std::string("\x06\x00", 2);
    return out;
}

// An array of `count` objects, each with one member named by a string of `name` bytes
// (the first inline, the others by reference).
std::string amf3Names(std::size_t name, std::size_t count) {
    std::string out = "\x09";
    putU29(out, count << 1 | 1);
    out += "\x01\x0A\x0B\x01";  // no named members; an object of new dynamic traits, no class
    putU29(out, name << 1 | 1);
    out += std::string(name, 'n');
    out += "\x01\x01";  // null, the end of the members
    // Objects of the first traits, their member named by reference.
    for (std::size_t i = 1; i < count; ++i) out += std::string("\x0A\x01\x00\x01\x01", 5);
    return out;
}

std::string readAmf3(const std::string& bytes) {
    try {
        std::size_t consumed = 0;
        aeris::amf3::read(
            std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), consumed);
        return "read";
    } catch (const aeris::Error& e) {
        return e.what();
    }
}

std::string noise(std::size_t bytes) {
    std::string out;
    for (std::uint32_t state = 1; out.size() < bytes;) {
        state = state * 1664525u + 1013904223u;
        out += static_cast<char>(state >> 24);
    }
    return out;
}

std::string manyElements(std::size_t bytes) {
    std::string text = "<image><layers><layer/></layers>";
    while (text.size() < bytes) text += "<a/>";
    return text + "</image>";
}

}  // namespace
#endif

TEST(OutsideReadersCost, HostileInputsHoldLittleMoreThanTheyCarry) {
#ifndef LUMORA_ALLOCATION_HOOKS
    GTEST_SKIP() << "allocations are watched through the address sanitizer";
#else
    const std::string text(256 * 1024, 't');
    struct Case {
        const char* what;
        std::string input;
        std::function<std::string(const std::string&)> read;
        std::string answer;  // a part of it
        // The most it may hold: so many times the input, and so many bytes besides.
        std::size_t perByte;
        std::size_t besides;
    };
    const Case cases[] = {
        {"a ZIP entry as written", zipOf(text, text.size()), readZip, "read", 4, 2 << 20},
        // What it holds and declares at once, not twice that.
        {"a ZIP entry of 32 KiB holding 32 MiB", zipOf(std::string(32 << 20, 'z'), 32u << 20), readZip, "read", 4,
         (32 << 20) + (1 << 20)},
        {"a ZIP entry of a few bytes claiming 1 GiB", zipOf(std::string(20, 'x'), 1u << 30), readZip,
         "larger than its data can inflate to", 4, 64 << 10},
        // 64 KiB that hardly shrink may claim 60 MB: what they inflate to is held, not that.
        {"a ZIP entry claiming more than its data inflates to", zipOf(noise(64 << 10), 60u << 20), readZip,
         "inflates to another size", 4, 1 << 20},
        {"a project's description as written", projectWith(kDescription), readProject, "read", 4, 1 << 20},
        {"a project's description of 2 MB of empty elements", projectWith(manyElements(2 << 20)), readProject,
         "not valid XML", 4, 1 << 20},
        {"object data of a long string and 2,000 references to it", amf3Strings(64 << 10, 2000), readAmf3, "read", 4,
         1 << 20},
        {"object data of members named by a string and references to it", amf3Names(64, 1000), readAmf3, "read", 64,
         1 << 20},
        {"object data of 2,000 members named by a long string's references", amf3Names(64 << 10, 2000), readAmf3,
         "far more text than it holds", 64, 8 << 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lumora::test::AllocationWatch watch;
        ASSERT_TRUE(watch.installed());
        const std::string answer = c.read(c.input);
        EXPECT_NE(answer.find(c.answer), std::string::npos) << answer;
        EXPECT_LE(watch.mostHeld(), static_cast<long long>(c.perByte * c.input.size() + c.besides))
            << c.input.size() << " bytes of input";
    }
#endif
}
