#pragma once

#include <memory>
#include <optional>
#include <string>

#include "neb/resource/NEBResourceItem.h"

namespace neb {

// A plain text: from the resource package or loaded by URL, with every CR LF pair
// turned into a single CR. Inline text in the element is not read.
class NEBTextResource : public NEBResourceItem {
public:
    NEBTextResource() = default;

    virtual const std::string& get_textData() const { return iTextData; }
    // The text of the text item registered under the id, or nullopt.
    static std::optional<std::string> getTextData(const std::string& id);

    void resourceLoaded(const aeris::EventPtr& event) override;
    void resourceError(const aeris::EventPtr& event) override;

protected:
    void construct(const aeris::XML& xml) override;

    std::string iTextData;
};

}  // namespace neb
