#pragma once

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <typeindex>

namespace aeris {
class XML;
}

namespace neb {

class NEBObject;
struct NEBClassInfo;

// A framework class as the registry sees it: its name, its direct base and a way to
// build an instance. Handles live for the whole run and are compared by address.
//
// The framework's own classes have handles from the start ("neb::NEBButton" ...), so the
// registry can list them before the module that builds them is linked in; that module
// binds its C++ type to the handle with define<T, Base>() when it registers its classes.
// A class nobody defined still gets a handle the first time an object of it is asked
// for its class (named after its C++ type, with no known base), so every object prints
// and compares by class.
//
// Main thread only, like the rest of the registry.
class NEBClass {
public:
    using Factory = std::function<std::shared_ptr<NEBObject>()>;

    NEBClass(const NEBClass&) = delete;
    NEBClass& operator=(const NEBClass&) = delete;

    // "neb::NEBView": the name with its package path.
    const std::string& qualifiedName() const { return qualifiedName_; }
    // "NEBView": everything up to the last "::" removed.
    std::string name() const;
    // The direct base class; null for the root and for classes of unknown base.
    const NEBClass* base() const { return base_; }
    // True when this class is `other` or derives from it.
    bool isSubclassOf(const NEBClass* other) const;
    // True once a C++ type is bound to the handle.
    bool isDefined() const { return defined_; }
    bool canConstruct() const { return static_cast<bool>(factory_); }

    // Builds an instance in both phases: the C++ constructor, then the framework
    // construction that stores the element and runs readXML of the most-derived class
    // (the element may be null). Raises IllegalOperationError for a class that has no
    // constructor bound (not built yet, or abstract).
    std::shared_ptr<NEBObject> construct(const aeris::XML& xml) const;

    // The registry record linked to this class (NEBClasses::addClass and
    // classInfoForObject set it); null until then.
    const std::shared_ptr<NEBClassInfo>& nebMetaInfo() const { return nebMetaInfo_; }
    void setNebMetaInfo(std::shared_ptr<NEBClassInfo> info) const { nebMetaInfo_ = std::move(info); }

    // Binds T to the handle of `qualifiedName` (declaring it when needed), with Base as
    // its direct base; Base must be defined first. Defining the same type again under
    // the same name is harmless; a name already bound to another type raises
    // ArgumentError. T gets a constructor when it is default-constructible and concrete.
    template <class T, class Base>
    static const NEBClass* define(const std::string& qualifiedName) {
        static_assert(std::is_base_of_v<NEBObject, T>, "registered classes are NEBObjects");
        static_assert(std::is_base_of_v<Base, T>, "Base must be a base of T");
        Factory factory;
        if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>) {
            factory = [] { return std::shared_ptr<NEBObject>(std::make_shared<T>()); };
        }
        return bind(typeid(T), qualifiedName, &requireDefined(typeid(Base)), std::move(factory));
    }

    // The handle of a C++ class (made on the spot when it was never defined).
    template <class T>
    static const NEBClass* of() {
        return &forType(typeid(T));
    }
    // The handle of an object's own (most-derived) class.
    static const NEBClass* of(const NEBObject& object);
    // The handle declared under a qualified name, or null.
    static const NEBClass* find(const std::string& qualifiedName);
    // The handle under a qualified name, declared (without a type) when it is new.
    static const NEBClass* declare(const std::string& qualifiedName, const NEBClass* base);

private:
    NEBClass(std::string qualifiedName, const NEBClass* base);

    static const NEBClass* bind(std::type_index type, const std::string& qualifiedName, const NEBClass* base,
                                Factory factory);
    static const NEBClass& requireDefined(std::type_index type);
    static const NEBClass& forType(std::type_index type);

    std::string qualifiedName_;
    const NEBClass* base_;
    bool defined_ = false;
    Factory factory_;
    mutable std::shared_ptr<NEBClassInfo> nebMetaInfo_;

    friend struct NEBClassTable;
};

}  // namespace neb
