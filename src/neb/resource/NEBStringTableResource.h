#pragma once

#include <memory>
#include <optional>
#include <string>

#include "neb/resource/NEBResourceItem.h"

namespace neb {

// The text of a string table (see NEBLocale for its format): from the resource package,
// loaded by URL, or the text of the item element's first child.
class NEBStringTableResource : public NEBResourceItem {
public:
    NEBStringTableResource() = default;

    virtual const std::string& get_stringTableData() const { return iStringTableData; }
    // The table text of the string-table item registered under the id, or nullopt.
    static std::optional<std::string> getStringData(const std::string& id);

    void resourceLoaded(const aeris::EventPtr& event) override;
    void resourceError(const aeris::EventPtr& event) override;

protected:
    void construct(const aeris::XML& xml) override;

    std::string iStringTableData;
};

}  // namespace neb
