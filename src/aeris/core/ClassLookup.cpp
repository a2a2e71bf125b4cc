/*
 * Maps class names to the values that stand for classes, and runtime values back to class names.
 * Both tables sit in one registry behind one mutex, which serialises access to them. Definition
 * names go through the same rewriting when stored, erased and looked up, so either spelling
 * reaches the same entry. Object names are keyed by the className() text as given.
 */
#include "aeris/core/ClassLookup.h"

#include <map>
#include <mutex>

#include "aeris/core/Errors.h"

namespace aeris {

namespace {

struct Registry {
    std::mutex mutex;
    std::map<std::string, Value, std::less<>> definitions;
    std::map<std::string, std::string, std::less<>> objectNames;
};

// Built on the first call, so a registration made from another file's static initialiser finds it
// ready.
Registry& registry() {
    static Registry r;
    return r;
}

// "a.b.C" and "a.b::C" name the same class.
std::string canonical(std::string_view name) {
    // A name that has "::" or no dot is kept. Otherwise the last dot is the split: in "a.b.C" it
    // is at index 3, giving "a.b" + "::" + "C".
    const std::size_t colons = name.rfind("::");
    if (colons != std::string_view::npos) return std::string(name);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return std::string(name);
    return std::string(name.substr(0, dot)) + "::" + std::string(name.substr(dot + 1));
}

}  // namespace

void registerDefinition(const std::string& qualifiedName, Value definition) {
    std::lock_guard lock(registry().mutex);
    registry().definitions[canonical(qualifiedName)] = std::move(definition);
}

void unregisterDefinition(const std::string& qualifiedName) {
    std::lock_guard lock(registry().mutex);
    registry().definitions.erase(canonical(qualifiedName));
}

Value getDefinitionByName(std::string_view qualifiedName) {
    std::lock_guard lock(registry().mutex);
    const auto found = registry().definitions.find(canonical(qualifiedName));
    if (found == registry().definitions.end())
        throw ReferenceError("Variable " + std::string(qualifiedName) + " is not defined.", 1065);
    return found->second;
}

void registerObjectClassName(const std::string& className, const std::string& qualifiedName) {
    std::lock_guard lock(registry().mutex);
    registry().objectNames[className] = qualifiedName;
}

std::string getQualifiedClassName(const Value& value) {
    switch (value.kind()) {
    case Value::Kind::Undefined: return "void";
    case Value::Kind::Null: return "null";
    case Value::Kind::Bool: return "Boolean";
    case Value::Kind::Int: return "int";
    case Value::Kind::UInt: return "uint";
    case Value::Kind::Number: return value.isInt() ? "int" : "Number";
    case Value::Kind::String: return "String";
    case Value::Kind::Array: return "Array";
    case Value::Kind::Map: return "Object";
    case Value::Kind::XML: return "XML";
    case Value::Kind::Object: break;
    }
    // className() runs before the lock is taken, so an override that used this registry would not
    // block on the non-recursive mutex.
    const std::string name = value.asObject()->className();
    std::lock_guard lock(registry().mutex);
    const auto found = registry().objectNames.find(name);
    return found == registry().objectNames.end() ? name : found->second;
}

}  // namespace aeris
