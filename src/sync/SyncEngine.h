#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "aeris/core/EventDispatcher.h"
#include "aeris/core/Value.h"
#include "sync/SyncConstants.h"

namespace aeris {
class File;
class StatusEvent;
class Timer;
}  // namespace aeris

namespace sv::sync {

class SyncFile;
class SyncFileEvent;
class SyncExtension;
class EventPoller;
using SyncFilePtr = std::shared_ptr<SyncFile>;

// The sync client: owns the sync root ("files" with the store and the engine's
// "_tsdata_", "tmp", "config", "version", "cacert.pem"), keeps per-path statuses (in
// "config") and activities, runs synchronisations through the sync extension and turns
// its status events into the library's events. One instance (instance()); script thread
// only. Misuse raises IllegalOperationError, ArgumentError or IOError with id 0.
//
// Settings and flags are bound properties: a setter does nothing for the current value;
// otherwise it checks, stores, runs its side effect and dispatches a PropertyChangeEvent.
// Texts are "null" when empty.
class SyncEngine : public aeris::EventDispatcher {
    struct Passkey {};

public:
    static constexpr const char* SYNC_VERSION_INTERNAL_1_0 = "1.0";
    static constexpr const char* SYNC_VERSION_INTERNAL_2_0 = "2.0";
    static constexpr const char* SYNC_VERSION_INTERNAL_CURRENT = SYNC_VERSION_INTERNAL_2_0;
    static constexpr const char* SYNC_VERSION_FILE = "version";
    static constexpr const char* SYNC_CONFIG_FILE = "config";
    static constexpr const char* SYNC_TMP_DIRECTORY = "tmp";
    static constexpr const char* SYNC_FILES_DIRECTORY = "files";
    static constexpr const char* SYNC_TSDATA_DIRECTORY = "_tsdata_";
    static constexpr const char* SYNC_PROPERTY_USER_ID = "userId";
    static constexpr const char* SYNC_PROPERTY_FILE_STATUS = "fileStatus";
    static constexpr const char* SYNC_PROPERTY_LAST_SUCCESSFUL_SYNC = "lastSuccessfulSync";
    // Paths of a previous account's projects: kept in place, never offered to this one.
    static constexpr const char* SYNC_PROPERTY_OTHER_ACCOUNT_PATHS = "otherAccountPaths";
    static constexpr const char* SYNC_CONFLICT_RESOLUTION_SUFFIX_DEFAULT =
        " (Conflicted copy from %MANUFACTURER% %MODEL% on %YYYY%-%MM%-%DD%)";
    // The cloud sync service's host (a setting).
    static constexpr const char* SERVER_ENDPOINT_DEFAULT = "sync.skyvault.orvane.com";
    static constexpr int MIN_POLLING_FREQUENCY = 60;
    // A run that failed on a passing fault (SyncEngineError::errorRequiresRetrying: the
    // cloud busy with another device's run, or out of reach) is run again after this
    // pause, doubled at each failure in a row up to the longest; a run started meanwhile
    // takes the pending one's place, and a completed run or stop() ends the series. Ms on
    // the runtime's clock.
    static constexpr double RETRY_FIRST_DELAY_MS = 5000;
    static constexpr double RETRY_LONGEST_DELAY_MS = 300000;

    // Whether the engine keeps a folder of this name to itself (its state folders, and one
    // name it never enters), in any case: such a folder is never synchronised, and the
    // root's "_tsdata_" is left out of the projects' listing.
    static bool isEngineFolderName(std::string_view name);

    static std::shared_ptr<SyncEngine> instance();
    explicit SyncEngine(Passkey);
    ~SyncEngine() override;
    std::string className() const override { return "SyncEngine"; }
    static std::string version() { return SyncVersion::version(); }

    // --- lifecycle -------------------------------------------------------------------
    void initialize(const std::shared_ptr<aeris::File>& rootSyncDirectory);
    void start();
    // Lists the user's sync directories at the service and deletes each one's cache folder
    // ("tsdata"), one request each; the outcome goes to the log only. A name that is not a
    // plain folder name (empty, ".", "..", or with characters other than letters, digits,
    // "-", "_" and ".") is skipped, so no listing can aim a deletion elsewhere.
    // Error when serverEndpoint is empty.
    void deleteServerSyncCache();
    void deleteServerSyncCacheFolder(const std::string& folderName);
    void stop();
    void terminate();
    void abort();
    void synchronize();

    // --- change notifications ---------------------------------------------------------
    // With native extensions and push notifications on, and push available on the
    // platform (the push facade), `start` registers through push: endpoint, token and
    // user id to the facade, then its register; "pushNotified" asks for a run, and the
    // facade's network state is the client's. Where push is unavailable (no push
    // extension: SERVICE_NOT_AVAILABLE) it falls back to the long-poll client, made on
    // first use with the client's endpoint, token and polling frequency (when above 0):
    // register unless registered, then poll; each start hands the poller the endpoint and
    // token of that moment. `stop` unregisters push and stops the polls, `terminate` also
    // drops the facade's listeners (a signed-out client polls with no old token).
    std::shared_ptr<EventPoller> eventPoller();
    bool pushIsAvailable() const { return m_pushIsAvailable; }
    // True while the client goes through the push facade.
    bool usesPush() const { return !m_pushListeners.empty(); }
    void pollingNotificationHandler();

