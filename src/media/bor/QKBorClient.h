#pragma once

#include <memory>
#include <string>

#include "media/QKServiceClient.h"
#include "neb/net/NEBHTTPClient.h"

namespace media {

// The photo catalog service's client ("bor"): the user's catalogs and the assets of one
// catalog over the service's JSON interface, and the requests of an asset's renditions.
// It has no sign-in of its own: every request carries the cloud client's access token
// ("skyvault") as a bearer token.
//
// The server is the setting "Bor_server" (an https address without a trailing "/",
// no built-in value). Replies may open with the guard "while (1) {}", which is dropped
// before parsing. A rendition's "href" is followed only as a path on that very server
// (the token goes nowhere else); catalog ids are percent-encoded into the path.
//
// Every request answers its caller once: ServiceClientHandler_complete with the parsed
// reply under "json", or ServiceClientHandler_error with a localised text (not JSON,
// refused, a failed connection; 401 as SIGN_IN_AGAIN with TOKEN_REFUSED set). Main thread only.
class QKBorClient : public QKServiceClient {
public:
    static constexpr const char* CLIENT_ID = "bor";
    static constexpr const char* SETTING_SERVER = "Bor_server";
    static constexpr const char* VERSION = "/v1.0";
    static constexpr const char* API_CATALOGS = "/catalogs";
    static constexpr const char* GUARD = "while (1) {}";
    static constexpr const char* RENDITION_THUMBNAIL = "/rels/rendition_type/144h";
    static constexpr const char* RENDITION_LARGE = "/rels/rendition_type/1024";
    static constexpr double MAX_REPLY_BYTES = 4 * 1024 * 1024;
    // The key of an error answer whose token the service refused (true).
    static constexpr const char* TOKEN_REFUSED = "tokenRefused";

    static constexpr const char* CANNOT_CONNECT =
        "$$$/QKBorClient/Cannot connect to server=Check your connection and try again.";
    static constexpr const char* TOO_MANY_REQUESTS =
        "$$$/QKBorClient/Too many requests=Albumry is busy. Please wait a moment and try again.";
    static constexpr const char* SIGN_IN_AGAIN =
        "$$$/QKBorClient/Sign in again=Your Sky Vault sign-in has ended. Please sign in again.";
    static constexpr const char* NOT_SIGNED_IN = "$$$/QKBorClient/Not signed in=Please sign in to Sky Vault first.";
    static constexpr const char* NOT_CONFIGURED =
        "$$$/QKBorClient/Not configured=Albumry is not set up on this device.";
    static constexpr const char* BAD_REPLY = "$$$/QKBorClient/Bad reply=Albumry gave an answer Lumora cannot read.";

    // The registered client, made when there is none.
    static std::shared_ptr<QKBorClient> shared();

    // "Bor_server" when it is an https address; empty otherwise.
    static std::string SERVER();
    static std::string SERVER_BASE() { return SERVER().empty() ? "" : SERVER() + VERSION; }
    bool configured() const { return !SERVER().empty(); }

    // The cloud client's token; empty when it is signed out or absent.
    std::string getAccessToken() const;
    void getCatalogs(const neb::NEBStateMessagePtr& msg);
    void getCatalog(const std::string& catalogId, const neb::NEBStateMessagePtr& msg);
    void getAssets(const std::string& catalogId, const neb::NEBStateMessagePtr& msg);
    // A GET of the asset's large (`large`) or thumbnail rendition, not sent; its address
    // is empty when the asset has no such relation or its "href" is not a path here.
    std::shared_ptr<neb::NEBHTTPMethod> getRenditionMethod(const aeris::Value& asset, bool large = false) const;
    void executeMethod(const std::shared_ptr<neb::NEBHTTPMethod>& method, const neb::NEBStateMessagePtr& msg,
                       const std::string& selector);
    void addAuthorization(neb::NEBHTTPMethod& method) const;
    // Stops every running request; they answer nothing.
    void cancel() { cancelRequests(); }

    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>&) override { return false; }
    std::string className() const override { return "QKBorClient"; }

protected:
    void construct(const aeris::XML& xml) override;
    void onReply(const Reply& reply) override;
    ErrorTexts errorTexts() const override { return {CANNOT_CONNECT, TOO_MANY_REQUESTS, SIGN_IN_AGAIN}; }

private:
    bool refusedBeforeSending(const neb::NEBStateMessagePtr& msg);
    void refusedToken(const neb::NEBStateMessagePtr& msg);
};

}  // namespace media
