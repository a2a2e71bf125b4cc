#include "metrion/Tallyscope.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <random>

#include "aeris/core/Conversions.h"
#include "aeris/core/Date.h"
#include "aeris/core/UriFunctions.h"
#include "metrion/TallyscopeLists.h"

namespace metrion {

namespace {

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool isNumberedFamily(const std::string& name) {
    if (name.size() <= 4) return false;
    const std::string head = name.substr(0, 4);
    if (head != "prop" && head != "eVar" && head != "list" && head != "hier") return false;
    return !std::isnan(aeris::parseInt(name.substr(4)));
}

bool clearedByClearVars(const std::string& name) {
    static const char* kNames[] = {"channel", "events",        "eventList", "products", "productList",
                                   "purchaseID", "transactionID", "state",     "zip",      "campaign"};
    if (isNumberedFamily(name)) return true;
    return std::any_of(std::begin(kNames), std::end(kNames), [&](const char* n) { return name == n; });
}

// The query key of an account variable (empty: not sent under its own name).
std::string queryKeyOf(const std::string& name) {
    static const std::pair<const char*, const char*> kKeys[] = {
        {"timestamp", "ts"},       {"dynamicVariablePrefix", "D"}, {"visitorID", "vid"},     {"vmk", "vmt"},
        {"visitorMigrationKey", "vmt"}, {"visitorMigrationServer", "vmf"}, {"visitorMigrationServerSecure", "vmf"},
        {"charSet", "ce"},         {"visitorNamespace", "ns"},     {"cookieDomainPeriods", "cdp"},
        {"cookieLifetime", "cl"},  {"pageURL", "g"},               {"referrer", "r"},        {"currencyCode", "cc"},
        {"lightProfileID", "mtp"}, {"lightStoreForSeconds", "mtss"}, {"lightIncrementBy", "mti"},
        {"retrieveLightProfiles", "mtsr"}, {"deleteLightProfiles", "mtsd"}, {"variableProvider", "vvp"},
        {"channel", "ch"},         {"transactionID", "xact"},      {"campaign", "v0"},       {"events", "events"},
        {"products", "products"},  {"events2", ""},                {"eventList", ""},        {"productList", ""}};
    for (const auto& [from, to] : kKeys)
        if (name == from) return to;
    if (isNumberedFamily(name)) {
        const std::string head = name.substr(0, 4);
        const char letter = head == "prop" ? 'c' : head == "eVar" ? 'v' : head == "list" ? 'l' : 'h';
        return letter + name.substr(4);
    }
    return name;
}

std::string textOf(const aeris::Value& value) {
    if (value.isBool()) return value.asBool() ? "true" : "false";
    return value.asString();
}

}  // namespace

Tallyscope::Tallyscope() {
    iVars.set("version", VERSION);
    iVars.set("timestamp", 0);
    iVars.set("contextData", aeris::Value::map());
    iVars.set("eventList", aeris::Value::array());
    iVars.set("productList", aeris::Value::array());
    wallClock = [] { return aeris::Date().getTime(); };
    random = [] {
        static std::mt19937_64 engine{std::random_device{}()};
        return std::uniform_real_distribution<double>(0, 1)(engine);
    };
}

const std::vector<std::string>& Tallyscope::requiredVarList() {
    static const std::vector<std::string> kList = {
        "timestamp",       "dynamicVariablePrefix", "visitorID",        "vmk",
        "visitorMigrationKey", "visitorMigrationServer", "visitorMigrationServerSecure", "charSet",
        "visitorNamespace", "cookieDomainPeriods",  "cookieLifetime",   "pageName",
        "pageURL",         "referrer",              "contextData",      "currencyCode",
        "lightProfileID",  "lightStoreForSeconds",  "lightIncrementBy", "retrieveLightProfiles",
        "deleteLightProfiles", "retrieveLightData", "pe",               "pev1",
        "pev2",            "pev3"};
    return kList;
}

const std::vector<std::string>& Tallyscope::accountVarList() {
    static const std::vector<std::string> kList = [] {
        std::vector<std::string> list(requiredVarList().begin(), requiredVarList().begin() + 22);
        for (const char* name : {"purchaseID", "variableProvider", "channel", "server", "pageType", "transactionID",
                                 "campaign", "state", "zip", "events", "events2", "eventList", "products",
                                 "productList", "tnt"})
            list.emplace_back(name);
        for (int n = 1; n <= 75; ++n) {
            list.push_back("prop" + std::to_string(n));
            list.push_back("eVar" + std::to_string(n));
        }
        for (int n = 1; n <= 5; ++n) list.push_back("hier" + std::to_string(n));
        for (int n = 1; n <= 3; ++n) list.push_back("list" + std::to_string(n));
        for (const char* name : {"pe", "pev1", "pev2", "pev3"}) list.emplace_back(name);
        return list;
    }();
    return kList;
}

bool Tallyscope::isSet(const aeris::Value& value) {
    if (value.isNullOrUndefined()) return false;
    if (value.isBool()) return value.asBool();
    if (value.isNumber()) return value.asNumber() != 0 && !std::isnan(value.asNumber());
    if (value.isString()) return !value.stringView().empty();
    return true;
}

std::string Tallyscope::ape(const aeris::Value& value) {
    if (!isSet(value)) return "";
    std::string escaped = aeris::escape(textOf(value));
    std::string out;
    for (char c : escaped) out += c == '+' ? std::string("%2B") : std::string(1, c);
    return out;
}

void Tallyscope::clearVars() {
    for (const std::string& name : accountVarList())
        if (clearedByClearVars(name)) iVars.remove(name);
}

std::string Tallyscope::serializeToQueryString(std::string prefix, const aeris::Value& vars, const std::string* nested) {
    if (prefix == "contextData") prefix = "c";
    if (!vars.isMap()) return "";
    std::string result;
    std::vector<std::string> handled;
    const std::string nest = nested ? *nested : std::string();
    for (const std::string& key : vars.keys()) {
        if (nested && !startsWith(key, nest)) continue;
        if (!isSet(vars.get(key))) continue;
        if (std::any_of(handled.begin(), handled.end(), [&](const std::string& h) { return startsWith(key, h); }))
            continue;
        if (result.empty()) result = "&" + prefix + ".";
        const std::string name = key.substr(nest.size());
        if (name.empty()) continue;
        const std::size_t dot = name.find('.');
        if (dot != std::string::npos && dot > 0) {
            const std::string segment = name.substr(0, dot);
            const std::string sub = nest + segment + ".";
            handled.push_back(sub);
            result += serializeToQueryString(segment, vars, &sub);
            continue;
        }
        result += "&" + ape(name) + "=" + ape(vars.get(key));
    }
    if (!result.empty()) result += "&." + prefix;
    return result;
}

std::string Tallyscope::queryStringAccountVariables() const {
    std::string result, eventsText, productsText;
    auto append = [](std::string& text, const std::string& item) {
        if (!text.empty()) text += ',';
        text += item;
    };
    if (isSet(get("events2"))) append(eventsText, get("events2").asString());
    if (isSet(get("eventList"))) append(eventsText, TallyscopeEvent::serializeListEventNames(get("eventList")));
    if (isSet(get("productList"))) {
        append(productsText, TallyscopeProduct::serializeList(get("productList")));
        append(eventsText, TallyscopeProduct::serializeListEventNames(get("productList")));
    }
    for (const std::string& name : accountVarList()) {
        aeris::Value value = iVars.get(name);
        if (name == "contextData") {
            result += serializeToQueryString("c", value);
            continue;
        }
        std::string* listText = name == "events" ? &eventsText : name == "products" ? &productsText : nullptr;
        if (listText && !isSet(value) && !listText->empty()) value = std::exchange(*listText, std::string());
        if (!isSet(value)) continue;
        const std::string key = queryKeyOf(name);
        if (key.empty()) continue;
        if (name == "visitorMigrationServer" && isSet(get("ssl")) && isSet(get("visitorMigrationServerSecure")))
            continue;
        if (name == "visitorMigrationServerSecure" && !isSet(get("ssl")) && isSet(get("visitorMigrationServer")))
            continue;
        if ((name == "lightStoreForSeconds" || name == "lightIncrementBy") && !isSet(get("lightProfileID"))) continue;
        std::string text = textOf(value);
        if (listText && !listText->empty()) text += (text.empty() ? "" : ",") + *listText;
        if (startsWith(name, "hier")) text = text.substr(0, 255);
        // Escaped here too, so a value can never add parameters of its own.
        result += "&" + ape(key) + "=" + ape(text);
    }
    return result;
}

std::string Tallyscope::queryStringLinkTracking() const {
    const aeris::Value& typeValue = get("linkType");
    std::string url = isSet(get("linkURL")) ? get("linkURL").asString() : "";
    const std::string name = isSet(get("linkName")) ? get("linkName").asString() : "";
    const aeris::Value& link = get("linkObject");
    if (url.empty() && link.isMap()) {
        for (const char* field : {"url", "URL", "href", "HREF"})
            if (isSet(link.get(field))) {
                url = link.get(field).asString();
                break;
            }
        if (url.empty() && isSet(link.get("htmlText"))) {
            const std::string html = link.get("htmlText").asString();
            const std::size_t u = lower(html).find("href=");
            if (u != std::string::npos && u + 5 < html.size() && (html[u + 5] == '"' || html[u + 5] == '\'')) {
                const std::size_t t = lower(html).find(html[u + 5], u + 6);
                if (t != std::string::npos && t >= u + 8) url = html.substr(u + 6, t - (u + 6));
            }
        }
    }
    if (!isSet(typeValue) || (url.empty() && name.empty())) return "";
    std::string type = lower(typeValue.asString());
    if (type != "d" && type != "e") type = "o";
    if (!url.empty() && !isSet(get("linkLeaveQueryString"))) url = url.substr(0, url.find('?'));
    std::string result = "&pe=lnk_" + ape(type);
    if (!url.empty()) result += "&pev1=" + ape(url);
    if (!name.empty()) result += "&pev2=" + ape(name);
    return result;
}

std::string Tallyscope::trackLink(const aeris::Value& linkObject, const std::string& linkType,
                                  const std::string& linkName, const aeris::Value& variableOverrides) {
    set("linkObject", linkObject.isString() ? aeris::Value::map({{"url", linkObject}}) : linkObject);
    set("linkType", linkType);
    set("linkName", linkName);
    return _track(variableOverrides);
}

std::string Tallyscope::requestHost() const {
    if (isSet(get("trackingServerSecure"))) return get("trackingServerSecure").asString();
    if (isSet(get("trackingServer"))) return get("trackingServer").asString();
    std::string label;
    if (isSet(get("visitorNamespace"))) label = get("visitorNamespace").asString();
    else {
        label = get("account").asString();
        label = label.substr(0, label.find(','));
        std::replace(label.begin(), label.end(), '_', '-');
    }
    const std::string base =
        isSet(get("trackingServerBase")) ? get("trackingServerBase").asString() : defaultCollectionDomain;
    std::string dc = isSet(get("dc")) ? lower(get("dc").asString()) : "d1";
    if (base == defaultCollectionDomain) {
        if (dc == "d1") dc = "112";
        else if (dc == "d2") dc = "122";
        return label + "." + dc + "." + base;
    }
    return label + "." + dc + ".sc." + base;
}

std::string Tallyscope::requestURL(const std::string& cacheBuster, const std::string& query) const {
    std::string url = "https://" + requestHost() + "/b/ss/" + get("account").asString() + "/";
    url += get("mobile").isBool() && get("mobile").asBool() ? "5.0" : "0";
    url += "/" + get("version").asString() + "-AS" + std::to_string(FLARION_AS_VERSION);
    if (isSet(get("fromVarnwick"))) url += "C";
    url += "/" + cacheBuster + "?AQB=1&ndh=1&" + query + "&AQE=1";
    return url;
}

std::string Tallyscope::cacheBuster(double nowMs) const {
    const auto period = static_cast<long long>(std::floor(nowMs / 10800000)) % 10;
    const auto r = static_cast<long long>(std::floor(random() * 1e13));
    return "s" + std::to_string(period) + std::to_string(r);
}

std::string Tallyscope::timeText(double nowMs) {
    const aeris::Date d(nowMs);
    auto n = [](double v) { return aeris::numberToString(v); };
    return n(d.getDate()) + "/" + n(d.getMonth()) + "/" + n(d.getFullYear()) + " " + n(d.getHours()) + ":" +
           n(d.getMinutes()) + ":" + n(d.getSeconds()) + " " + n(d.getDay()) + " " + n(d.getTimezoneOffset());
}

std::string Tallyscope::_track(const aeris::Value& variableOverrides) {
    const double now = wallClock();
    const std::string buster = cacheBuster(now);
    std::string query = "t=" + ape(timeText(now));
    const aeris::Value backup = iVars.shallowClone();
    if (variableOverrides.isMap())
        for (const std::string& key : variableOverrides.keys()) iVars.set(key, variableOverrides.get(key));
    std::string url;
    if (isSet(get("account"))) {
        query += queryStringAccountVariables();
        query += queryStringLinkTracking();
        if (screenWidth > 0 && screenHeight > 0)
            query += "&s=" + aeris::numberToString(screenWidth) + "x" + aeris::numberToString(screenHeight);
        url = requestURL(buster, query);
    }
    iVars = backup;
    // What lives for one call only.
    for (const char* name : {"referrer", "pe", "pev1", "pev2", "pev3", "linkObject", "linkURL", "linkName", "linkType",
                             "objectID"})
        iVars.remove(name);
    if (!url.empty() && iSender) iSender(url);
    return url;
}

}  // namespace metrion
