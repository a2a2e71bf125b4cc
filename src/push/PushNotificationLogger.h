#pragma once

#include <string>
#include <vector>

#include "aeris/core/Value.h"

namespace sv::push {

// The push library's levelled logger. A line at level L is written when L is at most the
// threshold: to the native "log" of the facade's notifier (tagged application id +
// ":" + notifier type), or to the runtime's trace output while the facade has none.
// The parameters are joined by commas (nested lists flattened, null as empty text); an
// error object stands for itself when it is the only parameter.
// Main thread only.
class PushNotificationLogger {
public:
    static constexpr int FATAL = 0;
    static constexpr int ERROR = 1;
    static constexpr int WARN = 2;
    static constexpr int INFO = 3;
    static constexpr int DEBUG = 4;

    using Parameters = std::vector<aeris::Value>;

    static void fatal(const Parameters& p);
    static void error(const Parameters& p);
    static void warn(const Parameters& p);
    static void info(const Parameters& p);
    static void debug(const Parameters& p);
    // An error object: the runtime keeps no stack, so its name and message.
    static void debugError(const std::exception& e);
    static void todo(const std::string& developer, const Parameters& p);

    static int loggingLevel();
    static void setLoggingLevel(int level);

    // The runtime's trace output (tests read it).
    static void setTraceForTesting(void (*trace)(const std::string& line));
    static void resetForTesting();

    // The text of a list of parameters.
    static std::string join(const Parameters& p);

private:
    static void output(int level, const std::string& text);
};

}  // namespace sv::push
