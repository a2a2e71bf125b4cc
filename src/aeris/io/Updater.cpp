/*
 * Checks an update package and unpacks it into a folder of its own. verify() works on bytes in
 * memory and returns only when size, hash and signature all match; a mismatch leaves through
 * refuseUpdate() as a SecurityError. update() derives the target folder from the version, compares
 * that version with the one in the package's descriptor, then unpacks through
 * atomicFile::replaceFolder(). It does not call verify(), so that check is a separate, earlier
 * step for the caller, made on the same bytes.
 */
#include "aeris/io/Updater.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstring>
#include <memory>

#include "aeris/core/Errors.h"
#include "aeris/core/XML.h"
#include "aeris/core/XMLList.h"
#include "aeris/io/AtomicFile.h"
#include "aeris/io/File.h"
#include "aeris/io/ZipArchive.h"

namespace aeris {

namespace {

[[noreturn]] void refuseUpdate(const char* why) {
    std::string message = "The update is not trusted: ";
    message += why;
    throw SecurityError(message);
}

// Gives two lower-case digits per byte, high half first: 0xAF becomes "af". The 32 bytes of a
// SHA-256 make 64 digits, the length verify() insists on.
std::string updaterSha256Hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        refuseUpdate("its hash cannot be computed");
    static const char* const kDigits = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += kDigits[digest[i] >> 4];
        hex += kDigits[digest[i] & 15];
    }
    return hex;
}

// Blanks and line breaks go first, since the length must be a multiple of four. "TWE=" makes room
// for 3 bytes and decodes to 3; its one padding sign then cuts the result to the 2 bytes "Ma".
std::optional<std::string> updaterBase64(std::string_view text) {
    std::string clean;
    for (char c : text)
        if (c != '\n' && c != '\r' && c != ' ') clean += c;
    if (clean.empty() || clean.size() % 4 != 0) return std::nullopt;
    std::string out(clean.size() / 4 * 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(clean.data()), static_cast<int>(clean.size()));
    if (n < 0) return std::nullopt;
    // The block decoder counts padding as zero bytes.
    std::size_t pad = 0;
    if (clean.back() == '=') ++pad;
    if (clean.size() > 1 && clean[clean.size() - 2] == '=') ++pad;
    out.resize(static_cast<std::size_t>(n) - pad);
    return out;
}

// One deleter for both handle types, so the exception of a refusal frees whatever was already
// allocated.
struct UpdaterKeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

}  // namespace

void Updater::verify(std::string_view package, std::uint64_t size, std::string_view sha256Hex,
                     std::string_view signatureBase64, std::string_view publicKey) {
    if (publicKey.empty()) refuseUpdate("no key to check it is configured");
    // The cheap length check spares hashing a package of the wrong size.
    if (package.size() != size) refuseUpdate("its size differs from its description");
    std::string wanted;
    // The description may use either case, but updaterSha256Hex() yields lower case, so A to F are
    // folded before comparing.
    for (char c : sha256Hex) wanted += static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
    if (wanted.size() != 64 || wanted != updaterSha256Hex(package))
        refuseUpdate("its hash differs from its description");
    auto signature = updaterBase64(signatureBase64);
    if (!signature) refuseUpdate("its signature is unreadable");

    // The key is a setting: its PEM text may have lost its line breaks on the way (an XML
    // attribute turns them into blanks), so only the base64 body between the markers counts.
    std::string body(publicKey);
    // A bare base64 body holds neither marker and passes through unchanged.
    for (const char* marker : {"-----BEGIN PUBLIC KEY-----", "-----END PUBLIC KEY-----"})
        if (auto at = body.find(marker); at != std::string::npos) body.erase(at, std::strlen(marker));
    std::string compact;
    for (char c : body)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') compact += c;
    auto der = updaterBase64(compact);
    // d2i_PUBKEY advances the pointer it is given, so it gets this separate one; the buffer stays
    // owned by `der`.
    const unsigned char* derBytes = der ? reinterpret_cast<const unsigned char*>(der->data()) : nullptr;
    std::unique_ptr<EVP_PKEY, UpdaterKeyFree> key(der ? d2i_PUBKEY(nullptr, &derBytes, static_cast<long>(der->size()))
                                                      : nullptr);
    // d2i_PUBKEY also reads keys of other kinds, such as RSA, so the type is checked separately.
    if (!key || EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519) refuseUpdate("the configured key is no Ed25519 public key");
    std::unique_ptr<EVP_MD_CTX, UpdaterKeyFree> ctx(EVP_MD_CTX_new());
    // Ed25519 does its own hashing: the digest argument must be null, and the package is passed
    // whole to one EVP_DigestVerify() call.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        refuseUpdate("its signature cannot be checked");
    if (EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature->data()), signature->size(),
                         reinterpret_cast<const unsigned char*>(package.data()), package.size()) != 1)
        refuseUpdate("its signature is wrong");
}

