/*
 * Lists the folders of a cloud storage account, shows them in the media browser and imports the
 * chosen file or reports the chosen folder. Navigation ends in applyHistory, which shows a kept
 * listing or sends a request whose answer returns through stateMessage to onDirectoryGet. An
 * import starts in loadData, which loads either a picture rendition or the file's bytes; the bytes
 * also come back through stateMessage. A null current node stands for the root throughout, and a
 * listing counts as loaded once it is an array, even an empty one. A pending listing is recognised
 * by its message object, so clearing or replacing iListingMessage discards the older answer.
 */
#include "media/skyvault/QKSkyvaultMediaHandler.h"

#include <algorithm>
#include <cctype>

#include "aeris/core/ByteArray.h"
#include "media/QKServiceClient.h"
#include "media/skyvault/QKPSDImportViewController.h"
#include "media/skyvault/QKSkyvaultFilesystem.h"
#include "media/skyvault/QKSkyvaultFolderViewController.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBMessage.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/net/NEBHTTPMethod.h"
#include "neb/resource/NEBLocale.h"
#include "ui/QKAImage.h"
#include "ui/QKImage.h"
#include "ui/QKNavigationView.h"
#include "ui/QKTableControl.h"
#include "utils/QKImportPixelWidth.h"
#include "utils/QKMetrionWrapper.h"
#include "utils/QKUtils.h"

