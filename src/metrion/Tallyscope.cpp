/*
 * Collects named variables in iVars and turns them into the URLs of analytics hits. _track is the
 * centre: it queues the call while a configuration is loading, or else applies overrides, runs the
 * plug-in hook, builds the query, passes it to makeRequest and restores what the overrides
 * changed. makeRequest puts URLs in iRequestList, and flushRequestList gives them to iSender, at
 * once or after a delay. Values also come from the movie's address and parameters, from the
 * configuration loader and from host calls polled in iVars. Timer handlers hold a weak iAlive and
 * do nothing once the destructor has reset it.
 */
#include "metrion/Tallyscope.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>
#include <random>

#include "aeris/core/ClassLookup.h"
#include "aeris/core/Conversions.h"
#include "aeris/core/Date.h"
#include "aeris/core/Timer.h"
#include "aeris/io/Capabilities.h"
#include "aeris/core/TimerEvent.h"
#include "aeris/core/UriFunctions.h"
#include "aeris/ext/ExternalInterface.h"
#include "aeris/display/DisplayObject.h"
#include "metrion/TallyscopeClickMap.h"
#include "metrion/TallyscopeLists.h"
#include "metrion/TallyscopeMedia.h"
#include "metrion/TallyscopeXML.h"

namespace metrion {

namespace {

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

std::string lower(std::string text) {
    // The cast matters: tolower is undefined for a negative char, which a byte above 127 may be.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The four family names have four letters each, hence the fixed cut. "prop12" belongs to a family;
// "property" does not, because "erty" yields no number.
bool isNumberedFamily(const std::string& name) {
    if (name.size() <= 4) return false;
    const std::string head = name.substr(0, 4);
    if (head != "prop" && head != "eVar" && head != "list" && head != "hier") return false;
    return !std::isnan(aeris::parseInt(name.substr(4)));
}

// Decides what clearVars drops: the numbered families and the names listed here. Others, such as
// pageName or visitorID, survive a clearVars.
bool clearedByClearVars(const std::string& name) {
    static const char* kNames[] = {"channel", "events",        "eventList", "products", "productList",
                                   "purchaseID", "transactionID", "state",     "zip",      "campaign"};
    if (isNumberedFamily(name)) return true;
    return std::any_of(std::begin(kNames), std::end(kNames), [&](const char* n) { return name == n; });
}

// The query key of an account variable (empty: not sent under its own name).
std::string queryKeyOf(const std::string& name) {
    // events2, eventList and productList have an empty key because queryStringAccountVariables
    // merges them into events and products. The two migration server names share "vmf"; that
    // method lets at most one of them through. A name without an entry here, and outside the
    // numbered families, is its own key.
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
        // "prop12" becomes "c12", "eVar7" becomes "v7", "list2" becomes "l2" and "hier1" becomes
        // "h1". The key "v0" of campaign cannot collide, since the listed eVars start at 1.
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
    // The defaults go in before the two modules are created with a reference to this object, so a
    // module that reads them while it is being built finds them.
    iVars.set("version", VERSION);
    iVars.set("trackLocal", true);
    iVars.set("retrieveLightData", aeris::Value::map());
    iVars.set("bindable", aeris::Value::map());
    iVars.set("timestamp", 0);
    iVars.set("contextData", aeris::Value::map());
    iVars.set("eventList", aeris::Value::array());
    iVars.set("productList", aeris::Value::array());
    iClickMap = std::make_unique<Tallyscope_Module_ClickMap>(*this);
    iMedia = std::make_unique<Tallyscope_Module_Media>(*this);
    // What overrides and a host's service calls reach of the media module.
    auto text = [](std::span<const aeris::Value> a, std::size_t i) {
        // A missing, null or undefined argument becomes the empty text.
        return i < a.size() && !a[i].isNullOrUndefined() ? a[i].asString() : std::string();
    };
    auto number = [](std::span<const aeris::Value> a, std::size_t i, double fallback) {
        // The fallback stands in for a missing or undefined argument; a null still goes through
        // asNumber.
        return i < a.size() && !a[i].isUndefined() ? a[i].asNumber() : fallback;
    };
    // The lambdas below keep a bare reference to the module, so they may run only as long as
    // iMedia holds it.
    Tallyscope_Module_Media& m = *iMedia;
    // The table's name serves two callers: an override map under the key "Media" reaches
    // variableOverridesApply, and a host's "Media_dot_open" reaches open. The capital letter is
    // needed, since variableOverridesApply skips keys that do not start with one.
    setModuleMethods("Media", {
        {"variableOverridesApply", [&m](std::span<const aeris::Value> a) {
             if (!a.empty()) m.variableOverridesApply(a[0]);
             return aeris::Value();
         }},
        {"open", [&m, text, number](std::span<const aeris::Value> a) {
             m.open(text(a, 0), number(a, 1, -1), text(a, 2), a.size() > 3 ? a[3] : aeris::Value(nullptr));
             return aeris::Value();
         }},
        {"play", [&m, text, number](std::span<const aeris::Value> a) {
             m.play(text(a, 0), number(a, 1, -1), number(a, 2, 0));
             return aeris::Value();
         }},
        {"stop", [&m, text, number](std::span<const aeris::Value> a) {
             m.stop(text(a, 0), number(a, 1, -1));
             return aeris::Value();
         }},
        {"close", [&m, text](std::span<const aeris::Value> a) {
             m.close(text(a, 0));
             return aeris::Value();
         }},
        {"track", [&m, text](std::span<const aeris::Value> a) {
             m.track(text(a, 0));
             return aeris::Value();
         }},
    });
    // Clock and random source are members, so both can be replaced to make cache busters and time
    // texts repeatable.
    wallClock = [] { return aeris::Date().getTime(); };
    random = [] {
        // One engine, seeded on first use, serves the trackers that keep this default.
        static std::mt19937_64 engine{std::random_device{}()};
        return std::uniform_real_distribution<double>(0, 1)(engine);
    };
}

Tallyscope::~Tallyscope() {
    // This goes first: a timer handler that still fires finds its weak pointer empty and leaves
    // this object alone. The modules, which hold a reference to the tracker, are then destroyed
    // while its other members still exist.
    iAlive.reset();
    for (const auto& timer : {iDelayTimer, iBufferTimer, iTrackOnLoadTimer})
        if (timer) timer->stop();
    iClickMap.reset();
    iMedia.reset();
    if (iServiceTimer) iServiceTimer->stop();
}

// The settings that steer the tracker, as opposed to the variables that are sent. Overrides,
// snapshots, otherVariables and one-name bindings accept a name from this list or from
// accountVarList, so a new setting has to be added here to work with them.
const std::vector<std::string>& Tallyscope::accountConfigList() {
    static const std::vector<std::string> kList = {
        "account",          "configURL",          "bindable",          "linkObject",     "linkURL",
        "linkName",         "linkType",           "trackDownloadLinks", "trackExternalLinks", "trackClickMap",
        "linkLeaveQueryString", "linkTrackVars",  "linkTrackEvents",   "trackingServer", "trackingServerSecure",
        "dc",               "lightTrackVars",     "movieID",           "autoTrack",      "delayTracking",
        "trackLocal",       "debugTracking",      "trackOnLoad"};
    return kList;
}

// The order matters: accountVarList takes the first 22 names, up to retrieveLightData, and adds pe
// and pev1 to pev3 itself at its end. The list also names what still passes when linkTrackVars
// narrows a link hit.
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
        // The 22 leaves out exactly the four names from "pe" on, which are added last. A name
        // inserted before "pe" in requiredVarList needs a higher number here, or retrieveLightData
        // falls off the list. The order of this list is also the order of the parameters in the
        // query.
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

// Truth in the manner of a script: null, undefined, false, 0, NaN and the empty text are unset.
// The text "0" or "false" is set, and so is an empty array or map.
bool Tallyscope::isSet(const aeris::Value& value) {
    if (value.isNullOrUndefined()) return false;
    if (value.isBool()) return value.asBool();
    if (value.isNumber()) return value.asNumber() != 0 && !std::isnan(value.asNumber());
    if (value.isString()) return !value.stringView().empty();
    return true;
}

// Escapes a value for the query. The plus sign is replaced separately because epa, like other
// query readers, takes a bare "+" for a space: "a+b c" becomes "a%2Bb%20c". An unset value, the
// number 0 included, gives the empty text.
std::string Tallyscope::ape(const aeris::Value& value) {
    if (!isSet(value)) return "";
    std::string escaped = aeris::escape(textOf(value));
    std::string out;
    for (char c : escaped) out += c == '+' ? std::string("%2B") : std::string(1, c);
    return out;
}

void Tallyscope::clearVars() {
    // Walks the fixed name list and not the keys of iVars, so removing entries does not disturb
    // the loop.
    for (const std::string& name : accountVarList())
        if (clearedByClearVars(name)) iVars.remove(name);
}

std::string Tallyscope::serializeToQueryString(std::string prefix, const aeris::Value& vars, const std::string* nested) {
    return serializeToQueryString(std::move(prefix), vars, std::string(), std::string(), nested);
}

namespace {

// A comma-framed list of names ("," a "," b ","): empty lets everything pass.
bool passes(const std::string& filter, const std::string& name) {
    return filter.empty() || filter.find("," + name + ",") != std::string::npos;
}

// Joins the caller's names and the required ones: "prop1" with {"pe", "pev1"} gives
// ",prop1,pe,pev1,". The commas at both ends let passes look for ",prop1," without hitting
// "prop10". Blanks are not trimmed, so "prop1, prop2" does not let prop2 through.
std::string framed(const std::string& names, const std::vector<std::string>& required) {
    std::string filter = "," + names + ",";
    for (std::size_t i = 0; i < required.size(); ++i) filter += (i ? "," : "") + required[i];
    return filter + ",";
}

}  // namespace

// Writes a flat map with dotted keys as nested groups, calling itself for each inner group with
// the key prefix to strip in `nested`. With the prefix "c", the keys a=1, b.x=2 and b.y=3 give
// "&c.&a=1&b.&x=2&y=3&.b&.c". A value that is not a map gives the empty text.
std::string Tallyscope::serializeToQueryString(std::string prefix, const aeris::Value& vars, const std::string& filter,
                                               const std::string& filterPrefix, const std::string* nested) {
    if (prefix == "contextData") prefix = "c";
    if (!vars.isMap()) return "";
    std::string result;
    std::vector<std::string> handled;
    const std::string nest = nested ? *nested : std::string();
    for (const std::string& key : vars.keys()) {
        if (nested && !startsWith(key, nest)) continue;
        if (!isSet(vars.get(key))) continue;
        // The filter is asked for the full dotted name, such as "contextData.b.x". Listing
        // "contextData" alone lets none of its keys pass.
        if (!filter.empty() && !passes(filter, filterPrefix.empty() ? key : filterPrefix + "." + key)) continue;
        // An earlier key of the same group, b.x before b.y, has already written the whole group
        // through the recursion.
        if (std::any_of(handled.begin(), handled.end(), [&](const std::string& h) { return startsWith(key, h); }))
            continue;
        // The opening mark waits for the first key that passes, so a group without one leaves no
        // empty frame behind.
        if (result.empty()) result = "&" + prefix + ".";
        const std::string name = key.substr(nest.size());
        if (name.empty()) continue;
        const std::size_t dot = name.find('.');
        // A name that starts with a dot has no group name before it and is written as a plain key.
        if (dot != std::string::npos && dot > 0) {
            const std::string segment = name.substr(0, dot);
            const std::string sub = nest + segment + ".";
            handled.push_back(sub);
            result += serializeToQueryString(segment, vars, filter, filterPrefix, &sub);
            continue;
        }
        result += "&" + ape(name) + "=" + ape(vars.get(key));
    }
    if (!result.empty()) result += "&." + prefix;
    return result;
}

const std::vector<std::string>& Tallyscope::lightRequiredVarList() {
    static const std::vector<std::string> kList = {"charSet",        "visitorNamespace",     "cookieDomainPeriods",
                                                   "cookieLifetime", "contextData",          "lightProfileID",
                                                   "lightStoreForSeconds", "lightIncrementBy"};
    return kList;
}

// Light hits know the required names and the prop and eVar families, but no events, products or
// hierarchies.
const std::vector<std::string>& Tallyscope::lightVarList() {
    static const std::vector<std::string> kList = [] {
        std::vector<std::string> list = lightRequiredVarList();
        for (int n = 1; n <= 75; ++n) {
            list.push_back("prop" + std::to_string(n));
            list.push_back("eVar" + std::to_string(n));
        }
        return list;
    }();
    return kList;
}

// Builds the parameters of the variables in two steps. First it chooses the name list and the
// filters and gathers the texts of the event and product lists; then it walks the names, resolves
// bindings and writes "&key=value" for what is set and passes. An empty filter lets everything
// through.
std::string Tallyscope::queryStringAccountVariables() const {
    std::string result, eventsText, productsText, varFilter, eventFilter;
    auto append = [](std::string& text, const std::string& item) {
        if (!text.empty()) text += ',';
        text += item;
    };
    const bool light = isSet(get("lightProfileID"));
    const std::vector<std::string>& names = light ? lightVarList() : accountVarList();
    if (light) {
        if (isSet(get("lightTrackVars"))) varFilter = framed(get("lightTrackVars").asString(), lightRequiredVarList());
    } else {
        // A link hit is narrowed to linkTrackVars and linkTrackEvents. When linkTrackVars is
        // unset, the variable filter stays empty and nothing is held back.
        if (isSet(get("pe")) || isSet(get("linkType"))) {
            varFilter = isSet(get("linkTrackVars")) ? get("linkTrackVars").asString() : "";
            eventFilter = isSet(get("linkTrackEvents")) ? get("linkTrackEvents").asString() : "";
        }
        if (!varFilter.empty()) varFilter = framed(varFilter, requiredVarList());
        if (!eventFilter.empty()) {
            eventFilter = "," + eventFilter + ",";
            // Asking for certain events implies the events variable itself. The framed filter
            // already ends in a comma, so appending "events," keeps it framed.
            if (!varFilter.empty()) varFilter += "events,";
        }
        if (isSet(get("events2"))) append(eventsText, get("events2").asString());
        if (isSet(get("eventList"))) append(eventsText, TallyscopeEvent::serializeListEventNames(get("eventList")));
        if (isSet(get("productList"))) {
            append(productsText, TallyscopeProduct::serializeList(get("productList")));
            // Events attached to products join the general event list here, after events2 and
            // eventList.
            append(eventsText, TallyscopeProduct::serializeListEventNames(get("productList")));
        }
    }
    for (const std::string& name : names) {
        aeris::Value value = getBoundValue(iVars.get(name), nullptr);
        std::string* listText = name == "events" ? &eventsText : name == "products" ? &productsText : nullptr;
        // With no plain value, the gathered text takes its place. The exchange empties the text,
        // so the append further down cannot add it a second time.
        if (listText && !isSet(value) && !listText->empty()) value = std::exchange(*listText, std::string());
        if (!isSet(value) || !passes(varFilter, name)) continue;
        if (name == "contextData") {
            result += serializeToQueryString("c", get("contextData"), varFilter, "contextData");
            continue;
        }
        if (name == "retrieveLightData") {
            // The returned light data is sent only together with a request for light profiles.
            if (isSet(get("retrieveLightProfiles")))
                result += serializeToQueryString("mts", get("retrieveLightData"), varFilter, "retrieveLightData");
            continue;
        }
        const std::string key = queryKeyOf(name);
        if (key.empty()) continue;
        // Both server variables are sent as "vmf", so one must give way: with ssl the secure one
        // wins, without it the plain one. If just one of them is set, it is sent in either case.
        if (name == "visitorMigrationServer" && isSet(get("ssl")) && isSet(get("visitorMigrationServerSecure")))
            continue;
        if (name == "visitorMigrationServerSecure" && !isSet(get("ssl")) && isSet(get("visitorMigrationServer")))
            continue;
        // trackLight leaves these two set after its hit; without a profile ID they stay out of
        // later ones.
        if ((name == "lightStoreForSeconds" || name == "lightIncrementBy") && !isSet(get("lightProfileID"))) continue;
        std::string text = textOf(value);
        // Plain and listed entries are joined: events "event1" with an eventList giving "event2"
        // is sent as "event1,event2".
        if (listText && !listText->empty()) text += (text.empty() ? "" : ",") + *listText;
        // Keeps the items whose bare name is in the filter. "event5:123=2" is cut at "=" and then
        // at ":" to "event5" for the test, but it is kept whole. If nothing is left, the parameter
        // is dropped.
        if (name == "events" && !eventFilter.empty()) {
            std::string kept;
            std::size_t start = 0;
            for (;;) {
                const std::size_t comma = text.find(',', start);
                const std::string item = text.substr(start, comma - start);
                std::string eventName = item.substr(0, item.find('='));
                eventName = eventName.substr(0, eventName.find(':'));
                if (passes(eventFilter, eventName)) kept += (kept.empty() ? "" : ",") + item;
                if (comma == std::string::npos) break;
                start = comma + 1;
            }
            text = kept;
            if (text.empty()) continue;
        }
        // The cut comes before the escaping, so the text in the URL can be longer than 255
        // characters.
        if (startsWith(name, "hier")) text = text.substr(0, 255);
        // Escaped here too, so a value can never add parameters of its own.
        result += "&" + ape(key) + "=" + ape(text);
    }
    return result;
}

// Names the page and the clicked object. The page is known by pageName or else by pageURL, and
// "pidt" is added only in the first case. Without a page, an object or trackClickMap, the whole
// block is empty.
std::string Tallyscope::queryStringClickMap() const {
    std::string pageId = isSet(get("pageName")) ? get("pageName").asString() : std::string();
    const bool byName = !pageId.empty();
    if (!byName && isSet(get("pageURL"))) pageId = get("pageURL").asString();
    std::string objectId = isSet(get("objectID")) ? get("objectID").asString() : std::string();
    // An objectID set by the caller wins; otherwise the click map names the link, provided that it
    // is a display object with a name.
    if (objectId.empty())
        if (const auto link = get("linkObject").asObject<aeris::DisplayObject>(); link && !link->name().empty())
            objectId = iClickMap->getObjectID(link);
    if (!isSet(get("trackClickMap")) || pageId.empty() || objectId.empty()) return "";
    std::string result = "&pid=" + ape(pageId);
    if (byName) result += "&pidt=" + ape(std::string("1"));
    return result + "&oid=" + ape(objectId.substr(0, 100)) + "&oidt=" + ape(std::string("1")) + "&ot=" +
           ape(std::string("FLARION"));
}

// Describes a followed link. The address comes from linkURL or else from the linkObject map: first
// its address fields in the order given, then an href in its htmlText. Without a type, or with
// neither address nor name, nothing is sent.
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
            // The search runs on lower-case copies, while the address is cut from the original and
            // keeps its case.
            const std::size_t u = lower(html).find("href=");
            if (u != std::string::npos && u + 5 < html.size() && (html[u + 5] == '"' || html[u + 5] == '\'')) {
                const std::size_t t = lower(html).find(html[u + 5], u + 6);
                // In href="ab" the opening quote is at u + 5 and the closing one at u + 8, which
                // gives "ab". A shorter address is ignored, and so is one without quotes. The
                // closing quote must be of the same kind as the opening one.
                if (t != std::string::npos && t >= u + 8) url = html.substr(u + 6, t - (u + 6));
            }
        }
    }
    if (!isSet(typeValue) || (url.empty() && name.empty())) return "";
    std::string type = lower(typeValue.asString());
    // Types other than "d" and "e" count as "o", a longer word such as "download" included.
    if (type != "d" && type != "e") type = "o";
    if (!url.empty() && !isSet(get("linkLeaveQueryString"))) url = url.substr(0, url.find('?'));
    std::string result = "&pe=lnk_" + ape(type);
    if (!url.empty()) result += "&pev1=" + ape(url);
    if (!name.empty()) result += "&pev2=" + ape(name);
    return result;
}

