#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "aeris/core/XML.h"
#include "aeris/net/URLRequest.h"
#include "neb/core/NEBMessageHandler.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/io/borealis/NEBBorealisAuth.h"
#include "neb/io/borealis/NEBBorealisStates.h"

namespace aeris {
class ByteArray;
class FileReference;
class URLLoader;
}  // namespace aeris

namespace neb {

// The transport of the cloud storage API: one call ("name.brl") per command, a form or
// multipart POST, a reply that is an XML `result` envelope whose status "error" (with
// `code` and `description`) is a failure. One state command at a time per client (the
// lock): it gets exactly one final answer on the requester's message, after the lock is
// released; a command arriving while locked is answered at once with the lock error.
// A command without completion or progress for `timeout` ms (120 s) ends as an error.
//
// Server address and client id are settings without built-in values (setServerSetting,
// setClientIdSetting, or per client). Tickets, nonces and passwords travel only over
// TLS: every call that carries one goes to the https address, and a server given as
// "https://..." sends every call over TLS.
class NEBBorealisCore : public NEBMessageHandler {
public:
    // A call's request fields, in order; Filedata (a byte array) makes it multipart.
    struct Command {
        std::string url;
        std::vector<std::pair<std::string, std::string>> fields;
        std::shared_ptr<aeris::ByteArray> filedata;
        bool needTicket = true;
        bool post = true;
        bool ssl = false;
        // The reply is the file itself (unless it is an error envelope or status).
        bool binary = false;
    };
    using XMLHandler = std::function<void(const aeris::XML&)>;
    using ProgressHandler = std::function<void(double, double)>;

    static constexpr double cTimeout = 120000;
    static constexpr const char* cCreateAccount = "create_account.brl";
    static constexpr const char* cCreateBucket = "create_bucket.brl";
    static constexpr const char* cCreateDomain = "create_domain.brl";
    static constexpr const char* cCreateFile = "create_file.brl";
    static constexpr const char* cCreateIndex = "create_index.brl";
    static constexpr const char* cDeleteAccount = "delete_account.brl";
    static constexpr const char* cDeleteBucket = "delete_bucket.brl";
    static constexpr const char* cDeleteDomain = "delete_domain.brl";
    static constexpr const char* cDeleteFile = "delete_file.brl";
    static constexpr const char* cDeleteIndex = "delete_index.brl";
    static constexpr const char* cGetAccount = "get_account.brl";
    static constexpr const char* cGetBucket = "get_bucket.brl";
    static constexpr const char* cGetDomain = "get_domain.brl";
    static constexpr const char* cGetFile = "get_file.brl";
    static constexpr const char* cGetFileContent = "get_file_contents.brl";
    static constexpr const char* cGetFileMetadata = "get_file_metadata.brl";
    static constexpr const char* cGetIndex = "get_index.brl";
    static constexpr const char* cGetTicket = "get_ticket.brl";
    static constexpr const char* cListBucketFiles = "list_bucket_files.brl";
    static constexpr const char* cListDomainBuckets = "list_domain_buckets.brl";
    static constexpr const char* cListDomainIndexes = "list_domain_indexes.brl";
    static constexpr const char* cMakeThumbnail = "make_thumb.brl";
    static constexpr const char* cResizeImage = "resize_image.brl";
    static constexpr const char* cSearchFiles = "search_files.brl";
    static constexpr const char* cUpdateAccount = "update_account.brl";
    static constexpr const char* cUpdateBucket = "update_bucket.brl";
    static constexpr const char* cUpdateDomain = "update_domain.brl";
    static constexpr const char* cUpdateFile = "update_file.brl";
    static constexpr const char* cUpdateIndex = "update_index.brl";
    static constexpr const char* cUUIDGeneration = "uuid_gen.brl";
    static constexpr const char* cMoveResource = "move_resource.brl";
    static constexpr const char* cCopyResource = "copy_resource.brl";
    static constexpr const char* cGenerateCaptcha = "generate_captcha.brl";
    static constexpr const char* cReverifyAccount = "reverify_account.brl";

    // The installation's settings, taken by clients made afterwards (main thread).
    static void setServerSetting(const std::string& server);
    static const std::string& serverSetting();
    static void setClientIdSetting(const std::string& clientId);
    static const std::string& clientIdSetting();

    NEBBorealisCore();
    ~NEBBorealisCore() override;

