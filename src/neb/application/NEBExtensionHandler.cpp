#include "neb/application/NEBExtensionHandler.h"

#include <algorithm>

#include "aeris/core/ClassState.h"
#include "aeris/core/Errors.h"
#include "aeris/core/XMLList.h"
#include "aeris/io/Warnings.h"
#include "aeris/net/URLLoader.h"
#include "neb/application/NEBContainer.h"
#include "neb/application/NEBDriverInterface.h"
#include "neb/application/NEBExtensionExchangeHandler.h"
#include "neb/application/NEBFramework.h"
#include "neb/core/NEBConfiguration.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/resource/NEBLoadManager.h"
#include "neb/resource/NEBResource.h"
#include "neb/resource/NEBXMLResource.h"

namespace neb {

namespace {

aeris::XML extensionXMLOf(const aeris::EventPtr& event) {
    auto loader = event ? event->targetAs<aeris::URLLoader>() : nullptr;
    try {
        return loader ? aeris::XML::parse(loader->text()) : aeris::XML();
    } catch (const aeris::Error&) {
        return aeris::XML();
    }
}

// A path of a manifest inside the extension's folder (which ends with "/"); empty when it
// would lead outside it: a manifest comes from outside and must not reach other files.
std::string extensionURL(const std::string& folder, const std::string& path) {
    if (path.empty() || path.front() == '/' || path.find("://") != std::string::npos ||
        path.find('\\') != std::string::npos)
        return "";
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t slash = std::min(path.find('/', start), path.size());
        if (path.compare(start, slash - start, "..") == 0) return "";
        start = slash + 1;
    }
    return folder + path;
}

}  // namespace

namespace {

std::shared_ptr<NEBExtensionExchangeHandler>& exchange() {
    static auto* registered = new std::shared_ptr<NEBExtensionExchangeHandler>;
    return *registered;
}

const aeris::ClassState::Entry kExchangeState([] { exchange().reset(); });

}  // namespace

NEBExtensionHandler::NEBExtensionHandler() = default;

void NEBExtensionHandler::construct(const aeris::XML& xml) {
    iAllowServerStorage = NEBConfiguration::valueOr("allowExtensionServerStorage") == "true";
    NEBMessageHandler::construct(xml);
}

void NEBExtensionHandler::RegisterExtensionExchange(std::shared_ptr<NEBExtensionExchangeHandler> handler) {
    exchange() = std::move(handler);
}

std::shared_ptr<NEBExtensionExchangeHandler> NEBExtensionHandler::get_extensionExchange() { return exchange(); }

void NEBExtensionHandler::loadExtensions() {
    if (!iAllowServerStorage || !exchange()) return continueLoadExtensions();
    exchange()->retrieveExtensions(
        std::make_shared<NEBStateMessage>(SERVER_EXTENSIONS_LOADED, sharedAs<NEBObject>(), "None"));
}

void NEBExtensionHandler::continueLoadExtensions() { loadFoundExtensions(); }

void NEBExtensionHandler::dispatchExtensionsLoaded() {
    if (iReported) return;
    iReported = true;
    auto message = std::make_shared<NEBStateMessage>(NEBFramework::SELECTOR_STARTUP, NEBFramework::get_instance(),
                                                     EXTENSIONS_LOADED);
    message->send();
}

bool NEBExtensionHandler::verifyCMF(const std::string& path) {
    std::string warning = "the extension code library ";
    warning += path;
    warning += " is not loaded: this runtime loads no code";
    aeris::logWarning(warning);
    return false;
}

void NEBExtensionHandler::loadFoundExtensions() {
    const std::size_t count = iExtList.size();
    if (count == 0) return dispatchExtensionsLoaded();
    iFiles.assign(count, {});
    iPendingExtensions = count;
    for (std::size_t i = 0; i < count; ++i) loadExtensionXML(i);
}