    // --- layout ----------------------------------------------------------------------
    std::shared_ptr<aeris::File> rootSyncDirectory() const;
    std::shared_ptr<aeris::File> versionFile() const;
    std::shared_ptr<aeris::File> configFile() const;
    std::shared_ptr<aeris::File> tmpDirectory() const;
    std::shared_ptr<aeris::File> filesDirectory() const;
    std::shared_ptr<aeris::File> tsDataDirectory() const;
    const aeris::Value& config() const { return m_config; }

    // --- files -----------------------------------------------------------------------
    SyncFilePtr createFile(const std::string& path);
    void registerFile(const SyncFilePtr& file);
    std::vector<SyncFilePtr> findRegisteredFiles(const std::string& path);
    std::string getFileStatus(const SyncFilePtr& file) const;
    std::string getFileStatusUsingPath(const std::string& path) const;
    void setFileStatus(const SyncFilePtr& file, const std::string& status, bool writeConfig = true);
    void setFileStatusUsingPath(const std::string& path, const std::string& status, bool writeConfig = true);
    std::string getFileActivity(const SyncFilePtr& file) const;
    void setFileActivity(const SyncFilePtr& file, const std::string& activity);
    void directoryResetFileStatus(const SyncFilePtr& directory);
    void notifyChanged(const SyncFilePtr& file);
    // To every registered object of the path, then of its folder, then to the client.
    void dispatchFileEvent(const std::shared_ptr<SyncFileEvent>& event);

    // --- properties ------------------------------------------------------------------
    bool useNativeExtensions() const { return m_useNativeExtensions; }
    void setUseNativeExtensions(bool v);
    bool debug() const { return m_debug; }
    void setDebug(bool v);
    bool isInitialized() const { return m_isInitialized; }
    bool isStarted() const { return m_isStarted; }
    bool isStopping() const { return m_isStopping; }
    bool isAborting() const { return m_isAborting; }
    bool isFailing() const { return m_isFailing; }
    bool isSynchronizing() const { return m_isSynchronizing; }
    // Ms on the runtime's clock until the pending retry of a failed run (RETRY_*), 0 when
    // none is pending. Already set when the failure's SYNC_ERROR is heard.
    double retryPendingMs() const;
    bool needsSynchronizing() const { return m_needsSynchronizing; }
    void setNeedsSynchronizing(bool v);
    bool directoryStatusSynchronized() const { return m_directoryStatusSynchronized; }
    // Milliseconds since 1970 UTC.
    std::optional<double> lastSuccessfulSync();
    void setLastSuccessfulSync(std::optional<double> ms);
    const std::string& serverEndpoint() const { return m_serverEndpoint; }
    void setServerEndpoint(const std::string& v);
    const std::string& accessToken() const { return m_accessToken; }
    void setAccessToken(const std::string& v);
    const std::string& userId() const { return m_userId; }
    void setUserId(const std::string& v);
    const std::string& fileFilter() const { return m_fileFilter; }
    void setFileFilter(const std::string& v);
    std::uint32_t downloadBandwidthLimit() const { return m_downloadBandwidthLimit; }
    void setDownloadBandwidthLimit(std::uint32_t v);
    std::uint32_t uploadBandwidthLimit() const { return m_uploadBandwidthLimit; }
    void setUploadBandwidthLimit(std::uint32_t v);
    const std::string& proxyHost() const { return m_proxyHost; }
    void setProxyHost(const std::string& v);
    std::uint32_t proxyPort() const { return m_proxyPort; }
    void setProxyPort(std::uint32_t v);
    const std::string& proxyUsername() const { return m_proxyUsername; }
    void setProxyUsername(const std::string& v);
    const std::string& proxyPassword() const { return m_proxyPassword; }
    void setProxyPassword(const std::string& v);
    const std::string& conflictResolutionSuffix() const { return m_conflictResolutionSuffix; }
    void setConflictResolutionSuffix(const std::string& v);
    bool usePushNotifications() const { return m_usePushNotifications; }
    void setUsePushNotifications(bool v);
    int pollingFrequency() const { return m_pollingFrequency; }
    void setPollingFrequency(int v);
    const NetworkState* minimumNetworkStateForSynchronizing() const { return m_minimumNetworkStateForSynchronizing; }
    void setMinimumNetworkStateForSynchronizing(const NetworkState* v);
    const NetworkState* networkState() const { return m_networkState; }
    void setNetworkState(const NetworkState* v);
    bool networkStateAllowsSynchronizing() const;
    bool networkStateRequiresAborting() const;
    void loadNetworkState();
    void onNetworkChange();

