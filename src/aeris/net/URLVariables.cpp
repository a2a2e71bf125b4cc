#include "aeris/net/URLVariables.h"

#include <algorithm>

#include "aeris/core/Errors.h"

namespace aeris {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

URLVariables::URLVariables(const std::string& source) { decode(source); }

std::string URLVariables::encodeComponent(const std::string& text) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                     c == '-' || c == '_' || c == '.' || c == '~';
        if (plain) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 15]);
        }
    }
    return out;
}

std::string URLVariables::decodeComponent(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%' && i + 2 < text.size() &&
                   hexValue(text[i + 1]) >= 0 &&
                   hexValue(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

void URLVariables::decode(const std::string& source) {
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
                    "Error #2101: The String passed to URLVariables.decode() must be a "
                    "URL-encoded query string containing name/value pairs.",
                    2101);
            }
            pairs.emplace_back(decodeComponent(part.substr(0, eq)),
                               decodeComponent(part.substr(eq + 1)));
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
            if (!out.empty()) out.push_back('&');
            out += encodeComponent(e.name);
            out.push_back('=');
            out += encodeComponent(v);
        }
    }
    return out;
}

URLVariables::Entry* URLVariables::find(const std::string& name) {
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [&](const Entry& e) { return e.name == name; });
    return it == entries_.end() ? nullptr : &*it;
}

const URLVariables::Entry* URLVariables::find(const std::string& name) const {
    return const_cast<URLVariables*>(this)->find(name);
}

void URLVariables::set(const std::string& name, const std::string& value) {
    if (Entry* e = find(name)) {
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
    return e && !e->values.empty() ? e->values.front() : std::string();
}

std::vector<std::string> URLVariables::getAll(const std::string& name) const {
    const Entry* e = find(name);
    return e ? e->values : std::vector<std::string>();
}

bool URLVariables::remove(const std::string& name) {
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [&](const Entry& e) { return e.name == name; });
    if (it == entries_.end()) return false;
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
    if (Entry* e = find(name)) e->enumerable = enumerable;
}

bool URLVariables::propertyIsEnumerable(const std::string& name) const {
    const Entry* e = find(name);
    return e && e->enumerable;
}

}  // namespace aeris
