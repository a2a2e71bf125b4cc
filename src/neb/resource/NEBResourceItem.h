#pragma once

#include <memory>
#include <string>

#include "aeris/core/Event.h"
#include "neb/core/NEBObject.h"

namespace aeris {
class ByteArray;
}

namespace neb {

class NEBResource;

// One item of a resource: the base of every item kind. Reads "id", "url" (resolved
// against the resource file's URL) and "className". Kinds that fetch their data clear
// isInitialized while the load runs and set it again when it ends, with or without
// success; a failure is kept as the item's errorText and makes the owning resource
// answer "resourceError".
class NEBResourceItem : public NEBObject {
public:
    NEBResourceItem();
    ~NEBResourceItem() override;

    virtual const std::string& get_url() const { return iUrl; }
    virtual void set_url(const std::string& url) { iUrl = url; }
    virtual const std::string& get_className() const { return iClassName; }
    virtual void set_className(const std::string& name) { iClassName = name; }
    virtual std::shared_ptr<NEBResource> get_resource() const { return iResource.lock(); }
    // Also hands over a failure the item met while it was built.
    virtual void set_resource(const std::shared_ptr<NEBResource>& resource);
    virtual bool get_isInitialized() const { return iIsInitialized; }
    // Why the item's data could not be had; empty when nothing failed.
    virtual const std::string& get_errorText() const { return iErrorText; }

    void readXML() override;

protected:
    // The package's bytes for the item's url, or null.
    std::shared_ptr<aeris::ByteArray> packageData() const;
    // Starts a load of the item's url through the load queue; the end calls
    // resourceLoaded or resourceError of the item. False (with the failure recorded)
    // when the url may not be loaded.
    bool startLoad(const std::string& format);
    // The item's own load ended.
    virtual void resourceLoaded(const aeris::EventPtr& event);
    virtual void resourceError(const aeris::EventPtr& event);
    // Marks the item ready and lets its resource check whether everything is.
    void finishLoad();
    // Records a failure (the kind resets its value itself) and finishes.
    void failLoad(const std::string& reason);
    // "item 'strings' (url)".
    std::string describe() const;

    std::string iUrl;
    std::string iClassName;
    std::weak_ptr<NEBResource> iResource;
    bool iIsInitialized = true;
    std::string iErrorText;
};

using NEBResourceItemPtr = std::shared_ptr<NEBResourceItem>;

}  // namespace neb