    // Where the device's network state comes from (NetworkManager on this platform);
    // without a source the state is UNKNOWN.
    using NetworkStateSource = std::function<const NetworkState*()>;
    void setNetworkStateSource(NetworkStateSource source) {
        m_networkStateSource = std::move(source);
        m_networkFromPush = false;
    }
    // NetworkManager's state: no connectivity OFFLINE, metered MOBILE, else WIFI; UNKNOWN
    // when nothing answers. The source a client using the extension reads by default.
    static NetworkStateSource networkManagerSource();

    // --- the extension's status events (code, JSON level) ----------------------------
    void syncExtensionStatusHandler(const std::string& code, const std::string& level);

    static void resetForTesting();

private:
    template <class T>
    void changeProperty(const char* name, T& field, T value, const std::function<void()>& guard,
                        const std::function<void()>& sideEffect = {});
    void requireInitialized() const;
    void requireNotStarted() const;
    void setIsInitialized(bool v);
    void setIsStarted(bool v);
    void setIsStopping(bool v);
    void setIsAborting(bool v);
    void setIsFailing(bool v);
    void setIsSynchronizing(bool v);
    void setDirectoryStatusSynchronized(bool v);
    void fail();
    void fallBackToPolling();
    void listenToPush();
    void stopListeningToPush();
    void pushErrorHandler(int code, const std::string& text);
    // The push registration got through after the poller took over: the poller stops.
    void pushRegistered();
    void pushBandwidthLimits();
    void dispatchSyncError(int code, const std::string& message);
    aeris::Value fileStatusTable();
    void resetSettings();
    void forgetOtherAccount();
    std::string heldPathsFilter() const;
    std::shared_ptr<aeris::File> layoutEntry(const char* name) const;
    void handleItemStarted(const aeris::Value& payload);
    void handleItemFinished(const aeris::Value& payload);
    void handleListChangedFiles(const aeris::Value& payload);
    void handleJobFinished();
    void handleError(const aeris::Value& payload);
    // Runs again after the series' next pause (RETRY_*); cancelRetry ends the series.
    void scheduleRetry();
    void cancelRetry();

    // "version" and "config" (SyncEngineConfig.cpp).
    void readVersion();
    void writeVersion();
    void readConfig();
    void writeConfig();

    bool m_useNativeExtensions = true;
    bool m_debug = false;
    std::shared_ptr<aeris::File> m_rootSyncDirectory;
    aeris::Value m_config;
    std::string m_internalVersion;
    bool m_isInitialized = false, m_isStarted = false, m_isStopping = false, m_isAborting = false,
         m_isFailing = false;
    std::optional<double> m_lastSuccessfulSync;
    bool m_isSynchronizing = false, m_needsSynchronizing = false;
    bool m_analysisComplete = false;
    bool m_directoryStatusSynchronized = false;
    std::string m_serverEndpoint = SERVER_ENDPOINT_DEFAULT;
    std::string m_accessToken, m_userId, m_fileFilter;
    std::uint32_t m_downloadBandwidthLimit = 0, m_uploadBandwidthLimit = 0;
    std::string m_proxyHost;
    std::uint32_t m_proxyPort = 0;
    std::string m_proxyUsername, m_proxyPassword;
    std::string m_conflictResolutionSuffix = SYNC_CONFLICT_RESOLUTION_SUFFIX_DEFAULT;
    std::vector<std::weak_ptr<SyncFile>> m_fileRegistry;
    aeris::Value m_fileActivity = aeris::Value::map();
    std::vector<SyncFilePtr> m_fileStack;
    // Paths the running job worked on or whose status changed meanwhile: the others it found equal.
    std::set<std::string> m_pathsSeenDuringRun;
    void settleUntouchedStatuses();
    bool m_usePushNotifications = true;
    int m_pollingFrequency = 0;
    const NetworkState* m_minimumNetworkStateForSynchronizing = &NetworkState::MOBILE;
    const NetworkState* m_networkState = &NetworkState::UNKNOWN;
    NetworkStateSource m_networkStateSource;
    std::shared_ptr<SyncExtension> m_extension;
    aeris::ListenerId m_statusListener;
    // On the application object it was added to (tests make fresh ones).
    std::weak_ptr<aeris::EventDispatcher> m_networkChangeTarget;
    aeris::ListenerId m_networkChangeListener;
    bool m_cleaningUp = false;
    std::shared_ptr<EventPoller> m_eventPoller;
    std::shared_ptr<aeris::Timer> m_retryTimer;
    int m_retriesInARow = 0;
    double m_retryDueAt = 0;
    // The running job met a passing fault on one of its files and is failing for it.
    bool m_retryAfterFailing = false;
    // A change was notified while a run was under way: a run that fails must not end on it,
    // or the change waits for the next notification.
    bool m_changedDuringRun = false;
    bool m_pushIsAvailable = true;
    std::vector<aeris::ListenerId> m_pushListeners;
    bool m_networkFromPush = false;
};

}  // namespace sv::sync
