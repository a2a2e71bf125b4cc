/*
 * Lets the user browse a Dropbox account folder by folder and load pictures from it, with the
 * requests themselves left to the file system object. Each request carries a state message
 * addressed to this handler, and the answer comes back through stateMessage(), which tells
 * listings from pictures by the selector. A listing reply fills two maps: the entries to show by
 * folder key, and the file objects by item id. Opening a folder or loading a picture looks its
 * file object up there, so the folder containing it must have been listed first. The empty key
 * stands for the root throughout.
 */
#include "media/dropbox/QKDropboxMediaHandler.h"

#include <algorithm>
#include <cctype>

#include "aeris/core/ByteArray.h"
#include "aeris/core/XML.h"
#include "media/dropbox/QKDropboxFilesystem.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/filesystem/NEBFile.h"
#include "neb/filesystem/NEBFileSystem.h"
#include "neb/net/NEBHTTPMethod.h"
#include "ui/QKAImage.h"
#include "utils/QKUtils.h"

namespace media {

namespace {

using aeris::Value;

// The cast to unsigned char is needed because toupper is undefined for negative values, which
// bytes of non-ASCII names can be.
std::string upper(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Only the last dot counts: "a.b.jpg" gives "JPG", while "README" and "photo." both give an empty
// string.
std::string extensionOf(const std::string& name) {
    const auto dot = name.rfind('.');
    return dot == std::string::npos || dot + 1 == name.size() ? "" : upper(name.substr(dot + 1));
}

}  // namespace

// Creates a handler only when the lookup under TYPE finds none of this class.
std::shared_ptr<QKDropboxMediaHandler> QKDropboxMediaHandler::install() {
    if (auto found = std::dynamic_pointer_cast<QKDropboxMediaHandler>(getMediaHandlerForType(TYPE))) return found;
    return neb::NEBObject::create<QKDropboxMediaHandler>();
}

void QKDropboxMediaHandler::construct(const aeris::XML& xml) {
    QKMediaHandler::construct(xml);
    // An element may name the type; the application's source is "dropbox".
    if (iType.empty() || iType == "noname") iType = TYPE;
    iName = "dropbox";
    iImageID = "mediaSkyvaultClip";
    iUIName = utils::QKUtils::localized("$$$/QKDropboxMediaHandler/Dropbox=Dropbox");
}

// Looked up on every call and not kept, so a file system declared later is picked up. The result
// may be null, and callers must check it.
std::shared_ptr<QKDropboxFilesystem> QKDropboxMediaHandler::filesystem() const {
    return std::dynamic_pointer_cast<QKDropboxFilesystem>(
        neb::NEBFileSystem::findById(QKDropboxFilesystem::FILESYSTEM_ID));
}

bool QKDropboxMediaHandler::get_available() const { return filesystem() != nullptr; }

// ---- items ------------------------------------------------------------------------------

std::string QKDropboxMediaHandler::keyOf(const Value& node) {
    // A node without a string id gives "", the same key as the root.
    return node.isMap() && node.get("id").isString() ? node.get("id").asString() : "";
}

bool QKDropboxMediaHandler::isFolder(const Value& item) { return item.isMap() && item.get("isDir").asBool(); }

std::string QKDropboxMediaHandler::getTitleForFile(const Value& item) {
    return item.isMap() && item.get("title").isString() ? item.get("title").asString() : "";
}

std::string QKDropboxMediaHandler::getContentTypeForFile(const Value& item) {
    // The type is judged by the title's extension alone, never by the bytes. A folder called
    // "trip.jpg" still has none, so it can't be loaded as a picture.
    if (!item.isMap() || isFolder(item)) return "";
    const std::string ext = extensionOf(getTitleForFile(item));
    if (ext == "JPG" || ext == "JPEG") return "image/jpeg";
    if (ext == "PNG") return "image/png";
    if (ext == "GIF") return "image/gif";
    if (ext == "BMP") return "image/bmp";
    return "";
}

bool QKDropboxMediaHandler::isSupportedFile(const Value& item) { return !getContentTypeForFile(item).empty(); }

std::shared_ptr<neb::NEBFile> QKDropboxMediaHandler::fileOf(const Value& item) const {
    auto found = iFiles.find(keyOf(item));
    return found == iFiles.end() ? nullptr : found->second;
}

// Returns the entries paged in so far. The min keeps the end iterator inside the vector.
std::vector<Value> QKDropboxMediaHandler::getChildNodes() {
    auto found = iListings.find(iCurrentNode.isMap() ? keyOf(iCurrentNode) : "");
    if (found == iListings.end()) return {};
    const auto& listing = found->second;
    return std::vector<Value>(
        listing.entries.begin(),
        listing.entries.begin() + static_cast<long>(std::min(listing.shown, listing.entries.size())));
}

// ---- listing ------------------------------------------------------------------------------

void QKDropboxMediaHandler::applyHistory(const QKMediaHistoryItem& item) {
    const std::string key = item.node.isMap() ? keyOf(item.node) : "";
    // Listed before in this run: shown at once.
    if (iListings.count(key)) return refreshFolderView();
    list(item.node);
}

void QKDropboxMediaHandler::list(const Value& node) {
    auto fs = filesystem();
    if (!fs) return;
    auto msg = std::make_shared<neb::NEBStateMessage>("dropboxListing", sharedAs<neb::NEBObject>(), "None");
    // The node travels with the message so that listed() can tell which folder the answer is for,
    // even if the user has moved on meanwhile.
    msg->set_data(Value::map({{"node", node}}));
    progressStart();
    if (!node.isMap()) return fs->getRootDirectories(neb::NEBFileReply{msg});
    auto folder = fileOf(node);
    if (!folder) {
        // No request goes out here, so no reply would end the progress begun above.
        progressEnd();
        return;
    }
    fs->getDirectory(folder, neb::NEBFileReply{msg});
}

void QKDropboxMediaHandler::listed(const std::shared_ptr<neb::NEBStateMessage>& msg) {
    // Comes before the state check, so a failed listing ends the progress too.
    progressEnd();
    const Value node = msg->get_data().get("node");
    const std::string key = node.isMap() ? keyOf(node) : "";
    // A failure stores nothing, so the next visit to this folder asks the service again.
    if (msg->get_state() != "fileComplete") {
        const Value text = msg->get_data().get("errorDescription");
        error(text.isString() && !text.asString().empty()
                  ? text.asString()
                  : utils::QKUtils::localized(QKDropboxFilesystem::TEXT_SERVICE_ERROR));
        return;
    }
    Listing listing;
    const Value files = msg->get_data().get("fileArray");
    for (std::size_t i = 0; files.isArray() && i < files.size(); ++i) {
        auto file = files.at(i).asObject<neb::NEBFile>();
        if (!file) continue;
        // The id is the path from the root: "a.jpg" in the root keeps that id, and in folder
        // "Trips" it becomes "Trips/a.jpg". Listing a folder again replaces the file objects under
        // the same ids.
        const std::string id = (key.empty() ? "" : key + "/") + file->get_name();
        iFiles[id] = file;
        listing.entries.push_back(
            Value::map({{"id", id}, {"title", file->get_name()}, {"isDir", file->get_isDirectory()}}));
    }
    // Folders first, then the pictures; each by name as the service gave it.
    std::stable_partition(listing.entries.begin(), listing.entries.end(),
                          [this](const Value& entry) { return isFolder(entry); });
    listing.shown = std::min<std::size_t>(PAGE_SIZE, listing.entries.size());
    const bool empty = listing.entries.empty();
    iListings[key] = std::move(listing);
    // A reply for a folder no longer on show is kept for later but must not touch the current
    // view.
    const bool onShow = (iCurrentNode.isMap() ? keyOf(iCurrentNode) : "") == key;
    if (!onShow) return;
    showMessage(empty ? utils::QKUtils::localized(NO_IMAGES) : "");
    refreshFolderView();
}

// Reveals one more page of the stored listing without a request. If a page were 50, a folder of
// 120 entries would show 50, 100, then 120.
void QKDropboxMediaHandler::loadPagedContent() {
    auto found = iListings.find(iCurrentNode.isMap() ? keyOf(iCurrentNode) : "");
    if (found == iListings.end()) return;
    auto& listing = found->second;
    if (listing.shown >= listing.entries.size()) return;
    listing.shown = std::min(listing.entries.size(), listing.shown + PAGE_SIZE);
    refreshFolderView();
}

void QKDropboxMediaHandler::refreshContent() {
    // Without this, applyHistory() would show the stored listing again. Only the current folder is
    // dropped; listings of other folders and the file objects stay.
    iListings.erase(iCurrentNode.isMap() ? keyOf(iCurrentNode) : "");
    iLastHistoryStep = HISTORY_STEP_NONE;
    historyChanged();
}

bool QKDropboxMediaHandler::stateMessage(const std::shared_ptr<neb::NEBStateMessage>& msg) {
    const std::string& selector = msg->get_selector();
    if (selector == "dropboxListing") {
        // Intermediate states are swallowed: the progress must end only once, on the final answer.
        if (msg->get_state() == "fileComplete" || msg->get_state() == "fileError") listed(msg);
        return true;
    }
    if (selector == "dropboxPicture") {
        const std::string& state = msg->get_state();
        if (state != "fileComplete" && state != "fileError") return true;
        auto super = msg->get_superMsg();
        auto file = msg->get_data().get("file").asObject<neb::NEBFile>();
        auto bytes = file ? file->get_filedata() : nullptr;
        // A completed load without bytes counts as a failure. The waiting message is told if there
        // is one; otherwise the user sees the error.
        if (state == "fileError" || !bytes) {
            if (super) {
                super->set_state(IMAGE_ERROR);
                super->send();
            } else {
                error(utils::QKUtils::localized(IMAGE_ERROR_TEXT));
            }
            return true;
        }
        // The chosen picture goes with its file, so a document opened from it can be saved
        // back to where it came from (a drag's picture needs none).
        iLoadSource = super ? nullptr : file;
        loadBinaryData(bytes, super);
        return true;
    }
    return QKMediaHandler::stateMessage(msg);
}

// ---- pictures ---------------------------------------------------------------------------

void QKDropboxMediaHandler::initGPURendition(const Value& item, const std::shared_ptr<ui::QKAImage>& image) {
    auto fs = filesystem();
    auto file = fileOf(item);
    if (!fs || !file || !image || !isSupportedFile(item)) return;
    // The image runs this request itself, so no reply reaches stateMessage(). A null method, as
    // when signed out, leaves the image untouched.
    if (auto method = fs->thumbnailMethod(*file)) image->initFromMethod(method);
}

void QKDropboxMediaHandler::loadImageFromObject(const Value& item,
                                                const std::shared_ptr<neb::NEBStateMessage>& superMsg) {
    auto fs = filesystem();
    auto file = fileOf(item);
    if (!fs || !file || !isSupportedFile(item)) return;
    auto msg = std::make_shared<neb::NEBStateMessage>("dropboxPicture", sharedAs<neb::NEBObject>(), "None", superMsg);
    // The file goes along because stateMessage() reads the loaded bytes from this same object.
    msg->set_data(Value::map({{"file", Value(file)}}));
    fs->loadFile(file, neb::NEBFileReply{msg});
}

// Loads just the first selected item. Passing no outer message marks it as the chosen picture, so
// its file is remembered as the source.
void QKDropboxMediaHandler::loadData() {
    if (iSelection.empty()) return;
    loadImageFromObject(iSelection.front(), nullptr);
}

void QKDropboxMediaHandler::showMessage(const std::string& text) {
    iMessage = text;
    putMessageText(text);
}

}  // namespace media
