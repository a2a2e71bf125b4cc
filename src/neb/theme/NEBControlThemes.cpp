// The control families keep their instance in class state.

#include "aeris/core/ClassState.h"
#include "neb/theme/NEBButtonTheme.h"
#include "neb/theme/NEBColorFieldTheme.h"
#include "neb/theme/NEBDecorTheme.h"
#include "neb/theme/NEBListControlTheme.h"
#include "neb/theme/NEBMenuButtonTheme.h"
#include "neb/theme/NEBMenuTheme.h"
#include "neb/theme/NEBPopupTheme.h"
#include "neb/theme/NEBScrollBarTheme.h"
#include "neb/theme/NEBSliderTheme.h"
#include "neb/theme/NEBSwitchBarTheme.h"
#include "neb/theme/NEBTextFieldTheme.h"
#include "neb/theme/NEBTimeBarTheme.h"
#include "neb/theme/NEBWindowTheme.h"

namespace neb {

namespace {
// Each entry takes the address of a static function, so no theme has to exist when these constants
// are initialised. The reset drops the family's shared reference: get_instance then answers null
// until another theme of that family is constructed, while the old theme lives on as long as
// someone else holds it.
const aeris::ClassState::Entry kNEBButtonThemeState(&NEBButtonTheme::resetClassState);
const aeris::ClassState::Entry kNEBSliderThemeState(&NEBSliderTheme::resetClassState);
const aeris::ClassState::Entry kNEBScrollBarThemeState(&NEBScrollBarTheme::resetClassState);
const aeris::ClassState::Entry kNEBTimeBarThemeState(&NEBTimeBarTheme::resetClassState);
const aeris::ClassState::Entry kNEBColorFieldThemeState(&NEBColorFieldTheme::resetClassState);
const aeris::ClassState::Entry kNEBTextFieldThemeState(&NEBTextFieldTheme::resetClassState);
// Every family has its own cInstance, so resetting the list-control theme leaves the others in
// place.
const aeris::ClassState::Entry kNEBListControlThemeState(&NEBListControlTheme::resetClassState);
const aeris::ClassState::Entry kNEBDecorThemeState(&NEBDecorTheme::resetClassState);
const aeris::ClassState::Entry kNEBMenuThemeState(&NEBMenuTheme::resetClassState);
const aeris::ClassState::Entry kNEBPopupThemeState(&NEBPopupTheme::resetClassState);
const aeris::ClassState::Entry kNEBSwitchBarThemeState(&NEBSwitchBarTheme::resetClassState);
const aeris::ClassState::Entry kNEBMenuButtonThemeState(&NEBMenuButtonTheme::resetClassState);
// A reset only assigns null, so running it again with no theme constructed in between changes
// nothing.
const aeris::ClassState::Entry kNEBWindowThemeState(&NEBWindowTheme::resetClassState);
}  // namespace

}  // namespace neb
