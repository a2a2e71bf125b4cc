#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The native side of the push extension, "aeris.com.orvane.sv.PushNotification": its nine
// functions ("register", "unregister", "log", "getNetworkState" and five stubs), the
// remote-notification callbacks turned into status events (code "1" registration, "2" a
// notification that passed the push pattern, "99" a failed registration, "0" a wrong
// argument count), each level the JSON text {"response": {...}}.
//
// Linux has no platform push service: "register" answers event "99" at once. The
// callbacks reach only contexts that called "register" and are not disposed (their
// observation ends with them); tests deliver them through the inject functions below.
// "getNetworkState" reads NetworkManager: offline 0, metered 2, other links 1, unknown -1.
// Log lines go to syslog(3).
namespace sv::push::native {

constexpr const char* PUSH_EXTENSION_ID = "aeris.com.orvane.sv.PushNotification";

// Registers the extension with the runtime (once; later calls do nothing).
void registerPushContext();

// The operating system's callbacks, delivered on the main thread.
void injectDeviceToken(const std::vector<std::uint8_t>& token);
void injectRegistrationFailure(const std::string& description);
// A payload without a type or a body passes null for it.
void injectRemoteNotification(const std::string* type, const std::string* body);

// Where the context's log lines go: syslog(3) unless a test hands a sink.
void setLogSinkForTesting(std::function<void(int priority, const std::string& line)> sink);
// The process-wide debug flag (on at start) and pattern, as "register" left them.
bool debugFlagForTesting();
void resetForTesting();

}  // namespace sv::push::native
