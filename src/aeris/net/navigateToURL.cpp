/*
 * Screens a request's URL and passes it to the desktop's opener. The scheme is cut out in lower
 * case and held against a short list, then the whole URL is searched for control bytes, and both
 * checks come before the URL is rebuilt or opened.
 */
#include "aeris/net/navigateToURL.h"

#include <algorithm>
#include <cctype>

#include "aeris/core/Errors.h"
#include "aeris/net/LoadSession.h"
#include "aeris/net/URLOpener.h"
#include "aeris/net/URLRequest.h"

namespace aeris {

namespace {

std::string schemeOf(const std::string& url) {
    size_t colon = url.find(':');
    if (colon == std::string::npos || colon == 0) return {};
    std::string scheme = url.substr(0, colon);
    if (!std::isalpha(static_cast<unsigned char>(scheme[0]))) return {};
    for (char& c : scheme) {
        unsigned char u = static_cast<unsigned char>(c);
        if (!std::isalnum(u) && c != '+' && c != '-' && c != '.') return {};
        c = static_cast<char>(std::tolower(u));
    }
    return scheme;
}

}  // namespace

bool navigateToURL(const URLRequest& request, const std::string& window) {
    (void)window;
    const std::string& url = request.url();
    std::string scheme = schemeOf(url);
    if (scheme != "http" && scheme != "https" && scheme != "mailto" && scheme != "file") {
        throw SecurityError("navigateToURL may not open this URL: " + url);
    }
    if (std::any_of(url.begin(), url.end(), [](char c) { return static_cast<unsigned char>(c) < 32 || c == 127; })) {
        throw SecurityError("navigateToURL may not open a URL with control characters");
    }
    std::string target = url;
    // A mailto URL keeps its own query, and requests with other methods go out with the URL
    // unchanged.
    if (request.method() == "GET" && scheme != "mailto") {
        target = net::buildTransfer(request, url).url;
    }
    return URLOpener::open(target);
}

}  // namespace aeris
