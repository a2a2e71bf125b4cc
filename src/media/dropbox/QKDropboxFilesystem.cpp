/*
 * Lists, checks, loads and saves Dropbox files through signed HTTPS requests to two configured
 * hosts. Each operation passes through whenSignedIn, which sends it at once or queues it while one
 * account dialog and sign-in run for all of them. A request carries its selector and the caller's
 * message in its data map; onHTTPClientComplete and onHTTPClientError read them back to choose the
 * handling and to answer that message. The token pair in the authentication helper is the shared
 * state: it signs the requests, decides isLoggedIn, and is cleared when the service refuses it.
 */
#include "media/dropbox/QKDropboxFilesystem.h"

#include <cctype>

#include "aeris/core/ByteArray.h"
#include "aeris/core/Errors.h"
#include "aeris/core/ErrorEvent.h"
#include "neb/core/NEBApplicationInterface.h"
#include "neb/core/NEBClass.h"
#include "neb/core/NEBClasses.h"
#include "neb/core/NEBConfiguration.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/filesystem/NEBFile.h"
#include "neb/net/NEBHTTPMethod.h"
#include "neb/net/NEBHTTPPost.h"
#include "neb/net/NEBOAuthAuthenticationHelper.h"
#include "neb/resource/NEBPrefs.h"
#include "neb/view/NEBDialog.h"
#include "utils/QKUtils.h"

namespace media {

namespace {

using MethodPtr = std::shared_ptr<neb::NEBHTTPMethod>;
using neb::NEBStateMessagePtr;

// The selectors of the two messages this object sends to itself, for the dialog's answer and for
// the sign-in's result; stateMessage tells them apart by these.
constexpr const char* kAccountSelector = "dropboxAccount";
constexpr const char* kSignInSelector = "dropboxSignIn";
constexpr const char* kMainPrefs = "mainPrefs";

std::string setting(const char* name) { return neb::NEBConfiguration::valueOr(name); }

// A host name with an optional port and nothing that could move the address elsewhere.
bool plainHost(const std::string& host) {
    if (host.empty()) return false;
    // The unsigned type matters: isalnum is undefined for negative char values. Characters such as
    // '/', '@' and '?' are refused because they would end the host part or turn it into something
    // else.
    for (unsigned char c : host)
        if (!std::isalnum(c) && c != '.' && c != '-' && c != ':') return false;
    return true;
}

NEBStateMessagePtr messageOf(const MethodPtr& method) { return method->dataMap()["msg"].asObject<neb::NEBStateMessage>(); }

neb::NEBFileReply replyTo(const NEBStateMessagePtr& msg) {
    // Callers also use this as a check alone and discard the reply: a missing message then throws
    // in the caller's own call, before anything is queued or sent.
    if (!msg) throw aeris::ArgumentError("A file operation needs its message.", 0);
    neb::NEBFileReply reply;
    reply.message = msg;
    return reply;
}

// Null stands for every unusable reply: not text, not JSON, or JSON whose top level is no object.
// Callers need just one isMap test.
aeris::Value decodedObject(const aeris::Value& data) {
    if (!data.isString()) return aeris::Value::null();
    aeris::Value json = utils::QKUtils::decodeJSON(data.asString());
    return json.isMap() ? json : aeris::Value::null();
}

}  // namespace

QKDropboxFilesystem::~QKDropboxFilesystem() {
    // The client is made in construct, so an object that was never constructed from XML has none.
    if (iClient) iClient->release();
}

bool QKDropboxFilesystem::isConfigured() {
    return !setting(SETTING_CONSUMER_KEY).empty() && !setting(SETTING_CONSUMER_SECRET).empty() &&
           plainHost(setting(SETTING_API_HOST)) && plainHost(setting(SETTING_CONTENT_HOST));
}

std::shared_ptr<QKDropboxFilesystem> QKDropboxFilesystem::declare() {
    // The lookup comes before the configuration check, so an existing filesystem is returned even
    // when the settings have since gone.
    if (auto found = std::dynamic_pointer_cast<QKDropboxFilesystem>(findById(FILESYSTEM_ID))) return found;
    if (!isConfigured()) return nullptr;
    const neb::NEBClass* cls = neb::NEBClasses::classForName("qkdropboxfilesystem");
    if (!cls || !cls->canConstruct()) return nullptr;
    return std::dynamic_pointer_cast<QKDropboxFilesystem>(cls->construct(
        aeris::XML::parse(std::string("<qkdropboxfilesystem id=\"") + FILESYSTEM_ID + "\" name=\"Dropbox\"/>")));
}

std::string QKDropboxFilesystem::endpointAPI() const {
    // The host is read anew for each address, unlike the consumer key and secret, which construct
    // reads once. A missing or refused host gives an empty string, which whenSignedIn tests before
    // it lets an operation go.
    const std::string host = setting(SETTING_API_HOST);
    return plainHost(host) ? "https://" + host + "/0/" : "";
}

std::string QKDropboxFilesystem::endpointContent() const {
    const std::string host = setting(SETTING_CONTENT_HOST);
    return plainHost(host) ? "https://" + host + "/0/" : "";
}

void QKDropboxFilesystem::construct(const aeris::XML& xml) {
    // The signer first: the base construction restores the token pair into it.
    iAuthenticationHelper = std::make_shared<neb::NEBOAuthAuthenticationHelper>(setting(SETTING_CONSUMER_KEY),
                                                                                setting(SETTING_CONSUMER_SECRET));
    iClient = neb::NEBObject::create<neb::NEBAerisHTTPClient>();
    // shared_from_this needs a shared_ptr that already owns the object, so this can't move into
    // the constructor.
    iClient->set_delegate(std::dynamic_pointer_cast<neb::NEBHTTPDelegate>(shared_from_this()));
    QKFilesystem::construct(xml);
    // Set after the base construction, so that it replaces whatever value that left.
    iHasDirectories = true;
}

void QKDropboxFilesystem::readXML() { QKFilesystem::readXML(); }

void QKDropboxFilesystem::postCreate() { QKFilesystem::postCreate(); }

bool QKDropboxFilesystem::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    return QKFilesystem::controlMessage(message);
}

