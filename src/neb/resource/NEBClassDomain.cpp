/*
 * Resolves class names to factories by asking several sources in a fixed order: single
 * definitions, providers, artwork clips, then framework classes. The first hit wins, and the
 * caller makes instances through the returned definition. The current domain is one shared object
 * with both built-in sources switched on, while other domains start with them off.
 */
#include "neb/resource/NEBClassDomain.h"

#include "aeris/artwork/ArtworkLibrary.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/Object.h"
#include "aeris/core/XML.h"
#include "neb/core/NEBClass.h"
#include "neb/core/NEBObject.h"

namespace neb {

NEBDefinition::NEBDefinition(std::string name, Factory factory, bool isClass)
    : iName(std::move(name)), iFactory(std::move(factory)), iIsClass(isClass) {}

std::shared_ptr<aeris::Object> NEBDefinition::newInstance() const { return iFactory ? iFactory() : nullptr; }

const std::shared_ptr<NEBClassDomain>& NEBClassDomain::currentDomain() {
    // Built on the first call and kept for the life of the process.
    static std::shared_ptr<NEBClassDomain> domain = [] {
        auto d = std::make_shared<NEBClassDomain>();
        d->setIncludesFrameworkClasses(true);
        d->setIncludesArtwork(true);
        return d;
    }();
    return domain;
}

// Runs the full look-up, so the providers may be called here too.
bool NEBClassDomain::hasDefinition(const std::string& name) const { return getDefinition(name) != nullptr; }

NEBDefinitionPtr NEBClassDomain::getDefinition(const std::string& name) const {
    if (name.empty()) return nullptr;
    if (auto it = iDefinitions.find(name); it != iDefinitions.end()) return it->second;
    for (const auto& provider : iProviders) {
        if (auto found = provider(name)) return found;
    }
    // Artwork first: clip ids such as "menuItem" or "label" are also element names of
    // framework classes, and a resource naming a clip must get the picture.
    if (iArtwork && aeris::ArtworkLibrary::isValidId(name) && aeris::ArtworkLibrary::instance() &&
        aeris::ArtworkLibrary::instance()->hasClip(name)) {
        // Clip and framework definitions are made anew on each look-up, so two results for one
        // name are different objects and should be compared by name. The name is captured by value
        // because the factory may run long after this call.
        return std::make_shared<NEBDefinition>(name, [name]() -> std::shared_ptr<aeris::Object> {
            return aeris::ArtworkLibrary::instance()->createClip(name);
        });
    }
    if (iFrameworkClasses) {
        const NEBClass* cls = NEBClass::find(name);
        if (cls && cls->canConstruct()) {
            return std::make_shared<NEBDefinition>(
                name, [cls]() -> std::shared_ptr<aeris::Object> { return cls->construct(aeris::XML()); });
        }
    }
    return nullptr;
}

void NEBClassDomain::define(const std::string& name, NEBDefinition::Factory factory) {
    define(std::make_shared<NEBDefinition>(name, std::move(factory)));
}

void NEBClassDomain::define(NEBDefinitionPtr definition) {
    if (!definition) return;
    // std::move only casts here; the pointer is emptied inside the assignment, after the key has
    // been read from it.
    iDefinitions[definition->name()] = std::move(definition);
}

void NEBClassDomain::addProvider(Provider provider) {
    if (provider) iProviders.push_back(std::move(provider));
}

const aeris::ClassState::Entry kNEBClassDomainState(&NEBClassDomain::resetForTesting);

void NEBClassDomain::resetForTesting() {
    // Emptied in place rather than replaced, so pointers to the current domain held elsewhere stay
    // valid.
    auto& domain = *currentDomain();
    domain.iDefinitions.clear();
    domain.iProviders.clear();
    domain.iFrameworkClasses = true;
    domain.iArtwork = true;
}

}  // namespace neb