namespace media {

namespace {

std::string upper(std::string text) {
    // The cast matters: toupper is undefined for negative values, which bytes above 127 become
    // where char is signed.
    for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string lower(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool listed(const std::vector<std::string>& list, const std::string& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

std::string text(const char* key) { return neb::NEBLocale::getStringForKey(key); }

// Anything that is not an array, null included, gives an empty vector, so callers need no check of
// their own.
std::vector<aeris::Value> elements(const aeris::Value& list) {
    std::vector<aeris::Value> out;
    for (std::size_t i = 0; list.isArray() && i < list.size(); ++i) out.push_back(list.at(i));
    return out;
}

}  // namespace

// Entries must be upper case, because they are compared with getExtensionForFile's result. The
// list decides both whether a file is supported and whether it imports as a rendition.
const std::vector<std::string>& QKSkyvaultMediaHandler::SKYVAULT_FILE_FILTERS_EXTENSION() {
    static const std::vector<std::string> list = {"DNG", "3FR", "ARW", "CRW", "CR",  "CR2", "DCR", "ERF", "IIQ", "KDC",
                                                  "MEF", "MFW", "MRW", "MOS", "NEF", "NRW", "ORF", "PEF", "RAF", "RAW",
                                                  "RWL", "RW2", "SR2", "SRF", "SRW", "X3F", "TIF", "TIFF"};
    return list;
}

QKSkyvaultMediaHandler::QKSkyvaultMediaHandler() {
    iWantsGallery = true;
    iType = TYPE;
    iModuleID = "mediaNavigationController";
    iName = "Sky Vault";
    iUIName = text("$$$/QKSkyvaultMediaHandler/Sky Vault=Sky Vault");
    iImageID = "mediaSkyvaultClip";
}

void QKSkyvaultMediaHandler::construct(const aeris::XML& xml) {
    QKMediaHandler::construct(xml);
    // The broadcast is handled in controlMessage, which forgets the listings and the history.
    neb::NEBMessage::registerForBroadcast(QKSkyvaultFilesystem::SELECTOR_SIGNED_OUT, sharedAs<neb::NEBObject>());
}

std::shared_ptr<QKSkyvaultFilesystem> QKSkyvaultMediaHandler::client() const {
    // The client registered now: one made again (a new sign-in record) takes the old one's place.
    auto current = std::dynamic_pointer_cast<QKSkyvaultFilesystem>(
        QKServiceClientManager::getServiceClient(QKSkyvaultFilesystem::CLIENT_ID));
    // The member is replaced only when a lookup succeeds, so the result is null only while no
    // client has ever been found. Callers still have to test for that.
    if (current) iSkyvaultClient = current;
    return iSkyvaultClient;
}

bool QKSkyvaultMediaHandler::get_available() const {
    auto cloud = client();
    return cloud && cloud->isLoggedIn();
}

double QKSkyvaultMediaHandler::getMinimumUIWidth() { return get_available() ? 470 : 580; }

void QKSkyvaultMediaHandler::invokeAgain() {
    if (get_available()) {
        QKMediaHandler::invokeAgain();
        return;
    }
    sendMessageToManager(NEEDS_AUTHENTICATION);
}

// A user who is already signed in is answered at once on the same message. Otherwise the message
// travels on as the parent of the login reply.
void QKSkyvaultMediaHandler::needsAuthentication(const std::shared_ptr<neb::NEBStateMessage>& msg) {
    if (!msg) return;
    if (get_available()) {
        msg->set_state(AUTHENTICATED);
        msg->send();
        return;
    }
    startLogin(msg);
}

void QKSkyvaultMediaHandler::startLogin(const std::shared_ptr<neb::NEBStateMessage>& superMsg) {
    if (!client()) return;
    // superMsg may be null, as when the "startLogin" control message carries no data map.
    auto reply = std::make_shared<neb::NEBStateMessage>("authentication", sharedAs<neb::NEBObject>(), "None", superMsg);
    QKServiceClientManager::get_instance()->authenticate(client(), reply, get_parentPanelModule(), false,
                                                         "mediaLoginPanelModule");
}

// ---- items ----------------------------------------------------------------------------

std::string QKSkyvaultMediaHandler::getExtensionForFile(const aeris::Value& item) {
    const std::string name = item.get("name").isNullOrUndefined() ? std::string() : item.get("name").asString();
    const auto dot = name.rfind('.');
    // "IMG.1.cr2 " gives "CR2": the last dot decides, and trimming comes after the cut. A name
    // without a dot, such as "raw", gives "RAW" and so passes for an extension. A missing name
    // gives an empty string.
    return utils::QKUtils::trim(upper(dot == std::string::npos ? name : name.substr(dot + 1)));
}

std::string QKSkyvaultMediaHandler::getContentTypeForFile(const aeris::Value& item) {
    const aeris::Value& type = item.get("type");
    // Lower-cased so that importRenditionFor can compare with literals such as "image/jpeg";
    // "Image/JPEG " matches too.
    return type.isNullOrUndefined() ? std::string() : utils::QKUtils::trim(lower(type.asString()));
}

std::string QKSkyvaultMediaHandler::getTitleForFile(const aeris::Value& item) {
    const aeris::Value& name = item.get("name");
    return name.isNullOrUndefined() ? std::string() : name.asString();
}

bool QKSkyvaultMediaHandler::isFolder(const aeris::Value& item) {
    const aeris::Value& folder = item.get("isFolder");
    return !folder.isNullOrUndefined() && folder.asBool();
}

bool QKSkyvaultMediaHandler::isSupportedFile(const aeris::Value& item) {
    // When a folder is being chosen, files are never supported. In file mode the answer rests on
    // the name alone, not on the content type.
    if (iTrackMode == TRACK_MODE_FOLDER) return isFolder(item);
    const std::string extension = getExtensionForFile(item);
    if (extension == EXTENSION_PSD) return true;
    // PROJECT_EXTENSION includes its dot, so "KLDX" is compared as ".KLDX". Projects are accepted
    // only while a new document is being made.
    if (upper(PROJECT_EXTENSION) == "." + extension) return iNewDocumentMode;
    return listed(FILE_FILTERS_EXTENSION(), extension) || listed(SKYVAULT_FILE_FILTERS_EXTENSION(), extension);
}

std::vector<aeris::Value> QKSkyvaultMediaHandler::getChildNodes() {
    // A folder not yet listed and an empty one both give an empty vector here. Code that must tell
    // them apart tests isArray on the stored listing instead, as applyHistory and canImport do.
    return elements(iCurrentNode.isNullOrUndefined() ? iRootNodes : iCurrentNode.get("files"));
}

std::vector<int> QKSkyvaultMediaHandler::releasedByTextureBudget(double memoryBytes, int firstVisible,
                                                                 int itemCount) {
    std::vector<int> released;
    // Bytes become megabytes of 1048576, so exactly 157286400 bytes is still within the budget and
    // releases nothing.
    if (memoryBytes / 1048576.0 <= TEXTURE_BUDGET_MB) return released;
    // With first visible 10 and 30 items, start is 4: indexes 4 to 24 stay, 0 to 3 and 25 to 29
    // are returned. With first visible 3, start is held at 0 and 0 to 20 stay.
    const int start = std::max(firstVisible - WINDOW_BEFORE, 0);
    for (int i = 0; i < itemCount; ++i)
        if (i < start || i > start + WINDOW_LENGTH - 1) released.push_back(i);
    return released;
}

// ---- browsing -------------------------------------------------------------------------

void QKSkyvaultMediaHandler::handlerDidSetup() {
    QKMediaHandler::handlerDidSetup();
    // Reopened, the folders that were open come back, each listed again when shown: the
    // cloud may have changed meanwhile.
    iRootNodes = aeris::Value::null();
    // Clearing "files" keeps the path of open folders but makes applyHistory see each one as not
    // listed. iHistory must be set by this point.
    for (auto& step : *iHistory)
        if (step.node.isMap()) step.node.set("files", aeris::Value::null());
    // A publish's folder choice always starts at the top.
    if (iTrackMode == TRACK_MODE_FOLDER) {
        // The new vector goes into both the member and the global state, so the two refer to the
        // same history. ensureGlobalState comes before the entry is written.
        iHistory = std::make_shared<std::vector<QKMediaHistoryItem>>();
        iCurrentNode = aeris::Value::null();
        ensureGlobalState();
        globalState()[iType].history = iHistory;
    }
}

void QKSkyvaultMediaHandler::applyHistory(const QKMediaHistoryItem& item) {
    if (item.type == HISTORY_NODE && iLastHistoryStep == HISTORY_STEP_FORE) willTravelIntoFolder();
    if (iTrackMode == TRACK_MODE_FOLDER) {
        // The selection belonged to the folder being left, and the manager is told so that it can
        // ask canImport again.
        clearSelection();
        sendMessageToManager(IMPORT_STATE_CHANGED);
    }
    // Tests for an array rather than for content: an empty folder that was already listed shows
    // the "no files" text without another request.
    const bool cached = item.node.isNullOrUndefined() ? iRootNodes.isArray() : item.node.get("files").isArray();
    if (cached) {
        showMessage(getChildNodes().empty() ? text(NO_FILES) : "");
        refreshTable();
        return;
    }
    requestListing(item.node);
}

void QKSkyvaultMediaHandler::requestListing(const aeris::Value& node) {
    if (!client()) return;
    // Balanced by progressEnd in onDirectoryGet when the answer to this listing arrives.
    progressStart();
    const bool root = node.isNullOrUndefined();
    // Replacing the message makes the answer to an earlier listing stale. Its selector is what
    // stateMessage uses to route the answer to onDirectoryGet.
    iListingMessage =
        std::make_shared<neb::NEBStateMessage>(root ? "getRootDirectories" : "getDirectory", sharedAs<neb::NEBObject>());
    // The node travels with the message so that the answer is stored under the folder it was asked
    // for, not under whichever one is current by then.
    iListingMessage->set_data(aeris::Value::map({{"node", node}}));
    if (root) client()->getRootDirectories(iListingMessage);
    else client()->getDirectory(node, iListingMessage);
}

bool QKSkyvaultMediaHandler::onDirectoryGet(const std::shared_ptr<neb::NEBStateMessage>& msg) {
    const std::string& state = msg->get_state();
    // Compares the message objects, not their contents, so two requests for the same folder stay
    // distinct. A progress state leaves the listing pending.
    if (msg != iListingMessage || state == QKServiceClient::STATE_PROGRESS) return true;
    // Cleared for any final state, failures included, since canImport refuses a folder while this
    // is set.
    iListingMessage = nullptr;
    progressEnd();
    if (state == QKServiceClient::STATE_ERROR) {
        error(text(CANNOT_CONNECT));
        return true;
    }
    // Any other state ends the wait without storing a listing, so the folder is requested again
    // the next time it is applied.
    if (state != QKServiceClient::STATE_COMPLETE) return true;
    std::vector<aeris::Value> listing = elements(msg->get_data().get("fileArray"));
    // The stable sort keeps the service's order for names that differ only in case: "b", "A", "a"
    // becomes "A", "a", "b".
    std::stable_sort(listing.begin(), listing.end(), [](const aeris::Value& a, const aeris::Value& b) {
        return lower(a.get("name").asString()) < lower(b.get("name").asString());
    });
    const aeris::Value sorted = aeris::Value::array(listing);
    aeris::Value node = msg->get_data().get("node");
    if (node.isNullOrUndefined()) iRootNodes = sorted;
    else node.set("files", sorted);
    showMessage(listing.empty() ? text(NO_FILES) : "");
    refreshTable();
    // Sent after the listing is stored and iListingMessage is cleared, because both decide
    // canImport in folder mode.
    sendMessageToManager(IMPORT_STATE_CHANGED);
    return true;
}

void QKSkyvaultMediaHandler::refreshTable() { refreshFolderView(); }

void QKSkyvaultMediaHandler::refreshContent() {
    // Drops the listing of the folder on show and no other, so the remaining folders are still
    // served from what was kept.
    if (iCurrentNode.isNullOrUndefined()) iRootNodes = aeris::Value::null();
    else iCurrentNode.set("files", aeris::Value::null());
    historyChanged();
}

bool QKSkyvaultMediaHandler::canImport() {
    // folderSelected sends the folder's files along, so the choice must wait for the listing. An
    // empty folder can be chosen, as its listing is still an array.
    if (iTrackMode == TRACK_MODE_FOLDER) return !iListingMessage && (iCurrentNode.isNullOrUndefined()
                                                                          ? iRootNodes.isArray()
                                                                          : iCurrentNode.get("files").isArray());
    return QKMediaHandler::canImport();
}

void QKSkyvaultMediaHandler::trackCellIndex(int index) {
    // On the GPU grid the folder's controller takes the tap and holds the selection.
    if (auto controller = currentViewController()) return controller->trackIndex(index);
    const auto nodes = getChildNodes();
    if (index < 0 || std::size_t(index) >= nodes.size()) return;
    const aeris::Value item = nodes[std::size_t(index)];
    if (isFolder(item)) {
        // Drops a listing still under way before moving on, so its late answer cannot redraw the
        // table of the newly opened folder.
        cancel();
        historyFore(item, getTitleForFile(item));
        return;
    }
    if (iTrackMode == TRACK_MODE_FOLDER || !isSupportedFile(item)) return;
    selectIndex(index);
    sendMessageToManager(IMPORT_STATE_CHANGED);
}

void QKSkyvaultMediaHandler::initRendition(const aeris::Value& item, const std::shared_ptr<ui::QKImage>& image,
                                           const std::shared_ptr<neb::NEBStateMessage>& msg) {
    if (!client() || !image) return;
    // Same tile request as in initGPURendition; a change to size, format or loader belongs in
    // both.
    auto method = client()->getRenditionMethod(item, QKSkyvaultFilesystem::RENDITION_TILE, -1, "image/png");
    method->set_clientType("ZRHTTPLoader");
    image->initFromMethod(method, msg);
}

void QKSkyvaultMediaHandler::initGPURendition(const aeris::Value& item, const std::shared_ptr<ui::QKAImage>& image) {
    if (!client() || !image) return;
    auto method = client()->getRenditionMethod(item, QKSkyvaultFilesystem::RENDITION_TILE, -1, "image/png");
    method->set_clientType("ZRHTTPLoader");
    // Passes no message, since this variant has no caller waiting for the image's state.
    image->initFromMethod(method, nullptr);
}

std::shared_ptr<QKMediaViewController> QKSkyvaultMediaHandler::createController(const aeris::Value& node) {
    // The node given here becomes the controller's folder; the dimming and the texture budget live
    // in that class.
    return neb::NEBObject::create<QKSkyvaultFolderViewController>(node);
}

void QKSkyvaultMediaHandler::showMessage(const std::string& message) {
    iMessageText = message;
    putMessageText(message);
}

// ---- import ---------------------------------------------------------------------------

std::shared_ptr<neb::NEBHTTPMethod> QKSkyvaultMediaHandler::importRenditionFor(const aeris::Value& item) {
    if (!client()) return nullptr;
    const std::string extension = getExtensionForFile(item), type = getContentTypeForFile(item);
    // Either the extension or the content type is enough: "photo" with type "image/png" qualifies,
    // and so does "scan.tiff" with no type. JPEG, PNG and BMP are recognised by type alone, so
    // "a.jpg" without one gives null.
    const bool rendition = extension == EXTENSION_PSD || type == "image/jpeg" || type == "image/png" ||
                           type == "image/bmp" || listed(SKYVAULT_FILE_FILTERS_EXTENSION(), extension);
    if (!rendition) return nullptr;
    return client()->getRenditionMethod(item, QKSkyvaultFilesystem::RENDITION_SOURCE, utils::QKImportPixelWidth::get(),
                                        "image/png");
}

void QKSkyvaultMediaHandler::loadData() {
    if (iTrackMode == TRACK_MODE_FOLDER) {
        folderSelected();
        return;
    }
    // Taken and cleared in one step, so the composite chosen on the layer screen is imported once
    // and the next import uses the selection again.
    if (auto chosen = std::exchange(iPendingImport, nullptr)) {
        loadImageFromMethod(chosen, nullptr);
        return;
    }
    if (iSelection.empty() || !client()) return;
    const aeris::Value item = iSelection.front();
    // The client was checked above, so null here means the file has to be loaded as bytes.
    if (auto method = importRenditionFor(item)) {
        loadImageFromMethod(method, nullptr);
    } else {
        // The "loadFile" selector brings the answer to stateMessage, which passes the bytes to
        // loadBinaryDataWithFile.
        auto reply = std::make_shared<neb::NEBStateMessage>("loadFile", sharedAs<neb::NEBObject>());
        client()->loadFile(item, reply);
    }
    // Reached for imports from the selection; a folder choice or a pending composite has already
    // returned.
    if (auto analytics = utils::QKMetrionWrapper::instance()) {
        analytics->trackAssetDownload();
        analytics->trackAppSpecific("SV: Import: " + item.get("type").asString());
    }
}

void QKSkyvaultMediaHandler::loadImageFromObject(const aeris::Value& item,
                                                 const std::shared_ptr<neb::NEBStateMessage>& superMsg) {
    if (!client() || isFolder(item)) return;
    // superMsg goes along to the image load, unlike in loadData, which passes null.
    if (auto method = importRenditionFor(item)) loadImageFromMethod(method, superMsg);
}

void QKSkyvaultMediaHandler::folderSelected() {
    auto msg = createMessage(FOLDER_SELECTED);
    const aeris::Value folder =
        iCurrentNode.isNullOrUndefined() && client() ? client()->getRootCollection() : iCurrentNode;
    msg->get_data().set("folder", folder);
    std::vector<aeris::Value> files;
    for (const auto& item : getChildNodes())
        if (!isFolder(item)) files.push_back(utils::QKUtils::cloneObject(item));
    msg->get_data().set("files", aeris::Value::array(files));
    sendMessageToTarget(msg);
}

void QKSkyvaultMediaHandler::loadBinaryDataWithFile(const aeris::Value& file,
                                                    const std::shared_ptr<aeris::ByteArray>& bytes) {
    if (!bytes) {
        error(text(CANNOT_LOAD));
        return;
    }
    const std::string type = file.get("type").isNullOrUndefined() ? std::string() : file.get("type").asString();
    // "type" is looked up exactly as received, without the trimming and lower-casing of
    // getContentTypeForFile. When it is not a listed filter, "contentType" decides how the bytes
    // are read, and may be empty.
    if (listed(FILE_FILTERS(), type)) {
        loadBinaryData(bytes);
        return;
    }
    const aeris::Value& contentType = file.get("contentType");
    loadBinaryDataWithContentType(contentType.isNullOrUndefined() ? std::string() : contentType.asString(), bytes);
}

void QKSkyvaultMediaHandler::cancel() {
    QKMediaHandler::cancel();
    // The cloud client is shared (the sync wrapper's sign-in, other screens): its other
    // requests go on; the listing's late answer is ignored.
    iListingMessage = nullptr;
}

// Removes the saved global entry as well as the members; otherwise the next opening could restore
// folders of the account that signed out. The bound client is kept.
void QKSkyvaultMediaHandler::onSkyvaultLogout() {
    iRootNodes = aeris::Value::null();
    iCurrentNode = aeris::Value::null();
    globalState().erase(iType);
    iHistory = std::make_shared<std::vector<QKMediaHistoryItem>>();
}

void QKSkyvaultMediaHandler::beginPSDImport(const aeris::Value& asset) {
    // A screen still open is closed first, so at most one is on the navigation view and
    // endPSDImport pops the right one.
    if (iPSDImport) endPSDImport(false);
    iPSDImport = neb::NEBObject::create<QKPSDImportViewController>(
        asset, std::weak_ptr<neb::NEBObject>(sharedAs<neb::NEBObject>()));
    iPSDImport->viewWillAppear();
    if (auto view = iPSDImport->get_view(); view && navigationView()) navigationView()->pushView(view, true);
    iPSDImport->viewDidAppear();
}

void QKSkyvaultMediaHandler::endPSDImport(bool animated) {
    // The member is emptied before the view is popped and unloaded, so a nested or repeated call
    // finds nothing and returns.
    auto screen = std::exchange(iPSDImport, nullptr);
    if (!screen) return;
    if (screen->get_view() && navigationView()) navigationView()->popView(animated);
    screen->unload();
}

bool QKSkyvaultMediaHandler::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& msg) {
    const std::string& selector = msg->get_selector();
    if (selector == QKPSDImportViewController::SELECTOR_CANCEL) {
        endPSDImport(true);
        return true;
    }
    if (selector == QKPSDImportViewController::SELECTOR_OK) {
        endPSDImport(false);
        const aeris::Value data = msg->get_data();
        // Without a data map or a method this becomes null, which also clears an earlier choice,
        // and no import starts.
        iPendingImport = data.isMap() ? data.get("method").asObject<neb::NEBHTTPMethod>() : nullptr;
        // The manager's import: its overlay, then loadData takes the chosen composite.
        if (iPendingImport) sendMessageToManager(IMPORT_START);
        return true;
    }
    if (selector == QKSkyvaultFilesystem::SELECTOR_SIGNED_OUT) {
        onSkyvaultLogout();
        return true;
    }
    if (selector == "startLogin") {
        const aeris::Value data = msg->get_data();
        startLogin(data.isMap() ? data.get("loginStateMsg").asObject<neb::NEBStateMessage>() : nullptr);
        return true;
    }
    if (selector == SIGN_IN_PAGE_SELECTOR) {
        // Only an https page: the address is a setting, and a sign-in never goes in clear.
        auto cloud = client();
        std::string url = text(SIGN_IN_URL_KEY);
        if (cloud && url.rfind("https://", 0) != 0) url = cloud->getDefaultJumpURL();
        if (cloud && url.rfind("https://", 0) == 0) cloud->goToURL(url);
        return true;
    }
    // While a folder is being chosen, the start of a drag on a cell opens that folder, and the
    // later drag messages stop here instead of reaching the base class.
    if (iTrackMode == TRACK_MODE_FOLDER) {
        if (selector == ui::QKTableControl::SELECTOR_DRAG_START) {
            const aeris::Value data = msg->get_data();
            // A message without a data map gives -1, which fails the range check below.
            const int index = data.isMap() ? int(data.get("cellIndex").asNumber()) : -1;
            const auto nodes = getChildNodes();
            if (index >= 0 && std::size_t(index) < nodes.size() && isFolder(nodes[std::size_t(index)])) {
                // Copies of the child nodes were taken above, so the index still refers to the
                // same item after cancel.
                cancel();
                historyFore(nodes[std::size_t(index)], getTitleForFile(nodes[std::size_t(index)]));
            }
            return false;
        }
        if (selector == ui::QKTableControl::SELECTOR_DRAG_CURRENT || selector == ui::QKTableControl::SELECTOR_DRAG_END)
            return true;
    }
    return QKMediaHandler::controlMessage(msg);
}

bool QKSkyvaultMediaHandler::stateMessage(const std::shared_ptr<neb::NEBStateMessage>& msg) {
    const std::string& selector = msg->get_selector();
    if (selector == "getRootDirectories" || selector == "getDirectory") return onDirectoryGet(msg);
    // The base class gets the selectors not used here. What follows deals with the answer to the
    // request loadData made for a file's bytes.
    if (selector != "loadFile") return QKMediaHandler::stateMessage(msg);
    const std::string& state = msg->get_state();
    const aeris::Value data = msg->get_data();
    if (state == QKServiceClient::STATE_COMPLETE) {
        const aeris::Value result = data.isMap() ? data.get("result") : aeris::Value::null();
        auto bytes = result.isMap() ? result.get("filedata").asObject<aeris::ByteArray>() : nullptr;
        // The bytes may sit in "result" or directly in the data. In the second case without a
        // result map, an empty map is passed on, so the file has neither type nor content type. If
        // both places are empty, the null bytes lead to the load error.
        if (!bytes && data.isMap()) bytes = data.get("filedata").asObject<aeris::ByteArray>();
        loadBinaryDataWithFile(result.isMap() ? result : aeris::Value::map(), bytes);
    } else if (state == QKServiceClient::STATE_PROGRESS) {
        progress(data.get("bytesLoaded").asNumber(), data.get("bytesTotal").asNumber());
    } else if (state == QKServiceClient::STATE_ERROR) {
        error(text(CANNOT_LOAD));
    }
    return true;
}

}  // namespace media
