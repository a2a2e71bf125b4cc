#include "media/facebook/QKFacebookMediaHandler.h"

#include <utility>

#include "media/facebook/QKFacebookClient.h"
#include "media/QKServiceClient.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBMessage.h"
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

// The entries of a list answer that are objects; the rest of a hostile answer is dropped.
std::vector<aeris::Value> entriesOf(const aeris::Value& result) {
    std::vector<aeris::Value> out;
    const aeris::Value& data = result.isMap() ? result.get("data") : aeris::Value::undefined();
    for (std::size_t i = 0; data.isArray() && i < data.size(); ++i)
        if (data.at(i).isMap() && data.at(i).get("id").isString()) out.push_back(data.at(i));
    return out;
}

std::string nextOf(const aeris::Value& result) {
    const aeris::Value& paging = result.isMap() ? result.get("paging") : aeris::Value::undefined();
    return paging.isMap() && paging.get("next").isString() ? paging.get("next").asString() : "";
}

}  // namespace

QKFacebookMediaHandler::QKFacebookMediaHandler() = default;

QKFacebookMediaHandler::~QKFacebookMediaHandler() = default;

std::shared_ptr<QKFacebookMediaHandler> QKFacebookMediaHandler::install() {
    if (auto found = std::dynamic_pointer_cast<QKFacebookMediaHandler>(getMediaHandlerForType(TYPE))) return found;
    return neb::NEBObject::create<QKFacebookMediaHandler>();
}

void QKFacebookMediaHandler::construct(const aeris::XML& xml) {
    QKMediaHandler::construct(xml);
    iType = TYPE;
    iImageID = "facebookPublishIcon";
    iUIName = utils::QKUtils::localized("$$$/QKFacebookMediaHandler/Facebook=Facebook");
    iName = "facebook";
    // No module of its own: albums and photos are view controllers in the browser's canvas.
    iClientHold = QKFacebookClient::shared();
    neb::NEBMessage::registerForBroadcast(QKFacebookClient::SELECTOR_LOGOUT, sharedAs<neb::NEBObject>());
}

std::shared_ptr<QKFacebookClient> QKFacebookMediaHandler::client() const {
    return std::dynamic_pointer_cast<QKFacebookClient>(QKServiceClientManager::getServiceClient(QKFacebookClient::CLIENT_ID));
}

bool QKFacebookMediaHandler::get_available() const {
    auto facebook = client();
    return facebook && facebook->configured();
}

// ---- sign-in ----

void QKFacebookMediaHandler::needsAuthentication(const std::shared_ptr<neb::NEBStateMessage>& msg) {
    askSignIn(*this, msg);
}

void QKFacebookMediaHandler::askSignIn(QKMediaHandler& source, const std::shared_ptr<neb::NEBStateMessage>& msg) {
    auto facebook = std::dynamic_pointer_cast<QKFacebookClient>(
        QKServiceClientManager::getServiceClient(QKFacebookClient::CLIENT_ID));
    if (!facebook || facebook->loggedIn()) {
        msg->set_state(facebook ? AUTHENTICATED : ERROR);
        msg->send();
        return;
    }
    auto waiting =
        std::make_shared<neb::NEBStateMessage>("authentication", source.sharedAs<neb::NEBObject>(), "None", msg);
    QKServiceClientManager::get_instance()->authenticate(facebook, waiting, source.get_parentPanelModule(), false,
                                                         LOGIN_PANEL);
}

void QKFacebookMediaHandler::invokeAgain() {
    auto facebook = client();
    if (facebook && facebook->loggedIn()) return QKMediaHandler::invokeAgain();
    auto msg = createMessage(NEEDS_AUTHENTICATION);
    sendMessageToTarget(msg);
}

void QKFacebookMediaHandler::cancel() {
    QKMediaHandler::cancel();
    if (auto facebook = client()) facebook->cancel();
    iLoadingPage = false;
}

// ---- levels ----

