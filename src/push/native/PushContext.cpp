#include "push/native/PushContext.h"

#include <syslog.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>

#include "aeris/ext/NativeContext.h"
#include "aeris/ext/NativeExtensions.h"
#include "aeris/ext/NativeValue.h"
#include "aeris/net/NetworkMonitor.h"
#include "push/native/JSONSerializer.h"

namespace sv::push::native {

namespace {

using aeris::ext::NativeContext;
using aeris::ext::NativeValue;
using Args = std::span<const NativeValue>;

constexpr const char* kTag = "APNAerisExtension";
constexpr int kArgumentCountError = 10;

// The native object of one context.
struct APNContext {
    std::weak_ptr<NativeContext> extensionContext;
    std::optional<std::string> lastMessageType;
    std::optional<std::string> lastMessageBody;
};

// Process-wide: the callbacks read the pattern on the main thread while "register" may
// replace it; every access holds the lock.
struct Shared {
    std::mutex lock;
    bool debug = true;
    std::optional<std::string> pattern;
    std::vector<std::weak_ptr<APNContext>> observers;
    std::function<void(int, const std::string&)> sink;
};

Shared& shared() {
    static Shared s;
    return s;
}

// Levels 0 error, 1 warning, 2 information, 3 debug, 4 verbose.
void apnLog(int level, const std::string& line) {
    static const int priorities[] = {LOG_ERR, LOG_WARNING, LOG_INFO, LOG_DEBUG, LOG_DEBUG};
    std::function<void(int, const std::string&)> sink;
    {
        std::lock_guard<std::mutex> l(shared().lock);
        if (!shared().debug && level >= 3) return;
        sink = shared().sink;
    }
    if (level < 0 || level > 4) return;
    if (sink) sink(priorities[level], line);
    else syslog(priorities[level], "%s", line.c_str());
}
void logDebug(const std::string& text) { apnLog(3, std::string("d/") + kTag + ": " + text); }
void logError(const std::string& text) { apnLog(0, std::string("e/") + kTag + ": " + text); }

void dispatchEvent(NativeContext& context, int code, const char* data) {
    logDebug("Dispatching event => code: " + std::to_string(code) + ", data: " + (data ? data : "<none>"));
    JSONStringStream codeText(0);
    codeText.appendInt(code);
    const auto result = context.dispatchStatusEvent(codeText.str(), data ? data : "");
    if (result != aeris::ext::NativeStatus::Ok)
        logError("Event failed to dispatch: " + std::to_string(static_cast<int>(result)));
}

void dispatchResponse(NativeContext& context, int code, JSONSerializer& object) {
    JSONObjectSerializer outer(0);
    outer.addObject("response", object);
    dispatchEvent(context, code, outer.str());
}

void dispatchError(NativeContext& context, int errorCode, const std::string& message) {
    logError("Dispatch error event: code = " + std::to_string(errorCode) + ", message = " + message);
    JSONObjectSerializer object(0);
    object.addInt("code", errorCode);
    object.addString("message", message.c_str());
    dispatchResponse(context, 0, object);
}

NativeValue wrongCount(NativeContext& context, const char* message) {
    dispatchError(context, kArgumentCountError, message);
    return NativeValue::fromBool(false);
}

bool boolArg(const NativeValue& v) {
    bool b = false;
    return v.toBool(b) == aeris::ext::NativeStatus::Ok && b;
}

void setDebug(const NativeValue& v) {
    const bool on = boolArg(v);
    std::lock_guard<std::mutex> l(shared().lock);
    shared().debug = on;
}

NativeValue fnRegister(NativeContext& context, Args args) {
    if (args.size() != 2) return wrongCount(context, "Invalid number of arguments passed into APN_register()");
    setDebug(args[0]);
    logDebug("Registering for APN");
    std::string pattern;
    const bool isText = args[1].toUTF8(pattern) == aeris::ext::NativeStatus::Ok;
    auto apn = context.nativeDataAs<APNContext>();
    {
        std::lock_guard<std::mutex> l(shared().lock);
        shared().pattern = isText ? std::optional<std::string>(pattern) : std::nullopt;
        if (apn) {
            auto& list = shared().observers;
            std::erase_if(list, [&](const std::weak_ptr<APNContext>& o) { return o.expired() || o.lock() == apn; });
            list.push_back(apn);
        }
    }
    if (apn) logDebug("Register for notifications");
    // No platform push service here: the registration fails at once.
    JSONObjectSerializer object(0);
    object.addString("error", "No push notification service is available on this system.");
    dispatchResponse(context, 99, object);
    return NativeValue::fromBool(true);
}

NativeValue fnUnregister(NativeContext& context, Args args) {
    if (args.size() != 1) return wrongCount(context, "Invalid number of arguments passed into APN_unregister()");
    setDebug(args[0]);
    logDebug("Unregistering for APN");
    JSONObjectSerializer object(0);
    object.addString("registration_id", "");
    object.addInt("event_code", 2);
    dispatchResponse(context, 1, object);
    return NativeValue::fromBool(true);
}

NativeValue fnLog(NativeContext& context, Args args) {
    if (args.size() != 3) return wrongCount(context, "Invalid number of arguments passed into log()");
    std::int32_t level = 0;
    if (args[0].toInt32(level) != aeris::ext::NativeStatus::Ok) return NativeValue::fromBool(true);
    std::string tag, text;
    args[1].toUTF8(tag);
    args[2].toUTF8(text);
    static const struct {
        int apnLevel;
        const char* prefix;
    } forms[] = {{0, "e/%: FATAL: "}, {0, "e/%: "}, {1, "w/%: "}, {2, "i/%: "}, {3, "d/%: "}, {4, "v/%: "}};
    if (level >= 0 && level <= 5) {
        std::string prefix = forms[level].prefix;
        prefix.replace(prefix.find('%'), 1, tag);
        apnLog(forms[level].apnLevel, prefix + text);
    }
    return NativeValue::fromBool(true);
}

NativeValue fnStub(NativeContext&, Args) {
    logDebug("Function yet to be written");
    return NativeValue::fromBool(true);
}

NativeValue fnGetNetworkState(NativeContext&, Args) {
    logDebug("Getting network state...");
    switch (aeris::net::currentNetworkKind()) {
    case aeris::net::NetworkKind::Offline: logDebug("Offline"); return NativeValue::fromInt32(0);
    case aeris::net::NetworkKind::Metered: logDebug("On mobile network"); return NativeValue::fromInt32(2);
    case aeris::net::NetworkKind::Unmetered: logDebug("On wifi network"); return NativeValue::fromInt32(1);
    default: logError("Could not discover the network state"); return NativeValue::fromInt32(-1);
    }
}

// The contexts that observe the callbacks, alive and not disposed.
std::vector<std::pair<std::shared_ptr<APNContext>, std::shared_ptr<NativeContext>>> observers() {
    std::vector<std::pair<std::shared_ptr<APNContext>, std::shared_ptr<NativeContext>>> out;
    std::lock_guard<std::mutex> l(shared().lock);
    for (const auto& weak : shared().observers)
        if (auto apn = weak.lock())
            if (auto context = apn->extensionContext.lock(); context && !context->disposed())
                out.emplace_back(apn, context);
    return out;
}

bool passes(const std::optional<std::string>& body) {
    std::optional<std::string> pattern;
    {
        std::lock_guard<std::mutex> l(shared().lock);
        pattern = shared().pattern;
    }
    if (!pattern) return true;
    if (!body) return false;
    try {
        return std::regex_search(*body, std::regex(*pattern, std::regex::ECMAScript));
    } catch (const std::regex_error&) {
        return false;  // an invalid pattern lets nothing through
    }
}

}  // namespace

void injectDeviceToken(const std::vector<std::uint8_t>& token) {
    static const char hex[] = "0123456789abcdef";
    std::string text;
    for (std::uint8_t b : token) {
        text += hex[b >> 4];
        text += hex[b & 15];
    }
    logDebug("Device token is " + text);
    for (const auto& [apn, context] : observers()) {
        JSONObjectSerializer object(0);
        object.addString("registration_id", text.c_str());
        object.addInt("event_code", 1);
        dispatchResponse(*context, 1, object);
    }
}

void injectRegistrationFailure(const std::string& description) {
    logError("Failed to register for remote notifications: " + description);
    for (const auto& [apn, context] : observers()) {
        JSONObjectSerializer object(0);
        object.addString("error", description.c_str());
        dispatchResponse(*context, 99, object);
    }
}

void injectRemoteNotification(const std::string* type, const std::string* body) {
    logDebug("APN notification received [" + std::string(body ? *body : "") + "]");
    for (const auto& [apn, context] : observers()) {
        apn->lastMessageBody = body ? std::optional<std::string>(*body) : std::nullopt;
        apn->lastMessageType = type ? std::optional<std::string>(*type) : std::nullopt;
        if (!passes(apn->lastMessageBody)) {
            logDebug("Skipping event: " + apn->lastMessageBody.value_or(""));
            continue;
        }
        JSONObjectSerializer object(0);
        object.addInt("event_code", 3);
        object.addString("event_type", apn->lastMessageType.value_or("").c_str());
        object.addString("resource", apn->lastMessageBody.value_or("").c_str());
        dispatchResponse(*context, 2, object);
    }
}

void registerPushContext() {
    if (aeris::ext::NativeExtensions::has(PUSH_EXTENSION_ID)) return;
    aeris::ext::NativeExtension extension;
    extension.initializeContext = [](const std::string&, NativeContext& context, aeris::ext::ContextSetup& setup) {
        auto apn = std::make_shared<APNContext>();
        apn->extensionContext = context.shared_from_this();
        context.setNativeData(apn);
        setup.functions = {
            {"register", fnRegister},
            {"unregister", fnUnregister},
            {"log", fnLog},
            {"dispatchPendingRequests", fnStub},
            {"getPreferences", fnStub},
            {"setPreferences", fnStub},
            {"getDeviceId", fnStub},
            {"getNetworkState", fnGetNetworkState},
            {"isPushAvailable", fnStub},
        };
        // The observation ends with the context.
        setup.finalizer = [](NativeContext& c) {
            auto apn = c.nativeDataAs<APNContext>();
            if (!apn) return logError("Error retrieving context: -1");
            std::lock_guard<std::mutex> l(shared().lock);
            std::erase_if(shared().observers,
                          [&](const std::weak_ptr<APNContext>& o) { return o.expired() || o.lock() == apn; });
        };
        return true;
    };
    aeris::ext::NativeExtensions::registerExtension(PUSH_EXTENSION_ID, std::move(extension));
}

void setLogSinkForTesting(std::function<void(int, const std::string&)> sink) {
    std::lock_guard<std::mutex> l(shared().lock);
    shared().sink = std::move(sink);
}

bool debugFlagForTesting() {
    std::lock_guard<std::mutex> l(shared().lock);
    return shared().debug;
}

void resetForTesting() {
    std::lock_guard<std::mutex> l(shared().lock);
    shared().debug = true;
    shared().pattern.reset();
    shared().observers.clear();
}

}  // namespace sv::push::native