bool QKDropboxFilesystem::stateMessage(const std::shared_ptr<neb::NEBStateMessage>& message) {
    if (message->get_selector() == kAccountSelector) {
        accountAnswered(message);
        return true;
    }
    if (message->get_selector() == kSignInSelector) {
        // A completed message is not enough: the pair must also be in the helper, as the waiting
        // requests will be signed with it.
        signInEnded(message->get_state() == neb::NEBFile::STATE_COMPLETE && isLoggedIn(),
                    message->get_data()["errorDescription"].asString());
        return true;
    }
    return QKFilesystem::stateMessage(message);
}

// ---- preferences ----

void QKDropboxFilesystem::readPrefs() {
    // A record in the encrypted storage wins; the main preferences are looked at only when there
    // is none.
    aeris::Value record = utils::QKUtils::readFromEncryptedStorage(PREFS_KEY);
    if (!record.isMap()) {
        // An entry of an older version in clear text: read once, then moved.
        aeris::Value prefs = neb::NEBPrefs::prefs(kMainPrefs);
        if (!prefs.isMap() || !prefs[PREFS_KEY].isMap()) return;
        record = prefs[PREFS_KEY];
        iAuthenticationHelper->set_token(record["token"].stringOr());
        iAuthenticationHelper->set_secret(record["secret"].stringOr());
        // This does the move: it saves the pair just read to the encrypted storage and then
        // removes the clear entry.
        writePrefs();
        return;
    }
    iAuthenticationHelper->set_token(record["token"].stringOr());
    iAuthenticationHelper->set_secret(record["secret"].stringOr());
}

void QKDropboxFilesystem::writePrefs() {
    aeris::Value record = aeris::Value::map();
    // With no token an empty record is saved, which overwrites a pair stored earlier.
    if (!iAuthenticationHelper->get_token().empty()) {
        record.set("token", iAuthenticationHelper->get_token());
        record.set("secret", iAuthenticationHelper->get_secret());
    }
    utils::QKUtils::saveToEncryptedStorage(PREFS_KEY, record);
    aeris::Value prefs = neb::NEBPrefs::prefs(kMainPrefs);
    // Removed only after the encrypted save above, so the pair is not lost if that save throws.
    // The main preferences are written just when there was an entry to remove.
    if (prefs.isMap() && prefs.has(PREFS_KEY)) {
        prefs.remove(PREFS_KEY);
        neb::NEBPrefs::savePrefs(kMainPrefs);
    }
}