void NEBExtensionHandler::loadExtensionXML(std::size_t index) {
    std::weak_ptr<NEBExtensionHandler> self = sharedAs<NEBExtensionHandler>();
    const std::string url = iExtList.at(index).get("extFolder").asString() + MANIFEST;
    NEBLoadManager::get_instance()->addDataRequest(
        url,
        [self, index](const aeris::EventPtr& event) {
            auto handler = self.lock();
            if (!handler) return;
            aeris::XML manifest = extensionXMLOf(event);
            if (manifest.isNull()) {
                handler->markFailed(index);
                return handler->extensionDone();
            }
            Value record = handler->iExtList.at(index);  // shares the record's map
            record.set("xmlData", manifest);
            handler->requestFiles(index, manifest);
        },
        [self, index](const aeris::EventPtr&) {
            auto handler = self.lock();
            if (!handler) return;
            handler->markFailed(index);
            handler->extensionDone();
        },
        "text");
}

void NEBExtensionHandler::requestFiles(std::size_t index, const aeris::XML& manifest) {
    const Value record = iExtList.at(index);
    // A missing or repeated element counts as empty, or as its first one.
    const aeris::XML cmfs = manifest.child("cmfs")[0];
    if (!cmfs.isNull()) {
        const auto libraries = cmfs.elements();
        for (std::size_t i = 0; i < libraries.length(); ++i)
            verifyCMF(extensionURL(record.get("extFolder").asString(), libraries[i].toString()));
    }
    const aeris::XML extensions = manifest.child("extensions")[0];
    const auto listed = extensions.isNull() ? aeris::XMLList() : extensions.elements();
    auto& files = iFiles[index];
    for (std::size_t i = 0; i < listed.length(); ++i) {
        std::string url = extensionURL(record.get("resources").asString(), listed[i].attribute("url"));
        if (url.empty()) {
            std::string warning = "an extension file outside its folder is not loaded: ";
            warning += listed[i].attribute("url");
            aeris::logWarning(warning);
            continue;
        }
        files.push_back({url, {}});
    }
    if (files.empty()) return extensionDone();

    auto outstanding = std::make_shared<std::size_t>(files.size());
    std::weak_ptr<NEBExtensionHandler> self = sharedAs<NEBExtensionHandler>();
    for (std::size_t i = 0; i < files.size(); ++i) {
        auto settle = [self, index, i, outstanding](const aeris::EventPtr& event, bool loaded) {
            auto handler = self.lock();
            if (!handler) return;
            if (loaded) handler->iFiles[index][i].xml = extensionXMLOf(event);
            if (--*outstanding == 0) handler->extensionDone();
        };
        NEBLoadManager::get_instance()->addDataRequest(
            files[i].url, [settle](const aeris::EventPtr& event) { settle(event, true); },
            [settle](const aeris::EventPtr& event) { settle(event, false); }, "text");
    }
}

void NEBExtensionHandler::markFailed(std::size_t index) {
    Value record = iExtList.at(index);  // shares the record's map
    record.set("loaded", false);
}

void NEBExtensionHandler::extensionDone() {
    if (iPendingExtensions == 0 || --iPendingExtensions > 0) return;
    loadExtensionResources();
}

void NEBExtensionHandler::loadExtensionResources() {
    auto message = std::make_shared<NEBStateMessage>(EXTENSIONS_LOADED, sharedAs<NEBObject>(), "loadExtensionXML");
    bool any = false;
    auto framework = NEBFramework::get_instance();
    // Resources that answer while others are still being started must not end the stage.
    iStartingResources = true;
    for (const auto& files : iFiles) {
        for (const ExtFile& file : files) {
            if (framework) framework->set_currentResFileURL(file.url);
            if (file.xml.isNull()) continue;
            any = true;
            const auto elements = NEBResource::resourcesOfFile(file.xml);
            for (std::size_t i = 0; i < elements.length(); ++i) {
                ++iResourceCount;
                auto resource = NEBResource::loadResource(elements[i], message);
                if (!resource) {
                    --iResourceCount;
                    continue;
                }
                for (const auto& item : resource->get_resourceList())
                    if (std::dynamic_pointer_cast<NEBXMLResource>(item)) iExtXMLResources.push_back(item->get_id());
            }
        }
    }
    iStartingResources = false;
    if (!any || iResourceCount == 0) {
        if (any) createContainers();
        return dispatchExtensionsLoaded();
    }
}

