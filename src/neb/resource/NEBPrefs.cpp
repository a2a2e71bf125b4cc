/*
 * Loads, caches, merges and saves named stores of settings. The first request for a store tries
 * the shared stores under each version name, turns the markup found into a map, and lays it over
 * the resource's defaults when the store is new, comes from an older version or carries another
 * sub-version. The result sits in one process-wide cache, and the code relies on map Values being
 * shared handles: callers, the cache and the meta record all change the same object. savePrefs
 * turns that object back into markup under the current version's name.
 */
#include "neb/resource/NEBPrefs.h"

#include <algorithm>
#include <utility>

#include "aeris/core/ClassState.h"
#include "aeris/core/Conversions.h"
#include "aeris/core/Errors.h"
#include "aeris/io/SharedObject.h"
#include "aeris/io/Warnings.h"
#include "neb/resource/NEBXMLResource.h"

namespace neb {

namespace {

// Bounds the walk through the version names in prefsFromShared, which ends sooner when
// appPrefIdent runs out of names.
constexpr int kMaxVersionTries = 100;

struct PrefsState {
    Value cPrefsRoot;
    bool versionInfoMade = false;
    // Stores made before their version names were known: nothing stored could be read.
    std::vector<std::string> unbound;
    std::vector<std::string> cVersionNames;
    Value cCurrSubVers;
    NEBPrefs::FailureFunction failureFunction;