void QKDropboxFilesystem::clearPrefs() {
    // The pair is emptied before the base call, so whatever that does with the helper already
    // finds nobody signed in.
    iAuthenticationHelper->set_secret("");
    iAuthenticationHelper->set_token("");
    QKFilesystem::clearPrefs();
}

bool QKDropboxFilesystem::isLoggedIn() {
    // A local test: it says that a pair is held, not that the service still accepts it. A refused
    // pair shows up later, as a 401 or 403 in onHTTPClientError.
    return !iAuthenticationHelper->get_token().empty() && !iAuthenticationHelper->get_secret().empty();
}

void QKDropboxFilesystem::logout() { clearPrefs(); }

// ---- requests ----

std::string QKDropboxFilesystem::createPathFromFile(const neb::NEBFile& file) {
    const std::vector<std::string> components = file.get_pathArray();
    // Component 0 is the root and has no place in an address, so a file directly under it gets an
    // empty path.
    if (components.size() < 2) return "";
    std::string path;
    // Each component is encoded alone so that the slashes between them stay separators. {"",
    // "Photos", "2012"} gives "Photos/2012/"; the trailing slash lets callers append the encoded
    // file name directly.
    for (std::size_t i = 1; i < components.size(); ++i) path += neb::NEBHTTPMethod::encodeComponent(components[i]) + "/";
    return path;
}

void QKDropboxFilesystem::executeMethod(const MethodPtr& method) {
    method->set_authenticationHelper(iAuthenticationHelper);
    iClient->executeMethod(method);
}

MethodPtr QKDropboxFilesystem::request(const std::string& verb, const std::string& url, const std::string& selector,
                                       const NEBStateMessagePtr& msg) {
    // The class follows the verb: POST gives a NEBHTTPPost, which is what lets doAuthenticate and
    // saveFile cast the result statically. Changing this choice would break those casts.
    MethodPtr method = verb == neb::NEBHTTPMethod::TYPE_POST ? MethodPtr(std::make_shared<neb::NEBHTTPPost>())
                                                              : MethodPtr(std::make_shared<neb::NEBHTTPGet>());
    method->set_type(verb);
    method->set_url(url);
    auto data = method->dataMap();
    // These two entries are the link from a reply back to its operation. Without "msg" both reply
    // handlers drop the reply, and the caller would wait for an answer that does not come.
    data.set("selector", selector);
    data.set("msg", aeris::Value(msg));
    return method;
}

MethodPtr QKDropboxFilesystem::thumbnailMethod(const neb::NEBFile& file) {
    // A method is built only for a file, with a pair and a content host at hand; otherwise null,
    // so callers must test the result. No dialog opens here, unlike in the operations that go
    // through whenSignedIn.
    if (!isLoggedIn() || endpointContent().empty() || file.get_isDirectory()) return nullptr;
    auto method = std::make_shared<neb::NEBHTTPGet>();
    method->set_url(endpointContent() + "thumbnails/dropbox/" + createPathFromFile(file) +
                    neb::NEBHTTPMethod::encodeComponent(getFilename(file)));
    method->addQueryParameter("size", "l");
    // The caller runs this method itself, so the signer is attached here and not by executeMethod.
    // It carries no selector and no message.
    method->set_authenticationHelper(iAuthenticationHelper);
    return method;
}

MethodPtr QKDropboxFilesystem::fileMethod(const neb::NEBFile& file) {
    // The same conditions as for a thumbnail. Unlike loadFile, this neither queues nor sends
    // anything: the caller gets the signed request and deals with its reply.
    if (!isLoggedIn() || endpointContent().empty() || file.get_isDirectory()) return nullptr;
    auto method = std::make_shared<neb::NEBHTTPGet>();
    method->set_url(endpointContent() + "files/dropbox/" + createPathFromFile(file) +
                    neb::NEBHTTPMethod::encodeComponent(getFilename(file)));
    method->set_authenticationHelper(iAuthenticationHelper);
    return method;
}

