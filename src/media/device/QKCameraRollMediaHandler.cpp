/*
 * Browses the device's photo library level by level through the extension and hands a chosen photo
 * on, or falls back to a system picker when the extension is not used. Requests go out through the
 * facade and answers return as status events with JSON text, which handleStatusEvent() routes to
 * the folder, thumbnail or image code. Since answers come later, each kind is matched against
 * state kept at the request: iRequestedPath for listings, iPending for thumbnails, iRequestedImage
 * and iCollectedImage for full pictures. Photos for import end in handOver(). A null
 * iExtensionContext switches the library paths off.
 */
#include "media/device/QKCameraRollMediaHandler.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "aeris/artwork/MovieClip.h"
#include "aeris/core/Errors.h"
#include "aeris/core/IOErrorEvent.h"
#include "aeris/core/JSON.h"
#include "aeris/core/SecurityErrorEvent.h"
#include "aeris/core/Timer.h"
#include "aeris/core/TimerEvent.h"
#include "aeris/display/Bitmap.h"
#include "aeris/display/BitmapData.h"
#include "aeris/ext/ExtensionContext.h"
#include "aeris/ext/StatusEvent.h"
#include "aeris/net/CameraRoll.h"
#include "aeris/net/URLRequest.h"
#include "convert/exif/ExifLoader.h"
#include "extension/QKExtensionWrapper.h"
#include "media/device/QKExifHandler.h"
#include "media/device/QKInnerExifLoader.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/resource/DisplayLoaderInfo.h"
#include "neb/resource/NEBPrefs.h"
#include "neb/view/NEBText.h"
#include "ui/QKAImage.h"
#include "ui/QKATableControl.h"
#include "ui/QKImage.h"
#include "ui/QKTableControl.h"
#include "utils/QKImportPixelWidth.h"
#include "utils/QKUtils.h"