// A plain address is wrapped in a map, because queryStringLinkTracking reads the address from a
// map's fields. The three link variables live for this call: _track removes them at its end, and a
// buffered call keeps them in its snapshot.
std::string Tallyscope::trackLink(const aeris::Value& linkObject, const std::string& linkType,
                                  const std::string& linkName, const aeris::Value& variableOverrides) {
    set("linkObject", linkObject.isString() ? aeris::Value::map({{"url", linkObject}}) : linkObject);
    set("linkType", linkType);
    set("linkName", linkName);
    return _track(variableOverrides);
}

// Finds the host: an explicit tracking server, the secure one first since hits go over HTTPS, or
// else a name built from its parts. The account "my_suite,other" gives the label "my-suite"; with
// the default domain and no dc, the host is "my-suite.112." and that domain. Another base gives
// "my-suite.d1.sc." and the base.
std::string Tallyscope::requestHost() const {
    if (isSet(get("trackingServerSecure"))) return get("trackingServerSecure").asString();
    if (isSet(get("trackingServer"))) return get("trackingServer").asString();
    std::string label;
    if (isSet(get("visitorNamespace"))) label = get("visitorNamespace").asString();
    else {
        label = get("account").asString();
        label = label.substr(0, label.find(','));
        // An underscore is not valid in a host name.
        std::replace(label.begin(), label.end(), '_', '-');
    }
    const std::string base =
        isSet(get("trackingServerBase")) ? get("trackingServerBase").asString() : defaultCollectionDomain;
    std::string dc = isSet(get("dc")) ? lower(get("dc").asString()) : "d1";
    if (base == defaultCollectionDomain) {
        // The two short names are translated only for the default domain; another dc value is used
        // as it is.
        if (dc == "d1") dc = "112";
        else if (dc == "d2") dc = "122";
        return label + "." + dc + "." + base;
    }
    return label + "." + dc + ".sc." + base;
}

