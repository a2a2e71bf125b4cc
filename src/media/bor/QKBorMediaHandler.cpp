#include "media/bor/QKBorMediaHandler.h"

#include <algorithm>

#include "media/QKServiceClient.h"
#include "media/bor/QKBorClient.h"
#include "media/skyvault/QKSkyvaultFilesystem.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/net/NEBHTTPMethod.h"
#include "ui/QKAImage.h"
#include "ui/QKImage.h"
#include "ui/QKTableControl.h"
#include "utils/QKUtils.h"

namespace media {

namespace {

std::string textField(const aeris::Value& item, const char* name) {
    return item.isMap() && item.get(name).isString() ? item.get(name).asString() : "";
}

aeris::Value arrayField(const aeris::Value& reply, const char* name) {
    return reply.isMap() && reply.get(name).isArray() ? reply.get(name) : aeris::Value::null();
}

}  // namespace

QKBorMediaHandler::QKBorMediaHandler() : QKRemoteFolderMediaHandler({"", "name", "assets", /*closeCancels=*/true}) {}

void QKBorMediaHandler::construct(const aeris::XML& xml) {
    iBorClient = QKBorClient::shared();
    QKRemoteFolderMediaHandler::construct(xml);
    iType = TYPE;
    iUIName = utils::QKUtils::localized("$$$/private/QKBorMediaHandler/Albumry=Albumry");
    iName = "Bor";
    iImageID = "mediaSkyvaultClip";
    // No module of its own: its levels are view controllers in the browser's canvas.
}

std::shared_ptr<QKSkyvaultFilesystem> QKBorMediaHandler::cloud() const {
    return std::dynamic_pointer_cast<QKSkyvaultFilesystem>(
        QKServiceClientManager::getServiceClient(QKSkyvaultFilesystem::CLIENT_ID));
}

std::shared_ptr<QKServiceClient> QKBorMediaHandler::requestClient() const { return iBorClient; }

std::shared_ptr<QKServiceClient> QKBorMediaHandler::signInClient() const { return cloud(); }

bool QKBorMediaHandler::configured() const { return iBorClient->configured() && cloud(); }

const char* QKBorMediaHandler::cannotConnectText() const { return QKBorClient::CANNOT_CONNECT; }

// ---- levels ----

bool QKBorMediaHandler::isFolder(const aeris::Value& item) {
    return textField(item, "id").find(":asset:") == std::string::npos;
}

bool QKBorMediaHandler::isSupportedFile(const aeris::Value& item) { return item.isMap(); }

std::vector<aeris::Value> QKBorMediaHandler::getChildNodes() {
    aeris::Value list = aeris::Value::null();
    if (!iCurrentNode.isMap()) {
        if (iRootNodes.isArray() && iRootNodes.size() > 0) list = arrayField(iRootNodes.at(0), "catalogs");
    } else {
        list = arrayField(iCurrentNode.get("assets"), "assets");
    }
    std::vector<aeris::Value> out;
    for (std::size_t i = 0; list.isArray() && i < list.size(); ++i)
        if (list.at(i).isMap()) out.push_back(list.at(i));
    return out;
}

std::shared_ptr<neb::NEBStateMessage> QKBorMediaHandler::request(const std::string& selector, const aeris::Value& node) {
    auto msg = QKRemoteFolderMediaHandler::request(selector, node);
    msg->set_sender(sharedAs<neb::NEBObject>());
    return msg;
}

void QKBorMediaHandler::applyHistory(const QKMediaHistoryItem& item) {
    if (!iBorClient) return;
    progressStart();
    if (item.type == HISTORY_ROOT) {
        auto msg = request(SELECTOR_STATE_GET_CATALOGS, aeris::Value::null());
        if (!iRootNodes.isArray() || iRootNodes.size() == 0) return iBorClient->getCatalogs(msg);
        // The catalogs are not fetched again.
        msg->get_data().set("json", iRootNodes.at(0));
        msg->set_state(QKServiceClient::STATE_COMPLETE);
        msg->send();
        return;
    }
    std::string id = textField(item.node, "id");
    const std::string prefix = CATALOG_PREFIX;
    if (const auto at = id.find(prefix); at != std::string::npos) id.erase(at, prefix.size());
    iBorClient->getAssets(id, request(SELECTOR_STATE_GET_ASSETS, item.node));
}

bool QKBorMediaHandler::isAnswer(const std::string& selector) const {
    return selector == SELECTOR_STATE_GET_CATALOGS || selector == SELECTOR_STATE_GET_ASSETS;
}

void QKBorMediaHandler::onAnswer(const std::shared_ptr<neb::NEBStateMessage>& msg) {
    if (msg->get_selector() == SELECTOR_STATE_GET_CATALOGS) return onCatalogsGet(msg);
    onAssetsGet(msg);
}

// The progress ends once the level is shown.
bool QKBorMediaHandler::answered(const std::shared_ptr<neb::NEBStateMessage>& msg) {
    if (msg->get_state() == QKServiceClient::STATE_PROGRESS) return false;
    if (msg->get_state() == QKServiceClient::STATE_COMPLETE) return true;
    progressEnd();
    showFailure(msg);
    return false;
}

void QKBorMediaHandler::answerFailed(const std::shared_ptr<neb::NEBStateMessage>& msg) {
    if (msg->get_data().get(QKBorClient::TOKEN_REFUSED).isBool() && cloud()) {
        cloud()->resetAccessToken();
        sendMessageToTarget(createMessage(NEEDS_AUTHENTICATION));
    }
}

void QKBorMediaHandler::onCatalogsGet(const std::shared_ptr<neb::NEBStateMessage>& msg) {
    if (!answered(msg)) return;
    showMessage("");
    iRootNodes = aeris::Value::array();
    iRootNodes.push(msg->get_data().get("json"));
    levelChanged(aeris::Value::null());
    progressEnd();
    // Another level shown meanwhile keeps its own text.
    if (!iCurrentNode.isMap() && getChildNodes().empty()) showMessage(utils::QKUtils::localized(NO_CATALOGS));
}

void QKBorMediaHandler::onAssetsGet(const std::shared_ptr<neb::NEBStateMessage>& msg) {
    if (!answered(msg)) return;
    aeris::Value node = msg->get_data().get("node");
    aeris::Value reply = msg->get_data().get("json");
    if (!node.isMap()) return progressEnd();
    const bool shown = iCurrentNode.isMap() && textField(iCurrentNode, "id") == textField(node, "id");
    if (shown) showMessage("");
    aeris::Value assets = arrayField(reply, "assets");
    if (!assets.isArray() || assets.size() == 0) {
        node.set("assets", reply);
        if (shown) showMessage(utils::QKUtils::localized(NO_IMAGES));
        levelChanged(node);
        return progressEnd();
    }
    // Newest first: "created" sorts as text.
    std::vector<aeris::Value> sorted;
    for (std::size_t i = 0; i < assets.size(); ++i) sorted.push_back(assets.at(i));
    std::stable_sort(sorted.begin(), sorted.end(), [](const aeris::Value& a, const aeris::Value& b) {
        return textField(a, "created") > textField(b, "created");
    });
    aeris::Value ordered = aeris::Value::array();
    for (const auto& asset : sorted) ordered.push(asset);
    reply.set("assets", ordered);
    node.set("assets", reply);
    if (shown && iLastHistoryStep == HISTORY_STEP_FORE) willTravelIntoFolder();
    levelChanged(node);
    progressEnd();
}

// ---- pictures ----

void QKBorMediaHandler::initRendition(const aeris::Value& item, const std::shared_ptr<ui::QKImage>& image,
                                      const std::shared_ptr<neb::NEBStateMessage>& msg) {
    if (!image || !iBorClient || isFolder(item)) return;
    auto get = iBorClient->getRenditionMethod(item, false);
    if (get->get_url().empty()) return;
    get->set_clientType(neb::NEBHTTPMethod::CLIENTTYPE_LOADER);
    image->initFromMethod(get, msg);
}

void QKBorMediaHandler::initGPURendition(const aeris::Value& item, const std::shared_ptr<ui::QKAImage>& image) {
    if (!image || !iBorClient || isFolder(item)) return;
    auto get = iBorClient->getRenditionMethod(item, false);
    if (get->get_url().empty()) return;
    get->set_clientType(neb::NEBHTTPMethod::CLIENTTYPE_LOADER);
    image->initFromMethod(get);
}

void QKBorMediaHandler::loadData() {
    if (iSelection.empty() || !iBorClient) return;
    auto get = iBorClient->getRenditionMethod(iSelection.front(), true);
    if (get->get_url().empty()) return error(utils::QKUtils::localized(IMAGE_ERROR_TEXT));
    get->set_clientType(neb::NEBHTTPMethod::CLIENTTYPE_LOADER);
    loadImageFromMethod(get);
}

}  // namespace media
