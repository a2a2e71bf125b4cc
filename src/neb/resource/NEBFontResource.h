#pragma once

#include <memory>
#include <string>

#include "neb/resource/NEBResourceItem.h"

namespace aeris {
class Font;
}

namespace neb {

class NEBDefinition;

// A font named by its class ("className") in the class domains.
class NEBFontResource : public NEBResourceItem {
public:
    NEBFontResource() = default;

    // The class of className, or null (also for an empty className).
    virtual std::shared_ptr<const NEBDefinition> getFontClass() const;
    // A new instance of that class when it is a font, else null.
    virtual std::shared_ptr<aeris::Font> createFont() const;

    // The same for the font item registered under the id; null without one.
    static std::shared_ptr<const NEBDefinition> getFontClass(const std::string& id);
    static std::shared_ptr<aeris::Font> createFont(const std::string& id);
};

}  // namespace neb
