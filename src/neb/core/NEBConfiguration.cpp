/*
 * Keeps named settings in a process-wide registry and lets a saved value override the one from the
 * configuration document. initConfigs passes each child element to create, whose constructor reads
 * the attributes and, for an entry that is not static, looks for a saved value before the entry is
 * registered. setValue changes the value in memory and writes it out with the entry's version; the
 * next start takes it back only if the version still matches. The entry's name decides which of
 * two stores both directions use, so reading and saving must agree on that test.
 */
#include "neb/core/NEBConfiguration.h"

#include <algorithm>
#include <cctype>
#include <unordered_map>

#include "aeris/core/ByteArray.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/Conversions.h"
#include "aeris/core/Value.h"
#include "aeris/io/EncryptedLocalStore.h"
#include "aeris/io/SharedObject.h"
#include "neb/core/NullReference.h"

namespace neb {

namespace {

// The list keeps each entry made, the hash the latest one per name: after two entries named "a"
// the list holds both and the hash the second.
struct ConfigRegistry {
    std::vector<std::shared_ptr<NEBConfiguration>> cConfigList;
    std::unordered_map<std::string, std::shared_ptr<NEBConfiguration>> cConfigHash;

    // Allocated once and never deleted, so the registry can still be used while other static
    // objects are being destroyed.
    static ConfigRegistry& get() {
        static ConfigRegistry* registry = new ConfigRegistry;
        return *registry;
    }
};

// Saved values of secret entries live in the encrypted store, one item per entry, with an
// index item naming them so that reset() can find them again.
const std::string kSecretIndexItem = std::string(NEBConfiguration::SHARED_CONFIG_ID) + "/.secrets";

std::string secretItem(const std::string& name) { return std::string(NEBConfiguration::SHARED_CONFIG_ID) + "/" + name; }

// Reads names back to back until the bytes run out, the layout addToSecretIndex writes. No index
// item gives an empty list.
std::vector<std::string> secretIndex() {
    std::vector<std::string> names;
    auto bytes = aeris::EncryptedLocalStore::getItem(kSecretIndexItem);
    if (!bytes) return names;
    bytes->setPosition(0);
    while (bytes->bytesAvailable() > 0) names.push_back(bytes->readUTF());
    return names;
}

// Rewrites the whole index with the name added. A name already there is left alone, so repeated
// saves do not make it grow.
void addToSecretIndex(const std::string& name) {
    auto names = secretIndex();
    if (std::find(names.begin(), names.end(), name) != names.end()) return;
    names.push_back(name);
    aeris::ByteArray bytes;
    for (const auto& n : names) bytes.writeUTF(n);
    aeris::EncryptedLocalStore::setItem(kSecretIndexItem, bytes);
}

}  // namespace

std::shared_ptr<NEBConfiguration> NEBConfiguration::create(const aeris::XML& element) {
    if (element.isNull()) throwNullReference("configuration element");
    auto entry = std::make_shared<NEBConfiguration>(Key(), element);
    auto& registry = ConfigRegistry::get();
    // Look-ups switch to the new entry; an earlier one of the same name stays in the list and with
    // whoever holds it.
    registry.cConfigHash.insert_or_assign(entry->iName, entry);
    registry.cConfigList.push_back(entry);
    return entry;
}

NEBConfiguration::NEBConfiguration(Key, const aeris::XML& element)
    : iName(element.attribute("name")),
      iValue(element.attribute("value")),
      iIsStatic(element.attribute("isStatic") == "true"),
      iXML(element) {
    // A static entry keeps the document's value and version 0, even if setValue saved a value for
    // it in an earlier run.
    if (iIsStatic) return;
    // Must be set before readSavedValue, which compares the saved version with it.
    iVersion = element.hasAttribute("version") ? aeris::toNumber(element.attribute("version")) : 0;
    readSavedValue();
}

void NEBConfiguration::initConfigs(const aeris::XML& xml) {
    if (xml.isNull()) throwNullReference("configuration document");
    for (const aeris::XML& child : xml.elements()) create(child);
}

bool NEBConfiguration::hasConfig(const std::string& name) { return ConfigRegistry::get().cConfigHash.count(name) > 0; }

std::shared_ptr<NEBConfiguration> NEBConfiguration::getConfig(const std::string& name) {
    auto& hash = ConfigRegistry::get().cConfigHash;
    auto it = hash.find(name);
    return it == hash.end() ? nullptr : it->second;
}

// The fallback stands in for a missing entry only; an entry with an empty value answers the empty
// string.
std::string NEBConfiguration::valueOr(const std::string& name, std::string fallback) {
    const auto config = getConfig(name);
    return config ? config->get_value() : fallback;
}

void NEBConfiguration::reset() {
    aeris::SharedObject::getLocal(SHARED_CONFIG_ID)->clear();
    // The names are read into a copy first, and the index item goes last, because without it the
    // secret items could not be found.
    for (const auto& name : secretIndex()) aeris::EncryptedLocalStore::removeItem(secretItem(name));
    aeris::EncryptedLocalStore::removeItem(kSecretIndexItem);
}

const std::vector<std::shared_ptr<NEBConfiguration>>& NEBConfiguration::get_configList() {
    return ConfigRegistry::get().cConfigList;
}

void NEBConfiguration::setValue(const std::string& value) {
    iValue = value;
    saveValue();
}

void NEBConfiguration::readSavedValue() {
    if (get_isSecret()) {
        auto bytes = aeris::EncryptedLocalStore::getItem(secretItem(iName));
        // The item is an 8-byte version followed by the text, so "abc" takes 11 bytes. Anything
        // shorter than 8 holds no version and is ignored; exactly 8 is a saved empty value.
        if (!bytes || bytes->length() < 8) return;
        bytes->setPosition(0);
        double version = bytes->readDouble();
        // A NaN version equals nothing, itself included, so such an entry keeps the document's
        // value.
        if (version == iVersion) iValue = bytes->readUTFBytes(bytes->bytesAvailable());
        return;
    }
    const Value record = aeris::SharedObject::getLocal(SHARED_CONFIG_ID)->data().get(iName);
    if (!record.isMap() && !record.isArray() && !record.isObject()) return;
    // Numeric equality: a version that is no number never matches.
    if (record.get("version").asNumber() != iVersion) return;
    // A record without a value would leave the entry without one; the file's stays.
    const Value saved = record.get("value");
    if (saved.isNullOrUndefined()) return;
    iValue = saved.asString();
}

// Writes the layout readSavedValue expects; change the two together.
void NEBConfiguration::saveValue() {
    if (get_isSecret()) {
        aeris::ByteArray bytes;
        bytes.writeDouble(iVersion);
        bytes.writeUTFBytes(iValue);
        aeris::EncryptedLocalStore::setItem(secretItem(iName), bytes);
        addToSecretIndex(iName);
        return;
    }
    aeris::SharedObject::getLocal(SHARED_CONFIG_ID)
        ->data()
        .set(iName, Value::map({{"value", iValue}, {"version", iVersion}}));
}

bool NEBConfiguration::get_isSecret() const { return isSecretName(iName); }

// Ignores case and matches anywhere in the name: "AccessToken" becomes "accesstoken" and contains
// "token". Changing the markers moves the affected names to the other store, where their earlier
// saved values are not looked for.
bool NEBConfiguration::isSecretName(const std::string& name) {
    std::string lower = name;
    // The unsigned char parameter matters, since tolower is undefined for negative char values.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const char* marker :
         {"secret", "password", "passwd", "token", "credential", "apikey", "api_key", "privatekey", "private_key"}) {
        if (lower.find(marker) != std::string::npos) return true;
    }
    return false;
}

std::string NEBConfiguration::toString() const {
    return "[NEBConfiguration " + iName + " " + (get_isSecret() ? std::string("(hidden)") : iValue) + "]";
}

const aeris::ClassState::Entry kNEBConfigurationState(&NEBConfiguration::resetRegistryForTesting);

// Empties both containers together, so that look-ups and the list agree. Entries held elsewhere
// live on.
void NEBConfiguration::resetRegistryForTesting() {
    auto& registry = ConfigRegistry::get();
    registry.cConfigList.clear();
    registry.cConfigHash.clear();
}

}  // namespace neb
