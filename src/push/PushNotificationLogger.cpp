#include "push/PushNotificationLogger.h"

#include <cstdio>

#include "aeris/core/ClassState.h"
#include "aeris/core/Errors.h"
#include "aeris/io/NativeApplication.h"
#include "push/PushNotificationExtension.h"
#include "push/PushNotifier.h"

namespace sv::push {

namespace {

int s_level = PushNotificationLogger::INFO;
void (*s_trace)(const std::string&) = nullptr;
const aeris::ClassState::Entry kLoggerState(&PushNotificationLogger::resetForTesting);

void trace(const std::string& line) {
    if (s_trace) s_trace(line);
    else std::fprintf(stderr, "%s\n", line.c_str());
}

void flatten(const aeris::Value& v, std::string& out, bool& first) {
    if (v.isArray()) {
        for (const auto& item : v.items()) flatten(item, out, first);
        return;
    }
    if (!first) out += ',';
    first = false;
    if (!v.isNullOrUndefined()) out += v.asString();
}

}  // namespace

std::string PushNotificationLogger::join(const Parameters& p) {
    std::string out;
    bool first = true;
    for (const auto& v : p) flatten(v, out, first);
    return out;
}

void PushNotificationLogger::fatal(const Parameters& p) {
    if (s_level >= FATAL) output(FATAL, join(p));
}
void PushNotificationLogger::error(const Parameters& p) {
    if (s_level >= ERROR) output(ERROR, join(p));
}
void PushNotificationLogger::warn(const Parameters& p) {
    if (s_level >= WARN) output(WARN, join(p));
}
void PushNotificationLogger::info(const Parameters& p) {
    if (s_level >= INFO) output(INFO, join(p));
}
void PushNotificationLogger::debug(const Parameters& p) {
    if (s_level >= DEBUG) output(DEBUG, join(p));
}
void PushNotificationLogger::debugError(const std::exception& e) {
    if (s_level < DEBUG) return;
    if (const auto* error = dynamic_cast<const aeris::Error*>(&e)) output(DEBUG, error->name() + ": " + error->what());
    else output(DEBUG, e.what());
}

void PushNotificationLogger::todo(const std::string& developer, const Parameters& p) {
    trace("TODO: <" + developer + "> " + join(p));
}

int PushNotificationLogger::loggingLevel() { return s_level; }
void PushNotificationLogger::setLoggingLevel(int level) { s_level = level; }

void PushNotificationLogger::setTraceForTesting(void (*t)(const std::string&)) { s_trace = t; }
void PushNotificationLogger::resetForTesting() {
    s_level = INFO;
    s_trace = nullptr;
}

void PushNotificationLogger::output(int level, const std::string& text) {
    auto facade = PushNotificationExtension::instance();
    if (auto notifier = facade->nativePushImpl()) return notifier->log(level, {text});
    trace(std::to_string(level) + " " + aeris::NativeApplication::nativeApplication()->applicationID() + " " + text);
}

}  // namespace sv::push
