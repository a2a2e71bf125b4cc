/*
 * Carries an item from its element to the ready state and reports the outcome to the owning
 * resource. A load passes through startLoad to the load queue and returns through the virtual
 * resourceLoaded or resourceError; both base versions end in finishLoad, where the resource checks
 * its items again. The owner may be unset while an item is being built, so a failure is kept in
 * the item as well as passed on.
 */
#include "neb/resource/NEBResourceItem.h"

#include "aeris/core/ByteArray.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/resource/NEBFrameworkResourceInterface.h"
#include "neb/resource/NEBLoadManager.h"
#include "neb/resource/NEBResource.h"
#include "neb/resource/ResourceSupport.h"

namespace neb {

NEBResourceItem::NEBResourceItem() = default;

NEBResourceItem::~NEBResourceItem() = default;

void NEBResourceItem::set_resource(const std::shared_ptr<NEBResource>& resource) {
    iResource = resource;
    // An item that failed before it had an owner could tell nobody, so its kept text is delivered
    // here.
    if (resource && !iErrorText.empty()) resource->addLoadError(iErrorText);
}

void NEBResourceItem::readXML() {
    NEBObject::readXML();
    if (auto url = iXML.attributeIfPresent("url")) {
        iUrl = NEBCoreUtils::concatURL(NEBResource::get_currentResFileURL(), *url);
    }
    if (auto name = iXML.attributeIfPresent("className")) iClassName = *name;
}

std::shared_ptr<aeris::ByteArray> NEBResourceItem::packageData() const {
    auto framework = NEBFrameworkResourceInterface::get_instance();
    // An item without a url has nothing to look up in the package, and callers take null as "not
    // packaged".
    if (!framework || iUrl.empty()) return nullptr;
    return framework->getPkgDataForPath(iUrl);
}

bool NEBResourceItem::startLoad(const std::string& format) {
    // A refused url never reaches the queue, and failLoad leaves the item ready, so the resource
    // does not wait for it.
    if (resource_support::isNetworkURL(iUrl)) {
        failLoad("resource data is not loaded from the network");
        return false;
    }
    // Cleared before the request is queued; clearing it afterwards could overwrite the result of a
    // load that had already ended.
    iIsInitialized = false;
    // The callbacks hold the item weakly, so a pending request does not keep it alive and an
    // answer for a destroyed item is dropped.
    std::weak_ptr<NEBResourceItem> weak = sharedAs<NEBResourceItem>();
    NEBLoadManager::get_instance()->addDataRequest(
        iUrl,
        [weak](const aeris::EventPtr& event) {
            if (auto self = weak.lock()) self->resourceLoaded(event);
        },
        [weak](const aeris::EventPtr& event) {
            if (auto self = weak.lock()) self->resourceError(event);
        },
        format);
    return true;
}

void NEBResourceItem::resourceLoaded(const aeris::EventPtr&) { finishLoad(); }

void NEBResourceItem::resourceError(const aeris::EventPtr& event) { failLoad(resource_support::eventText(event)); }

void NEBResourceItem::finishLoad() {
    iIsInitialized = true;
    if (auto resource = get_resource()) resource->checkAllItemsInitialized();
}

void NEBResourceItem::failLoad(const std::string& reason) {
    iErrorText = describe() + ": " + reason;
    // The error must reach the resource before finishLoad, because the check made there may
    // already answer the loader.
    if (auto resource = get_resource()) resource->addLoadError(iErrorText);
    finishLoad();
}

std::string NEBResourceItem::describe() const {
    std::string text = "item '" + iID + "'";
    if (!iUrl.empty()) text += " (" + iUrl + ")";
    return text;
}

}  // namespace neb
