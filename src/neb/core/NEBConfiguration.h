#pragma once

#include <memory>
#include <string>
#include <vector>

#include "aeris/core/XML.h"

namespace neb {

// One named configuration entry of "NEBConfig.xml" (one element per entry, with the
// attributes name, value, isStatic and version), and the static registry every part of
// the system reads settings from.
//
// An entry that is not static can be overridden with setValue: the value is saved in the
// local shared store "NEBConfig" as a record {value, version} under the entry's name and
// replaces the file's value at later starts while the entry's version in the file stays
// the same. reset() (start-up runs it when asked to) drops every saved value.
//
// Secrets: an entry whose name marks it as a secret ("Tosk_secret", anything with
// "secret", "password", "token", "credential", "apikey" or "privatekey" in its name) is
// never written to a log, and its saved value goes to the encrypted local store instead
// of the shared store, which keeps its data in clear.
//
// Main thread only.
class NEBConfiguration {
public:
    static constexpr const char* SHARED_CONFIG_ID = "NEBConfig";

    // Builds an entry from its element and registers it (a later entry of the same name
    // replaces the earlier one for look-ups). Raises the null-reference error for a null
    // element.
    static std::shared_ptr<NEBConfiguration> create(const aeris::XML& element);

    // One entry for every child of the configuration document's root, in order.
    static void initConfigs(const aeris::XML& xml);
    static bool hasConfig(const std::string& name);
    // The entry registered under the name, or null.
    static std::shared_ptr<NEBConfiguration> getConfig(const std::string& name);
    // The value of the named entry; `fallback` when there is none.
    static std::string valueOr(const std::string& name, std::string fallback = {});
    // Drops every saved value; entries that exist keep their current values.
    static void reset();
    // cConfigList: every entry made, in order.
    static const std::vector<std::shared_ptr<NEBConfiguration>>& get_configList();

    virtual ~NEBConfiguration() = default;

    virtual const std::string& get_name() const { return iName; }
    virtual const std::string& get_value() const { return iValue; }
    // The file's version for an entry that is not static (0 when absent, NaN when it is
    // no number); 0 for a static entry.
    virtual double get_version() const { return iVersion; }
    virtual bool get_isStatic() const { return iIsStatic; }
    virtual const aeris::XML& get_xml() const { return iXML; }
    // Sets the value and saves it as this entry's override (whether or not it is static).
    virtual void setValue(const std::string& value);

    // Whether the name marks the entry as a secret.
    bool get_isSecret() const;
    static bool isSecretName(const std::string& name);
    // "[NEBConfiguration name value]" for logs; a secret's value is never shown.
    std::string toString() const;

    // Empties the registry, as a new run starts; saved values stay.
    static void resetRegistryForTesting();

protected:
    struct Key {
        explicit Key() = default;
    };

public:
    // Only create() can call this.
    NEBConfiguration(Key, const aeris::XML& element);

protected:
    std::string iName;
    std::string iValue;
    double iVersion = 0;
    bool iIsStatic = false;
    aeris::XML iXML;

private:
    void readSavedValue();
    void saveValue();
};

}  // namespace neb
