#pragma once

#include <string>

namespace aeris {

class URLRequest;

// Opens the request's URL in the desktop's handler for it (browser, mail program, file
// viewer) through URLOpener. Only http, https, mailto and file URLs may be opened; any
// other, or a URL holding control characters, raises SecurityError. The data of a GET
// request is appended as its query; a body cannot be handed over and is not sent.
// `window` ("_self", "_blank", ...) does not matter outside a browser. False when the
// opener program could not be started.
bool navigateToURL(const URLRequest& request, const std::string& window = "");

}  // namespace aeris