    std::shared_ptr<NEBBorealisAuth> get_auth() const { return iAuth; }
    void set_auth(const std::shared_ptr<NEBBorealisAuth>& auth) { iAuth = auth; }
    const std::string& get_client_id() const { return iClient_id; }
    void set_client_id(const std::string& id) { iClient_id = id; }
    bool get_isLocked() const { return iIsLocked; }
    // 0 is ignored.
    void set_timeout(std::uint32_t ms) {
        if (ms) iTimeoutMs = ms;
    }
    double get_timeout() const { return iTimeoutMs; }
    const std::string& get_server() const { return iServerURL; }
    const std::string& get_secureServer() const { return iSServerURL; }
    // "http://host/path" or "https://host/path" (scheme in any case); anything else
    // leaves the addresses as they were. Another address drops the ticket.
    void set_server(const std::string& server);

    void setAccountInfo(const std::string& login, const std::string& password) { iAuth->setAccountInfo(login, password); }
    void deleteAccountInfo() { iAuth->deleteAccountInfo(); }
    // Abandons the command in flight; its requester hears the "Timeout" error.
    void cancel();
    // The stored file at `path` into memory: the requester's data "result" is then a
    // ByteArray. A reply of 400 or more, or an error envelope, is an error.
    void getBorealisStateFile(const std::string& path, const NEBStateMessagePtr& msg, const std::string& stateComplete,
                              const std::string& stateProgress, const std::string& stateError);
    // The stored file at `path` to a place the user picks in the save dialog (offered
    // under `localFileName`); answered with <result status="loaded"/>, or "Canceled by
    // user" when the dialog is dismissed.
    void downloadBorealisStateFile(const std::string& path, const std::string& localFileName,
                                   const NEBStateMessagePtr& msg, const std::string& stateComplete,
                                   const std::string& stateProgress, const std::string& stateError);
    // A file the user picks, into the folder `path` under its own name, with the
    // metadata fields (never replacing path or the ticket fields); answered with the
    // service's reply, whose status is "created".
    void uploadBorealisStateFile(const std::string& path, const std::vector<std::pair<std::string, std::string>>& metadata,
                                 const NEBStateMessagePtr& msg, const std::string& stateComplete,
                                 const std::string& stateProgress, const std::string& stateError);

    // <result status="error"><code>..</code><description>..</description></result>,
    // texts escaped as XML.
    static aeris::XML errorEnvelope(const std::string& code, const std::string& description);
    static aeris::XML okEnvelope();
    static bool isError(const aeris::XML& result) { return result.attribute("status") == "error"; }

    std::string className() const override { return "NEBBorealisCore"; }

protected:
    void set_getTicketAPI(const std::string& name) { iGetTicket = name; }
    void sendBorealisStateCommand(Command command, const NEBStateMessagePtr& msg, const std::string& stateComplete,
                                  const std::string& stateProgress, const std::string& stateError);
    void getTicket(const XMLHandler& onComplete, const ProgressHandler& onProgress = nullptr,
                   const XMLHandler& onError = nullptr);
    std::string getMimeMessageBoundary(bool generate = false);
    // The multipart body of a command with Filedata (boundary already made).
    std::shared_ptr<aeris::ByteArray> multipartBody(const Command& command);

private:
    void sendBorealisCommand(Command command, XMLHandler onComplete, ProgressHandler onProgress, XMLHandler onError);
    void request(const Command& command, const XMLHandler& onComplete, const ProgressHandler& onProgress,
                 const XMLHandler& onError);
    void setBaseAddresses(const std::string& server);
    void detach();
    void startTimeoutTimer();
    void stopTimeoutTimer();
    void timeoutReached();
    void sendCompleteMsg(const aeris::XML& result);
    void sendProgressMsg(double loaded, double total);
    void sendErrorMsg(const aeris::XML& result);
    void answer(const aeris::Value& result, bool error);
    // Takes the lock for a transfer; false (and the requester answered) while locked.
    bool lockFor(const NEBStateMessagePtr& msg, const std::string& stateComplete, const std::string& stateProgress,
                 const std::string& stateError);
    void listenToFile(std::uint64_t generation, const std::string& failure);
    std::shared_ptr<aeris::URLRequest> transferRequest(const char* call, std::vector<std::pair<std::string, std::string>> fields,
                                      bool post) const;

    std::string iServerURL;
    std::string iSServerURL;
    std::string iGetTicket;
    std::shared_ptr<NEBBorealisAuth> iAuth;
    std::string iClient_id;
    std::string iMimeBoundary;
    bool iIsLocked = false;
    double iTimeoutMs = cTimeout;
    std::uint64_t iTimer = 0;
    std::shared_ptr<aeris::URLLoader> iLoader;
    std::shared_ptr<aeris::FileReference> iFileRef;
    // Which request's events count: each request, detach and cancel moves it on.
    std::uint64_t iGeneration = 0;
    NEBStateMessagePtr iStateMsg;
    std::string iStateComplete, iStateProgress, iStateError;
};

}  // namespace neb
