/*
 * Connects the sync engine to the native bridge: calls go out through one extension context, and
 * the context's status events come back and are dispatched again from here. The order matters:
 * instance() creates the context, initialize() sets the root and writes the certificate file
 * there, and start() needs both. Bridge answers are loosely typed, so the start and stop calls
 * check for a number before they use one.
 */
#include "sync/SyncExtension.h"

#include <cstdlib>
#include <regex>

#include "aeris/core/ClassState.h"
#include "aeris/core/Errors.h"
#include "aeris/ext/ExtensionContext.h"
#include "aeris/ext/StatusEvent.h"
#include "aeris/io/AtomicFile.h"
#include "aeris/io/File.h"
#include "aeris/io/NativeApplication.h"

namespace sv::sync {

namespace {

std::shared_ptr<SyncExtension> s_extension;
const aeris::ClassState::Entry kExtensionClassState(&SyncExtension::resetForTesting);

constexpr const char* SYSTEM_BUNDLE = "/etc/ssl/certs/ca-certificates.crt";

// The fallback keeps the data path built in initialize() from ending in a bare "aeris." when the
// application has no id.
std::string applicationId() {
    const std::string id = aeris::NativeApplication::nativeApplication()->applicationID();
    return id.empty() ? "lumora" : id;
}

}  // namespace

// Creates the object on first use. If the context cannot be created, the object is still kept and
// returned, isAvailable() is false, and later calls do not try again until resetForTesting() drops
// it.
std::shared_ptr<SyncExtension> SyncExtension::instance() {
    if (!s_extension) {
        s_extension = std::make_shared<SyncExtension>(Passkey{});
        if (auto context = aeris::ExtensionContext::createExtensionContext(EXTENSION_ID, "")) {
            s_extension->context_ = context;
            // The context's status events, passed on in their order.
            std::weak_ptr<SyncExtension> weak = s_extension;
            // The extension owns the context, which holds this listener. A strong pointer here
            // would close a cycle and keep both alive after a reset.
            context->addEventListener(aeris::StatusEvent::STATUS, [weak](const std::shared_ptr<aeris::Event>& e) {
                if (auto self = weak.lock()) self->dispatchEvent(e->clone());
            });
        }
    }
    return s_extension;
}

SyncExtension::SyncExtension(Passkey) {}

void SyncExtension::resetForTesting() {
    if (s_extension && s_extension->context_) s_extension->context_->dispose();
    s_extension.reset();
}

// An unreadable file adds nothing and raises no error, so the result may be empty.
std::string SyncExtension::trustBundle() {
    std::string bundle = aeris::atomicFile::read(SYSTEM_BUNDLE).value_or("");
    if (const char* extra = std::getenv("LUMORA_SYNC_EXTRA_CA"); extra && *extra) {
        if (auto pem = aeris::atomicFile::read(extra)) {
            // PEM markers need a line of their own. Without the break, the last END line of one
            // file and the first BEGIN line of the next would run together.
            if (!bundle.empty() && bundle.back() != '\n') bundle += '\n';
            bundle += *pem;
        }
    }
    return bundle;
}

// A bad root or a missing context throws; false means that the bridge answered with something
// other than RET_OK. The root is stored and the certificate file brought up to date before the
// context is checked.
bool SyncExtension::initialize(const std::shared_ptr<aeris::File>& root, bool debug) {
    if (!root) throw aeris::ArgumentError("Root sync directory is null.");
    if (!root->exists()) throw aeris::ArgumentError("Root sync directory does not exist.");
    root_ = root;
    // A trust store that differs from the current bundle is stale: it is replaced.
    const std::string path = root->nativePath() + "/cacert.pem";
    const std::string bundle = trustBundle();
    // A missing file reads as an empty optional, which differs from any string, so it is written
    // as well.
    if (aeris::atomicFile::read(path) != bundle) aeris::atomicFile::write(path, bundle, 0644);
    if (!context_) throw aeris::TypeError("The sync extension is not available.", aeris::errorIds::NULL_REFERENCE);
    const aeris::Value r = context_->call("initialize", debug, applicationId(), "/data/data/aeris." + applicationId());
    return r.isNumber() && r.asNumber() == RET_OK;
}

int SyncExtension::start(const std::string& serverEndpoint, const std::string& tempPath, const std::string& filesPath,
                         const std::string& accessToken, const std::string& includeFilter,
                         std::uint32_t uploadBandwidthLimit, std::uint32_t downloadBandwidthLimit,
                         const std::string& proxyHost, std::uint32_t proxyPort, const std::string& proxyUsername,
                         const std::string& proxyPassword, const std::string& conflictResolutionSuffix,
                         const std::string& excludeFilter) {
    // root_ is set by initialize(), so that has to come first.
    if (!root_ || !context_) throw aeris::TypeError("The sync extension is not initialized.", aeris::errorIds::NULL_REFERENCE);
    static const std::regex commas(",\\s*");
    // The bridge gets one pattern per line: "*.txt, *.doc" becomes two lines. Spaces after a comma
    // are dropped, those before it stay, and excludeFilter is passed on unchanged.
    const std::string filter = std::regex_replace(includeFilter, commas, "\n");
    std::vector<aeris::Value> args = {"vesk://" + serverEndpoint, tempPath, "file://" + filesPath,
                                      root_->nativePath() + "/cacert.pem", accessToken, filter, uploadBandwidthLimit,
                                      downloadBandwidthLimit, proxyHost, proxyPort, proxyUsername, proxyPassword,
                                      conflictResolutionSuffix};
    // Added at the end and only when set, so the bridge receives 13 or 14 arguments.
    if (!excludeFilter.empty()) args.emplace_back(excludeFilter);
    const aeris::Value r = context_->callWithArguments("start", args);
    return r.isNumber() ? r.asInt() : 0;
}

int SyncExtension::stop() {
    const aeris::Value r = context_->call("stop", aeris::Value());
    return r.isNumber() ? r.asInt() : 0;
}

bool SyncExtension::setBandwidthLimit(std::uint32_t upload, std::uint32_t download) {
    return context_->call("setBandwidthLimit", upload, download).asBool();
}

std::string SyncExtension::getReturnCodeText(int code) {
    const aeris::Value r = context_->call("getReturnCodeText", code);
    return r.stringOr();
}

std::string SyncExtension::getDeviceManufacturer() {
    const aeris::Value r = context_->call("getDeviceManufacturer", aeris::Value());
    return r.stringOr();
}

std::string SyncExtension::getDeviceModel() {
    const aeris::Value r = context_->call("getDeviceModel", aeris::Value());
    return r.stringOr();
}

// Does nothing without a context, so logging works even when the extension is unavailable.
void SyncExtension::log(int level, const std::string& tag, const std::string& text) {
    if (context_) context_->call("log", level, tag, text);
}

void SyncExtension::terminate() {}

}  // namespace sv::sync
