#pragma once

#include <map>
#include <memory>
#include <string>

#include "aeris/core/Value.h"
#include "neb/core/NEBMessageHandler.h"
#include "neb/core/NEBStateMessage.h"

namespace media {

// The base of the signed-in web-service clients: a user record, an id, and the answers
// on a caller's state message. It registers with the manager when it is made. The full
// manager (network check, login panel) belongs to the media import framework; this is
// the part the clients rely on.
class QKServiceClient : public neb::NEBMessageHandler {
public:
    static constexpr const char* STATE_COMPLETE = "ServiceClientHandler_complete";
    static constexpr const char* STATE_PROGRESS = "ServiceClientHandler_progress";
    static constexpr const char* STATE_ERROR = "ServiceClientHandler_error";
    static constexpr const char* STATE_CANCELED = "ServiceclientHandler_canceled";
    static constexpr const char* STATE_NOT_AUTHENTICATED = "ServiceClientHandler_notAuthenticated";

    virtual void cancelLogin() {}
    virtual bool isServiceClientAuthenticated() const { return false; }
    virtual std::string getClientID() const { return iClientID; }
    aeris::Value get_user() const { return iUser; }

    // Each answers a non-null message once: state, sender and data keys set, then sent.
    virtual void sendComplete(const neb::NEBStateMessagePtr& msg, const aeris::Value& result = aeris::Value::null());
    void sendError(const neb::NEBStateMessagePtr& msg, const std::string& text);
    void sendProgress(const neb::NEBStateMessagePtr& msg, double bytesLoaded, double bytesTotal);

    std::string className() const override { return "QKServiceClient"; }

protected:
    void construct(const aeris::XML& xml) override;

    std::string iClientID = "None";
    aeris::Value iUser = aeris::Value::map();
};

// The clients by id. Main thread only.
class QKServiceClientManager {
public:
    static void addServiceClient(const std::shared_ptr<QKServiceClient>& client);
    static std::shared_ptr<QKServiceClient> getServiceClient(const std::string& id);
    static void removeAll();
    // Ends a sign-in in progress (its panel closes, its requester hears "canceled").
    static void cancelAuthentication();
};

}  // namespace media
