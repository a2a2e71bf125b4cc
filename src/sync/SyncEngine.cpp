/*
 * Decides when a sync job may run and keeps the state around it: settings, file statuses, the
 * config, the network state and the retries. Local changes, push and poll notices, network changes
 * and the retry timer all lead to synchronize(), which starts a job if its conditions hold and
 * skips it otherwise, while `needsSynchronizing` remembers the request. initialize() comes first,
 * then start(); terminate() is refused until a stop has completed. Setters go through
 * changeProperty(), whose guards enforce this order and whose side effects often call
 * synchronize() again. File statuses live in the config map and are copied to the registered file
 * objects.
 */
#include "sync/SyncEngine.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "aeris/core/ClassState.h"
#include "aeris/core/Errors.h"
#include "aeris/net/URLRequest.h"
#include "aeris/net/URLLoader.h"
#include "aeris/core/IOErrorEvent.h"
#include "aeris/core/HTTPStatusEvent.h"
#include "aeris/core/MainLoop.h"
#include "aeris/core/Timer.h"
#include "aeris/core/TimerEvent.h"
#include "aeris/ext/StatusEvent.h"
#include "aeris/io/File.h"
#include "aeris/io/NativeApplication.h"
#include "aeris/net/NetworkMonitor.h"
#include "push/PushEvents.h"
#include "push/PushNotificationExtension.h"
#include "sync/EventPoller.h"
#include "sync/JSON.h"
#include "sync/SyncEngineError.h"
#include "sync/SyncEngineLogger.h"
#include "sync/SyncEvents.h"
#include "sync/SyncExtension.h"
#include "sync/SyncFile.h"

