#pragma once

#include <string>

namespace neb {

class NEBClass;

// One registration of the class registry: the element name, the class it creates and
// the element name registered for the class's base (empty for none).
struct NEBClassInfo {
    std::string xmlName;
    const NEBClass* classObj = nullptr;
    std::string superClass;
};

}  // namespace neb