std::string Tallyscope::requestURL(const std::string& cacheBuster, const std::string& query) const {
    std::string url = "https://" + requestHost() + "/b/ss/" + get("account").asString() + "/";
    // Only a real boolean true selects the mobile form; the text "true" does not.
    url += get("mobile").isBool() && get("mobile").asBool() ? "5.0" : "0";
    url += "/" + get("version").asString() + "-AS" + std::to_string(FLARION_AS_VERSION);
    if (isSet(get("fromVarnwick"))) url += "C";
    url += "/" + cacheBuster + "?AQB=1&ndh=1&" + query + "&AQE=1";
    return url;
}

// Makes the URL differ from hit to hit, so that no cache answers in place of the server. The first
// digit counts periods of three hours (10800000 ms) modulo 10: 54000000 ms gives "s5". Up to 13
// random digits follow.
std::string Tallyscope::cacheBuster(double nowMs) const {
    const auto period = static_cast<long long>(std::floor(nowMs / 10800000)) % 10;
    const auto r = static_cast<long long>(std::floor(random() * 1e13));
    return "s" + std::to_string(period) + std::to_string(r);
}

// Writes day/month/year, hours:minutes:seconds, weekday and time zone offset. No field is padded
// or shifted, so the month is sent just as getMonth counts it.
std::string Tallyscope::timeText(double nowMs) {
    const aeris::Date d(nowMs);
    auto n = [](double v) { return aeris::numberToString(v); };
    return n(d.getDate()) + "/" + n(d.getMonth()) + "/" + n(d.getFullYear()) + " " + n(d.getHours()) + ":" +
           n(d.getMinutes()) + ":" + n(d.getSeconds()) + " " + n(d.getDay()) + " " + n(d.getTimezoneOffset());
}

