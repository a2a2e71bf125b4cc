#pragma once

#include <string>
#include <string_view>

#include "aeris/core/Value.h"

namespace aeris {

// Classes found by their qualified name ("package::Name" or "package.Name"), for code that
// looks up an optional class at run time. A class is registered by the layer that owns it,
// as a value standing for the class.
void registerDefinition(const std::string& qualifiedName, Value definition);
void unregisterDefinition(const std::string& qualifiedName);
// ReferenceError (#1065) for a name no registered class has.
Value getDefinitionByName(std::string_view qualifiedName);
// The language's names of plain values ("void", "null", "Boolean", "int", "uint", "Number",
// "String", "Array", "Object", "XML"); for an object, the name its class registered under
// registerObjectClassName, else its className().
std::string getQualifiedClassName(const Value& value);
void registerObjectClassName(const std::string& className, const std::string& qualifiedName);

}  // namespace aeris
