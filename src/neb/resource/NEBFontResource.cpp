/*
 * Finds a font's class by name and makes instances of it; the static forms first look up the item
 * by id and then call its virtual methods, so a subclass's override applies to them too.
 */
#include "neb/resource/NEBFontResource.h"

#include "aeris/text/Font.h"
#include "neb/resource/NEBClassDomain.h"
#include "neb/resource/NEBResource.h"

namespace neb {

std::shared_ptr<const NEBDefinition> NEBFontResource::getFontClass() const {
    if (iClassName.empty()) return nullptr;
    return NEBResource::getClassForName(iClassName);
}

std::shared_ptr<aeris::Font> NEBFontResource::createFont() const {
    auto fontClass = getFontClass();
    // The cast gives null when the class makes something other than a font.
    return fontClass ? std::dynamic_pointer_cast<aeris::Font>(fontClass->newInstance()) : nullptr;
}

std::shared_ptr<const NEBDefinition> NEBFontResource::getFontClass(const std::string& id) {
    auto item = std::dynamic_pointer_cast<NEBFontResource>(NEBResource::getResourceForID(id));
    return item ? item->getFontClass() : nullptr;
}

std::shared_ptr<aeris::Font> NEBFontResource::createFont(const std::string& id) {
    auto item = std::dynamic_pointer_cast<NEBFontResource>(NEBResource::getResourceForID(id));
    return item ? item->createFont() : nullptr;
}

}  // namespace neb
