#pragma once

#include <string>

#include "aeris/core/Value.h"

namespace metrion {

// Serialisers of the commerce values, over plain objects with the fields by name:
// products {category, name, units, revenue, events, vars}, events {name, value} (or a
// name as a string) and product variables {name, value}. Null gives the empty string.
struct TallyscopeProduct {
    static aeris::Value make(const std::string& category = "", const std::string& name = "", double units = 0,
                             double revenue = 0, aeris::Value events = nullptr, aeris::Value vars = nullptr);
    static std::string serialize(const aeris::Value& product);
    static std::string serializeList(const aeris::Value& products);
    static std::string serializeEventNames(const aeris::Value& product);
    static std::string serializeListEventNames(const aeris::Value& products);
};

struct TallyscopeEvent {
    static aeris::Value make(const std::string& name = "", double value = 0);
    static std::string serialize(const aeris::Value& event);
    static std::string serializeList(const aeris::Value& events);
    static std::string serializeEventName(const aeris::Value& event);
    static std::string serializeListEventNames(const aeris::Value& events);
};

struct TallyscopeVar {
    static aeris::Value make(const std::string& name = "", const std::string& value = "");
    static std::string serialize(const aeris::Value& var);
    static std::string serializeList(const aeris::Value& vars);
};

}  // namespace metrion
