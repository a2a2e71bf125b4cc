#pragma once

#include <string>
#include <utility>

#include "aeris/core/Errors.h"

namespace ui {

// The null-reference text of `error` with the family theme named in it ("... for window
// \"layers\" in QKWindowTheme).").
std::string namingFamily(const aeris::Error& error, const char* family);

// Runs one operation of a family theme: a null-reference error out of it (a missing clip
// or child) also names the family, so that the message says which theme asked for what.
template <class Operation>
decltype(auto) inFamily(const char* family, Operation&& operation) {
    try {
        return std::forward<Operation>(operation)();
    } catch (const aeris::TypeError& error) {
        if (error.errorID() != aeris::errorIds::NULL_REFERENCE) throw;
        throw aeris::TypeError(namingFamily(error, family), error.errorID());
    }
}

}  // namespace ui