// Returns the URL of the hit, or the empty text when none was made: in a live preview, while
// buffered, without an account, or when makeRequest refuses. The steps depend on their order: the
// backup precedes the overrides, the plug-in sees the overridden values, and the restore follows
// the request.
std::string Tallyscope::_track(const aeris::Value& variableOverrides) {
    // Read once, so the cache buster and the time text describe the same moment.
    const double now = wallClock();
    const std::string buster = cacheBuster(now);
    std::string query = "t=" + ape(timeText(now));
    if (isSet(get("flarionLivePreview"))) return "";
    // Copied before the backup is taken, so these values stay after the call. Names outside the
    // two lists are ignored.
    const aeris::Value other = get("otherVariables");
    if (other.isMap())
        for (const auto* list : {&accountVarList(), &accountConfigList()})
            for (const std::string& name : *list)
                if (isSet(other.get(name))) iVars.set(name, other.get(name));
    std::string url;
    // A queued call comes back here from bufferTrackCheck once the configuration is loaded. The
    // clearing at the end runs now all the same, because the snapshot already holds the link
    // variables.
    if (!bufferTrack(variableOverrides)) {
        const bool overridden = variableOverrides.isMap();
        aeris::Value backup = aeris::Value::map();
        if (overridden) {
            variableOverridesBuild(backup, false);
            // Applying writes into the map it is given, turning texts into flags and unfolding
            // dotted keys; the clone keeps these entries out of the caller's map.
            variableOverridesApply(variableOverrides.shallowClone());
        }
        if (doPlugins && isSet(get("usePlugins"))) doPlugins(*this);
        // Without an account there is no hit, but the restore and the clearing below still happen.
        if (isSet(get("account"))) {
            // The address stays set for later calls, unless overrides were given and the restore
            // takes it back.
            if (!isSet(get("pageURL"))) set("pageURL", getMovieURL());
            // The host's referrer is asked once in the tracker's life.
            if (!isSet(get("referrer")) && !isSet(get("_1_referrer"))) {
                set("referrer", getMovieReferrer());
                set("_1_referrer", 1);
            }
            query += queryStringAccountVariables();
            query += queryStringLinkTracking();
            query += queryStringClickMap();
            // Both sides must be known; half a screen size is not sent.
            if (screenWidth > 0 && screenHeight > 0)
                query += "&s=" + aeris::numberToString(screenWidth) + "x" + aeris::numberToString(screenHeight);
            url = makeRequest(buster, query, "");
        }
        if (overridden) {
            // Tells variableOverridesApply to replace contextData and the other merged maps.
            // Without the mark it would merge the backup into the overridden map, and keys added
            // for this call would remain.
            backup.set("^restoring", true);
            variableOverridesApply(backup);
        }
    }
    // What lives for one call only.
    for (const char* name : {"referrer", "pe", "pev1", "pev2", "pev3", "linkObject", "linkURL", "linkName", "linkType",
                             "objectID"})
        iVars.remove(name);
    // Clearing the profile ID makes the next hit an ordinary one again.
    for (const char* name : {"lightProfileID", "retrieveLightProfiles", "deleteLightProfiles"}) iVars.set(name, nullptr);
    return url;
}

// A set lightProfileID is what switches queryStringAccountVariables to the short list of light
// variables.
std::string Tallyscope::trackLight(const std::string& profileID, double storeForSeconds, double incrementBy,
                                   const aeris::Value& variableOverrides) {
    set("lightProfileID", profileID);
    set("lightStoreForSeconds", storeForSeconds);
    set("lightIncrementBy", incrementBy);
    return _track(variableOverrides);
}

double Tallyscope::flarionVersion() {
    // The whole major number of the runtime's version ("LNX 11,2,0,0" is 11, not 1).
    const std::string version = aeris::Capabilities::version();
    const std::size_t blank = version.find(' ');
    // Without a blank the result is NaN. NaN < 8 is false, so in makeRequest an unknown version
    // does not by itself let a local movie send.
    return blank == std::string::npos ? std::nan("") : aeris::parseInt(version.substr(blank + 1));
}