void QKDropboxFilesystem::whenSignedIn(const NEBStateMessagePtr& msg, std::function<void()> send) {
    // Called for its check: a missing message throws here and not later, when the queue is worked
    // off.
    replyTo(msg);
    if (endpointAPI().empty() || endpointContent().empty()) return answerError(msg, -1, TEXT_NOT_CONFIGURED, true);
    if (isLoggedIn()) return send();
    // Queued operations keep their order. The lambdas hold a plain this, but they live in this
    // object's own queue and so go with it.
    iWaiting.push_back({msg, std::move(send)});
    // One dialog serves all: three listings asked for while signed out open a single dialog, and
    // its outcome sends or fails all three. iAsking stays set until signInEnded, so operations
    // that arrive during the sign-in request join the queue too.
    if (iAsking) return;
    iAsking = true;
    auto answer = std::make_shared<neb::NEBStateMessage>(kAccountSelector, sharedAs<neb::NEBObject>(), "None");
    answer->set_data(aeris::Value::map({{"wasBusy", false}}));
    // No wait cursor over the dialog: the busy state comes back with its answer.
    auto app = neb::NEBApplicationInterface::get_instance();
    if (app && app->get_busyCount() > 0) {
        // Ends a single busy level and notes it in the message, so that accountAnswered can start
        // exactly one again.
        app->endBusy();
        answer->get_data().set("wasBusy", true);
    }
    runAccountDialog(answer, TEXT_DIALOG_TITLE, TEXT_DIALOG_PROMPT);
}

void QKDropboxFilesystem::accountAnswered(const std::shared_ptr<neb::NEBStateMessage>& answer) {
    // Done before the response is looked at, so the busy level returns whether the user confirmed
    // or dismissed the dialog.
    if (answer->get_data()["wasBusy"].asBool())
        if (auto app = neb::NEBApplicationInterface::get_instance()) app->startBusy();
    // Any response but OK ends the attempt, and every waiting operation is answered with an error.
    if (answer->get_state() != neb::NEBDialog::RESPONSE_OK) return signInEnded(false, TEXT_NOT_SIGNED_IN);
    const aeris::Value data = answer->get_data();
    // A second message carries the result: doAuthenticate answers it, and stateMessage passes that
    // answer on to signInEnded, which works off the queue.
    auto signIn = std::make_shared<neb::NEBStateMessage>(kSignInSelector, sharedAs<neb::NEBObject>(), "None");
    signIn->set_data(aeris::Value::map());
    doAuthenticate(aeris::Value::map({{"email", data["login"].asString()}, {"password", data["password"].asString()}}),
                   signIn);
}

void QKDropboxFilesystem::signInEnded(bool signedIn, const std::string& why) {
    // The flag is cleared and the queue emptied before anything runs. A callback may start a new
    // operation: it must be able to open a new dialog, and its push must not change the list this
    // loop is walking.
    iAsking = false;
    std::vector<Waiting> waiting;
    waiting.swap(iWaiting);
    for (auto& w : waiting) {
        if (signedIn) w.send();
        else answerError(w.msg, -1, why.empty() ? std::string(TEXT_NOT_SIGNED_IN) : why, false);
    }
}

// The later flag is true where an error is found before a request goes out, as the caller may
// still be inside its own call; replies from the client and the end of a sign-in pass false.
void QKDropboxFilesystem::answerError(const NEBStateMessagePtr& msg, int code, const std::string& text, bool later) {
    sendErrorMsg(replyTo(msg), code, text, later);
}

void QKDropboxFilesystem::answerComplete(const NEBStateMessagePtr& msg) { sendCompleteMsg(replyTo(msg), false); }

