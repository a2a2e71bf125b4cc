/*
 * Builds resources from XML, keeps them on a process-wide stack and answers lookups of items and
 * classes by name. loadResource creates the object tree, where readXML makes the child items and
 * enters them in a per-resource and a shared id table; it then attaches the state message and runs
 * checkAllItemsInitialized. Both library callbacks end in that same check, which reports the
 * resource as loaded or failed once its library step is over and its items are initialised. Errors
 * are collected on the way and do not stop the reading of items.
 */
#include "neb/resource/NEBResource.h"

#include <algorithm>

#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/DisplayObjectContainer.h"
#include "neb/core/NEBConfiguration.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/resource/NEBClassDomain.h"
#include "neb/resource/NEBFrameworkResourceInterface.h"
#include "neb/resource/NEBResourceClasses.h"
#include "neb/resource/NEBResourceItem.h"
#include "neb/resource/ResourceSupport.h"

namespace neb {

namespace {

struct ResourceState {
    std::vector<std::shared_ptr<NEBResource>> cResourceStack;
    std::unordered_map<std::string, std::shared_ptr<NEBResourceItem>> cResourceHash;
    std::string cResFileURL;
    std::shared_ptr<NEBClassDomain> cLibDomain;

    static ResourceState& get() {
        // Kept for the whole run without being deleted, so the references the getters hand out do
        // not dangle during static destruction.
        static ResourceState* state = new ResourceState;
        return *state;
    }
};

// Just the exact text "true" counts; a missing entry is false.
bool configIsTrue(const char* name) {
    auto entry = NEBConfiguration::getConfig(name);
    return entry && entry->get_value() == "true";
}

// Turns a definition that is no class into null, so callers see it as not found.
NEBResource::ClassRef asClass(const NEBDefinitionPtr& definition) {
    return definition && definition->isClass() ? definition : nullptr;
}

}  // namespace

NEBResource::NEBResource() = default;

NEBResource::~NEBResource() = default;

void NEBResource::construct(const aeris::XML& xml) {
    auto framework = NEBFrameworkResourceInterface::get_instance();
    // Set before the base class's construct, since readXML resolves the library path against it.
    iResFileUrl = framework ? framework->get_currentResFileURL() : std::string();
    NEBObject::construct(xml);
}

aeris::XMLList NEBResource::resourcesOfFile(const aeris::XML& root) {
    // A root named "resource" is itself the one resource; under another root each child element
    // counts as one, whatever its name.
    if (root.localName() == "resource") return aeris::XMLList{root};
    return root.elements();
}

std::shared_ptr<NEBResource> NEBResource::loadResource(const aeris::XML& xml,
                                                       const std::shared_ptr<NEBStateMessage>& stateMessage) {
    NEBResourceClasses::define();
    auto resource = std::dynamic_pointer_cast<NEBResource>(NEBCoreUtils::createObjectTree(xml));
    // Markup that builds something other than a NEBResource gives null: nothing goes on the stack
    // and no message is sent.
    if (!resource) return nullptr;
    // Attached after the tree is built, so a check made during construction finds no message and
    // stays silent; the call below then reports. The resource joins the stack before that call, so
    // a receiver of the message can already find it there.
    resource->iStateMessage = stateMessage;
    ResourceState::get().cResourceStack.push_back(resource);
    resource->checkAllItemsInitialized();
    return resource;
}

void NEBResource::unloadResource(const std::shared_ptr<NEBResource>& resource) {
    if (!resource) return;
    auto& stack = ResourceState::get().cResourceStack;
    auto it = std::find(stack.begin(), stack.end(), resource);
    // Once off the stack, its modules and library classes no longer turn up in searches. A
    // resource that was not on it still gives up its content below.
    if (it != stack.end()) stack.erase(it);
    resource->iContent.reset();
    resource->iContentDomain.reset();
}

NEBResource::ItemPtr NEBResource::getResourceForID(const std::string& id) {
    auto& hash = ResourceState::get().cResourceHash;
    auto it = hash.find(id);
    return it == hash.end() ? nullptr : it->second;
}

NEBResource::ClassRef NEBResource::getClassForName(const std::string& name) {
    // The current domain decides first: a definition there that is no class ends the search with
    // null. Then come the libraries in load order, and last the shared library domain.
    const auto& current = NEBClassDomain::currentDomain();
    if (auto found = current->getDefinition(name)) return asClass(found);
    // A library's definition that is no class leaves the name to the libraries after it.
    for (const auto& resource : ResourceState::get().cResourceStack) {
        const auto& domain = resource->iContentDomain;
        if (!domain) continue;
        if (auto found = asClass(domain->getDefinition(name))) return found;
    }
    const auto& lib = ResourceState::get().cLibDomain;
    if (lib) {
        if (auto found = lib->getDefinition(name)) return asClass(found);
    }
    return nullptr;
}

const std::shared_ptr<NEBClassDomain>& NEBResource::get_libDomain() { return ResourceState::get().cLibDomain; }

void NEBResource::set_libDomain(std::shared_ptr<NEBClassDomain> domain) {
    ResourceState::get().cLibDomain = std::move(domain);
}

const std::vector<std::shared_ptr<NEBResource>>& NEBResource::get_resourceStack() {
    return ResourceState::get().cResourceStack;
}

const std::string& NEBResource::get_currentResFileURL() { return ResourceState::get().cResFileURL; }

std::string NEBResource::get_errorDescription() const {
    std::string text;
    // Two errors of resource 'ui' from a.xml give two lines, each starting "resource 'ui' of
    // a.xml: ".
    for (const auto& error : iErrors) {
        if (!text.empty()) text += "\n";
        text += "resource '" + iID + "'";
        if (!iResFileUrl.empty()) text += " of " + iResFileUrl;
        text += ": " + error;
    }
    return text;
}

void NEBResource::addLoadError(const std::string& text) {
    iLoadError = true;
    iErrors.push_back(text);
}

void NEBResource::readXML() {
    NEBObject::readXML();
    if (auto library = iXML.attributeIfPresent("libraryUrl")) {
        iLibraryUrl = NEBCoreUtils::concatURL(iResFileUrl, *library);
        // A network path is noted as an error, which later turns the report into STATE_ERROR; the
        // items below are still read.
        if (resource_support::isNetworkURL(iLibraryUrl)) {
            addLoadError("library " + iLibraryUrl + " is not loaded from the network");
        }
    }
    auto& state = ResourceState::get();
    // Set before the items are made, so that code running during their creation can ask
    // get_currentResFileURL for the file at hand.
    state.cResFileURL = iResFileUrl;
    auto self = sharedAs<NEBResource>();
    for (const aeris::XML& child : iXML.children()) {
        if (!child.isElement()) continue;
        auto item = std::dynamic_pointer_cast<NEBResourceItem>(NEBCoreUtils::createObjectFromXML(child));
        if (!item) continue;
        iResourceList.push_back(item);
        // On a repeated id the two tables differ: this one keeps the last item, while emplace
        // below keeps the first across all resources. If a and then b share a new id,
        // getOwnResourceForID gives b and getResourceForID gives a; both stay in iResourceList.
        iResourceHash[item->get_id()] = item;
        state.cResourceHash.emplace(item->get_id(), item);
        item->set_resource(self);
    }
}

void NEBResource::postCreate() {
    // Libraries of the original runtime's movie format cannot be loaded here: as with
    // "dontLoadCMF", the resource goes on without one and classes come from the current
    // class domain.
}

void NEBResource::resourceLoaded(const aeris::EventPtr&) {
    iIsLoaded = true;
    checkAllItemsInitialized();
}

void NEBResource::resourceError(const aeris::EventPtr& event) {
    // "Loaded" here means that the library attempt is over. If it stayed false, the check below
    // would return early and the failure would go unreported.
    iIsLoaded = true;
    addLoadError("library " + iLibraryUrl + ": " + resource_support::eventText(event));
    checkAllItemsInitialized();
}

void NEBResource::checkAllItemsInitialized() {
    // The library step must be over, the items initialised and a message attached before anything
    // is sent. A resource without items passes the second condition at once.
    if (!iIsLoaded) return;
    for (const auto& item : iResourceList) {
        if (!item->get_isInitialized()) return;
    }
    if (!iStateMessage) return;
    auto message = iStateMessage;
    auto self = sharedAs<NEBResource>();
    const std::string state = iLoadError ? STATE_ERROR : STATE_LOADED;
    const std::string description = get_errorDescription();
    // Resources of one start-up share their message; each delivery carries this
    // resource's own answer, also when it is delivered on a later turn.
    auto deliver = [message, self, state, description] {
        // If A loads and B fails before a deferred delivery runs, the message holds B's state when
        // A's turn comes, so sender and state are set again from the captured copies.
        message->set_sender(self);
        message->set_state(state);
        Value data = message->get_data();
        if (!data.isMap()) {
            data = Value::map();
            message->set_data(data);
        }
        data.set("resourceID", self->get_id());
        if (state == STATE_ERROR) {
            data.set("errorDescription", description);
        } else {
            // The data map is shared too, so a text left by an earlier failed resource has to go.
            data.remove("errorDescription");
        }
        message->send();
    };
    // Also set at once, so the message already shows an answer while a deferred delivery is
    // waiting.
    message->set_sender(self);
    message->set_state(state);
    if (configIsTrue("useResourcePackage")) {
        aeris::MainLoop::instance()->callLater(deliver);
    } else {
        deliver();
    }
}

NEBResource::ClassRef NEBResource::getOwnClassForName(const std::string& name) const {
    const auto& current = NEBClassDomain::currentDomain();
    // Without a library of its own, the resource searches the current domain. Unlike
    // getClassForName, this leaves out the libraries of other resources and the shared library
    // domain, and a definition that is no class ends the search with null.
    const auto& domain = iContentDomain ? iContentDomain : current;
    if (auto found = domain->getDefinition(name)) return asClass(found);
    if (auto found = current->getDefinition(name)) return asClass(found);
    return nullptr;
}

NEBResource::ItemPtr NEBResource::getOwnResourceForID(const std::string& id) const {
    auto it = iResourceHash.find(id);
    return it == iResourceHash.end() ? nullptr : it->second;
}

const aeris::ClassState::Entry kNEBResourceState(&NEBResource::resetForTesting);

// Lets go of the shared references; a resource that is still held elsewhere lives on outside the
// stack.
void NEBResource::resetForTesting() {
    auto& state = ResourceState::get();
    state.cResourceStack.clear();
    state.cResourceHash.clear();
    state.cResFileURL.clear();
    state.cLibDomain.reset();
}

}  // namespace neb
