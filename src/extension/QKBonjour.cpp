/*
 * Passes service publishing and browsing calls to one shared native "bonjour" context, made on
 * first need. The calls go through callBonjour, which reduces a missing context or a non-boolean
 * answer to false. Absent domains become null values, and a text record becomes a flat list,
 * before they cross to the native side.
 */
#include "extension/QKBonjour.h"

#include "aeris/core/ClassState.h"
#include "aeris/core/Errors.h"
#include "aeris/ext/ExtensionContext.h"
#include "extension/QKExtensionIDs.h"

namespace extension {

using aeris::Value;

namespace {

std::shared_ptr<aeris::ExtensionContext>& bonjourContext() {
    static std::shared_ptr<aeris::ExtensionContext> c;
    return c;
}

const aeris::ClassState::Entry kQKBonjourState(&QKBonjour::resetForTesting);

// An absent domain is passed on as null, not as "local.", unlike in fullyQualifiedServiceType.
Value domainArgument(const Value& domain) { return domain.isNullOrUndefined() ? Value(nullptr) : Value(domain.asString()); }

template <class... A>
bool callBonjour(const std::string& name, A&&... args) {
    auto context = QKBonjour::getExtensionContext();
    if (!context) return false;
    const Value answer = context->call(name, std::forward<A>(args)...);
    return answer.isBool() && answer.asBool();
}

}  // namespace

std::string QKBonjour::fullyQualifiedServiceType(const std::string& type, const Value& domain) {
    // The type must bring its own final dot: "_http._tcp." with no domain gives
    // "_http._tcp.local.".
    return type + (domain.isNullOrUndefined() ? std::string(DOMAIN_LOCAL) : domain.asString());
}

std::string QKBonjour::fullyQualifiedName(const std::string& name, const std::string& type, const Value& domain) {
    return name + "." + fullyQualifiedServiceType(type, domain);
}

std::string QKBonjour::name(const Value& qualifiedName) {
    if (!qualifiedName.isString()) return "";
    const std::string text = qualifiedName.asString();
    const auto dot = text.find('.');
    return dot == std::string::npos ? "" : text.substr(0, dot);
}

bool QKBonjour::open() { return callBonjour("open"); }
bool QKBonjour::close(bool join) { return callBonjour("close", join); }
bool QKBonjour::isOpen() { return callBonjour("isOpen"); }

bool QKBonjour::publishService(const std::string& name, const std::string& type, std::uint32_t port,
                               const Value& domain, const Value& txtRecord) {
    return callBonjour("publishService", name, type, double(port), domainArgument(domain), flattenDictionary(txtRecord));
}

bool QKBonjour::unpublishService(const std::string& qualifiedName) {
    return callBonjour("unpublishService", qualifiedName);
}
bool QKBonjour::startBrowse(const std::string& type, const Value& domain) {
    return callBonjour("startBrowse", type, domainArgument(domain));
}
bool QKBonjour::stopBrowse(const std::string& type, const Value& domain) {
    return callBonjour("stopBrowse", type, domainArgument(domain));
}

bool QKBonjour::isAvailable() { return getExtensionContext() != nullptr; }

std::shared_ptr<aeris::ExtensionContext> QKBonjour::getExtensionContext() {
    auto& c = bonjourContext();
    // A failed creation leaves the pointer null, so the next call tries again; isAvailable can
    // therefore change from false to true.
    if (!c) {
        try {
            c = aeris::ExtensionContext::createExtensionContext(native::kExtensionID, "bonjour");
        } catch (const aeris::Error&) {
            c = nullptr;
        }
    }
    return c;
}

Value QKBonjour::flattenDictionary(const Value& dictionary) {
    if (!dictionary.isMap()) return Value(nullptr);
    Value list = Value::array();
    // Keys and values alternate, so {path: "/a", v: null} becomes ["path", "/a", "v", null], in
    // the order of keys(). A null value keeps its place, or later pairs would slip.
    for (const auto& key : dictionary.keys()) {
        const Value& v = dictionary.get(key);
        list.push(Value(key));
        list.push(v.isNullOrUndefined() ? Value(nullptr) : Value(v.asString()));
    }
    return list;
}

void QKBonjour::resetForTesting() {
    // Reads the stored pointer directly, since getExtensionContext would create a context just to
    // dispose it.
    if (auto& c = bonjourContext()) c->dispose();
    bonjourContext() = nullptr;
}

}  // namespace extension
