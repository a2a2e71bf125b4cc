/*
 * Hands class state the instance resets of the split-view, accordion-panel and drag-palette
 * families; after a reset, get_instance answers null until that family's next theme is
 * constructed.
 */
#include "aeris/core/ClassState.h"
#include "neb/theme/NEBAccordionPanelTheme.h"
#include "neb/theme/NEBDragPaletteTheme.h"
#include "neb/theme/NEBSplitViewTheme.h"

namespace neb {
namespace {

const aeris::ClassState::Entry kNEBSplitViewThemeState(&NEBSplitViewTheme::resetClassState);
const aeris::ClassState::Entry kNEBAccordionPanelThemeState(&NEBAccordionPanelTheme::resetClassState);
const aeris::ClassState::Entry kNEBDragPaletteThemeState(&NEBDragPaletteTheme::resetClassState);

}  // namespace
}  // namespace neb
