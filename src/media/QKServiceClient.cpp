#include "media/QKServiceClient.h"

#include <vector>

namespace media {

namespace {
std::vector<std::weak_ptr<QKServiceClient>>& clients() {
    static std::vector<std::weak_ptr<QKServiceClient>> list;
    return list;
}

void answer(const neb::NEBStateMessagePtr& msg, const neb::NEBObjectPtr& sender, const char* state) {
    msg->set_sender(sender);
    msg->set_state(state);
    msg->send();
}

aeris::Value dataOf(const neb::NEBStateMessagePtr& msg) {
    aeris::Value data = msg->get_data();
    if (!data.isMap()) {
        data = aeris::Value::map();
        msg->set_data(data);
    }
    return data;
}
}  // namespace

void QKServiceClient::construct(const aeris::XML& xml) {
    neb::NEBMessageHandler::construct(xml);
    iUser = aeris::Value::map();
    iClientID = "None";
    QKServiceClientManager::addServiceClient(sharedAs<QKServiceClient>());
}

void QKServiceClient::sendComplete(const neb::NEBStateMessagePtr& msg, const aeris::Value& result) {
    if (!msg) return;
    dataOf(msg).set("result", result);
    answer(msg, sharedAs<neb::NEBObject>(), STATE_COMPLETE);
}

void QKServiceClient::sendError(const neb::NEBStateMessagePtr& msg, const std::string& text) {
    if (!msg) return;
    dataOf(msg).set("error", text);
    answer(msg, sharedAs<neb::NEBObject>(), STATE_ERROR);
}

void QKServiceClient::sendProgress(const neb::NEBStateMessagePtr& msg, double bytesLoaded, double bytesTotal) {
    if (!msg) return;
    auto data = dataOf(msg);
    data.set("bytesLoaded", bytesLoaded);
    data.set("bytesTotal", bytesTotal);
    answer(msg, sharedAs<neb::NEBObject>(), STATE_PROGRESS);
}

void QKServiceClientManager::addServiceClient(const std::shared_ptr<QKServiceClient>& client) {
    clients().push_back(client);
}

std::shared_ptr<QKServiceClient> QKServiceClientManager::getServiceClient(const std::string& id) {
    for (auto it = clients().rbegin(); it != clients().rend(); ++it) {
        auto client = it->lock();
        if (client && client->getClientID() == id) return client;
    }
    return nullptr;
}

void QKServiceClientManager::removeAll() { clients().clear(); }

void QKServiceClientManager::cancelAuthentication() {}

}  // namespace media