namespace sv::sync {

namespace {

using aeris::IllegalOperationError;
namespace Log = SyncEngineLogger;

std::shared_ptr<SyncEngine> s_instance;
const aeris::ClassState::Entry kClassState(&SyncEngine::resetForTesting);

const char* boolText(bool b) { return b ? "true" : "false"; }

aeris::Value valueOf(bool b) { return aeris::Value(b); }
// An empty text is reported as null, so listeners see an unset property and not "".
aeris::Value valueOf(const std::string& s) { return s.empty() ? aeris::Value::null() : aeris::Value(s); }
aeris::Value valueOf(std::uint32_t n) { return aeris::Value(n); }
aeris::Value valueOf(int n) { return aeris::Value(n); }
aeris::Value valueOf(const NetworkState* s) { return aeris::Value(s->toString()); }
aeris::Value valueOf(const std::optional<double>& d) { return d ? aeris::Value(*d) : aeris::Value::null(); }


}  // namespace

bool SyncEngine::isEngineFolderName(std::string_view name) {
    // The names the engine's folder scan passes over (its own data and mirror folders).
    static constexpr std::string_view kNames[] = {"_tsdata_", "_syncapp", "_tsdata_mirrors_",
                                                  "system volume information"};
    // Lowers ASCII letters alone, whatever the locale, so "_TSDATA_" matches. New names in the
    // list must be in lower case.
    std::string lower(name);
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return std::find(std::begin(kNames), std::end(kNames), lower) != std::end(kNames);
}

std::shared_ptr<SyncEngine> SyncEngine::instance() {
    // Made as a shared_ptr because the listeners added later take weak references from the object
    // itself.
    if (!s_instance) s_instance = std::make_shared<SyncEngine>(Passkey{});
    return s_instance;
}

SyncEngine::SyncEngine(Passkey) {}
SyncEngine::~SyncEngine() = default;

// Detaches the status listener and cancels the poller before the engine is dropped. Unlike
// terminate() it accepts a started engine, and it does not terminate the extension.
void SyncEngine::resetForTesting() {
    if (s_instance && s_instance->m_extension && s_instance->m_statusListener)
        s_instance->m_extension->removeEventListener(s_instance->m_statusListener);
    if (s_instance && s_instance->m_eventPoller) s_instance->m_eventPoller->cancel();
    s_instance.reset();
}

// --- properties ------------------------------------------------------------------------

template <class T>
void SyncEngine::changeProperty(const char* name, T& field, T value, const std::function<void()>& guard,
                                const std::function<void()>& sideEffect) {
    // The order here is a contract. An equal value returns before the guard, so setting the
    // current value never throws, even on an engine not initialized. A guard that throws leaves
    // the field as it was. The side effect sees the new value.
    if (field == value) return;
    if (guard) guard();
    T old = field;
    field = std::move(value);
    if (sideEffect) sideEffect();
    // Comes after the side effect, so events sent by that effect reach listeners first. The new
    // value is read from the field at this point, and so includes a change the side effect made.
    if (hasEventListener(PropertyChangeEvent::PROPERTY_CHANGE))
        dispatchEvent(std::make_shared<PropertyChangeEvent>(name, valueOf(old), valueOf(field)));
}

// m_cleaningUp lets terminate() use guarded setters while undoing an initialize() that failed
// half-way.
void SyncEngine::requireInitialized() const {
    if (!m_isInitialized && !m_cleaningUp) throw IllegalOperationError("SyncEngine is not initialized.");
}
void SyncEngine::requireNotStarted() const {
    if (m_isStarted) throw IllegalOperationError("SyncEngine is already started.");
}

void SyncEngine::setUseNativeExtensions(bool v) {
    // Fixed while initialized, because abort(), synchronize() and terminate() choose their path by
    // it.
    changeProperty("useNativeExtensions", m_useNativeExtensions, v, [this] {
        if (m_isInitialized) throw IllegalOperationError("SyncEngine is already initialized.");
    });
}
void SyncEngine::setDebug(bool v) {
    changeProperty("debug", m_debug, v, {}, [this] { Log::setLoggingLevel(m_debug ? Log::DEBUG : Log::INFO); });
}
void SyncEngine::setIsInitialized(bool v) { changeProperty("isInitialized", m_isInitialized, v, {}); }
void SyncEngine::setIsStarted(bool v) {
    changeProperty("isStarted", m_isStarted, v, [this] { requireInitialized(); }, [this] {
        // Cleared in both directions and before the events, so that after a start synchronize() is
        // not held back by an old stop.
        m_isStopping = false;
        dispatchEvent(std::make_shared<SyncEngineEvent>(m_isStarted ? SyncEngineEvent::ENGINE_STARTED
                                                                    : SyncEngineEvent::ENGINE_STOPPED));
        // On a start this launches the run that start() asked for beforehand; on a stop it is
        // skipped, since isStarted is already false.
        synchronize();
    });
}
void SyncEngine::setIsStopping(bool v) { changeProperty("isStopping", m_isStopping, v, [this] { requireInitialized(); }); }
void SyncEngine::setIsAborting(bool v) { changeProperty("isAborting", m_isAborting, v, [this] { requireInitialized(); }); }
void SyncEngine::setIsFailing(bool v) { changeProperty("isFailing", m_isFailing, v, [this] { requireInitialized(); }); }
// Can change only while the engine is started, so a stop must clear this before it clears
// isStarted.
void SyncEngine::setIsSynchronizing(bool v) {
    changeProperty("isSynchronizing", m_isSynchronizing, v, [this] {
        requireInitialized();
        if (!m_isStarted) throw IllegalOperationError("SyncEngine is not started.");
    });
}
// Does not use changeProperty(), because an equal value must still have an effect: asking again
// while the flag is already true gives a skipped request another try.
void SyncEngine::setNeedsSynchronizing(bool v) {
    requireInitialized();
    if (m_needsSynchronizing != v) {
        m_needsSynchronizing = v;
        dispatchEvent(std::make_shared<PropertyChangeEvent>("needsSynchronizing", aeris::Value(!v), aeris::Value(v)));
    }
    if (m_needsSynchronizing) synchronize();
}
void SyncEngine::setDirectoryStatusSynchronized(bool v) {
    changeProperty("directoryStatusSynchronized", m_directoryStatusSynchronized, v, [this] {
        requireInitialized();
        if (!m_isStarted) throw IllegalOperationError("SyncEngine is not started.");
    }, [this] {
        // Only the change to true settles anything. Registered directories marked for upload
        // become synchronized; those with another status keep it.
        if (!m_directoryStatusSynchronized) return;
        for (const auto& file : findRegisteredFiles(""))
            if (file->isDirectory() && file->status() == SyncFileStatus::UNSYNCHRONIZED_UPLOAD)
                file->setStatus(SyncFileStatus::SYNCHRONIZED);
    });
}

// Reads the config on first use and keeps the result. An empty answer is not kept, so the next
// call looks again.
std::optional<double> SyncEngine::lastSuccessfulSync() {
    if (m_lastSuccessfulSync) return m_lastSuccessfulSync;
    if (m_config.isMap() && m_config.has(SYNC_PROPERTY_LAST_SUCCESSFUL_SYNC))
        m_lastSuccessfulSync = m_config[SYNC_PROPERTY_LAST_SUCCESSFUL_SYNC].asNumber();
    return m_lastSuccessfulSync;
}
void SyncEngine::setLastSuccessfulSync(std::optional<double> ms) {
    // The comparison needs the value from the config, which may not have been read yet, so
    // changeProperty() works on this copy and the side effect does the real storing.
    auto current = lastSuccessfulSync();
    changeProperty("lastSuccessfulSync", current, ms, [this] { requireInitialized(); }, [this, ms] {
        // Drops the kept value, so the next read takes the new one from the config.
        m_lastSuccessfulSync.reset();
        if (ms) {
            m_config.set(SYNC_PROPERTY_LAST_SUCCESSFUL_SYNC, *ms);
            writeConfig();
        } else if (m_config.isMap()) {
            // Clearing changes the config in memory alone; forgetOtherAccount() writes the file
            // once at its end.
            m_config.remove(SYNC_PROPERTY_LAST_SUCCESSFUL_SYNC);
        }
    });
}

void SyncEngine::setServerEndpoint(const std::string& v) { changeProperty("serverEndpoint", m_serverEndpoint, v, {}); }
// For the values a job is given when it starts. They may not change between start() and the end of
// a stop, so one started period keeps the same account, filter and proxy.
#define SYNC_STARTED_GUARD [this] { requireInitialized(); requireNotStarted(); }
void SyncEngine::setAccessToken(const std::string& v) { changeProperty("accessToken", m_accessToken, v, SYNC_STARTED_GUARD); }
void SyncEngine::setUserId(const std::string& v) { changeProperty("userId", m_userId, v, SYNC_STARTED_GUARD); }
void SyncEngine::setFileFilter(const std::string& v) { changeProperty("fileFilter", m_fileFilter, v, SYNC_STARTED_GUARD); }
void SyncEngine::setProxyHost(const std::string& v) { changeProperty("proxyHost", m_proxyHost, v, SYNC_STARTED_GUARD); }
void SyncEngine::setProxyPort(std::uint32_t v) { changeProperty("proxyPort", m_proxyPort, v, SYNC_STARTED_GUARD); }
void SyncEngine::setProxyUsername(const std::string& v) {
    changeProperty("proxyUsername", m_proxyUsername, v, SYNC_STARTED_GUARD);
}
void SyncEngine::setProxyPassword(const std::string& v) {
    changeProperty("proxyPassword", m_proxyPassword, v, SYNC_STARTED_GUARD);
}
void SyncEngine::setConflictResolutionSuffix(const std::string& v) {
    changeProperty("conflictResolutionSuffix", m_conflictResolutionSuffix, v, [this, v] {
        requireInitialized();
        requireNotStarted();
        // An empty suffix is refused here, while a text made of placeholders passes, because these
        // are filled in only when a job starts.
        if (v.empty()) throw aeris::ArgumentError("Conflict resolution suffix is null.");
    });
}
#undef SYNC_STARTED_GUARD
void SyncEngine::setDownloadBandwidthLimit(std::uint32_t v) {
    changeProperty("downloadBandwidthLimit", m_downloadBandwidthLimit, v, [this] { requireInitialized(); },
                   [this] { pushBandwidthLimits(); });
}
void SyncEngine::setUploadBandwidthLimit(std::uint32_t v) {
    changeProperty("uploadBandwidthLimit", m_uploadBandwidthLimit, v, [this] { requireInitialized(); },
                   [this] { pushBandwidthLimits(); });
}
// Passes both limits to a job that is running. Without one nothing needs sending, as synchronize()
// hands the current limits to the next job.
void SyncEngine::pushBandwidthLimits() {
    if (m_useNativeExtensions && m_isSynchronizing && m_extension)
        m_extension->setBandwidthLimit(m_uploadBandwidthLimit, m_downloadBandwidthLimit);
}
void SyncEngine::setUsePushNotifications(bool v) { changeProperty("usePushNotifications", m_usePushNotifications, v, {}); }
void SyncEngine::setPollingFrequency(int v) {
    changeProperty("pollingFrequency", m_pollingFrequency, v, [v] {
        if (v < MIN_POLLING_FREQUENCY)
            throw aeris::ArgumentError("The polling frequency must be greater than or equal to " +
                                       std::to_string(MIN_POLLING_FREQUENCY));
    });
}
void SyncEngine::setMinimumNetworkStateForSynchronizing(const NetworkState* v) {
    changeProperty("minimumNetworkStateForSynchronizing", m_minimumNetworkStateForSynchronizing, v, [this, v] {
        requireInitialized();
        // States are compared by address, so a copy of WIFI would be refused.
        if (v != &NetworkState::MOBILE && v != &NetworkState::WIFI)
            throw aeris::ArgumentError(
                "The minimumNetworkStateForSynchronizing must be NetworkState.MOBILE or NetworkState.WIFI.");
    }, [this] {
        // A stricter minimum can end the running job, and a looser one can release a request that
        // was waiting.
        if (networkStateRequiresAborting()) abort();
        else synchronize();
    });
}
void SyncEngine::setNetworkState(const NetworkState* v) {
    changeProperty("networkState", m_networkState, v, [this] { requireInitialized(); }, [this] {
        // While terminate() resets the settings, the change to UNKNOWN must neither abort nor
        // start anything.
        if (m_cleaningUp) return;
        if (networkStateRequiresAborting()) abort();
        else synchronize();
    });
}

// With the minimum at WIFI, only WIFI will do. With MOBILE, anything but OFFLINE will do, so
// UNKNOWN allows a run.
bool SyncEngine::networkStateAllowsSynchronizing() const {
    Log::debug({"networkStateAllowsSynchronizing", "minimumNetworkStateForSynchronizing",
                m_minimumNetworkStateForSynchronizing->toString(), "networkState", m_networkState->toString()});
    if (m_minimumNetworkStateForSynchronizing == &NetworkState::WIFI) return m_networkState == &NetworkState::WIFI;
    if (m_minimumNetworkStateForSynchronizing == &NetworkState::MOBILE) return m_networkState != &NetworkState::OFFLINE;
    throw IllegalOperationError("Invalid minimumNetworkStateForSynchronizing.");
}
// Not the opposite of networkStateAllowsSynchronizing(). With the minimum at MOBILE and the state
// OFFLINE, no new run may start, but a running one is left to end by itself. With WIFI, a change
// to UNKNOWN aborts.
bool SyncEngine::networkStateRequiresAborting() const {
    Log::debug({"networkStateRequiresAborting", "minimumNetworkStateForSynchronizing",
                m_minimumNetworkStateForSynchronizing->toString(), "networkState", m_networkState->toString()});
    if (m_minimumNetworkStateForSynchronizing == &NetworkState::WIFI) return m_networkState != &NetworkState::WIFI;
    if (m_minimumNetworkStateForSynchronizing == &NetworkState::MOBILE) return false;
    throw IllegalOperationError("Invalid minimumNetworkStateForSynchronizing.");
}
// Sorts connections by metering and not by hardware: a metered network counts as MOBILE and an
// unmetered one as WIFI, even over a cable.
SyncEngine::NetworkStateSource SyncEngine::networkManagerSource() {
    return [] {
        switch (aeris::net::currentNetworkKind()) {
        case aeris::net::NetworkKind::Offline: return &NetworkState::OFFLINE;
        case aeris::net::NetworkKind::Metered: return &NetworkState::MOBILE;
        case aeris::net::NetworkKind::Unmetered: return &NetworkState::WIFI;
        default: return &NetworkState::UNKNOWN;
        }
    };
}

void SyncEngine::loadNetworkState() {
    // Without a source, or when the source gives null, the state is UNKNOWN, so m_networkState is
    // never set to null here.
    const NetworkState* state = m_networkStateSource ? m_networkStateSource() : &NetworkState::UNKNOWN;
    setNetworkState(state ? state : &NetworkState::UNKNOWN);
}
void SyncEngine::onNetworkChange() {
    if (!m_isInitialized) return;
    auto line = [this](const char* when) {
        return std::string("Network state change (") + when + "): isStarted=" + boolText(m_isStarted) +
               " isSynchronizing=" + boolText(m_isSynchronizing) + " networkState=" + m_networkState->toString() +
               " minimumNetworkStateForSynchronizing=" + m_minimumNetworkStateForSynchronizing->toString();
    };
    Log::debug({line("before")});
    // Kept because loadNetworkState() replaces the state, and the test below needs both.
    const NetworkState* before = m_networkState;
    loadNetworkState();
    Log::debug({line("after")});
    // Back on a network: a push registration waiting out its pause after failures is sent now.
    const auto online = [](const NetworkState* s) { return s == &NetworkState::WIFI || s == &NetworkState::MOBILE; };
    // OFFLINE or UNKNOWN to WIFI registers again; WIFI to MOBILE does not, as the engine was
    // online all along.
    if (m_isStarted && usesPush() && online(m_networkState) && !online(before))
        sv::push::PushNotificationExtension::instance()->registerAgain();
}

// --- layout ----------------------------------------------------------------------------

std::shared_ptr<aeris::File> SyncEngine::rootSyncDirectory() const {
    // The root is set early in initialize(), before isInitialized, so the layout helpers already
    // work there.
    if (!m_rootSyncDirectory) throw IllegalOperationError("SyncEngine is not initialized.");
    return m_rootSyncDirectory;
}
std::shared_ptr<aeris::File> SyncEngine::layoutEntry(const char* name) const {
    return std::make_shared<aeris::File>(rootSyncDirectory()->nativePath() + "/" + name);
}
std::shared_ptr<aeris::File> SyncEngine::versionFile() const { return layoutEntry(SYNC_VERSION_FILE); }
std::shared_ptr<aeris::File> SyncEngine::configFile() const { return layoutEntry(SYNC_CONFIG_FILE); }
std::shared_ptr<aeris::File> SyncEngine::tmpDirectory() const { return layoutEntry(SYNC_TMP_DIRECTORY); }
std::shared_ptr<aeris::File> SyncEngine::filesDirectory() const { return layoutEntry(SYNC_FILES_DIRECTORY); }
// Lies inside the files directory, so code that lists the user's files must skip it, as
// forgetOtherAccount() does.
std::shared_ptr<aeris::File> SyncEngine::tsDataDirectory() const {
    return std::make_shared<aeris::File>(filesDirectory()->nativePath() + "/" + SYNC_TSDATA_DIRECTORY);
}

// --- lifecycle -------------------------------------------------------------------------

void SyncEngine::initialize(const std::shared_ptr<aeris::File>& root) {
    if (m_isInitialized) throw IllegalOperationError("SyncEngine is already initialized.");
    if (!root) throw aeris::ArgumentError("The rootSyncDirectory is null.");
    // A clone, so later changes to the caller's File do not move the engine's root.
    m_rootSyncDirectory = root->clone();
    // Any aeris::Error thrown in this block is undone by terminate() and thrown again, so a failed
    // call leaves the engine ready for another initialize().
    try {
        if (!m_rootSyncDirectory->exists()) {
            m_rootSyncDirectory->createDirectory();
        } else {
            m_rootSyncDirectory->canonicalize();
            if (!m_rootSyncDirectory->isDirectory())
                throw aeris::ArgumentError("The rootSyncDirectory is not a directory.");
        }
        if (versionFile()->exists()) readVersion();
        // A root without a config gets one at once.
        if (configFile()->exists()) readConfig();
        else writeConfig();
        auto folder = [](const std::shared_ptr<aeris::File>& dir, const char* message) {
            if (dir->exists() && !dir->isDirectory()) throw aeris::IOError(message);
            if (!dir->exists()) dir->createDirectory();
        };
        folder(tmpDirectory(), "The rootSyncDirectory does not contain an expected temporary directory.");
        folder(filesDirectory(), "The rootSyncDirectory does not contain an expected files directory.");
        // The version is written after the folders exist, and only when it differs from the one
        // read.
        if (m_internalVersion != SYNC_VERSION_INTERNAL_CURRENT) {
            m_internalVersion = SYNC_VERSION_INTERNAL_CURRENT;
            writeVersion();
        }
        if (m_useNativeExtensions) {
            m_extension = SyncExtension::instance();
            if (!m_extension->isAvailable()) throw aeris::IOError("Failure to load sync native extension.");
            // The listeners hold the engine weakly, so the extension and the application do not
            // keep it alive.
            std::weak_ptr<SyncEngine> weak = std::static_pointer_cast<SyncEngine>(shared_from_this());
            m_statusListener = m_extension->addEventListener(aeris::StatusEvent::STATUS, [weak](const auto& e) {
                auto status = std::static_pointer_cast<aeris::StatusEvent>(e);
                if (auto self = weak.lock()) self->syncExtensionStatusHandler(status->code(), status->level());
            });
            // Must come before the next line: it may install the push extension's network source,
            // and the default fills in only if there is still none.
            if (m_usePushNotifications) listenToPush();
            if (!m_networkStateSource) m_networkStateSource = networkManagerSource();
            if (!m_extension->initialize(m_rootSyncDirectory, m_debug))
                throw aeris::IOError("Failure to initialize sync native extension.");
            auto application = aeris::NativeApplication::nativeApplication();
            m_networkChangeTarget = application;
            m_networkChangeListener = application->addEventListener(aeris::Event::NETWORK_CHANGE, [weak](const auto&) {
                if (auto self = weak.lock()) self->onNetworkChange();
            });
            std::weak_ptr<SyncExtension> ext = m_extension;
            // Log lines go through the extension from here on. The weak reference keeps the logger
            // from extending the extension's life, and terminate() removes the output again.
            Log::setOutput([ext](int level, const std::string& text) {
                if (auto e = ext.lock()) e->log(level, "lumora:SyncEngine", text);
            });
        }
    } catch (const aeris::Error& e) {
        // Keeps requireInitialized() from throwing during the cleanup, which would hide the first
        // error.
        m_cleaningUp = true;
        terminate();
        m_cleaningUp = false;
        Log::error({e.name() + ": " + e.what()});
        throw;
    }
    // Set last, so guarded calls and network changes are refused or ignored until everything above
    // has worked.
    setIsInitialized(true);
}

namespace {

// The names come from the server and are put into a request path. "a-1_b.c" passes; "a/b", "a?x"
// and ".." do not, so a name cannot lead to another path.
bool plainFolderName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    return std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '_' || c == '.';
    });
}

