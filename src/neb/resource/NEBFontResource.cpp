#include "neb/resource/NEBFontResource.h"

#include "aeris/core/Object.h"
#include "neb/resource/NEBClassDomain.h"
#include "neb/resource/NEBResource.h"

namespace neb {

std::shared_ptr<const NEBDefinition> NEBFontResource::getFontClass() const {
    if (iClassName.empty()) return nullptr;
    return NEBResource::getClassForName(iClassName);
}

std::shared_ptr<aeris::Object> NEBFontResource::createFont() const {
    auto fontClass = getFontClass();
    if (!fontClass) return nullptr;
    auto instance = fontClass->newInstance();
    return instance && instance->className() == "Font" ? instance : nullptr;
}

std::shared_ptr<const NEBDefinition> NEBFontResource::getFontClass(const std::string& id) {
    auto item = std::dynamic_pointer_cast<NEBFontResource>(NEBResource::getResourceForID(id));
    return item ? item->getFontClass() : nullptr;
}

std::shared_ptr<aeris::Object> NEBFontResource::createFont(const std::string& id) {
    auto item = std::dynamic_pointer_cast<NEBFontResource>(NEBResource::getResourceForID(id));
    return item ? item->createFont() : nullptr;
}

}  // namespace neb
