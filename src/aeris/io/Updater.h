#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "aeris/core/Object.h"

namespace aeris {

class File;

// The installer of newer builds of the application. A build is a ZIP package whose
// "META-INF/AERIS/application.xml" gives its <version>; its description names its exact
// size, SHA-256 and an Ed25519 signature over the package by the key the application
// trusts. update() unpacks a package into its own folder under the storage folder
// ("Update/<version>"); starting that build is the installation's business, never this
// process's: nothing downloaded is run here.
//
// Main thread only.
class Updater : public Object {
public:
    static constexpr const char* DESCRIPTOR_ENTRY = "META-INF/AERIS/application.xml";

    // Raises SecurityError unless `package` has exactly `size` bytes, the SHA-256 given
    // in hex and a valid signature (base64) by `publicKey` (a PEM public key, whose line
    // breaks may be blanks, or just its base64 body). A missing
    // key, hash or signature is refused like a wrong one.
    static void verify(std::string_view package, std::uint64_t size, std::string_view sha256Hex,
                       std::string_view signatureBase64, std::string_view publicKey);

    // Versions are dot-separated numbers, compared part by part as numbers (missing
    // parts count as 0): <0, 0 or >0; nullopt when either is no such version.
    static std::optional<int> compareVersions(std::string_view a, std::string_view b);
    // A version usable as a folder name: not empty, ".", "..", and without "/" or NUL.
    static bool isSafeVersionName(std::string_view version);
    // The package's own version; empty when it names none. Raises IOError for a package
    // that is no readable archive.
    static std::string packageVersion(std::string_view package);
    static std::filesystem::path updateFolder(const std::string& version);

    // Unpacks the package into updateFolder(version), which must be the version the
    // package names. Everything is written into a private folder beside it and renamed
    // into place, so a failure (IOError, ArgumentError) leaves an earlier copy as it was.
    std::filesystem::path update(std::string_view package, const std::string& version);
    std::filesystem::path update(const File& package, const std::string& version);

    std::string className() const override { return "Updater"; }
};

}  // namespace aeris
