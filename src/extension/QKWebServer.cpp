/*
 * Drives a native web server through one shared "httpd" context. Calls go through
 * initialisedContext, which triggers creation once, while getExtensionContext does the creating
 * and stores the result in the shared state. Options are turned into a flat list before they cross
 * to the native side, and an answer counts as success only if it is a true boolean.
 */
#include "extension/QKWebServer.h"

#include "aeris/core/ClassState.h"
#include "aeris/core/Errors.h"
#include "aeris/ext/ExtensionContext.h"
#include "extension/QKExtensionIDs.h"

namespace extension {

using aeris::Value;

namespace {

struct WebServerState {
    bool initialised = false;
    std::shared_ptr<aeris::ExtensionContext> context;
};

WebServerState& state() {
    static WebServerState s;
    return s;
}

const aeris::ClassState::Entry kQKWebServerState(&QKWebServer::resetForTesting);

// The class initialiser's one attempt; isAvailable never tries again.
std::shared_ptr<aeris::ExtensionContext> initialisedContext() {
    auto& s = state();
    if (!s.initialised) {
        s.initialised = true;
        // The return value can be ignored because the call stores the context in the same state
        // that is read below.
        QKWebServer::getExtensionContext();
    }
    return s.context;
}

// Keeps absent text (null) distinct from empty text on the native side.
Value textOrNull(const std::optional<std::string>& s) { return s ? Value(*s) : Value(nullptr); }

}  // namespace

// The list is built on the first call and shared afterwards, so the returned reference stays
// valid. flattenOptions does not check keys against it.
const std::vector<std::string>& QKWebServer::optionNames() {
    static const std::vector<std::string> names = {
        CONFIG_CGI_PATTERN,         CONFIG_CGI_ENVIRONMENT,        CONFIG_PUT_DELETE_PASSWORDS_FILE,
        CONFIG_CGI_INTERPRETER,     CONFIG_PROTECT_URI,            CONFIG_AUTHENTICATION_DOMAIN,
        CONFIG_SSI_PATTERN,         CONFIG_ACCESS_LOG_FILE,        CONFIG_SSL_CHAIN_FILE,
        CONFIG_ENABLE_DIRECTORY_LISTING, CONFIG_ERROR_LOG_FILE,    CONFIG_GLOBAL_PASSWORDS_FILE,
        CONFIG_INDEX_FILES,         CONFIG_ENABLE_KEEP_ALIVE,      CONFIG_ACCESS_CONTROL_LIST,
        CONFIG_MAX_REQUEST_SIZE,    CONFIG_EXTRA_MIME_TYPES,       CONFIG_LISTENING_PORTS,
        CONFIG_DOCUMENT_ROOT,       CONFIG_SSL_CERTIFICATE,        CONFIG_NUM_THREADS,
        CONFIG_RUN_AS_USER,         CONFIG_URL_REWRITE_PATTERN,
    };
    return names;
}

std::shared_ptr<aeris::ExtensionContext> QKWebServer::getExtensionContext() {
    auto& s = state();
    // Marks the one attempt as used even when called directly. A direct call tries again after a
    // failure, and if that succeeds, isAvailable turns true as well because both read the same
    // state.
    s.initialised = true;
    if (!s.context) {
        try {
            s.context = aeris::ExtensionContext::createExtensionContext(native::kExtensionID, "httpd");
        } catch (const aeris::Error&) {
            s.context = nullptr;
        }
    }
    return s.context;
}

bool QKWebServer::isAvailable() { return initialisedContext() != nullptr; }

bool QKWebServer::modifyPasswdFile(const std::optional<std::string>& passwordsFile,
                                   const std::optional<std::string>& domain, const std::optional<std::string>& user,
                                   const std::optional<std::string>& password) {
    auto context = initialisedContext();
    if (!context) return false;
    const Value answer = context->call("modifyPasswdFile", textOrNull(passwordsFile), textOrNull(domain),
                                       textOrNull(user), textOrNull(password));
    // The type is tested first, so an answer of another type, such as a number or null, is false
    // and not converted.
    return answer.isBool() && answer.asBool();
}

// Keys and values alternate in the list: {"a": "x", "b": null} becomes ["a", "x", "b", null]. Each
// key pushes exactly two entries, so a null value must keep its place or later pairs would shift.
// Anything but a map gives an empty list.
Value QKWebServer::flattenOptions(const Value& options) {
    Value list = Value::array();
    if (!options.isMap()) return list;
    for (const auto& key : options.keys()) {
        const Value& value = options.get(key);
        list.push(Value(key));
        list.push(value.isNullOrUndefined() ? Value(nullptr) : Value(value.asString()));
    }
    return list;
}

bool QKWebServer::start(const Value& options) {
    auto context = initialisedContext();
    if (!context) return false;
    const Value answer = context->call("start", flattenOptions(options));
    return answer.isBool() && answer.asBool();
}

void QKWebServer::stop() {
    // As a first use of the class, this also makes the attempt to create the context.
    if (auto context = initialisedContext()) context->call("stop");
}

// Drops this state's reference to the context and clears the flag, so the next use makes a fresh
// attempt.
void QKWebServer::resetForTesting() { state() = WebServerState{}; }

}  // namespace extension
