#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "aeris/core/ListenerId.h"
#include "editor/app/QKProjectFileSink.h"
#include "aeris/core/Value.h"
#include "neb/core/NEBMessageHandler.h"
#include "neb/core/NEBStateMessage.h"

namespace aeris {
class ByteArray;
class Event;
}  // namespace aeris

namespace ui {
class QKBasePanelModule;
}  // namespace ui

namespace sv::sync {
class SyncEngine;
class SyncFile;
class SyncEngineErrorEvent;
class SyncEngineProgressEvent;
class SyncFileEvent;
class SyncFileErrorEvent;
class SyncFileProgressEvent;
class SyncFileConflictEvent;
class SyncFileMoveEvent;
}  // namespace sv::sync

namespace neb {
class NEBControlMessage;
class NEBFile;
}  // namespace neb

namespace convert {
class QKDataStream;
}

namespace media {

class QKSkyvaultFilesystem;
class QKSyncFile;
using QKSyncFilePtr = std::shared_ptr<QKSyncFile>;

// The application's one wrapper of the sync client: the gallery lists, saves, loads,
// copies, moves and deletes the store's projects through it, switches synchronisation on
// and off, and hears the client's events as control messages (targets) and broadcasts.
//
// Answers: every asynchronous operation takes the caller's state message, sets its state
// (STATE_COMPLETE or STATE_ERROR), adds its results under fixed keys ("files", "file",
// "directory", "filedata", "error") and sends it once; what the caller put there stays.
//
// Saves never write in place: the blocks go into an exclusive temporary in the sync root's
// "tmp", which is synced and renamed over the project at the end and only then reported
// changed; any failure removes the temporary and keeps the old project, so neither a crash
// nor a run can see, or upload, a cut project.
//
// Sign-in comes from the cloud client ("skyvault"); a token the service refuses stops
// synchronisation and asks the client for one refresh; a token refused again right after
// that refresh stops it for good and tells the targets once. Script thread only.
class QKSyncEngine : public neb::NEBMessageHandler {
public:
    static constexpr const char* STATE_COMPLETE = "QKSyncEngineStateComplete";
    static constexpr const char* STATE_PROGRESS = "QKSyncEngineStateProgress";
    static constexpr const char* STATE_ERROR = "QKSyncEngineStateError";
    static constexpr const char* STATE_CANCELED = "QKSyncEngineStateCanceled";
    static constexpr const char* SELECTOR_PROGRESS = "QKSyncEngineProgress";
    // Data: "error" (the engine's text), "code" (SyncEngineError), "retryIn" (ms until the
    // run is tried again by itself, 0 when it is not).
    static constexpr const char* SELECTOR_ERROR = "QKSyncEngineError";
    static constexpr const char* SELECTOR_AUTHENTICATION = "QKSyncEngineAuthentication";
    static constexpr const char* SELECTOR_ENGINE_SYNC_STARTED = "QKSyncEngineSyncStarted";
    static constexpr const char* SELECTOR_ENGINE_SYNC_COMPLETED = "QKSyncEngineSyncCompleted";
    static constexpr const char* SELECTOR_ENGINE_STOPPED = "QKSyncEngineStopped";
    static constexpr const char* SELECTOR_ENGINE_STARTED = "QKSyncEngineStarted";
    static constexpr const char* SELECTOR_ENGINE_ABORTED = "QKSyncEngineAborted";
    static constexpr const char* SELECTOR_FILE_COMPLETED = "QKSyncEngineFileCompleted";
    static constexpr const char* SELECTOR_FILE_CREATED = "QKSyncEngineFileCreated";
    static constexpr const char* SELECTOR_FILE_DELETED = "QKSyncEngineFileDeleted";
    static constexpr const char* SELECTOR_FILE_ERROR = "QKSyncEngineFileError";
    static constexpr const char* SELECTOR_FILE_STARTED = "QKSyncEngineFileStarted";
    static constexpr const char* SELECTOR_FILE_UPDATED = "QKSyncEngineFileUpdated";
    static constexpr const char* SELECTOR_FILE_PROGRESS = "QKSyncEngineFileProgress";
    static constexpr const char* SELECTOR_FILE_CONFLICT_STARTED = "QKSyncEngineFileConflictStarted";
    static constexpr const char* SELECTOR_FILE_CONFLICT_COMPLETED = "QKSyncEngineFileConflictCompleted";
    static constexpr const char* SELECTOR_FILE_MOVE_STARTED = "QKSyncEngineFileMoveStarted";
    static constexpr const char* SELECTOR_FILE_MOVE_COMPLETED = "QKSyncEngineFileMoveCompleted";
    static constexpr const char* SELECTOR_NETWORK_CHANGE = "QKSyncEngineNetworkChange";
    static constexpr const char* NETWORK_STATE_UNKNOWN = "QKSyncEngineNetworkStateUnknown";
    static constexpr const char* NETWORK_STATE_MOBILE = "QKSyncEngineNetworkStateMobile";
    static constexpr const char* NETWORK_STATE_OFFLINE = "QKSyncEngineNetworkStateOffline";
    static constexpr const char* NETWORK_STATE_WIFI = "QKSyncEngineNetworkStateWiFi";
    static constexpr const char* CONFLICT_RESOLUTION_SUFFIX =
        "$$$/QKSyncEngine/ConflictResolutionSuffix= (Conflicted copy from %MANUFACTURER% %MODEL% on %YYYY%-%MM%-%DD%)";
    static constexpr const char* PREFS_KEY = "syncEngine";

