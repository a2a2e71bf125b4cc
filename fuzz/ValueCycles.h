#pragma once

// Read arrays and maps may share children or be cyclic: empty every one once, so the run
// frees what it read.

#include <unordered_set>
#include <vector>

#include "aeris/core/Value.h"

namespace fuzz {

inline void breakCycles(aeris::Value v, std::unordered_set<const void*>& seen) {
    if (!(v.isArray() || v.isMap()) || !seen.insert(v.identity()).second) return;
    std::vector<aeris::Value> children;
    if (v.isArray())
        children.assign(v.items().begin(), v.items().end());
    else
        for (const auto& entry : v.entries()) children.push_back(entry.second);
    v.clear();
    for (const auto& child : children) breakCycles(child, seen);
}

}  // namespace fuzz