void QKDropboxFilesystem::doAuthenticate(const aeris::Value& credentials, const NEBStateMessagePtr& reply) {
    replyTo(reply);
    // The password goes only in the body of a request over TLS: an address's query is
    // written into the logs of servers and proxies.
    const std::string url = endpointAPI() + "token";
    // Without a usable host the address is just "token", which fails this test, so no password is
    // put into a request.
    if (url.rfind("https://", 0) != 0) return answerError(reply, -1, TEXT_NOT_CONFIGURED, true);
    auto method =
        std::static_pointer_cast<neb::NEBHTTPPost>(request(neb::NEBHTTPMethod::TYPE_POST, url, "login", reply));
    // The form encoding puts both fields into the body, as the rule above demands.
    method->set_contentType(neb::NEBHTTPMethod::CONTENTTYPE_URLENCODED);
    method->addFormField("email", credentials["email"].asString());
    method->addFormField("password", credentials["password"].asString());
    method->set_maxBytes(MAX_TEXT_REPLY_BYTES);
    executeMethod(method);
}

void QKDropboxFilesystem::getRootDirectories(neb::NEBFileReply reply) {
    const NEBStateMessagePtr msg = reply.message;
    // The lambda keeps its own reference to the message, which must outlive this call when the
    // operation waits for the dialog. The request is built only when the lambda runs, so it uses
    // the settings of that moment.
    whenSignedIn(msg, [this, msg] {
        // No "parent" goes into the data map here; that is how listingReply knows that the entries
        // belong to the top level.
        auto method = request(neb::NEBHTTPMethod::TYPE_GET, endpointAPI() + "metadata/dropbox", "getRootDirectories", msg);
        method->set_maxBytes(MAX_TEXT_REPLY_BYTES);
        executeMethod(method);
    });
}

void QKDropboxFilesystem::getDirectory(const neb::NEBFilePtr& directory, neb::NEBFileReply reply) {
    const NEBStateMessagePtr msg = reply.message;
    // The directory is checked before whenSignedIn because the lambda dereferences it, perhaps
    // much later.
    if (!directory) return answerError(replyTo(msg).message, -1, TEXT_UNKNOWN_ANSWER, true);
    whenSignedIn(msg, [this, msg, directory] {
        auto method = request(neb::NEBHTTPMethod::TYPE_GET,
                              endpointAPI() + "metadata/dropbox/" + createPathFromFile(*directory) +
                                  neb::NEBHTTPMethod::encodeComponent(getFilename(*directory)),
                              "getDirectory", msg);
        // The folder travels with the request so that listingReply can append the entries to it.
        method->dataMap().set("parent", aeris::Value(directory));
        method->set_maxBytes(MAX_TEXT_REPLY_BYTES);
        executeMethod(method);
    });
}

void QKDropboxFilesystem::exists(const neb::NEBFilePtr& file, neb::NEBFileReply reply) {
    const NEBStateMessagePtr msg = reply.message;
    replyTo(msg);
    // The root has neither a path below component 0 nor a name, and is answered without a request
    // or a sign-in.
    if (file && file->get_pathArray().size() < 2 && getFilename(*file).empty()) {
        // The root is always there.
        msg->get_data().set("exists", true);
        return sendCompleteMsg(replyTo(msg), true);
    }
    if (!file) return answerError(msg, -1, TEXT_UNKNOWN_ANSWER, true);
    whenSignedIn(msg, [this, msg, file] {
        auto method = request(neb::NEBHTTPMethod::TYPE_GET,
                              endpointAPI() + "metadata/dropbox/" + createPathFromFile(*file) +
                                  neb::NEBHTTPMethod::encodeComponent(getFilename(*file)),
                              "exists", msg);
        // Asks for the entry's own record without a folder's contents, which this question does
        // not need.
        method->addQueryParameter("list", "false");
        method->set_maxBytes(MAX_TEXT_REPLY_BYTES);
        executeMethod(method);
    });
}

void QKDropboxFilesystem::loadFile(const neb::NEBFilePtr& file, neb::NEBFileReply reply) {
    const NEBStateMessagePtr msg = reply.message;
    if (!file) return answerError(replyTo(msg).message, -1, TEXT_UNKNOWN_ANSWER, true);
    whenSignedIn(msg, [this, msg, file] {
        auto method = request(neb::NEBHTTPMethod::TYPE_GET,
                              endpointContent() + "files/dropbox/" + createPathFromFile(*file) +
                                  neb::NEBHTTPMethod::encodeComponent(getFilename(*file)),
                              "loadFile", msg);
        // Binary, so that the data arrives as the ByteArray that the "loadFile" reply expects. The
        // size cap of the text replies is not set here, as files may be larger.
        method->set_dataFormat(neb::NEBHTTPMethod::DATAFORMAT_BINARY);
        // The caller's own file object travels along, and the reply puts the bytes into it.
        method->dataMap().set("file", aeris::Value(file));
        executeMethod(method);
    });
}

