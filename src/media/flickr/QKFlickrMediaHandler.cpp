#include "media/flickr/QKFlickrMediaHandler.h"

#include <algorithm>

#include "aeris/core/XML.h"
#include "media/QKServiceClient.h"
#include "media/flickr/QKFlickrClient.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBStateMessage.h"
#include "ui/QKAImage.h"
#include "ui/QKImage.h"
#include "ui/QKTableControl.h"
#include "utils/QKUtils.h"

namespace media {

namespace {

std::string idOf(const aeris::Value& node) {
    return node.isMap() && node.get("id").isString() ? node.get("id").asString() : "";
}

aeris::XML parsed(const std::string& xml) {
    try {
        return aeris::XML::parse(xml);
    } catch (const std::exception&) {
        return {};
    }
}

std::string titleOf(const aeris::XML& element) {
    auto title = element.child("title");
    if (title.length() > 0) return title[0].toString();
    return element.attribute("title");
}

aeris::Value itemOf(const aeris::XML& element, const char* type, const char* idAttribute) {
    auto item = aeris::Value::map();
    item.set("id", element.attribute("id"));
    item.set("internalType", type);
    item.set("title", titleOf(element));
    // A set's cover is its primary photo.
    item.set("photoId", element.attribute(idAttribute));
    for (const char* name : {"secret", "server", "farm"}) item.set(name, element.attribute(name));
    return item;
}

}  // namespace

QKFlickrMediaHandler::QKFlickrMediaHandler() = default;

QKFlickrMediaHandler::~QKFlickrMediaHandler() = default;

std::shared_ptr<QKFlickrMediaHandler> QKFlickrMediaHandler::install() {
    if (auto found = std::dynamic_pointer_cast<QKFlickrMediaHandler>(getMediaHandlerForType(TYPE))) return found;
    return neb::NEBObject::create<QKFlickrMediaHandler>();
}

void QKFlickrMediaHandler::construct(const aeris::XML& xml) {
    // The client first: the base's set-up may ask it.
    iFlickrClient = QKFlickrClient::shared();
    QKMediaHandler::construct(xml);
    iType = TYPE;
    iImageID = "mediaFlickrIcon";
    iUIName = utils::QKUtils::localized("$$$/QKFlickrMediaHandler/Flickr=Flickr");
    iName = "flickr";
    // No module of its own: its levels are view controllers in the browser's canvas.
}

bool QKFlickrMediaHandler::get_available() const { return iFlickrClient && iFlickrClient->configured(); }

// ---- sign-in ----

void QKFlickrMediaHandler::needsAuthentication(const std::shared_ptr<neb::NEBStateMessage>& msg) {
    if (!msg) return;
    if (!iFlickrClient || iFlickrClient->loggedIn()) {
        msg->set_state(iFlickrClient ? AUTHENTICATED : ERROR);
        msg->send();
        return;
    }
    auto waiting = std::make_shared<neb::NEBStateMessage>("authentication", sharedAs<neb::NEBObject>(), "None", msg);
    QKServiceClientManager::get_instance()->authenticate(iFlickrClient, waiting, get_parentPanelModule(), false,
                                                         LOGIN_PANEL);
}

void QKFlickrMediaHandler::handlerWillClose() {
    QKMediaHandler::handlerWillClose();
    if (iFlickrClient) iFlickrClient->cancel();
}

void QKFlickrMediaHandler::cancel() {
    QKMediaHandler::cancel();
    if (iFlickrClient) iFlickrClient->cancel();
    iLoadingPage = false;
}

// ---- levels ----

std::vector<aeris::Value> QKFlickrMediaHandler::getChildNodes() {
    const aeris::Value& list = iCurrentNode.isMap() ? iCurrentNode.get("photos") : iRootNodes;
    std::vector<aeris::Value> out;
    for (std::size_t i = 0; list.isArray() && i < list.size(); ++i) out.push_back(list.at(i));
    return out;
}

bool QKFlickrMediaHandler::isFolder(const aeris::Value& item) {
    return item.isMap() && item.get("internalType").isString() && item.get("internalType").asString() == TYPE_SET;
}

std::string QKFlickrMediaHandler::getTitleForFile(const aeris::Value& item) {
    return isFolder(item) && item.get("title").isString() ? item.get("title").asString() : "";
}

std::string QKFlickrMediaHandler::getContentTypeForFile(const aeris::Value& item) {
    return isFolder(item) ? "" : "image/jpeg";
}

bool QKFlickrMediaHandler::isSupportedFile(const aeris::Value& item) { return item.isMap() && !isFolder(item); }

std::string QKFlickrMediaHandler::getURLForObject(const aeris::Value& item) {
    return iFlickrClient && !isFolder(item) ? iFlickrClient->getPhotoURL(item, true) : "";
}

std::string QKFlickrMediaHandler::thumbnailURL(const aeris::Value& item) const {
    if (!iFlickrClient || !item.isMap()) return "";
    // A set shows its primary photo.
    aeris::Value photo = item;
    if (item.isMap() && item.get("internalType").isString() && item.get("internalType").asString() == TYPE_SET) {
        photo = aeris::Value::map();
        for (const char* name : {"secret", "server", "farm"}) photo.set(name, item.get(name));
        photo.set("id", item.get("photoId"));
    }
    const std::string url = iFlickrClient->getPhotoURL(photo, false);
    return iFlickrClient->isPhotoAddress(url) ? url : "";
}

void QKFlickrMediaHandler::initRendition(const aeris::Value& item, const std::shared_ptr<ui::QKImage>& image,
                                         const std::shared_ptr<neb::NEBStateMessage>&) {
    const std::string url = thumbnailURL(item);
    if (image && !url.empty()) image->initFromURL(url);
}

void QKFlickrMediaHandler::initGPURendition(const aeris::Value& item, const std::shared_ptr<ui::QKAImage>& image) {
    const std::string url = thumbnailURL(item);
    if (image && !url.empty()) image->initFromURL(url);
}

std::vector<aeris::Value> QKFlickrMediaHandler::readPhotosets(const std::string& xml) {
    std::vector<aeris::Value> out;
    const aeris::XML root = parsed(xml);
    if (!root) return out;
    for (const auto& sets : root.child("photosets"))
        for (const auto& set : sets.child("photoset"))
            if (!set.attribute("id").empty()) out.push_back(itemOf(set, TYPE_SET, "primary"));
    return out;
}

std::vector<aeris::Value> QKFlickrMediaHandler::readPhotos(const std::string& xml) {
    std::vector<aeris::Value> out;
    const aeris::XML root = parsed(xml);
    if (!root) return out;
    for (const auto& set : root.child("photoset"))
        for (const auto& photo : set.child("photo"))
            if (!photo.attribute("id").empty()) out.push_back(itemOf(photo, TYPE_PHOTO, "id"));
    return out;
}

std::pair<int, int> QKFlickrMediaHandler::readPage(const std::string& xml) {
    const aeris::XML root = parsed(xml);
    auto set = root ? root.child("photoset") : aeris::XMLList();
    if (set.length() == 0) return {1, 1};
    auto number = [](const std::string& text) {
        if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos) return 1;
        return std::max(1, std::stoi(text));
    };
    return {number(set[0].attribute("page")), number(set[0].attribute("pages"))};
}