// "1.10" is above "1.9" because the part "10" has more digits than "9"; "1.2" equals "1.2.0"
// because the missing part reads as "0". An empty part, as in "1..2" or "1.", gives nullopt.
std::optional<int> Updater::compareVersions(std::string_view a, std::string_view b) {
    auto parts = [](std::string_view v) -> std::optional<std::vector<std::string_view>> {
        std::vector<std::string_view> out;
        while (true) {
            const std::size_t dot = v.find('.');
            std::string_view part = v.substr(0, dot);
            if (part.empty() || part.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
            // Leading zeros carry no value: "1.02" is "1.2".
            while (part.size() > 1 && part.front() == '0') part.remove_prefix(1);
            out.push_back(part);
            if (dot == std::string_view::npos) return out;
            v.remove_prefix(dot + 1);
        }
    };
    auto pa = parts(a);
    auto pb = parts(b);
    if (!pa || !pb) return std::nullopt;
    for (std::size_t i = 0; i < std::max(pa->size(), pb->size()); ++i) {
        std::string_view x = i < pa->size() ? (*pa)[i] : "0";
        std::string_view y = i < pb->size() ? (*pb)[i] : "0";
        // Numbers of any length: the longer one is larger, else the texts compare.
        if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
        // With equal lengths and no leading zeros, text order of digits is numeric order.
        if (int c = x.compare(y); c != 0) return c < 0 ? -1 : 1;
    }
    return 0;
}

// Digits are not required here: "beta" passes, though compareVersions() gives nullopt for it.
bool Updater::isSafeVersionName(std::string_view version) {
    return !version.empty() && version != "." && version != ".." && version.find('/') == std::string_view::npos &&
           version.find('\0') == std::string_view::npos;
}

std::string Updater::packageVersion(std::string_view package) {
    ZipArchive archive(package);
    const ZipArchive::Entry* entry = archive.find(DESCRIPTOR_ENTRY);
    if (!entry) return "";
    try {
        XML root = XML::parse(archive.read(*entry));
        // A default namespace on the root also applies to an unprefixed <version>, so the child is
        // looked up in it.
        const std::string ns = root.namespaceForPrefix("").value_or("");
        XML version = root.child("version", ns)[0];
        return version.isNull() ? "" : version.toString();
    } catch (const TypeError&) {
        // A descriptor that raises TypeError counts as naming no version; the archive's IOError
        // still reaches the caller.
        return "";
    }
}

std::filesystem::path Updater::updateFolder(const std::string& version) {
    if (!isSafeVersionName(version)) throw ArgumentError("The version cannot name a folder.", errorIds::ILLEGAL_PATH);
    return File::applicationStoragePath() / "Update" / version;
}

std::filesystem::path Updater::update(std::string_view package, const std::string& version) {
    // Comes first, so an unusable version is refused before the archive is opened.
    const std::filesystem::path target = updateFolder(version);
    ZipArchive archive(package);
    // A package without a version yields "", which cannot match here: updateFolder() has already
    // refused an empty version.
    if (packageVersion(package) != version)
        throw ArgumentError("The package holds another version.", errorIds::PARAMETER_NOT_ACCEPTED);

    // An unpacking killed part way is finished first: the old or the new folder under its name.
    atomicFile::sweep(target.parent_path());
    atomicFile::replaceFolder(target, [&](const std::filesystem::path& work) {
        for (const ZipArchive::Entry& entry : archive.entries()) {
            // The name can be joined as it stands, since the ZipArchive constructor refuses
            // absolute names and ".." parts.
            const std::filesystem::path path = work / entry.name;
            if (entry.isDirectory()) {
                std::filesystem::create_directories(path);
                continue;
            }
            // An archive may list a file without, or before, an entry for its folder.
            std::filesystem::create_directories(path.parent_path());
            atomicFile::write(path, archive.read(entry), entry.executable ? 0755 : 0644);
        }
    });
    return target;
}

std::filesystem::path Updater::update(const File& package, const std::string& version) {
    auto bytes = atomicFile::read(package.nativePath());
    if (!bytes) throw IOError("The update package is missing.", errorIds::FILE_NOT_FOUND);
    // The archive only views these bytes, so `bytes` must live until unpacking ends.
    return update(*bytes, version);
}

}  // namespace aeris
