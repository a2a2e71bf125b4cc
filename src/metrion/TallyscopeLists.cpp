/*
 * Flattens products, events and product variables into delimited text. Products are joined by
 * commas, the fields of a product by semicolons, and the events or variables inside a product by
 * bars. The event-name functions walk the same values but keep just the names, joined by commas.
 */
#include "metrion/TallyscopeLists.h"

namespace metrion {

namespace {

std::string fieldText(const aeris::Value& object, const char* field) {
    const aeris::Value& value = object.get(field);
    return value.isNullOrUndefined() ? std::string() : value.asString();
}

bool blank(const aeris::Value& object, const char* field) { return fieldText(object, field).empty(); }

// A separator is written once the result holds text. Leading empty elements therefore vanish,
// while a later one leaves its separator: "a", "", "b" gives "a,,b". A value that is not an array
// gives the empty string.
std::string joinList(const aeris::Value& list, char separator, std::string (*text)(const aeris::Value&)) {
    std::string result;
    if (!list.isArray()) return result;
    for (const aeris::Value& element : list.items()) {
        if (!result.empty()) result += separator;
        result += text(element);
    }
    return result;
}

}  // namespace

aeris::Value TallyscopeProduct::make(const std::string& category, const std::string& name, double units,
                                     double revenue, aeris::Value events, aeris::Value vars) {
    return aeris::Value::map({{"category", category},
                              {"name", name},
                              {"vars", std::move(vars)},
                              {"units", units},
                              {"events", std::move(events)},
                              {"revenue", revenue}});
}

// The first four fields are written even when empty, since position gives them their meaning.
std::string TallyscopeProduct::serialize(const aeris::Value& p) {
    if (!p.isMap()) return "";
    std::string text = fieldText(p, "category") + ";" + fieldText(p, "name") + ";" + fieldText(p, "units") + ";" +
                       fieldText(p, "revenue");
    const std::string ev = TallyscopeEvent::serializeList(p.get("events"));
    if (!ev.empty()) text += ";" + ev;
    const std::string va = TallyscopeVar::serializeList(p.get("vars"));
    if (!va.empty()) {
        // Holds the place of the missing events, so variables stay in the sixth field:
        // "c;n;1;10;;v=x".
        if (ev.empty()) text += ";";
        text += ";" + va;
    }
    return text;
}

std::string TallyscopeProduct::serializeList(const aeris::Value& products) { return joinList(products, ',', &serialize); }

std::string TallyscopeProduct::serializeEventNames(const aeris::Value& p) {
    return p.isMap() ? TallyscopeEvent::serializeListEventNames(p.get("events")) : "";
}

std::string TallyscopeProduct::serializeListEventNames(const aeris::Value& products) {
    return joinList(products, ',', &serializeEventNames);
}

aeris::Value TallyscopeEvent::make(const std::string& name, double value) {
    return aeris::Value::map({{"name", name}, {"value", value}});
}

// An event without a name yields nothing, but one without a value still yields "name=". A bare
// string yields nothing here, though serializeEventName accepts it as a name.
std::string TallyscopeEvent::serialize(const aeris::Value& e) {
    if (!e.isMap() || blank(e, "name")) return "";
    return fieldText(e, "name") + "=" + fieldText(e, "value");
}

std::string TallyscopeEvent::serializeList(const aeris::Value& events) { return joinList(events, '|', &serialize); }

std::string TallyscopeEvent::serializeEventName(const aeris::Value& e) {
    if (e.isString()) return e.asString();
    return e.isMap() ? fieldText(e, "name") : "";
}

std::string TallyscopeEvent::serializeListEventNames(const aeris::Value& events) {
    return joinList(events, ',', &serializeEventName);
}

aeris::Value TallyscopeVar::make(const std::string& name, const std::string& value) {
    return aeris::Value::map({{"value", value}, {"name", name}});
}

// Stricter than the event form: a variable with an empty value is left out too.
std::string TallyscopeVar::serialize(const aeris::Value& v) {
    if (!v.isMap() || blank(v, "name") || blank(v, "value")) return "";
    return fieldText(v, "name") + "=" + fieldText(v, "value");
}

std::string TallyscopeVar::serializeList(const aeris::Value& vars) { return joinList(vars, '|', &serialize); }

}  // namespace metrion
