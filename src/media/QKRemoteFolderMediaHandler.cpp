#include "media/QKRemoteFolderMediaHandler.h"

#include "media/QKServiceClient.h"
#include "neb/core/NEBStateMessage.h"
#include "ui/QKAImage.h"
#include "ui/QKImage.h"
#include "utils/QKUtils.h"

namespace media {

bool QKRemoteFolderMediaHandler::get_available() const { return requestClient() && configured(); }

// ---- sign-in ----

void QKRemoteFolderMediaHandler::needsAuthentication(const std::shared_ptr<neb::NEBStateMessage>& msg) {
    if (!msg) return;
    auto client = signInClient();
    if (!client || client->isServiceClientAuthenticated()) {
        msg->set_state(client ? AUTHENTICATED : ERROR);
        msg->send();
        return;
    }
    auto waiting = std::make_shared<neb::NEBStateMessage>("authentication", sharedAs<neb::NEBObject>(), "None", msg);
    QKServiceClientManager::get_instance()->authenticate(client, waiting, get_parentPanelModule(), false,
                                                         signInPanel());
}

void QKRemoteFolderMediaHandler::handlerWillClose() {
    QKMediaHandler::handlerWillClose();
    if (!iShape.closeCancels) return;
    if (auto client = requestClient()) client->cancelRequests();
}

void QKRemoteFolderMediaHandler::cancel() {
    QKMediaHandler::cancel();
    if (auto client = requestClient()) client->cancelRequests();
    iLoadingPage = false;
}

// ---- levels ----

std::string QKRemoteFolderMediaHandler::idOf(const aeris::Value& node) {
    return node.isMap() && node.get("id").isString() ? node.get("id").asString() : "";
}

std::vector<aeris::Value> QKRemoteFolderMediaHandler::getChildNodes() {
    const aeris::Value& list = iCurrentNode.isMap() ? iCurrentNode.get(iShape.childrenKey) : iRootNodes;
    std::vector<aeris::Value> out;
    for (std::size_t i = 0; list.isArray() && i < list.size(); ++i) out.push_back(list.at(i));
    return out;
}

bool QKRemoteFolderMediaHandler::isFolder(const aeris::Value& item) {
    return item.isMap() && item.get("internalType").isString() &&
           item.get("internalType").asString() == iShape.folderType;
}

std::string QKRemoteFolderMediaHandler::getTitleForFile(const aeris::Value& item) {
    const bool titled = item.isMap() && item.get(iShape.titleKey).isString();
    return titled && isFolder(item) ? item.get(iShape.titleKey).asString() : "";
}

std::string QKRemoteFolderMediaHandler::getContentTypeForFile(const aeris::Value& item) {
    return isFolder(item) ? "" : "image/jpeg";
}

bool QKRemoteFolderMediaHandler::isSupportedFile(const aeris::Value& item) { return item.isMap() && !isFolder(item); }

std::shared_ptr<neb::NEBStateMessage> QKRemoteFolderMediaHandler::request(const std::string& selector,
                                                                          const aeris::Value& node) {
    auto msg = std::make_shared<neb::NEBStateMessage>(selector, sharedAs<neb::NEBObject>(), "None");
    msg->set_data(aeris::Value::map({{"node", node}}));
    return msg;
}

void QKRemoteFolderMediaHandler::applyHistory(const QKMediaHistoryItem& item) {
    if (iLastHistoryStep == HISTORY_STEP_FORE && item.type == HISTORY_NODE) willTravelIntoFolder();
    if (!requestClient()) return;
    if (item.type == HISTORY_ROOT) {
        if (!iRootNodes.isArray()) {
            progressStart();
            fetchRoot();
            return;
        }
    } else if (item.node.isMap() && !item.node.get(iShape.childrenKey).isArray()) {
        progressStart();
        fetchFolder(item.node);
        return;
    }
    levelChanged(item.node);
}

void QKRemoteFolderMediaHandler::refreshContent() {
    if (iCurrentNode.isMap())
        iCurrentNode.set(iShape.childrenKey, aeris::Value::null());
    else
        iRootNodes = aeris::Value::null();
    iLastHistoryStep = HISTORY_STEP_NONE;
    historyChanged();
}

void QKRemoteFolderMediaHandler::levelChanged(const aeris::Value& node) {
    const bool shown = node.isMap() ? iCurrentNode.isMap() && idOf(iCurrentNode) == idOf(node) : !iCurrentNode.isMap();
    if (!shown) return;
    refreshFolderView();
}

void QKRemoteFolderMediaHandler::showMessage(const std::string& text) {
    iMessage = text;
    putMessageText(text);
}

// ---- answers ----

bool QKRemoteFolderMediaHandler::stateMessage(const std::shared_ptr<neb::NEBStateMessage>& msg) {
    if (!isAnswer(msg->get_selector())) return QKMediaHandler::stateMessage(msg);
    onAnswer(msg);
    return true;
}

const char* QKRemoteFolderMediaHandler::completeState() const { return QKServiceClient::STATE_COMPLETE; }

bool QKRemoteFolderMediaHandler::accepted(const std::shared_ptr<neb::NEBStateMessage>& msg, bool page) {
    if (msg->get_state() == QKServiceClient::STATE_PROGRESS) return false;
    if (page)
        iLoadingPage = false;
    else
        progressEnd();
    if (msg->get_state() == completeState()) return true;
    showFailure(msg);
    return false;
}

void QKRemoteFolderMediaHandler::showFailure(const std::shared_ptr<neb::NEBStateMessage>& msg) {
    const aeris::Value& text = msg->get_data().get("error");
    error(text.isString() ? text.asString() : utils::QKUtils::localized(cannotConnectText()));
    answerFailed(msg);
}

void QKRemoteFolderMediaHandler::fillRoot(const std::vector<aeris::Value>& entries, bool page, const char* noneText) {
    // A sign-out while it ran leaves nothing to fill.
    if (page && !iRootNodes.isArray()) return;
    if (!page) iRootNodes = aeris::Value::array();
    for (const auto& entry : entries) iRootNodes.push(entry);
    if (!page) showMessage(entries.empty() ? utils::QKUtils::localized(noneText) : "");
    levelChanged(aeris::Value::null());
}

void QKRemoteFolderMediaHandler::fillFolder(aeris::Value node, const std::vector<aeris::Value>& entries, bool page,
                                            const char* noneText, const aeris::Value& marks) {
    if (!node.isMap()) return;
    // A page for a folder refreshed meanwhile has nothing to join.
    if (page && !node.get(iShape.childrenKey).isArray()) return;
    aeris::Value children = page ? node.get(iShape.childrenKey) : aeris::Value::array();
    for (const auto& entry : entries) children.push(entry);
    node.set(iShape.childrenKey, children);
    for (const auto& key : marks.keys()) node.set(key, marks.get(key));
    if (!page && idOf(node) == idOf(iCurrentNode))
        showMessage(entries.empty() ? utils::QKUtils::localized(noneText) : "");
    levelChanged(node);
}

// ---- pictures ----

void QKRemoteFolderMediaHandler::initRendition(const aeris::Value& item, const std::shared_ptr<ui::QKImage>& image,
                                               const std::shared_ptr<neb::NEBStateMessage>&) {
    const std::string url = cellPictureURL(item);
    if (image && !url.empty()) image->initFromURL(url);
}

void QKRemoteFolderMediaHandler::initGPURendition(const aeris::Value& item,
                                                  const std::shared_ptr<ui::QKAImage>& image) {
    const std::string url = cellPictureURL(item);
    if (image && !url.empty()) image->initFromURL(url);
}

// ---- import ----

void QKRemoteFolderMediaHandler::loadData() {
    if (iSelection.empty()) return;
    const std::string url = importURL(iSelection.front());
    if (url.empty()) return error(utils::QKUtils::localized(IMAGE_ERROR_TEXT));
    loadImageFromURL(url);
}

}  // namespace media