// Builds an https request with the access token in its header. Throws on an empty endpoint, before
// a URL is made.
std::unique_ptr<aeris::URLRequest> serviceRequest(const std::string& endpoint, const std::string& token,
                                                  const std::string& path, const char* method) {
    if (endpoint.empty()) throw aeris::Error("The server endpoint is unset for polling the Orvane Sky Vault.");
    auto request = std::make_unique<aeris::URLRequest>("https://" + endpoint + path);
    request->setMethod(method);
    request->setRequestHeaders({{"Authorization", "Bearer " + token}});
    return request;
}

}  // namespace

// Works in two steps: the list is fetched here, and its COMPLETE handler then asks for one
// deletion per folder. The call returns before either is done, and failures of the requests are
// only logged.
void SyncEngine::deleteServerSyncCache() {
    Log::debug({"Delete the sync cache on the Orvane Sky Vault"});
    // Outside the try block below, so an unset endpoint throws to the caller, while a failing load
    // is logged.
    const auto request = serviceRequest(m_serverEndpoint, m_accessToken, "/api/v1/sync/directories", "GET");
    auto loader = std::make_shared<aeris::URLLoader>();
    std::weak_ptr<SyncEngine> weak = sharedAs<SyncEngine>();
    // The loader owns its listeners, so a strong reference in one of them would keep the loader
    // alive for ever.
    std::weak_ptr<aeris::URLLoader> weakLoader = loader;
    loader->addEventListener(aeris::Event::COMPLETE, [weak, weakLoader](const aeris::EventPtr&) {
        auto self = weak.lock();
        auto l = weakLoader.lock();
        if (!self || !l) return;
        const auto* text = std::get_if<std::string>(&l->data());
        aeris::Value list;
        try {
            // An answer without text is decoded as "null" and so ends as an empty listing, not as
            // a parse error.
            list = JSON::decode(text ? *text : "null", true);
        } catch (const JSONParseError&) {
            Log::error({"JSON Parse Error: " + (text ? *text : std::string())});
            return;
        }
        if (!list.isArray()) return Log::debug({"Sync cache folders listed: none"});
        Log::debug({"Sync cache folders listed: " + std::to_string(list.size())});
        // For [{"tsdata":"a1"},{"x":1},{"tsdata":"a/b"}] the first folder is deleted, the second
        // entry is skipped silently and the third is logged as refused.
        for (const auto& entry : list.items()) {
            const aeris::Value name = entry.isMap() ? entry["tsdata"] : aeris::Value();
            if (!name.isString() || name.asString().empty()) continue;
            if (!plainFolderName(name.asString())) {
                Log::error({"Sync cache folder name refused: " + name.asString()});
                continue;
            }
            Log::debug({"Sync cache folder = " + name.asString()});
            self->deleteServerSyncCacheFolder(name.asString());
        }
    });
    loader->addEventListener(aeris::IOErrorEvent::IO_ERROR, [](const aeris::EventPtr& e) {
        auto error = std::dynamic_pointer_cast<aeris::ErrorEvent>(e);
        Log::error({"Unable to get directory listing from the Orvane Sky Vault: " + (error ? error->text() : "")});
    });
    try {
        loader->load(*request);
    } catch (const aeris::Error& e) {
        Log::error({std::string("Unable to delete the sync cache: ") + e.what()});
    }
}

