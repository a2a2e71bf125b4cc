/*
 * Looks a method up from the class's own table outward through its bases, so an entry under the
 * same name in a derived class hides the inherited one.
 */
#include "neb/core/NEBDispatchTable.h"

namespace neb {

NEBDispatchTable::NEBDispatchTable(const NEBDispatchTable* base,
                                   std::initializer_list<std::pair<std::string, Method>> methods)
    : base_(base), methods_(methods.begin(), methods.end()) {}

const NEBDispatchTable::Method* NEBDispatchTable::find(const std::string& name) const {
    for (const NEBDispatchTable* table = this; table; table = table->base_) {
        auto it = table->methods_.find(name);
        if (it != table->methods_.end()) return &it->second;
    }
    return nullptr;
}

}  // namespace neb
