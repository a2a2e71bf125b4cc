/*
 * Collects reset callbacks in a list created on first use, so namespace-scope entries can register
 * in any order.
 */
#include "aeris/core/ClassState.h"

#include <vector>

namespace aeris {

namespace {

std::vector<ClassState::Reset>& resets() {
    static std::vector<ClassState::Reset> list;
    return list;
}

}  // namespace

ClassState::Entry::Entry(Reset reset) { resets().push_back(reset); }

void ClassState::resetAll() {
    for (Reset reset : resets()) reset();
}

}  // namespace aeris