    static PrefsState& get() {
        // Made on first use and never deleted, so it can still be used while other static objects
        // are destroyed at exit.
        static PrefsState* state = new PrefsState;
        return *state;
    }
};

// Finds a number for "mainPrefs" alone, since catchBasicVersionInfo records no sub-version for
// other stores.
Value subVersionOf(const std::string& name) {
    const Value& table = PrefsState::get().cCurrSubVers;
    return table.isMap() ? table.get(name) : Value();
}

Value metaOf(Value& data) {
    if (!data.isMap()) return Value();
    Value meta = data.get(NEBPrefs::META_KEY);
    if (!meta.isMap()) {
        // These values make prefs lay a fresh store over the resource's defaults.
        meta = Value::map({{"needDefaults", true}, {"currSubVers", 0}});
        data.set(NEBPrefs::META_KEY, meta);
    }
    return meta;
}

}  // namespace

NEBPrefs::NEBPrefs() = default;

void NEBPrefs::construct(const aeris::XML& xml) {
    // Cleared before the base class's construct, because clearing afterwards would wipe what
    // readXML stored.
    iPrefData = Value::null();
    NEBObject::construct(xml);
    // A store whose markup is no object (damaged, or written by something else) starts
    // empty rather than failing every later read.
    if (!iPrefData.isMap()) iPrefData = Value::map();
    get_prefMeta();
}

void NEBPrefs::readXML() {
    NEBObject::readXML();
    iPrefData = markupToObject(iXML);
}

Value NEBPrefs::get_prefMeta() { return metaOf(iPrefData); }

Value NEBPrefs::markupToObject(const aeris::XML& xml) {
    if (xml.isNull() || !xml.isElement()) return Value();
    const std::string kind = xml.localName();
    const std::string text = xml.attribute("value");
    if (kind == "bool") return Value(text == "true");
    if (kind == "int") return Value(aeris::toInt32(aeris::toNumber(text)));
    if (kind == "uint") return Value(aeris::toUint32(aeris::toNumber(text)));
    if (kind == "num") return Value(aeris::toNumber(text));
    if (kind == "str") return Value(text);
    if (kind == "xml") {
        aeris::XML first = xml.childAt(0);
        return first.isNull() ? Value::null() : Value(first.copy());
    }
    if (kind == "list") {
        Value list = Value::array();
        for (const aeris::XML& child : xml.elements()) list.push(markupToObject(child));
        return list;
    }
    // Any other element name reads as a map, so a defaults resource may call its root "prefs"
    // instead of "obj". When two children carry the same name, the later one counts.
    Value object = Value::map();
    for (const aeris::XML& child : xml.elements()) object.set(child.attribute("name"), markupToObject(child));
    return object;
}

aeris::XML NEBPrefs::objectToMarkup(const Value& value, const std::string& name) {
    // Null has no markup and the callers leave it out, so a map key holding null is simply absent
    // after the next load.
    if (value.isNullOrUndefined()) return aeris::XML();
    aeris::XML element = aeris::XML::element("item");
    if (value.isBool()) {
        element.setName("bool");
        element.setAttribute("value", value.asBool() ? "true" : "false");
    } else if (value.isNumber()) {
        element.setName(value.isInt() ? "int" : value.isUInt() ? "uint" : "num");
        element.setAttribute("value", aeris::numberToString(value.asNumber()));
    } else if (value.isString()) {
        element.setName("str");
        element.setAttribute("value", value.stringView());
    } else if (value.isXML()) {
        element.setName("xml");
        // Copied here and again in markupToObject, so the live value and the stored markup share
        // no nodes.
        if (aeris::XML xml = value.asXML(); !xml.isNull()) element.appendChild(xml.copy());
    } else if (value.isArray()) {
        element.setName("list");
        for (const Value& item : value.items()) {
            if (aeris::XML child = objectToMarkup(item); !child.isNull()) element.appendChild(child);
        }
    } else {
        element.setName("obj");
        if (value.isMap()) {
            for (const auto& [key, item] : value.entries()) {
                if (aeris::XML child = objectToMarkup(item, key); !child.isNull()) element.appendChild(child);
            }
        }
    }
    if (!name.empty()) element.setAttribute("name", name);
    return element;
}

Value NEBPrefs::prefsRoot() {
    auto& state = PrefsState::get();
    if (!state.cPrefsRoot.isMap()) state.cPrefsRoot = Value::map();
    return state.cPrefsRoot;
}

void NEBPrefs::catchBasicVersionInfo(const std::string& name) {
    auto& state = PrefsState::get();
    if (!state.versionInfoMade) {
        state.versionInfoMade = true;
        state.cCurrSubVers = Value::map();
        state.cVersionNames.clear();
    }
    // A recorded sub-version ends later calls here; a second pass would append the version names
    // again.
    if (state.cCurrSubVers.has(name)) return;
    if (name != MAIN_PREFS) return;
    aeris::XML resource = NEBXMLResource::getXML(name);
    // Nothing is recorded while the resource is absent, so a later call tries again.
    if (resource.isNull()) return;
    // The first attribute counts by its value, the later ones by their names: rev="3" b="" a=""
    // gives sub-version 3 and the version names b, a.
    bool first = true;
    for (const auto& attribute : resource.attributes()) {
        if (first) {
            state.cCurrSubVers.set(name, Value(aeris::toInt32(aeris::toNumber(attribute.value))));
            first = false;
        } else {
            state.cVersionNames.push_back(attribute.name);
        }
    }
}

const std::vector<std::string>& NEBPrefs::get_versionNames() { return PrefsState::get().cVersionNames; }

std::optional<std::string> NEBPrefs::appPrefIdent(const std::string& name, std::int32_t index) {
    catchBasicVersionInfo(name);
    const auto& names = PrefsState::get().cVersionNames;
    // With the version names b, a, index 1 of store "mainPrefs" gives "a.mainPrefs", and index 2
    // gives nullopt, which ends the loop in prefsFromShared.
    if (index < 0 || static_cast<std::size_t>(index) >= names.size()) return std::nullopt;
    return names[static_cast<std::size_t>(index)] + cSeperator + name;
}

Value NEBPrefs::prefsFromShared(const std::string& name) {
    bool needDefaults = false;
    aeris::XML markup;
    // Index 0 is the current version. A hit there leaves needDefaults false; a miss sets it, so a
    // store found under an older name keeps its values but is merged with the current defaults.
    for (int index = 0; index < kMaxVersionTries; ++index) {
        auto ident = appPrefIdent(name, index);
        if (!ident) break;
        auto store = aeris::SharedObject::getLocal(*ident);
        const Value& stored = store->data().get(MARKUP_KEY);
        if (stored.isXML() && !stored.asXML().isNull()) {
            markup = stored.asXML();
            break;
        }
        needDefaults = true;
    }
    // Null markup still gives a usable map, because construct makes an empty one with a fresh meta
    // record.
    auto prefs = NEBObject::createWithXML<NEBPrefs>(markup);
    Value data = prefs->get_prefData();
    if (needDefaults) {
        // Overrides the record that came with an older store, which savePrefs wrote with
        // needDefaults false.
        Value meta = metaOf(data);
        meta.set("needDefaults", true);
        meta.set("currSubVers", 0);
    }
    return data;
}

Value NEBPrefs::prefsFromResource(const std::string& name) {
    aeris::XML xml = NEBXMLResource::getXML(name);
    // Without a defaults resource an empty element stands in, giving a map that holds just the
    // meta record.
    if (xml.isNull()) xml = aeris::XML::parse("<prefs/>");
    return NEBObject::createWithXML<NEBPrefs>(xml)->get_prefData();
}

// The default decides the kind: a default of true stays true over a stored 1, but gives way to a
// stored false. Arrays and XML are replaced whole. Maps are merged in place key by key, which is
// why returning base is enough for them.
Value NEBPrefs::mergePref(const Value& base, const Value& over) {
    if (base.isNullOrUndefined() || over.isNullOrUndefined()) return base;
    if (base.isBool()) return over.isBool() ? over : base;
    // Numbers are one kind here: a stored 2.5 is the user's value even where the
    // default happens to be whole.
    if (base.isNumber()) return over.isNumber() ? over : base;
    if (base.isString()) return over.isString() ? over : base;
    if (base.isArray()) return over.isArray() ? over : base;
    if (base.isXML()) return over.isXML() ? over : base;
    if (base.isMap() && over.isMap()) mergePrefs(base, over);
    return base;
}

Value NEBPrefs::mergePrefs(Value base, const Value& over) {
    if (!base.isMap()) return base;
    for (const std::string& key : base.keys()) base.set(key, mergePref(base.get(key), over.get(key)));
    if (over.isMap()) {
        // Adds stored keys the defaults lack, and fills a default that is null, which mergePref
        // left alone because it had no kind to compare.
        for (const auto& [key, value] : over.entries()) {
            if (!value.isNullOrUndefined() && base.get(key).isNullOrUndefined()) base.set(key, value);
        }
    }
    return base;
}

Value NEBPrefs::prefs(const std::string& name) {
    Value root = prefsRoot();
    auto& unbound = PrefsState::get().unbound;
    if (Value cached = root.get(name); !cached.isNullOrUndefined()) {
        auto early = std::find(unbound.begin(), unbound.end(), name);
        // A cached store is returned as it is, unless it was loaded before the version names were
        // known and they are known now.
        if (early == unbound.end() || !appPrefIdent(name, 0)) return cached;
        // Read before the defaults resource named the versions: the stored values join the
        // store now, under what was set in between; callers keep the one object.
        unbound.erase(early);
        // Taken out of the cache first, or the nested prefs call would find this same object and
        // return it without loading.
        root.remove(name);
        Value stored = prefs(name);
        // A cached volume of 5 wins over a stored 3, while a stored key the cache lacks is added.
        // The meta record comes from the loaded side, as it describes that data.
        for (const std::string& key : stored.keys())
            if (key == META_KEY || !cached.has(key)) cached.set(key, stored.get(key));
        root.set(name, cached);
        return cached;
    }
    // Version names are read for "mainPrefs" alone, so that store goes first; otherwise
    // appPrefIdent could have no names yet and the stored values would not be found.
    if (name != MAIN_PREFS) prefs(MAIN_PREFS);
    if (!appPrefIdent(name, 0)) unbound.push_back(name);
    Value data = prefsFromShared(name);
    Value meta = metaOf(data);
    // A "mainPrefs" saved with the current sub-version skips the merge. When the resource's number
    // goes from 3 to 4, the next load brings in newly added defaults beneath the user's values.
    if (meta.get("needDefaults").asBool() || !aeris::looseEquals(meta.get("currSubVers"), subVersionOf(name))) {
        data = mergePrefs(prefsFromResource(name), data);
    }
    root.set(name, data);
    return data;
}

bool NEBPrefs::savePrefs(const std::string& name) {
    Value root = prefsRoot();
    Value data = root.get(name);
    if (data.isNullOrUndefined()) return true;
    Value meta = metaOf(data);
    const Value oldSubVers = meta.get("currSubVers");
    const Value oldNeedDefaults = meta.get("needDefaults");
    // Changed before the markup is made, so that the written record itself says the defaults are
    // in and names the sub-version. The old values are kept for putting back after a failure.
    meta.set("currSubVers", subVersionOf(name));
    meta.set("needDefaults", false);
    std::string failure;
    try {
        auto ident = appPrefIdent(name, 0);
        if (!ident) {
            failure = "no version name (the resource \"mainPrefs\" names none)";
        } else {
            auto store = aeris::SharedObject::getLocal(*ident);
            store->data().set(MARKUP_KEY, Value(objectToMarkup(data, "")));
            store->flush(0);
        }
    } catch (const aeris::Error& error) {
        failure = error.what();
    }
    if (failure.empty()) return true;
    meta.set("currSubVers", oldSubVers);
    meta.set("needDefaults", oldNeedDefaults);
    aeris::logWarning("preferences \"" + name + "\" were not saved: " + failure);
    // A leading error number is cut off for the window: "Error #12: disk full" arrives as "disk
    // full", while the log line keeps it whole. An empty function leaves the log as the sole
    // report.
    if (const auto& told = PrefsState::get().failureFunction) {
        // In the window without the runtime's error number.
        if (failure.rfind("Error #", 0) == 0 && failure.find(": ") != std::string::npos)
            failure.erase(0, failure.find(": ") + 2);
        told("Your settings could not be saved: " + failure);
    }
    return false;
}

void NEBPrefs::set_failureFunction(FailureFunction function) {
    PrefsState::get().failureFunction = std::move(function);
}

const aeris::ClassState::Entry kNEBPrefsState(&NEBPrefs::resetForTesting);

// The failure function is dropped as well, so a test that needs one sets it again.
void NEBPrefs::resetForTesting() {
    auto& state = PrefsState::get();
    state.cPrefsRoot = Value();
    state.versionInfoMade = false;
    state.cVersionNames.clear();
    state.unbound.clear();
    state.cCurrSubVers = Value();
    state.failureFunction = nullptr;
}

}  // namespace neb
