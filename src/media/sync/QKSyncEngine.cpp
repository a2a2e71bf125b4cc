/*
 * Holds the process's one wrapper around the shared sync engine and runs that engine's life:
 * set-up, credentials, stored preferences, start and stop. The constructor step takes the cloud
 * client and the engine, registers the engine-level listeners, initialises the engine and then
 * reads the preferences, which may start it. A start first fetches the token and user id from the
 * cloud client and hands them over while the engine is stopped. Engine events return through
 * handleSyncEngineEvent; the listeners for files, progress and errors are added with the first
 * target and dropped with the last.
 */
#include "media/sync/QKSyncEngine.h"

#include <filesystem>
#include <regex>
#include <system_error>

#include "aeris/core/ClassState.h"
#include "aeris/core/Errors.h"
#include "aeris/ext/NativeExtensions.h"
#include "aeris/io/File.h"
#include "media/skyvault/QKSkyvaultFilesystem.h"
#include "media/sync/QKSyncEngineTrace.h"
#include "media/sync/QKSyncFile.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBMessage.h"
#include "neb/resource/NEBLocale.h"
#include "neb/resource/NEBPrefs.h"
#include "sync/SyncConstants.h"
#include "sync/SyncEngine.h"
#include "sync/SyncEngineError.h"
#include "sync/SyncEvents.h"
#include "sync/SyncExtension.h"
#include "sync/SyncFile.h"

