/*
 * Checks the reader of resource packages against well-formed, odd and damaged input. One test has
 * a separate Python script write the package, so that the reader is not only compared with this
 * file's own idea of the format. The others assemble packages byte by byte with a small writer
 * that can also state wrong counts and sizes. Damage must end in an IOError that names the entry,
 * and the inflated size is limited for a package as a whole.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "aeris/core/ByteArray.h"
#include "aeris/core/Errors.h"
#include "neb/application/NEBResourcePackage.h"
#include "support/TempDir.h"

namespace neb {
namespace {

std::string zlibOf(const std::string& data) {
    aeris::ByteArray bytes{std::string_view(data)};
    bytes.compress();
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.length());
}

// Writes packages byte by byte, so a test can also write wrong ones.
struct Writer {
    std::string data;
    Writer& int32(std::int32_t value) {
        // Writes the highest byte first, so 4096 becomes 00 00 10 00. Negative values keep their
        // two's complement bits.
        for (int shift = 24; shift >= 0; shift -= 8) data += static_cast<char>((value >> shift) & 0xff);
        return *this;
    }
    Writer& text(const std::string& value) {
        // The length takes two bytes, highest first, so "abc" is preceded by 00 03. A text must
        // stay below 65536 bytes to fit.
        data += static_cast<char>(value.size() >> 8);
        data += static_cast<char>(value.size() & 0xff);
        data += value;
        return *this;
    }
    // The count is written as given and not compared with the entries that follow, which lets a
    // test announce too many.
    Writer& header(std::int32_t count) { return int32(1).int32(count); }
    // Nothing is compressed here: with the flag set, the content must already be a zlib stream.
    // The size field holds the content's length unless a test passes another one.
    Writer& entry(const std::string& path, bool compressed, const std::string& content,
                  std::optional<std::int32_t> size = std::nullopt) {
        text(path).text("text/xml");
        data += compressed ? '\x01' : '\x00';
        int32(size ? *size : static_cast<std::int32_t>(content.size()));
        data += content;
        return *this;
    }
    Writer& raw(const std::string& bytes) {
        data += bytes;
        return *this;
    }
};

std::vector<NEBPackageEntry> read(const Writer& package) {
    aeris::ByteArray bytes{std::string_view(package.data)};
    return NEBResourcePackage::read(bytes);
}

std::string contentOf(const NEBPackageEntry& entry) {
    // Built from pointer and length, so zero bytes in the content are kept.
    return std::string(reinterpret_cast<const char*>(entry.byteArray->data()), entry.byteArray->length());
}

TEST(ResourcePackageTest, ReadsWhatAnIndependentWriterWrote) {
    lumora::test::TempDir folder;
    // The length is passed explicitly, because a string made from the bare literal would end at
    // its leading zero byte.
    const std::string binary("\x00\x01\xff\x7f\x80 bytes", 10);
    folder.write("files/resources.nebtoc", "<toc><file url='ui/main.xml'/></toc>");
    folder.write("files/ui/main.xml", std::string(2000, 'x') + "<resources/>");
    folder.write("files/raw.bin", binary);
    const auto output = folder / "resource_en_US.nebpkg";
    const std::string command = "python3 '" +
                                (lumora::test::sourceDir() / "tests/neb/application/nebpkg_writer.py").string() +
                                "' '" + (folder / "files").string() + "' '" + output.string() + "' --store raw.bin";
    // Needs python3 on the path. A failing script stops the test here, before the missing package
    // could cause a more confusing error.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    aeris::ByteArray bytes{std::string_view(folder.read("resource_en_US.nebpkg"))};
    auto entries = NEBResourcePackage::read(bytes);
    ASSERT_EQ(entries.size(), 3u);
    // The entries come sorted by path, which is relative to the packed folder. The file named
    // after --store is the one kept uncompressed.
    EXPECT_EQ(entries[0].path, "raw.bin");
    EXPECT_FALSE(entries[0].compress);
    EXPECT_EQ(contentOf(entries[0]), binary);
    EXPECT_EQ(entries[1].path, "resources.nebtoc");
    EXPECT_TRUE(entries[1].compress);
    EXPECT_EQ(entries[1].type, "text/xml");
    EXPECT_EQ(contentOf(entries[1]), "<toc><file url='ui/main.xml'/></toc>");
    EXPECT_EQ(entries[2].path, "ui/main.xml");
    EXPECT_EQ(contentOf(entries[2]), std::string(2000, 'x') + "<resources/>");
}

TEST(ResourcePackageTest, OddButWellFormedPackages) {
    struct Case {
        const char* name;
        Writer package;
        std::vector<std::pair<std::string, std::string>> entries;  // path, content
    };
    std::vector<Case> cases;
    cases.push_back({"no entries", Writer().header(0), {}});
    cases.push_back({"negative count", Writer().header(-3), {}});
    // An empty content is no valid zlib stream, yet it must read as empty and not as an error.
    cases.push_back({"compressed flag on an empty entry", Writer().header(1).entry("a", true, ""), {{"a", ""}}});
    // A size of -5 consumes nothing, so the next entry starts right after the size field and "b"
    // is still read correctly.
    cases.push_back({"negative size holds no bytes",
                     Writer().header(2).entry("a", false, "", -5).entry("b", false, "B"),
                     {{"a", ""}, {"b", "B"}}});
    cases.push_back({"repeated paths are both kept, in order",
                     Writer().header(2).entry("a", false, "first").entry("a", true, zlibOf("second")),
                     {{"a", "first"}, {"a", "second"}}});
    for (Case& c : cases) {
        auto entries = read(c.package);
        ASSERT_EQ(entries.size(), c.entries.size()) << c.name;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(entries[i].path, c.entries[i].first) << c.name;
            EXPECT_EQ(contentOf(entries[i]), c.entries[i].second) << c.name;
        }
    }
}

TEST(ResourcePackageTest, DamagedPackagesAreErrorsNamingTheEntry) {
    struct Case {
        const char* name;
        Writer package;
        std::string mention;
    };
    std::vector<Case> cases;
    cases.push_back({"shorter than its header", Writer().raw(std::string(3, '\0')), "the header"});
    // This package is only 27 bytes long: 8 for the header and 19 for its one entry. The announced
    // count itself is what the error reports.
    cases.push_back(
        {"more entries than bytes", Writer().header(100000).entry("a", false, "A"), "announces 100000 entries"});
    // Entries are counted from 1 in messages. The path was read before the size proved too large,
    // so the message can include it.
    cases.push_back({"size past the end",
                     Writer().header(2).entry("a", false, "A").entry("big.xml", false, "xyz", 4096),
                     "entry 2 ('big.xml')"});
    cases.push_back({"second entry missing", Writer().header(2).entry("a", false, "0123456789"), "entry 2"});
    // The path announces 0x20, or 32 bytes, but only 11 follow.
    cases.push_back({"path cut short", Writer().header(1).raw(std::string("\x00\x20", 2) + "abc" + std::string(8, ' ')),
                     "the path of entry 1"});
    cases.push_back({"bad zlib", Writer().header(1).entry("strings.txt", true, "not zlib at all"),
                     "entry 1 ('strings.txt') is not a valid zlib stream"});
    // Twelve bytes are the beginning of a real stream, so the error must come from its missing
    // end.
    cases.push_back({"zlib cut short",
                     Writer().header(1).entry("t.xml", true, zlibOf(std::string(500, 'q')).substr(0, 12)),
                     "entry 1 ('t.xml')"});
    for (Case& c : cases) {
        try {
            read(c.package);
            ADD_FAILURE() << c.name << ": read without error";
        } catch (const aeris::IOError& error) {
            // Only an IOError is caught. Any other exception leaves the loop and fails the test.
            EXPECT_NE(std::string(error.what()).find(c.mention), std::string::npos) << c.name << ": " << error.what();
        }
    }
}

TEST(ResourcePackageTest, InflatingIsBoundedForThePackageAsAWhole) {
    // The limit is static and shared with the other tests, so it is saved here and restored at the
    // end.
    const std::size_t saved = NEBResourcePackage::get_inflateLimit();
    NEBResourcePackage::set_inflateLimit(64 * 1024);
    const std::string zeros = zlibOf(std::string(40 * 1024, '\0'));
    // One entry fits; two together inflate past the limit, though each alone would not.
    Writer one = Writer().header(1).entry("a", true, zeros);
    EXPECT_EQ(read(one).at(0).byteArray->length(), 40u * 1024);
    // Each entry inflates to 40960 bytes, together 81920, which is more than the 65536 allowed.
    Writer two = Writer().header(2).entry("a", true, zeros).entry("b", true, zeros);
    EXPECT_THROW(read(two), aeris::IOError);
    // Zeros compress to very little, so the package is small while its content is 128 times the
    // limit.
    Writer bomb = Writer().header(1).entry("bomb", true, zlibOf(std::string(8 * 1024 * 1024, '\0')));
    EXPECT_THROW(read(bomb), aeris::IOError);
    // The comparisons above are EXPECTs, which do not return on failure, so a failed one still
    // gets here.
    NEBResourcePackage::set_inflateLimit(saved);
}

}  // namespace
}  // namespace neb