// Queues the hit and returns its URL, or the empty text when the movie may not send. `given`
// replaces the built address when it is not empty. A returned URL may still be waiting for the
// delay.
std::string Tallyscope::makeRequest(const std::string& cacheBuster, const std::string& query, const std::string& given) {
    const std::string movieURL = getMovieURL();
    std::string url = given.empty() ? requestURL(cacheBuster, query) : given;
    // Hits are only ever sent over HTTPS.
    if (lower(url.substr(0, 5)) == "http:") url = "https:" + url.substr(5);
    // With trackLocal off, a movie whose address does not start with "http" sends nothing. An
    // empty address is let through, because nothing shows that the movie is local.
    const bool mayGo = isSet(get("trackLocal")) || flarionVersion() < 8 || movieURL.empty() ||
                       lower(movieURL.substr(0, 4)) == "http";
    if (!mayGo) return "";
    iRequestList.push_back(url);
    const aeris::Value& delay = get("delayTracking");
    // The stage goes from 0 (no hit yet) to 1 (timer running) to 2 (delay over). Hits made during
    // stage 1 just gather in the list, and the one timer sends them together.
    if (!isSet(delay) || iDelayTrackingStage == 2) {
        flushRequestList();
    } else if (iDelayTrackingStage == 0) {
        iDelayTrackingStage = 1;
        iDelayTimer = std::make_shared<aeris::Timer>(delay.asNumber(), 1);
        std::weak_ptr<bool> alive = iAlive;
        iDelayTimer->addEventListener(aeris::TimerEvent::TIMER, [this, alive](const std::shared_ptr<aeris::Event>&) {
            if (alive.lock()) delayTrackingDone();
        });
        iDelayTimer->start();
    }
    return url;
}

void Tallyscope::delayTrackingDone() {
    if (iDelayTimer) iDelayTimer->stop();
    // The stage stays at 2, so the delay holds back only the start and later hits go out at once.
    iDelayTrackingStage = 2;
    flushRequestList();
}

void Tallyscope::flushRequestList() {
    // The list is emptied before the first URL is sent, so a hit made from inside the sender goes
    // to a fresh list and does not disturb this loop.
    const std::vector<std::string> urls = std::exchange(iRequestList, {});
    for (const std::string& url : urls) {
        // Hits name the visitor: traced only where the build is for development.
        if (developmentBuild && isSet(get("debugTracking"))) {
            std::string message = "Tallyscope Debug: " + url;
            std::size_t start = 0;
            // Puts one parameter on each line, with its escapes undone by epa.
            for (;;) {
                const std::size_t amp = url.find('&', start);
                message += "\n\t" + epa(url.substr(start, amp - start));
                if (amp == std::string::npos) break;
                start = amp + 1;
            }
            logDebug(message);
        }
        if (iSender) iSender(url);
    }
}

// Holds a call back while a configuration is set but not yet loaded; returns whether it did.
// Without a configuration loader nothing is ever held back.
bool Tallyscope::bufferTrack(const aeris::Value& variableOverrides) {
    if (!iConfigXML || iConfigXML->loaded) return false;
    BufferedCall call;
    call.setVariables = aeris::Value::map();
    // _track clears the link variables right after this and the program may change others before
    // the replay, so the call needs the values of this moment.
    variableOverridesBuild(call.setVariables, true);
    if (variableOverrides.isMap()) call.variableOverrides = variableOverrides.shallowClone();
    iBufferTrackQueue.push_back(std::move(call));
    if (!iBufferTimer) {
        // Looks every 100 ms without end; bufferTrackCheck stops it.
        iBufferTimer = std::make_shared<aeris::Timer>(100, 0);
        std::weak_ptr<bool> alive = iAlive;
        iBufferTimer->addEventListener(aeris::TimerEvent::TIMER, [this, alive](const std::shared_ptr<aeris::Event>&) {
            if (alive.lock()) bufferTrackCheck();
        });
        iBufferTimer->start();
    }
    return true;
}

void Tallyscope::bufferTrackCheck() {
    if (!iBufferTrackQueue.empty() && iConfigXML && !iConfigXML->loaded) return;
    // Timer and queue are emptied before the replay, so that a call which has to be buffered again
    // starts a new timer and joins a new queue.
    if (iBufferTimer) iBufferTimer->stop();
    iBufferTimer.reset();
    const std::vector<BufferedCall> calls = std::exchange(iBufferTrackQueue, {});
    for (const BufferedCall& call : calls) {
        // Values set at the time of the call win over the loaded configuration. Variables unset at
        // that time carry no mark in the snapshot, so what the configuration gave them stays.
        variableOverridesApply(call.setVariables);
        _track(call.variableOverrides);
    }
}

// Turning this off does not stop a running timer: doTrackOnLoad reads the stored flag and then
// sends nothing.
void Tallyscope::setTrackOnLoad(bool on) {
    iVars.set("trackOnLoad", on);
    if (!on) return;
    // A second start replaces the first instead of leaving it running.
    if (iTrackOnLoadTimer) iTrackOnLoadTimer->stop();
    iTrackOnLoadTimer = std::make_shared<aeris::Timer>(100, 0);
    std::weak_ptr<bool> alive = iAlive;
    iTrackOnLoadTimer->addEventListener(aeris::TimerEvent::TIMER, [this, alive](const std::shared_ptr<aeris::Event>&) {
        if (alive.lock()) doTrackOnLoad();
    });
    iTrackOnLoadTimer->start();
}

void Tallyscope::doTrackOnLoad() {
    // Account and movie may be set in either order; the timer keeps running until both are there.
    if (!isSet(get("account")) || !isSet(movie())) return;
    if (iTrackOnLoadTimer) iTrackOnLoadTimer->stop();
    if (isSet(get("trackOnLoad")) && !iOnLoadTracked) {
        // Marked before the call, which happens at most once for this tracker, even if trackOnLoad
        // is switched on again.
        iOnLoadTracked = true;
        _track(nullptr);
    }
}

// Stores a variable. Two names do more: configURL starts loading a configuration, and trackOnLoad
// starts its timer. Code that writes to iVars directly skips these effects.
void Tallyscope::set(const std::string& name, aeris::Value value) {
    if (name == "configURL") {
        // The same address again changes nothing, not even the stored value.
        if (value == get("configURL")) return;
        iVars.set(name, value);
        if (!isSet(value)) return;
        if (!iConfigXML) {
            iConfigXML = std::make_unique<Tallyscope_XML>(*this);
            // The loader gets its handler by name; callMethod answers to this one.
            iConfigXML->onDataReady = "variableOverridesApply";
        }
        iConfigXML->setUrl(value.asString());
        return;
    }
    if (name == "trackOnLoad") return setTrackOnLoad(isSet(value));
    iVars.set(name, value);
}

std::string Tallyscope::track(const aeris::Value& variableOverrides) { return _track(variableOverrides); }

// Copies the listed variables into `backup`. For a restore (snapshotOnly false) an unset name also
// gets a mark: without a campaign, "!campaign" is set to 1, and applying the backup then puts the
// unset state back. A name already set in `backup` is kept.
void Tallyscope::variableOverridesBuild(aeris::Value& backup, bool snapshotOnly) const {
    auto copy = [&](const std::string& name) {
        if (isSet(backup.get(name))) return;
        backup.set(name, get(name));
        if (!snapshotOnly && !isSet(backup.get(name))) backup.set("!" + name, 1);
    };
    for (const std::string& name : accountVarList()) copy(name);
    for (const std::string& name : accountConfigList()) copy(name);
}