void QKDropboxFilesystem::saveFile(const neb::NEBFilePtr& file, neb::NEBFileReply reply) {
    const NEBStateMessagePtr msg = reply.message;
    if (!file) return answerError(replyTo(msg).message, -1, TEXT_UNKNOWN_ANSWER, true);
    whenSignedIn(msg, [this, msg, file] {
        // Name and data are read when the request is built. If the operation waited for a sign-in,
        // changes made to the file meanwhile are included.
        const std::string name = getFilename(*file);
        // The address ends at the folder; the file's name follows as a query parameter and again
        // as the name of the form's file field.
        auto method = std::static_pointer_cast<neb::NEBHTTPPost>(request(
            neb::NEBHTTPMethod::TYPE_POST, endpointContent() + "files/dropbox/" + createPathFromFile(*file), "saveFile", msg));
        method->addQueryParameter("file", name, true);
        method->dataMap().set("file", aeris::Value(file));
        // A file without data is uploaded as zero bytes; the form field needs a byte array in
        // either case.
        auto bytes = file->get_filedata() ? file->get_filedata() : std::make_shared<aeris::ByteArray>();
        method->addFileField("file", name, bytes, neb::NEBHTTPMethod::CONTENTTYPE_OCTETSTREAM);
        method->set_maxBytes(MAX_TEXT_REPLY_BYTES);
        executeMethod(method);
    });
}

void QKDropboxFilesystem::cancel() {
    iClient->cancel();
}

// ---- replies ----

void QKDropboxFilesystem::onHTTPClientComplete(const MethodPtr& method, const std::string& dataFormat,
                                               const aeris::Value& data, std::uint32_t bytesTotal) {
    // Each branch below answers the message once and returns. A reply without a message has nobody
    // to tell and is dropped.
    const NEBStateMessagePtr msg = messageOf(method);
    if (!msg) return;
    const std::string selector = method->dataMap()["selector"].asString();
    const bool text = dataFormat == neb::NEBHTTPMethod::DATAFORMAT_TEXT;
    if (selector == "login") {
        const aeris::Value json = text ? decodedObject(data) : aeris::Value::null();
        // Both halves are checked before either is stored, so a malformed reply leaves the former
        // pair untouched.
        const bool pair = json.isMap() && json["token"].isString() && !json["token"].asString().empty() &&
                          json["secret"].isString() && !json["secret"].asString().empty();
        if (!pair) return answerError(msg, -1, TEXT_UNKNOWN_ANSWER, false);
        // The pair must be in the helper before the answer goes out: that answer can lead through
        // stateMessage to isLoggedIn and to the waiting requests, which are signed with it.
        iAuthenticationHelper->set_token(json["token"].asString());
        iAuthenticationHelper->set_secret(json["secret"].asString());
        writePrefs();
        return answerComplete(msg);
    }
    if (selector == "getRootDirectories" || selector == "getDirectory") {
        // A reply that is not text becomes null, which listingReply answers as an error.
        return listingReply(method, text ? decodedObject(data) : aeris::Value::null(), msg);
    }
    if (selector == "exists") {
        const aeris::Value json = text ? decodedObject(data) : aeris::Value::null();
        if (!json.isMap()) return answerError(msg, -1, TEXT_UNKNOWN_ANSWER, false);
        // Dropbox can still return a record for a deleted entry, so a successful reply alone does
        // not prove that the file exists.
        msg->get_data().set("exists", !json["is_deleted"].asBool());
        return answerComplete(msg);
    }
    if (selector == "loadFile") {
        auto file = method->dataMap()["file"].asObject<neb::NEBFile>();
        auto bytes = data.asObject<aeris::ByteArray>();
        if (!file || !bytes) return answerError(msg, -1, TEXT_UNKNOWN_ANSWER, false);
        // The file is filled before the answer, so the caller finds the bytes and the size in the
        // object it passed in.
        file->set_filedata(bytes);
        file->set_size(bytesTotal);
        return answerComplete(msg);
    }
    if (selector == "saveFile") return answerComplete(msg);
}

