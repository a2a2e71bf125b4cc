#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "media/QKFilesystem.h"
#include "neb/net/NEBHTTPClient.h"

namespace neb {
class NEBOAuthAuthenticationHelper;
}

namespace media {

// A Dropbox account as one more file system of the framework ("qkdropboxfilesystem"):
// sign-in with e-mail and password, the root and folder listings, loading a file and
// uploading one into a folder, through version 0 of the service's REST interface with
// every request signed by OAuth 1.0.
//
// Every operation answers its message exactly once, with "fileComplete" or "fileError"
// (the state names a caller passes are not used). An operation while signed out asks
// for the account through the framework's account dialog (one dialog for all that
// wait) and answers "fileError" when no sign-in comes of it. A reply that is not text,
// not a JSON object, or lacks what the request needs answers "fileError".
//
// The token pair lives in the encrypted store under "dropboxUser"; an old entry of the
// same name in "mainPrefs" is moved there when read and removed at every write. The
// e-mail address and password go in the signed form body of a POST, never in an address
// (servers and proxies log those), only over https, and are never logged or stored. Consumer key, consumer secret and both hosts
// are configuration entries without built-in values; without them the file system is
// not declared (see declare()).
//
// Main thread only.
class QKDropboxFilesystem : public QKFilesystem, public neb::NEBHTTPDelegate {
public:
    static constexpr const char* FILESYSTEM_ID = "dropbox";
    static constexpr const char* PREFS_KEY = "dropboxUser";
    static constexpr const char* SETTING_CONSUMER_KEY = "Dropbox_consumerKey";
    static constexpr const char* SETTING_CONSUMER_SECRET = "Dropbox_consumerSecret";
    static constexpr const char* SETTING_API_HOST = "Dropbox_apiHost";
    static constexpr const char* SETTING_CONTENT_HOST = "Dropbox_contentHost";
    // The largest sign-in or listing reply taken.
    static constexpr double MAX_TEXT_REPLY_BYTES = 4 * 1024 * 1024;

    static constexpr const char* TEXT_NOT_SIGNED_IN = "You are not signed in to Dropbox.";
    static constexpr const char* TEXT_SIGN_IN_REFUSED = "Dropbox did not accept the sign-in. Please sign in again.";
    static constexpr const char* TEXT_CANNOT_CONNECT = "Dropbox could not be reached. Please check your connection and try again.";
    static constexpr const char* TEXT_TOO_MANY_REQUESTS = "Dropbox is busy. Please wait a moment and try again.";
    static constexpr const char* TEXT_SERVICE_ERROR = "Dropbox could not do this. Please try again later.";
    static constexpr const char* TEXT_NOT_CONFIGURED = "Dropbox is not set up on this device.";
    static constexpr const char* TEXT_UNKNOWN_ANSWER = "Dropbox gave an answer Lumora does not know.";
    static constexpr const char* TEXT_DIALOG_TITLE = "Dropbox";
    static constexpr const char* TEXT_DIALOG_PROMPT = "Enter the e-mail address and password of your Dropbox account.";

    ~QKDropboxFilesystem() override;

    // The four settings are there and both hosts are plain host names (with a port).
    static bool isConfigured();
    // Makes the file system "dropbox" through the class registry when it is configured
    // and none exists yet; returns it (or null).
    static std::shared_ptr<QKDropboxFilesystem> declare();

    std::string endpointAPI() const;
    std::string endpointContent() const;

    void readXML() override;
    void postCreate() override;
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    bool stateMessage(const std::shared_ptr<neb::NEBStateMessage>& message) override;

    // "exists" in the message's data; the root always exists.
    void exists(const neb::NEBFilePtr& file, neb::NEBFileReply reply) override;
    void saveFile(const neb::NEBFilePtr& file, neb::NEBFileReply reply) override;
    void loadFile(const neb::NEBFilePtr& file, neb::NEBFileReply reply) override;
    void getRootDirectories(neb::NEBFileReply reply) override;
    void getDirectory(const neb::NEBFilePtr& directory, neb::NEBFileReply reply) override;
    // Cancels every running request; they get no answer.
    void cancel() override;

    void writePrefs() override;
    void clearPrefs() override;
    void readPrefs() override;
    bool isLoggedIn() override;
    // credentials: "email" and "password". Answers "fileComplete" once a token pair is
    // stored, else "fileError" (the old pair kept).
    void doAuthenticate(const aeris::Value& credentials, const neb::NEBStateMessagePtr& reply) override;

    // The folder part of a file's address: each path component after the file system's
    // id percent-encoded, each followed by "/" ("" for an entry of the root).
    std::string createPathFromFile(const neb::NEBFile& file);
    void executeMethod(const std::shared_ptr<neb::NEBHTTPMethod>& method);
    void logout();
    // Signed GETs that a browser of the account runs itself (as a picture's loader):
    // a file's thumbnail (the service's large size) and its bytes. Null while signed out
    // or not set up, or for a folder.
    std::shared_ptr<neb::NEBHTTPMethod> thumbnailMethod(const neb::NEBFile& file);
    std::shared_ptr<neb::NEBHTTPMethod> fileMethod(const neb::NEBFile& file);

    void onHTTPClientComplete(const std::shared_ptr<neb::NEBHTTPMethod>& method, const std::string& dataFormat,
                              const aeris::Value& data, std::uint32_t bytesTotal) override;
    void onHTTPClientError(const std::shared_ptr<neb::NEBHTTPMethod>& method,
                           const std::shared_ptr<aeris::ErrorEvent>& event) override;
    void onHTTPClientProgress(const std::shared_ptr<neb::NEBHTTPMethod>& method,
                              const std::shared_ptr<aeris::ProgressEvent>& event) override;

    const std::shared_ptr<neb::NEBOAuthAuthenticationHelper>& get_authenticationHelper() const {
        return iAuthenticationHelper;
    }
    const std::shared_ptr<neb::NEBAerisHTTPClient>& get_client() const { return iClient; }

    std::string className() const override { return "QKDropboxFilesystem"; }

protected:
    void construct(const aeris::XML& xml) override;

private:
    // Runs `send` when signed in; otherwise asks for the account first.
    void whenSignedIn(const neb::NEBStateMessagePtr& msg, std::function<void()> send);
    void accountAnswered(const std::shared_ptr<neb::NEBStateMessage>& answer);
    void signInEnded(bool signedIn, const std::string& why);
    void answerError(const neb::NEBStateMessagePtr& msg, int code, const std::string& text, bool later);
    void answerComplete(const neb::NEBStateMessagePtr& msg);
    void listingReply(const std::shared_ptr<neb::NEBHTTPMethod>& method, const aeris::Value& data,
                      const neb::NEBStateMessagePtr& msg);
    std::shared_ptr<neb::NEBHTTPMethod> request(const std::string& verb, const std::string& url,
                                                const std::string& selector, const neb::NEBStateMessagePtr& msg);

    std::shared_ptr<neb::NEBOAuthAuthenticationHelper> iAuthenticationHelper;
    std::shared_ptr<neb::NEBAerisHTTPClient> iClient;

    struct Waiting {
        neb::NEBStateMessagePtr msg;
        std::function<void()> send;
    };
    // The operations waiting for the account dialog and the sign-in it starts.
    std::vector<Waiting> iWaiting;
    bool iAsking = false;
};

}  // namespace media