// Takes the overrides in a fixed order: account variables, settings, dotted keys, then nested maps
// for the configuration and the modules. The dotted keys have to come before the last step, which
// hands on the maps they build. Anything but a map is ignored.
void Tallyscope::variableOverridesApply(aeris::Value overrides) {
    if (!overrides.isMap()) return;
    const bool restoring = isSet(overrides.get("^restoring"));
    auto present = [&](const std::string& name) {
        // A name takes part when it has a value or the "!" mark of a backup; a name that is unset
        // and unmarked leaves the tracker's value alone.
        return isSet(overrides.get(name)) || isSet(overrides.get("!" + name));
    };
    // An override object adds to the tracker's object of that name instead of replacing it.
    auto merge = [&](const std::string& name) {
        const aeris::Value& mine = get(name);
        aeris::Value theirs = overrides.get(name);
        if (restoring || !isSet(mine) || !mine.isMap() || !theirs.isMap()) return;
        // On a shared key the override wins; the tracker's other keys are added to it.
        for (const std::string& key : mine.keys())
            if (!isSet(theirs.get(key))) theirs.set(key, mine.get(key));
    };
    auto assign = [&](const std::string& name) {
        const aeris::Value& value = overrides.get(name);
        // This is how a marked name without a value returns to being unset.
        if (value.isUndefined()) iVars.remove(name);
        else iVars.set(name, value);
    };
    for (const std::string& name : accountVarList()) {
        if (!present(name)) continue;
        if (name == "contextData" || name == "retrieveLightData") merge(name);
        assign(name);
    }
    static const char* kFlags[] = {"trackDownloadLinks", "trackExternalLinks", "trackClickMap", "linkLeaveQueryString",
                                   "autoTrack",          "trackLocal",         "debugTracking", "trackOnLoad"};
    for (const std::string& name : accountConfigList()) {
        if (!present(name)) continue;
        const aeris::Value value = overrides.get(name);
        // Settings from an address or a configuration may arrive as text, and isSet would take
        // "false" for true. So "true" in any case of letters is true and other text is false. The
        // delay likewise becomes a number, 0 if it is neither text nor number.
        if (std::any_of(std::begin(kFlags), std::end(kFlags), [&](const char* f) { return name == f; }))
            overrides.set(name, value.isString() ? lower(value.asString()) == "true" : isSet(value));
        else if (name == "delayTracking")
            overrides.set(name, value.isString() ? aeris::Value(aeris::parseInt(value.asString()))
                                : value.isNumber() ? value : aeris::Value(0));
        else if (name == "bindable") merge(name);
        // A new configuration address fetches it; putting the same one back does not.
        if (name == "configURL") {
            // Goes through set, which starts the loading; a direct write would only store the
            // address.
            if (!(overrides.get(name) == get(name))) set(name, overrides.get(name));
            continue;
        }
        assign(name);
    }
    // Unfolds keys with exactly one dot: "Media.autoTrack" with the value true becomes a map
    // "Media" that holds autoTrack. An existing map of that name is added to, while a plain value
    // under it is replaced.
    for (const std::string& key : overrides.keys()) {
        const std::size_t dot = key.find('.');
        if (dot == std::string::npos || key.find('.', dot + 1) != std::string::npos) continue;
        const std::string a = key.substr(0, dot), b = key.substr(dot + 1);
        if (!isSet(overrides.get(a)) || overrides.get(a).typeOf() != "object") overrides.set(a, aeris::Value::map());
        aeris::Value nested = overrides.get(a);
        if (nested.isMap()) nested.set(b, overrides.get(key));
    }
    for (const std::string& key : overrides.keys()) {
        const aeris::Value value = overrides.get(key);
        if (!value.isMap()) continue;
        // A nested "config" map is applied as overrides of its own.
        if (key == "config") {
            variableOverridesApply(value);
            continue;
        }
        // A capital first letter marks a module; maps such as contextData are passed over here,
        // and a module without a method table is ignored.
        if (key.empty() || !std::isupper(static_cast<unsigned char>(key[0]))) continue;
        const auto module = iModules.find(key);
        if (module == iModules.end()) continue;
        const auto method = module->second.find("variableOverridesApply");
        if (method != module->second.end()) method->second(std::span<const aeris::Value>(&value, 1));
    }
}

void Tallyscope::setModuleMethods(const std::string& module, std::map<std::string, Method> methods) {
    // Replaces the module's whole table; methods registered earlier under this name are gone.
    iModules[module] = std::move(methods);
}

// Calls a method by its name and reports whether the name is known; a single one is.
bool Tallyscope::callMethod(const std::string& name, const aeris::Value& argument) {
    if (name == "variableOverridesApply") {
        variableOverridesApply(argument);
        return true;
    }
    return false;
}

aeris::Value Tallyscope::callJavaScript(const std::string& script) const {
    // A host that has no script or refuses the call gives null, which callers treat as no answer,
    // so tracking goes on without it.
    try {
        if (aeris::ExternalInterface::available()) return aeris::ExternalInterface::call(script);
    } catch (const std::exception&) {
    }
    return nullptr;
}

// Prefers the address of the page, if the host answers, to the address of the movie itself.
std::string Tallyscope::getMovieURL() const {
    const aeris::Value href = callJavaScript("function s_Tallyscope_wl(){return window.location.href;}");
    if (isSet(href)) return href.asString();
    return isSet(movie()) ? getMovieClipURL(movie()) : std::string();
}

std::string Tallyscope::getMovieClipURL(const aeris::Value& object) const {
    if (!isSet(object)) return "";
    const aeris::Value& info = object.get("loaderInfo");
    // The loader's address comes first; "_url" serves objects that do not offer one.
    if (FLARION_AS_VERSION > 2 && isSet(info) && isSet(info.get("loaderURL"))) return info.get("loaderURL").asString();
    if (isSet(object.get("_url"))) return object.get("_url").asString();
    return "";
}

// The script climbs from the window through its parents while they have the same host and another
// address, and returns the referrer of the last one reached. A page in a frame thus reports where
// its outer page came from. The referrer is read before the climb as well, and a parent that
// refuses access ends the climb through the catch.
const std::string& Tallyscope::referrerScript() {
    static const std::string kScript = [] {
        static const std::pair<int, const char*> kPieces[] = {
            {0, "function s_Tallyscope_r(){"},
            {1, "var "},
            {2, "r = '',"},
            {2, "w = window,"},
            {2, "e,"},
            {2, "p,"},
            {2, "l,"},
            {2, "e;"},
            {1, "if ((w) && (w.document)) {"},
            {2, "r = w.document.referrer;"},
            {2, "try {"},
            {3, "p = w.parent;"},
            {3, "l = w.location;"},
            {3, "while ((p) && (p.location) && (l) && (''+p.location != ''+l) && (w.location) && (''+p.location != "
                "''+w.location) && (p.location.host == l.host)) {"},
            {4, "w = p;"},
            {4, "p = w.parent;"},
            {3, "}"},
            {2, "} catch (e) {}"},
            {2, "if ((w) && (w.document)) {"},
            {3, "r = w.document.referrer;"},
            {2, "}"},
            {1, "}"},
            {1, "return r;"},
            {0, "}"}};
        std::string script;
        // The pieces are joined by tabs and not by line breaks, so each statement needs its own
        // semicolon, and a line comment in a piece would swallow the rest.
        for (const auto& [tabs, text] : kPieces) script += std::string(static_cast<std::size_t>(tabs), '\t') + text;
        return script;
    }();
    return kScript;
}

