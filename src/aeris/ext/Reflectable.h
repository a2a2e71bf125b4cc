#pragma once

#include <span>
#include <string_view>

#include "aeris/core/Value.h"

namespace aeris::ext {

// Implemented by runtime and application classes whose properties and methods native
// code reads, writes or calls by name (a rectangle's "x", a result object's
// "setFromString"). Each answers false for a name it does not have; an error in the
// script side's own checks is raised as an aeris::Error.
class Reflectable {
public:
    virtual ~Reflectable() = default;
    virtual bool getProperty(std::string_view name, Value& out) const = 0;
    virtual bool setProperty(std::string_view name, const Value& value) = 0;
    virtual bool callMethod(std::string_view name, std::span<const Value> args, Value& result) {
        (void)name;
        (void)args;
        (void)result;
        return false;
    }
};

}  // namespace aeris::ext