std::shared_ptr<neb::NEBStateMessage> QKFlickrMediaHandler::request(const std::string& selector,
                                                                   const aeris::Value& node) {
    auto msg = std::make_shared<neb::NEBStateMessage>(selector, sharedAs<neb::NEBObject>(), "None");
    msg->set_data(aeris::Value::map({{"node", node}}));
    return msg;
}

void QKFlickrMediaHandler::applyHistory(const QKMediaHistoryItem& item) {
    if (iLastHistoryStep == HISTORY_STEP_FORE && item.type == HISTORY_NODE) willTravelIntoFolder();
    if (!iFlickrClient) return;
    if (item.type == HISTORY_ROOT) {
        if (!iRootNodes.isArray()) {
            progressStart();
            iFlickrClient->getList(request("getList", aeris::Value::null()));
            return;
        }
    } else if (item.node.isMap() && !item.node.get("photos").isArray()) {
        progressStart();
        iFlickrClient->getPhotosForPhotoset(idOf(item.node), request("getPhotosForPhotoset", item.node));
        return;
    }
    levelChanged(item.node);
}

void QKFlickrMediaHandler::loadPagedContent() {
    if (!iFlickrClient || iLoadingPage || !iCurrentNode.isMap() || !iCurrentNode.get("photos").isArray()) return;
    const int page = iCurrentNode.get("page").isNumber() ? static_cast<int>(iCurrentNode.get("page").asNumber()) : 1;
    const int pages = iCurrentNode.get("pages").isNumber() ? static_cast<int>(iCurrentNode.get("pages").asNumber()) : 1;
    if (page >= pages) return;
    iLoadingPage = true;
    iFlickrClient->getPhotosForPhotoset(idOf(iCurrentNode), request("getPagedPhotos", iCurrentNode), page + 1);
}

