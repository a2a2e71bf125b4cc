#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "neb/application/NEBUpdater.h"

namespace aeris {
class File;
class URLLoader;
}  // namespace aeris

namespace neb {

// The runtime's updater. A check reads the update description (XML: "update" elements
// with "platform", "url", "version", "size", "sha256" and an Ed25519 "signature" over the
// package), downloads the platform's package (at most the described size), trusts it only
// when size, hash and signature match the configured key "updatePublicKey" (no key, no
// update) and when both the description and the package name a version newer than the
// running one (dot-separated numbers), writes it as "Update.aeris" in the storage folder
// and answers "updateAvailable". Installing checks the file again and unpacks it with the
// runtime's Updater; nothing downloaded is run. A build without a build number never
// updates itself, and one check runs at a time (a second request meanwhile is dropped).
class NEBAerisUpdater : public NEBUpdater {
public:
    static constexpr const char* PUBLIC_KEY_CONFIG = "updatePublicKey";
    static constexpr const char* PACKAGE_FILE = "Update.aeris";
    static constexpr std::uint64_t MAX_PACKAGE_BYTES = std::uint64_t(1) << 30;
    static constexpr double MAX_DESCRIPTION_BYTES = 1 << 20;

    NEBAerisUpdater();

    // "Mac", "Win" or "Linux" for the framework's system.
    static std::string platformToken(const std::string& os);
    // What a description's entry for one platform promises of the package.
    struct DescribedUpdate {
        std::string version;
        std::string url;
        std::uint64_t size = 0;  // 0: none given, not a number, or beyond MAX_PACKAGE_BYTES
        std::string sha256;
        std::string signature;
    };
    // The first "update" entry of the description for `platform` (platformToken), none
    // when it has none; aeris::TypeError when the text is no XML.
    static std::optional<DescribedUpdate> parseDescription(std::string_view text, const std::string& platform);
    bool get_isChecking() const { return iChecking; }

    void checkUpdate(const std::string& url, const std::string& currentVersion,
                     const std::shared_ptr<NEBStateMessage>& reply) override;
    virtual void loadUpdater(const std::string& url, const std::shared_ptr<NEBStateMessage>& reply);
    // The package's own version; empty when it names none or is no readable archive.
    static std::string getUpdateFileVersion(std::string_view bytes);
    virtual void runUpdateFile(const std::shared_ptr<aeris::File>& file, const std::string& version,
                               const std::shared_ptr<NEBStateMessage>& reply);
    void runUpdate(const std::shared_ptr<NEBStateMessage>& reply) override;
    bool stateMessage(const std::shared_ptr<NEBStateMessage>& message) override;

    std::string className() const override { return "NEBAerisUpdater"; }

private:
    // Loads the URL, answering `errorState` when it fails or outgrows `limit` bytes.
    void startLoad(const std::string& url, const char* format, const std::shared_ptr<NEBStateMessage>& reply,
                   const char* errorState, double limit, const char* tooLarge,
                   void (NEBAerisUpdater::*loaded)(const std::shared_ptr<NEBStateMessage>&));
    void descriptionLoaded(const std::shared_ptr<NEBStateMessage>& reply);
    void packageLoaded(const std::shared_ptr<NEBStateMessage>& reply);
    void answer(const std::shared_ptr<NEBStateMessage>& reply, const char* state, const std::string& error);
    void finish();

    bool iChecking = false;
    std::shared_ptr<aeris::URLLoader> iLoader;
    std::string iCurrentVersion;
    // What the description promised of the package.
    std::string iLatestVersion;
    std::uint64_t iSize = 0;
    std::string iSha256;
    std::string iSignature;
};

}  // namespace neb