    // The singleton, made (and the client initialised) on first use.
    static std::shared_ptr<QKSyncEngine> get_instance();
    static void resetForTesting();
    // `folder` joined with `name`, a "/" put between unless `folder` ends in one.
    static std::string ensurePath(const std::string& folder, const std::string& name);

    std::string className() const override { return "QKSyncEngine"; }

    // ---- lifecycle, settings, sign-in ----
    bool get_isInitialized() const;
    bool get_isStarted() const;
    bool get_isSynchronizing() const;
    bool get_isAuthenticated() const;
    std::string get_fileFilter() const;
    aeris::Value get_lastSuccessfulSync() const;
    std::string get_networkState() const;
    bool get_needsSynchronizing() const;
    std::uint32_t get_downloadBandwidthLimit() const;
    void set_downloadBandwidthLimit(std::uint32_t limit);
    std::uint32_t get_uploadBandwidthLimit() const;
    void set_uploadBandwidthLimit(std::uint32_t limit);
    bool get_wifiOnly() const;
    void set_wifiOnly(bool wifiOnly);
    void addTarget(const neb::NEBObjectPtr& target);
    void removeTarget(const neb::NEBObjectPtr& target);
    bool isOutOfCloudStorage() const { return iIsOutOfCloudStorage; }
    // The ms until the last refused run is tried again by itself (0: none waits), and that
    // refusal's code (SyncEngineError).
    double retryPendingMs(int& code) const;
    QKSyncFilePtr createSyncFile(const std::shared_ptr<sv::sync::SyncFile>& file) const;
    void readPrefs();
    void writePrefs();
    // Answers `reply` with STATE_COMPLETE, STATE_CANCELED or STATE_ERROR once the sign-in
    // ends; `panel` is the one it is asked from.
    void requestAuthentication(const neb::NEBStateMessagePtr& reply,
                               const std::shared_ptr<ui::QKBasePanelModule>& panel = nullptr, bool flag = true);
    void setupAuthentication();
    void initialize();
    // What was wrong with the engine's own settings files at this run's start and what was
    // done about it, as a line for the window; empty when nothing was, or no wrapper was made.
    static std::string settingsProblem();
    void start();
    void stop();
    void terminate();
    bool setAuthentication(const std::string& accessToken, const std::string& userId);
    void setFileFilter(const std::string& filter);
    const std::shared_ptr<QKSkyvaultFilesystem>& skyvaultClient() const { return iSkyvaultClient; }
    std::string syncFolder() const { return iSyncFolder; }

    // ---- listing, copies, moves ----
    // The framework file of the record's project: "files" plus the record's path.
    std::shared_ptr<neb::NEBFile> getNEBFileFromSyncFile(const QKSyncFile& file) const;
    bool exists(const QKSyncFile& file) const;
    void getInternalDirectory(const std::shared_ptr<sv::sync::SyncFile>& folder, const neb::NEBStateMessagePtr& reply);
    void getDirectory(const QKSyncFile& folder, const neb::NEBStateMessagePtr& reply);
    void getRootDirectories(const neb::NEBStateMessagePtr& reply);
    void copyTo(const QKSyncFile& destination, const QKSyncFile& source, const neb::NEBStateMessagePtr& reply);
    void moveTo(const QKSyncFile& source, const QKSyncFile& destination, const neb::NEBStateMessagePtr& reply);

