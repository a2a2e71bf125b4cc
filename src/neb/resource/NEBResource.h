#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "aeris/core/Event.h"
#include "aeris/core/XMLList.h"
#include "neb/core/NEBObject.h"

namespace aeris {
class DisplayObjectContainer;
}

namespace neb {

class NEBClassDomain;
class NEBDefinition;
class NEBResourceItem;
class NEBStateMessage;

// One resource of a resource file: a resource element whose child elements become
// resource items through the class registry. Items are registered by id for the whole
// run (the first item under an id keeps it across resources); a resource answers its
// loader's state message once every item is ready, with "resourceLoaded", or with
// "resourceError" when an item failed. On error the message's data carries
// "errorDescription" (which resource, which item, which URL, why) and "resourceID";
// get_errorDescription gives the same text.
//
// Code and artwork libraries ("libraryUrl") of the original runtime cannot be loaded
// here: the library is never fetched (as with the configuration entry "dontLoadCMF"),
// `content` and `contentDomain` stay null, and class look-ups use the current class
// domain (NEBClassDomain). Resource files are part of the application: an absolute
// network URL ("http://", "https://", "ftp://") as "libraryUrl" or as an item's "url" is
// refused, and the resource answers "resourceError" naming it.
//
// Static look-ups and their instance counterparts share a name in the framework; here
// the instance forms are getOwnResourceForID and getOwnClassForName.
//
// Main thread only.
class NEBResource : public NEBObject {
public:
    static constexpr const char* STATE_LOADED = "resourceLoaded";
    static constexpr const char* STATE_ERROR = "resourceError";

    using ItemPtr = std::shared_ptr<NEBResourceItem>;
    using ClassRef = std::shared_ptr<const NEBDefinition>;

    NEBResource();
    ~NEBResource() override;

    // Builds a resource from its element through the class registry, keeps the message,
    // puts the resource on the stack and checks whether it is ready; null (and nothing
    // else) when the element makes no resource.
    static std::shared_ptr<NEBResource> loadResource(const aeris::XML& xml,
                                                     const std::shared_ptr<NEBStateMessage>& stateMessage = nullptr);
    // The resource elements of a listed file: the children of its root, or the root itself
    // when the file holds one <resource> as its root.
    static aeris::XMLList resourcesOfFile(const aeris::XML& root);
    // Takes the resource off the stack (its items stay registered).
    static void unloadResource(const std::shared_ptr<NEBResource>& resource);
    // The item registered under the id across all resources, or null.
    static ItemPtr getResourceForID(const std::string& id);
    // The class of the name: the current class domain (whose answer is final, null when
    // its definition is no class), then each loaded library in load order (one that
    // defines the name as no class is passed over), then the extra domain; null when none
    // defines it as a class.
    static ClassRef getClassForName(const std::string& name);
    static const std::shared_ptr<NEBClassDomain>& get_libDomain();
    static void set_libDomain(std::shared_ptr<NEBClassDomain> domain);
    static const std::vector<std::shared_ptr<NEBResource>>& get_resourceStack();
    static const std::string& get_currentResFileURL();

    virtual const std::string& get_libraryUrl() const { return iLibraryUrl; }
    virtual void set_libraryUrl(const std::string& url) { iLibraryUrl = url; }
    virtual const std::string& get_resFileUrl() const { return iResFileUrl; }
    virtual std::shared_ptr<aeris::DisplayObjectContainer> get_content() const { return iContent; }
    virtual std::shared_ptr<NEBClassDomain> get_contentDomain() const { return iContentDomain; }
    virtual const std::vector<ItemPtr>& get_resourceList() const { return iResourceList; }
    virtual bool get_loadError() const { return iLoadError; }
    virtual void set_loadError(bool error) { iLoadError = error; }
    virtual std::shared_ptr<NEBStateMessage> get_stateMessage() const { return iStateMessage; }
    // What failed, one line per failure; empty while nothing failed.
    virtual std::string get_errorDescription() const;
    // Records a failure (an item's or the library's) and sets loadError.
    virtual void addLoadError(const std::string& text);

    // The library load's end.
    virtual void resourceLoaded(const aeris::EventPtr& event);
    virtual void resourceError(const aeris::EventPtr& event);
    // Answers the message once the library and every item are ready; runs after every
    // load that ends.
    virtual void checkAllItemsInitialized();
    virtual ClassRef getOwnClassForName(const std::string& name) const;
    virtual ItemPtr getOwnResourceForID(const std::string& id) const;

    void readXML() override;
    void postCreate() override;

    // Empties the stack, the registry of ids and the current file URL, as a new run starts.
    static void resetForTesting();

protected:
    void construct(const aeris::XML& xml) override;

    std::string iResFileUrl;
    std::string iLibraryUrl;
    std::shared_ptr<NEBStateMessage> iStateMessage;
    std::vector<ItemPtr> iResourceList;
    std::unordered_map<std::string, ItemPtr> iResourceHash;
    std::shared_ptr<aeris::DisplayObjectContainer> iContent;
    std::shared_ptr<NEBClassDomain> iContentDomain;
    bool iIsLoaded = true;
    bool iLoadError = false;
    std::vector<std::string> iErrors;
};

using NEBResourcePtr = std::shared_ptr<NEBResource>;

}  // namespace neb
