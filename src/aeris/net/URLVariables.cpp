/*
 * Parses and builds form-encoded text over an ordered list of entries, one per name, each with its
 * values and an enumerable flag. decode() feeds add(), which gathers repeated names in one entry,
 * and toString() writes the pairs out again. Lookups are linear searches, so their cost grows with
 * the number of names.
 */
#include "aeris/net/URLVariables.h"

#include <algorithm>

#include "aeris/core/Errors.h"
#include "aeris/net/PercentEncoding.h"

namespace aeris {

namespace {

bool unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.' || c == '~';
}

}  // namespace

URLVariables::URLVariables(const std::string& source) { decode(source); }

std::string URLVariables::encodeComponent(const std::string& text) { return net::percentEncode(text, unreserved); }

std::string URLVariables::decodeComponent(const std::string& text) { return net::percentDecode(text, true); }

void URLVariables::decode(const std::string& source) {
    // Pairs are collected first and added only once the whole text has parsed, so a throw midway
    // leaves entries_ unchanged. "a=1&&b=2&a=3" skips the empty part and gives a the values 1 and
    // 3, and b the value 2.
    std::vector<std::pair<std::string, std::string>> pairs;
    size_t start = 0;
    while (start <= source.size()) {
        size_t end = source.find('&', start);
        if (end == std::string::npos) end = source.size();
        std::string part = source.substr(start, end - start);
        if (!part.empty()) {
            size_t eq = part.find('=');
            if (eq == std::string::npos) {
                throw Error(
                    "Error #2101: URL variables must be name=value "
                    "pairs joined by '&'.",
                    errorIds::MALFORMED_URL_VARIABLES);
            }
            // Split at the first '=' and before decoding: "a=b=c" gives a the value "b=c", and an
            // escaped %26 or %3D in a value is not taken for a separator.
            pairs.emplace_back(decodeComponent(part.substr(0, eq)), decodeComponent(part.substr(eq + 1)));
        }
        start = end + 1;
    }
    for (auto& [name, value] : pairs) add(name, value);
}

std::string URLVariables::toString() const {
    std::string out;
    for (const auto& e : entries_) {
        if (!e.enumerable) continue;
        for (const auto& v : e.values) {
            // A written pair holds at least '=', so out is empty only before the first one. A name
            // with the values 1 and 3 comes out as "a=1&a=3".
            if (!out.empty()) out.push_back('&');
            out += encodeComponent(e.name);
            out.push_back('=');
            out += encodeComponent(v);
        }
    }
    return out;
}

// The pointer goes into entries_, so use it only until an entry is added or removed.
URLVariables::Entry* URLVariables::find(const std::string& name) {
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.name == name; });
    return it == entries_.end() ? nullptr : &*it;
}

const URLVariables::Entry* URLVariables::find(const std::string& name) const {
    return const_cast<URLVariables*>(this)->find(name);
}

void URLVariables::set(const std::string& name, const std::string& value) {
    if (Entry* e = find(name)) {
        // Keeps the entry's place in the order and its enumerable flag.
        e->values.assign(1, value);
    } else {
        entries_.push_back(Entry{name, {value}, true});
    }
}

void URLVariables::add(const std::string& name, const std::string& value) {
    if (Entry* e = find(name)) {
        e->values.push_back(value);
    } else {
        entries_.push_back(Entry{name, {value}, true});
    }
}

bool URLVariables::has(const std::string& name) const { return find(name) != nullptr; }

std::string URLVariables::get(const std::string& name) const {
    const Entry* e = find(name);
    // An absent name and an empty first value look the same here; has() tells them apart.
    return e && !e->values.empty() ? e->values.front() : std::string();
}

std::vector<std::string> URLVariables::getAll(const std::string& name) const {
    const Entry* e = find(name);
    return e ? e->values : std::vector<std::string>();
}

bool URLVariables::remove(const std::string& name) {
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.name == name; });
    if (it == entries_.end()) return false;
    // The flag goes with the entry: the same name added later is enumerable and stands last.
    entries_.erase(it);
    return true;
}

std::vector<std::string> URLVariables::names() const {
    std::vector<std::string> out;
    for (const auto& e : entries_) {
        if (e.enumerable) out.push_back(e.name);
    }
    return out;
}

void URLVariables::setPropertyIsEnumerable(const std::string& name, bool enumerable) {
    // An unknown name is ignored; no entry is created to remember the flag.
    if (Entry* e = find(name)) e->enumerable = enumerable;
}

bool URLVariables::propertyIsEnumerable(const std::string& name) const {
    const Entry* e = find(name);
    return e && e->enumerable;
}

}  // namespace aeris