std::vector<aeris::Value> QKFacebookMediaHandler::getChildNodes() {
    const aeris::Value& list = iCurrentNode.isMap() ? iCurrentNode.get("photos") : iRootNodes;
    std::vector<aeris::Value> out;
    for (std::size_t i = 0; list.isArray() && i < list.size(); ++i) out.push_back(list.at(i));
    return out;
}

bool QKFacebookMediaHandler::isFolder(const aeris::Value& item) {
    return item.isMap() && item.get("internalType").isString() && item.get("internalType").asString() == TYPE_ALBUM;
}

std::string QKFacebookMediaHandler::getTitleForFile(const aeris::Value& item) {
    return isFolder(item) && item.get("name").isString() ? item.get("name").asString() : "";
}

std::string QKFacebookMediaHandler::getContentTypeForFile(const aeris::Value& item) {
    return isFolder(item) ? "" : "image/jpeg";
}

bool QKFacebookMediaHandler::isSupportedFile(const aeris::Value& item) { return item.isMap() && !isFolder(item); }

std::string QKFacebookMediaHandler::getURLForObject(const aeris::Value& item) {
    auto facebook = client();
    return facebook ? facebook->getPictureURL(item) : "";
}

std::string QKFacebookMediaHandler::getRenditionURL(const aeris::Value& item) const {
    if (!item.isMap()) return "";
    const aeris::Value& images = item.get("images");
    for (std::size_t index : {std::size_t(3), std::size_t(2)}) {
        if (images.isArray() && images.size() > index && images.at(index).isMap() &&
            images.at(index).get("source").isString())
            return images.at(index).get("source").asString();
    }
    return item.get("picture").stringOr();
}

void QKFacebookMediaHandler::initRendition(const aeris::Value& item, const std::shared_ptr<ui::QKImage>& image,
                                           const std::shared_ptr<neb::NEBStateMessage>&) {
    auto facebook = client();
    const std::string url = getRenditionURL(item);
    // Pictures come from the Graph host only; another address is left blank.
    if (image && facebook && facebook->isGraphAddress(url)) image->initFromURL(url);
}

void QKFacebookMediaHandler::initGPURendition(const aeris::Value& item, const std::shared_ptr<ui::QKAImage>& image) {
    auto facebook = client();
    const std::string url = getRenditionURL(item);
    // Pictures come from the Graph host only; another address is left blank.
    if (image && facebook && facebook->isGraphAddress(url)) image->initFromURL(url);
}

std::shared_ptr<neb::NEBStateMessage> QKFacebookMediaHandler::request(const std::string& selector,
                                                                     const aeris::Value& node) {
    auto msg = std::make_shared<neb::NEBStateMessage>(selector, sharedAs<neb::NEBObject>(), "None");
    msg->set_data(aeris::Value::map({{"node", node}}));
    return msg;
}

void QKFacebookMediaHandler::applyHistory(const QKMediaHistoryItem& item) {
    if (iLastHistoryStep == HISTORY_STEP_FORE && item.type == HISTORY_NODE) willTravelIntoFolder();
    auto facebook = client();
    if (!facebook) return;
    if (item.type == HISTORY_ROOT) {
        if (!iRootNodes.isArray()) {
            progressStart();
            facebook->getAlbums(request("getAlbums", aeris::Value::null()));
            return;
        }
    } else if (item.node.isMap() && !item.node.get("photos").isArray()) {
        progressStart();
        facebook->getAlbum(idOf(item.node), request("getAlbum", item.node));
        return;
    }
    levelChanged(item.node);
}

void QKFacebookMediaHandler::loadPagedContent() {
    auto facebook = client();
    if (!facebook || iLoadingPage) return;
    const std::string next = iCurrentNode.isMap() ? (iCurrentNode.get("next").stringOr()) : iAlbumsNext;
    if (next.empty()) return;
    iLoadingPage = true;
    if (iCurrentNode.isMap()) facebook->getAlbumWithPaging(next, request("getPagedAlbum", iCurrentNode));
    else facebook->getAlbumsWithPaging(next, request("getPagedAlbums", aeris::Value::null()));
}