void QKDropboxFilesystem::listingReply(const MethodPtr& method, const aeris::Value& json, const NEBStateMessagePtr& msg) {
    // An answer without a "contents" array is an error, while an empty array is a valid empty
    // folder and completes with an empty list.
    if (!json.isMap() || !json["contents"].isArray()) return answerError(msg, -1, TEXT_UNKNOWN_ANSWER, false);
    const auto parent = method->dataMap()["parent"].asObject<neb::NEBFile>();
    const aeris::Value contents = json["contents"];
    aeris::Value list = aeris::Value::array();
    for (std::size_t i = 0; i < contents.size(); ++i) {
        const aeris::Value entry = contents[i];
        // An unusable entry is left out and the rest of the listing still goes through.
        if (!entry.isMap() || !entry["path"].isString()) continue;
        const std::string path = entry["path"].asString();
        // The name is what follows the last slash: in "/Photos/a.jpg" that slash is at 7, so the
        // name starts at 8 and is "a.jpg". A path without a slash is taken whole.
        const std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
        // A name that is no single folder entry would change the addresses built from it.
        if (!neb::isSafeEntryName(name)) continue;
        neb::NEBFilePtr file;
        // Below a folder the entry is appended to the parent, which gives it its place in the
        // tree; a top-level entry starts as a new file object with just its name.
        if (parent) {
            file = parent->appendFile(name);
        } else {
            file = getNewFileObject();
            file->set_name(name);
        }
        // The directory flag has consequences later: thumbnailMethod and fileMethod return null
        // for directories.
        file->set_isDirectory(entry["is_dir"].asBool());
        file->set_size(entry["bytes"].asNumber());
        list.push(aeris::Value(file));
    }
    msg->get_data().set("fileArray", list);
    answerComplete(msg);
}

void QKDropboxFilesystem::onHTTPClientError(const MethodPtr& method, const std::shared_ptr<aeris::ErrorEvent>& event) {
    const NEBStateMessagePtr msg = messageOf(method);
    if (!msg) return;
    const std::string selector = method->dataMap()["selector"].asString();
    const int status = method->get_httpStatus();
    // The event's own error number comes first; with no event or a number of 0 the HTTP status is
    // used, so a plain 503 is reported as 503.
    const int code = event && event->errorID() ? event->errorID() : status;
    // For this question a 404 is an answer and not a failure: the operation completes with false.
    // For the other selectors it counts as a service error below.
    if (selector == "exists" && status == 404) {
        msg->get_data().set("exists", false);
        return answerComplete(msg);
    }
    // No status: nothing came (refused, unreachable, an untrusted certificate). A status
    // below 400: a reply came that could not be taken (too long, cut off).
    std::string text = status == 0 ? TEXT_CANNOT_CONNECT : TEXT_UNKNOWN_ANSWER;
    // The specific statuses come before the general test for 400 and above, which would otherwise
    // catch 401, 403 and 429 as well.
    if (status == 401 || status == 403) {
        text = TEXT_SIGN_IN_REFUSED;
        // The pair is no longer good: the next operation asks for the account again. A
        // refused sign-in keeps the pair it had.
        if (selector != "login") clearPrefs();
    } else if (status == 429) {
        text = TEXT_TOO_MANY_REQUESTS;
    } else if (status >= 400) {
        text = TEXT_SERVICE_ERROR;
    }
    // Sent after the pair is cleared, so a caller that retries from its error handler is asked for
    // the account and does not reuse the refused pair.
    answerError(msg, code, text, false);
}

// Progress is not passed on; an operation's message hears just of its end.
void QKDropboxFilesystem::onHTTPClientProgress(const MethodPtr&, const std::shared_ptr<aeris::ProgressEvent>&) {}

}  // namespace media