void SyncEngine::deleteServerSyncCacheFolder(const std::string& folderName) {
    if (folderName.empty()) throw aeris::Error("The sync cache folder name must be specified");
    if (!plainFolderName(folderName)) throw aeris::ArgumentError("The sync cache folder name is not a folder name");
    const auto request =
        serviceRequest(m_serverEndpoint, m_accessToken, "/api/v1/sync/directories/" + folderName, "DELETE");
    auto loader = std::make_shared<aeris::URLLoader>();
    // Shared by the two listeners below. Once a status has been logged, an error event for the
    // same refusal, such as a 404, is not logged a second time.
    auto answered = std::make_shared<int>(0);
    loader->addEventListener(aeris::IOErrorEvent::IO_ERROR, [answered](const aeris::EventPtr& e) {
        if (*answered) return;  // a refusal, already logged with its status
        auto error = std::dynamic_pointer_cast<aeris::ErrorEvent>(e);
        Log::error({"Unable to delete the sync cache folder from the Orvane Sky Vault: " + (error ? error->text() : "")});
    });
    loader->addEventListener(aeris::HTTPStatusEvent::HTTP_STATUS, [answered](const aeris::EventPtr& e) {
        auto status = std::dynamic_pointer_cast<aeris::HTTPStatusEvent>(e);
        // Status 0 means that no answer came; the error listener is left to report it.
        if (!status || status->status() == 0) return;
        *answered = status->status();
        if (status->status() == 200) Log::debug({"The sync cache folder has been successfully deleted"});
        else Log::error({"The sync cache folder failed to delete: " + std::to_string(status->status())});
    });
    try {
        loader->load(*request);
    } catch (const aeris::Error& e) {
        Log::error({std::string("Unable to delete the sync cache folder: ") + e.what()});
    }
}

