/*
 * Pairs each Pango handle type with its release call; an attribute list is reference counted, so
 * its owner drops one reference instead of freeing it.
 */
#include "aeris/text/PangoPtr.h"

#include <pango/pango.h>

namespace aeris {

void PangoRelease::operator()(PangoFontDescription* description) const { pango_font_description_free(description); }
void PangoRelease::operator()(PangoTabArray* tabs) const { pango_tab_array_free(tabs); }
void PangoRelease::operator()(PangoLayoutIter* iter) const { pango_layout_iter_free(iter); }
void PangoRelease::operator()(PangoAttrList* attributes) const { pango_attr_list_unref(attributes); }

}  // namespace aeris
