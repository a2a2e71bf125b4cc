#pragma once

#include <string>

#include "aeris/core/Errors.h"

namespace neb {

// The framework's null-reference error: what the runtime raises when code reaches
// through a null object. Broken preconditions end the operation with it.
[[noreturn]] inline void throwNullReference(const std::string& what) {
    throw aeris::TypeError("Error #1009: Null reference: nothing to use (" + what + ").",
                           aeris::errorIds::NULL_REFERENCE);
}

}  // namespace neb
