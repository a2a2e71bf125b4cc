#pragma once

#include <span>

namespace cmf {

// The keep-list of the artwork symbols: 509 class names of com.orvane.lumora.cmf.
class QKCMFResources {
public:
    // Without `construct`, returns at once (as start-up calls it): no symbol is made.
    // With it, makes one instance of each listed class in list order and drops it (a
    // bitmap symbol at 200 x 200); nothing else is made.
    static void registerCMFResources(bool construct);

    static std::span<const char* const> keptSymbols();
};

}  // namespace cmf
