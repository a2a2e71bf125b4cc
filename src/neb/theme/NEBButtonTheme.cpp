/*
 * Hands the button family's instance reset to a class-state entry.
 */
#include "neb/theme/NEBButtonTheme.h"

#include "aeris/core/ClassState.h"

namespace neb {

namespace {
const aeris::ClassState::Entry kNEBButtonThemeState(&NEBButtonTheme::resetClassState);
}

}  // namespace neb