namespace media {

namespace {

using aeris::Value;

// Ids may arrive as text or as numbers; both become text so they can be compared and used as map
// keys. 42 gives "42", while 1.5 or a number of 1e15 and more gives an empty string, which callers
// take as no id. The bound keeps the cast to long long in range.
std::string textOf(const Value& v) {
    if (v.isString()) return v.asString();
    if (v.isNumber()) {
        const double n = v.asNumber();
        if (n == std::floor(n) && std::abs(n) < 1e15) return std::to_string(static_cast<long long>(n));
    }
    return "";
}

std::string idOf(const Value& node) { return node.isMap() ? textOf(node.get("id")) : ""; }

// Empty or malformed text becomes null instead of throwing into the event listener; the receivers
// test for a map or an array before they read it.
Value parseCode(const std::string& code) {
    if (code.empty()) return Value::null();
    try {
        return aeris::JSON::parse(code);
    } catch (const aeris::Error&) {
        return Value::null();
    }
}

std::shared_ptr<extension::QKExtensionWrapper> facade() { return extension::QKExtensionWrapper::get_instance(); }

std::shared_ptr<aeris::ExtensionContext> rollContext() {
    auto ext = facade();
    return ext ? ext->getExtensionContext(extension::QKExtensionWrapper::EXT_MODULE_CAMERAROLL) : nullptr;
}

// The picture within the import size (longer side), never enlarged.
std::shared_ptr<aeris::BitmapData> limitImportSize(const std::shared_ptr<aeris::BitmapData>& bitmap) {
    if (!bitmap) return bitmap;
    const double longest = std::max(bitmap->width(), bitmap->height());
    if (longest <= 0) return bitmap;
    // Both sides are scaled by one factor, so the proportions stay. With an import size of 2000, a
    // 4000 x 3000 picture gets 0.5 and becomes 2000 x 1500; a 1000 x 800 one gets 2 and is
    // returned as it is.
    const double factor = static_cast<double>(utils::QKImportPixelWidth::get()) / longest;
    if (factor >= 1) return bitmap;
    return utils::QKUtils::shrinkBitmap(bitmap, factor, true);
}

// One total in bytes for the sources of the whole process; iShownBytes holds each source's share,
// which has to be given back when the source ends or clears its data. Callers subtract with
// std::min, because a size_t taken below zero would wrap to a huge number and make
// clearTextureCache() trim on each request.
std::size_t& shownBytesTotal() {
    static std::size_t total = 0;
    return total;
}

}  // namespace

QKCameraRollMediaHandler::QKCameraRollMediaHandler() = default;

QKCameraRollMediaHandler::~QKCameraRollMediaHandler() {
    if (iProgressTimer) iProgressTimer->stop();
    for (const auto& [id, bytes] : iShownBytes) shownBytesTotal() -= std::min(bytes, shownBytesTotal());
}

std::shared_ptr<QKCameraRollMediaHandler> QKCameraRollMediaHandler::install() {
    if (auto found = std::dynamic_pointer_cast<QKCameraRollMediaHandler>(getMediaHandlerForType(TYPE))) return found;
    return neb::NEBObject::create<QKCameraRollMediaHandler>();
}

std::function<std::size_t()>& QKCameraRollMediaHandler::textureMemoryProbe() {
    static std::function<std::size_t()> probe;
    return probe;
}

void QKCameraRollMediaHandler::construct(const aeris::XML& xml) {
    QKMediaHandler::construct(xml);
    iName = "Camera Roll";
    iImageID = "mediaPhotosClip";
    iUIName = utils::QKUtils::localized("$$$/QKCameraRollMediaHandler/Local Photos=Local Photos");
    iType = TYPE;
    // No module of its own: its levels are view controllers in the browser's canvas.
}

std::shared_ptr<QKMediaViewController> QKCameraRollMediaHandler::createController(const Value& node) {
    return neb::NEBObject::create<QKCameraRollViewController>(node);
}

void QKCameraRollViewController::disposeObject(const Value& item) {
    if (auto source = std::dynamic_pointer_cast<QKCameraRollMediaHandler>(get_mediaHandler()))
        source->forgetThumbnail(item);
}

// ---- set-up and close -----------------------------------------------------------------

void QKCameraRollMediaHandler::handlerDidSetup() {
    QKMediaHandler::handlerDidSetup();
    // The library's own paths (id paths, pages, upright thumbnails) whenever its context is there.
    iIsIOS = rollContext() != nullptr;
    iUseIOSNativeBrowser = false;
    try {
        const Value record = neb::NEBPrefs::prefs().get("nativePhotoBrowser");
        if (record.isMap() && !record.get("value").isNullOrUndefined()) iUseIOSNativeBrowser = record.get("value").asBool();
    } catch (const aeris::Error&) {
    }
    // With the native browser preferred, iExtensionContext is not set, which sends the set-up to
    // the picker below and makes the library methods return early.
    if (!(iIsIOS && iUseIOSNativeBrowser)) {
        iExtensionContext = rollContext();
        if (iExtensionContext) {
            std::weak_ptr<QKCameraRollMediaHandler> weak = sharedAs<QKCameraRollMediaHandler>();
            iStatusListener = iExtensionContext->addEventListener(aeris::StatusEvent::STATUS, [weak](const aeris::EventPtr& e) {
                auto self = weak.lock();
                auto status = std::dynamic_pointer_cast<aeris::StatusEvent>(e);
                if (self && status) self->handleStatusEvent(status->level(), status->code());
            });
        }
    }
    if (!iExtensionContext) {
        startMediaSource();
        return;
    }
    // The library is listed again from its root: it knows only the folders listed since.
    iRootNodes = Value::null();
}

void QKCameraRollMediaHandler::startMediaSource() {
    std::weak_ptr<QKCameraRollMediaHandler> weak = sharedAs<QKCameraRollMediaHandler>();
    if (!iMediaSource && aeris::CameraRoll::supportsBrowseForImage()) {
        iMediaSource = std::make_shared<aeris::CameraRoll>();
        iSelectListener = iMediaSource->addEventListener(aeris::MediaEvent::SELECT, [weak](const aeris::EventPtr& e) {
            auto self = weak.lock();
            auto media = std::dynamic_pointer_cast<aeris::MediaEvent>(e);
            if (self && media) self->imageSelected(media->data());
        });
    }
    const aeris::Rectangle origin(0, 50, 200, 300);
    if (kBROWSE_NATIVE_NATIVE) {
        if (auto context = rollContext()) {
            // When the context is already listened to through iExtensionContext, its listener
            // hears the pick as well; a second one would deliver each event twice.
            if (!iPickerContext && context != iExtensionContext) {
                iPickerContext = context;
                iPickerListener = context->addEventListener(aeris::StatusEvent::STATUS, [weak](const aeris::EventPtr& e) {
                    auto self = weak.lock();
                    auto status = std::dynamic_pointer_cast<aeris::StatusEvent>(e);
                    if (self && status) self->handleStatusEvent(status->level(), status->code());
                });
            }
            if (facade()->CameraRollPickImage(origin, false)) return;
        }
    }
    // Without the extension's picker, the runtime's dialog.
    if (iMediaSource) {
        aeris::CameraRollBrowseOptions options;
        options.width = 320;
        options.height = 500;
        options.originX = origin.x;
        options.originY = origin.y;
        options.originWidth = origin.width;
        options.originHeight = origin.height;
        iMediaSource->browseForImage(options);
        return;
    }
    // One more try at most: locationAccessDenied() sets the flag before it calls back into this
    // method, so the second pass ends here.
    if (!iIOSLocalAccessOnce) locationAccessDenied();
}

void QKCameraRollMediaHandler::locationAccessDenied() {
    iIOSLocalAccessOnce = true;
    startMediaSource();
}

// Listeners go before the pointers they hang on are dropped, so no status event reaches a closed
// source. iRequestedPath is reset too, which makes a listing asked for earlier count as
// unrequested after the next set-up.
void QKCameraRollMediaHandler::handlerWillClose() {
    QKMediaHandler::handlerWillClose();
    removeDelayedProgress();
    releaseLoader();
    if (iMediaSource) {
        if (iSelectListener) iMediaSource->removeEventListener(iSelectListener);
        iSelectListener = {};
        iMediaSource = nullptr;
    }
    if (iPickerContext && iPickerListener) iPickerContext->removeEventListener(iPickerListener);
    iPickerListener = {};
    iPickerContext = nullptr;
    if (iExtensionContext && iStatusListener) iExtensionContext->removeEventListener(iStatusListener);
    iStatusListener = {};
    iExtensionContext = nullptr;
    iRequestedPath.reset();
    iRestorePath.clear();
}

// Stops thumbnails, a waiting import and a running file load together. The library's requests are
// cancelled, but an answer may already be under way, so iPending and the awaited ids are emptied
// as well: what still arrives no longer matches and is not shown or imported.
void QKCameraRollMediaHandler::cancel() {
    iIsCanceled = true;
    if (iExtensionContext) {
        facade()->CameraRollCancelPendingRequests();
        iPending.clear();
    }
    iRequestedImage.clear();
    iCollectedImage.clear();
    iCollectedMessage = nullptr;
    releaseLoader();
    QKMediaHandler::cancel();
}

void QKCameraRollMediaHandler::releaseLoader() {
    // Emptied before close(), so an event sent while closing already fails the listeners' test for
    // the current loader.
    if (auto loader = std::exchange(iLoader, nullptr)) loader->close();
}

void QKCameraRollMediaHandler::clearData() {
    iImages.clear();
    iGPUImages.clear();
    iMessages.clear();
    iObjects.clear();
    iPending.clear();
    for (const auto& [id, bytes] : iShownBytes) shownBytesTotal() -= std::min(bytes, shownBytesTotal());
    iShownBytes.clear();
    QKMediaHandler::clearData();
}

void QKCameraRollMediaHandler::refreshContent() {
    if (!iExtensionContext) return;
    iRootNodes = Value::null();
    iCurrentNode = Value::null();
    iHistory->clear();
    popTableControl(iTableControlStackIndex);
    historyFore(Value::null(), "");
}

// ---- nodes ----------------------------------------------------------------------------

bool QKCameraRollMediaHandler::isFolder(const Value& item) {
    return item.isMap() && item.get("type").isString() && item.get("type").asString() == TYPE_ALBUM;
}

bool QKCameraRollMediaHandler::isSupportedFile(const Value& item) { return item.isMap() && !isFolder(item); }

std::string QKCameraRollMediaHandler::getTitleForFile(const Value& item) {
    return item.isMap() && item.get("title").isString() ? item.get("title").asString() : "";
}

std::string QKCameraRollMediaHandler::getContentTypeForFile(const Value& item) {
    return isFolder(item) ? "" : "image/jpeg";
}

std::vector<Value> QKCameraRollMediaHandler::getChildNodes() {
    std::vector<Value> out;
    if (!iExtensionContext) return out;
    const Value list = iCurrentNode.isMap() ? iCurrentNode.get(iIsIOS ? "children" : "photos") : iRootNodes;
    for (std::size_t i = 0; list.isArray() && i < list.size(); ++i) out.push_back(list.at(i));
    return out;
}

// The root's history item has no node map and is skipped: root, "albums", "7" gives {"albums",
// "7"}, and at the root the path is empty.
std::vector<std::string> QKCameraRollMediaHandler::getHistoryPath() const {
    std::vector<std::string> path;
    for (const auto& item : *iHistory)
        if (item.node.isMap()) path.push_back(idOf(item.node));
    return path;
}

// Walks down from iRootNodes, one id per level: for {"albums", "7"} it looks for "albums" among
// the roots, then for "7" among its children. An empty path, an unlisted level or an unknown id
// gives null. Callers set children and marks on the result and rely on the tree showing them, so
// it has to be the tree's own node and no copy.
Value QKCameraRollMediaHandler::findNode(const std::vector<std::string>& path) const {
    if (path.empty()) return Value::null();
    Value list = iRootNodes;
    Value node = Value::null();
    for (const auto& key : path) {
        if (!list.isArray()) return Value::null();
        node = Value::null();
        for (std::size_t i = 0; i < list.size(); ++i)
            if (idOf(list.at(i)) == key) {
                node = list.at(i);
                break;
            }
        if (node.isNull()) return Value::null();
        list = node.get("children");
    }
    return node;
}

// ---- history --------------------------------------------------------------------------

void QKCameraRollMediaHandler::applyHistory(const QKMediaHistoryItem& item) {
    if (!iExtensionContext) return;
    if (iLastHistoryStep == HISTORY_STEP_FORE && item.type == HISTORY_NODE) willTravelIntoFolder();
    if (item.type == HISTORY_ROOT) {
        // The root is listed anew over a freshly opened library: until it answers there is
        // nothing to tap (the old groups would lead into a library that no longer has them).
        iRestorePath.clear();
        iRootNodes = Value::null();
        refreshFolderView();
        startBrowseForImages({}, 0);
        return;
    }
    // Each level is listed again; after a reopen the levels above it are listed first,
    // since the library knows only the folders it has listed.
    iRestorePath = getHistoryPath();
    continueRestore();
}

// Sends at most one listing per call, and receiveBrowseForImages() calls it again with each answer
// until the whole path is there. For {a, b, c} after a reopen the requests are: the roots, {a},
// {a, b}, {a, b, c}. If a and b are listed already, only {a, b, c} is sent.
void QKCameraRollMediaHandler::continueRestore() {
    if (iRestorePath.empty()) return;
    if (!iRootNodes.isArray()) {
        startBrowseForImages({}, 0);
        return;
    }
    for (std::size_t k = 1; k <= iRestorePath.size(); ++k) {
        const std::vector<std::string> prefix(iRestorePath.begin(), iRestorePath.begin() + static_cast<long>(k));
        const Value node = findNode(prefix);
        if (node.isNull()) {
            // The folder is gone (an album deleted meanwhile): the levels found stay.
            iRestorePath.clear();
            // Index 0 is the root's item, so level k sits at index k. If b of root, a, b, c is
            // missing, k is 2 and root and a remain.
            if (iHistory->size() > k) iHistory->erase(iHistory->begin() + static_cast<long>(k), iHistory->end());
            iLastHistoryStep = HISTORY_STEP_NONE;
            historyChanged();
            return;
        }
        // A level above the target is skipped once it carries "listed"; the target itself is
        // listed each time, so its content is current.
        if (k == iRestorePath.size() || !node.get("listed").isBool()) {
            startBrowseForImages(prefix, 0);
            return;
        }
    }
}

// ---- browsing -------------------------------------------------------------------------

void QKCameraRollMediaHandler::startBrowseForImages(const std::vector<std::string>& path, int index) {
    if (!iExtensionContext) {
        startMediaSource();
        return;
    }
    if (!path.empty()) startDelayedProgress();
    // Remembers which folder listing is awaited: an empty path means the root, an unset one means
    // none. A further page leaves it alone, since its answer is matched by index and parent
    // instead.
    if (index == 0) iRequestedPath = path;
    facade()->CameraRollBrowseImages(path, index);
}

// Accepts a bare array of root nodes, a map with "root", or a map with "parent" and "children",
// where "index" tells a first listing (0 or absent) from a further page. A map that does not fit
// what was asked for last is dropped, so a slow answer cannot overwrite the level opened since.
void QKCameraRollMediaHandler::receiveBrowseForImages(const Value& data) {
    iMoreTableData = false;
    const bool wasPage = std::exchange(iIsPagedRequestRunning, false);
    if (data.isArray()) {
        setRootNodes(data);
        levelChanged();
        return;
    }
    if (!data.isMap()) return;
    if (checkStatusError(data, false, false)) return;
    const Value more = data.get("more");
    if (!more.isNullOrUndefined()) iMoreTableData = more.asBool();
    const int index = data.get("index").isNumber() ? static_cast<int>(data.get("index").asNumber()) : 0;
    if (data.get("root").isArray()) {
        // Taken only while the root is the listing awaited. If a folder was opened after the
        // request, iRequestedPath is no longer empty and this answer is stale.
        if (!iRequestedPath || !iRequestedPath->empty()) return;
        iRequestedPath.reset();
        iPending.clear();
        iIOSLocalAccessOnce = false;
        Value roots = data.get("root");
        for (std::size_t i = 0; i < roots.size(); ++i) {
            Value node = roots.at(i);
            if (!node.isMap()) continue;
            const std::string id = idOf(node);
            // Matched by part of the id, first hit wins: "albums" contains "album" and gets the
            // localized Albums title. An id with none of the three words keeps the title the
            // library gave.
            const char* name = id.find("album") != std::string::npos   ? "$$$/QKCameraRollMediaHandler/rootnode/Albums=Albums"
                               : id.find("event") != std::string::npos ? "$$$/QKCameraRollMediaHandler/rootnode/Events=Events"
                               : id.find("faces") != std::string::npos ? "$$$/QKCameraRollMediaHandler/rootnode/Faces=Faces"
                                                                       : nullptr;
            if (name) node.set("title", utils::QKUtils::localized(name));
        }
        setRootNodes(roots);
        if (!iRestorePath.empty()) return continueRestore();
        levelChanged();
        return;
    }
    if (data.get("parent").isNullOrUndefined()) return;
    const std::string parent = textOf(data.get("parent"));
    Value list = data.get("children");
    if (index != 0) {
        // A further page of the album on show, for exactly the photos it holds.
        Value node = findNode(getHistoryPath());
        if (!wasPage || node.isNull() || idOf(node) != parent || !iRestorePath.empty()) return;
        Value children = node.get("children");
        // The page has to start where the held photos end: with 60 held, index 60 is appended,
        // while 40 would repeat photos and 80 would leave a gap.
        if (!children.isArray() || static_cast<int>(children.size()) != index || !list.isArray()) return;
        for (std::size_t i = 0; i < list.size(); ++i) children.push(list.at(i));
        levelChanged();
        return;
    }
    if (!iRequestedPath || iRequestedPath->empty() || iRequestedPath->back() != parent) return;
    // Taken out at once, so a repeated answer for the same folder fails the test above.
    const std::vector<std::string> path = *std::exchange(iRequestedPath, std::nullopt);
    Value node = findNode(path);
    if (node.isNull()) return;
    // The first entry decides for the whole list. Folders are shown in reverse, so A, B, C becomes
    // C, B, A. Photos keep the library's order, because a further page is appended by position.
    if (list.isArray() && list.size() > 0 && isFolder(list.at(0))) {
        std::vector<Value> reversed;
        for (std::size_t i = list.size(); i-- > 0;) reversed.push_back(list.at(i));
        list = Value::array(std::move(reversed));
    }
    node.set("children", list.isArray() ? list : Value::array());
    node.set("listed", true);
    if (!iRestorePath.empty() && path.size() < iRestorePath.size()) return continueRestore();
    if (!iRestorePath.empty()) {
        // Reached again: the history's items point at the nodes now listed.
        iRestorePath.clear();
        // depth counts folder items only, as getHistoryPath() does. With root, a, b in the
        // history, a is looked up as {a} and b as {a, b}. Without this and the new iCurrentNode,
        // the view would go on reading the old tree while pages are added to the new one.
        std::size_t depth = 0;
        for (auto& item : *iHistory) {
            if (!item.node.isMap()) continue;
            ++depth;
            const Value live = findNode(std::vector<std::string>(path.begin(), path.begin() + static_cast<long>(depth)));
            if (!live.isNull()) item.node = live;
        }
        iCurrentNode = node;
    }
    levelChanged();
}

void QKCameraRollMediaHandler::levelChanged() {
    refreshFolderView();
    sendMessageToManager(IMPORT_STATE_CHANGED);
}

void QKCameraRollMediaHandler::loadPagedContent() {
    // One page at a time, and none during a restore, when iCurrentNode may still belong to the old
    // tree.
    if (!iMoreTableData || !iIsIOS || !iCurrentNode.isMap() || iIsPagedRequestRunning || !iRestorePath.empty()) return;
    const Value children = iCurrentNode.get("children");
    if (!children.isArray()) return;
    iIsPagedRequestRunning = true;
    startBrowseForImages(getHistoryPath(), static_cast<int>(children.size()));
}

void QKCameraRollMediaHandler::tableControlCellForRowAtIndex(ui::QKTableControl& table, int index, int count,
                                                             const ui::QKTableControlCellPtr& cell) {
    QKMediaHandler::tableControlCellForRowAtIndex(table, index, count, cell);
    // The next page three rows before the end.
    const int perRow = std::max(1, table.get_columnCount());
    // The test is for one exact index, not a range. With 4 columns and 100 photos, the cell at 100
    // - 12 = 88 asks for the next page.
    if (index == count - 3 * perRow) loadPagedContent();
}

// ---- thumbnails -----------------------------------------------------------------------

void QKCameraRollMediaHandler::initRendition(const Value& item, const std::shared_ptr<ui::QKImage>& image,
                                             const std::shared_ptr<neb::NEBStateMessage>&) {
    if (!image || !iExtensionContext || isFolder(item)) return;
    const std::string id = idOf(item);
    if (id.empty()) return;
    // Has to come before the request: trimming cancels the library's pending requests and would
    // take this one with them.
    clearTextureCache();
    auto msg = image->initFromStateMessage();
    msg->set_data(Value::map({{"file", item}}));
    iMessages[id] = msg;
    iImages[id] = image;
    iObjects[id] = item;
    iPending[id] = true;
    facade()->CameraRollRequestThumbnail(id);
}

void QKCameraRollMediaHandler::initGPURendition(const Value& item, const std::shared_ptr<ui::QKAImage>& image) {
    if (!image || !iExtensionContext || isFolder(item)) return;
    const std::string id = idOf(item);
    if (id.empty()) return;
    clearTextureCache();
    // The cell is held weakly and needs no message; thumbnailArrived() draws into it if it still
    // exists.
    iGPUImages[id] = image;
    iObjects[id] = item;
    iPending[id] = true;
    facade()->CameraRollRequestThumbnail(id);
}

void QKCameraRollMediaHandler::forgetThumbnail(const Value& item) {
    const std::string id = idOf(item);
    iGPUImages.erase(id);
    iPending.erase(id);
    auto shown = iShownBytes.find(id);
    if (shown == iShownBytes.end()) return;
    shownBytesTotal() -= std::min(shown->second, shownBytesTotal());
    iShownBytes.erase(shown);
}

void QKCameraRollMediaHandler::thumbnailArrived(const Value& data) {
    // noRestart is true: a denial that comes with a thumbnail empties the browser but opens no
    // picker.
    if (checkStatusError(data, false, true)) return;
    const std::string id = data.isMap() ? textOf(data.get("id")) : "";
    if (id.empty()) return;
    // Fetched in any case: the library keeps a finished read until it is taken.
    auto bitmap = facade()->CameraRollGetThumbnail(id);
    if (!bitmap) return;
    const auto pending = iPending.find(id);
    const auto gpu = iGPUImages.find(id);
    auto cell = gpu != iGPUImages.end() ? gpu->second.lock() : nullptr;
    const auto image = iImages.find(id);
    const auto msg = iMessages.find(id);
    // Wanted only if the id is still pending and has somewhere to go: a living GPU cell, or an
    // image that getImage() still gives for this id, together with its message.
    if (pending == iPending.end() ||
        (!cell && (image == iImages.end() || msg == iMessages.end() || getImage(id) != image->second))) {
        // Cancelled, trimmed, or never asked for.
        bitmap->dispose();
        return;
    }
    if (!iIsIOS) {
        const Value node = iObjects[id];
        const Value angle = node.isMap() ? node.get("orientation") : Value();
        bitmap = createBitmapWithCorrectOrientation(angle.isNumber() ? static_cast<int>(angle.asNumber()) : 0, bitmap);
    }
    iPending.erase(pending);
    // Four bytes per pixel: a 200 x 150 thumbnail counts 120,000.
    const std::size_t bytes = static_cast<std::size_t>(bitmap->width()) * static_cast<std::size_t>(bitmap->height()) * 4;
    // A second thumbnail for an id replaces the first, so the old size is taken off before the new
    // one is added. For a new id the map supplies 0.
    shownBytesTotal() -= std::min(iShownBytes[id], shownBytesTotal());
    iShownBytes[id] = bytes;
    shownBytesTotal() += bytes;
    auto shown = std::make_shared<aeris::Bitmap>(bitmap, "auto", true);
    if (cell) {
        // The GPU cell draws it into its texture at once.
        cell->initFromDisplayObject(shown);
        return;
    }
    auto answer = msg->second;
    answer->set_state(ui::QKImage::STATE_LOADED);
    answer->get_data().set("bitmap", Value(shown));
    answer->send();
}

// Releases what was kept to show one thumbnail, for both kinds of cell. The item stays in
// iObjects, where collectedImageArrived() still reads the photo's orientation.
void QKCameraRollMediaHandler::dropThumbnail(const std::string& id) {
    iPending.erase(id);
    if (auto found = iGPUImages.find(id); found != iGPUImages.end()) {
        if (auto cell = found->second.lock()) cell->releaseImage();
        iGPUImages.erase(found);
    }
    iImages.erase(id);
    iMessages.erase(id);
    auto shown = iShownBytes.find(id);
    if (shown != iShownBytes.end()) {
        shownBytesTotal() -= std::min(shown->second, shownBytesTotal());
        iShownBytes.erase(shown);
    }
    removeImage(id);
    auto found = iClipCache.find(id);
    if (found == iClipCache.end() || !found->second) return;
    if (auto layer = std::dynamic_pointer_cast<aeris::DisplayObjectContainer>(found->second->getChildByName("layer")))
        while (layer->numChildren() > 0) layer->removeChildAt(0);
}

// Runs before each thumbnail request and does nothing until the memory used exceeds kTrimLimitMiB.
// Then it keeps a window of kTrimWindow items, starting kTrimAbove before the first visible one,
// and drops the thumbnails of the level's other items.
void QKCameraRollMediaHandler::clearTextureCache() {
    auto& probe = textureMemoryProbe();
    const std::size_t used = probe ? probe() : shownBytesTotal();
    if (used / 1048576.0 <= static_cast<double>(kTrimLimitMiB)) return;
    facade()->CameraRollCancelPendingRequests();
    int firstVisible = 0;
    auto controller = currentViewController();
    if (auto grid = controller ? controller->tableControl() : nullptr) {
        firstVisible = std::max(0, grid->getIndexOfFirstVisibleItem());
    } else if (auto table = tableControl()) {
        const int perRow = std::max(1, table->get_columnCount());
        // A height not yet set counts as 1, which avoids dividing by zero. A scroll offset of 250
        // with rows of 100 and 4 columns gives row 2 and index 8.
        const double rowHeight = table->get_rowHeight() > 0 ? table->get_rowHeight() : 1;
        firstVisible = static_cast<int>(std::max(0.0, std::floor(table->get_scrollOffset().y / rowHeight))) * perRow;
    }
    const int start = std::max(firstVisible - kTrimAbove, 0);
    const auto items = getChildNodes();
    for (int i = 0; i < static_cast<int>(items.size()); ++i)
        if (i < start || i > start + kTrimWindow - 1) dropThumbnail(idOf(items[static_cast<std::size_t>(i)]));
}

// ---- the chosen photo -----------------------------------------------------------------

void QKCameraRollMediaHandler::loadData() {
    if (iSelection.empty()) return;
    const Value node = iSelection.front();
    // Must be cleared before the request, because imageArrived() takes nothing while the mark of
    // an earlier cancel stands.
    iIsCanceled = false;
    if (!iExtensionContext) return;
    // Library photos are taken as JPEG: the library decodes whatever it lists.
    facade()->CameraRollCancelPendingRequests();
    iRequestedImage = idOf(node);
    // Read at the import size by the library itself: no larger picture is made to shrink.
    facade()->CameraRollRequestImageWithin(iRequestedImage, textOf(node.get("url")), utils::QKImportPixelWidth::get());
}

void QKCameraRollMediaHandler::loadImageFromObject(const Value& item,
                                                   const std::shared_ptr<neb::NEBStateMessage>& superMsg) {
    if (!iExtensionContext || !superMsg || isFolder(item) || idOf(item).empty()) return;
    iCollectedImage = idOf(item);
    iCollectedMessage = superMsg;
    facade()->CameraRollRequestImageWithin(iCollectedImage, textOf(item.get("url")), utils::QKImportPixelWidth::get());
}

// Tried first for each full picture that arrives; true means the answer was used here and
// imageArrived() must leave it alone. A named photo must match iCollectedImage. An answer without
// an id is taken only if it carries an error or could not be read, and no import is waiting.
bool QKCameraRollMediaHandler::collectedImageArrived(const Value& data) {
    const std::string id = data.isMap() ? textOf(data.get("id")) : "";
    if (iCollectedImage.empty() || !iCollectedMessage || (!id.empty() && id != iCollectedImage) ||
        (id.empty() && data.isMap() && data.get("error").isNullOrUndefined()))
        return false;
    // An error names no photo: it is the collector's when no import waits.
    if (id.empty() && !iRequestedImage.empty()) return false;
    // Both fields are emptied before send(), so a receiver that starts the next photo from within
    // it is not overwritten afterwards.
    auto answer = std::exchange(iCollectedMessage, nullptr);
    const Value node = iObjects.count(iCollectedImage) ? iObjects[iCollectedImage] : Value::null();
    iCollectedImage.clear();
    auto bitmap = id.empty() ? nullptr : facade()->CameraRollGetImage(id);
    if (!bitmap) {
        answer->set_state(IMAGE_ERROR);
        answer->send();
        return true;
    }
    const Value angle = node.isMap() ? node.get("orientation") : Value();
    if (angle.isNumber() && angle.asNumber() != 0)
        bitmap = createBitmapWithCorrectOrientation(static_cast<int>(angle.asNumber()), bitmap);
    if (!answer->get_data().isMap()) answer->set_data(Value::map());
    answer->get_data().set("bitmapData", Value(limitImportSize(bitmap)));
    answer->set_state(IMAGE_LOADED);
    answer->send();
    return true;
}

void QKCameraRollMediaHandler::imageArrived(const Value& data) {
    if (collectedImageArrived(data)) return;
    const bool waiting = !iIsCanceled && !iRequestedImage.empty();
    if (data.isMap() && !data.get("error").isNullOrUndefined()) {
        if (!waiting) return;
        iRequestedImage.clear();
        checkStatusError(data, true, false);
        return;
    }
    const std::string id = data.isMap() ? textOf(data.get("id")) : "";
    auto bitmap = id.empty() ? nullptr : facade()->CameraRollGetImage(id);
    // An answer without an id passes while an import waits; it has no bitmap and ends as a failed
    // photo below.
    if (!waiting || (!id.empty() && id != iRequestedImage)) {
        // After a cancel, or another photo's: nothing is handed over.
        if (bitmap) bitmap->dispose();
        return;
    }
    iRequestedImage.clear();
    if (!bitmap) {
        cancel();
        error(utils::QKUtils::localized(IMAGE_ERROR_TEXT));
        return;
    }
    if (!iSelection.empty()) {
        const Value angle = iSelection.front().get("orientation");
        if (angle.isNumber() && angle.asNumber() != 0)
            bitmap = createBitmapWithCorrectOrientation(static_cast<int>(angle.asNumber()), bitmap);
    }
    handOver(bitmap);
}

// The common end of the library, the picker and the dialog. The library is asked for the import
// size up front; the other two are not, so the limit is applied here.
void QKCameraRollMediaHandler::handOver(const std::shared_ptr<aeris::BitmapData>& bitmap) {
    if (!bitmap) return;
    loadBitmapData(limitImportSize(bitmap));
}

// Turns by the library's angle in degrees: 90, 180 and 270 map to the matching EXIF orientations.
// 0 or a null bitmap comes back as given; another angle such as 45 gives an unturned copy. The
// argument may be disposed of on the way, so callers must go on with the returned bitmap only.
std::shared_ptr<aeris::BitmapData> QKCameraRollMediaHandler::createBitmapWithCorrectOrientation(
    int orientation, const std::shared_ptr<aeris::BitmapData>& bitmap) {
    if (!bitmap || orientation == 0) return bitmap;
    const char* symbol = orientation == 90    ? QKExifHandler::EXIF_ORIENTATION_RIGHT_TOP
                         : orientation == 180 ? QKExifHandler::EXIF_ORIENTATION_BOTTOM_RIGHT
                         : orientation == 270 ? QKExifHandler::EXIF_ORIENTATION_LEFT_BOTTOM
                                              : nullptr;
    if (symbol) return QKExifHandler::orient(bitmap, symbol, true);
    auto copy = std::make_shared<aeris::BitmapData>(bitmap->width(), bitmap->height(), true, 0);
    copy->draw(bitmap, std::nullopt, std::nullopt, "", std::nullopt, false);
    bitmap->dispose();
    return copy;
}

void QKCameraRollMediaHandler::imageSelected(const std::shared_ptr<aeris::MediaPromise>& promise) {
    if (!promise) return;
    releaseLoader();
    iLoader = QKInnerExifLoader::create();
    std::weak_ptr<QKCameraRollMediaHandler> weak = sharedAs<QKCameraRollMediaHandler>();
    std::weak_ptr<convert::exif::ExifLoader> loaderWeak = iLoader;
    // Gives the source only while this loader is still its iLoader, so events of a closed or
    // replaced loader do nothing. Both pointers are weak, since the loader stores the listeners
    // and a strong one would keep it alive through itself.
    auto current = [weak, loaderWeak]() -> std::shared_ptr<QKCameraRollMediaHandler> {
        auto self = weak.lock();
        return self && self->iLoader && self->iLoader == loaderWeak.lock() ? self : nullptr;
    };
    iLoader->contentLoaderInfo()->addEventListener(aeris::Event::COMPLETE, [current](const aeris::EventPtr&) {
        if (auto self = current()) self->applyBitmapData(std::exchange(self->iLoader, nullptr));
    });
    // A refused or failed load ends here: nothing is handed over, the browser stays.
    auto failed = [current](const aeris::EventPtr&) {
        if (auto self = current()) self->cancel();
    };
    // The loader and its loader info are both listened to for failures. The first one runs
    // cancel(), which empties iLoader, and a second finds nothing to do.
    iLoader->contentLoaderInfo()->addEventListener(aeris::IOErrorEvent::IO_ERROR, failed);
    iLoader->contentLoaderInfo()->addEventListener(aeris::SecurityErrorEvent::SECURITY_ERROR, failed);
    iLoader->addEventListener(aeris::IOErrorEvent::IO_ERROR, failed);
    iLoader->addEventListener(aeris::SecurityErrorEvent::SECURITY_ERROR, failed);
    if (promise->file()) {
        iLoader->load(aeris::URLRequest(promise->fileURL()));
    } else if (auto bytes = promise->readBytes()) {
        iLoader->loadBytes(bytes);
    } else {
        iLoader = nullptr;
    }
}

void QKCameraRollMediaHandler::applyBitmapData(const std::shared_ptr<convert::exif::ExifLoader>& loader) {
    auto shown = loader ? std::dynamic_pointer_cast<aeris::Bitmap>(loader->content()) : nullptr;
    auto pixels = shown ? shown->bitmapData() : nullptr;
    // Content that is not a picture hands nothing over.
    if (!pixels) return;
    auto upright = QKExifHandler(loader).createBitmapWithCorrectOrientation(pixels, true);
    loader->unload();
    handOver(upright);
}

// ---- answers of the library -----------------------------------------------------------

void QKCameraRollMediaHandler::handleStatusEvent(const std::string& level, const std::string& code) {
    if (level == "browseImages") {
        // Before the answer is used: during a restore it may send the next listing, whose own
        // delayed progress must not be removed.
        removeDelayedProgress();
        if (iExtensionContext) receiveBrowseForImages(parseCode(code));
    } else if (level == "thumbnailLoadingComplete") {
        if (iExtensionContext) thumbnailArrived(parseCode(code));
    } else if (level == "imageLoadingComplete") {
        if (iExtensionContext) imageArrived(parseCode(code));
    } else if (level == "imagePickerPicked") {
        // No test of iExtensionContext here: with the native browser this event comes through
        // iPickerContext and iExtensionContext is null.
        auto ext = facade();
        auto picture = ext ? ext->CameraRollGetPickedImage() : nullptr;
        handOver(picture);
    }
}

// True means data carried an error that has been dealt with; callers then stop. showFormatError
// marks the answer of a chosen photo, whose failure must end the import. noRestart keeps an access
// denial from opening the picker. Without an error an earlier message is cleared.
bool QKCameraRollMediaHandler::checkStatusError(const Value& data, bool showFormatError, bool noRestart) {
    const Value error = data.isMap() ? data.get("error") : Value();
    if (error.isNullOrUndefined()) {
        showMessage("");
        return false;
    }
    std::string text = error.isMap() ? textOf(error.get("description")) : "";
    const double code = error.isMap() && error.get("code").isNumber() ? error.get("code").asNumber() : 0;
    // The two codes treated as denied access. Thumbnails, tree, selection, history and the awaited
    // listing are dropped together, so no part goes on pointing at nodes of the others.
    if (code == -3311 || code == -3312) {
        clearData();
        iRootNodes = Value::null();
        iCurrentNode = Value::null();
        iRequestedPath.reset();
        iRestorePath.clear();
        iSelection.clear();
        popTableControl(iTableControlStackIndex);
        if (auto table = tableControl()) table->updateData();
        // No level is left to show: the grid empties.
        if (auto nav = navigationController()) nav->unloadViewController();
        iHistory->clear();
        auto msg = createMessage(HIERARCHY_CHANGED);
        msg->get_data().set("title", iUIName);
        msg->get_data().set("titles", Value::array(getHistoryTitleList()));
        sendMessageToTarget(msg);
        if (!noRestart) {
            if (iIOSLocalAccessOnce) startMediaSource();
            else locationAccessDenied();
        }
        text = utils::QKUtils::localized(ACCESS_DENIED);
    } else if (code == -1 && showFormatError && text.rfind("Not Found", 0) == 0) {
        // rfind at position 0 tests the start of the text: "Not Found: x" matches, "File Not
        // Found" does not. showImageFormatError() already cancels and reports, so the steps below
        // are skipped.
        showImageFormatError();
        return true;
    }
    showMessage(text);
    if (showFormatError) {
        // A failed photo ends the import with its error, not in silence.
        cancel();
        // this-> is needed because the local Value named error hides the method. An empty
        // description falls back to the general image error.
        this->error(text.empty() ? utils::QKUtils::localized(IMAGE_ERROR_TEXT) : text);
    }
    return true;
}

void QKCameraRollMediaHandler::showImageFormatError() {
    cancel();
    error(utils::QKUtils::localized(CANT_LOAD_FILE) + ". " + utils::QKUtils::localized(VALID_FILE));
}

void QKCameraRollMediaHandler::showMessage(const std::string& text) {
    iMessage = text;
    putMessageText(text);
}

// ---- delayed progress -----------------------------------------------------------------

void QKCameraRollMediaHandler::startDelayedProgress() {
    // 0 is idle, 1 waiting for the timer, 2 progress shown. A second listing during 1 or 2 shares
    // the running one.
    if (iDelayedProgressState != 0) return;
    iDelayedProgressState = 1;
    iProgressTimer = std::make_shared<aeris::Timer>(kProgressDelayMillis + 1, 1);
    std::weak_ptr<QKCameraRollMediaHandler> weak = sharedAs<QKCameraRollMediaHandler>();
    iProgressTimer->addEventListener(aeris::TimerEvent::TIMER, [weak](const aeris::EventPtr&) {
        auto self = weak.lock();
        if (!self || self->iDelayedProgressState != 1) return;
        self->iDelayedProgressState = 2;
        self->progressStart();
    });
    iProgressTimer->start();
}

// Ends the progress only if it was shown, so each progressStart() of the timer has one
// progressEnd(). Stopping the timer in time means a quickly answered listing shows no progress.
void QKCameraRollMediaHandler::removeDelayedProgress() {
    if (iDelayedProgressState == 2) progressEnd();
    if (auto timer = std::exchange(iProgressTimer, nullptr)) timer->stop();
    iDelayedProgressState = 0;
}

}  // namespace media