// Checks everything before it changes anything, so a start refused for a missing token or user id
// leaves the engine as it was.
void SyncEngine::start() {
    requireInitialized();
    if (m_isStarted) throw IllegalOperationError("SyncEngine is already started.");
    if (m_accessToken.empty()) throw IllegalOperationError("Access token is not set.");
    if (m_userId.empty()) throw IllegalOperationError("User id is not set.");
    // Must run before the first job, which would otherwise work with the engine state and statuses
    // of the previous account.
    if (!m_config.isMap() || m_config[SYNC_PROPERTY_USER_ID].asString() != m_userId) forgetOtherAccount();
    loadNetworkState();
    // Set before isStarted on purpose. The synchronize() it causes is skipped, and the one made by
    // setIsStarted() then finds the request and starts the first run.
    setNeedsSynchronizing(true);
    setIsStarted(true);
    if (!usesPush()) return fallBackToPolling();
    auto push = sv::push::PushNotificationExtension::instance();
    // Endpoint, token and user id must be in place before registerDevice(). Empty texts are passed
    // as no value.
    push->setServerEndpoint(m_serverEndpoint.empty() ? std::nullopt : std::optional<std::string>(m_serverEndpoint));
    push->setAccessToken(m_accessToken.empty() ? std::nullopt : std::optional<std::string>(m_accessToken));
    push->setUserId(m_userId.empty() ? std::nullopt : std::optional<std::string>(m_userId));
    push->setPushAvailabilityInterval(0);
    push->registerDevice();
}

// Adds the push listeners and may make push the source of the network state. When push is not
// available it does neither.
void SyncEngine::listenToPush() {
    auto push = sv::push::PushNotificationExtension::instance();
    if (!push->isAvailable()) return;
    push->setDebug(m_debug);
    std::weak_ptr<SyncEngine> weak = sharedAs<SyncEngine>();
    // A push notice and a poll notice take the same path from here.
    m_pushListeners.push_back(push->addEventListener(sv::push::PushNotificationEvent::NOTIFIED, [weak](const auto&) {
        if (auto self = weak.lock()) self->pollingNotificationHandler();
    }));
    m_pushListeners.push_back(push->addEventListener(sv::push::PushNotificationErrorEvent::ERROR, [weak](const auto& e) {
        auto error = std::dynamic_pointer_cast<sv::push::PushNotificationErrorEvent>(e);
        if (auto self = weak.lock(); self && error) self->pushErrorHandler(error->code(), error->text());
    }));
    m_pushListeners.push_back(push->addEventListener(aeris::StatusEvent::STATUS, [weak](const auto& e) {
        auto status = std::dynamic_pointer_cast<aeris::StatusEvent>(e);
        if (!status) return;
        Log::debug({"Push notification status: " + status->code()});
        if (auto self = weak.lock(); self && status->code() == "Registration") self->pushRegistered();
    }));
    // The network state as the push extension reads it, unless a source was set.
    if (m_networkStateSource) return;
    // Remembers that the source below is the engine's own choice, so a source set from outside is
    // never replaced when push goes away.
    m_networkFromPush = true;
    // Translates the push library's states into this library's, by address. A state that matches
    // none of the three becomes UNKNOWN.
    m_networkStateSource = [push, nm = networkManagerSource()]() -> const NetworkState* {
        if (!push->isInitialized()) return nm();  // no notifier yet to ask
        const auto& state = push->networkState();
        if (&state == &sv::push::PushNetworkState::OFFLINE) return &NetworkState::OFFLINE;
        if (&state == &sv::push::PushNetworkState::MOBILE) return &NetworkState::MOBILE;
        if (&state == &sv::push::PushNetworkState::WIFI) return &NetworkState::WIFI;
        return &NetworkState::UNKNOWN;
    };
}

void SyncEngine::stopListeningToPush() {
    if (m_pushListeners.empty()) return;
    auto push = sv::push::PushNotificationExtension::instance();
    for (const auto& id : m_pushListeners) push->removeEventListener(id);
    m_pushListeners.clear();
}

void SyncEngine::pushErrorHandler(int code, const std::string& text) {
    Log::error({"Push notification error " + std::to_string(code) + ": " + text});
    // No push channel here after all: the long poll takes over.
    if (code == sv::push::PushNotificationErrorEvent::SERVICE_NOT_AVAILABLE) {
        stopListeningToPush();
        // The source that asked the push extension is replaced by the network manager's; one set
        // from outside stays.
        if (m_networkFromPush) m_networkStateSource = networkManagerSource();
        m_networkFromPush = false;
        if (m_isStarted) fallBackToPolling();
    } else if (code == sv::push::PushNotificationErrorEvent::ORVANE_SKY_VAULT_FAILED_TO_REGISTER && m_isStarted) {
        // The facade goes on registering; the poller brings changes meanwhile.
        fallBackToPolling();
    }
}

// Does something only after fallBackToPolling() has marked push as unavailable. The poller is
// cancelled but kept, ready for another fallback.
void SyncEngine::pushRegistered() {
    if (m_pushIsAvailable || !m_eventPoller) return;
    Log::debug({"Push registration restored: polling stops"});
    m_eventPoller->cancel();
    m_pushIsAvailable = true;
}

std::shared_ptr<EventPoller> SyncEngine::eventPoller() {
    if (!m_eventPoller) {
        m_eventPoller = std::make_shared<EventPoller>(m_serverEndpoint, m_accessToken);
        // The frequency is handed over when the poller is made; 0 leaves the poller's own default.
        if (m_pollingFrequency > 0) m_eventPoller->setPollingFrequency(m_pollingFrequency);
        std::weak_ptr<SyncEngine> self = sharedAs<SyncEngine>();
        m_eventPoller->addEventListener(PollingNotificationEvent::NOTIFIED, [self](const aeris::EventPtr&) {
            if (auto engine = self.lock()) engine->pollingNotificationHandler();
        });
    }
    return m_eventPoller;
}

// May be called again while polling: the poller is made once, and its endpoint and token are
// refreshed on each call.
void SyncEngine::fallBackToPolling() {
    m_pushIsAvailable = false;
    auto poller = eventPoller();
    // A refreshed token or another endpoint since the last start reaches the poller.
    poller->setServerEndpoint(m_serverEndpoint.empty() ? std::nullopt : std::optional<std::string>(m_serverEndpoint));
    poller->setAccessToken(m_accessToken.empty() ? std::nullopt : std::optional<std::string>(m_accessToken));
    // A poller that still holds a registration goes on with it.
    if (!poller->isRegistered()) poller->registerPolling();
    poller->startPolling();
}

void SyncEngine::pollingNotificationHandler() {
    if (!m_isStarted) return;
    SyncEngineLogger::debug({"Polling event triggered from the cloud"});
    // The running job may already have passed what changed, so the change is noted apart. The
    // request below stays pending, since synchronize() skips while a job runs.
    if (m_isSynchronizing) m_changedDuringRun = true;
    setNeedsSynchronizing(true);
}

