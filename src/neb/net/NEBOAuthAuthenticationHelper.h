#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "neb/net/NEBHTTPMethod.h"

namespace neb {

// Signs requests by OAuth 1.0 (RFC 5849) with HMAC-SHA1: one Authorization header per
// preparation. Signed: exactly what is sent, that is the query string as it goes out
// (decoded as the server decodes it), a URL-encoded POST form as its body carries it (of
// a repeated name the last value) and the header's protocol parameters. The request's own oauth_
// parameters (a verifier, a callback) in its query parameters or form fields move into
// the header, which keeps every oauth_ parameter in one place; names and values
// RFC 3986-encoded, sorted by
// name then value; the base URI normalised (lower-case scheme and host, no default port,
// no query). Every signature has a nonce of its own (128 random bits).
// The realm is a setting of the service (no built-in value); empty leaves it out, and
// quotes, backslashes and line ends are dropped from it.
class NEBOAuthAuthenticationHelper : public NEBHTTPAuthenticationHelper {
public:
    using Parameters = std::vector<std::pair<std::string, std::string>>;

    NEBOAuthAuthenticationHelper(std::string consumerKey, std::string consumerSecret)
        : iConsumerKey(std::move(consumerKey)), iConsumerSecret(std::move(consumerSecret)) {}

    const std::string& get_consumerKey() const { return iConsumerKey; }
    void set_consumerKey(const std::string& key) { iConsumerKey = key; }
    const std::string& get_consumerSecret() const { return iConsumerSecret; }
    void set_consumerSecret(const std::string& secret) { iConsumerSecret = secret; }
    const std::string& get_token() const { return iToken; }
    void set_token(const std::string& token) { iToken = token; }
    const std::string& get_secret() const { return iSecret; }
    void set_secret(const std::string& secret) { iSecret = secret; }
    const std::string& get_realm() const { return iRealm; }
    void set_realm(const std::string& realm) { iRealm = realm; }
    // "1.0" unless changed; empty leaves oauth_version out (it is optional).
    const std::string& get_version() const { return iVersion; }
    void set_version(const std::string& version) { iVersion = version; }

    // Where time (seconds since 1970) and nonces come from; tests give fixed ones.
    void set_clock(std::function<std::int64_t()> clock) { iClock = std::move(clock); }
    void set_nonceSource(std::function<std::string()> nonces) { iNonces = std::move(nonces); }

    void authenticate(NEBHTTPMethod& method) override;

    // RFC 3986 percent-encoding: all but A-Z a-z 0-9 - . _ ~.
    static std::string encode(const std::string& text);
    // The signature base string of RFC 5849 3.4.1 (parameters not yet encoded).
    static std::string signatureBaseString(const std::string& verb, const std::string& url, Parameters parameters);
    static std::string baseStringURI(const std::string& url);
    // The parameters a request sends: those of the query string of getURL() ("+" and %XX
    // decoded) and its URL-encoded form fields, less those withheld for the header; with
    // `withheld`, only those withheld.
    static Parameters requestParameters(NEBHTTPMethod& method, bool withheld = false);

private:
    std::string iConsumerKey;
    std::string iConsumerSecret;
    std::string iToken;
    std::string iSecret;
    std::string iRealm;
    std::string iVersion = "1.0";
    std::function<std::int64_t()> iClock;
    std::function<std::string()> iNonces;
};

}  // namespace neb
