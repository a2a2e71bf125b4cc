#pragma once

// The contexts of the extension that reach services outside the application: mail
// ("email"), printing ("printer"), the native spinner ("activityui"), the web server
// ("httpd") and the local-network announcements ("bonjour").

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "aeris/ext/NativeExtensions.h"

namespace extension::native {

// ---- "email" (MailMessage.h has its parts) ----
std::vector<aeris::ext::NativeFunctionEntry> emailFunctions();

// ---- "httpd" ----
std::vector<aeris::ext::NativeFunctionEntry> httpdFunctions();
// The option names the script uses that civetweb spells otherwise (ours, civetweb's).
const std::vector<std::pair<std::string, std::string>>& webServerOptionNames();
std::string webServerOptionName(const std::string& name);
// The option list as civetweb takes it, or none when the start must be refused: an odd
// or repeated entry, no document root or listening address, a script or include pattern,
// a password file inside the root. Scripts and includes are switched off.
std::optional<std::vector<std::string>> checkedServerOptions(const std::vector<std::string>& list);
// Stops the running server, if any (any thread; tests and the shell's end).
void stopWebServer();

}  // namespace extension::native
