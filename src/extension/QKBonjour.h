#pragma once

#include <memory>
#include <string>

#include "aeris/core/Value.h"

namespace aeris {
class ExtensionContext;
}

namespace extension {

// The script side of the "bonjour" context: services announced and found on the local
// network. Reports come as StatusEvents on the context (the code names the event, the
// level carries the state, the qualified name or the resolved service's JSON). One shared
// context made on first use; without it every call answers false. Main thread only.
class QKBonjour {
public:
    QKBonjour() = delete;

    static constexpr const char* TYPE_HTTP = "_http._tcp.";
    static constexpr const char* TYPE_WEBDAV = "_webdav._tcp.";
    static constexpr const char* TYPE_PICTORIXSERVER = "_pictorixserver._tcp.";
    static constexpr const char* DOMAIN_LOCAL = "local.";
    static constexpr const char* CODE_BONJOUR_STATE = "bonjourState";
    static constexpr const char* CODE_SERVICE_DISCOVERED = "serviceDiscovered";
    static constexpr const char* CODE_SERVICE_RESOLVED = "serviceResolved";
    static constexpr const char* CODE_SERVICE_REMOVED = "serviceRemoved";
    static constexpr const char* CODE_SERVICE_PUBLISHED = "servicePublished";
    static constexpr const char* CODE_SERVICE_UNPUBLISHED = "serviceUnpublished";
    static constexpr const char* BONJOUR_STATE_CREATED = "created";
    static constexpr const char* BONJOUR_STATE_STARTED = "started";
    static constexpr const char* BONJOUR_STATE_FINISHING = "finishing";
    static constexpr const char* BONJOUR_STATE_STOPPED = "stopped";

    // type + domain ("local." when null).
    static std::string fullyQualifiedServiceType(const std::string& type, const aeris::Value& domain = {});
    static std::string fullyQualifiedName(const std::string& name, const std::string& type,
                                          const aeris::Value& domain = {});
    // The text before the first "." (empty for null or a text without one).
    static std::string name(const aeris::Value& qualifiedName);

    static bool open();
    static bool close(bool join = true);
    static bool isOpen();
    // `txtRecord`: a map of texts (null values as null).
    static bool publishService(const std::string& name, const std::string& type, std::uint32_t port,
                               const aeris::Value& domain = {}, const aeris::Value& txtRecord = {});
    static bool unpublishService(const std::string& qualifiedName);
    static bool startBrowse(const std::string& type, const aeris::Value& domain = {});
    static bool stopBrowse(const std::string& type, const aeris::Value& domain = {});

    static bool isAvailable();
    static std::shared_ptr<aeris::ExtensionContext> getExtensionContext();
    // Key, value text or null, ...; null for a null map.
    static aeris::Value flattenDictionary(const aeris::Value& dictionary);

    static void resetForTesting();
};

}  // namespace extension
