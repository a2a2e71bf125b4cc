/*
 * Tests the updater's steps against generated packages: reading a package's version, unpacking it
 * into a folder of that version, verifying size, hash and signature, and comparing version
 * numbers. Each test gets a fixture with its own storage folder, so what lies under Update comes
 * from that test alone. The tests of unpacking look at the disk afterwards, both for what must be
 * there and for what must not.
 */
#include "aeris/io/Updater.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "aeris/core/Errors.h"
#include "aeris/io/File.h"
#include "support/ErrorId.h"
#include "support/TempDir.h"
#include "support/UpdatePackages.h"

namespace aeris {
namespace {

using lumora::test::TempDir;

class UpdaterTest : public ::testing::Test, protected lumora::test::UpdatePackages {
protected:
    // storage is a member, so it exists before this body asks for its path.
    UpdaterTest() { File::setApplicationStoragePath(storage.path()); }

    TempDir storage;
};

TEST_F(UpdaterTest, WellFormedPackagesUnpackIntoTheirVersionsFolder) {
    // All four kinds carry the same version, so from the second on the update meets a folder that
    // is already there and has to cope with it.
    for (const char* kind : {"deflated", "stored", "streamed", "zipcli"}) {
        SCOPED_TRACE(kind);
        const std::string bytes = package(kind);
        EXPECT_EQ(Updater::packageVersion(bytes), "2.1.0");
        Updater updater;
        const auto folder = updater.update(bytes, "2.1.0");
        EXPECT_EQ(folder, storage.path() / "Update" / "2.1.0");
        EXPECT_EQ(storage.read("Update/2.1.0/bin/lumora"), "#!/bin/sh\necho newer build\n");
        struct stat st {};
        ASSERT_EQ(::stat((folder / "bin/lumora").c_str(), &st), 0);
        // The program must be executable by its owner, or the unpacked version could not be
        // started.
        EXPECT_TRUE(st.st_mode & S_IXUSR);
        // Nothing is left beside it.
        int others = 0;
        // Each entry with another name adds 1, so a working folder left behind by the update would
        // show.
        for (const auto& e : std::filesystem::directory_iterator(storage.path() / "Update"))
            others += e.path().filename() != "2.1.0";
        EXPECT_EQ(others, 0);
    }
}

TEST_F(UpdaterTest, HostilePackagesChangeNothing) {
    Updater updater;
    // A good version is installed first, so that every refused package below has something it
    // could spoil.
    updater.update(package("deflated"), "2.1.0");
    const struct {
        const char* kind;
        int errorId;
    } cases[] = {
        {"traversal", errorIds::DECOMPRESSION_FAILED}, {"absolute", errorIds::DECOMPRESSION_FAILED},
        {"dot", errorIds::DECOMPRESSION_FAILED},       {"backslash", errorIds::DECOMPRESSION_FAILED},
        {"link", errorIds::DECOMPRESSION_FAILED},      {"duplicate", errorIds::DECOMPRESSION_FAILED},
        {"bomb", errorIds::DECOMPRESSION_FAILED},      {"badzlib", errorIds::DECOMPRESSION_FAILED},
        {"truncated", errorIds::DECOMPRESSION_FAILED}, {"nodescriptor", errorIds::PARAMETER_NOT_ACCEPTED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const std::string bytes = package(c.kind);
        EXPECT_THROWS_ERROR_ID(updater.update(bytes, "2.1.0"), Error, c.errorId);
        EXPECT_EQ(storage.read("Update/2.1.0/bin/lumora"), "#!/bin/sh\necho newer build\n");
        EXPECT_FALSE(std::filesystem::exists(storage.path() / "escaped"));
        EXPECT_FALSE(std::filesystem::exists("/tmp/escaped"));
        // Counts whatever lies in Update. 1 means the installed version alone, with no
        // half-unpacked remains.
        int entries = 0;
        for (const auto& e : std::filesystem::directory_iterator(storage.path() / "Update"))
            entries += !e.path().empty();
        EXPECT_EQ(entries, 1);
    }
    // The version names the folder: it may not lead anywhere else, and must be the package's.
    const std::string deflated = package("deflated");
    // The package is a good one, so only the version can be the cause. The last has length 6 to
    // include its zero byte; read as a C string it would pass for 2.1.0.
    for (const std::string& version :
         {std::string(), std::string("."), std::string(".."), std::string("../2.1.0"), std::string("2.1.0\0", 6)})
        EXPECT_THROWS_ERROR_ID(updater.update(deflated, version), ArgumentError, errorIds::ILLEGAL_PATH);
    // A proper folder name, but the package says 2.1.0, hence the other error.
    EXPECT_THROWS_ERROR_ID(updater.update(deflated, "2.2.0"), ArgumentError, errorIds::PARAMETER_NOT_ACCEPTED);
}

TEST_F(UpdaterTest, OnlyAnExactlyDescribedPackageSignedByTheKeyIsTrusted) {
    const std::string bytes = package("deflated");
    const std::string key = publicKey();
    const std::string hash = sha256(bytes);
    const std::string signature = sign(bytes);
    // The accepted call comes first: the cases below depart from it, so their refusals can be put
    // down to what they change.
    EXPECT_NO_THROW(Updater::verify(bytes, bytes.size(), hash, signature, key));
    // A key kept in an XML attribute has blanks for its line breaks.
    std::string flattened = key;
    for (char& c : flattened)
        if (c == '\n') c = ' ';
    EXPECT_NO_THROW(Updater::verify(bytes, bytes.size(), hash, signature, flattened));

    // One bit changes and the length stays. The tampered case also brings its own matching size
    // and hash, which leaves only the signature to give it away.
    std::string tampered = bytes;
    tampered[tampered.size() / 2] ^= 1;
    TempDir other;
    // A real key of the same type, so the case tests a signature that does not match, not a key
    // that cannot be read.
    const std::string otherKey = [&] {
        run("openssl genpkey -algorithm ed25519 2>/dev/null | openssl pkey -pubout -out '" +
            (other / "pub.pem").string() + "'");
        return other.read("pub.pem");
    }();
    const struct {
        const char* name;
        std::string bytes;
        std::uint64_t size;
        std::string hash, signature, key;
    } cases[] = {
        {"no key", bytes, bytes.size(), hash, signature, ""},
        {"other key", bytes, bytes.size(), hash, signature, otherKey},
        {"size", bytes, bytes.size() + 1, hash, signature, key},
        {"hash", bytes, bytes.size(), sha256(bytes + "x"), signature, key},
        {"no hash", bytes, bytes.size(), "", signature, key},
        {"tampered", tampered, tampered.size(), sha256(tampered), signature, key},
        {"signature of another", bytes, bytes.size(), hash, sign(tampered), key},
        {"no signature", bytes, bytes.size(), hash, "", key},
        {"garbled signature", bytes, bytes.size(), hash, "!!!!", key},
        {"key not a key", bytes, bytes.size(), hash, signature, "-----BEGIN PUBLIC KEY-----\nAAAA\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Missing values must be refused like wrong ones: an empty key, hash or signature may not
        // mean that the check is skipped.
        EXPECT_THROW(Updater::verify(c.bytes, c.size, c.hash, c.signature, c.key), SecurityError);
    }
}

TEST_F(UpdaterTest, VersionsCompareAsNumbersPartByPart) {
    // In 2.10.0 against 2.9.9 the second part decides, 10 over 9, where text order would put "10"
    // first. Missing parts count as 0. An empty order means that one side is not a version: a
    // letter, no text or an empty part. The 20-digit parts exceed the largest 64-bit number,
    // 18446744073709551615, and must still compare.
    const struct {
        const char* a;
        const char* b;
        std::optional<int> order;
    } cases[] = {
        {"2.10.0", "2.9.9", 1}, {"1.0", "1.0.0", 0}, {"1.02", "1.2", 0},
        {"1", "1.0.1", -1},     {"3", "12", -1},     {"1.0b", "1.0", {}},
        {"", "1", {}},          {"1..2", "1.2", {}}, {"99999999999999999999.1", "99999999999999999999.0", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(Updater::compareVersions(c.a, c.b), c.order);
    }
}

}  // namespace
}  // namespace aeris