aeris::Value Tallyscope::getMovieReferrer() const {
    const aeris::Value referrer = callJavaScript(referrerScript());
    return referrer.isNullOrUndefined() ? aeris::Value(nullptr) : aeris::Value(referrer.asString());
}

void Tallyscope::logDebug(const std::string& message) const {
    if (debugTrace) debugTrace(message);
    std::string escaped;
    // A raw line break would end the string literal in the script, so it is written as an escape
    // there. debugTrace gets the message as it is.
    for (char c : message) escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
    std::string quoted;
    for (char c : escaped) quoted += c == '"' ? std::string("\\\"") : std::string(1, c);
    callJavaScript("function s_logDebug(){var e;try{console.log(\"" + quoted + "\");}catch(e){}}");
}

// Undoes the escaping of a query text. The plus signs must become spaces before unescape runs, or
// an escaped plus would be lost too: "a%2Bb+c" gives "a+b c".
std::string Tallyscope::epa(const std::string& text) {
    std::string spaced = text;
    std::replace(spaced.begin(), spaced.end(), '+', ' ');
    return aeris::unescape(spaced);
}

void Tallyscope::setMovie(aeris::Value value) {
    // Stored before the address is asked for, since getMovieURL falls back to the movie when the
    // page gives no answer.
    iVars.set("movie", value);
    if (isSet(get("flarionLivePreview"))) return;
    iVars.set("ssl", lower(getMovieURL().substr(0, 6)) == "https:");
    if (isSet(value)) {
        updateExternalVariables();
        startServiceCalls();
        // A movie that is already on a stage is reported to the click map right away.
        if (auto display = value.asObject<aeris::DisplayObject>(); display && display->stage()) iClickMap->onAddedToStage();
    }
}

void Tallyscope::setUseExternalVariables(bool on) {
    iUseExternalVariables = on;
    // Switching on reads the variables anew and applies them; switching off does not take back
    // what was applied.
    if (on) updateExternalVariables();
}

// Gathers variables the embedding page passes in, first from the query strings of the tracker's,
// the parent's and the movie's address, then from the movie's parameters. Later finds replace
// earlier ones, so a parameter wins over an address. The result is kept even when it is not
// applied.
void Tallyscope::updateExternalVariables() {
    std::string query;
    auto collect = [&](const std::string& url) {
        if (url.empty()) return;
        const std::size_t q = url.find('?');
        // Takes the part between the first "?" and a second one, if there is any: "m?a=1?b=2"
        // gives "a=1".
        query += "&" + (q == std::string::npos ? std::string() : url.substr(q + 1, url.find('?', q + 1) - q - 1));
    };
    // Only names that start with "s_" or "s." are meant for the tracker. The two characters are
    // dropped, so "s_account=abc" sets account.
    auto prefixed = [](const std::string& name) {
        return name.size() >= 2 && name[0] == 's' && (name[1] == '_' || name[1] == '.');
    };
    aeris::Value found = aeris::Value::map();
    collect(getMovieClipURL(iVars));
    if (isSet(get("parent"))) collect(getMovieClipURL(get("parent")));
    else if (isSet(get("_parent"))) collect(getMovieClipURL(get("_parent")));
    if (isSet(movie())) collect(getMovieClipURL(movie()));
    if (!query.empty()) {
        std::size_t start = 0;
        while (start <= query.size()) {
            // Without a further "&" the end of the text closes the pair; `start` then passes the
            // size and the loop ends.
            const std::size_t end = std::min(query.find('&', start), query.size());
            const std::string pair = query.substr(start, end - start);
            const std::size_t eq = pair.find('=');
            const std::string name = pair.substr(0, eq);
            if (prefixed(name))
                found.set(name.substr(2), eq == std::string::npos ? std::string() : epa(pair.substr(eq + 1)));
            start = end + 1;
        }
    }
    if (isSet(movie())) {
        aeris::Value parameters = movie();
        const aeris::Value& info = movie().get("loaderInfo");
        if (FLARION_AS_VERSION >= 3 && isSet(info) && isSet(info.get("parameters"))) parameters = info.get("parameters");
        // Values other than texts and booleans are skipped; booleans are stored as text.
        if (parameters.isMap())
            for (const auto& [name, value] : parameters.entries())
                if (prefixed(name) && (value.isString() || value.isBool()))
                    found.set(name.substr(2), value.isBool() ? (value.asBool() ? "true" : "false") : value.asString());
    }
    externalVariables = found;
    if (iUseExternalVariables) variableOverridesApply(externalVariables);
}

// Finds the movie in what the host hands over: its root, its _root, the stage of a player, or else
// the object itself. A player without a stage yet is asked again when it reports completion.
void Tallyscope::setInterface(const aeris::Value& host) {
    if (!isSet(host)) return;
    if (isSet(host.get("root"))) return setMovie(host.get("root"));
    if (isSet(host.get("_root"))) return setMovie(host.get("_root"));
    if (auto player = host.asObject<TallyscopePlayerHost>()) {
        aeris::Value stage = player->experienceStage();
        if (!isSet(stage)) {
            // The player keeps the handler; the handler must not keep the player.
            std::weak_ptr<bool> alive = iAlive;
            std::weak_ptr<TallyscopePlayerHost> weakPlayer = player;
            player->onComplete([this, alive, weakPlayer] {
                if (auto again = weakPlayer.lock(); again && alive.lock()) setInterface(aeris::Value(again));
            });
            return;
        }
        return setMovie(stage);
    }
    setMovie(host);
}

void Tallyscope::startServiceCalls() {
    // One timer serves the tracker for life, however often the movie is set.
    if (iServiceTimer) return;
    iServiceTimer = std::make_shared<aeris::Timer>(1000, 0);
    std::weak_ptr<bool> alive = iAlive;
    iServiceTimer->addEventListener(aeris::TimerEvent::TIMER, [this, alive](const std::shared_ptr<aeris::Event>&) {
        if (alive.lock()) setVariableCallHandler();
    });
    iServiceTimer->start();
}