void QKFacebookMediaHandler::refreshContent() {
    if (iCurrentNode.isMap()) iCurrentNode.set("photos", aeris::Value::null());
    else iRootNodes = aeris::Value::null();
    iLastHistoryStep = HISTORY_STEP_NONE;
    historyChanged();
}

// The level of `node` (null: the root) shows what it holds when it is the one on show.
void QKFacebookMediaHandler::levelChanged(const aeris::Value& node) {
    const bool shown = node.isMap() ? iCurrentNode.isMap() && idOf(iCurrentNode) == idOf(node) : !iCurrentNode.isMap();
    if (!shown) return;
    refreshFolderView();
}

bool QKFacebookMediaHandler::stateMessage(const std::shared_ptr<neb::NEBStateMessage>& msg) {
    const std::string& selector = msg->get_selector();
    if (selector == "getAlbums" || selector == "getAlbum" || selector == "getPagedAlbum" ||
        selector == "getPagedAlbums") {
        onAnswer(msg);
        return true;
    }
    return QKMediaHandler::stateMessage(msg);
}

void QKFacebookMediaHandler::onAnswer(const std::shared_ptr<neb::NEBStateMessage>& msg) {
    const std::string& selector = msg->get_selector();
    const std::string& state = msg->get_state();
    if (state == QKServiceClient::STATE_PROGRESS) return;
    const bool page = selector == "getPagedAlbum" || selector == "getPagedAlbums";
    if (page) iLoadingPage = false;
    else progressEnd();
    if (state != QKServiceClient::STATE_COMPLETE) {
        const aeris::Value& text = msg->get_data().get("error");
        error(text.isString() ? text.asString() : utils::QKUtils::localized(QKFacebookClient::CANNOT_CONNECT));
        return;
    }
    const aeris::Value result = msg->get_data().get("result");
    aeris::Value node = msg->get_data().get("node");
    const auto entries = entriesOf(result);
    const std::string next = nextOf(result);
    if (selector == "getAlbums" || selector == "getPagedAlbums") {
        // A sign-out while it ran leaves nothing to fill.
        if (page && !iRootNodes.isArray()) return;
        if (!page) iRootNodes = aeris::Value::array();
        for (const auto& entry : entries) iRootNodes.push(entry);
        iAlbumsNext = next;
        if (!page) showMessage(entries.empty() ? utils::QKUtils::localized(NO_ALBUMS) : "");
        return levelChanged(aeris::Value::null());
    }
    if (!node.isMap()) return;
    aeris::Value photos = page && node.get("photos").isArray() ? node.get("photos") : aeris::Value::array();
    if (page && !node.get("photos").isArray()) return;
    for (const auto& entry : entries) photos.push(entry);
    node.set("photos", photos);
    node.set("next", next.empty() ? aeris::Value::null() : aeris::Value(next));
    if (!page && idOf(node) == idOf(iCurrentNode))
        showMessage(entries.empty() ? utils::QKUtils::localized(NO_IMAGES) : "");
    levelChanged(node);
}

void QKFacebookMediaHandler::showMessage(const std::string& text) {
    iMessage = text;
    putMessageText(text);
}

// ---- import ----

void QKFacebookMediaHandler::loadData() {
    if (iSelection.empty()) return;
    const std::string url = getURLForObject(iSelection.front());
    if (url.empty()) return error(utils::QKUtils::localized(IMAGE_ERROR_TEXT));
    loadImageFromURL(url);
}

// ---- sign-out ----

void QKFacebookMediaHandler::onFacebookLogout() {
    iRootNodes = aeris::Value::null();
    iCurrentNode = aeris::Value::null();
    iAlbumsNext.clear();
    iLoadingPage = false;
    iSelection.clear();
    globalState().erase(iType);
    iHistory = std::make_shared<std::vector<QKMediaHistoryItem>>();
    refreshFolderView();
}

bool QKFacebookMediaHandler::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& msg) {
    if (msg->get_selector() == QKFacebookClient::SELECTOR_LOGOUT) {
        onFacebookLogout();
        return true;
    }
    return QKMediaHandler::controlMessage(msg);
}

}  // namespace media