bool NEBExtensionHandler::stateMessage(const std::shared_ptr<NEBStateMessage>& message) {
    if (message && message->get_selector() == SERVER_EXTENSIONS_LOADED) {
        if (message->get_state() == NEBExtensionExchangeHandler::LOAD_SUCCESS)
            iServerExtFileList = message->get_data().get("files");
        continueLoadExtensions();
        return true;
    }
    if (!message || message->get_selector() != EXTENSIONS_LOADED) return NEBMessageHandler::stateMessage(message);
    const std::string& state = message->get_state();
    // A resource that failed counts as finished too: otherwise start-up would wait forever.
    if (state == NEBResource::STATE_LOADED || state == NEBResource::STATE_ERROR ||
        state == EXTENSION_RESOURCE_LOAD_FAIL)
        checkResourcesLoaded();
    else if (state == EXTENSION_LOAD_FAIL)
        dispatchExtensionsLoaded();
    return true;
}

void NEBExtensionHandler::checkResourcesLoaded() {
    if (iResourceCount > 0) --iResourceCount;
    if (iResourceCount > 0 || iStartingResources || iReported) return;
    createContainers();
    dispatchExtensionsLoaded();
}

void NEBExtensionHandler::createContainers() {
    for (const std::string& id : iExtXMLResources) {
        aeris::XML xml = NEBXMLResource::getXML(id);
        if (xml.isNull()) continue;
        // One extension's markup that builds nothing must not keep the application from
        // starting.
        try {
            NEBContainer::createFromXML(xml);
        } catch (const aeris::Error& e) {
            std::string warning = "the extension resource ";
            warning += id;
            warning += " builds no container: ";
            warning += e.what();
            aeris::logWarning(warning);
        }
    }
}

bool NEBOmbrelExtensionHandler::isPlainName(const std::string& name) {
    if (name.empty() || name.front() == '.' || name.back() == '.' || name.find("..") != std::string::npos) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
               c == '.';
    });
}

void NEBOmbrelExtensionHandler::loadExtensions() {
    auto framework = NEBFramework::get_instance();
    auto driver = framework ? framework->get_driver() : nullptr;
    const Value parameters = driver ? driver->get_parameters() : Value();
    const Value domain = parameters.isMap() ? parameters.get("domain_id") : Value();
    const std::string domainId = domain.stringOr();
    if (!isPlainName(domainId)) {
        if (!domainId.empty()) aeris::logWarning("the extension domain named by the page is no plain name: ignored");
        return dispatchExtensionsLoaded();
    }
    std::string url = PLUGINS;
    url += "/";
    url += domainId;
    url += ".xml";
    std::weak_ptr<NEBOmbrelExtensionHandler> self = sharedAs<NEBOmbrelExtensionHandler>();
    NEBLoadManager::get_instance()->addDataRequest(
        url,
        [self](const aeris::EventPtr& event) {
            if (auto handler = self.lock()) handler->loadExtensionsFromConfig(extensionXMLOf(event));
        },
        [self](const aeris::EventPtr&) {
            if (auto handler = self.lock()) handler->dispatchExtensionsLoaded();
        },
        "text");
}

void NEBOmbrelExtensionHandler::loadExtensionsFromConfig(const aeris::XML& config) {
    if (!config.isNull()) {
        const aeris::XMLList lists = config.elements("extensions");
        for (std::size_t i = 0; i < lists.length(); ++i) {
            const aeris::XMLList entries = lists[i].elements("extension");
            for (std::size_t j = 0; j < entries.length(); ++j) {
                const std::string name = entries[j].attribute("name");
                if (name.empty()) continue;
                if (!isPlainName(name)) {
                    aeris::logWarning("an extension of the list is no plain name: skipped");
                    continue;
                }
                std::string folder = PLUGINS;
                folder += "/";
                folder += name;
                folder += "/";
                Value record = Value::map();
                record.set("name", name);
                record.set("canRemove", true);
                record.set("extFolder", folder);
                std::string resources = folder;
                resources += RESOURCES;
                resources += "/";
                record.set("resources", resources);
                iExtList.push(record);
            }
        }
    }
    loadFoundExtensions();
}

}  // namespace neb