void QKFlickrMediaHandler::refreshContent() {
    if (iCurrentNode.isMap()) iCurrentNode.set("photos", aeris::Value::null());
    else iRootNodes = aeris::Value::null();
    iLastHistoryStep = HISTORY_STEP_NONE;
    historyChanged();
}

void QKFlickrMediaHandler::levelChanged(const aeris::Value& node) {
    const bool shown = node.isMap() ? iCurrentNode.isMap() && idOf(iCurrentNode) == idOf(node) : !iCurrentNode.isMap();
    if (!shown) return;
    refreshFolderView();
}

bool QKFlickrMediaHandler::stateMessage(const std::shared_ptr<neb::NEBStateMessage>& msg) {
    const std::string& selector = msg->get_selector();
    if (selector == "getList" || selector == "getPhotosForPhotoset" || selector == "getPagedPhotos") {
        onAnswer(msg);
        return true;
    }
    return QKMediaHandler::stateMessage(msg);
}

void QKFlickrMediaHandler::onAnswer(const std::shared_ptr<neb::NEBStateMessage>& msg) {
    const bool paged = msg->get_selector() == "getPagedPhotos";
    if (paged) iLoadingPage = false;
    else progressEnd();
    if (msg->get_state() != QKFlickrClient::STATE_COMPLETE) {
        const aeris::Value& text = msg->get_data().get("error");
        error(text.isString() ? text.asString() : utils::QKUtils::localized(QKFlickrClient::CANNOT_CONNECT));
        // A refused token signed the client out: the manager asks for the sign-in again.
        if (iFlickrClient && !iFlickrClient->loggedIn()) sendMessageToTarget(createMessage(NEEDS_AUTHENTICATION));
        return;
    }
    const aeris::Value& result = msg->get_data().get("result");
    const std::string xml = result.stringOr();
    if (msg->get_selector() == "getList") {
        iRootNodes = aeris::Value::array();
        for (const auto& set : readPhotosets(xml)) iRootNodes.push(set);
        showMessage(iRootNodes.size() == 0 ? utils::QKUtils::localized(NO_SETS) : "");
        return levelChanged(aeris::Value::null());
    }
    aeris::Value node = msg->get_data().get("node");
    if (!node.isMap()) return;
    // A page for a set refreshed meanwhile has nothing to join.
    if (paged && !node.get("photos").isArray()) return;
    aeris::Value photos = paged ? node.get("photos") : aeris::Value::array();
    for (const auto& photo : readPhotos(xml)) photos.push(photo);
    node.set("photos", photos);
    const auto [page, pages] = readPage(xml);
    node.set("page", page);
    node.set("pages", pages);
    if (!paged && idOf(node) == idOf(iCurrentNode))
        showMessage(photos.size() == 0 ? utils::QKUtils::localized(NO_IMAGES) : "");
    levelChanged(node);
}

void QKFlickrMediaHandler::showMessage(const std::string& text) {
    iMessage = text;
    putMessageText(text);
}

// ---- import ----

void QKFlickrMediaHandler::loadData() {
    if (iSelection.empty()) return;
    const std::string url = getURLForObject(iSelection.front());
    if (url.empty() || !iFlickrClient->isPhotoAddress(url)) return error(utils::QKUtils::localized(IMAGE_ERROR_TEXT));
    loadImageFromURL(url);
}

}  // namespace media