// A new account never receives the previous one's projects: the engine's state and the
// statuses go, and the projects present at the change stay in place, held for the account
// they came from, so that no run of another account offers them (an exclusion of the job).
void SyncEngine::forgetOtherAccount() {
    // The engine's own record goes first, so that the next job does not compare against the other
    // account's state.
    auto tsdata = tsDataDirectory();
    if (tsdata->exists()) tsdata->deleteDirectory(true);
    auto tmp = tmpDirectory();
    if (tmp->exists()) {
        tmp->deleteDirectory(true);
        // Created again at once, because synchronize() passes this folder to the job without
        // checking it.
        tmp->createDirectory();
    }
    if (!m_config.isMap()) m_config = aeris::Value::map();
    const std::string previous = m_config[SYNC_PROPERTY_USER_ID].asString();
    // False when the config names no earlier user. The files found then count as the new account's
    // own and are marked for upload further down.
    const bool hadAccount = m_config.has(SYNC_PROPERTY_USER_ID) && !previous.empty();
    aeris::Value before = m_config.get(SYNC_PROPERTY_OTHER_ACCOUNT_PATHS);
    if (!before.isMap()) before = aeris::Value::map();
    if (hadAccount) {
        for (const auto& entry : filesDirectory()->getDirectoryListing()) {
            if (entry->name() == SYNC_TSDATA_DIRECTORY) continue;
            const std::string path = "/" + entry->name();
            // An entry already held keeps its first owner. If "/A" is held for u1 and u2 was the
            // last user, only the entries not yet listed, such as "/B", are assigned to u2.
            if (!before.has(path)) before.set(path, previous);
        }
    }
    // What this account left behind earlier is its own again.
    aeris::Value held = aeris::Value::map();
    for (const auto& [path, owner] : before.entries())
        if (owner.asString() != m_userId) held.set(path, owner);
    m_config.set(SYNC_PROPERTY_OTHER_ACCOUNT_PATHS, held);
    // The paths are collected before the table is replaced, because the registered file objects
    // must still be told.
    std::vector<std::string> pending;
    for (const auto& [path, status] : fileStatusTable().entries()) pending.push_back(path);
    m_config.set(SYNC_PROPERTY_FILE_STATUS, aeris::Value::map());
    for (const auto& path : pending)
        for (const auto& f : findRegisteredFiles(path)) f->setStatus(SyncFileStatus::SYNCHRONIZED);
    // Marks the files without writing the config each time; the one write at the end covers them.
    if (!hadAccount) directoryResetFileStatus(SyncFile::ROOT());
    setLastSuccessfulSync(std::nullopt);
    // Recorded last: if an earlier step throws, the config still names the previous account and
    // the next start() does this work again.
    m_config.set(SYNC_PROPERTY_USER_ID, m_userId);
    writeConfig();
}

// The job's exclusion: the projects held for other accounts, one top-level mask a line.
std::string SyncEngine::heldPathsFilter() const {
    // With {"/A": "u1", "/B": "u2"} and u2 signed in, the result is "/A". Lines are joined without
    // a trailing newline, and nothing held gives an empty text.
    std::string out;
    if (m_config.isMap() && m_config[SYNC_PROPERTY_OTHER_ACCOUNT_PATHS].isMap())
        for (const auto& [path, owner] : m_config[SYNC_PROPERTY_OTHER_ACCOUNT_PATHS].entries())
            if (owner.asString() != m_userId) out += (out.empty() ? "" : "\n") + path;
    return out;
}

// Returns without effect when not started. With a job running, the stop completes only after that
// job ends, so terminate() may still be refused right after this call.
void SyncEngine::stop() {
    requireInitialized();
    if (!m_isStarted) return;
    // The poller, push and the retry timer are silenced first, so none of them asks for a new run
    // while the engine stops.
    if (m_eventPoller) m_eventPoller->cancel();
    if (usesPush()) sv::push::PushNotificationExtension::instance()->unregister();
    cancelRetry();
    // Set before the abort, whose property events could otherwise lead listeners to a new run
    // through synchronize().
    setIsStopping(true);
    abort();
    // If the job is still ending, isStarted stays true, because isSynchronizing can be cleared
    // only on a started engine.
    if (!m_isSynchronizing) setIsStarted(false);
}

// Undoes initialize(), and also serves its failure path, so it copes with members that were never
// set.
void SyncEngine::terminate() {
    if (m_isStarted) throw IllegalOperationError("SyncEngine is started.");
    if (m_eventPoller) m_eventPoller->cancel();
    m_eventPoller.reset();
    cancelRetry();
    m_retryTimer.reset();
    stopListeningToPush();
    if (m_networkFromPush) m_networkStateSource = nullptr;
    m_networkFromPush = false;
    m_pushIsAvailable = true;
    if (m_useNativeExtensions && m_extension) {
        // The log output goes before the extension it writes to.
        Log::setOutput(nullptr);
        m_extension->removeEventListener(m_statusListener);
        m_statusListener = {};
        if (auto application = m_networkChangeTarget.lock()) application->removeEventListener(m_networkChangeListener);
        m_networkChangeTarget.reset();
        m_networkChangeListener = {};
        m_extension->terminate();
        m_extension.reset();
    }
    // The earlier value is restored afterwards, because initialize() may already have set the flag
    // for its own cleanup.
    const bool wasCleaning = m_cleaningUp;
    m_cleaningUp = true;
    resetSettings();
    m_cleaningUp = wasCleaning;
    // After resetSettings(), since that still needs the engine to count as initialized or cleaning
    // up.
    setIsInitialized(false);
    m_fileStack.clear();
    m_fileActivity = aeris::Value::map();
    m_fileRegistry.clear();
    m_internalVersion.clear();
    // Drops the config in memory only; the file stays for the next initialize().
    m_config = aeris::Value();
    m_rootSyncDirectory.reset();
}

// Apart from the network state, the fields are assigned directly, so no guard runs and no change
// event is sent. The server endpoint, the polling frequency and the push setting are not reset and
// survive terminate().
void SyncEngine::resetSettings() {
    setNetworkState(&NetworkState::UNKNOWN);
    m_minimumNetworkStateForSynchronizing = &NetworkState::MOBILE;
    m_conflictResolutionSuffix = SYNC_CONFLICT_RESOLUTION_SUFFIX_DEFAULT;
    m_proxyPassword.clear();
    m_proxyUsername.clear();
    m_proxyPort = 0;
    m_proxyHost.clear();
    m_uploadBandwidthLimit = m_downloadBandwidthLimit = 0;
    m_fileFilter.clear();
    m_userId.clear();
    m_accessToken.clear();
    m_needsSynchronizing = false;
    m_lastSuccessfulSync.reset();
}

// Asks the running job to end. Does nothing when no job runs or an abort is already under way, so
// it may be called freely.
void SyncEngine::abort() {
    if (!m_isSynchronizing || m_isAborting) return;
    setIsAborting(true);
    // Without the extension there is no job to wait for, so the run is over at once.
    if (!m_useNativeExtensions || !m_extension) {
        setIsAborting(false);
        setIsSynchronizing(false);
        return;
    }
    const int code = m_extension->stop();
    // RET_OK means that the stop was accepted, not that the job has ended: isAborting and
    // isSynchronizing both stay true.
    if (code == SyncExtension::RET_OK) return;
    // The stop was refused, so the job still counts as running and another abort may be tried.
    setIsAborting(false);
    const std::string text = m_extension->getReturnCodeText(code);
    Log::error({"Failure to stop sync native extension: " + text});
    // An access token problem is reported under its own code with the engine's text, so the user
    // can be asked to sign in; other failures share one internal error.
    if (SyncEngineError::tsMessageToCode(text) == SyncEngineError::SV_INVALID_ACCESS_TOKEN)
        dispatchSyncError(SyncEngineError::SV_INVALID_ACCESS_TOKEN, text);
    else
        dispatchSyncError(SyncEngineError::OSE_INTERNAL_ERROR, "Failure to stop sync native extension.");
}

