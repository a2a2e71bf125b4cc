#pragma once

#include <string>
#include <utility>
#include <vector>

#include "aeris/core/Object.h"

namespace aeris {

// Name/value pairs sent as a form body or a query string, and the decoded form of a
// "variables" reply. Names keep the order in which they were first set. A name that
// occurs more than once in decoded text holds all its values in order.
// Main thread only, like every runtime object.
class URLVariables : public Object {
public:
    URLVariables() = default;
    // Decodes `source` at once (see decode()).
    explicit URLVariables(const std::string& source);

    std::string className() const override { return "URLVariables"; }

    // Adds the pairs of "a=b&c=d" text, percent-decoded as UTF-8 ("+" is a space).
    // Text that holds a part without "=" raises Error #2101 and adds nothing.
    void decode(const std::string& source);
    // The enumerable pairs as "a=b&c=d", each name and value percent-encoded as UTF-8.
    std::string toString() const override;

    // Replaces every value of `name`.
    void set(const std::string& name, const std::string& value);
    // Appends one more value to `name`.
    void add(const std::string& name, const std::string& value);
    bool has(const std::string& name) const;
    // The first value of `name`; empty when absent.
    std::string get(const std::string& name) const;
    std::vector<std::string> getAll(const std::string& name) const;
    bool remove(const std::string& name);
    std::vector<std::string> names() const;
    bool empty() const { return entries_.empty(); }

    // A name that is not enumerable stays readable but is left out of toString() and
    // names(), as in the runtime's dynamic objects.
    void setPropertyIsEnumerable(const std::string& name, bool enumerable);
    bool propertyIsEnumerable(const std::string& name) const;

    // Percent-encoding of one name or value: everything but A-Z a-z 0-9 - _ . ~ as %XX of
    // its UTF-8 bytes.
    static std::string encodeComponent(const std::string& text);
    // The inverse; "+" becomes a space and a malformed escape stays as it is.
    static std::string decodeComponent(const std::string& text);

private:
    struct Entry {
        std::string name;
        std::vector<std::string> values;
        bool enumerable = true;
    };
    Entry* find(const std::string& name);
    const Entry* find(const std::string& name) const;

    std::vector<Entry> entries_;
};

}  // namespace aeris
