#pragma once

#include <memory>
#include <string>
#include <vector>

#include "aeris/core/XML.h"

#include "aeris/core/Value.h"
#include "neb/core/NEBMessageHandler.h"

namespace neb {

class NEBExtensionExchangeHandler;

// Loads plug-in extensions once during start-up and then tells the framework, with the
// state "NEBExtensionLoaded" of its start-up message, that the application may start.
// Start-up waits for that answer, so every variant gives it exactly once, also when there
// is nothing to load.
//
// An extension record (a map: "name", "canRemove", "extFolder" and "resources", both URLs
// ending in "/") is found by a variant. Each extension goes through its own stages: its
// "manifest.xml", its code libraries (which this runtime cannot load: verifyCMF refuses
// each, and the extension goes on with its resources only), and its resource-definition
// files. Once every extension has loaded or failed, the resources of all files load
// together, the XML resources among them become containers, and the report is sent.
class NEBExtensionHandler : public NEBMessageHandler {
public:
    static constexpr const char* EXTENSIONS_LOADED = "NEBExtensionLoaded";
    static constexpr const char* SERVER_EXTENSIONS_LOADED = "NEBServerExtensionsLoaded";
    static constexpr const char* EXTENSION_LOAD_FAIL = "NEBExtensionLoadFail";
    static constexpr const char* EXTENSION_RESOURCE_LOAD_FAIL = "NEBExtensionResourceLoadFail";
    static constexpr const char* RESOURCES = "resource";
    static constexpr const char* MANIFEST = "manifest.xml";

    NEBExtensionHandler();

    // Starts loading; called once by the framework. With the configuration entry
    // "allowExtensionServerStorage" set to "true" and a registered exchange, the
    // exchange's store is asked first (SERVER_EXTENSIONS_LOADED); whatever it answers, the
    // loading goes on. Without an exchange it goes on at once.
    virtual void loadExtensions();
    // Finds the extensions and loads them; the base finds none.
    virtual void continueLoadExtensions();
    // Tells the framework that the extensions are loaded (once: later calls do nothing).
    virtual void dispatchExtensionsLoaded();
    // The extension records, failed ones ("loaded" false) included.
    virtual Value getLoadedExtensions() const { return iExtList; }
    // Code libraries cannot be loaded here: every one is refused (and logged).
    virtual bool verifyCMF(const std::string& path);
    // Starts the stages of one record of iExtList.
    virtual void loadExtensionXML(std::size_t index);

    bool stateMessage(const std::shared_ptr<NEBStateMessage>& message) override;

    // The exchange of a server-side extension store (null: none), for every handler.
    static void RegisterExtensionExchange(std::shared_ptr<NEBExtensionExchangeHandler> handler);
    static std::shared_ptr<NEBExtensionExchangeHandler> get_extensionExchange();
    // The package files the store handed over; null until it answered with success.
    const Value& get_serverExtFileList() const { return iServerExtFileList; }

protected:
    void construct(const aeris::XML& xml) override;
    bool iAllowServerStorage = false;
    Value iServerExtFileList;
    // Starts every record of iExtList, or reports at once when there is none.
    void loadFoundExtensions();

    Value iExtList = Value::array();
    std::vector<std::string> iExtXMLResources;

private:
    struct ExtFile {
        std::string url;
        aeris::XML xml;
    };
    void requestFiles(std::size_t index, const aeris::XML& manifest);
    void markFailed(std::size_t index);
    void extensionDone();
    void loadExtensionResources();
    void checkResourcesLoaded();
    void createContainers();

    std::vector<std::vector<ExtFile>> iFiles;
    std::size_t iPendingExtensions = 0;
    int iResourceCount = 0;
    bool iStartingResources = false;
    bool iReported = false;
};

// The browser runtime's handler: the embedding page names a domain with the start-up
// parameter "domain_id"; the list "plugins/<domain>.xml" below the application names the
// extensions (elements "extension" with a "name" in an "extensions" element), each in
// "plugins/<name>/" with its resources in "resource/". Ids and names that are not plain
// names (a "/", "\\", ":", "..", "%", ...) are skipped: they come from outside and would
// reach other files. Without a domain, or when the list cannot be loaded, it reports at once.
class NEBOmbrelExtensionHandler : public NEBExtensionHandler {
public:
    static constexpr const char* PLUGINS = "plugins";

    void loadExtensions() override;
    virtual void loadExtensionsFromConfig(const aeris::XML& config);

    // Letters, digits, "-", "_" and inner dots only.
    static bool isPlainName(const std::string& name);

    std::string className() const override { return "NEBOmbrelExtensionHandler"; }
};

using NEBExtensionHandlerPtr = std::shared_ptr<NEBExtensionHandler>;

}  // namespace neb