void SyncEngine::dispatchSyncError(int code, const std::string& message) {
    dispatchEvent(std::make_shared<SyncEngineErrorEvent>(SyncEngineErrorEvent::SYNC_ERROR, code,
                                                         message.empty() ? SyncEngineError::NO_REASON : message));
}

// Each failure in a row doubles the wait: the first delay times 1, 2, 4, 8 and so on, up to the
// longest delay. Nothing is scheduled while the engine is stopped or stopping.
void SyncEngine::scheduleRetry() {
    if (!m_isStarted || m_isStopping) return;
    // Limits the shift below to 1 << 16, so a long row of failures cannot overflow the int.
    const int doublings = std::min(m_retriesInARow, 16);
    const double delay = std::min(RETRY_FIRST_DELAY_MS * double(1 << doublings), RETRY_LONGEST_DELAY_MS);
    ++m_retriesInARow;
    if (!m_retryTimer) {
        m_retryTimer = std::make_shared<aeris::Timer>(delay, 1);
        std::weak_ptr<SyncEngine> weak = sharedAs<SyncEngine>();
        m_retryTimer->addEventListener(aeris::TimerEvent::TIMER, [weak](const aeris::EventPtr&) {
            // Goes through the flag and not straight to synchronize(), because a run clears the
            // flag when it starts.
            if (auto self = weak.lock()) self->setNeedsSynchronizing(true);
        });
    }
    // One timer serves all retries; a wait still under way is replaced by the new one.
    m_retryTimer->reset();
    m_retryTimer->setDelay(delay);
    m_retryTimer->start();
    m_retryDueAt = aeris::MainLoop::instance()->now() + delay;
    Log::info({"Synchronize again in " + std::to_string(int(delay / 1000)) + " s (failure " +
               std::to_string(m_retriesInARow) + " in a row)"});
}

// 0 when no retry is waiting, and also when one is due but has not fired yet.
double SyncEngine::retryPendingMs() const {
    if (!m_retryTimer || !m_retryTimer->running()) return 0;
    return std::max(m_retryDueAt - aeris::MainLoop::instance()->now(), 0.0);
}

// Also forgets the row of failures, so the next one waits the shortest delay again. synchronize()
// resets only the timer and keeps the count.
void SyncEngine::cancelRetry() {
    if (m_retryTimer) m_retryTimer->reset();
    m_retriesInARow = 0;
}

void SyncEngine::fail() {
    if (m_isFailing) return;
    setIsFailing(true);
    abort();
    // If the abort is over already, or was refused, there is no job end to wait for and the mark
    // is taken back at once.
    if (!m_isAborting) setIsFailing(false);
}

void SyncEngine::synchronize() {
    if (!m_isInitialized) return;
    // A changed state makes its setter call abort() or synchronize() from in here. That inner call
    // may already start the job, which is why `go` is worked out afterwards: the outer call then
    // sees isSynchronizing and skips.
    loadNetworkState();
    const bool go = m_isStarted && !m_isStopping && !m_isSynchronizing && !m_isAborting && m_needsSynchronizing &&
                    networkStateAllowsSynchronizing();
    if (!go) {
        Log::debug({std::string("Synchronize skipped: isStarted=") + boolText(m_isStarted) + " isStopping=" +
                    boolText(m_isStopping) + " isSynchronizing=" + boolText(m_isSynchronizing) + " isAborting=" +
                    boolText(m_isAborting) + " needsSynchronizing=" + boolText(m_needsSynchronizing) +
                    " networkStateAllowsSynchronizing=" + boolText(networkStateAllowsSynchronizing())});
        return;
    }
    setDirectoryStatusSynchronized(false);
    if (m_useNativeExtensions && m_extension) {
        // Works on a copy, so the setting keeps its placeholders. With the model "X1", "%MODEL%
        // copy" is passed on as "X1 copy".
        std::string suffix = m_conflictResolutionSuffix;
        auto replaceAll = [&suffix](const std::string& what, const std::string& with) {
            // The search goes on after the inserted text, so a device name that contains the
            // placeholder cannot cause an endless loop.
            for (std::size_t at = suffix.find(what); at != std::string::npos; at = suffix.find(what, at + with.size()))
                suffix.replace(at, what.size(), with);
        };
        replaceAll("%MANUFACTURER%", m_extension->getDeviceManufacturer());
        replaceAll("%MODEL%", m_extension->getDeviceModel());
        const std::string exclude = heldPathsFilter();
        const int code = m_extension->start(m_serverEndpoint, tmpDirectory()->nativePath(),
                                            filesDirectory()->nativePath(), m_accessToken, m_fileFilter,
                                            m_uploadBandwidthLimit, m_downloadBandwidthLimit, m_proxyHost, m_proxyPort,
                                            m_proxyUsername, m_proxyPassword, suffix, exclude);
        Log::debug({"Synchronize started (" + std::to_string(code) + ")"});
        // After a refused start, needsSynchronizing stays true, so the request is not lost and a
        // later call can try it again.
        if (code != SyncExtension::RET_OK) {
            const std::string text = m_extension->getReturnCodeText(code);
            Log::error({"Failure to start sync native extension: " + text});
            if (SyncEngineError::tsMessageToCode(text) == SyncEngineError::SV_INVALID_ACCESS_TOKEN)
                dispatchSyncError(SyncEngineError::SV_INVALID_ACCESS_TOKEN, text);
            else
                dispatchSyncError(SyncEngineError::OSE_INTERNAL_ERROR, "Failure to start sync native extension.");
            return;
        }
    }
    // The records of the last run are cleared only once a new one has been accepted. The retry
    // timer stops as well, since this run does its work.
    m_pathsSeenDuringRun.clear();
    m_retryAfterFailing = false;
    m_changedDuringRun = false;
    if (m_retryTimer) m_retryTimer->reset();
    // Set before the request is cleared: a listener that calls back into synchronize() between the
    // two lines is skipped, because a run is already marked.
    setIsSynchronizing(true);
    setNeedsSynchronizing(false);
}

// A whole run that did nothing for a file marked for transfer found both sides equal: the
// transfer was done by a run killed before it could record the end (else the mark, and its
// badge, stayed for ever). Another account's projects keep theirs.
void SyncEngine::settleUntouchedStatuses() {
    std::vector<std::string> equal;
    // The newlines at both ends make the search match whole lines, so a held "/A" does not cover
    // "/AB".
    const std::string held = "\n" + heldPathsFilter() + "\n";
    for (const auto& [path, status] : fileStatusTable().entries()) {
        const std::string text = status.asString();
        // Conflicts are left out; a run that did nothing for them does not settle them.
        if (text != SyncFileStatus::UNSYNCHRONIZED_UPLOAD && text != SyncFileStatus::UNSYNCHRONIZED_DOWNLOAD) continue;
        if (m_pathsSeenDuringRun.count(path) || held.find("\n" + path + "\n") != std::string::npos) continue;
        // Collected first, because settling a path removes it from the table being walked.
        equal.push_back(path);
    }
    m_pathsSeenDuringRun.clear();
    // Settles without writing, so that many paths cost a single write of the config.
    for (const auto& path : equal) setFileStatusUsingPath(path, SyncFileStatus::SYNCHRONIZED, false);
    if (!equal.empty()) writeConfig();
}

