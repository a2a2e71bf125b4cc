/*
 * Hands the slider family's instance reset to a class-state entry.
 */
#include "neb/theme/NEBSliderTheme.h"

#include "aeris/core/ClassState.h"

namespace neb {

namespace {
const aeris::ClassState::Entry kNEBSliderThemeState(&NEBSliderTheme::resetClassState);
}

}  // namespace neb
