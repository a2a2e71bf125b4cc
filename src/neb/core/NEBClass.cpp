#include "neb/core/NEBClass.h"

#include <cxxabi.h>

#include <cstdlib>
#include <optional>
#include <unordered_map>
#include <vector>

#include "aeris/core/Errors.h"
#include "aeris/core/XML.h"
#include "neb/core/NEBMessageHandler.h"
#include "neb/core/NEBObject.h"

namespace neb {

struct NEBClassTable {
    std::vector<std::unique_ptr<NEBClass>> handles;
    std::unordered_map<std::string, NEBClass*> byName;
    std::unordered_map<std::type_index, NEBClass*> byType;
    std::unordered_map<const NEBClass*, std::type_index> typeOf;

    static NEBClassTable& get();

    NEBClass& make(const std::string& qualifiedName, const NEBClass* base) {
        handles.push_back(std::unique_ptr<NEBClass>(new NEBClass(qualifiedName, base)));
        NEBClass* handle = handles.back().get();
        byName.emplace(qualifiedName, handle);
        return *handle;
    }
    void attachType(NEBClass& handle, std::type_index type) {
        byType.insert_or_assign(type, &handle);
        typeOf.insert_or_assign(&handle, type);
    }
    static void setDefinition(NEBClass& handle, const NEBClass* base, NEBClass::Factory factory) {
        handle.base_ = base;
        handle.factory_ = std::move(factory);
        handle.defined_ = true;
    }
};

namespace {

std::string demangle(const char* mangled) {
    int status = 0;
    char* text = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    if (status != 0 || !text) return mangled;
    std::string result(text);
    std::free(text);
    return result;
}

}  // namespace

NEBClassTable& NEBClassTable::get() {
    static NEBClassTable* table = [] {
        auto* t = new NEBClassTable;
        // The two roots every other class is defined against.
        NEBClass& object = t->make("neb::NEBObject", nullptr);
        t->attachType(object, typeid(NEBObject));
        setDefinition(object, nullptr, [] { return std::make_shared<NEBObject>(); });
        NEBClass& handler = t->make("neb::NEBMessageHandler", &object);
        t->attachType(handler, typeid(NEBMessageHandler));
        setDefinition(handler, &object,
                      [] { return std::shared_ptr<NEBObject>(std::make_shared<NEBMessageHandler>()); });
        return t;
    }();
    return *table;
}

NEBClass::NEBClass(std::string qualifiedName, const NEBClass* base)
    : qualifiedName_(std::move(qualifiedName)), base_(base) {}

std::string NEBClass::name() const {
    auto pos = qualifiedName_.rfind("::");
    return pos == std::string::npos ? qualifiedName_ : qualifiedName_.substr(pos + 2);
}

bool NEBClass::isSubclassOf(const NEBClass* other) const {
    for (const NEBClass* c = this; c; c = c->base_) {
        if (c == other) return true;
    }
    return false;
}

std::shared_ptr<NEBObject> NEBClass::construct(const aeris::XML& xml) const {
    if (!factory_) {
        throw aeris::IllegalOperationError("class " + qualifiedName_ + " cannot be constructed");
    }
    std::shared_ptr<NEBObject> object = factory_();
    object->runConstruction(xml);
    return object;
}

const NEBClass* NEBClass::of(const NEBObject& object) { return &forType(typeid(object)); }

const NEBClass* NEBClass::find(const std::string& qualifiedName) {
    auto& table = NEBClassTable::get();
    auto it = table.byName.find(qualifiedName);
    return it == table.byName.end() ? nullptr : it->second;
}

const NEBClass* NEBClass::declare(const std::string& qualifiedName, const NEBClass* base) {
    if (const NEBClass* found = find(qualifiedName)) return found;
    return &NEBClassTable::get().make(qualifiedName, base);
}

const NEBClass* NEBClass::bind(std::type_index type, const std::string& qualifiedName, const NEBClass* base,
                               Factory factory) {
    auto& table = NEBClassTable::get();
    auto byType = table.byType.find(type);
    NEBClass* handle = nullptr;
    if (auto byName = table.byName.find(qualifiedName); byName != table.byName.end()) {
        handle = byName->second;
        auto bound = table.typeOf.find(handle);
        if (bound != table.typeOf.end() && bound->second != type) {
            throw aeris::ArgumentError("class name " + qualifiedName + " is already bound to another type");
        }
    } else if (byType != table.byType.end()) {
        // The type was seen before under its C++ name; it keeps one handle.
        throw aeris::ArgumentError("class " + byType->second->qualifiedName_ + " was used before it was defined as " +
                                   qualifiedName);
    } else {
        handle = &table.make(qualifiedName, base);
    }
    if (byType != table.byType.end() && byType->second != handle) {
        throw aeris::ArgumentError("type already bound to class " + byType->second->qualifiedName_);
    }
    table.attachType(*handle, type);
    NEBClassTable::setDefinition(*handle, base, std::move(factory));
    return handle;
}

const NEBClass& NEBClass::requireDefined(std::type_index type) {
    auto& table = NEBClassTable::get();
    auto it = table.byType.find(type);
    if (it == table.byType.end() || !it->second->defined_) {
        throw aeris::ArgumentError("base class " + demangle(type.name()) + " must be defined first");
    }
    return *it->second;
}

const NEBClass& NEBClass::forType(std::type_index type) {
    auto& table = NEBClassTable::get();
    if (auto it = table.byType.find(type); it != table.byType.end()) return *it->second;
    std::string name = demangle(type.name());
    NEBClass* handle = nullptr;
    if (auto byName = table.byName.find(name); byName != table.byName.end() && !table.typeOf.count(byName->second)) {
        handle = byName->second;
    } else {
        handle = &table.make(name, nullptr);
    }
    table.attachType(*handle, type);
    return *handle;
}

}  // namespace neb
