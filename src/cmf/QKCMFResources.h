#pragma once

namespace cmf {

// The keep-list of the artwork symbols: every row of QKCMFSymbols that is kept.
class QKCMFResources {
public:
    // Without `construct`, returns at once (as start-up calls it): no symbol is made.
    // With it, makes one instance of each listed class in list order and drops it.
    static void registerCMFResources(bool construct);
};

}  // namespace cmf