// Runs calls that the host leaves as variables: "_svc_track_param_0" holds an argument, and
// setting "_svc_track_call" starts the call. The keys are first gathered into `pending` and the
// calls made afterwards, since an argument may come after its call key and the calls themselves
// change iVars.
void Tallyscope::setVariableCallHandler() {
    struct Pending {
        std::string methodName;
        bool call = false;
        std::vector<aeris::Value> paramList;
    };
    std::vector<Pending> pending;
    for (const std::string& key : iVars.keys()) {
        if (key.rfind("_svc_", 0) != 0) continue;
        std::vector<std::string> pieces;
        for (std::size_t start = 0;;) {
            const std::size_t end = key.find('_', start);
            pieces.push_back(key.substr(start, end - start));
            if (end == std::string::npos) break;
            start = end + 1;
        }
        if (pieces.size() <= 3) continue;
        // "_svc_Media_dot_open_call" splits into "", "svc", "Media", "dot", "open" and "call". The
        // middle pieces are joined to "Media_dot_open", so that "call" or "param" stands at index
        // 3 as it does for a plain method.
        if (pieces[3] == "dot" && pieces.size() > 4) {
            pieces[2] = pieces[2] + "_dot_" + pieces[4];
            pieces.erase(pieces.begin() + 3, pieces.begin() + 5);
            if (pieces.size() <= 3) continue;
        }
        auto record = std::find_if(pending.begin(), pending.end(), [&](const Pending& p) { return p.methodName == pieces[2]; });
        if (record == pending.end()) record = pending.insert(pending.end(), Pending{pieces[2], false, {}});
        if (pieces[3] == "call") {
            if (isSet(iVars.get(key))) record->call = true;
            // Removing the key makes the call run once; the arguments stay and serve again if the
            // host sets the call key anew.
            iVars.remove(key);
        } else if (pieces[3] == "param" && pieces.size() > 4 && !pieces[4].empty()) {
            const double index = aeris::parseInt(pieces[4]);
            // The index comes from the host's key and decides the size of the list below, so it is
            // limited; NaN and negative values could not be converted to an index.
            if (std::isnan(index) || index < 0 || index > 64) continue;
            const auto at = static_cast<std::size_t>(index);
            if (record->paramList.size() <= at) record->paramList.resize(at + 1);
            record->paramList[at] = iVars.get(key);
        }
    }
    for (const Pending& p : pending) {
        if (!p.call || p.methodName.empty()) continue;
        // A call with more than three arguments is dropped, and its call key is already gone.
        if (p.paramList.size() > 3) continue;
        const std::span<const aeris::Value> args(p.paramList);
        std::optional<aeris::Value> result;
        const std::size_t dot = p.methodName.find("_dot_");
        if (dot == std::string::npos) {
            // A host reaches the tracking calls only, never the variables' machinery.
            const aeris::Value none;
            auto arg = [&](std::size_t i) -> const aeris::Value& { return i < args.size() ? args[i] : none; };
            if (p.methodName == "track") result = track(arg(0));
            else if (p.methodName == "trackLink")
                result = trackLink(arg(0), arg(1).isUndefined() ? "" : arg(1).asString(),
                                   arg(2).isUndefined() ? "" : arg(2).asString());
        } else {
            const auto module = iModules.find(p.methodName.substr(0, dot));
            if (module != iModules.end()) {
                // "_dot_" has five characters; the method's name starts after them.
                const auto method = module->second.find(p.methodName.substr(dot + 5));
                if (method != module->second.end()) result = method->second(args);
            }
        }
        // An unknown method leaves no result variable. A method without a result of its own still
        // returns an undefined value, which is stored.
        if (!result) continue;
        const std::string name = "_svc_" + p.methodName + "_result";
        iVars.set(name, *result);
        // The host reads the answer from its own object. In iVars the "_result" key is neither
        // "call" nor "param", so the next round ignores it.
        aeris::Value host = movie();
        if (host.isMap()) host.set(name, *result);
    }
}

// An unknown name gives null in place of an exception.
aeris::Value Tallyscope::getClass(const std::string& name) {
    try {
        return aeris::getDefinitionByName(name);
    } catch (const std::exception&) {
        return nullptr;
    }
}

std::string Tallyscope::getClassName(const aeris::Value& value) {
    try {
        return aeris::getQualifiedClassName(value);
    } catch (const std::exception&) {
        return "";
    }
}

void Tallyscope::setModuleMediaVariables(const aeris::Value& variables) {
    iVars.set("moduleMediaVariables", variables);
    if (isSet(variables)) iMedia->variableOverridesApply(variables);
    // Passes the current setting through its setter again after the variables, even when none were
    // given.
    iMedia->setAutoTrack(iMedia->autoTrack());
}

// Follows the path from `index` on, one step for each call. A break on the way, such as an unset
// object or a step that does not fit, gives null; a last step that finds nothing returns whatever
// the lookup gave.
aeris::Value Tallyscope::getValue(const aeris::Value& object, const std::vector<aeris::Value>& path, std::size_t index) {
    if (!isSet(object) || index >= path.size()) return nullptr;
    const aeris::Value& step = path[index];
    aeris::Value next;
    if (object.isArray() && step.isNumber()) {
        // Checked before the cast, because converting NaN or a negative number to an unsigned
        // index is undefined.
        if (std::isnan(step.asNumber()) || step.asNumber() < 0) return nullptr;
        next = object.at(static_cast<std::size_t>(step.asNumber()));
    } else if (object.isMap()) {
        next = object.get(step.asString());
    } else {
        return nullptr;
    }
    if (index + 1 >= path.size()) return next;
    return getValue(next.isUndefined() ? aeris::Value(nullptr) : next, path, index + 1);
}

// Resolves a text of the form "{a.b[2]}" to the value it names and returns other values unchanged,
// "{}" included. "{root.items[2].name}" becomes the path root, items, 2, name and is followed from
// the movie, starting at its second step.
aeris::Value Tallyscope::getBoundValue(const aeris::Value& value, const aeris::Value& sources) const {
    if (!value.isString()) return value;
    const std::string text = value.asString();
    if (text.size() <= 2 || text.front() != '{' || text.back() != '}') return value;
    const std::string inner = text.substr(1, text.size() - 2);
    // Only the application's own values are read: a binding never calls a function.
    if (inner.find('(') != std::string::npos) return nullptr;
    std::vector<aeris::Value> path;
    for (std::size_t start = 0;;) {
        const std::size_t dot = inner.find('.', start);
        path.emplace_back(inner.substr(start, dot - start));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    for (std::size_t i = 0; i < path.size(); ++i) {
        const std::string element = path[i].asString();
        const std::size_t k = element.find('[');
        if (k == std::string::npos) continue;
        if (k + 1 < element.size() && !std::isdigit(static_cast<unsigned char>(element[k + 1]))) return nullptr;
        const double index = aeris::parseInt(element.substr(k + 1));
        if (k > 0) {
            path[i] = element.substr(0, k);
            // "items[2]" becomes two steps, the name and the number. The extra increment skips the
            // number just inserted, which must not be read as a name.
            path.insert(path.begin() + static_cast<std::ptrdiff_t>(i) + 1, index);
            ++i;
        } else {
            path[i] = index;
        }
    }
    const std::string p0 = path.empty() ? std::string() : path[0].asString();
    // A single name is first looked for among the tracker's variables and settings, then in the
    // movie. The value found is returned as it is; a binding inside it is not resolved again.
    if (path.size() <= 1) {
        for (const auto* list : {&accountVarList(), &accountConfigList()})
            for (const std::string& name : *list)
                if (name == p0) return get(name);
        return getValue(movie(), path, 0);
    }
    // The first step chooses the start: "s" is the tracker, "root" the movie, then a name in
    // `sources`, then one in bindable. If none matches, the whole path, first step included, is
    // followed from the movie.
    if (p0 == "s") return getValue(iVars, path, 1);
    if (p0 == "root" && isSet(movie())) return getValue(movie(), path, 1);
    if (sources.isMap() && isSet(sources.get(p0))) return getValue(sources.get(p0), path, 1);
    const aeris::Value& bindable = get("bindable");
    if (bindable.isMap() && isSet(bindable.get(p0))) return getValue(bindable.get(p0), path, 1);
    return getValue(movie(), path, 0);
}

}  // namespace metrion