    // ---- saving ----
    // A streamed save between its start and its completion (or failure).
    struct SaveHandle;
    using SaveHandlePtr = std::shared_ptr<SaveHandle>;
    void saveFile(const std::shared_ptr<neb::NEBFile>& file, const std::string& folderPath,
                  const neb::NEBStateMessagePtr& reply);
    void createDirectory(const QKSyncFile& folder, const neb::NEBStateMessagePtr& reply);
    // The save's failure; `error` (an errno) names a full disk in the text.
    void sendSaveError(const neb::NEBStateMessagePtr& reply, int error = 0);
    bool progressSaveSyncFileStream(std::span<const std::uint8_t> bytes, const SaveHandlePtr& handle,
                                    const neb::NEBStateMessagePtr& reply);
    bool completeSaveSyncFileStream(const SaveHandlePtr& handle, const neb::NEBStateMessagePtr& reply);
    // Never null: a failed start answers the error and hands back a closed handle.
    SaveHandlePtr startSaveSyncFileStream(const QKSyncFilePtr& file, const neb::NEBStateMessagePtr& reply);
    // For the commit of this save: a project that is no longer `expected` (another window
    // saved over it meanwhile) stays as it is, and the save takes the free store path
    // `divert` gives instead. A project that is gone is saved as usual.
    void guardSaveSyncFileStream(const SaveHandlePtr& handle, const editor::app::QKFileIdentity& expected,
                                 std::function<std::string()> divert);
    // Once committed: the store path the save went to when it went aside (empty when it
    // went where it was started for), and the file it wrote.
    static std::string divertedPath(const SaveHandlePtr& handle);
    static std::optional<editor::app::QKFileIdentity> savedIdentity(const SaveHandlePtr& handle);
    void saveSyncFile(const QKSyncFilePtr& file, std::span<const std::uint8_t> bytes,
                      const neb::NEBStateMessagePtr& reply);

    // ---- loading, reading, deleting ----
    void deleteFile(const QKSyncFilePtr& file, const neb::NEBStateMessagePtr& reply);
    // A reader on the project, null for a folder, a missing file or one that cannot be opened.
    std::shared_ptr<convert::QKDataStream> createDataStream(const QKSyncFile& file);
    void loadFile(const QKSyncFile& file, const neb::NEBStateMessagePtr& reply);

    // ---- the client's events ----
    void sendMessageToTargets(const std::shared_ptr<neb::NEBControlMessage>& message);
    void sendMessage(const std::string& selector);
    void sendMessageForFile(const std::string& selector, const QKSyncFilePtr& file);
    void handleSyncEngineEvent(const std::shared_ptr<aeris::Event>& event);
    bool stateMessage(const std::shared_ptr<neb::NEBStateMessage>& message) override;
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    // The progress text's time left and speed ("" each when the text does not match).
    static std::pair<std::string, std::string> progressTimes(const std::string& info);

protected:
    void construct(const aeris::XML& xml) override;

private:
    // Sets aside the config or version file the engine's start-up error names; false when it
    // names neither or the file cannot be moved.
    bool setAsideDamagedSettings(const std::string& why);
    void handleSyncEngineFileMove(const sv::sync::SyncFileMoveEvent& event);
    void handleSyncEngineFileConflict(const sv::sync::SyncFileConflictEvent& event);
    void handleFileEvent(const sv::sync::SyncFileEvent& event);
    void handleSyncEngineFileError(const sv::sync::SyncFileErrorEvent& event);
    void handleSyncEngineFileProgress(const sv::sync::SyncFileProgressEvent& event);
    void handleSyncEngineProgress(const sv::sync::SyncEngineProgressEvent& event);
    void handleSyncEngineAuthentication(const sv::sync::SyncEngineErrorEvent& event);
    void handleSyncEngineError(const sv::sync::SyncEngineErrorEvent& event);
    void setupStaticEventListener();
    void setupEventListener();
    void removeEventListener();
    std::shared_ptr<neb::NEBControlMessage> ownMessage(const std::string& selector);
    void broadcast(const std::string& selector);
    void continueImport(const neb::NEBStateMessagePtr& message);
    void importLoaded(const neb::NEBStateMessagePtr& message, const std::shared_ptr<neb::NEBFile>& source);
    // A save a crash cut short left its temporary in "tmp" or beside the project: it goes at
    // the next start.
    void removeStaleTemporaries();
    // The exclusive temporary for a save of the file `target` (native path), on its file
    // system; -1 with errno on failure.
    int openTemporary(std::string& temporary, const std::string& target) const;
    // Synced (unless `synced` already), renamed over the project, the folder synced, the
    // project reported changed. With `aside`, never over a file that stands at the target.
    // False with errno.
    bool commitTemporary(int fd, const std::string& temporary, const std::shared_ptr<sv::sync::SyncFile>& target,
                         bool aside = false, bool synced = false);

    std::shared_ptr<sv::sync::SyncEngine> iSyncEngine;
    std::shared_ptr<QKSkyvaultFilesystem> iSkyvaultClient;
    std::string iSyncFolder;
    std::string iSettingsProblem;
    std::vector<neb::NEBObjectPtr> iTargetList;
    bool iHasEventListenerSetup = false;
    bool iIsOutOfCloudStorage = false;
    int iLastErrorCode = 0;
    std::shared_ptr<neb::NEBControlMessage> iProgressControlMsg;
    std::vector<aeris::ListenerId> iListeners;
    // A refresh asked for a refused token, and whether the token now held came from one.
    bool iRefreshing = false;
    bool iTokenFromRefresh = false;
};

}  // namespace media