// --- files -----------------------------------------------------------------------------

SyncFilePtr SyncEngine::createFile(const std::string& path) {
    requireInitialized();
    // Normalised before the lookup, so different spellings of a path find the same live object and
    // do not make a second one.
    const std::string normal = SyncFile::normalise(path);
    auto found = findRegisteredFiles(normal);
    return found.empty() ? SyncFile::create(normal) : found.front();
}

void SyncEngine::registerFile(const SyncFilePtr& file) {
    requireInitialized();
    if (!file) throw IllegalOperationError("File is null.");
    // The registry holds weak references, so registering does not keep a file alive. Duplicates
    // are not filtered: several objects may share a path, and status changes reach each of them.
    m_fileRegistry.push_back(file);
}

// An empty path gives every live object.
std::vector<SyncFilePtr> SyncEngine::findRegisteredFiles(const std::string& path) {
    requireInitialized();
    std::vector<SyncFilePtr> out;
    // Dead entries are cleared at each lookup. The result holds strong references, so the files
    // stay alive while a caller notifies them, even if a listener changes the registry.
    std::erase_if(m_fileRegistry, [](const auto& w) { return w.expired(); });
    for (const auto& weak : m_fileRegistry)
        if (auto f = weak.lock(); f && (path.empty() || f->path() == path)) out.push_back(f);
    return out;
}

// Maps are shared like the script's objects: the copy returned is the config's own table.
aeris::Value SyncEngine::fileStatusTable() {
    requireInitialized();
    // Creates the config map and its status table when they are missing, so callers can write to
    // the result at once.
    if (!m_config.isMap()) m_config = aeris::Value::map();
    if (!m_config.get(SYNC_PROPERTY_FILE_STATUS).isMap()) m_config.set(SYNC_PROPERTY_FILE_STATUS, aeris::Value::map());
    return m_config.get(SYNC_PROPERTY_FILE_STATUS);
}

std::string SyncEngine::getFileStatus(const SyncFilePtr& file) const {
    if (!file) throw IllegalOperationError("File is null.");
    return getFileStatusUsingPath(file->path());
}

std::string SyncEngine::getFileStatusUsingPath(const std::string& path) const {
    if (path.empty()) throw IllegalOperationError("Path is null.");
    requireInitialized();
    const aeris::Value& table = m_config.isMap() ? m_config[SYNC_PROPERTY_FILE_STATUS] : m_config;
    // Only other statuses are stored, so a path without an entry is synchronized. Being const,
    // this creates no table.
    if (!table.isMap() || !table.has(path)) return SyncFileStatus::SYNCHRONIZED;
    return table[path].asString();
}

void SyncEngine::setFileStatus(const SyncFilePtr& file, const std::string& status, bool write) {
    if (!file) throw IllegalOperationError("File is null.");
    setFileStatusUsingPath(file->path(), status, write);
}

// The path for status changes by name: it updates the table, writes the config if asked, then
// tells the registered objects. With `write` false the caller must write the config later, as
// settleUntouchedStatuses() does.
void SyncEngine::setFileStatusUsingPath(const std::string& path, const std::string& status, bool write) {
    if (path.empty()) throw IllegalOperationError("Path is null.");
    if (status.empty()) throw IllegalOperationError("Status is null.");
    if (getFileStatusUsingPath(path) == status) return;
    // Tells settleUntouchedStatuses() that this path was touched during the run. An unchanged
    // status returned above and is not noted.
    if (m_isSynchronizing) m_pathsSeenDuringRun.insert(path);
    if (status == SyncFileStatus::SYNCHRONIZED) fileStatusTable().remove(path);
    else fileStatusTable().set(path, status);
    if (write) writeConfig();
    for (const auto& f : findRegisteredFiles(path)) f->setStatus(status);
}

std::string SyncEngine::getFileActivity(const SyncFilePtr& file) const {
    if (!file) throw IllegalOperationError("File is null.");
    requireInitialized();
    // Activities are kept in memory and not in the config, so they do not outlast terminate(). No
    // entry means NONE.
    return m_fileActivity.has(file->path()) ? m_fileActivity[file->path()].asString() : SyncFileActivity::NONE;
}

void SyncEngine::setFileActivity(const SyncFilePtr& file, const std::string& activity) {
    if (!file) throw IllegalOperationError("File is null.");
    if (activity.empty()) throw IllegalOperationError("Activity is null.");
    if (getFileActivity(file) == activity) return;
    if (activity == SyncFileActivity::NONE) m_fileActivity.remove(file->path());
    else m_fileActivity.set(file->path(), activity);
    for (const auto& f : findRegisteredFiles(file->path())) f->setActivity(activity);
}

void SyncEngine::directoryResetFileStatus(const SyncFilePtr& directory) {
    for (const auto& entry : directory->getDirectoryListing()) {
        // Walks down through folders and marks the files in them; the folders themselves get no
        // status.
        if (entry->isDirectory()) directoryResetFileStatus(entry);
        else setFileStatus(entry, SyncFileStatus::UNSYNCHRONIZED_UPLOAD, false);
    }
}

// A local change moves synchronized to upload. A file waiting for download becomes a conflict,
// since both sides have now changed. Upload and conflict marks stay as they are.
void SyncEngine::notifyChanged(const SyncFilePtr& file) {
    const std::string status = getFileStatus(file);
    if (status == SyncFileStatus::SYNCHRONIZED) setFileStatus(file, SyncFileStatus::UNSYNCHRONIZED_UPLOAD, true);
    else if (status == SyncFileStatus::UNSYNCHRONIZED_DOWNLOAD)
        setFileStatus(file, SyncFileStatus::UNSYNCHRONIZED_CONFLICT, true);
    // The running job may have handled this file before the change, so another run is needed after
    // it.
    if (m_isSynchronizing) m_changedDuringRun = true;
    setNeedsSynchronizing(true);
}

// Offers the event to the objects of the file, then to those of its parent folder, then to the
// engine's own listeners. The first listener to prevent it ends the walk, and the later ones never
// see it.
void SyncEngine::dispatchFileEvent(const std::shared_ptr<SyncFileEvent>& event) {
    auto walk = [&event](const std::vector<SyncFilePtr>& files) {
        for (const auto& f : files) {
            auto copy = event->clone();
            f->dispatchEvent(copy);
            // Each object receives its own copy, so a refusal must be carried back to the original
            // event for the caller to see it.
            if (copy->isDefaultPrevented()) event->preventDefault();
            if (event->isDefaultPrevented()) return false;
        }
        return true;
    };
    if (!walk(findRegisteredFiles(event->file()->path()))) return;
    if (auto parent = event->file()->parent(); parent && !walk(findRegisteredFiles(parent->path()))) return;
    dispatchEvent(event);
}

}  // namespace sv::sync
