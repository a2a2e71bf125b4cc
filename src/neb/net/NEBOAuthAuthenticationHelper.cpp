#include "neb/net/NEBOAuthAuthenticationHelper.h"

#include <algorithm>
#include <chrono>

#include "aeris/core/ByteArray.h"
#include "aeris/core/PercentEncoding.h"
#include "aeris/core/SecureRandom.h"
#include "aeris/net/URLVariables.h"
#include "neb/crypto/NEBCryptoUtils.h"
#include "neb/net/NEBHTTPPost.h"

namespace neb {

namespace {

bool unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return s;
}

// Form and query text: "+" is a space, "%XX" a byte.
void addPairs(NEBOAuthAuthenticationHelper::Parameters& out, const std::string& text) {
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('&', start);
        if (end == std::string::npos) end = text.size();
        const std::string pair = text.substr(start, end - start);
        if (!pair.empty()) {
            const std::size_t eq = pair.find('=');
            out.emplace_back(aeris::percentDecode(pair.substr(0, eq), true),
                             eq == std::string::npos ? "" : aeris::percentDecode(pair.substr(eq + 1), true));
        }
        start = end + 1;
    }
}

std::string randomNonce() { return aeris::randomHex(16); }

}  // namespace

std::string NEBOAuthAuthenticationHelper::encode(const std::string& text) { return aeris::percentEncode(text, unreserved); }

std::string NEBOAuthAuthenticationHelper::baseStringURI(const std::string& url) {
    std::string u = url.substr(0, url.find_first_of("?#"));
    const std::size_t schemeEnd = u.find("://");
    if (schemeEnd == std::string::npos) return u;
    const std::string scheme = lower(u.substr(0, schemeEnd));
    const std::size_t hostStart = schemeEnd + 3;
    const std::size_t pathStart = u.find('/', hostStart);
    std::string authority = lower(u.substr(hostStart, pathStart == std::string::npos ? std::string::npos : pathStart - hostStart));
    const std::string path = pathStart == std::string::npos ? "/" : u.substr(pathStart);
    if (const auto at = authority.rfind('@'); at != std::string::npos) authority = authority.substr(at + 1);
    const std::size_t colon = authority.rfind(':');
    if (colon != std::string::npos && authority.find(']', colon) == std::string::npos) {
        const std::string port = authority.substr(colon + 1);
        if ((scheme == "http" && port == "80") || (scheme == "https" && port == "443")) authority.resize(colon);
    }
    return scheme + "://" + authority + path;
}

NEBOAuthAuthenticationHelper::Parameters NEBOAuthAuthenticationHelper::requestParameters(NEBHTTPMethod& method,
                                                                                         bool withheld) {
    // Read back from the text that goes out, so that a value added unencoded, or a name
    // the query string carries as it is, is signed as the server will decode it.
    Parameters out;
    const std::string url = method.getURL();
    if (const auto q = url.find('?'); q != std::string::npos && !withheld)
        addPairs(out, url.substr(q + 1, url.find('#', q) == std::string::npos ? std::string::npos : url.find('#', q) - q - 1));
    if (withheld)
        for (const auto& p : method.get_queryParameter())
            if (method.isWithheld(p.name))
                addPairs(out, p.encode ? NEBHTTPMethod::encodeComponent(p.name) + "=" +
                                             NEBHTTPMethod::encodeComponent(p.value)
                                       : p.name + "=" + p.value);
    if (auto* post = dynamic_cast<NEBHTTPPost*>(&method);
        post && post->NEBHTTPMethod::get_contentType() == NEBHTTPMethod::CONTENTTYPE_URLENCODED) {
        const auto form = post->formVariables(withheld);
        for (const auto& name : form->names())
            for (const auto& value : form->getAll(name)) out.emplace_back(name, value);
    }
    return out;
}

std::string NEBOAuthAuthenticationHelper::signatureBaseString(const std::string& verb, const std::string& url,
                                                              Parameters parameters) {
    for (auto& [name, value] : parameters) {
        name = encode(name);
        value = encode(value);
    }
    std::sort(parameters.begin(), parameters.end());
    std::string normalised;
    for (const auto& [name, value] : parameters) {
        if (name == "oauth_signature") continue;
        if (!normalised.empty()) normalised += '&';
        normalised += name + "=" + value;
    }
    std::string upper = verb;
    for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return encode(upper) + "&" + encode(baseStringURI(url)) + "&" + encode(normalised);
}

void NEBOAuthAuthenticationHelper::authenticate(NEBHTTPMethod& method) {
    const std::int64_t now = iClock ? iClock()
                                    : std::chrono::duration_cast<std::chrono::seconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count();
    Parameters protocol = {{"oauth_consumer_key", iConsumerKey},
                           {"oauth_signature_method", "HMAC-SHA1"},
                           {"oauth_timestamp", std::to_string(now)},
                           {"oauth_nonce", iNonces ? iNonces() : randomNonce()}};
    if (!iVersion.empty()) protocol.emplace_back("oauth_version", iVersion);
    if (!iToken.empty()) protocol.emplace_back("oauth_token", iToken);

    // RFC 5849 3.5: every oauth_ parameter goes in one place, the header. The request's
    // own (a verifier, a callback) move there from its query parameters and form fields
    // and replace ours of the same name; one its URL carries stays there and is signed.
    for (const auto& p : method.get_queryParameter())
        if (p.name.rfind("oauth_", 0) == 0) method.withholdParameter(p.name);
    if (auto* post = dynamic_cast<NEBHTTPPost*>(&method);
        post && post->NEBHTTPMethod::get_contentType() == NEBHTTPMethod::CONTENTTYPE_URLENCODED)
        for (const auto& f : post->get_fields())
            if (!f.isFile && f.name.rfind("oauth_", 0) == 0) method.withholdParameter(f.name);
    Parameters moved;
    for (const auto& p : requestParameters(method, true))
        if (p.first != "oauth_signature" && method.isWithheld(p.first)) moved.push_back(p);
    Parameters all = requestParameters(method);
    const auto carried = [&all, &moved](const auto& p) {
        const auto same = [&p](const auto& q) { return q.first == p.first; };
        return std::any_of(all.begin(), all.end(), same) || std::any_of(moved.begin(), moved.end(), same);
    };
    std::erase_if(protocol, carried);
    protocol.insert(protocol.end(), moved.begin(), moved.end());
    std::erase_if(all, [](const auto& p) { return p.first == "oauth_signature"; });
    all.insert(all.end(), protocol.begin(), protocol.end());
    const std::string base = signatureBaseString(method.get_type(), method.get_url(), all);
    const std::string key = encode(iConsumerSecret) + "&" + encode(iSecret);
    auto digest = NEBCryptoUtils::hashHMACSHA1(key, base);
    std::string signature = NEBCryptoUtils::encodeBytesBase64(*digest);
    if (!signature.empty() && signature.back() == '\n') signature.pop_back();
    protocol.emplace_back("oauth_signature", signature);

    std::string header = "OAuth ";
    if (!iRealm.empty()) {
        std::string realm;
        for (char c : iRealm)
            if (c != '"' && c != '\\' && c != '\r' && c != '\n') realm += c;
        header += "realm=\"" + realm + "\",";
    }
    for (std::size_t i = 0; i < protocol.size(); ++i)
        header += (i ? "," : "") + encode(protocol[i].first) + "=\"" + encode(protocol[i].second) + "\"";
    method.addRequestHeader(NEBHTTPMethod::HEADER_AUTHORIZATION, header);
}

}  // namespace neb
