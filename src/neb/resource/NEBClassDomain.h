#pragma once

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace aeris {
class Object;
}

namespace neb {

// A named class as a class domain defines it: a name and a way to make an instance
// (a framework object, an artwork clip, a font ...).
class NEBDefinition {
public:
    using Factory = std::function<std::shared_ptr<aeris::Object>()>;

    NEBDefinition(std::string name, Factory factory, bool isClass = true);

    const std::string& name() const { return iName; }
    // False for a definition that is no class (a function or a constant of a library):
    // class look-ups answer null for it.
    bool isClass() const { return iIsClass; }
    // A new instance; null when the definition cannot make one.
    std::shared_ptr<aeris::Object> newInstance() const;

private:
    std::string iName;
    Factory iFactory;
    bool iIsClass;
};

using NEBDefinitionPtr = std::shared_ptr<const NEBDefinition>;

// A set of definitions looked up by name, standing in for the runtime's class domains.
// Code and artwork libraries of the original runtime cannot be loaded here, so the one
// domain that matters is the current domain: what other layers add with `define` (a
// single definition) or `addProvider` (a look-up asked for any name), then the framework
// classes of the class registry under their qualified names ("neb::NEBButton"), then the
// clips of the application's artwork library by id (aeris::ArtworkLibrary). Definitions
// added later win over earlier ones of the same name; providers are asked after the
// single definitions, first added first. Main thread only.
class NEBClassDomain {
public:
    using Provider = std::function<NEBDefinitionPtr(const std::string&)>;

    NEBClassDomain() = default;

    // The process-wide current domain.
    static const std::shared_ptr<NEBClassDomain>& currentDomain();

    bool hasDefinition(const std::string& name) const;
    // The definition of the name, or null.
    NEBDefinitionPtr getDefinition(const std::string& name) const;

    void define(const std::string& name, NEBDefinition::Factory factory);
    void define(NEBDefinitionPtr definition);
    void addProvider(Provider provider);
    // Whether the framework classes of the registry and the artwork clips are part of
    // this domain (on for the current domain).
    void setIncludesFrameworkClasses(bool include) { iFrameworkClasses = include; }
    void setIncludesArtwork(bool include) { iArtwork = include; }

    // Forgets everything added to the current domain.
    static void resetForTesting();

private:
    std::unordered_map<std::string, NEBDefinitionPtr> iDefinitions;
    std::vector<Provider> iProviders;
    bool iFrameworkClasses = false;
    bool iArtwork = false;
};

using NEBClassDomainPtr = std::shared_ptr<NEBClassDomain>;

}  // namespace neb
