#include "aeris/core/ClassState.h"
#include "neb/theme/NEBDecorTheme.h"

namespace neb {
namespace {

const aeris::ClassState::Entry kNEBDecorThemeState(&NEBDecorTheme::resetClassState);

}  // namespace
}  // namespace neb
