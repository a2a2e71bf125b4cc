#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "aeris/core/Value.h"
#include "neb/core/NEBObject.h"

namespace neb {

// Named preference stores: each a map Value (booleans, numbers, texts, XML, arrays and
// nested maps) kept in the local shared store as typed markup, loaded once per run,
// laid over the defaults of the XML resource of the same name, shared by every caller
// and written back by savePrefs.
//
// Markup: one element per value, named after its kind ("bool", "int", "uint", "num",
// "str", "xml", "list", "obj"); "name" holds the key in the parent map, "value" the text
// of a simple value. The "mainPrefs" resource's root names the current sub-version in
// its first attribute and the version names (current first) by its further attributes;
// a store N is saved as "<current version>.N".
//
// Every store carries a meta record under "nebMeta": {needDefaults, currSubVers}.
//
// Main thread only.
class NEBPrefs : public NEBObject {
public:
    static constexpr const char* MAIN_PREFS = "mainPrefs";
    static constexpr const char* ALL_PREFS = "";
    static constexpr const char* cSeperator = ".";
    static constexpr const char* META_KEY = "nebMeta";
    static constexpr const char* MARKUP_KEY = "prefsMarkup";

    NEBPrefs();

    virtual Value get_prefData() const { return iPrefData; }
    // The meta record, made {needDefaults: true, currSubVers: 0} when missing.
    virtual Value get_prefMeta();

    void readXML() override;

    // The store's values, loaded and cached on first use; never null.
    static Value prefs(const std::string& name = MAIN_PREFS);
    // Writes the cached store at once. False, with a warning naming the store and the
    // reason, when the write failed (the store's meta record is then left as it was);
    // true when written, and also for a store that was never loaded (nothing to write).
    static bool savePrefs(const std::string& name = MAIN_PREFS);
    // Told of each failed write with a sentence saying what failed, for the window: every
    // caller of savePrefs goes on as if it was saved, and the stored bytes stay the old ones.
    using FailureFunction = std::function<void(const std::string& text)>;
    static void set_failureFunction(FailureFunction function);

    // The value an element describes.
    static Value markupToObject(const aeris::XML& xml);
    // The element for a value (null XML for null or undefined); a non-empty name becomes
    // the attribute "name".
    static aeris::XML objectToMarkup(const Value& value, const std::string& name = "");
    // cPrefsRoot: store name to values, made empty on first use.
    static Value prefsRoot();
    static Value prefsFromShared(const std::string& name);
    static Value prefsFromResource(const std::string& name);
    // Lays `over` onto `base` (changing and answering `base`). A stored value replaces a
    // default of the same kind; all numbers count as one kind, so a stored 2.5 stays
    // over a whole-number default.
    static Value mergePrefs(Value base, const Value& over);
    static Value mergePref(const Value& base, const Value& over);
    // "<version name>.<store>" for the version with that index; nullopt past the last.
    static std::optional<std::string> appPrefIdent(const std::string& name, std::int32_t index = 0);
    static void catchBasicVersionInfo(const std::string& name);
    static const std::vector<std::string>& get_versionNames();

    // Forgets the cache and the version information, as a new run starts.
    static void resetForTesting();

protected:
    Value iPrefData;

    void construct(const aeris::XML& xml) override;
};

}  // namespace neb