namespace media {

namespace fs = std::filesystem;
using sv::sync::SyncEngine;
using sv::sync::SyncFile;

namespace {

// A function-local static is built on first use, so the slot is ready whatever order the static
// objects of other source files are built in.
std::shared_ptr<QKSyncEngine>& cInstance() {
    static std::shared_ptr<QKSyncEngine> instance;
    return instance;
}

// Built during static initialisation with just the function's address, so no wrapper comes into
// being here.
const aeris::ClassState::Entry kClassState(&QKSyncEngine::resetForTesting);

// The engine-level types, registered for the wrapper's whole life.
const char* const kStaticTypes[] = {sv::sync::SyncEngineEvent::SYNC_STARTED, sv::sync::SyncEngineEvent::SYNC_COMPLETED,
                                    sv::sync::SyncEngineEvent::ENGINE_STARTED,
                                    sv::sync::SyncEngineEvent::ENGINE_STOPPED};
// The thirteen registered while there are targets.
const char* const kTargetTypes[] = {
    sv::sync::SyncEngineProgressEvent::SYNC_PROGRESS,         sv::sync::SyncEngineErrorEvent::SYNC_ERROR,
    sv::sync::SyncFileConflictEvent::SYNC_FILE_CONFLICT_STARTED, sv::sync::SyncFileConflictEvent::SYNC_FILE_CONFLICT_COMPLETED,
    sv::sync::SyncFileMoveEvent::SYNC_FILE_MOVE_STARTED,      sv::sync::SyncFileMoveEvent::SYNC_FILE_MOVE_COMPLETED,
    sv::sync::SyncFileErrorEvent::SYNC_FILE_ERROR,            sv::sync::SyncFileProgressEvent::SYNC_FILE_PROGRESS,
    sv::sync::SyncFileEvent::SYNC_FILE_COMPLETED,             sv::sync::SyncFileEvent::SYNC_FILE_CREATED,
    sv::sync::SyncFileEvent::SYNC_FILE_DELETED,               sv::sync::SyncFileEvent::SYNC_FILE_STARTED,
    sv::sync::SyncFileEvent::SYNC_FILE_UPDATED};

// Ids of the listeners for kTargetTypes. They live outside the wrapper, so resetForTesting has to
// clear them itself; dropping the instance would leave them behind.
std::vector<aeris::ListenerId>& targetListeners() {
    static std::vector<aeris::ListenerId> ids;
    return ids;
}

}  // namespace

// The slot is filled only once create has returned. Code that runs during construction must
// therefore use its own object and not call back in here, where the slot would still be empty.
std::shared_ptr<QKSyncEngine> QKSyncEngine::get_instance() {
    if (!cInstance()) cInstance() = neb::NEBObject::create<QKSyncEngine>();
    return cInstance();
}

// Looks into the slot directly instead of through get_instance, so asking for the problem never
// creates a wrapper or initialises the engine.
std::string QKSyncEngine::settingsProblem() { return cInstance() ? cInstance()->iSettingsProblem : std::string(); }

// Undoes what the wrapper registered while its pointers are still held: listeners first, since
// removing them needs iSyncEngine, then the broadcasts, then the members. The slot is emptied last
// because `instance` is a reference to that very slot.
void QKSyncEngine::resetForTesting() {
    if (auto& instance = cInstance()) {
        if (instance->iSyncEngine)
            for (auto id : instance->iListeners) instance->iSyncEngine->removeEventListener(id);
        for (auto id : targetListeners())
            if (instance->iSyncEngine) instance->iSyncEngine->removeEventListener(id);
        targetListeners().clear();
        instance->iTargetList.clear();
        neb::NEBMessage::unregisterForBroadcast(QKSkyvaultFilesystem::SELECTOR_SIGNED_IN, instance);
        neb::NEBMessage::unregisterForBroadcast(QKSkyvaultFilesystem::SELECTOR_SIGNED_OUT, instance);
        // A refresh still asked for holds a message to the wrapper in the client.
        instance->iSkyvaultClient.reset();
        instance->iSyncEngine.reset();
        instance->iProgressControlMsg.reset();
    }
    cInstance().reset();
}

// "a/b" with "c" gives "a/b/c": the last slash is at 1, not at the final index 2, so one is added.
// "a/" with "c" gives "a/c". An empty folder has no slash at all and yields "/c".
std::string QKSyncEngine::ensurePath(const std::string& folder, const std::string& name) {
    const auto slash = folder.rfind('/');
    return (slash == std::string::npos || slash != folder.size() - 1 ? folder + "/" : folder) + name;
}

void QKSyncEngine::construct(const aeris::XML& xml) {
    neb::NEBMessageHandler::construct(xml);
    try {
        iHasEventListenerSetup = false;
        iTargetList.clear();
        // The cast leaves null when the manager has no client of this type. Sign-in code therefore
        // tests the pointer, and get_isAuthenticated answers false without one.
        iSkyvaultClient = std::dynamic_pointer_cast<QKSkyvaultFilesystem>(
            QKServiceClientManager::getServiceClient(QKSkyvaultFilesystem::CLIENT_ID));
        iIsOutOfCloudStorage = false;
        iSyncFolder = (aeris::File::applicationStoragePath() / "sync").string();
        std::error_code error;
        fs::create_directories(iSyncFolder, error);
        // One message object serves both kinds of progress event, which saves building one per
        // tick. The handlers set its selector anew before each send, so a receiver that keeps the
        // pointer will see it change.
        iProgressControlMsg =
            std::make_shared<neb::NEBControlMessage>(SELECTOR_PROGRESS, sharedAs<neb::NEBObject>(), false, "controlStateNone");
        iProgressControlMsg->set_data(aeris::Value::map());
        iSyncEngine = SyncEngine::instance();
        // Listeners come before initialize and readPrefs, so an engine started from the stored
        // preferences already has someone to hear its start event.
        setupStaticEventListener();
        initialize();
        // Must follow initialize, which sets the Wi-Fi minimum: the other way round, that default
        // would overwrite the user's stored choice, and a stored start would reach an engine not
        // yet initialised.
        readPrefs();
    } catch (const std::exception&) {
        syncTrace("Cannot instantiate SyncEngine");
    }
}

// ---- settings --------------------------------------------------------------------------

bool QKSyncEngine::get_isInitialized() const { return iSyncEngine->isInitialized(); }
bool QKSyncEngine::get_isStarted() const { return iSyncEngine->isStarted(); }
bool QKSyncEngine::get_isSynchronizing() const { return iSyncEngine->isSynchronizing(); }
bool QKSyncEngine::get_isAuthenticated() const { return iSkyvaultClient && iSkyvaultClient->isLoggedIn(); }
std::string QKSyncEngine::get_fileFilter() const { return iSyncEngine->fileFilter(); }
// Without a recorded successful run the answer is a null Value, so callers must test for null
// before using it as a time.
aeris::Value QKSyncEngine::get_lastSuccessfulSync() const {
    const auto last = iSyncEngine->lastSuccessfulSync();
    return last ? aeris::Value(*last) : aeris::Value::null();
}
bool QKSyncEngine::get_needsSynchronizing() const { return iSyncEngine->needsSynchronizing(); }
std::uint32_t QKSyncEngine::get_downloadBandwidthLimit() const { return iSyncEngine->downloadBandwidthLimit(); }
void QKSyncEngine::set_downloadBandwidthLimit(std::uint32_t limit) { iSyncEngine->setDownloadBandwidthLimit(limit); }
std::uint32_t QKSyncEngine::get_uploadBandwidthLimit() const { return iSyncEngine->uploadBandwidthLimit(); }
void QKSyncEngine::set_uploadBandwidthLimit(std::uint32_t limit) { iSyncEngine->setUploadBandwidthLimit(limit); }

// States are told apart by address, not by content. A null pointer or a state other than these
// three falls through to NETWORK_STATE_UNKNOWN.
std::string QKSyncEngine::get_networkState() const {
    const auto* state = iSyncEngine->networkState();
    if (state == &sv::sync::NetworkState::WIFI) return NETWORK_STATE_WIFI;
    if (state == &sv::sync::NetworkState::MOBILE) return NETWORK_STATE_MOBILE;
    if (state == &sv::sync::NetworkState::OFFLINE) return NETWORK_STATE_OFFLINE;
    return NETWORK_STATE_UNKNOWN;
}

bool QKSyncEngine::get_wifiOnly() const {
    return iSyncEngine->minimumNetworkStateForSynchronizing() == &sv::sync::NetworkState::WIFI;
}

void QKSyncEngine::set_wifiOnly(bool wifiOnly) {
    iSyncEngine->setMinimumNetworkStateForSynchronizing(wifiOnly ? &sv::sync::NetworkState::WIFI
                                                                 : &sv::sync::NetworkState::MOBILE);
    // Saved at once, so the choice outlasts the run even if the engine is never started or stopped
    // afterwards.
    writePrefs();
}

void QKSyncEngine::writePrefs() {
    aeris::Value prefs = neb::NEBPrefs::prefs(neb::NEBPrefs::MAIN_PREFS);
    if (!prefs.isMap()) return;
    // Replaces the whole entry with both values read back from the engine, so a key added to this
    // entry must be written here too or the next save drops it.
    prefs.set(PREFS_KEY, aeris::Value::map({{"isStarted", get_isStarted()}, {"onlySyncOnWiFi", get_wifiOnly()}}));
    neb::NEBPrefs::savePrefs(neb::NEBPrefs::MAIN_PREFS);
}

void QKSyncEngine::readPrefs() {
    const aeris::Value prefs = neb::NEBPrefs::prefs(neb::NEBPrefs::MAIN_PREFS);
    if (!prefs.isMap() || !prefs[PREFS_KEY].isMap()) return;
    const aeris::Value entry = prefs[PREFS_KEY];
    const aeris::Value wifi = entry["onlySyncOnWiFi"];
    // A missing key leaves the minimum that the engine already has. {"onlySyncOnWiFi": false,
    // "isStarted": true} sets MOBILE and then starts, in that order, so the first run already
    // obeys the network choice.
    if (!wifi.isNull() && !wifi.isUndefined())
        iSyncEngine->setMinimumNetworkStateForSynchronizing(wifi.asBool() ? &sv::sync::NetworkState::WIFI
                                                                          : &sv::sync::NetworkState::MOBILE);
    // Only a real boolean true starts the engine; another type under the key counts as not
    // started. start still refuses when nobody is signed in.
    if (entry["isStarted"].isBool() && entry["isStarted"].asBool()) start();
}

// ---- lifecycle -------------------------------------------------------------------------

void QKSyncEngine::initialize() {
    try {
        // The engine is shared and may be initialised already; then its filter, polling and
        // network settings stay as they are.
        if (iSyncEngine->isInitialized()) return;
        const fs::path config = fs::path(iSyncFolder) / SyncEngine::SYNC_CONFIG_FILE;
        std::error_code error;
        // A config file of zero bytes holds no settings, so it is deleted before the engine is
        // initialised. If the size cannot be read, the file is left alone.
        if (fs::is_regular_file(config, error) && fs::file_size(config, error) == 0 && !error) {
            fs::remove(config, error);
            syncTrace("deleting sync config file");
        }
        iSyncEngine->setUseNativeExtensions(aeris::ext::NativeExtensions::has(sv::sync::SyncExtension::EXTENSION_ID));
        try {
            iSyncEngine->initialize(std::make_shared<aeris::File>(iSyncFolder));
        } catch (const aeris::Error& e) {
            // A damaged config or version file would stop sync at every start: it is set
            // aside, kept beside as NAME.damaged, and the engine starts from its defaults.
            if (!setAsideDamagedSettings(e.what())) throw;
            // A failure of this second attempt leaves the inner try, because a handler does not
            // catch what it throws itself. So one call sets aside at most one file and cannot
            // loop.
            iSyncEngine->initialize(std::make_shared<aeris::File>(iSyncFolder));
        }
        removeStaleTemporaries();
        neb::NEBMessage::registerForBroadcast(QKSkyvaultFilesystem::SELECTOR_SIGNED_IN, sharedAs<neb::NEBObject>());
        neb::NEBMessage::registerForBroadcast(QKSkyvaultFilesystem::SELECTOR_SIGNED_OUT, sharedAs<neb::NEBObject>());
        iSyncEngine->setPollingFrequency(600);
        // With no client, or no endpoint from it, the engine keeps the endpoint it has.
        if (iSkyvaultClient && !iSkyvaultClient->getEndpointServer().empty())
            iSyncEngine->setServerEndpoint(iSkyvaultClient->getEndpointServer());
        // The joined text is "*.kldx, isfolder".
        iSyncEngine->setFileFilter(std::string("*") + ".kldx" + ", isfolder");
        iSyncEngine->setConflictResolutionSuffix(neb::NEBLocale::getStringForKey(CONFLICT_RESOLUTION_SUFFIX));
        // The starting default; readPrefs may lower it to MOBILE afterwards.
        iSyncEngine->setMinimumNetworkStateForSynchronizing(&sv::sync::NetworkState::WIFI);
        syncTrace("Initializing the SyncEngine");
    } catch (const std::exception& e) {
        syncTrace(std::string("Cannot initialize SyncEngine ") + e.what());
    }
}

bool QKSyncEngine::setAsideDamagedSettings(const std::string& why) {
    const std::string text(why);
    // The file is picked by a word in the engine's error text, "config" being tried first: a text
    // with both words sets aside the config file. A text with neither gives null, and the caller
    // rethrows the error.
    const char* name = text.find("config") != std::string::npos    ? SyncEngine::SYNC_CONFIG_FILE
                       : text.find("version") != std::string::npos ? SyncEngine::SYNC_VERSION_FILE
                                                                   : nullptr;
    if (!name) return false;
    const fs::path file = fs::path(iSyncFolder) / name, aside = file.string() + ".damaged";
    std::error_code error;
    if (!fs::is_regular_file(file, error)) return false;
    // The new name is in the same folder, so this is a plain rename. An earlier .damaged file of
    // that name is replaced, which means just the latest damaged copy is kept.
    fs::rename(file, aside, error);
    if (error) return false;
    std::string reason = why;
    if (reason.ends_with('.')) reason.pop_back();
    // Filled in only after the rename has succeeded, so the message never reports a move that did
    // not happen. The final full stop of the reason is cut because the text goes into brackets:
    // "Bad config." becomes "(Bad config)".
    iSettingsProblem = file.string() + ": the sync settings could not be read (" + reason +
                       "); they were set aside as " + aside.filename().string() + " and sync starts from its defaults";
    syncTrace(iSettingsProblem);
    return true;
}

// Errors are traced and not passed on, so a caller learns the outcome from get_isStarted or the
// started event. Calling it on a running engine does nothing.
void QKSyncEngine::start() {
    try {
        if (iSyncEngine->isStarted()) return;
        if (!get_isAuthenticated()) {
            syncTrace("Cannot start the engine as it's not authenticated");
            return;
        }
        // The client is not null here, since get_isAuthenticated has just answered true. The token
        // is fetched at each start, so one renewed since the last start is picked up.
        const auto token = iSkyvaultClient->getAccessToken();
        setAuthentication(token ? *token : std::string(), iSkyvaultClient->getUserID());
        iSyncEngine->start();
        syncTrace("Starting the SyncEngine with file filter " + iSyncEngine->fileFilter());
    } catch (const std::exception& e) {
        syncTrace(e.what());
    }
}

void QKSyncEngine::stop() {
    // Makes stop repeatable: callers such as setFileFilter and the sign-out handler call it
    // without asking first, and an engine that is not running sends no notice.
    if (!iSyncEngine->isInitialized() || !iSyncEngine->isStarted()) return;
    iSyncEngine->stop();
    syncTrace("Stopping the SyncEngine");
    // This message comes back to stateMessage, which then tells targets and broadcasts the stop.
    // The engine's own ENGINE_STOPPED event sends the same selector, so receivers must cope with
    // hearing it twice for one stop.
    auto notice = std::make_shared<neb::NEBStateMessage>("sendStopEvent", sharedAs<neb::NEBObject>(), "None");
    notice->set_sender(sharedAs<neb::NEBObject>());
    notice->sendLater(100);
}

void QKSyncEngine::terminate() {
    if (!iSyncEngine->isInitialized()) return;
    iSyncEngine->terminate();
    syncTrace("Terminating the SyncEngine");
}

// False means the engine is not initialised and took neither value. A running engine is stopped so
// that credentials do not change under a run, and it is not started again: that is left to the
// caller.
bool QKSyncEngine::setAuthentication(const std::string& accessToken, const std::string& userId) {
    if (!iSyncEngine->isInitialized()) return false;
    if (iSyncEngine->isStarted()) stop();
    iSyncEngine->setAccessToken(accessToken);
    iSyncEngine->setUserId(userId);
    return true;
}

void QKSyncEngine::setupAuthentication() {
    // Leaves a started or synchronising engine alone, because setAuthentication would stop it.
    if (!get_isAuthenticated() || iSyncEngine->isStarted() || iSyncEngine->isSynchronizing()) return;
    const auto token = iSkyvaultClient->getAccessToken();
    setAuthentication(token ? *token : std::string(), iSkyvaultClient->getUserID());
}

// The cloud sign-in through the service-client manager (its name and password panel);
// the manager answers the wrapper, which answers the caller in its own states.
void QKSyncEngine::requestAuthentication(const neb::NEBStateMessagePtr& reply,
                                         const std::shared_ptr<ui::QKBasePanelModule>& panel, bool flag) {
    // Carries the caller's reply inside it; the "authentication" branch of stateMessage turns the
    // client's state into the wrapper's and passes it on.
    auto message = std::make_shared<neb::NEBStateMessage>("authentication", sharedAs<neb::NEBObject>(), "None", reply);
    message->set_sender(sharedAs<neb::NEBObject>());
    message->set_data(aeris::Value::map());
    // With no client the error is fed through stateMessage directly, so the caller is answered
    // along the same path as after a real sign-in.
    if (!iSkyvaultClient) {
        message->set_state(QKServiceClient::STATE_ERROR);
        stateMessage(message);
        return;
    }
    QKServiceClientManager::get_instance()->authenticate(iSkyvaultClient, message, panel, flag, "mediaLoginPanelModule");
}

// The engine stays stopped under the new filter until start is called.
void QKSyncEngine::setFileFilter(const std::string& filter) {
    stop();
    iSyncEngine->setFileFilter(filter);
}

// ---- targets and listeners ---------------------------------------------------------------

void QKSyncEngine::addTarget(const neb::NEBObjectPtr& target) {
    // Adding a target twice has no effect, so one removeTarget is enough to take it out. The
    // pointer must not be null, as every send calls the target through it.
    for (const auto& t : iTargetList)
        if (t == target) return;
    iTargetList.push_back(target);
    setupEventListener();
}

void QKSyncEngine::removeTarget(const neb::NEBObjectPtr& target) {
    std::erase(iTargetList, target);
    if (iTargetList.empty()) removeEventListener();
}

void QKSyncEngine::setupStaticEventListener() {
    // The callbacks hold the wrapper weakly: the wrapper owns a pointer to the engine and the
    // engine keeps the callbacks, so a strong pointer would keep both alive for good.
    std::weak_ptr<QKSyncEngine> self = sharedAs<QKSyncEngine>();
    for (const char* type : kStaticTypes)
        iListeners.push_back(iSyncEngine->addEventListener(type, [self](const aeris::EventPtr& e) {
            if (auto wrapper = self.lock()) wrapper->handleSyncEngineEvent(e);
        }));
}

void QKSyncEngine::setupEventListener() {
    // addTarget calls this for every new target; the flag keeps a second target from registering
    // the types again, which would deliver each event twice.
    if (iHasEventListenerSetup) return;
    iHasEventListenerSetup = true;
    std::weak_ptr<QKSyncEngine> self = sharedAs<QKSyncEngine>();
    for (const char* type : kTargetTypes)
        targetListeners().push_back(iSyncEngine->addEventListener(type, [self](const aeris::EventPtr& e) {
            if (auto wrapper = self.lock()) wrapper->handleSyncEngineEvent(e);
        }));
}

void QKSyncEngine::removeEventListener() {
    if (!iHasEventListenerSetup) return;
    iHasEventListenerSetup = false;
    for (auto id : targetListeners()) iSyncEngine->removeEventListener(id);
    targetListeners().clear();
}

QKSyncFilePtr QKSyncEngine::createSyncFile(const std::shared_ptr<SyncFile>& file) const {
    return QKSyncFile::createSyncFile(file);
}

}  // namespace media
