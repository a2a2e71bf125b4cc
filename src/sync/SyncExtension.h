#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "aeris/core/EventDispatcher.h"
#include "sync/SyncBridgeCodes.h"

namespace aeris {
class ExtensionContext;
class File;
}  // namespace aeris

namespace sv::sync {

// The script side of the sync extension: one context on the bridge
// "aeris.com.orvane.sv.sync.SyncEngine", whose status events it passes on.
class SyncExtension : public aeris::EventDispatcher, public SyncBridgeCodes {
    struct Passkey {};

public:
    static constexpr int LOG_FATAL = 0, LOG_ERROR = 1, LOG_WARN = 2, LOG_INFO = 3, LOG_DEBUG = 4, LOG_VERBOSE = 5;

    // A new context each time the previous one was terminated.
    static std::shared_ptr<SyncExtension> instance();
    explicit SyncExtension(Passkey);
    std::string className() const override { return "SyncExtension"; }

    bool isAvailable() const { return context_ != nullptr; }
    // Calls the bridge's "initialize"; writes "cacert.pem" into the root when it is
    // missing or differs from the trust bundle. False when either fails.
    bool initialize(const std::shared_ptr<aeris::File>& rootSyncDirectory, bool debug);
    int start(const std::string& serverEndpoint, const std::string& tempPath, const std::string& filesPath,
              const std::string& accessToken, const std::string& includeFilter, std::uint32_t uploadBandwidthLimit,
              std::uint32_t downloadBandwidthLimit, const std::string& proxyHost, std::uint32_t proxyPort,
              const std::string& proxyUsername, const std::string& proxyPassword,
              const std::string& conflictResolutionSuffix, const std::string& excludeFilter = "");
    int stop();
    bool setBandwidthLimit(std::uint32_t upload, std::uint32_t download);
    std::string getReturnCodeText(int code);
    std::string getDeviceManufacturer();
    std::string getDeviceModel();
    void log(int level, const std::string& tag, const std::string& text);
    void terminate();

    // The certificate bundle the engine trusts: the system bundle, then the deployment CA
    // named by LUMORA_SYNC_EXTRA_CA (a PEM file) when set.
    static std::string trustBundle();

    static void resetForTesting();

private:
    std::shared_ptr<aeris::ExtensionContext> context_;
    std::shared_ptr<aeris::File> root_;
};

}  // namespace sv::sync
